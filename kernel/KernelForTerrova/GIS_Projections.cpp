// GIS_Projections: the globe, the plate carree, the turned plate carree and
// the Mercator model.
#include "GIS_Projections.h"

#include <climits>
#include <cmath>

#include "TypInfo.h"

using terrova::OffsetPixel;
using terrova::RoundToInteger;

namespace {
// Yields null without a view, so callers must test the result before drawing.
TProjectionCanvas* CanvasOf(TEarthProjection* p) { return p->View() ? p->View()->ProjectionCanvas() : nullptr; }

// Null means that no texture can be drawn, either because the model lacks pfTextureMap or because
// there is no view; the PaintSurface methods then fall back to a plain surface.
TTextureData* TextureOf(TEarthProjection* p) {
  if (!(p->Flags & PF(pfTextureMap)) || !p->View()) return nullptr;
  return p->View()->SurfaceTexture();
}

inline Extended Row(const TGMatrix& m, Integer r, Extended x, Extended y, Extended z) {
  return m.M[r][0] * x + m.M[r][1] * y + m.M[r][2] * z;
}

// Writes (origin + round(x), origin - round(y)) into slot s; False when it does not fit.
inline bool PutXY(TPoint& s, Integer xo, Integer yo, Extended x, Extended y) {
  // Both calls run before their results are joined, since a direct && would leave Y unset once X
  // failed. Y is negated because pixel rows grow downward while latitude grows upward.
  bool okX = OffsetPixel(xo, x, s.X);
  bool okY = OffsetPixel(yo, -y, s.Y);
  return okX && okY;
}
}  // namespace

// ---- TSphericalPrj --------------------------------------------------------------------------
TR_CLASS_IMPL(TSphericalPrj) {}

TSphericalPrj::TSphericalPrj(TEarthProjection* projection) : TProjectionModel(projection) {
  // A plain assignment, so flags set earlier on the projection are replaced rather than added to.
  Projection->Flags = PF(pfContinuous) | PF(pfTextureMap);
  Projection->GraticuleLongSteps = 36;
  Projection->GraticuleLatSteps = 72;
}

// Copies the derived matrices and radii as they are, without a rebuild from the rotations. A
// source of another kind goes to the inherited method.
void TSphericalPrj::Assign(TPersistent* source) {
  if (auto* s = Cast<TSphericalPrj>(source)) {
    Matrix = s->Matrix;
    InverseMatrix = s->InverseMatrix;
    Radius = s->Radius;
    RadiusSquared = s->RadiusSquared;
    return;
  }
  inherited::Assign(source);
}

// Brings the changed rotation into range and stores it back before the matrices are built from it.
// A property not listed here returns early and leaves both matrices as they were.
void TSphericalPrj::PropertyChanged(TProjectionProperty prop) {
  TEarthProjection* p = Projection;
  switch (prop) {
    case ppXRotation: p->SetFloatProp(ppXRotation, LimitFloat(p->XRotation(), -90, 90)); break;
    case ppYRotation: p->SetFloatProp(ppYRotation, Mod180Float(p->YRotation())); break;
    case ppZRotation: p->SetFloatProp(ppZRotation, Mod180Float(p->ZRotation())); break;
    case ppScaleFactor:
      // The radius is in pixels. Its square is kept for XYToLL, which needs it for each point.
      Radius = p->ScaleFactor() * EARTHRADIUS;
      RadiusSquared = Radius * Radius;
      break;
    default: return;
  }
  TGMatrix m;
  QuatToMatrix(EulerToQuat(p->XRotation(), p->YRotation(), p->ZRotation()), m);
  // The inverse of a pure rotation is its transpose, so it is taken before any scaling. Matrix
  // then becomes rotation times scale and InverseMatrix the transpose divided by scale; at a scale
  // of 0.001 the factors are 0.001 and 1000. Scaling before transposing would break the inverse.
  TransposeMatrix(m, InverseMatrix);
  Matrix = m;
  ScaleMatrix(Matrix, p->ScaleFactor());
  ScaleMatrix(InverseMatrix, 1 / p->ScaleFactor());
}

