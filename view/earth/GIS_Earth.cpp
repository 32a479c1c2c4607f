/*
 * Draws the Earth control frame by frame into the base control's bitmap and turns mouse, scroll
 * bar and view-file input into changes of the projection. Setters such as SetColor end in
 * RedrawLayers, which marks a full redraw and invalidates; Paint then draws the frame through
 * DrawLayers before the base class shows it. The projection's scale and origin are the shared
 * state that zooming, panning and UpdateScrollBars both read and write. Notify keeps the list of
 * object stores, which the cache code adds up and trims after a frame. Several methods return
 * early while parts are missing during construction or destruction.
 */
#include "GIS_Earth.h"

#include <algorithm>
#include <cmath>

#include "Dialogs.h"
#include "ExtCtrls.h"
#include "GIS_ClassesAttributes.h"
#include "GIS_KernelServices.h"
#include "Gdi.h"
#include "ScopeGuard.h"
#include "SysUtils.h"
#include "SysUtilsOS.h"
#include "TypInfo.h"
#include "VclPublish.h"

TR_CLASS_IMPL(TEarth) {
  using namespace terrova::vcl;
  c.prop("CacheCapacity", &T::CacheCapacity, &T::SetCacheCapacity).Default(1024);
  c.prop("DataDirectory", &T::DataDirectory, &T::SetDataDirectory);
  c.prop("EarthOptions", &T::EarthOptions, &T::SetEarthOptions);
  c.prop("MinTextHeight", &T::GetMinTextHeight, &T::SetMinTextHeight);
  c.prop("MaxTextHeight", &T::GetMaxTextHeight, &T::SetMaxTextHeight).Default(5);
  c.prop("TitlesRenderMethod", &T::TitlesRenderMethod, &T::SeTTitlesRenderMethod);
  c.prop("Projection", &T::Projection, &T::SetProjection);
  c.prop("ScrollBars", &T::ScrollBars, &T::SetScrollBars);
  c.prop("SelectedOjectOptions", &T::SelectedOjectOptions, &T::SetSelectedOjectOptions);
  c.prop("TransparentOptions", &T::TransparentOptions, &T::SetTransparentOptions);
  c.prop("Grid", &T::Grid, &T::SetGrid);
  c.prop("ScaleShower", &T::ScaleShower, &T::SetScaleShower);
  c.prop("BackgroundImage", &T::BackgroundImage, &T::SetBackgroundImage);
  c.prop("Color", &T::Color, &T::SetColor).Type(TypeInfo_TColor());
  c.prop("MouseZoomButton", &T::MouseZoomButton);
  c.prop("MouseSelectButton", &T::MouseSelectButton);
  c.prop("MouseRotateButton", &T::MouseRotateButton);
  c.prop("EnvironmentFile", &T::EnvironmentFile, &T::SetEnvironmentFile);
  c.prop("SaveMetaDataLocation", &T::SaveMetaDataLocation, &T::SetSaveMetaDataLocation);
  c.prop("SurfaceColor", &T::SurfaceColor, &T::SetSurfaceColor).Type(TypeInfo_TColor());
  c.prop("SurfaceTextureName", &T::SurfaceTextureName, &T::SetSurfaceTextureName);
  c.prop("OnDirectoryNotFound", &T::OnDirectoryNotFound);
  c.prop("OnSaveEnvironment", &T::OnSaveEnvironment);
  c.prop("OnLoadEnvironment", &T::OnLoadEnvironment);
  c.prop("OnFileNotFound", &T::OnFileNotFound);
  c.prop("OnObjectRender", &T::OnObjectRender);
  c.prop("OnProgress", &T::OnProgress);
  c.prop("OnObjectSourceCreate", &T::OnObjectSourceCreate);
  c.prop("OnObjectSourceActiveChange", &T::OnObjectSourceActiveChange);
  c.prop("OnObjectSourceFree", &T::OnObjectSourceFree);
  PublishAlign(c);
  PublishDrag(c);
  PublishVisibility(c);
  PublishHints(c);
  PublishPopup(c);
}

namespace {
Integer RoundClamped(Extended v) {
  // NaN is the one value that differs from itself; it becomes 0. Values beyond the Integer range
  // stop at its ends, so 3000000000 gives 2147483647.
  if (!(v == v)) return 0;
  return Integer(std::clamp<Extended>(Round(v), -2147483647.0L - 1, 2147483647.0L));
}
}  // namespace

TEarth::TEarth(TComponent* AOwner) : TCustomEarth(AOwner) {
  // The projection and the model come first because the option objects and handlers below work on
  // them. A Resize that arrives earlier finds null pointers and stops after the base class call.
  fProjection = new TEarthProjection(this);
  CreateModel();
  fEarthCanvas->SetBitmap(Bitmap());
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
  // The canvas is handed the pen and brush that belong to fTransparent. SetTransparentOptions
  // therefore copies into the existing object; replacing it would leave the canvas with pointers
  // to freed ones.
  fEarthCanvas->BackFacePen = fTransparent->Pen();
  fEarthCanvas->BackFaceBrush = fTransparent->Brush();
  fEarthCanvas->TextFont()->Define("Arial", clBlack, 9, euPixel, 0, 0);
  SelectionOptionsChanged(nullptr);
  // Calls the TControl setter directly, which skips the redraw that TEarth::SetColor adds.
  TControl::SetColor(clBlack);
  fHorzBar = new TScrollBar(this);
  fVertBar = new TScrollBar(this);
  fVertBar->SetKind(sbVertical);
  for (TScrollBar* b : {fHorzBar, fVertBar}) {
    b->SetTabStop(false);
    b->SetEnabled(false);
    b->OnScroll = MakeMethod<&TEarth::BarScrolled>(this);
    b->SetParent(this);
  }
  fSizeBox = new TPanel(this);
  fSizeBox->SetBevelOuter(bvNone);
  fSizeBox->SetCaption("");
  fSizeBox->SetParentColor(false);
  fSizeBox->SetColor(clBtnFace);
  fSizeBox->SetParent(this);
  SetupBitmap(true, clBlack32);
  SetSize(150, 150);
  Bitmap()->Clear(Color32(Color()));
}

