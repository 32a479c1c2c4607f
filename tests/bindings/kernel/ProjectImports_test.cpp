// The project description and the GIS engine as a project's scenario sees them.
#include <gtest/gtest.h>

#include "Forms.h"
#include "ImportsTest.h"
#include "KernelRecords.h"
#include "SGISEngine.h"
#include "SGISProject.h"
#include "Variants.h"
#include "bindings/RegistrationTable.h"

namespace {

using bt::gKept;

// Compares what a script does through Project and GISEngine with the same objects reached in C++
// through SE. Scenarios either set values that the test then reads from the kernel, or pass
// results to Keep, which the test finds in gKept in call order. Messages sent to the IDE are
// collected in Messages, and the update notification is caught by a handler that the test installs
// and takes out again. The registration lists in the first test state the argument counts and
// read-only properties that the later tests exercise.
class ProjectImportsTest : public ImportsTest {
 protected:
  // This is the object scripts know as GISEngine: what a scenario sets there is read back through
  // this pointer.
  TGISEngine* Engine() { return SE->GISEngine(); }
};

// Both comparisons use EXPECT, so a difference in the first unit does not hide one in the second.
TEST_F(ProjectImportsTest, TheUnitsRegisterWhatTheirTablesList) {
  // The unit has a single class, so the member lines need no class name to be told apart. The
  // application kinds are registered as Byte constants, VarType 17, which is why the tests below
  // compare AppType with Variant(Byte(...)) and not with an Integer.
  EXPECT_EQ(bt::RegistrationsDiffer("SGISProject_imp",
                                    {
                                        "class TGProject(TComponent) unit SGISProject_imp",
                                        "  constructor CreateEx(p0: TComponent; p1: TGISEngine; p2: TApplicationType)  "
                                        "{kind 3 register virtual result TGProject}",
                                        "  procedure Clear  {kind 1 register}",
                                        "  property UserBoolean: Boolean",
                                        "  property UserInteger: Integer",
                                        "  property UserReal: Double",
                                        "  property UserString: string",
                                        "  property UserData: Pointer",
                                        "  property AppType: TApplicationType readonly",
                                        "  property AppForm: TForm readonly",
                                        "  property GISEngine: TGISEngine readonly",
                                        "const XTerrova = 0  {VarType 17 Byte} unit SGISProject_imp",
                                        "const XPlayer = 1  {VarType 17 Byte} unit SGISProject_imp",
                                        "const XORVO = 2  {VarType 17 Byte} unit SGISProject_imp",
                                        "const XSreenSaver = 3  {VarType 17 Byte} unit SGISProject_imp",
                                        "const XPresentation = 4  {VarType 17 Byte} unit SGISProject_imp",
                                        "event TProjectConnectionLine = procedure(p0: TObject; p1: Integer; p2: "
                                        "Integer; p3: Integer; var p4: string) of object unit SGISProject_imp",
                                    }),
            "");
  // MsgToIDE is the one member here of kind 6, with a range of argument counts, 1..2, in place of
  // a fixed list; the next test depends on that. The four libraries are listed as readonly, and
  // the last test expects an assignment to ViewsLibrary to fail.
  EXPECT_EQ(
      bt::RegistrationsDiffer(
          "SGISEngine_imp",
          {
              "class TGISEngine(TComponent) unit SGISEngine_imp",
              "  procedure Clear  {kind 1 register}",
              "  procedure OnEarthFormKeyPress(var p0: AnsiChar)  {kind 1 register}",
              "  procedure OnEarthFormKeyDown(var p0: Word; p1: TShiftState)  {kind 1 register}",
              "  procedure OnEarthFormMouseWheel(p0: TShiftState; p1: Integer; p2: TPoint; var p3: Boolean)  {kind 1 "
              "register}",
              "  function GetGeoAsTextAtPoint(p0: Integer; p1: Integer): string  {kind 1 register}",
              "  function GetAltitudeAsText: string  {kind 1 register}",
              "  function GetProjectionAsText: string  {kind 1 register}",
              "  function GetSpheroidAsText: string  {kind 1 register}",
              "  function GetAngle(const p0: TPointLL; const p1: TPointLL): Extended  {kind 1 register}",
              "  function GetDistance(const p0: TPointLL; const p1: TPointLL; p2: TEarthUnitTypes): Extended  {kind 1 "
              "register}",
              "  function GetAngleAsText(const p0: TPointLL; const p1: TPointLL): string  {kind 1 register}",
              "  function GetDistanceAsText(const p0: TPointLL; const p1: TPointLL; p2: TEarthUnitTypes): string  "
              "{kind 1 register}",
              "  procedure MsgToIDE(p0: string; p1: Integer)  {kind 6 register args 1..2}",
              "  procedure UpdateIDE  {kind 1 register}",
              "  procedure ManagerAdd(p0: TComponent)  {kind 1 register}",
              "  procedure ManagerDelete(p0: TComponent)  {kind 1 register}",
              "  function ManagerFind(const p0: string): TComponent  {kind 1 register}",
              "  function IsLayerFile(const p0: string): Boolean  {kind 1 register}",
              "  function IsObjectFile(const p0: string): Boolean  {kind 1 register}",
              "  function IsPresenterFile(const p0: string): Boolean  {kind 1 register}",
              "  function LayerSaveToFile(p0: TEarthLayer; const p1: string): Boolean  {kind 1 register}",
              "  function LayerSaveToStream(p0: TEarthLayer; p1: TStream): Boolean  {kind 1 register}",
              "  function LayersSaveToFile(p0: TEarthLayerStore; const p1: string): Integer  {kind 1 register}",
              "  function LayersSaveToStream(p0: TEarthLayerStore; p1: TStream): Integer  {kind 1 register}",
              "  function LayersLoadFromFile(p0: TEarthLayerStore; const p1: string): Integer  {kind 1 register}",
              "  function LayersLoadFromStream(p0: TEarthLayerStore; p1: TStream): Integer  {kind 1 register}",
              "  function LayersListLoadFromFile(p0: TList; const p1: string): Integer  {kind 1 register}",
              "  function LayersListLoadFromStream(p0: TList; p1: TStream): Integer  {kind 1 register}",
              "  function ObjectSaveToStream(p0: TEarthObject; p1: TStream): Boolean  {kind 1 register}",
              "  function ObjectSaveToFile(p0: TEarthObject; const p1: string): Boolean  {kind 1 register}",
              "  function ObjectsSaveToStream(p0: TEarthObjectStore; p1: TStream): Integer  {kind 1 register}",
              "  function ObjectsSaveToFile(p0: TEarthObjectStore; const p1: string): Integer  {kind 1 register}",
              "  function ObjectsLoadFromStream(p0: TEarthObjectStore; p1: TStream): Integer  {kind 1 register}",
              "  function ObjectsLoadFromFile(p0: TEarthObjectStore; const p1: string): Integer  {kind 1 register}",
              "  function ObjectsListSaveToStream(p0: TList; p1: TStream): Integer  {kind 1 register}",
              "  function ObjectsListSaveToFile(p0: TList; const p1: string): Integer  {kind 1 register}",
              "  function PresenterSaveToStream(p0: TEarthPresenter; p1: TStream): Boolean  {kind 1 register}",
              "  function PresenterSaveToFile(p0: TEarthPresenter; const p1: string): Boolean  {kind 1 register}",
              "  function PresentersSaveToStream(p0: TEarthPresenterStore; p1: TStream): Integer  {kind 1 register}",
              "  function PresentersSaveToFile(p0: TEarthPresenterStore; const p1: string): Integer  {kind 1 register}",
              "  function PresentersLoadFromStream(p0: TEarthPresenterStore; p1: TStream): Integer  {kind 1 register}",
              "  function PresentersLoadFromFile(p0: TEarthPresenterStore; const p1: string): Integer  {kind 1 "
              "register}",
              "  function PresentersListSaveToStream(p0: TList; p1: TStream): Integer  {kind 1 register}",
              "  function PresentersListSaveToFile(p0: TList; const p1: string): Integer  {kind 1 register}",
              "  property Earth: TEarth",
              "  property ViewsLibrary: TEarthViewsLibrary readonly",
              "  property LayersLibrary: TEarthLayersLibrary readonly",
              "  property FilesLibrary: TEarthFilesLibrary readonly",
              "  property VclsLibraryStore: TVclsLibraryStore readonly",
              "  property UserInteger: Integer",
              "  property UserBoolean: Boolean",
              "  property UserString: string",
              "  property UserData: Pointer",
          }),
      "");
}

TEST_F(ProjectImportsTest, MsgToIDETakesAnOptionalKindAndIgnoresOtherCounts) {
  // Keep(1) stands last on purpose: its value shows that the script went on past the calls with
  // three arguments and with none, which raise no error.
  EXPECT_EQ(RunScenario("GISEngine.MsgToIDE('plain');\r\n"
                        "GISEngine.MsgToIDE('warned', 1);\r\n"
                        "GISEngine.MsgToIDE('three', 1, 2);\r\n"
                        "GISEngine.MsgToIDE;\r\n"
                        "Keep(1);"),
            "");
  // Four calls leave two messages, those with one and two arguments. The count is asserted because
  // the lines below index the list.
  ASSERT_EQ(Messages.Messages.size(), 2u);
  EXPECT_EQ(Messages.Messages[0].Text, "plain");
  // No kind was given, so the message carries 0.
  EXPECT_EQ(Messages.Messages[0].Kind, 0);
  // The message names the engine as its sender, not the script or the project.
  EXPECT_EQ(Messages.Messages[0].Sender, Engine());
  EXPECT_EQ(Messages.Messages[1].Text, "warned");
  EXPECT_EQ(Messages.Messages[1].Kind, 1);
  EXPECT_EQ(gKept.size(), 1u);
}

// An unassigned record is a nil record: nothing is called, the result is zero.
TEST_F(ProjectImportsTest, PointRecordsGoToTheKernelAndANilRecordCallsNothing) {
  // The same two points as in the script, so that the kernel can be asked directly for the
  // expected results.
  TPointLL a{1000, 2000, 0}, b{-3000, 500, 0};
  // The name none is declared in the variable list but is not given a value, which makes it the
  // nil record. It is passed as the first argument to GetAngle and as the second to GetDistance,
  // so both places are covered. The last Keep shows that a still holds its 1000 after being passed
  // to the kernel.
  EXPECT_EQ(RunScenario("a := TPointLL; a.iLongX := 1000; a.iLatY := 2000;\r\n"
                        "b := TPointLL; b.iLongX := -3000; b.iLatY := 500;\r\n"
                        "Keep(GISEngine.GetAngle(a, b));\r\n"
                        "Keep(GISEngine.GetAngle(none, b));\r\n"
                        "Keep(GISEngine.GetDistance(a, none, 0));\r\n"
                        "Keep(GISEngine.GetAngleAsText(none, b));\r\n"
                        "Keep(GISEngine.GetDistanceAsText(a, b, 0));\r\n"
                        "Keep(a.iLongX);",
                        "a, b, none"),
            "");
  ASSERT_EQ(gKept.size(), 6u);
  // The kernel returns an Extended and the variant is read as a double, so the expected value is
  // narrowed in the same way before the comparison.
  EXPECT_DOUBLE_EQ(gKept[0].AsDouble(), double(Engine()->GetAngle(a, b)));
  // The zeros expected below mean something only if a real pair of points gives another value.
  EXPECT_NE(gKept[0].AsDouble(), 0);
  EXPECT_EQ(gKept[1].AsDouble(), 0);
  EXPECT_EQ(gKept[2].AsDouble(), 0);
  // A text result that was not computed may arrive as an unassigned variant or as an empty string;
  // both are accepted, and a failure prints what came.
  EXPECT_TRUE(VarIsEmpty(gKept[3]) || gKept[3] == Variant("")) << VarToStr(gKept[3]);
  // The script's unit 0 is converted to the enumeration here, so both sides measure in the same
  // unit.
  EXPECT_EQ(VarToStr(gKept[4]), Engine()->GetDistanceAsText(a, b, TEarthUnitTypes(0)));
  EXPECT_EQ(gKept[5], Variant(Integer(1000)));
}

TEST_F(ProjectImportsTest, TheProjectsValuesRoundTrip) {
  // The handler is shared state that outlives this test, so the old value is kept to be put back
  // below.
  TNotifyEvent saved = GISEngineUpdateHandler;
  // Remembers who sent the notification; a Sender that is still null at the end means the handler
  // was not called.
  struct TUpdates {
    TObject* Sender = nullptr;
    void Update(TObject* s) { Sender = s; }
  } updates;
  // The handler now points into a local object. The checks up to the restoring line use EXPECT,
  // since a failed ASSERT would return from the test and leave the handler bound to an object that
  // no longer exists.
  GISEngineUpdateHandler = MakeMethod<&TUpdates::Update>(&updates);
  // Project and engine get the same number, 25, but different strings, 'tour' and 'orvo', so
  // values landing on the wrong one of the two would show.
  EXPECT_EQ(RunScenario("Project.UserInteger := 25; Project.UserString := 'tour'; Project.UserReal := 1.5;\r\n"
                        "Project.UserBoolean := True;\r\n"
                        "GISEngine.UserInteger := 25; GISEngine.UserString := 'orvo';\r\n"
                        "Keep(Project.AppType);\r\n"
                        "Keep(Project.GISEngine = GISEngine);\r\n"
                        "Keep(GISEngine.Earth = Earth);\r\n"
                        "Keep(Project.AppForm);\r\n"
                        "GISEngine.UpdateIDE;"),
            "");
  // Restored before the first ASSERT of this test, so an early return cannot skip it.
  GISEngineUpdateHandler = saved;
  TGProject* p = SE->Project();
  EXPECT_EQ(p->UserInteger, 25);
  EXPECT_EQ(p->UserString, "tour");
  EXPECT_EQ(p->UserReal, 1.5);
  EXPECT_TRUE(p->UserBoolean);
  EXPECT_EQ(Engine()->UserInteger, 25);
  EXPECT_EQ(Engine()->UserString, "orvo");
  ASSERT_EQ(gKept.size(), 4u);
  // XTerrova is 0 in the registration list, and the value comes back as a Byte.
  EXPECT_EQ(gKept[0], Variant(Byte(XTerrova)));
  EXPECT_EQ(gKept[1], Variant(true));
  EXPECT_EQ(gKept[2], Variant(true));
  EXPECT_TRUE(VarIsNull(gKept[3]));  // a windowless view sits on no form
  // UpdateIDE reached the handler and passed the engine itself as the sender.
  EXPECT_EQ(updates.Sender, Engine());
}

TEST_F(ProjectImportsTest, AppFormIsTheFormHoldingTheEditorsView) {
  // Both parents are locals and are destroyed when the test ends, while the view lives on. That is
  // why it has to be detached from them before then.
  TForm form(nullptr);
  TWinControl panel(nullptr);
  Earth.SetParent(&form);
  // The form case goes through the script and is checked at the end from gKept; the case without a
  // form is asked directly in C++.
  EXPECT_EQ(RunScenario("Keep(Project.AppForm);"), "");
  // The panel has no parent of its own, so going up from the view ends without meeting a form.
  Earth.SetParent(&panel);  // a view on no form
  EXPECT_EQ(SE->Project()->AppForm(), nullptr);
  // Detached before the ASSERT that follows, which could otherwise leave the test with the view
  // still attached to a control about to be destroyed.
  Earth.SetParent(nullptr);
  ASSERT_EQ(gKept.size(), 1u);
  // The script receives the form wrapped in a variant, so it is unwrapped and compared by address:
  // it has to be this very form, not just some form.
  EXPECT_EQ(VariantToObject(gKept[0]), &form);
}

TEST_F(ProjectImportsTest, CreateExMakesAProjectOfTheGivenKind) {
  // The arguments are the owner, here nil, the engine and the application kind. The new project p
  // is separate from the script's own Project.
  EXPECT_EQ(RunScenario("p := TGProject.CreateEx(nil, GISEngine, XORVO);\r\n"
                        "Keep(p.AppType);\r\n"
                        "Keep(p.GISEngine = GISEngine);\r\n"
                        "Keep(p.AppForm);",
                        "p"),
            "");
  ASSERT_EQ(gKept.size(), 3u);
  // XORVO is 2, while the editor's own project reports XTerrova, 0, so this value can only come
  // from the argument given to CreateEx.
  EXPECT_EQ(gKept[0], Variant(Byte(XORVO)));
  EXPECT_EQ(gKept[1], Variant(true));
  EXPECT_TRUE(VarIsNull(gKept[2]));  // no main form in the tests
}

TEST_F(ProjectImportsTest, BadArgumentsAreScriptErrorsNamingTheMember) {
  // Each pair holds a statement and the member name its error text must contain. The first five
  // pass a TRect for a TPointLL, an object for a record, one argument out of two, a number for a
  // component, and no argument at all. The last two assign to properties registered as readonly. A
  // wrong count is an error for GetAngle and IsLayerFile, unlike for MsgToIDE, which ignores it.
  ExpectErrorsNamingTheMember({
      {"r := TRect; GISEngine.GetAngle(r, r);", "GetAngle"},
      {"GISEngine.GetAngle(GISEngine, TPointLL);", "GetAngle"},
      {"GISEngine.GetAngle(TPointLL);", "GetAngle"},
      {"GISEngine.ManagerAdd(5);", "ManagerAdd"},
      {"GISEngine.IsLayerFile;", "IsLayerFile"},
      {"Project.AppType := XPlayer;", "AppType"},
      {"GISEngine.ViewsLibrary := nil;", "ViewsLibrary"},
  });
}

}  // namespace
