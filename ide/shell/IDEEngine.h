// The IDE engine: the glue between the IDE's windows and the GIS kernel. It
// keeps the project's GIS engine and its Earth view, owns the Earth-window
// modes and the menus that add presenters and managers, serves the kernel's
// global hooks by forwarding them to the windows, and offers the layer,
// object, presenter and library file operations the windows share.
#pragma once

#include <memory>
#include <vector>

#include "ClassesCore.h"
#include "ClassesLists.h"
#include "Dialogs.h"
#include "ImgList.h"
#include "Menus.h"

class TCustomEarth;
class TEarth;
class TEarthLayer;
class TEarthLayerStore;
class TEarthObject;
class TEarthObjectStore;
class TEarthPresenter;
class TEarthPresenterStore;
class TGISEngine;
class TBaseFilesLibrary;
class TCustomLayer;
class TList;
class TEngineForEarthModes;
class TBitmap;
class QImage;
class QString;
class QColor;

// What the engine asks of the program: the main window's enabling, the
// explorer, the data module's dialogs, menus and file commands. The program
// gives one; without one the calls do nothing.
class TIDEEngineHost {
 public:
  virtual ~TIDEEngineHost() = default;
  virtual void UpdateLayerActions() {}
  virtual void UpdateObjectActions() {}
  virtual void RefreshOverView() {}
  // The project explorer: a branch by code (100 all, 105 layers, 110
  // managers, 120 libraries), a store's node, a new object to show.
  virtual void ExplorerRefresh(Integer Code) {}
  virtual void ExplorerObjectsChanged(TObject* Store, bool Reselect) {}
  virtual void ExploreObject(TObject* Object, bool OpenExplorer) {}
  virtual bool LoadLayersOfKind(TEarthLayerStore* Store, Integer Kind) { return false; }
  virtual bool SaveLayerAs(TEarthLayer* Layer) { return false; }
  virtual bool SaveLayerList(TList* Layers) { return false; }
  virtual bool SaveLayer(TEarthLayer* Layer) { return false; }
  // Map objects of a kind 0..4 from chosen files (1: loaded).
  virtual Integer AddMapObjects(TEarth* Earth, TEarthLayer* Layer, Integer Kind, bool Stored) { return 0; }
  // The main window's Earth popup menu.
  virtual TPopupMenu* EarthRightButtonMenu() { return nullptr; }
  // The Earth window's status updates (the window is given by the shell).
  TOpenDialog* GenOpenDialog = nullptr;
  TSaveDialog* GenSaveDialog = nullptr;
  TOpenDialog* OpenPictureDialog = nullptr;
  TOpenDialog* OpenDialogENV = nullptr;
  TPopupMenu* PopupMenuForPresenters = nullptr;
  TPopupMenu* PopupMenuForManagers = nullptr;
  TPopupMenu* PopupMenuForPointObject = nullptr;
  TPopupMenu* PopupMenuForPolyline = nullptr;
  TPopupMenu* PopupMenuForPolygon = nullptr;
  TPopupMenu* PopupMenuForGenerators = nullptr;
  TPopupMenu* MenuForMapObjects = nullptr;
  TPopupMenu* MenuForMapStoredObjects = nullptr;
};

namespace terrova::ide {
// The picture as a bitmap whose fuchsia shows through where the picture is transparent.
void MaskedBitmap(const QImage& Image, TBitmap& Bitmap);

// Every class the engine's and the modes' menus offer, and the program's
// picture for one (a tile with the capitals of its name), which the program
// registers as its resource "<CLASS>_256".
std::vector<AnsiString> MenuClassNames();
QImage ClassPicture(const AnsiString& ClassName);
// A 16 x 16 tile in a colour with a short white text, on a background.
QImage TilePicture(const QString& Text, QColor Colour, QColor Background);
void RegisterClassPictures();

// The twelve shapes of the shape presenters: captions and class-name stems.
extern const char* const kShapeCaptions[12];
extern const char* const kShapeClasses[12];
// The shape generators: classes and captions.
extern const std::pair<const char*, const char*> kGenerators[6];

// A menu filled with classes: group items, separators, class items with an
// icon from the program's resources ("<CLASS>_256") when there is one.
class TClassMenu {
 public:
  TClassMenu(TPopupMenu* Menu, TComponent* Owner, TNotifyEvent Click);
  // Adds an item (a nil class and a caption of its own: a class-less item;
  // a nil caption: a separator) under the group when one is named.
  TMenuItem* Add(TClass Class, const char* Caption, const char* Group = nullptr, bool TagNoClass = false);
  // The class of an item, nil when it has none.
  TClass ClassOf(TObject* Item) const;
  TPopupMenu* Menu() const { return fMenu; }
  TStringList* Names() const { return fNames.get(); }
  TImageList* Images() const { return fImages; }

 private:
  TPopupMenu* fMenu;
  TComponent* fOwner;
  TNotifyEvent fClick;
  std::unique_ptr<TStringList> fNames;
  TImageList* fImages;
  std::vector<TClass> fClasses;
};
}  // namespace terrova::ide

class TEngineForEarthManagers : public TPersistent {
  TR_CLASS(TEngineForEarthManagers, TPersistent)
  TEngineForEarthManagers(TGISEngine* GISEngine, TIDEEngineHost* Host);
  ~TEngineForEarthManagers() override;
  void BuildManagersMenu();
  void ManagerItemClick(TObject* Sender);
  void BindLayerDataSet(TComponent* Component);
  TStringList* ManagersImagesNames() const { return fMenu->Names(); }
  TPopupMenu* PopupMenuForManagers() const { return fMenu->Menu(); }
  TImageList* ImageListForManagers() const { return fMenu->Images(); }

