/*
 * Draws objects as symbols at their points or as whole lines and polygons, and stores the
 * attributes they are drawn with. For symbols, RenderObject walks the points, and RenderShape
 * projects each one and sets fDrawCenterXY and the two offsets before it calls DrawShape, which
 * relies on them. The poly presenters pass all chains of an object to the canvas through
 * RenderChains. GDI and 32-bit variants share templates that are instantiated here. Stream fields
 * carry no names, so each ReadProperties must follow the order of its WriteProperties.
 */
#include "GIS_Presenters.h"

#include <algorithm>
#include <cmath>

#include "GIS_ClassesAttributes.h"
#include "GIS_ClassesCanvas.h"
#include "GIS_ClassesLayers.h"
#include "GIS_EarthObjects.h"
#include "GIS_KernelServices.h"
#include "RtlConsts.h"
#include "TypInfo.h"

namespace {
// What the GDI and the 32-bit forms of a presenter family publish alike.
template <class T> void PublishShapePenBrush(terrova::TClassBuilder<T>& c) {
  c.prop("ShapePen", &T::ShapePen, &T::SetShapePen);
  c.prop("ShapeBrush", &T::ShapeBrush, &T::SetShapeBrush);
}
template <class T> void PublishUserDraw(terrova::TClassBuilder<T>& c) {
  c.prop("OnRenderObject", &T::OnRenderObject);
  c.prop("OnDrawShape", &T::OnDrawShape);
}
template <class T> void PublishPolyPenBrush(terrova::TClassBuilder<T>& c) {
  c.prop("PolyPen", &T::PolyPen, &T::SetPolyPen);
  c.prop("PolyBrush", &T::PolyBrush, &T::SetPolyBrush);
}
}  // namespace

TR_CLASS_IMPL(TCustomDrawPresenter) {
  terrova::PublishRectSizes(c);
  c.prop("DrawOffectX", &T::DrawOffectX);
  c.prop("DrawOffectY", &T::DrawOffectY);
}
TR_CLASS_IMPL(TCustomDrawBrushPresenter) { PublishShapePenBrush(c); }
TR_CLASS_IMPL(TCustomDrawBrush32Presenter) { PublishShapePenBrush(c); }
TR_CLASS_IMPL(TUserDrawBrushPresenter) { PublishUserDraw(c); }
TR_CLASS_IMPL(TUserDrawBrush32Presenter) { PublishUserDraw(c); }
TR_CLASS_IMPL(TPointPresenter) {
  c.prop("PointType", &T::PointType, &T::SetPointType);
  c.prop("SymbolIndex", &T::SymbolIndex, &T::SetSymbolIndex);
  c.prop("ImageName", &T::ImageName, &T::SetImageName);
  c.prop("PointPen", &T::PointPen, &T::SetPointPen);
  c.prop("PointBrush", &T::PointBrush, &T::SetPointBrush);
  c.prop("PointFont", &T::PointFont, &T::SetPointFont);
  terrova::PublishSquareSizes(c);
}
TR_CLASS_IMPL(TBasePolyPresenter) { PublishPolyPenBrush(c); }
TR_CLASS_IMPL(TPolyPresenter) {}
TR_CLASS_IMPL(TPolygonPresenter) {}
TR_CLASS_IMPL(TPolylinePresenter) {}
TR_CLASS_IMPL(TPoly32Presenter) { PublishPolyPenBrush(c); }
TR_CLASS_IMPL(TPolygon32Presenter) {}
TR_CLASS_IMPL(TPolyline32Presenter) {}

namespace {

using TUpdate = terrova::TUpdateScope;

// Calls fn(point) for every point of every group of a vector object.
template <class F> void ForEachPoint(TEarthObject* obj, F fn) {
  // An object of another class has no points to visit, so fn is not called; RenderObject then
  // falls back to the centroid.
  auto* g = Cast<TGeoDataObject>(obj);
  if (!g) return;
  TGroupsStore* groups = g->PointsGroups();
  for (Integer i = 0; i < groups->Count(); ++i) {
    TPointStore* ps = groups->GroupOrNil(i);
    if (!ps) continue;
    // The pointer, count and stride are taken once per group, so fn must not add or remove points.
    // Points lie stride integers apart, and the third integer is read as a coordinate only when
    // the stride is 3.
    const Integer* p = ps->RawPoints();
    Integer n = ps->Count(), stride = ps->Stride();
    for (Integer k = 0; k < n; ++k, p += stride) fn(TPointLL{p[0], p[1], stride == 3 ? p[2] : 0});
  }
}

// Loads an attribute's element (the child name) when present.
void LoadChild(TGXML_Element* e, const char* name, TEarthAttribute* a) {
  if (TGXML_Element* c = XMLFindElement(e, name, 0)) a->LoadEnvironment(c);
}

// A null want matches anything, which lets callers of the FindMatch methods leave out the
// attributes they don't care about.
bool SameAttr(TEarthAttribute* want, TEarthAttribute* have) { return !want || want->Equals(have); }

}  // namespace

