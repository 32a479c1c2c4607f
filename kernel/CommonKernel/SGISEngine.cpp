#include "SGISEngine.h"

#include "GIS_ClassesLayers.h"
#include "GIS_KernelServices.h"
#include "SGISFilesLibrary.h"
#include "STVclsLibraryStore.h"

TR_CLASS_IMPL(TGISEngine) {
  c.prop("OnUserEvent1", &T::OnUserEvent1);
  c.prop("OnUserEvent2", &T::OnUserEvent2);
  c.prop("OnUserEvent3", &T::OnUserEvent3);
}

TGISEngine::TGISEngine(TComponent* AOwner) : TComponent(AOwner) {
  fViewsLibrary = new TEarthViewsLibrary(this);
  fViewsLibrary->SetName("ViewsLibrary");
  fLayersLibrary = new TEarthLayersLibrary(this);
  fLayersLibrary->SetName("LayersLibrary");
  fFilesLibrary = new TEarthFilesLibrary(this);
  fFilesLibrary->SetName("FilesLibrary");
  fVclsLibraryStore = new TVclsLibraryStore(this);
  fVclsLibraryStore->SetName("VclsLibraryStore");
}

TGISEngine::~TGISEngine() {
  OnUserEvent1.Clear();
  OnUserEvent2.Clear();
  OnUserEvent3.Clear();
  fEarth = nullptr;
}

void TGISEngine::Clear() {
  if (fEarth && fEarth->Layers()) fEarth->Layers()->clear();
  fVclsLibraryStore->Clear();
  fViewsLibrary->Clear();
  fLayersLibrary->Clear();
  fFilesLibrary->Clear();
}

void TGISEngine::ManagerAdd(TComponent* component) {
  if (!component) return;
  fVclsLibraryStore->VclAdd(component);
  MsgToIDE(this, "Add New World Manager With name << " + component->Name() + " >>", 0);
}

void TGISEngine::ManagerDelete(TComponent* component) {
  if (!component) return;
  MsgToIDE(this, "Delete World Manager With name << " + component->Name() + " >>", 0);
  fVclsLibraryStore->VclDelete(component);
}

TComponent* TGISEngine::ManagerFind(const AnsiString& name) const {
  return name.empty() ? nullptr : fVclsLibraryStore->VclFind(name);
}

void InitSGISEngine() { RegisterClass(TGISEngine::StaticClass()); }
