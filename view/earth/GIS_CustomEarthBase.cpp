/*
 * Shows a bitmap and overlay layers in a control by way of a back buffer. A change to the bitmap
 * arrives through its events at Changed, which invalidates the control; the next Paint has
 * DoPaintBuffer run the list of paint stages into the buffer and then copies it to the canvas. The
 * place and scale of the bitmap are cached, and whatever affects them has to drop that cache. Code
 * that makes several changes brackets them with BeginUpdate and EndUpdate and then reports the
 * change itself.
 */
#include "GIS_CustomEarthBase.h"

#include <algorithm>
#include <cmath>

#include "Gdi.h"
#include "Graphics.h"
#include "ScopeGuard.h"
#include "SysUtils.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TCustomLayer) {}
TR_CLASS_IMPL(TLayerCollection) {}
TR_CLASS_IMPL(TCustomEarthPaintBox) {}
TR_CLASS_IMPL(TCustomEarthBase) {}
TR_CLASS_IMPL(TPaintStages) {}

// Hooks shared by all controls in the program. The mouse methods below call theirs after the
// control's own event.
TImgMouseEvent GlobalEarthOnMouseDown, GlobalEarthOnMouseUp;
TImgMouseMoveEvent GlobalEarthOnMouseMove;
TNotifyEvent GlobalEarthOnRender, GlobalEarthOnSelectedLayerChange, GlobalEarthOnReduceCacheMemory,
    GlobalEarthOnPaintGrid, GlobalEarthOnPaint, GlobalEarthOnMouseEnter, GlobalEarthOnMouseLeave,
    GlobalEarthOnLayersChange, GlobalEarthOnZoomed, GlobalEarthOnPanned;
TEarthObjectEvent GlobalEarthOnObjectSelectChange, GlobalEarthOnObjectFree, GlobalEarthOnObjectClick;
TEarthSourceEvent GlobalEarthOnObjectSourceCreate, GlobalEarthOnObjectSourceActiveChange, GlobalEarthOnObjectSourceFree;
TEarthPresenterStoreEvent GlobalEarthOnPresenterStoreChange;
TEarthProgressEvent GlobalEarthOnProgress;
TEarthEnvironmentEvent GlobalEarthOnSaveEnvironment, GlobalEarthOnLoadEnvironment;
TEarthDirectoryNotFound GlobalEarthOnDirectoryNotFound;
TEarthFileNotFound GlobalEarthOnFileNotFound;

// Empties each hook declared above. A new hook must be added here too, or it would go on calling
// its old object.
void ClearGlobalEarthHooks() {
  GlobalEarthOnMouseDown = GlobalEarthOnMouseUp = {};
  GlobalEarthOnMouseMove = {};
  for (TNotifyEvent* e : {&GlobalEarthOnRender, &GlobalEarthOnSelectedLayerChange, &GlobalEarthOnReduceCacheMemory,
                          &GlobalEarthOnPaintGrid, &GlobalEarthOnPaint, &GlobalEarthOnMouseEnter, &GlobalEarthOnMouseLeave,
                          &GlobalEarthOnLayersChange, &GlobalEarthOnZoomed, &GlobalEarthOnPanned})
    *e = {};
  GlobalEarthOnObjectSelectChange = GlobalEarthOnObjectFree = GlobalEarthOnObjectClick = {};
  GlobalEarthOnObjectSourceCreate = GlobalEarthOnObjectSourceActiveChange = GlobalEarthOnObjectSourceFree = {};
  GlobalEarthOnPresenterStoreChange = {};
  GlobalEarthOnProgress = {};
  GlobalEarthOnSaveEnvironment = GlobalEarthOnLoadEnvironment = {};
  GlobalEarthOnDirectoryNotFound = {};
  GlobalEarthOnFileNotFound = {};
}

// ---- overlay layers ----------------------------------------------------------------------------
TLayerCollection::~TLayerCollection() { Clear(); }

// The collection owns the layer from here on, as Clear deletes it. The change event fires once the
// layer is in the list.
void TLayerCollection::Add(TCustomLayer* layer) {
  fItems.push_back(layer);
  if (OnChange) OnChange(this);
}

// Deletes the layers without firing OnChange, so pointers to them held elsewhere are invalid
// afterwards.
void TLayerCollection::Clear() {
  for (TCustomLayer* l : fItems) delete l;
  fItems.clear();
}

