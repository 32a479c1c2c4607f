/*
 * Builds a log window in code and ties its life to the global KernelMessageHandler. EditObject is
 * the way in: it shows the window, restarts the log and takes the hook, after which KernelMessage
 * appends a line for each message that the switches let through. Closing or destroying the window
 * gives the hook back. The switches live twice, as the Msg fields that the filter reads and as
 * check buttons, and LoadLayout and SwitchClick keep the two in step.
 */
#include "KernelDebugger.h"

#include "ProgramSettings.h"
#include "SThreadsObjectsTimers.h"
#include "SysUtils.h"

TR_CLASS_IMPL(TCommonKernelDebugger) {
  TR_METHOD(ActionCloseExecute);
  TR_METHOD(ActionSaveExecute);
  TR_METHOD(ActionClearExecute);
  TR_METHOD(SwitchClick);
  TR_METHOD(FormClose);
}

namespace {
const char* BoolText(bool b) { return b ? "True" : "False"; }

// The button starts down because the Msg fields start true; a changed default has to be changed in
// both places.
TToolButton* NewCheckButton(TCommonKernelDebugger* owner, TToolBar* bar, const char* name, const char* hint) {
  auto* b = new TToolButton(owner);
  b->SetName(name);
  b->SetStyle(tbsCheck);
  b->SetHint(hint);
  b->SetShowHint(true);
  b->SetCaption(hint);
  b->SetDown(true);
  b->SetParent(bar);
  b->OnClick = MakeMethod<&TCommonKernelDebugger::SwitchClick>(owner);
  return b;
}
}  // namespace

TCommonKernelDebugger::TCommonKernelDebugger(TComponent* AOwner) : TCommonIDEForm(AOwner) {
  SetName("CommonKernelDebugger");
  SetCaption("Kernel Debugger");
  SetHelpContext(23192);
  SetBorderStyle(bsSizeToolWin);
  SetFormStyle(fsStayOnTop);
  SetPosition(poScreenCenter);
  SetClientWidth(640);
  SetClientHeight(360);

  ActionList1 = new TActionList(this);
  ActionList1->SetName("ActionList1");
  auto action = [&](const char* name, const char* caption, TNotifyEvent execute) {
    auto* a = new TAction(this);
    a->SetName(name);
    a->SetCaption(caption);
    a->SetActionList(ActionList1);
    a->OnExecute = execute;
    return a;
  };
  ActionClose = action("ActionClose", "Close...", MakeMethod<&TCommonKernelDebugger::ActionCloseExecute>(this));
  ActionSave = action("ActionSave", "Save Report", MakeMethod<&TCommonKernelDebugger::ActionSaveExecute>(this));
  ActionClear =
      action("ActionClear", "Clear All  Events", MakeMethod<&TCommonKernelDebugger::ActionClearExecute>(this));

  ToolBar1 = new TToolBar(this);
  ToolBar1->SetName("ToolBar1");
  ToolBar1->SetParent(this);
  ToolBar1->SetAlign(alTop);
  ToolBar1->SetShowCaptions(true);
  ToolBar1->SetButtonWidth(110);
  for (TAction* a : {ActionClose, ActionSave, ActionClear}) {
    auto* b = new TToolButton(this);
    b->SetName(a->Name() + "Button");
    b->SetAction(a);
    b->SetParent(ToolBar1);
  }
  chButton1 = NewCheckButton(this, ToolBar1, "chButton1", "Show TimeEvents Messages");
  chButton2 = NewCheckButton(this, ToolBar1, "chButton2", "Show  Information Messages");
  chButton3 = NewCheckButton(this, ToolBar1, "chButton3", "Show  Error Messages");

  RichEdit1 = new TRichEdit(this);
  RichEdit1->SetName("RichEdit1");
  RichEdit1->SetParent(this);
  RichEdit1->SetAlign(alClient);
  RichEdit1->SetReadOnly(true);
  RichEdit1->SetPlainText(true);
  RichEdit1->SetScrollBars(ssBoth);
  RichEdit1->SetColor(clBlack);
  RichEdit1->Font()->SetColor(clWhite);
  RichEdit1->Lines()->Clear();

  SaveDialog1 = new TSaveDialog(this);
  SaveDialog1->SetName("SaveDialog1");
  SaveDialog1->SetFilter("Text File|*.txt");

  OnClose = MakeMethod<&TCommonKernelDebugger::FormClose>(this);
}

// A window freed without being closed would otherwise leave the global handler pointing at a dead
// object.
TCommonKernelDebugger::~TCommonKernelDebugger() { RemoveHook(); }

// Calling this for a window that is already open also clears its log. The hook is taken last,
// after the heading is written, and replaces whatever handler was set before.
Integer TCommonKernelDebugger::EditObject(TObject* Object, TObject* FilesLibrary, const AnsiString& ItemName,
                                          Integer Param) {
  TCommonIDEForm::EditObject(Object, FilesLibrary, ItemName, Param);
  if (!Visible()) Show();
  ActionClear->Execute();
  KernelMessageHandler = MakeMethod<&TCommonKernelDebugger::KernelMessage>(this);
  return 0;
}

void TCommonKernelDebugger::SaveLayout(TSuperMemINI* Ini, TIDEFormClassRec* Rec) {
  TCommonIDEForm::SaveLayout(Ini, Rec);
  if (!Ini) return;
  Ini->WriteBool("CommonKernelDebugger", "MsgTimeEvent", MsgTimeEvent);
  Ini->WriteBool("CommonKernelDebugger", "MsgInfo", MsgInfo);
  Ini->WriteBool("CommonKernelDebugger", "MsgError", MsgError);
}

