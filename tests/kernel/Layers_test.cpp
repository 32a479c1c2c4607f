/*
 * Exercises the layer tree of an earth view: naming, ordering, visibility, drawing, hit tests and
 * storage. The layer tests start from a fresh TTestView and work on the store it holds, while the
 * last test covers a point list that needs no view. Drawing goes to a canvas that records its
 * calls, so a test clears the record, renders, and compares what was added. Storage tests save one
 * view's store and load the result into a second view, so nothing left in memory can make the
 * comparison succeed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "GIS_Presenters.h"
#include "GisTestView.h"

namespace {

// Returns a copy of the bytes, because the stream that holds them ends with this call.
std::string StoreBody(TEarthLayerStore* s) {
  TMemoryStream m;
  s->WriteToSteam(&m);
  return std::string(m.Bytes());
}

// Writing leaves the position at the end, so it is set back to 0 before the read. The closing
// check demands that the reader consumed the whole block, which catches a field that is written
// but not read. When the read throws, that check is not reached and the exception goes to the
// caller.
void ReadStore(TEarthLayerStore* s, const std::string& bytes) {
  TMemoryStream m;
  m.WriteBuffer(bytes.data(), Integer(bytes.size()));
  m.SetPosition(0);
  s->ReadFromSteam(&m);
  EXPECT_EQ(m.Position(), m.Size());
}

TEST(Layers, NameRules) {
  TTestView view;
  TEarthLayerStore* s = view.Layers();
  TEarthLayer* a = s->AddNew();
  EXPECT_EQ(a->Name(), "NewLayer0");
  // Setting a name trims the blanks and drops the extension, so "  Roads.shp " becomes "Roads".
  a->SetName("  Roads.shp ");
  EXPECT_EQ(a->Name(), "Roads");
  EXPECT_TRUE(a->Modified);
  s->AddNew();
  TEarthLayer* c = s->AddNew();
  c->SetName("");
  EXPECT_EQ(c->Name(), "NewLayer3");  // "NewLayer" and the store's count
  // The constructor enters the layer in the store it is given, so this one is the fourth and the
  // next one the fifth. That is where the 5 in "NewLayer5" below comes from.
  auto* d = new TEarthLayer(s);
  EXPECT_EQ(d->Name(), "TEarthLayer");  // no name and no store name: the class name
  auto* unnamed = new TEarthLayer(s);
  unnamed->SetName("");
  EXPECT_EQ(unnamed->Name(), "NewLayer5");  // an empty name is a new one, also where the class name shows
  unnamed->SetName("NewLayer5");
  EXPECT_EQ(unnamed->Name(), "NewLayer5");
  delete unnamed;
  // A layer without a name of its own shows the name of its object store, and falls back to the
  // class name only when that is empty too.
  d->Objects()->Name = "Rivers";
  EXPECT_EQ(d->Name(), "Rivers");
  // One full path sets three things: the folder with its closing slash, the file name without
  // extension, and the object store's name, which the layer's own name then follows.
  d->SetFullFileName("/data/maps/Lakes.jlf");
  EXPECT_EQ(d->FilePath(), "/data/maps/");
  EXPECT_EQ(d->FileName(), "Lakes");
  EXPECT_EQ(d->Objects()->Name, "Lakes");
  EXPECT_EQ(d->Name(), "Lakes");
  EXPECT_EQ(s->IndexByName("roads"), 0);
  EXPECT_EQ(s->ByName("ROADS"), a);
}

TEST(Layers, StoreOperations) {
  TTestView view;
  TEarthLayerStore* s = view.Layers();
  TEarthLayer* a = s->AddNew();
  TEarthLayer* b = s->AddNew();
  s->DeleteByName("nothing");
  EXPECT_EQ(s->Count(), 2);
  // Targets outside 0 to Count - 1 are ignored without an error. With two layers, -1 and 2 are the
  // nearest bad values on either side, and the order must stay as it was.
  s->Move(0, -1);
  s->Move(0, 2);
  EXPECT_EQ(s->Layer(0), a);
  s->Move(0, 1);
  EXPECT_EQ(s->Layer(0), b);
  EXPECT_EQ(a->Index(), 1);
  EXPECT_TRUE(a->CanMoveMinus());
  EXPECT_FALSE(a->CanMovePlus());
  try {
    s->GetLayer(2);
    ADD_FAILURE();
  } catch (const EEarthException& e) {
    EXPECT_EQ(e.Message, "TEarth5.GetLayer: Bad layer index 2");
  }
  // Deleting the selected layer must also clear the view's selection, or the view would keep a
  // pointer to a layer that is gone. The pointer a is not used after the delete.
  view.SetSelectedLayer(a);
  s->Delete(a);
  EXPECT_EQ(view.SelectedLayer(), nullptr);
  EXPECT_EQ(s->Count(), 1);
  // A single layer assigned to an empty store: one copy.
  std::unique_ptr<TEarthLayerStore> other(TEarthLayerStore::NewOfEarth(&view));
  // Assign copies, so b stays in its first store. SetParent below moves b itself, which is why the
  // counts then go to 0 and 2.
  other->Assign(b);
  EXPECT_EQ(other->Count(), 1);
  // A layer moved to another store leaves the first.
  b->SetParent(other.get());
  EXPECT_EQ(s->Count(), 0);
  EXPECT_EQ(other->Count(), 2);
  EXPECT_THROW(TEarthLayer(nullptr), EAssertionFailed);
}

// Heights limit the altitudes a layer draws at: 0 is no limit.
TEST(Layers, HeightLimits) {
  TTestView view;
  TEarthLayer* l = view.Layers()->AddNew();
  struct Case {
    Single min, max;
    Integer altitude;
    bool visible;
  };
  // The upper limit is inclusive and the lower one exclusive: with a maximum of 1000 the layer
  // shows at 1000 but not at 1001, and with a minimum of 500 it is hidden at 500 and shows at 501.
  const Case cases[] = {{0, 1000, 1000, true}, {0, 1000, 1001, false}, {500, 0, 500, false},
                        {500, 0, 501, true},   {0, 0, 123456, true},    {100, 200, 150, true}};
  for (const Case& c : cases) {
    l->SetVisibleHeightMin(c.min);
    l->SetVisibleHeightMax(c.max);
    view.P()->SetAltitude(c.altitude);
    // If the projection changed the requested altitude, the visibility check would test another
    // height than the table says, so the test stops here.
    ASSERT_EQ(view.P()->Altitude(), c.altitude);
    EXPECT_EQ(l->IsLayerMERVisible(), c.visible) << c.min << " " << c.max << " " << c.altitude;
  }
  l->SetVisibleHeightMin(-5);  // refused
  // The 100 is left over from the last case of the table, which also leaves the altitude at 150,
  // inside both limits. Only SetVisible(false) can therefore hide the layer below.
  EXPECT_EQ(l->VisibleHeightMin(), 100);
  l->SetVisible(false);
  EXPECT_FALSE(l->IsLayerMERVisible());
}

struct RenderView : ::testing::Test {
  TTestView view;
  TPointLL centre{0, 0, 0};
  // A layer with one point object titled title, drawn by a circle presenter.
  TEarthLayer* PointLayer(const AnsiString& title, Integer presenter = 1) {
    TEarthLayer* l = view.Layers()->AddNew();
    // With an id below 1 no presenter is added, which leaves the object to draw itself.
    if (presenter >= 1) new TPointPresenter(l->Presenters());
    TGeoDataObject* o = view.Object(l->Objects(), {centre}, presenter);
    o->SetTitle(title);
    return l;
  }
  // The recorded drawing operations of the visible kinds.
  std::vector<std::string> Drawn() {
    // Keeps the order of the calls and leaves out the others, such as alignment. Text is joined to
    // its operation, so a title "one" appears as "text:one" and a plain circle as "ellipse".
    std::vector<std::string> r;
    for (auto& c : view.canvas->calls)
      if (c.op == "ellipse" || c.op == "text" || c.op == "rectangle") r.push_back(c.op + (c.text.empty() ? "" : ":" + c.text));
    return r;
  }
};

TEST_F(RenderView, TitleOrder) {
  PointLayer("one");
  PointLayer("two");
  struct Case {
    TTitlesRenderMethod method;
    std::vector<std::string> drawn;
  };
  // Each layer has one object, so titles after the object and titles after the layer give the same
  // sequence. Only trtAfterAllLayers puts both circles before the first title.
  const Case cases[] = {
      {trtAfterLayer, {"ellipse", "text:one", "ellipse", "text:two"}},
      {trtAfterAllLayers, {"ellipse", "ellipse", "text:one", "text:two"}},
      {trtAfterObject, {"ellipse", "text:one", "ellipse", "text:two"}},
  };
  for (const Case& c : cases) {
    view.SeTTitlesRenderMethod(c.method);
    view.canvas->calls.clear();
    view.Layers()->Render(false);
    EXPECT_EQ(Drawn(), c.drawn) << int(c.method);
  }
  // Animated layers draw only in the animated pass.
  view.Layers()->Layer(1)->SetAnimated(true);
  view.canvas->calls.clear();
  view.Layers()->Render(false);
  // The two entries are the circle and the title of the first layer, as the second is now left to
  // the animated pass.
  EXPECT_EQ(Drawn().size(), 2u);
  view.canvas->calls.clear();
  view.Layers()->Render(true);
  EXPECT_EQ(Drawn(), (std::vector<std::string>{"ellipse", "text:two"}));
}

TEST_F(RenderView, TitleAlignmentAndLimits) {
  TEarthLayer* l = PointLayer("T");
  auto* p = static_cast<TPointPresenter*>(l->Presenters()->Presenters(0));
  p->SetTitleOffset(4);
  TPoint c;
  view.P()->PointLLToXY(centre, c);
  struct Case {
    TTitleAlignment a;
    UINT align;
    Integer dx, dy;
  };
  using enum TTitleAlignment;
  // The text flags name the edge that touches the anchor, so they are opposite to the side the
  // title goes to. For taTopLeft with offset 4, the text's bottom right corner sits at (c.X - 4,
  // c.Y - 4), which puts the title above and to the left of the point.
  const Case cases[] = {{taCenter, TA_BASELINE | TA_CENTER, 0, 0},   {taLeft, TA_BASELINE | TA_RIGHT, -4, 0},
                        {taRight, TA_BASELINE | TA_LEFT, 4, 0},      {taTopLeft, TA_BOTTOM | TA_RIGHT, -4, -4},
                        {taTop, TA_BOTTOM | TA_CENTER, 0, -4},       {taTopRight, TA_BOTTOM | TA_LEFT, 4, -4},
                        {taBottomLeft, TA_TOP | TA_RIGHT, -4, 4},    {taBottom, TA_TOP | TA_CENTER, 0, 4},
                        {taBottomRight, TA_TOP | TA_LEFT, 4, 4}};
  for (const Case& k : cases) {
    p->SetTitleAlignment(k.a);
    view.canvas->calls.clear();
    l->RenderObjectsTitles();
    auto t = view.canvas->Of("text");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].a, (std::vector<Integer>{c.X + k.dx, c.Y + k.dy}));
    // Takes the last alignment recorded, since that is the one in force if more than one was set.
    EXPECT_EQ(UINT(view.canvas->Of("align").back().a[0]), k.align);
  }
  p->SetTitleAlignment(taNone);
  view.canvas->calls.clear();
  l->RenderObjectsTitles();
  EXPECT_TRUE(view.canvas->Of("text").empty());
  // Back to an alignment that draws, so the missing text below can only come from the minimum
  // height.
  p->SetTitleAlignment(taCenter);
  view.SetMinTextHeight(10);  // a 9-pixel title is too small
  view.canvas->calls.clear();
  l->RenderObjectsTitles();
  EXPECT_TRUE(view.canvas->Of("text").empty());
}

// Objects whose presenter id is below 1 draw themselves, even -1 (the global point presenter's id).
TEST_F(RenderView, ObjectsDrawThemselvesBelowIdOne) {
  TEarthLayer* l = PointLayer("self", GLOBAL_POINT_PRESENTER);
  Integer events = 0;
  struct Counter {
    Integer* n;
    TCustomEarth* sender = nullptr;
    void Seen(TCustomEarth* s, TEarthObject*, TEarthObjectStateSet) { ++*n, sender = s; }
  } counter{&events};
  view.OnObjectRender = TEarthObjectRenderEvent::Bind<&Counter::Seen>(&counter);
  view.canvas->calls.clear();
  l->RenderObjects();
  TPoint c;
  view.P()->PointLLToXY(centre, c);
  EXPECT_TRUE(view.canvas->Of("ellipse").empty());  // not the global point presenter's circle
  auto r = view.canvas->Of("rectangle");
  ASSERT_EQ(r.size(), 1u);
  // The object's own mark is a square reaching 2 pixels to each side of the projected point.
  EXPECT_EQ(r[0].a, (std::vector<Integer>{c.X - 2, c.Y - 2, c.X + 2, c.Y + 2}));
  EXPECT_EQ(events, 1);
  EXPECT_EQ(counter.sender, nullptr);  // a host without a view control
  // A hidden presenter hides its objects.
  TEarthLayer* hidden = PointLayer("hidden");
  hidden->Presenters()->Presenters(0)->SetHidden(true);
  view.canvas->calls.clear();
  hidden->RenderObjects();
  EXPECT_TRUE(Drawn().empty());
  // Drawing stops while aborted, unless the layer may not be interrupted.
  view.Aborted = true;
  view.canvas->calls.clear();
  l->RenderObjects();
  EXPECT_TRUE(Drawn().empty());
  l->SetNoInterrupt(true);
  l->RenderObjects();
  // The single entry is the square, so RenderObjects draws no title for an object without a
  // presenter.
  EXPECT_EQ(Drawn().size(), 1u);
}

TEST_F(RenderView, HitTests) {
  TEarthLayer* l = PointLayer("hit");
  TEarthObject* o = l->Objects()->GetObject(0);
  o->SetID(77);
  EXPECT_EQ(view.Layers()->ObjectAtLL(centre), o);
  EXPECT_EQ(view.Layers()->ObjectAtLL(PointLL(GU_30_DEGREE, GU_30_DEGREE)), nullptr);
  TPoint c;
  view.P()->PointLLToXY(centre, c);
  // A hit needs no exact match: 3 pixels beside the centre still finds the object.
  EXPECT_EQ(view.Layers()->ObjectAtXY(c.X + 3, c.Y), o);
  // Disabling a layer takes it out of the search by position only. The lookups by title and by id
  // below still find its object.
  l->SetEnabled(false);
  EXPECT_EQ(view.Layers()->ObjectAtXY(c.X, c.Y), nullptr);
  EXPECT_EQ(view.Layers()->ObjectByTitle("HIT", nullptr), o);
  // The second argument is the object to continue after. The only match is that object itself, so
  // nothing is left to find.
  EXPECT_EQ(view.Layers()->ObjectByTitle("hit", o), nullptr);
  EXPECT_EQ(view.Layers()->ObjectByID(77), o);
  o->SetSelected(true);
  EXPECT_EQ(l->SelectedCount(), 1);
  view.Layers()->ObjectsUnSelectAll();
  EXPECT_EQ(l->SelectedCount(), 0);
}

// The project file's layer block: written under 4098 it reads back byte for byte; a
// block of the older form (no record versions, integer heights) still reads.
TEST_F(RenderView, LayerBlockRoundTrips) {
  TFileVersion v(4098);
  TEarthLayer* l = PointLayer("block");
  l->SetVisibleHeightMax(1500.5f);
  l->SetVisibleHeightUnits(huKilometer);
  l->SetLayerColorAdjustPercent(30);
  l->SetNoInterrupt(true);
  auto* poly = new TPolygon32Presenter(l->Presenters());
  poly->PolyPen()->SetPenWidth(3);
  // The last argument is the presenter id, here 2 for the polygon presenter added second. This
  // object gets a layer store of its own below, so the block holds both kinds of nesting: a layer
  // inside an object and a layer inside a layer.
  TGeoDataObject* nestedOwner = view.Object(l->Objects(), {PointLL(GU_DEGREE, GU_DEGREE), PointLL(2 * GU_DEGREE, GU_DEGREE)}, 2);
  TEarthLayer* inner = new TEarthLayer(nestedOwner->Layers());
  inner->SetName("inner");
  new TEarthLayer(l->Layers());
  std::string bytes = StoreBody(view.Layers());
  TTestView other;
  ReadStore(other.Layers(), bytes);
  ASSERT_EQ(other.Layers()->Count(), 1);
  TEarthLayer* back = other.Layers()->Layer(0);
  EXPECT_EQ(back->Name(), "NewLayer0");
  EXPECT_EQ(back->VisibleHeightMax(), 1500.5f);
  EXPECT_EQ(back->VisibleHeightUnits(), huKilometer);
  EXPECT_TRUE(back->NoInterrupt());
  EXPECT_EQ(back->Presenters()->Count(), 2);
  EXPECT_EQ(back->Objects()->Count(), 2);
  EXPECT_EQ(back->Layers()->Count(), 1);
  EXPECT_EQ(back->Objects()->GetObject(1)->Layers()->Layer(0)->Name(), "inner");
  // Writing the copy again compares every stored field at once, including those without a check of
  // their own above.
  EXPECT_EQ(StoreBody(other.Layers()), bytes);

  // The same store as an older project holds it: no versions, heights as integers.
  auto i32 = [](Integer x) { return std::string(reinterpret_cast<const char*>(&x), 4); };
  std::string font = i32(0) + std::string(1, char(euPixel)) + std::string("\x09\x00\x00\x00\x00", 5) + "\x05" "Arial";
  std::string objectStore = i32(0) /* presenters */ + i32(0) /* objects */;
  // The maximum height comes before the minimum, then the colour percentage. Strings carry a
  // length byte, 7 for "clWhite" and 5 for "Lakes". The literal is split after \x07 because the c
  // that follows is a hex digit and would be read as part of the escape.
  std::string layer = i32(0) /* presenters */ + objectStore + "TFTT" + i32(900) + i32(100) + i32(20) + "\x07" "clWhite" +
                      "\x05" "Lakes";
  std::string old = i32(1) + std::string("\x0BTEarthLayer") + layer;
  TFileVersion v97(4097);
  TTestView legacy;
  ReadStore(legacy.Layers(), old);
  ASSERT_EQ(legacy.Layers()->Count(), 1);
  TEarthLayer* ol = legacy.Layers()->Layer(0);
  EXPECT_EQ(ol->Name(), "Lakes");
  EXPECT_EQ(ol->VisibleHeightMax(), 900);
  EXPECT_EQ(ol->VisibleHeightMin(), 100);
  EXPECT_TRUE(ol->Animated());
  EXPECT_FALSE(ol->Enabled());
  EXPECT_EQ(ol->LayerColorAdjustPercent(), 20);
  EXPECT_EQ(ol->LayerColorAdjustTarget(), clWhite);
  // A truncated block is a read error, and the store keeps what it read before.
  EXPECT_THROW(ReadStore(legacy.Layers(), old.substr(0, old.size() - 3)), EReadError);
}

