// GIS_ProjectionsMore: azimuthal, equidistant, equal-area, conic, Bonne,
// sinusoidal and gnomonic models.
#include "GIS_ProjectionsMore.h"

#include <cmath>

#include "TypInfo.h"

using terrova::OffsetPixel;
using terrova::RoundToInteger;

namespace {
// Forward results are radians on the unit sphere; the inverse starts from the
// pixel in the same frame.
struct UnitSphere {
  TEarthProjection* p;
  TPoint* slots;

  static Extended Phi(Integer latY) { return latY * GU_TORADIANS; }
  static Extended Rad(Extended degrees) { return degrees * DEG_TORADIANS; }
  Extended Lambda(Integer longX) const {
    Integer cm;
    RoundToInteger(p->CentralMeridian() * GU_DEGREE, cm);
    return Mod180(WrapSub(longX, cm)) * GU_TORADIANS;
  }
  // Writes the point only when both coordinates fit (non-finite ones do not).
  bool PutForward(Integer i, Extended x, Extended y) const {
    Extended k = GU_FROMRADIANS * p->ScaleFactor();
    TPoint s;
    if (!OffsetPixel(p->XOrigin(), x * k, s.X) || !OffsetPixel(p->YOrigin(), -(y * k), s.Y)) return false;
    slots[i] = s;
    return true;
  }
  void Start(Integer iX, Integer iY, Extended& x, Extended& y) const {
    x = (Extended(iX) - p->XOrigin()) / p->ScaleFactor() * GU_TORADIANS;
    y = (Extended(p->YOrigin()) - iY) / p->ScaleFactor() * GU_TORADIANS;
  }
  bool PutInverse(Integer i, Extended lambda, Extended phi) const {
    if (!(fabsl(lambda) < LocalPI) || !(fabsl(phi) < HalfPI)) return false;
    Integer lon, lat;
    if (!RoundToInteger(lambda * GU_FROMRADIANS + p->CentralMeridian() * GU_DEGREE, lon) ||
        !RoundToInteger(phi * GU_FROMRADIANS, lat))
      return false;
    slots[i] = TPoint{Mod180(lon), lat};
    return true;
  }
  bool PutCentre(Integer i, Extended latDegrees) const {
    Integer lon, lat;
    if (!RoundToInteger(p->CentralMeridian() * GU_DEGREE, lon) || !RoundToInteger(latDegrees * GU_DEGREE, lat)) return false;
    slots[i] = TPoint{Mod180(lon), lat};
    return true;
  }
};

inline bool SlotOK(Integer i) { return i >= 0 && i < GCANVASPOINTS; }
}  // namespace


// ---- azimuthal equidistant ------------------------------------------------------------------
TR_CLASS_IMPL(TAzimuthal2EquidistantPrj) {}
TR_CLASS_IMPL(TAzimuthalEquidistantPrj) {}

TAzimuthal2EquidistantPrj::TAzimuthal2EquidistantPrj(TEarthProjection* projection) : TCartesianPrj(projection) {
  Projection->Flags |= PF(pfContinuous);
  Projection->GraticuleLongSteps = 180;
}

bool TAzimuthal2EquidistantPrj::PointLLToXY(const TPointLL& ptLL, Integer iIndex) {
  if (!SlotOK(iIndex) || !InExtents(ptLL.iLongX, ptLL.iLatY)) return false;
  UnitSphere u{Projection, Slots()};
  Extended phi = u.Phi(ptLL.iLatY), lambda = u.Lambda(ptLL.iLongX), phi0 = u.Rad(Projection->CentralParallel());
  // Extended precision: the centre test needs more digits than a double holds.
  Extended k0 = sinl(phi0) * sinl(phi) + cosl(phi0) * cosl(phi) * cosl(lambda);
  if (k0 > 0.9999999999999999999L || k0 < -1) return u.PutForward(iIndex, 0, 0);
  Extended c = ArcCos(k0), k = c / sinl(c);
  return u.PutForward(iIndex, k * cosl(phi) * sinl(lambda),
                      k * (cosl(phi0) * sinl(phi) - sinl(phi0) * cosl(phi) * cosl(lambda)));
}

