// GIS_Projections: the globe, the plate carree, the turned plate carree and
// the Mercator model.
#include "GIS_Projections.h"

#include <climits>
#include <cmath>

#include "TypInfo.h"

using terrova::RoundToInteger;

namespace {
// Converts between longitude/latitude and screen pixels for four map models, and paints the
// surface beneath the map. Forward calls write a pixel into a numbered slot and return visibility;
// inverse calls take a pixel back to earth units. Both read a frame of double-precision constants,
// which BuildFrame fills from the model's fields, so code that changes those fields calls
// SettingsChanged afterwards. The globe turns world points with a matrix, while the flat models
// work on offsets from the central meridian and share the rotation handling of TCartesianPrj.
TProjectionCanvas* CanvasOf(TEarthProjection* p) { return p->View() ? p->View()->ProjectionCanvas() : nullptr; }

// Null means that the caller paints a plain surface: the flag is off, there is no view, or the
// view has no texture.
TTextureData* TextureOf(TEarthProjection* p) {
  if (!(p->Flags & PF(pfTextureMap)) || !p->View()) return nullptr;
  return p->View()->SurfaceTexture();
}

}  // namespace

// ---- TSphericalPrj --------------------------------------------------------------------------
TR_CLASS_IMPL(TSphericalPrj) {}

TSphericalPrj::TSphericalPrj(TEarthProjection* projection) : TProjectionModel(projection) {
  Projection->Flags = PF(pfContinuous) | PF(pfTextureMap);
  Projection->GraticuleLongSteps = 36;
  Projection->GraticuleLatSteps = 72;
}

void TSphericalPrj::Assign(TPersistent* source) {
  if (auto* s = Cast<TSphericalPrj>(source)) {
    Matrix = s->Matrix;
    InverseMatrix = s->InverseMatrix;
    Radius = s->Radius;
    RadiusSquared = s->RadiusSquared;
    SettingsChanged();
    return;
  }
  inherited::Assign(source);
}

// Brings the rotation into range first, then rebuilds both matrices from all three angles and the
// scale. Radius changes with the scale factor alone, so a rotation leaves it as it is.
void TSphericalPrj::PropertyChanged(TProjectionProperty prop) {
  TEarthProjection* p = Projection;
  switch (prop) {
    case ppXRotation: p->SetFloatProp(ppXRotation, LimitFloat(p->XRotation(), -90, 90)); break;
    case ppYRotation: p->SetFloatProp(ppYRotation, Mod180Float(p->YRotation())); break;
    case ppZRotation: p->SetFloatProp(ppZRotation, Mod180Float(p->ZRotation())); break;
    case ppScaleFactor:
      Radius = p->ScaleFactor() * EARTHRADIUS;
      RadiusSquared = Radius * Radius;
      break;
    default: return;
  }
  TGMatrix m;
  QuatToMatrix(EulerToQuat(p->XRotation(), p->YRotation(), p->ZRotation()), m);
  // The transpose of a pure rotation is its inverse, so it is taken before any scaling. Each
  // matrix then gets its own factor: at scale 2, Matrix is multiplied by 2 and InverseMatrix by
  // 0.5.
  TransposeMatrix(m, InverseMatrix);
  Matrix = m;
  ScaleMatrix(Matrix, p->ScaleFactor());
  ScaleMatrix(InverseMatrix, 1 / p->ScaleFactor());
  SettingsChanged();
}

void TSphericalPrj::BuildFrame(TFrame& f) {
  for (Integer r = 0; r < 3; ++r)
    for (Integer c = 0; c < 3; ++c) f.c[r * 3 + c] = double(Matrix.M[r][c]);
  f.c[9] = double(Radius);
}

namespace {
// Screen coordinates (x, y) and depth of a world point through the frame's matrix.
struct TScreen3 {
  double x, y, depth;
};
inline TScreen3 ToScreen(const double* m, double x, double y, double z) {
  return {m[0] * x + m[1] * y + m[2] * z, m[3] * x + m[4] * y + m[5] * z, m[6] * x + m[7] * y + m[8] * z};
}
// origin + round(v) into out; False when it does not fit.
inline bool AddPixel(Integer origin, double v, Integer& out) {
  // The sum is formed in 64 bits, so an origin of 2147483000 plus 1000 is refused instead of
  // wrapping. On failure out keeps its old value.
  Integer r;
  if (!RoundToInteger(v, r)) return false;
  Int64 s = Int64(origin) + r;
  if (s > INT32_MAX || s < INT32_MIN) return false;
  out = Integer(s);
  return true;
}
}  // namespace

