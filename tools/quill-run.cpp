// quill-run FILE [args]
// Compiles and runs a script through the Pascal scripter. Print, PrintLn
// (and the run-time library's Write and Writeln) go to standard output;
// compile and run errors go to standard error as "FILE:LINE:CHAR: error: TEXT"
// (line and character from 1) and make the exit code 1. Standard output goes
// out line by line, so what was printed survives a kill. Include files are
// looked for beside FILE first. The arguments after FILE stay on the command
// line for the script's own use. Scripts see every import unit of the
// kernel's model and the objects of a project without a view, as a project's
// scenario does (units of windows and controls belong to the programs that
// have windows).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "ClassesLists.h"
#include "ProgramUnits.h"
#include "QuillInit.h"
#include "QuillLib.h"
#include "QuillScript.h"
#include "QuillScripter.h"
#include "SGISProjectFile.h"
#include "SScenarioEngine.h"
#include "SysUtilsOS.h"
#include "TextCodec.h"
#include "ToolUsage.h"

namespace {

struct TConsole {
  std::string File;
  bool Failed = false;

  void Print(const AnsiString& text, Integer operation) {
    if (operation == 0) return;
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (operation == 2) std::fputc('\n', stdout);
  }

  void Report(Integer line, Integer charNo, const AnsiString& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s:%d:%d: error: %s\n", File.c_str(), line, charNo, text.c_str());
    Failed = true;
  }

  // The scripter gives line and character from 1; the script does not go on.
  void OnError(TObject*, const EXCEPINFO& info, Integer charNo, Integer lineNo, bool& handled) {
    Report(lineNo, charNo, terrova::AnsiFromWide(info.bstrDescription));
    handled = false;
  }
};

int Run(TConsole& console) {
  AnsiString source;
  try {
    source = terrova::ReadFileBytes(console.File);
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s: %s\n", console.File.c_str(), e.Message.c_str());
    return 2;
  }
  // The objects a project's scenario sees (Project, GISEngine, ScenarioEngine,
  // the libraries ...), of a project without a view.
  TGISProject project(nullptr);
  TQuillDelphiScripter scripter(nullptr);
  project.ScenarioEngine()->RegisterVarsOn(&scripter);
  scripter.SetScriptName(console.File);
  scripter.Script()->SetText(source);
  scripter.OnError = MakeMethod<&TConsole::OnError>(&console);
  Variant result;
  try {
    scripter.Run(result);
  } catch (...) {
    // One report per run: the error handler may have given it already.
    const TCaughtException caught = CaughtException();
    if (!console.Failed) console.Report(scripter.GetErrorLine(), scripter.GetErrorChar(), caught.Message);
  }
  std::fflush(stdout);
  return console.Failed ? 1 : 0;
}

}  // namespace

constexpr terrova::tool::TUsage kUsage(
    "usage: quill-run FILE [args]\n"
    "Compiles and runs a script; errors as FILE:LINE:CHAR: error: TEXT.\n");

int main(int argc, char** argv) {
  if (argc >= 2 && terrova::tool::AskedForHelp(2, argv)) return kUsage.Help();
  if (argc < 2) return kUsage.Wrong();
  // What the script printed comes out before whatever ends the process.
  std::set_terminate([] {
    std::fflush(stdout);
    std::abort();
  });
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  terrova::ModelUnits().Start();  // the programs' units that need no widget
  TConsole console;
  console.File = argv[1];
  SetPrintHook(MakeMethod<&TConsole::Print>(&console));
  int code = Run(console);
  SetPrintHook(TPrintHook());
  terrova::ModelUnits().Stop();
  return code;
}
