// GIS_ClassesProjection: the Earth projection and the shared model behaviour.
#include "GIS_ClassesProjection.h"

#include <climits>
#include <cmath>
#include <memory>

#include "TypInfo.h"

#include "GIS_Projections.h"
#include "GIS_ProjectionsMore.h"
#include "SysUtils.h"


namespace {
// Scale and altitude are tied by altitude = 1 / (scale * kTan50). SetScaleFactor, StoreScale and
// SetAltitude share this constant, so an altitude set by a caller reads back as the same altitude,
// apart from rounding and limits.
const Extended kTan50 = Tan(50 * DEG_TORADIANS);
const TRect kWorldExtents{-GU_180_DEGREE, -GU_90_DEGREE, GU_180_DEGREE, GU_90_DEGREE};

// The smaller of the two ratios lets the whole rectangle fit: 900 by 300 pixels over 3600 by 1800
// units gives 0.25 and 0.1667, so 0.1667 is taken. An empty canvas gives 0. The edges are
// subtracted as Extended, so a wide rectangle cannot overflow Integer.
Extended FitFor(Integer w, Integer h, const TRect& e) {
  return MinFloat(Extended(w) / fabsl(Extended(e.Right) - e.Left), Extended(h) / fabsl(Extended(e.Bottom) - e.Top));
}
}  // namespace

// ---- TEarthProjection ----------------------------------------------------------------------
TR_CLASS_IMPL(TEarthProjection) {}

TEarthProjection::TEarthProjection(TEarthHost* earth) : fEarth(earth) {
  terrova::GisAssert(earth != nullptr, "TEarthProjection.Create passed nil parent");
  // Null when the Earth is not a view. The methods that need a canvas, scroll bars or events test
  // fView first, so a projection also works without a screen.
  fView = dynamic_cast<TEarthProjectionView*>(earth);
  fModel = new TSphericalPrj(this);
  Integer w = CanvasWidth(), h = CanvasHeight();
  fScaleFactor = FitFor(w, h, fModel->ExtentsLL());
  // Written as a negated comparison so that NaN is caught too: NaN becomes 1e-10, a scale above 3
  // becomes 3. Together with the next line this keeps the scale strictly positive even without a
  // canvas, and later code divides by it.
  if (!(fScaleFactor <= 3)) fScaleFactor = std::isnan(fScaleFactor) ? 1e-10L : 3;
  if (fScaleFactor < 1e-10L) fScaleFactor = 1e-10L;
  fXOrigin = w / 2;
  fYOrigin = h / 2;
  // The model learns every setting once, as on installation, so that its caches are valid.
  for (Integer p = 0; p <= ppLastProperty; ++p) NotifyModel(TProjectionProperty(p));
}

TEarthProjection::~TEarthProjection() { delete fModel; }

// Returns the point buffer through which the models hand over their results, either the canvas's
// or the projection's own. The own buffer at least doubles when it grows, which may move it, so a
// pointer taken earlier must be fetched again after asking for a larger count.
TPoint* TEarthProjection::Points(Integer count) {
  if (fView)
    if (TProjectionCanvas* c = fView->ProjectionCanvas()) return c->PointBuffer(count);
  if (fOwnPoints.size() < size_t(std::max(count, GCANVASPOINTS)))
    fOwnPoints.resize(std::max(size_t(std::max(count, GCANVASPOINTS)), fOwnPoints.size() * 2));
  return fOwnPoints.data();
}

// Marks the model's settings as changed before telling it which property it was. Without a model
// the setting just stays in its field; SetProjectionModel passes the whole list of properties to a
// model when it is installed.
void TEarthProjection::NotifyModel(TProjectionProperty prop) {
  if (!fModel) return;
  fModel->SettingsChanged();
  fModel->PropertyChanged(prop);
}

// Zero means there is no canvas. FitScale then yields 0, and SetScaleFactor refuses that as a
// scale.
Integer TEarthProjection::CanvasWidth() {
  TProjectionCanvas* c = fView ? fView->ProjectionCanvas() : nullptr;
  return c ? c->CanvasWidth() : 0;
}

Integer TEarthProjection::CanvasHeight() {
  TProjectionCanvas* c = fView ? fView->ProjectionCanvas() : nullptr;
  return c ? c->CanvasHeight() : 0;
}

void TEarthProjection::RedrawLayers() { fEarth->RedrawLayers(); }

void TEarthProjection::UpdateScrollBars() {
  if (fView) fView->UpdateScrollBars();
}

// Maps a property to its Extended field, or to nullptr for one stored otherwise, such as the
// origin or the scale. Assign relies on the nullptr to skip such properties, while LoadEnvironment
// dereferences the result directly, so its tables may list only properties that have a case here.
Extended* TEarthProjection::FloatField(Integer prop) {
  switch (prop) {
    case ppXRotation: return &fXRotation;
    case ppYRotation: return &fYRotation;
    case ppZRotation: return &fZRotation;
    case ppCentralMeridian: return &fCentralMeridian;
    case ppCentralParallel: return &fCentralParallel;
    case ppFirstParallel: return &fFirstParallel;
    case ppSecondParallel: return &fSecondParallel;
    case ppMaxLatitude: return &fMaxLatitude;
    case ppMinLatitude: return &fMinLatitude;
    case ppMaxLongitude: return &fMaxLongitude;
    case ppMinLongitude: return &fMinLongitude;
    case ppMaxZoom: return &fMaxZoom;
    case ppMinZoom: return &fMinZoom;
    default: return nullptr;
  }
}

void TEarthProjection::SetFloatProp(Integer prop, Extended value) {
  // A setting that is not a number would turn the view into nothing (and the
  // globe's clamping would ask for it again and again): it is ignored.
  if (!std::isfinite(value)) return;
  if (Extended* f = FloatField(prop)) {
    // Setting the value already held ends here, without notifying the model or redrawing.
    if (value == *f) return;
    switch (prop) {
      // Limits are clipped rather than refused: 95 for ppMaxLatitude is kept as 90, and 5 for
      // ppMaxZoom as 3, the largest scale SetScaleFactor accepts.
      case ppYRotation: *f = Mod180Float(value); break;
      case ppMaxLatitude: *f = MinFloat(90, value); break;
      case ppMinLatitude: *f = MaxFloat(-90, value); break;
      case ppMaxLongitude: *f = MinFloat(180, value); break;
      case ppMinLongitude: *f = MaxFloat(-180, value); break;
      case ppMaxZoom:
      case ppMinZoom: *f = MinFloat(3, value); break;
      default: *f = value;
    }
  }
  // The value is already stored at this point, so a setting made while no model is installed is
  // not lost.
  if (!fModel) return;
  NotifyModel(TProjectionProperty(prop));
  UpdateScrollBars();
  RedrawLayers();
}

