// UTM conversion: zones, round trips, and PROJ's transverse Mercator as the
// outside oracle (millimetres near the central meridian, centimetres 3 degrees out).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GIS_UTM.h"

namespace {

// The zone width and scale set by ChangeZoneWidth outlive the call, so a test that changes them
// holds one of these: leaving the scope puts 6 degrees and 0.9996 back for the tests that follow.
struct DefaultZones {
  ~DefaultZones() { ChangeZoneWidth(6, 0.9996L); }
};

TEST(UTM, NearestZones) {
  // A band's east edge belongs to the next zone; longitudes wrap round the globe.
  struct Case {
    Extended lat, lon;
    // Negative for the southern half; latitude 0 counts as north. With 6 degree zones longitude 3
    // gives floor((3 + 180) / 6) + 1 = 31, and 537.5 wraps to 177.5 and gives 60.
    Integer zone;
  } cases[] = {{10, 3, 31},   {-10, 3, -31},   {0, 0, 31},    {45, -177, 1},   {45, -180, 1},     {45, 180, 1},
               {45, 181, 1},  {45, 179.9, 60}, {45, 174, 60}, {45, 173.9, 59}, {-45, -174, -2},   {1, 6, 32},
               {1, 5.99, 31}, {1, -6, 30},     {1, 540, 1},   {1, -359.5, 31},  {-1, -180.5, -60}, {1, 359, 30}, {1, 537.5, 60}};
  for (const Case& c : cases) EXPECT_EQ(GetNearestZone(c.lat, c.lon), c.zone) << double(c.lat) << " " << double(c.lon);
  DefaultZones restore;
  // Zone n is now centred on -180 + 3 * (n - 1) degrees and reaches 1.5 degrees to each side.
  ChangeZoneWidth(3, 1);
  // Zone 61 has its central meridian at 0 degrees: easting 500,000 there.
  EXPECT_EQ(GeoToEasting(61, 40, 0), 500000.0L);
  EXPECT_EQ(GetNearestZone(1, 0.5), 61);
  EXPECT_EQ(GetNearestZone(1, 179), 1);  // zone 1 is centred on 180 degrees
  // Zone 120 is centred on 177 and ends at 178.5, so 178 is still inside it while 179 above is
  // not.
  EXPECT_EQ(GetNearestZone(1, 178), 120);
}

TEST(UTM, CentralMeridianAndRoundTrips) {
  EXPECT_EQ(GeoToEasting(31, 52.5, 3), 500000.0L);
  EXPECT_EQ(GeoToEasting(-31, -33, 3), 500000.0L);
  EXPECT_NEAR(double(GeoToNorthing(31, 0, 3)), 0.0, 1e-9);
  // Several points lie beyond their zone's edge and across the 180 degree meridian: zone 60 is
  // centred on 177, so -179.9 is 3.1 degrees east of it.
  struct Case {
    Integer zone;
    Extended lat, lon;
  } cases[] = {{31, 10, 3},        {31, 48.8, 2.3}, {32, 0.5, 11.9},   {-31, -10, 3},
               {-33, -45.5, 17.2}, {60, 80, 179.5}, {1, 1, -179.9},    {-19, -0.001, -72},
               {60, 10, -179.9},   {1, -5, 179.8},  {-60, -20, -179.5}};
  for (const Case& c : cases) {
    Extended e, n, lat, lon;
    GeoToUTM(c.zone, e, n, c.lat, c.lon);
    // Exact equality is meant: the paired and the single conversions must give the same value, not
    // just a close one.
    EXPECT_EQ(e, GeoToEasting(c.zone, c.lat, c.lon));
    EXPECT_EQ(n, GeoToNorthing(c.zone, c.lat, c.lon));
    UTMToGeo(c.zone, lat, lon, e, n);
    EXPECT_EQ(lat, UTMToLatitude(c.zone, e, n));
    EXPECT_EQ(lon, UTMToLongitude(c.zone, e, n));
    // Within the footpoint's half millimetre.
    EXPECT_NEAR(double(lat), double(c.lat), 1e-8) << c.zone << " " << double(c.lat);
    // No wrapping is applied here, so the longitude must return in the form it went in: -179.9 in
    // zone 60 must not come back as 180.1.
    EXPECT_NEAR(double(lon), double(c.lon), 1e-8) << c.zone << " " << double(c.lon);
  }
  // South of the equator the northing counts down from the false northing.
  Extended n = GeoToNorthing(-31, -10, 3);
  // Ten degrees are about 1,100 km of meridian, so the northing is near 8.9 million, between the
  // two limits.
  EXPECT_LT(n, 10000000.0L);
  EXPECT_GT(n, 8000000.0L);
  EXPECT_NEAR(double(UTMToLatitude(-31, 500000, n)), -10.0, 1e-8);
}

TEST(UTM, FootpointIterationIsBounded) {
  Integer steps = 0;
  EXPECT_NEAR(double(terrova::UTMFootpointLatitude(5000000, &steps)), 45.0, 1.0);
  EXPECT_LT(steps, 10);
  // NaN meets no convergence test, so the step bound alone ends the loop, and steps shows that it
  // was reached.
  EXPECT_TRUE(std::isnan(double(terrova::UTMFootpointLatitude(NAN, &steps))));
  EXPECT_EQ(steps, terrova::UTMFootpointSteps);
  terrova::UTMFootpointLatitude(1e30L, &steps);
  EXPECT_LE(steps, terrova::UTMFootpointSteps);
  Extended lat = UTMToLatitude(31, INFINITY, 1e300L);  // no hang on nonsense
  (void)lat;
}

// ---- PROJ -------------------------------------------------------------------------------------
std::string OracleFile() {
  std::filesystem::path dir = std::getenv("TERROVA_TEST_OUTPUT") ? std::getenv("TERROVA_TEST_OUTPUT") : TERROVA_TEST_OUTPUT;
  std::filesystem::create_directories(dir);
  static int calls = 0;
  // The process id and the counter keep apart test programs running at once and repeated calls in
  // one program.
  return (dir / ("utm_oracle_" + std::to_string(getpid()) + "_" + std::to_string(++calls) + ".txt")).string();
}

// Runs a PROJ command over pairs; the first two numbers of each output line.
bool Proj(const std::string& args, const std::vector<std::pair<double, double>>& in, std::vector<std::pair<double, double>>& out) {
  std::string file = OracleFile();
  {
    // The inner block closes the stream, which flushes it, before proj opens the file.
    std::ofstream f(file);
    f.precision(17);
    for (auto& p : in) f << p.first << " " << p.second << "\n";
  }
  FILE* pipe = popen(("proj " + args + " < '" + file + "'").c_str(), "r");
  if (!pipe) return false;
  char line[256];
  out.clear();
  while (fgets(line, sizeof line, pipe)) {
    double a, b;
    // A line without two numbers becomes NaN, which keeps the rows aligned with the input and
    // makes the later comparisons fail.
    out.emplace_back(std::sscanf(line, "%lf %lf", &a, &b) == 2 ? std::make_pair(a, b) : std::make_pair(double(NAN), double(NAN)));
  }
  bool ok = pclose(pipe) == 0 && out.size() == in.size();
  std::filesystem::remove(file);
  return ok;
}

TEST(UTM, AgreesWithPROJBothWays) {
  if (std::system("command -v proj > /dev/null 2>&1") != 0) {
    EXPECT_EQ(std::getenv("CI"), nullptr) << "proj (package proj-bin) is missing";
    GTEST_SKIP() << "proj (package proj-bin) is not installed";
  }
  // Zones 60 and 1 take points across the 180 degree meridian.
  struct Zone {
    Integer zone;
    std::vector<double> lats;
  } zones[] = {{31, {0.2, 10, 30, 45, 60, 75, 84}},
               {17, {5, 40, 70}},
               {-31, {-0.2, -10, -33, -55, -79}},
               {-56, {-20, -45}},
               {60, {0.5, 45, 70}},
               {1, {10, 60}},
               {-60, {-15, -50}}};
  for (const Zone& z : zones) {
    double cm = std::abs(z.zone) * 6.0 - 183;
    std::string args = "+proj=utm +zone=" + std::to_string(std::abs(z.zone)) + " +ellps=intl" + (z.zone < 0 ? " +south" : "");
    SCOPED_TRACE(args);
    // geo and back hold longitude before latitude, as proj takes and gives them; grid and ref hold
    // easting before northing.
    std::vector<std::pair<double, double>> geo, grid, ref, back;
    // Longitudes within -180..180: past 3 degrees, zones 60 and 1 reach across the 180 degree meridian.
    for (double off : {0.0, 0.01, -0.3, 1.5, 3.0, -3.0, 3.2, -3.2})
      for (double lat : z.lats) geo.emplace_back(std::remainder(cm + off, 360.0), lat);
    ASSERT_TRUE(Proj(args + " -f %.6f", geo, ref));
    for (auto& r : ref) grid.push_back(r);
    // The inverse at PROJ's grid points, compared in metres on the ground.
    ASSERT_TRUE(Proj("-I " + args + " -f %.12f", grid, back));
    // Metres in one degree along the equator of the ellipsoid named by +ellps=intl.
    const double m = 6378388 * M_PI / 180;
    for (size_t i = 0; i < geo.size(); ++i) {
      // Wrapping recovers the offset: in zone 60, 3.2 degrees east is written as -179.8, and
      // -179.8 - 177 = -356.8 wraps back to 3.2.
      const double off = std::remainder(geo[i].first - cm, 360.0), lat0 = geo[i].second;
      const double tol = std::fabs(off) <= 0.3 ? 0.001 : 0.01;  // metres
      SCOPED_TRACE("longitude offset " + std::to_string(off) + ", latitude " + std::to_string(lat0));
      Extended e, n, lat, lon;
      GeoToUTM(z.zone, e, n, lat0, geo[i].first);
      EXPECT_NEAR(double(e), ref[i].first, tol) << "easting";
      EXPECT_NEAR(double(n), ref[i].second, tol) << "northing";
      UTMToGeo(z.zone, lat, lon, grid[i].first, grid[i].second);
      EXPECT_NEAR((double(lat) - back[i].second) * m, 0.0, tol) << "latitude";
      EXPECT_NEAR(std::remainder(double(lon) - back[i].first, 360.0) * m * std::cos(back[i].second * M_PI / 180), 0.0,
                  tol)
          << "longitude";
    }
  }
}

}  // namespace
