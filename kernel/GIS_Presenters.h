// GIS_Presenters: the point presenters (a symbol at every point of an object)
// and the poly presenters (point groups as lines or areas), in GDI and in
// antialiased 32-bit forms.
#pragma once

#include <memory>

#include "GIS_ClassesPresenters.h"

class TEarthPen;
class TEarthPen32;
class TEarthBrush;
class TEarthBrush32;
class TEarthCanvas;
class TBitmap32;

// The base of every symbol presenter: sizes the symbol, projects each point
// and calls DrawShape with DrawCenterXY and the half sizes DrawOffectX/Y.
class TCustomDrawPresenter : public TEarthPresenter {
  TR_CLASS(TCustomDrawPresenter, TEarthPresenter)
  explicit TCustomDrawPresenter(TEarthPresenterStore* store, Integer id = 0);

  virtual void RenderShape(const TPointLL& ptLL);
  virtual void DrawShape() {}

  void RenderObject(TEarthHost* earth, TEarthObject* obj, TEarthObjectStateSet state) override;
  bool LLInObject(TEarthHost* earth, const TPointLL& ptLL, TEarthObject* obj, Integer tolerance) override;
  void WriteProperties(TEarthStreamWriter* writer) override;
  void ReadProperties(TEarthStreamReader* reader) override;
  AnsiString PrintableClassName() override { return "TPointPresenter"; }
  GIS_VIEW_FILE_OVERRIDES

  TEarthUnitTypes ShapeUnit() const { return fShapeUnit; }
  void SetShapeUnit(TEarthUnitTypes u);
  Integer ShapeSize() const { return fShapeSizeX; }
  void SetShapeSize(Integer s);
  Integer ShapeSizeX() const { return fShapeSizeX; }
  void SetShapeSizeX(Integer s);
  Integer ShapeSizeY() const { return fShapeSizeY; }
  void SetShapeSizeY(Integer s);
  Integer MaxPixelsSize() const { return fMaxPixelsSizeX; }
  void SetMaxPixelsSize(Integer s);
  Integer MaxPixelsSizeX() const { return fMaxPixelsSizeX; }
  void SetMaxPixelsSizeX(Integer s);
  Integer MaxPixelsSizeY() const { return fMaxPixelsSizeY; }
  void SetMaxPixelsSizeY(Integer s);
  TPoint DrawCenterXY() const { return fDrawCenterXY; }
  Integer DrawOffectX() const { return fDrawOffectX; }
  Integer DrawOffectY() const { return fDrawOffectY; }
  bool Selected() const { return fSelected; }

 protected:
  TEarthCanvas* Canvas() const;
  Extended fSymbolSin = 0, fSymbolCos = 1;
  TPoint fDrawCenterXY;
  Integer fDrawOffectX = 0, fDrawOffectY = 0;
  bool fSelected = false;
  bool fShapeDrawn = false;
  TEarthUnitTypes fShapeUnit = euPixel;
  Integer fShapeSizeX = 30, fShapeSizeY = 30;
  Integer fMaxPixelsSizeX = 0, fMaxPixelsSizeY = 0;
};

namespace terrova {
// The size groups symbol presenters publish: one size for square symbols, both
// for rectangular ones.
template <class T> void PublishSquareSizes(TClassBuilder<T>& c) {
  c.prop("ShapeSize", &T::ShapeSize, &T::SetShapeSize);
  c.prop("MaxPixelsSize", &T::MaxPixelsSize, &T::SetMaxPixelsSize);
}
template <class T> void PublishRectSizes(TClassBuilder<T>& c) {
  c.prop("ShapeSizeX", &T::ShapeSizeX, &T::SetShapeSizeX);
  c.prop("ShapeSizeY", &T::ShapeSizeY, &T::SetShapeSizeY);
  c.prop("MaxPixelsSizeX", &T::MaxPixelsSizeX, &T::SetMaxPixelsSizeX);
  c.prop("MaxPixelsSizeY", &T::MaxPixelsSizeY, &T::SetMaxPixelsSizeY);
}
}  // namespace terrova