// Stores one coordinate of the origin, in pixels, then notifies and redraws. Unlike SetFloatProp
// it leaves the scroll bars alone; SetScaleFactor and SetCenterXY update them once after moving
// both coordinates.
void TEarthProjection::SetIntegerProp(Integer prop, Integer value) {
  if (prop == ppXOrigin) {
    if (value == fXOrigin) return;
    fXOrigin = value;
  } else if (prop == ppYOrigin) {
    if (value == fYOrigin) return;
    fYOrigin = value;
  }
  if (!fModel) return;
  NotifyModel(TProjectionProperty(prop));
  RedrawLayers();
}

Extended TEarthProjection::FitScale() { return FitFor(CanvasWidth(), CanvasHeight(), fModel->ExtentsLL()); }

// Zooms about the middle of the canvas: the origin is moved so that the point shown there stays
// put, then the scale is replaced. A value of 0 after limiting asks for a fit, which also puts the
// origin in the middle.
void TEarthProjection::SetScaleFactor(Extended value) {
  // NaN, infinite and negative values are ignored, and so is a change below 1e-10, before anything
  // is notified or redrawn.
  if (!std::isfinite(value) || value < 0 || fabsl(value - fScaleFactor) < 1e-10L) return;
  value = ZoomLimited(value);
  Integer w = CanvasWidth(), h = CanvasHeight();
  if (value == 0) {
    SetIntegerProp(ppXOrigin, Integer(Round(w / 2.0L)));
    SetIntegerProp(ppYOrigin, Integer(Round(h / 2.0L)));
    value = FitScale();
  }
  if (value > 3) value = 3;
  Extended m = MaxVal(w, h);
  // The view rectangle stored below holds canvas size / scale as Integer, so the scale is kept
  // large enough for that quotient to fit. A canvas 1000 pixels wide or high allows no scale below
  // about 4.66e-7.
  if (m / value > 2147483647.0L) value = m / 2147483647.0L;
  // Nothing to fit into (no canvas) leaves the scale as it is.
  if (std::isfinite(value) && value > 0 && value != fScaleFactor) {
    try {
      Integer x, y;
      // Scales the origin's distance from the canvas middle by new scale / old scale. With w =
      // 800, an origin at 500 and a change from 0.1 to 0.2, x = 400 + 0.2 * 100 / 0.1 = 600.
      // fScaleFactor must still hold the old scale here, which is why it is assigned only after
      // both coordinates.
      if (!terrova::RoundToInteger(w / 2.0L + value * (fXOrigin - w / 2.0L) / fScaleFactor, x)) throw EOverflow("Origin out of range");
      SetIntegerProp(ppXOrigin, x);
      if (!terrova::RoundToInteger(h / 2.0L + value * (fYOrigin - h / 2.0L) / fScaleFactor, y)) throw EOverflow("Origin out of range");
      SetIntegerProp(ppYOrigin, y);
      Extended alt = 1 / (value * kTan50);
      // A very small scale gives an altitude beyond Integer, so it is capped instead of converted.
      fAltitude = alt >= 2147483647.0L ? INT32_MAX : Integer(Round(alt));
      if (fView) fView->StoreViewRect(TRect{0, 0, Integer(Round(w / value)), Integer(Round(h / value))});
      fScaleFactor = value;
      NotifyModel(ppScaleFactor);
      RedrawLayers();
      if (fView) {
        // Raised after the new scale is in place and the redraw requested, so a handler reads the
        // new values. It stays silent while the view is loading.
        TNotifyEvent e = fView->OnZoomedEvent();
        if (e && !fView->IsLoading()) e(this);
      }
    } catch (const Exception&) {
    }
  }
  UpdateScrollBars();
}

// The limits count only when the minimum is below the maximum. Equal or reversed limits, such as
// both at 0, mean no limit.
Extended TEarthProjection::ZoomLimited(Extended value) const {
  return fMinZoom < fMaxZoom ? LimitFloat(value, fMinZoom, fMaxZoom) : value;
}

// Sets scale and altitude together and notifies the model, but does not move the origin, apply the
// zoom limits, redraw or raise the zoomed event. A caller that needs those has to see to them
// itself.
void TEarthProjection::StoreScale(Extended value) {
  if (!std::isfinite(value) || value <= 0) return;
  Extended alt = 1 / (value * kTan50);
  fAltitude = alt >= 2147483647.0L ? INT32_MAX : Integer(Round(alt));
  fScaleFactor = value;
  NotifyModel(ppScaleFactor);
}

// Inverts the altitude formula: altitude 1000 gives a scale of 1 / (1.19175 * 1000), about
// 0.000839. Zero is passed on as a request to fit, which also avoids the division by zero; a
// negative altitude gives a negative scale, which SetScaleFactor ignores.
void TEarthProjection::SetAltitude(Integer value) {
  if (value == 0) SetScaleFactor(0);
  else SetScaleFactor(1 / (kTan50 * value));
}

// The spheroid is announced through SettingsChanged alone, without a PropertyChanged, so a model
// must drop values derived from it when its settings version changes.
void TEarthProjection::SetSpheroid(TSpheroid value) {
  fSpheroid = value;
  if (fModel) fModel->SettingsChanged();
  RedrawLayers();
}

void TEarthProjection::SetXAxisChanges(TXAxisChanges value) {
  if (value == fXAxisChanges) return;
  fXAxisChanges = value;
  NotifyModel(ppXAxisChanges);
}

void TEarthProjection::SetYAxisChanges(TYAxisChanges value) {
  if (value == fYAxisChanges) return;
  fYAxisChanges = value;
  NotifyModel(ppYAxisChanges);
}

