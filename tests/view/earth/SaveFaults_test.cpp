// The view file's save keeps the old file at every failing step.
#include <gtest/gtest.h>

#include <filesystem>

#include "GIS_Earth.h"
#include "Graphics.h"
#include "ReplaceFaultLoop.h"

namespace {

// The version number travels as the view's colour, 1 as teal and any other as olive, so reading
// the colour back tells which save the file holds.
const terrova::test::TSaveCase kCases[] = {
    {"view file", "view.env",
     [](const std::string& f, int v) {
       TEarth earth;
       earth.SetColor(v == 1 ? clTeal : clOlive);
       earth.SaveEnvironmentToFile(f);
       return true;
     },
     [](const std::string& f, int v) {
       // A new view, sharing no state with the one that saved.
       TEarth earth;
       earth.LoadEnvironmentFromFile(f);
       EXPECT_EQ(earth.Color(), v == 1 ? clTeal : clOlive);
     }},
};

TEST(SaveFaults, TheViewFileKeepsTheOldFileAtEveryFailingStep) {
  std::filesystem::path dir = std::filesystem::path(TERROVA_TEST_OUTPUT) / "view_save_faults";
  terrova::test::EverySaveCase(dir.string(), kCases);
  // A failed EXPECT_EQ does not end the test, so the folder is removed after a mismatch too.
  std::filesystem::remove_all(dir);
}

}  // namespace
