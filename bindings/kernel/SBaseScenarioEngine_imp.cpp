/*
 * Binds the scenario engine's base class for scripts: making and renaming events, running and
 * stepping through a scenario, the error event, and the enumerations that describe type, status
 * and run order. Members are bound straight to the engine, with no code in between.
 */
#include "ImportUnit.h"
#include "KernelImports.h"
#include "QuillScripter.h"
#include "SScenarioEngine.h"

TR_IMPORT_UNIT(SBaseScenarioEngine_imp) {
  auto c = u.cls<TBaseScenarioEngine>();
  QB_METHOD(c, AddObjectToScript).names({"p0", "p1", "p2"});
  // The virtual mark is set by hand on the registered info, here and on the next member.
  QB_METHOD(c, RegisterVars).info()->IsVirtual = true;
  QB_METHOD(c, IsSenarioFileFormat).names({"p0"}).info()->IsVirtual = true;
  QB_METHOD(c, EventCreate).names({"p0", "p1", "p2"});
  QB_METHOD(c, EventRename).names({"p0", "p1"});
  QB_METHOD(c, EventDelete).names({"p0"});
  QB_METHOD(c, EventsDeleteAll);
  QB_METHOD(c, CheckSyntax);
  QB_METHOD(c, Run);
  QB_METHOD(c, RunToLine).names({"p0"});
  QB_METHOD(c, RunToNextLine);
  QB_METHOD(c, RunFirstScenario);
  QB_METHOD(c, Stop);
  QB_METHOD(c, Clear);
  QB_METHOD(c, TraceInto);
  QB_METHOD(c, StepOver);

  u.event<TScenarioErrorEvent>("TScenarioErrorEvent", {"p0", "p1", "p2", "p3", "p4"});

  // Narrowed to a Word, so the constant reaches scripts as a 16-bit number.
  u.consts({{"ScenarioEngineVersion", Variant(Word(ScenarioEngineVersion))}});
  u.enumConsts<TScenarioType>();
  u.enumConsts<TScenarioStatus>();
  u.enumConsts<TScenarioRunOrder>();

  c.prop<&TBaseScenarioEngine::Scripter>("Scripter");
  c.prop<&TBaseScenarioEngine::ScenarioType, &TBaseScenarioEngine::SetScenarioType>("ScenarioType");
  // Status, like Scripter and LastRunOrder, has no setter: scripts can only read it.
  c.prop<&TBaseScenarioEngine::Status>("Status");
  c.prop<&TBaseScenarioEngine::ScriptText, &TBaseScenarioEngine::SetScriptText>("ScriptText");
  c.prop<&TBaseScenarioEngine::LastRunOrder>("LastRunOrder");
}
