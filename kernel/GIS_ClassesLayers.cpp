/*
 * Keeps a tree of layers for an Earth view: a store holds layers in drawing order, and a layer
 * holds objects, presenters and a nested layer store. A drawing pass enters at the store's Render,
 * where each layer that takes part refreshes its objects' state flags, draws them and their
 * titles, and nested stores follow. Hit tests walk the stores backwards, so what is drawn later is
 * found first. Binary streams and XML rebuild the tree recursively, and the binary layout depends
 * on the global giFileVersion, which must be set before a read. The point list at the end converts
 * to and from TPointStore.
 */
#include "GIS_ClassesLayers.h"

#include <algorithm>

#include "GIS_ClassesAttributes.h"
#include "GIS_ClassesCanvas.h"
#include "RtlConsts.h"
#include "ScopeGuard.h"
#include "TypInfo.h"

// Name, Index and the colour values are bound through their setters, so a write by property name
// gets the same checks and notifications as a direct call. Tag and TagString are bound as plain
// fields, and writing them does not raise Modified.
TR_CLASS_IMPL(TEarthLayer) {
  c.prop("LayerColorAdjustPercent", &T::LayerColorAdjustPercent, &T::SetLayerColorAdjustPercent);
  c.prop("LayerColorAdjustTarget", &T::LayerColorAdjustTarget, &T::SetLayerColorAdjustTarget);
  c.prop("Name", &T::Name, &T::SetName);
  c.prop("Index", &T::Index, &T::SetIndex);
  c.prop("Tag", &T::Tag);
  c.prop("TagString", &T::TagString);
}
TR_CLASS_IMPL(TEarthLayerStore) { c.prop("Count", &T::Count); }
TR_CLASS_IMPL(TObjPointLL) {}
TR_CLASS_IMPL(TSPointsStore) {}

namespace {

using TUpdate = terrova::TUpdateScope;

// Layer stores nest through objects and layers; a stream may not nest them deeper.
constexpr Integer kMaxLayerNesting = 64;
// Number of layer stores being read at this moment, one inside the other. It is shared by all
// stores, because the recursion passes through layers and objects that do not hand a depth along.
Integer gReadDepth = 0;
struct TDepth {
  TDepth() {
    // The 65th nested store raises. The counter is taken back by hand first, because the
    // destructor does not run for an object whose constructor throws.
    if (++gReadDepth > kMaxLayerNesting) {
      --gReadDepth;
      throw EReadError("Layers nest deeper than " + IntToStr(kMaxLayerNesting) + " levels");
    }
  }
  ~TDepth() { --gReadDepth; }
};

// Two pixels in earth units at the current scale, rounded.
Integer TwoPixels(TEarthProjection* p) {
  // With a scale of 0.01 pixels per earth unit, two pixels are 2 / 0.01 = 200 units. Without a
  // projection or a positive scale the result is 0, which UpdateObjectState takes as "no tiny
  // test".
  Extended sf = p ? p->ScaleFactor() : 0;
  if (!(sf > 0)) return 0;
  Integer out = 0;
  terrova::RoundToInteger(2 / sf, out);
  return out;
}

// The loaded object of slot i, or nil (nothing is loaded).
TEarthObject* LoadedObject(TEarthObjectStore* s, Integer i) { return Cast<TEarthObject>(s->GetObjectData(i)); }

// Finds the view from whatever a layer store can hang under: the view itself, a layer or an
// object. Any other parent gives nil.
TEarthHost* EarthOf(TPersistent* parent) {
  if (auto* e = dynamic_cast<TEarthHost*>(parent)) return e;
  if (auto* l = Cast<TEarthLayer>(parent)) return l->Earth();
  if (auto* o = Cast<TEarthObject>(parent)) return o->Earth();
  return nullptr;
}

}  // namespace

// ---- TEarthLayer ----------------------------------------------------------------------------------
TEarthLayer::TEarthLayer(TEarthLayerStore* parent) : fParent(parent) {
  // The parent is checked before its first use. The view and both child stores must exist before
  // clear(), which empties the stores and asks the view for a redraw.
  terrova::GisAssert(parent != nullptr, "TEarthLayer.Create passed nil TEarthLayerStore Parent");
  fEarth = parent->Earth();
  fLayers = new TEarthLayerStore(this);
  fPresenters = new TEarthPresenterStore(this);
  clear();
  // Joins the store before the view is told, so a handler of gnLayerCreate already finds the layer
  // with a valid Index.
  parent->Add(this);
  if (fEarth) fEarth->Notify(gnLayerCreate, this);
  Modified = false;
}

TEarthLayer::~TEarthLayer() {
  // The view must drop its selection first, or it would keep a pointer to a freed layer.
  if (fEarth && fEarth->SelectedLayer() == this) fEarth->SetSelectedLayer(nullptr);
  // SetCount of the store relies on this call: it deletes layers until the count has fallen, and
  // the count falls only here.
  if (fParent) fParent->Remove(this);
  delete fLayers;
  fLayers = nullptr;
  if (fObjects) {
    // The field is emptied before unsubscribing, so a call back into ObjectStoreGone during the
    // release finds nothing left to detach. The store itself survives if it has other subscribers.
    TEarthObjectStore* s = std::exchange(fObjects, nullptr);
    s->UnSubscribe(this);
  }
  delete fPresenters;
}

void TEarthLayer::RedrawLayers() {
  if (fEarth) fEarth->RedrawLayers();
}

// Returns the layer to its defaults and empties its stores. The name, the no-interrupt flag and
// the tags are left alone, so a caller that wants those replaced must set them itself.
void TEarthLayer::clear() {
  fMERValid = false;
  fFullFileName.clear(), fFilePath.clear(), fFileName.clear();
  fEnabled = fVisible = fShowTitles = true;
  fAnimated = false;
  Modified = false;
  // -9999 marks the limits in earth units as not yet computed; IsLayerMERVisible fills them in at
  // its next call.
  fVisibleHeightMaxEU = fVisibleHeightMinEU = -9999;
  fVisibleHeightMax = fVisibleHeightMin = 0;
  fVisibleHeightUnits = huEarthUnit;
  fColorAdjustPercent = 0;
  fColorAdjustTarget = 0x808080;
  fLayers->clear();
  fPresenters->clear();
  SetObjects(nullptr);
  RedrawLayers();
}

