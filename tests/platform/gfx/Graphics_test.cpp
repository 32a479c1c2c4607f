// Colours and their names, pens, brushes, fonts and the canvas.
#include <gtest/gtest.h>

#include "Graphics.h"
#include "ZLib.h"  // in one unit with Graphics: its level names are scoped

namespace {

// The first check in the loop also forbids two names for one value, since ColorToString could give
// back only one of them. The aliases clLtGray and clDkGray are therefore tested apart from the
// table: they are read, but stand for clSilver and clGray.
TEST(Colors, EveryNameConvertsBothWays) {
  for (const auto& [name, value] : ColorNameTable()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ColorToString(value), name);
    EXPECT_EQ(StringToColor(name), value);
    AnsiString lower = name;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(StringToColor(lower), value);  // names are case-insensitive
    Integer c = 0;
    EXPECT_TRUE(IdentToColor(name, c));
    EXPECT_EQ(c, value);
  }
  EXPECT_EQ(ColorNameTable().size(), 52u);
  EXPECT_EQ(StringToColor("clLtGray"), clSilver);
  EXPECT_EQ(StringToColor("clDkGray"), clGray);
}

// Hex output is padded to eight digits. Red sits in the lowest byte, which is why decimal 255
// reads as clRed, and a system colour may be given by its raw value as well as by name.
TEST(Colors, OtherValuesAreHex) {
  EXPECT_EQ(ColorToString(0x123456), "$00123456");
  EXPECT_EQ(ColorToString(TColor(0xFF000019)), "$FF000019");  // an index without a name
  EXPECT_EQ(StringToColor("$00123456"), 0x123456);
  EXPECT_EQ(StringToColor("$FF000005"), clWindow);
  EXPECT_EQ(StringToColor("255"), clRed);
  EXPECT_EQ(StringToColor("-1"), -1);
  EXPECT_EQ(StringToColor("0x10"), 16);
  // Refused are empty text, an unknown name, a prefix without digits, trailing letters, and
  // numbers too large for 32 bits in hex (nine digits) or in decimal.
  for (const char* bad : {"", "clNoSuch", "$", "12x", "$123456789", "99999999999"})
    EXPECT_THROW(StringToColor(bad), EConvertError) << bad;
}

// The expected values are in blue, green, red order: 0xC8D0D4 is red D4, green D0, blue C8. Plain
// colours and clNone pass through unchanged.
TEST(Colors, SystemColoursResolveThroughTheDefaultTable) {
  EXPECT_EQ(ColorToRGB(clWindow), clWhite);
  EXPECT_EQ(ColorToRGB(clWindowText), clBlack);
  EXPECT_EQ(ColorToRGB(clBtnFace), TColor(0xC8D0D4));
  EXPECT_EQ(ColorToRGB(clHighlight), TColor(0x6A240A));
  EXPECT_EQ(ColorToRGB(clInfoBk), TColor(0xE1FFFF));
  EXPECT_EQ(ColorToRGB(clRed), clRed);
  EXPECT_EQ(ColorToRGB(clNone), clNone);
}

struct Counter {
  Integer N = 0;
  void Hit(TObject*) { ++N; }
};

TEST(GraphicsObjects, ChangesNotifyAndAssignCopies) {
  Counter c;
  TPen pen;
  pen.OnChange = MakeMethod<&Counter::Hit>(&c);
  pen.SetColor(clRed);
  pen.SetColor(clRed);  // same value: no change
  pen.SetWidth(3);
  pen.SetMode(pmNotXor);
  // Three hits come from the first SetColor, SetWidth and SetMode; the repeated SetColor adds
  // none.
  EXPECT_EQ(c.N, 3);
  TPen copy;
  copy.Assign(&pen);
  EXPECT_EQ(copy.Color(), clRed);
  EXPECT_EQ(copy.Width(), 3);
  EXPECT_EQ(copy.Mode(), pmNotXor);

  TFont font;
  font.SetSize(12);
  EXPECT_EQ(font.Height(), -16);  // -12 x 96 / 72
  font.SetHeight(-13);
  EXPECT_EQ(font.Size(), 10);     // 13 x 72 / 96 = 9.75, rounded
  font.SetStyle(FontStyleBit(fsBold) | FontStyleBit(fsItalic));
  TFont f2;
  f2.Assign(&font);
  EXPECT_EQ(f2.Height(), -13);
  EXPECT_EQ(f2.Style(), font.Style());
  LOGFONT lf;
  // The caller owns the handle from CreateHandle, so the test deletes it once the LOGFONT has been
  // read back.
  HFONT h = font.CreateHandle();
  ASSERT_TRUE(GetLogFont(h, lf));
  EXPECT_EQ(lf.lfHeight, -13);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_EQ(lf.lfItalic, 1);
  DeleteObject(h);

  TBrush brush;
  brush.SetStyle(bsClear);
  brush.SetColor(clBlue);  // a colour makes a clear brush solid
  EXPECT_EQ(brush.Style(), bsSolid);
  // Assign between different kinds of graphics object raises an error instead of copying the
  // colour they share.
  EXPECT_THROW(pen.Assign(&brush), EConvertError);
}

