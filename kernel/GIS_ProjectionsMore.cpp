// GIS_ProjectionsMore: azimuthal, equidistant, equal-area, conic, Bonne,
// sinusoidal and gnomonic models.
#include "GIS_ProjectionsMore.h"

#include <cmath>

#include "TypInfo.h"

namespace {
// The arc cosine of the kernel's ArcCos: 0 or pi outside -1..1.
inline double ArcCosD(double x) {
  if (1 - x * x > 0) return std::atan2(std::sqrt((1 + x) * (1 - x)), x);
  return x >= 0 ? 0 : M_PI;
}
inline double ArcSinD(double x) {
  if (std::fabs(x) >= 1) return x >= 0 ? M_PI_2 : -M_PI_2;
  return std::atan2(x, std::sqrt(1 - x * x));
}

// Azimuthal equidistant, from the point's unit vector in the frame of the
// centre (ex east, ny north, k0 towards the centre): the distance c from the
// centre along the direction (ex, ny), in radians. Beside the antipode that
// direction is the side the point lies on, so the point lands on the rim
// there; the antipode itself (closer than an earth unit) is the whole rim, no
// point of the map: False.
bool AzimuthalEquidistant(double ex, double ny, double k0, double& x, double& y) {
  double sc = std::hypot(ex, ny), c = std::atan2(sc, k0);
  if (sc < 1e-10) {
    x = y = 0;
    return k0 > 0;
  }
  x = ex / sc * c;
  y = ny / sc * c;
  return true;
}
}  // namespace

bool TAzimuthal2EquidistantPrj::Project(TPoint& s, double x, double y, double z) {
  const TFrame& f = Frame();
  double mx, my;
  return AzimuthalEquidistant(x, f.cosCp * y - f.sinCp * z, f.sinCp * y + f.cosCp * z, mx, my) &&
         PutPixel(s, f, mx * f.k, my * f.k);
}

// ---- azimuthal equidistant ------------------------------------------------------------------
TR_CLASS_IMPL(TAzimuthal2EquidistantPrj) {}
TR_CLASS_IMPL(TAzimuthalEquidistantPrj) {}

TAzimuthal2EquidistantPrj::TAzimuthal2EquidistantPrj(TEarthProjection* projection) : TVectorProjectedPrj(projection) {
  Projection->Flags |= PF(pfContinuous);
  Projection->GraticuleLongSteps = 180;
}

bool TAzimuthal2EquidistantPrj::XYToLL(Integer iX, Integer iY, Integer iIndex) {
  const TFrame& f = Frame();
  double x, y;
  InverseStart(iX, iY, x, y);
  double rho = std::hypot(y, x);
  if (rho <= 1e-10) return PutCentre(iIndex, double(Projection->CentralParallel()));
  double sr, cr;
  sincos(rho, &sr, &cr);
  double phi = ArcSinD(cr * f.sinCp + f.cosCp * y * sr / rho);
  double lambda = std::atan2(x * sr, rho * f.cosCp * cr - y * f.sinCp * sr);
  return PutInverse(iIndex, lambda, phi);
}

void TAzimuthal2EquidistantPrj::PaintSurface() { PaintDisc(Projection->ScaleFactor() * EARTHRADIUS * LocalPI, true); }

// ---- equatorial azimuthal equidistant --------------------------------------------------------
TR_CLASS_IMPL(TEquidistantPrj) {}

TEquidistantPrj::TEquidistantPrj(TEarthProjection* projection) : TVectorProjectedPrj(projection) {
  Projection->Flags |= PF(pfContinuous);
}

// The centre is on the equator: c = arccos(cos lambda cos phi), the azimuth
// from north along (x, y).
bool TEquidistantPrj::Project(TPoint& s, double x, double y, double z) {
  const TFrame& f = Frame();
  double mx, my;
  return AzimuthalEquidistant(x, y, z, mx, my) && PutPixel(s, f, mx * f.k, my * f.k);
}

bool TEquidistantPrj::XYToLL(Integer iX, Integer iY, Integer iIndex) {
  double x, y;
  InverseStart(iX, iY, x, y);
  double rho = std::hypot(y, x);
  if (rho <= 1e-10) return PutCentre(iIndex, 0);
  double phi = ArcSinD(y * std::sin(rho) / rho);
  double lambda = ArcCosD(std::cos(rho) / std::cos(phi));
  if (x < 0) lambda = -lambda;
  return PutInverse(iIndex, lambda, phi);
}

void TEquidistantPrj::PaintSurface() { PaintDisc(Projection->ScaleFactor() * EARTHRADIUS * LocalPI, true); }

// ---- gnomonic ---------------------------------------------------------------------------------
TR_CLASS_IMPL(TGnomonicPrj) {}

