// The map objects and the geographic objects of a layer as a project's
// scenario sees them: each map format's own loader, the pixel sizes and the
// colour, and objects combined from a script's array.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Bitmap32.h"
#include "GIS_ClassesLayers.h"
#include "GIS_EarthObjects.h"
#include "GIS_EarthObjectsForMaps.h"
#include "GIS_LayerUtils.h"
#include "ImportsTest.h"
#include "Variants.h"
#include "kernel/MapFixtures.h"

namespace {

using bt::gKept;

class MapObjectImportsTest : public ImportsTest {
 protected:
  void SetUp() override {
    ImportsTest::SetUp();
    Layer = Earth.TEarthHost::Layers()->AddNew();
  }
  void TearDown() override {
    Earth.TEarthHost::Layers()->clear();
    ImportsTest::TearDown();
  }
  // The statements with the layer as L.
  AnsiString RunOnLayer(const AnsiString& statements, const AnsiString& vars = "o") {
    return RunWithObject(Layer, "L", statements, vars);
  }
  static TObject* ObjectOf(const Variant& v) { return terrova::marshal::Value<TObject*>::From(v); }
  static AnsiString Quoted(const std::string& s) { return "'" + AnsiString(s) + "'"; }

  TEarthLayer* Layer = nullptr;
};

// Every map class given a file of its own format loads it; given a file that
// is no map, each rejects it with its own format's words, so the call reached
// the class's own loader.
TEST_F(MapObjectImportsTest, LoadMAPFileRunsEachFormatsOwnLoader) {
  using mapfix::TTile;
  const std::string dted = mapfix::WriteTemp("own.dted", mapfix::DTEDFile({{3, 5}, {2, 5}}));
  const std::string adrg = mapfix::WriteTemp("own.adrg", mapfix::ADRxFile({TTile{8, 3, 2.0}}, false));
  const std::string adri = mapfix::WriteTemp("own.adri", mapfix::ADRxFile({TTile{6, 4, 1.0}}, true));
  const std::string kelvorn = mapfix::WriteTemp("own.map", mapfix::KelvornFile(7, 3, 123015.5, 451000.0, 1.5, 2.25));
  const std::string junk = mapfix::WriteTemp("junk.bin", std::string(400, 'x'));

  // The system's own map file: what a script saves from a loaded map.
  const std::string jmf = mapfix::TempFile("own.jmf");
  ASSERT_EQ(RunOnLayer("o := TKelvornMapObject.Create(L.Objects); o.MapFileName := " + Quoted(kelvorn) +
                       ";\r\nKeep(o.SaveAsMapFile(" + Quoted(jmf) + "));"),
            "");
  ASSERT_EQ(gKept.size(), 1u);
  EXPECT_EQ(gKept[0], Variant(true));

  struct TCase {
    const char* Class;
    bool Stored;  // reads the raster once, when named, and keeps no file name
    std::string File;
    Integer Width;        // of the texture read
    const char* Rejects;  // the format's words for a file that is no map; none where it raises
  } const cases[] = {
      {"TDTED1MapObject", false, dted, 5, " Is Unsuppored DTED file Format"},
      {"TDTED1MapStoredObject", true, dted, 5, " Is Unsuppored DTED file Format"},
      {"TADRGMapObject", false, adrg, 8, " Is Unsuppored ADRG file Format"},
      {"TADRGMapStoredObject", true, adrg, 8, " Is Unsuppored ADRG file Format"},
      {"TADRIMapObject", false, adri, 6, " Is Unsuppored ADRI file Format"},
      {"TADRIMapStoredObject", true, adri, 6, " Is Unsuppored ADRI file Format"},
      {"TTerrovaMapObject", false, jmf, 7, " Is Unsuppored Terrova Map File Format"},
      {"TTerrovaMapStoredObject", true, jmf, 7, " Is Unsuppored Terrova Map File Format"},
      {"TKelvornMapObject", false, kelvorn, 7, nullptr},
      {"TKelvornMapStoredObject", true, kelvorn, 7, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Class);
    gKept.clear();
    ASSERT_EQ(RunOnLayer(AnsiString("o := ") + c.Class + ".Create(L.Objects); o.MapFileName := " + Quoted(c.File) +
                         ";\r\nKeep(o.LoadMAPFile); Keep(o.IsTextureOK); Keep(o.GetFullMAPFilename); Keep(o);"
                         " Keep(o.Texture);"),
              "");
    ASSERT_EQ(gKept.size(), 5u);
    EXPECT_EQ(gKept[0], Variant(!c.Stored));
    EXPECT_EQ(gKept[1], Variant(true));
    EXPECT_EQ(VarToStr(gKept[2]), c.Stored ? AnsiString() : AnsiString(c.File));
    auto* o = dynamic_cast<TCustomTextureMapObject*>(ObjectOf(gKept[3]));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->ClassName(), AnsiString(c.Class));
    EXPECT_EQ(o->GetTexture()->Width(), c.Width);
    EXPECT_EQ(ObjectOf(gKept[4]), o->GetTexture());
    if (!c.Rejects) continue;
    gKept.clear();
    Messages.Messages.clear();
    ASSERT_EQ(RunOnLayer(AnsiString("o := ") + c.Class + ".Create(L.Objects); o.MapFileName := " + Quoted(junk) +
                         ";\r\nKeep(o.LoadMAPFile); Keep(o.IsTextureOK);"),
              "");
    ASSERT_EQ(gKept.size(), 2u);
    EXPECT_EQ(gKept[0], Variant(false));
    EXPECT_EQ(gKept[1], Variant(false));
    EXPECT_TRUE(std::any_of(Messages.Messages.begin(), Messages.Messages.end(),
                            [&](const kt::Message& m) { return m.Text == junk + c.Rejects; }));
  }
  // The classes without a format of their own load nothing.
  gKept.clear();
  ASSERT_EQ(RunOnLayer("o := TCustomMapObject.Create(L.Objects); o.MapFileName := " + Quoted(dted) +
                       ";\r\nKeep(o.LoadMAPFile); Keep(o.IsTextureOK);"),
            "");
  EXPECT_EQ(gKept, (std::vector<Variant>{Variant(false), Variant(false)}));
}

