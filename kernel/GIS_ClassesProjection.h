// GIS_ClassesProjection: the Earth projection (the view transform of one Earth
// view) and the base of the projection models that do its mathematics.
#pragma once

#include <cmath>
#include <span>
#include <unordered_map>
#include <vector>

#include "GIS_Classes.h"

class TCustomProjectionModel;
class TTextureData;

enum TProjectionProperty {
  ppXRotation, ppYRotation, ppZRotation, ppScaleFactor, ppXOrigin, ppYOrigin, ppCentralMeridian,
  ppCentralParallel, ppFirstParallel, ppSecondParallel, ppSpheroid, ppXAxisChanges, ppYAxisChanges,
  ppMaxLatitude, ppMinLatitude, ppMaxLongitude, ppMinLongitude, ppMaxZoom, ppMinZoom
};
inline constexpr Integer ppLastProperty = ppMinZoom;

enum TXAxisChanges { xaYOrigin, xaCentralParallel, xaNoAction };
enum TYAxisChanges { yaXOrigin, yaCentralMeridian, yaNoAction };

enum TProjectionFlag { pfContinuous, pfTextureMap };
using TProjectionFlags = Byte;  // bit n is the flag of ordinal n
inline constexpr TProjectionFlags PF(TProjectionFlag f) { return TProjectionFlags(1u << f); }

// Slots of a new canvas point buffer: the largest object plus the closing point.
// Buffers grow beyond it when a longer list is projected.
inline constexpr Integer GCANVASPOINTS = GMAXPOINTS + 1;
// Clip flags of a closed outline clipped at all four canvas edges.
inline constexpr Integer CLIPPED_CLOSED_POLY = 15362;

// What the models need of the canvas they draw on.
class TProjectionCanvas {
 public:
  virtual ~TProjectionCanvas() = default;
  // The point buffer, grown (keeping its points) to at least count slots.
  virtual TPoint* PointBuffer(Integer count) = 0;
  virtual Integer CanvasWidth() = 0;
  virtual Integer CanvasHeight() = 0;
  virtual Integer ScreenPixelsPerInch() = 0;
  virtual void DrawClippedPoly(Integer count, Integer flags, Integer margin) = 0;
  virtual void RenderTextureMap(TTextureData* texture) = 0;
  virtual void RenderTextureTriangle(const TPointLL& a, const TPointLL& b, const TPointLL& c, TTextureData* texture) = 0;
};

// What the projection needs of the Earth view that owns it. The view control
// implements it beside TEarthHost; without it the projection works on a
// canvas of its own with no size.
class TEarthProjectionView {
 public:
  virtual ~TEarthProjectionView() = default;
  virtual TProjectionCanvas* ProjectionCanvas() = 0;  // nil until the canvas exists
  virtual Integer ClientWidth() = 0;
  virtual Integer ClientHeight() = 0;
  virtual void UpdateScrollBars() = 0;
  virtual TRect ViewRect() = 0;
  virtual void SetViewRect(const TRect& r) = 0;  // zooms to the rectangle (left, top, width, height)
  // Only records the view rectangle (the projection has zoomed itself).
  virtual void StoreViewRect(const TRect& r) { SetViewRect(r); }
  virtual void LocateToLL(Integer longX, Integer latY) = 0;
  virtual bool IsLoading() = 0;
  virtual TNotifyEvent OnZoomedEvent() = 0;
  virtual TNotifyEvent OnPannedEvent() = 0;
  virtual TTextureData* SurfaceTexture() = 0;  // nil when no usable bitmap
  virtual bool Cache3DPoints() = 0;            // the option goCache3DPoints
};

// ---- the Earth projection ------------------------------------------------------------------
class TEarthProjection : public TEarthENVPersistent {
  TR_CLASS(TEarthProjection, TEarthENVPersistent)
  using CtorArg = TEarthHost*;
  explicit TEarthProjection(TEarthHost* earth);
  ~TEarthProjection() override;