TEarth::~TEarth() {
  // From here on Notify still keeps fSources up to date but no longer raises the object-source
  // events.
  fDestroying = true;
  FreeScrollBars();
  BeginUpdate();
  fToolsPoints.reset();
  FreeModel();
  fSelected.reset();
  fGrid.reset();
  fScaleShower.reset();
  fTransparent.reset();
  fBackgroundImage.reset();
  delete std::exchange(fProjection, nullptr);
  fTexture.reset();
  // Walks a copy, because Notify removes a store from fSources on gnObjectSourceFree and would
  // otherwise disturb the loop.
  for (TEarthObjectStore* s : std::vector<TEarthObjectStore*>(fSources)) delete s;
}

void TEarth::BeforeDestruction() {
  fDestroying = true;
  FreeScrollBars();
  TCustomEarth::BeforeDestruction();
}

void TEarth::FreeScrollBars() {
  // The members are nulled before the controls are freed, so PlaceScrollBars and ApplyScrollInfo,
  // which test them, cannot reach a dying control. It also makes the second call, from the
  // destructor after BeforeDestruction, do nothing.
  TControl* parts[] = {std::exchange(fHorzBar, nullptr), std::exchange(fVertBar, nullptr), std::exchange(fSizeBox, nullptr)};
  for (TControl* c : parts)
    if (c) c->Free();
}

// ---- size and frames -------------------------------------------------------------------------------
void TEarth::Resize() {
  // Runs before the early returns below, so the bars follow the control's size even when the
  // picture cannot be resized yet.
  PlaceScrollBars();
  TCustomEarth::Resize();
  if (!fEarthCanvas || !fProjection) return;  // still being made
  Integer w = TControl::ClientWidth(), h = TControl::ClientHeight();
  if (w <= 0 || h <= 0) return;
  // Both flags are copied from the options before SizeBMP, the call whose resizing they govern.
  fEarthCanvas->ConstantScaleOnResize = fEarthOptions.Contains(goConstantScaleOnResize);
  fEarthCanvas->FixedCenterXYOnResize = fEarthOptions.Contains(goFixedCenterXYOnResize);
  fEarthCanvas->SizeBMP(w, h, fEarthCanvas->ScreenPixelsPerInch());
  // The projection's origin goes to the middle of the client area: 300 by 200 pixels give 150 and
  // 100.
  fProjection->SetIntegerProp(ppXOrigin, w / 2);
  fProjection->SetIntegerProp(ppYOrigin, h / 2);
  InvalidateCache();
  RedrawLayers();
  UpdateScrollBars();
}

void TEarth::RedrawLayers() {
  // The flag makes the next DrawFrame rebuild background and layers even when goDoubleBuffered is
  // set; Invalidate alone would not do that.
  fFullRedraw = true;
  Invalidate();
}

void TEarth::Invalidate() {
  fInvalidated = true;
  TCustomEarth::Invalidate();
}

void TEarth::Paint() {
  // Between BeginUpdate and EndUpdate no frame is drawn, so a batch of changes does not show half
  // done.
  if (fPaintLock) return;
  DrawLayers();
  TCustomEarth::Paint();
}

void TEarth::BeginUpdate() {
  fPaintLock = true;
  TCustomEarth::BeginUpdate();
}

void TEarth::EndUpdate() {
  fPaintLock = false;
  TCustomEarth::EndUpdate();
}

void TEarth::RenderFrame() {
  // Draws at once, without waiting for a paint message and without looking at fPaintLock.
  // RenderToCanvas relies on this to have a fresh picture.
  fFullRedraw = true;
  DrawLayers();
}

void TEarth::RenderToCanvas(TCanvas* canvas, const TRect& r) {
  RenderFrame();
  TCustomEarth::RenderToCanvas(canvas, r);
}

void TEarth::DrawLayers() {
  // The frame's drawing is one change of the picture, noted when it ends.
  TBitmap32* picture = Bitmap();
  picture->BeginUpdate();
  try {
    DrawFrame();
  } catch (...) {
    // Keeps the bitmap's update count balanced when drawing throws; otherwise its change
    // notifications would stay held back.
    picture->EndUpdate();
    throw;
  }
  picture->EndUpdate();
}

void TEarth::DrawFrame() {
  Aborted = false;
  // Background and the Render(false) pass are redone only for a full redraw or without double
  // buffering. The Render(true) pass below runs in each frame, over the picture that was kept.
  if (fFullRedraw || !fEarthOptions.Contains(goDoubleBuffered)) {
    // If drawing throws, the guard still runs the Render(true) pass and clears the flag. On the
    // normal path it is dismissed, since the lines after the block do the same.
    terrova::TScopeGuard unwind([this] {
      fLayers->Render(true);
      fFullRedraw = false;
    });
    PaintWindowBackground();
    RenderLayers();
    if (!Aborted) DoOnRender();
    unwind.Dismiss();
  }
  fLayers->Render(true);
  if (!Aborted) DoOnPaint();
  // Has to be cleared before the abort test: an aborted frame calls RedrawLayers, which sets the
  // flag again so that the next paint draws everything anew.
  fFullRedraw = false;
  if (!Aborted) UpdateTotalMemoryInUse();
  else RedrawLayers();
}

void TEarth::PaintWindowBackground() {
  TCanvas* canvas = fEarthCanvas->Canvas();
  if (canvas) {
    canvas->Brush()->SetColor(Color());
    canvas->Brush()->SetStyle(bsSolid);
  }
  Bitmap()->Clear(Color32(Color()));
  // An empty image is skipped, which also keeps the divisions below from dividing by zero.
  if (!fBackgroundImage->Empty()) {
    Integer bw = fBackgroundImage->Width(), bh = fBackgroundImage->Height();
    const Integer w = TControl::ClientWidth(), h = TControl::ClientHeight();
    // Integer division finds the start of the last tile. With a client height of 250 and an image
    // height of 100 the rows start at 0, 100 and 200, and the last one runs past the edge.
    for (Integer y = 0; y <= (h / bh) * bh; y += bh)
      for (Integer x = 0; x <= (w / bw) * bw; x += bw) Bitmap()->Draw(x, y, fBackgroundImage.get());
  }
  // A transparent Earth gets no filled surface, because the fill would hide the back face that
  // RenderLayers draws.
  if (fEarthOptions.Contains(goTransparentEarth)) return;
  if (!canvas) return;
  canvas->Brush()->SetColor(fSurfaceColor);
  canvas->Pen()->SetColor(fSurfaceColor);
  TBrush surface;
  surface.SetColor(fSurfaceColor);
  TPen pen;
  pen.SetColor(fSurfaceColor);
  HBRUSH b = surface.CreateHandle();
  HPEN p = pen.CreateHandle();
  // The colours are set on the canvas and also selected as GDI handles into its device context, so
  // PaintSurface finds them by either route.
  HDC dc = fEarthCanvas->CanvasDC();
  HGDIOBJ oldB = SelectObject(dc, b), oldP = SelectObject(dc, p);
  fProjection->ProjectionModel()->PaintSurface();
  // The old objects go back first, since GDI does not delete a brush or pen properly while it is
  // selected into a device context.
  SelectObject(dc, oldB);
  SelectObject(dc, oldP);
  DeleteObject(b);
  DeleteObject(p);
}

