// GIS_Presenters: the point presenters (a symbol at every point of an object)
// and the poly presenters (point groups as lines or areas), in GDI and in
// antialiased 32-bit forms.
#pragma once

#include <memory>

#include "GIS_ClassesPresenters.h"

// Forward declarations are enough here because the header holds these types only through pointers;
// a source file that uses their members must include the full definitions.
class TEarthPen;
class TEarthPen32;
class TEarthBrush;
class TEarthBrush32;
class TEarthCanvas;
class TBitmap32;

// The base of every symbol presenter: sizes the symbol, projects each point
// and calls DrawShape with DrawCenterXY and the half sizes DrawOffectX/Y.
class TCustomDrawPresenter : public TEarthPresenter {
  // Needs a matching TR_CLASS_IMPL in a source file. The body of that macro publishes the
  // properties, which is where a subclass chooses between one size and separate X and Y sizes.
  TR_CLASS(TCustomDrawPresenter, TEarthPresenter)
  explicit TCustomDrawPresenter(TEarthPresenterStore* store, Integer id = 0);

  // Takes the position of one symbol, whereas DrawShape has no arguments and depends on the centre
  // and half sizes being set beforehand.
  virtual void RenderShape(const TPointLL& ptLL);
  // The empty body lets a subclass without a shape exist and draw nothing. An override takes its
  // geometry from the fields below and should not expect the geographic point.
  virtual void DrawShape() {}

  void RenderObject(TCustomEarth* earth, TEarthObject* obj, TEarthObjectStateSet state) override;
  bool LLInObject(TCustomEarth* earth, const TPointLL& ptLL, TEarthObject* obj, Integer tolerance) override;
  // The stream holds bare values without names, so ReadProperties must take them in exactly the
  // order and width written here. The same holds for each override further down.
  void WriteProperties(TEarthStreamWriter* writer) override;
  void ReadProperties(TEarthStreamReader* reader) override;
  void Assign(TPersistent* source) override;
  // A subclass that does not override this reports the same text, as the two pen-and-brush bases
  // and TPointPresenter do. It therefore cannot serve to tell the classes apart.
  AnsiString PrintableClassName() override { return "TPointPresenter"; }
  void LoadEnvironment(TGXML_Element* element) override;
  TGXML_Element* SaveEnvironment() override;

  TEarthUnitTypes ShapeUnit() const { return fShapeUnit; }
  void SetShapeUnit(TEarthUnitTypes u);
  // Reports the X size alone. With X at 30 and Y at 20 it returns 30, so a caller that needs both
  // must ask for ShapeSizeX and ShapeSizeY.
  Integer ShapeSize() const { return fShapeSizeX; }
  void SetShapeSize(Integer s);
  Integer ShapeSizeX() const { return fShapeSizeX; }
  void SetShapeSizeX(Integer s);
  Integer ShapeSizeY() const { return fShapeSizeY; }
  void SetShapeSizeY(Integer s);
  // As with ShapeSize, the single value is the X limit, even when the Y limit differs.
  Integer MaxPixelsSize() const { return fMaxPixelsSizeX; }
  void SetMaxPixelsSize(Integer s);
  Integer MaxPixelsSizeX() const { return fMaxPixelsSizeX; }
  void SetMaxPixelsSizeX(Integer s);
  Integer MaxPixelsSizeY() const { return fMaxPixelsSizeY; }
  void SetMaxPixelsSizeY(Integer s);
  // The three drawing getters describe the symbol being drawn at the moment, so their values are
  // of use inside DrawShape. They must stay public, because the shape unit reads them from a free
  // function template.
  TPoint DrawCenterXY() const { return fDrawCenterXY; }
  Integer DrawOffectX() const { return fDrawOffectX; }
  Integer DrawOffectY() const { return fDrawOffectY; }
  bool Selected() const { return fSelected; }

 protected:
  TEarthCanvas* Canvas() const;
  // Sine 0 and cosine 1 stand for an angle of zero: x * 1 - y * 0 leaves x as it was, so a symbol
  // is unturned until these are set.
  Extended fSymbolSin = 0, fSymbolCos = 1;
  TPoint fDrawCenterXY;
  // Half sizes, measured from the centre to each side: a centre X of 100 with an offset of 15
  // spans 85 to 115. At the initial 0 a shape shrinks to its centre.
  Integer fDrawOffectX = 0, fDrawOffectY = 0;
  bool fSelected = false;
  bool fShapeDrawn = false;
  TEarthUnitTypes fShapeUnit = euPixel;
  // Defaults for every subclass; one that needs another size assigns it in its constructor body,
  // as TDotPresenter does with 10.
  Integer fShapeSizeX = 30, fShapeSizeY = 30;
  Integer fMaxPixelsSizeX = 0, fMaxPixelsSizeY = 0;
};