// Installs a model and takes ownership of it; nullptr installs a TSphericalPrj. When the class
// changes and the middle of the window lies on the Earth, the place shown there is remembered and
// located again under the new model.
void TEarthProjection::SetProjectionModel(TCustomProjectionModel* model) {
  Integer cw = fView ? fView->ClientWidth() : CanvasWidth();
  Integer ch = fView ? fView->ClientHeight() : CanvasHeight();
  TClass newClass = model ? model->ClassType() : TSphericalPrj::StaticClass();
  bool remembered = false;
  TPoint centre;
  if (fModel && newClass != fModel->ClassType() && fModel->XYToLL(cw / 2, ch / 2, 0)) {
    // XYToLL left its answer in slot 0 of the shared buffer. It is copied at once because the next
    // conversion may overwrite the slot.
    centre = Points()[0];
    remembered = true;
  }
  // Passing the model already installed must not delete it; it then merely receives the settings
  // again.
  if (model != fModel) {
    delete fModel;
    fModel = model ? model : new TSphericalPrj(this);
  }
  // The new model has not seen the current settings yet, so each property is announced to it
  // before it is asked to convert a point.
  for (Integer p = 0; p <= ppLastProperty; ++p) NotifyModel(TProjectionProperty(p));
  if (remembered && fView) {
    fView->SetViewRect(fView->ViewRect());
    SetCenterXY(TPoint{cw / 2, ch / 2});
    fView->LocateToLL(centre.X, centre.Y);
  }
  RedrawLayers();
}

AnsiString TEarthProjection::ProjectionClass() const { return fModel->ClassName(); }

// Makes a model for this projection from its class name. The inheritance test is what makes the
// static_cast below valid. The caller owns the result until it hands it to SetProjectionModel.
TCustomProjectionModel* TEarthProjection::CreateModel(const AnsiString& className) {
  TClass c = terrova::GisFindClass(className);
  if (!c->InheritsFrom(TCustomProjectionModel::StaticClass()) || !c->Create)
    throw EEarthException(Format("Class %s does not inherit from TProjectionModel", className));
  return static_cast<TCustomProjectionModel*>(c->Create(this));
}

void TEarthProjection::SetProjectionClass(const AnsiString& value) {
  if (SameText(value, fModel->ClassName())) return;
  SetProjectionModel(CreateModel(value));
  // The limits go with TCartesianPrj, so switching to another model turns them off. The nested
  // call clears the flag and returns at once, so the two setters cannot call each other endlessly.
  if (fUseMinMaxLimits && !SameText(value, "TCartesianPrj")) SetUseMinMaxLimits(false);
}

// Turning the limits on also chooses axis behaviour, resets the centre meridian and parallel to 0
// and switches to TCartesianPrj. Turning them off clears only the flag: the model and the other
// settings stay as they are.
void TEarthProjection::SetUseMinMaxLimits(bool value) {
  fUseMinMaxLimits = value;
  if (!value) return;
  SetYAxisChanges(yaXOrigin);
  SetXAxisChanges(xaYOrigin);
  SetFloatProp(ppCentralMeridian, 0);
  SetFloatProp(ppCentralParallel, 0);
  SetProjectionClass("TCartesianPrj");
}

// Takes the new origin in pixels. The panned event is raised only when the origin really moves and
// the view is not loading, while scroll bars and layers are refreshed in either case.
void TEarthProjection::SetCenterXY(const TPoint& pt) {
  if (pt.X != fXOrigin || pt.Y != fYOrigin) {
    SetIntegerProp(ppXOrigin, pt.X);
    SetIntegerProp(ppYOrigin, pt.Y);
    if (fView) {
      TNotifyEvent e = fView->OnPannedEvent();
      if (e && !fView->IsLoading()) e(this);
    }
  }
  UpdateScrollBars();
  RedrawLayers();
}

// Latitude in degrees at the middle of the canvas, or 2147483647 when that point is not on the
// Earth. A caller has to test for this value before using the result as an angle.
Extended TEarthProjection::CenterLatitude() {
  TPointLL p;
  if (!DeviceXYToLL(CanvasWidth() / 2, CanvasHeight() / 2, p)) return 2147483647.0L;
  return Extended(p.iLatY) / GU_DEGREE;
}

Extended TEarthProjection::CenterLongitude() {
  TPointLL p;
  if (!DeviceXYToLL(CanvasWidth() / 2, CanvasHeight() / 2, p)) return 2147483647.0L;
  return Extended(p.iLongX) / GU_DEGREE;
}

// Centring first puts the origin in the middle and then turns the map. Where
// the model turns a rotation into a pan of its origin, the pan is what places
// the centre: the rotation goes back to what it was, or every centring on the
// centre already shown would add the centre's latitude to it again.
void TEarthProjection::KeepPans(Extended xRotation, Extended yRotation) {
  bool x = fModel->RotationPansOrigin(ppXRotation), y = fModel->RotationPansOrigin(ppYRotation);
  // The fields are written directly. Going through SetFloatProp would notify the model of a
  // changed rotation, and it would pan its origin once more.
  if (x) fXRotation = xRotation;
  if (y) fYRotation = yRotation;
  if (x || y) fModel->TakeRotations();
}

// Centring on one axis: the origin to the middle across it, then the turn
// that brings the point there to deg. A centre that is not on the Earth gives
// no point to turn from: nothing moves.
void TEarthProjection::CenterAxis(bool latitude, Extended deg) {
  if (!std::isfinite(deg)) return;
  if (latitude) SetIntegerProp(ppYOrigin, CanvasHeight() / 2);
  else SetIntegerProp(ppXOrigin, CanvasWidth() / 2);
  TPointLL p;
  // Read after the origin has been moved, since the turn is worked out from the point now under
  // it.
  if (!DeviceXYToLL(fXOrigin, fYOrigin, p)) return;
  // Both rotations are saved before the turn, because KeepPans may have to put them back.
  Extended x = fXRotation, y = fYRotation;
  // Adds the missing angle to the rotation: with latitude 30 at the origin, 50 wanted and a
  // rotation of 10, the new rotation is 10 - (30 - 50) = 30.
  if (latitude) SetFloatProp(ppXRotation, fXRotation - (Extended(p.iLatY) / GU_DEGREE - deg));
  else SetFloatProp(ppYRotation, fYRotation - (Extended(p.iLongX) / GU_DEGREE - deg));
  KeepPans(x, y);
}
void TEarthProjection::SetCenterLatitude(Extended lat) { CenterAxis(true, lat); }
void TEarthProjection::SetCenterLongitude(Extended lon) { CenterAxis(false, lon); }