namespace terrova {
TEarthUnitTypes ReadEarthUnit(TEarthStreamReader* r) {
  Byte b = r->ReadByte();
  // The range is checked before the cast, so a damaged byte raises a read error and never becomes
  // an enum value outside the list.
  if (b > euPixel) throw EReadError(RtlConsts::SReadError);
  return TEarthUnitTypes(b);
}

void LoadBitmap32File(TBitmap32* target, const AnsiString& fileName) {
  // TPicture does the reading, so the formats it accepts are the ones a presenter can load. A
  // failure raises out of here, and the callers decide whether to report it.
  TPicture pic;
  pic.LoadFromFile(fileName);
  target->Assign(&pic);
}

AnsiString ImageNameToElement(TEarthHost* earth, const AnsiString& name, const AnsiString& fullName) {
  const AnsiString& dir = earth->DataDirectory();
  // The name goes out unchanged when there is no data directory or no name; otherwise the full
  // path is rewritten against the directory. ImageNameFromElement turns it back under the same two
  // conditions.
  return dir.empty() || name.empty() ? name : FixFilePath(fullName, dir);
}

AnsiString ImageNameFromElement(TEarthHost* earth, const AnsiString& stored) {
  const AnsiString& dir = earth->DataDirectory();
  return dir.empty() || stored.empty() ? stored : UnFixFilePath(stored, dir);
}
}  // namespace terrova

// ---- TCustomDrawPresenter -----------------------------------------------------------------------------
TCustomDrawPresenter::TCustomDrawPresenter(TEarthPresenterStore* store, Integer id) : TEarthPresenter(store, id) {
  fName = "PointPresenter";
}

TEarthCanvas* TCustomDrawPresenter::Canvas() const { return fEarth->EarthCanvas(); }

void TCustomDrawPresenter::SetShapeUnit(TEarthUnitTypes u) {
  if (terrova::StoreIfChanged(fShapeUnit, u)) RedrawObject();
}
void TCustomDrawPresenter::SetShapeSize(Integer s) {
  // Only X is compared. When X already equals s the call returns and a different Y survives, which
  // TPointPresenter's Assign and ReadProperties depend on after the base class has set both sizes.
  if (s == fShapeSizeX) return;
  fShapeSizeX = fShapeSizeY = s;
  RedrawObject();
}
void TCustomDrawPresenter::SetShapeSizeX(Integer s) { if (terrova::StoreIfChanged(fShapeSizeX, s)) RedrawObject(); }
void TCustomDrawPresenter::SetShapeSizeY(Integer s) { if (terrova::StoreIfChanged(fShapeSizeY, s)) RedrawObject(); }
void TCustomDrawPresenter::SetMaxPixelsSize(Integer s) {
  // Compares X alone, with the same effect on a separate Y limit as in SetShapeSize.
  if (s == fMaxPixelsSizeX) return;
  fMaxPixelsSizeX = fMaxPixelsSizeY = s;
  RedrawObject();
}
void TCustomDrawPresenter::SetMaxPixelsSizeX(Integer s) {
  if (terrova::StoreIfChanged(fMaxPixelsSizeX, s)) RedrawObject();
}
void TCustomDrawPresenter::SetMaxPixelsSizeY(Integer s) {
  if (terrova::StoreIfChanged(fMaxPixelsSizeY, s)) RedrawObject();
}

void TCustomDrawPresenter::RenderObject(TEarthHost*, TEarthObject* obj, TEarthObjectStateSet) {
  if (Updating() || !obj) return;
  // The selection is taken from the object, not from the state argument, and kept in a member
  // because DrawShape has no parameters.
  fSelected = obj->HasState(osSelected);
  fShapeDrawn = false;
  ForEachPoint(obj, [this](const TPointLL& p) { RenderShape(p); });
  // Draws one symbol at the centroid when the walk met no point, as for an object without point
  // groups.
  if (!fShapeDrawn) RenderShape(obj->GetCentroid());
  TEarthCanvas* c = Canvas();
  if (fSelected && c) {
    c->DefPen()->RenderAttribute(c, true);
    // The boxes use the offsets left by the last RenderShape call, so they must come after the
    // symbols. They are drawn at points only, not at a centroid used in their place.
    ForEachPoint(obj, [&](const TPointLL& p) { c->RenderBoxLL(p, fDrawOffectX, fDrawOffectY); });
  }
}

void TCustomDrawPresenter::RenderShape(const TPointLL& ptLL) {
  if (Updating()) return;
  // Set before the projection is tried: points that exist but cannot be projected still count, and
  // RenderObject does not fall back to the centroid for them.
  fShapeDrawn = true;
  TEarthCanvas* c = Canvas();
  TEarthProjection* prj = fEarth->Projection();
  if (!c || !prj || !prj->PointLLToXY(ptLL, fDrawCenterXY)) return;
  Integer ppi = c->CanvasPixelsPerInch, screen = c->TCustomEarthCanvas::ScreenPixelsPerInch();
  Integer dx = c->ScaleUnitsToDevice(fShapeSizeX, fShapeUnit);
  // The limit is in screen pixels and is scaled to the canvas: 32 at 96 pixels per inch becomes 32
  // * 300 / 96 = 100 on a canvas of 300. A limit of 0 means no limit.
  if (fMaxPixelsSizeX != 0) dx = std::min(dx, MulDiv(fMaxPixelsSizeX, ppi, screen));
  Integer dy = c->ScaleUnitsToDevice(fShapeSizeY, fShapeUnit);
  if (fMaxPixelsSizeY != 0) dy = std::min(dy, MulDiv(fMaxPixelsSizeY, ppi, screen));
  // Half sizes are whole numbers, so an odd size loses one unit: 25 gives 12, and a box 24 wide.
  fDrawOffectX = dx / 2;
  fDrawOffectY = dy / 2;
  DrawShape();
}