void TEarth::RenderLayers() {
  if (fEarthOptions.Contains(goTransparentEarth)) {
    // The far side is drawn first so that the front face, drawn afterwards, lies over it. The
    // guard resets RenderBackFace even when a layer throws; otherwise later drawing would stay on
    // the far side.
    fProjection->RenderBackFace = true;
    terrova::TScopeGuard frontFace([this] { fProjection->RenderBackFace = false; });
    fLayers->Render(false);
    // On the back face the grid follows the layers in either drawing mode; only the front face
    // tells gdBehind from gdInFront.
    if (fGrid->DrawMode() != gdNone) PaintGrid();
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
  // The back face takes the pen of the transparency options, so the far grid lines can look
  // different from the near ones.
  TPen* pen = fProjection->RenderBackFace ? fTransparent->Pen() : fGrid->Pen();
  canvas->Pen()->Assign(pen);
  HPEN h = pen->CreateHandle();
  HDC dc = fEarthCanvas->CanvasDC();
  HGDIOBJ old = SelectObject(dc, h);
  // Transparent background mode leaves the gaps of dashed or dotted lines unfilled, so the picture
  // shows through them.
  Integer oldMode = SetBkMode(dc, TRANSPARENT);
  fGrid->Render();
  SetBkMode(dc, oldMode);
  SelectObject(dc, old);
  DeleteObject(h);
  // The handlers run after the device context has its old pen and mode back. With a transparent
  // Earth they can run twice in one frame, once for each face.
  if (OnPaintGrid) OnPaintGrid(this);
  if (GlobalEarthOnPaintGrid) GlobalEarthOnPaintGrid(this);
}

void TEarth::DoOnRender() {
  // The control's own handler runs before the global one here. The order is not the same
  // everywhere: object clicks, panning and a missing directory call the global hook first.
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
  // A store only for the object-source notifications (other senders are other kinds).
  auto* source = static_cast<TEarthObjectStore*>(static_cast<void*>(sender));
  // Without a layer store no event is raised and no redraw requested; only the list of sources is
  // kept, since the destructor and the cache sums depend on it.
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
        // The handlers are told before the store leaves fSources, so they still find it in the
        // list.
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
  // Reached by each notification that gets past the fLayers test, including those without a case
  // of their own, so any of them leads to a full redraw.
  RedrawLayers();
}

void TEarth::SetSelectedLayer(TEarthLayer* layer) {
  TCustomEarth::SetSelectedLayer(layer);
  // Raised on each call, also when the layer passed in is the one already selected.
  if (OnSelectedLayerChange) OnSelectedLayerChange(this);
  if (GlobalEarthOnSelectedLayerChange) GlobalEarthOnSelectedLayerChange(this);
}

bool TEarth::ProgressMessage(TGISProgressMessage msgType, const AnsiString& msgText) {
  bool abort = false;
  // Both handlers share one flag: the global one sees what the first has set and has the last
  // word. True asks the caller to stop.
  if (OnProgress) OnProgress(this, msgType, msgText, abort);
  if (GlobalEarthOnProgress) GlobalEarthOnProgress(this, msgType, msgText, abort);
  return abort;
}

void TEarth::SelectionOptionsChanged(TObject*) {
  // The pen and brush are copied, not shared, so this has to run again after each change of the
  // options; OnChange of fSelected sees to that.
  SelectionPen()->Assign(fSelected->Pen());
  SelectionBrush()->Assign(fSelected->Brush());
  SelectionBrushSameWithNormal = fSelected->BrushSameWithNormal();
  SelectionPenWidthSameWithNormal = fSelected->PenWidthSameWithNormal();
  RedrawLayers();
}

// ---- the cache of loaded objects -----------------------------------------------------------------
void TEarth::UpdateTotalMemoryInUse() {
  // Adds up in 64 bits and caps the result, because many stores together can exceed an Integer.
  // The call with a delta of 0 then only applies the limit.
  Int64 total = 0;
  for (TEarthObjectStore* s : fSources) total += s->ObjectInstanceSize();
  fCacheMemoryUsed = Integer(std::min<Int64>(total, INT32_MAX));
  CacheUsedDelta(0);
}

Integer TEarth::CacheUsedDelta(Integer delta) {
  fCacheMemoryUsed = WrapAdd(fCacheMemoryUsed, delta);
  // The capacity counts units of 1024 bytes, so 1024 allows 1048576 bytes. Zero or a negative
  // value switches the limit off.
  if (fCacheCapacity > 0) {
    Int64 limit = Int64(fCacheCapacity) * 1024;
    if (fCacheMemoryUsed > limit) {
      if (OnReduceCacheMemory) OnReduceCacheMemory(this);
      if (GlobalEarthOnReduceCacheMemory) GlobalEarthOnReduceCacheMemory(this);
      // Shrinks to CACHE_RELEASE_PERCENT below the limit rather than just to it, so the next few
      // loads do not set off another reduction at once. The result replaces the running count,
      // which corrects any drift.
      fCacheMemoryUsed = ReduceCacheMemory(Integer(std::min<Int64>(limit - limit * CACHE_RELEASE_PERCENT / 100, INT32_MAX)));
    }
  }
  return fCacheMemoryUsed;
}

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
  // Lowest MRU value first, so the objects used longest ago are released first; objects with equal
  // values keep the order of their stores.
  std::stable_sort(objs.begin(), objs.end(), [](TEarthObject* a, TEarthObject* b) { return a->MRU() < b->MRU(); });
  for (TEarthObject* o : objs) {
    // Stops once the total is below the target. With a total of 1000, a target of 900 and objects
    // of 60, one release leaves 940 and the second leaves 880, which ends the loop.
    if (total < target) break;
    TEarthObjectStore* store = o->Parent();
    // The selection holds its objects, and the object read last is in the reader's hands.
    if (!store || o->Selected() || o->MRU() == fMRU) continue;
    // The size is taken off while the object is still in place; after SetObjectData has put the
    // data record at its index, the loop does not touch it again. The record's own size is not
    // added back.
    total -= o->ObjectInstanceSize();
    auto* rec = new TEarthObjectData();
    rec->Assign(o);
    store->SetObjectData(o->Index(), rec);
  }
  return Integer(std::min<Int64>(total, INT32_MAX));
}

