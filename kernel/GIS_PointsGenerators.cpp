/*
 * Computes shape outlines in device pixels and stores them as geographic points. Generate projects
 * the object's centroid, works out the frame around it and calls the virtual GeneratePoints; each
 * override passes its corners to AddVertex, which converts them back and appends them. The frame
 * fields and the object, store and Earth pointers are shared state set by Generate, so
 * GeneratePoints must not be called before it.
 */
#include "GIS_PointsGenerators.h"

#include <cmath>
#include <limits>

#include "GIS_ClassesCanvas.h"
#include "GIS_EarthObjects.h"
#include "TypInfo.h"

TR_ENUM_INFO(TGArrowType, atLeft, atRight, atUp, atDown)

TR_CLASS_IMPL(TBasePointsGenerator) {
  // Each Default repeats the initial value of its field in the class; the two have to be changed
  // together.
  c.prop("ShapeUnit", &T::ShapeUnit, &T::SetShapeUnit).Default(euPixel);
  c.prop("ShapeSizeX", &T::ShapeSizeX, &T::SetShapeSizeX).Default(100);
  c.prop("ShapeSizeY", &T::ShapeSizeY, &T::SetShapeSizeY).Default(100);
  c.prop("MaxShapeSizeX", &T::MaxShapeSizeX, &T::SetMaxShapeSizeX).Default(0);
  c.prop("MaxShapeSizeY", &T::MaxShapeSizeY, &T::SetMaxShapeSizeY).Default(0);
}
TR_CLASS_IMPL(TOvalGenerator) {}
TR_CLASS_IMPL(TRectangleGenerator) {}
TR_CLASS_IMPL(TDiamondGenerator) {}
TR_CLASS_IMPL(TExagonGenerator) {}
TR_CLASS_IMPL(TRoundRectGenerator) { c.prop("RoundFactor", &T::RoundFactor, &T::SetRoundFactor).Default(12); }
TR_CLASS_IMPL(TArrowGenerator) {
  c.prop("ArrowType", &T::ArrowType, &T::SetArrowType).Default(atLeft);
  c.prop("FactorFat", &T::FactorFat, &T::SetFactorFat).Default(50);
  c.prop("FactorLong", &T::FactorLong, &T::SetFactorLong).Default(50);
  c.prop("FactorBalance", &T::FactorBalance, &T::SetFactorBalance).Default(50);
}

namespace {
constexpr long double kToRad = 3.141592653589793238462643383279502884L / 180;

Int64 Rnd(long double v) { return Round(v); }
Int64 SinOf(Integer degrees, Int64 r) { return Rnd(std::sin(degrees * kToRad) * r); }
Int64 CosOf(Integer degrees, Int64 r) { return Rnd(std::cos(degrees * kToRad) * r); }
}  // namespace

void TBasePointsGenerator::AddVertex(Int64 x, Int64 y) {
  constexpr Int64 lo = std::numeric_limits<Integer>::min(), hi = std::numeric_limits<Integer>::max();
  TPointLL p;
  // The range is tested before the casts, since a narrowed value could wrap round to a valid
  // pixel. A vertex without a geographic point is dropped, so an outline can have fewer points
  // than its shape has corners.
  if (x < lo || x > hi || y < lo || y > hi || !fEarth->MouseXYToLL(Integer(x), Integer(y), p)) return;
  fStore->Add(p);
}

void TBasePointsGenerator::Generate(TGeoDataObject* object, TPointStore* store, TEarthHost* earth) {
  if (!object || !store || !earth) return;
  fObject = object;
  fStore = store;
  fEarth = earth;
  TPoint pt;
  TEarthCanvas* c = earth->EarthCanvas();
  if (c && earth->Projection() && earth->Projection()->PointLLToXY(object->GetCentroid(), pt)) {
    fCenter = pt;
    // Gives half the size in device pixels. A maximum of 0 means no limit; otherwise it is scaled
    // from screen to canvas resolution, so 50 at 100 and 300 pixels per inch allows 150. Halving
    // drops the remainder: 101 gives 50, and the frame is then 100 wide.
    auto half = [c, this](Integer size, Integer maxSize) {
      Integer h = c->ScaleUnitsToDevice(size, fShapeUnit);
      if (maxSize != 0) {
        Integer limit = Integer(Round(Extended(maxSize) * c->CanvasPixelsPerInch / c->ScreenPixelsPerInch()));
        if (h > limit) h = limit;
      }
      return h / 2;
    };
    fHalfWidth = half(fShapeSizeX, fMaxShapeSizeX);
    fHalfHeight = half(fShapeSizeY, fMaxShapeSizeY);
  }
  // Cleared only after the centroid has been read, in case the centroid depends on these very
  // points.
  store->Clear();
  fLeft = WrapSub(fCenter.X, fHalfWidth);
  fRight = WrapAdd(fCenter.X, fHalfWidth);
  fTop = WrapSub(fCenter.Y, fHalfHeight);
  fBottom = WrapAdd(fCenter.Y, fHalfHeight);
  fWidth = WrapMul(2, fHalfWidth);
  fHeight = WrapMul(2, fHalfHeight);
  GeneratePoints();
  object->RedrawObject();
}

void TOvalGenerator::GeneratePoints() {
  Int64 a = (Int64(fRight) - fLeft) / 2, b = (Int64(fBottom) - fTop) / 2;
  // Starts at the bottom centre, as y grows downwards, and passes the right side at 90 degrees and
  // the top at 180. Step 360 repeats the first vertex and closes the outline.
  for (Integer i = 0; i <= 360; ++i) AddVertex(fLeft + a + SinOf(i, a), fTop + b + CosOf(i, b));
}

