// The GIS engine: the project's link to its Earth view. It owns the project's
// three libraries and its component store (the world managers).
#pragma once

#include "ClassesComponents.h"
#include "GIS_Classes.h"

class TEarthViewsLibrary;
class TEarthLayersLibrary;
class TEarthFilesLibrary;
class TVclsLibraryStore;

class TGISEngine : public TComponent {
  TR_CLASS(TGISEngine, TComponent)
  explicit TGISEngine(TComponent* AOwner);
  ~TGISEngine() override;

  TCustomEarth* Earth() const { return fEarth; }
  void SetEarth(TCustomEarth* earth) { fEarth = earth; }
  TEarthViewsLibrary* ViewsLibrary() const { return fViewsLibrary; }
  TEarthLayersLibrary* LayersLibrary() const { return fLayersLibrary; }
  TEarthFilesLibrary* FilesLibrary() const { return fFilesLibrary; }
  TVclsLibraryStore* VclsLibraryStore() const { return fVclsLibraryStore; }

  // The Earth's layers, the component store and the three libraries emptied.
  void Clear();

  // The store takes the component over under a free name; a kernel message
  // names it. Nil, or no store, does nothing.
  void ManagerAdd(TComponent* component);
  void ManagerDelete(TComponent* component);  // frees it
  TComponent* ManagerFind(const AnsiString& name) const;

  Integer UserInteger = 0;
  bool UserBoolean = false;
  AnsiString UserString;
  Pointer UserData = nullptr;
  TNotifyEvent OnUserEvent1, OnUserEvent2, OnUserEvent3;

 private:
  TCustomEarth* fEarth = nullptr;
  TEarthViewsLibrary* fViewsLibrary;
  TEarthLayersLibrary* fLayersLibrary;
  TEarthFilesLibrary* fFilesLibrary;
  TVclsLibraryStore* fVclsLibraryStore;
};

void InitSGISEngine();
