// The image codecs' libraries are opened on first use: when one is missing,
// reading or writing its images raises the graphic error that says so, and
// nothing crashes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "GfxTestUtil.h"
#include "Graphics.h"
#include "Pictures.h"
#include "TypInfo.h"

namespace {
bool gHideCodecs = false;

bool IsCodecLibrary(const char* file) {
  return file && (std::strstr(file, "libtiff") || std::strstr(file, "libjpeg") || std::strstr(file, "libopenjp2"));
}
}  // namespace

// This program's own dlopen: passes every call on, except the codecs' while they are hidden.
extern "C" void* dlopen(const char* file, int mode) {
  using Open = void* (*)(const char*, int);
  static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
  if (gHideCodecs && IsCodecLibrary(file)) return nullptr;
  return real(file, mode);
}

namespace {

// Each case's message, or "" when it raised what it should; run where no codec was opened before.
std::vector<std::string> TryCodecsWithoutLibraries() {
  gHideCodecs = true;
  terrova::InitializeGraphicsUnit();
  std::vector<std::string> wrong;
  struct Case {
    const char* Ext;
    const char* Name;
    std::vector<Byte> Head;
    bool Writes;
  } cases[] = {
      {"tif", "TIFF images (libtiff)", {'I', 'I', 42, 0, 8, 0, 0, 0}, true},
      {"jpg", "JPEG images (libjpeg)", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16}, true},
      {"jp2", "JPEG 2000 images (OpenJPEG)", {0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 0x87, 10}, false},
  };
  auto dir = gfxtest::TempDir("codecs");
  for (const Case& c : cases) {
    const std::string want = std::string(c.Name) + " is not available";
    std::unique_ptr<TObject> o(TPicture::FindGraphicClass(c.Ext)->Create(nullptr));
    auto* g = Cast<TGraphic>(o.get());
    try {
      g->LoadFromBytes(c.Head.data(), c.Head.size());
      wrong.push_back(std::string(c.Ext) + ": read without its library");
    } catch (const EInvalidGraphic& e) {
      if (e.Message.rfind(want, 0) != 0) wrong.push_back(std::string(c.Ext) + ": " + e.Message);
    }
    if (!c.Writes) continue;
    TBitmap b;
    b.SetSize(4, 4);
    g->Assign(&b);
    try {
      g->SaveToFile((dir / (std::string("p.") + c.Ext)).string());
      wrong.push_back(std::string(c.Ext) + ": written without its library");
    } catch (const EInvalidGraphicOperation& e) {
      if (e.Message.rfind(want, 0) != 0) wrong.push_back(std::string(c.Ext) + ": " + e.Message);
    }
  }
  std::filesystem::remove_all(dir);
  return wrong;
}

TEST(CodecLibrariesDeathTest, AMissingLibraryRaisesTheGraphicErrorThatNamesIt) {
  // A fresh process: the libraries are opened once per process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::vector<std::string> wrong = TryCodecsWithoutLibraries();
        for (const std::string& w : wrong) std::fprintf(stderr, "%s\n", w.c_str());
        std::_Exit(wrong.empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
