/*
 * Registers six properties and passes each one straight to the TEarth that the wrapper points at;
 * the wrapper stores no setting itself. Every accessor tests fEarth first, so a read without an
 * Earth gives a fixed fallback and a write is dropped.
 */
#include "EarthOptionsWrapper.h"

#include "TypInfoNames.h"

TR_CLASS_IMPL(TEatrhWapper) {
  using terrova::vcl::TypeInfo_TColor;
  c.prop("Options", &T::Options, &T::SetOptions);
  // The explicit type info marks the value as a colour, and the texture name below as a file name,
  // rather than leaving the type to the accessor's signature.
  c.prop("SurfaceColor", &T::SurfaceColor, &T::SetSurfaceColor).Type(TypeInfo_TColor());
  c.prop("SurfaceTextureName", &T::SurfaceTextureName, &T::SetSurfaceTextureName).Type(terrova::TypeInfo_TFileName());
  c.prop("BackroundColor", &T::BackroundColor, &T::SetBackroundColor).Type(TypeInfo_TColor());
  c.prop("BackgroundImage", &T::BackgroundImage, &T::SetBackgroundImage);
  c.prop("TitlesRenderMethod", &T::TitlesRenderMethod, &T::SetTitlesRenderMethod);
}

TEarthOptionsSet TEatrhWapper::Options() const { return fEarth ? fEarth->EarthOptions() : TEarthOptionsSet{}; }
void TEatrhWapper::SetOptions(TEarthOptionsSet v) {
  if (fEarth) fEarth->SetEarthOptions(v);
}

// Black stands in for both colours when no Earth is set.
TColor TEatrhWapper::SurfaceColor() const { return fEarth ? fEarth->SurfaceColor() : clBlack; }
void TEatrhWapper::SetSurfaceColor(TColor v) {
  if (fEarth) fEarth->SetSurfaceColor(v);
}

AnsiString TEatrhWapper::SurfaceTextureName() const { return fEarth ? fEarth->SurfaceTextureName() : AnsiString(); }
void TEatrhWapper::SetSurfaceTextureName(const AnsiString& v) {
  if (fEarth) fEarth->SetSurfaceTextureName(v);
}

// The registered name differs from the source: this property reads and writes the Earth's Color.
TColor TEatrhWapper::BackroundColor() const { return fEarth ? fEarth->Color() : clBlack; }
void TEatrhWapper::SetBackroundColor(TColor v) {
  if (fEarth) fEarth->SetColor(v);
}

TBitmap32* TEatrhWapper::BackgroundImage() const { return fEarth ? fEarth->BackgroundImage() : nullptr; }
void TEatrhWapper::SetBackgroundImage(TBitmap32* v) {
  if (fEarth) fEarth->SetBackgroundImage(v);
}

// Falls back to trtAfterAllLayers, a valid enum value.
TTitlesRenderMethod TEatrhWapper::TitlesRenderMethod() const {
  return fEarth ? fEarth->TitlesRenderMethod() : trtAfterAllLayers;
}
void TEatrhWapper::SetTitlesRenderMethod(TTitlesRenderMethod v) {
  if (fEarth) fEarth->SeTTitlesRenderMethod(v);
}