// ---- view changes ---------------------------------------------------------------------------------
void TEarth::SetViewRect(const TRect& r) {
  const Integer w = TControl::ClientWidth(), h = TControl::ClientHeight();
  if (r.Right == 0 || r.Bottom == 0) {
    // Holds (left, top, width, height): a zero size fits the whole map.
    fProjection->SetScaleFactor(0);
    return;
  }
  try {
    // The zoom limits hold here too, and the origin follows the scale that is kept.
    Extended s = std::min<Extended>(Extended(h) / r.Bottom, Extended(w) / r.Right);
    s = std::min<Extended>(fProjection->ZoomLimited(s), 3);
    Extended m = std::max(w, h);
    // Keeps the longer client side divided by the scale within an Integer, since fViewRect stores
    // that quotient.
    if (m / s > 2147483647.0L) s = m / 2147483647.0L;
    const Extended sf = fProjection->ScaleFactor();
    if (s > 0 && s != sf) {
      // Brings the centre of the rectangle to the centre of the client area. With a width of 800,
      // an origin of 400 at scale 1 and a rectangle from 100 with width 400, the centre is 300; at
      // scale 2 the origin becomes 400 + 2 * (400 - 300) = 600.
      Integer xo = RoundClamped(w / 2 + s * (fProjection->XOrigin() / sf - (Extended(r.Left) + r.Right / 2)));
      Integer yo = RoundClamped(h / 2 + s * (fProjection->YOrigin() / sf - (Extended(r.Top) + r.Bottom / 2)));
      // Computed from the scale that was kept, not from r, so it can be larger than the rectangle
      // asked for when a limit applied or the proportions differ.
      fViewRect = TRect{0, 0, RoundClamped(w / s), RoundClamped(h / s)};
      fProjection->StoreScale(s);
      fProjection->SetIntegerProp(ppXOrigin, xo);
      fProjection->SetIntegerProp(ppYOrigin, yo);
      if (!IsLoading()) {
        if (OnZoomed) OnZoomed(this);
        if (GlobalEarthOnZoomed) GlobalEarthOnZoomed(this);
      }
    }
  } catch (const Exception&) {
  }
  UpdateScrollBars();
  RedrawLayers();
}

void TEarth::LocateToLL(Integer longX, Integer latY) {
  // Latitude is passed first. The integers count GU_DEGREE to the degree, and only the longitude
  // is wrapped round by Mod180.
  fProjection->SetCenterLatlon(Extended(latY) / GU_DEGREE, Extended(Mod180(longX)) / GU_DEGREE);
}

void TEarth::LocateToXY(Integer x, Integer y) {
  TPointLL p;
  // A pixel that does not lie on the Earth leaves the view as it is.
  if (MouseXYToLL(x, y, p)) LocateToLL(p.iLongX, p.iLatY);
}

void TEarth::LocateToCenter() {
  LocateToXY(Integer(Round(TControl::ClientWidth() / 2.0)), Integer(Round(TControl::ClientHeight() / 2.0)));
}

void TEarth::LocateToObject(TEarthObject* obj) {
  if (!obj) return;
  TMER m = obj->GetObjectMER();
  // Aims at the middle of the bounding rectangle: one that starts at 10 degrees and is 4 wide
  // gives 12. LocateToLL wraps a longitude that runs over.
  LocateToLL(WrapAdd(m.iLongX, m.iWidthX / 2), WrapAdd(m.iLatY, m.iHeightY / 2));
}

bool TEarth::MouseXYToLL(Integer x, Integer y, TPointLL& p) {
  TPoint b = ControlToBitmap(TPoint{x, y});
  return fProjection->DeviceXYToLL(b.X, b.Y, p);
}

bool TEarth::LLToMouseXY(Integer longX, Integer latY, TPoint& p) {
  bool ok = fProjection->LLToDeviceXY(longX, latY, p);
  // The point is converted whatever the projection answered, so callers must check the result
  // before they trust p.
  p = BitmapToControl(p);
  return ok;
}

bool TEarth::FindCenterPointLL(const TPointLL& ll1, const TPointLL& ll2, TPointLL& ll) {
  TPoint a, b;
  LLToMouseXY(ll1.iLongX, ll1.iLatY, a);
  LLToMouseXY(ll2.iLongX, ll2.iLatY, b);
  // The middle is taken on the screen, not between the coordinates, so it depends on the current
  // projection and fails where that pixel is off the Earth. The sum is made in 64 bits so that it
  // cannot overflow.
  return MouseXYToLL(Integer(Round((Int64(a.X) + b.X) / 2.0)), Integer(Round((Int64(a.Y) + b.Y) / 2.0)), ll);
}

void TEarth::SetSelectedObject(TEarthObject* obj) {
  // Everything is deselected first, so exactly one object is left at most; null just clears the
  // selection.
  fLayers->ObjectsUnSelectAll();
  fSelectedObjects.Clear();
  if (obj) obj->SetSelected(true);
}

void TEarth::Rotate(Single dx, Single dy) {
  fProjection->SetFloatProp(ppXRotation, fProjection->XRotation() + dx);
  fProjection->SetFloatProp(ppYRotation, fProjection->YRotation() + dy);
  // Affects only a frame that is being drawn at this moment, because DrawFrame clears the flag
  // when it starts.
  if (fEarthOptions.Contains(goInterruptable)) Aborted = true;
}

void TEarth::Zoom(Single delta) { fProjection->SetAltitude(RoundClamped(fProjection->Altitude() + Extended(delta))); }

void TEarth::PanViewXY(Integer dx, Integer dy) {
  if (dx != 0 || dy != 0) {
    Extended sf = fProjection->ScaleFactor();
    // The distances are in view units and become pixels through the scale. A dx of 200 at scale
    // 0.5 moves the origin 100 pixels to the left, so the view moves right.
    fProjection->SetIntegerProp(ppXOrigin, RoundClamped(fProjection->XOrigin() - dx * sf));
    fProjection->SetIntegerProp(ppYOrigin, RoundClamped(fProjection->YOrigin() - dy * sf));
    if (GlobalEarthOnPanned) GlobalEarthOnPanned(this);
    if (OnPanned) OnPanned(this);
  }
  UpdateScrollBars();
  RedrawLayers();
}

