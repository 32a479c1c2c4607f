// The engine's writers of files, failed at each step of the file replacement
// in turn: the old file stays whole, no temporary is left, and the failure
// reaches the caller (a script's in-out error ends its run).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ClassesLists.h"
#include "ClassesStreams.h"
#include "QuillPascal.h"
#include "QuillScript.h"
#include "QuillScripter.h"
#include "QuillSystemFiles.h"
#include "ReplaceFaultLoop.h"
#include "ScopeGuard.h"
#include "SysUtils.h"
#include "SysUtilsOS.h"
#include "Variants.h"

namespace {

using terrova::test::TSaveCase;

// Each version differs in both length and letter: version 1 is 1500 times 'b', version 2 is 3000
// times 'c'. A mix of old and new bytes can match neither.
std::string Text(int v) { return std::string(size_t(1500 * v), char('a' + v)); }

struct TPrinted {
  AnsiString Text;
  void Out(const AnsiString& text, Integer op) { Text += text; }
};

// Runs body in a script; false when it raised (an in-out error).
bool RunScript(const AnsiString& body) {
  TPrinted printed;
  TPrintHook old = SetPrintHook(MakeMethod<&TPrinted::Out>(&printed));
  // The hook is shared and points at a local object, so it must be put back even when the run
  // leaves by an exception.
  terrova::TScopeGuard restore([&] { SetPrintHook(old); });
  TQuillDelphiScripter s(nullptr);
  s.Script()->SetText("var F, I, P;\nbegin\n  try\n" + body + "  except\n    PrintLn('failed');\n  end;\nend.\n");
  Variant result;
  s.Run(result);
  // The script around body prints only in its except part, so no output means that nothing was
  // raised.
  return printed.Text.empty();
}

// Doubles the quotes as Pascal strings need: it's becomes 'it''s'.
AnsiString Quoted(const std::string& s) { return "'" + StringReplace(s, "'", "''", rfReplaceAll) + "'"; }

// In each case the first function writes version v to the file and tells whether it worked, and
// the second checks that the file holds version v. The resource store has a third, which makes an
// empty file.
const TSaveCase kCases[] = {
    {"save through the disk's file system", "unit.pas",
     [](const std::string& f, int v) {
       SaveThroughFileSystem(DefaultFileSystem(), f, [&](TStream* s) {
         std::string t = Text(v);
         s->WriteBuffer(t.data(), LongInt(t.size()));
       });
       return true;
     },
     [](const std::string& f, int v) { EXPECT_EQ(terrova::ReadFileBytes(f), Text(v)); }},
    {"program resource store", "forms.qres",
     [](const std::string& f, int v) {
       std::string t = Text(v);
       return UpdateProgramResource(f, TResType{10, ""}, "FORM" + IntToStr(v), Integer(t.size()), t.data(), 0);
     },
     [](const std::string& f, int v) {
       // Opens the file anew as a resource file system; the version is part of the resource's
       // name, so FORM2 is there only if version 2 was written.
       TFileSystemRef res(ResFileSystemDescription(f));
       EXPECT_TRUE(res->FileExists("RCDATA\\FORM" + IntToStr(v)));
     },
     [](const std::string& f) { std::ofstream(f, std::ios::binary); }},
    {"a script's text file", "out.txt",
     [](const std::string& f, int v) {
       return RunScript("    AssignFile(F, " + Quoted(f) + ");\n    Rewrite(F);\n    for I := 1 to " +
                        IntToStr(100 * v) + " do Writeln(F, 'line ', I);\n    CloseFile(F);\n");
     },
     [](const std::string& f, int v) {
       TStringList l;
       l.LoadFromFile(f);
       ASSERT_EQ(l.Count(), 100 * v);
       EXPECT_EQ(l[l.Count() - 1], "line " + IntToStr(100 * v));
     }},
    {"a script's block file", "out.bin",
     [](const std::string& f, int v) {
       // All versions are 2000 bytes long and differ only in the fill: version 1 is 65, the letter
       // 'A'. The finally part frees the buffer when a file step raises, and the error then goes
       // on to the except part that RunScript puts around it.
       return RunScript("    GetMem(P, 2000);\n    try\n      FillChar(P, 2000, " + IntToStr(64 + v) +
                        ");\n      AssignFile(F, " + Quoted(f) +
                        ");\n      Rewrite(F, 1);\n"
                        "      BlockWrite(F, P, 2000);\n      CloseFile(F);\n    finally\n      FreeMem(P);\n"
                        "    end;\n");
     },
     [](const std::string& f, int v) { EXPECT_EQ(terrova::ReadFileBytes(f), std::string(2000, char(64 + v))); }},
};

TEST(SaveFaults, EveryEngineWriterKeepsTheOldFileAtEveryFailingStep) {
  // A folder of its own, so that removing it at the end takes no other test's files along.
  std::filesystem::path dir = std::filesystem::path(TERROVA_TEST_OUTPUT) / "script" / "save_faults";
  terrova::test::EverySaveCase(dir.string(), kCases);
  std::filesystem::remove_all(dir);
}

}  // namespace