  virtual void SetIntegerProp(Integer prop, Integer value);
  virtual void SetFloatProp(Integer prop, Extended value);
  virtual void SetProjectionModel(TCustomProjectionModel* model);
  virtual void SetUseMinMaxLimits(bool value);
  virtual void SetXAxisChanges(TXAxisChanges value);
  virtual void SetYAxisChanges(TYAxisChanges value);
  virtual void SetScaleFactor(Extended value);
  // A scale the view computed itself (for a new size, a zoom rectangle, its
  // scroll ranges): stored with its altitude, the model told, nothing redrawn.
  void StoreScale(Extended value);
  // The scale kept inside [MinZoom, MaxZoom] when MinZoom < MaxZoom.
  Extended ZoomLimited(Extended value) const;
  virtual void SetAltitude(Integer value);
  virtual void SetSpheroid(TSpheroid value);
  virtual TEarthProjection* Clone();
  GIS_VIEW_FILE_OVERRIDES

  AnsiString ProjectionClass() const;
  void SetProjectionClass(const AnsiString& value);
  TPoint CenterXY() const { return {fXOrigin, fYOrigin}; }
  void SetCenterXY(const TPoint& pt);
  Extended CenterLatitude();
  Extended CenterLongitude();
  void SetCenterLatitude(Extended lat);
  void SetCenterLongitude(Extended lon);
  void SetCenterLatlon(Extended lat, Extended lon);
  Integer UnitsPerInch();
  void SetUnitsPerInch(Integer value);
  TRect ExtentsLL();
  bool DeviceXYToLL(Integer x, Integer y, TPointLL& ptLL);
  bool LLToDeviceXY(Integer longX, Integer latY, TPoint& pt);
  bool PointLLToXY(const TPointLL& ptLL, TPoint& pt);

  // The point buffer the models write into, with at least count slots: the
  // canvas's, or a buffer of the projection's own while the view has no canvas.
  TPoint* Points(Integer count = GCANVASPOINTS);
  Integer CanvasWidth();
  Integer CanvasHeight();
  TEarthProjectionView* View() const { return fView; }

  TEarthHost* Earth() const { return fEarth; }
  TCustomProjectionModel* ProjectionModel() const { return fModel; }
  Integer XOrigin() const { return fXOrigin; }
  Integer YOrigin() const { return fYOrigin; }
  Integer Altitude() const { return fAltitude; }
  Extended XRotation() const { return fXRotation; }
  Extended YRotation() const { return fYRotation; }
  Extended ZRotation() const { return fZRotation; }
  Extended MaxLatitude() const { return fMaxLatitude; }
  Extended MinLatitude() const { return fMinLatitude; }
  Extended MaxLongitude() const { return fMaxLongitude; }
  Extended MinLongitude() const { return fMinLongitude; }
  Extended MaxZoom() const { return fMaxZoom; }
  Extended MinZoom() const { return fMinZoom; }
  Extended ScaleFactor() const { return fScaleFactor; }
  Extended CentralMeridian() const { return fCentralMeridian; }
  Extended CentralParallel() const { return fCentralParallel; }
  Extended FirstParallel() const { return fFirstParallel; }
  Extended SecondParallel() const { return fSecondParallel; }
  TSpheroid Spheroid() const { return fSpheroid; }
  TXAxisChanges XAxisChanges() const { return fXAxisChanges; }
  TYAxisChanges YAxisChanges() const { return fYAxisChanges; }
  bool UseMinMaxLimits() const { return fUseMinMaxLimits; }

  Integer GraticuleLongSteps = 0;
  Integer GraticuleLatSteps = 0;
  TProjectionFlags Flags = 0;
  bool RenderBackFace = false;

 private:
  Extended* FloatField(Integer prop);
  void RedrawLayers();
  void UpdateScrollBars();
  Extended FitScale();
  // Tells the model of a change (its cached values are rebuilt on next use).
  void NotifyModel(TProjectionProperty prop);
  void KeepPans(Extended xRotation, Extended yRotation);
  void CenterAxis(bool latitude, Extended deg);
  TCustomProjectionModel* CreateModel(const AnsiString& className);

  TEarthHost* fEarth;
  TEarthProjectionView* fView;
  Integer fXOrigin = 0;
  Integer fYOrigin = 0;
  Integer fAltitude = 0;
  Extended fXRotation = 23.5L;
  Extended fYRotation = 0;
  Extended fZRotation = 0;
  Extended fMaxLatitude = 90;
  Extended fMinLatitude = -90;
  Extended fMaxLongitude = 180;
  Extended fMinLongitude = -180;
  Extended fMaxZoom = 0;
  Extended fMinZoom = 0;
  Extended fScaleFactor = 0;
  Extended fCentralMeridian = 0;
  Extended fCentralParallel = 0;
  Extended fFirstParallel = 0;
  Extended fSecondParallel = 0;
  TSpheroid fSpheroid = WGS84;
  TXAxisChanges fXAxisChanges = xaYOrigin;
  TYAxisChanges fYAxisChanges = yaCentralMeridian;
  TCustomProjectionModel* fModel = nullptr;
  bool fUseMinMaxLimits = false;
  std::vector<TPoint> fOwnPoints;
};

