/*
 * Draws Earth frames into a bitmap and answers the calls that its layers, objects and projection
 * make back to it. Changes of settings or view mostly end in RedrawLayers, which just marks the
 * frame as stale; DrawLayers does the drawing later and looks at fFullRedraw to choose between a
 * full render and the animated layers alone. Notify keeps fSources in step with the object sources
 * that come and go, and the cache code walks that list to add up memory and to swap the least
 * recently used objects for plain data records. Aborted, reset at the start of a frame, lets a
 * change of view cut that frame short.
 */
#include "GIS_Earth.h"

#include <algorithm>
#include <cmath>

#include "GIS_ClassesAttributes.h"
#include "GIS_KernelServices.h"
#include "Gdi.h"
#include "SysUtils.h"
#include "SysUtilsOS.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TEarth) {}

namespace {
// Turns a computed position into an Integer without overflow: NaN gives 0, and 3000000000 gives
// 2147483647. The view code divides by scale factors, so out-of-range values can reach it.
Integer RoundClamped(Extended v) {
  if (!(v == v)) return 0;
  return Integer(std::clamp<Extended>(Round(v), -2147483647.0L - 1, 2147483647.0L));
}
}  // namespace

// The order matters: the canvas is used right after CreateModel, and the change handlers are
// attached once the option objects exist. SetSize comes last because it needs both the canvas and
// the projection.
TEarth::TEarth() : fBitmap(std::make_unique<TBitmap32>()) {
  fProjection = new TEarthProjection(this);
  CreateModel();
  fEarthCanvas->SetBitmap(fBitmap.get());
  fTexture = std::make_unique<TTextureData>();
  fSelected = std::make_unique<TSelectedOjectOptions>();
  fGrid = std::make_unique<TEarthGrid>(this);
  fTransparent = std::make_unique<TEarthTransparent>();
  fScaleShower = std::make_unique<TEarthScaleShower>(this);
  fBackgroundImage = std::make_unique<TBitmap32>();
  fToolsPoints = std::make_unique<TSPointsStore>();
  fSelected->OnChange = MakeMethod<&TEarth::SelectionOptionsChanged>(this);
  fGrid->OnChange = MakeMethod<&TEarth::DoEarthPropertyChanged>(this);
  fTransparent->OnChange = MakeMethod<&TEarth::DoEarthPropertyChanged>(this);
  fScaleShower->OnChange = MakeMethod<&TEarth::DoEarthPropertyChanged>(this);
  // The canvas borrows this pen and brush; fTransparent keeps owning them, so it has to outlive
  // the canvas's use of them.
  fEarthCanvas->BackFacePen = fTransparent->Pen();
  fEarthCanvas->BackFaceBrush = fTransparent->Brush();
  fEarthCanvas->TextFont()->Define("Arial", clBlack, 9, euPixel, 0, 0);
  // No change event has fired yet, so the initial selection settings are copied across by a direct
  // call.
  SelectionOptionsChanged(nullptr);
  SetSize(150, 150);
}

// fDestroying goes up first so that sources freed from here on raise no source events in Notify.
// The model is freed while the projection and the option objects it refers to still exist.
TEarth::~TEarth() {
  fDestroying = true;
  fToolsPoints.reset();
  FreeModel();
  fSelected.reset();
  fGrid.reset();
  fScaleShower.reset();
  fTransparent.reset();
  fBackgroundImage.reset();
  delete std::exchange(fProjection, nullptr);
  fTexture.reset();
  // Walks a copy of the list, because a gnObjectSourceFree notification erases from fSources and
  // would invalidate the iteration.
  for (TEarthObjectStore* s : std::vector<TEarthObjectStore*>(fSources)) delete s;
}

// ---- size and frames -------------------------------------------------------------------------------
void TEarth::SetSize(Integer width, Integer height) {
  // A zero or negative size is ignored and the previous picture stays.
  if (width <= 0 || height <= 0) return;
  fEarthCanvas->ConstantScaleOnResize = fEarthOptions & EO(goConstantScaleOnResize);
  fEarthCanvas->FixedCenterXYOnResize = fEarthOptions & EO(goFixedCenterXYOnResize);
  fEarthCanvas->SizeBMP(width, height, fEarthCanvas->ScreenPixelsPerInch());
  fProjection->SetIntegerProp(ppXOrigin, width / 2);
  fProjection->SetIntegerProp(ppYOrigin, height / 2);
  RedrawLayers();
}

