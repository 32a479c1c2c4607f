// quillc [--dump] FILE: compiles a script and prints its p-code listing, or
// the compile error (exit status 1). --dump also prints the identifier table.
#include <cstdio>
#include <cstring>

#include "ClassesStreams.h"
#include "QuillCompiler.h"
#include "QuillInit.h"
#include "RtlInit.h"
#include "SysUtils.h"
#include "SysUtilsOS.h"

namespace {
void DumpIdentifiers(THalCompiler& c) {
  const TIdentList& ids = c.Tables().Identifiers;
  std::printf("identifiers %d\n", ids.Count());
  for (Integer i = 0; i < ids.Count(); ++i) {
    const TIdentListItem& it = ids.Item(i);
    AnsiString params;
    for (const auto& p : it.Params) params += (params.empty() ? "" : ", ") + p.first + ":" + IntToStr(p.second);
    std::printf("%4d  %-24s kind %d value %d (%s)\n", i, ids.Name(i).c_str(), it.Kind, it.Value, params.c_str());
  }
}
}  // namespace

int main(int argc, char** argv) {
  bool dump = false;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dump") == 0)
      dump = true;
    else
      file = argv[i];
  }
  if (!file) {
    std::fprintf(stderr, "usage: quillc [--dump] FILE\n");
    return 2;
  }
  try {
    InitRtl();
    InitScriptEngine();
    TMemoryStream text;
    text.LoadFromFile(file);
    AnsiString source(static_cast<const char*>(text.Memory()), size_t(text.Size()));
    TMemoryStream out;
    THalCompiler c(nullptr, source, &out);
    c.Compile();
    std::fputs(ListProgram(c.Image()).c_str(), stdout);
    if (dump) DumpIdentifiers(c);
    return 0;
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", e.Message.c_str());
    return 1;
  }
}
