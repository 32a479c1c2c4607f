// Pictures saved to files, failed at each step of the file replacement in
// turn: the old file stays whole and no temporary is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Bitmap32.h"
#include "Graphics.h"
#include "Pictures.h"
#include "ReplaceFaultLoop.h"

namespace {

using terrova::test::TSaveCase;

// Any version other than 1 is navy, so colour as well as size tells which save a file holds.
TColor Fill(int v) { return v == 1 ? clLime : clNavy; }

void Paint(TBitmap& b, int v) {
  b.SetSize(30 * v, 20);
  b.Canvas()->Brush()->SetColor(Fill(v));
  b.Canvas()->FillRect(TRect{0, 0, 30 * v, 20});
}

// Each case pairs a writer with a check of the file it left. The version v drives the content: the
// width is 30 * v, so version 1 is 30 pixels wide and version 2 is 60.
const TSaveCase kCases[] = {
    {"TBitmap32::SaveToFile", "a32.bmp",
     [](const std::string& f, int v) {
       TBitmap32 b;
       b.SetSize(30 * v, 20);
       // No byte carries into its neighbour for small versions: version 2 gives 0x80204060, so all
       // four channels differ from version 1.
       b.Clear(0x40102030u * Cardinal(v));
       b.SaveToFile(f);
       return true;
     },
     [](const std::string& f, int v) {
       TBitmap32 b;
       b.LoadFromFile(f);
       EXPECT_EQ(b.Width(), 30 * v);
       EXPECT_EQ(b.Pixel(1, 1), 0x40102030u * Cardinal(v));
     }},
    {"TBitmap::SaveToFile", "b.bmp",
     [](const std::string& f, int v) {
       TBitmap b;
       Paint(b, v);
       b.SaveToFile(f);
       return true;
     },
     [](const std::string& f, int v) {
       TBitmap b;
       b.LoadFromFile(f);
       EXPECT_EQ(b.Width(), 30 * v);
       EXPECT_EQ(b.Canvas()->Pixel(2, 2), Fill(v));
     }},
    {"TPicture::SaveToFile", "p.png",
     [](const std::string& f, int v) {
       TBitmap b;
       Paint(b, v);
       TPngImage png;
       png.Assign(&b);
       TPicture pic;
       pic.Assign(&png);
       pic.SaveToFile(f);
       return true;
     },
     [](const std::string& f, int v) {
       TPicture pic;
       pic.LoadFromFile(f);
       EXPECT_EQ(pic.Width(), 30 * v);
     }},
};

TEST(SaveFaults, EveryPictureWriterKeepsTheOldFileAtEveryFailingStep) {
  std::filesystem::path dir = std::filesystem::path(TERROVA_TEST_OUTPUT) / "gfx_save_faults";
  terrova::test::EverySaveCase(dir.string(), kCases);
  // Reached only once every case has returned; it takes the folder and whatever is still in it.
  std::filesystem::remove_all(dir);
}

}  // namespace
