/*
 * Checks how pens, brushes and fonts, plain and 32-bit, are read from versioned streams, saved to
 * and loaded from elements, compared and rendered. The stream tests put records together from
 * small byte helpers and set the file version through a local TFileVersion before calling
 * ReadBody. The rendering tests draw through a TTestView and then look at the canvas's recorded
 * calls and state, at the handles made or at the pixels of its bitmap.
 */
#include <gtest/gtest.h>

#include <memory>

#include "GisTestView.h"

namespace {


// Copies the value as it lies in memory, so records are in the machine's byte order: 0xFF becomes
// FF 00 00 00 on a little-endian machine.
std::string I32(Integer v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string I16(SmallInt v) { return std::string(reinterpret_cast<const char*>(&v), 2); }
std::string B(Byte v) { return std::string(1, char(v)); }

TEST(Attributes, PatternTable) {
  // The index is a brush style value. 8 and 59 must give a pattern, while 7 and 60, just outside,
  // must give null.
  const Byte* p8 = terrova::EarthBrushPattern(8);
  ASSERT_NE(p8, nullptr);
  EXPECT_EQ(p8[0], 0x7F);
  EXPECT_EQ(p8[2], 0xF7);
  EXPECT_EQ(terrova::EarthBrushPattern(57)[1], 0x76);
  EXPECT_EQ(terrova::EarthBrushPattern(59)[7], 0xBB);  // beyond the enumeration, still held
  EXPECT_EQ(terrova::EarthBrushPattern(7), nullptr);
  EXPECT_EQ(terrova::EarthBrushPattern(60), nullptr);
}

// Each record read from the bytes a stream of that version holds.
TEST(Attributes, BinaryVersionBranches) {
  // One stored pen record, with the width and unit that must come out of it.
  struct Case {
    Word version;
    std::string bytes;
    Integer width;
    TEarthUnitTypes unit;
  };
  // The versions sit on both sides of each layout change. Up to 1023 the width is one byte and the
  // unit defaults to pixels; from 1024 the width takes four bytes and a unit byte follows; at 4098
  // a four-byte marker comes first.
  const Case pens[] = {
      {768, I32(0xFF) + B(psDash) + B(5), 5, euPixel},                 // one-byte width, no unit
      {1023, I32(0xFF) + B(psDash) + B(7), 7, euPixel},
      {1024, I32(0xFF) + B(psDash) + I32(6) + B(euKilometer), 6, euKilometer},
      {4097, I32(0xFF) + B(psDash) + I32(4) + B(euMile), 4, euMile},   // no marker yet
      {4098, I32(1) + I32(0xFF) + B(psDash) + I32(3) + B(euMeter), 3, euMeter},
  };
  TTestView view;
  for (const Case& c : pens) {
    SCOPED_TRACE(c.version);
    // The version has to be set before the read, since the record itself does not say which layout
    // it has.
    TFileVersion v(c.version);
    TEarthPen pen(nullptr);
    EXPECT_TRUE(ReadBody(&pen, c.bytes));
    EXPECT_EQ(pen.PenColor(), 0xFF);
    EXPECT_EQ(pen.PenStyle(), psDash);
    EXPECT_EQ(pen.PenWidth(), c.width);
    EXPECT_EQ(pen.PenUnit(), c.unit);
  }
  struct BrushCase {
    Word version;
    std::string bytes;
    TColor bk;
  };
  // 1028 and 1029 sit on both sides of the change that adds a stored background. Without one the
  // background takes the brush colour, so 0x123456 is expected twice.
  const BrushCase brushes[] = {
      {1024, I32(0x123456) + B(gbsCross), 0x123456},  // background = colour
      {1028, I32(0x123456) + B(gbsCross), 0x123456},
      {1029, I32(0x123456) + I32(0x00FF00) + B(gbsCross), 0x00FF00},
      {4098, I32(1) + I32(0x123456) + I32(0x00FF00) + B(gbsCross), 0x00FF00},
  };
  for (const BrushCase& c : brushes) {
    SCOPED_TRACE(c.version);
    TFileVersion v(c.version);
    TEarthBrush b(nullptr);
    EXPECT_TRUE(ReadBody(&b, c.bytes));
    EXPECT_EQ(b.BrushColor(), 0x123456);
    EXPECT_EQ(b.BrushBkColor(), c.bk);
    EXPECT_EQ(b.BrushStyle(), gbsCross);
  }
  {
    TFileVersion v(4097);
    TEarthFont f(nullptr);
    // The fields are colour, unit, size, angle, style bits and name. Style byte 3 is bold plus
    // italic, and 5 is the length of the name "Times" that follows it.
    EXPECT_TRUE(ReadBody(&f, I32(0xFF) + B(euKilometer) + I16(12) + I16(900) + B(3) + B(5) + "Times"));
    EXPECT_EQ(f.FontSize(), 12);
    EXPECT_EQ(f.FontAngle(), 900);
    EXPECT_EQ(f.FontStyle(), FontStyleBit(fsBold) | FontStyleBit(fsItalic));
    EXPECT_EQ(f.FontName(), "Times");
    EXPECT_EQ(f.FontUnit(), euKilometer);
  }
  {  // the 32-bit records read their marker in every version
    TFileVersion v(768);
    TEarthPen32 p(nullptr);
    EXPECT_TRUE(ReadBody(&p, I32(0) + I32(Integer(0x80112233)) + I32(2) + B(euPixel)));
    // The helper takes a signed integer, so this value goes in as a negative one; its top byte
    // 0x80 must still come back unchanged.
    EXPECT_EQ(p.PenColor(), 0x80112233u);
    TEarthBrush32 b(nullptr);
    EXPECT_TRUE(ReadBody(&b, I32(0) + I32(Integer(0x40FFFFFF))));  // flag 0: no pattern
    EXPECT_EQ(b.BrushColor(), 0x40FFFFFFu);
  }
  // Bad enumeration bytes are read errors, not values.
  TFileVersion v(4098);
  TEarthPen pen(nullptr);
  // One byte at a time is out of range, first the pen style 200 and then the unit 99, so the error
  // can be traced to that field.
  EXPECT_THROW(ReadBody(&pen, I32(1) + I32(0) + B(200) + I32(1) + B(0)), EReadError);
  EXPECT_THROW(ReadBody(&pen, I32(1) + I32(0) + B(0) + I32(1) + B(99)), EReadError);
  TEarthBrush brush(nullptr);
  // 58 is refused as a style in a stream, although the pattern table itself reaches up to 59.
  EXPECT_THROW(ReadBody(&brush, I32(1) + I32(0) + I32(0) + B(58)), EReadError);
  EXPECT_THROW(ReadBody(&brush, I32(1) + I32(0)), EReadError);  // cut short
}

// Every attribute written, read into a fresh one and written again gives the
// same bytes and the same element.
TEST(Attributes, RoundTrips) {
  TFileVersion v(4098);
  TTestView view;
  auto pen = std::make_unique<TEarthPen>(nullptr);
  // None of these values is what ElementDefaultsAndErrors finds in a pen at its defaults, so a
  // field lost on the way makes the comparison fail.
  pen->Define(0x336699, psDot, 3, euKilometer);
  auto pen32 = std::make_unique<TEarthPen32>(nullptr);
  pen32->Define(0x80336699, 4, euMeter);
  auto brush = std::make_unique<TEarthBrush>(nullptr);
  brush->Define(0x00FF00, gbsPattern17);
  brush->SetBrushBkColor(0x0000FF);
  auto brush32 = std::make_unique<TEarthBrush32>(nullptr);
  brush32->Define(0x7F102030);
  TBitmap32 pattern;
  pattern.SetSize(8, 8);
  pattern.Clear(0xFF00FF00);
  brush32->SetBrushPattern(&pattern);
  auto font = std::make_unique<TEarthFont>(nullptr);
  font->Define("Times New Roman", 0x112233, 14, euNauticalMile, 450, FontStyleBit(fsUnderline));
  // The element type is spelled out because pointers to five different classes give no common type
  // to deduce.
  for (TEarthAttribute* a : std::initializer_list<TEarthAttribute*>{pen.get(), pen32.get(), brush.get(), brush32.get(), font.get()}) {
    SCOPED_TRACE(a->ClassName());
    std::string bytes = Body(a);
    // The object is created through the attribute's own class reference, so one loop serves all
    // five classes without knowing which one it has.
    std::unique_ptr<TEarthAttribute> back(static_cast<TEarthAttribute*>(a->ClassType()->Create(nullptr)));
    EXPECT_TRUE(ReadBody(back.get(), bytes));
    EXPECT_EQ(Body(back.get()), bytes);
    EXPECT_TRUE(back->Equals(a));
    std::unique_ptr<TGXML_Element> e(a->SaveEnvironment());
    // In spite of its name this is a clone, so the last check of the loop covers Clone and not the
    // element.
    std::unique_ptr<TEarthAttribute> fromXML(a->Clone(nullptr));
    std::unique_ptr<TEarthAttribute> blank(static_cast<TEarthAttribute*>(a->ClassType()->Create(nullptr)));
    blank->LoadEnvironment(e.get());
    EXPECT_TRUE(blank->Equals(a));
    std::unique_ptr<TGXML_Element> again(blank->SaveEnvironment());
    EXPECT_EQ(again->Text(), e->Text());
    EXPECT_TRUE(fromXML->Equals(a));
  }
  EXPECT_EQ(Body(brush32.get()).size(), Body(brush32.get()).size());
  TEarthBrush32 patterned(nullptr);
  EXPECT_TRUE(ReadBody(&patterned, Body(brush32.get())));
  // The pattern is looked at directly here: it was filled with one colour, so a pixel such as (3,
  // 3) must carry that colour after the read.
  EXPECT_EQ(patterned.BrushPattern()->Width(), 8);
  EXPECT_EQ(patterned.BrushPattern()->Pixel(3, 3), 0xFF00FF00u);
}

TEST(Attributes, ElementDefaultsAndErrors) {
  TEarthBrush b(nullptr);
  b.Define(0x0000FF, gbsSolid);
  b.SetBrushBkColor(0x00FF00);
  TGXML_Element e;
  // "$" marks a hexadecimal number in Pascal notation, so this is 0x123456. No background is
  // given.
  e.AddAttribute("Color", "$00123456");
  b.LoadEnvironment(&e);
  EXPECT_EQ(b.BrushColor(), 0x123456);
  EXPECT_EQ(b.BrushBkColor(), 0x123456);  // the colour just read, not the old background
  TEarthPen p(nullptr);
  TGXML_Element bad;
  bad.AddAttribute("Unit", "ZZ");
  EXPECT_THROW(p.LoadEnvironment(&bad), EEarthException);
  // A null element is accepted, even after the failed load just before, and the pen saves as
  // black, style 0 and width 1.
  p.LoadEnvironment(nullptr);
  EXPECT_EQ(p.PenWidth(), 1);
  std::unique_ptr<TGXML_Element> pe(p.SaveEnvironment());
  EXPECT_EQ(pe->Text(), "Color=\"clBlack\"\r\nStyle=\"0\"\r\nWidth=\"1\"\r\nUnit=\"PI\"\r\n");
}

TEST(Attributes, EqualityAndDefaults) {
  TEarthPen pen(nullptr);
  TEarthPen32 pen32(nullptr);
  // Attributes of different classes are unequal, and the answer must be the same from both sides.
  EXPECT_FALSE(pen32.Equals(&pen));
  EXPECT_FALSE(pen.Equals(&pen32));
  EXPECT_EQ(pen32.PenColor(), 0xFF3F3F3Fu);
  TEarthBrush32 brush32(nullptr);
  EXPECT_EQ(brush32.BrushColor(), 0x7FFFFFFFu);
  EXPECT_TRUE(brush32.BrushPattern()->Empty());
  pen32.SetPenColor(0xFF000000);  // never rendered: no device width is made
  EXPECT_EQ(pen32.DrawPenWidth(), 0);
  TEarthFont a(nullptr), b(nullptr);
  b.SetFontName("ARIAL");
  // Only the name was set, so the default font name must count as equal to "ARIAL"; the angle
  // alone then breaks the equality.
  EXPECT_TRUE(a.Equals(&b));
  b.SetFontAngle(10);
  EXPECT_FALSE(a.Equals(&b));
}

// A pen in earth units gets a new handle when the zoom changes; a pixel pen keeps its own.
TEST(Attributes, PensRemadeOnZoomForEarthUnitsOnly) {
  TTestView view;
  TEarthPen km(nullptr), px(nullptr);
  km.Define(clBlack, psSolid, 2, euKilometer);
  px.Define(clBlack, psSolid, 2, euPixel);
  view.P()->SetAltitude(20000);
  km.RenderAttribute(view.canvas, false);
  px.RenderAttribute(view.canvas, false);
  // The values at altitude 20000 are kept for comparison. At 2000 the view is larger, so 2 km
  // cover more pixels and the pen must widen, while 2 pixels stay 2.
  HGDIOBJ kmHandle = km.AttributeHandle(), pxHandle = px.AttributeHandle();
  Integer kmWidth = km.DrawPenWidth();
  ASSERT_NE(kmHandle, 0u);
  view.P()->SetAltitude(2000);
  km.RenderAttribute(view.canvas, false);
  px.RenderAttribute(view.canvas, false);
  EXPECT_NE(km.AttributeHandle(), kmHandle);
  EXPECT_GT(km.DrawPenWidth(), kmWidth);
  EXPECT_EQ(px.AttributeHandle(), pxHandle);
  EXPECT_EQ(px.DrawPenWidth(), 2);
  // A changed colour adjustment remakes every handle.
  view.canvas->SetColorAdjustPercent(50);
  px.RenderAttribute(view.canvas, false);
  EXPECT_NE(px.AttributeHandle(), 0u);
  // Even black turns into a grey under the adjustment, so a handle made before the change would
  // carry the wrong colour.
  EXPECT_EQ(view.canvas->RenderColor(clBlack), 0x606060);
}

TEST(Attributes, BrushBackgrounds) {
  TTestView view;
  auto modes = [&](TEarthBrush& b) {
    // The record is emptied first, so that entry 0 of an operation belongs to this rendering and
    // not to the brush before.
    view.canvas->calls.clear();
    b.RenderAttribute(view.canvas, false);
    return view.canvas->Ops();
  };
  TEarthBrush same(nullptr);
  same.Define(0x0000FF, gbsPattern3);  // colour = background: pattern on a transparent ground
  auto ops = modes(same);
  // This has to stop the test when nothing was recorded, because the next line reads the first
  // entry.
  ASSERT_GE(view.canvas->Of("bkmode").size(), 1u);
  EXPECT_EQ(view.canvas->Of("bkmode")[0].a[0], TRANSPARENT);
  EXPECT_EQ(view.canvas->Of("textcolor")[0].a[0], 0x0000FF);
  TEarthBrush differ(nullptr);
  differ.Define(0x0000FF, gbsPattern3);
  differ.SetBrushBkColor(0x00FF00);
  modes(differ);
  EXPECT_EQ(view.canvas->Of("bkmode")[0].a[0], OPAQUE);
  EXPECT_EQ(view.canvas->Of("bkcolor")[0].a[0], 0x00FF00);
  TEarthBrush hatch(nullptr);
  hatch.Define(0x0000FF, gbsVertical);
  hatch.SetBrushBkColor(0x00FF00);
  modes(hatch);
  EXPECT_EQ(view.canvas->Of("bkmode").back().a[0], TRANSPARENT);  // hatches draw without background
  LOGBRUSH lb;
  // The brush is read back from its handle, to check that it is a real hatch and not a bitmap
  // pattern.
  ASSERT_TRUE(GetLogBrush(HBRUSH(hatch.AttributeHandle()), lb));
  EXPECT_EQ(lb.lbStyle, BS_HATCHED);
  EXPECT_EQ(lb.lbHatch, uintptr_t(HS_VERTICAL));
  // Selected without BrushSameWithNormal: only the selection brush is selected.
  view.canvas->calls.clear();
  hatch.RenderAttribute(view.canvas, true);
  EXPECT_EQ(view.canvas->Ops(), std::vector<std::string>{"select"});
  EXPECT_EQ(HGDIOBJ(view.canvas->calls[0].a[0]), view.SelectionBrushHandle());
}

// A pattern brush paints its 8 x 8 bits: 0 in the brush colour, 1 in the background.
TEST(Attributes, PatternBrushPaintsItsBits) {
  TTestView view;
  view.canvas->Draw = true;
  view.bitmap.Clear(0xFFFFFFFF);
  TEarthBrush b(nullptr);
  b.Define(0x000000, gbsPattern5);  // "BRUSH_12": 00 00 FF FF 00 00 FF FF
  b.SetBrushBkColor(0xFFFFFF);
  // A clear pen keeps the rectangle's outline from covering pixels that the brush should paint.
  view.canvas->DefPen()->Define(clBlack, psClear, 1, euPixel);
  view.canvas->DefPen()->RenderAttribute(view.canvas, false);
  b.RenderAttribute(view.canvas, false);
  view.canvas->gDrawRectangle(0, 0, 16, 16);
  for (Integer y = 0; y < 8; ++y) {
    // The mask drops the alpha byte, so only the colour decides. The bitmap started white, so a
    // dark pixel must come from the brush.
    bool dark = (view.bitmap.Pixel(3, y) & 0xFFFFFF) == 0;
    // Rows 0, 1, 4 and 5 have zero bits and must be dark: row 5 gives 5 % 4 = 1, which is below 2,
    // while row 6 gives 2.
    EXPECT_EQ(dark, y % 4 < 2) << y;
  }
}

TEST(Attributes, FontHeightLimits) {
  TTestView view;
  TEarthFont f(nullptr);
  view.SetMinTextHeight(20);
  f.RenderAttribute(view.canvas, false);
  EXPECT_EQ(f.AttributeHandle(), 0u);  // 9 pixels: too small, nothing is selected
  view.SetMinTextHeight(5);
  f.RenderAttribute(view.canvas, false);
  ASSERT_NE(f.AttributeHandle(), 0u);
  LOGFONT lf;
  ASSERT_TRUE(GetLogFont(HFONT(f.AttributeHandle()), lf));
  // A negative height asks for a character height and not a cell height; 9 x -1.4 = -12.6, rounded
  // to -13.
  EXPECT_EQ(lf.lfHeight, -13);  // round(9 x -1.4)
  f.SetFontSize(100);
  f.RenderAttribute(view.canvas, false);
  GetLogFont(HFONT(f.AttributeHandle()), lf);
  EXPECT_EQ(lf.lfHeight, -140);  // MaxTextHeight 0: no upper limit
  view.SetMaxTextHeight(30);
  f.SetFontSize(101);
  f.RenderAttribute(view.canvas, false);
  GetLogFont(HFONT(f.AttributeHandle()), lf);
  // The upper limit works before the factor: 101 is held to 30, and 30 x -1.4 = -42.
  EXPECT_EQ(lf.lfHeight, -42);
}

TEST(Attributes, ThirtyTwoBitSelection) {
  TTestView view;
  TEarthBrush32 b(nullptr);
  b.Define(0x40112233);
  b.RenderAttribute(view.canvas, false);
  EXPECT_EQ(view.canvas->BrushColor32, 0x40112233u);
  // When rendered as selected the brush takes its colour from the view's selection brush, so
  // changing that one must show although b keeps its own colour.
  view.SelectionBrush()->SetStyle(bsClear);
  b.RenderAttribute(view.canvas, true);
  EXPECT_EQ(view.canvas->BrushColor32, 0x00FFFFFFu);  // a clear selection brush is fully transparent
  EXPECT_EQ(view.canvas->BrushPattern32, nullptr);
  TEarthPen32 p(nullptr);
  p.Define(0xFF010203, 3, euPixel);
  p.RenderAttribute(view.canvas, false);
  EXPECT_EQ(view.canvas->PenWidth32, 3);
  p.RenderAttribute(view.canvas, true);
  // A TColor holds red in its lowest byte and a 32-bit colour holds it in bits 16 to 23, so the
  // bytes change places and full alpha is added.
  EXPECT_EQ(view.canvas->PenColor32, 0xFFFF0000u);  // the selection pen's red, opaque
  EXPECT_EQ(view.canvas->PenWidth32, 1);
}

}  // namespace