void TEarth::RedrawLayers() {
  fFullRedraw = true;
  Invalidate();
}

void TEarth::RenderFrame() {
  fFullRedraw = true;
  DrawLayers();
}

// The full render is skipped when the bitmap still holds a good frame and double buffering is on;
// the animated layers are drawn on every call. An aborted frame raises neither OnRender nor
// OnPaint and leaves a new full redraw pending.
void TEarth::DrawLayers() {
  Aborted = false;
  if (fFullRedraw || !(fEarthOptions & EO(goDoubleBuffered))) {
    try {
      PaintWindowBackground();
      RenderLayers();
      if (!Aborted) DoOnRender();
    } catch (...) {
      // The animated layers are still drawn after a failure, and the flag is cleared so that a
      // double-buffered view does not repeat the failing render until something asks for a redraw.
      fLayers->Render(true);
      fFullRedraw = false;
      throw;
    }
  }
  fLayers->Render(true);
  if (!Aborted) DoOnPaint();
  // Must come before the abort test below, since RedrawLayers sets the flag again and clearing it
  // afterwards would lose the request.
  fFullRedraw = false;
  if (!Aborted) UpdateTotalMemoryInUse();
  else RedrawLayers();
}

void TEarth::PaintWindowBackground() {
  TCanvas* canvas = fEarthCanvas->Canvas();
  if (canvas) {
    canvas->Brush()->SetColor(fColor);
    canvas->Brush()->SetStyle(bsSolid);
  }
  fBitmap->Clear(Color32(fColor));
  if (!fBackgroundImage->Empty()) {
    Integer bw = fBackgroundImage->Width(), bh = fBackgroundImage->Height();
    // Tiles from the top left corner and lets the last row and column run over the edge. With a
    // height of 150 and a tile of 64 the last y is 150 / 64 * 64 = 128, so rows start at 0, 64 and
    // 128.
    for (Integer y = 0; y <= (Height() / bh) * bh; y += bh)
      for (Integer x = 0; x <= (Width() / bw) * bw; x += bw) fBitmap->Draw(x, y, fBackgroundImage.get());
  }
  // A transparent Earth gets no filled surface, as it would hide the background that should show
  // through the globe.
  if (fEarthOptions & EO(goTransparentEarth)) return;
  if (!canvas) return;
  canvas->Brush()->SetColor(fSurfaceColor);
  canvas->Pen()->SetColor(fSurfaceColor);
  TBrush surface;
  surface.SetColor(fSurfaceColor);
  TPen pen;
  pen.SetColor(fSurfaceColor);
  HBRUSH b = surface.CreateHandle();
  HPEN p = pen.CreateHandle();
  HDC dc = fEarthCanvas->CanvasDC();
  HGDIOBJ oldB = SelectObject(dc, b), oldP = SelectObject(dc, p);
  fProjection->ProjectionModel()->PaintSurface();
  // The old objects go back into the device context before the deletes, because GDI does not
  // delete a pen or brush that is still selected.
  SelectObject(dc, oldB);
  SelectObject(dc, oldP);
  DeleteObject(b);
  DeleteObject(p);
}

// A transparent Earth is drawn in two passes, the far side first, so that the near side covers it.
// The far pass draws the grid in either drawing mode; the near pass places it behind or in front
// of the layers.
void TEarth::RenderLayers() {
  if (fEarthOptions & EO(goTransparentEarth)) {
    fProjection->RenderBackFace = true;
    try {
      fLayers->Render(false);
      if (fGrid->DrawMode() != gdNone) PaintGrid();
    } catch (...) {
      // The flag lives in the projection and outlasts this call, so it is cleared on failure too;
      // otherwise later drawing would still be treated as the far side.
      fProjection->RenderBackFace = false;
      throw;
    }
    fProjection->RenderBackFace = false;
  }
  if (fGrid->DrawMode() == gdBehind) PaintGrid();
  fLayers->Render(false);
  if (fGrid->DrawMode() == gdInFront) PaintGrid();
  fScaleShower->Render();
  if (fToolsPoints->Draw) fToolsPoints->DoChange();
}