// The slot receives the pixel even when the point is hidden, provided the coordinates fit; the
// result tells whether it is to be drawn.
bool TSphericalPrj::PointLLToXY(const TPointLL& ptLL, Integer iIndex) {
  TPoint* s = Slot(iIndex);
  if (!s) return false;
  const TFrame& f = Frame();
  TPoint3D v = Point3D(ptLL.iLongX, ptLL.iLatY, ptLL.iHeightZ);
  TScreen3 p = ToScreen(f.c, v.iWorldX, v.iWorldY, v.iWorldZ);
  bool visible = p.depth <= 0;
  // A raised point behind the globe still shows when it stands out past the rim: with radius 100,
  // a point at (0, 101) is visible and one at (0, 99) is not.
  if (!visible && ptLL.iHeightZ > 0) visible = std::hypot(p.x, p.y) > f.c[9];
  bool okX = AddPixel(f.xo, p.x, s->X);
  bool okY = AddPixel(f.yo, p.y, s->Y);
  // RenderBackFace swaps the answer, so the far side counts as visible and the near side as
  // hidden.
  return okX && okY && std::isfinite(p.depth) && (visible != Projection->RenderBackFace);
}

bool TSphericalPrj::XYToLL(Integer iX, Integer iY, Integer iIndex) {
  const TFrame& f = Frame();
  double dx = double(iX) - f.xo, dy = double(iY) - f.yo;
  double c = double(RadiusSquared) - dx * dx - dy * dy;
  // Negative means the pixel is off the disc, and the negated test also rejects NaN. With radius
  // 100, the offset (60, 80) gives 0 and lies on the rim; (61, 80) fails.
  if (!(c >= 0)) return false;
  // Of the two points under a pixel, the negative root is the near one, matching the depth <= 0
  // test in PointLLToXY.
  double z = -std::sqrt(c);
  const TGMatrix& m = InverseMatrix;
  double a = double(m.M[0][0]) * dx + double(m.M[0][1]) * dy + double(m.M[0][2]) * z;
  double b = double(m.M[1][0]) * dx + double(m.M[1][1]) * dy + double(m.M[1][2]) * z;
  double d = double(m.M[2][0]) * dx + double(m.M[2][1]) * dy + double(m.M[2][2]) * z;
  double q = b / EARTHRADIUS;
  // Rounding can push q just past 1, where asin would give NaN; such a point is taken as the pole.
  double lat = std::fabs(q) >= 1 ? (q < 0 ? -M_PI_2 : M_PI_2) : std::asin(q);
  return PutEarthUnits(iIndex, std::atan2(a, d) * GU_FROMRADIANS, lat * GU_FROMRADIANS);
}

// Projects the whole store, so the start index goes unused, and returns the number of pixels
// written, which may be less than the point count.
Integer TSphericalPrj::PointStoreToXY(TPointStore* points, Integer, bool bClosed) {
  TEarthProjectionView* view = Projection->View();
  bool keep = view && view->Cache3DPoints();
  PDynArrayRecord cache = points->Get3DPoints(keep);
  const auto* v = reinterpret_cast<const TPoint3D*>(cache->Items());
  Integer count = cache->Count, out = 0;
  const TFrame& f = Frame();
  const double radius = f.c[9];
  bool back = Projection->RenderBackFace;
  TPoint* s = Projection->Points(count);
  double lastX = 2147483647.0, lastY = 2147483647.0;
  for (Integer k = 0; k < count; ++k) {
    TScreen3 p = ToScreen(f.c, v[k].iWorldX, v[k].iWorldY, v[k].iWorldZ);
    bool front = p.depth <= 0;
    // The point is on the side not being drawn. An open line drops it; a closed outline moves it
    // straight out to the rim, so the shape follows the globe's edge. With radius 100, (30, 40)
    // has h = 50 and becomes (60, 80).
    if (front == back) {
      if (!bClosed) continue;
      double h = std::hypot(p.x, p.y);
      if (h > 0) {
        p.x = p.x * radius / h;
        p.y = p.y * radius / h;
      }
    }
    // Thins the outline: a point is kept only if it is more than one pixel from the last kept one
    // in x or y. After (10, 10), (11, 10.5) is dropped and (11.2, 10) kept. The huge starting
    // values let the first point through.
    if (std::fabs(p.x - lastX) > 1 || std::fabs(p.y - lastY) > 1) {
      TPoint q;
      if (!AddPixel(f.xo, p.x, q.X) || !AddPixel(f.yo, p.y, q.Y)) continue;
      s[out++] = q;
      lastX = p.x;
      lastY = p.y;
    }
  }
  // Must match the flag given to Get3DPoints: a kept array is only released, an unkept one is
  // freed.
  if (keep) DynArrayRelease(cache);
  else DynArrayFree(cache);
  return out;
}