TEarthPOZ TEarth::GetPOZ() {
  TEarthPOZ p;
  p.eSF = fProjection->ScaleFactor();
  p.CenterXY = fProjection->CenterXY();
  // Rotations are kept as integers of GU_DEGREE to the degree, and SetPOZ divides by the same
  // constant. A saved and restored view can therefore differ by the rounding.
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
  // A pixel has no fixed size on the Earth, so this unit uses the current scale. The :: in the
  // line below is needed to reach the global function instead of calling this method again.
  if (units == euPixel) return value * fProjection->ScaleFactor();
  return ::EarthUnitsTo(value, units);
}

Integer TEarth::GetMinTextHeight() {
  // Scales from screen to canvas resolution so that text keeps its physical size: a stored 5
  // becomes 15 on a canvas of 300 pixels per inch with a screen of 100.
  return MulDiv(fMinTextHeight, fEarthCanvas->CanvasPixelsPerInch, fEarthCanvas->ScreenPixelsPerInch());
}
Integer TEarth::GetMaxTextHeight() {
  return MulDiv(fMaxTextHeight, fEarthCanvas->CanvasPixelsPerInch, fEarthCanvas->ScreenPixelsPerInch());
}

void TEarth::SetDefaultValues() {
  SetSurfaceTextureName("");
  fEnvironmentFile.clear();
  // Sets the colour without a redraw of its own; the RedrawLayers at the end covers it. The data
  // directory, the Earth options and the layers are left as they are.
  TControl::SetColor(clBlack);
  Font()->SetName("Arial");
  Font()->SetColor(clBlack);
  Font()->SetSize(9);
  fSurfaceColor = TColor(0xFF8080);
  fProjection->SetSpheroid(WGS84);
  fProjection->SetProjectionClass("TSphericalPrj");
  fGrid->Clear();
  fScaleShower->Clear();
  fTransparent->Clear();
  fSelected->Clear();
  RedrawLayers();
}

void TEarth::Clear() {
  fEnvironmentFile.clear();
  fLayers->clear();
}

// ---- settings --------------------------------------------------------------------------------------
void TEarth::SetEarthOptions(TEarthOptionsSet o) {
  // The background image is dropped only at the moment the option is switched off, not on each
  // assignment without it.
  if (!o.Contains(goTransparentBackground) && fEarthOptions.Contains(goTransparentBackground))
    fBackgroundImage->SetSize(0, 0);
  fEarthOptions = o;
  UpdateScrollBars();
  RedrawLayers();
}

void TEarth::SetColor(TColor c) {
  TControl::SetColor(c);
  RedrawLayers();
}

void TEarth::SetSurfaceColor(TColor c) {
  fSurfaceColor = c;
  RedrawLayers();
}

namespace {
// Settings objects copy each other through their view-file element.
template <class O> void CopySettings(O* to, O* from) {
  if (!from || from == to) return;
  // The receiver keeps its identity, its OnChange handler and any pointers others hold to it; only
  // what the element carries is copied. The temporary element is freed here.
  std::unique_ptr<TGXML_Element> e(from->SaveEnvironment());
  to->LoadEnvironment(e.get());
}
}  // namespace

void TEarth::SetProjection(TEarthProjection* p) {
  if (p && p != fProjection) fProjection->Assign(p);
}
void TEarth::SetGrid(TEarthGrid* g) { CopySettings(fGrid.get(), g); }
void TEarth::SetScaleShower(TEarthScaleShower* s) { CopySettings(fScaleShower.get(), s); }
void TEarth::SetTransparentOptions(TEarthTransparent* t) { CopySettings(fTransparent.get(), t); }
void TEarth::SetSelectedOjectOptions(TSelectedOjectOptions* o) { CopySettings(fSelected.get(), o); }

void TEarth::SetBackgroundImage(TBitmap32* b) {
  if (b) fBackgroundImage->Assign(b);
  RedrawLayers();
}

void TEarth::SetDataDirectory(const AnsiString& dir) {
  AnsiString d = Trim(dir);
  // Guarantees a trailing separator so that file names can simply be appended; a forward slash
  // counts as one too.
  if (!d.empty() && d.back() != '\\' && d.back() != '/') d += "\\";
  // Stored before the existence check, so the handlers run with the new directory already in
  // place.
  fDataDirectory = d;
  if (!d.empty() && !DirectoryExists(d)) {
    if (GlobalEarthOnDirectoryNotFound) GlobalEarthOnDirectoryNotFound(this, fDataDirectory);
    if (OnDirectoryNotFound) OnDirectoryNotFound(this, fDataDirectory);
  }
}

AnsiString TEarth::GetFullSurfaceTextureName() const {
  // An empty name stays empty instead of being expanded into the program folder.
  return fSurfaceTextureName.empty() ? AnsiString() : UnFixFilePath(fSurfaceTextureName, terrova::ProgramFolder());
}

void TEarth::SetSurfaceTextureName(const AnsiString& name) {
  AnsiString full;
  ResolveFilename(name.empty() ? name : UnFixFilePath(name, terrova::ProgramFolder()), full);
  if (full.empty()) {
    fTexture->TextureStream()->SetSize(0, 0);
    fSurfaceTextureName.clear();
  } else {
    fTexture->LoadFromFile(full);
    // The name is kept only when the texture could be used, and in the form relative to the
    // program folder that UnFixFilePath expands again. After a failed load it is empty, and
    // SurfaceTexture returns null.
    fSurfaceTextureName = fTexture->IsTextureOK() ? FixFilePath(full, terrova::ProgramFolder()) : AnsiString();
  }
  RedrawLayers();
}

TTextureData* TEarth::SurfaceTexture() { return fTexture->IsTextureOK() ? fTexture.get() : nullptr; }

// ---- mouse gestures ----------------------------------------------------------------------------------
namespace {
// Compares ordinal values, so the two enumerations must list the buttons in the same order.
bool SameButton(TEarthMouseButton b, TMouseButton m) { return Integer(b) == Integer(m); }
TRect Normalized(const TRect& r) {
  // Corners dragged backwards are swapped: 50, 80, 20, 30 becomes 20, 30, 50, 80.
  return TRect{std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right), std::max(r.Top, r.Bottom)};
}
}  // namespace