// Creates the object store on first use, so this does not return nil. Code that only looks uses
// fObjects directly, which avoids making an empty store for a layer without objects.
TEarthObjectStore* TEarthLayer::Objects() {
  if (!fObjects) SetObjects(new TEarthObjectStore(this, fEarth));
  return fObjects;
}

// The field already holds the new store when the old one is released, so an ObjectStoreGone call
// for the old store does not clear the new pointer. The cached extent belongs to the old objects
// and is dropped. Nil detaches the present store.
void TEarthLayer::SetObjects(TEarthObjectStore* store) {
  if (store == fObjects) return;
  TEarthObjectStore* old = fObjects;
  fObjects = store;
  fMERValid = false;
  if (store) store->Subscribe(this);
  if (old) old->UnSubscribe(this);  // the last subscriber frees it
  RedrawLayers();
}

void TEarthLayer::ObjectStoreGone(TEarthObjectStore* store) {
  if (store == fObjects) fObjects = nullptr;
}

// Falls back from the layer's own name to the object store's name and then to the class name, so a
// caller gets some name even for a layer that was not given one.
AnsiString TEarthLayer::Name() {
  AnsiString n = Trim(fName);
  if (n.empty() && fObjects) n = fObjects->Name;
  return n.empty() ? ClassName() : n;
}

void TEarthLayer::SetName(const AnsiString& name) {
  AnsiString t = Trim(name);
  // Compares with the effective name: setting the text that Name() already falls back to leaves
  // fName empty, and the fallback stays in force.
  if (t == Name()) return;
  // The name loses anything that looks like a file extension: "Roads.shp" is stored as "Roads". If
  // nothing remains, the layer becomes "NewLayer" plus the number of layers in its store.
  fName = ChangeFileExt(t, "");
  if (fName.empty()) fName = "NewLayer" + IntToStr(fParent ? fParent->Count() : 0);
  Modified = true;
}

void TEarthLayer::SetFullFileName(const AnsiString& name) {
  if (SameText(name, fFullFileName)) return;
  fFullFileName = name;
  fFilePath = ExtractFilePath(name);
  fFileName = ChangeFileExt(ExtractFileName(name), "");
  // Goes through Objects() so that a layer without objects gets a store to carry the file name.
  // The layer's own name follows the file only while it is blank.
  TEarthObjectStore* s = Objects();
  s->Name = fFileName;
  if (Trim(fName).empty()) fName = fFileName;
  if (s->Name.empty()) s->Name = Name();
}

Integer TEarthLayer::Index() { return fParent ? fParent->IndexOf(this) : -1; }
// An index outside the store is ignored by Move, so the layer then stays where it is.
void TEarthLayer::SetIndex(Integer i) {
  if (fParent) fParent->Move(Index(), i);
}
bool TEarthLayer::CanMoveMinus() { return fParent && Index() > 0 && fParent->Count() > 1; }
bool TEarthLayer::CanMovePlus() { return fParent && Index() < fParent->Count() - 1 && fParent->Count() > 1; }

// Moves the layer to another store; nil or the present store changes nothing. Add sets both the
// parent and the view, so the notification below goes to the view of the new store.
void TEarthLayer::SetParent(TEarthLayerStore* store) {
  if (!store || store == fParent) return;
  if (fParent) fParent->Remove(this);
  fParent = nullptr;
  store->Add(this);
  if (fEarth) fEarth->Notify(gnLayerPropertyChanged, this);
}

void TEarthLayer::SetFlag(bool& flag, bool v) {
  if (!terrova::StoreIfChanged(flag, v)) return;
  Modified = true;
  RedrawLayers();
}

// Recomputes both limits in earth units after a change of either number or of the unit, so the
// cached values match the fields again.
void TEarthLayer::HeightsChanged() {
  fVisibleHeightMinEU = GetVisibleHeightMinAsEU();
  fVisibleHeightMaxEU = GetVisibleHeightMaxAsEU();
  Modified = true;
  if (fEarth) fEarth->Notify(gnLayerPropertyChanged, this);
}

void TEarthLayer::SetVisibleHeightMax(Single v) {
  // Written as a negated comparison so that NaN is refused along with negative numbers. Zero is
  // accepted and means no limit.
  if (!(v >= 0) || v == fVisibleHeightMax) return;
  fVisibleHeightMax = v;
  HeightsChanged();
}
void TEarthLayer::SetVisibleHeightMin(Single v) {
  if (!(v >= 0) || v == fVisibleHeightMin) return;
  fVisibleHeightMin = v;
  HeightsChanged();
}
void TEarthLayer::SetVisibleHeightUnits(THeightUnitTypes u) {
  // Only the unit changes, not the two numbers: a limit of 500 stays 500 and is read in the new
  // unit from here on.
  fVisibleHeightUnits = u;
  HeightsChanged();
}
void TEarthLayer::SetLayerColorAdjustPercent(Integer p) {
  if (p == fColorAdjustPercent) return;
  fColorAdjustPercent = p;
  Modified = true;
  if (fEarth) fEarth->Notify(gnLayerPropertyChanged, this);
}
void TEarthLayer::SetLayerColorAdjustTarget(TColor c) {
  if (c == fColorAdjustTarget) return;
  fColorAdjustTarget = c;
  Modified = true;
  if (fEarth) fEarth->Notify(gnLayerPropertyChanged, this);
}

