/*
 * Checks layers end to end: small layers are built in memory, written to files, streams or
 * resources, loaded into an earth and compared with their source, and then single routines are
 * tried on known points. The loading and finder tests share one three-object sample layer, whose
 * object order they rely on. Each test makes its own earth or view, so no layers pass between
 * tests. The geodesy tests ask the external GeodSolve tool for reference values and are skipped
 * where it is not installed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "GIS_EarthObjects.h"
#include "GIS_LYRReader.h"
#include "GIS_ClassesFiles.h"
#include "GIS_LayerUtils.h"
#include "GIS_Presenters.h"
#include "GisTestView.h"
#include "ReaderTestSupport.h"

using namespace readers_test;

namespace {

// Longitude comes first here, while the GeodSolve command lines below take latitude first.
TPointLL P(double lon, double lat) { return DecimalToPointLL(lon, lat); }

// A layer of the Earth with a polygon (presenter 1), a line and a point.
TEarthLayer* SampleLayer(TReaderEarth& earth) {
  // Constructing an object with the store is enough to add it; no other call does so. The order
  // fixes the indexes that the tests use: 0 is "Poly", 1 is "Line" and 2 is "Point".
  TEarthLayer* layer = earth.Layers()->AddNew();
  TEarthObjectStore* store = layer->Objects();
  // Made before the polygon, which needs its ID. The read-back test expects that ID to be 1.
  auto* presenter = new TPolygonPresenter(store->Presenters());
  auto* poly = new TGeoDataObject(store);
  poly->SetTitle("Poly");
  for (auto p : {P(0, 0), P(10, 0), P(10, 10)}) poly->PointsGroups()->Group(0)->Add(p);
  poly->SetClosed(true);
  poly->SetPresenterID(presenter->PresenterID());
  auto* line = new TGeoDataObject(store);
  line->SetTitle("Line");
  for (auto p : {P(-5, -5), P(-6, -7)}) line->PointsGroups()->Group(0)->Add(p);
  auto* point = new TGeoDataObject(store);
  point->SetTitle("Point");
  // Has a centroid but no points in any group, so the sample also covers an object without a point
  // list.
  point->SetCentroid(P(3, 4));
  return layer;
}

// The layer's objects as one object block of the older layer format.
void WriteObjectBlock(TMemoryStream& m, TEarthLayer* layer) {
  // The class name is written once and covers all the bodies that follow, so this works only for
  // layers whose objects are all TGeoDataObject. The count has to match the number of bodies.
  TEarthStreamWriter w(&m);
  w.WriteSmallInt(4098);
  w.WriteMER(layer->LayerMER());
  w.WriteInteger(layer->Objects()->Count());
  w.WriteShortString("TGeoDataObject");
  for (Integer i = 0; i < layer->Objects()->Count(); ++i) layer->Objects()->GetObject(i)->WriteProperties(&w);
  w.WriteInteger(0);
}

// Turns what WriteProperties emits into a string, so two objects can be compared byte for byte
// without listing their properties. The bytes are taken while the writer still exists, so this
// relies on writes reaching the stream at once.
std::string BodyOf(TEarthObject* o) {
  TMemoryStream m;
  TEarthStreamWriter w(&m);
  o->WriteProperties(&w);
  return std::string(m.Bytes());
}
}  // namespace

TEST(LYRReader, WrittenLayersReadBack) {
  fs::path dir = TestFolder();
  TReaderEarth earth;
  TEarthLayer* source = SampleLayer(earth);
  TEarthLYRWriter writer(source);
  // Zero means success. Saving also has a side effect on the source layer, which takes the path as
  // its full file name, as the next check shows.
  EXPECT_EQ(writer.SaveToFile((dir / "s.lyr").string()), 0);
  EXPECT_EQ(source->FullFileName(), (dir / "s.lyr").string());

  for (int pass = 0; pass < 2; ++pass) {  // the first maps the file, the second reads the cache
    // A new earth for each pass, so the second can gain nothing from the first except what was
    // left on disk.
    TReaderEarth back;
    back.location = smdWithDataFile;
    ASSERT_TRUE(LayerNewFromAnyFile(back.Layers(), (dir / "s.lyr").string()));
    TEarthObjectStore* store = back.Layers()->Layer(0)->Objects();
    EXPECT_EQ(back.Mapped(), pass == 0);
    EXPECT_EQ(store->Name, "s.lyr");
    ASSERT_EQ(store->Count(), 3);
    ASSERT_EQ(store->Presenters()->Count(), 1);
    EXPECT_NE(dynamic_cast<TPolygonPresenter*>(store->Presenters()->Presenters(0)), nullptr);
    // Equal bytes in equal order: this proves both that no property was lost and that the objects
    // kept their indexes.
    for (Integer i = 0; i < 3; ++i)
      EXPECT_EQ(BodyOf(store->GetObject(i)), BodyOf(source->Objects()->GetObject(i))) << i;
    EXPECT_EQ(store->GetObject(0)->PresenterID(), 1);
  }
  // ".dat" is the same format.
  fs::copy_file(dir / "s.lyr", dir / "s.DAT");
  // The upper-case extension also shows that the choice of reader ignores case.
  TReaderEarth dat;
  ASSERT_TRUE(LayerNewFromAnyFile(dat.Layers(), (dir / "s.DAT").string()));
  EXPECT_EQ(dat.Layers()->Layer(0)->Objects()->Count(), 3);
  // Our own layer file opens by its extension too.
  ASSERT_TRUE(LayerSaveToFile(source, (dir / "s.JLF").string()));
  TReaderEarth own;
  ASSERT_TRUE(LayerNewFromAnyFile(own.Layers(), (dir / "s.JLF").string()));
  ASSERT_EQ(own.Layers()->Count(), 1);
  EXPECT_EQ(own.Layers()->Layer(0)->Objects()->Count(), 3);
}

TEST(LYRReader, StreamsWithoutPresentersEmptyLayersAndBadVersions) {
  TReaderEarth earth;
  TEarthLayer* source = SampleLayer(earth);
  // The block written below has no presenters in it, so they are dropped from the source first.
  source->Objects()->Presenters()->clear();
  TMemoryStream m;
  WriteObjectBlock(m, source);
  // The result is the index of the new layer, or -1 if either argument is null. The stream is
  // handed over straight after writing, with no rewind here.
  Integer index = LayerNewFromLYRStream(earth.Layers(), &m);
  ASSERT_GE(index, 0);
  TEarthObjectStore* store = earth.Layers()->Layer(index)->Objects();
  // A stream has no file name to take, so the layer is named after its index: index 1 gives
  // "NewLayer1".
  EXPECT_EQ(store->Name, "NewLayer" + IntToStr(index));
  ASSERT_EQ(store->Count(), 3);
  EXPECT_EQ(store->GetObject(2)->Title(), "Point");
  EXPECT_EQ(LayerNewFromLYRStream(nullptr, &m), -1);
  EXPECT_EQ(LayerNewFromLYRStream(earth.Layers(), nullptr), -1);

  TMemoryStream empty;
  {
    TEarthStreamWriter w(&empty);
    w.WriteSmallInt(4098);
    w.WriteMER(MER(0, 0, 0, 0));
    // With a count of 0 no class name follows. The result must still be a real layer with no
    // objects, not -1.
    w.WriteInteger(0);
  }
  Integer e = LayerNewFromLYRStream(earth.Layers(), &empty);
  ASSERT_GE(e, 0);
  EXPECT_EQ(earth.Layers()->Layer(e)->Objects()->Count(), 0);

  TMemoryStream old;
  {
    TEarthStreamWriter w(&old);
    w.WriteSmallInt(0x2FF);
    w.WriteMER(MER(0, 0, 0, 0));
    w.WriteInteger(0);
  }
  // Caught by hand because the text matters as well as the type. The version appears in hex
  // without a prefix, and rfind from position 0 tests only the start of the message, leaving the
  // rest free.
  try {
    LayerNewFromLYRStream(earth.Layers(), &old);
    FAIL() << "an old version opened";
  } catch (const EEarthException& ex) {
    EXPECT_EQ(ex.Message.rfind("Invalid File Version 2FF in", 0), 0u) << ex.Message;
  }
  TMemoryStream unknown;
  {
    TEarthStreamWriter w(&unknown);
    w.WriteSmallInt(4098);
    w.WriteMER(MER(0, 0, 0, 0));
    // A count of 1 makes the loader look up the class name. No body is needed, since the unknown
    // name throws first.
    w.WriteInteger(1);
    w.WriteShortString("TNoSuchClass");
  }
  EXPECT_THROW(LayerNewFromLYRStream(earth.Layers(), &unknown), EClassNotFound);
}

TEST(LayerUtils, FilesByExtension) {
  fs::path dir = TestFolder();
  // The extension is an accepted one but the content is a single letter, so this file passes the
  // name check and must fail on loading.
  WriteFile(dir / "m.jmf", "x");
  WriteFile(dir / "n.txt", "x");
  EXPECT_TRUE(IsLayerValidFile("a.mif"));
  EXPECT_TRUE(IsLayerValidFile("A.Shp"));
  EXPECT_TRUE(IsLayerValidFile("x.JMF"));
  // Not listed as a layer file by this check, although LayerNewFromAnyFile does open a ".dat" file
  // in the read-back test.
  EXPECT_FALSE(IsLayerValidFile("x.dat"));
  TReaderEarth earth;
  EXPECT_FALSE(LayerNewFromAnyFile(earth.Layers(), (dir / "m.jmf").string()));
  EXPECT_FALSE(LayerNewFromAnyFile(earth.Layers(), (dir / "n.txt").string()));
  EXPECT_FALSE(LayerNewFromAnyFile(earth.Layers(), (dir / "missing.shp").string()));
  EXPECT_FALSE(LayerNewFromAnyFile(nullptr, (dir / "n.txt").string()));
  // Failed loads must not leave a half-made layer behind.
  EXPECT_EQ(earth.Layers()->Count(), 0);
  EXPECT_EQ(LayerNewFromLYRfile(earth.Layers(), (dir / "none.lyr").string()), -1);
}

TEST(LayerUtils, ResourceLayers) {
  TReaderEarth earth;
  TEarthLayer* source = SampleLayer(earth);
  TMemoryStream m;
  WriteObjectBlock(m, source);
  // The resource holds the same bytes as a plain stream block. Here the layer takes the resource's
  // name instead of a numbered one.
  terrova::RegisterResource("WORLDTEST", RT_RCDATA, m.Bytes());
  TEarthLayer* layer = LayerFromResourceName(earth.Layers(), "WORLDTEST");
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->Name(), "WORLDTEST");
  ASSERT_EQ(layer->Objects()->Count(), 3);
  EXPECT_EQ(layer->Objects()->GetObject(1)->Title(), "Line");  // loaded while the stream lived
  // A missing resource throws; it does not return null.
  EXPECT_THROW(LayerFromResourceName(earth.Layers(), "NOSUCHLAYER"), EResNotFound);
}

TEST(LayerUtils, FindersAndPointGroups) {
  TReaderEarth earth;
  TEarthLayer* top = SampleLayer(earth);
  TEarthLayer* sub = top->Layers()->AddNew();
  auto* inner = new TGeoDataObject(sub->Objects());
  inner->SetTitle("Inner");
  inner->PointsGroups()->Group(0)->Add(P(1, 1));
  EXPECT_EQ(FindLayerFromObject(&earth, top->Objects()->GetObject(1)), top);
  EXPECT_EQ(FindLayerFromObject(&earth, inner), sub);
  EXPECT_EQ(FindLayerFromObject(&earth, nullptr), nullptr);
  // The title is stored as "Inner", so the match ignores case.
  EXPECT_EQ(FindEarthObjectFromTitle(&earth, "inner", nullptr), inner);
  EXPECT_EQ(FindEarthObjectFromTitle(&earth, "Poly", nullptr), nullptr);  // only sub-layers are searched
  EXPECT_EQ(FindEarthObjectFromGroupsStore(&earth, inner->PointsGroups()), inner);
  EXPECT_EQ(FindEarthObjectFromPointStore(&earth, inner->PointsGroups()->Group(0)), inner);

  auto* three = new TGeoDataObject(top->Objects());
  three->SetTitle("Three");
  // Asking for a group one past the last creates it, so k = 0, 1, 2 gives three groups of one
  // point each.
  for (Integer k = 0; k < 3; ++k) three->PointsGroups()->Group(k)->Add(P(k, k));
  Integer before = top->Objects()->Count();
  // Each group moves to a new object that copies the title. The emptied source stays in the store,
  // so with 4 objects before, there are 7 after, the new ones at 4, 5 and 6.
  EXPECT_EQ(SplitGeoDataObject(three, top), 3);
  EXPECT_EQ(three->PointsGroups()->Count(), 0);
  ASSERT_EQ(top->Objects()->Count(), before + 3);
  EXPECT_EQ(top->Objects()->GetObject(before + 2)->Title(), "Three");

  TGeoDataObject* parts[] = {Geo(top->Objects(), before), Geo(top->Objects(), before + 1)};
  // The second argument is the last index of the array, not its length: 1 means two parts. Their
  // groups are copied, so the parts keep their own.
  TGeoDataObject* joined = CombineGeoDataObjects(parts, 1, top);
  EXPECT_EQ(joined->Title(), "New Object");
  EXPECT_EQ(joined->PointsGroups()->Count(), 2);
  EXPECT_EQ(parts[0]->PointsGroups()->Count(), 1);

  TPointStore a, b, none;
  a.Add(P(0, 0));
  b.Add(P(1, 1));
  b.Add(P(2, 2));
  // Returns the number of points appended, not the new total: a grows from 1 to 3 and the result
  // is 2.
  EXPECT_EQ(ConcatPoints(&a, &b), 2);
  EXPECT_EQ(a.Count(), 3);
  EXPECT_EQ(ConcatPoints(&a, &none), 0);
}

TEST(LayerUtils, CompassBearings) {
  struct Case {
    TPointLL to;
    double bearing;
  } cases[] = {{P(11, 20), 90}, {P(9, 20), 270}, {P(10, 21), 0}, {P(10, 19), 180}};
  // The tolerance is needed because a great circle to a point on the same latitude does not start
  // due east: one degree away at latitude 20 it starts near 89.83.
  for (const Case& c : cases) EXPECT_NEAR(AnglePointToPoint(P(10, 20), c.to), c.bearing, 0.5) << c.bearing;
  // Coincident points need exactly 0. They make the sine of the arc zero, which Vincenty's formula
  // divides by.
  EXPECT_EQ(EllipsoidDistanceLLToLL(P(10, 20), P(10, 20), WGS84), 0);
  EXPECT_EQ(DistanceLLToLL(P(10, 20), P(10, 20)), 0);
}

// Distances and bearings against GeographicLib: the sphere of the earth
// units for the great-circle routines, the ellipsoid for Vincenty's.
TEST(LayerUtils, GeodesyAgainstGeodSolve) {
  if (!HaveTool("GeodSolve")) GTEST_SKIP() << "GeodSolve is not installed";
  struct Pair {
    double lon1, lat1, lon2, lat2;
  } pairs[] = {{10, 20, 30, 40},          {-122.4, 37.8, 139.7, 35.7}, {0.5, -33.9, 18.4, -33.95},
               {-70, -50, 100, 60},       {179.5, 10, -179.5, -10},    {45, 0, 46, 0},
               {2.35, 48.85, 2.36, 48.86}};
  char line[512];
  for (const Pair& q : pairs) {
    TPointLL p1 = P(q.lon1, q.lat1), p2 = P(q.lon2, q.lat2);
    // Read back from the stored points, so the tool gets the same rounded positions as the code
    // under test.
    double lat1 = Deg(p1.iLatY), lon1 = Deg(p1.iLongX), lat2 = Deg(p2.iLatY), lon2 = Deg(p2.iLongX);
    // A sphere (flattening 0) whose radius is the number of earth units in a radian, so the tool's
    // distance comes out in earth units.
    std::snprintf(line, sizeof line, "echo '%.12f %.12f %.12f %.12f' | GeodSolve -i -p 9 -e %.10f 0", lat1, lon1, lat2,
                  lon2, GU_FROMRADIANS);
    double azi1, azi2, s12;
    ASSERT_EQ(std::sscanf(RunTool(line).c_str(), "%lf %lf %lf", &azi1, &azi2, &s12), 3) << line;
    EXPECT_NEAR(DistanceLLToLL(p1, p2), s12, 1.0) << q.lon1;
    double bearing = AnglePointToPoint(p1, p2);
    // GeodSolve gives azimuths from -180 to 180, while ours run from 0 to 360: -90 becomes 270.
    double want = azi1 < 0 ? azi1 + 360 : azi1;
    // The remainder keeps bearings on either side of north close: 359.9 against 0.1 differs by
    // -0.2, not 359.8. Multiplying by GU_DEGREE makes the tolerance one earth unit.
    EXPECT_NEAR(std::remainder(bearing - want, 360.0) * GU_DEGREE, 0, 1.0) << q.lon1;

    TSpheroidData wgs = SpheroidData(WGS84);
    std::snprintf(line, sizeof line, "echo '%.12f %.12f %.12f %.12f' | GeodSolve -i -p 9 -e %d %.15g", lat1, lon1, lat2,
                  lon2, wgs.a, wgs.f);
    ASSERT_EQ(std::sscanf(RunTool(line).c_str(), "%lf %lf %lf", &azi1, &azi2, &s12), 3) << line;
    EXPECT_NEAR(EllipsoidDistanceLLToLL(p1, p2, WGS84), s12, 1.0) << q.lon1;

    // The point at a bearing and a distance (our bearings turn west positive).
    Integer distance = 123456789, bearingEU = DecimalToEarthUnits(-37.5);
    TPointLL to;
    AngleDistToGCPoint(p1, bearingEU, distance, to);
    // Without -i the tool solves the direct problem and prints latitude and longitude first. Its
    // azimuths run clockwise, so our -37.5 is its 37.5.
    std::snprintf(line, sizeof line, "echo '%.12f %.12f %.12f %d' | GeodSolve -p 9 -e %.10f 0", lat1, lon1, 37.5,
                  distance, EARTHRADIUS);
    double lat, lon;
    ASSERT_EQ(std::sscanf(RunTool(line).c_str(), "%lf %lf", &lat, &lon), 2) << line;
    EXPECT_NEAR(Deg(to.iLatY), lat, 1.0 / GU_DEGREE) << q.lon1;
    // The remainder is for results near the date line, where 179.99 and -179.99 are neighbours.
    // The tolerance is one earth unit in degrees.
    EXPECT_NEAR(std::remainder(Deg(to.iLongX) - lon, 360.0), 0, 1.0 / GU_DEGREE) << q.lon1;
  }
}

// Near-antipodal points: the full geodesic, to the earth unit, and growing as
// the second point nears the antipode along the equator.
TEST(LayerUtils, EllipsoidDistanceNearTheAntipode) {
  if (!HaveTool("GeodSolve")) GTEST_SKIP() << "GeodSolve is not installed";
  // Two flattenings, because the region where Vincenty's iteration has trouble converging depends
  // on the flattening.
  const TSpheroid spheroids[] = {WGS84, International1920};
  const TPointLL pairs[][2] = {{P(0, 0), P(179.7, 0.1)},    {P(0, 0), P(179.5, 0.5)},
                               {P(0, 0), P(180, 0)},        {P(10, 20), P(-170.2, -19.8)},
                               {P(0, 0), P(179.9, 0)},      {P(-45, 30), P(135.1, -30.05)},
                               {P(0, 0.1), P(179.8, -0.1)}, {P(100, -5), P(-80.3, 4.9)}};
  char line[512];
  for (TSpheroid sp : spheroids) {
    TSpheroidData d = SpheroidData(sp);
    for (const auto& q : pairs) {
      std::snprintf(line, sizeof line, "echo '%.12f %.12f %.12f %.12f' | GeodSolve -i -p 9 -e %d %.15g",
                    Deg(q[0].iLatY), Deg(q[0].iLongX), Deg(q[1].iLatY), Deg(q[1].iLongX), d.a, d.f);
      double azi1, azi2, s12;
      ASSERT_EQ(std::sscanf(RunTool(line).c_str(), "%lf %lf %lf", &azi1, &azi2, &s12), 3) << line;
      EXPECT_NEAR(EllipsoidDistanceLLToLL(q[0], q[1], sp), s12, 1.0) << line;
    }
  }
  Integer last = 0;
  // On WGS84 the shortest path leaves the equator after about 179.4 degrees, so the sweep crosses
  // the change of regime. Distances are whole numbers, so neighbouring steps may be equal but must
  // not fall.
  for (double lon = 178; lon <= 180; lon += 0.05) {
    Integer s = EllipsoidDistanceLLToLL(P(0, 0), P(lon, 0), WGS84);
    EXPECT_GE(s, last) << lon;
    last = s;
  }
}

TEST(LayerUtils, GreatCirclePoints) {
  TPointLL mid;
  // The last argument is the fraction of the arc from the first point: half of 90 is 45, and
  // below, a quarter of 60 is 15.
  GreatCirclePoint(P(0, 0), P(90, 0), mid, 0.5);
  EXPECT_NEAR(Deg(mid.iLongX), 45, 1e-5);
  EXPECT_NEAR(Deg(mid.iLatY), 0, 1e-5);
  GreatCirclePoint(P(0, 0), P(0, 60), mid, 0.25);
  EXPECT_NEAR(Deg(mid.iLatY), 15, 1e-5);
}

TEST(LayerUtils, DrawProjectedMERDrawsFourEdges) {
  // Plate carree, one pixel a degree, origin in the middle.
  TTestView v(360, 180);
  v.P()->SetProjectionClass("TCartesianPrj");
  v.P()->SetScaleFactor(0);
  // Expected pixels come from the view's own projection, so the test checks the edges' geometry
  // and not the projection itself.
  auto at = [&](double lon, double lat) {
    TPoint p;
    v.P()->LLToDeviceXY(Integer(lon * GU_DEGREE), Integer(lat * GU_DEGREE), p);
    return std::make_pair(p.X, p.Y);
  };
  // The arguments are left longitude, first latitude, width and height: -20 + 40 gives 20, and 10
  // + 30 gives 40, as in the corners below.
  DrawProjectedMER(&v, MER(-20 * GU_DEGREE, 10 * GU_DEGREE, 40 * GU_DEGREE, 30 * GU_DEGREE));
  auto lines = v.canvas->Of("polyline");
  ASSERT_EQ(lines.size(), 4u);
  // Top (the MER's first latitude), right, bottom and left edges, each 32 steps.
  const std::pair<double, double> corners[] = {{-20, 10}, {20, 10}, {20, 40}, {-20, 40}, {-20, 10}};
  for (size_t k = 0; k < 4; ++k) {
    const auto& a = lines[k].a;
    // 32 steps need 33 points, stored as x, y pairs: 66 numbers, with the last point at 64 and 65.
    // Each edge must end exactly where the next begins.
    ASSERT_EQ(a.size(), 2u * 33) << "edge " << k;
    EXPECT_EQ(std::make_pair(a[0], a[1]), at(corners[k].first, corners[k].second)) << "edge " << k;
    EXPECT_EQ(std::make_pair(a[64], a[65]), at(corners[k + 1].first, corners[k + 1].second)) << "edge " << k;
  }
  // No Earth, nothing drawn.
  v.canvas->calls.clear();
  DrawProjectedMER(nullptr, MER(0, 0, GU_DEGREE, GU_DEGREE));
  EXPECT_TRUE(v.canvas->calls.empty());
}
