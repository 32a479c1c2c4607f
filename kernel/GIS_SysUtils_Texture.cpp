// The surface texture and its georeference.
#include "Bitmap32.h"
#include "GIS_SysUtils.h"
#include "Graphics.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TTextureData) {}

namespace {
// Alpha zero over white: in the dmBlend mode set by the constructor, pixels of this colour leave
// what lies under them unchanged.
constexpr TColor32 kCleared = 0x00FFFFFF;

// Loads a picture file of any registered format into target.
void LoadPictureToBitmap(TBitmap32* target, const AnsiString& fileName) {
  if (!target || fileName.empty() || !FileExists(fileName)) return;
  TPicture pic;
  pic.LoadFromFile(fileName);
  target->Assign(&pic);
}
}  // namespace

TTextureData::TTextureData() : fCorners(new TPointStore()), fBitmap(new TBitmap32()) {
  // Corner 0 is the northwest and corner 1 the southeast, so a new texture spans the whole globe
  // until MapPoint moves them.
  fCorners->Add(PointLL(-180 * GU_DEGREE, 90 * GU_DEGREE));
  fCorners->Add(PointLL(180 * GU_DEGREE, -90 * GU_DEGREE));
  fBitmap->SetDrawMode(dmBlend);
}

TTextureData::~TTextureData() {
  delete fCorners;
  delete fBitmap;
}

Integer TTextureData::Width() const { return fBitmap->Width(); }
Integer TTextureData::Height() const { return fBitmap->Height(); }

void TTextureData::LoadFromFile(const AnsiString& name) {
  fBitmap->Clear(kCleared);
  if (!FileExists(name)) return;
  LoadPictureToBitmap(fBitmap, name);
  fFileName = name;
}

void TTextureData::LoadFromStream(TStream* stream) {
  try {
    fBitmap->LoadFromStream(stream);
  } catch (const Exception&) {
    fBitmap->Clear(kCleared);
  }
}

void TTextureData::MapPoint(Integer longX, Integer latY, Integer x, Integer y) {
  if (fCorners->Count() < 2) fCorners->SetCount(2);
  // x and y only choose the corner and are not stored: pixel (0, 0) sets corner 0, every other
  // pixel sets corner 1. The scale comes from the bitmap's size.
  fCorners->SetAsLL(x == 0 && y == 0 ? 0 : 1, PointLL(longX, latY));
}

// Without both corners the answers are (0, 0); callers test IsTextureOK first.
TPoint TTextureData::LLToTextureXY(const TPointLL& p) {
  if (fCorners->Count() < 2) return {};
  TPointLL c0 = fCorners->AsLL(0), c1 = fCorners->AsLL(1);
  Integer w = Width(), h = Height();
  return {MulDiv(WrapSub(p.iLongX, c0.iLongX), w - 1, WrapSub(c1.iLongX, c0.iLongX)),
          (h - 1) - MulDiv(WrapSub(p.iLatY, c0.iLatY), h, WrapSub(c1.iLatY, c0.iLatY))};
}

TPointLL TTextureData::TextureXYToLL(Integer x, Integer y) {
  if (fCorners->Count() < 2) return {};
  TPointLL c0 = fCorners->AsLL(0), c1 = fCorners->AsLL(1);
  // Pixel 0 gives corner 0 and x = Width() gives corner 1. With corners at longitudes 10 and 20
  // degrees and a width of 200, x = 50 lands at 10 + 50 * 10 / 200 = 12.5 degrees.
  return PointLL(WrapAdd(c0.iLongX, MulDiv(x, WrapSub(c1.iLongX, c0.iLongX), Width())),
                 WrapAdd(c0.iLatY, MulDiv(y, WrapSub(c1.iLatY, c0.iLatY), Height())));
}

bool TTextureData::IsTextureOK() const { return fBitmap && !fBitmap->Empty() && Width() > 0 && Height() > 0; }

// Drops the corners along with the picture, so both conversions return zeros until MapPoint sets
// them again.
void TTextureData::Delete() {
  fCorners->Clear();
  fBitmap->Delete();
}

// From another texture only the picture is copied; this object keeps its own corners and file
// name.
void TTextureData::Assign(TPersistent* source) {
  if (auto* t = Cast<TTextureData>(source)) {
    if (t != this) fBitmap->Assign(t->fBitmap);
    return;
  }
  if (Cast<TBitmap32>(source) || Cast<TPicture>(source)) {
    fBitmap->Assign(source);
    return;
  }
  if (auto* g = Cast<TGraphic>(source)) {
    TPicture pic;
    pic.SetGraphic(g);
    fBitmap->Assign(&pic);
    return;
  }
  TEarthRoot::Assign(source);
}