void TEarth::DrawZoomRect() {
  TCanvas* c = Canvas();
  if (!c) return;
  c->Pen()->SetColor(clRed);
  c->Pen()->SetWidth(2);
  c->Pen()->SetStyle(psSolid);
  // In this mode a second drawing of the same rectangle erases the first. Each call that shows the
  // box therefore needs a matching one before fZoomRect changes or the drag ends.
  c->Pen()->SetMode(pmNotXor);
  const TRect& r = fZoomRect;
  const TPoint box[5] = {{r.Left, r.Top}, {r.Right, r.Top}, {r.Right, r.Bottom}, {r.Left, r.Bottom}, {r.Left, r.Top}};
  c->Polyline(box, 5);
  c->Pen()->SetMode(pmCopy);
}

void TEarth::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (fZooming) {
    // Any press during the drag only cancels it.
    DrawZoomRect();
    fZooming = false;
    SetMouseCapture(false);
    Invalidate();
    return;
  }
  const bool plain = !Shift.Contains(ssShift) && !Shift.Contains(ssAlt) && !Shift.Contains(ssCtrl) && !Shift.Contains(ssDouble);
  if (plain && SameButton(MouseZoomButton, Button)) {
    // Starts one pixel wide and high, so the first DrawZoomRect has something to draw and erase.
    fZoomRect = TRect{X, Y, X + 1, Y + 1};
    fZooming = true;
    SetMouseCapture(true);
    DrawZoomRect();
  }
  TPointLL p;
  // Rotation starts only on a point of the Earth, with or without modifier keys. That point
  // becomes the anchor for the whole drag.
  if (SameButton(MouseRotateButton, Button) && fProjection->DeviceXYToLL(X, Y, p)) {
    fAnchor = p;
    fRotating = true;
    SetMouseCapture(true);
  }
  TEarthObject* obj = fLayers->ObjectAtXY(X, Y);
  // A plain press on empty space passes null and so clears the selection. With Ctrl held this line
  // does not act, which lets the multi-select line below add to the selection instead.
  if (plain && SameButton(MouseSelectButton, Button)) SetSelectedObject(obj);
  if (obj) {
    if (fEarthOptions.Contains(goMultiSelect) && Shift.Contains(ssCtrl) && SameButton(MouseSelectButton, Button)) obj->SetSelected(true);
    if (Button == mbLeft) {
      if (GlobalEarthOnObjectClick) GlobalEarthOnObjectClick(this, obj);
      if (OnObjectClick) OnObjectClick(this, obj);
    }
  }
  TCustomEarth::MouseDown(Button, Shift, X, Y);
}

void TEarth::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  if (fZooming) {
    // Erases the box at its old corner before the corner moves; drawing it again afterwards shows
    // the new one.
    DrawZoomRect();
    fZoomRect.Right = X;
    fZoomRect.Bottom = Y;
    DrawZoomRect();
    if (fEarthOptions.Contains(goInterruptable)) Aborted = true;
  }
  TPointLL p;
  if (fRotating && fProjection->DeviceXYToLL(X, Y, p)) {
    // The turn is the difference between the anchor and the point now under the pointer, which
    // brings the anchor back under it. That is why fAnchor is not moved during the drag.
    Extended dx = Extended(fAnchor.iLatY - Int64(p.iLatY)) / GU_DEGREE;
    // Mod180 takes the short way over the date line: from an anchor at 179 to a point at -179
    // degrees the difference is 358, which becomes -2.
    Extended dy = Extended(Mod180(WrapSub(fAnchor.iLongX, p.iLongX))) / GU_DEGREE;
    if (dx != 0 || dy != 0) {
      fProjection->SetFloatProp(ppXRotation, fProjection->XRotation() + dx);
      fProjection->SetFloatProp(ppYRotation, fProjection->YRotation() + dy);
    }
    if (fEarthOptions.Contains(goInterruptable)) Aborted = true;
  }
  TCustomEarth::MouseMove(Shift, X, Y);
}

void TEarth::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  SetMouseCapture(false);
  if (fZooming) {
    DrawZoomRect();
    fZooming = false;
    // A rectangle dragged up or to the left is the same rectangle.
    TRect r = Normalized(fZoomRect);
    Extended sf = fProjection->ScaleFactor();
    // Pixels become view units by division through the scale: at 0.5, a box from 100 to 300 gives
    // a left of 200 and a width of 400. A side that rounds to zero makes SetViewRect fit the whole
    // map.
    auto eu = [sf](Integer v) { return Integer(std::clamp<Extended>(Round(v / sf), -2147483647.0L, 2147483647.0L)); };
    SetViewRect(TRect{eu(r.Left), eu(r.Top), eu(r.Width()), eu(r.Height())});
    RedrawLayers();
  }
  fRotating = false;
  TCustomEarth::MouseUp(Button, Shift, X, Y);
}

void TEarth::MouseEnter() {
  TCustomEarth::MouseEnter();
  if (GlobalEarthOnMouseEnter) GlobalEarthOnMouseEnter(this);
}

void TEarth::MouseLeave() {
  TCustomEarth::MouseLeave();
  if (GlobalEarthOnMouseLeave) GlobalEarthOnMouseLeave(this);
}