TRect TSphericalPrj::ExtentsLL() {
  const Integer r = Integer(EARTHRADIUS);
  return TRect{-r, -r, r, r};
}

namespace {
TPointLL UnitToLL(const TV3D& v, bool west) {
  Integer lon = 0, lat = 0;
  RoundToInteger(ArcTan2(v.X, v.Z) * GU_FROMRADIANS, lon);
  // Moves longitudes one unit west, so the half-turn meridian falls just inside the eastern limit.
  // For western triangles the sign is then forced negative, which puts the same meridian at the
  // western edge and stops a triangle from spanning the whole texture.
  lon -= 1;
  if (west) lon = -Abs(lon);
  RoundToInteger(ArcSin(v.Y) * GU_FROMRADIANS, lat);
  return TPointLL{lon, lat, 0};
}

// The normalised sum is the midpoint on the sphere: (1, 0, 0) and (0, 1, 0) give about (0.707,
// 0.707, 0). Opposite vectors would sum to zero, but corners of one octant are never opposite.
TV3D MidUnit(const TV3D& a, const TV3D& b) {
  TV3D m = V3DAdd(a, b);
  V3DNormalize(m);
  return m;
}
}  // namespace

// Splits a spherical triangle into four until depth runs out, then hands the leaves to the canvas.
// The visibility test overwrites slots 0 to 2.
void TSphericalPrj::Subdivide(const TV3D& a, const TV3D& b, const TV3D& c, Integer depth, bool west, TTextureData* texture) {
  TPointLL pa = UnitToLL(a, west), pb = UnitToLL(b, west), pc = UnitToLL(c, west);
  if (depth <= 0) {
    if (TProjectionCanvas* cv = CanvasOf(Projection)) cv->RenderTextureTriangle(pa, pb, pc, texture);
    return;
  }
  bool va = PointLLToXY(pa, 0), vb = PointLLToXY(pb, 1), vc = PointLLToXY(pc, 2);
  // Three corners beyond the horizon put everything between them there too, so the whole branch
  // can be skipped.
  if (!va && !vb && !vc) return;
  TV3D ab = MidUnit(a, b), ac = MidUnit(a, c), bc = MidUnit(b, c);
  // All four children wind the opposite way to their parent, so leaves, all at the same depth,
  // share one winding.
  Subdivide(a, ac, ab, depth - 1, west, texture);
  Subdivide(b, ab, bc, depth - 1, west, texture);
  Subdivide(c, bc, ac, depth - 1, west, texture);
  Subdivide(ab, ac, bc, depth - 1, west, texture);
}

void TSphericalPrj::PaintSurface() {
  if (TTextureData* texture = TextureOf(Projection)) {
    Extended sf = Projection->ScaleFactor();
    // Larger globes get finer facets: each level multiplies by four, so the eight octants give at
    // most 512, 2048 or 8192 triangles.
    Integer depth = sf <= 2e-7L ? 3 : sf <= 2e-6L ? 4 : 5;
    // The eight octants of the unit sphere, all wound alike. The first four have x >= 0 and the
    // last four x <= 0, which is what t >= 4 passes on as west.
    static const Integer tri[8][3][3] = {
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},    {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        {{0, -1, 0}, {0, 0, 1}, {1, 0, 0}},   {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, 1, 0}, {-1, 0, 0}, {0, 0, -1}},  {{0, 1, 0}, {0, 0, 1}, {-1, 0, 0}},
        {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}}};
    for (Integer t = 0; t < 8; ++t) {
      auto vec = [&](Integer k) { return V3D(tri[t][k][0], tri[t][k][1], tri[t][k][2]); };
      Subdivide(vec(0), vec(1), vec(2), depth, t >= 4, texture);
    }
    return;
  }
  PaintDisc(Radius, false);
}

// ---- TCartesianPrj ---------------------------------------------------------------------------
TR_CLASS_IMPL(TCartesianPrj) {}