bool TCustomDrawPresenter::LLInObject(TEarthHost*, const TPointLL& ptLL, TEarthObject* obj, Integer) {
  if (!obj) return false;
  TEarthCanvas* c = Canvas();
  Extended sf = c ? c->ScaleFactor() : 1;
  auto half = [&](Integer size, Integer maxPixels) {
    // Without a canvas there is no scale to convert pixels with, so a size in euPixel is then
    // taken as earth units.
    Integer h = c ? c->EarthUnitsFrom(size, fShapeUnit) : ::EarthUnitsFrom(size, fShapeUnit == euPixel ? euEarthUnit : fShapeUnit);
    // Dividing by the scale factor turns the pixel limit into earth units: 32 pixels at a factor
    // of 0.5 are 64 units. The clamp keeps the quotient within Integer at very small factors, and
    // a factor of 0 skips the limit.
    if (maxPixels != 0 && sf != 0) h = std::min<Integer>(h, Integer(std::clamp<Extended>(Round(maxPixels / sf), 0, 2147483647)));
    return h / 2;
  };
  Integer hx = half(fShapeSizeX, fMaxPixelsSizeX), hy = half(fShapeSizeY, fMaxPixelsSizeY);
  auto near = [&](const TPointLL& p) {
    // The box starts one half size below the point on both axes and is two half sizes wide and
    // high. The wrapping helpers keep extreme coordinates from overflowing a signed integer, which
    // would be undefined in C++.
    return PointLLinMER(ptLL, MER(WrapSub(p.iLongX, hx), WrapSub(p.iLatY, hy), WrapAdd(hx, hx), WrapAdd(hy, hy)));
  };
  bool hit = false;
  // The walk cannot stop early, but once a point has hit, the box test is skipped for the others.
  // The centroid is tested as well, even for an object that has points.
  ForEachPoint(obj, [&](const TPointLL& p) { hit = hit || near(p); });
  return hit || near(obj->GetCentroid());
}

void TCustomDrawPresenter::Assign(TPersistent* source) {
  TEarthPresenter::Assign(source);
  if (auto* s = Cast<TCustomDrawPresenter>(source)) {
    // The fields are written directly, without the setters, so copying them asks for no redraw
    // here.
    fShapeUnit = s->fShapeUnit;
    fShapeSizeX = s->fShapeSizeX, fShapeSizeY = s->fShapeSizeY;
    fMaxPixelsSizeX = s->fMaxPixelsSizeX, fMaxPixelsSizeY = s->fMaxPixelsSizeY;
  }
}

void TCustomDrawPresenter::WriteProperties(TEarthStreamWriter* w) {
  TEarthPresenter::WriteProperties(w);
  w->WriteInteger(1);
  w->WriteByte(Byte(fShapeUnit));
  w->WriteInteger(fShapeSizeX);
  w->WriteInteger(fShapeSizeY);
  w->WriteInteger(fMaxPixelsSizeX);
  w->WriteInteger(fMaxPixelsSizeY);
}

void TCustomDrawPresenter::ReadProperties(TEarthStreamReader* r) {
  TEarthPresenter::ReadProperties(r);
  // The integer that WriteProperties puts ahead of the fields is read to move past it; its value
  // is not used.
  r->ReadInteger();
  SetShapeUnit(terrova::ReadEarthUnit(r));
  SetShapeSizeX(r->ReadInteger());
  SetShapeSizeY(r->ReadInteger());
  SetMaxPixelsSizeX(r->ReadInteger());
  SetMaxPixelsSizeY(r->ReadInteger());
}

void TCustomDrawPresenter::LoadEnvironment(TGXML_Element* e) {
  TEarthPresenter::LoadEnvironment(e);
  if (!e) return;
  fShapeUnit = StrToUnits(XMLReadString(e, "Unit", UnitsToStr(fShapeUnit)));
  // SetShapeSize also writes Y when X changes, so SizeY has to be read after it. An element with
  // SizeX 40 and no SizeY turns a 20 by 20 symbol into 40 by 40.
  SetShapeSize(XMLReadInteger(e, "SizeX", fShapeSizeX));
  fShapeSizeY = XMLReadInteger(e, "SizeY", fShapeSizeY);
  fMaxPixelsSizeX = XMLReadInteger(e, "MaxSizeX", fMaxPixelsSizeX);
  fMaxPixelsSizeY = XMLReadInteger(e, "MaxSizeY", fMaxPixelsSizeY);
}

TGXML_Element* TCustomDrawPresenter::SaveEnvironment() {
  TGXML_Element* e = TEarthPresenter::SaveEnvironment();
  e->AddAttribute("Unit", UnitsToStr(fShapeUnit));
  e->AddIntegerAttribute("SizeX", fShapeSizeX);
  e->AddIntegerAttribute("SizeY", fShapeSizeY);
  e->AddIntegerAttribute("MaxSizeX", fMaxPixelsSizeX);
  e->AddIntegerAttribute("MaxSizeY", fMaxPixelsSizeY);
  return e;
}

