/*
 * Compares the text listing of script registrations with expected lines, both through
 * ListScriptRegistrations in this process and through the registry-dump program. The in-process
 * tests call RegisterFakeUnit first and search for whole lines, because the registry is shared and
 * other entries may stand around them. The program runs as its own process, so it cannot see what
 * these tests register.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "FakeUnit.h"
#include "QuillRegistrationList.h"

namespace {
// Returns standard and error output together. The status is what pclose gives, and it stays as the
// caller set it if the pipe cannot be opened, which is why the caller starts with -1.
std::string RunTool(const std::string& args, int& status) {
  const std::filesystem::path tool = std::filesystem::path(TERROVA_BINARY_DIR) / "bin" / "registry-dump";
  std::string cmd = tool.string() + " " + args + " 2>&1";
  FILE* f = popen(cmd.c_str(), "r");
  std::string out;
  if (!f) return out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
  status = pclose(f);
  return out;
}
}  // namespace

// The listing of the fake unit: every kind of registration with its details.
TEST(RegistrationList, ListsTheFakeUnit) {
  RegisterFakeUnit();
  // The unit filter ignores case: "shapes" selects entries whose unit is "Shapes".
  const AnsiString out = ListScriptRegistrations("shapes");
  // The closing newline in each entry makes sure nothing follows on that line. The args range runs
  // from the required to the full count: Scale needs v and may take by, so 1..2, while both
  // parameters of Setup have defaults, so 0..2.
  for (const char* line : {
           "class TShape(TComponent) unit Shapes\n",
           "  constructor Create(AOwner: TComponent)  {kind 3 register result TShape}\n",
           "  function Add(a: Integer; b: Integer): Integer  {kind 1 register}\n",
           "  procedure Twice(var x: Integer)  {kind 1 register}\n",
           "  function Setup(a: Integer = 1; b: Integer = 2): Integer  {kind 6 register args 0..2}\n",
           "  class function Kind: string  {kind 2 register}\n",
           "  property Items[Index: Integer]: Integer; default\n",
           "  property Pos: TPt\n",
           "class TCircle(TShape) unit Shapes\n",
           "  property Size: Double readonly\n",
           "routine function Scale(v: Integer; by: Integer = 2): Integer  {kind 5 register args 1..2} unit Shapes\n",
           "var CounterVar: Integer unit Shapes\n",
           "var Version: string readonly unit Shapes\n",
           "const shMax = 99  {VarType 3 Integer} unit Shapes\n",
           "const shSmall = 3  {VarType 17 Byte} unit Shapes\n",
           "event TNotifyEvent = procedure(Sender: TObject) of object unit Shapes\n",
           "record TPt (8 bytes) X: Integer; Y: Integer; unit Shapes\n",
       })
    EXPECT_NE(out.find(line), std::string::npos) << line << "in\n" << out;
  // Only what the unit registered: the "add" of a second registration, and the built-ins, are absent.
  EXPECT_EQ(out.find("function add("), std::string::npos);
  EXPECT_EQ(out.find("PrintLn"), std::string::npos);
  // An unknown unit gives an empty listing, while no filter at all includes the built-ins.
  EXPECT_EQ(ListScriptRegistrations("NoSuchUnit"), "");
  EXPECT_NE(ListScriptRegistrations().find("PrintLn"), std::string::npos);
}

namespace {
class TDumpRunner : public TObject {
  TR_CLASS(TDumpRunner, TObject)
};
}  // namespace
TR_CLASS_IMPL(TDumpRunner) {}

// Routines of one language are listed under their runner, not as a class.
TEST(RegistrationList, RunnerRoutines) {
  RegisterFakeUnit();
  static TMethodInfo* const beep = [] {  // once: a second one under the name is refused
    auto* m = new TMethodInfo();
    // No parameters are described on this record, so the listing says "args any" instead of a
    // range.
    m->Kind = mbRoutineThunk;
    return RegisterRunnerProc(TDumpRunner::StaticClass(), "Beep", m);
  }();
  ASSERT_NE(beep, nullptr);
  const AnsiString out = ListScriptRegistrations();
  EXPECT_NE(out.find("runner TDumpRunner\n  procedure Beep  {kind 5 register args any}\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("class TDumpRunner"), std::string::npos);
}

// The program lists the engine's own registrations and refuses unknown options.
TEST(RegistrationList, ToolListsTheBuiltIns) {
  if (!std::filesystem::exists(std::filesystem::path(TERROVA_BINARY_DIR) / "bin" / "registry-dump"))
    GTEST_SKIP() << "registry-dump not built";
  // The starting value is nonzero, so a run that never happened cannot pass as success.
  int status = -1;
  std::string out = RunTool("", status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("routine "), std::string::npos) << out;
  EXPECT_NE(out.find("CreateObject"), std::string::npos) << out;
  out = RunTool("--bogus", status);
  // Bad options must show in the exit status as well as in the printed usage.
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("usage: registry-dump"), std::string::npos);
}