void TEarth::PaintGrid() {
  TCanvas* canvas = fEarthCanvas->Canvas();
  if (!canvas) return;
  // The far side takes the pen of the transparency options, so its grid lines can look different
  // from those in front.
  TPen* pen = fProjection->RenderBackFace ? fTransparent->Pen() : fGrid->Pen();
  canvas->Pen()->Assign(pen);
  HPEN h = pen->CreateHandle();
  HDC dc = fEarthCanvas->CanvasDC();
  HGDIOBJ old = SelectObject(dc, h);
  // In transparent mode the gaps of a dashed pen leave the picture visible instead of being filled
  // with the background colour.
  Integer oldMode = SetBkMode(dc, TRANSPARENT);
  fGrid->Render();
  SetBkMode(dc, oldMode);
  SelectObject(dc, old);
  DeleteObject(h);
  if (OnPaintGrid) OnPaintGrid(this);
  if (GlobalEarthOnPaintGrid) GlobalEarthOnPaintGrid(this);
}

void TEarth::DoOnRender() {
  if (OnRender) OnRender(this);
  if (GlobalEarthOnRender) GlobalEarthOnRender(this);
}

void TEarth::DoOnPaint() {
  if (OnPaint) OnPaint(this);
  if (GlobalEarthOnPaint) GlobalEarthOnPaint(this);
}

void TEarth::DoLayersChange() {
  if (OnLayersChange) OnLayersChange(this);
  if (GlobalEarthOnLayersChange) GlobalEarthOnLayersChange(this);
}

// ---- notifications --------------------------------------------------------------------------------
void TEarth::Notify(TEarthNotification n, TObject* sender) {
  // Only the object source cases use this pointer; the other cases cast the sender to their own
  // type or ignore it.
  auto* source = static_cast<TEarthObjectStore*>(sender);
  if (!fLayers) {
    // The layer store is being made or freed: sources still come and go.
    if (n == gnObjectSourceCreate) fSources.push_back(source);
    if (n == gnObjectSourceFree) fSources.erase(std::remove(fSources.begin(), fSources.end(), source), fSources.end());
    return;
  }
  switch (n) {
    case gnLayerCreate:
    case gnLayerFree:
    case gnLayersChanged: DoLayersChange(); break;
    case gnObjectSourceCreate:
      // The source joins the list before the create event and leaves it after the free event, so
      // handlers find it in ObjectSources both times.
      fSources.push_back(source);
      if (!fDestroying) {
        if (OnObjectSourceCreate) OnObjectSourceCreate(this, source);
        if (GlobalEarthOnObjectSourceCreate) GlobalEarthOnObjectSourceCreate(this, source);
      }
      break;
    case gnObjectSourceActiveChange:
      if (!fDestroying) {
        if (OnObjectSourceActiveChange) OnObjectSourceActiveChange(this, source);
        if (GlobalEarthOnObjectSourceActiveChange) GlobalEarthOnObjectSourceActiveChange(this, source);
      }
      break;
    case gnObjectSourceFree:
      if (!fDestroying) {
        if (OnObjectSourceFree) OnObjectSourceFree(this, source);
        if (GlobalEarthOnObjectSourceFree) GlobalEarthOnObjectSourceFree(this, source);
      }
      fSources.erase(std::remove(fSources.begin(), fSources.end(), source), fSources.end());
      break;
    case gnObjectFree: {
      auto* obj = static_cast<TEarthObject*>(sender);
      if (OnObjectFree) OnObjectFree(this, obj);
      if (GlobalEarthOnObjectFree) GlobalEarthOnObjectFree(this, obj);
      break;
    }
    case gnObjectSelectChange: {
      auto* obj = static_cast<TEarthObject*>(sender);
      if (OnObjectSelectChange) OnObjectSelectChange(this, obj);
      if (GlobalEarthOnObjectSelectChange) GlobalEarthOnObjectSelectChange(this, obj);
      break;
    }
    case gnPresenterStoreChange: {
      auto* store = static_cast<TEarthPresenterStore*>(static_cast<void*>(sender));
      if (OnPresenterStoreChange) OnPresenterStoreChange(this, store);
      if (GlobalEarthOnPresenterStoreChange) GlobalEarthOnPresenterStoreChange(this, store);
      break;
    }
    default: break;
  }
  // Once the layer store exists, each notification ends here, including the kinds without a case
  // of their own.
  RedrawLayers();
}

void TEarth::SetSelectedLayer(TEarthLayer* layer) {
  TCustomEarth::SetSelectedLayer(layer);
  if (OnSelectedLayerChange) OnSelectedLayerChange(this);
  if (GlobalEarthOnSelectedLayerChange) GlobalEarthOnSelectedLayerChange(this);
}