// ---- the pen and brush presenters ----------------------------------------------------------------------
namespace terrova {
template <class Self, class Base, class Pen, class Brush>
TPenBrushPresenter<Self, Base, Pen, Brush>::TPenBrushPresenter(TEarthPresenterStore* store, Integer id)
    : Base(store, id), fPen(new Pen(this)), fBrush(new Brush(this)) {}

template <class Self, class Base, class Pen, class Brush> TPenBrushPresenter<Self, Base, Pen, Brush>::~TPenBrushPresenter() {
  // The pen and brush were made in the constructor and belong to this presenter; the Assign
  // methods copy into them and never swap the pointers.
  delete fBrush;
  delete fPen;
}

template <class Self, class Base, class Pen, class Brush> void TPenBrushPresenter<Self, Base, Pen, Brush>::AssignPen(Pen* p) {
  if (p) fPen->Assign(p);
}

template <class Self, class Base, class Pen, class Brush>
void TPenBrushPresenter<Self, Base, Pen, Brush>::AssignBrush(Brush* b) {
  if (b) fBrush->Assign(b);
}

template <class Self, class Base, class Pen, class Brush>
void TPenBrushPresenter<Self, Base, Pen, Brush>::Assign(TPersistent* source) {
  Base::Assign(source);
  // A source outside the Self family still passes through Base::Assign, but its pen and brush are
  // not copied.
  if (Self* s = Cast<Self>(source)) {
    fPen->Assign(s->fPen);
    fBrush->Assign(s->fBrush);
  }
}

template <class Self, class Base, class Pen, class Brush>
void TPenBrushPresenter<Self, Base, Pen, Brush>::WritePenBrush(TEarthStreamWriter* w, bool withBrush) {
  fPen->WriteProperties(w);
  // The stream holds no mark for a missing brush, so reading must pass the same withBrush as
  // writing did, or the fields after it shift.
  if (withBrush) fBrush->WriteProperties(w);
}

template <class Self, class Base, class Pen, class Brush>
void TPenBrushPresenter<Self, Base, Pen, Brush>::ReadPenBrush(TEarthStreamReader* r, bool withBrush) {
  fPen->ReadProperties(r);
  if (withBrush) fBrush->ReadProperties(r);
}

template <class Self, class Base, class Pen, class Brush>
void TPenBrushPresenter<Self, Base, Pen, Brush>::LoadEnvironment(TGXML_Element* e) {
  Base::LoadEnvironment(e);
  if (!e) return;
  LoadChild(e, "Pen", fPen);
  LoadChild(e, "Brush", fBrush);
}

template <class Self, class Base, class Pen, class Brush>
TGXML_Element* TPenBrushPresenter<Self, Base, Pen, Brush>::SaveEnvironment() {
  TGXML_Element* e = Base::SaveEnvironment();
  e->AddElement("Pen", fPen->SaveEnvironment());
  e->AddElement("Brush", fBrush->SaveEnvironment());
  return e;
}

template <class Self, class Pen, class Brush>
void TShapeBrushPresenter<Self, Pen, Brush>::RenderObject(TEarthHost* earth, TEarthObject* obj,
                                                          TEarthObjectStateSet state) {
  if (this->Updating()) return;
  if (TEarthCanvas* c = this->Canvas()) {
    // Applied once before the walk, so the shapes of this object share them. The base class
    // applies DefPen after the last shape, for the selection boxes.
    this->fPen->RenderAttribute(c, false);
    this->fBrush->RenderAttribute(c, false);
  }
  TCustomDrawPresenter::RenderObject(earth, obj, state);
}

template <class Self, class Pen, class Brush> void TShapeBrushPresenter<Self, Pen, Brush>::WriteProperties(TEarthStreamWriter* w) {
  TCustomDrawPresenter::WriteProperties(w);
  w->WriteInteger(1);
  this->WritePenBrush(w, true);
}

template <class Self, class Pen, class Brush> void TShapeBrushPresenter<Self, Pen, Brush>::ReadProperties(TEarthStreamReader* r) {
  TCustomDrawPresenter::ReadProperties(r);
  r->ReadInteger();
  this->ReadPenBrush(r, true);
}

template <class Base>
void TUserDrawPresenter<Base>::RenderObject(TEarthHost* earth, TEarthObject* obj, TEarthObjectStateSet state) {
  // Both fields are set here because an OnRenderObject handler replaces the base method that would
  // otherwise set them. The test for null lets the handler receive a null object.
  this->fSelected = obj && obj->HasState(osSelected);
  this->fShapeDrawn = false;
  if (OnRenderObject) OnRenderObject(earth ? earth->EarthControl() : nullptr, obj, state);
  else Base::RenderObject(earth, obj, state);
}

template <class Base> void TUserDrawPresenter<Base>::DrawShape() {
  // Without a handler nothing is drawn at the point, though the selection boxes of the base class
  // still appear.
  if (OnDrawShape) OnDrawShape(this);
}

// The template bodies are in this source file, so other units can link only against the
// combinations listed here. A new pen and brush family needs its own lines.
template class TPenBrushPresenter<TCustomDrawBrushPresenter, TCustomDrawPresenter, TEarthPen, TEarthBrush>;
template class TPenBrushPresenter<TCustomDrawBrush32Presenter, TCustomDrawPresenter, TEarthPen32, TEarthBrush32>;
template class TShapeBrushPresenter<TCustomDrawBrushPresenter, TEarthPen, TEarthBrush>;
template class TShapeBrushPresenter<TCustomDrawBrush32Presenter, TEarthPen32, TEarthBrush32>;
template class TUserDrawPresenter<TCustomDrawBrushPresenter>;
template class TUserDrawPresenter<TCustomDrawBrush32Presenter>;
}  // namespace terrova