// Centres on both axes from a single reading of the point at the origin. The fields are set
// directly and the model notified by hand, so the layers are redrawn once at the end rather than
// after each of the four changes.
void TEarthProjection::SetCenterLatlon(Extended lat, Extended lon) {
  if (!std::isfinite(lat) || !std::isfinite(lon)) return;
  fYOrigin = CanvasHeight() / 2;
  fXOrigin = CanvasWidth() / 2;
  NotifyModel(ppXOrigin);
  NotifyModel(ppYOrigin);
  TPointLL p;
  // If the middle of the canvas is not on the Earth there is no angle to correct. The rotations
  // then stay, but the origin has already been moved to the middle.
  if (DeviceXYToLL(fXOrigin, fYOrigin, p)) {
    Extended x = fXRotation, y = fYRotation;
    fXRotation -= Extended(p.iLatY) / GU_DEGREE - lat;
    NotifyModel(ppXRotation);
    fYRotation = Mod180Float(fYRotation - (Extended(p.iLongX) / GU_DEGREE - lon));
    NotifyModel(ppYRotation);
    KeepPans(x, y);
  }
  UpdateScrollBars();
  RedrawLayers();
}

// Earth units shown per inch of screen, taking 96 pixels per inch when there is no canvas: at
// scale 0.01 that is 96 / 0.01 = 9600.
Integer TEarthProjection::UnitsPerInch() {
  TProjectionCanvas* c = fView ? fView->ProjectionCanvas() : nullptr;
  Integer r;
  terrova::RoundToInteger((c ? c->ScreenPixelsPerInch() : 96) / fScaleFactor, r);
  return r;
}

void TEarthProjection::SetUnitsPerInch(Integer value) {
  TProjectionCanvas* c = fView ? fView->ProjectionCanvas() : nullptr;
  // The inverse of UnitsPerInch: 9600 units at 96 pixels per inch gives scale 0.01. Zero and
  // negative values are ignored, which also rules out a division by zero.
  if (value > 0) SetScaleFactor(Extended(c ? c->ScreenPixelsPerInch() : 96) / value);
}

TRect TEarthProjection::ExtentsLL() { return fModel->ExtentsLL(); }

// Converts through slot 0 of the shared buffer, so a call overwrites that slot for whoever is
// filling the buffer. On failure ptLL gets 180 degrees in both coordinates, a latitude no place on
// the Earth has.
bool TEarthProjection::DeviceXYToLL(Integer x, Integer y, TPointLL& ptLL) {
  bool ok = fModel->XYToLL(x, y, 0);
  if (ok) {
    const TPoint& s = Points()[0];
    ptLL = TPointLL{Mod180(s.X), s.Y, 0};
  } else {
    ptLL = TPointLL{GU_180_DEGREE, GU_180_DEGREE, 0};
  }
  return ok;
}

// pt is copied from slot 0 even when the conversion fails, and then holds whatever was there. Only
// the returned flag tells whether it can be used.
bool TEarthProjection::LLToDeviceXY(Integer longX, Integer latY, TPoint& pt) {
  bool ok = fModel->LLToXY(longX, latY, 0);
  pt = Points()[0];
  return ok;
}

bool TEarthProjection::PointLLToXY(const TPointLL& ptLL, TPoint& pt) {
  bool ok = fModel->PointLLToXY(ptLL, 0);
  pt = Points()[0];
  return ok;
}

TEarthProjection* TEarthProjection::Clone() {
  TEarthProjection* p = terrova::NewOnEarth(this, fEarth);
  p->Assign(this);
  return p;
}

void TEarthProjection::Assign(TPersistent* source) {
  auto* s = Cast<TEarthProjection>(source);
  if (!s) return inherited::Assign(source);
  if (s == this) return;
  // The model first: the constructors of some models preset parallels, which
  // the copied settings then replace.
  TCustomProjectionModel* m = s->fModel->Clone(this);
  // The old model goes only after the clone exists, so if cloning raises an exception this
  // projection keeps a usable model.
  delete fModel;
  fModel = m;
  fXOrigin = s->fXOrigin;
  fYOrigin = s->fYOrigin;
  fAltitude = s->fAltitude;
  // Depends on the order of TProjectionProperty: the Extended settings lie between ppXRotation and
  // ppMinZoom, and one without a field is skipped. The source's values went through its own
  // limits, so they are copied as they are.
  for (Integer p = ppXRotation; p <= ppMinZoom; ++p)
    if (Extended* f = FloatField(p)) *f = *s->FloatField(p);
  fScaleFactor = s->fScaleFactor;
  fSpheroid = s->fSpheroid;
  fXAxisChanges = s->fXAxisChanges;
  fYAxisChanges = s->fYAxisChanges;
  GraticuleLongSteps = s->GraticuleLongSteps;
  GraticuleLatSteps = s->GraticuleLatSteps;
  Flags = s->Flags;
  RenderBackFace = s->RenderBackFace;
  // One general notice instead of a PropertyChanged for each setting: the copied origin and
  // rotations already belong together, and a model that turns rotations into pans must not move
  // the origin again. No redraw is requested here.
  fModel->SettingsChanged();
}

// Builds a new element that the caller takes over. Enumerations are written as ordinals, so
// reordering TSpheroid or the axis enumerations would change the meaning of stored environments.
TGXML_Element* TEarthProjection::SaveEnvironment() {
  auto* e = new TGXML_Element();
  e->AddFloatAttribute("ScaleFactor", fScaleFactor);
  e->AddFloatAttribute("CentralMeridian", fCentralMeridian);
  e->AddFloatAttribute("CentralParallel", fCentralParallel);
  e->AddFloatAttribute("FirstParallel", fFirstParallel);
  e->AddFloatAttribute("SecondParallel", fSecondParallel);
  e->AddFloatAttribute("MaxLatitude", fMaxLatitude);
  e->AddFloatAttribute("MaxLongitude", fMaxLongitude);
  e->AddFloatAttribute("MaxZoom", fMaxZoom);
  e->AddFloatAttribute("MinLatitude", fMinLatitude);
  e->AddFloatAttribute("MinLongitude", fMinLongitude);
  e->AddFloatAttribute("MinZoom", fMinZoom);
  e->AddIntegerAttribute("Spheroid", Integer(fSpheroid));
  e->AddFloatAttribute("XRotation", fXRotation);
  e->AddFloatAttribute("YRotation", fYRotation);
  e->AddFloatAttribute("ZRotation", fZRotation);
  e->AddIntegerAttribute("XOrigin", fXOrigin);
  e->AddIntegerAttribute("YOrigin", fYOrigin);
  e->AddIntegerAttribute("XAxisChanges", Integer(fXAxisChanges));
  e->AddIntegerAttribute("YAxisChanges", Integer(fYAxisChanges));
  e->AddFloatAttribute("CenterLatitude", CenterLatitude());
  e->AddFloatAttribute("CenterLongitude", CenterLongitude());
  e->AddElement("ProjectionModel", fModel->SaveEnvironment());
  return e;
}

