/*
 * Draws one bitmap, centred and stretched, at the points the base presenter visits, and gets that
 * bitmap from a named file, from a caller or from the presenter's own stream. Loading, assigning
 * and reading all pass through AssignImage, which copies the bits into fImage; the OnChange notice
 * of fImage then asks for a redraw. TLinkImagePresenter streams the file name and loads the file
 * again on reading, while TImagePresenter empties the name when one is set and appends the bitmap
 * to the inherited body.
 */
#include "GIS_PresenterImage.h"

#include "GIS_ClassesCanvas.h"
#include "GIS_ClassesLayers.h"
#include "GIS_KernelServices.h"
#include "SysUtilsOS.h"
#include "System.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TLinkImagePresenter) { c.prop("ImageName", &T::ImageName, &T::SetImageName); }
TR_CLASS_IMPL(TImagePresenter) { c.prop("Image", &T::Image, &T::SetImage); }

// ---- TLinkImagePresenter --------------------------------------------------------------------------------
TLinkImagePresenter::TLinkImagePresenter(TEarthPresenterStore* store, Integer id)
    : TCustomDrawPresenter(store, id), fImage(new TBitmap32()) {
  fName = "LinkImagePresenter";
  fImage->SetDrawMode(dmBlend);
  fImage->OnChange = TNotifyEvent::Bind<&TLinkImagePresenter::ImageChanged>(this);
}

TLinkImagePresenter::~TLinkImagePresenter() {
  // The notice is unbound first, so that freeing the bitmap cannot call back into a presenter that
  // is already being destroyed.
  fImage->OnChange = {};
  delete fImage;
}

AnsiString TLinkImagePresenter::GetFullImageName() { return ExpandLayerFileName(fImageName); }

void TLinkImagePresenter::SetImageName(const AnsiString& value) {
  if (value.empty()) return;
  // GetFullImageName expands the member, not the argument, so the raw name has to be stored before
  // the call. The relative form replaces it only after the file has loaded.
  fImageName = value;
  AnsiString full = GetFullImageName();
  fEarth->ResolveFilename(full, full);
  fImageName = full;
  if (!FileExists(full)) return;
  // Loading into a temporary leaves the current image untouched when LoadBitmap32File raises.
  TBitmap32 loaded;
  terrova::LoadBitmap32File(&loaded, full);
  AssignImage(&loaded);
  fImageName = RelativeLayerFileName(full);
  RedrawObject();
}

void TLinkImagePresenter::ReadImageName(const AnsiString& value) {
  try {
    SetImageName(value);
  } catch (const Exception& e) {
    MsgToIDE(this, "Presenter \"" + fName + "\": the image \"" + value + "\" was not loaded: " + e.Message, MSG_KIND_ERROR);
  }
}

void TLinkImagePresenter::AssignImage(TBitmap32* source) {
  if (source == fImage) return;
  terrova::InUpdate(fImage, [&] {
    if (source) fImage->Assign(source);
    else fImage->SetSize(0, 0);
    // Set again after the content changes, so the image stays blended whatever mode the source
    // brought along.
    fImage->SetDrawMode(dmBlend);
  });
}

void TLinkImagePresenter::SetImage(TBitmap32* value) {
  fImageName.clear();
  AssignImage(value);
}

void TLinkImagePresenter::DrawShape() {
  TEarthCanvas* c = Canvas();
  if (!c || fImage->Empty()) return;
  Integer cx = fDrawCenterXY.X, cy = fDrawCenterXY.Y;
  // The offsets are half sizes that RenderShape sets just before this call: 10 and 6 around (100,
  // 50) give the box 90, 44, 110, 56. Width and height stretch separately, whatever the
  // proportions of the bitmap.
  c->gStretchDrawBitMap32(fImage, TRect{cx - fDrawOffectX, cy - fDrawOffectY, cx + fDrawOffectX, cy + fDrawOffectY});
}

