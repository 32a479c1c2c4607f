// The UTM routines as a project's scenario sees them, against PROJ.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "GIS_UTM.h"
#include "ImportsTest.h"
#include "ToolOracle.h"
#include "bindings/RegistrationTable.h"

namespace {

using bt::gKept;
using bt::ScriptNumber;

// Each test runs script statements through RunScenario, which answers an empty string when the
// script ran without error, and then compares what the script passed to Keep, collected in gKept,
// with the proj tool's output or with fixed values. The zone width is state that outlives a
// scenario and is shared with the kernel's own routines, so a script that changes it has to set it
// back before it ends.
class UTMImportsTest : public ImportsTest {};

// Whole declarations are compared as text, so a changed parameter type or a lost var on the two
// result parameters of UTMToGeo and GeoToUTM shows up as a difference.
TEST_F(UTMImportsTest, TheUnitRegistersWhatItsTableLists) {
  EXPECT_EQ(bt::RegistrationsDiffer(
                "GIS_UTM_imp",
                {
                    "routine procedure ChangeZoneWidth(p0: Extended; p1: Extended)  {kind 0 register} unit GIS_UTM_imp",
                    "routine function GetNearestZone(p0: Extended; p1: Extended): Integer  {kind 0 register} unit "
                    "GIS_UTM_imp",
                    "routine function UTMToLatitude(p0: Integer; p1: Extended; p2: Extended): Extended  {kind 0 "
                    "register} unit GIS_UTM_imp",
                    "routine function UTMToLongitude(p0: Integer; p1: Extended; p2: Extended): Extended  {kind 0 "
                    "register} unit GIS_UTM_imp",
                    "routine function GeoToEasting(p0: Integer; p1: Extended; p2: Extended): Extended  {kind 0 "
                    "register} unit GIS_UTM_imp",
                    "routine function GeoToNorthing(p0: Integer; p1: Extended; p2: Extended): Extended  {kind 0 "
                    "register} unit GIS_UTM_imp",
                    "routine procedure UTMToGeo(p0: Integer; var p1: Extended; var p2: Extended; p3: Extended; p4: "
                    "Extended)  {kind 0 register} unit GIS_UTM_imp",
                    "routine procedure GeoToUTM(p0: Integer; var p1: Extended; var p2: Extended; p3: Extended; p4: "
                    "Extended)  {kind 0 register} unit GIS_UTM_imp",
                }),
            "");
}

// A zone's points: geographic ones for the forward routines, PROJ's grid
// points of them for the inverse ones.
struct TZoneCase {
  // The sign carries the hemisphere: -31 becomes +zone=31 with +south for proj, while the script
  // gets -31 as it stands.
  Integer Zone;
  std::vector<double> Lats;
};

TEST_F(UTMImportsTest, ScriptsConvertAsPROJDoesInBothHemispheres) {
  const TZoneCase zones[] = {
      {31, {0.2, 10, 45, 75}}, {17, {5, 40, 70}}, {-31, {-0.2, -10, -33, -79}}, {-56, {-20, -45}}};
  for (const TZoneCase& z : zones) {
    // Central meridian in degrees: zone 31 gives 31 * 6 - 183 = 3, zone 17 gives -81.
    const double cm = std::abs(z.Zone) * 6.0 - 183;
    const std::string args =
        "+proj=utm +zone=" + std::to_string(std::abs(z.Zone)) + " +ellps=intl" + (z.Zone < 0 ? " +south" : "");
    SCOPED_TRACE(args);
    gKept.clear();
    std::vector<std::pair<double, double>> geo;  // longitude, latitude
    for (double off : {0.0, -0.3, 2.5, -3.0})
      for (double lat : z.Lats) geo.emplace_back(cm + off, lat);
    std::vector<std::string> in, grid, back;
    // proj reads longitude before latitude, the reverse of the order in which the script routines
    // take them.
    for (auto& [lon, lat] : geo) in.push_back(ScriptNumber(lon) + " " + ScriptNumber(lat));
    ASSERT_TRUE(bt::RunTool("proj", "proj-bin", args + " -f %.6f", in, grid));
    // The inverse reference starts from the printed, rounded grid values that the script also
    // gets, so both sides invert the same numbers.
    ASSERT_TRUE(bt::RunTool("proj", "proj-bin", "-I " + args + " -f %.12f", grid, back));
    // The script converts each point both ways, with the two routine forms each.
    std::string statements;
    const std::string zone = std::to_string(z.Zone);
    std::vector<std::pair<double, double>> ref, inv;
    for (size_t i = 0; i < geo.size(); ++i) {
      double e, n, lon, lat;
      std::istringstream(grid[i]) >> e >> n;
      std::istringstream(back[i]) >> lon >> lat;
      ref.emplace_back(e, n);
      inv.emplace_back(lon, lat);
      const std::string la = ScriptNumber(geo[i].second), lo = ScriptNumber(geo[i].first);
      const std::string E = ScriptNumber(e), N = ScriptNumber(n);
      // Eight values are kept per point: easting and northing from the procedure, then from the
      // functions, then latitude and longitude in the same two forms. The indexes into gKept below
      // rest on this order.
      statements += "GeoToUTM(" + zone + ", e, n, " + la + ", " + lo + "); Keep(e); Keep(n);\r\n";
      statements += "Keep(GeoToEasting(" + zone + ", " + la + ", " + lo + ")); Keep(GeoToNorthing(" + zone + ", " + la +
                    ", " + lo + "));\r\n";
      statements += "UTMToGeo(" + zone + ", a, b, " + E + ", " + N + "); Keep(a); Keep(b);\r\n";
      statements += "Keep(UTMToLatitude(" + zone + ", " + E + ", " + N + ")); Keep(UTMToLongitude(" + zone + ", " + E +
                    ", " + N + "));\r\n";
    }
    ASSERT_EQ(RunScenario(statements, "e, n, a, b"), "");
    ASSERT_EQ(gKept.size(), geo.size() * 8);
    // Length of one degree along the equator of the intl ellipsoid, about 111324 m; it turns
    // errors in degrees into metres so that one tolerance serves both directions.
    const double metresPerDegree = 6378388 * M_PI / 180;
    for (size_t i = 0; i < geo.size(); ++i) {
      SCOPED_TRACE("point " + in[i]);
      const double tol = std::fabs(geo[i].first - cm) <= 0.3 ? 0.001 : 0.01;  // metres, as the kernel is tested
      const Variant* k = &gKept[i * 8];
      // Form 0 is the procedure with var parameters, form 1 the pair of functions.
      for (int form = 0; form < 2; ++form) {
        EXPECT_NEAR(k[2 * form].AsDouble(), ref[i].first, tol) << "easting";
        EXPECT_NEAR(k[2 * form + 1].AsDouble(), ref[i].second, tol) << "northing";
        const double lat = k[4 + 2 * form].AsDouble(), lon = k[5 + 2 * form].AsDouble();
        EXPECT_NEAR((lat - inv[i].second) * metresPerDegree, 0.0, tol) << "latitude";
        // A degree of longitude shrinks with the cosine of the latitude, to about 28.8 km at 75
        // degrees.
        EXPECT_NEAR((lon - inv[i].first) * metresPerDegree * std::cos(inv[i].second * M_PI / 180), 0.0, tol)
            << "longitude";
      }
    }
  }
}

TEST_F(UTMImportsTest, ZonesFollowTheWidthTheScriptSets) {
  // The sign of the latitude picks the sign of the zone. The last statement puts back 6 degrees
  // and 0.9996, without which later conversions would use the 3 degree zones.
  EXPECT_EQ(RunScenario("Keep(GetNearestZone(-10, 3));\r\n"
                        "Keep(GetNearestZone(10, 3));\r\n"
                        "ChangeZoneWidth(3, 1);\r\n"
                        "Keep(GeoToEasting(61, 0, 0));\r\n"
                        "ChangeZoneWidth(6, 0.9996);"),
            "");
  ASSERT_EQ(gKept.size(), 3u);
  EXPECT_EQ(gKept[0], Variant(Integer(-31)));
  EXPECT_EQ(gKept[1], Variant(Integer(31)));
  EXPECT_NEAR(gKept[2].AsDouble(), 500000.0, 1e-6);  // zone 61 of 3 degrees is centred on 0
  // Called from C++ after the script, this shows that the standard width is back: zone 31 is
  // centred on longitude 3 again.
  EXPECT_NEAR(double(GeoToEasting(31, 0, 3)), 500000.0, 1e-6);
}

TEST_F(UTMImportsTest, BadArgumentsAreScriptErrorsNamingTheMember) {
  ExpectErrorsNamingTheMember({
      {"GeoToUTM('x', r, r, 0, 0);", "GeoToUTM"},
      {"Keep(UTMToLatitude(31, GISEngine, 0));", "UTMToLatitude"},
      {"Keep(GetNearestZone('north', 0));", "GetNearestZone"},
  });
}

}  // namespace