TGnomonicPrj::TGnomonicPrj(TEarthProjection* projection) : TVectorProjectedPrj(projection) {
  Projection->Flags |= PF(pfContinuous);
  Projection->GraticuleLongSteps = 180;
  Projection->GraticuleLatSteps = 180;
}

bool TGnomonicPrj::Project(TPoint& s, double x, double y, double z) {
  const TFrame& f = Frame();
  double k0 = f.sinCp * y + f.cosCp * z;
  if (!(k0 > 0)) return false;
  double k = EARTHRADIUS / k0 * f.sf;
  return PutPixel(s, f, k * x, k * (f.cosCp * y - f.sinCp * z));
}

// ---- cylindrical equal-area -------------------------------------------------------------------
TR_CLASS_IMPL(TCylEqualAreaPrj) {}
TR_CLASS_IMPL(TBehrmannCylEqualAreaPrj) {}
TR_CLASS_IMPL(TPetersPrj) {}

void TCylEqualAreaPrj::BuildFrame(TFrame& f) { f.c[0] = std::cos(double(Projection->FirstParallel() * DEG_TORADIANS)); }

bool TCylEqualAreaPrj::PointLLToXY(const TPointLL& ptLL, Integer iIndex) {
  if (!InExtents(ptLL.iLongX, ptLL.iLatY)) return false;
  double c1 = Frame().c[0];
  return PutUnit(iIndex, Lambda(ptLL.iLongX) * c1, std::sin(Phi(ptLL.iLatY)) / c1);
}

bool TCylEqualAreaPrj::XYToLL(Integer iX, Integer iY, Integer iIndex) {
  double x, y, c1 = Frame().c[0];
  InverseStart(iX, iY, x, y);
  return PutInverse(iIndex, x / c1, ArcSinD(y * c1));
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
    SettingsChanged();
  }
  inherited::Assign(source);
}

namespace {
// The cone constant of the two parallels; 0 when they lie symmetric about the equator.
Extended AlbersCone(Extended phi1, Extended phi2) { return (sinl(phi1) + sinl(phi2)) / 2; }
}  // namespace

void TAlbersEqualAreaConicPrj::ComputeConstants() {
  Extended phi1 = Projection->FirstParallel() * DEG_TORADIANS, phi2 = Projection->SecondParallel() * DEG_TORADIANS;
  Extended n = AlbersCone(phi1, phi2);
  if (n == 0) n = 1;
  ConeConstant = n;
  AreaConstant = cosl(phi1) * cosl(phi1) + 2 * n * sinl(phi1);
  EquatorRadius = sqrtl(AreaConstant) / n;
  SettingsChanged();
}

// c[3] is 1 when the cone is flat (parallels symmetric about the equator): the
// map is then its limit, the cylindrical equal-area map of the first parallel,
// whose cosine is c[4]. c[5] is the square root of C.
void TAlbersEqualAreaConicPrj::BuildFrame(TFrame& f) {
  Extended phi1 = Projection->FirstParallel() * DEG_TORADIANS, phi2 = Projection->SecondParallel() * DEG_TORADIANS;
  f.c[0] = double(ConeConstant);
  f.c[1] = double(EquatorRadius);
  f.c[2] = double(AreaConstant);
  f.c[3] = AlbersCone(phi1, phi2) == 0 ? 1 : 0;
  f.c[4] = double(cosl(phi1));
  f.c[5] = std::sqrt(f.c[2]);
}

void TAlbersEqualAreaConicPrj::PropertyChanged(TProjectionProperty prop) {
  if (prop == ppFirstParallel || prop == ppSecondParallel) ComputeConstants();
}

// y = rho0 - rho cos(theta) is taken as (rho0 - rho) + 2 rho sin^2(theta / 2),
// with rho0 - rho = 2 sin(phi) / (sqrt(C) + sqrt(C - 2 n sin(phi))): no large
// terms cancel when the cone is nearly flat.
bool TAlbersEqualAreaConicPrj::PointLLToXY(const TPointLL& ptLL, Integer iIndex) {
  if (!InExtents(ptLL.iLongX, ptLL.iLatY)) return false;
  const TFrame& f = Frame();
  const double lambda = Lambda(ptLL.iLongX), sp = std::sin(Phi(ptLL.iLatY));
  if (f.c[3] != 0) return PutUnit(iIndex, lambda * f.c[4], sp / f.c[4]);
  double n = f.c[0], q = std::sqrt(f.c[2] - 2 * n * sp), theta = n * lambda;
  double rho = q / n, h = std::sin(theta / 2);
  return PutUnit(iIndex, rho * std::sin(theta), 2 * sp / (f.c[5] + q) + 2 * rho * h * h);
}