namespace {
// Rejects an ordinal outside 0..last before it is cast to an enumeration. last has to be the
// highest enumerator, so appending one to the type means changing the call too.
Integer ReadOrdinal(TGXML_Element* e, const char* name, Integer current, Integer last) {
  Integer v = XMLReadInteger(e, name, current);
  if (v < 0 || v > last) throw EEarthException(Format("Invalid %s value %d in the projection element", AnsiString(name), v));
  return v;
}
}  // namespace

void TEarthProjection::LoadEnvironment(TGXML_Element* element) {
  if (!element) return;
  if (TGXML_Element* child = XMLFindElement(element, "ProjectionModel", 0)) {
    // Held by a unique_ptr while it loads, so an exception from the model's LoadEnvironment frees
    // it and the installed model stays. release then passes ownership to SetProjectionModel.
    std::unique_ptr<TCustomProjectionModel> m(CreateModel(XMLReadString(child, "Class", fModel->ClassName())));
    m->LoadEnvironment(child);
    SetProjectionModel(m.release());
  }
  SetSpheroid(TSpheroid(ReadOrdinal(element, "Spheroid", fSpheroid, WGS84)));
  SetYAxisChanges(TYAxisChanges(ReadOrdinal(element, "YAxisChanges", fYAxisChanges, yaNoAction)));
  SetXAxisChanges(TXAxisChanges(ReadOrdinal(element, "XAxisChanges", fXAxisChanges, xaNoAction)));
  SetScaleFactor(XMLReadFloat(element, "ScaleFactor", fScaleFactor));
  static const struct {
    const char* name;
    TProjectionProperty prop;
  } floats1[] = {{"MaxLatitude", ppMaxLatitude}, {"MaxLongitude", ppMaxLongitude}, {"MaxZoom", ppMaxZoom},
                 {"MinLatitude", ppMinLatitude}, {"MinLongitude", ppMinLongitude}, {"MinZoom", ppMinZoom},
                 {"XRotation", ppXRotation},     {"YRotation", ppYRotation},       {"ZRotation", ppZRotation}},
    floats2[] = {{"CentralMeridian", ppCentralMeridian}, {"CentralParallel", ppCentralParallel},
                 {"FirstParallel", ppFirstParallel}, {"SecondParallel", ppSecondParallel}};
  for (const auto& f : floats1) SetFloatProp(f.prop, XMLReadFloat(element, f.name, *FloatField(f.prop)));
  // The origin comes after the scale and the rotations because both can move it: SetScaleFactor
  // shifts it about the canvas middle, and some models pan it for a rotation. Read earlier, the
  // stored origin would be displaced.
  SetIntegerProp(ppXOrigin, XMLReadInteger(element, "XOrigin", fXOrigin));
  SetIntegerProp(ppYOrigin, XMLReadInteger(element, "YOrigin", fYOrigin));
  for (const auto& f : floats2) SetFloatProp(f.prop, XMLReadFloat(element, f.name, *FloatField(f.prop)));
  Extended lat = XMLReadFloat(element, "CenterLatitude", 0), lon = XMLReadFloat(element, "CenterLongitude", 0);
  // The defaults are 0, so an element without centre attributes keeps the origin and rotations
  // restored above. A centre is applied only when both coordinates are non-zero.
  if (lat != 0 && lon != 0) SetCenterLatlon(lat, lon);
}

// ---- TCustomProjectionModel ----------------------------------------------------------------
TR_CLASS_IMPL(TCustomProjectionModel) {}

// Creates a model of the same run-time class on the given projection, then copies the settings
// with the virtual Assign. The constructor may write presets into that projection, so a caller
// copying projection settings has to do so afterwards.
TCustomProjectionModel* TCustomProjectionModel::Clone(TEarthProjection* projection) {
  TObject* o = ClassType()->Create ? ClassType()->Create(projection) : nullptr;
  if (!o) throw EEarthException(Format("Class %s cannot be created", ClassName()));
  auto* m = static_cast<TCustomProjectionModel*>(o);
  m->Assign(this);
  return m;
}

void TCustomProjectionModel::Assign(TPersistent* source) {
  // There are no fields to copy at this level. Accepting another model here lets a descendant's
  // Assign call the inherited one without ending in the base class's handling of foreign sources.
  if (Cast<TCustomProjectionModel>(source)) return;
  inherited::Assign(source);
}

// ---- TProjectionModel ----------------------------------------------------------------------
TR_CLASS_IMPL(TProjectionModel) {}

TProjectionModel::TProjectionModel(TEarthProjection* projection) : TCustomProjectionModel(projection) {
  // Merely creating a model changes its projection's graticule steps. TEarthProjection::Assign
  // therefore copies the steps after cloning the model.
  Projection->GraticuleLongSteps = 72;
  Projection->GraticuleLatSteps = 144;
}

// Gathers what the conversions need for each point, so they need not derive it again. The frame is
// put together in a local, completed by the model's BuildFrame, and only then stored and marked
// valid.
void TProjectionModel::RebuildFrame() {
  TFrame f;
  TEarthProjection* p = Projection;
  f.sf = double(p->ScaleFactor());
  f.k = GU_FROMRADIANS * f.sf;
  f.xo = p->XOrigin();
  f.yo = p->YOrigin();
  f.cmDeg = double(p->CentralMeridian());
  // The central meridian is kept twice, rounded to whole Earth units and exact, each with its own
  // sine and cosine. VectorStoreToXY takes the rounded pair for wrapped models and the exact pair
  // for the others; mixing them could shift points by a pixel at large scales.
  terrova::RoundToInteger(p->CentralMeridian() * GU_DEGREE, f.cm);
  f.cp = double(p->CentralParallel() * DEG_TORADIANS);
  f.sinCp = std::sin(f.cp);
  f.cosCp = std::cos(f.cp);
  sincos(f.cm * GU_TORADIANS, &f.sinCm, &f.cosCm);
  sincos(f.cmDeg * M_PI / 180, &f.sinCmExact, &f.cosCmExact);
  f.extents = ExtentsLL();
  BuildFrame(f);
  fFrame = f;
  fFrameValid = true;
}

TPoint* TProjectionModel::Slot(Integer i) {
  // INT32_MAX is refused along with negative indexes because i + 1 below would overflow.
  if (i < 0 || i == INT32_MAX) return nullptr;
  return Projection->Points(i + 1) + i;
}