bool TAzimuthal2EquidistantPrj::XYToLL(Integer iX, Integer iY, Integer iIndex) {
  if (!SlotOK(iIndex)) return false;
  UnitSphere u{Projection, Slots()};
  Extended x, y, phi0 = u.Rad(Projection->CentralParallel());
  u.Start(iX, iY, x, y);
  Extended rho = Hypot(y, x);
  if (rho <= 1e-10L) return u.PutCentre(iIndex, Projection->CentralParallel());
  Extended phi = ArcSin(cosl(rho) * sinl(phi0) + cosl(phi0) * y * sinl(rho) / rho);
  Extended lambda = ArcTan2(x * sinl(rho), rho * cosl(phi0) * cosl(rho) - y * sinl(phi0) * sinl(rho));
  return u.PutInverse(iIndex, lambda, phi);
}

void TAzimuthal2EquidistantPrj::PaintSurface() { PaintDisc(Projection->ScaleFactor() * EARTHRADIUS * LocalPI, true); }

// ---- equatorial azimuthal equidistant --------------------------------------------------------
TR_CLASS_IMPL(TEquidistantPrj) {}

TEquidistantPrj::TEquidistantPrj(TEarthProjection* projection) : TCartesianPrj(projection) {
  Projection->Flags |= PF(pfContinuous);
}

bool TEquidistantPrj::PointLLToXY(const TPointLL& ptLL, Integer iIndex) {
  if (!SlotOK(iIndex) || !InExtents(ptLL.iLongX, ptLL.iLatY)) return false;
  UnitSphere u{Projection, Slots()};
  Extended phi = u.Phi(ptLL.iLatY), lambda = u.Lambda(ptLL.iLongX);
  Extended c = ArcCos(cosl(lambda) * cosl(phi)), theta = 0;
  if (fabsl(sinl(c)) >= 1e-5L) {
    theta = ArcCos(sinl(phi) / sinl(c));
    if (sinl(lambda) < 0) theta = DoublePI - theta;
  }
  return u.PutForward(iIndex, sinl(theta) * c, cosl(theta) * c);
}

bool TEquidistantPrj::XYToLL(Integer iX, Integer iY, Integer iIndex) {
  if (!SlotOK(iIndex)) return false;
  UnitSphere u{Projection, Slots()};
  Extended x, y;
  u.Start(iX, iY, x, y);
  Extended rho = Hypot(y, x);
  if (rho <= 1e-10L) return u.PutCentre(iIndex, 0);
  Extended phi = ArcSin(y * sinl(rho) / rho);
  Extended lambda = ArcCos(cosl(rho) / cosl(phi));
  if (x < 0) lambda = -lambda;
  return u.PutInverse(iIndex, lambda, phi);
}

void TEquidistantPrj::PaintSurface() { PaintDisc(Projection->ScaleFactor() * EARTHRADIUS * LocalPI, true); }

// ---- cylindrical equal-area -------------------------------------------------------------------
TR_CLASS_IMPL(TCylEqualAreaPrj) {}
TR_CLASS_IMPL(TBehrmannCylEqualAreaPrj) {}
TR_CLASS_IMPL(TPetersPrj) {}

bool TCylEqualAreaPrj::PointLLToXY(const TPointLL& ptLL, Integer iIndex) {
  if (!SlotOK(iIndex) || !InExtents(ptLL.iLongX, ptLL.iLatY)) return false;
  UnitSphere u{Projection, Slots()};
  Extended phi1 = u.Rad(Projection->FirstParallel());
  return u.PutForward(iIndex, u.Lambda(ptLL.iLongX) * cosl(phi1), sinl(u.Phi(ptLL.iLatY)) / cosl(phi1));
}

bool TCylEqualAreaPrj::XYToLL(Integer iX, Integer iY, Integer iIndex) {
  if (!SlotOK(iIndex)) return false;
  UnitSphere u{Projection, Slots()};
  Extended x, y, phi1 = u.Rad(Projection->FirstParallel());
  u.Start(iX, iY, x, y);
  return u.PutInverse(iIndex, x / cosl(phi1), ArcSin(y * cosl(phi1)));
}