// Tests the altitude against the limits: the minimum is exclusive, the maximum inclusive, and 0
// switches a limit off. With limits of 1000 and 5000 earth units, an altitude of 1000 hides the
// layer, while 1001 and 5000 show it. Without a projection the altitude counts as 0, so any
// positive minimum hides it.
bool TEarthLayer::IsLayerMERVisible() {
  TEarthProjection* p = Projection();
  Integer a = p ? p->Altitude() : 0;
  if (fVisibleHeightMinEU == -9999 || fVisibleHeightMaxEU == -9999) {
    fVisibleHeightMinEU = GetVisibleHeightMinAsEU();
    fVisibleHeightMaxEU = GetVisibleHeightMaxAsEU();
  }
  bool visible = fVisible;
  if (visible && fVisibleHeightMinEU > 0) visible = fVisibleHeightMinEU < a;
  if (visible && fVisibleHeightMaxEU > 0) visible = fVisibleHeightMaxEU >= a;
  return visible;
}

TMER TEarthLayer::LayerMER() {
  // A cached extent of zero width is not trusted as final and is computed again on each call, so a
  // layer that was empty or not yet measured picks up its objects later.
  if (!fMERValid || fLayerMER.iWidthX == 0) {
    fLayerMER = fObjects ? fObjects->GetObjectsMER() : MER(0, 0, 0, 0);
    fMERValid = true;
  }
  return fLayerMER;
}

// The layer's own presenters win over those of its object store when both hold the same id.
TEarthPresenter* TEarthLayer::FindPresenter(Integer id) {
  if (TEarthPresenter* p = fPresenters->ByID(id, true)) return p;
  if (fObjects && fObjects->Presenters()) return fObjects->Presenters()->ByID(id, false);
  return nullptr;
}

Integer TEarthLayer::SelectedCount() {
  if (!fObjects) return 0;
  Integer n = 0;
  // Counts from the state flags the store keeps for each slot, so the objects themselves need not
  // be fetched.
  for (Integer i = 0; i < fObjects->Count(); ++i)
    if (HasState(fObjects->GetState(i), osSelected)) ++n;
  return n;
}

void TEarthLayer::SetPresenterToAllObjects(Integer id) { Objects()->SetPresenterToAllObjects(id); }

// Creates the copy through the class of this instance, so a derived layer stays of its class. The
// constructor puts the copy into the parent store, which then owns it.
TEarthLayer* TEarthLayer::Clone(TEarthLayerStore* parent) {
  if (!parent) return nullptr;
  auto* l = static_cast<TEarthLayer*>(ClassType()->Create(parent));
  if (l) l->Assign(this);
  return l;
}

void TEarthLayer::Assign(TPersistent* source) {
  auto* s = Cast<TEarthLayer>(source);
  if (!s) return TEarthENVPersistent::Assign(source);
  // Must come before clear(), which would otherwise wipe the source along with the target.
  if (s == this) return;
  TUpdate u(this);
  clear();
  // Copies the objects into a store of this layer's own, so the two layers do not share one. The
  // file names are not copied: after clear() they stay empty.
  if (s->fObjects) Objects()->Assign(s->fObjects);
  fPresenters->Assign(s->fPresenters);
  fLayers->Assign(s->fLayers);
  fAnimated = s->fAnimated, fEnabled = s->fEnabled, fShowTitles = s->fShowTitles;
  fName = s->fName;
  fNoInterrupt = s->fNoInterrupt;
  fColorAdjustPercent = s->fColorAdjustPercent, fColorAdjustTarget = s->fColorAdjustTarget;
  fVisible = s->fVisible;
  fVisibleHeightMax = s->fVisibleHeightMax, fVisibleHeightMin = s->fVisibleHeightMin;
  fVisibleHeightUnits = s->fVisibleHeightUnits;
  // Forces the earth unit limits to be computed again from the copied numbers and unit.
  fVisibleHeightMaxEU = fVisibleHeightMinEU = -9999;
  Tag = s->Tag;
  TagString = s->TagString;
}

// Reacts to the object store this layer subscribes to: opening and closing it show and hide the
// layer. A redraw of an animated layer only invalidates the view, while for others the layers are
// drawn again.
void TEarthLayer::Notify(TObjectSourceNotification kind, TEarthObject* obj) {
  switch (kind) {
    case osnOpen: SetVisible(true); break;
    case osnClose: SetVisible(false); break;
    case osnAdd:
      fMERValid = false;
      RedrawLayers();
      break;
    case osnDelete: RedrawLayers(); break;
    case osnRedraw:
      if (fAnimated && fEarth) fEarth->Invalidate();
      else RedrawLayers();
      break;
    case osnSelectedChanged:
      if (fEarth) fEarth->Notify(gnObjectSelectChange, obj);
      break;
    default: break;
  }
}

// Works out the flags of object i for the current projection and returns them; nothing is written
// back here. Hidden objects and those outside the projection's view lose osVisible.
TEarthObjectStateSet TEarthLayer::UpdateObjectState(Integer i) {
  TEarthObjectStateSet s = fObjects->GetState(i);
  // A slot still marked new has no usable flags of its own, so the object is fetched and asked for
  // its state.
  if (HasState(s, osNew)) s = fObjects->GetObject(i)->State();
  auto without = [](TEarthObjectStateSet v, TEarthObjectState b) { return TEarthObjectStateSet(v & ~OSS(b)); };
  if (HasState(s, osHidden)) return without(s, osVisible);
  TMER m = fObjects->GetMER(i);
  TEarthProjection* p = Projection();
  if (!p || !p->ProjectionModel()->VisibleMER(m, s)) return without(s, osVisible);
  s |= OSS(osVisible);
  // An extent without width or height, such as that of a single point, must not be judged by its
  // size, or points would vanish as tiny.
  if (m.iWidthX <= 0 || m.iHeightY <= 0) return s;
  Integer f = TwoPixels(p);
  // Tiny means that neither side is longer than two pixels. If two pixels are 200 units, an extent
  // of 150 by 90 is tiny, but 150 by 300 is not. The division is done in double, so 201 by 90
  // still counts as larger.
  if (f == 0 || double(m.iWidthX) / f > 1 || double(m.iHeightY) / f > 1) return without(s, osTiny);
  return TEarthObjectStateSet(s | OSS(osTiny));
}

