// GIS_Earth: the Earth view. It owns the layers of a view, the projection,
// the Earth canvas that draws into its picture, the grid, the scale bar and the
// view options, and renders a frame: background, surface, grid behind, the
// layers, grid in front, scale bar, tool points, then the animated layers.
#pragma once

#include <memory>
#include <vector>

#include "GIS_ClassesCanvas.h"
#include "GIS_ClassesLayers.h"
#include "GIS_CustomEarthBase.h"
#include "GIS_EarthGrid.h"
#include "GIS_EarthScaleShower.h"
#include "GIS_EarthSelOjectOptions.h"
#include "GIS_EarthTransparent.h"

// The order fixes the bit of each option: goTransparentEarth has ordinal 4 and so the value 16.
// Inserting an option before others changes the meaning of sets already stored as numbers.
enum TEarthOptions {
  goCache3DPoints, goDoubleBuffered, goInterruptable, goMultiSelect, goTransparentEarth, goTransparentBackground,
  goConstantScaleOnResize, goFixedCenterXYOnResize
};
using TEarthOptionsSet = Cardinal;  // bit n is the option of ordinal n
inline constexpr TEarthOptionsSet EO(TEarthOptions o) { return TEarthOptionsSet(1u << o); }

// Joins the model side (TCustomEarth: layers, objects, cache) with the view side that the
// projection calls back (TEarthProjectionView). It has no window of its own: Invalidate just
// raises a flag, and a host is expected to poll Invalidated, call DrawLayers and copy the bitmap.
class TEarth : public TCustomEarth, public TEarthProjectionView {
  TR_CLASS(TEarth, TCustomEarth)
  TEarth();
  ~TEarth() override;

  // ---- the frame
  // Sizes the picture and the projection (at the screen resolution), puts the
  // origin in the middle and asks for a full redraw.
  void SetSize(Integer width, Integer height);
  Integer Width() const { return fBitmap->Width(); }
  Integer Height() const { return fBitmap->Height(); }
  // Owned by the view; its size changes through SetSize.
  TBitmap32* Bitmap() const { return fBitmap.get(); }
  // Draws what is pending into the picture (a full render after RedrawLayers).
  virtual void DrawLayers();
  virtual void PaintWindowBackground();
  // Part of the full render inside DrawLayers; a subclass that overrides it also takes over the
  // back-face pass of a transparent Earth.
  virtual void RenderLayers();
  virtual void PaintGrid();
  // A full frame now.
  void RenderFrame();

  // ---- TCustomEarth
  Integer NextMRU() override { return ++fMRU; }
  void SetDataDirectory(const AnsiString& dir) override;
  void Notify(TEarthNotification notification, TObject* sender) override;
  void RedrawLayers() override;
  bool ProgressMessage(TGISProgressMessage msgType, const AnsiString& msgText) override;
  void UpdateTotalMemoryInUse() override;
  // Returns the usage after any reduction, so the result can be lower than the old figure plus
  // delta.
  Integer CacheUsedDelta(Integer delta) override;
  Integer ReduceCacheMemory(Integer target) override;
  TSaveMetaDataLocation SaveMetaDataLocation() override { return fSaveMetaDataLocation; }
  void SetSaveMetaDataLocation(TSaveMetaDataLocation l) { fSaveMetaDataLocation = l; }
  Integer GetMinTextHeight() override;
  Integer GetMaxTextHeight() override;
  void Invalidate() override { fInvalidated = true; }
  void SetSelectedLayer(TEarthLayer* layer) override;

  // ---- TEarthProjectionView
  TProjectionCanvas* ProjectionCanvas() override { return fEarthCanvas; }
  Integer ClientWidth() override { return fBitmap->Width(); }
  Integer ClientHeight() override { return fBitmap->Height(); }
  // Empty because this class has no scroll bars; the view changes call it so that a subclass with
  // a window can update its own.
  void UpdateScrollBars() override {}
  TRect ViewRect() override { return fViewRect; }
  // Expects width and height in Right and Bottom, and moves the view; StoreViewRect merely records
  // the rectangle.
  void SetViewRect(const TRect& r) override;
  void StoreViewRect(const TRect& r) override { fViewRect = r; }
  void LocateToLL(Integer longX, Integer latY) override;
  bool IsLoading() override { return false; }
  TNotifyEvent OnZoomedEvent() override { return OnZoomed; }
  TNotifyEvent OnPannedEvent() override { return OnPanned; }
  // Null unless a usable texture is loaded, unlike BackgroundTextureMap, which returns the holder
  // in any state.
  TTextureData* SurfaceTexture() override;
  bool Cache3DPoints() override { return fEarthOptions & EO(goCache3DPoints); }

