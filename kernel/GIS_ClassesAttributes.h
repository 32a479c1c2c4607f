// GIS_Classes, drawing attributes: the pens, brushes and fonts of presenters
// and of the Earth canvas. Each keeps its settings in earth units, owns the
// platform object made from them and remakes it when the zoom changes a size
// given in geographic units or the canvas's colour adjustment changes.
#pragma once

#include "Bitmap32.h"
#include "GIS_ENVPersistent.h"
#include "Gdi.h"
#include "Graphics.h"

class TEarthCanvas;
class TEarthStreamReader;
class TEarthStreamWriter;

class TEarthAttribute : public TEarthENVPersistent {
  TR_CLASS(TEarthAttribute, TEarthENVPersistent)
  using CtorArg = TPersistent*;
  explicit TEarthAttribute(TPersistent* owner) : fOwner(owner) {}
  ~TEarthAttribute() override;

  virtual void CreateHandle() = 0;
  // Selects stock objects into the canvas (0: black pen, white brush, system
  // font; else that stock object), then deletes the handle.
  virtual void DestroyHandle(Integer stockObject);
  virtual bool Equals(TEarthAttribute* attr) = 0;
  virtual void RenderAttribute(TEarthCanvas* canvas, bool selected);
  virtual TEarthAttribute* Clone(TPersistent* owner);
  virtual void WriteProperties(TEarthStreamWriter* writer) = 0;
  virtual void ReadProperties(TEarthStreamReader* reader) = 0;

  void RedrawObject() override;

  HGDIOBJ AttributeHandle() const { return fHandle; }
  TEarthCanvas* RenderCanvas() const { return fCanvas; }
  TPersistent* Owner() const { return fOwner; }

 protected:
  // The projection's altitude of the render canvas (0 without one).
  Integer CanvasAltitude() const;
  Integer fAdjustCount = 0;
  HGDIOBJ fHandle = 0;
  TEarthCanvas* fCanvas = nullptr;
  TPersistent* fOwner;
};

// What every attribute class overrides: comparing, selecting into a canvas,
// streaming, copying and the view-file element.
#define GIS_EARTH_ATTRIBUTE_OVERRIDES                                 \
  bool Equals(TEarthAttribute* attr) override;                        \
  void RenderAttribute(TEarthCanvas* canvas, bool selected) override; \
  void WriteProperties(TEarthStreamWriter* writer) override;          \
  void ReadProperties(TEarthStreamReader* reader) override;           \
  void Assign(TPersistent* source) override;                          \
  void LoadEnvironment(TGXML_Element* element) override;              \
  TGXML_Element* SaveEnvironment() override;

namespace terrova {
// What the GDI pen and the 32-bit pen keep alike: the colour, the width in its
// unit, and the device width made from them at the altitude it was made for.
// Each setter calls the pen's Changed.
template <class Color> class TEarthPenValues : public TEarthAttribute {
 public:
  TEarthPenValues(TPersistent* owner, Color color) : TEarthAttribute(owner), fColor(color) {}

  Color PenColor() const { return fColor; }
  void SetPenColor(Color c) { fColor = c, Changed(); }
  Integer PenWidth() const { return fWidth; }
  void SetPenWidth(Integer w) { fWidth = w, Changed(); }
  TEarthUnitTypes PenUnit() const { return fUnit; }
  void SetPenUnit(TEarthUnitTypes u) { fUnit = u, Changed(); }
  Integer DrawPenWidth() const { return fDrawPenWidth; }

 protected:
  virtual void Changed() = 0;
  // A geographic width whose device width was made at another altitude.
  bool WidthStale() const { return fUnit != euPixel && CanvasAltitude() != fHandleAltitude; }
  Integer fHandleAltitude = 0;
  Color fColor;
  Integer fWidth = 1;
  TEarthUnitTypes fUnit = euPixel;
  Integer fDrawPenWidth = 0;
};
}  // namespace terrova

class TEarthPen : public terrova::TEarthPenValues<TColor> {
  TR_CLASS(TEarthPen, TEarthAttribute)
  explicit TEarthPen(TPersistent* owner) : TEarthPenValues(owner, clBlack) {}
  ~TEarthPen() override { DestroyHandle(0); }

  void CreateHandle() override;
  void DestroyHandle(Integer stockObject) override;
  GIS_EARTH_ATTRIBUTE_OVERRIDES

