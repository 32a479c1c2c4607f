// GIS_CustomEarthBase: the Earth paint box (a control with a 32-bit back
// buffer, invalid rectangles and repaint modes) and the Earth base control
// (the picture the Earth canvas draws into, its placement and scale in the
// control, ordered paint stages that build the back buffer, overlay layers,
// update counting and mouse dispatch), and the global Earth event hooks.
// Everything renders into 32-bit bitmaps: the control's widget only shows the
// back buffer and forwards paint, size and mouse input.
#pragma once

#include <memory>
#include <vector>

#include "Bitmap32.h"
#include "Controls.h"
#include "GIS_EarthEvents.h"
#include "GIS_SysUtils.h"

class TCustomEarth;
class TEarthObject;
class TEarthObjectStore;
class TEarthPresenterStore;
class TGXML_Document;

enum TRepaintMode { rmFull, rmDirect, rmOptimizer };
enum TBitmapAlign { baTopLeft, baCenter, baTile, baCustom };
enum TScaleMode { smNormal, smStretch, smScale, smResize, smOptimal, smOptimalScaled };

// Paint-box options: the control wants arrow keys; focus on mouse down.
inline constexpr Cardinal pboWantArrowKeys = 1, pboAutoFocus = 2;
// Overlay-layer option bits: painted by the draw-layers stage, or on the window after the copy.
inline constexpr Cardinal LOB_VISIBLE = 0x80000000, LOB_GDI_OVERLAY = 0x40000000;

// An overlay layer over the picture.
class TCustomLayer : public TObject {
  TR_CLASS(TCustomLayer, TObject)
  TCustomLayer() = default;
  Cardinal LayerOptions = LOB_VISIBLE;
  virtual void PaintLayer(TBitmap32* buffer) {}
  virtual void PaintOverlay(TCanvas* canvas) {}
};

// The overlay layers of a base control (owned).
class TLayerCollection : public TObject {
  TR_CLASS(TLayerCollection, TObject)
  TLayerCollection() = default;
  ~TLayerCollection() override;
  Integer Count() const { return Integer(fItems.size()); }
  TCustomLayer* Items(Integer i) const { return fItems[size_t(i)]; }
  void Add(TCustomLayer* layer);  // takes ownership
  void Clear();
  void Assign(TPersistent*) {}
  TNotifyEvent OnChange;

 private:
  std::vector<TCustomLayer*> fItems;
};

class TCustomEarthPaintBox : public TCustomControl {
  TR_CLASS(TCustomEarthPaintBox, TCustomControl)
  explicit TCustomEarthPaintBox(TComponent* AOwner);
  ~TCustomEarthPaintBox() override;

  virtual void SetRepaintMode(TRepaintMode mode);
  virtual bool CustomRepaint();
  virtual bool InvalidRectsAvailable();
  virtual void DoPrepareInvalidRects() {}
  virtual void DoPaintBuffer() {}
  virtual void DoPaintGDIOverlay();
  virtual void DoBufferResized(Integer oldWidth, Integer oldHeight) {}
  virtual void MouseEnter();
  virtual void MouseLeave();
  virtual TRect GetViewportRect();
  virtual void ForceFullInvalidate();
  void Loaded() override;
  void Invalidate() override;
  void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) override;
  void Paint() override;
  void Resize() override;
  void CMMouseEnter() override;
  void CMMouseLeave() override;

  // Copies the back buffer to the window now.
  void Flush();
  TBitmap32* Buffer() const { return fBuffer.get(); }
  Integer BufferOversize() const { return fBufferOversize; }
  void SetBufferOversize(Integer v);
  Cardinal Options = 0;
  bool MouseInControl() const { return fMouseInControl; }
  TRepaintMode RepaintMode() const { return fRepaintMode; }
  bool BufferValid() const { return fBufferValid; }
  std::vector<TRect>& InvalidRects() { return fInvalidRects; }

  TNotifyEvent OnGDIOverlay;
  TNotifyEvent OnMouseEnter, OnMouseLeave;

 protected:
  void ResizeBuffer();
  void BufferAreaChanged(TObject*, const TRect& area, Cardinal info);
  std::unique_ptr<TBitmap32> fBuffer;
  Integer fBufferOversize = 40;
  bool fForceFullRepaint = true;
  bool fBufferValid = false;
  TRepaintMode fRepaintMode = rmFull;
  std::vector<TRect> fInvalidRects;
  bool fMouseInControl = false;
  bool fInCustomPaint = false;
};