TCartesianPrj::TCartesianPrj(TEarthProjection* projection) : TProjectionModel(projection) {
  Projection->Flags = PF(pfTextureMap);
  Projection->GraticuleLongSteps = 72;
  Projection->GraticuleLatSteps = 144;
}

void TCartesianPrj::Assign(TPersistent* source) {
  if (auto* s = Cast<TCartesianPrj>(source)) {
    LastXRotation = s->LastXRotation;
    LastYRotation = s->LastYRotation;
    return;
  }
  inherited::Assign(source);
}

// True when a change of this rotation is carried out by moving the map's origin.
bool TCartesianPrj::RotationPansOrigin(TProjectionProperty prop) {
  if (prop == ppXRotation) return Projection->XAxisChanges() == xaYOrigin;
  if (prop == ppYRotation) return Projection->YAxisChanges() == yaXOrigin;
  return false;
}

// Makes the current angles the baseline, so the next PropertyChanged measures its step from here
// and earlier turning causes no pan.
void TCartesianPrj::TakeRotations() {
  LastXRotation = Projection->XRotation();
  LastYRotation = Projection->YRotation();
}

bool TCartesianPrj::PointLLToXY(const TPointLL& ptLL, Integer iIndex) {
  TPoint* s = Slot(iIndex);
  if (!s) return false;
  const TFrame& f = Frame();
  bool visible = InExtents(ptLL.iLongX, ptLL.iLatY);
  // Takes the short way round from the central meridian: a point at 170 degrees with the centre at
  // -170 differs by 340, which becomes -20.
  Integer d = Mod180(WrapSub(ptLL.iLongX, f.cm));
  return PutPixel(*s, f, d * f.sf, ptLL.iLatY * f.sf) && visible;
}

bool TCartesianPrj::XYToLL(Integer iX, Integer iY, Integer iIndex) {
  double dx, dy;
  if (!FlatInverse(iX, iY, dx, dy)) return false;
  return PutFlat(iIndex, dx + Frame().cmDeg * GU_DEGREE, dy);
}

// The marker value tells an untouched slot from a written one. The result of LLToXY can't serve,
// since it is also False for a point outside the extents that still got a pixel. An untouched slot
// gets its old content back.
bool TCartesianPrj::PanSlot(Integer longX, Integer latY, TPoint& slot) {
  TPoint& s = *Slot(0);
  TPoint saved = s;
  s = TPoint{INT32_MIN, INT32_MIN};
  LLToXY(longX, latY, 0);
  slot = s;
  if (s.X == INT32_MIN && s.Y == INT32_MIN) {
    s = saved;
    return false;
  }
  return true;
}

// Turns a rotation step into a shift of the flat map. For an origin pan it projects the point at
// the negated step, so going from 10 to 15 degrees projects -5, and that pixel becomes the new
// origin.
void TCartesianPrj::PropertyChanged(TProjectionProperty prop) {
  TEarthProjection* p = Projection;
  auto eu = [](Extended deg) {
    Integer v;
    RoundToInteger(deg * GU_DEGREE, v);
    return v;
  };
  TPoint slot;
  if (prop == ppXRotation) {
    switch (p->XAxisChanges()) {
      case xaYOrigin:
        if (PanSlot(eu(p->YRotation()), WrapNeg(eu(p->XRotation() - LastXRotation)), slot)) p->SetIntegerProp(ppYOrigin, slot.Y);
        break;
      case xaCentralParallel:
        if (p->CentralParallel() > -GU_90_DEGREE && p->CentralParallel() < GU_90_DEGREE)
          p->SetFloatProp(ppCentralParallel, Mod180Float(p->XRotation() - LastXRotation + p->CentralParallel()));
        break;
      case xaNoAction: break;
    }
    // Recorded even when no action is taken, so switching the action on later does not apply all
    // the turning done meanwhile.
    LastXRotation = p->XRotation();
  } else if (prop == ppYRotation) {
    switch (p->YAxisChanges()) {
      case yaXOrigin:
        if (PanSlot(WrapNeg(eu(p->YRotation() - LastYRotation)), WrapNeg(eu(p->XRotation())), slot)) p->SetIntegerProp(ppXOrigin, slot.X);
        break;
      case yaCentralMeridian:
        p->SetFloatProp(ppCentralMeridian, Mod180Float(p->YRotation() - LastYRotation + p->CentralMeridian()));
        break;
      case yaNoAction: break;
    }
    LastYRotation = p->YRotation();
  }
}

