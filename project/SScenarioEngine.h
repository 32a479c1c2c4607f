// The scenario engine: every run order of the project goes through its one
// scripter ("DelphiScript"), on the caller's thread, with events around it.
#pragma once

#include <memory>
#include <vector>

#include "ClassesComponents.h"
#include "OleTypes.h"

class TCDEThread;
class TGISEngine;
class TGProject;
class TQuillDelphiScripter;
class TScriptRunner;

TR_ENUM(TScenarioType, SUnit, SBinary, sExtension)
TR_ENUM(TScenarioStatus, ssEmpty, ssReady, ssCheckSyntaxOK, ssRunOK)
TR_ENUM(TScenarioRunOrder, soNone, soSyntaxCheck, soRun, soTerminate, soRunToLine, soRunToNextLine, soTraceInto,
        soStepOver)

// Sender, the last error's code (-1 for none), line, character and message.
using TScenarioErrorEvent = terrova::Delegate<void(TObject* Sender, Integer Error, Integer ErrorLine,
                                                   Integer ErrorChar, const AnsiString& ErrorMessage)>;

inline constexpr Integer ScenarioEngineVersion = 1600;
// The project's scenario files: their extension and the file dialogs' filter.
inline constexpr char GScenarioUnitFileExt[] = "Jsr";
inline constexpr char GScenarioUnitFileFilter[] = "Terrova Scenario file (*.Jsr)|*.Jsr|Any file (*.*)|*.*";

// Replaces any item of that name on the scripter; nil does nothing.
void AddObjectToScripter(TQuillDelphiScripter* scripter, TObject* object, const AnsiString& name, bool global);

class TBaseScenarioEngine : public TComponent {
  TR_CLASS(TBaseScenarioEngine, TComponent)
  explicit TBaseScenarioEngine(TComponent* AOwner);
  ~TBaseScenarioEngine() override;

  // Publishes the host objects scripts may name; nothing here.
  virtual void RegisterVars() {}
  virtual bool IsSenarioFileFormat(const AnsiString& fileName);  // ".txt"

  // Stop, a new scripter "Scripter1", no text, no first scenario.
  void Clear();
  // Replaces any item of that name; nil does nothing.
  void AddObjectToScript(TObject* object, const AnsiString& name, bool global);

  void CheckSyntax();
  void Run();
  void RunToLine(Integer line);
  void RunToNextLine();
  void TraceInto();
  void StepOver();
  void Stop();
  // Runs FirstScenario unless the scripter is running (then error code 3).
  void RunFirstScenario();
  // Event links of the scripter, each reported to the IDE.
  void EventCreate(TComponent* component, const AnsiString& eventName, const AnsiString& methodName);
  void EventRename(const AnsiString& oldMethodName, const AnsiString& newMethodName);  // empty new name deletes
  void EventDelete(const AnsiString& methodName);
  void EventsDeleteAll();
  void DeleteBrokenEvents();

  // From now on the engine's scripts may not load libraries or declare
  // external routines, and reach files only inside the folders; each refusal
  // is reported as an error message. Clear makes a scripter with the rights
  // of whoever clears.
  void LimitScripts(const std::vector<AnsiString>& folders);
  bool ScriptsLimited() const;

  TQuillDelphiScripter* Scripter() const { return fScripter; }
  TCDEThread* Thread() const { return fThread; }
  AnsiString ScriptText() const;
  void SetScriptText(const AnsiString& text);
  TScenarioStatus Status() const { return fStatus; }
  TScenarioRunOrder LastRunOrder() const { return fLastRunOrder; }
  TScenarioType ScenarioType() const { return fScenarioType; }
  void SetScenarioType(TScenarioType t) { fScenarioType = t; }
  Integer RunToLineNumber() const { return fRunToLineNumber; }
  const AnsiString& FirstScenario() const { return fFirstScenario; }
  void SetFirstScenario(const AnsiString& text) { fFirstScenario = text; }

  TNotifyEvent OnBeforeRunScenario;
  TScenarioErrorEvent OnAfterRunScenario;
  TScenarioErrorEvent OnAfterCheckSyntax;
  TNotifyEvent OnStopScenario;

 protected:
  // The scripter's OnError during a first-scenario run.
  void FirstScenarioError(TObject* Sender, const EXCEPINFO& info, Integer CharNo, Integer LineNo, bool& Handled);
  // The scripter's OnStatement during a first-scenario run: now and then the
  // program's events are processed, so that the window stays responsive and
  // Escape or the stop command can end the run.
  void FirstScenarioStatement(TScriptRunner* Runner, Integer Line);

 private:
  void DoRunOrder(TObject* Sender);
  void RunWithEvents(TScenarioRunOrder order, bool throughThread);
  void FireAfter(const TScenarioErrorEvent& event);

  TCDEThread* fThread;
  TQuillDelphiScripter* fScripter = nullptr;
  TScenarioType fScenarioType = SUnit;
  TScenarioStatus fStatus = ssEmpty;
  TScenarioRunOrder fLastRunOrder = soRun;
  Integer fRunToLineNumber = 0;
  AnsiString fFirstScenario;
  std::shared_ptr<TObject*> fRefusalSender;  // the engine while it lives, for the rights' reports
  // The first scenario's statement hook: the one it stands in for, the
  // statements until the next look at the clock, the last time events ran.
  terrova::Delegate<void(TScriptRunner*, Integer)> fOuterStatement;
  Integer fStatementsToClock = 0;
  double fLastEvents = 0;
};

// The project's engine: it publishes the project's objects to its scripts.
class TGScenarioEngine : public TBaseScenarioEngine {
  TR_CLASS(TGScenarioEngine, TBaseScenarioEngine)
  explicit TGScenarioEngine(TComponent* AOwner) : TBaseScenarioEngine(AOwner) {}

  void RegisterVars() override;  // RegisterVarsOn the engine's own scripter
  // The project's objects as named items of a scripter.
  void RegisterVarsOn(TQuillDelphiScripter* scripter);
  bool IsSenarioFileFormat(const AnsiString& fileName) override;  // ".Jsr"

  TGProject* Project() const { return fProject; }
  void SetProject(TGProject* p) { fProject = p; }
  TGISEngine* GISEngine() const { return fGISEngine; }
  void SetGISEngine(TGISEngine* e) { fGISEngine = e; }

 private:
  // The object under the name and, for a component named otherwise, under its own name too.
  static void AddVar(TQuillDelphiScripter* scripter, TObject* object, const AnsiString& name);
  TGProject* fProject = nullptr;
  TGISEngine* fGISEngine = nullptr;
};

void InitSScenarioEngine();