// Adds a pen and a brush to the symbol base but no DrawShape, so by itself it still draws no
// shape. Concrete symbols derive from it and supply one.
class TCustomDrawBrushPresenter : public TCustomDrawPresenter {
  TR_CLASS(TCustomDrawBrushPresenter, TCustomDrawPresenter)
  explicit TCustomDrawBrushPresenter(TEarthPresenterStore* store, Integer id = 0);
  ~TCustomDrawBrushPresenter() override;
  void RenderObject(TCustomEarth* earth, TEarthObject* obj, TEarthObjectStateSet state) override;
  void WriteProperties(TEarthStreamWriter* writer) override;
  void ReadProperties(TEarthStreamReader* reader) override;
  void Assign(TPersistent* source) override;
  void LoadEnvironment(TGXML_Element* element) override;
  TGXML_Element* SaveEnvironment() override;
  // Hands out the presenter's own object. Changes made through the pointer take effect on the
  // presenter without passing through SetShapePen; the brush getter behaves alike.
  TEarthPen* ShapePen() const { return fShapePen; }
  void SetShapePen(TEarthPen* p);
  TEarthBrush* ShapeBrush() const { return fShapeBrush; }
  void SetShapeBrush(TEarthBrush* b);

 protected:
  // Neither pointer has an initialiser here, so the constructor must set both before any other
  // method reads them.
  TEarthPen* fShapePen;
  TEarthBrush* fShapeBrush;
};

// The 32-bit counterpart of TCustomDrawBrushPresenter, with pen and brush types of its own. The
// two classes are siblings, so code that handles both must test for each; a cast to one fails for
// the other.
class TCustomDrawBrush32Presenter : public TCustomDrawPresenter {
  TR_CLASS(TCustomDrawBrush32Presenter, TCustomDrawPresenter)
  explicit TCustomDrawBrush32Presenter(TEarthPresenterStore* store, Integer id = 0);
  ~TCustomDrawBrush32Presenter() override;
  void RenderObject(TCustomEarth* earth, TEarthObject* obj, TEarthObjectStateSet state) override;
  void WriteProperties(TEarthStreamWriter* writer) override;
  void ReadProperties(TEarthStreamReader* reader) override;
  void Assign(TPersistent* source) override;
  void LoadEnvironment(TGXML_Element* element) override;
  TGXML_Element* SaveEnvironment() override;
  TEarthPen32* ShapePen() const { return fShapePen; }
  void SetShapePen(TEarthPen32* p);
  TEarthBrush32* ShapeBrush() const { return fShapeBrush; }
  void SetShapeBrush(TEarthBrush32* b);

 protected:
  TEarthPen32* fShapePen;
  TEarthBrush32* fShapeBrush;
};

using TUserRenderObjectEvent =
    terrova::Delegate<void(TCustomEarth* Sender, TEarthObject* EarthObject, TEarthObjectStateSet State)>;
using TUserDrawShapeEvent = terrova::Delegate<void(TObject* Sender)>;

// Lets the host draw through events in place of a subclass. OnRenderObject works at the level of a
// whole object, OnDrawShape at the level of a single symbol.
class TUserDrawBrushPresenter : public TCustomDrawBrushPresenter {
  TR_CLASS(TUserDrawBrushPresenter, TCustomDrawBrushPresenter)
  explicit TUserDrawBrushPresenter(TEarthPresenterStore* store, Integer id = 0) : TCustomDrawBrushPresenter(store, id) {}
  void RenderObject(TCustomEarth* earth, TEarthObject* obj, TEarthObjectStateSet state) override;
  void DrawShape() override;
  TUserRenderObjectEvent OnRenderObject;
  // The handler receives only Sender, as a plain TObject. Position and half sizes are not passed,
  // so it has to fetch them from the presenter's getters while the symbol is being drawn.
  TUserDrawShapeEvent OnDrawShape;
};

// Same two events as TUserDrawBrushPresenter, over the 32-bit pen and brush.
class TUserDrawBrush32Presenter : public TCustomDrawBrush32Presenter {
  TR_CLASS(TUserDrawBrush32Presenter, TCustomDrawBrush32Presenter)
  explicit TUserDrawBrush32Presenter(TEarthPresenterStore* store, Integer id = 0)
      : TCustomDrawBrush32Presenter(store, id) {}
  void RenderObject(TCustomEarth* earth, TEarthObject* obj, TEarthObjectStateSet state) override;
  void DrawShape() override;
  TUserRenderObjectEvent OnRenderObject;
  TUserDrawShapeEvent OnDrawShape;
};