  void Define(TColor color, TPenStyle style, Integer width, TEarthUnitTypes unit);
  TPenStyle PenStyle() const { return fStyle; }
  void SetPenStyle(TPenStyle s);

 private:
  void Changed() override;
  HGDIOBJ fSelectedHandle = 0;  // the selection colour at this pen's width
  TPenStyle fStyle = psSolid;
};

// Values only: feeds the canvas's 32-bit drawing.
class TEarthPen32 : public terrova::TEarthPenValues<TColor32> {
  TR_CLASS(TEarthPen32, TEarthAttribute)
  explicit TEarthPen32(TPersistent* owner) : TEarthPenValues(owner, 0xFF3F3F3F) {}

  void CreateHandle() override;
  GIS_EARTH_ATTRIBUTE_OVERRIDES

  void Define(TColor32 color, Integer width, TEarthUnitTypes unit);

 private:
  void Changed() override;
};

class TEarthBrush : public TEarthAttribute {
  TR_CLASS(TEarthBrush, TEarthAttribute)
  explicit TEarthBrush(TPersistent* owner) : TEarthAttribute(owner) {}

  void CreateHandle() override;
  GIS_EARTH_ATTRIBUTE_OVERRIDES

  void Define(TColor color, TEarthBrushStyle style);
  TColor BrushColor() const { return fColor; }
  void SetBrushColor(TColor c);
  TColor BrushBkColor() const { return fBkColor; }
  void SetBrushBkColor(TColor c);
  TEarthBrushStyle BrushStyle() const { return fStyle; }
  void SetBrushStyle(TEarthBrushStyle s);

 private:
  void Changed();
  TColor fColor = clBlack;
  TEarthBrushStyle fStyle = gbsSolid;
  TColor fBkColor = clBlack;
};

// Values only; the pattern is owned.
class TEarthBrush32 : public TEarthAttribute {
  TR_CLASS(TEarthBrush32, TEarthAttribute)
  explicit TEarthBrush32(TPersistent* owner);
  ~TEarthBrush32() override;

  void CreateHandle() override {}
  GIS_EARTH_ATTRIBUTE_OVERRIDES

  void Define(TColor32 color) { fColor = color; }
  TColor32 BrushColor() const { return fColor; }
  void SetBrushColor(TColor32 c);
  TBitmap32* BrushPattern() const { return fPattern; }
  void SetBrushPattern(TBitmap32* b);  // nil empties the pattern

 private:
  void PatternChanged(TObject*) { RedrawObject(); }
  TColor32 fColor = 0x7FFFFFFF;
  TBitmap32* fPattern;
};

class TEarthFont : public TEarthAttribute {
  TR_CLASS(TEarthFont, TEarthAttribute)
  explicit TEarthFont(TPersistent* owner) : TEarthAttribute(owner) {}

  void CreateHandle() override;
  GIS_EARTH_ATTRIBUTE_OVERRIDES

  void Define(const AnsiString& name, TColor color, Integer size, TEarthUnitTypes unit, Integer angle, TFontStyles style);
  TEarthUnitTypes FontUnit() const { return fUnit; }
  void SetFontUnit(TEarthUnitTypes u);
  TColor FontColor() const { return fColor; }
  void SetFontColor(TColor c);
  Integer FontSize() const { return fSize; }
  void SetFontSize(Integer s);
  Integer FontAngle() const { return fAngle; }  // tenths of a degree
  void SetFontAngle(Integer a);
  TFontStyles FontStyle() const { return fStyle; }
  void SetFontStyle(TFontStyles s);
  const AnsiString& FontName() const { return fName; }
  void SetFontName(const AnsiString& n);

 private:
  void Changed();
  Integer fHandleAltitude = 0;
  TEarthUnitTypes fUnit = euPixel;
  TColor fColor = clBlack;
  Integer fSize = 9;
  Integer fAngle = 0;
  TFontStyles fStyle = 0;
  AnsiString fName = "Arial";
};

#undef GIS_EARTH_ATTRIBUTE_OVERRIDES

namespace terrova {
// The 8 x 8 pattern of a brush style 8..59 ("BRUSH_8" .. "BRUSH_59"): rows top
// to bottom, the most significant bit leftmost, 1 white and 0 black. Nil for
// any other style.
const Byte* EarthBrushPattern(Integer style);
}  // namespace terrova

// Registers the attribute classes (part of GIS_Classes_Initialize).
void GIS_ClassesAttributes_Initialize();
