// Texture and map objects: georeference, file names, stream bodies, drawing,
// and the map file (JMF) with its BMP body checked by ImageMagick.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "Bitmap32.h"
#include "GIS_ClassesLayers.h"
#include "GisTestView.h"
#include "MapFixtures.h"

using namespace mapfix;

namespace {

// A test view whose canvas counts the textures it is asked to draw.
struct TTextureCanvas : TRecordingEarthCanvas {
  // Bare pointers are kept, one for each call in call order, so the length of the list counts the
  // draws and an index picks out a single draw.
  std::vector<TTextureData*> textures;
  using TRecordingEarthCanvas::TRecordingEarthCanvas;
  void RenderTextureMap(TTextureData* t) override { textures.push_back(t); }
};
struct TTextureView : TTestView {
  TTextureCanvas* tex;
  // The canvas found in fEarthCanvas is freed before it is replaced. Then fEarthCanvas, canvas and
  // tex are all set to one new object, so a recorded texture and a recorded polyline come from the
  // same canvas.
  TTextureView() {
    delete fEarthCanvas;
    fEarthCanvas = canvas = tex = new TTextureCanvas(this);
    canvas->SetBitmap(&bitmap);
  }
};

// Members are built in the order they are declared: the layer needs view.Layers() and the store
// comes from the layer, so view has to stay ahead of both.
struct MapObjects : ::testing::Test {
  TTextureView view;
  TEarthLayer* layer = new TEarthLayer(view.Layers());
  TEarthObjectStore* store = layer->Objects();
  TMessages msgs;
  TFileVersion version{4098};
  std::string bmp = WriteTemp("pic.bmp", BmpFile(5, 3));