// Turns and scales the 3D point in one multiplication, then offsets it by the origin. The slot is
// filled even for a point on the hidden side, so the result alone tells whether it may be shown.
bool TSphericalPrj::PointLLToXY(const TPointLL& ptLL, Integer iIndex) {
  if (iIndex < 0 || iIndex >= GCANVASPOINTS) return false;
  TPoint3D v = Point3D(ptLL.iLongX, ptLL.iLatY, ptLL.iHeightZ);
  Extended sx = Row(Matrix, 0, v.iWorldX, v.iWorldY, v.iWorldZ);
  Extended sy = Row(Matrix, 1, v.iWorldX, v.iWorldY, v.iWorldZ);
  Extended depth = Row(Matrix, 2, v.iWorldX, v.iWorldY, v.iWorldZ);
  bool visible = depth <= 0;
  // A raised point behind the globe still shows when it sticks out past the rim. With a radius of
  // 100 pixels, one that lands 105 pixels from the centre is visible although its depth is
  // positive.
  if (!visible && ptLL.iHeightZ > 0) visible = Hypot(sx, sy) > Radius;
  TPoint& s = Slots()[iIndex];
  bool okX = OffsetPixel(Projection->XOrigin(), sx, s.X);
  bool okY = OffsetPixel(Projection->YOrigin(), sy, s.Y);
  // RenderBackFace swaps which side counts as shown. A NaN depth compares as not visible and would
  // pass in the back face pass, hence the separate test for a finite depth.
  return okX && okY && std::isfinite(depth) && (visible != Projection->RenderBackFace);
}

// Recovers the missing depth from the sphere equation and turns the point back with InverseMatrix.
// For a radius of 100 and an offset of 60, 0, c is 10000 - 3600 = 6400 and z is -80; the negative
// root is the side facing the viewer.
bool TSphericalPrj::XYToLL(Integer iX, Integer iY, Integer iIndex) {
  if (iIndex < 0 || iIndex >= GCANVASPOINTS) return false;
  Extended dx = Extended(iX) - Projection->XOrigin(), dy = Extended(iY) - Projection->YOrigin();
  Extended c = RadiusSquared - dx * dx - dy * dy;
  // Written as a negated test so that NaN is refused along with pixels outside the disc.
  if (!(c >= 0)) return false;
  Extended z = -sqrtl(c);
  Extended a = Row(InverseMatrix, 0, dx, dy, z), b = Row(InverseMatrix, 1, dx, dy, z), d = Row(InverseMatrix, 2, dx, dy, z);
  Integer lon, lat;
  if (!RoundToInteger(ArcTan2(a, d) * GU_FROMRADIANS, lon) || !RoundToInteger(ArcSin(b / EARTHRADIUS) * GU_FROMRADIANS, lat))
    return false;
  Slots()[iIndex] = TPoint{lon, lat};
  return true;
}

// Projects a whole point store into the slots and returns how many were filled, at most
// GCANVASPOINTS. Points that would land within a pixel of the last one written are dropped, so the
// count can be far below that of the store.
Integer TSphericalPrj::PointStoreToXY(TPointStore* points, Integer, bool bClosed) {
  TEarthProjectionView* view = Projection->View();
  bool keep = view && view->Cache3DPoints();
  PDynArrayRecord cache = points->Get3DPoints(keep);
  const auto* v = reinterpret_cast<const TPoint3D*>(cache->Items());
  Integer count = cache->Count, out = 0;
  Integer xo = Projection->XOrigin(), yo = Projection->YOrigin();
  bool back = Projection->RenderBackFace;
  TPoint* s = Slots();
  // A start value far from normal pixel offsets lets the first point pass the distance test.
  Extended lastX = 2147483647.0L, lastY = 2147483647.0L;
  for (Integer k = 0; k < count && out < GCANVASPOINTS; ++k) {
    Extended x = v[k].iWorldX, y = v[k].iWorldY, z = v[k].iWorldZ;
    Extended sx = Row(Matrix, 0, x, y, z), sy = Row(Matrix, 1, x, y, z);
    bool front = Row(Matrix, 2, x, y, z) <= 0;
    if (front == back) {
      // An open line just loses its hidden points. A closed shape needs them to keep its outline,
      // so they are pushed out to the rim: with a radius of 100, a hidden point at 30, 40 has h =
      // 50 and moves to 60, 80.
      if (!bClosed) continue;
      Extended h = Hypot(sx, sy);
      // A point exactly behind the centre has no direction to be pushed in, so it stays at the
      // centre.
      if (h > 0) {
        sx = sx * Radius / h;
        sy = sy * Radius / h;
      }
    }
    // The comparison is with the last point written, not the last one read, so a run of tiny steps
    // still yields a point once it adds up to more than a pixel.
    if (fabsl(sx - lastX) > 1 || fabsl(sy - lastY) > 1) {
      // A point that does not fit is skipped without advancing out, so the next one overwrites its
      // half-filled slot.
      if (!OffsetPixel(xo, sx, s[out].X) || !OffsetPixel(yo, sy, s[out].Y)) continue;
      ++out;
      lastX = sx;
      lastY = sy;
    }
  }
  // The array must be given back in the way that matches the flag passed to Get3DPoints.
  if (keep) DynArrayRelease(cache);
  else DynArrayFree(cache);
  return out;
}

TRect TSphericalPrj::ExtentsLL() {
  const Integer r = Integer(EARTHRADIUS);
  return TRect{-r, -r, r, r};
}

namespace {
// Converts a unit vector to longitude and latitude for the texture triangles. An arc tangent of pi
// would fall right on the seam, so one unit is taken off; a western triangle then forces the sign
// negative, which puts its seam corners on the western edge instead of the eastern one.
TPointLL UnitToLL(const TV3D& v, bool west) {
  Integer lon = 0, lat = 0;
  RoundToInteger(ArcTan2(v.X, v.Z) * GU_FROMRADIANS, lon);
  lon -= 1;
  if (west) lon = -Abs(lon);
  RoundToInteger(ArcSin(v.Y) * GU_FROMRADIANS, lat);
  return TPointLL{lon, lat, 0};
}

// The normalized sum lies on the sphere halfway along the arc: 1, 0, 0 and 0, 1, 0 give about
// 0.707, 0.707, 0. Opposite vectors would sum to zero, but the octahedron's edges span only a
// quarter turn.
TV3D MidUnit(const TV3D& a, const TV3D& b) {
  TV3D m = V3DAdd(a, b);
  V3DNormalize(m);
  return m;
}
}  // namespace

// Splits a triangle into four until depth runs out, then hands the leaves to the canvas. The west
// flag passes down unchanged, so the descendants of one octahedron face agree on the side of the
// seam.
void TSphericalPrj::Subdivide(const TV3D& a, const TV3D& b, const TV3D& c, Integer depth, bool west, TTextureData* texture) {
  TPointLL pa = UnitToLL(a, west), pb = UnitToLL(b, west), pc = UnitToLL(c, west);
  if (depth <= 0) {
    if (TProjectionCanvas* cv = CanvasOf(Projection)) cv->RenderTextureTriangle(pa, pb, pc, texture);
    return;
  }
  // Slots 0 to 2 serve as scratch space here and lose their contents. A triangle is dropped with
  // its descendants only when none of its corners is visible.
  bool va = PointLLToXY(pa, 0), vb = PointLLToXY(pb, 1), vc = PointLLToXY(pc, 2);
  if (!va && !vb && !vc) return;
  TV3D ab = MidUnit(a, b), ac = MidUnit(a, c), bc = MidUnit(b, c);
  // All four children list their corners in the opposite direction to the parent, so triangles of
  // the same depth under one face share one winding.
  Subdivide(a, ac, ab, depth - 1, west, texture);
  Subdivide(b, ab, bc, depth - 1, west, texture);
  Subdivide(c, bc, ac, depth - 1, west, texture);
  Subdivide(ab, ac, bc, depth - 1, west, texture);
}

