// BMP reading and writing: every pixel format round trips; files written by
// ImageMagick read to the pixels they were made from; damaged files are refused.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>

#include "Bitmap32.h"
#include "GfxTestUtil.h"
#include "Graphics.h"

namespace {

using Pixels = std::vector<TColor>;  // $00BBGGRR, row by row

// Compares pictures by colour rather than by stored bytes, so bitmaps of different pixel formats
// can be checked against each other.
Pixels PixelsOf(const TBitmap& b) {
  Pixels p;
  for (Integer y = 0; y < b.Height(); ++y)
    for (Integer x = 0; x < b.Width(); ++x) p.push_back(b.PixelColor(x, y));
  return p;
}

// A small picture of colours that every format holds exactly (black, white,
// primaries), 13 x 7 so that rows need padding.
TBitmap Sample(TPixelFormat pf) {
  TBitmap b;
  b.SetPixelFormat(pf);
  // The palette has to be in place before the pixels are set, because a palette format can hold
  // only colours found there. The entries not named stay black. Entry 5 occurs in no pixel, so
  // only the comparison of palettes covers it.
  if (pf == pf8bit || pf == pf4bit) {
    std::vector<TColor> pal(pf == pf8bit ? 256 : 16, 0);
    pal[1] = clRed; pal[2] = clLime; pal[3] = clBlue; pal[4] = clWhite; pal[5] = 0x336699;
    b.SetPalette(pal);
  }
  // At 24 bits a row of 13 takes 39 bytes, padded to 40; at 1 bit it takes 2, padded to 4.
  b.SetSize(13, 7);
  const TColor mono[] = {clBlack, clWhite};
  const TColor colours[] = {clBlack, clRed, clLime, clBlue, clWhite};
  // One-bit pictures alternate black and white like a chessboard, since (x * 3 + y) % 2 flips with
  // each step across or down.
  for (Integer y = 0; y < 7; ++y)
    for (Integer x = 0; x < 13; ++x)
      b.SetPixelColor(x, y, pf == pf1bit ? mono[(x * 3 + y) % 2] : colours[(x * 3 + y * 5) % 5]);
  return b;
}

TEST(Bmp, EveryPixelFormatRoundTrips) {
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(int(pf));
    TBitmap b = Sample(pf);
    std::vector<Byte> bytes = b.SaveToBytes();
    TBitmap r;
    r.LoadFromBytes(bytes.data(), bytes.size());
    EXPECT_EQ(r.PixelFormat(), pf);
    EXPECT_EQ(r.Width(), 13);
    EXPECT_EQ(r.Height(), 7);
    EXPECT_EQ(PixelsOf(r), PixelsOf(b));
    // Relies on the order of the pixel formats, in which those with a palette come first.
    if (pf <= pf8bit) {
      EXPECT_EQ(r.Palette(), b.Palette());
    }
    EXPECT_EQ(r.SaveToBytes(), bytes);  // written again, the same bytes
  }
}

TEST(Bmp, FormatConversionKeepsColours) {
  TBitmap b = Sample(pf24bit);
  Pixels want = PixelsOf(b);
  // The conversions run one after another on the same bitmap, so a colour lost in one step would
  // also show in the later ones. The 8-bit step has to build a palette that holds all five
  // colours.
  for (TPixelFormat pf : {pf32bit, pf8bit, pf16bit, pf24bit}) {
    b.SetPixelFormat(pf);
    EXPECT_EQ(PixelsOf(b), want) << int(pf);
  }
  TBitmap c;
  c.SetSize(3, 2);
  EXPECT_EQ(c.RowBytes(), 12);
  c.SetPixelFormat(pf1bit);
  // Three pixels fit in one byte at 1 bit, and the row is padded to a multiple of 4.
  EXPECT_EQ(c.RowBytes(), 4);
  // The height is 2, so the last valid row is 1.
  EXPECT_THROW(c.ScanLine(2), EInvalidGraphicOperation);
}

// Reads a binary PPM written by the test (P6, 8 bits).
Pixels ReadPpm(const std::filesystem::path& p, Integer& w, Integer& h) {
  std::ifstream in(p, std::ios::binary);
  std::string magic;
  Integer max;
  in >> magic >> w >> h >> max;
  // Skips the single white space after the maximum value. Without it each triple would start one
  // byte early and the colours would shift.
  in.get();
  Pixels out;
  for (Integer i = 0; i < w * h; ++i) {
    unsigned char rgb[3];
    in.read(reinterpret_cast<char*>(rgb), 3);
    // Red goes into the lowest byte, the order of TColor, so the result can be compared with
    // PixelsOf directly.
    out.push_back(TColor(rgb[0] | rgb[1] << 8 | rgb[2] << 16));
  }
  return out;
}