TBehrmannCylEqualAreaPrj::TBehrmannCylEqualAreaPrj(TEarthProjection* projection) : TCylEqualAreaPrj(projection) {
  Projection->SetFloatProp(ppFirstParallel, 30);
}

TPetersPrj::TPetersPrj(TEarthProjection* projection) : TCylEqualAreaPrj(projection) {
  Projection->SetFloatProp(ppFirstParallel, 45);
}

// ---- Albers equal-area conic ------------------------------------------------------------------
TR_CLASS_IMPL(TAlbersEqualAreaConicPrj) {}

TAlbersEqualAreaConicPrj::TAlbersEqualAreaConicPrj(TEarthProjection* projection) : TCartesianPrj(projection) {
  Projection->SetFloatProp(ppFirstParallel, 45);
  Projection->SetFloatProp(ppSecondParallel, 0);
  ComputeConstants();
}

void TAlbersEqualAreaConicPrj::Assign(TPersistent* source) {
  if (auto* s = Cast<TAlbersEqualAreaConicPrj>(source)) {
    ConeConstant = s->ConeConstant;
    EquatorRadius = s->EquatorRadius;
    AreaConstant = s->AreaConstant;
  }
  inherited::Assign(source);
}

void TAlbersEqualAreaConicPrj::ComputeConstants() {
  Extended phi1 = Projection->FirstParallel() * DEG_TORADIANS, phi2 = Projection->SecondParallel() * DEG_TORADIANS;
  Extended n = (sinl(phi1) + sinl(phi2)) / 2;
  if (n == 0) n = 1;
  ConeConstant = n;
  AreaConstant = cosl(phi1) * cosl(phi1) + 2 * n * sinl(phi1);
  EquatorRadius = sqrtl(AreaConstant) / n;
}

void TAlbersEqualAreaConicPrj::PropertyChanged(TProjectionProperty prop) {
  if (prop == ppFirstParallel || prop == ppSecondParallel) ComputeConstants();
}

bool TAlbersEqualAreaConicPrj::PointLLToXY(const TPointLL& ptLL, Integer iIndex) {
  if (!SlotOK(iIndex) || !InExtents(ptLL.iLongX, ptLL.iLatY)) return false;
  UnitSphere u{Projection, Slots()};
  Extended n = ConeConstant, theta = n * u.Lambda(ptLL.iLongX);
  Extended rho = sqrtl(AreaConstant - 2 * n * sinl(u.Phi(ptLL.iLatY))) / n;
  return u.PutForward(iIndex, rho * sinl(theta), EquatorRadius - rho * cosl(theta));
}

bool TAlbersEqualAreaConicPrj::XYToLL(Integer iX, Integer iY, Integer iIndex) {
  if (!SlotOK(iIndex)) return false;
  UnitSphere u{Projection, Slots()};
  Extended x, y, n = ConeConstant;
  u.Start(iX, iY, x, y);
  Extended dy = EquatorRadius - y;
  Extended rho = sqrtl(x * x + dy * dy);
  Extended theta = atanl(x / dy);
  Extended phi = ArcSin((AreaConstant - rho * rho * n * n) / (2 * n));
  return u.PutInverse(iIndex, theta / n, phi);
}

// ---- Bonne ------------------------------------------------------------------------------------
TR_CLASS_IMPL(TBonnePrj) {}

TBonnePrj::TBonnePrj(TEarthProjection* projection) : TCartesianPrj(projection) {
  Projection->SetFloatProp(ppFirstParallel, 90);
  ComputeConstants();
}

void TBonnePrj::Assign(TPersistent* source) {
  if (auto* s = Cast<TBonnePrj>(source)) CotFirstParallel = s->CotFirstParallel;
  inherited::Assign(source);
}

void TBonnePrj::ComputeConstants() {
  Extended phi1 = Projection->FirstParallel() * DEG_TORADIANS;
  CotFirstParallel = phi1 != 0 ? 1 / Tan(phi1) : LocalPI;
}