  // Gives the object's property bytes as a string, so two objects can be compared byte for byte
  // without looking at their fields.
  std::string Stream(TEarthObject* o) {
    TMemoryStream m;
    TEarthStreamWriter w(&m);
    o->WriteProperties(&w);
    return BytesOf(m);
  }
  // Reads the bytes into a new object of the fixture's store. The reader must end with nothing
  // left over: when several objects share a stream, a stray byte would shift the start of the next
  // one.
  template <class T> T* ReadBack(const std::string& bytes) {
    auto* o = new T(store);
    TStringStream s(bytes);
    TEarthStreamReader r(&s);
    o->ReadProperties(&r);
    EXPECT_EQ(r.Remaining(), 0);
    return o;
  }
};

TEST_F(MapObjects, ResolutionIndexesAndTheMER) {
  auto* o = new TBitmapObject(store);
  EXPECT_EQ(o->EarthUnitsPerXPixel(), 90000);
  EXPECT_EQ(o->EarthUnitsPerYPixel(), 90000);
  EXPECT_EQ(o->TransparentColor(), clNone);
  EXPECT_EQ(o->PrintableClassName(), "TCustomTextureMapObject");
  // The cases run on one object and build on each other. Index 0 sets both axes, 1 sets X alone
  // and 2 sets Y alone; index 3 sets neither, so its value 5 appears nowhere and 300 by 700
  // remains.
  struct Case {
    Integer index, value, x, y;
  } cases[] = {{0, 100, 100, 100}, {1, 300, 300, 100}, {2, 700, 300, 700}, {3, 5, 300, 700}};
  for (const Case& c : cases) {
    // Asking for the MER marks it valid. Without this call before each set, the check for a
    // cleared osValidMER could pass without the setter having done anything.
    o->GetObjectMER();
    ASSERT_TRUE(o->HasState(osValidMER));
    o->SetEarthUnitsPerPixel(c.index, c.value);
    EXPECT_EQ(o->EarthUnitsPerXPixel(), c.x) << c.index;
    EXPECT_EQ(o->EarthUnitsPerYPixel(), c.y) << c.index;
    EXPECT_FALSE(o->HasState(osValidMER)) << c.index;  // the anchor was set again
  }
  // The published property takes its index.
  SetOrdProp(o, "EarthUnitsPerPixel", 1000);
  EXPECT_EQ(o->EarthUnitsPerYPixel(), 1000);
  // X stays at 1000 while Y becomes 2000, so the 5 by 3 raster covers 5000 by 6000 units and a
  // mix-up of the axes would show.
  SetOrdProp(o, "EarthUnitsPerYPixel", 2000);
  o->SetCentroid(PointLL(-5000, 8000));
  o->SetMAPFileName(bmp);
  ASSERT_TRUE(o->IsTextureOK());
  // The raster hangs south and east of its anchor.
  EXPECT_EQ(o->GetObjectMER(), MER(-5000, 8000 - 3 * 2000, 5 * 1000, 3 * 2000));
  EXPECT_EQ(o->TextureData()->TextureXYToLL(0, 0), PointLL(-5000, 8000));
  // The corner past the last pixel: -5000 + 5 * 1000 = 0 and 8000 - 3 * 2000 = 2000. Longitude
  // grows with x, latitude falls with y.
  EXPECT_EQ(o->TextureData()->TextureXYToLL(5, 3), PointLL(0, 2000));
  // The east edge is at longitude 0, so -1 is just inside and 1 just outside; latitude 2500 lies
  // between 2000 and 8000 in both probes.
  EXPECT_TRUE(o->LLInObject(PointLL(-1, 2500), 0));
  EXPECT_FALSE(o->LLInObject(PointLL(1, 2500), 0));
}

TEST_F(MapObjects, FileNamesGiveTheTitleAndLoadRelativeToTheLayer) {
  auto* named = new TBitmapObject(store);
  named->SetMAPFileName(bmp);
  EXPECT_EQ(named->Title(), "pic.bmp");
  EXPECT_TRUE(named->IsTextureOK());
  auto* titled = new TBitmapObject(store);
  // The title is given before the file name, because setting the file name fills in a title where
  // none was set.
  titled->SetTitle("Mine");
  titled->SetMAPFileName(bmp);
  EXPECT_EQ(titled->Title(), "Mine");
  // A name relative to the layer file's folder.
  layer->SetFullFileName(TempFile("layer.jlf"));
  auto* rel = new TBitmapObject(store);
  // The bare name is found through the layer's full file name, which therefore has to be set
  // first. The layer file itself is not written here; its path is enough.
  rel->SetMAPFileName("pic.bmp");
  EXPECT_TRUE(rel->IsTextureOK());
  EXPECT_EQ(TexColor(rel->GetTexture(), 2, 1), BmpPixel(2, 1));
  // A discardable object loads only when it is to be drawn.
  auto* lazy = new TBitmapObject(store);
  // Both states must be in place before SetMAPFileName, since that is the call that would
  // otherwise load the raster at once.
  lazy->Include(osDiscardable);
  lazy->Exclude(osRedraw);
  lazy->SetMAPFileName(bmp);
  EXPECT_FALSE(lazy->IsTextureOK());
}

TEST_F(MapObjects, FileBackedBodyReadsBackAndLoadsItsFile) {
  auto* o = new TBitmapObject(store);
  o->SetCentroid(PointLL(123, -456));
  // X and Y get different values, so a reader that swapped the two fields would be caught.
  o->SetEarthUnitsPerPixel(1, 11);
  o->SetEarthUnitsPerPixel(2, 22);
  o->SetTransparentColor(clRed);
  o->SetMAPFileName(bmp);
  std::string body = Stream(o);
  auto* back = ReadBack<TBitmapObject>(body);
  EXPECT_EQ(back->GetCentroid(), PointLL(123, -456));
  EXPECT_EQ(back->EarthUnitsPerXPixel(), 11);
  EXPECT_EQ(back->EarthUnitsPerYPixel(), 22);
  EXPECT_EQ(back->TransparentColor(), clRed);
  EXPECT_EQ(back->TextureData()->TransparentColor, TColor(0xFFFFFF));  // not passed on by the read
  EXPECT_EQ(back->MAPFileName(), o->MAPFileName());
  EXPECT_TRUE(back->IsTextureOK());
  // Writing the object that was read gives the same bytes again, which also covers fields that
  // have no check of their own above.
  EXPECT_EQ(Stream(back), body);
  // Nil readers and writers do nothing.
  o->ReadProperties(nullptr);
  o->WriteProperties(nullptr);
}

TEST_F(MapObjects, StoredTwinsKeepTheRasterWithoutTheFile) {
  std::string jmfPath = TempFile("twin.jmf");
  {
    auto* src = new TBitmapObject(store);
    src->SetMAPFileName(bmp);
    ASSERT_TRUE(src->SaveAsMapFile(jmfPath));
  }
  // The stored object gets a copy of its own to load, so that this file can be removed while the
  // fixture's bmp stays in place.
  std::string copy = WriteTemp("copy.bmp", BmpFile(5, 3));
  auto* a = new TBitmapStoredObject(store);
  a->SetMAPFileName(copy);
  auto* b = new TTerrovaMapStoredObject(store);
  b->SetMAPFileName(jmfPath);
  // Both sources are gone from here on. What the loop finds must come from the raster in memory or
  // from the streamed body.
  std::remove(copy.c_str());
  std::remove(jmfPath.c_str());
  // The casts give both pointers one type, without which the braced list could not be deduced.
  for (TCustomTextureMapObject* o : {static_cast<TCustomTextureMapObject*>(a), static_cast<TCustomTextureMapObject*>(b)}) {
    SCOPED_TRACE(o->ClassName());
    ASSERT_TRUE(o->IsTextureOK());
    EXPECT_TRUE(o->MAPFileName().empty());
    std::string body = Stream(o);
    // The reading class has to match the writing class, since Stream writes the properties alone
    // and no class name. The loop variable tells which of the two twins is being handled.
    TCustomTextureMapObject* back = o == a ? static_cast<TCustomTextureMapObject*>(ReadBack<TBitmapStoredObject>(body))
                                           : ReadBack<TTerrovaMapStoredObject>(body);
    ASSERT_TRUE(back->IsTextureOK());
    EXPECT_TRUE(back->MAPFileName().empty());
    EXPECT_EQ(TexColor(back->GetTexture(), 4, 2), BmpPixel(4, 2));
    view.tex->textures.clear();
    // The raster came with the body, so the first Render already draws; no earlier pass is needed
    // to load it.
    back->Render(&view, 0);
    EXPECT_EQ(view.tex->textures.size(), 1u);
    back->UnRender();
    EXPECT_TRUE(back->IsTextureOK());  // a twin never drops its raster
    // Assign copies the raster between twins of one class.
    auto* twin = static_cast<TCustomTextureMapObject*>(back->Clone(store));
    EXPECT_TRUE(twin->IsTextureOK());
    EXPECT_EQ(TexColor(twin->GetTexture(), 1, 1), BmpPixel(1, 1));
  }
}

TEST_F(MapObjects, StoresStreamMapObjectsByClassName) {
  auto* a = new TADRGMapStoredObject(store);
  a->SetMAPFileName(WriteTemp("s.adrg", ADRxFile({{4, 3, 1.0}}, false)));
  auto* b = new TBitmapObject(store);
  b->SetMAPFileName(bmp);
  TMemoryStream m;
  TEarthStreamWriter w(&m);
  store->WriteProperties(&w);
  // A store without a layer, tied to the view alone. It must rebuild both objects from the class
  // names in the stream.
  std::unique_ptr<TEarthObjectStore> other(new TEarthObjectStore(nullptr, &view));
  TStringStream s(BytesOf(m));
  TEarthStreamReader r(&s);
  other->ReadProperties(&r);
  ASSERT_EQ(other->Count(), 2);
  auto* a2 = Cast<TADRGMapStoredObject>(other->GetObject(0));
  auto* b2 = Cast<TBitmapObject>(other->GetObject(1));
  ASSERT_TRUE(a2 && b2);
  // The stored object is compared with the raster of its source, whereas the file-backed one below
  // has to load pic.bmp again to pass.
  EXPECT_EQ(TexColor(a2->GetTexture(), 1, 2), TexColor(a->GetTexture(), 1, 2));
  EXPECT_TRUE(b2->IsTextureOK());
  EXPECT_EQ(b2->Title(), "pic.bmp");
}

TEST_F(MapObjects, FileBackedRasterIsDroppedAndLoadedAgainWhenDrawn) {
  auto* o = new TBitmapObject(store);
  o->SetCentroid(PointLL(300, 400));
  o->SetMAPFileName(bmp);
  o->Render(&view, 0);
  EXPECT_EQ(view.tex->textures.size(), 1u);
  // Unlike a stored twin, a file-backed object gives up its raster here, since it can be loaded
  // again from its file.
  o->UnRender();
  EXPECT_FALSE(o->IsTextureOK());
  o->Render(&view, 0);  // loads, draws next time
  EXPECT_EQ(view.tex->textures.size(), 1u);
  EXPECT_TRUE(o->IsTextureOK());
  o->Render(&view, 0);
  ASSERT_EQ(view.tex->textures.size(), 2u);
  // The raster loaded for the second time still starts at the object's centroid, so dropping it
  // does not lose the anchor.
  EXPECT_EQ(view.tex->textures[1]->TextureXYToLL(0, 0), PointLL(300, 400));
  // A missing file draws nothing, every time.
  auto* gone = new TBitmapObject(store);
  gone->SetMAPFileName(TempFile("gone.bmp"));
  gone->Render(&view, 0);
  // The second call matters: after a failed load the object must not count as loaded and draw on
  // the next pass.
  gone->Render(&view, 0);
  EXPECT_EQ(view.tex->textures.size(), 2u);
  // Inside an update bracket nothing happens.
  o->BeginUpdate();
  o->Render(&view, 0);
  EXPECT_EQ(view.tex->textures.size(), 2u);
}

TEST_F(MapObjects, SelectedObjectDrawsItsFrame) {
  auto* o = new TBitmapObject(store);
  // Index 0 sets both axes to one degree per pixel, so the 5 by 3 raster spans 5 by 3 degrees:
  // longitude -10 to -5 and latitude 20 down to 17.
  o->SetEarthUnitsPerPixel(0, GU_DEGREE);
  o->SetCentroid(PointLL(-10 * GU_DEGREE, 20 * GU_DEGREE));
  o->SetMAPFileName(bmp);
  view.canvas->calls.clear();
  o->Render(&view, 0);
  EXPECT_TRUE(view.canvas->Of("polyline").empty());
  o->Render(&view, OSS(osSelected));
  // The MER's four edges as projected lines, from its south-west corner round.
  auto lines = view.canvas->Of("polyline");
  ASSERT_EQ(lines.size(), 4u);
  const Integer w = -10 * GU_DEGREE, e = -5 * GU_DEGREE, n = 20 * GU_DEGREE, s = 17 * GU_DEGREE;
  // The first corner is repeated at the end, so edge k runs from corners[k] to corners[k + 1]
  // without a wrap. Edge 0 is the south side, from west to east.
  const TPointLL corners[] = {PointLL(w, s), PointLL(e, s), PointLL(e, n), PointLL(w, n), PointLL(w, s)};
  for (size_t k = 0; k < 4; ++k) {
    TPoint from, to;
    ASSERT_TRUE(view.P()->LLToDeviceXY(corners[k].iLongX, corners[k].iLatY, from));
    ASSERT_TRUE(view.P()->LLToDeviceXY(corners[k + 1].iLongX, corners[k + 1].iLatY, to));
    const auto& a = lines[k].a;
    // The numbers are x, y pairs, so four are the least a line can have. Only the first and last
    // pairs are compared, which leaves room for points in between on a curved projection.
    ASSERT_GE(a.size(), 4u);
    EXPECT_EQ((TPoint{a[0], a[1]}), from) << "edge " << k;
    EXPECT_EQ((TPoint{a[a.size() - 2], a[a.size() - 1]}), to) << "edge " << k;
  }
}

TEST_F(MapObjects, AssignCopiesGeoreferenceAndFile) {
  auto* src = new TBitmapObject(store);
  src->SetEarthUnitsPerPixel(1, 5);
  src->SetEarthUnitsPerPixel(2, 6);
  src->SetTransparentColor(clBlue);
  src->SetCentroid(PointLL(7, 8));
  src->SetMAPFileName(bmp);
  auto* dst = static_cast<TBitmapObject*>(src->Clone(store));
  EXPECT_EQ(dst->EarthUnitsPerXPixel(), 5);
  EXPECT_EQ(dst->EarthUnitsPerYPixel(), 6);
  EXPECT_EQ(dst->TransparentColor(), clBlue);
  // A copy hands the transparent colour on to the texture data as well, whereas reading from a
  // stream leaves it at its default.
  EXPECT_EQ(dst->TextureData()->TransparentColor, clBlue);
  EXPECT_EQ(dst->GetCentroid(), PointLL(7, 8));
  EXPECT_TRUE(dst->IsTextureOK());
}

// ---- the map file ----------------------------------------------------------------------------
std::string FileBytes(const std::string& path) {
  // Binary mode keeps the bytes as they are on disk, which the fixed offsets below depend on. A
  // file that cannot be opened gives an empty string.
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST_F(MapObjects, MapFileLayoutAndRoundTrip) {
  auto* o = new TBitmapObject(store);
  o->SetMAPFileName(bmp);
  o->SetCentroid(PointLL(EarthUnitsFrom(-12.5, euDegree), EarthUnitsFrom(41.25, euDegree)));
  o->SetEarthUnitsPerPixel(1, 4500);
  o->SetEarthUnitsPerPixel(2, 3000);
  std::string path = TempFile("out.jmf");
  ASSERT_TRUE(o->SaveAsMapFile(path));
  std::string f = FileBytes(path);
  // The blocks before the picture take 372 bytes, the last being 120 bytes from offset 252. The
  // size is checked first because the lines below index straight into the string.
  ASSERT_GT(f.size(), 372u);
  EXPECT_EQ(f.substr(0, 17), std::string("\x10") + "Terrova Map File");
  EXPECT_EQ(terrova::LoadLE<Integer>(&f[52]), 22334491);
  EXPECT_EQ(terrova::LoadLE<Integer>(&f[56]), 1000);
  // A length byte of 10 and then the text. The literal is split because B is a hex digit and would
  // otherwise be drawn into the \x escape.
  EXPECT_EQ(f.substr(60, 11), std::string("\x0A") + "Brightfold");
  // At most 20 characters can follow offset 111 before the next field: 111 + 1 + 20 = 132.
  EXPECT_LE(Byte(f[111]), 20);
  for (Integer i = 0; i < 6; ++i) EXPECT_EQ(terrova::LoadLE<Integer>(&f[132 + 4 * i]), -999);
  // The filler is the character '0', not a zero byte. The block starts at 156, and its first
  // double follows these 16 characters at 172.
  EXPECT_EQ(f.substr(156, 16), std::string(16, '0'));
  // Positions are stored in seconds of arc: -12.5 degrees gives -45000, and 41.25 degrees gives
  // 148500.
  EXPECT_DOUBLE_EQ(terrova::LoadLE<Double>(&f[156 + 16]), -12.5 * 3600);
  EXPECT_DOUBLE_EQ(terrova::LoadLE<Double>(&f[156 + 24]), 41.25 * 3600);
  EXPECT_DOUBLE_EQ(terrova::LoadLE<Double>(&f[156 + 32]), 3.0);
  // One unit in the file is 1500 earth units, so 4500 becomes 3 and 3000 becomes 2. The Y value is
  // negative because rows run south.
  EXPECT_DOUBLE_EQ(terrova::LoadLE<Double>(&f[156 + 40]), -2.0);
  EXPECT_EQ(f.substr(156 + 48, 48), std::string(48, '0'));
  // Six slots of 20 bytes, each a byte of value 1 followed by nineteen '0' characters.
  for (Integer i = 0; i < 120; ++i) EXPECT_EQ(f[252 + i], i % 20 == 0 ? '\x01' : '0') << i;
  EXPECT_EQ(f.substr(372, 2), "BM");

  auto* back = new TTerrovaMapObject(store);
  back->SetMAPFileName(path);
  ASSERT_TRUE(back->IsTextureOK());
  EXPECT_EQ(back->GetCentroid(), o->GetCentroid());
  EXPECT_EQ(back->EarthUnitsPerXPixel(), 4500);
  EXPECT_EQ(back->EarthUnitsPerYPixel(), 3000);
  for (Integer y = 0; y < 3; ++y)
    for (Integer x = 0; x < 5; ++x) EXPECT_EQ(TexColor(back->GetTexture(), x, y), BmpPixel(x, y));
  EXPECT_TRUE(msgs.texts.empty());

  // ImageMagick reads the body as the same BMP.
  if (std::system("command -v identify > /dev/null 2>&1") != 0) {
    // On a build server the missing tool counts as a failure; elsewhere the test is skipped from
    // here, after the layout and round trip have been checked.
    EXPECT_EQ(std::getenv("CI"), nullptr) << "identify (package imagemagick) is missing";
    GTEST_SKIP() << "identify (package imagemagick) is not installed";
  }
  std::string body = WriteTemp("body.bmp", f.substr(372));
  // Error output is merged into the same pipe, so a complaint from the tool ends up in the line
  // that the failing checks print.
  std::string cmd = "identify -format '%m %w %h %[pixel:p{3,1}]' '" + body + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[256] = {};
  ASSERT_NE(fgets(line, sizeof line, p), nullptr);
  pclose(p);
  TColor c = BmpPixel(3, 1);
  char want[64];
  // The text starts at the bracket and stops before the closing one, so it matches with or without
  // an alpha value. Red is the low byte of a TColor.
  std::snprintf(want, sizeof want, "(%d,%d,%d", Integer(c & 0xFF), Integer((c >> 8) & 0xFF), Integer((c >> 16) & 0xFF));
  std::string got = line;
  EXPECT_EQ(got.substr(0, 3), "BMP") << got;
  EXPECT_NE(got.find(" 5 3 "), std::string::npos) << got;
  EXPECT_NE(got.find(want), std::string::npos) << got;
}

TEST_F(MapObjects, MapFileChecksOnlyItsMagic) {
  auto* o = new TBitmapObject(store);
  o->SetMAPFileName(bmp);
  std::string path = TempFile("m.jmf");
  o->SaveAsMapFile(path);
  std::string good = FileBytes(path);
  // Three header fields are changed at once while the number at offset 52 is kept, and the file
  // must still load without a message.
  std::string other = good;
  other[5] = 'X';                                // title
  terrova::StoreLE<Integer>(&other[56], 7);       // version
  other[61] = 'Z';                                // maker
  auto* accepted = new TTerrovaMapObject(store);
  accepted->SetMAPFileName(WriteTemp("other.jmf", other));
  EXPECT_TRUE(accepted->IsTextureOK());
  EXPECT_TRUE(msgs.texts.empty());
  // Each entry spoils one thing: a bit of the number at 52, the length (300 is short of 372), the
  // picture, the X resolution at 188, where 1e300 is beyond an Integer, or the longitude at 172.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"wrong magic", [&] { std::string s = good; s[52] ^= 1; return s; }()},
      {"no room for the blocks", good.substr(0, 300)},
      {"a body that is no BMP", good.substr(0, 372) + "not a picture"},
      {"a resolution that does not fit", [&] { std::string s = good; terrova::StoreLE<Double>(&s[156 + 32], 1e300); return s; }()},
      {"a position that is not a number", [&] { std::string s = good; terrova::StoreLE<Double>(&s[156 + 16], NAN); return s; }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    msgs.texts.clear();
    auto* m = new TTerrovaMapObject(store);
    std::string name = WriteTemp("bad.jmf", c.bytes);
    m->SetMAPFileName(name);
    // Setting the name has already tried to load the file, so this is a further attempt. That is
    // why the last message is checked and not their number.
    EXPECT_FALSE(m->LoadMAPFile());
    ASSERT_FALSE(msgs.texts.empty());
    // The text is compared letter for letter, so any change to the message has to be made here
    // too.
    EXPECT_EQ(msgs.texts.back(), name + " Is Unsuppored Terrova Map File Format");
    EXPECT_EQ(msgs.kinds.back(), MSG_KIND_ERROR);
  }
  // A failed save keeps nothing half written.
  EXPECT_ANY_THROW(o->SaveAsMapFile(TempFile("no/such/folder/x.jmf")));
}

}  // namespace