using TUserRenderObjectEvent =
    terrova::Delegate<void(TCustomEarth* Sender, TEarthObject* EarthObject, TEarthObjectStateSet State)>;
using TUserDrawShapeEvent = terrova::Delegate<void(TObject* Sender)>;

namespace terrova {
// A presenter that owns one pen and one brush: it makes them, copies them from
// a presenter of its own class (Self) and keeps them in view files as the
// elements "Pen" and "Brush".
template <class Self, class Base, class Pen, class Brush> class TPenBrushPresenter : public Base {
 public:
  TPenBrushPresenter(TEarthPresenterStore* store, Integer id);
  ~TPenBrushPresenter() override;
  GIS_VIEW_FILE_OVERRIDES

 protected:
  void AssignPen(Pen* p);  // nil keeps the pen
  void AssignBrush(Brush* b);
  void WritePenBrush(TEarthStreamWriter* writer, bool withBrush);
  void ReadPenBrush(TEarthStreamReader* reader, bool withBrush);
  Pen* fPen;
  Brush* fBrush;
};

// A symbol presenter that draws with its shape pen and brush.
template <class Self, class Pen, class Brush>
class TShapeBrushPresenter : public TPenBrushPresenter<Self, TCustomDrawPresenter, Pen, Brush> {
 public:
  using TPenBrushPresenter<Self, TCustomDrawPresenter, Pen, Brush>::TPenBrushPresenter;
  void RenderObject(TEarthHost* earth, TEarthObject* obj, TEarthObjectStateSet state) override;
  void WriteProperties(TEarthStreamWriter* writer) override;
  void ReadProperties(TEarthStreamReader* reader) override;
  Pen* ShapePen() const { return this->fPen; }
  void SetShapePen(Pen* p) { this->AssignPen(p); }
  Brush* ShapeBrush() const { return this->fBrush; }
  void SetShapeBrush(Brush* b) { this->AssignBrush(b); }
};

// A symbol presenter whose host draws: OnRenderObject in place of the whole
// object, OnDrawShape for each symbol.
template <class Base> class TUserDrawPresenter : public Base {
 public:
  using Base::Base;
  void RenderObject(TEarthHost* earth, TEarthObject* obj, TEarthObjectStateSet state) override;
  void DrawShape() override;
  TUserRenderObjectEvent OnRenderObject;
  TUserDrawShapeEvent OnDrawShape;
};
}  // namespace terrova

class TCustomDrawBrushPresenter
    : public terrova::TShapeBrushPresenter<TCustomDrawBrushPresenter, TEarthPen, TEarthBrush> {
  TR_CLASS(TCustomDrawBrushPresenter, TShapeBrushPresenter)
  explicit TCustomDrawBrushPresenter(TEarthPresenterStore* store, Integer id = 0);
};

class TCustomDrawBrush32Presenter
    : public terrova::TShapeBrushPresenter<TCustomDrawBrush32Presenter, TEarthPen32, TEarthBrush32> {
  TR_CLASS(TCustomDrawBrush32Presenter, TShapeBrushPresenter)
  explicit TCustomDrawBrush32Presenter(TEarthPresenterStore* store, Integer id = 0) : TShapeBrushPresenter(store, id) {}
};

class TUserDrawBrushPresenter : public terrova::TUserDrawPresenter<TCustomDrawBrushPresenter> {
  TR_CLASS(TUserDrawBrushPresenter, TUserDrawPresenter)
  using TUserDrawPresenter::TUserDrawPresenter;
};

class TUserDrawBrush32Presenter : public terrova::TUserDrawPresenter<TCustomDrawBrush32Presenter> {
  TR_CLASS(TUserDrawBrush32Presenter, TUserDrawPresenter)
  using TUserDrawPresenter::TUserDrawPresenter;
};

TR_ENUM(TPointPresenterType, ppNone, ppFontSymbol, ppImage, ppDot, ppCircle, ppSquare, ppDiamond, ppTriangleUp,
        ppTriangleDown, ppTriangleLeft, ppTriangleRight)