 private:
  TGISEngine* fGISEngine;
  TIDEEngineHost* fHost;
  std::unique_ptr<TPopupMenu> fOwnMenu;
  std::unique_ptr<TComponent> fImagesOwner;
  std::unique_ptr<terrova::ide::TClassMenu> fMenu;
};

class TEngineForEarthPresenters : public TPersistent {
  TR_CLASS(TEngineForEarthPresenters, TPersistent)
  TEngineForEarthPresenters(TEarth* Earth, TIDEEngineHost* Host);
  ~TEngineForEarthPresenters() override;
  void BuildPresentersMenu();
  void PresenterItemClick(TObject* Sender);
  TPopupMenu* PopupMenu() const { return fMenu->Menu(); }
  TStringList* ImagesNames() const { return fMenu->Names(); }
  TImageList* Images() const { return fMenu->Images(); }
  // The presenter store the explorer showed last (nil: none); one no
  // longer in the Earth is taken as none.
  TEarthPresenterStore* SelectedPresentersStore() const;
  void SetSelectedPresentersStore(TEarthPresenterStore* Store) { fSelectedStore = Store; }

 private:
  TEarth* fEarth;
  TIDEEngineHost* fHost;
  TEarthPresenterStore* fSelectedStore = nullptr;
  std::unique_ptr<TPopupMenu> fOwnMenu;
  std::unique_ptr<TComponent> fImagesOwner;
  std::unique_ptr<terrova::ide::TClassMenu> fMenu;
};

class TIDEEngine : public TPersistent {
  TR_CLASS(TIDEEngine, TPersistent)
  TIDEEngine(TGISEngine* GISEngine, TIDEEngineHost* Host = nullptr);
  ~TIDEEngine() override;

  TEngineForEarthModes* Modes() const { return fModes; }
  TEngineForEarthPresenters* Presenters() const { return fPresenters; }
  TEngineForEarthManagers* Managers() const { return fManagers; }
  TGISEngine* GISEngine() const { return fGISEngine; }
  TEarth* Earth() const { return fEarth; }
  TIDEEngineHost* Host() const { return fHost; }

  // ---- refreshes
  void RefreshExplorer();
  void RefreshExplorerLayers();
  void RefreshExplorerLibraries();
  void LayersChanged();
  void ObjectsChanged(TEarthObjectStore* Store);
  void PresentersChanged(TEarthPresenterStore* Store);
  void RefreshIDE(TObject* Sender = nullptr);

  // ---- layer files
  void LoadLayerFile(const AnsiString& FileName);
  bool LoadLayersFromFiles(TEarthLayerStore* LayerStore);
  bool LoadLayersOfKind(TEarthLayerStore* LayerStore, Integer Kind);
  bool SaveLayerAs(TEarthLayer* Layer);
  bool SaveLayerList(TList* List);
  bool SaveLayer(TEarthLayer* Layer);

  // ---- object and presenter files
  void LoadObjectsFromFiles(TEarthObjectStore* ObjectStore);
  void LoadPresentersFromFiles(TEarthPresenterStore* PresenterStore);
  void SaveObjectToFile(TEarthObject* Object);
  void SaveObjectList(TList* List);
  void SavePresenterToFile(TEarthPresenter* Presenter);
  void SavePresenterList(TList* List);

  // ---- project libraries
  void AddFileToViewsLibrary(const AnsiString& FileName);
  void AddFileToLayersLibrary(const AnsiString& FileName);
  void AddFileToFilesLibrary(const AnsiString& FileName);
  void AddViewsToViewsLibrary();
  void AddLayersToLayersLibrary();
  void AddFilesToFilesLibrary();

  // ---- objects of the Earth
  void DeleteObject(TEarthObject* Object);
  void DeleteSelectedObjects();
  void MoveObjectTo(TEarthObject* Object, Integer NewIndex);
  void MoveSelectedObjectUp();
  void MoveSelectedObjectDown();

  // ---- kernel hooks
  void EarthMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y,
                      TCustomLayer* Layer);
  void EarthMouseMove(TObject* Sender, TShiftState Shift, Integer X, Integer Y, TCustomLayer* Layer);
  void EarthMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y, TCustomLayer* Layer);
  void RefreshEarthWindows(TObject* Sender);
  void SelectionChanged(TCustomEarth* Sender, TEarthObject* Object);
  void WorkingLayerChanged(TObject* Sender);
  void InstallHooks();
  void RemoveHooks();
  bool HooksInstalled() const;

 private:
  // The general dialog with the settings' objects folder and a cleared name.
  TOpenDialog* ObjectsOpenDialog(const char* Filter, const char* Ext);
  TSaveDialog* ObjectsSaveDialog(const char* Filter, const char* Ext);
  void AddFileToLibrary(TBaseFilesLibrary* Library, const AnsiString& FileName);
  void AddChosenFiles(TOpenDialog* Dialog, void (TIDEEngine::*Add)(const AnsiString&));
  TGISEngine* fGISEngine;
  TEarth* fEarth;
  TIDEEngineHost* fHost;
  std::unique_ptr<TIDEEngineHost> fNoHost;
  TEngineForEarthModes* fModes = nullptr;
  TEngineForEarthPresenters* fPresenters = nullptr;
  TEngineForEarthManagers* fManagers = nullptr;
};

// The engine of the run (nil when none); the main window sets it.
TIDEEngine* IDEEngine();
void SetIDEEngine(TIDEEngine* Engine);