// ---- projection models ---------------------------------------------------------------------
class TCustomProjectionModel : public TEarthENVPersistent {
  TR_CLASS(TCustomProjectionModel, TEarthENVPersistent)
  // Created by name with its projection as the argument.
  using CtorArg = TEarthProjection*;
  explicit TCustomProjectionModel(TEarthProjection* projection) : Projection(projection) {}

  virtual Integer PointStoreToXY(TPointStore* points, Integer iStart, bool bClosed) = 0;
  virtual bool LLToXY(Integer iLong, Integer iLat, Integer iIndex) = 0;
  virtual bool PointLLToXY(const TPointLL& ptLL, Integer iIndex) = 0;
  virtual bool XYToLL(Integer iX, Integer iY, Integer iIndex) = 0;
  virtual TRect ExtentsLL() = 0;
  virtual bool XYListVisible(Integer iCount, Byte& flags) = 0;
  virtual bool VisibleMER(const TMER& mer, TEarthObjectStateSet& state) = 0;
  virtual void PropertyChanged(TProjectionProperty prop) = 0;
  virtual void PaintSurface() = 0;
  virtual TCustomProjectionModel* Clone(TEarthProjection* projection);
  void Assign(TPersistent* source) override;
  // True when a change of the rotation `prop` pans the origin rather than
  // turning the map (the flat models).
  virtual bool RotationPansOrigin(TProjectionProperty) { return false; }
  // The projection put its rotations back without telling the model: the
  // model takes them as they stand and moves nothing.
  virtual void TakeRotations() {}
  // The projection's settings changed: cached values are rebuilt on next use.
  void SettingsChanged() {
    fFrameValid = false;
    ++fSettingsVersion;
  }
  // Counts the changes of the settings.
  Cardinal SettingsVersion() const { return fSettingsVersion; }

  TEarthProjection* Projection;

 protected:
  bool fFrameValid = false;

 private:
  Cardinal fSettingsVersion = 0;
};

// The shared behaviour of every concrete model.
class TProjectionModel : public TCustomProjectionModel {
  TR_CLASS(TProjectionModel, TCustomProjectionModel)
  explicit TProjectionModel(TEarthProjection* projection);

  Integer PointStoreToXY(TPointStore* points, Integer iStart, bool bClosed) override;
  bool LLToXY(Integer iLong, Integer iLat, Integer iIndex) override;
  TRect ExtentsLL() override;
  bool XYListVisible(Integer iCount, Byte& flags) override;
  bool VisibleMER(const TMER& mer, TEarthObjectStateSet& state) override;
  void PaintSurface() override;
  void LoadEnvironment(TGXML_Element*) override {}
  TGXML_Element* SaveEnvironment() override;

 protected:
  // The projection's settings as the conversions use them, in double
  // precision, rebuilt after every change (BuildFrame).
  struct TFrame {
    double sf = 0;     // scale factor
    double k = 0;      // pixels per radian on the unit sphere: GU_FROMRADIANS x sf
    Integer xo = 0;    // origin
    Integer yo = 0;
    Integer cm = 0;    // central meridian in earth units
    double cmDeg = 0;  // central meridian in degrees
    double cp = 0;     // central parallel in radians
    double sinCp = 0, cosCp = 1;
    double sinCm = 0, cosCm = 1;            // of the central meridian in earth units
    double sinCmExact = 0, cosCmExact = 1;  // of the central meridian in degrees
    TRect extents;
    double c[12] = {};  // constants of the model
  };
  const TFrame& Frame() {
    if (!fFrameValid) RebuildFrame();
    return fFrame;
  }
  // Fills the model's own constants (TFrame::c) after the shared ones.
  virtual void BuildFrame(TFrame& f) {}