// One stage of the back buffer's painting.
struct TPaintStage {
  bool DsgnTime = true;
  bool RunTime = true;
  Cardinal Stage = 0;  // PST_...
  Cardinal Parameter = 0;
};
// The paint stages of a control as one object (what scripts are handed).
class TPaintStages : public TObject {
  TR_CLASS(TPaintStages, TObject)
  TPaintStages() = default;
  std::vector<TPaintStage> Items;
  Integer Count() const { return Integer(Items.size()); }
};
inline constexpr Cardinal PST_CUSTOM = 1, PST_CLEAR_BUFFER = 2, PST_CLEAR_BACKGND = 3, PST_DRAW_BITMAP = 4,
                          PST_DRAW_LAYERS = 5, PST_CONTROL_FRAME = 6, PST_BITMAP_FRAME = 7;

using TImgMouseEvent =
    terrova::Delegate<void(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y, TCustomLayer* Layer)>;
using TImgMouseMoveEvent = terrova::Delegate<void(TObject* Sender, TShiftState Shift, Integer X, Integer Y, TCustomLayer* Layer)>;
using TPaintStageEvent = terrova::Delegate<void(TObject* Sender, TBitmap32* Buffer, Cardinal StageNum)>;

// The picture's transform: 16.16 scales of control pixels per picture pixel
// and back, and the shift of the picture in the control.
struct TEarthXForm {
  Integer ScaleX = 0, ScaleY = 0, ShiftX = 0, ShiftY = 0, RevScaleX = 0, RevScaleY = 0;
};

class TCustomEarthBase : public TCustomEarthPaintBox {
  TR_CLASS(TCustomEarthBase, TCustomEarthPaintBox)
  explicit TCustomEarthBase(TComponent* AOwner);
  ~TCustomEarthBase() override;