void TBonnePrj::PropertyChanged(TProjectionProperty prop) {
  if (prop == ppFirstParallel) ComputeConstants();
}

bool TBonnePrj::PointLLToXY(const TPointLL& ptLL, Integer iIndex) {
  if (!SlotOK(iIndex) || !InExtents(ptLL.iLongX, ptLL.iLatY)) return false;
  UnitSphere u{Projection, Slots()};
  Extended cot = CotFirstParallel, phi = u.Phi(ptLL.iLatY);
  Extended rho = u.Rad(Projection->FirstParallel()) + cot - phi;
  Extended e = u.Lambda(ptLL.iLongX) * cosl(phi) / rho;
  // A fault (rho 0 gives no finite angle) leaves the slot alone and the point hidden.
  return u.PutForward(iIndex, rho * sinl(e), cot - rho * cosl(e));
}

bool TBonnePrj::XYToLL(Integer iX, Integer iY, Integer iIndex) {
  if (!SlotOK(iIndex)) return false;
  UnitSphere u{Projection, Slots()};
  Extended x, y, cot = CotFirstParallel;
  u.Start(iX, iY, x, y);
  Extended s = Sign(Projection->FirstParallel());
  Extended r = sqrtl((cot - y) * (cot - y) + x * x);
  Extended phi = u.Rad(Projection->FirstParallel()) + cot - s * r;
  Extended lambda = s * r / cosl(phi) * ArcTan2(x, cot - y);
  return u.PutInverse(iIndex, lambda, phi);
}

// ---- sinusoidal -------------------------------------------------------------------------------
TR_CLASS_IMPL(TSinusoidalPrj) {}

bool TSinusoidalPrj::PointLLToXY(const TPointLL& ptLL, Integer iIndex) {
  if (!SlotOK(iIndex) || !InExtents(ptLL.iLongX, ptLL.iLatY)) return false;
  UnitSphere u{Projection, Slots()};
  Extended phi = u.Phi(ptLL.iLatY);
  return u.PutForward(iIndex, u.Lambda(ptLL.iLongX) * cosl(phi), phi);
}

bool TSinusoidalPrj::XYToLL(Integer iX, Integer iY, Integer iIndex) {
  if (!SlotOK(iIndex)) return false;
  UnitSphere u{Projection, Slots()};
  Extended x, y;
  u.Start(iX, iY, x, y);
  return u.PutInverse(iIndex, x / cosl(y), y);
}

// ---- gnomonic ---------------------------------------------------------------------------------
TR_CLASS_IMPL(TGnomonicPrj) {}

TGnomonicPrj::TGnomonicPrj(TEarthProjection* projection) : TCartesianPrj(projection) {
  Projection->Flags |= PF(pfContinuous);
  Projection->GraticuleLongSteps = 180;
  Projection->GraticuleLatSteps = 180;
}

bool TGnomonicPrj::PointLLToXY(const TPointLL& ptLL, Integer iIndex) {
  if (!SlotOK(iIndex)) return false;
  Extended phi = ptLL.iLatY * GU_TORADIANS, phi0 = Projection->CentralParallel() * DEG_TORADIANS;
  Extended delta = ptLL.iLongX * GU_TORADIANS - Projection->CentralMeridian() * DEG_TORADIANS;
  Extended k0 = sinl(phi0) * sinl(phi) + cosl(phi0) * cosl(phi) * cosl(delta);
  if (!(k0 > 0)) return false;
  Extended k = EARTHRADIUS / k0, sf = Projection->ScaleFactor();
  TPoint s;
  if (!OffsetPixel(Projection->XOrigin(), k * cosl(phi) * sinl(delta) * sf, s.X) ||
      !OffsetPixel(Projection->YOrigin(), -(k * (cosl(phi0) * sinl(phi) - sinl(phi0) * cosl(phi) * cosl(delta)) * sf), s.Y))
    return false;
  Slots()[iIndex] = s;
  return true;
}