// Selects the symbol of a TPointPresenter at run time; the shape unit instead has one class for
// each symbol. A new value therefore needs handling inside TPointPresenter, not a new class.
TR_ENUM(TPointPresenterType, ppNone, ppFontSymbol, ppImage, ppDot, ppCircle, ppSquare, ppDiamond, ppTriangleUp,
        ppTriangleDown, ppTriangleLeft, ppTriangleRight)

class TPointPresenter : public TCustomDrawPresenter {
  // Pen, brush, font, symbol index and picture sit side by side in one object, and PointType tells
  // which symbol is wanted.
  TR_CLASS(TPointPresenter, TCustomDrawPresenter)
  explicit TPointPresenter(TEarthPresenterStore* store, Integer id = 0);
  // Has to be defined where TBitmap32 is complete, since destroying the unique_ptr deletes the
  // bitmap. An inline default here would not compile with the forward declaration alone.
  ~TPointPresenter() override;

  virtual AnsiString GetFullImageName();

  void RenderObject(TCustomEarth* earth, TEarthObject* obj, TEarthObjectStateSet state) override;
  void DrawShape() override;
  void WriteProperties(TEarthStreamWriter* writer) override;
  void ReadProperties(TEarthStreamReader* reader) override;
  void Assign(TPersistent* source) override;
  void LoadEnvironment(TGXML_Element* element) override;
  TGXML_Element* SaveEnvironment() override;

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
  // Returns a reference to the member, so a caller that wants the old name after SetImageName must
  // copy it first.
  const AnsiString& ImageName() const { return fImageName; }
  // Loads the picture; a missing or unreadable file keeps the name, loads
  // nothing and is reported to the host (MsgToIDE, kind 1).
  void SetImageName(const AnsiString& name);
  // The presenter keeps ownership. Callers must test for nil, must not delete the bitmap, and
  // should not hold the pointer across a change of image.
  TBitmap32* Picture() const { return fPicture.get(); }  // nil until loaded

 private:
  void LoadPicture(const AnsiString& fullName);
  TEarthPen* fPointPen;
  TEarthBrush* fPointBrush;
  TEarthFont* fPointFont;
  SmallInt fSymbolIndex = 0;
  // A new presenter starts as a circle rather than as ppNone.
  TPointPresenterType fPointType = ppCircle;
  std::unique_ptr<TBitmap32> fPicture;
  // A separate flag is needed because fPicture is nil both before the first attempt and after a
  // failed one.
  bool fPictureTried = false;  // a name read from a body loads on first draw
  AnsiString fImageName;
};

// ---- lines and areas -------------------------------------------------------------------------
class TBasePolyPresenter : public TEarthPresenter {
  // Common base of the GDI line and area presenters. Its variants differ through two small virtual
  // answers, ForceClosed and HasBrushRecord, while rendering and streaming are declared once here.
  TR_CLASS(TBasePolyPresenter, TEarthPresenter)
  explicit TBasePolyPresenter(TEarthPresenterStore* store, Integer id = 0);
  ~TBasePolyPresenter() override;

  void RenderObject(TCustomEarth* earth, TEarthObject* obj, TEarthObjectStateSet state) override;
  void WriteProperties(TEarthStreamWriter* writer) override;
  void ReadProperties(TEarthStreamReader* reader) override;
  void Assign(TPersistent* source) override;
  AnsiString PrintableClassName() override { return "TbasePolyPresenter"; }
  void LoadEnvironment(TGXML_Element* element) override;
  TGXML_Element* SaveEnvironment() override;

  // Presenters of class c or a descendant with equal attributes (nil matches any).
  static Integer FindMatch(TEarthPresenterStore* store, TEarthPen* pen, TEarthBrush* brush, TEarthFont* font);

  TEarthPen* PolyPen() const { return fPolyPen; }
  void SetPolyPen(TEarthPen* p);
  TEarthBrush* PolyBrush() const { return fPolyBrush; }
  void SetPolyBrush(TEarthBrush* b);

 protected:
  // Takes the class as an argument because a static method cannot know through which subclass it
  // was called.
  static Integer FindMatchOf(TClass c, TEarthPresenterStore* store, TEarthPen* pen, TEarthBrush* brush, TEarthFont* font);
  // Polygon and polyline presenters fix the object's Closed: 1 closed, 0 open, -1 as it is.
  virtual Integer ForceClosed() { return -1; }
  // Must give the same answer when a body is written and when it is read; otherwise every value
  // after the brush would be taken from the wrong place.
  virtual bool HasBrushRecord() { return true; }
  TEarthPen* fPolyPen;
  TEarthBrush* fPolyBrush;
};