  // ---- view changes
  void Rotate(Single dx, Single dy);
  void Zoom(Single delta);
  void PanViewXY(Integer dx, Integer dy);
  void LocateToXY(Integer x, Integer y);
  void LocateToCenter();
  void LocateToObject(TEarthObject* obj);
  bool LLToMouseXY(Integer longX, Integer latY, TPoint& p);
  TEarthPOZ GetPOZ();
  void SetPOZ(const TEarthPOZ& poz);
  void SetDefaultValues();
  void Clear();
  Extended EarthUnitsTo(Integer value, TEarthUnitTypes units);

  // ---- settings
  TEarthOptionsSet EarthOptions() const { return fEarthOptions; }
  void SetEarthOptions(TEarthOptionsSet o);
  TColor Color() const { return fColor; }
  void SetColor(TColor c);
  TColor SurfaceColor() const { return fSurfaceColor; }
  void SetSurfaceColor(TColor c);
  // No change handler is attached to this image, so edits made through the pointer need a
  // RedrawLayers to show.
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
  TEarthFont* TextFont() const { return fEarthCanvas->TextFont(); }
  TSPointsStore* ToolsPoints() const { return fToolsPoints.get(); }
  // Also true after an aborted frame, which tells the host to draw again.
  bool FullRedrawPending() const { return fFullRedraw; }
  bool Invalidated() const { return fInvalidated; }
  void ClearInvalidated() { fInvalidated = false; }
  // The live list, altered by Notify; copy it before a loop that creates or frees sources.
  const std::vector<TEarthObjectStore*>& ObjectSources() const { return fSources; }

  TNotifyEvent OnPanned, OnRender, OnZoomed, OnReduceCacheMemory, OnPaintGrid, OnPaint, OnLayersChange,
      OnSelectedLayerChange;
  TEarthObjectEvent OnObjectClick, OnObjectFree, OnObjectSelectChange;
  TEarthSourceEvent OnObjectSourceCreate, OnObjectSourceActiveChange, OnObjectSourceFree;
  TEarthPresenterStoreEvent OnPresenterStoreChange;
  TEarthProgressEvent OnProgress;
  TEarthDirectoryNotFound OnDirectoryNotFound;

 protected:
  // Shared change handler of the grid, the transparency options and the scale bar.
  void DoEarthPropertyChanged(TObject*) { RedrawLayers(); }
  void SelectionOptionsChanged(TObject*);
  void DoOnRender();
  void DoOnPaint();
  void DoLayersChange();

  std::unique_ptr<TBitmap32> fBitmap;
  std::unique_ptr<TTextureData> fTexture;
  std::unique_ptr<TSelectedOjectOptions> fSelected;
  std::unique_ptr<TEarthGrid> fGrid;
  std::unique_ptr<TEarthTransparent> fTransparent;
  std::unique_ptr<TEarthScaleShower> fScaleShower;
  std::unique_ptr<TBitmap32> fBackgroundImage;
  std::unique_ptr<TSPointsStore> fToolsPoints;
  // Raw pointers kept up to date by Notify; the destructor deletes those still listed.
  std::vector<TEarthObjectStore*> fSources;
  // The value is 1 | 2 = 3: cached 3D points and double buffering.
  TEarthOptionsSet fEarthOptions = EO(goCache3DPoints) | EO(goDoubleBuffered);
  TSaveMetaDataLocation fSaveMetaDataLocation = smdInDataDirectory;
  TColor fColor = clBlack;
  TColor fSurfaceColor = TColor(0xFFFF00);
  AnsiString fSurfaceTextureName;
  // Set by SetViewRect as (0, 0, width, height) at scale 1, so an 800 x 600 picture at scale 2
  // gives 400 x 300.
  TRect fViewRect;
  // Starts true so that the first DrawLayers renders everything.
  bool fFullRedraw = true;
  bool fInvalidated = false;
  // Silences the object source events during destruction; the list itself is still maintained.
  bool fDestroying = false;
};
