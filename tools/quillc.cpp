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
#include "ToolUsage.h"

namespace {
const terrova::tool::TUsage kUsage(
    "usage: quillc [--dump] FILE\n"
    "Compiles a script and prints its p-code listing, or the compile error (exit code 1);\n"
    "--dump also prints the identifier table.\n");

// Prints one row per entry of the compiler's identifier table. The parameters of an entry are
// joined into one text, so the pairs ("a", 1) and ("b", 2) show as "a:1, b:2".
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
  if (terrova::tool::AskedForHelp(argc, argv)) return kUsage.Help();
  bool dump = false;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dump") == 0) {
      dump = true;
    } else if (!file && argv[i][0] && argv[i][0] != '-') {
      // The first word that is not empty and has no leading dash is the file. A second one, an
      // empty argument or an unknown option ends in the usage text.
      file = argv[i];
    } else {
      return kUsage.Wrong();
    }
  }
  if (!file) return kUsage.Wrong();
  try {
    InitRtl();
    InitScriptEngine();
    TMemoryStream text;
    text.LoadFromFile(file);
    // The length is passed along, so the text needs no closing zero and a zero byte inside does
    // not cut it short.
    AnsiString source(static_cast<const char*>(text.Memory()), size_t(text.Size()));
    TMemoryStream out;
    THalCompiler c(nullptr, source, &out);
    c.Compile();
    // An Exception thrown while compiling skips the listing and the table and goes to the handler
    // below.
    std::fputs(ListProgram(c.Image()).c_str(), stdout);
    if (dump) DumpIdentifiers(c);
    return 0;
  } catch (const Exception& e) {
    return terrova::tool::FileError("quillc", file, e.Message);
  }
}
