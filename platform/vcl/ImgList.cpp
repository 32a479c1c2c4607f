/*
 * Keeps a list of equally sized 32-bit bitmaps and draws them by index. Pictures come in through
 * Add, AddMasked, Insert or Replace, and Pieces cuts each one into cells of the list's width and
 * height, turning a mask or a mask colour into alpha. Stored cells therefore always match the
 * current size, which is why a size change empties the list, and Draw relies on this when it reads
 * whole rows. Edits to the list report through Change, which calls OnChange.
 */
#include "ImgList.h"

#include <algorithm>

#include "ClassesFiler.h"
#include "Controls.h"
#include "VclBridge.h"

TR_CLASS_IMPL(TCustomImageList) {}

TR_CLASS_IMPL(TImageList) {
  c.prop("AllocBy", &T::AllocBy, &T::SetAllocBy).Default(4);
  c.prop("BkColor", &T::BkColor, &T::SetBkColor).Type(terrova::vcl::TypeInfo_TColor()).Default(clNone);
  c.prop("BlendColor", &T::BlendColor, &T::SetBlendColor).Type(terrova::vcl::TypeInfo_TColor()).Default(clNone);
  c.prop("DrawingStyle", &T::DrawingStyle, &T::SetDrawingStyle).Default(dsNormal);
  c.prop("Height", &T::Height, &T::SetHeight).Default(16);
  c.prop("ImageType", &T::ImageType, &T::SetImageType).Default(itImage);
  c.prop("Masked", &T::Masked, &T::SetMasked).Default(true);
  c.prop("ShareImages", &T::ShareImages, &T::SetShareImages).Default(false);
  c.prop("Width", &T::Width, &T::SetWidth).Default(16);
  c.prop("OnChange", &T::OnChange);
}

TCustomImageList::TCustomImageList(TComponent* AOwner) : TComponent(AOwner) {}

TCustomImageList::TCustomImageList(TComponent* AOwner, Integer AWidth, Integer AHeight) : TComponent(AOwner) {
  SetWidth(AWidth);
  SetHeight(AHeight);
}

TCustomImageList::~TCustomImageList() = default;

void TCustomImageList::Change() { terrova::vcl::CallHandler(OnChange, this); }

// An unchanged size returns early and so keeps the images. The new size is stored before Clear, so
// an OnChange handler already sees it; an empty list raises no event.
void TCustomImageList::SetWidth(Integer v) {
  v = std::clamp(v, 1, 32768);
  if (v == fWidth) return;
  fWidth = v;
  Clear();  // as the platform: a new size empties the list
}

void TCustomImageList::SetHeight(Integer v) {
  v = std::clamp(v, 1, 32768);
  if (v == fHeight) return;
  fHeight = v;
  Clear();
}

void TCustomImageList::CheckIndex(Integer Index) const {
  if (Index < 0 || size_t(Index) >= fImages.size()) throw EInvalidOperation("Invalid ImageList Index");
}

// Cuts a strip from left to right. With a width of 16, a 50-pixel image gives 3 cells and its last
// 2 columns are dropped; a 10-pixel image still gives one cell, padded with transparent pixels. A
// null or empty image gives no cells.
std::vector<std::unique_ptr<TBitmap>> TCustomImageList::Pieces(TBitmap* Image, TBitmap* Mask, const TColor* maskColor) {
  std::vector<std::unique_ptr<TBitmap>> out;
  if (!Image || Image->Empty()) return out;
  Integer n = std::max(1, Image->Width() / fWidth);
  for (Integer p = 0; p < n; ++p) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf32bit);
    b->SetSize(fWidth, fHeight);
    b->SetAlphaFormat(afDefined);
    bool ownAlpha = Image->PixelFormat() == pf32bit && Image->AlphaFormat() == afDefined;
    for (Integer y = 0; y < fHeight; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(b->ScanLine(y));
      for (Integer x = 0; x < fWidth; ++x) {
        Integer sx = p * fWidth + x;
        if (sx >= Image->Width() || y >= Image->Height()) {
          row[x] = 0;
          continue;
        }
        TColor c = Image->PixelColor(sx, y);
        uint32_t alpha = 255;
        if (ownAlpha) alpha = reinterpret_cast<const uint32_t*>(Image->ScanLine(y))[sx] >> 24;
        // Any mask pixel that isn't black makes the image pixel transparent; pixels outside a
        // smaller mask keep their alpha.
        if (Mask && sx < Mask->Width() && y < Mask->Height() && (Mask->PixelColor(sx, y) & 0xFFFFFF) != 0) alpha = 0;
        // ColorToRGB resolves system colours first, so they can serve as the mask colour too.
        if (maskColor && (c & 0xFFFFFF) == (ColorToRGB(*maskColor) & 0xFFFFFF)) alpha = 0;
        // TColor holds red in its low byte, the bitmap row holds blue there, so the two swap:
        // opaque red 0x0000FF becomes 0xFFFF0000.
        row[x] = (alpha << 24) | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
      }
    }
    out.push_back(std::move(b));
  }
  return out;
}

