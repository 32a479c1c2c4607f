// The 32-bit bitmap's links to these classes: its canvas, assignment to and from
// TBitmap, TPicture and the other graphics, and system colours.
#include "Bitmap32.h"
#include "Graphics.h"

namespace {

// The canvas surface of a 32-bit bitmap: its own pixels, no copy.
class TBitmap32Surface : public terrova::TGdiSurface {
 public:
  explicit TBitmap32Surface(TBitmap32* b) : fBitmap(b) {}
  TSize Extent() const override { return {fBitmap->Width(), fBitmap->Height()}; }
  // Lends the bitmap's pixel memory straight to the drawing layer, so what is drawn needs no
  // copying back. An empty bitmap has no pixels to lend and answers false.
  bool Begin(terrova::TGdiPixels& px) override {
    if (fBitmap->Empty()) return false;
    px = {fBitmap->Bits(), fBitmap->Width(), fBitmap->Height(), fBitmap->Width()};
    return true;
  }
  void End(bool changed) override {
    if (changed) fBitmap->Changed();
  }

 private:
  // Not owned: the canvas that holds this surface must not be drawn on once the bitmap is gone.
  TBitmap32* fBitmap;
};

TObject* MakeCanvas(TBitmap32* bitmap) { return new TCanvas(std::make_shared<TBitmap32Surface>(bitmap)); }

// Returns true when it handled the pair and false for a pair it does not know. The destination is
// tested first: a 32-bit bitmap there picks reading, and one as the source picks writing.
bool Convert(TPersistent* source, TPersistent* dest) {
  if (auto* d32 = Cast<TBitmap32>(dest)) {
    if (auto* p = Cast<TPicture>(source)) {
      if (p->Graphic()) terrova::GraphicToBitmap32(p->Graphic(), d32);
      else d32->SetSize(0, 0);
      return true;
    }
    if (auto* g = Cast<TGraphic>(source)) {
      terrova::GraphicToBitmap32(g, d32);
      return true;
    }
    return false;
  }
  auto* s32 = Cast<TBitmap32>(source);
  if (!s32) return false;
  // Only an exact TBitmap is filled directly; a class derived from it takes the TGraphic branch
  // below and converts through its own Assign.
  if (auto* b = Cast<TBitmap>(dest); b && b->ClassType() == TBitmap::StaticClass()) {
    terrova::Bitmap32ToBitmap(s32, b);
    return true;
  }
  if (auto* p = Cast<TPicture>(dest)) {
    TBitmap b;
    terrova::Bitmap32ToBitmap(s32, &b);
    // SetGraphic stores a copy, so the local bitmap may go out of scope.
    p->SetGraphic(&b);
    return true;
  }
  if (auto* g = Cast<TGraphic>(dest)) {
    TBitmap b;
    terrova::Bitmap32ToBitmap(s32, &b);
    g->Assign(&b);
    return true;
  }
  return false;
}

}  // namespace

namespace terrova {

void GraphicToBitmap32(TGraphic* graphic, TBitmap32* dest) {
  TBitmap b;
  graphic->ToBitmap(&b);
  // Read before SetPixelFormat, after which the old format is lost. Without defined alpha the
  // pixels are written opaque: bytes 10 20 30 hex become FF302010.
  bool alpha = b.PixelFormat() == pf32bit && b.AlphaFormat() == afDefined;
  b.SetPixelFormat(pf32bit);
  terrova::InUpdate(dest, [&] {
    dest->SetSize(b.Width(), b.Height());
    for (Integer y = 0; y < b.Height(); ++y) {
      const Byte* s = b.ScanLine(y);
      TColor32* d = dest->ScanLine(y);
      for (Integer x = 0; x < b.Width(); ++x)
        d[x] = TColor32(s[4 * x]) | TColor32(s[4 * x + 1]) << 8 | TColor32(s[4 * x + 2]) << 16 |
               TColor32(alpha ? s[4 * x + 3] : 0xFF) << 24;
    }
    dest->Changed();
  });
}

void Bitmap32ToBitmap(const TBitmap32* src, TBitmap* dest) {
  dest->SetPixelFormat(pf32bit);
  dest->SetSize(src->Width(), src->Height());
  dest->SetAlphaFormat(afDefined);
  for (Integer y = 0; y < src->Height(); ++y)
    terrova::CopyBytes(dest->ScanLine(y), src->ScanLine(y), size_t(src->Width()) * 4);
  dest->Modify();
}

void RegisterBitmap32Hooks() {
  SetColor32SysColorResolver(&ColorToRGB);
  RegisterBitmap32AssignConverter(&Convert);
  SetBitmap32CanvasFactory(&MakeCanvas);
}

}  // namespace terrova
