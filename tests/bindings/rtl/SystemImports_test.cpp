// The root class, the run-time state and the System constants as a
// project's scenario sees them.
#include <gtest/gtest.h>

#include "RtlImportsTest.h"
#include "SystemState.h"

namespace {

using bt::gKept;

// Runs short scripts against the bound root class, run-time variables, routines and constants, and
// compares what they leave behind with the platform's values. A test hands script text to
// RunScenario, with the script's variable names as the second argument. The values passed to Keep
// are then read back through KeptTexts, or straight from gKept when the type matters. Scripts
// write real process state such as the command line and the FPU control word, so tests that change
// it must put it back.
class SystemImportsTest : public RtlImportsTest {};

TEST_F(SystemImportsTest, TObjectMembersFromScripts) {
  // ClassNameIs ignores case, so 'tgisengine' matches, and it looks at the object's own class name
  // only, so 'TObject' does not.
  EXPECT_EQ(RunScenario("Keep(GISEngine.ClassName); Keep(GISEngine.ClassNameIs('tgisengine'));\r\n"
                        "Keep(GISEngine.ClassNameIs('TObject')); Keep(GISEngine.InstanceSize > 0);\r\n"
                        "o := TObject.Create; Keep(o.ClassName); o.Free;",
                        "o"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"TGISEngine", "True", "False", "True", "TObject"}));
}

// Free on a freed object, or any other member, is the freed-object error.
TEST_F(SystemImportsTest, AFreedObjectIsRefusedCleanly) {
  // Keep(1) stands between the two Free calls to show that the first one succeeded and that the
  // script stopped at the second.
  EXPECT_NE(RunScenario("o := TObject.Create; o.Free; Keep(1); o.Free;", "o").find("freed"), AnsiString::npos);
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"1"}));
  EXPECT_NE(RunScenario("o := TObject.Create; o.Destroy; o.ClassName;", "o").find("freed"), AnsiString::npos);
}

TEST_F(SystemImportsTest, ErrorRaisesThePlatformsExceptionOfTheCode) {
  struct {
    const char* Code;
    const char* Message;
  } const cases[] = {
      {"reRangeError", "Range check error"},
      {"reDivByZero", "Division by zero"},
      {"reInvalidCast", "Invalid class typecast"},
      {"reVarTypeCast", "Invalid variant type conversion"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Code);
    // The error information belongs to TQuillScripter and not to one run, so it is cleared before
    // each case raises its own error.
    TQuillScripter::ClearErrorInfo();
    EXPECT_NE(RunScenario(AnsiString("Error(") + c.Code + ");").find(c.Message), AnsiString::npos);
  }
}

// Random after RandSeed := 42 gives the platform's sequence.
TEST_F(SystemImportsTest, SeededRandomFollowsThePlatformsGenerator) {
  // RandSeed is kept last, so it shows the seed after exactly three draws.
  EXPECT_EQ(RunScenario("RandSeed := 42; Keep(Random(1000)); Keep(Random(1000)); Keep(Random(1000)); Keep(RandSeed);"),
            "");
  Cardinal seed = 42;
  std::vector<AnsiString> want;
  for (int i = 0; i < 3; ++i) {
    // The seed advances first and the number is then taken from the new seed; the other order
    // would shift the sequence by one draw.
    seed = NextRandSeed(seed);
    want.push_back(IntToStr(RandomFromSeed(seed, 1000)));
  }
  // The script reads RandSeed as a signed number, so a Cardinal seed above 2147483647 has to be
  // compared as its negative Integer.
  want.push_back(IntToStr(Integer(seed)));
  EXPECT_EQ(KeptTexts(), want);
}

TEST_F(SystemImportsTest, VariablesReadAndWriteThePlatformsState) {
  const AnsiString savedLine = CmdLine();
  const Byte savedMode = FileMode;
  // FileMode is a Byte, so $1234 keeps only $34, which is 52. IOResult clears the code as it reads
  // it, hence 5 and then 0. ExitCode is set back to 0 by the script itself.
  EXPECT_EQ(RunScenario("CmdLine := 'run -x'; Keep(CmdLine); FileMode := $1234; Keep(FileMode);\r\n"
                        "ExitCode := 3; Keep(ExitCode); ExitCode := 0;\r\n"
                        "SetInOutRes(5); Keep(IOResult); Keep(IOResult);\r\n"
                        "SetLastError(7); Keep(GetLastError);\r\n"
                        "Keep(ParamStr(-1) = ''); Keep(ParamCount >= 0);"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"run -x", "52", "3", "5", "0", "7", "True", "True"}));
  // The EXPECT checks above do not end the test, so the restore also runs after a mismatch.
  SetCmdLine(savedLine);
  FileMode = savedMode;
}

TEST_F(SystemImportsTest, RoutinesForwardToThePlatform) {
  const Word saved = Get8087CW();
  // $1320 reads back as 4896. Pos counts from 1, so 'lo' is found in 'hello' at 4.
  EXPECT_EQ(RunScenario("Set8087CW($1320); Keep(Get8087CW); Set8087CW($1332);\r\n"
                        "Keep(Pos('lo', 'hello')); Keep(StringOfChar('z', 3)); Keep(Sqrt(16)); Keep(Int(2.75));\r\n"
                        "Keep(Frac(2.75)); Keep(Ln(1));"),
            "");
  Set8087CW(saved);
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"4896", "4", "zzz", "4", "2", "0.75", "0"}));
}

TEST_F(SystemImportsTest, ConstantsHaveThePlatformsValuesAndTypes) {
  // E_NOINTERFACE is a signed 32-bit result code, so its text is negative.
  EXPECT_EQ(RunScenario("Keep(RTLVersion); Keep(varByRef); Keep(vmtDestroy); Keep(vmtSelfPtr); Keep(E_NOINTERFACE);\r\n"
                        "Keep(opCmpGE); Keep(fmInOut); Keep(reSafeCallError); Keep(sLineBreak);"),
            "");
  // ASSERT ends the test here on a wrong count, before gKept[0] is indexed.
  ASSERT_EQ(gKept.size(), 9u);
  // The text "18" would look the same for an Integer, so the Currency type is checked separately.
  EXPECT_EQ(VarType(gKept[0]), varCurrency);
  EXPECT_EQ(KeptTexts(),
            (std::vector<AnsiString>{"18", "16384", "-4", "-76", "-2147467262", "19", "55219", "24", "\r\n"}));
}

TEST_F(SystemImportsTest, BadArgumentsAreScriptErrorsNamingTheMember) {
  ExpectErrorsNamingTheMember({
      {"ParamStr('x');", "ParamStr"},
      {"GISEngine.ClassNameIs;", "ClassNameIs"},
      {"StringOfChar('z');", "StringOfChar"},
      {"Random(GISEngine);", "Random"},
  });
}

}  // namespace