// Rounds the offsets and adds them to the origin, flipping y since screen rows count downwards: yo
// = 300 and y = 120.4 give row 180. The sums are made in Int64 and checked, and on failure the
// slot keeps its old content.
bool TProjectionModel::PutPixel(TPoint& s, const TFrame& f, double x, double y) {
  Integer ix, iy;
  if (!terrova::RoundToInteger(x, ix) || !terrova::RoundToInteger(y, iy)) return false;
  Int64 px = Int64(f.xo) + ix, py = Int64(f.yo) - iy;
  if (px > INT32_MAX || px < INT32_MIN || py > INT32_MAX || py < INT32_MIN) return false;
  s = TPoint{Integer(px), Integer(py)};
  return true;
}

bool TProjectionModel::PutPixel(Integer i, double x, double y) {
  TPoint* s = Slot(i);
  return s && PutPixel(*s, Frame(), x, y);
}

// Undoes the origin, the scale and the flipped y of PutPixel, leaving offsets in radians for a
// model's inverse formula.
void TProjectionModel::InverseStart(Integer iX, Integer iY, double& x, double& y) {
  const TFrame& f = Frame();
  x = (double(iX) - f.xo) / f.sf * GU_TORADIANS;
  y = (double(f.yo) - iY) / f.sf * GU_TORADIANS;
}

bool TProjectionModel::PutInverse(Integer i, double lambda, double phi) {
  // The negated comparisons also refuse NaN. The bounds are strict, so a result exactly on the
  // edge meridian or on a pole counts as not on the map.
  if (!(std::fabs(lambda) < M_PI) || !(std::fabs(phi) < M_PI_2)) return false;
  return PutEarthUnits(i, lambda * GU_FROMRADIANS + Frame().cmDeg * GU_DEGREE, phi * GU_FROMRADIANS);
}

bool TProjectionModel::PutCentre(Integer i, double latDegrees) {
  return PutEarthUnits(i, Frame().cmDeg * GU_DEGREE, latDegrees * GU_DEGREE);
}

bool TProjectionModel::PutFlat(Integer i, double longEU, double latEU) {
  Integer lon, lat;
  if (!terrova::RoundToInteger(longEU, lon) || !terrova::RoundToInteger(latEU, lat)) return false;
  // Wrapped before the test against the extents, so a longitude past the 180 degree meridian is
  // judged by its real position. PutEarthUnits wraps as well but makes no such test.
  lon = Mod180(lon);
  if (!InExtents(lon, lat)) return false;
  TPoint* s = Slot(i);
  if (!s) return false;
  *s = TPoint{lon, lat};
  return true;
}

bool TProjectionModel::PutEarthUnits(Integer i, double longEU, double latEU) {
  Integer lon, lat;
  if (!terrova::RoundToInteger(longEU, lon) || !terrova::RoundToInteger(latEU, lat)) return false;
  TPoint* s = Slot(i);
  if (!s) return false;
  *s = TPoint{Mod180(lon), lat};
  return true;
}

bool TProjectionModel::FlatInverse(Integer iX, Integer iY, double& dx, double& dy) {
  const TFrame& f = Frame();
  dx = (double(iX) - f.xo) / f.sf;
  dy = -(double(iY) - f.yo) / f.sf;
  // Refuses what a division by a tiny scale may have turned into infinity or NaN. The results are
  // in Earth units, unlike the radians of InverseStart.
  return std::isfinite(dx) && std::isfinite(dy);
}

// Converts a store's points into consecutive slots from iStart on. A point that cannot be placed
// is overwritten by the next one, and the result is the next free slot, not a count: iStart 4 with
// 10 points, 3 of them not placed, returns 11.
Integer TProjectionModel::PointStoreToXY(TPointStore* points, Integer iStart, bool) {
  Integer count = points->Count(), stride = points->Stride();
  if (iStart < 0 || count == 0) return std::max(iStart, 0);
  // Asks for the room in one go so the buffer need not grow point by point. Int64 and the cap keep
  // the sum within Integer.
  Projection->Points(Integer(std::min<Int64>(Int64(iStart) + count, INT32_MAX - 1)));
  Integer n = iStart;
  const Integer* p = points->RawPoints();
  for (Integer k = 0; k < count; ++k, p += stride)
    if (PointLLToXY(TPointLL{p[0], p[1], stride == 3 ? p[2] : 0}, n)) ++n;
  return n;
}

bool TProjectionModel::VectorPointToXY(const TPointLL& ptLL, Integer iIndex, bool wrapped, TVectorProject project) {
  TPoint* s = Slot(iIndex);
  if (!s || (wrapped && !InExtents(ptLL.iLongX, ptLL.iLatY))) return false;
  double lambda = wrapped ? Lambda(ptLL.iLongX) : ptLL.iLongX * GU_TORADIANS - Frame().cmDeg * M_PI / 180;
  double sp, cp, sl, cl;
  sincos(Phi(ptLL.iLatY), &sp, &cp);
  sincos(lambda, &sl, &cl);
  // The projection function receives a unit vector: x to the east, y to the north, z towards the
  // central meridian on the equator. Longitude offset 0 and latitude 0 give (0, 0, 1).
  return (this->*project)(*s, cp * sl, sp, cp * cl);
}

// Does for a whole store what VectorPointToXY does for one point, but from the store's 3D points,
// turning them to the central meridian instead of computing sines and cosines for each.
Integer TProjectionModel::VectorStoreToXY(TPointStore* points, Integer iStart, bool wrapped, TVectorProject project) {
  const TFrame& f = Frame();
  // From scale 0.5 upwards, and for NaN, the points go one by one through PointLLToXY. The
  // qualified call avoids coming back into an override that leads here.
  if (!(f.sf < 0.5)) return TProjectionModel::PointStoreToXY(points, iStart, false);
  Integer count = points->Count(), stride = points->Stride();
  if (iStart < 0 || count == 0) return std::max(iStart, 0);
  TEarthProjectionView* view = Projection->View();
  bool keep = view && view->Cache3DPoints();
  PDynArrayRecord cache = points->Get3DPoints(keep);
  const auto* v = reinterpret_cast<const TPoint3D*>(cache->Items());
  const Integer* p = points->RawPoints();
  TPoint* s = Projection->Points(Integer(std::min<Int64>(Int64(iStart) + count, INT32_MAX - 1)));
  const double sl0 = wrapped ? f.sinCm : f.sinCmExact, cl0 = wrapped ? f.cosCm : f.cosCmExact;
  Integer n = iStart;
  for (Integer k = 0; k < count; ++k, p += stride) {
    if (wrapped && !InExtents(p[0], p[1])) continue;
    // The 3D points lie at Earth radius plus height, so dividing by that length brings them back
    // to unit vectors. A store with stride 2 has no heights.
    double r = 1 / (EARTHRADIUS + (stride == 3 ? p[2] : 0));
    double x = v[k].iWorldX * r, y = v[k].iWorldY * r, z = v[k].iWorldZ * r;
    if ((this->*project)(s[n], x * cl0 - z * sl0, y, x * sl0 + z * cl0)) ++n;
  }
  // Has to match the keep flag given to Get3DPoints: a kept array is released, one made for this
  // call is freed.
  if (keep) DynArrayRelease(cache);
  else DynArrayFree(cache);
  return n;
}

