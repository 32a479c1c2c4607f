// The GIS engine: the project's link to its Earth view. It owns the project's
// three libraries and its component store (the world managers), relays the
// view's events as its own, navigates the view from keys and the wheel,
// formats the status texts and forwards the kernel's file routines.
#pragma once

#include "ClassesComponents.h"
#include "GIS_Classes.h"
#include "GIS_EarthEvents.h"
#include "GIS_SysUtils.h"
#include "InputEvents.h"

class TEarthViewsLibrary;
class TEarthLayersLibrary;
class TEarthFilesLibrary;
class TVclsLibraryStore;
class TList;
class TCustomEarth;

using TEarthSourceNotifyEvent = TEarthSourceEvent;
using TPresenterStoreNotifyEvent = TEarthPresenterStoreEvent;

// Called by UpdateIDE: the IDE refreshes, a player redraws its view.
extern TNotifyEvent GISEngineUpdateHandler;

class TGISEngine : public TComponent {
  TR_CLASS(TGISEngine, TComponent)
  explicit TGISEngine(TComponent* AOwner);
  ~TGISEngine() override;

  TCustomEarth* Earth() const { return fEarth; }
  // The Earth control as a component and as its model's host (nil without one).
  TComponent* EarthComponent() const { return fEarthComponent; }
  TEarthHost* EarthHost() const { return fEarthHost; }
  // Hooks the view's events to the engine's relays (replacing what the view
  // had there); nil unhooks nothing. A freed view is forgotten.
  void SetEarth(TCustomEarth* earth);
  TEarthViewsLibrary* ViewsLibrary() const { return fViewsLibrary; }
  TEarthLayersLibrary* LayersLibrary() const { return fLayersLibrary; }
  TEarthFilesLibrary* FilesLibrary() const { return fFilesLibrary; }
  TVclsLibraryStore* VclsLibraryStore() const { return fVclsLibraryStore; }

  // The Earth view, the component store and the three libraries emptied.
  void Clear();

  // The store takes the component over under a free name; a kernel message
  // names it. Nil, or no store, does nothing.
  void ManagerAdd(TComponent* component);
  void ManagerDelete(TComponent* component);  // frees it
  TComponent* ManagerFind(const AnsiString& name) const;

  static void UpdateIDE(TObject* sender);
  static void MsgToIDE(TObject* sender, const AnsiString& text, Integer kind);

  // ---- navigation (the host window's key and wheel events)
  void OnEarthFormKeyPress(char& key);
  void OnEarthFormKeyDown(Word& key, TShiftState shift);
  void OnEarthFormMouseWheel(TShiftState shift, Integer wheelDelta, TPoint mousePos, bool& handled);

  // ---- status texts
  AnsiString GetGeoAsTextAtPoint(Integer x, Integer y);
  AnsiString GetAltitudeAsText();
  AnsiString GetProjectionAsText();
  AnsiString GetSpheroidAsText();
  Extended GetAngle(const TPointLL& p1, const TPointLL& p2);
  Extended GetDistance(const TPointLL& p1, const TPointLL& p2, TEarthUnitTypes units);
  AnsiString GetAngleAsText(const TPointLL& p1, const TPointLL& p2);
  AnsiString GetDistanceAsText(const TPointLL& p1, const TPointLL& p2, TEarthUnitTypes units);