// ---- the paint box -----------------------------------------------------------------------------
TCustomEarthPaintBox::TCustomEarthPaintBox(TComponent* AOwner)
    : TCustomControl(AOwner), fBuffer(std::make_unique<TBitmap32>()) {
  SetBounds(0, 0, 192, 192);
}

TCustomEarthPaintBox::~TCustomEarthPaintBox() = default;

void TCustomEarthPaintBox::SetBufferOversize(Integer v) {
  // A negative margin counts as 0.
  fBufferOversize = std::max(0, v);
  ResizeBuffer();
}

// The client area: a control with scroll bars of its own shows its buffer beside them.
TRect TCustomEarthPaintBox::GetViewportRect() {
  TRect c = GetClientRect();
  return TRect{0, 0, std::max(0, c.Width()), std::max(0, c.Height())};
}

// Fits the buffer to the viewport. A new size loses the old contents' validity, so the whole
// control is then redrawn; an unchanged size returns early and costs nothing.
void TCustomEarthPaintBox::ResizeBuffer() {
  TRect vp = GetViewportRect();
  // Chooses one dimension so that small size changes don't reallocate the buffer. With a margin of
  // 40 and 200 pixels at hand, a wish for 210 gives 250; a later 215 keeps 250, as it is not below
  // 250 - 40 = 210; a wish for 180 gives exactly 180. The result is at least 1, even for an empty
  // viewport.
  auto target = [this](Integer want, Integer have) {
    want = std::max(0, want);
    if (want > have) return std::max(1, want + fBufferOversize);
    if (want >= have - fBufferOversize) return std::max(1, have);
    return std::max(1, want);
  };
  Integer oldW = fBuffer->Width(), oldH = fBuffer->Height();
  Integer w = target(vp.Width(), oldW), h = target(vp.Height(), oldH);
  if (w == oldW && h == oldH) return;
  fBuffer->Lock();
  fBuffer->SetSize(w, h);
  fBuffer->Unlock();
  DoBufferResized(oldW, oldH);
  ForceFullInvalidate();
}

// Only the direct and optimizer modes listen to single areas of the buffer. In the others the
// listener is removed and repainting relies on Invalidate.
void TCustomEarthPaintBox::SetRepaintMode(TRepaintMode mode) {
  fRepaintMode = mode;
  if (mode == rmDirect || mode == rmOptimizer)
    fBuffer->OnAreaChanged = MakeMethod<&TCustomEarthPaintBox::BufferAreaChanged>(this);
  else fBuffer->OnAreaChanged = {};
  Invalidate();
}

// No repaint optimizer is kept: a repaint copies the buffer's invalid
// rectangles, or the whole viewport.
void TCustomEarthPaintBox::BufferAreaChanged(TObject*, const TRect& area, Cardinal) {
  fInvalidRects.push_back(area);
  // During Paint the area is only noted: the stages draw into this same buffer, and a repaint from
  // here would start Paint again inside itself.
  if (!fInCustomPaint) Repaint();
}

bool TCustomEarthPaintBox::CustomRepaint() { return false; }

bool TCustomEarthPaintBox::InvalidRectsAvailable() {
  DoPrepareInvalidRects();
  return !fInvalidRects.empty();
}

// The flag makes both the rendering and the copy pass over the collected rectangles until the next
// Paint is through.
void TCustomEarthPaintBox::ForceFullInvalidate() {
  fForceFullRepaint = true;
  Invalidate();
}

void TCustomEarthPaintBox::Loaded() {
  TCustomControl::Loaded();
  fBufferValid = false;
}

// Only marks the buffer as outdated; the stages run later, in Paint.
void TCustomEarthPaintBox::Invalidate() {
  fBufferValid = false;
  TCustomControl::Invalidate();
}

void TCustomEarthPaintBox::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  // In the designer the buffer follows the new bounds at once.
  if (ComponentState().Contains(csDesigning)) ResizeBuffer();
}

void TCustomEarthPaintBox::Resize() {
  ResizeBuffer();
  TCustomControl::Resize();
}