// ---- scroll bars: ranges of the projection's extent, pages of the view rectangle ---------------------
void TEarth::UpdateScrollBars() {
  if (ScrollUpdateLock || !HandleAllocated() || !fProjection) return;
  TEarthProjection* p = fProjection;
  const Extended sf = p->ScaleFactor();
  // Written this way round so that NaN is turned away too; the scale is a divisor below.
  if (!(sf > 0)) return;
  const Integer cw = TControl::ClientWidth(), ch = TControl::ClientHeight();
  TRect ext = p->ExtentsLL();
  // Capped at about half the Integer range on either side, so that the largest minus the smallest
  // value still fits an Integer.
  auto capped = [](Int64 v) { return Integer(std::clamp<Int64>(v, -1073741823, 1073741823)); };
  // Sets up one bar. Here pos is the centre of the view in view units and h is half a page; the
  // result is false when the permitted range is smaller than the page and the scale was changed
  // instead.
  auto bar = [&](Int64 lo, Int64 hi, Int64 minLimit, Int64 maxLimit, Extended minSet, Extended maxSet, Integer span,
                 Integer view, Extended pos, bool vertical) {
    if (p->UseMinMaxLimits()) {
      lo = std::max<Int64>(lo, Round(minSet * GU_DEGREE));
      hi = std::min<Int64>(hi, Round(maxSet * GU_DEGREE));
    }
    Integer page = std::min(span, view), h = page / 2;
    Integer bottom = lo < minLimit ? Integer(minLimit) : capped(lo), top = hi > maxLimit ? Integer(maxLimit) : capped(hi);
    // Keeps the whole page inside the range. From -90 to 90 with a page of 60, the centre may lie
    // between -60 and 60.
    pos = std::max<Extended>(std::min<Extended>(pos, Extended(top) - h), Extended(bottom) + h);
    if (p->UseMinMaxLimits()) {
      if (Int64(top) - bottom < page) {
        // Enlarges the map until the permitted range fills the client area: 600 pixels over a
        // range of 300 give a scale of 2.
        if (top > bottom) p->StoreScale(Extended(vertical ? ch : cw) / (Int64(top) - bottom));
        return false;
      }
      // The clamped centre is written back to the origin, so the map cannot be dragged past the
      // limits. The signs differ because latitude grows upwards while pixels grow downwards.
      if (vertical) p->SetIntegerProp(ppYOrigin, ch / 2 + Integer(Round(pos * sf)));
      else p->SetIntegerProp(ppXOrigin, cw / 2 - Integer(Round(pos * sf)));
    }
    TEarthScrollInfo& info = vertical ? VertScroll : HorzScroll;
    // The horizontal position is the left edge of the page, pos - h. The vertical one is mirrored
    // so that north is at the top: in a range from -90 to 90 with h 30 and pos 60 it is 0 - 90 =
    // -90, the bar's minimum.
    info = {bottom, top, page, vertical ? Integer(Int64(top) + bottom - Round(h + pos)) : Integer(-Round(h - pos))};
    ApplyScrollInfo(vertical ? fVertBar : fHorzBar, info);
    return true;
  };
  // Latitude goes first. When it had to change the scale, the values for the horizontal bar are
  // out of date and that bar is skipped.
  if (!bar(std::min(ext.Top, ext.Bottom), std::max(ext.Top, ext.Bottom), -GU_90_DEGREE, GU_90_DEGREE, p->MinLatitude(),
           p->MaxLatitude(), GU_180_DEGREE, fViewRect.Bottom, (p->YOrigin() - ch / 2) / sf, true))
    return;
  bar(std::min(ext.Left, ext.Right), std::max(ext.Left, ext.Right), -GU_180_DEGREE, GU_180_DEGREE, p->MinLongitude(),
      p->MaxLongitude(), GU_360_DEGREE, fViewRect.Right, (cw / 2 - p->XOrigin()) / sf, false);
}

namespace {
constexpr Integer kScrollBarSize = 16;
bool HasHorz(TScrollStyle s) { return s == ssHorizontal || s == ssBoth; }
bool HasVert(TScrollStyle s) { return s == ssVertical || s == ssBoth; }
}  // namespace

TRect TEarth::GetClientRect() {
  TRect r = TCustomEarth::GetClientRect();
  // Without a window the picture is the whole control (frames rendered off screen).
  if (!HandleAllocated()) return r;
  // Each bar takes 16 pixels, so 300 by 200 with both leaves 284 by 184. The client size never
  // becomes negative in a tiny control.
  if (HasVert(fScrollBars)) r.Right = std::max(r.Left, r.Right - kScrollBarSize);
  if (HasHorz(fScrollBars)) r.Bottom = std::max(r.Top, r.Bottom - kScrollBarSize);
  return r;
}

void TEarth::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
  // The bars and the size box are the control's own parts, made by the constructor. Reporting them
  // as children would let them be streamed with a form and then exist twice.
  TCustomEarth::GetChildren(
      [&](TComponent* c) {
        if (c != fHorzBar && c != fVertBar && c != fSizeBox) Proc(c);
      },
      Root);
}

void TEarth::WidgetCreated() {
  TCustomEarth::WidgetCreated();
  // The bars now take their room: the picture follows the smaller client area.
  if (fScrollBars != ssNone) Resize();
  else PlaceScrollBars();
}

void TEarth::SetScrollBars(TScrollStyle s) {
  // An unchanged style returns here and spares the resize, which would also recentre the
  // projection.
  if (s == fScrollBars) return;
  fScrollBars = s;
  if (HandleAllocated()) Resize();
  else PlaceScrollBars();
}

void TEarth::PlaceScrollBars() {
  // Resize can come here before the constructor has made the bars, or after FreeScrollBars has
  // taken them away.
  if (!fHorzBar || !fVertBar || !fSizeBox) return;
  const TRect c = GetClientRect();
  const bool horz = HandleAllocated() && HasHorz(fScrollBars), vert = HandleAllocated() && HasVert(fScrollBars);
  fHorzBar->SetVisible(horz);
  fVertBar->SetVisible(vert);
  fSizeBox->SetVisible(horz && vert);
  if (horz) fHorzBar->SetBounds(0, c.Bottom, c.Right, kScrollBarSize);
  if (vert) fVertBar->SetBounds(c.Right, 0, kScrollBarSize, c.Bottom);
  // With both bars shown, the panel fills the corner that neither of them covers.
  if (horz && vert) fSizeBox->SetBounds(c.Right, c.Bottom, kScrollBarSize, kScrollBarSize);
}

void TEarth::ApplyScrollInfo(TScrollBar* bar, const TEarthScrollInfo& info) {
  if (!bar) return;
  // A page that covers the whole range leaves nothing to scroll: the bar stays, disabled.
  const bool scrolls = info.Page > 0 && Int64(info.Max) - info.Min > info.Page;
  // Cleared first so that a page size left over from the former range never meets a new, smaller
  // one.
  bar->SetPageSize(0);
  if (!scrolls) {
    bar->SetParams(0, 0, 0);
    bar->SetEnabled(false);
    return;
  }
  bar->SetParams(info.Pos, info.Min, info.Max);
  bar->SetPageSize(info.Page);
  // The steps are the same fractions that ScrollMessage uses: a page of 200 gives 10 for a line
  // and 100 for a page, and never less than 1 here.
  bar->SetSmallChange(std::max(1, info.Page / 20));
  bar->SetLargeChange(std::max(1, info.Page / 2));
  bar->SetEnabled(true);
}

void TEarth::BarScrolled(TObject* sender, TScrollCode code, Integer& pos) {
  ScrollMessage(sender == fVertBar ? sbVertical : sbHorizontal, code, pos);
}