class TPointPresenter : public TCustomDrawPresenter {
  TR_CLASS(TPointPresenter, TCustomDrawPresenter)
  explicit TPointPresenter(TEarthPresenterStore* store, Integer id = 0);
  ~TPointPresenter() override;

  virtual AnsiString GetFullImageName();

  void RenderObject(TEarthHost* earth, TEarthObject* obj, TEarthObjectStateSet state) override;
  void DrawShape() override;
  void WriteProperties(TEarthStreamWriter* writer) override;
  void ReadProperties(TEarthStreamReader* reader) override;
  GIS_VIEW_FILE_OVERRIDES

  // The id of the first point presenter of store that matches; nil attributes match any.
  static Integer FindMatch(TEarthPresenterStore* store, TEarthPen* pen, TEarthBrush* brush, TEarthFont* pointFont,
                           TEarthFont* titleFont, TPointPresenterType type, TEarthUnitTypes unit, Integer size,
                           const AnsiString& imageName);

  TEarthPen* PointPen() const { return fPointPen; }
  void SetPointPen(TEarthPen* p);
  TEarthBrush* PointBrush() const { return fPointBrush; }
  void SetPointBrush(TEarthBrush* b);
  TEarthFont* PointFont() const { return fPointFont; }
  void SetPointFont(TEarthFont* f);
  SmallInt SymbolIndex() const { return fSymbolIndex; }
  void SetSymbolIndex(SmallInt i);
  TPointPresenterType PointType() const { return fPointType; }
  void SetPointType(TPointPresenterType t);
  const AnsiString& ImageName() const { return fImageName; }
  // Loads the picture; a missing or unreadable file keeps the name, loads
  // nothing and is reported to the host (MsgToIDE, kind 1).
  void SetImageName(const AnsiString& name);
  TBitmap32* Picture() const { return fPicture.get(); }  // nil until loaded

 private:
  void LoadPicture(const AnsiString& fullName);
  TEarthPen* fPointPen;
  TEarthBrush* fPointBrush;
  TEarthFont* fPointFont;
  SmallInt fSymbolIndex = 0;
  TPointPresenterType fPointType = ppCircle;
  std::unique_ptr<TBitmap32> fPicture;
  bool fPictureTried = false;  // a name read from a body loads on first draw
  AnsiString fImageName;
};

// ---- lines and areas -------------------------------------------------------------------------
namespace terrova {
// A presenter of lines and areas: draws the object's chains with its pen and,
// when closed, its brush. Polygon and polyline classes fix the object's Closed.
template <class Self, class Pen, class Brush>
class TPolyPenBrushPresenter : public TPenBrushPresenter<Self, TEarthPresenter, Pen, Brush> {
 public:
  using TPenBrushPresenter<Self, TEarthPresenter, Pen, Brush>::TPenBrushPresenter;
  void WriteProperties(TEarthStreamWriter* writer) override;
  void ReadProperties(TEarthStreamReader* reader) override;
  Pen* PolyPen() const { return this->fPen; }
  void SetPolyPen(Pen* p) { this->AssignPen(p); }
  Brush* PolyBrush() const { return this->fBrush; }
  void SetPolyBrush(Brush* b) { this->AssignBrush(b); }

 protected:
  // Presenters of class c or a descendant with equal attributes (nil matches any).
  static Integer FindMatchOf(TClass c, TEarthPresenterStore* store, Pen* pen, Brush* brush, TEarthFont* font);
  // Draws the chains in the given canvas style (0 GDI, 1 32-bit), again in the
  // selection colours when selected; penWidth gives the width the style draws with.
  void RenderChains(TEarthObject* obj, TEarthObjectStateSet state, Integer style, Integer (*penWidth)(TEarthCanvas*, Pen*));
  // 1 closed, 0 open, -1 as the object is.
  virtual Integer ForceClosed() { return -1; }
  virtual bool HasBrushRecord() { return true; }
};
}  // namespace terrova