TCustomDrawBrushPresenter::TCustomDrawBrushPresenter(TEarthPresenterStore* store, Integer id) : TShapeBrushPresenter(store, id) {
  fBrush->Define(clWhite, gbsSolid);
}

// ---- TPointPresenter -----------------------------------------------------------------------------------------
TPointPresenter::TPointPresenter(TEarthPresenterStore* store, Integer id)
    : TCustomDrawPresenter(store, id),
      fPointPen(new TEarthPen(this)),
      fPointBrush(new TEarthBrush(this)),
      fPointFont(new TEarthFont(this)) {
  fPointBrush->Define(clWhite, gbsSolid);
}

TPointPresenter::~TPointPresenter() {
  delete fPointFont;
  delete fPointBrush;
  delete fPointPen;
}

void TPointPresenter::SetPointPen(TEarthPen* p) {
  if (p) fPointPen->Assign(p);
}
void TPointPresenter::SetPointBrush(TEarthBrush* b) {
  if (b) fPointBrush->Assign(b);
}
void TPointPresenter::SetPointFont(TEarthFont* f) {
  if (f) fPointFont->Assign(f);
}
void TPointPresenter::SetSymbolIndex(SmallInt i) {
  fSymbolIndex = i;
  RedrawObject();
}
void TPointPresenter::SetPointType(TPointPresenterType t) {
  fPointType = t;
  RedrawObject();
}

AnsiString TPointPresenter::GetFullImageName() { return ExpandLayerFileName(fImageName); }

void TPointPresenter::LoadPicture(const AnsiString& fullName) {
  // Marked before loading, so an image that fails is reported once and not tried again at each
  // draw.
  fPictureTried = true;
  fPicture.reset();
  try {
    auto b = std::make_unique<TBitmap32>();
    terrova::LoadBitmap32File(b.get(), fullName);
    // An empty bitmap is dropped, so a non-null fPicture has content and DrawShape can rely on the
    // pointer.
    if (!b->Empty()) fPicture = std::move(b);
  } catch (const Exception& e) {
    MsgToIDE(this, "Presenter \"" + fName + "\": the image \"" + fullName + "\" was not loaded: " + e.Message, MSG_KIND_ERROR);
  }
}

void TPointPresenter::SetImageName(const AnsiString& name) {
  // An empty name is ignored, so this setter cannot clear an image name.
  if (name.empty()) return;
  // GetFullImageName expands the member, so the name must be stored before it is called.
  fImageName = name;
  AnsiString full = GetFullImageName();
  fEarth->ResolveFilename(full, full);
  LoadPicture(full);
  // A relative name needs a folder to start from. When the owning layer has no file path, or there
  // is no layer, the name stays as it was given.
  if (TEarthLayer* l = OwningLayer(); l && !l->FilePath().empty()) fImageName = RelativeLayerFileName(full);
  RedrawObject();
}

void TPointPresenter::RenderObject(TEarthHost* earth, TEarthObject* obj, TEarthObjectStateSet state) {
  if (Updating()) return;
  if (TEarthCanvas* c = Canvas()) {
    fPointPen->RenderAttribute(c, false);
    fPointBrush->RenderAttribute(c, false);
  }
  // Loads on the first draw a name that came from a stream or from Assign; those store it without
  // opening the file.
  if (fPointType == ppImage && !fPictureTried && !fImageName.empty()) {
    AnsiString full = GetFullImageName();
    fEarth->ResolveFilename(full, full);
    LoadPicture(full);
  }
  TCustomDrawPresenter::RenderObject(earth, obj, state);
}

