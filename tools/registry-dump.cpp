// registry-dump [--unit NAME]
// Starts the script engine and lists what scripts may see of the host: classes
// with their members, routines, runner routines, variables, constants, event
// and record types, with kinds, parameters, flags and type names.
#include <cstdio>
#include <cstring>
#include <string>

#include "QuillInit.h"
#include "QuillRegistrationList.h"

int main(int argc, char** argv) {
  std::string unit;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--unit") == 0 && i + 1 < argc) {
      unit = argv[++i];
    } else {
      std::fprintf(stderr, "usage: registry-dump [--unit NAME]\n");
      return 2;
    }
  }
  InitScriptEngine();
  const AnsiString text = ListScriptRegistrations(unit);
  std::fwrite(text.data(), 1, text.size(), stdout);
  DoneScriptEngine();
  return 0;
}
