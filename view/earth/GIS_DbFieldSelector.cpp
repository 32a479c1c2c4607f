/*
 * Asks the user which field of a table holds the object titles, and decides for this and other
 * forms whether a person is asked at all. Execute fills the list from the table and passes the
 * form to AskKernelForm, which lets the current dialog service answer, returns a default, or shows
 * the form modally. The list handlers record the choice in fSelectedField while the tool buttons
 * set the modal result, so a caller has to test the result of Execute before it reads
 * SelectedField.
 */
#include "GIS_DbFieldSelector.h"

#include <cstdio>
#include <typeinfo>

#include "DialogService.h"
#include "GIS_SHPReader.h"

TR_CLASS_IMPL(TGISDbFieldSelector) {
  TR_METHOD(ListBox1Click);
  TR_METHOD(ListBox1DblClick);
  TR_METHOD(ToolOkClick);
  TR_METHOD(ToolCancelClick);
}

namespace terrova {
TModalResult AskKernelForm(TCustomForm* form, TModalResult unattended) {
  TDialogService& service = DialogService();
  // The cast reaches a service that derives from both TDialogService and TFormAnswers, as
  // TUnattendedAnswers does, so this test has to come before the check of exact types.
  if (auto* answers = dynamic_cast<TFormAnswers*>(&service)) return answers->AnswerForm(form);
  const std::type_info& kind = typeid(service);
  // typeid matches these two classes exactly. A service derived from them that is not a
  // TFormAnswers falls through to ShowModal.
  if (kind == typeid(TDialogService) || kind == typeid(TScriptedDialogs)) {
    std::fprintf(stderr, "[Form] %s\n(answered without a person: %s)\n", form->Caption().c_str(),
                 unattended == mrOk ? "OK" : "Cancel");
    std::fflush(stderr);
    return unattended;
  }
  return form->ShowModal();
}

TModalResult TUnattendedAnswers::AnswerForm(TCustomForm* form) {
  // Cancel makes Execute return false, so no title field is taken. Other forms get OK with their
  // controls as the constructor set them.
  return dynamic_cast<TGISDbFieldSelector*>(form) ? mrCancel : mrOk;
}
}  // namespace terrova

namespace {
// The tool glyphs on fuchsia: a green tick (apply) and a red cross (cancel).
void AddToolGlyphs(TImageList* list) {
  TBitmap strip;
  strip.SetSize(32, 16);
  TCanvas* c = strip.Canvas();
  c->Brush()->SetColor(clFuchsia);
  c->FillRect(Rect(0, 0, 32, 16));
  c->Pen()->SetWidth(3);
  // A TColor keeps red in its low byte, so 0x008000 is green and 0x0000C0 is red.
  c->Pen()->SetColor(TColor(0x008000));
  c->MoveTo(3, 8);
  c->LineTo(6, 12);
  c->LineTo(13, 3);
  c->Pen()->SetColor(TColor(0x0000C0));
  c->MoveTo(20, 4);
  c->LineTo(28, 12);
  c->MoveTo(28, 4);
  c->LineTo(20, 12);
  // The tick lies in the left 16 pixels and the cross in the right 16, which gives the image
  // indexes 0 and 1 that the tool buttons use.
  list->AddMasked(&strip, clFuchsia);
}

TToolButton* AddToolButton(TComponent* owner, TToolBar* bar, const char* name, Integer image, const char* hint,
                           TNotifyEvent click) {
  auto* b = new TToolButton(owner);
  b->SetName(name);
  b->SetParent(bar);
  b->SetImageIndex(image);
  b->SetHint(hint);
  b->OnClick = click;
  return b;
}
}  // namespace

TGISDbFieldSelector::TGISDbFieldSelector(TComponent* AOwner) : TForm(AOwner) {
  SetName("GISDbFieldSelector");
  SetCaption("Select Database Field ");
  SetBorderStyle(bsSizeToolWin);
  SetPosition(poScreenCenter);
  SetShowHint(true);
  SetClientWidth(320);
  SetClientHeight(360);

  ImageList1 = new TImageList(this);
  ImageList1->SetName("ImageList1");
  AddToolGlyphs(ImageList1);

  ToolBar1 = new TToolBar(this);
  ToolBar1->SetName("ToolBar1");
  ToolBar1->SetParent(this);
  ToolBar1->SetFlat(true);
  ToolBar1->SetImages(ImageList1);
  ToolOk = AddToolButton(this, ToolBar1, "ToolOk", 0, "Close and Apply",
                         MakeMethod<&TGISDbFieldSelector::ToolOkClick>(this));
  ToolCancel = AddToolButton(this, ToolBar1, "ToolCancel", 1, "Close and Cancel",
                             MakeMethod<&TGISDbFieldSelector::ToolCancelClick>(this));

  Panel1 = new TPanel(this);
  Panel1->SetName("Panel1");
  Panel1->SetParent(this);
  Panel1->SetAlign(alBottom);
  Panel1->SetHeight(90);
  Panel1->SetShowCaption(false);
  Memo1 = new TMemo(this);
  Memo1->SetName("Memo1");
  Memo1->SetParent(Panel1);
  Memo1->SetAlign(alClient);
  Memo1->SetReadOnly(true);
  Memo1->Lines()->Add("A shape file keeps the titles of its objects in an external database file.");
  Memo1->Lines()->Add("Choose the DBF field that gives the titles.");
  Memo1->Lines()->Add("With no field chosen, or on Cancel, all objects of the layer get the title \"New Object\".");

  // At the bottom, under the explanation.
  StatusBar1 = new TStatusBar(this);
  StatusBar1->SetName("StatusBar1");
  StatusBar1->SetParent(this);
  StatusBar1->SetTop(ClientHeight());
  StatusBar1->SetSimplePanel(true);

  ListBox1 = new TListBox(this);
  ListBox1->SetName("ListBox1");
  ListBox1->SetParent(this);
  ListBox1->SetAlign(alClient);
  ListBox1->OnClick = MakeMethod<&TGISDbFieldSelector::ListBox1Click>(this);
  ListBox1->OnDblClick = MakeMethod<&TGISDbFieldSelector::ListBox1DblClick>(this);
}

void TGISDbFieldSelector::SetStatusText(const AnsiString& text) { StatusBar1->SetSimpleText(text); }

bool TGISDbFieldSelector::Execute(TEarthDBFReader* table) {
  if (!table) return false;
  fTable = table;
  // Forgets the choice of an earlier run. OK without a click then returns true with SelectedField
  // still -1.
  fSelectedField = -1;
  ListBox1->Clear();
  // Items are added in field order and left unsorted, so a list index is also the field index that
  // the click handlers store.
  for (Integer i = 0; i < table->FieldCount(); ++i)
    ListBox1->Items()->Add(table->GetFieldName(i) + "  (FieldType " + AnsiString(1, table->GetFieldType(i)) + ")");
  return terrova::AskKernelForm(this, mrCancel) == mrOk;
}

void TGISDbFieldSelector::ListBox1Click(TObject*) { fSelectedField = ListBox1->ItemIndex(); }

void TGISDbFieldSelector::ListBox1DblClick(TObject*) {
  // Stores the index itself before closing, so the result does not depend on a click event having
  // come first.
  fSelectedField = ListBox1->ItemIndex();
  SetModalResult(mrOk);
}

void TGISDbFieldSelector::ToolOkClick(TObject*) { SetModalResult(mrOk); }
void TGISDbFieldSelector::ToolCancelClick(TObject*) { SetModalResult(mrCancel); }