// Nesting in a stream is bounded: layers inside objects inside layers ...
TEST_F(RenderView, NestingIsBounded) {
  TFileVersion v(4098);
  TEarthLayerStore* s = view.Layers();
  // Each new layer goes into the store of the one before, giving a single chain 70 deep. Writing
  // it succeeds; only the reader refuses the depth.
  for (Integer depth = 0; depth < 70; ++depth) {
    TEarthLayer* l = new TEarthLayer(s);
    s = l->Layers();
  }
  std::string bytes = StoreBody(view.Layers());
  TTestView other;
  EXPECT_THROW(ReadStore(other.Layers(), bytes), EReadError);
}

TEST_F(RenderView, ViewElementsRoundTrip) {
  TEarthLayer* l = PointLayer("xml");
  l->SetVisibleHeightMin(2.25f);
  l->SetShowTitles(false);
  new TPolylinePresenter(l->Presenters());
  std::unique_ptr<TGXML_Element> e(view.Layers()->SaveEnvironment());
  TTestView other;
  // Loading leaves the element with the caller, which is why e can still be handed to a document
  // further down.
  other.Layers()->LoadEnvironment(e.get());
  ASSERT_EQ(other.Layers()->Count(), 1);
  TEarthLayer* back = other.Layers()->Layer(0);
  EXPECT_EQ(back->Name(), l->Name());
  EXPECT_FALSE(back->ShowTitles());
  EXPECT_EQ(back->VisibleHeightMin(), 2.25f);
  EXPECT_EQ(back->Presenters()->Count(), 2);
  EXPECT_TRUE(back->Objects()->Active());
  EXPECT_EQ(other.GlobalPresenters()->Count(), 2);
  std::unique_ptr<TGXML_Element> again(other.Layers()->SaveEnvironment());
  TGXML_Document a, b;
  // The documents take over both elements, so the smart pointers release them. Comparing the two
  // texts shows that saving, loading and saving again loses nothing.
  a.Root()->AddElement("Layers", e.release());
  b.Root()->AddElement("Layers", again.release());
  EXPECT_EQ(b.AsText(), a.AsText());
  // The process id keeps test runs at the same time from writing to one file.
  auto file = (std::filesystem::temp_directory_path() / ("layers_" + std::to_string(::getpid()) + ".xml")).string();
  a.SaveToFile(file);
  // A missing xmllint is accepted on a developer's machine but fails the test where the CI
  // variable is set, so the check cannot drop out there unnoticed.
  if (HaveXmllint()) EXPECT_EQ(std::system(("xmllint --noout '" + file + "'").c_str()), 0);
  else EXPECT_EQ(std::getenv("CI"), nullptr) << "xmllint is missing";
  std::filesystem::remove(file);
}

