// GIS_Earth: the Earth view control. It owns the layers of a view, the
// projection, the Earth canvas that draws into its picture, the grid, the scale
// bar and the view options; renders a frame (background, surface, grid behind,
// the layers, grid in front, scale bar, tool points, then the animated layers);
// turns mouse gestures into zooming, rotating and selecting; reads and writes
// the view file. A frame renders into the picture without a window; the widget
// only shows the back buffer built from it.
#pragma once

#include <memory>
#include <vector>

#include "GIS_ClassesCanvas.h"
#include "GIS_ClassesLayers.h"
#include "GIS_ClassesEarth.h"
#include "GIS_CustomEarthBase.h"
#include "GIS_EarthGrid.h"
#include "GIS_EarthScaleShower.h"
#include "GIS_EarthSelOjectOptions.h"
#include "GIS_EarthTransparent.h"
#include "StdCtrls.h"

class TPanel;

// The share of the cache limit released when the cache outgrows it.
inline constexpr Integer CACHE_RELEASE_PERCENT = 25;
// Who made the view: the ownership line, the support address and the web address.
inline constexpr const char* TEarth_COPYRIGHT = "Copyright (c) the Terrova project";
inline constexpr const char* TEarth_EMAIL = "support@terrova.example.org";
inline constexpr const char* TEarth_WWW = "https://terrova.example.org";

TR_ENUM(TEarthMouseButton, mzbLeft, mzbRight, mzbMiddle, mzbNone)
TR_ENUM_INFO(TSaveMetaDataLocation, smdInDataDirectory, smdWithDataFile, smdWithExeFile, smdDiscard)
TR_ENUM_INFO(TTitlesRenderMethod, trtAfterAllLayers, trtAfterLayer, trtAfterObject)

// The range, page and position a scroll bar of the view shows (earth units).
struct TEarthScrollInfo {
  Integer Min = 0, Max = 0, Page = 0, Pos = 0;
  friend bool operator==(const TEarthScrollInfo&, const TEarthScrollInfo&) = default;
};

TR_ENUM(TEarthOptions, goCache3DPoints, goDoubleBuffered, goInterruptable, goMultiSelect, goTransparentEarth,
        goTransparentBackground, goConstantScaleOnResize, goFixedCenterXYOnResize)
TR_SET(TEarthOptionsSet, TEarthOptions)

class TEarth : public TCustomEarth, public TEarthProjectionView {
  TR_CLASS(TEarth, TCustomEarth)
  explicit TEarth(TComponent* AOwner = nullptr);
  ~TEarth() override;

  // ---- the frame
  // The control's size: the picture and the projection follow (Resize).
  void SetSize(Integer width, Integer height) { SetBounds(Left(), Top(), width, height); }
  void Resize() override;
  void Paint() override;
  void BeginUpdate() override;
  void EndUpdate() override;
  // Draws what is pending into the picture (a full render after RedrawLayers).
  virtual void DrawLayers();
  virtual void PaintWindowBackground();
  virtual void RenderLayers();
  virtual void PaintGrid();
  // A full frame now.
  void RenderFrame();
  // A full frame, drawn onto canvas.
  void RenderToCanvas(TCanvas* canvas, const TRect& r) override;

  // ---- TCustomEarth
  Integer NextMRU() override { return ++fMRU; }
  void SetDataDirectory(const AnsiString& dir) override;
  void Notify(TEarthNotification notification, TObject* sender) override;
  void RedrawLayers() override;
  bool ProgressMessage(TGISProgressMessage msgType, const AnsiString& msgText) override;
  void UpdateTotalMemoryInUse() override;
  Integer CacheUsedDelta(Integer delta) override;
  Integer ReduceCacheMemory(Integer target) override;
  TSaveMetaDataLocation SaveMetaDataLocation() override { return fSaveMetaDataLocation; }
  void SetSaveMetaDataLocation(TSaveMetaDataLocation l) { fSaveMetaDataLocation = l; }
  Integer GetMinTextHeight() override;
  Integer GetMaxTextHeight() override;
  void Invalidate() override;
  void SetSelectedLayer(TEarthLayer* layer) override;

