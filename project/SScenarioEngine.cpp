/*
 * Keeps one script text in a scripter and runs it, with fStatus recording how far the text has
 * come. SetScriptText makes it ssEmpty or ssReady, CheckSyntax lifts ssReady to ssCheckSyntaxOK,
 * and DoRunOrder lifts that to ssRunOK. Run orders end in DoRunOrder, which reads the kind of run
 * from fLastRunOrder and checks fresh text first. Errors come back through the scripter class's
 * static error info, where code -1 means none. The first scenario takes the same path with extra
 * hooks that let program events through. The project's engine adds the host objects that scripts
 * can name.
 */
#include "SScenarioEngine.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>

#include <utility>

#include "DialogService.h"
#include "GIS_ClassesLayers.h"
#include "GIS_KernelServices.h"
#include "Messages.h"
#include "QuillEvents.h"
#include "QuillRights.h"
#include "QuillScripter.h"
#include "QuillWrapper.h"
#include "SGISEngine.h"
#include "SGISFilesLibrary.h"
#include "SGISProject.h"
#include "STVclsLibraryStore.h"
#include "SThreadsObjectsTimers.h"
#include "ScopeGuard.h"
#include "SysUtils.h"
#include "SysUtilsOS.h"
#include "TextCodec.h"

TR_CLASS_IMPL(TBaseScenarioEngine) {
  c.prop("FirstScenario", &T::FirstScenario, &T::SetFirstScenario);
  c.prop("OnBeforeRunScenario", &T::OnBeforeRunScenario);
  c.prop("OnAfterRunScenario", &T::OnAfterRunScenario);
  c.prop("OnAfterCheckSyntax", &T::OnAfterCheckSyntax);
  c.prop("OnStopScenario", &T::OnStopScenario);
}
TR_CLASS_IMPL(TGScenarioEngine) {}

