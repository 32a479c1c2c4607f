// Layers, objects, stores, attributes and the projection as a project's
// scenario sees them.
#include <gtest/gtest.h>

#include "GIS_Classes.h"
#include "GIS_ClassesLayers.h"
#include "ImportsTest.h"
#include "Variants.h"
#include "bindings/RegistrationTable.h"
#include "bindings/kernel/ClassesTable.h"

namespace {

using bt::gKept;

// Runs scenarios on the kernel's layers, objects and stores, then checks both what the script kept
// in gKept and what the C++ side holds afterwards. What a script adds to the view's layer store
// outlives the scenario, until TearDown or the test clears it.
class ClassesImportsTest : public ImportsTest {
 protected:
  static void SetUpTestSuite() {
    ImportsTest::SetUpTestSuite();
    // Scripts here read fields of these records, such as CenterXY.X and MER[0].iWidthX, so both
    // types must be registered before a scenario runs.
    bind::Unit u("ClassesTests");  // the records' own units stand in here
    u.record<TPoint>();
    u.record<TMER>();
  }
  void TearDown() override {
    // Some tests end with layers still in the store; they are cleared before the base fixture is
    // torn down.
    Earth.TEarthHost::Layers()->clear();
    ImportsTest::TearDown();
  }
  TEarthLayerStore* Layers() { return Earth.TEarthHost::Layers(); }
};

TEST_F(ClassesImportsTest, TheUnitRegistersWhatItsTableLists) {
  std::vector<std::string> want = bt::ClassesTable();
  // The first registration of a name wins, so this unit's own taCenter is refused and would
  // otherwise be reported as missing.
  bt::TakenByEarlierUnits(want, {"taCenter"});  // the Classes unit's, 2
  EXPECT_EQ(bt::RegistrationsDiffer("GIS_Classes_imp", want), "");
}

TEST_F(ClassesImportsTest, ConstantsKeepTheirValues) {
  EXPECT_EQ(RunScenario("Keep(GLOBAL_POINT_PRESENTER); Keep(GLOBAL_POLY_PRESENTER); Keep(gnPresenterStoreChange);\r\n"
                        "Keep(taBottomRight); Keep(osnFree); Keep(lsValidSI); Keep(ppMinZoom); Keep(trtAfterObject);"),
            "");
  ASSERT_EQ(gKept.size(), 8u);
  EXPECT_EQ(gKept[0], Variant(Integer(-1)));
  EXPECT_EQ(gKept[1], Variant(Integer(-2)));
  const Integer bytes[] = {10, 9, 7, 1, 18, 2};
  // The byte values start at the third constant: bytes[0], 10, belongs to gnPresenterStoreChange
  // in gKept[2]. The two presenter constants before it are negative and are compared as Integer.
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(gKept[i + 2], Variant(Byte(bytes[i]))) << i;
}

// A layer made from nothing, objects in it, the default property and the
// object states as bit masks.
TEST_F(ClassesImportsTest, AScriptBuildsALayerWithObjects) {
  // Creating a layer or an object with its store as parent already adds it there, so the script
  // never calls Add. The variable o is used for both objects: the first has its centre at 1000,
  // 2000, the second Tag1 = 5.
  EXPECT_EQ(RunScenario("l := TEarthLayer.Create(Layers);\r\n"
                        "l.Tag := 7; l.TagString := 'towns';\r\n"
                        "o := TEarthObject.Create(l.Objects); o.SetCenter(1000, 2000);\r\n"
                        "o := TEarthObject.Create(l.Objects); o.Tag1 := 5;\r\n"
                        "s := Layers; Keep(s[0] = s.Layer[0]);\r\n"
                        "Keep(Layers.Count);\r\n"
                        "Keep(l.Objects.Capacity >= 2);\r\n"
                        "l.Objects.State[1] := 64;\r\n"
                        "Keep(l.Objects.State[1]);\r\n"
                        "Keep(l.Objects[0].CentroidX);\r\n"
                        "Keep(l.Objects.EarthObject[1].Tag1);\r\n"
                        "Keep(l.Earth = Earth);",
                        "l, o, s"),
            "");
  ASSERT_EQ(gKept.size(), 7u);
  // The default property s[0] and the named s.Layer[0] must give the same layer.
  EXPECT_EQ(gKept[0], Variant(true));
  EXPECT_EQ(gKept[1], Variant(Integer(1)));
  EXPECT_EQ(gKept[2], Variant(true));
  EXPECT_EQ(gKept[3], Variant(Integer(64)));
  EXPECT_EQ(gKept[4], Variant(Integer(1000)));
  EXPECT_EQ(gKept[5], Variant(Integer(5)));
  EXPECT_EQ(gKept[6], Variant(true));
  ASSERT_EQ(Layers()->Count(), 1);
  TEarthLayer* l = Layers()->Layer(0);
  EXPECT_EQ(l->Tag, 7);
  EXPECT_EQ(l->TagString, "towns");
  // The 64 that the script wrote as a plain number is, on the C++ side, the set holding osSelected
  // alone.
  EXPECT_EQ(l->Objects()->GetState(1), OSS(osSelected));
}

TEST_F(ClassesImportsTest, RecordPropertiesAreCopies) {
  // Changing p leaves the object's centre at 100 until MoveTo(p) brings it to 900; assigning 5
  // then changes nothing and raises no error.
  EXPECT_EQ(RunScenario("l := Layers.AddNew;\r\n"
                        "o := TEarthObject.Create(l.Objects); o.SetCenter(100, 200);\r\n"
                        "p := o.Centroid; p.iLongX := 900;\r\n"
                        "Keep(o.CentroidX);\r\n"
                        "o.MoveTo(p);\r\n"
                        "Keep(o.CentroidX);\r\n"
                        "o.Centroid := 5;\r\n"
                        "Keep(o.CentroidX);\r\n"
                        "m := l.Objects.MER[0]; m.iWidthX := 50;\r\n"
                        "Keep(l.Objects.MER[0].iWidthX);\r\n"
                        "c := Earth.Projection.CenterXY; Keep(c.X = Earth.Projection.CenterXY.X);",
                        "l, o, p, m, c"),
            "");
  ASSERT_EQ(gKept.size(), 5u);
  EXPECT_EQ(gKept[0], Variant(Integer(100)));
  EXPECT_EQ(gKept[1], Variant(Integer(900)));
  EXPECT_EQ(gKept[2], Variant(Integer(900)));  // no record: ignored
  // The width 50 was written to the script's copy m, so the value read afterwards must still be
  // the store's own.
  EXPECT_EQ(gKept[3], Variant(Layers()->Layer(0)->Objects()->GetMER(0).iWidthX));
  EXPECT_EQ(gKept[4], Variant(true));
}

TEST_F(ClassesImportsTest, SelectedStoresAreReferencesClearedWhenTheStoreGoes) {
  EXPECT_EQ(RunScenario("l := Layers.AddNew;\r\n"
                        "Earth.SelectedObjectStore := l.Objects;\r\n"
                        "Earth.SelectedPresentersStore := l.Presenters;\r\n"
                        "Keep(Earth.SelectedObjectStore = l.Objects);\r\n"
                        "Keep(Earth.SelectedPresentersStore = l.Presenters);",
                        "l"),
            "");
  ASSERT_EQ(gKept.size(), 2u);
  EXPECT_EQ(gKept[0], Variant(true));
  EXPECT_EQ(gKept[1], Variant(true));
  // Clearing the layers takes away the stores that the view still refers to. Both references must
  // become null, or they would point to objects that are gone.
  Layers()->clear();
  EXPECT_EQ(Earth.SelectedObjectStore, nullptr);
  EXPECT_EQ(Earth.SelectedPresentersStore, nullptr);
}

// Bad input from scripts: script errors, never a crash, nothing lost.
TEST_F(ClassesImportsTest, BadInputIsAScriptError) {
  // Contains is a part of the expected message, so the wording around it may change.
  struct TCase {
    const char* Statements;
    const char* Contains;
  };
  // In the first case Delete frees the layer while the variable l still refers to it; the next use
  // must be reported as an error.
  const TCase cases[] = {
      {"l := Layers.AddNew; l.Delete; Keep(l.Tag);", "freed"},
      {"l := Layers.AddNew; o := TEarthObject.Create(l.Objects); l.Objects.Add(o);", "already in the store"},
      {"l := Layers.AddNew; Keep(l.Presenters[3]);", "out of bounds"},
      {"l := Layers.AddNew; Keep(l.Objects[2]);", "Invalid Index"},
      {"Keep(Layers.Layer[5]);", "Bad layer index"},
      {"o := TEarthObject.Create(nil);", "nil Parent"},
      {"l := TEarthLayer.Create(nil);", "nil Parent"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Statements);
    // An error left by the case before must not be taken for one of this case.
    TQuillScripter::ClearErrorInfo();
    const AnsiString error = RunScenario(c.Statements, "l, o, s");
    EXPECT_NE(error, "");
    EXPECT_NE(error.find(c.Contains), AnsiString::npos) << error;
    // Each case starts with an empty store, and so does the scenario after the loop, whose layer
    // count depends on it.
    Layers()->clear();
  }
  // The object added twice stays once.
  EXPECT_NE(RunScenario("l := Layers.AddNew; o := TEarthObject.Create(l.Objects); l.Objects.Add(o);", "l, o"), "");
  ASSERT_EQ(Layers()->Count(), 1);
  // The refused second Add neither doubles the object nor takes it out of the store.
  EXPECT_EQ(Layers()->Layer(0)->Objects()->Count(), 1);
}

}  // namespace