bool TProjectionModel::LLToXY(Integer iLong, Integer iLat, Integer iIndex) {
  return PointLLToXY(TPointLL{iLong, iLat, 0}, iIndex);
}

TRect TProjectionModel::ExtentsLL() { return kWorldExtents; }

namespace {
// One bit for each side passed: 1 left, 2 right, 4 above, 8 below. A point exactly on the edge
// counts as inside.
Byte OutCode(Integer x, Integer y, Integer w, Integer h) {
  return Byte((x < 0 ? 1 : 0) | (x > w ? 2 : 0) | (y < 0 ? 4 : 0) | (y > h ? 8 : 0));
}
}  // namespace

// Tests the bounding box of the first iCount slots against the canvas. flags holds the code of the
// minimum corner in the high four bits and of the maximum corner in the low four, so 0 means
// entirely inside: a box from (-5, 10) to (900, 50) on 800 by 600 gives 0x12. With fewer than two
// points flags is left untouched.
bool TProjectionModel::XYListVisible(Integer iCount, Byte& flags) {
  if (iCount <= 1) return false;
  const TPoint* s = Projection->Points(iCount);
  Integer minX = s[0].X, maxX = s[0].X, minY = s[0].Y, maxY = s[0].Y;
  for (Integer i = 1; i < iCount; ++i) {
    minX = std::min(minX, s[i].X);
    maxX = std::max(maxX, s[i].X);
    minY = std::min(minY, s[i].Y);
    maxY = std::max(maxY, s[i].Y);
  }
  Integer w = Projection->CanvasWidth(), h = Projection->CanvasHeight();
  flags = Byte((OutCode(minX, minY, w, h) << 4) | OutCode(maxX, maxY, w, h));
  return !(maxX < 0 || maxY < 0 || minX > w || minY > h);
}

// Samples the rectangle every 5 degrees; 0 not visible, 1 visible. Leaves
// `pure` alone when the answer rests on the samples alone: none placed, or all.
Integer TProjectionModel::SampleMER(Integer l, Integer b, Integer r, Integer t, TEarthObjectStateSet& state, bool& pure) {
  const Integer step = (5 * GU_DEGREE);
  Integer n = 0, seen = 0;
  bool last = false;
  auto sample = [&](Int64 x, Int64 y) {
    // A sample that fails still uses up a slot, so n counts the samples asked for and seen those
    // placed.
    if ((last = LLToXY(Integer(x), Integer(y), n))) ++seen;
    ++n;
  };
  // The point just sampled, once more (a side of no width): a point that was
  // placed has its slot copied; one that was not is asked again, as what it
  // left in its slot is the model's.
  auto again = [&](Int64 x, Int64 y) {
    TPoint* s = last ? Slot(n) : nullptr;
    if (!s) return sample(x, y);
    s[0] = s[-1];
    ++seen;
    ++n;
  };
  const bool flatX = l == r, flatY = b == t;
  // The corners run round the rectangle so that, when a side has no width, each repeated corner
  // directly follows its twin. again copies the slot just before, so this order must stay.
  sample(l, b);
  flatY ? again(l, t) : sample(l, t);
  flatX ? again(r, t) : sample(r, t);
  flatY ? again(r, b) : sample(r, b);
  // Counted in Int64, so a step beyond a right edge near the Integer limit ends the loop instead
  // of overflowing.
  for (Int64 x = Int64(l) + step; x < r; x += step) {
    sample(x, b);
    flatY ? again(x, t) : sample(x, t);
  }
  for (Int64 y = Int64(b) + step; y < t; y += step) {
    sample(l, y);
    flatX ? again(r, y) : sample(r, y);
  }
  if (seen == 0) return 0;
  // A sample not placed may have left its slot as it was, and the bounds read it.
  if (seen != n) pure = false;
  Byte flags = 0;
  if (!XYListVisible(n, flags)) return 0;
  // Some samples placed and some not means the rectangle reaches round to the far side, so both
  // face flags are set.
  if (seen != n) state = TEarthObjectStateSet(state | OSS(osBackFace));
  state = TEarthObjectStateSet(state | OSS(osFace));
  return 1;
}

size_t TProjectionModel::TVisibleKeyHash::operator()(const TVisibleKey& k) const noexcept {
  // The Cardinal casts keep a negative coordinate from spreading its sign bits over the other half
  // of the 64-bit word.
  UInt64 h = (UInt64(Cardinal(k.mer.iLongX)) << 32 | Cardinal(k.mer.iLatY)) * 0x9E3779B97F4A7C15ull;
  h ^= (UInt64(Cardinal(k.mer.iWidthX)) << 32 | Cardinal(k.mer.iHeightY)) + (h >> 29) + k.backFace;
  return size_t(h * 0xBF58476D1CE4E5B9ull >> 7);
}

