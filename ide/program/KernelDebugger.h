// The kernel debugger window: while open it is the kernel message hook's
// handler and logs every message with its time and sender, filtered by kind;
// the log can be saved as a text file.
#pragma once

#include "ActnList.h"
#include "ComCtrls.h"
#include "Dialogs.h"
#include "IDEForms.h"

class TCommonKernelDebugger : public TCommonIDEForm {
  TR_CLASS(TCommonKernelDebugger, TCommonIDEForm)
  explicit TCommonKernelDebugger(TComponent* AOwner);
  ~TCommonKernelDebugger() override;

  Integer EditObject(TObject* Object, TObject* FilesLibrary, const AnsiString& ItemName, Integer Param) override;
  void SaveLayout(TSuperMemINI* Ini, TIDEFormClassRec* Rec) override;
  void LoadLayout(TSuperMemINI* Ini, TIDEFormClassRec* Rec) override;

  // The kernel message hook's handler.
  void KernelMessage(TObject* Sender, const AnsiString& Msg, Integer Kind);
  bool HookInstalled() const;

  void ActionCloseExecute(TObject* Sender);
  void ActionSaveExecute(TObject* Sender);
  void ActionClearExecute(TObject* Sender);
  void SwitchClick(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);

  bool MsgTimeEvent = true, MsgInfo = true, MsgError = true;
  Integer SaveCounter = 1;

  TActionList* ActionList1;
  TAction* ActionClose;
  TAction* ActionSave;
  TAction* ActionClear;
  TToolBar* ToolBar1;
  TToolButton* chButton1;
  TToolButton* chButton2;
  TToolButton* chButton3;
  TRichEdit* RichEdit1;
  TSaveDialog* SaveDialog1;

 private:
  void AddSwitchesLine();
  void RemoveHook();
};

void InitKernelDebugger();