  virtual void BitmapResized();
  virtual void BitmapChanged(const TRect& area);
  virtual void DoInitStages();
  virtual void DoScaleChange();
  virtual void InitDefaultStages();
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y, TCustomLayer* Layer);
  virtual void MouseMove(TShiftState Shift, Integer X, Integer Y, TCustomLayer* Layer);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y, TCustomLayer* Layer);
  virtual void SetScaleMode(TScaleMode mode);
  virtual void UpdateCache();
  virtual void BeginUpdate();
  virtual void Changed();
  virtual void EndUpdate();
  virtual void ExecBitmapFrame(TBitmap32* dest, Cardinal stage);
  virtual void ExecClearBuffer(TBitmap32* dest, Cardinal stage);
  virtual void ExecClearBackgnd(TBitmap32* dest, Cardinal stage);
  virtual void ExecControlFrame(TBitmap32* dest, Cardinal stage);
  virtual void ExecCustom(TBitmap32* dest, Cardinal stage);
  virtual void ExecDrawBitmap(TBitmap32* dest, Cardinal stage);
  virtual void ExecDrawLayers(TBitmap32* dest, Cardinal stage);
  virtual TRect GetBitmapRect();
  virtual TSize GetBitmapSize();
  virtual void PaintTo(TBitmap32* dest, const TRect& destRect);
  virtual void SetupBitmap(bool doClear, TColor32 clearColor);
  void Loaded() override;
  bool CanAutoSize(Integer& NewWidth, Integer& NewHeight) override;
  void Invalidate() override;
  void SetRepaintMode(TRepaintMode mode) override;
  bool InvalidRectsAvailable() override;
  void DoPaintBuffer() override;
  void DoPaintGDIOverlay() override;
  void MouseLeave() override;
  void Resize() override;
  // The platform mouse handlers: they find the layer and call the slot forms.
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;

  TPoint BitmapToControl(const TPoint& p);
  TPoint ControlToBitmap(const TPoint& p);
  void InvalidateCache();

  TBitmap32* Bitmap() const { return fBitmap.get(); }
  void SetBitmap(TBitmap32* b);
  TBitmapAlign BitmapAlign() const { return fBitmapAlign; }
  void SetBitmapAlign(TBitmapAlign a);
  TLayerCollection* BMPLayers() const { return fLayers.get(); }
  Single OffsetHorz() const { return fOffsetHorz; }
  void SetOffsetHorz(Single v);
  Single OffsetVert() const { return fOffsetVert; }
  void SetOffsetVert(Single v);
  std::vector<TPaintStage>& PaintStages() { return fStages.Items; }
  TPaintStages* PaintStageList() { return &fStages; }
  Single Scale() const { return fScaleX; }
  void SetScale(Single v);
  Single ScaleX() const { return fScaleX; }
  void SetScaleX(Single v);
  Single ScaleY() const { return fScaleY; }
  void SetScaleY(Single v);
  TScaleMode ScaleMode() const { return fScaleMode; }
  Integer UpdateCount() const { return fUpdateCount; }
  const TEarthXForm& CachedXForm() const { return fXForm; }
  TRect CachedBitmapRect() const { return fCachedBitmapRect; }
  bool PaintToMode() const { return fPaintToMode; }
  // Design time runs the frame stages too.
  bool Designing = false;

  TNotifyEvent OnBitmapResize, OnChange, OnInitStages, OnScaleChange;
  TImgMouseEvent OnMouseDown, OnMouseUp;
  TImgMouseMoveEvent OnMouseMove;
  TPaintStageEvent OnPaintStage;

 private:
  // Clamps to 0.001; acts when the value of the first scale set differs.
  void SetScales(Single x, Single y, bool setX, bool setY);
  void BitmapResizeHandler(TObject*) { BitmapResized(); }
  void LayersChanged(TObject*) { Changed(); }
  void BitmapChangeHandler(TObject*);
  void BitmapAreaHandler(TObject*, const TRect& area, Cardinal info);
  void RunStages(TBitmap32* dest, bool designing, bool runTimeOnly);
  TEarthXForm XFormFor(const TRect& r) const;
  template <class F> void ForEachTile(const TRect& r, F f);

  std::unique_ptr<TBitmap32> fBitmap;
  TBitmapAlign fBitmapAlign = baTopLeft;
  std::unique_ptr<TLayerCollection> fLayers;
  Single fOffsetHorz = 0, fOffsetVert = 0;
  TPaintStages fStages;
  Single fScaleX = 1, fScaleY = 1;
  TScaleMode fScaleMode = smNormal;
  Integer fUpdateCount = 0;
  TRect fCachedBitmapRect;
  TEarthXForm fXForm;
  bool fCacheValid = false;
  bool fPaintToMode = false;
};

// ---- the global Earth event hooks: every Earth view calls them after its own handler.

extern TImgMouseEvent GlobalEarthOnMouseDown, GlobalEarthOnMouseUp;
extern TImgMouseMoveEvent GlobalEarthOnMouseMove;
extern TNotifyEvent GlobalEarthOnRender, GlobalEarthOnSelectedLayerChange, GlobalEarthOnReduceCacheMemory,
    GlobalEarthOnPaintGrid, GlobalEarthOnPaint, GlobalEarthOnMouseEnter, GlobalEarthOnMouseLeave,
    GlobalEarthOnLayersChange, GlobalEarthOnZoomed, GlobalEarthOnPanned;
extern TEarthObjectEvent GlobalEarthOnObjectSelectChange, GlobalEarthOnObjectFree, GlobalEarthOnObjectClick;
extern TEarthSourceEvent GlobalEarthOnObjectSourceCreate, GlobalEarthOnObjectSourceActiveChange,
    GlobalEarthOnObjectSourceFree;
extern TEarthPresenterStoreEvent GlobalEarthOnPresenterStoreChange;
extern TEarthProgressEvent GlobalEarthOnProgress;
extern TEarthEnvironmentEvent GlobalEarthOnSaveEnvironment, GlobalEarthOnLoadEnvironment;
extern TEarthDirectoryNotFound GlobalEarthOnDirectoryNotFound;
extern TEarthFileNotFound GlobalEarthOnFileNotFound;
// Clears every hook (a host that goes away).
void ClearGlobalEarthHooks();