void TPointPresenter::DrawShape() {
  TEarthCanvas* c = Canvas();
  if (!c) return;
  // The symbols take their size from the X offset alone, so they are as high as wide; the image
  // case works out its own height.
  Integer cx = fDrawCenterXY.X, cy = fDrawCenterXY.Y, r = fDrawOffectX;
  auto polygon = [c](std::initializer_list<TPoint> pts) {
    // The corners go into the canvas's own point buffer, so no array is allocated for each symbol.
    TPoint* a = c->PointsA();
    Integer n = 0;
    for (const TPoint& p : pts) a[n++] = p;
    c->gDrawPolygon(a, n);
  };
  switch (fPointType) {
    case ppNone: break;
    case ppFontSymbol: {
      fPointFont->RenderAttribute(c, fSelected);
      // FontAngle counts tenths of a degree and turns the other way from the angle used here; the
      // integer division drops a part of a degree, so 455 gives -45.
      Integer degrees = -(fPointFont->FontAngle() / 10);
      Extended a = degrees * Extended(M_PI) / 180;
      fSymbolSin = std::sin(a);
      fSymbolCos = std::cos(a);
      if (degrees % 90 == 0) fSymbolSin = std::round(fSymbolSin), fSymbolCos = std::round(fSymbolCos);  // exact quarter turns
      // Only the low byte picks the character: an index of 321 gives 321 - 256 = 65, the letter A
      // in ASCII.
      AnsiString text(1, char(fSymbolIndex & 0xFF));
      TSize size{};
      c->gGetTextExtentPoint(text, 1, size);
      Integer hw = size.cx / 2, hh = size.cy / 2;
      // The half extent is rotated with the text, so that its centre and not its corner lands on
      // the point. For a text 12 by 20, an angle of 0 starts at cx - 6, cy - 10; a FontAngle of
      // 900 has sine -1 and cosine 0 and starts at cx - 10, cy + 6.
      c->gDrawTextOut(cx - Integer(std::trunc(hw * fSymbolCos - hh * fSymbolSin)),
                      cy - Integer(std::trunc(hw * fSymbolSin + hh * fSymbolCos)), text);
      break;
    }
    case ppImage:
      if (fPicture && fPicture->Width() > 0) {
        // The width fills the symbol and the height follows the picture's proportions: r = 10 with
        // a picture 40 by 20 gives a scale of 0.25, hh = 5 and a box 20 by 10.
        Extended scale = Extended(r) / fPicture->Width();
        Integer hh = Integer(Round(fPicture->Height() * scale));
        c->gStretchDrawBitMap32(fPicture.get(), Rect(cx - r, cy - hh, cx + r, cy + hh));
      }
      break;
    // A single pixel has no outline, so it takes its colour straight from the pen.
    case ppDot: c->gDrawPixel(cx, cy, fPointPen->PenColor()); break;
    case ppCircle: c->gDrawEllipse(cx - r, cy - r, cx + r, cy + r); break;
    case ppSquare: c->gDrawRectangle(cx - r, cy - r, cx + r, cy + r); break;
    case ppDiamond: polygon({{cx, cy - r}, {cx + r, cy}, {cx, cy + r}, {cx - r, cy}}); break;
    case ppTriangleUp: polygon({{cx + r, cy + r}, {cx, cy - r}, {cx - r, cy + r}}); break;
    case ppTriangleDown: polygon({{cx - r, cy - r}, {cx, cy + r}, {cx + r, cy - r}}); break;
    case ppTriangleLeft: polygon({{cx + r, cy + r}, {cx - r, cy}, {cx + r, cy - r}}); break;
    case ppTriangleRight: polygon({{cx - r, cy - r}, {cx + r, cy}, {cx - r, cy + r}}); break;
  }
}

Integer TPointPresenter::FindMatch(TEarthPresenterStore* store, TEarthPen* pen, TEarthBrush* brush, TEarthFont* pointFont,
                                   TEarthFont* titleFont, TPointPresenterType type, TEarthUnitTypes unit, Integer size,
                                   const AnsiString& imageName) {
  if (!store) return 0;
  for (Integer i = 0; i < store->Count(); ++i) {
    auto* p = Cast<TPointPresenter>(store->Presenters(i));
    // The first match in store order wins. Only the X size is compared, and imageName has to equal
    // the name as stored, which SetImageName may have made relative. A result of 0 stands for no
    // match.
    if (p && SameAttr(pen, p->fPointPen) && SameAttr(brush, p->fPointBrush) && SameAttr(pointFont, p->fPointFont) &&
        SameAttr(titleFont, p->fTitleFont) && p->fPointType == type && p->fShapeUnit == unit && p->fShapeSizeX == size &&
        p->fImageName == imageName)
      return p->PresenterID();
  }
  return 0;
}

void TPointPresenter::Assign(TPersistent* source) {
  TCustomDrawPresenter::Assign(source);
  auto* s = Cast<TPointPresenter>(source);
  if (!s) return;
  TUpdate u(this);
  SetPointType(s->fPointType);
  SetSymbolIndex(s->fSymbolIndex);
  // The base Assign has copied both sizes already, so these two calls find X equal and return
  // without flattening a separate Y.
  SetShapeSize(s->fShapeSizeX);
  SetMaxPixelsSize(s->fMaxPixelsSizeX);
  if (s->fImageName != fImageName) {
    if (s->fPicture || !s->fPictureTried) {
      fImageName = s->fImageName;
      fPictureTried = false;  // loads on first draw
      fPicture.reset();
    } else {
      fImageName = s->fImageName;  // the source could not load it either
    }
  }
  fPointPen->Assign(s->fPointPen);
  fPointBrush->Assign(s->fPointBrush);
  fPointFont->Assign(s->fPointFont);
}

void TPointPresenter::WriteProperties(TEarthStreamWriter* w) {
  TCustomDrawPresenter::WriteProperties(w);
  w->WriteInteger(1);
  w->WriteByte(Byte(fPointType));
  w->WriteByte(Byte(fShapeUnit));
  // A negative size announces the pixel limit; a size that is not positive
  // cannot, so it goes alone (the limit is in the body above).
  if (fMaxPixelsSizeX > 0 && fShapeSizeX > 0) {
    // A size of 20 with a limit of 8 is written as -20, 8. The reader sees the minus sign,
    // restores 20 and knows that a limit follows.
    w->WriteInteger(-fShapeSizeX);
    w->WriteInteger(fMaxPixelsSizeX);
  } else {
    w->WriteInteger(std::max(fShapeSizeX, 0));
  }
  w->WriteSmallInt(fSymbolIndex);
  w->WriteShortString(fImageName);
  fPointPen->WriteProperties(w);
  fPointBrush->WriteProperties(w);
  fPointFont->WriteProperties(w);
}

