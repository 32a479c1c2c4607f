// GIS_ProjectionsMore: azimuthal, equidistant, equal-area, conic, Bonne,
// sinusoidal and gnomonic models.
#include "GIS_ProjectionsMore.h"

#include <cmath>

#include "TypInfo.h"

namespace {
// The arc cosine of the kernel's ArcCos: 0 or pi outside -1..1.
inline double ArcCosD(double x) {
  // The product (1 + x) * (1 - x) keeps digits that 1 - x * x loses near the ends of the range.
  if (1 - x * x > 0) return std::atan2(std::sqrt((1 + x) * (1 - x)), x);
  return x >= 0 ? 0 : M_PI;
}
// Rounding can push a sine slightly past 1; such values give a quarter turn rather than NaN.
inline double ArcSinD(double x) {
  if (std::fabs(x) >= 1) return x >= 0 ? M_PI_2 : -M_PI_2;
  return std::atan2(x, std::sqrt(1 - x * x));
}
}  // namespace

// Azimuthal equidistant: the distance c from the centre and the direction to it.
bool TAzimuthal2EquidistantPrj::Project(TPoint& s, double x, double y, double z) {
  // k0 is the cosine of the angular distance c from the centre, and ex, ny point from the centre
  // with length sin c. Multiplying by c / sin c makes the flat distance equal the arc.
  const TFrame& f = Frame();
  double k0 = f.sinCp * y + f.cosCp * z;
  double ex = x, ny = f.cosCp * y - f.sinCp * z;
  // At the centre itself the ratio c / sin c would be 0 / 0, so the point goes straight to the
  // origin.
  if (k0 >= 1 || k0 < -1) return PutPixel(s, f, 0, 0);
  // For a point 90 degrees away k0 is 0, c is 1.571 and the root is 1, so the unit direction is
  // stretched to 1.571.
  double c = ArcCosD(k0), k = c / std::sqrt((1 - k0) * (1 + k0));
  return PutPixel(s, f, k * ex * f.k, k * ny * f.k);
}

// ---- azimuthal equidistant ------------------------------------------------------------------
TR_CLASS_IMPL(TAzimuthal2EquidistantPrj) {}
TR_CLASS_IMPL(TAzimuthalEquidistantPrj) {}

TAzimuthal2EquidistantPrj::TAzimuthal2EquidistantPrj(TEarthProjection* projection) : TVectorProjectedPrj(projection) {
  // Added to the flags that the base constructor left, not put in their place.
  Projection->Flags |= PF(pfContinuous);
  Projection->GraticuleLongSteps = 180;
}

// Reads the distance from the origin as an angle in radians and solves the spherical triangle for
// latitude and longitude.
bool TAzimuthal2EquidistantPrj::XYToLL(Integer iX, Integer iY, Integer iIndex) {
  const TFrame& f = Frame();
  double x, y;
  InverseStart(iX, iY, x, y);
  double rho = std::hypot(y, x);
  // The formulas below divide by rho, so a position at the centre returns the central parallel
  // directly.
  if (rho <= 1e-10) return PutCentre(iIndex, double(Projection->CentralParallel()));
  double sr, cr;
  sincos(rho, &sr, &cr);
  double phi = ArcSinD(cr * f.sinCp + f.cosCp * y * sr / rho);
  double lambda = std::atan2(x * sr, rho * f.cosCp * cr - y * f.sinCp * sr);
  return PutInverse(iIndex, lambda, phi);
}

// The farthest point of the earth is half a turn away, which makes the whole map a disc of pi
// earth radii.
void TAzimuthal2EquidistantPrj::PaintSurface() { PaintDisc(Projection->ScaleFactor() * EARTHRADIUS * LocalPI, true); }

// ---- equatorial azimuthal equidistant --------------------------------------------------------
TR_CLASS_IMPL(TEquidistantPrj) {}