// Tells whether a rectangle may show on the canvas and sets the face flags in state. Answers are
// remembered by rectangle and side drawn, and dropped when the settings version or the canvas size
// changes or the memo is full.
bool TProjectionModel::VisibleMER(const TMER& mer, TEarthObjectStateSet& state) {
  constexpr TEarthObjectStateSet faces = OSS(osFace) | OSS(osBackFace);
  state = TEarthObjectStateSet(state & ~faces);
  if (mer.iWidthX >= GU_360_DEGREE) return true;
  // The answers hold while the settings, the canvas and the side drawn stay:
  // a layer asks again for its titles, and every repaint asks again.
  const Integer w = Projection->CanvasWidth(), h = Projection->CanvasHeight();
  if (fVisibleVersion != SettingsVersion() || fVisibleWidth != w || fVisibleHeight != h ||
      fVisible.size() >= kVisibleMemoLimit) {
    fVisible.clear();
    fVisibleVersion = SettingsVersion(), fVisibleWidth = w, fVisibleHeight = h;
  }
  const TVisibleKey key{mer, Projection->RenderBackFace};
  if (auto it = fVisible.find(key); it != fVisible.end()) {
    state = TEarthObjectStateSet(state | it->second.faces);
    return it->second.visible;
  }
  bool visible, pure = true;
  try {
    Integer top = WrapAdd(mer.iLatY, mer.iHeightY), right = WrapAdd(mer.iLongX, mer.iWidthX);
    // A rectangle crossing the 180 degree meridian is sampled in two parts: one starting at 170
    // and 30 degrees wide becomes 170 to 180 and -180 to -160. The second part is sampled only
    // when the first is not visible.
    if (mer.iWidthX <= GU_180_DEGREE && Int64(mer.iLongX) + mer.iWidthX < (GU_180_DEGREE + 1))
      visible = SampleMER(mer.iLongX, mer.iLatY, right, top, state, pure);
    else
      visible = SampleMER(mer.iLongX, mer.iLatY, GU_180_DEGREE, top, state, pure) ||
                SampleMER(-GU_180_DEGREE, mer.iLatY, WrapSub(right, GU_360_DEGREE), top, state, pure);
  } catch (const Exception&) {
    // A failed conversion counts as visible, so the object is drawn rather than lost, and the
    // answer is not remembered.
    return true;
  }
  // Remembered only when it did not depend on slots left over from other work, and when the
  // settings stayed the same during sampling; otherwise it would be filed under a version it does
  // not belong to.
  if (pure && fVisibleVersion == SettingsVersion()) fVisible.emplace(key, TVisibleAnswer{visible, TEarthObjectStateSet(state & faces)});
  return visible;
}

void TProjectionModel::PaintSurface() {
  Extended cm = Projection->CentralMeridian();
  // The outline is traced with the central meridian at 0, so the edges of the extents are the
  // edges of the map. The old meridian is put back below, once the pixels are in the slots.
  Projection->SetFloatProp(ppCentralMeridian, 0);
  TRect e = ExtentsLL();
  const Integer d = GU_10_DEGREE;
  // A point the model cannot place (a pole that is a singular point of it) leaves the ring.
  Integer n = 0;
  auto put = [&](Integer longX, Integer latY) {
    if (LLToXY(longX, latY, n)) ++n;
  };
  for (Integer i = 0; i <= 35; ++i) put(e.Left + i * d, e.Top);
  // One unit short of the right edge: for extents of the whole world that edge is the same
  // meridian as the left one, and the points could land on the wrong side.
  for (Integer i = 0; i <= 17; ++i) put(e.Right - 1, e.Top + i * d);
  for (Integer i = 0; i <= 35; ++i) put(e.Right - i * d - 1, e.Bottom);
  for (Integer i = 0; i <= 17; ++i) put(e.Left, e.Bottom - i * d);
  Projection->SetFloatProp(ppCentralMeridian, cm);
  if (TProjectionCanvas* c = Projection->View() ? Projection->View()->ProjectionCanvas() : nullptr)
    if (n > 2) c->DrawClippedPoly(n, CLIPPED_CLOSED_POLY, 1);
}

// Draws a circle of radius r pixels about the origin as 90 points, 4 degrees apart. Each point is
// the previous one turned by 4 degrees, so sine and cosine are computed just once.
void TProjectionModel::PaintDisc(Extended r, bool roundWithOrigin) {
  TPoint* s = Slots();
  Integer xo = Projection->XOrigin(), yo = Projection->YOrigin();
  auto put = [&](Integer i, Extended x, Extended y) {
    // Rounding the sum of offset and origin, or handling the offset apart from the origin, can
    // differ by a pixel on halves. The flag lets a model pick the way that agrees with its own
    // points.
    if (roundWithOrigin) {
      terrova::RoundToInteger(x + xo, s[i].X);
      terrova::RoundToInteger(y + yo, s[i].Y);
    } else {
      terrova::OffsetPixel(xo, x, s[i].X);
      terrova::OffsetPixel(yo, y, s[i].Y);
    }
  };
  put(0, r, 0);
  Extended sn = sinl(4 * DEG_TORADIANS), cs = cosl(4 * DEG_TORADIANS), x = r, y = 0;
  for (Integer i = 1; i <= 89; ++i) {
    Extended nx = x * cs - y * sn;
    y = x * sn + y * cs;
    x = nx;
    put(i, x, y);
  }
  if (TProjectionCanvas* c = Projection->View() ? Projection->View()->ProjectionCanvas() : nullptr)
    c->DrawClippedPoly(90, CLIPPED_CLOSED_POLY, 1);
}

TGXML_Element* TProjectionModel::SaveEnvironment() {
  auto* e = new TGXML_Element();
  // This attribute is what TEarthProjection::LoadEnvironment hands to CreateModel, so it must be a
  // name under which the class is registered.
  e->AddAttribute("Class", ClassName());
  return e;
}

// Compares whole pixels at the current scale, so places far apart can be the same when zoomed out.
// Both conversions go through slot 0 of the projection's buffer and overwrite it.
bool SamePixelPos(TEarthProjection* projection, const TPointLL& p1, const TPointLL& p2) {
  TPoint a, b;
  projection->LLToDeviceXY(p1.iLongX, p1.iLatY, a);
  projection->LLToDeviceXY(p2.iLongX, p2.iLatY, b);
  return a == b;
}

std::span<const TClass> terrova::ProjectionModelClasses() {
  // Static, because the returned span only points at the array. A model added here is also
  // registered by GIS_ClassesProjection_Initialize.
  static const TClass models[] = {TSphericalPrj::StaticClass(),
                                  TCartesianPrj::StaticClass(),
                                  TFlatCartesianPrj::StaticClass(),
                                  TMercatorPrj::StaticClass(),
                                  TAzimuthal2EquidistantPrj::StaticClass(),
                                  TAzimuthalEquidistantPrj::StaticClass(),
                                  TEquidistantPrj::StaticClass(),
                                  TCylEqualAreaPrj::StaticClass(),
                                  TBehrmannCylEqualAreaPrj::StaticClass(),
                                  TPetersPrj::StaticClass(),
                                  TAlbersEqualAreaConicPrj::StaticClass(),
                                  TBonnePrj::StaticClass(),
                                  TSinusoidalPrj::StaticClass()};
  return models;
}

// Has to run before a projection class is chosen by name or an environment is loaded, since
// CreateModel looks the class up by its name.
void GIS_ClassesProjection_Initialize() {
  for (TClass c : terrova::ProjectionModelClasses()) terrova::GisRegisterClass(c);
}