// Draws the objects of one face of the Earth, in index order. It does nothing while the layer is
// being updated, after an abort unless fNoInterrupt is set, or outside the layer's altitude
// limits.
void TEarthLayer::RenderObjects() {
  if (!fEarth || (fEarth->Aborted && !fNoInterrupt) || Updating() || !IsLayerMERVisible()) return;
  TEarthProjection* prj = Projection();
  TEarthCanvas* canvas = fEarth->EarthCanvas();
  if (!prj || !canvas || !fObjects) return;
  TEarthObjectState face = prj->RenderBackFace ? osBackFace : osFace;
  canvas->SetColorAdjustPercent(fColorAdjustPercent);
  canvas->SetColorAdjustTarget(fColorAdjustTarget);
  bool titlesNow = fShowTitles && fEarth->TitlesRenderMethod() == trtAfterObject;
  bool staleMER = false;
  // Presenters do not change while a layer draws: the last lookup is kept.
  Integer lastID = 0;
  TEarthPresenter* last = nullptr;
  for (Integer i = 0; i < fObjects->Count(); ++i) {
    if (fEarth->Aborted && !fNoInterrupt) break;
    TEarthObjectStateSet s = UpdateObjectState(i);
    if (!HasState(s, osValidMER)) staleMER = true;
    if (!HasState(s, osVisible) || !HasState(s, face) || HasState(s, osTiny)) {
      // An object that is not loaded has nothing drawn to take back.
      if (TEarthObject* o = LoadedObject(fObjects, i)) o->UnRender();
      continue;
    }
    TEarthObject* obj = fObjects->GetObject(i);
    if (!obj->IsObjectMERVisible(prj)) continue;
    Integer id = obj->PresenterID();
    TEarthPresenter* p = nullptr;
    if (id >= 1) {
      if (id != lastID) lastID = id, last = FindPresenter(id);
      p = last;
    }
    // A hidden presenter suppresses the object altogether, its title included.
    if (p && p->Hidden()) continue;
    if (p) {
      p->RenderObject(fEarth, obj, s);
    } else {
      // An object without a presenter draws itself, and only on this path does the layer raise
      // OnObjectRender. It gets no title either, since font and alignment come from the presenter.
      obj->Render(fEarth, s);
      if (fEarth->OnObjectRender) fEarth->OnObjectRender(fEarth->EarthControl(), obj, s);
    }
    if (p && titlesNow) RenderTitle(obj, p);
  }
  // Some objects had no valid extent when the pass began, and drawing may have loaded them, so the
  // layer's extent is taken again once at the end rather than per object.
  if (staleMER) {
    fLayerMER = fObjects->GetObjectsMER();
    fMERValid = true;
  }
}

// The separate title pass for the methods that draw titles after a layer or after all layers. It
// recomputes the flags, since those from RenderObjects are not kept, and skips objects without a
// visible presenter.
void TEarthLayer::RenderObjectsTitles() {
  if (!fEarth || (fEarth->Aborted && !fNoInterrupt) || Updating() || !IsLayerMERVisible()) return;
  TEarthProjection* prj = Projection();
  TEarthCanvas* canvas = fEarth->EarthCanvas();
  if (!prj || !canvas || !fObjects || !fShowTitles) return;
  canvas->SetColorAdjustPercent(fColorAdjustPercent);
  canvas->SetColorAdjustTarget(fColorAdjustTarget);
  bool staleMER = false;
  for (Integer i = 0; i < fObjects->Count(); ++i) {
    TEarthObjectStateSet s = UpdateObjectState(i);
    if (!HasState(s, osValidMER)) staleMER = true;
    if (!HasState(s, osVisible) || HasState(s, osTiny)) continue;
    TEarthObject* obj = fObjects->GetObject(i);
    if (!obj->IsObjectMERVisible(prj)) continue;
    TEarthPresenter* p = FindPresenter(obj->PresenterID());
    if (p && !p->Hidden()) RenderTitle(obj, p);
  }
  if (staleMER) {
    fLayerMER = fObjects->GetObjectsMER();
    fMERValid = true;
  }
}

// Draws one title beside the object's centroid. It uses the view without checking it, so callers
// must have one, as both render passes do.
void TEarthLayer::RenderTitle(TEarthObject* obj, TEarthPresenter* presenter) {
  using enum TTitleAlignment;
  if (!obj || !presenter || presenter->TitleAlignment() == taNone || obj->Title().empty()) return;
  // The presenter may draw the title itself; when it reports so, the standard drawing below is
  // left out.
  bool handled = false;
  presenter->RenderTitle(fEarth, obj, handled);
  if (handled) return;
  TEarthCanvas* c = fEarth->EarthCanvas();
  TEarthProjection* prj = Projection();
  if (!c || !prj) return;
  TEarthFont* f = presenter->TitleFont();
  // Titles that would come out lower than the view's minimum text height, and in any case below 2
  // pixels, are dropped as unreadable.
  if (c->FontRenderHeight(f->FontSize(), f->FontUnit()) < std::max<Integer>(2, fEarth->GetMinTextHeight())) return;
  Integer o = presenter->TitleOffset();
  // An offset in pixels is used as it is. In other units it goes through earth units to pixels:
  // 5000 earth units at a scale of 0.002 give 10 pixels, so the gap grows with the text when
  // zooming in.
  if (f->FontUnit() != euPixel) terrova::RoundToInteger(Extended(c->EarthUnitsFrom(o, f->FontUnit())) * c->ScaleFactor(), o);
  f->RenderAttribute(c, obj->Selected());
  TPoint pt;
  if (!prj->PointLLToXY(obj->GetCentroid(), pt)) return;
  UINT align = TA_BASELINE | TA_CENTER;
  Integer dx = 0, dy = 0;
  // The text is anchored on the side facing the point and then pushed away by the offset; y grows
  // downwards. For a point at (100, 80) and an offset of 6, taTopRight puts the text's lower left
  // corner at (106, 74).
  switch (presenter->TitleAlignment()) {
    case taCenter: break;
    case taLeft: align = TA_BASELINE | TA_RIGHT, dx = -o; break;
    case taRight: align = TA_BASELINE | TA_LEFT, dx = o; break;
    case taTopLeft: align = TA_BOTTOM | TA_RIGHT, dx = -o, dy = -o; break;
    case taTop: align = TA_BOTTOM | TA_CENTER, dy = -o; break;
    case taTopRight: align = TA_BOTTOM | TA_LEFT, dx = o, dy = -o; break;
    case taBottomLeft: align = TA_TOP | TA_RIGHT, dx = -o, dy = o; break;
    case taBottom: align = TA_TOP | TA_CENTER, dy = o; break;
    case taBottomRight: align = TA_TOP | TA_LEFT, dx = o, dy = o; break;
    case taNone: return;
  }
  c->gSetTextAlign(align);
  c->gDrawTextOut(WrapAdd(pt.X, dx), WrapAdd(pt.Y, dy), obj->Title());
}