// Writes the colours that the callback gives for each position. It is a plain function pointer, so
// the lambdas passed in cannot capture anything.
void WritePpm(const std::filesystem::path& p, Integer w, Integer h, TColor (*colour)(Integer, Integer)) {
  std::ofstream out(p, std::ios::binary);
  out << "P6 " << w << " " << h << " 255\n";
  for (Integer y = 0; y < h; ++y)
    for (Integer x = 0; x < w; ++x) {
      TColor c = colour(x, y);
      char rgb[3] = {char(c & 0xFF), char((c >> 8) & 0xFF), char((c >> 16) & 0xFF)};
      out.write(rgb, 3);
    }
}

TEST(Bmp, ReadsFilesWrittenByImageMagick) {
  // The tool is optional, so the test is skipped rather than failed on a machine without it.
  if (!gfxtest::HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  auto dir = gfxtest::TempDir("bmp");
  WritePpm(dir / "bw.ppm", 13, 7, [](Integer x, Integer y) { return (x * y + x) % 3 ? clWhite : clBlack; });
  WritePpm(dir / "few.ppm", 13, 7, [](Integer x, Integer y) {
    const TColor c[] = {clRed, clLime, clBlue, clWhite, clBlack};
    return c[(x * 3 + y * 5) % 5];
  });
  // The picture has only 13 * 7 = 91 pixels and so at most 91 colours, which fit an 8-bit palette
  // without loss; this is why those cases allow no tolerance. Red and green stay within a byte, at
  // most 12 * 19 = 228 and 6 * 36 = 216.
  WritePpm(dir / "rich.ppm", 13, 7, [](Integer x, Integer y) { return TColor((x * 19) | (y * 36) << 8 | ((x * y * 7) % 256) << 16); });
  // One conversion and what it must produce. Options ends with the format prefix, and the output
  // path is joined to it without a space. Tolerance is the difference allowed per channel: 5 bits
  // for red and blue drop the lowest 3, an error of up to 7, hence 8 for the 16-bit case.
  struct Case {
    const char* Source;
    const char* Options;
    Integer Bpp, Compression;
    TPixelFormat Format;
    Integer Tolerance;
  } cases[] = {
      {"bw", "-type bilevel BMP3:", 1, 0, pf1bit, 0},
      {"few", "-type palette -compress None BMP3:", 4, 0, pf4bit, 0},
      {"rich", "-type palette -compress None BMP3:", 8, 0, pf8bit, 0},
      {"rich", "-type palette -compress RLE BMP3:", 8, 1, pf8bit, 0},
      {"rich", "-type truecolor BMP3:", 24, 0, pf24bit, 0},
      {"rich", "-alpha on -channel A -evaluate set 50% +channel BMP:", 32, 3, pf32bit, 0},
      {"rich", "-define bmp:subtype=RGB565 BMP:", 16, 3, pf16bit, 8},
  };
  Integer n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Options);
    // Each case writes a file of its own, so none reads what another left behind.
    auto out = dir / ("out" + std::to_string(n++) + ".bmp");
    ASSERT_TRUE(gfxtest::Run("convert " + (dir / (std::string(c.Source) + ".ppm")).string() + " " + c.Options + out.string()));
    Integer w, h;
    Pixels want = ReadPpm(dir / (std::string(c.Source) + ".ppm"), w, h);
    TBitmap b;
    b.LoadFromFile(out.string());
    std::vector<Byte> file = b.SaveToBytes();
    {
      std::ifstream in(out, std::ios::binary);
      std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Makes sure that the depth at 28 and the compression at 30 can be read.
      ASSERT_GT(raw.size(), 34u);
      // Checks the file itself first: if the tool chose another depth or compression, the case
      // would pass or fail for a format it does not name.
      ASSERT_EQ(Integer(Byte(raw[28])), c.Bpp) << "ImageMagick wrote another depth";
      ASSERT_EQ(Integer(Byte(raw[30])), c.Compression);
    }
    EXPECT_EQ(b.PixelFormat(), c.Format);
    ASSERT_EQ(b.Width(), w);
    ASSERT_EQ(b.Height(), h);
    Pixels got = PixelsOf(b);
    for (size_t i = 0; i < got.size(); ++i) {
      // Takes the channels apart, because one difference on the packed value would mix them.
      for (Integer shift : {0, 8, 16})
        ASSERT_NEAR((got[i] >> shift) & 0xFF, (want[i] >> shift) & 0xFF, c.Tolerance) << "pixel " << i;
    }
    if (c.Bpp == 32) {
      EXPECT_EQ(b.AlphaFormat(), afDefined);
      // The fourth byte of a pixel is its alpha, and 50% of 255 is 127.5, so 127 and 128 are both
      // accepted.
      EXPECT_NEAR(b.ScanLine(0)[3], 128, 1);
    }
  }
  std::filesystem::remove_all(dir);
}