// Renders the buffer if it is outdated, copies it to the canvas and draws the overlay. The flag
// around it keeps changes to the buffer from asking for another repaint meanwhile.
void TCustomEarthPaintBox::Paint() {
  fInCustomPaint = true;
  if (!fBufferValid) DoPaintBuffer();
  TCanvas* c = Canvas();
  if (TCanvas* src = Cast<TCanvas>(fBuffer->CanvasObject()); c && src) {
    fBuffer->Lock();
    TRect vp = GetViewportRect();
    // No rectangles means that the area is unknown, so the whole viewport is copied.
    if (fInvalidRects.empty() || fForceFullRepaint) {
      BitBlt(c->Handle(), vp.Left, vp.Top, vp.Width(), vp.Height(), src->Handle(), vp.Left, vp.Top, SRCCOPY);
    } else {
      for (const TRect& r : fInvalidRects)
        BitBlt(c->Handle(), r.Left, r.Top, r.Width(), r.Height(), src->Handle(), r.Left, r.Top, SRCCOPY);
    }
    fBuffer->Unlock();
  }
  // Drawn on the canvas after the copy, so the overlay lies on top and never gets into the buffer.
  DoPaintGDIOverlay();
  // Cleared only now, as both DoPaintBuffer and the copy above go by these rectangles.
  fInvalidRects.clear();
  fForceFullRepaint = false;
  fInCustomPaint = false;
}

// Copies the buffer as it stands, without running the stages or touching the list of invalid
// rectangles. The two locks are released in the reverse order.
void TCustomEarthPaintBox::Flush() {
  TCanvas* c = Canvas();
  TCanvas* src = Cast<TCanvas>(fBuffer->CanvasObject());
  if (!c || !src) return;
  c->Lock();
  fBuffer->Lock();
  TRect vp = GetViewportRect();
  BitBlt(c->Handle(), vp.Left, vp.Top, vp.Width(), vp.Height(), src->Handle(), vp.Left, vp.Top, SRCCOPY);
  fBuffer->Unlock();
  c->Unlock();
}

void TCustomEarthPaintBox::DoPaintGDIOverlay() {
  if (OnGDIOverlay) OnGDIOverlay(this);
}

void TCustomEarthPaintBox::MouseEnter() {
  fMouseInControl = true;
  if (OnMouseEnter) OnMouseEnter(this);
}

void TCustomEarthPaintBox::MouseLeave() {
  fMouseInControl = false;
  if (OnMouseLeave) OnMouseLeave(this);
}

void TCustomEarthPaintBox::CMMouseEnter() {
  TCustomControl::CMMouseEnter();
  MouseEnter();
}

void TCustomEarthPaintBox::CMMouseLeave() {
  TCustomControl::CMMouseLeave();
  MouseLeave();
}

// ---- the base control ---------------------------------------------------------------------------
TCustomEarthBase::TCustomEarthBase(TComponent* AOwner)
    : TCustomEarthPaintBox(AOwner), fBitmap(std::make_unique<TBitmap32>()), fLayers(std::make_unique<TLayerCollection>()) {
  TControlStyle style = ControlStyle();
  for (TControlStyleItem s : {csAcceptsControls, csCaptureMouse, csClickEvents, csDoubleClicks, csOpaque, csReplicatable})
    style.Include(s);
  SetControlStyle(style);
  fBitmap->OnResize = MakeMethod<&TCustomEarthBase::BitmapResizeHandler>(this);
  fLayers->OnChange = MakeMethod<&TCustomEarthBase::LayersChanged>(this);
  // Also connects the bitmap's change event, by which drawing on the picture gets to Changed.
  SetRepaintMode(rmFull);
  InitDefaultStages();
  fBitmap->SetDrawMode(dmOpaque);
  fBitmap->SetStretchFilter(sfNearest);
}

// The bitmap and the layers are destroyed after this body. Their events are cut and the update
// count raised first, so that nothing they do can call back into a control already half gone.
TCustomEarthBase::~TCustomEarthBase() {
  BeginUpdate();
  fBitmap->OnResize = {};
  fBitmap->OnChange = {};
  fBitmap->OnAreaChanged = {};
  fLayers->OnChange = {};
}

// Stages run in list order: background, bitmap, then layers on top. LOB_VISIBLE is the mask that
// ExecDrawLayers tests the layers' options against.
void TCustomEarthBase::InitDefaultStages() {
  fStages.Items.push_back({true, true, PST_CLEAR_BACKGND, 0});
  fStages.Items.push_back({true, false, PST_CONTROL_FRAME, 0});
  fStages.Items.push_back({true, true, PST_DRAW_BITMAP, 0});
  fStages.Items.push_back({true, false, PST_BITMAP_FRAME, 0});
  fStages.Items.push_back({true, true, PST_DRAW_LAYERS, LOB_VISIBLE});
}