void TRectangleGenerator::GeneratePoints() {
  AddVertex(fLeft, fTop);
  AddVertex(fRight, fTop);
  AddVertex(fRight, fBottom);
  AddVertex(fLeft, fBottom);
  // The first corner again, to close the outline.
  AddVertex(fLeft, fTop);
}

void TDiamondGenerator::GeneratePoints() {
  Int64 cx = fCenter.X, cy = fCenter.Y, hx = fHalfWidth, hy = fHalfHeight;
  AddVertex(cx, cy - hy);
  AddVertex(cx + hx, cy);
  AddVertex(cx, cy + hy);
  AddVertex(cx - hx, cy);
  AddVertex(cx, cy - hy);
}

void TExagonGenerator::GeneratePoints() {
  // The flat top and bottom are half as wide as the frame: with hx 50 they run from cx - 25 to cx
  // + 25.
  Int64 cx = fCenter.X, cy = fCenter.Y, hx = fHalfWidth, hy = fHalfHeight, h2 = hx / 2;
  AddVertex(cx - hx, cy);
  AddVertex(cx - h2, cy - hy);
  AddVertex(cx + h2, cy - hy);
  AddVertex(cx + hx, cy);
  AddVertex(cx + h2, cy + hy);
  AddVertex(cx - h2, cy + hy);
  AddVertex(cx - hx, cy);
}

// Draws four arcs of the ellipse that fits the frame, centred on 45, 135, 225 and 315 degrees;
// straight sides arise between them. A factor of 12 covers 33 to 57 degrees, 25 vertices per
// corner. The limit of 44 in the setter keeps neighbouring arcs apart.
void TRoundRectGenerator::GeneratePoints() {
  Int64 a = (Int64(fRight) - fLeft) / 2, b = (Int64(fBottom) - fTop) / 2;
  for (Integer k = 0; k < 4; ++k)
    for (Integer t = 90 * k + 45 - fRoundFactor; t <= 90 * k + 45 + fRoundFactor; ++t)
      AddVertex(fLeft + a + SinOf(t, a), fTop + b + CosOf(t, b));
  // Closed on its first vertex as stored.
  if (fStore->Count() > 0) fStore->Add(fStore->AsLL(0));
}

// Lists seven corners from one end of the shaft round the tip and back. The closing side is not
// stored, unlike in the other shapes. The -1 keeps the far edge on the last pixel inside the
// frame.
void TArrowGenerator::GeneratePoints() {
  const Int64 L = fLeft, T = fTop, W = fWidth, H = fHeight;
  auto pct = [](Int64 size, Integer factor, Integer per) { return Rnd((long double)(size) * factor / per); };
  switch (fArrowType) {
    case atLeft:
    case atRight: {
      // Here f is the height of the axis, h half the shaft's thickness (hence 200) and l the
      // length of the head. For a 100 by 100 frame and factors of 50 they are 50, 25 and 50: the
      // shaft runs from 25 to 75 and the tip lies at 50.
      Int64 f = pct(H, fFactorBalance, 100), h = pct(H, fFactorFat, 200), l = pct(W, fFactorLong, 100);
      if (fArrowType == atLeft) {
        AddVertex(L + W - 1, T + f - h);
        AddVertex(L + l, T + f - h);
        AddVertex(L + l, T);
        AddVertex(L, T + f);
        AddVertex(L + l, T + H - 1);
        AddVertex(L + l, T + f + h);
        AddVertex(L + W - 1, T + f + h);
      } else {
        AddVertex(L, T + f - h);
        AddVertex(L + W - l - 1, T + f - h);
        AddVertex(L + W - l - 1, T);
        AddVertex(L + W - 1, T + f);
        AddVertex(L + W - l - 1, T + H - 1);
        AddVertex(L + W - l - 1, T + f + h);
        AddVertex(L, T + f + h);
      }
      break;
    }
    case atUp:
    case atDown: {
      // The same measures turned by 90 degrees: o places the axis across the width, t is half the
      // shaft and u the head's length along the height.
      Int64 o = pct(W, fFactorBalance, 100), t = pct(W, fFactorFat, 200), u = pct(H, fFactorLong, 100);
      if (fArrowType == atUp) {
        AddVertex(L + o - t, T + H - 1);
        AddVertex(L + o - t, T + u);
        AddVertex(L, T + u);
        AddVertex(L + o, T);
        AddVertex(L + W - 1, T + u);
        AddVertex(L + o + t, T + u);
        AddVertex(L + o + t, T + H - 1);
      } else {
        AddVertex(L + o - t, T);
        AddVertex(L + o - t, T + H - u - 1);
        AddVertex(L, T + H - u - 1);
        AddVertex(L + o, T + H - 1);
        AddVertex(L + W - 1, T + H - u - 1);
        AddVertex(L + o + t, T + H - u - 1);
        AddVertex(L + o + t, T);
      }
      break;
    }
  }
}

void GIS_PointsGenerators_Initialize() {
  for (TClass c : {TBasePointsGenerator::StaticClass(), TOvalGenerator::StaticClass(),
                   TRoundRectGenerator::StaticClass(), TRectangleGenerator::StaticClass(),
                   TDiamondGenerator::StaticClass(), TExagonGenerator::StaticClass(), TArrowGenerator::StaticClass()})
    terrova::GisRegisterClass(c);
}