  // ---- the kernel's file routines, forwarded
  bool IsLayerFile(const AnsiString& fileName);
  bool IsObjectFile(const AnsiString& fileName);
  bool IsPresenterFile(const AnsiString& fileName);
  bool LayerSaveToFile(TEarthLayer* layer, const AnsiString& fileName);
  bool LayerSaveToStream(TEarthLayer* layer, TStream* stream);
  Integer LayersSaveToFile(TEarthLayerStore* store, const AnsiString& fileName);
  Integer LayersSaveToStream(TEarthLayerStore* store, TStream* stream);
  Integer LayersLoadFromFile(TEarthLayerStore* store, const AnsiString& fileName);
  Integer LayersLoadFromStream(TEarthLayerStore* store, TStream* stream);
  // Despite their names these two write the listed layers as a layer file.
  Integer LayersListLoadFromFile(TList* list, const AnsiString& fileName);
  Integer LayersListLoadFromStream(TList* list, TStream* stream);
  bool ObjectSaveToFile(TEarthObject* object, const AnsiString& fileName);
  bool ObjectSaveToStream(TEarthObject* object, TStream* stream);
  Integer ObjectsSaveToFile(TEarthObjectStore* store, const AnsiString& fileName);
  Integer ObjectsSaveToStream(TEarthObjectStore* store, TStream* stream);
  Integer ObjectsListSaveToFile(TList* list, const AnsiString& fileName);
  Integer ObjectsListSaveToStream(TList* list, TStream* stream);
  Integer ObjectsLoadFromFile(TEarthObjectStore* store, const AnsiString& fileName);
  Integer ObjectsLoadFromStream(TEarthObjectStore* store, TStream* stream);
  bool PresenterSaveToFile(TEarthPresenter* presenter, const AnsiString& fileName);
  bool PresenterSaveToStream(TEarthPresenter* presenter, TStream* stream);
  Integer PresentersSaveToFile(TEarthPresenterStore* store, const AnsiString& fileName);
  Integer PresentersSaveToStream(TEarthPresenterStore* store, TStream* stream);
  Integer PresentersListSaveToFile(TList* list, const AnsiString& fileName);
  Integer PresentersListSaveToStream(TList* list, TStream* stream);
  Integer PresentersLoadFromFile(TEarthPresenterStore* store, const AnsiString& fileName);
  Integer PresentersLoadFromStream(TEarthPresenterStore* store, TStream* stream);

  TUnitsformat GeoUnitsformat = UF_DDMMSS;
  THeightUnitTypes HeightUnits = huEarthUnit;
  Integer UserInteger = 0;
  bool UserBoolean = false;
  AnsiString UserString;
  Pointer UserData = nullptr;

  // ---- the view's events, relayed (mouse events without the view's layer)
  TNotifyEvent OnSelectedLayerChange;
  TEarthObjectNotifyEvent OnObjectSelectChange;
  TPresenterStoreNotifyEvent OnPresenterStoreChange;
  TObjectStoreNotifyEvent OnObjectStoreChange;
  TNotifyEvent OnPanned, OnRender, OnZoomed, OnReduceCacheMemory, OnPaintGrid, OnPaint, OnLayersChange,
      OnMouseEnter, OnMouseLeave;
  TEarthObjectRenderEvent OnObjectRender;
  TEarthObjectNotifyEvent OnObjectClick, OnObjectCreate, OnObjectFree;
  TEarthSourceNotifyEvent OnObjectSourceCreate, OnObjectSourceActiveChange, OnObjectSourceFree;
  TEarthProgressEvent OnProgress;
  TEarthEnvironmentEvent OnSaveEnvironment, OnLoadEnvironment;
  TEarthDirectoryNotFound OnDirectoryNotFound;
  TEarthFileNotFound OnFileNotFound;
  TMouseEvent OnMouseDown, OnMouseUp;
  TMouseMoveEvent OnMouseMove;

  TNotifyEvent OnUserEvent1, OnUserEvent2, OnUserEvent3;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void SetAltitude(Integer altitude);
  void PanLatitude(Extended delta);
  void PanLongitude(Extended delta);

  TCustomEarth* fEarth = nullptr;
  TComponent* fEarthComponent = nullptr;
  TEarthHost* fEarthHost = nullptr;
  TEarthViewsLibrary* fViewsLibrary;
  TEarthLayersLibrary* fLayersLibrary;
  TEarthFilesLibrary* fFilesLibrary;
  TVclsLibraryStore* fVclsLibraryStore;
};

void InitSGISEngine();