void TSphericalPrj::PaintSurface() {
  if (TTextureData* texture = TextureOf(Projection)) {
    Extended sf = Projection->ScaleFactor();
    // Each level multiplies the triangles by four, so the eight faces become at most 512, 2048 or
    // 8192 leaves as the scale grows.
    Integer depth = sf <= 2e-7L ? 3 : sf <= 2e-6L ? 4 : 5;
    static const Integer tri[8][3][3] = {
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},    {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        {{0, -1, 0}, {0, 0, 1}, {1, 0, 0}},   {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, 1, 0}, {-1, 0, 0}, {0, 0, -1}},  {{0, 1, 0}, {0, 0, 1}, {-1, 0, 0}},
        {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}}};
    for (Integer t = 0; t < 8; ++t) {
      auto vec = [&](Integer k) { return V3D(tri[t][k][0], tri[t][k][1], tri[t][k][2]); };
      // The last four faces are those with x at or below 0, the western half.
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

// The last rotations are copied too, so the next change is measured from the source's state.
void TCartesianPrj::Assign(TPersistent* source) {
  if (auto* s = Cast<TCartesianPrj>(source)) {
    LastXRotation = s->LastXRotation;
    LastYRotation = s->LastYRotation;
    return;
  }
  inherited::Assign(source);
}

Integer TCartesianPrj::CentralMeridianEU() {
  Integer cm;
  RoundToInteger(Projection->CentralMeridian() * GU_DEGREE, cm);
  return cm;
}

// The longitude is taken relative to the central meridian and wrapped, so the map is cut opposite
// that meridian. With the meridian at 170 degrees, a point at -170 gives -340, which wraps to 20
// degrees right of the origin.
bool TCartesianPrj::PointLLToXY(const TPointLL& ptLL, Integer iIndex) {
  if (iIndex < 0 || iIndex >= GCANVASPOINTS) return false;
  bool visible = InExtents(ptLL.iLongX, ptLL.iLatY);
  Extended sf = Projection->ScaleFactor();
  Integer d = Mod180(WrapSub(ptLL.iLongX, CentralMeridianEU()));
  bool ok = PutXY(Slots()[iIndex], Projection->XOrigin(), Projection->YOrigin(), d * sf, ptLL.iLatY * sf);
  return visible && ok;
}

bool TCartesianPrj::XYToLL(Integer iX, Integer iY, Integer iIndex) {
  if (iIndex < 0 || iIndex >= GCANVASPOINTS) return false;
  Extended sf = Projection->ScaleFactor();
  Integer lon, lat;
  // The latitude is negated further down, and INT32_MIN has no positive counterpart, so it is
  // refused here.
  if (!RoundToInteger((Extended(iX) - Projection->XOrigin()) / sf + Projection->CentralMeridian() * GU_DEGREE, lon) ||
      !RoundToInteger((Extended(iY) - Projection->YOrigin()) / sf, lat) || lat == INT32_MIN)
    return false;
  lon = Mod180(lon);
  lat = -lat;
  if (!InExtents(lon, lat)) return false;
  Slots()[iIndex] = TPoint{lon, lat};
  return true;
}

// Projects a position through slot 0 and detects by a marker value whether anything was written,
// since a hidden point can still fill its slot. On failure slot 0 is restored and the output holds
// the marker, so callers must check the result; on success slot 0 keeps the new point.
bool TCartesianPrj::PanSlot(Integer longX, Integer latY, TPoint& slot) {
  TPoint& s = Slots()[0];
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

// A flat map cannot turn about the X or Y axis, so a rotation becomes a shift of the origin or of
// the central line, by the difference from the last rotation seen.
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
    LastXRotation = p->XRotation();
  } else if (prop == ppYRotation) {
    switch (p->YAxisChanges()) {
      case yaXOrigin:
        // The origin moves to where the point at minus the turn now lies. If 10 degrees span 50
        // pixels, the meridian is 0 and the origin is at 400, a turn of 10 degrees gives 350.
        if (PanSlot(WrapNeg(eu(p->YRotation() - LastYRotation)), WrapNeg(eu(p->XRotation())), slot)) p->SetIntegerProp(ppXOrigin, slot.X);
        break;
      case yaCentralMeridian:
        // With the last rotation 10, the new one 25 and the meridian at 170, the sum 185 wraps to
        // -175.
        p->SetFloatProp(ppCentralMeridian, Mod180Float(p->YRotation() - LastYRotation + p->CentralMeridian()));
        break;
      case yaNoAction: break;
    }
    // Updated even when no action is chosen; otherwise a later action would apply all the skipped
    // turns at once.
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

// Does not return after copying, so the inherited state is copied as well.
void TFlatCartesianPrj::Assign(TPersistent* source) {
  if (auto* s = Cast<TFlatCartesianPrj>(source)) {
    SinZ = s->SinZ;
    CosZ = s->CosZ;
  }
  inherited::Assign(source);
}

// The sine and cosine are refreshed on every property change, so both conversions can use them
// without checking their age.
void TFlatCartesianPrj::PropertyChanged(TProjectionProperty prop) {
  inherited::PropertyChanged(prop);
  Extended z = Projection->ZRotation() * DEG_TORADIANS;
  SinZ = sinl(z);
  CosZ = cosl(z);
}

bool TFlatCartesianPrj::PointLLToXY(const TPointLL& ptLL, Integer iIndex) {
  if (iIndex < 0 || iIndex >= GCANVASPOINTS) return false;
  bool visible = InExtents(ptLL.iLongX, ptLL.iLatY);
  Extended sf = Projection->ScaleFactor();
  Extended e = Mod180(WrapSub(ptLL.iLongX, CentralMeridianEU())), f = ptLL.iLatY;
  // The turn about Z happens in earth units, before scaling. At 90 degrees SinZ is 1 and CosZ 0,
  // so a point 10 units east lands 10 units above the origin.
  bool ok = PutXY(Slots()[iIndex], Projection->XOrigin(), Projection->YOrigin(), (e * CosZ - f * SinZ) * sf,
                  (e * SinZ + f * CosZ) * sf);
  return visible && ok;
}

bool TFlatCartesianPrj::XYToLL(Integer iX, Integer iY, Integer iIndex) {
  if (iIndex < 0 || iIndex >= GCANVASPOINTS) return false;
  Extended sf = Projection->ScaleFactor();
  Extended d = (Extended(iX) - Projection->XOrigin()) / sf, c = -(Extended(iY) - Projection->YOrigin()) / sf;
  Integer lon, lat;
  // The transposed rotation undoes the one in PointLLToXY. The row was negated beforehand, so the
  // latitude needs no sign change after rounding.
  if (!RoundToInteger(CosZ * d + SinZ * c + Projection->CentralMeridian() * GU_DEGREE, lon) ||
      !RoundToInteger(-SinZ * d + CosZ * c, lat))
    return false;
  lon = Mod180(lon);
  if (!InExtents(lon, lat)) return false;
  Slots()[iIndex] = TPoint{lon, lat};
  return true;
}

// ---- TMercatorPrj ----------------------------------------------------------------------------
TR_CLASS_IMPL(TMercatorPrj) {}

bool TMercatorPrj::PointLLToXY(const TPointLL& ptLL, Integer iIndex) {
  if (iIndex < 0 || iIndex >= GCANVASPOINTS) return false;
  bool visible = InExtents(ptLL.iLongX, ptLL.iLatY);
  // The clamp bounds the argument of the tangent and logarithm near the poles. Visibility was
  // decided on the unclamped latitude.
  Integer lat = std::clamp(ptLL.iLatY, -485999999, 485999999);
  Extended latRad = lat / Extended(GU_FROMRADIANS);
  // At 45 degrees the tangent of 67.5 degrees is 2.414 and its logarithm 0.881 radians, so the
  // point lies as high as 50.5 degrees would on the plate carree.
  Extended y = logl(tanl(QuarterPi + latRad / 2)) * GU_FROMRADIANS;
  Extended sf = Projection->ScaleFactor();
  Integer d = Mod180(WrapSub(ptLL.iLongX, CentralMeridianEU()));
  bool ok = PutXY(Slots()[iIndex], Projection->XOrigin(), Projection->YOrigin(), d * sf, y * sf);
  return visible && ok;
}

bool TMercatorPrj::XYToLL(Integer iX, Integer iY, Integer iIndex) {
  if (iIndex < 0 || iIndex >= GCANVASPOINTS) return false;
  Extended sf = Projection->ScaleFactor();
  Integer lon, lat;
  Extended t = (Extended(iY) - Projection->YOrigin()) / sf;
  if (!RoundToInteger((Extended(iX) - Projection->XOrigin()) / sf + Projection->CentralMeridian() * GU_DEGREE, lon) ||
      !RoundToInteger((2 * atanl(expl(-t / GU_FROMRADIANS)) - HalfPI) * GU_FROMRADIANS, lat))
    return false;
  lon = Mod180(lon);
  if (!InExtents(lon, lat)) return false;
  Slots()[iIndex] = TPoint{lon, lat};
  return true;
}