// ---- updates and changes
void TCustomEarthBase::BeginUpdate() { ++fUpdateCount; }

// Does not report changes held back meanwhile; the caller calls Changed for that. On an unpaired
// call the count goes back to 0 before the exception, so later pairs still work.
void TCustomEarthBase::EndUpdate() {
  if (--fUpdateCount < 0) {
    fUpdateCount = 0;
    throw EAssertionFailed("Unpaired EndUpdate call (GIS_CustomEarthBase, line 603)");
  }
}

// A call during an update is dropped and not remembered.
void TCustomEarthBase::Changed() {
  if (fUpdateCount != 0) return;
  Invalidate();
  if (OnChange) OnChange(this);
}

void TCustomEarthBase::BitmapChanged(const TRect&) { Changed(); }

void TCustomEarthBase::BitmapResized() {
  // With AutoSize the control takes the bitmap's size, multiplied by the scales only in smScale:
  // 400 x 300 at 0.5 gives 200 x 150. An empty bitmap leaves the bounds alone.
  if (AutoSize() && !fBitmap->Empty()) {
    Integer w = fBitmap->Width(), h = fBitmap->Height();
    if (fScaleMode == smScale) w = Integer(Round(w * fScaleX)), h = Integer(Round(h * fScaleY));
    if (w > 0 && h > 0) SetBounds(Left(), Top(), w, h);
  }
  if (fUpdateCount != 0 && OnBitmapResize) OnBitmapResize(this);
  InvalidateCache();
  ForceFullInvalidate();
}

void TCustomEarthBase::InvalidateCache() { fCacheValid = false; }

// Drops the cached geometry as well as the buffer, so the next paint works out the bitmap's place
// anew.
void TCustomEarthBase::Invalidate() {
  fCacheValid = false;
  TCustomEarthPaintBox::Invalidate();
}

void TCustomEarthBase::DoInitStages() {
  if (OnInitStages) OnInitStages(this);
}

void TCustomEarthBase::DoScaleChange() {
  if (OnScaleChange) OnScaleChange(this);
}

void TCustomEarthBase::Loaded() {
  TCustomEarthPaintBox::Loaded();
  DoInitStages();
}

void TCustomEarthBase::Resize() {
  TCustomEarthPaintBox::Resize();
  // Centred and fitted bitmaps depend on the viewport, so their cached place is no longer right.
  InvalidateCache();
}

// ---- geometry setters
void TCustomEarthBase::SetBitmap(TBitmap32* b) {
  InvalidateCache();
  // Assigns into the control's own bitmap object and does not take over the caller's. Null leaves
  // the picture as it is.
  if (b) fBitmap->Assign(b);
}

void TCustomEarthBase::SetBitmapAlign(TBitmapAlign a) {
  fBitmapAlign = a;
  InvalidateCache();
  Changed();
}

// The offsets move the picture only under baCustom. An equal value returns without a repaint.
void TCustomEarthBase::SetOffsetHorz(Single v) {
  if (v == fOffsetHorz) return;
  fOffsetHorz = v;
  InvalidateCache();
  Changed();
}

void TCustomEarthBase::SetOffsetVert(Single v) {
  if (v == fOffsetVert) return;
  fOffsetVert = v;
  InvalidateCache();
  Changed();
}

void TCustomEarthBase::SetScaleMode(TScaleMode mode) {
  if (mode == fScaleMode) return;
  fScaleMode = mode;
  InvalidateCache();
  Changed();
}

void TCustomEarthBase::SetScales(Single x, Single y, bool setX, bool setY) {
  // Zero and negative scales become 0.001.
  x = std::max(x, 0.001f), y = std::max(y, 0.001f);
  if (setX ? x == fScaleX : y == fScaleY) return;
  if (setX) fScaleX = x;
  if (setY) fScaleY = y;
  // The cache goes before the events fire, so a handler that converts coordinates already gets the
  // new scale.
  InvalidateCache();
  DoScaleChange();
  Changed();
}