TEquidistantPrj::TEquidistantPrj(TEarthProjection* projection) : TVectorProjectedPrj(projection) {
  Projection->Flags |= PF(pfContinuous);
}

// The centre is on the equator: c = arccos(cos lambda cos phi), theta the
// azimuth from north, (sin theta, cos theta) = (x, y) / sin c.
bool TEquidistantPrj::Project(TPoint& s, double x, double y, double z) {
  const TFrame& f = Frame();
  double c = ArcCosD(z), sc = std::sin(c);
  // sin c vanishes at the centre and at the point opposite it, where no direction is defined. The
  // first lands on the origin because c is 0, the second at the top of the disc because c is pi.
  if (std::fabs(sc) < 1e-5) return PutPixel(s, f, 0, c * f.k);
  return PutPixel(s, f, x / sc * c * f.k, y / sc * c * f.k);
}

// Inverts the relation cos c = cos lambda cos phi after finding the latitude from the height in
// the plane.
bool TEquidistantPrj::XYToLL(Integer iX, Integer iY, Integer iIndex) {
  double x, y;
  InverseStart(iX, iY, x, y);
  double rho = std::hypot(y, x);
  if (rho <= 1e-10) return PutCentre(iIndex, 0);
  double phi = ArcSinD(y * std::sin(rho) / rho);
  double lambda = ArcCosD(std::cos(rho) / std::cos(phi));
  // The arc cosine gives only 0 to pi, so the western half gets its sign from x. For x = -pi / 2
  // and y = 0 it yields 90 degrees, turned into -90.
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

// Projects from the earth's centre onto a tangent plane, so distance grows as the tangent of the
// angle: 60 degrees away k0 is 0.5 and the point lies 1.732 radii out.
bool TGnomonicPrj::Project(TPoint& s, double x, double y, double z) {
  const TFrame& f = Frame();
  double k0 = f.sinCp * y + f.cosCp * z;
  // Points 90 degrees or more from the centre have no image on the plane. They are refused before
  // the slot is touched, and so is NaN.
  if (!(k0 > 0)) return false;
  double k = EARTHRADIUS / k0 * f.sf;
  return PutPixel(s, f, k * x, k * (f.cosCp * y - f.sinCp * z));
}

// ---- cylindrical equal-area -------------------------------------------------------------------
TR_CLASS_IMPL(TCylEqualAreaPrj) {}
TR_CLASS_IMPL(TBehrmannCylEqualAreaPrj) {}
TR_CLASS_IMPL(TPetersPrj) {}

// The cosine of the first parallel is kept in the frame, where both conversions read it.
void TCylEqualAreaPrj::BuildFrame(TFrame& f) { f.c[0] = std::cos(double(Projection->FirstParallel() * DEG_TORADIANS)); }

// Widths are multiplied by the cosine and heights divided by it, so areas are kept. With the first
// parallel at 60 degrees widths halve and heights double. A point outside the extents leaves its
// slot as it was.
bool TCylEqualAreaPrj::PointLLToXY(const TPointLL& ptLL, Integer iIndex) {
  if (!InExtents(ptLL.iLongX, ptLL.iLatY)) return false;
  double c1 = Frame().c[0];
  return PutUnit(iIndex, Lambda(ptLL.iLongX) * c1, std::sin(Phi(ptLL.iLatY)) / c1);
}

bool TCylEqualAreaPrj::XYToLL(Integer iX, Integer iY, Integer iIndex) {
  double x, y, c1 = Frame().c[0];
  InverseStart(iX, iY, x, y);
  // ArcSinD turns a position above or below the map into a pole instead of NaN.
  return PutInverse(iIndex, x / c1, ArcSinD(y * c1));
}

// Differs from the base only in the parallel, 30 degrees, where the map is true to shape.
TBehrmannCylEqualAreaPrj::TBehrmannCylEqualAreaPrj(TEarthProjection* projection) : TCylEqualAreaPrj(projection) {
  Projection->SetFloatProp(ppFirstParallel, 30);
}

// Uses 45 degrees, so the cosine that scales widths and heights is 0.707.
TPetersPrj::TPetersPrj(TEarthProjection* projection) : TCylEqualAreaPrj(projection) {
  Projection->SetFloatProp(ppFirstParallel, 45);
}

// ---- Albers equal-area conic ------------------------------------------------------------------
TR_CLASS_IMPL(TAlbersEqualAreaConicPrj) {}

TAlbersEqualAreaConicPrj::TAlbersEqualAreaConicPrj(TEarthProjection* projection) : TCartesianPrj(projection) {
  Projection->SetFloatProp(ppFirstParallel, 45);
  Projection->SetFloatProp(ppSecondParallel, 0);
  // Runs once both parallels are set, as the constants depend on the two together. With 45 and 0
  // degrees the cone constant is 0.354, the area constant 1 and the equator radius 2.828.
  ComputeConstants();
}

void TAlbersEqualAreaConicPrj::Assign(TPersistent* source) {
  if (auto* s = Cast<TAlbersEqualAreaConicPrj>(source)) {
    ConeConstant = s->ConeConstant;
    EquatorRadius = s->EquatorRadius;
    AreaConstant = s->AreaConstant;
    // The frame holds copies of these constants, so a change must be announced for it to follow.
    SettingsChanged();
  }
  inherited::Assign(source);
}

void TAlbersEqualAreaConicPrj::ComputeConstants() {
  Extended phi1 = Projection->FirstParallel() * DEG_TORADIANS, phi2 = Projection->SecondParallel() * DEG_TORADIANS;
  Extended n = (sinl(phi1) + sinl(phi2)) / 2;
  // Parallels such as 30 and -30 cancel out and give 0; 1 is used so that the divisions by n stay
  // defined.
  if (n == 0) n = 1;
  ConeConstant = n;
  AreaConstant = cosl(phi1) * cosl(phi1) + 2 * n * sinl(phi1);
  EquatorRadius = sqrtl(AreaConstant) / n;
  SettingsChanged();
}

void TAlbersEqualAreaConicPrj::BuildFrame(TFrame& f) {
  f.c[0] = double(ConeConstant);
  f.c[1] = double(EquatorRadius);
  f.c[2] = double(AreaConstant);
}

// Only the two parallels affect the constants. The base method is not called, so its shift of the
// origin or central line on rotation does not apply here.
void TAlbersEqualAreaConicPrj::PropertyChanged(TProjectionProperty prop) {
  if (prop == ppFirstParallel || prop == ppSecondParallel) ComputeConstants();
}

bool TAlbersEqualAreaConicPrj::PointLLToXY(const TPointLL& ptLL, Integer iIndex) {
  if (!InExtents(ptLL.iLongX, ptLL.iLatY)) return false;
  const TFrame& f = Frame();
  double n = f.c[0], st, ct;
  sincos(n * Lambda(ptLL.iLongX), &st, &ct);
  // The radius about the apex, equal to the equator radius at latitude 0, so the equator meets the
  // central meridian at y = 0. With the constructor's parallels, 45 degrees north gives a radius
  // of 2 and y = 2.828 - 2 = 0.828.
  double rho = std::sqrt(f.c[2] - 2 * n * std::sin(Phi(ptLL.iLatY))) / n;
  return PutUnit(iIndex, rho * st, f.c[1] - rho * ct);
}

// The angle about the apex is the quadrant-correct arc tangent, the cone
// constant's sign turning both legs (rho is negative below a negative cone).
bool TAlbersEqualAreaConicPrj::XYToLL(Integer iX, Integer iY, Integer iIndex) {
  const TFrame& f = Frame();
  double x, y, n = f.c[0];
  InverseStart(iX, iY, x, y);
  double dy = f.c[1] - y, s = n < 0 ? -1 : 1;
  double rho = std::sqrt(x * x + dy * dy);
  double theta = std::atan2(s * x, s * dy);
  // Solves the radius formula for the sine of the latitude: a radius of 2 in the same setting
  // gives 0.5 / 0.707 = 0.707, which is 45 degrees.
  double phi = ArcSinD((f.c[2] - rho * rho * n * n) / (2 * n));
  return PutInverse(iIndex, theta / n, phi);
}

// ---- Bonne ------------------------------------------------------------------------------------
TR_CLASS_IMPL(TBonnePrj) {}

TBonnePrj::TBonnePrj(TEarthProjection* projection) : TCartesianPrj(projection) {
  // At 90 degrees the cotangent is 0, which gives the Werner form of the projection.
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
  // The cotangent has no finite value at 0, so LocalPI takes its place and the formulas keep
  // finite inputs.
  CotFirstParallel = phi1 != 0 ? 1 / Tan(phi1) : LocalPI;
  SettingsChanged();
}

void TBonnePrj::BuildFrame(TFrame& f) {
  f.c[0] = double(CotFirstParallel);
  f.c[1] = double(Projection->FirstParallel() * DEG_TORADIANS);
  // A first parallel of 0 counts as positive.
  f.c[2] = Projection->FirstParallel() >= 0 ? 1 : -1;
}

void TBonnePrj::PropertyChanged(TProjectionProperty prop) {
  if (prop == ppFirstParallel) ComputeConstants();
}

// Each parallel becomes an arc about a common centre with its true length, since rho times the
// angle is lambda times cos phi. On the first parallel rho equals the cotangent, so that latitude
// crosses the central meridian at y = 0.
bool TBonnePrj::PointLLToXY(const TPointLL& ptLL, Integer iIndex) {
  if (!InExtents(ptLL.iLongX, ptLL.iLatY)) return false;
  const TFrame& f = Frame();
  double cot = f.c[0], phi = Phi(ptLL.iLatY);
  double rho = f.c[1] + cot - phi, se, ce;
  sincos(Lambda(ptLL.iLongX) * std::cos(phi) / rho, &se, &ce);
  // A fault (rho 0 gives no finite angle) leaves the slot alone and the point hidden.
  return PutUnit(iIndex, rho * se, cot - rho * ce);
}

// As for the cone, the first parallel's sign turns both legs of the arc tangent.
bool TBonnePrj::XYToLL(Integer iX, Integer iY, Integer iIndex) {
  const TFrame& f = Frame();
  double x, y, cot = f.c[0], s = f.c[2];
  InverseStart(iX, iY, x, y);
  double r = std::hypot(cot - y, x);
  double phi = f.c[1] + cot - s * r;
  // The angle about the centre times the radius is the length along the parallel; dividing by cos
  // phi turns that into longitude.
  double lambda = s * r / std::cos(phi) * std::atan2(s * x, s * (cot - y));
  return PutInverse(iIndex, lambda, phi);
}

// ---- sinusoidal -------------------------------------------------------------------------------
TR_CLASS_IMPL(TSinusoidalPrj) {}

// Parallels keep their true length and even spacing: at 60 degrees the cosine is 0.5, so the map
// is half as wide as at the equator.
bool TSinusoidalPrj::PointLLToXY(const TPointLL& ptLL, Integer iIndex) {
  if (!InExtents(ptLL.iLongX, ptLL.iLatY)) return false;
  double phi = Phi(ptLL.iLatY);
  return PutUnit(iIndex, Lambda(ptLL.iLongX) * std::cos(phi), phi);
}

bool TSinusoidalPrj::XYToLL(Integer iX, Integer iY, Integer iIndex) {
  double x, y;
  InverseStart(iX, iY, x, y);
  // The height is the latitude itself, so only the longitude has to be widened again.
  return PutInverse(iIndex, x / std::cos(y), y);
}
