/*
 * Checks presenters, the objects that draw map objects in a given style, from their place in a
 * store to the calls they make on a canvas. The store tests cover ids, names, copying and the
 * stream layouts of several file versions, and every registered class is sent through both its
 * binary and its XML form. The drawing tests share a fixture whose canvas records each call by
 * name and arguments, so results are compared as device coordinates around a projected point. Most
 * expected sizes are halves of the shape size, cut to whole pixels. Presenters made in a store are
 * left to it, while those a store refuses have to be deleted by the test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "GIS_KernelServices.h"
#include "GIS_PresentersShapes.h"
#include "Graphics.h"
#include "GisTestView.h"

namespace {


// Every registered presenter class.
const char* const kPresenterClasses[] = {
    "TCustomDrawPresenter", "TCustomDrawBrushPresenter", "TCustomDrawBrush32Presenter", "TUserDrawBrushPresenter",
    "TUserDrawBrush32Presenter", "TPointPresenter", "TBasePolyPresenter", "TPolyPresenter", "TPolygonPresenter",
    "TPolylinePresenter", "TPoly32Presenter", "TPolygon32Presenter", "TPolyline32Presenter", "TDotPresenter",
    "TCirclePresenter", "TSquarePresenter", "TRoundSquarePresenter", "TOvalPresenter", "TRectPresenter",
    "TRoundRectPresenter", "TDiamondPresenter", "TExagonPresenter", "TTriangleUpPresenter", "TTriangleDownPresenter",
    "TTriangleRightPresenter", "TTriangleLeftPresenter", "TCircleTPresenter", "TSquareTPresenter",
    "TRoundSquareTPresenter", "TOvalTPresenter", "TRectTPresenter", "TRoundRectTPresenter", "TDiamondTPresenter",
    "TExagonTPresenter", "TTriangleUpTPresenter", "TTriangleDownTPresenter", "TTriangleRightTPresenter",
    "TTriangleLeftTPresenter", "TLinkImagePresenter", "TImagePresenter", "TPolygonThematicPresenter"};

TEST(PresenterStore, IdRules) {
  TTestView view;
  TEarthLayer* layer = view.Layers()->AddNew();
  TEarthPresenterStore* s = layer->Presenters();
  // New presenters take ids in order of creation, whatever their class.
  auto* a = new TPolyPresenter(s);
  auto* b = new TPolyPresenter(s);
  auto* c = new TPointPresenter(s);
  EXPECT_EQ(a->PresenterID(), 1);
  EXPECT_EQ(b->PresenterID(), 2);
  EXPECT_EQ(c->PresenterID(), 3);
  // The global store holds -2 and -1: a new id there is 1.
  TEarthPresenterStore* g = view.GlobalPresenters();
  ASSERT_EQ(g->Count(), 2);
  EXPECT_EQ(g->Presenters(0)->ClassName(), "TPointPresenter");
  EXPECT_EQ(g->Presenters(0)->PresenterID(), GLOBAL_POINT_PRESENTER);
  EXPECT_EQ(g->Presenters(1)->ClassName(), "TPolyPresenter");
  EXPECT_EQ(g->Presenters(1)->PresenterID(), GLOBAL_POLY_PRESENTER);
  auto* inGlobal = new TPolyPresenter(g);
  EXPECT_EQ(inGlobal->PresenterID(), 1);
  delete inGlobal;  // leaves its store
  EXPECT_EQ(g->Count(), 2);
  // A taken id is refused: the creator keeps the presenter, which has no parent.
  auto* dup = new TPolyPresenter(s, 2);
  EXPECT_EQ(dup->Parent(), nullptr);
  EXPECT_EQ(s->Count(), 3);
  delete dup;
  // The second argument lets the search go on to the global presenters, which is the only place
  // where id -1 exists. FindPresenter on the layer reaches them too.
  EXPECT_EQ(s->ByID(-1, true), g->Presenters(0));
  EXPECT_EQ(s->ByID(-1, false), nullptr);
  EXPECT_EQ(layer->FindPresenter(-2), g->Presenters(1));
  // SetName strips the blanks, and ByName ignores case. With its second argument true, a name not
  // found in the layer is looked up among the global presenters.
  c->SetName("My Point  Presenter");
  EXPECT_EQ(c->Name(), "MyPointPresenter");
  EXPECT_EQ(s->ByName("mypointpresenter", false), c);
  EXPECT_EQ(s->ByName("PointPresenter", true), g->Presenters(0));
  // Moving index 2 to 0 renumbers the ids to the new order.
  s->Move(2, 0);
  EXPECT_EQ(s->Presenters(0), c);
  EXPECT_EQ(c->PresenterID(), 1);
  EXPECT_EQ(a->PresenterID(), 2);
  EXPECT_EQ(b->PresenterID(), 3);
  // With three presenters the last valid index is 2.
  s->Move(0, 3);  // out of range: nothing
  EXPECT_EQ(s->Presenters(0), c);
  // A clone into a store that holds its id stays outside the list.
  TEarthPresenter* clone = c->Clone(s);
  EXPECT_EQ(clone->Parent(), nullptr);
  delete clone;
  TEarthPresenterStore other(layer);
  // Delete takes b out of the list without freeing it. It stays usable with its id 3 for the two
  // Assign calls below, and the test frees it at the end.
  s->Delete(b);
  EXPECT_EQ(s->Count(), 2);
  other.Assign(s);
  EXPECT_EQ(other.Count(), 2);
  EXPECT_EQ(other.Presenters(0)->PresenterID(), 1);
  // The other store holds ids 1 and 2 at this point, so the copy with id 3 fits in.
  other.Assign(b);  // a single presenter: a copy is added
  EXPECT_EQ(other.Count(), 3);
  other.Assign(b);  // its id is taken now: the copy is dropped
  EXPECT_EQ(other.Count(), 3);
  delete b;
}

namespace {
// A poly presenter that counts the live ones of its class.
class TCountedPresenter : public TPolyPresenter {
  TR_CLASS(TCountedPresenter, TPolyPresenter)
  explicit TCountedPresenter(TEarthPresenterStore* store, Integer id = 0) : TPolyPresenter(store, id) { ++Live; }
  ~TCountedPresenter() override { --Live; }
  // The count is shared by the whole class, so it returns to 0 only when every instance, clones
  // included, has been destroyed.
  static inline int Live = 0;
};
TR_CLASS_IMPL(TCountedPresenter) {}
}  // namespace

// The clones a store refuses (their id is taken there) are freed.
TEST(PresenterStore, AssignFreesTheClonesItRefuses) {
  TTestView view;
  TEarthLayer* layer = view.Layers()->AddNew();
  {
    // Both stores sit in an inner block so that their destructors have run before the final count
    // is taken.
    TEarthPresenterStore source(layer), target(layer);
    auto* a = new TCountedPresenter(&source);
    auto* b = new TCountedPresenter(&source);
    // SetPresenterID does not refuse an id that is already taken, which is how two equal ids get
    // into one store here.
    b->SetPresenterID(a->PresenterID());  // two of one id, as a stream may give them
    target.Assign(&source);
    EXPECT_EQ(target.Count(), 1);
    // Two originals and the one accepted clone make three; a refused clone left alive would make
    // it four.
    EXPECT_EQ(TCountedPresenter::Live, 3);
    // The single clone made here has id 1, which the target already holds, so neither the store
    // nor the live count changes.
    target.Assign(a);
    EXPECT_EQ(target.Count(), 1);
    EXPECT_EQ(TCountedPresenter::Live, 3);
  }
  EXPECT_EQ(TCountedPresenter::Live, 0);
}

// The presenter body of each stream version.
TEST(PresenterStore, VersionBranches) {
  TTestView view;
  TEarthLayer* layer = view.Layers()->AddNew();
  TEarthPresenterStore* s = layer->Presenters();
  auto* p = new TPolyPresenter(s);
  p->SetTitleOffset(7);
  p->SetName("Roads");
  TMemoryStream m;
  {
    // The version setting and the writer are confined to this block, so both are gone before the
    // older layouts are tried.
    TFileVersion v(4098);
    TEarthStreamWriter w(&m);
    s->WriteProperties(&w);
  }
  std::string b4098(m.Bytes());
  // Rebuild the body as older versions held it: no markers, and the title offset as each version kept it.
  auto i32 = [](Integer v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  // Colour and style come first. Before 1024 a single byte of width follows, 6 bytes in all; from
  // 1024 on it is a four-byte width and a unit byte, 10 in all.
  auto pen = [&](Word version) {
    std::string r = i32(0) + std::string(1, psSolid);
    return version < 1024 ? r + std::string(1, 1) : r + i32(1) + std::string(1, char(euPixel));
  };
  // The brush grows from 5 to 9 bytes at version 1029, when a second 32-bit value joins the first
  // ahead of the style.
  auto brush = [&](Word version) { return i32(0) + (version < 1029 ? "" : i32(0)) + std::string(1, gbsSolid); };
  // The explicit length keeps the zero bytes, which would otherwise end the literal. The length
  // byte of the font name stands in a literal of its own, because the A of Arial is a hex digit
  // and would be read as part of the escape.
  auto font = i32(0) + std::string(1, char(euPixel)) + std::string("\x09\x00\x00\x00\x00", 5) + "\x05" "Arial";
  struct Case {
    Word version;
    std::string offset;
    Integer expect;
  };
  // The versions sit on both sides of each change: 768 has no title offset and reads back as 0,
  // 769 to 1023 hold it in one byte, and from 1024 it takes four.
  const Case cases[] = {{768, "", 0}, {769, std::string(1, 7), 7}, {1023, std::string(1, 7), 7}, {1024, i32(7), 7}, {4097, i32(7), 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // One presenter: the count, the class name behind its length (0x0E is 14 characters), the id
    // 5, the offset, the name, one more byte, and then font, pen and brush.
    std::string body = i32(1) + std::string("\x0ETPolyPresenter") + i32(5) + c.offset + "\x05Roads" + std::string(1, 1) + font +
                       pen(c.version) + brush(c.version);
    TEarthPresenterStore back(layer);
    TMemoryStream in;
    in.WriteBuffer(body.data(), Integer(body.size()));
    in.SetPosition(0);
    TFileVersion v(c.version);
    TEarthStreamReader r(&in);
    back.ReadProperties(&r);
    // The read must use up the whole body. A pen or brush read at the wrong width would leave
    // bytes over or run out, even if the fields checked below came out right.
    EXPECT_EQ(in.Position(), in.Size());
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.Presenters(0)->PresenterID(), 5);
    EXPECT_EQ(back.Presenters(0)->TitleOffset(), c.expect);
    EXPECT_EQ(back.Presenters(0)->Name(), "Roads");
  }
  // An unknown class stops the read with the presenters before it kept.
  std::string bad = i32(1) + i32(2) + std::string("\x0ETPolyPresenter") + b4098.substr(4 + 4 + 15);
  (void)bad;
  TEarthPresenterStore back(layer);
  TMemoryStream in;
  // In this version two 32-bit values stand before the class name, where the older bodies above
  // have one. The name TNop has four characters and belongs to no registered class.
  std::string unknown = i32(1) + i32(1) + "\x04TNop";
  in.WriteBuffer(unknown.data(), Integer(unknown.size()));
  in.SetPosition(0);
  TFileVersion v(4098);
  TEarthStreamReader r(&in);
  EXPECT_THROW(back.ReadProperties(&r), EClassNotFound);
}

// Every presenter class: binary body and element read back to the same bytes and text.
TEST(Presenters, RoundTripsOfEveryClass) {
  // The version stays in force for the whole test, so every body is written and read in the same
  // layout.
  TFileVersion v(4098);
  TTestView view;
  TEarthLayer* layer = view.Layers()->AddNew();
  // The process id in the name keeps test runs that overlap from sharing a directory.
  auto dir = std::filesystem::temp_directory_path() / ("presenters_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  TGXML_Document doc;
  auto* all = new TGXML_Element();
  doc.Root()->AddElement("Presenters", all);
  for (const char* name : kPresenterClasses) {
    SCOPED_TRACE(name);
    TEarthPresenter* p = terrova::CreatePresenter(terrova::GisFindClass(name), layer->Presenters(), 0);
    ASSERT_NE(p, nullptr);
    // The settings are there so that something can be lost: a field that is not written, or not
    // read, would come back different and change the bytes or the text.
    p->SetTitleOffset(4);
    p->SetTitleAlignment(TTitleAlignment::taBottomRight);
    p->SetHidden(true);
    // Cast gives null for a presenter of another kind, so each group of settings reaches only the
    // classes that have them.
    if (auto* d = Cast<TCustomDrawPresenter>(p)) {
      d->SetShapeUnit(euKilometer);
      d->SetShapeSizeX(25);
      d->SetShapeSizeY(15);
      d->SetMaxPixelsSizeX(40);
    }
    if (auto* pp = Cast<TPointPresenter>(p)) {
      pp->SetPointType(ppTriangleLeft);
      pp->SetSymbolIndex(65);
      pp->PointFont()->SetFontName("Courier");
    }
    std::string bytes = Body(p);
    TEarthPresenter* back = terrova::CreatePresenter(p->ClassType(), layer->Presenters(), 0);
    EXPECT_TRUE(ReadBody(back, bytes));
    // Writing the copy again and comparing the bytes covers every streamed field at once, with no
    // list of fields to keep up to date.
    EXPECT_EQ(Body(back), bytes);
    std::unique_ptr<TGXML_Element> e(p->SaveEnvironment());
    TEarthPresenter* fromXML = terrova::CreatePresenter(p->ClassType(), layer->Presenters(), 0);
    fromXML->LoadEnvironment(e.get());
    // The element is checked in the same way, saved, loaded and saved again. The binary body of
    // the loaded presenter must match too, so the two forms have to carry the same settings.
    std::unique_ptr<TGXML_Element> again(fromXML->SaveEnvironment());
    EXPECT_EQ(again->Text(), e->Text());
    EXPECT_EQ(Body(fromXML), bytes);
    // The unique_ptr gives up the element here because it becomes part of the document, which is
    // written out after the loop.
    all->AddElement("Presenter", e.release());
  }
  std::string file = (dir / "presenters.xml").string();
  doc.SaveToFile(file);
  // The saved file must be well formed for xmllint. Where the tool is missing the check is
  // skipped, unless the CI variable is set, in which case its absence is a failure.
  if (HaveXmllint()) EXPECT_EQ(std::system(("xmllint --noout '" + file + "'").c_str()), 0);
  else EXPECT_EQ(std::getenv("CI"), nullptr) << "xmllint is missing";
  std::filesystem::remove_all(dir);
}

TEST(Presenters, DisplayNames) {
  TTestView view;
  TEarthPresenterStore* s = view.Layers()->AddNew()->Presenters();
  struct Case {
    const char* cls;
    const char* printable;
    const char* name;
  };
  // The printable name and the default name do not simply follow the class. Point-like shapes
  // report TPointPresenter, both image classes share the name LinkImagePresenter, and the thematic
  // class keeps its leading T. The lower-case b in TbasePolyPresenter is expected exactly as
  // written.
  const Case cases[] = {{"TCustomDrawPresenter", "TPointPresenter", "PointPresenter"},
                        {"TPointPresenter", "TPointPresenter", "PointPresenter"},
                        {"TBasePolyPresenter", "TbasePolyPresenter", "BasePolyPresenter"},
                        {"TPolyPresenter", "TPolyPresenter", "PolyPresenter"},
                        {"TPolygonPresenter", "TPolygonPresenter", "PolygonPresenter"},
                        {"TPolylinePresenter", "TPolylinePresenter", "PolylinePresenter"},
                        {"TPoly32Presenter", "TPoly32Presenter", "Poly32Presenter"},
                        {"TPolygon32Presenter", "TPolygon32Presenter", "Polygon32Presenter"},
                        {"TPolyline32Presenter", "TPolyline32Presenter", "Polyline32Presenter"},
                        {"TSquareTPresenter", "TPointPresenter", "PointPresenter"},
                        {"TLinkImagePresenter", "TPointPresenter", "LinkImagePresenter"},
                        {"TImagePresenter", "TPointPresenter", "LinkImagePresenter"},
                        {"TPolygonThematicPresenter", "TPolygonThematicPresenter", "TPolygonThematicPresenter"}};
  for (const Case& c : cases) {
    TEarthPresenter* p = terrova::CreatePresenter(terrova::GisFindClass(c.cls), s, 0);
    EXPECT_EQ(p->PrintableClassName(), c.printable) << c.cls;
    EXPECT_EQ(p->Name(), c.name) << c.cls;
  }
}

struct PresenterView : ::testing::Test {
  TTestView view;
  TEarthLayer* layer = view.Layers()->AddNew();
  TEarthObjectStore* store = layer->Objects();
  TPointLL centre{0, 0, 0};
  void Draw(TEarthPresenter* p, TEarthObject* o) {
    // The recorded calls are cleared before each draw, so the counts and coordinates a test reads
    // belong to its latest Draw alone.
    view.canvas->calls.clear();
    p->RenderObject(&view, o, o->State());
  }
};

TEST_F(PresenterView, CircleSizes) {
  auto* p = new TPointPresenter(layer->Presenters());
  TGeoDataObject* o = view.Object(store, {centre});
  TPoint c;
  ASSERT_TRUE(view.P()->PointLLToXY(centre, c));
  Draw(p, o);
  auto e = view.canvas->Of("ellipse");
  ASSERT_EQ(e.size(), 1u);
  // The default size is 30 pixels, so the circle reaches 15 to each side of the point.
  EXPECT_EQ(e[0].a, (std::vector<Integer>{c.X - 15, c.Y - 15, c.X + 15, c.Y + 15}));
  // The limit cuts the 30 pixels to 10, which leaves a radius of 5.
  p->SetMaxPixelsSize(10);
  Draw(p, o);
  EXPECT_EQ(view.canvas->Of("ellipse")[0].a[2] - c.X, 5);
  // A limit of 0 means none; otherwise the size in kilometres set next would still be cut to 10
  // pixels.
  p->SetMaxPixelsSize(0);
  p->SetShapeUnit(euKilometer);
  p->SetShapeSize(100);
  view.P()->SetAltitude(20000);
  ASSERT_TRUE(view.P()->PointLLToXY(centre, c));
  Draw(p, o);
  Integer r1 = view.canvas->Of("ellipse")[0].a[2] - c.X;
  EXPECT_EQ(r1, view.canvas->ScaleUnitsToDevice(100, euKilometer) / 2);
  view.P()->SetAltitude(10000);
  // Half the altitude doubles the scale and so the radius. One pixel of slack is needed because
  // the first radius was already cut to a whole number. The centre is projected again after each
  // change of altitude.
  ASSERT_TRUE(view.P()->PointLLToXY(centre, c));
  Draw(p, o);
  EXPECT_NEAR(view.canvas->Of("ellipse")[0].a[2] - c.X, 2 * r1, 1);
}

TEST_F(PresenterView, NoPointsDrawsAtTheCentroidWithoutBoxes) {
  auto* p = new TPointPresenter(layer->Presenters());
  // An object without points still gets one symbol, at its centroid, but a selection box is drawn
  // only for points that exist.
  TGeoDataObject* o = view.Object(store, {});
  o->SetSelected(true);
  Draw(p, o);
  EXPECT_EQ(view.canvas->Of("ellipse").size(), 1u);
  EXPECT_EQ(view.canvas->Of("polyline").size(), 0u);  // no selection box
  TGeoDataObject* two = view.Object(store, {centre, PointLL(GU_DEGREE, 0)});
  two->SetSelected(true);
  Draw(p, two);
  EXPECT_EQ(view.canvas->Of("ellipse").size(), 2u);
  auto boxes = view.canvas->Of("polyline");
  ASSERT_EQ(boxes.size(), 2u);
  TPoint c;
  view.P()->PointLLToXY(centre, c);
  EXPECT_EQ(boxes[0].a[0], c.X - 15 - 1);  // half-width plus the one pixel outside
  EXPECT_EQ(boxes[0].a[1], c.Y - 15 - 1);
}

TEST_F(PresenterView, SymbolKinds) {
  auto* p = new TPointPresenter(layer->Presenters());
  TGeoDataObject* o = view.Object(store, {centre});
  TPoint c;
  view.P()->PointLLToXY(centre, c);
  // Half the default size of 30, used on both axes.
  Integer x = c.X, y = c.Y, r = 15;
  struct Case {
    TPointPresenterType type;
    const char* op;
    std::vector<Integer> args;
  };
  const Case cases[] = {
      {ppSquare, "rectangle", {x - r, y - r, x + r, y + r}},
      {ppDiamond, "polygon", {x, y - r, x + r, y, x, y + r, x - r, y}},
      {ppTriangleUp, "polygon", {x + r, y + r, x, y - r, x - r, y + r}},
      {ppTriangleDown, "polygon", {x - r, y - r, x, y + r, x + r, y - r}},
      {ppTriangleLeft, "polygon", {x + r, y + r, x - r, y, x + r, y - r}},
      {ppTriangleRight, "polygon", {x - r, y - r, x + r, y, x - r, y + r}},
      {ppDot, "pixel", {x, y, 0}},
  };
  // Vertices are compared in order as well as by position, so a polygon drawn from another
  // starting corner would fail.
  for (const Case& k : cases) {
    p->SetPointType(k.type);
    Draw(p, o);
    auto calls = view.canvas->Of(k.op);
    ASSERT_EQ(calls.size(), 1u) << k.op;
    EXPECT_EQ(calls[0].a, k.args) << int(k.type);
  }
  p->SetPointType(ppNone);
  Draw(p, o);
  EXPECT_TRUE(view.canvas->Of("polygon").empty() && view.canvas->Of("ellipse").empty());
  // A font symbol turned by 90 degrees stays centred on the point (8 x 12 extent).
  p->SetPointType(ppFontSymbol);
  // 0x141 & 0xFF is 0x41, the letter A.
  p->SetSymbolIndex(0x141);  // the low byte is the character
  p->PointFont()->SetFontAngle(900);
  Draw(p, o);
  auto t = view.canvas->Of("text");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].text, "A");
  // Unturned, the 8 x 12 text would start at (x - 4, y - 6). A quarter turn swaps the half
  // extents, so it starts at (x - 6, y + 4) and still has its middle on the point.
  EXPECT_EQ(t[0].a, (std::vector<Integer>{x - 6, y + 4}));
  LOGFONT lf;
  ASSERT_TRUE(GetLogFont(HFONT(p->PointFont()->AttributeHandle()), lf));
  // LOGFONT gives the escapement in tenths of a degree, so 900 is the quarter turn set above.
  EXPECT_EQ(lf.lfEscapement, 900);
}

TEST_F(PresenterView, ImagesAndMissingImages) {
  auto dir = std::filesystem::temp_directory_path() / ("presenter_images_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  TBitmap bmp;
  bmp.SetSize(40, 20);
  std::string file = (dir / "sym.bmp").string();
  bmp.SaveToFile(file);
  auto* p = new TPointPresenter(layer->Presenters());
  p->SetPointType(ppImage);
  p->SetImageName(file);
  TGeoDataObject* o = view.Object(store, {centre});
  TPoint c;
  view.P()->PointLLToXY(centre, c);
  Draw(p, o);
  auto s = view.canvas->Of("stretch");
  ASSERT_EQ(s.size(), 1u);
  // The picture keeps its proportions: 40 x 20 scaled to a width of 30 is 15 high, and the half of
  // 7.5 becomes 8 on either side.
  EXPECT_EQ(s[0].a, (std::vector<Integer>{c.X - 15, c.Y - 8, c.X + 15, c.Y + 8}));  // 30 x 16
  // A missing file keeps the name, loads nothing and tells the host; nothing is drawn.
  struct Sink {
    std::vector<Integer> kinds;
    void Msg(TObject*, const AnsiString&, Integer k) { kinds.push_back(k); }
  } sink;
  // The optional allows the handler to be removed before the test ends. The sink is declared first
  // because the handler keeps its address.
  std::optional<TMsgToIDEHandlerScope> hook(std::in_place, TMsgToIDEEvent::Bind<&Sink::Msg>(&sink));
  std::string missing = (dir / "none.bmp").string();
  p->SetImageName(missing);
  EXPECT_EQ(p->ImageName(), missing);
  EXPECT_EQ(p->Picture(), nullptr);
  Draw(p, o);
  EXPECT_TRUE(view.canvas->Of("stretch").empty());
  // A name read from a body loads on first draw.
  std::string body = Body(p);
  auto* q = new TPointPresenter(layer->Presenters());
  EXPECT_TRUE(ReadBody(q, body));
  EXPECT_EQ(q->ImageName(), missing);
  // Reading the body only takes over the name; the attempt to load the file, and the message about
  // it, come with this draw.
  Draw(q, o);
  hook.reset();
  // Exactly two errors: one from setting the missing name on p, one from the first draw of q.
  // Drawing p afterwards does not report the file again.
  EXPECT_EQ(sink.kinds, (std::vector<Integer>{MSG_KIND_ERROR, MSG_KIND_ERROR}));
  std::filesystem::remove_all(dir);
}

TEST_F(PresenterView, PointSizeLimitInTheBody) {
  TFileVersion v(4098);
  auto* p = new TPointPresenter(layer->Presenters());
  p->SetShapeSize(30);
  p->SetMaxPixelsSize(12);
  std::string bytes = Body(p);
  auto* other = new TPointPresenter(layer->Presenters());
  std::string tail = Body(other);
  // The point part: marker, type, unit, then -30 and 12.
  Integer neg = -30, max = 12;
  // The size is stored negated when a limit follows it, so -30 and 12 must stand next to each
  // other in the body.
  std::string expect = std::string(reinterpret_cast<const char*>(&neg), 4) + std::string(reinterpret_cast<const char*>(&max), 4);
  EXPECT_NE(bytes.find(expect), std::string::npos);
  auto* back = new TPointPresenter(layer->Presenters());
  // The limit is cleared first so that the 12 found afterwards can only have come from the body.
  back->SetMaxPixelsSize(0);
  EXPECT_TRUE(ReadBody(back, bytes));
  EXPECT_EQ(back->ShapeSize(), 30);
  EXPECT_EQ(back->MaxPixelsSize(), 12);
  // A limit with a size that is not positive still reads back.
  p->SetShapeSize(0);
  EXPECT_TRUE(ReadBody(back, Body(p)));
  EXPECT_EQ(back->ShapeSize(), 0);
  EXPECT_EQ(back->MaxPixelsSize(), 12);
}

TEST_F(PresenterView, PolyPresenters) {
  TFileVersion v(4098);
  auto* polygon = new TPolygonPresenter(layer->Presenters());
  auto* polyline = new TPolylinePresenter(layer->Presenters());
  TGeoDataObject* o = view.Object(store, {centre, PointLL(GU_DEGREE, 0), PointLL(GU_DEGREE, GU_DEGREE)});
  EXPECT_FALSE(o->Closed());
  // Drawing sets the object's Closed state to suit the presenter, so the order of these draws
  // matters: the polygon closes the object and the polyline opens it again.
  Draw(polygon, o);
  EXPECT_TRUE(o->Closed());  // a lasting change of the object
  EXPECT_EQ(view.canvas->Of("polygon").size(), 1u);
  Draw(polyline, o);
  EXPECT_FALSE(o->Closed());
  EXPECT_EQ(view.canvas->Of("polyline").size(), 1u);
  // Selected: a second pass in the selection pen.
  o->SetSelected(true);
  Draw(polyline, o);
  EXPECT_EQ(view.canvas->Of("polyline").size(), 2u);
  // The polyline streams no brush record (13 bytes of a brush).
  EXPECT_EQ(Body(polygon).size() - Body(polyline).size(), 13u + (polygon->Name().size() - polyline->Name().size()));
  auto* p32 = new TPolygon32Presenter(layer->Presenters());
  // The selection is taken off so that the 32-bit polygon is drawn in a single pass.
  o->SetSelected(false);
  Draw(p32, o);
  EXPECT_EQ(view.canvas->Of("polygon32").size(), 1u);
  // Objects that are not vector objects are ignored.
  auto* plain = new TEarthObject(store);
  Draw(polygon, plain);
  EXPECT_TRUE(view.canvas->calls.empty());
}

TEST_F(PresenterView, FindMatch) {
  auto* a = new TPointPresenter(layer->Presenters());
  auto* b = new TPointPresenter(layer->Presenters());
  b->SetPointType(ppSquare);
  auto* poly = new TPolyPresenter(layer->Presenters());
  auto* gon = new TPolygonPresenter(layer->Presenters());
  TEarthPresenterStore* s = layer->Presenters();
  // The result is the id of the matching presenter, or 0 when there is none. A null pen, brush or
  // font does not stand in the way of a match.
  EXPECT_EQ(TPointPresenter::FindMatch(s, nullptr, nullptr, nullptr, nullptr, ppSquare, euPixel, 30, ""), b->PresenterID());
  EXPECT_EQ(TPointPresenter::FindMatch(s, nullptr, nullptr, nullptr, nullptr, ppCircle, euPixel, 30, ""), a->PresenterID());
  // Sizes must agree exactly: 31 does not match the 30 of either point presenter.
  EXPECT_EQ(TPointPresenter::FindMatch(s, nullptr, nullptr, nullptr, nullptr, ppCircle, euPixel, 31, ""), 0);
  TEarthPen red(nullptr);
  red.SetPenColor(0x0000FF);
  EXPECT_EQ(TPointPresenter::FindMatch(s, &red, nullptr, nullptr, nullptr, ppCircle, euPixel, 30, ""), 0);
  // A search through the base class also takes derived presenters, so the polygon is found by its
  // brush although the poly presenter comes before it.
  EXPECT_EQ(TBasePolyPresenter::FindMatch(s, nullptr, gon->PolyBrush(), nullptr), gon->PresenterID());
  EXPECT_EQ(TPolyPresenter::FindMatch(s, nullptr, nullptr, nullptr), poly->PresenterID());
  EXPECT_EQ(TPolyPresenter::FindMatch(s, nullptr, gon->PolyBrush(), nullptr), 0);  // a polygon is no poly presenter
  // No 32-bit poly presenter was added to this store, and the ordinary one does not count as one.
  EXPECT_EQ(TPoly32Presenter::FindMatch(s, nullptr, nullptr, nullptr), 0);
}

TEST_F(PresenterView, ShapeTable) {
  TGeoDataObject* o = view.Object(store, {centre});
  TPoint c;
  view.P()->PointLLToXY(centre, c);
  // The halves are cut to whole pixels: 15 / 2 is 7 and 9 / 2 is 4. The hexagon's inner corners
  // lie at 7 / 2, which is 3. Circles and squares take the X size for both axes and ignore the Y
  // size.
  Integer x = c.X, y = c.Y, ox = 7, oy = 4;  // sizes 14 x 8 (15 x 9 truncate alike)
  struct Case {
    const char* cls;
    const char* op;
    std::vector<Integer> args;
  };
  const Case cases[] = {
      {"TCirclePresenter", "circle", {x, y, ox}},
      {"TSquarePresenter", "rectangle", {x - ox, y - ox, x + ox, y + ox}},
      {"TRoundSquarePresenter", "roundrect", {x - ox, y - ox, x + ox, y + ox, ox, ox}},
      {"TOvalPresenter", "ellipse", {x - ox, y - oy, x + ox, y + oy}},
      {"TRectPresenter", "rectangle", {x - ox, y - oy, x + ox, y + oy}},
      {"TRoundRectPresenter", "roundrect", {x - ox, y - oy, x + ox, y + oy, ox, oy}},
      {"TDiamondPresenter", "polygon", {x, y - oy, x + ox, y, x, y + oy, x - ox, y}},
      {"TExagonPresenter", "polygon", {x - ox, y, x - 3, y - oy, x + 3, y - oy, x + ox, y, x + 3, y + oy, x - 3, y + oy}},
      {"TTriangleUpPresenter", "polygon", {x + ox, y + oy, x, y - oy, x - ox, y + oy}},
      {"TTriangleDownPresenter", "polygon", {x - ox, y - oy, x, y + oy, x + ox, y - oy}},
      {"TTriangleRightPresenter", "polygon", {x - ox, y - oy, x + ox, y, x - ox, y + oy}},
      {"TTriangleLeftPresenter", "polygon", {x + ox, y + oy, x - ox, y, x + ox, y - oy}},
      {"TCircleTPresenter", "circle32", {x, y, ox}},
      {"TSquareTPresenter", "rectangle32", {x - ox, y - ox, x + ox, y + ox}},
      {"TRoundSquareTPresenter", "roundrect32", {x - ox, y - ox, x + ox, y + ox}},
      {"TOvalTPresenter", "ellipse32", {x - ox, y - oy, x + ox, y + oy}},
      {"TRectTPresenter", "rectangle32", {x - ox, y - oy, x + ox, y + oy}},
      {"TRoundRectTPresenter", "roundrect32", {x - ox, y - oy, x + ox, y + oy}},
      {"TDiamondTPresenter", "polygon32", {x, y - oy, x + ox, y, x, y + oy, x - ox, y}},
      {"TExagonTPresenter", "polygon32", {x - ox, y, x - 3, y - oy, x + 3, y - oy, x + ox, y, x + 3, y + oy, x - 3, y + oy}},
      {"TTriangleUpTPresenter", "polygon32", {x + ox, y + oy, x, y - oy, x - ox, y + oy}},
      {"TTriangleDownTPresenter", "polygon32", {x - ox, y - oy, x, y + oy, x + ox, y - oy}},
      {"TTriangleRightTPresenter", "polygon32", {x - ox, y - oy, x + ox, y, x - ox, y + oy}},
      {"TTriangleLeftTPresenter", "polygon32", {x + ox, y + oy, x - ox, y, x + ox, y - oy}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.cls);
    // The cast is unchecked, so a class may be added to the table only if it derives from
    // TCustomDrawPresenter.
    auto* p = static_cast<TCustomDrawPresenter*>(terrova::CreatePresenter(terrova::GisFindClass(k.cls), layer->Presenters(), 0));
    p->SetShapeSizeX(15);
    p->SetShapeSizeY(9);
    Draw(p, o);
    auto calls = view.canvas->Of(k.op);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a, k.args);
  }
  // A dot ignores its size and brush: exactly one pixel.
  auto* dot = new TDotPresenter(layer->Presenters());
  EXPECT_EQ(dot->ShapeSizeX(), 10);
  // The third value recorded for a pixel is its colour, and it comes from the pen.
  dot->ShapePen()->SetPenColor(0x00FF00);
  Draw(dot, o);
  ASSERT_EQ(view.canvas->Of("pixel").size(), 1u);
  EXPECT_EQ(view.canvas->Of("pixel")[0].a, (std::vector<Integer>{x, y, 0x00FF00}));
  // A circle set to 30 x 10 is still a circle of radius 15.
  auto* circle = new TCirclePresenter(layer->Presenters());
  circle->SetShapeSizeY(10);
  Draw(circle, o);
  EXPECT_EQ(view.canvas->Of("circle")[0].a, (std::vector<Integer>{x, y, 15}));
}

// A half-transparent 32-bit fill blends with the picture below; the GDI twin paints opaquely.
TEST_F(PresenterView, TransparentAndOpaqueRectangles) {
  // The canvas now paints into the view's bitmap, so this test can read back real pixels.
  view.canvas->Draw = true;
  TGeoDataObject* o = view.Object(store, {centre});
  TPoint c;
  view.P()->PointLLToXY(centre, c);
  auto* gdi = new TRectPresenter(layer->Presenters());
  // A TColor keeps red in its low byte, so 0x0000FF is red and appears in the bitmap as 0xFF0000.
  gdi->ShapeBrush()->SetBrushColor(0x0000FF);
  auto* aa = new TRectTPresenter(layer->Presenters());
  aa->ShapeBrush()->SetBrushColor(0x80FF0000);  // red at half opacity (ARGB)
  view.bitmap.Clear(0xFF0000FF);                // blue
  Draw(gdi, o);
  EXPECT_EQ(view.bitmap.Pixel(c.X, c.Y) & 0xFFFFFF, 0xFF0000u);
  // The background is painted blue again, otherwise the second fill would blend with the red left
  // by the first.
  view.bitmap.Clear(0xFF0000FF);
  Draw(aa, o);
  TColor32 px = view.bitmap.Pixel(c.X, c.Y);
  // An alpha of 0x80 takes about half of each colour: red 255 * 128 / 255 = 128 and blue 255 * 127
  // / 255 = 127. The slack of 2 allows for rounding in the blend.
  EXPECT_NEAR(Integer((px >> 16) & 0xFF), 0x80, 2);
  EXPECT_NEAR(Integer(px & 0xFF), 0x7F, 2);
}

TEST_F(PresenterView, HitTestAroundPoints) {
  auto* p = new TPointPresenter(layer->Presenters());
  TGeoDataObject* o = view.Object(store, {centre});
  Extended sf = view.P()->ScaleFactor();
  // Dividing pixels by the scale factor gives earth units, so this is the radius of the default
  // 30-pixel symbol on the ground. The two points tested lie 100 units inside and outside it.
  Integer half = Integer(15 / sf);  // 15 pixels in earth units
  EXPECT_TRUE(p->LLInObject(&view, PointLL(half - 100, 0), o, 0));
  EXPECT_FALSE(p->LLInObject(&view, PointLL(half + 100, 0), o, 0));
  // The hit test follows the limited size: with 10 pixels the radius falls to 5, and the point
  // that was inside before is now missed.
  p->SetMaxPixelsSize(10);
  EXPECT_FALSE(p->LLInObject(&view, PointLL(half - 100, 0), o, 0));
}

}  // namespace