void TLinkImagePresenter::Assign(TPersistent* source) {
  TCustomDrawPresenter::Assign(source);
  auto* s = Cast<TLinkImagePresenter>(source);
  if (!s || s == this) return;
  AssignImage(s->fImage);
  fShapeUnit = s->fShapeUnit;
  fMaxPixelsSizeY = s->fMaxPixelsSizeY, fMaxPixelsSizeX = s->fMaxPixelsSizeX;
  fImageName = s->fImageName;
  fShapeSizeX = s->fShapeSizeX, fShapeSizeY = s->fShapeSizeY;
  RedrawObject();
}

void TLinkImagePresenter::WriteProperties(TEarthStreamWriter* w) {
  TCustomDrawPresenter::WriteProperties(w);
  // The unit and sizes follow the base body a second time, here with the pixel limits ahead of the
  // shape sizes, the reverse of the base order. ReadProperties has to keep this order, and its
  // values replace those the base read.
  w->WriteInteger(1);
  w->WriteByte(Byte(fShapeUnit));
  w->WriteInteger(fMaxPixelsSizeX);
  w->WriteInteger(fMaxPixelsSizeY);
  w->WriteInteger(fShapeSizeX);
  w->WriteInteger(fShapeSizeY);
  w->WriteBoolean(ReservedFlag);
  w->WriteInteger(ReservedColor);
  w->WriteShortString(fImageName);
}

void TLinkImagePresenter::ReadProperties(TEarthStreamReader* r) {
  TCustomDrawPresenter::ReadProperties(r);
  r->ReadInteger();
  fShapeUnit = terrova::ReadEarthUnit(r);
  fMaxPixelsSizeX = r->ReadInteger();
  fMaxPixelsSizeY = r->ReadInteger();
  fShapeSizeX = r->ReadInteger();
  fShapeSizeY = r->ReadInteger();
  ReservedFlag = r->ReadBoolean();
  ReservedColor = r->ReadInteger();
  AnsiString name = r->ReadShortString();
  if (!name.empty()) ReadImageName(name);
}

void TLinkImagePresenter::LoadEnvironment(TGXML_Element* e) {
  TCustomDrawPresenter::LoadEnvironment(e);
  if (!e) return;
  AnsiString name = XMLReadString(e, "ImageName", "");
  if (!name.empty()) ReadImageName(terrova::ImageNameFromElement(fEarth, name));
}

TGXML_Element* TLinkImagePresenter::SaveEnvironment() {
  TGXML_Element* e = TCustomDrawPresenter::SaveEnvironment();
  e->AddAttribute("ImageName", terrova::ImageNameToElement(fEarth, fImageName, GetFullImageName()));
  return e;
}

// ---- TImagePresenter ------------------------------------------------------------------------------------
void TImagePresenter::SetImageName(const AnsiString& value) {
  if (value.empty()) return;
  fImageName.clear();
  if (!FileExists(value)) return;
  TBitmap32 loaded;
  terrova::LoadBitmap32File(&loaded, value);
  AssignImage(&loaded);
  RedrawObject();
}

void TImagePresenter::WriteProperties(TEarthStreamWriter* w) {
  TLinkImagePresenter::WriteProperties(w);
  w->WriteInteger(1);
  w->WriteBirmap32(fImage);
}

void TImagePresenter::ReadProperties(TEarthStreamReader* r) {
  // The inherited body comes first, as written; the bitmap after it replaces any image that a name
  // in that body loaded.
  TLinkImagePresenter::ReadProperties(r);
  if (giFileVersion > TG_FILEVERSION1001) r->ReadInteger();
  TBitmap32 read;
  r->ReadBirmap32(&read);
  AssignImage(&read);
}

void GIS_PresenterImage_Initialize() {
  for (TClass c : {TLinkImagePresenter::StaticClass(), TImagePresenter::StaticClass()}) terrova::GisRegisterClass(c);
}
