// GIS_DbFieldSelector: the form that picks the table field whose values title
// the objects of a shape file, and the way the kernel's forms are asked.
#pragma once

#include "ComCtrls.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "GIS_ForeignDump.h"
#include "ImgList.h"
#include "StdCtrls.h"

class TEarthDBFReader;

namespace terrova {
// A dialog service that also answers the kernel's forms (tests implement it
// beside TScriptedDialogs): it sets the form's controls as a person would
// and answers the modal result.
class TFormAnswers {
 public:
  virtual ~TFormAnswers() = default;
  virtual TModalResult AnswerForm(TCustomForm* form) = 0;
};
// Shows a kernel form modally when a person can be asked; a service that
// answers forms answers it; without a person the answer is `unattended`.
TModalResult AskKernelForm(TCustomForm* form, TModalResult unattended);

// The dialog service of a program without a person to ask, installed while it
// lives: message boxes as the base service answers them, the kernel's forms
// quietly with their default: no title field for a shape file (a program names
// one with SetTitleField), the E00 import options as they are.
class TUnattendedAnswers : public TUnattendedDialogs, public TFormAnswers {
 public:
  TModalResult AnswerForm(TCustomForm* form) override;
};
}  // namespace terrova

class TGISDbFieldSelector : public TForm {
  TR_CLASS(TGISDbFieldSelector, TForm)
  explicit TGISDbFieldSelector(TComponent* AOwner);

  // Fills the field list and asks; True when closed with OK. Nil does nothing.
  bool Execute(TEarthDBFReader* table);
  Integer SelectedField() const { return fSelectedField; }
  void SetStatusText(const AnsiString& text);
  TEarthDBFReader* Table() const { return fTable; }

  void ListBox1Click(TObject* Sender);
  void ListBox1DblClick(TObject* Sender);
  void ToolOkClick(TObject* Sender);
  void ToolCancelClick(TObject* Sender);

  TListBox* ListBox1;
  TToolBar* ToolBar1;
  TToolButton* ToolOk;
  TToolButton* ToolCancel;
  TPanel* Panel1;
  TMemo* Memo1;
  TStatusBar* StatusBar1;
  TImageList* ImageList1;

 private:
  TEarthDBFReader* fTable = nullptr;
  Integer fSelectedField = -1;
};