void TPointPresenter::ReadProperties(TEarthStreamReader* r) {
  TCustomDrawPresenter::ReadProperties(r);
  if (giFileVersion > TG_FILEVERSION1001) r->ReadInteger();
  Byte t = r->ReadByte();
  // ppTriangleRight is the highest type accepted; a larger byte raises before it can reach the
  // switch in DrawShape.
  if (t > ppTriangleRight) throw EReadError(RtlConsts::SReadError);
  SetPointType(TPointPresenterType(t));
  SetShapeUnit(terrova::ReadEarthUnit(r));
  Integer size = r->ReadInteger();
  if (size < 0) {
    // The lowest Integer has no positive counterpart, so it is replaced by the highest one and not
    // negated.
    SetShapeSize(size == -2147483647 - 1 ? 2147483647 : -size);
    SetMaxPixelsSize(r->ReadInteger());
  } else {
    SetShapeSize(size);
  }
  fSymbolIndex = r->ReadSmallInt();
  AnsiString name = r->ReadShortString();
  if (!name.empty()) {
    // Only the name is taken while reading; clearing the flag makes RenderObject load the file
    // when it is first needed. An empty name keeps the present name and picture.
    fImageName = name;
    fPictureTried = false;
    fPicture.reset();
  }
  fPointPen->ReadProperties(r);
  fPointBrush->ReadProperties(r);
  fPointFont->ReadProperties(r);
}

void TPointPresenter::LoadEnvironment(TGXML_Element* e) {
  TCustomDrawPresenter::LoadEnvironment(e);
  if (!e) return;
  // Unlike the stream, an element with a type out of range is clamped to the nearest valid one and
  // does not stop the load.
  fPointType = TPointPresenterType(std::clamp<Integer>(XMLReadInteger(e, "Type", fPointType), ppNone, ppTriangleRight));
  fShapeUnit = StrToUnits(XMLReadString(e, "Unit", UnitsToStr(fShapeUnit)));
  // Size comes after the base class has read SizeX and SizeY. When it is missing, the default
  // equals the present X and nothing changes; a different Size overwrites both.
  SetShapeSize(XMLReadInteger(e, "Size", fShapeSizeX));
  SetMaxPixelsSize(XMLReadInteger(e, "MaxSize", fMaxPixelsSizeX));
  fSymbolIndex = SmallInt(XMLReadInteger(e, "SymbolIndex", fSymbolIndex));
  AnsiString name = XMLReadString(e, "ImageName", "");
  // Unlike ReadProperties, this loads the file at once; LoadPicture reports a platform exception
  // from the load, and the attributes below are still read.
  if (!name.empty()) SetImageName(terrova::ImageNameFromElement(fEarth, name));
  LoadChild(e, "Pen", fPointPen);
  LoadChild(e, "Brush", fPointBrush);
  LoadChild(e, "Font", fPointFont);
}

TGXML_Element* TPointPresenter::SaveEnvironment() {
  // "Unit" stands once: the base element holds it already.
  TGXML_Element* e = TCustomDrawPresenter::SaveEnvironment();
  e->AddIntegerAttribute("Type", fPointType);
  e->AddIntegerAttribute("Size", fShapeSizeX);
  e->AddIntegerAttribute("MaxSize", fMaxPixelsSizeX);
  e->AddIntegerAttribute("SymbolIndex", fSymbolIndex);
  e->AddAttribute("ImageName", terrova::ImageNameToElement(fEarth, fImageName, GetFullImageName()));
  e->AddElement("Pen", fPointPen->SaveEnvironment());
  e->AddElement("Brush", fPointBrush->SaveEnvironment());
  e->AddElement("Font", fPointFont->SaveEnvironment());
  return e;
}

// ---- poly presenters -------------------------------------------------------------------------------------
namespace {
// The state a poly presenter draws with: the object's Closed fixed first when the class does.
TEarthObjectStateSet PolyState(TEarthObject* obj, TEarthObjectStateSet state, Integer force) {
  // A negative force leaves the object and the state alone, 1 closes both and 0 opens both. The
  // object keeps the new setting after the draw.
  if (force < 0) return state;
  obj->SetClosed(force == 1);
  return force == 1 ? TEarthObjectStateSet(state | OSS(osClosed)) : TEarthObjectStateSet(state & ~OSS(osClosed));
}
}  // namespace