// EarthUnitsPerPixel writes both axes and reads the X one; the axis
// properties write their own; the transparent colour is the object's.
TEST_F(MapObjectImportsTest, PixelSizesAndTransparentColour) {
  ASSERT_EQ(RunOnLayer("o := TDTED1MapObject.Create(L.Objects); Keep(o);\r\n"
                       "o.EarthUnitsPerPixel := 500; Keep(o.EarthUnitsPerXPixel); Keep(o.EarthUnitsPerYPixel);\r\n"
                       "o.EarthUnitsPerXPixel := 300; Keep(o.EarthUnitsPerPixel); Keep(o.EarthUnitsPerYPixel);\r\n"
                       "o.EarthUnitsPerYPixel := 200; Keep(o.EarthUnitsPerXPixel); Keep(o.EarthUnitsPerYPixel);\r\n"
                       "o.TransparentColor := $00FF8040; Keep(o.TransparentColor);"),
            "");
  ASSERT_EQ(gKept.size(), 8u);
  auto* o = dynamic_cast<TDTED1MapObject*>(ObjectOf(gKept[0]));
  ASSERT_NE(o, nullptr);
  const Integer want[] = {500, 500, 300, 500, 300, 200, 0x00FF8040};
  for (size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(gKept[i + 1], Variant(want[i])) << i;
  EXPECT_EQ(o->EarthUnitsPerXPixel(), 300);
  EXPECT_EQ(o->EarthUnitsPerYPixel(), 200);
  EXPECT_EQ(o->TransparentColor(), TColor(0x00FF8040));
  for (auto [statement, error] : {
           std::pair<const char*, const char*>{"o := TDTED1MapObject.Create(nil);", "passed nil Parent"},
           {"o := TDTED1MapObject.Create(L.Objects); o.SaveAsMapFile(5, 6);", "'SaveAsMapFile'"},
           {"o := TDTED1MapObject.Create(L.Objects); o.EarthUnitsPerPixel := 'x';", "Could not convert"},
       }) {
    SCOPED_TRACE(statement);
    TQuillScripter::ClearErrorInfo();
    EXPECT_NE(RunOnLayer(statement).find(error), AnsiString::npos);
  }
}

// The script's array of two objects reaches the kernel whole: the combined
// object holds the groups of both, as the kernel called here combines them.
TEST_F(MapObjectImportsTest, CombineGeoDataObjectsTakesEveryObjectOfTheArray) {
  TEarthObjectStore* store = Layer->Objects();
  auto* a = new TGeoDataObject(store);
  auto* b = new TGeoDataObject(store);
  a->PointsGroups()->Group(0)->Add(PointLL(10, 20));
  b->PointsGroups()->Group(0)->Add(PointLL(30, 40));
  b->PointsGroups()->Group(0)->Add(PointLL(50, 60));
  b->PointsGroups()->Group(1)->Add(PointLL(70, 80));
  ASSERT_EQ(RunOnLayer("o := CombineGeoDataObjects([L.Objects[0], L.Objects[1]], L); Keep(o);\r\n"
                       "Keep(CombineGeoDataObjects([L.Objects[1]], L));\r\n"
                       "Keep(CombineGeoDataObjects([L.Objects[0], L.Objects[1]], nil));"),
            "");
  ASSERT_EQ(gKept.size(), 3u);
  TGeoDataObject* const both[] = {a, b};
  TGeoDataObject* want = CombineGeoDataObjects(both, 1, Layer);
  auto* got = dynamic_cast<TGeoDataObject*>(ObjectOf(gKept[0]));
  ASSERT_NE(got, nullptr);
  ASSERT_EQ(got->PointsGroups()->Count(), 3);
  ASSERT_EQ(got->PointsGroups()->Count(), want->PointsGroups()->Count());
  for (Integer i = 0; i < 3; ++i) {
    TPointStore* gi = got->PointsGroups()->Group(i);
    TPointStore* wi = want->PointsGroups()->Group(i);
    ASSERT_EQ(gi->Count(), wi->Count()) << i;
    for (Integer k = 0; k < gi->Count(); ++k) EXPECT_EQ(gi->AsLL(k), wi->AsLL(k)) << i << " " << k;
  }
  EXPECT_EQ(got->PointsGroups()->Group(2)->AsLL(0), PointLL(70, 80));
  EXPECT_EQ(got->Parent(), store);
  auto* one = dynamic_cast<TGeoDataObject*>(ObjectOf(gKept[1]));
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->PointsGroups()->Count(), 2);
  EXPECT_TRUE(VarIsNull(gKept[2]) || VarIsEmpty(gKept[2]));
}

}  // namespace