// Answers the index of the first new cell: a strip of three added to a list of two gives 2.
// Without cells it answers -1 and raises no event.
Integer TCustomImageList::Add(TBitmap* Image, TBitmap* Mask) {
  auto pieces = Pieces(Image, Mask, nullptr);
  if (pieces.empty()) return -1;
  Integer first = Count();
  for (auto& p : pieces) fImages.push_back(std::move(p));
  Change();
  return first;
}

Integer TCustomImageList::AddMasked(TBitmap* Image, TColor MaskColor) {
  auto pieces = Pieces(Image, nullptr, &MaskColor);
  if (pieces.empty()) return -1;
  Integer first = Count();
  for (auto& p : pieces) fImages.push_back(std::move(p));
  Change();
  return first;
}

void TCustomImageList::Insert(Integer Index, TBitmap* Image, TBitmap* Mask) {
  if (Index < 0 || Index > Count()) throw EInvalidOperation("Invalid ImageList Index");
  auto pieces = Pieces(Image, Mask, nullptr);
  // Adding i keeps the strip's order; an Index equal to Count appends.
  for (size_t i = 0; i < pieces.size(); ++i) fImages.insert(fImages.begin() + Index + Integer(i), std::move(pieces[i]));
  Change();
}

void TCustomImageList::Replace(Integer Index, TBitmap* Image, TBitmap* Mask) {
  CheckIndex(Index);
  auto pieces = Pieces(Image, Mask, nullptr);
  if (pieces.empty()) return;
  // Only the first cell of a strip is used, so the count stays the same.
  fImages[size_t(Index)] = std::move(pieces.front());
  Change();
}

void TCustomImageList::Delete(Integer Index) {
  CheckIndex(Index);
  fImages.erase(fImages.begin() + Index);
  Change();
}

void TCustomImageList::Move(Integer CurIndex, Integer NewIndex) {
  CheckIndex(CurIndex);
  CheckIndex(NewIndex);
  auto b = std::move(fImages[size_t(CurIndex)]);
  fImages.erase(fImages.begin() + CurIndex);
  // NewIndex counts after the removal: moving 0 to 2 in A B C D gives B C A D.
  fImages.insert(fImages.begin() + NewIndex, std::move(b));
  Change();
}

void TCustomImageList::Clear() {
  if (fImages.empty()) return;
  fImages.clear();
  Change();
}

// An index out of range, such as -1, draws nothing instead of raising as CheckIndex does.
void TCustomImageList::Draw(TCanvas* Canvas, Integer X, Integer Y, Integer Index, bool Enabled) {
  if (Index < 0 || Index >= Count() || !Canvas) return;
  TBitmap* b = fImages[size_t(Index)].get();
  std::vector<uint32_t> px(size_t(fWidth) * size_t(fHeight));
  for (Integer y = 0; y < fHeight; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(b->ScanLine(y));
    for (Integer x = 0; x < fWidth; ++x) {
      uint32_t p = row[x];
      if (!Enabled) {
        // Greyed: the light grey of a disabled glyph.
        uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, bl = p & 0xFF;
        // The weights add up to 256 and the shift by 9 also halves, so black gives 128 and white
        // 255.
        uint32_t gray = 128 + ((r * 77 + g * 151 + bl * 28) >> 9);
        p = (p & 0xFF000000u) | (gray << 16) | (gray << 8) | gray;
      }
      px[size_t(y) * size_t(fWidth) + size_t(x)] = p;
    }
  }
  Canvas->Changing();
  terrova::AlphaBlendPixels(Canvas->Handle(), Bounds(X, Y, fWidth, fHeight), px.data(), fWidth, fHeight, fWidth);
  Canvas->Changed();
}

bool TCustomImageList::GetBitmap(Integer Index, TBitmap* Image) {
  if (Index < 0 || Index >= Count() || !Image) return false;
  Image->SetPixelFormat(pf32bit);
  Image->SetSize(fWidth, fHeight);
  // Draw blends onto what is there, so the background must be filled first; it shows through
  // transparent pixels, white when BkColor is clNone.
  Image->Canvas()->Brush()->SetColor(fBkColor == clNone ? clWhite : fBkColor);
  Image->Canvas()->FillRect(Rect(0, 0, fWidth, fHeight));
  Draw(Image->Canvas(), 0, 0, Index);
  return true;
}

void TCustomImageList::SkipData(TStream*) {}

void TCustomImageList::DefineProperties(TFiler* Filer) {
  TComponent::DefineProperties(Filer);
  terrova::vcl::DefineDesignPosition(this, Filer);
  // The images a designer stored: a format of the platform's own, not read here.
  Filer->DefineBinaryProperty("Bitmap", MakeMethod<&TCustomImageList::SkipData>(this), nullptr, false);
}
