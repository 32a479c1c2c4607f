// ImgList: lists of equally sized images (tool and menu glyphs).
#pragma once

#include <memory>
#include <vector>

#include "Graphics.h"
#include "TypInfo.h"

#include "ClassesComponents.h"
#include "VclClass.h"

TR_ENUM(TDrawingStyle, dsFocus, dsSelected, dsNormal, dsTransparent)
TR_ENUM(TImageType, itImage, itMask)

class TCustomImageList : public TComponent {
  TR_CLASS(TCustomImageList, TComponent)
  explicit TCustomImageList(TComponent* AOwner);
  TCustomImageList(TComponent* AOwner, Integer AWidth, Integer AHeight);
  ~TCustomImageList() override;
  TR_SETTER_PROPERTY(Integer, Width);
  TR_SETTER_PROPERTY(Integer, Height);
  Integer Count() const { return Integer(fImages.size()); }
  TR_FIELD_PROPERTY(Integer, AllocBy)
  TR_FIELD_PROPERTY(TColor, BkColor)
  TR_FIELD_PROPERTY(TColor, BlendColor)
  TR_FIELD_PROPERTY(TDrawingStyle, DrawingStyle)
  TR_FIELD_PROPERTY(TImageType, ImageType)
  TR_FIELD_PROPERTY(bool, Masked)
  TR_FIELD_PROPERTY(bool, ShareImages)

  // Adds the image (cut into Width-wide pieces when it is wider); the mask's
  // white pixels are transparent. Answers the index of the first piece.
  Integer Add(TBitmap* Image, TBitmap* Mask);
  // The pixels of MaskColor are transparent.
  Integer AddMasked(TBitmap* Image, TColor MaskColor);
  void Insert(Integer Index, TBitmap* Image, TBitmap* Mask);
  void Replace(Integer Index, TBitmap* Image, TBitmap* Mask);
  void Delete(Integer Index);
  void Move(Integer CurIndex, Integer NewIndex);
  void Clear();
  // Draws the image at (X, Y); a disabled one greyed.
  void Draw(TCanvas* Canvas, Integer X, Integer Y, Integer Index, bool Enabled = true);
  // The image on a bitmap of the list's size (its transparent pixels in BkColor, else white).
  bool GetBitmap(Integer Index, TBitmap* Image);
  // The image itself (32-bit with alpha), nullptr outside the list.
  TBitmap* ImageBitmap(Integer Index) const {
    return Index < 0 || size_t(Index) >= fImages.size() ? nullptr : fImages[size_t(Index)].get();
  }
  TNotifyEvent OnChange;

  void DefineProperties(TFiler* Filer) override;

 protected:
  virtual void Change();

 private:
  void CheckIndex(Integer Index) const;
  std::vector<std::unique_ptr<TBitmap>> Pieces(TBitmap* Image, TBitmap* Mask, const TColor* maskColor);
  void SkipData(TStream* Stream);
  Integer fWidth = 16, fHeight = 16, fAllocBy = 4;
  TColor fBkColor = clNone, fBlendColor = clNone;
  TDrawingStyle fDrawingStyle = dsNormal;
  TImageType fImageType = itImage;
  bool fMasked = true, fShareImages = false;
  std::vector<std::unique_ptr<TBitmap>> fImages;  // pf32bit, alpha defined
};

TR_PUBLISHED_CLASS(TImageList, TCustomImageList);