TEarthObject* TEarthLayer::ObjectAtLL(const TPointLL& p) {
  // Nested layers are drawn over the layer's own objects, so they are asked first, and even when
  // this layer's own altitude limits hide it.
  if (TEarthObject* o = fLayers->ObjectAtLL(p)) return o;
  if (!IsLayerMERVisible() || !fObjects) return nullptr;
  Integer t = TwoPixels(Projection());
  // Runs from the last object to the first because later objects are drawn on top. An object's
  // nested layers are tried before the object's own extent is tested, as they may reach beyond it.
  for (Integer i = fObjects->Count() - 1; i >= 0; --i) {
    TEarthObject* obj = fObjects->GetObject(i);
    if (obj->Layers())
      if (TEarthObject* o = obj->Layers()->ObjectAtLL(p)) return o;
    TMER m = fObjects->GetMER(i);
    // An extent of zero size cannot contain the point, so such objects skip this quick test and go
    // on to the exact one, which allows a tolerance of two pixels.
    if (!((m.iWidthX == 0 && m.iHeightY == 0) || PointLLinMER(p, m))) continue;
    TEarthPresenter* pr = FindPresenter(obj->PresenterID());
    if (pr ? pr->LLInObject(fEarth, p, obj, t) : obj->LLInObject(p, t)) return obj;
  }
  return nullptr;
}

TEarthObject* TEarthLayer::ObjectAtXY(Integer x, Integer y) {
  TPointLL p;
  if (!fEarth || !fEarth->MouseXYToLL(x, y, p)) return nullptr;
  return ObjectAtLL(p);
}

TEarthObject* TEarthLayer::ObjectByTitle(const AnsiString& title, TEarthObject* after) {
  if (fObjects) {
    Integer start = 0;
    // Continues behind the previous hit: if that has index 4 in this layer's store, the search
    // starts at 5. A previous hit from another store skips all of this layer's own objects and
    // leaves only the nested layers.
    if (after) start = after->Parent() == fObjects && after->Index() >= 0 ? after->Index() + 1 : fObjects->Count();
    for (Integer i = start; i < fObjects->Count(); ++i) {
      TEarthObject* obj = fObjects->GetObject(i);
      if (SameText(obj->Title(), title)) return obj;
    }
  }
  return fLayers->ObjectByTitle(title, after);
}

// Searches depth first: each object, then the layers nested in it, and last the layer's own nested
// store. Every object passed on the way is fetched.
TEarthObject* TEarthLayer::ObjectByID(Integer id) {
  if (fObjects)
    for (Integer i = 0; i < fObjects->Count(); ++i) {
      TEarthObject* obj = fObjects->GetObject(i);
      if (obj->ID() == id) return obj;
      if (obj->Layers())
        if (TEarthObject* o = obj->Layers()->ObjectByID(id)) return o;
    }
  return fLayers->ObjectByID(id);
}

// The order and width of the fields are the file format and must match ReadProperties. The leading
// 3 is the version of this body; new fields need a higher number and a test for it in the reader.
// Visible is not written, so a layer read back is visible.
void TEarthLayer::WriteProperties(TEarthStreamWriter* w) {
  if (!w) return;
  w->WriteInteger(3);
  fPresenters->WriteProperties(w);
  // Uses Objects() rather than fObjects, because the reader expects an object store here even for
  // a layer without objects.
  Objects()->WriteProperties(w);
  w->WriteBoolean(fAnimated);
  w->WriteBoolean(fEnabled);
  w->WriteBoolean(fNoInterrupt);
  w->WriteBoolean(fShowTitles);
  w->WriteDouble(fVisibleHeightMax);
  w->WriteDouble(fVisibleHeightMin);
  Byte u = Byte(fVisibleHeightUnits);
  w->WriteBuffer(&u, 1);
  w->WriteInteger(fColorAdjustPercent);
  w->WriteColor(fColorAdjustTarget);
  w->WriteShortString(Name());
  fLayers->WriteProperties(w);
}

void TEarthLayer::ReadProperties(TEarthStreamReader* r) {
  if (!r) return;
  TUpdate u(this);
  clear();
  // Bodies in files older than TG_FILEVERSION1002 carry no version of their own; -1 then selects
  // the oldest layout, with whole-number heights and no nested layers.
  Integer v = giFileVersion >= TG_FILEVERSION1002 ? r->ReadInteger() : -1;
  fPresenters->ReadProperties(r);
  Objects()->ReadProperties(r);
  fAnimated = r->ReadBoolean();
  fEnabled = r->ReadBoolean();
  fNoInterrupt = r->ReadBoolean();
  fShowTitles = r->ReadBoolean();
  if (v > 1) {
    SetVisibleHeightMax(Single(r->ReadDouble()));
    SetVisibleHeightMin(Single(r->ReadDouble()));
    Byte units = 0;
    r->ReadBuffer(&units, 1);
    // An enum value outside the range must not reach the conversion code, so the byte is checked
    // before the cast.
    if (units > huInch) throw EReadError(RtlConsts::SReadError);
    SetVisibleHeightUnits(THeightUnitTypes(units));
  } else {
    // The old layout has no unit field. The numbers are taken as earth units, because clear() has
    // set huEarthUnit.
    SetVisibleHeightMax(Single(r->ReadInteger()));
    SetVisibleHeightMin(Single(r->ReadInteger()));
  }
  SetLayerColorAdjustPercent(r->ReadInteger());
  SetLayerColorAdjustTarget(r->ReadColor());
  SetName(r->ReadShortString());
  if (v > 2) fLayers->ReadProperties(r);
  // The setters above have raised Modified; a layer just read counts as unchanged.
  Modified = false;
}

