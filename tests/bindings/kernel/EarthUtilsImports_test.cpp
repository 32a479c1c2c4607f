// The Earth utility routines as a project's scenario sees them: distances and
// bearings against GeographicLib.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "GIS_LayerUtils.h"
#include "ImportsTest.h"
#include "ToolOracle.h"
#include "Variants.h"
#include "bindings/RegistrationTable.h"

namespace {

using bt::gKept;
using bt::ScriptNumber;

// Checks the Earth utility routines through scripts, with GeodSolve as an independent reference
// for distances, bearings and destination points. One script measures all pairs of points and
// keeps its results in gKept, while the same points go to the tool as lines of text; the two are
// then compared pair by pair. The other tests cover the registered signatures, what the routines
// return for unset points and a nil earth, and the errors for arguments of the wrong type.
class EarthUtilsImportsTest : public ImportsTest {};

TEST_F(EarthUtilsImportsTest, TheUnitRegistersWhatItsTableLists) {
  // Neighbouring string literals join into one, so an entry may run over two lines and ends only
  // at its comma. Dropping a comma would silently merge two routines into one expected entry.
  EXPECT_EQ(
      bt::RegistrationsDiffer(
          "GIS_EarthUtils_imp",
          {
              "routine function FindLayerFromObject(p0: TCustomEarth; p1: TEarthObject): TEarthLayer  {kind 0 "
              "register} unit GIS_EarthUtils_imp",
              "routine function FindEarthObjectFromGroupsStore(p0: TCustomEarth; p1: TGroupsStore): TEarthObject  "
              "{kind 0 register} unit GIS_EarthUtils_imp",
              "routine function FindEarthObjectFromPointStore(p0: TCustomEarth; p1: TPointStore): TEarthObject  {kind "
              "0 register} unit GIS_EarthUtils_imp",
              "routine function FindEarthObjectFromTitle(p0: TCustomEarth; const p1: string; p2: TEarthObject): "
              "TEarthObject  {kind 0 register} unit GIS_EarthUtils_imp",
              "routine function IsLayerValidFile(const p0: TFileName): Boolean  {kind 0 register} unit "
              "GIS_EarthUtils_imp",
              "routine function LayerNewFromAnyFile(p0: TEarthLayerStore; const p1: TFileName): Boolean  {kind 0 "
              "register} unit GIS_EarthUtils_imp",
              "routine function LayerFromResourceName(p0: TEarthLayerStore; const p1: string): TEarthLayer  {kind 0 "
              "register} unit GIS_EarthUtils_imp",
              "routine function LayerFromResourceID(p0: TEarthLayerStore; p1: Integer): TEarthLayer  {kind 0 register} "
              "unit GIS_EarthUtils_imp",
              "routine function LayerNewFromLYRfile(p0: TEarthLayerStore; const p1: TFileName): Integer  {kind 0 "
              "register} unit GIS_EarthUtils_imp",
              "routine function LayerNewFromLYRStream(p0: TEarthLayerStore; p1: TStream): Integer  {kind 0 register} "
              "unit GIS_EarthUtils_imp",
              "routine function LayerReadFromLYRfile(p0: TEarthLayer; const p1: TFileName): Boolean  {kind 0 register} "
              "unit GIS_EarthUtils_imp",
              "routine function LayerReadFromLYRStream(p0: TEarthLayer; p1: TStream): Boolean  {kind 0 register} unit "
              "GIS_EarthUtils_imp",
              "routine function SplitGeoDataObject(p0: TGeoDataObject; p1: TEarthLayer): Integer  {kind 0 register} "
              "unit GIS_EarthUtils_imp",
              "routine function CombineGeoDataObjects(const p0: array of TGeoDataObject; p1: TEarthLayer): "
              "TGeoDataObject  {kind 0 register} unit GIS_EarthUtils_imp",
              "routine function ConcatPoints(p0: TPointStore; p1: TPointStore): Integer  {kind 0 register} unit "
              "GIS_EarthUtils_imp",
              "routine procedure ZoomToLayers(p0: TEarthLayerStore)  {kind 0 register} unit GIS_EarthUtils_imp",
              "routine procedure ZoomToLayer(p0: TEarthLayer)  {kind 0 register} unit GIS_EarthUtils_imp",
              "routine procedure ZoomToObject(p0: TCustomEarth; p1: TEarthObject)  {kind 0 register} unit "
              "GIS_EarthUtils_imp",
              "routine procedure ZoomToSelectedObjects(p0: TCustomEarth)  {kind 0 register} unit GIS_EarthUtils_imp",
              "routine function IsObjectVisible(p0: TCustomEarth; p1: TEarthObject): Boolean  {kind 0 register} unit "
              "GIS_EarthUtils_imp",
              "routine function EllipsoidDistanceLLToLL(const p0: TPointLL; const p1: TPointLL; p2: TSpheroid): "
              "Integer  {kind 0 register} unit GIS_EarthUtils_imp",
              "routine function DistanceLLToLL(const p0: TPointLL; const p1: TPointLL): Integer  {kind 0 register} "
              "unit GIS_EarthUtils_imp",
              "routine function AngleLLToLL(const p0: TPointLL; const p1: TPointLL): Integer  {kind 0 register} unit "
              "GIS_EarthUtils_imp",
              "routine function AnglePointToPoint(const p0: TPointLL; const p1: TPointLL): Double  {kind 0 register} "
              "unit GIS_EarthUtils_imp",
              "routine function AngleDistToGCPoint(const p0: TPointLL; p1: Integer; p2: Integer): TPointLL  {kind 0 "
              "register} unit GIS_EarthUtils_imp",
              "routine function GreatCirclePoint(const p0: TPointLL; const p1: TPointLL; p2: Extended): TPointLL  "
              "{kind 0 register} unit GIS_EarthUtils_imp",
              "routine procedure DrawProjectedMER(p0: TEarth; const p1: TMER)  {kind 0 register} unit "
              "GIS_EarthUtils_imp",
              "routine procedure ZoomToMER(p0: TCustomEarth; const p1: TMER)  {kind 0 register} unit "
              "GIS_EarthUtils_imp",
              "routine function IsMERVisible(p0: TCustomEarth; const p1: TMER): Boolean  {kind 0 register} unit "
              "GIS_EarthUtils_imp",
              "routine function IsObjectVisibleInRect(p0: TCustomEarth; p1: TEarthObject; const p2: TRect): Boolean  "
              "{kind 0 register} unit GIS_EarthUtils_imp",
              "routine function SamePixelPos(p0: TEarthProjection; const p1: TPointLL; const p2: TPointLL): Boolean  "
              "{kind 0 register} unit GIS_EarthUtils_imp",
          }),
      "");
}

// Reads numbers separated by blanks and stops at the first word that is not a number, so "12.5 -3
// 800" gives three values and an error text or an empty line gives none. Callers therefore check
// the size before indexing.
std::vector<double> Numbers(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> out;
  for (double v; in >> v;) out.push_back(v);
  return out;
}

// Each pair of points is measured by the script and by GeodSolve: the sphere
// of the earth units for the great-circle routines, the ellipsoid for the
// ellipsoidal distance; distances to the earth unit.
TEST_F(EarthUtilsImportsTest, DistancesAndBearingsAgreeWithGeodSolve) {
  // Longitude comes first here, while GeodSolve takes latitude first. The pair from 179.5 to
  // -179.5 crosses the 180 degree meridian, where the points are 1 degree of longitude apart and
  // not 359. The last pair is little more than a kilometre apart and tests short distances.
  struct TPair {
    double Lon1, Lat1, Lon2, Lat2;
  } const pairs[] = {{10, 20, 30, 40},    {-122.4, 37.8, 139.7, 35.7}, {0.5, -33.9, 18.4, -33.95},
                     {-70, -50, 100, 60}, {179.5, 10, -179.5, -10},    {2.35, 48.85, 2.36, 48.86}};
  // The axis and flattening given to GeodSolve are taken from the same spheroid that the script
  // names as WGS84, so both sides measure on one ellipsoid.
  const TSpheroidData wgs = SpheroidData(WGS84);
  // The sign is opposite to GeodSolve's, which counts azimuths clockwise from north: -37.5 here is
  // the 37.5 written into the direct lines below.
  const Integer distance = 123456789, bearing = DecimalToEarthUnits(-37.5);  // west of north is positive
  std::string statements;
  std::vector<std::string> sphere, ellipsoid, direct;
  // Each pair adds five kept values to the one script, in this order: distance, bearing,
  // ellipsoidal distance, then longitude and latitude of the destination point. The comparison
  // loop at the end depends on this order.
  for (const TPair& q : pairs) {
    // The coordinates become earth units first, and the script text is built from these, so the
    // script and the C++ side start from exactly the same points.
    const TPointLL p1 = DecimalToPointLL(q.Lon1, q.Lat1), p2 = DecimalToPointLL(q.Lon2, q.Lat2);
    const std::string a = "PointLL(" + std::to_string(p1.iLongX) + ", " + std::to_string(p1.iLatY) + ")";
    const std::string b = "PointLL(" + std::to_string(p2.iLongX) + ", " + std::to_string(p2.iLatY) + ")";
    statements += "Keep(DistanceLLToLL(" + a + ", " + b + ")); Keep(AnglePointToPoint(" + a + ", " + b + "));\r\n";
    statements += "Keep(EllipsoidDistanceLLToLL(" + a + ", " + b + ", WGS84));\r\n";
    statements += "p := AngleDistToGCPoint(" + a + ", " + std::to_string(bearing) + ", " + std::to_string(distance) +
                  "); Keep(p.iLongX); Keep(p.iLatY);\r\n";
    char line[200];
    // Converted back from earth units instead of using q directly, so that GeodSolve gets the
    // points as rounded for the script. The rounding then does not count as an error of the
    // routines.
    const double lat1 = double(EarthUnitsToDecimal(p1.iLatY)), lon1 = double(EarthUnitsToDecimal(p1.iLongX));
    // Latitude goes before longitude, as GeodSolve expects. Each number needs at most 17
    // characters, such as -122.400000000000, so four of them with blanks fit easily in the 200 of
    // the buffer.
    std::snprintf(line, sizeof line, "%.12f %.12f %.12f %.12f", lat1, lon1, double(EarthUnitsToDecimal(p2.iLatY)),
                  double(EarthUnitsToDecimal(p2.iLongX)));
    sphere.push_back(line);
    ellipsoid.push_back(line);
    // Input for the direct problem: start latitude and longitude, azimuth in degrees and distance.
    // The distance is the same number as in the script, so it has to be in the unit of the radius
    // passed with -e.
    std::snprintf(line, sizeof line, "%.12f %.12f 37.5 %d", lat1, lon1, distance);
    direct.push_back(line);
  }
  std::vector<std::string> s, e, d;
  // The -i option solves the inverse problem and prints the two azimuths and then the distance. A
  // flattening of 0 makes the ellipsoid a sphere, and a radius in earth units makes the distance
  // come out in earth units too.
  ASSERT_TRUE(
      bt::RunTool("GeodSolve", "geographiclib-tools", "-i -p 9 -e " + ScriptNumber(GU_FROMRADIANS) + " 0", sphere, s));
  // std::to_string keeps six decimals, which is enough for the axis but would cut the flattening
  // of about 0.00335281 to 0.003353, so that one goes through ScriptNumber.
  ASSERT_TRUE(bt::RunTool("GeodSolve", "geographiclib-tools",
                          "-i -p 9 -e " + std::to_string(wgs.a) + " " + ScriptNumber(wgs.f), ellipsoid, e));
  // Without -i the tool solves the direct problem and prints latitude, longitude and azimuth of
  // the point reached. The sphere here has the radius EARTHRADIUS, not the GU_FROMRADIANS of the
  // inverse run.
  ASSERT_TRUE(
      bt::RunTool("GeodSolve", "geographiclib-tools", "-p 9 -e " + ScriptNumber(EARTHRADIUS) + " 0", direct, d));
  ASSERT_EQ(RunScenario(statements, "p"), "");
  // Six pairs with five values each make 30. The check is fatal because the loop takes its pointer
  // into gKept without testing it.
  ASSERT_EQ(gKept.size(), std::size(pairs) * 5);
  for (size_t i = 0; i < std::size(pairs); ++i) {
    SCOPED_TRACE(sphere[i]);
    // Start of this pair's five values; for the third pair, i = 2, that is gKept[10] to gKept[14].
    const Variant* k = &gKept[i * 5];
    const std::vector<double> si = Numbers(s[i]), ei = Numbers(e[i]), di = Numbers(d[i]);
    ASSERT_EQ(si.size(), 3u);
    ASSERT_EQ(ei.size(), 3u);
    ASSERT_GE(di.size(), 2u);
    EXPECT_NEAR(k[0].AsDouble(), si[2], 1.0) << "distance";
    // GeodSolve gives azimuths from -180 to 180; a negative one is moved into the range 0 to 360,
    // so -90 becomes 270.
    const double azimuth = si[0] < 0 ? si[0] + 360 : si[0];
    // The remainder drops whole turns, so 359.999 and 0.001 count as 0.002 degrees apart and not
    // almost 360. Multiplying by GU_DEGREE turns the difference into earth units, with one unit
    // allowed.
    EXPECT_NEAR(std::remainder(k[1].AsDouble() - azimuth, 360.0) * GU_DEGREE, 0, 1.0) << "bearing";
    EXPECT_NEAR(k[2].AsDouble(), ei[2], 1.0) << "ellipsoidal distance";
    // The script kept longitude before latitude and the tool prints latitude first, hence k[4]
    // against di[0]. The tolerance is one earth unit expressed in degrees.
    EXPECT_NEAR(double(EarthUnitsToDecimal(Integer(k[4].AsDouble()))), di[0], 1.0 / GU_DEGREE) << "latitude";
    // Longitudes are compared around the circle as well: 179.9999 and -179.9999 are 0.0002 degrees
    // apart.
    EXPECT_NEAR(std::remainder(double(EarthUnitsToDecimal(Integer(k[3].AsDouble()))) - di[1], 360.0), 0,
                1.0 / GU_DEGREE)
        << "longitude";
  }
}

TEST_F(EarthUtilsImportsTest, NilPointsCallNothing) {
  // The variable none is declared but never assigned and stands for an unset point. The first
  // distance, from a point to itself, has two real points and is 0 by geometry; the next three
  // calls each have at least one unset point and must give 0 without an error.
  ASSERT_EQ(RunScenario("a := PointLL(100, 200);\r\n"
                        "Keep(DistanceLLToLL(a, a)); Keep(DistanceLLToLL(a, none));\r\n"
                        "Keep(AngleLLToLL(none, a)); Keep(EllipsoidDistanceLLToLL(none, none, WGS84));\r\n"
                        "p := GreatCirclePoint(a, none, 0.5); Keep(p);\r\n"
                        "p := GreatCirclePoint(a, PointLL(300, 200), 0.5); Keep(p.iLongX);\r\n"
                        "Keep(IsMERVisible(nil, MER(0, 0, 1, 1)));",
                        "a, p, none"),
            "");
  ASSERT_EQ(gKept.size(), 7u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(gKept[i].AsDouble(), 0.0) << i;
  // A point result for an unset argument may be Empty or Null; the test accepts both as no point.
  EXPECT_TRUE(VarIsEmpty(gKept[4]) || VarIsNull(gKept[4]));
  TPointLL mid;
  // The expected value comes from the C++ routine itself, which returns its point through the
  // third argument. This checks that the script passes the points and the fraction in the right
  // order, not the geometry.
  GreatCirclePoint(PointLL(100, 200), PointLL(300, 200), mid, 0.5);
  EXPECT_EQ(gKept[5].AsDouble(), double(mid.iLongX));
  // A nil earth is allowed and gives False, whereas an object of another class is an error, as the
  // next test shows.
  EXPECT_EQ(gKept[6], Variant(false));
}

TEST_F(EarthUtilsImportsTest, BadArgumentsAreScriptErrorsNamingTheMember) {
  // The cases cover a rectangle given for a point, an engine object for an earth, text for an
  // Integer and a plain number for an open array. Each must be refused with an error that names
  // the routine.
  ExpectErrorsNamingTheMember({
      {"Keep(DistanceLLToLL(MER(0, 0, 1, 1), PointLL(1, 1)));", "DistanceLLToLL"},
      {"Keep(IsMERVisible(GISEngine, MER(0, 0, 1, 1)));", "IsMERVisible"},
      {"Keep(AngleDistToGCPoint(PointLL(1, 1), 'x', 1));", "AngleDistToGCPoint"},
      {"Keep(CombineGeoDataObjects(5, nil));", "CombineGeoDataObjects"},
      {"Keep(FindLayerFromObject(GISEngine, nil));", "FindLayerFromObject"},
  });
}

}  // namespace