  // ---- TEarthProjectionView
  TProjectionCanvas* ProjectionCanvas() override { return fEarthCanvas; }
  Integer ClientWidth() override { return TControl::ClientWidth(); }
  Integer ClientHeight() override { return TControl::ClientHeight(); }
  void UpdateScrollBars() override;
  TRect ViewRect() override { return fViewRect; }
  void SetViewRect(const TRect& r) override;
  void StoreViewRect(const TRect& r) override { fViewRect = r; }
  void LocateToLL(Integer longX, Integer latY) override;
  bool IsLoading() override { return ComponentState().Contains(csLoading); }
  TNotifyEvent OnZoomedEvent() override { return OnZoomed; }
  TNotifyEvent OnPannedEvent() override { return OnPanned; }
  TTextureData* SurfaceTexture() override;
  bool Cache3DPoints() override { return fEarthOptions.Contains(goCache3DPoints); }

  // ---- view changes
  void Rotate(Single dx, Single dy);
  void Zoom(Single delta);
  void PanViewXY(Integer dx, Integer dy);
  void LocateToXY(Integer x, Integer y);
  void LocateToCenter();
  void LocateToObject(TEarthObject* obj);
  bool MouseXYToLL(Integer x, Integer y, TPointLL& p) override;
  bool LLToMouseXY(Integer longX, Integer latY, TPoint& p);
  bool FindCenterPointLL(const TPointLL& ll1, const TPointLL& ll2, TPointLL& ll);
  // Empties the selection, then selects obj (nil: nothing).
  void SetSelectedObject(TEarthObject* obj);
  TEarthPOZ GetPOZ();
  void SetPOZ(const TEarthPOZ& poz);
  void SetDefaultValues();
  void Clear();
  Extended EarthUnitsTo(Integer value, TEarthUnitTypes units);

  // ---- the view file
  TGXML_Element* SaveEnvironment();
  void LoadEnvironment(TGXML_Element* element);
  void SaveEnvironmentToFile(const AnsiString& fileName);
  void SaveEnvironmentToStream(TStream* stream);
  void LoadEnvironmentFromFile(const AnsiString& fileName);
  void LoadEnvironmentFromStream(TStream* stream);
  const AnsiString& EnvironmentFile() const { return fEnvironmentFile; }
  void SetEnvironmentFile(const AnsiString& fileName) { LoadEnvironmentFromFile(fileName); }

  // ---- mouse gestures
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseEnter() override;
  void MouseLeave() override;
  TEarthMouseButton MouseZoomButton = mzbRight;
  TEarthMouseButton MouseSelectButton = mzbLeft;
  TEarthMouseButton MouseRotateButton = mzbLeft;
  bool Zooming() const { return fZooming; }
  bool Rotating() const { return fRotating; }
  TRect ZoomRect() const { return fZoomRect; }
  // ---- scroll bars: the window's bars by ScrollBars, in earth units. Once the
  // control has a window they take their room from the client area, whether
  // or not there is anything to scroll (then they are disabled), so that the
  // picture never changes size under the view.
  TEarthScrollInfo HorzScroll, VertScroll;
  bool ScrollUpdateLock = false;
  TScrollStyle ScrollBars() const { return fScrollBars; }
  void SetScrollBars(TScrollStyle s);
  TScrollBar* HorzScrollBar() const { return fHorzBar; }
  TScrollBar* VertScrollBar() const { return fVertBar; }
  // A scroll message of one of the bars: pans by a line (a twentieth of the
  // page), a page (half of it) or to the thumb; pos gets the bar's new place.
  void ScrollMessage(TScrollBarKind kind, TScrollCode code, Integer& pos);
  TRect GetClientRect() override;
  void BeforeDestruction() override;
  // The bars belong to the control's window: they are never streamed.
  void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;