TEST(Canvas, DrawsWithPenBrushAndModes) {
  TBitmap b;
  b.SetSize(40, 40);
  TCanvas* c = b.Canvas();
  c->Brush()->SetColor(clWhite);
  c->FillRect(TRect{0, 0, 40, 40});
  c->Pen()->SetColor(clRed);
  c->Brush()->SetColor(clBlue);
  // The right and bottom edges are exclusive: the frame covers 5 to 14, so pixel 15 keeps the
  // white background.
  c->Rectangle(5, 5, 15, 15);
  EXPECT_EQ(c->Pixel(5, 5), clRed);
  EXPECT_EQ(c->Pixel(10, 10), clBlue);
  EXPECT_EQ(c->Pixel(15, 10), clWhite);
  // pmNotXor of a colour with itself is white; drawing it twice in pmXor restores.
  c->Pen()->SetMode(pmXor);
  // The pen is still red here. White 0xFFFFFF xor red 0x0000FF gives 0xFFFF00, and the second
  // identical line turns that back into white.
  c->MoveTo(0, 30);
  c->LineTo(40, 30);
  EXPECT_EQ(c->Pixel(3, 30), TColor(0xFFFF00));  // white xor red
  c->MoveTo(0, 30);
  c->LineTo(40, 30);
  EXPECT_EQ(c->Pixel(3, 30), clWhite);
  c->Pen()->SetMode(pmCopy);
  c->Pen()->SetColor(clBlack);
  c->Pen()->SetStyle(psClear);
  c->Brush()->SetStyle(bsClear);
  c->Rectangle(20, 20, 30, 30);  // clear pen and brush draw nothing
  EXPECT_EQ(c->Pixel(20, 20), clWhite);
  c->SetPixel(1, 1, clLime);
  EXPECT_EQ(c->Pixel(1, 1), clLime);
  EXPECT_EQ(c->Pixel(-1, 1), -1);
  // The canvas's text size follows its font.
  c->Font()->SetSize(20);
  TSize big = c->TextExtent("Hello");
  c->Font()->SetSize(8);
  TSize small = c->TextExtent("Hello");
  EXPECT_GT(big.cx, small.cx);
  EXPECT_GT(big.cy, small.cy);
}

TEST(Canvas, CopyRectAndDrawBetweenBitmaps) {
  TBitmap src;
  src.SetPixelFormat(pf24bit);
  src.SetSize(4, 4);
  src.Canvas()->Brush()->SetColor(clRed);
  src.Canvas()->FillRect(TRect{0, 0, 4, 4});
  TBitmap dst;
  dst.SetSize(8, 8);
  dst.Canvas()->Brush()->SetColor(clWhite);
  dst.Canvas()->FillRect(TRect{0, 0, 8, 8});
  // The 4 x 4 source placed at (2, 2) covers pixels 2 to 5, so (6, 6) stays white.
  dst.Canvas()->Draw(2, 2, &src);
  EXPECT_EQ(dst.Canvas()->Pixel(2, 2), clRed);
  EXPECT_EQ(dst.Canvas()->Pixel(5, 5), clRed);
  EXPECT_EQ(dst.Canvas()->Pixel(6, 6), clWhite);
  dst.Canvas()->SetCopyMode(cmSrcInvert);
  // This corner was not touched by Draw and is still white, so inverting it with red gives
  // 0xFFFF00.
  dst.Canvas()->CopyRect(TRect{0, 0, 2, 2}, src.Canvas(), TRect{0, 0, 2, 2});
  EXPECT_EQ(dst.Canvas()->Pixel(0, 0), TColor(0xFFFF00));
  Counter changes;
  dst.OnChange = MakeMethod<&Counter::Hit>(&changes);
  dst.Canvas()->SetPixel(0, 0, clBlack);
  EXPECT_GE(changes.N, 1);
}

}  // namespace

// Both headers use clNone and clDefault. The bare names must remain the colours, while the
// compression levels are reached through TCompressionLevel.
TEST(Graphics, ColourNamesAndCompressionLevelsLiveTogether) {
  EXPECT_EQ(clNone, TColor(0x1FFFFFFF));
  EXPECT_EQ(clDefault, TColor(0x20000000));
  EXPECT_EQ(ZLevel(TCompressionLevel::clNone), 0);
  EXPECT_EQ(ZLevel(TCompressionLevel::clDefault), 6);
  EXPECT_EQ(ZLevel(clMax), 9);
}
