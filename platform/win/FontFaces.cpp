/*
 * Asks fontconfig for the family name of every installed font and returns the names as a list,
 * which stays empty when any step of the setup fails.
 */
#include "FontFaces.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace terrova {

std::vector<AnsiString> InstalledFontFaces() {
  std::vector<AnsiString> out;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return out;
  std::unique_ptr<FcConfig, void (*)(FcConfig*)> keepConfig(config, &FcConfigDestroy);
  // An empty pattern matches every font; the object set limits the answer to family names.
  std::unique_ptr<FcPattern, void (*)(FcPattern*)> pattern(FcPatternCreate(), &FcPatternDestroy);
  std::unique_ptr<FcObjectSet, void (*)(FcObjectSet*)> objects(FcObjectSetBuild(FC_FAMILY, nullptr),
                                                               &FcObjectSetDestroy);
  if (!pattern || !objects) return out;
  std::unique_ptr<FcFontSet, void (*)(FcFontSet*)> fonts(FcFontList(config, pattern.get(), objects.get()),
                                                         &FcFontSetDestroy);
  if (!fonts) return out;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcChar8* family = nullptr;
    // Index 0 takes just the first family name of a font. The string belongs to the font set, so
    // it is copied into out before the set is freed.
    if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
      out.emplace_back(reinterpret_cast<const char*>(family));
  }
  return out;
}

}  // namespace terrova