namespace terrova {
template <class Self, class Pen, class Brush>
void TPolyPenBrushPresenter<Self, Pen, Brush>::RenderChains(TEarthObject* obj, TEarthObjectStateSet state, Integer style,
                                                            Integer (*penWidth)(TEarthCanvas*, Pen*)) {
  auto* g = Cast<TGeoDataObject>(obj);
  TEarthCanvas* c = this->fEarth->EarthCanvas();
  if (!g || !c) return;
  // This must precede the brush test below, because it may change what g->Closed() returns.
  state = PolyState(g, state, ForceClosed());
  // A selected object is drawn twice, first plain and then with the selected attributes on top;
  // others leave the loop after the first pass.
  for (bool selected : {false, true}) {
    if (selected && !HasState(state, osSelected)) break;
    this->fPen->RenderAttribute(c, selected);
    if (g->Closed()) this->fBrush->RenderAttribute(c, selected);
    // The width is asked for after the pen has been applied, since the 32-bit callback reads it
    // from the canvas and not from the pen.
    c->RenderChainStore(g->PointsGroups(), state, style, penWidth(c, this->fPen));
  }
}

template <class Self, class Pen, class Brush>
Integer TPolyPenBrushPresenter<Self, Pen, Brush>::FindMatchOf(TClass cls, TEarthPresenterStore* store, Pen* pen, Brush* brush,
                                                              TEarthFont* font) {
  if (!store) return 0;
  for (Integer i = 0; i < store->Count(); ++i) {
    TEarthPresenter* q = store->Presenters(i);
    // The class test is what makes the static_cast below valid, so cls must be Self or a class
    // derived from it.
    if (!q->InheritsFrom(cls)) continue;
    auto* p = static_cast<Self*>(q);
    if (SameAttr(pen, p->fPen) && SameAttr(brush, p->fBrush) && SameAttr(font, p->fTitleFont)) return p->PresenterID();
  }
  return 0;
}

template <class Self, class Pen, class Brush> void TPolyPenBrushPresenter<Self, Pen, Brush>::WriteProperties(TEarthStreamWriter* w) {
  TEarthPresenter::WriteProperties(w);
  w->WriteInteger(1);
  // HasBrushRecord decides whether a brush follows the pen; ReadProperties asks the same method,
  // so its answer must not differ between saving and loading.
  this->WritePenBrush(w, HasBrushRecord());
}

template <class Self, class Pen, class Brush> void TPolyPenBrushPresenter<Self, Pen, Brush>::ReadProperties(TEarthStreamReader* r) {
  TEarthPresenter::ReadProperties(r);
  if (giFileVersion > TG_FILEVERSION1001) r->ReadInteger();
  this->ReadPenBrush(r, HasBrushRecord());
}

template class TPenBrushPresenter<TBasePolyPresenter, TEarthPresenter, TEarthPen, TEarthBrush>;
template class TPenBrushPresenter<TPoly32Presenter, TEarthPresenter, TEarthPen32, TEarthBrush32>;
template class TPolyPenBrushPresenter<TBasePolyPresenter, TEarthPen, TEarthBrush>;
template class TPolyPenBrushPresenter<TPoly32Presenter, TEarthPen32, TEarthBrush32>;
}  // namespace terrova

TBasePolyPresenter::TBasePolyPresenter(TEarthPresenterStore* store, Integer id) : TPolyPenBrushPresenter(store, id) {
  fName = "BasePolyPresenter";
}
TPolyPresenter::TPolyPresenter(TEarthPresenterStore* store, Integer id) : TBasePolyPresenter(store, id) {
  fName = "PolyPresenter";
}
TPolygonPresenter::TPolygonPresenter(TEarthPresenterStore* store, Integer id)
    : TFixedClosedPresenter(store, id, "PolygonPresenter") {
  // Polygons start with a solid silver fill, set after the base constructors have created the
  // brush.
  fBrush->Define(clSilver, gbsSolid);
}

void TBasePolyPresenter::RenderObject(TEarthHost*, TEarthObject* obj, TEarthObjectStateSet state) {
  RenderChains(obj, state, 0, [](TEarthCanvas*, TEarthPen* pen) { return pen->DrawPenWidth(); });
}

Integer TBasePolyPresenter::FindMatch(TEarthPresenterStore* store, TEarthPen* pen, TEarthBrush* brush, TEarthFont* font) {
  return FindMatchOf(StaticClass(), store, pen, brush, font);
}
Integer TPolyPresenter::FindMatch(TEarthPresenterStore* store, TEarthPen* pen, TEarthBrush* brush, TEarthFont* font) {
  // Passing this class's own StaticClass narrows the search: a plain TBasePolyPresenter with equal
  // attributes is not returned, while classes derived from TPolyPresenter are.
  return FindMatchOf(StaticClass(), store, pen, brush, font);
}

TPoly32Presenter::TPoly32Presenter(TEarthPresenterStore* store, Integer id) : TPolyPenBrushPresenter(store, id) {
  fName = "Poly32Presenter";
}

void TPoly32Presenter::RenderObject(TEarthHost*, TEarthObject* obj, TEarthObjectStateSet state) {
  if (Updating()) return;
  // The 32-bit family passes style 1 to the canvas where the GDI family passes 0, and takes the
  // width from the canvas's PenWidth32.
  RenderChains(obj, state, 1, [](TEarthCanvas* c, TEarthPen32*) { return c->PenWidth32; });
}

Integer TPoly32Presenter::FindMatch(TEarthPresenterStore* store, TEarthPen32* pen, TEarthBrush32* brush, TEarthFont* font) {
  return FindMatchOf(StaticClass(), store, pen, brush, font);
}

void GIS_Presenters_Initialize() {
  // A presenter class added to this unit needs an entry in this list to be registered with the
  // others.
  for (TClass c : {TCustomDrawPresenter::StaticClass(), TCustomDrawBrushPresenter::StaticClass(),
                   TCustomDrawBrush32Presenter::StaticClass(), TUserDrawBrushPresenter::StaticClass(),
                   TUserDrawBrush32Presenter::StaticClass(), TPointPresenter::StaticClass(), TBasePolyPresenter::StaticClass(),
                   TPolyPresenter::StaticClass(), TPolygonPresenter::StaticClass(), TPolylinePresenter::StaticClass(),
                   TPoly32Presenter::StaticClass(), TPolygon32Presenter::StaticClass(), TPolyline32Presenter::StaticClass()})
    terrova::GisRegisterClass(c);
}
