// registry-dump [--unit NAME]
// Starts the script engine and lists what scripts may see of the host: classes
// with their members, routines, runner routines, variables, constants, event
// and record types, with kinds, parameters, flags and type names.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ProgramUnits.h"
#include "QuillRegistrationList.h"
#include "ToolUsage.h"

namespace {
const terrova::tool::TUsage kUsage(
    "usage: registry-dump [--unit NAME]\n"
    "Lists what scripts may see of the host (classes and their members, routines, variables,\n"
    "constants, event and record types); --unit NAME only what that import unit registered.\n");
}  // namespace

int main(int argc, char** argv) {
  if (terrova::tool::AskedForHelp(argc, argv)) return kUsage.Help();
  std::string unit;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--unit") == 0 && i + 1 < argc) {
      unit = argv[++i];
    } else {
      return kUsage.Wrong();
    }
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);  // the controls layer starts; no window is shown
  // The player's units, in its order: the registrations its scripts see.
  terrova::PlayerUnits().Start();
  const AnsiString text = ListScriptRegistrations(unit);
  std::fwrite(text.data(), 1, text.size(), stdout);
  terrova::PlayerUnits().Stop();
  return 0;
}