// Both handlers work on the same abort flag, the global one last. With no handler set the answer
// is false and the work goes on.
bool TEarth::ProgressMessage(TGISProgressMessage msgType, const AnsiString& msgText) {
  bool abort = false;
  if (OnProgress) OnProgress(this, msgType, msgText, abort);
  if (GlobalEarthOnProgress) GlobalEarthOnProgress(this, msgType, msgText, abort);
  return abort;
}

void TEarth::SelectionOptionsChanged(TObject*) {
  SelectionPen()->Assign(fSelected->Pen());
  SelectionBrush()->Assign(fSelected->Brush());
  SelectionBrushSameWithNormal = fSelected->BrushSameWithNormal();
  SelectionPenWidthSameWithNormal = fSelected->PenWidthSameWithNormal();
  RedrawLayers();
}

// ---- the cache of loaded objects -----------------------------------------------------------------
void TEarth::UpdateTotalMemoryInUse() {
  // Counts afresh from the sources, which corrects any drift left by the running deltas. The sum
  // is 64-bit and is capped before it goes into the Integer field; the zero delta then applies the
  // capacity limit.
  Int64 total = 0;
  for (TEarthObjectStore* s : fSources) total += s->ObjectInstanceSize();
  fCacheMemoryUsed = Integer(std::min<Int64>(total, INT32_MAX));
  CacheUsedDelta(0);
}

// fCacheCapacity is in kilobytes, and zero or less switches the limit off. Going over it shrinks
// the cache to 75 percent, which leaves room before the next reduction: a capacity of 1000 gives a
// limit of 1024000 bytes and a target of 768000.
Integer TEarth::CacheUsedDelta(Integer delta) {
  fCacheMemoryUsed = WrapAdd(fCacheMemoryUsed, delta);
  if (fCacheCapacity > 0) {
    Int64 limit = Int64(fCacheCapacity) * 1024;
    if (fCacheMemoryUsed > limit) {
      if (OnReduceCacheMemory) OnReduceCacheMemory(this);
      if (GlobalEarthOnReduceCacheMemory) GlobalEarthOnReduceCacheMemory(this);
      fCacheMemoryUsed = ReduceCacheMemory(Integer(std::min<Int64>(limit - limit * 25 / 100, INT32_MAX)));
    }
  }
  return fCacheMemoryUsed;
}

// Sorts the loaded objects of all sources by MRU, lowest and so least recently used first, and
// replaces them by data records until the total falls below the target. The result does not count
// the new records, so it is an estimate until the next UpdateTotalMemoryInUse.
Integer TEarth::ReduceCacheMemory(Integer target) {
  Int64 total = 0;
  TList active;
  for (TEarthObjectStore* s : fSources) {
    total += s->ObjectInstanceSize();
    s->ListActiveObjects(&active);
  }
  std::vector<TEarthObject*> objs;
  objs.reserve(size_t(active.Count()));
  for (Integer i = 0; i < active.Count(); ++i) objs.push_back(static_cast<TEarthObject*>(active.Get(i)));
  std::stable_sort(objs.begin(), objs.end(), [](TEarthObject* a, TEarthObject* b) { return a->MRU() < b->MRU(); });
  for (TEarthObject* o : objs) {
    if (total < target) break;
    TEarthObjectStore* store = o->Parent();
    if (!store) continue;
    // The size, data and index are taken from the object before its slot is given to the record;
    // the object is not touched after that.
    total -= o->ObjectInstanceSize();
    auto* rec = new TEarthObjectData();
    rec->Assign(o);
    store->SetObjectData(o->Index(), rec);
  }
  return Integer(std::min<Int64>(total, INT32_MAX));
}

