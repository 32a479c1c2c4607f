// The Earth view's surface and background settings as one object for the
// inspector: every property reads and writes the Earth's own.
#pragma once

#include "GIS_Earth.h"

class TEatrhWapper : public TPersistent {
  TR_CLASS(TEatrhWapper, TPersistent)
  explicit TEatrhWapper(TEarth* AEarth = nullptr) : fEarth(AEarth) {}

  TEarth* Earth() const { return fEarth; }
  void SetEarth(TEarth* AEarth) { fEarth = AEarth; }

  // Without an Earth the properties read as empty and writes do nothing.
  TEarthOptionsSet Options() const;
  void SetOptions(TEarthOptionsSet v);
  TColor SurfaceColor() const;
  void SetSurfaceColor(TColor v);
  AnsiString SurfaceTextureName() const;
  void SetSurfaceTextureName(const AnsiString& v);
  TColor BackroundColor() const;
  void SetBackroundColor(TColor v);
  TBitmap32* BackgroundImage() const;  // the Earth's own picture
  void SetBackgroundImage(TBitmap32* v);
  TTitlesRenderMethod TitlesRenderMethod() const;
  void SetTitlesRenderMethod(TTitlesRenderMethod v);

 private:
  TEarth* fEarth;
};
