// The object data, the raster objects and the map objects as a project's
// scenario sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GIS_EarthObjectData.h"
#include "GIS_EarthObjectsForMaps.h"
#include "GIS_EarthObjectsTexture.h"
#include "ImportsTest.h"
#include "SGISEngine.h"
#include "Variants.h"
#include "bindings/RegistrationTable.h"

namespace {

using bt::gKept;

// Checks the object data, raster object and map object units, first by the lines they register and
// then by what a script can do with a TEarthObjectData. The registration test only compares text.
// The script tests go through RunWith, which makes a C++ object known to the script and hands back
// the error text. Values come back through gKept, and the C++ object is read afterwards to see
// what the script wrote.
class ObjectImportsTest : public ImportsTest {
 protected:
  // Fixes the script name to Obj, so statements in these tests refer to the object by that name.
  // The vars text lists the variables the statements use, separated by commas, as in "a, b".
  AnsiString RunWith(TObject* obj, const AnsiString& statements, const AnsiString& vars = "x") {
    return RunWithObject(obj, "Obj", statements, vars);
  }
};

TEST_F(ObjectImportsTest, TheUnitsRegisterWhatTheirTablesList) {
  std::vector<std::string> data = {
      "class TEarthObjectData(TEarthRoot) unit GIS_EarthObjectData_imp",
      "  procedure SetPresenterID(p0: Integer)  {kind 1 register virtual}",
      "  function GetObjectMER: TMER  {kind 1 register virtual}",
      "  function ObjectInstanceSize: Integer  {kind 1 register virtual}",
      "  property Index: Integer",
      "  property ObjectMER: TMER",
      "  property UserObject: TObject",
      "  property PresenterID: Integer",
  };
  // The order matters: each name's position is its expected value, so ofTitle is 0 and ofGUID, the
  // twelfth, is 11. The copy test below expects that same 11 from a script.
  const char* const flags[] = {"ofTitle",     "ofID",         "ofHeight", "of16Bit",       "ofCompressed", "ofSingle",
                               "ofLongCount", "ofZoomMinMax", "ofClosed", "ofGreatCircle", "ofMultiRing",  "ofGUID"};
  for (size_t i = 0; i < std::size(flags); ++i)
    data.push_back("const " + std::string(flags[i]) + " = " + std::to_string(i) +
                   "  {VarType 17 Byte} unit GIS_EarthObjectData_imp");
  EXPECT_EQ(bt::RegistrationsDiffer("GIS_EarthObjectData_imp", data), "");
  EXPECT_EQ(
      bt::RegistrationsDiffer("GIS_EarthObjects_imp",
                              {
                                  "class TCustomTextureMapObject(TEarthObject) unit GIS_EarthObjects_imp",
                                  "  procedure SetMAPFileName(const p0: TMapFileName)  {kind 1 register virtual}",
                                  "  function LoadMAPFile: Boolean  {kind 1 register virtual}",
                                  "  function GetFullMAPFilename: string  {kind 1 register virtual}",
                                  "  function SaveAsMapFile(const p0: string): Boolean  {kind 1 register virtual}",
                                  "  function IsTextureOK: Boolean  {kind 1 register}",
                                  "  property TextureData: TTextureData readonly",
                                  "  property Texture: TBitMap32 readonly",
                                  "  property MapFileName: TMapFileName",
                                  "  property EarthUnitsPerPixel: Integer",
                                  "  property EarthUnitsPerXPixel: Integer",
                                  "  property EarthUnitsPerYPixel: Integer",
                                  "  property TransparentColor: TColor",
                                  "class TBitmapObject(TCustomTextureMapObject) unit GIS_EarthObjects_imp",
                                  "class TBitmapStoredObject(TBitmapObject) unit GIS_EarthObjects_imp",
                                  "class TCustomMapObject(TCustomTextureMapObject) unit GIS_EarthObjects_imp",
                                  "class TCustomMapStoredObject(TCustomMapObject) unit GIS_EarthObjects_imp",
                                  "class TGeoDataObject(TEarthObject) unit GIS_EarthObjects_imp",
                              }),
      "");
  std::vector<std::string> maps;
  // Each of the five names yields two entries, the plain class and its stored twin, ten in all.
  // The twins have different parents: a stored class descends from TCustomMapStoredObject, not
  // from its plain counterpart. No member lines are expected, only the classes.
  for (const char* c :
       {"TADRGMapObject", "TADRIMapObject", "TDTED1MapObject", "TTerrovaMapObject", "TKelvornMapObject"}) {
    maps.push_back("class " + std::string(c) + "(TCustomMapObject) unit GIS_EarthObjectsForMaps_imp");
    std::string stored(c);
    // Puts "Stored" in front of the last six characters, which are "Object". TADRGMapObject has 14
    // characters, so the insertion is at 8 and gives TADRGMapStoredObject. A name added to the
    // list must end in "Object" too.
    stored.insert(stored.size() - 6, "Stored");
    maps.push_back("class " + stored + "(TCustomMapStoredObject) unit GIS_EarthObjectsForMaps_imp");
  }
  EXPECT_EQ(bt::RegistrationsDiffer("GIS_EarthObjectsForMaps_imp", maps), "");
}

TEST_F(ObjectImportsTest, ObjectDataGivesCopiesOfItsExtent) {
  TEarthObjectData data;
  data.SetObjectMER(MER(1, 2, 3, 4));
  // The extent starts with a width of 3. Setting a.iWidthX to 30 must leave both b and the object
  // at 3, which shows that each read gives a separate copy. Only assigning a back makes the
  // object's width 30, and assigning nil afterwards leaves it at 30.
  ASSERT_EQ(RunWith(&data,
                    "a := Obj.ObjectMER; b := Obj.ObjectMER; a.iWidthX := 30;\r\n"
                    "Keep(b.iWidthX); Keep(Obj.ObjectMER.iWidthX);\r\n"
                    "Obj.ObjectMER := a; Keep(Obj.GetObjectMER.iWidthX);\r\n"
                    "Obj.ObjectMER := nil; Keep(Obj.ObjectMER.iWidthX);\r\n"
                    "Obj.PresenterID := 7; Obj.Index := 3; Obj.UserObject := GISEngine;\r\n"
                    "Keep(Obj.PresenterID); Keep(Obj.ObjectInstanceSize > 0); Keep(ofGUID);",
                    "a, b"),
            "");
  // In the order of the Keep calls: b's width, the object's width, the width after assigning a,
  // the width after assigning nil, then PresenterID, the size test and ofGUID as a Byte.
  const std::vector<Variant> want = {Variant(3), Variant(3),    Variant(30),      Variant(30),
                                     Variant(7), Variant(true), Variant(Byte(11))};
  ASSERT_EQ(gKept.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(gKept[i], want[i]) << i;
  // Index and UserObject are not kept by the script; they are checked on the C++ object, so these
  // lines show that the script's writes reached it.
  EXPECT_EQ(data.Index(), 3);
  EXPECT_EQ(data.UserObject, static_cast<TObject*>(SE->GISEngine()));
}

TEST_F(ObjectImportsTest, BadArgumentsAreScriptErrorsNamingTheMember) {
  TEarthObjectData data;
  // The first case expects MER, the function given the bad argument, not the ObjectMER property
  // being assigned. The quotes in the search below tell them apart, as 'MER' does not occur inside
  // 'ObjectMER'.
  for (auto [obj, statement, member] :
       {std::tuple<TObject*, const char*, const char*>{&data, "Obj.ObjectMER := MER(1, 1, 1, 'x');", "MER"},
        {&data, "Obj.SetPresenterID('x');", "SetPresenterID"},
        {&data, "Obj.Index := 'x';", "Index"}}) {
    SCOPED_TRACE(statement);
    const AnsiString error = RunWith(obj, statement);
    EXPECT_NE(error.find(AnsiString("'") + member + "'"), AnsiString::npos) << error;
  }
}

}  // namespace