class TPolyPresenter : public TBasePolyPresenter {
  TR_CLASS(TPolyPresenter, TBasePolyPresenter)
  explicit TPolyPresenter(TEarthPresenterStore* store, Integer id = 0);
  AnsiString PrintableClassName() override { return "TPolyPresenter"; }
  // Hides the base version, as static methods are not virtual. TPolygonPresenter and
  // TPolylinePresenter declare none, so a call through their names reaches the one in
  // TBasePolyPresenter.
  static Integer FindMatch(TEarthPresenterStore* store, TEarthPen* pen, TEarthBrush* brush, TEarthFont* font);
};

class TPolygonPresenter : public TBasePolyPresenter {
  TR_CLASS(TPolygonPresenter, TBasePolyPresenter)
  explicit TPolygonPresenter(TEarthPresenterStore* store, Integer id = 0);
  AnsiString PrintableClassName() override { return "TPolygonPresenter"; }

 protected:
  // An object whose own Closed is false is still treated as an area.
  Integer ForceClosed() override { return 1; }
};

class TPolylinePresenter : public TBasePolyPresenter {
  TR_CLASS(TPolylinePresenter, TBasePolyPresenter)
  explicit TPolylinePresenter(TEarthPresenterStore* store, Integer id = 0);
  AnsiString PrintableClassName() override { return "TPolylinePresenter"; }

 protected:
  // An object marked as closed is still treated as an open line, and with no area to fill the
  // class also leaves out the brush record.
  Integer ForceClosed() override { return 0; }
  bool HasBrushRecord() override { return false; }
};

// Derives straight from TEarthPresenter, not from TBasePolyPresenter, so a cast to the GDI base
// fails. The two virtual answers are repeated here and should keep the same meaning in both
// families.
class TPoly32Presenter : public TEarthPresenter {
  TR_CLASS(TPoly32Presenter, TEarthPresenter)
  explicit TPoly32Presenter(TEarthPresenterStore* store, Integer id = 0);
  ~TPoly32Presenter() override;

  void RenderObject(TCustomEarth* earth, TEarthObject* obj, TEarthObjectStateSet state) override;
  void WriteProperties(TEarthStreamWriter* writer) override;
  void ReadProperties(TEarthStreamReader* reader) override;
  void Assign(TPersistent* source) override;
  AnsiString PrintableClassName() override { return "TPoly32Presenter"; }
  void LoadEnvironment(TGXML_Element* element) override;
  TGXML_Element* SaveEnvironment() override;

  static Integer FindMatch(TEarthPresenterStore* store, TEarthPen32* pen, TEarthBrush32* brush, TEarthFont* font);

  TEarthPen32* PolyPen() const { return fPolyPen; }
  void SetPolyPen(TEarthPen32* p);
  TEarthBrush32* PolyBrush() const { return fPolyBrush; }
  void SetPolyBrush(TEarthBrush32* b);

 protected:
  // Uses the codes of TBasePolyPresenter::ForceClosed: the polygon subclass answers 1, the
  // polyline subclass 0, and -1 leaves the object's own state.
  virtual Integer ForceClosed() { return -1; }
  virtual bool HasBrushRecord() { return true; }
  TEarthPen32* fPolyPen;
  TEarthBrush32* fPolyBrush;
};

class TPolygon32Presenter : public TPoly32Presenter {
  TR_CLASS(TPolygon32Presenter, TPoly32Presenter)
  explicit TPolygon32Presenter(TEarthPresenterStore* store, Integer id = 0);
  AnsiString PrintableClassName() override { return "TPolygon32Presenter"; }

 protected:
  Integer ForceClosed() override { return 1; }
};

class TPolyline32Presenter : public TPoly32Presenter {
  TR_CLASS(TPolyline32Presenter, TPoly32Presenter)
  explicit TPolyline32Presenter(TEarthPresenterStore* store, Integer id = 0);
  AnsiString PrintableClassName() override { return "TPolyline32Presenter"; }

 protected:
  Integer ForceClosed() override { return 0; }
  // Keeps the body of a 32-bit polyline in step with that of the GDI polyline, which has no brush
  // record either.
  bool HasBrushRecord() override { return false; }
};

namespace terrova {
// A unit byte of a body (EReadError outside the enumeration).
TEarthUnitTypes ReadEarthUnit(TEarthStreamReader* reader);
// A picture file of any registered format into target; raises the platform's
// error for a file that cannot be read.
void LoadBitmap32File(TBitmap32* target, const AnsiString& fileName);
// Image names as view files keep them: relative to the Earth's data directory.
AnsiString ImageNameToElement(TCustomEarth* earth, const AnsiString& name, const AnsiString& fullName);
// The way back from ImageNameToElement. The result depends on the Earth passed in, so a stored
// relative name leads elsewhere under another data directory.
AnsiString ImageNameFromElement(TCustomEarth* earth, const AnsiString& stored);
}  // namespace terrova

// Registers the presenter classes of this unit (an entry of InitKernelForTerrova).
void GIS_Presenters_Initialize();
