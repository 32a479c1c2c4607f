// The program data module: the file, folder and colour dialogs the IDE's
// windows share, the popup menus the tools window and the IDE engine fill,
// and the file operations built on the dialogs (map objects, Earth view
// files, layer files).
#pragma once

#include "ClassesComponents.h"
#include "Dialogs.h"
#include "Menus.h"

class TCustomEarth;
class TEarth;
class TEarthLayer;
class TEarthLayerStore;
class TEarthObject;
class TList;

class TProgramModule : public TDataModule {
  TR_CLASS(TProgramModule, TDataModule)
  explicit TProgramModule(TComponent* AOwner);
  ~TProgramModule() override;

  // Map objects of a kind 0..4 from the files chosen, linked or stored; false
  // without a layer or an Earth, and when the dialog is cancelled.
  bool AddMapObjects(TEarth* Earth, TEarthLayer* Layer, Integer Kind);
  bool AddStoredMapObjects(TEarth* Earth, TEarthLayer* Layer, Integer Kind);
  // The object's SaveAsMapFile result; 0 for nil, a cancel or another class.
  Integer SaveMapObject(TEarthObject* Object);
  void LoadEarthView(TEarth* Earth);
  // The chosen file's name, empty when cancelled.
  AnsiString SaveEarthViewAs(TEarth* Earth);
  void SaveAllLayers(TEarth* Earth);
  bool SaveLayerAs(TEarthLayer* Layer);
  bool SaveLayersList(TList* Layers);
  bool SaveLayer(TEarthLayer* Layer);
  // Kind 0 all layer files, 1 JLF, 2 E00, 3 LYR, 4 SHP, 5 MIF, 6 DAT.
  bool OpenLayersOfKind(TEarthLayerStore* Store, Integer Kind);

  TOpenDialog* LayerOpenDialog;
  TSaveDialog* LayerSaveDialog;
  TOpenDialog* GenOpenDialog;
  TSaveDialog* GenSaveDialog;
  TOpenDialog* OpenPictureDialog;
  TColorDialog* ColorDialog1;
  TOpenDialog* OpenDialogENV;
  TSaveDialog* SaveDialogENV;
  TOpenDialog* ProjectOpenDialog;
  TSaveDialog* ProjectSaveDialog;
  TSaveDialog* TerrovaMapSaveDialog;

  TPopupMenu* PopupMenuForPresenters;
  TPopupMenu* PopupMenuForPointObject;
  TPopupMenu* PopupMenuForPolyline;
  TPopupMenu* PopupMenuForPolygon;
  TPopupMenu* PopupMenuForManagers;
  TPopupMenu* PopupMenuForGenerators;
  TPopupMenu* MenuForMapObjects;
  TPopupMenu* MenuForMapStoredObjects;

 private:
  bool AddMaps(TEarth* Earth, TEarthLayer* Layer, Integer Kind, bool Stored);
};

// The program data module the start-up created, nil when none.
TProgramModule* ProgramModule();

namespace terrova::ide {
// The name SaveLayerAs proposes: the layer's full file name, else its object
// store's name, else its name, with the extension made ".JLF".
AnsiString ProposedLayerFileName(TEarthLayer* layer);
}  // namespace terrova::ide