void TCustomEarthBase::SetScale(Single v) { SetScales(v, v, true, true); }
void TCustomEarthBase::SetScaleX(Single v) { SetScales(v, fScaleY, true, false); }
void TCustomEarthBase::SetScaleY(Single v) { SetScales(fScaleX, v, false, true); }

void TCustomEarthBase::SetRepaintMode(TRepaintMode mode) {
  TCustomEarthPaintBox::SetRepaintMode(mode);
  // The bitmap reports either areas or whole changes, never both: the event not in use is cleared,
  // or one change would be handled twice.
  if (mode == rmDirect || mode == rmOptimizer) {
    fBitmap->OnAreaChanged = MakeMethod<&TCustomEarthBase::BitmapAreaHandler>(this);
    fBitmap->OnChange = {};
  } else {
    fBitmap->OnAreaChanged = {};
    fBitmap->OnChange = MakeMethod<&TCustomEarthBase::BitmapChangeHandler>(this);
  }
}

void TCustomEarthBase::BitmapChangeHandler(TObject*) { BitmapChanged(fBitmap->BoundsRect()); }

// Calls f once for r, or under baTile once per tile needed to fill the buffer. For a tile at 0,0
// its right and bottom edges are the step: a buffer 500 wide and a tile 200 wide give 500 / 200 +
// 1 = 3 columns, at 0, 200 and 400. The check for edges of 0 or less also prevents a division by
// zero.
template <class F> void TCustomEarthBase::ForEachTile(const TRect& r, F f) {
  if (fBitmapAlign != baTile || r.Right <= 0 || r.Bottom <= 0) return f(r);
  Integer cols = fBuffer->Width() / r.Right + 1, rows = fBuffer->Height() / r.Bottom + 1;
  for (Integer j = 0; j < rows; ++j)
    for (Integer i = 0; i < cols; ++i) f(TRect{r.Left + i * r.Right, r.Top + j * r.Bottom, r.Right * (i + 1), r.Bottom * (j + 1)});
}

void TCustomEarthBase::BitmapAreaHandler(TObject*, const TRect& area, Cardinal) {
  const Integer grow = 2;  // the nearest-neighbour resampler's width + 1
  // The area is widened in bitmap pixels before it is mapped, so 10..20 becomes 8..22 and then
  // control coordinates.
  TPoint a = BitmapToControl(TPoint{area.Left - grow, area.Top - grow});
  TPoint b = BitmapToControl(TPoint{area.Right + grow, area.Bottom + grow});
  ForEachTile(TRect{a.X, a.Y, b.X, b.Y}, [this](const TRect& r) { fInvalidRects.push_back(r); });
  // The optimizer mode goes the ordinary way through Changed. The direct mode repaints at once,
  // except during an update or a paint, when the rectangles just stay in the list.
  if (fRepaintMode == rmOptimizer) return BitmapChanged(area);
  if (fUpdateCount != 0) return;
  if (!fInCustomPaint) Repaint();
  if (OnChange) OnChange(this);
}

// ---- picture geometry
TSize TCustomEarthBase::GetBitmapSize() {
  TRect vp = GetViewportRect();
  Integer vw = vp.Width(), vh = vp.Height(), bw = fBitmap->Width(), bh = fBitmap->Height();
  if (fBitmap->Empty() || vw <= 0 || vh <= 0) return TSize{0, 0};
  TScaleMode mode = fScaleMode;
  // The two optimal modes are settled first: the natural or scaled size if it fits the viewport in
  // both directions, else fitted by smResize.
  if (mode == smOptimal) mode = vw >= bw && vh >= bh ? smNormal : smResize;
  else if (mode == smOptimalScaled)
    mode = vw >= Integer(Round(bw * fScaleX)) && vh >= Integer(Round(bh * fScaleY)) ? smScale : smResize;
  TSize s{bw, bh};
  switch (mode) {
    case smStretch: s = {vw, vh}; break;
    case smScale: s = {Integer(Round(bw * fScaleX)), Integer(Round(bh * fScaleY))}; break;
    case smResize: {
      // The smaller factor wins, which keeps the proportions and the whole picture in view: 400 x
      // 200 in a viewport of 200 x 200 has factors 0.5 and 1 and becomes 200 x 100.
      Single fx = Single(vw) / bw, fy = Single(vh) / bh;
      if (fx < fy) s = {vw, Integer(Round(bh * fx))};
      else s = {Integer(Round(bw * fy)), vh};
      break;
    }
    default: break;
  }
  return TSize{std::max(0, s.cx), std::max(0, s.cy)};
}

