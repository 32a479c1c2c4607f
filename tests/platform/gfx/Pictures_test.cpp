// The picture registry: each format loads a file made by its own tool, damaged
// files raise EInvalidGraphic, 32-bit bitmaps take pictures, and a sample picture
// of what the layer draws is written for people to look at.
#include <gtest/gtest.h>

#include <fstream>

#include "Bitmap32.h"
#include "GfxTestUtil.h"
#include "Pictures.h"
#include "PictureLoader.h"
#include "TypInfo.h"

namespace {

// Binary mode and stream buffer iterators keep each byte as it is, whitespace included. A file
// that can't be opened gives an empty vector.
std::vector<Byte> ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<Byte>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each test gets the graphics unit initialised first and a folder of its own process, removed
// afterwards. The process id in the folder name keeps test programs running side by side from
// deleting each other's files.
class Pictures : public testing::Test {
 protected:
  void SetUp() override {
    terrova::InitializeGraphicsUnit();
    dir = gfxtest::TempDir("pictures");
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

// A red left half and a blue right half, 16 x 8.
void WriteSource(const std::filesystem::path& p) {
  std::ofstream out(p, std::ios::binary);
  // Binary PPM: a text header, then three bytes per pixel in red, green, blue order. The length 3
  // is passed to write because the pixels contain zero bytes, which would end a C string.
  out << "P6 16 8 255\n";
  for (Integer y = 0; y < 8; ++y)
    for (Integer x = 0; x < 16; ++x) out.write(x < 8 ? "\xFF\x00\x00" : "\x00\x00\xFF", 3);
}

// Without convert the whole test is skipped; without opj_compress only the two JPEG 2000 cases
// are. The order of the cases matters: opj_compress reads the p.bmp that the bmp case wrote, so
// bmp must come before jp2 and j2k. Only jpg gets a tolerance, because its compression is lossy.
TEST_F(Pictures, EachFormatLoadsAFileOfItsOwnTool) {
  if (!gfxtest::HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  WriteSource(dir / "src.ppm");
  struct Case { const char* Ext; const char* Tool; Integer Tolerance; } cases[] = {
      {"png", "convert", 0}, {"gif", "convert", 0}, {"jpg", "convert", 40}, {"tif", "convert", 0}, {"bmp", "convert", 0},
      {"jp2", "opj_compress", 0}, {"j2k", "opj_compress", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Ext);
    auto file = dir / (std::string("p.") + c.Ext);
    if (std::string(c.Tool) == "opj_compress") {
      if (!gfxtest::HaveTool("opj_compress")) continue;
      ASSERT_TRUE(gfxtest::Run("opj_compress -i " + (dir / "p.bmp").string() + " -n 2 -o " + file.string()));
    } else {
      ASSERT_TRUE(gfxtest::Run("convert " + (dir / "src.ppm").string() + " " + file.string()));
    }
    TPicture pic;
    pic.LoadFromFile(file.string());
    ASSERT_NE(pic.Graphic(), nullptr);
    EXPECT_EQ(pic.Width(), 16);
    EXPECT_EQ(pic.Height(), 8);
    TBitmap32 b;
    b.Assign(&pic);
    ASSERT_EQ(b.Width(), 16);
    // Columns 2 and 13 lie well away from the colour border at x = 8, where lossy compression
    // would blend red and blue.
    for (auto [x, want] : {std::pair{2, clRed32}, std::pair{13, clBlue32}}) {
      TColor32 got = b.Pixel(x, 4);
      EXPECT_NEAR(RedComponent(got), RedComponent(want), c.Tolerance);
      EXPECT_NEAR(BlueComponent(got), BlueComponent(want), c.Tolerance);
      EXPECT_EQ(AlphaComponent(got), 255);
    }
  }
}

TEST_F(Pictures, DamagedFilesRaiseInvalidGraphic) {
  // Real files cut short, then hostile headers.
  auto make = [&](const char* ext) {
    // Encodes a 40 x 30 drawing with the class registered for the extension and returns the file's
    // bytes. The class is found at run time, so the object comes from Create and is owned by the
    // unique_ptr.
    TBitmap b;
    b.SetSize(40, 30);
    b.Canvas()->Brush()->SetColor(clRed);
    b.Canvas()->FillRect(TRect{0, 0, 40, 30});
    b.Canvas()->Ellipse(3, 3, 30, 25);
    TGraphicClass cls = TPicture::FindGraphicClass(ext);
    std::unique_ptr<TObject> o(cls->Create(nullptr));
    auto* g = Cast<TGraphic>(o.get());
    g->Assign(&b);
    auto path = dir / (std::string("full.") + ext);
    g->SaveToFile(path.string());
    return ReadAll(path);
  };
  std::vector<std::pair<std::string, std::vector<Byte>>> files;
  for (const char* ext : {"png", "jpg", "tif", "bmp"}) {
    std::vector<Byte> full = make(ext);
    // The cuts leave an empty file, the first 8 bytes, half the file, and all but the last 4
    // bytes.
    for (size_t cut : {size_t(0), size_t(8), full.size() / 2, full.size() - 4})
      files.push_back({ext, std::vector<Byte>(full.begin(), full.begin() + std::ptrdiff_t(cut))});
    auto garbled = full;
    // The first 16 bytes stay whole so that the format is still recognised; then bytes 16, 23, 30
    // and so on are changed. Xor with a non-zero value alters each byte it touches.
    for (size_t i = 16; i < garbled.size(); i += 7) garbled[i] ^= 0x5A;
    files.push_back({ext, garbled});
  }
  // The second box states a length of 20 bytes, but the data ends after its 8-byte header.
  std::vector<Byte> jp2 = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 0x87, 10, 0, 0, 0, 20, 'f', 't', 'y', 'p'};
  files.push_back({"jp2", jp2});
  files.push_back({"j2k", {0xFF, 0x4F, 0xFF, 0x51, 0, 0x29, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}});
  // A PNG header that claims a picture of 1,000,000 x 1,000,000 pixels.
  std::vector<Byte> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                           0, 0x0F, 0x42, 0x40, 0, 0x0F, 0x42, 0x40, 8, 6, 0, 0, 0, 0, 0, 0, 0};
  // Width and height are both 0x000F4240, which is 1,000,000, and no pixel data follows the
  // header.
  files.push_back({"png", png});
  Integer n = 0;
  for (auto& [ext, bytes] : files) {
    SCOPED_TRACE(ext + " case " + std::to_string(n));
    // The trace above reads n before it is raised here, so the case number in a failure message
    // matches the number in the file name.
    auto path = dir / ("bad" + std::to_string(n++) + "." + ext);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    TPicture pic;
    // Two outcomes pass: a picture with a positive width, or EInvalidGraphic with a message. An
    // exception of another type leaves the loop and fails the test.
    try {
      pic.LoadFromFile(path.string());
      // A damaged tail that the format can still decode is accepted; the size is then sane.
      EXPECT_GT(pic.Width(), 0);
    } catch (const EInvalidGraphic& e) {
      EXPECT_FALSE(e.Message.empty());
    }
  }
  // A truncated file of each format is refused outright.
  for (const char* ext : {"png", "jpg", "tif", "bmp"}) {
    std::vector<Byte> full = make(ext);
    TGraphicClass cls = TPicture::FindGraphicClass(ext);
    std::unique_ptr<TObject> o(cls->Create(nullptr));
    // The bytes go straight to the format's class, with no file name involved. Unlike the loop
    // above, half a file may not be accepted here.
    EXPECT_THROW(Cast<TGraphic>(o.get())->LoadFromBytes(full.data(), full.size() / 2), EInvalidGraphic) << ext;
  }
}

TEST_F(Pictures, RegistryAndLoader) {
  // The lookup takes the extension with or without its dot and in either case; an unknown one
  // gives nullptr, not an exception.
  EXPECT_EQ(TPicture::FindGraphicClass(".PNG"), TPngImage::StaticClass());
  EXPECT_EQ(TPicture::FindGraphicClass("jp2"), TJp2Image::StaticClass());
  EXPECT_EQ(TPicture::FindGraphicClass("xyz"), nullptr);
  AnsiString filter = GraphicFilter(TGraphic::StaticClass());
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(filter.rfind("All (*.bmp;", 0), 0u) << filter;
  EXPECT_NE(filter.find("|Portable Network Graphics (*.png)|*.png"), AnsiString::npos);
  // The filter begins with one entry that joins the patterns with semicolons, followed by one
  // description and pattern pair per extension.
  EXPECT_EQ(GraphicFilter(TBitmap::StaticClass()), "All (*.bmp;*.dib)|*.bmp;*.dib|Bitmaps (*.bmp)|*.bmp|Bitmaps (*.dib)|*.dib");
  std::ofstream(dir / "a.xyz") << "x";
  TPicture pic;
  try {
    pic.LoadFromFile((dir / "a.xyz").string());
    // Reached only if the load did not throw; FAIL then leaves the test.
    FAIL();
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message, "Unknown picture file extension (.xyz)");
  }
  // The loader: nothing for a nil target, an empty name or a missing file.
  TBitmap32 target;
  // The 3 x 3 size is a marker: if the width is still 3 after the calls below, none of them
  // replaced the target.
  target.SetSize(3, 3);
  LoadPictureToBitmap(nullptr, (dir / "a.xyz").string());
  LoadPictureToBitmap(&target, "");
  LoadPictureToBitmap(&target, (dir / "missing.png").string());
  EXPECT_EQ(target.Width(), 3);
  // A missing file is ignored, but an existing file of unknown type raises an error.
  EXPECT_THROW(LoadPictureToBitmap(&target, (dir / "a.xyz").string()), EInvalidGraphic);
  TBitmap b;
  b.SetSize(5, 4);
  b.Canvas()->Brush()->SetColor(clLime);
  b.Canvas()->FillRect(TRect{0, 0, 5, 4});
  b.SaveToFile((dir / "g.bmp").string());
  LoadPictureToBitmap(&target, (dir / "g.bmp").string());
  EXPECT_EQ(target.Width(), 5);
  EXPECT_EQ(target.Pixel(2, 2), clLime32);
  // And back: a 32-bit bitmap into a TBitmap and a picture.
  TBitmap back;
  back.Assign(&target);
  EXPECT_EQ(back.PixelColor(1, 1), clLime);
  TPicture p2;
  p2.Assign(&target);
  EXPECT_EQ(p2.Width(), 5);
}

TEST_F(Pictures, WritesASamplePictureOfTheLayer) {
  TBitmap32 out;
  out.SetSize(360, 240);
  out.Clear(clWhite32);
  auto* canvas = Cast<TCanvas>(out.CanvasObject());
  ASSERT_NE(canvas, nullptr);
  // The plain GDI calls below draw through this handle into the memory of the 32-bit bitmap, so
  // the results can be read with Pixel.
  HDC dc = canvas->Handle();
  // Shapes.
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 0, 128));
  HBRUSH brush = CreateSolidBrush(RGB(255, 200, 0));
  SelectObject(dc, pen);
  SelectObject(dc, brush);
  Rectangle(dc, 10, 10, 80, 60);
  Ellipse(dc, 90, 10, 170, 60);
  RoundRect(dc, 180, 10, 260, 60, 20, 20);
  // The points are listed so that the edges cross; winding mode fills the middle of the star as
  // well.
  TPoint star[5] = {{300, 10}, {320, 60}, {270, 28}, {330, 28}, {280, 60}};
  SetPolyFillMode(dc, WINDING);
  Polygon(dc, star, 5);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  // The six hatches and pattern brushes on both background modes.
  SetBkColor(dc, RGB(220, 220, 255));
  for (Integer i = 0; i < 6; ++i) {
    // The index is both the hatch style and the column: the sixth box runs from x = 285 to 335,
    // inside the width of 360.
    HBRUSH h = CreateHatchBrush(i, RGB(200, 0, 0));
    SelectObject(dc, h);
    SetBkMode(dc, i % 2 ? TRANSPARENT : OPAQUE);
    Rectangle(dc, 10 + i * 55, 75, 60 + i * 55, 120);
    // A brush must not be deleted while it is selected, so a stock brush takes its place first.
    // The pens, pattern brushes and fonts here follow the same rule.
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(h);
  }
  const Byte patterns[3][8] = {{0x7D, 0xBB, 0xD7, 0xEF, 0xD7, 0xBB, 0x7D, 0xFE},
                               {0x4E, 0xCF, 0xFC, 0xE4, 0x27, 0x3F, 0xF3, 0x72},
                               {0xD7, 0xEB, 0xDD, 0xB6, 0x63, 0xC6, 0x6D, 0xBB}};
  for (Integer i = 0; i < 3; ++i) {
    Byte rows[16] = {};
    // Rows of a CreateBitmap source are aligned to 16 bits. Eight one-bit pixels fill one byte, so
    // the pattern goes into the even bytes and the odd ones are padding.
    for (Integer y = 0; y < 8; ++y) rows[y * 2] = patterns[i][y];
    HBITMAP bm = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH pb = CreatePatternBrush(bm);
    // The brush is used after its bitmap is gone, so it can't depend on the bitmap handle.
    DeleteObject(bm);
    SelectObject(dc, pb);
    SetTextColor(dc, RGB(0, 100, 0));
    SetBkMode(dc, i == 1 ? TRANSPARENT : OPAQUE);
    Rectangle(dc, 10 + i * 70, 130, 70 + i * 70, 180);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(pb);
  }
  // Rotated text.
  SetBkMode(dc, TRANSPARENT);
  for (Integer angle : {0, 300, 900}) {
    LOGFONT lf;
    lf.lfHeight = -16;
    // Escapement is in tenths of a degree: 300 is 30 degrees and 900 is 90. The same number
    // spreads the texts out, starting at x = 230, 240 and 260.
    lf.lfEscapement = angle;
    lf.lfWeight = angle == 300 ? FW_BOLD : FW_NORMAL;
    std::strcpy(lf.lfFaceName, "Arial");
    HFONT f = CreateFontIndirect(lf);
    SelectObject(dc, f);
    SetTextColor(dc, RGB(128, 0, 128));
    SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    TextOut(dc, 230 + angle / 30, 225, "Terrova", 7);
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
  }
  // The loops above left a stock brush selected, so once the pen is replaced too, both objects can
  // be deleted.
  SelectObject(dc, GetStockObject(BLACK_PEN));
  DeleteObject(pen);
  DeleteObject(brush);
  EXPECT_EQ(out.Pixel(40, 35), 0xFFFFC800u);  // the yellow fill
  std::filesystem::create_directories(TERROVA_TEST_OUTPUT);
  TPicture pic;
  pic.Assign(&out);
  TPngImage png;
  png.Assign(pic.Graphic());
  // The sample goes to TERROVA_TEST_OUTPUT and not to dir, which TearDown removes.
  auto path = std::filesystem::path(TERROVA_TEST_OUTPUT) / "gdi_shapes.png";
  png.SaveToFile(path.string());
  EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace
