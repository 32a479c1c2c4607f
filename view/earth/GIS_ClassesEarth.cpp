/*
 * Gives the Earth control what needs a screen: drawing its picture on a canvas, and the dialogs
 * through which table and E00 readers ask for options. Constructing a control registers the
 * control class and the project link. All controls share one object for the questions.
 */
#include "GIS_ClassesEarth.h"

#include <memory>

#include "DialogService.h"
#include "EarthProjectView.h"
#include "Forms.h"
#include "GIS_DbFieldSelector.h"
#include "GIS_E00ImportForm.h"
#include "Graphics.h"

TR_CLASS_IMPL(TCustomEarth) {}

void TCustomEarth::RenderToCanvas(TCanvas* canvas, const TRect& r) {
  if (!canvas || !Bitmap() || Bitmap()->Empty() || r.Right <= r.Left || r.Bottom <= r.Top) return;
  // The 32-bit picture goes through a temporary bitmap, the form StretchDraw takes.
  TBitmap picture;
  terrova::Bitmap32ToBitmap(Bitmap(), &picture);
  canvas->StretchDraw(r, &picture);
}

namespace {
// The readers' questions asked with their forms; the cursor is the screen's.
class TFormQuestions : public terrova::TEarthQuestions {
 public:
  bool AskTitleField(TEarthDBFReader* table, const AnsiString& status, Integer& field) override {
    std::unique_ptr<TGISDbFieldSelector> form(new TGISDbFieldSelector(nullptr));
    form->SetStatusText(status);
    // When the form is cancelled, field keeps the caller's value.
    if (!form->Execute(table)) return false;
    field = form->SelectedField();
    return true;
  }

  bool AskE00Options(terrova::TE00ImportOptions& options) override {
    std::unique_ptr<TfrmE00Import> form(new TfrmE00Import(nullptr));
    form->cbxArcs->SetChecked(options.Arcs);
    form->cbxText->SetChecked(options.Texts);
    bool go = terrova::AskKernelForm(form.get(), mrOk) == mrOk;
    // The boxes are read back even after a cancel, so the caller has to go by the result.
    options.Arcs = form->cbxArcs->Checked();
    options.Texts = form->cbxText->Checked();
    if (go) {
      // The dialog goes from the screen before the work starts.
      form->Hide();
      if (Application) Application->ProcessMessages();
    }
    return go;
  }

  // The hourglass while busy; the cursor before it comes back.
  void Busy(bool busy) override {
    if (!Screen) return;
    if (busy) {
      // Only the outermost call saves the cursor; a nested one would save the hourglass. Two calls
      // with true need two with false before the old cursor returns.
      if (fDepth++ == 0) fSaved = Screen->Cursor();
      Screen->SetCursor(crHourGlass);
    } else if (fDepth > 0 && --fDepth == 0) {
      Screen->SetCursor(fSaved);
    }
  }

 private:
  Integer fDepth = 0;
  TCursor fSaved = crDefault;
};
}  // namespace

TCustomEarth::TCustomEarth(TComponent* AOwner) : TCustomEarthBase(AOwner) {
  terrova::SetEarthControlClass(&TCustomEarth::StaticClass);
  terrova::InstallEarthProjectLink();
}

terrova::TEarthQuestions& TCustomEarth::Questions() {
  static TFormQuestions forms;
  return forms;
}