void TEarth::ScrollMessage(TScrollBarKind kind, TScrollCode code, Integer& pos) {
  // A reference, not a copy: PanViewXY updates the same record through UpdateScrollBars.
  const TEarthScrollInfo& info = kind == sbVertical ? VertScroll : HorzScroll;
  Integer step = 0;
  switch (code) {
    case scLineUp: step = -(info.Page / 20); break;
    case scLineDown: step = info.Page / 20; break;
    case scPageUp: step = -(info.Page / 2); break;
    case scPageDown: step = info.Page / 2; break;
    // Tracking reports an absolute position, which becomes a step relative to the position stored
    // last. The other codes move by a fraction of the page, and codes not listed change nothing.
    case scTrack: step = Integer(std::clamp<Int64>(Int64(pos) - info.Pos, INT32_MIN, INT32_MAX)); break;
    default: return;
  }
  if (kind == sbVertical) PanViewXY(0, step);
  else PanViewXY(step, 0);
  // Hands back the position that was really reached, so the thumb stops where the limits stopped
  // the view.
  pos = info.Pos;
}

// ---- the view file ------------------------------------------------------------------------------------
TGXML_Element* TEarth::SaveEnvironment() {
  // Returns a newly made element that passes to the caller. The names must match those in
  // LoadEnvironment; of the layers only the name of the selected one is written.
  auto* e = new TGXML_Element();
  e->AddAttribute("DataDirectory", fDataDirectory);
  e->AddAttribute("SurfaceColor", ColorToString(fSurfaceColor));
  e->AddAttribute("SurfaceTextureName", fSurfaceTextureName);
  e->AddIntegerAttribute("MaxTextHeight", GetMaxTextHeight());
  e->AddIntegerAttribute("MinTextHeight", GetMinTextHeight());
  e->AddAttribute("Color", ColorToString(Color()));
  e->AddIntegerAttribute("TitlesRenderMethod", Integer(fTitlesRenderMethod));
  e->AddElement("Projection", fProjection->SaveEnvironment());
  e->AddElement("ScaleShower", fScaleShower->SaveEnvironment());
  e->AddElement("Grid", fGrid->SaveEnvironment());
  e->AddElement("TransparentOptions", fTransparent->SaveEnvironment());
  e->AddElement("SelectedOjectOptions", fSelected->SaveEnvironment());
  e->AddAttribute("SelectedLayer", SelectedLayer() ? SelectedLayer()->Name() : AnsiString());
  return e;
}

void TEarth::LoadEnvironment(TGXML_Element* e) {
  if (!e) return;
  // Each attribute is read with the current value as its default, so one that is absent from an
  // older or partial file leaves the setting alone.
  SetDataDirectory(XMLReadString(e, "DataDirectory", fDataDirectory));
  SetSurfaceColor(StringToColor(XMLReadString(e, "SurfaceColor", ColorToString(fSurfaceColor))));
  SetSurfaceTextureName(XMLReadString(e, "SurfaceTextureName", fSurfaceTextureName));
  SetMaxTextHeight(XMLReadInteger(e, "MaxTextHeight", GetMaxTextHeight()));
  SetMinTextHeight(XMLReadInteger(e, "MinTextHeight", GetMinTextHeight()));
  SetColor(StringToColor(XMLReadString(e, "Color", ColorToString(Color()))));
  Integer m = XMLReadInteger(e, "TitlesRenderMethod", Integer(fTitlesRenderMethod));
  // A number outside the enumeration is ignored, because casting it would give a method that does
  // not exist.
  if (m >= trtAfterAllLayers && m <= trtAfterObject) SeTTitlesRenderMethod(TTitlesRenderMethod(m));
  fProjection->LoadEnvironment(XMLFindElement(e, "Projection", 0));
  fScaleShower->LoadEnvironment(XMLFindElement(e, "ScaleShower", 0));
  fGrid->LoadEnvironment(XMLFindElement(e, "Grid", 0));
  fTransparent->LoadEnvironment(XMLFindElement(e, "TransparentOptions", 0));
  fSelected->LoadEnvironment(XMLFindElement(e, "SelectedOjectOptions", 0));
  AnsiString layer = XMLReadString(e, "SelectedLayer", "");
  // The layer is looked up by name among those that exist now, so the layers have to be in place
  // before the view is loaded. An empty name clears the selection.
  SetSelectedLayer(layer.empty() ? nullptr : fLayers->ByName(layer));
  LocateToCenter();
}

void TEarth::SaveEnvironmentToFile(const AnsiString& fileName) {
  TGXML_Document doc;
  doc.Root()->AddElement("TEarth", SaveEnvironment());
  // The handlers run once the control's element is in the document and before it is written, so
  // they can add elements of their own.
  if (OnSaveEnvironment) OnSaveEnvironment(this, &doc);
  if (GlobalEarthOnSaveEnvironment) GlobalEarthOnSaveEnvironment(this, &doc);
  doc.SaveToFile(fileName);
}

void TEarth::SaveEnvironmentToStream(TStream* stream) {
  if (!stream) return;
  TGXML_Document doc;
  doc.Root()->AddElement("TEarth", SaveEnvironment());
  if (OnSaveEnvironment) OnSaveEnvironment(this, &doc);
  if (GlobalEarthOnSaveEnvironment) GlobalEarthOnSaveEnvironment(this, &doc);
  doc.SaveToStream(stream);
}

void TEarth::ApplyEnvironment(TGXML_Document& doc) {
  // The control's settings are applied first; the handlers then read their own parts with the view
  // already restored.
  LoadEnvironment(XMLFindElement(doc.Root(), "TEarth", 0));
  if (OnLoadEnvironment) OnLoadEnvironment(this, &doc);
  if (GlobalEarthOnLoadEnvironment) GlobalEarthOnLoadEnvironment(this, &doc);
}

void TEarth::LoadEnvironmentFromFile(const AnsiString& fileName) {
  if (fileName.empty()) return;
  if (!FileExists(fileName)) {
    ShowMessage("File :" + fileName + " Do NOT found. Cancel Load EarthView...");
    return;
  }
  TGXML_Document doc;
  if (!doc.LoadFromFile(fileName)) {
    // An unreadable file clears the remembered name, while a missing one, handled above, leaves it
    // as it was. In neither case are settings changed.
    fEnvironmentFile.clear();
    return;
  }
  // Set before the settings are applied, so that load handlers can already see which file is in
  // use.
  fEnvironmentFile = fileName;
  ApplyEnvironment(doc);
}

void TEarth::LoadEnvironmentFromStream(TStream* stream) {
  if (!stream) return;
  TGXML_Document doc;
  bool read = doc.LoadFromStream(stream);
  // A stream has no file name, so the old one is forgotten even when reading fails.
  fEnvironmentFile.clear();
  if (read) ApplyEnvironment(doc);
}
