// The kernel debugger window: its log lines, the kind filters, the report
// file and the hook it holds while open.
#include <regex>

#include "DialogService.h"
#include "GIS_KernelServices.h"
#include "IDEForms.h"
#include "IDETest.h"
#include "KernelDebugger.h"
#include "SThreadsObjectsTimers.h"
#include "SysUtilsOS.h"

namespace {

// The debugger window is opened by an action after the IDE has started. The list of forms that
// `TStartedIDE` frees is complete by then, so the fixture deletes the window itself, and does so
// before the IDE goes.
class KernelDebugger : public ::testing::Test {
 protected:
  void SetUp() override {
    ide = std::make_unique<it::TStartedIDE>();
    ide->Main()->ActionOpenKernelDebugger->Execute();
    dbg = dynamic_cast<TCommonKernelDebugger*>(FindIDEForm("CommonKernelDebugger", nullptr));
  }
  void TearDown() override {
    delete dbg;
    ide.reset();
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (Integer i = 0; i < dbg->RichEdit1->Lines()->Count(); ++i) out.push_back(dbg->RichEdit1->Lines()->Strings(i));
    return out;
  }
  // Needs at least one line in the log, since `back()` on an empty vector is undefined.
  std::string Last() { return Lines().back(); }
  std::unique_ptr<it::TStartedIDE> ide;
  TCommonKernelDebugger* dbg = nullptr;
};

// The long time format, with or without AM/PM.
const std::string kClock = R"(\d{1,2}:\d{2}:\d{2}( [AP]M)?)";
// The stamp ends in one space. The patterns for messages with a sender add another, so such a line
// reads "[10:05:09]  Engine1 -> hello" with two.
const std::string kTime = R"(\[)" + kClock + R"(\] )";

TEST_F(KernelDebugger, OpensWithItsHeaderAndTakesTheKernelMessages) {
  ASSERT_NE(dbg, nullptr);
  EXPECT_TRUE(dbg->Visible());
  EXPECT_TRUE(dbg->HookInstalled());
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Terrova ver 2.350");
  EXPECT_EQ(lines[1], std::string(90, '-'));
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(".+ : " + kClock + R"( : Kernel Debugger Agency Started\.\.\.\.)")))
      << lines[2];
  EXPECT_EQ(lines[3], "  Set Debugger Switches to [ TimeEvents=True,  Informations=True,  Errors=True ]");
  EXPECT_EQ(lines[4], "");

  TComponent named(nullptr);
  named.SetName("Engine1");
  TComponent unnamed(nullptr);
  TObject plain;
  struct Case {
    TObject* Sender;
    Integer Kind;
    std::string Pattern;
  };
  // The cases cover how a line is built. Kind 1 gets "Error " in front of the stamp, and a null
  // sender leaves out the arrow. A component shows its name, or "IDE" when it has none, and an
  // object that is no component shows its class name.
  for (const Case& c : {Case{nullptr, 0, kTime + "hello"}, Case{nullptr, 1, "Error " + kTime + "hello"},
                        Case{&named, 2, kTime + " Engine1 -> hello"}, Case{&unnamed, 0, kTime + " IDE -> hello"},
                        Case{&plain, 5, kTime + " TObject -> hello"}}) {
    MsgToIDE(c.Sender, "hello", c.Kind);
    EXPECT_TRUE(std::regex_match(Last(), std::regex(c.Pattern))) << Last();
  }
  size_t before = Lines().size();
  // An empty message still adds a line, but a bare one without a stamp.
  MsgToIDE(nullptr, "", 0);
  EXPECT_EQ(Lines().size(), before + 1);
  EXPECT_EQ(Last(), "");
}

TEST_F(KernelDebugger, TheSwitchesFilterByKindAndOtherKindsAlwaysShow) {
  dbg->chButton2->Click();  // information off
  EXPECT_FALSE(dbg->MsgInfo);
  EXPECT_EQ(Last(), "  Set Debugger Switches to [ TimeEvents=True,  Informations=False,  Errors=True ]");
  size_t before = Lines().size();
  MsgToIDE(nullptr, "info", 0);
  EXPECT_EQ(Lines().size(), before);
  MsgToIDE(nullptr, "bad", 1);
  MsgToIDE(nullptr, "other", 5);
  // Kind 0 is information and is dropped. Kind 1 passes because errors are still on, and kind 5
  // has no switch, so two lines are added.
  EXPECT_EQ(Lines().size(), before + 2);
  dbg->chButton1->Click();
  dbg->chButton3->Click();
  // Counted afresh, because a click on a switch writes a line of its own to the log.
  before = Lines().size();
  for (Integer kind : {0, 1, 2}) MsgToIDE(nullptr, "dropped", kind);
  MsgToIDE(nullptr, "kept", 7);
  // With all three switches off, kinds 0, 1 and 2 are dropped and only kind 7 gets through.
  EXPECT_EQ(Lines().size(), before + 1);
}

TEST_F(KernelDebugger, SavesTheLogAsNumberedReportsAndACancelKeepsTheNumber) {
  std::string dir = ide->Folder();
  TScriptedDialogs dialogs;
  // The answers are used in order, one for each save: a file, a cancel, a file. The number moves
  // on only after a real save, so the proposed names carry 1, 2 and 2 and the counter ends at 3.
  dialogs.AnswerFiles({dir + "one.txt"});
  dialogs.CancelFiles();
  dialogs.AnswerFiles({dir + "two.txt"});
  for (int i = 0; i < 3; ++i) dbg->ActionSave->Execute();
  ASSERT_EQ(dialogs.FileQuestions().size(), 3u);
  EXPECT_EQ(dialogs.FileQuestions()[0].FileName, "KernelLog_1.txt");
  EXPECT_EQ(dialogs.FileQuestions()[0].DefaultExt, "txt");
  EXPECT_EQ(dialogs.FileQuestions()[0].Filter, "Text File|*.txt");
  EXPECT_EQ(dialogs.FileQuestions()[1].FileName, "KernelLog_2.txt");
  EXPECT_EQ(dialogs.FileQuestions()[2].FileName, "KernelLog_2.txt");
  EXPECT_EQ(dbg->SaveCounter, 3);
  // The extension is "txt" while the question is asked and is empty again afterwards.
  EXPECT_EQ(dbg->SaveDialog1->DefaultExt(), "");
  AnsiString text = it::ReadFile(dir + "one.txt");
  // `rfind` with position 0 can match only at the start, so this checks that the file begins with
  // the header.
  EXPECT_EQ(text.rfind("Terrova ver 2.350", 0), 0u) << text;
}

TEST_F(KernelDebugger, ClosingRemovesTheHookAndAHiddenWindowAddsNothing) {
  dbg->ActionClose->Execute();
  it::Pump();
  EXPECT_FALSE(dbg->Visible());
  EXPECT_FALSE(dbg->HookInstalled());
  size_t before = Lines().size();
  // Called directly, because with the hook gone a message sent through `MsgToIDE` would not test
  // the window's own check for being hidden.
  dbg->KernelMessage(nullptr, "while hidden", 0);
  EXPECT_EQ(Lines().size(), before);
  // Opening again clears the log and takes the hook again.
  ide->Main()->ActionOpenKernelDebugger->Execute();
  EXPECT_TRUE(dbg->HookInstalled());
  // Only the five header lines are left, so the earlier log was cleared.
  EXPECT_EQ(Lines().size(), 5u);
}

TEST_F(KernelDebugger, TheFiltersTravelWithTheLayout) {
  dbg->chButton1->Click();
  TSuperMemINI ini;
  TIDEFormClassRec* rec = FindIDEFormClassRec(TCommonKernelDebugger::StaticClass());
  dbg->SaveLayout(&ini, rec);
  // Each default is the opposite of the value expected, so a key that was not written fails the
  // check.
  EXPECT_FALSE(ini.ReadBool("CommonKernelDebugger", "MsgTimeEvent", true));
  EXPECT_TRUE(ini.ReadBool("CommonKernelDebugger", "MsgError", false));
  // Both stored values are now the reverse of the window's state, so loading has to change both
  // switches.
  ini.WriteBool("CommonKernelDebugger", "MsgError", false);
  ini.WriteBool("CommonKernelDebugger", "MsgTimeEvent", true);
  // The record is marked as not loaded so that `LoadLayout` takes the changed values.
  rec->LayoutLoaded = false;
  dbg->LoadLayout(&ini, rec);
  // The flag and its button are checked together, since loading has to bring both into line.
  EXPECT_TRUE(dbg->MsgTimeEvent && dbg->chButton1->Down());
  EXPECT_FALSE(dbg->MsgError || dbg->chButton3->Down());
}

}  // namespace