void TCommonKernelDebugger::LoadLayout(TSuperMemINI* Ini, TIDEFormClassRec* Rec) {
  TCommonIDEForm::LoadLayout(Ini, Rec);
  if (!Ini) return;
  // The current value is passed as the default, so a key absent from the file leaves the switch as
  // it was.
  MsgTimeEvent = Ini->ReadBool("CommonKernelDebugger", "MsgTimeEvent", MsgTimeEvent);
  MsgInfo = Ini->ReadBool("CommonKernelDebugger", "MsgInfo", MsgInfo);
  MsgError = Ini->ReadBool("CommonKernelDebugger", "MsgError", MsgError);
  chButton1->SetDown(MsgTimeEvent);
  chButton2->SetDown(MsgInfo);
  chButton3->SetDown(MsgError);
}

bool TCommonKernelDebugger::HookInstalled() const {
  // The cast only serves to build a comparable method pointer; nothing is changed through it.
  return KernelMessageHandler ==
         MakeMethod<&TCommonKernelDebugger::KernelMessage>(const_cast<TCommonKernelDebugger*>(this));
}

void TCommonKernelDebugger::RemoveHook() {
  // The comparison keeps a handler that someone else has installed since then from being cleared.
  if (HookInstalled()) KernelMessageHandler.Clear();
}

void TCommonKernelDebugger::KernelMessage(TObject* Sender, const AnsiString& Msg, Integer Kind) {
  if (!Visible()) return;
  // Kind 0 is information and 1 is an error. A kind that matches none of the three tests is logged
  // whatever the switches say.
  if ((Kind == 0 && !MsgInfo) || (Kind == 1 && !MsgError) || (Kind == MSG_KIND_TIMEEVENT && !MsgTimeEvent)) return;
  if (Msg.empty()) {
    RichEdit1->Lines()->Add("");
    return;
  }
  AnsiString sender;
  // A component gives its name, or IDE when the name is empty; another object gives its class
  // name, and a null sender is left out. Kind 1 from a component named Earth at 10:15:00 with the
  // text Failed gives "Error [10:15:00]  Earth -> Failed".
  if (Sender) {
    auto* c = dynamic_cast<TComponent*>(Sender);
    AnsiString name = c ? c->Name() : AnsiString(Sender->ClassName());
    sender = " " + (name.empty() ? AnsiString("IDE") : name) + " -> ";
  }
  RichEdit1->Lines()->Add(AnsiString(Kind == 1 ? "Error " : "") + "[" + TimeToStr(Now()) + "] " + sender + Msg);
}

void TCommonKernelDebugger::ActionCloseExecute(TObject*) { Close(); }

void TCommonKernelDebugger::ActionSaveExecute(TObject*) {
  SaveDialog1->SetDefaultExt("txt");
  // Set only while empty, so a folder the dialog already holds is kept.
  if (SaveDialog1->InitialDir().empty()) SaveDialog1->SetInitialDir(GetProgramSettings()->ProgramDir);
  SaveDialog1->SetFileName("KernelLog_" + IntToStr(SaveCounter) + ".txt");
  try {
    if (SaveDialog1->Execute()) {
      RichEdit1->Lines()->SaveToFile(SaveDialog1->FileName());
      // Counted only after the file is written: a cancelled or failed save offers KernelLog_1.txt
      // again, a finished one moves on to KernelLog_2.txt.
      ++SaveCounter;
    }
  } catch (...) {
    SaveDialog1->SetDefaultExt("");
    throw;
  }
  SaveDialog1->SetDefaultExt("");
}

void TCommonKernelDebugger::ActionClearExecute(TObject*) {
  TStrings* lines = RichEdit1->Lines();
  lines->Clear();
  TProgramSettings* s = GetProgramSettings();
  lines->Add(s->ProductName + " ver " + s->Version);
  lines->Add(AnsiString(90, '-'));
  // Read once, so that the date and the time in the heading belong to the same moment even around
  // midnight.
  TDateTime now = Now();
  lines->Add(DateToStr(now) + " : " + TimeToStr(now) + " : Kernel Debugger Agency Started....");
  AddSwitchesLine();
  lines->Add("");
}

void TCommonKernelDebugger::AddSwitchesLine() {
  RichEdit1->Lines()->Add(AnsiString("  Set Debugger Switches to [ ") + "TimeEvents=" + BoolText(MsgTimeEvent) + ",  " +
                          "Informations=" + BoolText(MsgInfo) + ",  " + "Errors=" + BoolText(MsgError) + " ]");
}

// One handler serves all three buttons, so it reads them all instead of looking at the sender. The
// line it adds marks in the log where the filter changed.
void TCommonKernelDebugger::SwitchClick(TObject*) {
  MsgTimeEvent = chButton1->Down();
  MsgInfo = chButton2->Down();
  MsgError = chButton3->Down();
  AddSwitchesLine();
}

// From here on messages no longer reach the window; the next EditObject takes the hook again.
void TCommonKernelDebugger::FormClose(TObject*, TCloseAction&) { RemoveHook(); }

void InitKernelDebugger() { RegisterClass(TCommonKernelDebugger::StaticClass()); }