// ---- view changes ---------------------------------------------------------------------------------
void TEarth::SetViewRect(const TRect& r) {
  // Right and Bottom hold a width and a height here. For an 800 x 600 picture and (100, 50, 400,
  // 200), the scale is min(600/200, 800/400) = 2, and the rectangle's middle (300, 150) goes to
  // the picture's middle (400, 300). With both origins at the picture's middle and an old scale of
  // 1, the new x origin is 400 + 2 * (400 - 300) = 600.
  const Integer w = Width(), h = Height();
  if (r.Right == 0 || r.Bottom == 0) {
    // Holds (left, top, width, height): a zero size fits the whole map.
    fProjection->SetScaleFactor(0);
    return;
  }
  try {
    Extended s = std::min<Extended>(Extended(h) / r.Bottom, Extended(w) / r.Right);
    s = std::min<Extended>(s, 3);
    Extended m = std::max(w, h);
    // Raises a tiny scale until the picture size divided by it fits an Integer, which fViewRect
    // needs below.
    if (m / s > 2147483647.0L) s = m / 2147483647.0L;
    Extended sf = fProjection->ScaleFactor();
    Integer xo = RoundClamped(w / 2 + s * (fProjection->XOrigin() / sf - (Extended(r.Left) + r.Right / 2)));
    Integer yo = RoundClamped(h / 2 + s * (fProjection->YOrigin() / sf - (Extended(r.Top) + r.Bottom / 2)));
    if (s != sf) {
      // Both origins were worked out from the old scale and origin, so nothing in the projection
      // may change before this point.
      fProjection->SetScaleFactor(s);
      fViewRect = TRect{0, 0, RoundClamped(w / s), RoundClamped(h / s)};
      fProjection->SetIntegerProp(ppXOrigin, xo);
      fProjection->SetIntegerProp(ppYOrigin, yo);
      if (OnZoomed) OnZoomed(this);
      if (GlobalEarthOnZoomed) GlobalEarthOnZoomed(this);
    }
  } catch (const Exception&) {
  }
  UpdateScrollBars();
  RedrawLayers();
}

void TEarth::LocateToLL(Integer longX, Integer latY) {
  fProjection->SetCenterLatlon(Extended(latY) / GU_DEGREE, Extended(Mod180(longX)) / GU_DEGREE);
}

// Does nothing when the pixel has no position on the Earth, for example beside the globe.
void TEarth::LocateToXY(Integer x, Integer y) {
  TPointLL p;
  if (MouseXYToLL(x, y, p)) LocateToLL(p.iLongX, p.iLatY);
}

void TEarth::LocateToCenter() { LocateToXY(Integer(Round(Width() / 2.0)), Integer(Round(Height() / 2.0))); }

void TEarth::LocateToObject(TEarthObject* obj) {
  if (!obj) return;
  TMER m = obj->GetObjectMER();
  // Aims at the middle of the bounding box, which can differ from the object's centroid.
  LocateToLL(WrapAdd(m.iLongX, m.iWidthX / 2), WrapAdd(m.iLatY, m.iHeightY / 2));
}

bool TEarth::LLToMouseXY(Integer longX, Integer latY, TPoint& p) { return fProjection->LLToDeviceXY(longX, latY, p); }

void TEarth::Rotate(Single dx, Single dy) {
  fProjection->SetFloatProp(ppXRotation, fProjection->XRotation() + dx);
  fProjection->SetFloatProp(ppYRotation, fProjection->YRotation() + dy);
  // With goInterruptable set, a turn made during a frame stops it; DrawLayers then leaves a full
  // redraw pending.
  if (fEarthOptions & EO(goInterruptable)) Aborted = true;
}

void TEarth::Zoom(Single delta) { fProjection->SetAltitude(RoundClamped(fProjection->Altitude() + Extended(delta))); }

// dx and dy are distances at scale 1, so 10 units at a scale of 2 shift the origin by 20 pixels to
// the left. A zero move raises no event but still redraws.
void TEarth::PanViewXY(Integer dx, Integer dy) {
  if (dx != 0 || dy != 0) {
    Extended sf = fProjection->ScaleFactor();
    fProjection->SetIntegerProp(ppXOrigin, RoundClamped(fProjection->XOrigin() - dx * sf));
    fProjection->SetIntegerProp(ppYOrigin, RoundClamped(fProjection->YOrigin() - dy * sf));
    if (GlobalEarthOnPanned) GlobalEarthOnPanned(this);
    if (OnPanned) OnPanned(this);
  }
  UpdateScrollBars();
  RedrawLayers();
}

// Angles are degrees in the projection and whole GU units in the record, so a trip through GetPOZ
// and SetPOZ rounds them to one unit.
TEarthPOZ TEarth::GetPOZ() {
  TEarthPOZ p;
  p.eSF = fProjection->ScaleFactor();
  p.CenterXY = fProjection->CenterXY();
  p.iRotX = RoundClamped(fProjection->XRotation() * GU_DEGREE);
  p.iRotY = RoundClamped(fProjection->YRotation() * GU_DEGREE);
  p.iRotZ = RoundClamped(fProjection->ZRotation() * GU_DEGREE);
  return p;
}

void TEarth::SetPOZ(const TEarthPOZ& p) {
  fProjection->SetScaleFactor(p.eSF);
  fProjection->SetCenterXY(p.CenterXY);
  fProjection->SetFloatProp(ppXRotation, Extended(p.iRotX) / GU_DEGREE);
  fProjection->SetFloatProp(ppYRotation, Extended(p.iRotY) / GU_DEGREE);
  fProjection->SetFloatProp(ppZRotation, Extended(p.iRotZ) / GU_DEGREE);
}