  // Slot i of the point buffer, grown to hold it; nil for a negative index.
  TPoint* Slot(Integer i);
  TPoint* Slots() { return Projection->Points(); }
  bool InExtents(Integer longX, Integer latY) {
    const TRect& e = Frame().extents;
    return e.Left <= longX && longX <= e.Right && e.Top <= latY && latY <= e.Bottom;
  }
  // Slot i := (XO + round(x), YO - round(y)); False (nothing written) when a
  // coordinate is not finite or the pixel does not fit an Integer.
  bool PutPixel(Integer i, double x, double y);
  static bool PutPixel(TPoint& s, const TFrame& f, double x, double y);

  // The unit sphere of the flat models: forward results are radians, the
  // slot is (XO + round(x k), YO - round(y k)).
  static double Phi(Integer latY) { return latY * GU_TORADIANS; }
  double Lambda(Integer longX) { return Mod180(WrapSub(longX, Frame().cm)) * GU_TORADIANS; }
  bool PutUnit(Integer i, double x, double y) {
    const TFrame& f = Frame();
    return PutPixel(i, x * f.k, y * f.k);
  }
  // The pixel in unit-sphere radians.
  void InverseStart(Integer iX, Integer iY, double& x, double& y);
  // Writes (Mod180(round(lambda x GU_FROMRADIANS + CM)), round(phi x GU_FROMRADIANS))
  // when |lambda| < pi and |phi| < pi/2.
  bool PutInverse(Integer i, double lambda, double phi);
  // The centre of an azimuthal model: (CM, latitude in degrees).
  bool PutCentre(Integer i, double latDegrees);
  // The plate carree inverse of a pixel into earth units; False when it does not fit.
  bool FlatInverse(Integer iX, Integer iY, double& dx, double& dy);
  // Slot i := (Mod180(round(longEU)), round(latEU)); PutFlat only inside the extents.
  bool PutEarthUnits(Integer i, double longEU, double latEU);
  bool PutFlat(Integer i, double longEU, double latEU);

  // The azimuthal models see a point as its unit vector in the frame of the
  // central meridian: x east, y north, z out through the meridian on the
  // equator. With wrapped, the longitude from the rounded central meridian is
  // wrapped (and the extents tested); otherwise it is taken as it comes.
  using TVectorProject = bool (TProjectionModel::*)(TPoint& s, double x, double y, double z);
  template <class M> static TVectorProject Vector(bool (M::*fn)(TPoint&, double, double, double)) {
    return static_cast<TVectorProject>(fn);
  }
  bool VectorPointToXY(const TPointLL& ptLL, Integer iIndex, bool wrapped, TVectorProject project);
  // The same over a point list, from the store's 3-D points while their grid of
  // one earth unit is finer than half a pixel.
  Integer VectorStoreToXY(TPointStore* points, Integer iStart, bool wrapped, TVectorProject project);

  // Draws the 90-vertex disc of radius r pixels about the origin; roundWithOrigin
  // rounds origin + offset, otherwise the offset alone.
  void PaintDisc(Extended r, bool roundWithOrigin);

 private:
  void RebuildFrame();
  Integer SampleMER(Integer l, Integer b, Integer r, Integer t, TEarthObjectStateSet& state, bool& pure);
  TFrame fFrame;

  // VisibleMER's answers for the current settings and canvas size.
  struct TVisibleKey {
    TMER mer;
    bool backFace;
    friend bool operator==(const TVisibleKey&, const TVisibleKey&) = default;
  };
  struct TVisibleKeyHash {
    size_t operator()(const TVisibleKey& k) const noexcept;
  };
  struct TVisibleAnswer {
    bool visible;
    TEarthObjectStateSet faces;
  };
  static constexpr size_t kVisibleMemoLimit = 1 << 16;
  std::unordered_map<TVisibleKey, TVisibleAnswer, TVisibleKeyHash> fVisible;
  Cardinal fVisibleVersion = 0;
  Integer fVisibleWidth = -1, fVisibleHeight = -1;
};


// Both points converted with LLToDeviceXY land on the same device pixel.
bool SamePixelPos(TEarthProjection* projection, const TPointLL& p1, const TPointLL& p2);

// Registers the models of the projection units for creation by name.
void GIS_ClassesProjection_Initialize();

namespace terrova {
// The model classes registered for creation by name, in their order.
std::span<const TClass> ProjectionModelClasses();
}  // namespace terrova