TRect TCustomEarthBase::GetBitmapRect() {
  if (fBitmap->Empty()) return TRect{};
  TSize s = GetBitmapSize();
  TRect r{0, 0, s.cx, s.cy};
  Integer dx = 0, dy = 0;
  if (fBitmapAlign == baCenter) {
    TRect vp = GetViewportRect();
    // Negative when the picture is larger than the viewport, so both sides are cut alike: (300 -
    // 500) / 2 = -100.
    dx = (vp.Width() - s.cx) / 2, dy = (vp.Height() - s.cy) / 2;
  }
  else if (fBitmapAlign == baCustom) dx = Integer(Round(fOffsetHorz)), dy = Integer(Round(fOffsetVert));
  return TRect{r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
}

// Scales are fixed-point numbers with 65536 as 1. A bitmap 200 wide shown 100 wide has ScaleX
// 32768 and RevScaleX 131072. The checks keep zero sizes out of the divisions; such input returns
// the default transform.
TEarthXForm TCustomEarthBase::XFormFor(const TRect& r) const {
  TEarthXForm x;
  Integer bw = fBitmap->Width(), bh = fBitmap->Height();
  if (fBitmap->Empty() || r.Width() <= 0 || r.Height() <= 0) return x;
  x.ShiftX = r.Left;
  x.ShiftY = r.Top;
  x.ScaleX = MulDiv(r.Width(), 65536, bw);
  x.ScaleY = MulDiv(r.Height(), 65536, bh);
  x.RevScaleX = MulDiv(bw, 65536, r.Width());
  x.RevScaleY = MulDiv(bh, 65536, r.Height());
  return x;
}

// The rectangle and the transform are renewed together, as the transform is derived from the
// rectangle.
void TCustomEarthBase::UpdateCache() {
  if (fCacheValid) return;
  fCachedBitmapRect = GetBitmapRect();
  fXForm = XFormFor(fCachedBitmapRect);
  fCacheValid = true;
}

TPoint TCustomEarthBase::BitmapToControl(const TPoint& p) {
  UpdateCache();
  // Multiplied in 64 bits, as a coordinate times 65536 soon exceeds 32. With ScaleX 32768 and
  // ShiftX 10, x = 50 gives 25 + 10 = 35.
  return TPoint{Integer(Int64(p.X) * fXForm.ScaleX / 65536 + fXForm.ShiftX),
                Integer(Int64(p.Y) * fXForm.ScaleY / 65536 + fXForm.ShiftY)};
}

TPoint TCustomEarthBase::ControlToBitmap(const TPoint& p) {
  UpdateCache();
  // The inverse takes the shift off before scaling: (35 - 10) * 131072 / 65536 = 50.
  return TPoint{Integer((Int64(p.X) - fXForm.ShiftX) * fXForm.RevScaleX / 65536),
                Integer((Int64(p.Y) - fXForm.ShiftY) * fXForm.RevScaleY / 65536)};
}

// Makes the bitmap as large as the viewport. Resizing and clearing are bracketed as one update of
// the bitmap, and the control then reports the change itself.
void TCustomEarthBase::SetupBitmap(bool doClear, TColor32 clearColor) {
  fBitmap->BeginUpdate();
  TRect vp = GetViewportRect();
  fBitmap->SetSize(vp.Width(), vp.Height());
  if (doClear) fBitmap->Clear(clearColor);
  fBitmap->EndUpdate();
  InvalidateCache();
  Changed();
}

bool TCustomEarthBase::CanAutoSize(Integer& NewWidth, Integer& NewHeight) {
  if (fBitmap->Empty()) return Designing;
  Integer w = fBitmap->Width(), h = fBitmap->Height();
  if (fScaleMode == smScale) w = Integer(Round(w * fScaleX)), h = Integer(Round(h * fScaleY));
  TAlign a = Align();
  // Only a dimension that the alignment leaves free is set: a control aligned to the top gets its
  // height from the bitmap but not its width.
  if (a == alNone || a == alLeft || a == alRight) NewWidth = w;
  if (a == alNone || a == alTop || a == alBottom) NewHeight = h;
  return true;
}

bool TCustomEarthBase::InvalidRectsAvailable() { return TCustomEarthPaintBox::InvalidRectsAvailable(); }

// ---- stages
void TCustomEarthBase::RunStages(TBitmap32* dest, bool designing, bool runTimeOnly) {
  for (const TPaintStage& s : fStages.Items) {
    // runTimeOnly takes precedence over designing, so PaintTo never includes stages meant for the
    // designer alone.
    bool takes = runTimeOnly ? s.RunTime : designing ? s.DsgnTime : s.RunTime;
    if (!takes) continue;
    switch (s.Stage) {
      case PST_CUSTOM: ExecCustom(dest, s.Parameter); break;
      case PST_CLEAR_BUFFER: ExecClearBuffer(dest, s.Parameter); break;
      case PST_CLEAR_BACKGND: ExecClearBackgnd(dest, s.Parameter); break;
      case PST_DRAW_BITMAP: ExecDrawBitmap(dest, s.Parameter); break;
      case PST_DRAW_LAYERS: ExecDrawLayers(dest, s.Parameter); break;
      case PST_CONTROL_FRAME: ExecControlFrame(dest, s.Parameter); break;
      case PST_BITMAP_FRAME: ExecBitmapFrame(dest, s.Parameter); break;
      default: break;
    }
  }
}

void TCustomEarthBase::DoPaintBuffer() {
  // The stages read the cached rectangle directly, so it has to be up to date before they run.
  UpdateCache();
  fBuffer->Lock();
  TRect vp = GetViewportRect();
  if (!fInvalidRects.empty() && !fForceFullRepaint) {
    // All stages run once for each rectangle, clipped to it, so the rest of the buffer keeps its
    // pixels.
    for (const TRect& r : fInvalidRects) {
      fBuffer->SetClipRect(r);
      RunStages(fBuffer.get(), Designing, false);
    }
    fBuffer->SetClipRect(vp);
  } else {
    fBuffer->SetClipRect(vp);
    RunStages(fBuffer.get(), Designing, false);
  }
  // Without this, later drawing into the buffer would stay confined to the last clip.
  fBuffer->ResetClipRect();
  fBuffer->Unlock();
  fBufferValid = true;
}

// Paints the run-time stages into another bitmap, with the picture placed at destRect. It borrows
// the control's cached geometry for this, which is why the cache is declared invalid at the end
// and computed afresh for the next paint.
void TCustomEarthBase::PaintTo(TBitmap32* dest, const TRect& destRect) {
  if (!dest) return;
  TRepaintMode old = fRepaintMode;
  // Must come before the cache is filled, since changing the mode invalidates the control and with
  // it the cache.
  SetRepaintMode(rmFull);
  fCachedBitmapRect = destRect;
  fXForm = XFormFor(destRect);
  fCacheValid = true;
  // Makes ExecClearBackgnd measure dest and pass over the control's own invalid rectangles.
  fPaintToMode = true;
  // Runs also when a stage throws, so the control gets its repaint mode back.
  terrova::TScopeGuard restore([this, old] {
    fPaintToMode = false;
    fCacheValid = false;
    SetRepaintMode(old);
  });
  RunStages(dest, false, true);
}

void TCustomEarthBase::ExecClearBuffer(TBitmap32* dest, Cardinal) { dest->Clear(Color32(Color())); }

// Fills what the bitmap will not cover. Skipping the covered part saves painting those pixels
// twice.
void TCustomEarthBase::ExecClearBackgnd(TBitmap32* dest, Cardinal) {
  TColor32 c = Color32(Color());
  if (!fInvalidRects.empty() && !fPaintToMode) {
    for (const TRect& r : fInvalidRects) dest->FillRectS(r, c);
    return;
  }
  const TRect& b = fCachedBitmapRect;
  // A bitmap that is not opaque lets the background through, so everything is cleared.
  if (fBitmap->Empty() || fBitmap->DrawMode() != dmOpaque) return dest->Clear(c);
  TRect vp = GetViewportRect();
  Integer w = fPaintToMode ? dest->Width() : vp.Width(), h = fPaintToMode ? dest->Height() : vp.Height();
  if (b.Left <= 0 && b.Right >= w && b.Top <= 0 && (b.Bottom >= h || fBitmapAlign == baTile)) return;
  // Four strips around the picture: above and below over the full width, left and right between
  // them. For 300 x 200 with the picture at 100,50 to 200,150 they are 0,0 to 300,50; 0,150 to
  // 300,200; 0,50 to 100,150; and 200,50 to 300,150.
  dest->FillRectS(0, 0, w, b.Top, c);
  dest->FillRectS(0, b.Bottom, w, h, c);
  dest->FillRectS(0, b.Top, b.Left, b.Bottom, c);
  dest->FillRectS(b.Right, b.Top, w, b.Bottom, c);
}

void TCustomEarthBase::ExecDrawBitmap(TBitmap32* dest, Cardinal) {
  const TRect& b = fCachedBitmapRect;
  if (fBitmap->Empty() || b.Width() <= 0 || b.Height() <= 0) return;
  fBitmap->Lock();
  // Each tile gets the whole bitmap, stretched into its rectangle.
  ForEachTile(b, [&](const TRect& r) { dest->Draw(r, fBitmap->BoundsRect(), fBitmap.get()); });
  fBitmap->Unlock();
}

// Paints the layers that have at least one option bit in common with stage, in list order, so a
// later layer covers an earlier one.
void TCustomEarthBase::ExecDrawLayers(TBitmap32* dest, Cardinal stage) {
  for (Integer i = 0; i < fLayers->Count(); ++i)
    if (fLayers->Items(i)->LayerOptions & stage) fLayers->Items(i)->PaintLayer(dest);
}

namespace {
void FocusFrame(TBitmap32* dest, const TRect& r) {
  // The frame is drawn through a canvas; a bitmap whose canvas object is no TCanvas gets none.
  if (TCanvas* c = Cast<TCanvas>(dest->CanvasObject())) c->DrawFocusRect(r);
}
}  // namespace

void TCustomEarthBase::ExecControlFrame(TBitmap32* dest, Cardinal) { FocusFrame(dest, GetViewportRect()); }
void TCustomEarthBase::ExecBitmapFrame(TBitmap32* dest, Cardinal) { FocusFrame(dest, fCachedBitmapRect); }

void TCustomEarthBase::ExecCustom(TBitmap32* dest, Cardinal stage) {
  if (OnPaintStage) OnPaintStage(this, dest, stage);
}

// Layers marked LOB_GDI_OVERLAY draw straight on the control's canvas, and the overlay event comes
// after them.
void TCustomEarthBase::DoPaintGDIOverlay() {
  for (Integer i = 0; i < fLayers->Count(); ++i)
    if (fLayers->Items(i)->LayerOptions & LOB_GDI_OVERLAY) fLayers->Items(i)->PaintOverlay(Canvas());
  TCustomEarthPaintBox::DoPaintGDIOverlay();
}

// ---- mouse
void TCustomEarthBase::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if ((Options & pboAutoFocus) && CanFocus()) SetFocus();
  else if (TabStop() && CanFocus()) SetFocus();
  // With the mouse captured, moves and the release still arrive when the pointer leaves the
  // control. MouseUp ends the capture.
  if (Button == mbLeft) SetMouseCapture(true);
  // The plain mouse methods go on to the versions with a layer, passing null, and those fire the
  // events.
  MouseDown(Button, Shift, X, Y, nullptr);
}

void TCustomEarthBase::MouseMove(TShiftState Shift, Integer X, Integer Y) { MouseMove(Shift, X, Y, nullptr); }

void TCustomEarthBase::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // The capture ends before the event, so a handler runs with the mouse already free.
  if (Button == mbLeft) SetMouseCapture(false);
  MouseUp(Button, Shift, X, Y, nullptr);
}

// The control's own handler runs first, then the global hook; neither can keep the other from
// being called by its result.
void TCustomEarthBase::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y, TCustomLayer* Layer) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y, Layer);
  if (GlobalEarthOnMouseDown) GlobalEarthOnMouseDown(this, Button, Shift, X, Y, Layer);
}

void TCustomEarthBase::MouseMove(TShiftState Shift, Integer X, Integer Y, TCustomLayer* Layer) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y, Layer);
  if (GlobalEarthOnMouseMove) GlobalEarthOnMouseMove(this, Shift, X, Y, Layer);
}

void TCustomEarthBase::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y, TCustomLayer* Layer) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y, Layer);
  if (GlobalEarthOnMouseUp) GlobalEarthOnMouseUp(this, Button, Shift, X, Y, Layer);
}

void TCustomEarthBase::MouseLeave() { TCustomEarthPaintBox::MouseLeave(); }
