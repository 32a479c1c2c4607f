/*
 * Builds and tears down the chain of objects the explorer tests work on. The constructor starts
 * the script engine and the kernel once per process, makes sure the explorer's form is registered,
 * then creates the Earth, the project on it, the IDE engine on the project's engine and last the
 * explorer. The project is filled before the explorer gets it, so a single RebuildTree shows the
 * whole content. The destructor releases the chain in reverse order.
 */
#include "ExplorerFixture.h"

#include "CommonKernelInit.h"
#include "GIS_ClassesLayers.h"
#include "GIS_ClassesPresenters.h"
#include "GIS_Earth.h"
#include "GIS_EarthObjects.h"
#include "GIS_Presenters.h"
#include "IDEEngine.h"
#include "IDEForms.h"
#include "ProjectExplorer.h"
#include "QuillInit.h"
#include "SGISProjectFile.h"
#include "ShellTest.h"

namespace st {
std::string DemoProjectFile() {
  std::string path = TERROVA_SOURCE_DIR;
  path += "/data/demo/demo.jpj";
  return path;
}

TExplorerFixture::TExplorerFixture(bool demo) {
  StartUp();
  static bool started = [] {
    InitScriptEngine();
    InitCommonKernel();
    return true;
  }();
  (void)started;
  if (!IDEFormsRegistry()) InitIDEFormsRegistry();
  // The registry outlives a fixture, so a later one finds the form registered and skips this step.
  if (!IDEFormsRegistry()->FindName("ProjectExplorer")) {
    InitProjectExplorer();
    RegisterIDEForm("ProjectExplorer", TProjectExplorer::StaticClass());  // as the IDE's window list does
  }
  Earth = new TEarth(nullptr);
  Earth->SetSize(400, 300);
  Project = new TGISProject(nullptr, Earth, XTerrova);
  Engine = new TIDEEngine(Project->GISEngine());
  SetIDEEngine(Engine);
  if (demo) Project->LoadFromFile(DemoProjectFile(), 3);
  else BuildSmall();
  Explorer = new TProjectExplorer(nullptr);
  Explorer->SetProject(Project, Engine);
  Explorer->RebuildTree();
}

TExplorerFixture::~TExplorerFixture() {
  // The registry must not keep a pointer to the explorer deleted next; an instance other than this
  // one is left alone.
  if (TIDEFormClassRec* rec = IDEFormsRegistry()->FindName("ProjectExplorer"))
    if (rec->Instance == Explorer) rec->Instance = nullptr;
  delete Explorer;
  if (IDEEngine() == Engine) SetIDEEngine(nullptr);
  delete Engine;
  delete Project;
  delete Earth;
}

TGeoDataObject* TExplorerFixture::AddObject(TEarthLayer* layer, const AnsiString& title, Integer groups) {
  auto* o = new TGeoDataObject(layer->Objects());
  o->SetTitle(title);
  for (Integer g = 0; g < groups; ++g) {
    TPointStore* p = o->PointsGroups()->AddNew();
    // Group g gets g + 2 points: group 0 holds 2 and group 1 holds 3, the counts the groups page
    // is tested against.
    for (Integer i = 0; i <= g + 1; ++i) p->Add(PointLL((i + g) * GU_DEGREE, i * GU_DEGREE));
  }
  return o;
}

void TExplorerFixture::BuildSmall() {
  TEarthLayer* a = Earth->Layers()->AddNew();
  a->SetName("A");
  AddObject(a, "A0", 2);
  AddObject(a, "A1", 1);
  AddObject(a, "A2", 0);
  (new TPolyPresenter(a->Presenters(), 1))->SetName("P1");
  (new TPolyPresenter(a->Presenters(), 2))->SetName("P2");
  TEarthLayer* b = Earth->Layers()->AddNew();
  b->SetName("B");
  AddObject(b, "B0", 1);
}
}  // namespace st