TGXML_Element* TEarthLayer::SaveEnvironment() {
  Modified = false;
  auto* e = new TGXML_Element();
  e->AddAttribute("Class", ClassName());
  e->AddAttribute("Name", Name());
  e->AddBoolAttribute("Animated", fAnimated);
  e->AddBoolAttribute("Enabled", fEnabled);
  e->AddBoolAttribute("ShowTitles", fShowTitles);
  e->AddBoolAttribute("Visible", fVisible);
  e->AddFloatAttribute("VisibleHeightMax", fVisibleHeightMax);
  e->AddFloatAttribute("VisibleHeightMin", fVisibleHeightMin);
  e->AddIntegerAttribute("VisibleHeightUnits", fVisibleHeightUnits);
  e->AddElement("Presenters", fPresenters->SaveEnvironment());
  // Unlike the binary form, the element is left out when the layer has no object store, and
  // LoadEnvironment accepts its absence.
  if (fObjects) e->AddElement("Objects", fObjects->SaveEnvironment());
  return e;
}

void TEarthLayer::LoadEnvironment(TGXML_Element* e) {
  // Clearing first makes the present field values the defaults, so an attribute missing from the
  // element falls back to the value clear() has set.
  clear();
  if (!e) return;
  SetName(XMLReadString(e, "Name", Name()));
  SetAnimated(XMLReadBool(e, "Animated", fAnimated));
  SetEnabled(XMLReadBool(e, "Enabled", fEnabled));
  SetShowTitles(XMLReadBool(e, "ShowTitles", fShowTitles));
  SetVisible(XMLReadBool(e, "Visible", fVisible));
  SetVisibleHeightMax(Single(XMLReadFloat(e, "VisibleHeightMax", fVisibleHeightMax)));
  SetVisibleHeightMin(Single(XMLReadFloat(e, "VisibleHeightMin", fVisibleHeightMin)));
  Integer units = XMLReadInteger(e, "VisibleHeightUnits", fVisibleHeightUnits);
  // A unit out of range is moved to the nearest valid one instead of raising, as the binary reader
  // does: 99 becomes huInch.
  SetVisibleHeightUnits(THeightUnitTypes(std::clamp<Integer>(units, huEarthUnit, huInch)));
  fPresenters->LoadEnvironment(XMLFindElement(e, "Presenters", 0));
  if (TGXML_Element* o = XMLFindElement(e, "Objects", 0)) {
    AnsiString name = XMLReadString(o, "Class", "TEarthObjectStore");
    TClass c = terrova::GisFindClass(name);
    if (!c->InheritsFrom(TEarthObjectStore::StaticClass()) || !c->Create)
      throw EEarthException("Class " + name + " is not an object store");
    auto* store = static_cast<TEarthObjectStore*>(c->Create(this));
    // The layer takes the store over before its contents are read, so a failing read leaves it
    // with an owner that releases it.
    SetObjects(store);
    store->LoadEnvironment(o);
  }
  Modified = false;
}

// ---- TEarthLayerStore -------------------------------------------------------------------------------
TEarthLayerStore::TEarthLayerStore(TPersistent* parent)
    : TEarthLayerStore(parent, EarthOf(parent), dynamic_cast<TEarthHost*>(parent) != nullptr) {}

// Hands the view over directly and marks the store as the view's own, so it receives the default
// presenters.
TEarthLayerStore* TEarthLayerStore::NewOfEarth(TEarthHost* earth) {
  return new TEarthLayerStore(dynamic_cast<TPersistent*>(earth), earth, true);
}

TEarthLayerStore::TEarthLayerStore(TPersistent* parent, TEarthHost* earth, bool earths)
    : TEarthStoreBase(parent, earth, "TEarthLayerStore.Create passed nil Parent"),
      fLayers(DynArrayCreate(DynRefSize, 0)) {
  fGlobalPresenters = new TEarthPresenterStore(this);
  // Only the view's own store gets the default point and poly presenters under their fixed global
  // ids; stores nested in layers or objects start with none.
  if (earths) {
    TUpdate u(fGlobalPresenters);
    terrova::CreatePresenter(terrova::GisGetClass("TPointPresenter"), fGlobalPresenters, GLOBAL_POINT_PRESENTER);
    terrova::CreatePresenter(terrova::GisGetClass("TPolyPresenter"), fGlobalPresenters, GLOBAL_POLY_PRESENTER);
  }
}

TEarthLayerStore::~TEarthLayerStore() {
  // Suppresses the change notifications while the store is taken apart. The layers must go before
  // the array is freed, since each layer's destructor removes itself from that array.
  BeginUpdate();
  SetCount(0);
  DynArrayFree(fLayers);
  delete fGlobalPresenters;
}

void TEarthLayerStore::SetGlobalPresenters(TEarthPresenterStore* store) {
  // Copies the contents instead of adopting the pointer: the caller keeps its store.
  if (store && store != fGlobalPresenters) fGlobalPresenters->Assign(store);
}

TEarthLayer* TEarthLayerStore::AddNew() {
  auto* l = new TEarthLayer(this);
  // The constructor has already added the layer, so Index is valid here; the first layer of an
  // empty store becomes "NewLayer0".
  l->SetName("NewLayer" + IntToStr(l->Index()));
  RedrawObject();
  return l;
}

void TEarthLayerStore::RedrawObject() {
  if (!Updating()) fEarth->Notify(gnLayersChanged, this);
}

TEarthLayer* TEarthLayerStore::GetLayer(Integer i) {
  if (i < 0 || i >= fCount) throw EEarthException(Format("TEarth5.GetLayer: Bad layer index %d", i));
  return static_cast<TEarthLayer*>(DynArrayPtr(fLayers, i));
}