// A file built by hand: an info header, the palette, then the pixel bytes.
std::vector<Byte> MakeBmp(int32_t w, int32_t h, uint16_t bpp, uint32_t compression, std::vector<TColor> pal,
                          std::vector<Byte> pixels) {
  // The headers take 54 bytes and each palette entry 4, so with one colour the pixels start at 58.
  std::vector<Byte> f(54 + pal.size() * 4);
  auto u32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) f[at + size_t(i)] = Byte(v >> (8 * i)); };
  f[0] = 'B'; f[1] = 'M';
  // The vector holds only headers and palette at this point, so its size is the offset of the
  // pixels. This has to come before the pixels are appended.
  u32(10, uint32_t(f.size()));
  u32(14, 40);
  u32(18, uint32_t(w));
  u32(22, uint32_t(h));
  f[26] = 1;
  f[28] = Byte(bpp);
  u32(30, compression);
  u32(46, uint32_t(pal.size()));
  for (size_t i = 0; i < pal.size(); ++i) {
    // A TColor has red in its lowest byte, while the file wants blue first, then green, red and a
    // zero.
    f[54 + 4 * i] = Byte(pal[i] >> 16);
    f[54 + 4 * i + 1] = Byte(pal[i] >> 8);
    f[54 + 4 * i + 2] = Byte(pal[i]);
  }
  f.insert(f.end(), pixels.begin(), pixels.end());
  // The size of the whole file is known only now that the pixels are in.
  u32(2, uint32_t(f.size()));
  return f;
}

TEST(Bmp, TopDownRle4AndCoreHeaders) {
  // Top-down 24-bit: the first stored row is the top one.
  std::vector<Byte> rows = {0, 0, 255, 0, 255, 0, 0, 0};  // red row, then blue row; padded to 4
  auto top = MakeBmp(1, -2, 24, 0, {}, rows);
  TBitmap b;
  b.LoadFromBytes(top.data(), top.size());
  EXPECT_EQ(b.PixelColor(0, 0), clRed);
  EXPECT_EQ(b.PixelColor(0, 1), clBlue);
  // RLE4: bottom row "1 2 1 2 1" by a run, top row by an absolute run "3 1 2", then the end.
  auto rle4 = MakeBmp(5, 2, 4, 2, {clBlack, clRed, clLime, clBlue},
                      {5, 0x12, 0, 0, 0, 3, 0x31, 0x20, 0, 1});
  // In the data, 5 and 12 repeat the indices 1 and 2 over five pixels, and 0 0 ends the row. Then
  // 0 3 announces three single indices, 3, 1 and 2, packed into 31 and 20, and 0 1 ends the
  // picture.
  b.LoadFromBytes(rle4.data(), rle4.size());
  EXPECT_EQ(b.PixelColor(0, 1), clRed);
  EXPECT_EQ(b.PixelColor(1, 1), clLime);
  EXPECT_EQ(b.PixelColor(4, 1), clRed);
  EXPECT_EQ(b.PixelColor(0, 0), clBlue);
  EXPECT_EQ(b.PixelColor(2, 0), clLime);
  EXPECT_EQ(b.PixelColor(4, 0), clBlack);  // never written
  // An OS/2 core header: 12 bytes, 16-bit sizes, three-byte palette entries.
  std::vector<Byte> core = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0, 12, 0, 0, 0, 2, 0, 1, 0, 1, 0, 1, 0,
                            0, 0, 0, 255, 255, 255, 0x40, 0, 0, 0};
  // The pixels start at 14 + 12 + 2 * 3 = 32. In the pixel byte 40 the first bit is 0 and the
  // second 1, which gives black and then white.
  b.LoadFromBytes(core.data(), core.size());
  EXPECT_EQ(b.PixelFormat(), pf1bit);
  EXPECT_EQ(b.PixelColor(0, 0), clBlack);
  EXPECT_EQ(b.PixelColor(1, 0), clWhite);
}