Extended TEarth::EarthUnitsTo(Integer value, TEarthUnitTypes units) {
  // Pixels depend on the current scale and are converted here; other units go to the global
  // function of the same name.
  if (units == euPixel) return value * fProjection->ScaleFactor();
  return ::EarthUnitsTo(value, units);
}

Integer TEarth::GetMinTextHeight() {
  // Rescales from screen to canvas resolution to keep the same physical height: 8 at 96 pixels per
  // inch becomes 50 on a canvas of 600.
  return MulDiv(fMinTextHeight, fEarthCanvas->CanvasPixelsPerInch, fEarthCanvas->ScreenPixelsPerInch());
}
Integer TEarth::GetMaxTextHeight() {
  return MulDiv(fMaxTextHeight, fEarthCanvas->CanvasPixelsPerInch, fEarthCanvas->ScreenPixelsPerInch());
}

void TEarth::SetDefaultValues() {
  SetSurfaceTextureName("");
  fColor = clBlack;
  // TColor keeps blue in the high byte, so this is a light blue. A new TEarth starts with a
  // different colour, the one given in the class.
  fSurfaceColor = TColor(0xFF8080);
  fProjection->SetSpheroid(WGS84);
  fProjection->SetProjectionClass("TSphericalPrj");
  fGrid->Clear();
  fScaleShower->Clear();
  fTransparent->Clear();
  fSelected->Clear();
  RedrawLayers();
}

void TEarth::Clear() { fLayers->clear(); }

// ---- settings --------------------------------------------------------------------------------------
void TEarth::SetEarthOptions(TEarthOptionsSet o) {
  // True just when goTransparentBackground goes from on to off; the background image is then
  // dropped.
  if (((o ^ fEarthOptions) & EO(goTransparentBackground)) && (fEarthOptions & EO(goTransparentBackground)))
    fBackgroundImage->SetSize(0, 0);
  fEarthOptions = o;
  UpdateScrollBars();
  RedrawLayers();
}

void TEarth::SetColor(TColor c) {
  fColor = c;
  RedrawLayers();
}

void TEarth::SetSurfaceColor(TColor c) {
  fSurfaceColor = c;
  RedrawLayers();
}

void TEarth::SetBackgroundImage(TBitmap32* b) {
  // Copies the picture, so the caller keeps its own; null leaves the present image in place.
  if (b) fBackgroundImage->Assign(b);
  RedrawLayers();
}

void TEarth::SetDataDirectory(const AnsiString& dir) {
  AnsiString d = Trim(dir);
  // Makes sure of a trailing separator so that file names can be appended directly: C:\Maps
  // becomes C:\Maps\. A missing directory is still stored and then reported to the handlers.
  if (!d.empty() && d.back() != '\\' && d.back() != '/') d += "\\";
  fDataDirectory = d;
  if (!d.empty() && !DirectoryExists(d)) {
    if (GlobalEarthOnDirectoryNotFound) GlobalEarthOnDirectoryNotFound(this, fDataDirectory);
    if (OnDirectoryNotFound) OnDirectoryNotFound(this, fDataDirectory);
  }
}

AnsiString TEarth::GetFullSurfaceTextureName() const {
  return fSurfaceTextureName.empty() ? AnsiString() : UnFixFilePath(fSurfaceTextureName, terrova::ProgramFolder());
}

void TEarth::SetSurfaceTextureName(const AnsiString& name) {
  AnsiString full;
  ResolveFilename(name.empty() ? name : UnFixFilePath(name, terrova::ProgramFolder()), full);
  // No resolved path, as with an empty name, removes the texture.
  if (full.empty()) {
    fTexture->TextureStream()->SetSize(0, 0);
    fSurfaceTextureName.clear();
  } else {
    fTexture->LoadFromFile(full);
    // The name is kept only for a texture that loaded, in the form FixFilePath gives relative to
    // the program folder; GetFullSurfaceTextureName turns it back.
    fSurfaceTextureName = fTexture->IsTextureOK() ? FixFilePath(full, terrova::ProgramFolder()) : AnsiString();
  }
  RedrawLayers();
}

TTextureData* TEarth::SurfaceTexture() { return fTexture->IsTextureOK() ? fTexture.get() : nullptr; }