// Takes the layer out of its previous store and gives it this store's view. A layer already in the
// list is not entered twice, so calling this again is harmless.
void TEarthLayerStore::Add(TEarthLayer* layer) {
  if (!layer) return;
  if (layer->fParent && layer->fParent != this) layer->fParent->Remove(layer);
  layer->fParent = this;
  layer->fEarth = fEarth;
  if (IndexOf(layer) < 0) {
    DynArraySetLength(fLayers, fCount + 1);
    DynArraySetPtr(fLayers, fCount, layer);
    ++fCount;
  }
  fEarth->RedrawLayers();
}

// Only takes the layer out of the list and returns its former index, or -1. The layer is not freed
// and keeps its parent pointer, which the caller must change.
Integer TEarthLayerStore::Remove(TEarthLayer* layer) {
  Integer i = IndexOf(layer);
  if (i < 0) return -1;
  DynArrayDelete(fLayers, i);
  --fCount;
  fEarth->RedrawLayers();
  return i;
}

void TEarthLayerStore::Delete(TEarthLayer* layer) {
  if (!layer) return;
  if (fEarth->SelectedLayer() == layer) fEarth->SetSelectedLayer(nullptr);
  Remove(layer);
  // With the parent cleared, the layer's destructor does not try to leave the store a second time.
  layer->fParent = nullptr;
  layer->Delete();
  RedrawObject();
}

void TEarthLayerStore::DeleteByName(const AnsiString& name) { Delete(ByName(name)); }

// Only shrinks the store, from the end: with 5 layers and n = 2, indices 4, 3 and 2 are deleted. A
// larger n adds nothing, and a negative one counts as 0.
void TEarthLayerStore::SetCount(Integer n) {
  while (fCount > std::max(n, 0)) delete GetLayer(fCount - 1);  // a layer leaves its store
}

void TEarthLayerStore::clear() {
  TUpdate u(this);
  SetCount(0);
}

Integer TEarthLayerStore::IndexOf(TEarthLayer* layer) { return layer ? DynArrayIndexOf(fLayers, layer) : -1; }

Integer TEarthLayerStore::IndexByName(const AnsiString& name) {
  for (Integer i = 0; i < fCount; ++i)
    if (SameText(GetLayer(i)->Name(), name)) return i;
  return -1;
}

TEarthLayer* TEarthLayerStore::ByName(const AnsiString& name) {
  Integer i = IndexByName(name);
  return i < 0 ? nullptr : GetLayer(i);
}

// Changes the drawing order, as layers are drawn by rising index. An index out of range on either
// side leaves the order as it is.
void TEarthLayerStore::Move(Integer from, Integer to) {
  if (to < 0 || to >= fCount || from < 0 || from >= fCount) return;
  DynArrayMove(fLayers, from, to);
  RedrawObject();
}

// Covers the objects of the store's direct layers; layers nested in them do not add to it.
TMER TEarthLayerStore::GetLayerStoreMER() {
  TMER m = MER(0, 0, 0, 0);
  for (Integer i = 0; i < fCount; ++i) m = UnionMER(m, GetLayer(i)->LayerMER());
  return m;
}

TEarthObject* TEarthLayerStore::ObjectAtLL(const TPointLL& p) {
  for (Integer i = fCount - 1; i >= 0; --i)
    if (TEarthObject* o = GetLayer(i)->ObjectAtLL(p)) return o;
  return nullptr;
}

TEarthObject* TEarthLayerStore::ObjectAtXY(Integer x, Integer y) {
  for (Integer i = fCount - 1; i >= 0; --i) {
    TEarthLayer* l = GetLayer(i);
    // Disabled layers are passed over here, so they do not respond to the mouse, whereas
    // ObjectAtLL does not look at Enabled.
    if (!l->Enabled() || !l->Visible()) continue;
    if (TEarthObject* o = l->ObjectAtXY(x, y)) return o;
  }
  return nullptr;
}

TEarthObject* TEarthLayerStore::ObjectByTitle(const AnsiString& title, TEarthObject* after) {
  for (Integer i = 0; i < fCount; ++i)
    if (TEarthObject* o = GetLayer(i)->ObjectByTitle(title, after)) return o;
  return nullptr;
}

TEarthObject* TEarthLayerStore::ObjectByID(Integer id) {
  for (Integer i = 0; i < fCount; ++i)
    if (TEarthObject* o = GetLayer(i)->ObjectByID(id)) return o;
  return nullptr;
}

// Clears the selection through the whole tree. Objects are fetched only when their slot is marked
// selected, and nested stores are followed only for objects already loaded.
void TEarthLayerStore::ObjectsUnSelectAll() {
  for (Integer i = 0; i < fCount; ++i) {
    TEarthLayer* l = GetLayer(i);
    if (TEarthObjectStore* s = l->ObjectsOrNil())
      for (Integer k = 0; k < s->Count(); ++k) {
        if (HasState(s->GetState(k), osSelected)) s->GetObject(k)->SetSelected(false);
        if (TEarthObject* o = LoadedObject(s, k); o && o->Layers()) o->Layers()->ObjectsUnSelectAll();
      }
    l->Layers()->ObjectsUnSelectAll();
  }
}

// Draws either the animated or the other layers, so a full picture takes two calls. Titles follow
// each object, each layer or all layers, as the view's method says; the last choice needs a loop
// of its own so that no layer covers a title.
void TEarthLayerStore::Render(bool animated) {
  if (Updating()) return;
  fEarth->HoldCache();
  // Releases the cache on every way out, also when drawing raises.
  terrova::TScopeGuard release([this] { fEarth->ReleaseCache(); });
  TTitlesRenderMethod method = fEarth->TitlesRenderMethod();
  auto takesPart = [&](TEarthLayer* l) { return l->Animated() == animated; };
  for (Integer i = 0; i < fCount; ++i) {
    TEarthLayer* l = GetLayer(i);
    if (!takesPart(l)) continue;
    l->RenderObjects();
    if (method == trtAfterLayer) l->RenderObjectsTitles();
  }
  if (method == trtAfterAllLayers)
    for (Integer i = 0; i < fCount; ++i)
      if (takesPart(GetLayer(i))) GetLayer(i)->RenderObjectsTitles();
  // Nested layers of every layer and of its objects. Objects that are not
  // loaded are left alone: a store loads the objects it shows.
  for (Integer i = 0; i < fCount; ++i) {
    TEarthLayer* l = GetLayer(i);
    // Nested stores are entered whatever this layer's own Animated flag, because their layers are
    // matched against the pass one by one.
    l->Layers()->Render(animated);
    if (TEarthObjectStore* s = l->ObjectsOrNil())
      for (Integer k = 0; k < s->Count(); ++k) {
        TEarthObject* o = LoadedObject(s, k);
        if (o && !o->Hidden() && o->Layers() && o->Layers()->Count() > 0) o->Layers()->Render(animated);
      }
  }
}