class TBasePolyPresenter : public terrova::TPolyPenBrushPresenter<TBasePolyPresenter, TEarthPen, TEarthBrush> {
  TR_CLASS(TBasePolyPresenter, TPolyPenBrushPresenter)
  explicit TBasePolyPresenter(TEarthPresenterStore* store, Integer id = 0);
  void RenderObject(TEarthHost* earth, TEarthObject* obj, TEarthObjectStateSet state) override;
  AnsiString PrintableClassName() override { return "TbasePolyPresenter"; }
  static Integer FindMatch(TEarthPresenterStore* store, TEarthPen* pen, TEarthBrush* brush, TEarthFont* font);
};

class TPolyPresenter : public TBasePolyPresenter {
  TR_CLASS(TPolyPresenter, TBasePolyPresenter)
  explicit TPolyPresenter(TEarthPresenterStore* store, Integer id = 0);
  AnsiString PrintableClassName() override { return "TPolyPresenter"; }
  static Integer FindMatch(TEarthPresenterStore* store, TEarthPen* pen, TEarthBrush* brush, TEarthFont* font);
};

namespace terrova {
// The polygon (Closed: fixed closed) and the polyline (fixed open, no brush
// record) forms of a poly presenter class, named name.
template <class Base, bool Closed> class TFixedClosedPresenter : public Base {
 public:
  TFixedClosedPresenter(TEarthPresenterStore* store, Integer id, const char* name) : Base(store, id) { this->fName = name; }
  AnsiString PrintableClassName() override { return this->ClassName(); }

 protected:
  Integer ForceClosed() override { return Closed ? 1 : 0; }
  bool HasBrushRecord() override { return Closed; }
};
}  // namespace terrova

class TPolygonPresenter : public terrova::TFixedClosedPresenter<TBasePolyPresenter, true> {
  TR_CLASS(TPolygonPresenter, TFixedClosedPresenter)
  explicit TPolygonPresenter(TEarthPresenterStore* store, Integer id = 0);
};

class TPolylinePresenter : public terrova::TFixedClosedPresenter<TBasePolyPresenter, false> {
  TR_CLASS(TPolylinePresenter, TFixedClosedPresenter)
  explicit TPolylinePresenter(TEarthPresenterStore* store, Integer id = 0)
      : TFixedClosedPresenter(store, id, "PolylinePresenter") {}
};

class TPoly32Presenter : public terrova::TPolyPenBrushPresenter<TPoly32Presenter, TEarthPen32, TEarthBrush32> {
  TR_CLASS(TPoly32Presenter, TPolyPenBrushPresenter)
  explicit TPoly32Presenter(TEarthPresenterStore* store, Integer id = 0);
  void RenderObject(TEarthHost* earth, TEarthObject* obj, TEarthObjectStateSet state) override;
  static Integer FindMatch(TEarthPresenterStore* store, TEarthPen32* pen, TEarthBrush32* brush, TEarthFont* font);
};

class TPolygon32Presenter : public terrova::TFixedClosedPresenter<TPoly32Presenter, true> {
  TR_CLASS(TPolygon32Presenter, TFixedClosedPresenter)
  explicit TPolygon32Presenter(TEarthPresenterStore* store, Integer id = 0)
      : TFixedClosedPresenter(store, id, "Polygon32Presenter") {}
};

class TPolyline32Presenter : public terrova::TFixedClosedPresenter<TPoly32Presenter, false> {
  TR_CLASS(TPolyline32Presenter, TFixedClosedPresenter)
  explicit TPolyline32Presenter(TEarthPresenterStore* store, Integer id = 0)
      : TFixedClosedPresenter(store, id, "Polyline32Presenter") {}
};

namespace terrova {
// A unit byte of a body (EReadError outside the enumeration).
TEarthUnitTypes ReadEarthUnit(TEarthStreamReader* reader);
// A picture file of any registered format into target; raises the platform's
// error for a file that cannot be read.
void LoadBitmap32File(TBitmap32* target, const AnsiString& fileName);
// Image names as view files keep them: relative to the Earth's data directory.
AnsiString ImageNameToElement(TEarthHost* earth, const AnsiString& name, const AnsiString& fullName);
AnsiString ImageNameFromElement(TEarthHost* earth, const AnsiString& stored);
}  // namespace terrova

// Registers the presenter classes of this unit (an entry of InitKernelForTerrova).
void GIS_Presenters_Initialize();