TEST(ToolPoints, CopiesAndOwnership) {
  TPointStore source;
  source.Add(PointLL(1, 2));
  source.Add(PointLL(3, 4));
  source.Add(PointLL(5, 6));
  TSPointsStore list;
  list.LoadFromPointStore(&source);
  ASSERT_EQ(list.Count(), 3);
  TPointStore target;
  list.SaveToPointStore(&target);
  ASSERT_EQ(target.Count(), 3);
  for (Integer i = 0; i < 3; ++i) EXPECT_EQ(target.AsLL(i), source.AsLL(i));
  list.Delete(1);  // the point is freed with its entry (the sanitizer build sees a leak otherwise)
  EXPECT_EQ(list.Count(), 2);
  TSPointsStore empty;
  // An empty list still gives a store, with no points in it, and the caller owns it.
  std::unique_ptr<TPointStore> none(empty.CreatePointStore());
  EXPECT_EQ(none->Count(), 0);
  Integer changes = 0;
  struct Counter {
    Integer* n;
    void Changed(TObject*) { ++*n; }
  } counter{&changes};
  list.OnChange = TNotifyEvent::Bind<&Counter::Changed>(&counter);
  list.DoChange();
  EXPECT_EQ(changes, 1);
  // A null store is ignored in both directions. In particular, loading from null does not clear
  // the list, so the two points remain.
  list.SaveToPointStore(nullptr);
  list.LoadFromPointStore(nullptr);
  EXPECT_EQ(list.Count(), 2);
}

}  // namespace