namespace {
// How often a long first scenario lets the program's events run.
constexpr Integer kStatementsPerClock = 4096;
// The least time between two rounds of event processing: a look at the clock 0.03 s after the last
// round does nothing, one at 0.06 s runs the events.
constexpr double kEventsEvery = 0.05;  // seconds

// While it lives, Escape pressed anywhere in the program stops the engine's run.
class TEscapeStops : public QObject {
 public:
  explicit TEscapeStops(TBaseScenarioEngine& engine) : fEngine(engine) {
    // A filter on the application object sees key presses before the focused widget does.
    // QObject's destructor takes the filter off again, so the object's scope is the time Escape
    // works.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      fEngine.Stop();
      // Swallows the key, so that Escape does not also close a dialog or reach an editor.
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  TBaseScenarioEngine& fEngine;
};
}  // namespace

TBaseScenarioEngine::TBaseScenarioEngine(TComponent* AOwner)
    : TComponent(AOwner), fRefusalSender(std::make_shared<TObject*>(this)) {
  // The thread has to exist before Clear, which sets its handler again. fScripter is still null at
  // that point, so the Stop inside Clear returns at once and fires no event.
  fThread = new TCDEThread(this);
  fThread->SetOnExecute(MakeMethod<&TBaseScenarioEngine::DoRunOrder>(this));
  Clear();
}

TBaseScenarioEngine::~TBaseScenarioEngine() {
  *fRefusalSender = nullptr;  // scripters it limited may outlive it
  if (fScripter) {
    fScripter->Reset();
    fScripter->RemoveUnassignedEvents();
  }
  fFirstScenario.clear();
  // The thread goes before the scripter because its handler, DoRunOrder, works on fScripter. The
  // exchange empties the field before the object is destroyed, so code called back meanwhile finds
  // null instead of a dying object.
  delete std::exchange(fThread, nullptr);
  delete std::exchange(fScripter, nullptr);
}

bool TBaseScenarioEngine::IsSenarioFileFormat(const AnsiString& fileName) {
  return SameText(ExtractFileExt(fileName), ".txt");
}

void TBaseScenarioEngine::Clear() {
  Stop();
  delete std::exchange(fScripter, nullptr);
  fScripter = new TQuillDelphiScripter(this);
  fScripter->SetScriptName("ScenarioEngine");
  fScripter->SetLinkEvents(true);
  fScripter->SetUseExceptions(false);
  fScripter->SetName("Scripter1");
  fFirstScenario.clear();
  // Needs the new scripter in place, since the text is stored there; the empty text also puts
  // fStatus back to ssEmpty.
  SetScriptText(AnsiString());
  fScenarioType = SUnit;
  fLastRunOrder = soRun;
  fThread->SetOnExecute(MakeMethod<&TBaseScenarioEngine::DoRunOrder>(this));
}

void AddObjectToScripter(TQuillDelphiScripter* scripter, TObject* object, const AnsiString& name, bool global) {
  if (!object) return;
  // Registration is repeated for fresh text, so the earlier item of that name has to go first.
  scripter->RemoveItem(name);
  IDispatch* d = nullptr;
  ObjectToDispatch(object, d);
  scripter->AddNamedItem(name, global, d);
  // Gives up the reference obtained for this call once the item has been added; d is still null if
  // no interface came out.
  if (d) d->Release();
}

void TBaseScenarioEngine::AddObjectToScript(TObject* object, const AnsiString& name, bool global) {
  AddObjectToScripter(fScripter, object, name, global);
}

AnsiString TBaseScenarioEngine::ScriptText() const { return fScripter->Script()->Text(); }

void TBaseScenarioEngine::SetScriptText(const AnsiString& text) {
  fScripter->Script()->SetText(text);
  // New text loses its checked state, even if it equals the old one, so the next run registers the
  // host objects and checks the syntax again.
  fStatus = text.empty() ? ssEmpty : ssReady;
}

void TBaseScenarioEngine::CheckSyntax() {
  if (fStatus == ssEmpty) return;
  // Host objects go in before the check so that the script's names can be resolved. Text that was
  // already checked keeps the items from its first check.
  if (fStatus == ssReady) RegisterVars();
  Integer line = 0, ch = 0;
  AnsiString text;
  // A failed check falls back to ssReady, so the next attempt registers and checks anew. FireAfter
  // reports from the static error info, not from these locals.
  fStatus = fScripter->CheckSyntax(line, ch, text, true) ? ssCheckSyntaxOK : ssReady;
  FireAfter(OnAfterCheckSyntax);
}

// Carries out the order left in fLastRunOrder, either as the thread's handler or called directly.
// Fresh text goes from ssReady through CheckSyntax to ssCheckSyntaxOK, then to ssRunOK; if the
// check fails, the error code is no longer -1 and the run does not start.
void TBaseScenarioEngine::DoRunOrder(TObject*) {
  fScenarioType = SUnit;
  if (fStatus == ssEmpty) return;
  if (fStatus == ssReady) CheckSyntax();
  if (TQuillScripter::GetErrorCode() != -1) return;
  fStatus = ssRunOK;
  try {
    Variant result;
    switch (fLastRunOrder) {
      case soRun: fScripter->Run(result); break;
      case soRunToLine: fScripter->RunToLine(fRunToLineNumber, result); break;
      case soRunToNextLine: fScripter->RunToNextLine(result); break;
      case soTraceInto: fScripter->TraceInto(); break;
      case soStepOver: fScripter->StepOver(); break;
      default: break;
    }
    // A stopped run, like one that threw, counts as checked but not as run; the next order can
    // start without another syntax check.
    if (fScripter->Stopped()) fStatus = ssCheckSyntaxOK;
  } catch (const Exception&) {
    fStatus = ssCheckSyntaxOK;
  }
}

void TBaseScenarioEngine::FireAfter(const TScenarioErrorEvent& event) {
  if (event)
    event(this, TQuillScripter::GetErrorCode(), TQuillScripter::GetErrorLine(), TQuillScripter::GetErrorChar(),
          TQuillScripter::GetErrorMessage());
}

// Wraps a run in the before and after events. The order is stored before the start because
// DoRunOrder receives nothing but a sender.
void TBaseScenarioEngine::RunWithEvents(TScenarioRunOrder order, bool throughThread) {
  if (OnBeforeRunScenario) OnBeforeRunScenario(this);
  DeleteBrokenEvents();
  fLastRunOrder = order;
  if (throughThread)
    fThread->Execute();
  else
    DoRunOrder(this);
  FireAfter(OnAfterRunScenario);
}

void TBaseScenarioEngine::Run() { RunWithEvents(soRun, false); }

void TBaseScenarioEngine::RunToLine(Integer line) {
  // Kept in a field because the thread's handler takes no line argument.
  fRunToLineNumber = line;
  RunWithEvents(soRunToLine, true);
}

void TBaseScenarioEngine::RunToNextLine() { RunWithEvents(soRunToNextLine, true); }

// Single steps, here and in StepOver, skip RunWithEvents: no before or after event fires and
// broken event links are not cleaned up between steps.
void TBaseScenarioEngine::TraceInto() {
  fLastRunOrder = soTraceInto;
  fThread->Execute();
}

void TBaseScenarioEngine::StepOver() {
  fLastRunOrder = soStepOver;
  fThread->Execute();
}

void TBaseScenarioEngine::Stop() {
  // Null while the constructor runs its first Clear. Otherwise OnStopScenario fires even if no
  // script was running.
  if (!fScripter) return;
  fScripter->Reset();
  if (OnStopScenario) OnStopScenario(this);
}

void TBaseScenarioEngine::LimitScripts(const std::vector<AnsiString>& folders) {
  std::shared_ptr<terrova::TScriptRights> rights = terrova::TScriptRights::Limited(folders);
  // Captures the shared cell, not the engine. The destructor sets the cell to null, so a scripter
  // that outlives the engine reports with a null sender instead of a dangling one.
  rights->OnRefused = [sender = fRefusalSender](const AnsiString& text) { MsgToIDE(*sender, text, MSG_KIND_ERROR); };
  fScripter->SetRights(std::move(rights));
}

// A scripter without a rights object counts as unlimited.
bool TBaseScenarioEngine::ScriptsLimited() const { return fScripter->Rights() && !fScripter->Rights()->IsFull(); }

void TBaseScenarioEngine::RunFirstScenario() {
  if (OnBeforeRunScenario) OnBeforeRunScenario(this);
  // Checked before events, text and hooks are touched, so a script already running is not
  // disturbed; the caller sees error code 3 and OnAfterRunScenario does not fire.
  if (fScripter->IsRunning()) {
    TQuillScripter::SetErrorInfo(3, AnsiString(), 0, 0);
    return;
  }
  // Links made by earlier scripts go first, so they cannot call into the text that replaces them.
  EventsDeleteAll();
  SetScriptText(fFirstScenario);
  fScripter->OnError = MakeMethod<&TBaseScenarioEngine::FirstScenarioError>(this);
  {
    // A scenario that runs long keeps the program responsive and can be stopped.
    TQuillScripter* scripter = fScripter;
    const TScriptLineHook ours = MakeMethod<&TBaseScenarioEngine::FirstScenarioStatement>(this);
    fOuterStatement = std::exchange(scripter->OnStatement, ours);
    fStatementsToClock = kStatementsPerClock;
    fLastEvents = terrova::MonotonicSeconds();
    terrova::TScopeGuard restore([this, scripter, ours] {
      // Events processed during the run may have called Clear, which deletes the scripter. The
      // pointer comparison comes first so that a deleted scripter is not touched, and a hook
      // someone else installed meanwhile is left alone.
      if (scripter == fScripter && scripter->OnStatement == ours) scripter->OnStatement = fOuterStatement;
      fOuterStatement.Clear();
    });
    TEscapeStops escape(*this);
    Run();
  }
  // Success is reported here; script errors have already been shown by FirstScenarioError.
  if (TQuillScripter::GetErrorCode() == -1) MsgToIDE(this, "Execute \"First Scenario\" --> OK", 0);
  FireAfter(OnAfterRunScenario);
}

void TBaseScenarioEngine::FirstScenarioError(TObject*, const EXCEPINFO& info, Integer CharNo, Integer LineNo,
                                             bool& Handled) {
  Handled = true;
  AnsiString description = terrova::Utf8FromWide(info.bstrDescription);
  AnsiString where = "At Line:" + IntToStr(LineNo) + " Pos:" + IntToStr(CharNo);
  MessageDlg(ApplicationTitle(),
             "Project First Scenario Problem!\r\n\r\nDuring the execution of Project First Scenario\r\n"
             "the Scenario Engine Reports\r\nan Error: " +
                 description + "\r\n" + where + "\r\nPlease Edit project first scenario Source\r\nto correct this error.",
             mtError, {mbOK}, mbOK);
  MsgToIDE(this, "Execute \"First Scenario\" With Error : " + description + "\r\n" + where, 0);
}

void TBaseScenarioEngine::FirstScenarioStatement(TScriptRunner* Runner, Integer Line) {
  // The hook that was replaced still sees each statement, before the counting that may return
  // early.
  if (fOuterStatement) fOuterStatement(Runner, Line);
  // Reading the clock at each statement would slow the script, so it happens on the 4096th, the
  // 8192nd and so on.
  if (--fStatementsToClock > 0) return;
  fStatementsToClock = kStatementsPerClock;
  const double now = terrova::MonotonicSeconds();
  if (now - fLastEvents < kEventsEvery) return;
  // Escape or a stop command handled in here reaches Stop, which resets the scripter in the middle
  // of its run.
  terrova::ProcessMessages();
  // Read anew instead of reusing now: if the events took 0.2 s, the old value would make the next
  // look at the clock process them again straight away.
  fLastEvents = terrova::MonotonicSeconds();
}

void TBaseScenarioEngine::EventCreate(TComponent* component, const AnsiString& eventName,
                                      const AnsiString& methodName) {
  fScripter->AddEvent(component, eventName, true, methodName);
  MsgToIDE(this, "Create Object Event : " + eventName + " with Scenario Method: " + methodName, 0);
}

void TBaseScenarioEngine::EventRename(const AnsiString& oldMethodName, const AnsiString& newMethodName) {
  fScripter->RenameEventMethod(oldMethodName, newMethodName);
  MsgToIDE(this, "Rename Object Event from " + oldMethodName + " -> " + newMethodName, 0);
}

void TBaseScenarioEngine::EventDelete(const AnsiString& methodName) {
  // Renaming to an empty method name is how the scripter deletes a link.
  fScripter->RenameEventMethod(methodName, AnsiString());
  MsgToIDE(this, "Delete Object Event : " + methodName, 0);
}

void TBaseScenarioEngine::EventsDeleteAll() {
  fScripter->RemoveUnassignedEvents();
  TEventItems* items = fScripter->Events();
  // Runs from the end because freeing an item takes it out of the list: with three items i is 2,
  // 1, 0, and the indexes still to come do not shift.
  for (Integer i = items->Count(); i-- > 0;) items->GetItem(i)->Free();
  MsgToIDE(this, "Delete All Objects Events", 0);
}

void TBaseScenarioEngine::DeleteBrokenEvents() {
  TEventItems* items = fScripter->Events();
  for (Integer i = items->Count(); i-- > 0;) {
    TEventItem* e = items->GetItem(i);
    // A link needs its component, its event name and its script method; lacking one of them, it
    // has nothing to call or nothing to be called by.
    if (!e->GetComponent() || e->GetEvent().empty() || e->GetScriptMethod().empty()) e->Free();
  }
}

// ---- the project's engine ---------------------------------------------------------------------

bool TGScenarioEngine::IsSenarioFileFormat(const AnsiString& fileName) {
  return SameText(ExtractFileExt(fileName), ".Jsr");
}

void TGScenarioEngine::AddVar(TQuillDelphiScripter* scripter, TObject* object, const AnsiString& name) {
  AddObjectToScripter(scripter, object, name, false);
  // A component named Earth1 and published as "Earth" answers to both names. SameText ignores
  // case, so one named "earth" is not added a second time.
  if (auto* c = Cast<TComponent>(object); c && !SameText(c->Name(), name))
    AddObjectToScripter(scripter, c, c->Name(), false);
}

void TGScenarioEngine::RegisterVars() { RegisterVarsOn(Scripter()); }

void TGScenarioEngine::RegisterVarsOn(TQuillDelphiScripter* scripter) {
  AddVar(scripter, this, "ScenarioEngine");
  AddVar(scripter, fProject, "Project");
  AddVar(scripter, fGISEngine, "GISEngine");
  // Without a GIS engine scripts get just the scenario engine and the project.
  if (!fGISEngine) return;
  AddVar(scripter, fGISEngine->EarthComponent(), "Earth");
  AddVar(scripter, fGISEngine->ViewsLibrary(), "ViewsLibrary");
  AddVar(scripter, fGISEngine->LayersLibrary(), "LayersLibrary");
  AddVar(scripter, fGISEngine->FilesLibrary(), "FilesLibrary");
  if (TEarthHost* earth = fGISEngine->EarthHost()) AddVar(scripter, earth->Layers(), "Layers");
  // The store's components come last and under their own names, so one that shares a name with an
  // item above replaces it.
  TVclsLibraryStore* store = fGISEngine->VclsLibraryStore();
  for (Integer i = 0; i < store->ComponentCount(); ++i)
    AddObjectToScripter(scripter, store->Components(i), store->Components(i)->Name(), false);
}

void InitSScenarioEngine() {
  RegisterClass(TBaseScenarioEngine::StaticClass());
  RegisterClass(TGScenarioEngine::StaticClass());
}