void TEarthLayerStore::WriteProperties(TEarthStreamWriter* w) {
  if (!w) return;
  w->WriteInteger(1);
  terrova::WriteClassRecords(w, fCount, [this](Integer i) { return GetLayer(i); });
}

void TEarthLayerStore::ReadProperties(TEarthStreamReader* r) {
  if (!r) return;
  // Held for the whole read, so each store nested in a layer or object of this one counts one
  // level deeper.
  TDepth depth;
  clear();
  TUpdate u(this);
  // Newer files put a version number before the count. It is read only to move past it; its value
  // has no effect.
  if (giFileVersion > TG_FILEVERSION1001) r->ReadInteger();
  Integer count = r->ReadInteger();
  r->CheckCount(count, 1);
  for (Integer i = 0; i < count; ++i) {
    AnsiString name = r->ReadShortString();
    TClass c = terrova::GisFindClass(name);
    if (!c->InheritsFrom(TEarthLayer::StaticClass()) || !c->Create) throw EReadError("Class " + name + " is not a layer");
    // The layer joins this store on creation, so when its body fails to read, it stays in the
    // store and is not leaked.
    auto* l = static_cast<TEarthLayer*>(c->Create(this));
    l->ReadProperties(r);
  }
}

void TEarthLayerStore::WriteToSteam(TStream* stream) {
  if (!stream) return;
  TEarthStreamWriter w(stream);
  WriteProperties(&w);
}

// The stream has no file header, so the giFileVersion in force at the call decides how the bytes
// are read.
void TEarthLayerStore::ReadFromSteam(TStream* stream) {
  if (!stream) return;
  TUpdate u(this);
  TEarthStreamReader r(stream);
  ReadProperties(&r);
}

// Assigning a store replaces the contents with clones, whereas assigning a single layer appends a
// clone and keeps what is there.
void TEarthLayerStore::Assign(TPersistent* source) {
  if (auto* s = Cast<TEarthLayerStore>(source)) {
    if (s == this) return;
    clear();
    fGlobalPresenters->Assign(s->fGlobalPresenters);
    for (Integer i = 0; i < s->fCount; ++i) s->GetLayer(i)->Clone(this);
  } else if (auto* l = Cast<TEarthLayer>(source)) {
    l->Clone(this);
  } else {
    TEarthENVPersistent::Assign(source);
  }
}

TGXML_Element* TEarthLayerStore::SaveEnvironment() {
  auto* e = new TGXML_Element();
  e->AddElement("GlobalPresenters", fGlobalPresenters->SaveEnvironment());
  for (Integer i = 0; i < fCount; ++i) e->AddElement("Layer", GetLayer(i)->SaveEnvironment());
  return e;
}

void TEarthLayerStore::LoadEnvironment(TGXML_Element* e) {
  clear();
  if (!e) return;
  if (TGXML_Element* g = XMLFindElement(e, "GlobalPresenters", 0)) fGlobalPresenters->LoadEnvironment(g);
  for (Integer line = 0; line < e->Count(); ++line) {
    TGXML_Element* child = e->Child(line);
    if (!child || e->Get(line) != "Layer") continue;
    AnsiString name = XMLReadString(child, "Class", "TEarthLayer");
    TClass c = terrova::GisFindClass(name);
    if (!c->InheritsFrom(TEarthLayer::StaticClass()) || !c->Create) throw EEarthException("Class " + name + " is not a layer");
    auto* l = static_cast<TEarthLayer*>(c->Create(this));
    l->LoadEnvironment(child);
    TEarthObjectStore* s = l->Objects();
    s->SetActive(true);
    // If the objects cannot be activated, this layer is dropped and loading stops: layers loaded
    // before it stay, and those after it are not read.
    if (!s->Active()) {
      delete l;
      break;
    }
  }
}

// ---- the tool point list -----------------------------------------------------------------------------
TSPointsStore::~TSPointsStore() { Clear(); }

// Frees a point when it leaves an owning list. The class's destructor calls Clear itself for this
// reason: once the base destructor runs, this override is no longer reached and the points would
// leak.
void TSPointsStore::Notify(void* item, TListNotification action) {
  if (OwnsPoints && action == lnDeleted) delete static_cast<TObjPointLL*>(item);
  TList::Notify(item, action);
}

void TSPointsStore::AddPoint(const TPointLL& p) {
  auto* o = new TObjPointLL();
  o->SetPointLL(p);
  Add(o);
}

void TSPointsStore::SaveToPointStore(TPointStore* store) {
  if (!store) return;
  store->Clear();
  for (Integer i = 0; i < Count(); ++i) {
    TPointLL p;
    GetPoint(i)->GetPointLL(p);
    // A store that keeps no heights gets points at height 0, so a height is lost on the way there
    // and back.
    if (!store->StoreHeight()) p.iHeightZ = 0;
    store->Add(p);
  }
}

// The caller owns the new store.
TPointStore* TSPointsStore::CreatePointStore() {
  auto* s = new TPointStore();
  SaveToPointStore(s);
  return s;
}

void TSPointsStore::LoadFromPointStore(TPointStore* store) {
  if (!store) return;
  Clear();
  for (Integer i = 0; i < store->Count(); ++i) AddPoint(store->AsLL(i));
}
