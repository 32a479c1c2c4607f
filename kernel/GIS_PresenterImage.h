// GIS_PresenterImage: presenters that draw a 32-bit bitmap at every point of
// an object, linked from a file by name or kept in the presenter's streams.
#pragma once

#include "GIS_Presenters.h"

class TLinkImagePresenter : public TCustomDrawPresenter {
  TR_CLASS(TLinkImagePresenter, TCustomDrawPresenter)
  explicit TLinkImagePresenter(TEarthPresenterStore* store, Integer id = 0);
  ~TLinkImagePresenter() override;

  // Loads the file (the name kept relative to the owning layer's folder). A
  // missing file keeps the expanded name and the image; a file that cannot be
  // read raises the platform's error.
  virtual void SetImageName(const AnsiString& value);
  virtual void SetImage(TBitmap32* value);  // a copy; the name is emptied
  virtual AnsiString GetFullImageName();

  void DrawShape() override;
  void WriteProperties(TEarthStreamWriter* writer) override;
  void ReadProperties(TEarthStreamReader* reader) override;
  GIS_VIEW_FILE_OVERRIDES

  TBitmap32* Image() const { return fImage; }
  const AnsiString& ImageName() const { return fImageName; }
  bool ReservedFlag = false;
  Integer ReservedColor = 0xFFFFFF;

 protected:
  // SetImageName for a name read from a body or an element: a file that
  // cannot be read is reported (MsgToIDE, kind 1) and the load goes on.
  void ReadImageName(const AnsiString& value);
  void ImageChanged(TObject*) { RedrawObject(); }
  void AssignImage(TBitmap32* source);  // the bits of source (nil: none), drawn blended
  TBitmap32* fImage;
  AnsiString fImageName;
};

// Keeps the bitmap itself: the name set loads the file and is not kept.
class TImagePresenter : public TLinkImagePresenter {
  TR_CLASS(TImagePresenter, TLinkImagePresenter)
  explicit TImagePresenter(TEarthPresenterStore* store, Integer id = 0) : TLinkImagePresenter(store, id) {}

  void SetImageName(const AnsiString& value) override;
  void WriteProperties(TEarthStreamWriter* writer) override;
  void ReadProperties(TEarthStreamReader* reader) override;
};

// Registers the presenter classes of this unit (an entry of InitKernelForTerrova).
void GIS_PresenterImage_Initialize();
