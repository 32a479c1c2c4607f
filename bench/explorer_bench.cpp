// The project explorer's tree on a project with 100,000 objects in one
// layer: rebuilding it, opening the objects' node and scrolling through it
// page by page (each page painted), beside a plain Qt tree model
// (QStandardItemModel in a QTreeView) of the same rows, in the same run.
#include <benchmark/benchmark.h>

#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>
#include <memory>

#include "CommonKernelInit.h"
#include "Forms.h"
#include "GIS_ClassesLayers.h"
#include "GIS_Earth.h"
#include "GIS_EarthObjects.h"
#include "IDEEngine.h"
#include "IDEForms.h"
#include "KernelForTerrovaInit.h"
#include "ProjectExplorer.h"
#include "QuillInit.h"
#include "RtlInit.h"
#include "SGISProjectFile.h"
#include "SysUtils.h"
#include "VclInit.h"

namespace {
constexpr Integer kObjects = 100000;
constexpr int kPages = 40;  // pages scrolled per run

struct TScene {
  TScene() {
    InitRtl();
    InitVcl();
    InitKernelForTerrova();
    InitScriptEngine();
    InitCommonKernel();
    Application->Initialize();
    InitIDEFormsRegistry();
    earth = new TEarth(nullptr);
    project = std::make_unique<TGISProject>(nullptr, earth, XTerrova);
    engine = std::make_unique<TIDEEngine>(project->GISEngine());
    SetIDEEngine(engine.get());
    TEarthLayer* layer = earth->Layers()->AddNew();
    layer->SetName("Many");
    for (Integer i = 0; i < kObjects; ++i) (new TGeoDataObject(layer->Objects()))->SetTitle("Object " + IntToStr(i));
    objects = layer->Objects();
    explorer = new TProjectExplorer(nullptr);
    explorer->SetProject(project.get(), engine.get());
    explorer->Show();
    Application->ProcessMessages();
  }
  ~TScene() {
    delete explorer;
    SetIDEEngine(nullptr);
    engine.reset();
    project.reset();
    delete earth;
  }
  TEarth* earth;
  std::unique_ptr<TGISProject> project;
  std::unique_ptr<TIDEEngine> engine;
  TEarthObjectStore* objects;
  TProjectExplorer* explorer;
};

TScene& Scene() {
  static TScene scene;
  return scene;
}

// Scrolls the view down page by page, painting each page.
void ScrollPages(QTreeView* view) {
  QScrollBar* bar = view->verticalScrollBar();
  const int step = std::max(1, bar->pageStep());
  for (int p = 0; p < kPages; ++p) {
    bar->setValue(bar->value() + step);
    view->viewport()->repaint();
  }
}

void BM_ExplorerTree(benchmark::State& state) {
  TScene& s = Scene();
  QTreeView* view = s.explorer->Tree->View();
  for (auto _ : state) {
    s.explorer->RebuildTree();
    TVirtualNode* n = s.explorer->FindNodeOfObject(s.objects, false);
    s.explorer->SelectNode(n);
    view->viewport()->repaint();
    ScrollPages(view);
  }
  state.counters["nodes_made"] = double(s.explorer->Tree->NodesMade());
  state.counters["rows"] = double(view->verticalScrollBar()->maximum());
}
BENCHMARK(BM_ExplorerTree)->Unit(benchmark::kMillisecond);

// The same rows as the explorer shows them, every one an item of the model.
void BM_PlainQtTree(benchmark::State& state) {
  TScene& s = Scene();
  QTreeView* own = s.explorer->Tree->View();
  // A view like the explorer's, as large.
  QTreeView plain;
  plain.resize(own->size());
  plain.setUniformRowHeights(true);
  plain.setHeaderHidden(true);
  plain.show();
  QTreeView* view = &plain;
  for (auto _ : state) {
    QStandardItemModel model;
    auto* root = new QStandardItem("Project");
    model.appendRow(root);
    for (const char* t : {"Project Engines", "Project Libraries", "Project Managers (0)", "Earth Options"})
      root->appendRow(new QStandardItem(t));
    auto* data = new QStandardItem("Earth Data");
    root->appendRow(data);
    auto* layers = new QStandardItem("Layers (1)");
    data->appendRow(layers);
    auto* layer = new QStandardItem("Many");
    layers->appendRow(layer);
    for (const char* t : {"Layers (0)", "Layer Presenters (0)", "Objects Presenters (0)"})
      layer->appendRow(new QStandardItem(t));
    auto* objects = new QStandardItem(QString("Objects (%1)").arg(kObjects));
    layer->appendRow(objects);
    for (Integer i = 0; i < kObjects; ++i) {
      auto* o = new QStandardItem(QString::fromStdString(s.objects->GetObject(i)->Title()));
      o->appendRow(new QStandardItem("Layers (0)"));
      objects->appendRow(o);
    }
    view->setModel(&model);
    for (QStandardItem* i : {root, data, layers, layer, objects}) view->setExpanded(i->index(), true);
    view->setCurrentIndex(objects->index());
    view->scrollTo(objects->index());
    view->viewport()->repaint();
    ScrollPages(view);
    view->setModel(nullptr);
  }
}
BENCHMARK(BM_PlainQtTree)->Unit(benchmark::kMillisecond);
}  // namespace