TEST(Bmp, DamagedFilesRaiseAndKeepThePicture) {
  TBitmap good = Sample(pf24bit);
  std::vector<Byte> bytes = good.SaveToBytes();
  std::vector<std::vector<Byte>> bad;
  bad.push_back({});
  bad.push_back({'B', 'M'});
  bad.push_back(std::vector<Byte>(bytes.begin(), bytes.begin() + 60));  // truncated pixels
  auto huge = bytes;
  // Lowest byte first, this reads as 0x00FFFFFF, or 16,777,215 pixels.
  huge[18] = 0xFF; huge[19] = 0xFF; huge[20] = 0xFF; huge[21] = 0x00;  // width 16 M
  bad.push_back(huge);
  auto noBits = bytes;
  // No BMP format has 7 bits per pixel.
  noBits[28] = 7;
  bad.push_back(noBits);
  // Run-length data is only defined for rows stored from the bottom up, so a negative height does
  // not go with it.
  auto rleTop = MakeBmp(4, -4, 8, 1, {clRed}, {4, 0, 0, 1});
  bad.push_back(rleTop);
  auto rleShort = MakeBmp(4, 4, 8, 1, {clRed}, {4, 0, 0, 5, 1});  // absolute run past the end
  bad.push_back(rleShort);
  // Declares 3,600,000,000 pixels with nothing but an end marker behind them. Run-length data may
  // be far shorter than its picture, so its length alone does not rule this out.
  auto rleHuge = MakeBmp(60000, 60000, 8, 1, {clRed}, {0, 1});
  bad.push_back(rleHuge);
  for (size_t i = 0; i < bad.size(); ++i) {
    // Each case starts from a fresh picture, so one failed load cannot hide the damage done by
    // another.
    TBitmap b = Sample(pf8bit);
    EXPECT_THROW(b.LoadFromBytes(bad[i].data(), bad[i].size()), EInvalidGraphic) << "case " << i;
    EXPECT_EQ(b.Width(), 13) << "case " << i;  // the old picture stays
  }
  try {
    TBitmap b;
    // Index 2 is the file cut to 60 bytes, so the order in which the cases were added matters
    // here.
    b.LoadFromBytes(bad[2].data(), bad[2].size());
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message, "Bitmap image is not valid: truncated pixel data");
  }
}

TEST(Bmp, FilesAreWrittenWhole) {
  auto dir = gfxtest::TempDir("bmpfile");
  auto path = (dir / "a.bmp").string();
  TBitmap b = Sample(pf4bit);
  b.SaveToFile(path);
  TBitmap r;
  r.LoadFromFile(path);
  EXPECT_EQ(PixelsOf(r), PixelsOf(b));
  // No file with the temporary suffix may remain beside the result once the save has returned.
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp~"));
  EXPECT_THROW(r.LoadFromFile((dir / "missing.bmp").string()), EFOpenError);
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {
// The largest resident memory the process has reached, which Linux reports in KiB. It never falls,
// so memory that was taken and given back before the error still counts.
long PeakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}
}  // namespace

TEST(Bmp, ATinyFileDeclaringAHugePictureIsRefusedBeforeAllocating) {
  // 118 bytes: 16384 x 16384 at 24 bits would need 768 MiB of pixels.
  auto tiny = MakeBmp(16384, 16384, 24, 0, {}, std::vector<Byte>(64, 0));
  // 54 bytes of headers, no palette and 64 bytes of pixels make 118.
  ASSERT_LE(tiny.size(), 118u);
  long before = PeakKiB();
  TBitmap b;
  try {
    b.LoadFromBytes(tiny.data(), tiny.size());
    FAIL() << "no error";
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message, "Bitmap image is not valid: truncated pixel data");
  }
  // The limit is 64 MiB, far below the 768 MiB of the declared picture but with room for ordinary
  // allocations.
  EXPECT_LT(PeakKiB() - before, 64 * 1024);
}

TEST(Bmp, EmptyBitmapsCopyNothing) {
  terrova::InitializeGraphicsUnit();
  // Covers both sides at zero and each side alone, since a size such as 0 x 5 still has rows but
  // no bytes in them.
  for (auto [w, h] : {std::pair{0, 0}, {0, 5}, {5, 0}}) {
    for (TPixelFormat pf : {pf8bit, pf24bit, pf32bit}) {
      TBitmap b;
      b.SetPixelFormat(pf);
      b.SetSize(w, h);
      std::vector<uint32_t> px;
      b.ReadRGB32(px);
      EXPECT_TRUE(px.empty());
      // The vector is empty, so its pointer may be null; the call has to return without reading
      // from it.
      b.WriteRGB32(px.data());
      std::vector<Byte> bytes = b.SaveToBytes();
      TBitmap grown;
      grown.SetPixelFormat(pf);
      grown.SetSize(w, h);
      // Growing from an empty picture has no old rows to carry over.
      grown.SetSize(w + 1, h + 1);
      EXPECT_EQ(grown.Width(), w + 1);
      TBitmap32 b32;  // an empty 32-bit bitmap is 0 x 0
      b32.Assign(&b);
      // Only the product is compared, because 0 x 5 may come back as 0 x 0.
      EXPECT_EQ(b32.Width() * b32.Height(), 0);
      b32.SetSize(w, h);
      b.Assign(&b32);
      EXPECT_EQ(b.Width() * b.Height(), 0);
    }
  }
}
