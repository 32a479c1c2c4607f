// The scenario engine and the thread components as a project's scenario sees them.
#include <gtest/gtest.h>

#include "ImportsTest.h"
#include "SThreadsObjectsTimers.h"
#include "Variants.h"
#include "bindings/RegistrationTable.h"

namespace {

using bt::gKept;

// Runs short script texts through the scenario engine and checks the outcome on both sides: the
// values the script hands to Keep, which the tests read back from gKept in call order, and the
// state left in the engine object SE. RunScenario returns an empty string when the script ran
// without an error, so its result is checked before the kept values. The first test compares the
// registration tables with written-out listings, and the last one feeds in bad arguments that must
// come back as script errors.
class ScenarioImportsTest : public ImportsTest {};

TEST_F(ScenarioImportsTest, TheUnitsRegisterWhatTheirTablesList) {
  // RegistrationsDiffer gives an empty string when the registered entries match the list. The list
  // also pins the Variant type of constants: 1600 does not fit a byte and is a Word, while the
  // small ordinals are Bytes. The readonly marks matter too, since the bad-argument test relies on
  // Scripter and Status refusing a write.
  EXPECT_EQ(bt::RegistrationsDiffer(
                "SBaseScenarioEngine_imp",
                {
                    "class TBaseScenarioEngine(TComponent) unit SBaseScenarioEngine_imp",
                    "  procedure AddObjectToScript(p0: TObject; const p1: string; p2: Boolean)  {kind 1 register}",
                    "  procedure RegisterVars  {kind 1 register virtual}",
                    "  function IsSenarioFileFormat(const p0: string): Boolean  {kind 1 register virtual}",
                    "  procedure EventCreate(p0: TComponent; const p1: string; const p2: string)  {kind 1 register}",
                    "  procedure EventRename(const p0: string; const p1: string)  {kind 1 register}",
                    "  procedure EventDelete(const p0: string)  {kind 1 register}",
                    "  procedure EventsDeleteAll  {kind 1 register}",
                    "  procedure CheckSyntax  {kind 1 register}",
                    "  procedure Run  {kind 1 register}",
                    "  procedure RunToLine(p0: Integer)  {kind 1 register}",
                    "  procedure RunToNextLine  {kind 1 register}",
                    "  procedure RunFirstScenario  {kind 1 register}",
                    "  procedure Stop  {kind 1 register}",
                    "  procedure Clear  {kind 1 register}",
                    "  procedure TraceInto  {kind 1 register}",
                    "  procedure StepOver  {kind 1 register}",
                    "  property Scripter: TQuillDelphiScripter readonly",
                    "  property ScenarioType: TScenarioType",
                    "  property Status: TScenarioStatus readonly",
                    "  property ScriptText: string",
                    "  property LastRunOrder: TScenarioRunOrder readonly",
                    "const ScenarioEngineVersion = 1600  {VarType 18 Word} unit SBaseScenarioEngine_imp",
                    "const SUnit = 0  {VarType 17 Byte} unit SBaseScenarioEngine_imp",
                    "const SBinary = 1  {VarType 17 Byte} unit SBaseScenarioEngine_imp",
                    "const sExtension = 2  {VarType 17 Byte} unit SBaseScenarioEngine_imp",
                    "const ssEmpty = 0  {VarType 17 Byte} unit SBaseScenarioEngine_imp",
                    "const ssReady = 1  {VarType 17 Byte} unit SBaseScenarioEngine_imp",
                    "const ssCheckSyntaxOK = 2  {VarType 17 Byte} unit SBaseScenarioEngine_imp",
                    "const ssRunOK = 3  {VarType 17 Byte} unit SBaseScenarioEngine_imp",
                    "const soNone = 0  {VarType 17 Byte} unit SBaseScenarioEngine_imp",
                    "const soSyntaxCheck = 1  {VarType 17 Byte} unit SBaseScenarioEngine_imp",
                    "const soRun = 2  {VarType 17 Byte} unit SBaseScenarioEngine_imp",
                    "const soTerminate = 3  {VarType 17 Byte} unit SBaseScenarioEngine_imp",
                    "const soRunToLine = 4  {VarType 17 Byte} unit SBaseScenarioEngine_imp",
                    "const soRunToNextLine = 5  {VarType 17 Byte} unit SBaseScenarioEngine_imp",
                    "const soTraceInto = 6  {VarType 17 Byte} unit SBaseScenarioEngine_imp",
                    "const soStepOver = 7  {VarType 17 Byte} unit SBaseScenarioEngine_imp",
                    "event TScenarioErrorEvent = procedure(p0: TObject; p1: Integer; p2: Integer; p3: Integer; const "
                    "p4: string) of object unit SBaseScenarioEngine_imp",
                }),
            "");
  // The derived engine lists just what it adds; script calls such as Run or CheckSyntax reach it
  // through the base class entry. The filter constant is one string, split here over two adjacent
  // literals.
  EXPECT_EQ(
      bt::RegistrationsDiffer("SGScenarioEngine_imp",
                              {
                                  "class TGScenarioEngine(TBaseScenarioEngine) unit SGScenarioEngine_imp",
                                  "  property GISEngine: TGISEngine",
                                  "  property Project: TGProject",
                                  "const GScenarioUnitFileFilter = Terrova Scenario file (*.Jsr)|*.Jsr|Any file "
                                  "(*.*)|*.*  {VarType 256 String} unit SGScenarioEngine_imp",
                                  "const GScenarioUnitFileExt = Jsr  {VarType 256 String} unit SGScenarioEngine_imp",
                              }),
      "");
  EXPECT_EQ(bt::RegistrationsDiffer("SThreadsObjectsTimers_imp",
                                    {
                                        "class TCDEThread(TComponent) unit SThreadsObjectsTimers_imp",
                                        "  procedure Execute  {kind 1 register}",
                                        "class TCDEThreadclass(TThread) unit SThreadsObjectsTimers_imp",
                                        "class TCDEThreadTimer(TComponent) unit SThreadsObjectsTimers_imp",
                                        "class TCDEThreadTimerclass(TThread) unit SThreadsObjectsTimers_imp",
                                    }),
            "");
}

TEST_F(ScenarioImportsTest, AnEmptyScriptTextIsEmptyAtOnce) {
  // The script replaces the text of the engine that is running it, then reads Status in the next
  // statement, so the change must be visible during the run and not after it.
  EXPECT_EQ(RunScenario("ScenarioEngine.ScriptText := '';\r\n"
                        "Keep(ScenarioEngine.Status = ssEmpty);\r\n"
                        "Keep(ScenarioEngine.ScriptText);"),
            "");
  ASSERT_EQ(gKept.size(), 2u);
  EXPECT_EQ(gKept[0], Variant(true));
  EXPECT_EQ(gKept[1], Variant(""));
  // The end of the run must not overwrite the state the script set, for example with ssRunOK.
  EXPECT_EQ(SE->Status(), ssEmpty);
}

TEST_F(ScenarioImportsTest, PropertiesAndConstantsReadAsTheKernelHasThem) {
  EXPECT_EQ(RunScenario("Keep(ScenarioEngineVersion);\r\n"
                        "Keep(soStepOver);\r\n"
                        "ScenarioEngine.ScenarioType := sExtension;\r\n"
                        "Keep(ScenarioEngine.ScenarioType);\r\n"
                        "Keep(ScenarioEngine.LastRunOrder);\r\n"
                        "Keep(ScenarioEngine.Scripter.Name);\r\n"
                        "Keep(GScenarioUnitFileExt);"),
            "");
  ASSERT_EQ(gKept.size(), 6u);
  EXPECT_EQ(gKept[0].AsInteger(), 1600);
  EXPECT_EQ(gKept[1].AsInteger(), 7);
  // The constant sExtension goes in through the property and comes back as the Byte 2, and the
  // engine object must agree with it.
  EXPECT_EQ(gKept[2], Variant(Byte(sExtension)));
  EXPECT_EQ(SE->ScenarioType(), sExtension);
  // LastRunOrder is read while the script runs, so it shows the order that started this very run.
  EXPECT_EQ(gKept[3], Variant(Byte(soRun)));
  EXPECT_EQ(gKept[4], Variant("Scripter1"));
  EXPECT_EQ(gKept[5], Variant("Jsr"));
}

TEST_F(ScenarioImportsTest, TheFileFormatQuestionReachesTheProjectEngine) {
  // The extension constant is spelled Jsr, yet tour.jsr is accepted, so the comparison ignores
  // case. The method is registered on the base class as virtual, which is how the call gets to the
  // derived engine.
  EXPECT_EQ(RunScenario("Keep(ScenarioEngine.IsSenarioFileFormat('tour.jsr'));\r\n"
                        "Keep(ScenarioEngine.IsSenarioFileFormat('tour.txt'));"),
            "");
  EXPECT_EQ(gKept, (std::vector<Variant>{Variant(true), Variant(false)}));
}

TEST_F(ScenarioImportsTest, TheLinksReadAndWriteTheProjectsObjects) {
  // On the right of the comparison GISEngine is the object published to the script, on the left it
  // is the engine's link property. Setting the link to nil leaves the published name alone.
  EXPECT_EQ(RunScenario("Keep(ScenarioEngine.GISEngine = GISEngine);\r\n"
                        "ScenarioEngine.GISEngine := nil;\r\n"
                        "Keep(ScenarioEngine.GISEngine);"),
            "");
  ASSERT_EQ(gKept.size(), 2u);
  EXPECT_EQ(gKept[0], Variant(true));
  // A nil object reaches Keep as a Null Variant, so it is tested with VarIsNull and not compared
  // with a pointer.
  EXPECT_TRUE(VarIsNull(gKept[1]));
  EXPECT_EQ(SE->GISEngine(), nullptr);
}

TEST_F(ScenarioImportsTest, AThreadComponentExecutesInTheScriptsThread) {
  // Declared before the thread component, so it outlives the handler that points to it.
  struct TCount {
    Integer Runs = 0;
    void Run(TObject*) { ++Runs; }
  } count;
  TCDEThread thread(nullptr);
  thread.SetOnExecute(MakeMethod<&TCount::Run>(&count));
  // RunScenario is not used here because Worker has to be added between CheckSyntax and Run.
  SE->SetScriptText("begin\r\n  Worker.Execute;\r\n  Worker.Execute;\r\nend.\r\n");
  SE->CheckSyntax();  // publishes the project's objects; Worker joins them
  SE->AddObjectToScript(&thread, "Worker", false);
  SE->Run();
  // An error code of -1 means that no script error occurred; the message is printed just when the
  // check fails.
  EXPECT_EQ(TQuillScripter::GetErrorCode(), -1) << TQuillScripter::GetErrorMessage();
  // The count is read straight after Run with no waiting, and Runs is a plain integer. This holds
  // because Execute calls the handler before it returns; a handler on another thread would make
  // the check a race.
  EXPECT_EQ(count.Runs, 2);
}

// Bad input from a script is a script error naming the member.
TEST_F(ScenarioImportsTest, BadArgumentsAreScriptErrorsNamingTheMember) {
  // In order: two writes to readonly properties, a text for an Integer, too few arguments, too
  // many, a number for an object, and an object of the wrong class.
  ExpectErrorsNamingTheMember({
      {"ScenarioEngine.Scripter := nil;", "Scripter"},
      {"ScenarioEngine.Status := ssReady;", "Status"},
      {"ScenarioEngine.RunToLine('abc');", "RunToLine"},
      {"ScenarioEngine.EventRename('a');", "EventRename"},
      {"ScenarioEngine.EventDelete('a', 'b');", "EventDelete"},
      {"ScenarioEngine.AddObjectToScript(5, 'x', True);", "AddObjectToScript"},
      {"ScenarioEngine.Project := ScenarioEngine;", "Project"},
  });
  // The refused assignment must leave the old link in place.
  EXPECT_EQ(SE->Project(), Project.Project());
}

}  // namespace
