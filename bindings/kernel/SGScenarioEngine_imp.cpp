/*
 * Binds the GIS scenario engine for scripts: its unit file constants, and the engine and project
 * it works with, both readable and writable.
 */
#include "ImportUnit.h"
#include "KernelImports.h"
#include "SGISEngine.h"
#include "SGISProject.h"
#include "SScenarioEngine.h"

TR_IMPORT_UNIT(SGScenarioEngine_imp) {
  auto c = u.cls<TGScenarioEngine>();
  u.consts({{"GScenarioUnitFileFilter", Variant(GScenarioUnitFileFilter)},
            {"GScenarioUnitFileExt", Variant(GScenarioUnitFileExt)}});
  c.prop<&TGScenarioEngine::GISEngine, &TGScenarioEngine::SetGISEngine>("GISEngine");
  c.prop<&TGScenarioEngine::Project, &TGScenarioEngine::SetProject>("Project");
}