// The angle about the apex is the quadrant-correct arc tangent, the cone
// constant's sign turning both legs (rho is negative below a negative cone).
// sin(phi) = (C - rho^2 n^2) / (2 n) is taken as y sqrt(C) - n (x^2 + y^2) / 2.
bool TAlbersEqualAreaConicPrj::XYToLL(Integer iX, Integer iY, Integer iIndex) {
  const TFrame& f = Frame();
  double x, y, n = f.c[0];
  InverseStart(iX, iY, x, y);
  if (f.c[3] != 0) return PutInverse(iIndex, x / f.c[4], ArcSinD(y * f.c[4]));
  double dy = f.c[1] - y, s = n < 0 ? -1 : 1;
  double theta = std::atan2(s * x, s * dy);
  double phi = ArcSinD(y * f.c[5] - n * (x * x + y * y) / 2);
  return PutInverse(iIndex, theta / n, phi);
}

// ---- Bonne ------------------------------------------------------------------------------------
TR_CLASS_IMPL(TBonnePrj) {}

TBonnePrj::TBonnePrj(TEarthProjection* projection) : TCartesianPrj(projection) {
  Projection->SetFloatProp(ppFirstParallel, 90);
  ComputeConstants();
}

void TBonnePrj::Assign(TPersistent* source) {
  if (auto* s = Cast<TBonnePrj>(source)) {
    CotFirstParallel = s->CotFirstParallel;
    SettingsChanged();
  }
  inherited::Assign(source);
}

void TBonnePrj::ComputeConstants() {
  Extended phi1 = Projection->FirstParallel() * DEG_TORADIANS;
  CotFirstParallel = phi1 != 0 ? 1 / Tan(phi1) : LocalPI;
  SettingsChanged();
}

// c[3] is 1 for a first parallel of 0: the map is then its limit, the sinusoidal map.
void TBonnePrj::BuildFrame(TFrame& f) {
  f.c[0] = double(CotFirstParallel);
  f.c[1] = double(Projection->FirstParallel() * DEG_TORADIANS);
  f.c[2] = Projection->FirstParallel() >= 0 ? 1 : -1;
  f.c[3] = Projection->FirstParallel() == 0 ? 1 : 0;
}

void TBonnePrj::PropertyChanged(TProjectionProperty prop) {
  if (prop == ppFirstParallel) ComputeConstants();
}

// y = cot - rho cos(E) is taken as (phi - phi1) + 2 rho sin^2(E / 2): no large
// terms cancel when the first parallel is near the equator.
bool TBonnePrj::PointLLToXY(const TPointLL& ptLL, Integer iIndex) {
  if (!InExtents(ptLL.iLongX, ptLL.iLatY)) return false;
  const TFrame& f = Frame();
  double phi = Phi(ptLL.iLatY), lambda = Lambda(ptLL.iLongX);
  if (f.c[3] != 0) return PutUnit(iIndex, lambda * std::cos(phi), phi);
  double rho = f.c[1] + f.c[0] - phi;
  if (rho == 0) return PutUnit(iIndex, 0, phi - f.c[1]);  // the cone's apex: one point for every longitude
  double e = lambda * std::cos(phi) / rho, h = std::sin(e / 2);
  // A fault (no finite angle) leaves the slot alone and the point hidden.
  return PutUnit(iIndex, rho * std::sin(e), (phi - f.c[1]) + 2 * rho * h * h);
}

// As for the cone, the first parallel's sign turns both legs of the arc tangent.
// Where s (cot - y) > 0, cot - s r is taken as y - s x^2 / (r + s (cot - y)).
bool TBonnePrj::XYToLL(Integer iX, Integer iY, Integer iIndex) {
  const TFrame& f = Frame();
  double x, y, cot = f.c[0], s = f.c[2];
  InverseStart(iX, iY, x, y);
  if (f.c[3] != 0) return PutInverse(iIndex, x / std::cos(y), y);
  double d = cot - y, r = std::hypot(d, x);
  double phi = s * d > 0 ? f.c[1] + y - s * x * x / (r + s * d) : f.c[1] + cot - s * r;
  double lambda = s * r / std::cos(phi) * std::atan2(s * x, s * d);
  return PutInverse(iIndex, lambda, phi);
}

// ---- sinusoidal -------------------------------------------------------------------------------
TR_CLASS_IMPL(TSinusoidalPrj) {}

bool TSinusoidalPrj::PointLLToXY(const TPointLL& ptLL, Integer iIndex) {
  if (!InExtents(ptLL.iLongX, ptLL.iLatY)) return false;
  double phi = Phi(ptLL.iLatY);
  return PutUnit(iIndex, Lambda(ptLL.iLongX) * std::cos(phi), phi);
}

bool TSinusoidalPrj::XYToLL(Integer iX, Integer iY, Integer iIndex) {
  double x, y;
  InverseStart(iX, iY, x, y);
  return PutInverse(iIndex, x / std::cos(y), y);
}
