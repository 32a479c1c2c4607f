/*
 * Builds a small fixed dialog with a check box for arc records and one for text records. The
 * buttons carry their own modal results, so no handlers are needed, and the caller reads the boxes
 * once the form has closed.
 */
#include "GIS_E00ImportForm.h"

TR_CLASS_IMPL(TfrmE00Import) {}

TfrmE00Import::TfrmE00Import(TComponent* AOwner) : TForm(AOwner) {
  SetName("frmE00Import");
  SetCaption("Import ArcInfo E00 File");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(260);
  SetClientHeight(110);
  cbxArcs = new TCheckBox(this);
  cbxArcs->SetName("cbxArcs");
  cbxArcs->SetParent(this);
  cbxArcs->SetBounds(16, 12, 220, 20);
  cbxArcs->SetCaption("Import Arc Records");
  // TUnattendedAnswers returns OK without touching the controls, so both kinds stay chosen then.
  cbxArcs->SetChecked(true);
  cbxText = new TCheckBox(this);
  cbxText->SetName("cbxText");
  cbxText->SetParent(this);
  cbxText->SetBounds(16, 38, 220, 20);
  cbxText->SetCaption("Import Text Records");
  cbxText->SetChecked(true);
  btnImport = new TButton(this);
  btnImport->SetName("btnImport");
  btnImport->SetParent(this);
  btnImport->SetBounds(40, 72, 90, 26);
  btnImport->SetCaption("Import Data");
  btnImport->SetDefault(true);
  btnImport->SetModalResult(mrOk);
  btnCancel = new TButton(this);
  btnCancel->SetName("btnCancel");
  btnCancel->SetParent(this);
  btnCancel->SetBounds(140, 72, 90, 26);
  btnCancel->SetCaption("Cancel");
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(mrCancel);
}