  // ---- settings
  TEarthOptionsSet EarthOptions() const { return fEarthOptions; }
  void SetEarthOptions(TEarthOptionsSet o);
  TColor Color() const { return TControl::Color(); }
  void SetColor(TColor c);
  TColor SurfaceColor() const { return fSurfaceColor; }
  void SetSurfaceColor(TColor c);
  TBitmap32* BackgroundImage() const { return fBackgroundImage.get(); }
  void SetBackgroundImage(TBitmap32* b);
  const AnsiString& SurfaceTextureName() const { return fSurfaceTextureName; }
  void SetSurfaceTextureName(const AnsiString& name);
  AnsiString GetFullSurfaceTextureName() const;
  TTextureData* BackgroundTextureMap() const { return fTexture.get(); }
  TEarthGrid* Grid() const { return fGrid.get(); }
  TEarthScaleShower* ScaleShower() const { return fScaleShower.get(); }
  TEarthTransparent* TransparentOptions() const { return fTransparent.get(); }
  TSelectedOjectOptions* SelectedOjectOptions() const { return fSelected.get(); }
  // The owned settings objects take the settings of another (nil: nothing).
  void SetProjection(TEarthProjection* p);
  void SetGrid(TEarthGrid* g);
  void SetScaleShower(TEarthScaleShower* s);
  void SetTransparentOptions(TEarthTransparent* t);
  void SetSelectedOjectOptions(TSelectedOjectOptions* o);
  TEarthFont* TextFont() const { return fEarthCanvas->TextFont(); }
  TSPointsStore* ToolsPoints() const { return fToolsPoints.get(); }
  bool FullRedrawPending() const { return fFullRedraw; }
  bool Invalidated() const { return fInvalidated; }
  void ClearInvalidated() { fInvalidated = false; }
  bool PaintLocked() const { return fPaintLock; }
  const std::vector<TEarthObjectStore*>& ObjectSources() const { return fSources; }

  TNotifyEvent OnPanned, OnRender, OnZoomed, OnReduceCacheMemory, OnPaintGrid, OnPaint, OnLayersChange,
      OnSelectedLayerChange;
  TEarthObjectEvent OnObjectClick, OnObjectFree, OnObjectSelectChange;
  TEarthSourceEvent OnObjectSourceCreate, OnObjectSourceActiveChange, OnObjectSourceFree;
  TEarthPresenterStoreEvent OnPresenterStoreChange;
  TEarthProgressEvent OnProgress;
  TEarthDirectoryNotFound OnDirectoryNotFound;
  TEarthEnvironmentEvent OnSaveEnvironment, OnLoadEnvironment;
  TEarthFileNotFound OnFileNotFound;  // never fired by the kernel
  TObjectStoreNotifyEvent OnObjectStoreChange;  // never fired by the kernel

 protected:
  void DoEarthPropertyChanged(TObject*) { RedrawLayers(); }
  void SelectionOptionsChanged(TObject*);
  void DoOnRender();
  void DoOnPaint();
  void DoLayersChange();

  void DrawZoomRect();
  void DrawFrame();
  void WidgetCreated() override;
  void PlaceScrollBars();
  void ApplyScrollInfo(TScrollBar* bar, const TEarthScrollInfo& info);
  void BarScrolled(TObject* sender, TScrollCode code, Integer& pos);
  void FreeScrollBars();
  TScrollStyle fScrollBars = ssBoth;
  TScrollBar* fHorzBar = nullptr;
  TScrollBar* fVertBar = nullptr;
  TPanel* fSizeBox = nullptr;
  void ApplyEnvironment(TGXML_Document& doc);
  std::unique_ptr<TTextureData> fTexture;
  std::unique_ptr<TSelectedOjectOptions> fSelected;
  std::unique_ptr<TEarthGrid> fGrid;
  std::unique_ptr<TEarthTransparent> fTransparent;
  std::unique_ptr<TEarthScaleShower> fScaleShower;
  std::unique_ptr<TBitmap32> fBackgroundImage;
  std::unique_ptr<TSPointsStore> fToolsPoints;
  std::vector<TEarthObjectStore*> fSources;
  TEarthOptionsSet fEarthOptions{goCache3DPoints, goDoubleBuffered};
  TSaveMetaDataLocation fSaveMetaDataLocation = smdInDataDirectory;
  TColor fSurfaceColor = TColor(0xFFFF00);
  AnsiString fSurfaceTextureName;
  TRect fViewRect;
  bool fFullRedraw = true;
  bool fInvalidated = false;
  bool fDestroying = false;
  bool fPaintLock = false;
  bool fZooming = false, fRotating = false;
  TRect fZoomRect;
  TPointLL fAnchor;
  AnsiString fEnvironmentFile;
};