void TCartesianPrj::PaintSurface() {
  TTextureData* texture = TextureOf(Projection);
  TProjectionCanvas* c = CanvasOf(Projection);
  if (texture && c) return c->RenderTextureMap(texture);
  TProjectionModel::PaintSurface();
}

// ---- TFlatCartesianPrj -----------------------------------------------------------------------
TR_CLASS_IMPL(TFlatCartesianPrj) {}

// Goes on to the inherited Assign after its own fields, which copies the last rotations as well.
void TFlatCartesianPrj::Assign(TPersistent* source) {
  if (auto* s = Cast<TFlatCartesianPrj>(source)) {
    SinZ = s->SinZ;
    CosZ = s->CosZ;
    SettingsChanged();
  }
  inherited::Assign(source);
}

void TFlatCartesianPrj::PropertyChanged(TProjectionProperty prop) {
  inherited::PropertyChanged(prop);
  Extended z = Projection->ZRotation() * DEG_TORADIANS;
  SinZ = sinl(z);
  CosZ = cosl(z);
  SettingsChanged();
}

void TFlatCartesianPrj::BuildFrame(TFrame& f) {
  f.c[0] = double(SinZ);
  f.c[1] = double(CosZ);
}

bool TFlatCartesianPrj::PointLLToXY(const TPointLL& ptLL, Integer iIndex) {
  TPoint* s = Slot(iIndex);
  if (!s) return false;
  const TFrame& f = Frame();
  bool visible = InExtents(ptLL.iLongX, ptLL.iLatY);
  // Turns the east and north offsets by ZRotation: at 90 degrees, sz = 1 and cz = 0, so (10, 0)
  // becomes (0, 10).
  double e = Mod180(WrapSub(ptLL.iLongX, f.cm)), n = ptLL.iLatY, sz = f.c[0], cz = f.c[1];
  return PutPixel(*s, f, (e * cz - n * sz) * f.sf, (e * sz + n * cz) * f.sf) && visible;
}

bool TFlatCartesianPrj::XYToLL(Integer iX, Integer iY, Integer iIndex) {
  double d, c;
  if (!FlatInverse(iX, iY, d, c)) return false;
  const TFrame& f = Frame();
  double sz = f.c[0], cz = f.c[1];
  // The opposite turn, undoing PointLLToXY: at 90 degrees (0, 10) goes back to (10, 0), after
  // which the central meridian is added.
  return PutFlat(iIndex, cz * d + sz * c + f.cmDeg * GU_DEGREE, -sz * d + cz * c);
}

// ---- TMercatorPrj ----------------------------------------------------------------------------
TR_CLASS_IMPL(TMercatorPrj) {}

bool TMercatorPrj::PointLLToXY(const TPointLL& ptLL, Integer iIndex) {
  TPoint* s = Slot(iIndex);
  if (!s) return false;
  const TFrame& f = Frame();
  bool visible = InExtents(ptLL.iLongX, ptLL.iLatY);
  // Stops one unit short of the poles, where the logarithm runs to infinity. Visibility was
  // decided on the unclamped latitude.
  Integer lat = std::clamp(ptLL.iLatY, -(GU_90_DEGREE - 1), GU_90_DEGREE - 1);
  // The equator gives log(tan(45 degrees)) = 0; latitude 45 gives log(tan(67.5 degrees)), about
  // 0.881 radians, before conversion to earth units.
  double y = std::log(std::tan(M_PI_4 + lat / GU_FROMRADIANS / 2)) * GU_FROMRADIANS;
  Integer d = Mod180(WrapSub(ptLL.iLongX, f.cm));
  return PutPixel(*s, f, d * f.sf, y * f.sf) && visible;
}

// Needs no clamp, as the arc tangent keeps the latitude within the poles: 0.881 radians gives 2 *
// 67.5 - 90 = 45 degrees.
bool TMercatorPrj::XYToLL(Integer iX, Integer iY, Integer iIndex) {
  double dx, dy;
  if (!FlatInverse(iX, iY, dx, dy)) return false;
  // dy is -t of the pixel: lat = 2 arctan(exp(-t)) - pi/2 on the unit sphere.
  return PutFlat(iIndex, dx + Frame().cmDeg * GU_DEGREE, (2 * std::atan(std::exp(dy / GU_FROMRADIANS)) - M_PI_2) * GU_FROMRADIANS);
}
