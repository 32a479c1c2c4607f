/*
 * Builds the dialogs and popup menus that the IDE's windows share, and runs the file operations
 * that go through them. An operation first tests its objects, then gives a shared dialog a folder,
 * filter or file name, executes it, and hands the chosen names to the layer, the Earth or the map
 * object. The dialogs live as long as the module, so what one operation sets in a dialog is still
 * there for the next one that uses it. The first module constructed is the one ProgramModule()
 * returns until it is destroyed.
 */
#include "ProgramModule.h"

#include "Forms.h"
#include "GIS_ClassesFiles.h"
#include "GIS_ClassesLayers.h"
#include "GIS_ClassesProjection.h"
#include "GIS_Earth.h"
#include "GIS_EarthObjectsForMaps.h"
#include "GIS_KernelServices.h"
#include "GIS_LayerUtils.h"
#include "Graphics.h"
#include "ProgramSettings.h"
#include "SysUtilsOS.h"

TR_CLASS_IMPL(TProgramModule) {}

namespace {
// Set by the first TProgramModule constructed and cleared by that same instance's destructor; a
// second instance neither replaces nor clears it.
TProgramModule* gModule = nullptr;

// The module is passed to the dialog as its owner, and the module's destructor deletes none of
// them itself. A caller's options replace the default set instead of adding to it, so
// ofHideReadOnly and ofEnableSizing have to be repeated to be kept.
template <class D> D* NewDialog(TProgramModule* owner, const char* name, const char* title, const char* filter,
                                const char* ext, TOpenOptions options = {ofHideReadOnly, ofEnableSizing}) {
  auto* d = new D(owner);
  d->SetName(name);
  d->SetTitle(title);
  d->SetFilter(filter);
  d->SetDefaultExt(ext);
  d->SetOptions(options);
  return d;
}

TPopupMenu* NewPopup(TProgramModule* owner, const char* name) {
  auto* m = new TPopupMenu(owner);
  m->SetName(name);
  return m;
}

// A dialog that has no folder yet starts in dir.
void StartIn(TOpenDialog* d, const AnsiString& dir) {
  // A dialog counts as having a folder when InitialDir is set or its file name carries a path.
  // Once either is there, a later change of the program setting no longer moves that dialog.
  if (d->InitialDir().empty() && ExtractFilePath(d->FileName()).empty()) d->SetInitialDir(dir);
}

// Reads the whole option set, changes one member and writes the set back, so the dialog's other
// options stay as they were.
void SetOption(TOpenDialog* d, TOpenOption option, bool on) {
  TOpenOptions o = d->Options();
  if (on) o.Include(option);
  else o.Exclude(option);
  d->SetOptions(o);
}

// One row for each Kind that AddMaps accepts, with the row number as the Kind: 0 is the Kelvorn
// map and 4 the Terrova map. AddMaps also tests for kinds 2, 3 and 4 by number, so a row cannot be
// moved without changing those tests. Linked is the class AddMapObjects creates and Stored the one
// for AddStoredMapObjects; a null StoredFilter means Filter serves both.
struct TMapKind {
  TClass Linked, Stored;
  const char* Filter;
  const char* StoredFilter;
};
// clang-format off
const TMapKind kMapKinds[] = {
    {TKelvornMapObject::StaticClass(), TKelvornMapStoredObject::StaticClass(),
     "Old Raster Map file file (*.Map)|*.Map", "Kelvorn Map file (*.Map)|*.Map"},
    {TADRGMapObject::StaticClass(), TADRGMapStoredObject::StaticClass(), "ADRG Map file (*.*)|*.*", nullptr},
    {TADRIMapObject::StaticClass(), TADRIMapStoredObject::StaticClass(), "ADRI Map file (*.*)|*.*", nullptr},
    {TDTED1MapObject::StaticClass(), TDTED1MapStoredObject::StaticClass(), "DTED Map file (*.*)|*.*", nullptr},
    {TTerrovaMapObject::StaticClass(), TTerrovaMapStoredObject::StaticClass(),
     "Terrova Map file (*.JMF)|*.JMF", nullptr},
};
// The layer dialog's filter entry of each kind.
constexpr Integer kLayerFilterOfKind[] = {1, 2, 6, 3, 5, 4, 7};
// clang-format on
}  // namespace

TProgramModule* ProgramModule() { return gModule; }

TProgramModule::TProgramModule(TComponent* AOwner) : TDataModule(AOwner) {
  SetName("ProgramModule");
  LayerOpenDialog = NewDialog<TOpenDialog>(
      this, "LayerOpenDialog", "Load Layer from file",
      "All Layer Files|*.JLF;*.LYR;*.MIF;*.SHP;*.E00;*.DAT|Terrova Layer File         (*.JLF)|*.JLF|"
      "Terrova OLD Layer File (*.LYR)|*.LYR|MapInfo Layer File         (*.MIF)|*.MIF|"
      "ESRI Layer File              (*.SHP)|*.SHP|ArcInfo Layer File          (*.E00)|*.E00|"
      "Gis Data File                  (*.DAT)|*.DAT",
      "", {ofHideReadOnly, ofAllowMultiSelect, ofPathMustExist, ofFileMustExist, ofEnableSizing});
  LayerSaveDialog =
      NewDialog<TSaveDialog>(this, "LayerSaveDialog", "Save Layer to file", "Terrova Layer file (*.JLF)|*.JLF", "JLF",
                             {ofOverwritePrompt, ofHideReadOnly, ofEnableSizing});
  // The filter and extension given here are starting values; AddMaps sets its own before each run.
  GenOpenDialog = NewDialog<TOpenDialog>(this, "GenOpenDialog", "", "*.*|*.*", "*.*", {ofHideReadOnly, ofEnableSizing});
  GenSaveDialog = NewDialog<TSaveDialog>(this, "GenSaveDialog", "", "", "", {ofHideReadOnly, ofEnableSizing});
  OpenPictureDialog = NewDialog<TOpenDialog>(this, "OpenPictureDialog", "", "", "", {ofHideReadOnly, ofEnableSizing});
  // The picture filter is built from the graphic classes under TGraphic and not from a fixed list,
  // so it replaces the empty one passed above.
  OpenPictureDialog->SetFilter(GraphicFilter(TGraphic::StaticClass()));
  ColorDialog1 = new TColorDialog(this);
  ColorDialog1->SetName("ColorDialog1");
  ColorDialog1->SetOptions({cdFullOpen, cdAnyColor});
  OpenDialogENV = NewDialog<TOpenDialog>(this, "OpenDialogENV", "Open Earth View File", "Earth View File (*.ENV)|*.ENV",
                                         "ENV", {ofHideReadOnly, ofPathMustExist, ofFileMustExist, ofEnableSizing});
  SaveDialogENV = NewDialog<TSaveDialog>(this, "SaveDialogENV", "Save Earth View File", "Earth View File (*.ENV)|*.ENV",
                                         "ENV", {ofOverwritePrompt, ofHideReadOnly, ofEnableSizing});
  ProjectOpenDialog =
      NewDialog<TOpenDialog>(this, "ProjectOpenDialog", "Open Terrova Project File",
                             "Terrova Project File (*.JPJ)|*.JPJ", "JPJ", {ofHideReadOnly, ofEnableSizing});
  ProjectSaveDialog = NewDialog<TSaveDialog>(this, "ProjectSaveDialog", "Save Terrova Project File",
                                             "Terrova Project File (*.JPJ)|*.JPJ", "JPJ",
                                             {ofOverwritePrompt, ofHideReadOnly, ofEnableSizing});
  TerrovaMapSaveDialog = NewDialog<TSaveDialog>(this, "TerrovaMapSaveDialog", "", "Terrova Map file (*.JMF)|*.JMF",
                                                "JMF", {ofOverwritePrompt, ofHideReadOnly, ofEnableSizing});

  PopupMenuForPresenters = NewPopup(this, "PopupMenuForPresenters");
  PopupMenuForPointObject = NewPopup(this, "PopupMenuForPointObject");
  PopupMenuForPolyline = NewPopup(this, "PopupMenuForPolyline");
  PopupMenuForPolygon = NewPopup(this, "PopupMenuForPolygon");
  PopupMenuForManagers = NewPopup(this, "PopupMenuForManagers");
  PopupMenuForGenerators = NewPopup(this, "PopupMenuForGenerators");
  MenuForMapObjects = NewPopup(this, "MenuForMapObjects");
  MenuForMapStoredObjects = NewPopup(this, "MenuForMapStoredObjects");
  if (!gModule) gModule = this;
}

TProgramModule::~TProgramModule() {
  if (gModule == this) gModule = nullptr;
}

bool TProgramModule::AddMapObjects(TEarth* Earth, TEarthLayer* Layer, Integer Kind) {
  return AddMaps(Earth, Layer, Kind, false);
}

bool TProgramModule::AddStoredMapObjects(TEarth* Earth, TEarthLayer* Layer, Integer Kind) {
  return AddMaps(Earth, Layer, Kind, true);
}

// Kind picks the row of kMapKinds and Stored the class within it. The result is the dialog's own:
// true means that files were chosen and went through the loop.
bool TProgramModule::AddMaps(TEarth* Earth, TEarthLayer* Layer, Integer Kind, bool Stored) {
  if (!Layer || !Earth || Kind < 0 || Kind > 4) return false;
  const TMapKind& kind = kMapKinds[Kind];
  TPointLL p{};
  // The position under a fixed device point is taken before the dialog opens. Messages are
  // processed between files and could move the view, so taking it once gives the DTED maps of one
  // run the same centre.
  Earth->Projection()->DeviceXYToLL(200, 100, p);
  // Multiple selection is switched on for this run alone, because GenOpenDialog is shared; both
  // ways out of the try block switch it off again.
  SetOption(GenOpenDialog, ofAllowMultiSelect, true);
  GenOpenDialog->SetFilter(Stored && kind.StoredFilter ? kind.StoredFilter : kind.Filter);
  GenOpenDialog->SetDefaultExt("*.*");
  GenOpenDialog->SetInitialDir(GetProgramSettings()->DirForMaps);
  bool ok = false;
  try {
    ok = GenOpenDialog->Execute();
    if (ok) {
      TStrings* files = GenOpenDialog->Files();
      for (Integer i = 0; i < files->Count(); ++i) {
        // Lets the windows repaint and react between files, as loading many maps can take long.
        if (Application) Application->ProcessMessages();
        // The new object gets the layer's object store as its parent. The cast on the next line is
        // unchecked, so the classes in kMapKinds must all descend from TCustomTextureMapObject.
        TObject* made = (Stored ? kind.Stored : kind.Linked)->CreateInstance(Layer->Objects());
        auto* map = static_cast<TCustomTextureMapObject*>(made);
        // The file name comes first, then the placement: ADRI (2) and DTED (3) get fixed units per
        // pixel, and DTED also gets the centre p. Kinds 0, 1 and 4 get the file name alone.
        auto fill = [&] {
          map->SetMAPFileName(files->Strings(i));
          if (Kind == 2 || Kind == 3) map->SetEarthUnitsPerPixel(0, 360000);
          if (Kind == 3) map->SetCentroid(p);
        };
        // Kind 4 is filled without an update scope. For the others the scope encloses all the
        // setters and ends with the block, after the last of them.
        if (Kind == 4) {
          fill();
        } else {
          terrova::TUpdateScope update(map);
          fill();
        }
      }
    }
  } catch (...) {
    // The dialog outlives this call, so the option is restored before the exception goes on to the
    // caller.
    SetOption(GenOpenDialog, ofAllowMultiSelect, false);
    throw;
  }
  SetOption(GenOpenDialog, ofAllowMultiSelect, false);
  return ok;
}

Integer TProgramModule::SaveMapObject(TEarthObject* Object) {
  if (!Object) return 0;
  StartIn(TerrovaMapSaveDialog, GetProgramSettings()->DirForMaps);
  auto* map = dynamic_cast<TCustomTextureMapObject*>(Object);
  // The class is tested before Execute, so an object of another class does not make the user
  // choose a file name first.
  if (!dynamic_cast<TCustomMapObject*>(Object) && !dynamic_cast<TBitmapObject*>(Object)) return 0;
  if (!TerrovaMapSaveDialog->Execute()) return 0;
  return map->SaveAsMapFile(TerrovaMapSaveDialog->FileName()) ? 1 : 0;
}

// The folder is set from the program settings on each call, unlike with StartIn, and the present
// view file is offered as the name. The Earth changes only after the dialog is confirmed.
void TProgramModule::LoadEarthView(TEarth* Earth) {
  if (!Earth) return;
  OpenDialogENV->SetInitialDir(GetProgramSettings()->DirEarthViews);
  OpenDialogENV->SetFileName(Earth->EnvironmentFile());
  if (OpenDialogENV->Execute()) Earth->SetEnvironmentFile(OpenDialogENV->FileName());
}

// Writes the view and returns the chosen name, but does not itself assign it as the Earth's
// EnvironmentFile.
AnsiString TProgramModule::SaveEarthViewAs(TEarth* Earth) {
  if (!Earth) return {};
  SaveDialogENV->SetInitialDir(GetProgramSettings()->DirEarthViews);
  SaveDialogENV->SetFileName(Earth->EnvironmentFile());
  if (!SaveDialogENV->Execute()) return {};
  Earth->SaveEnvironmentToFile(SaveDialogENV->FileName());
  return SaveDialogENV->FileName();
}

namespace terrova::ide {
// The layer must not be null. The extension is compared without regard to case, so "roads.jlf"
// stays as it is, while "roads.shp" becomes "roads.JLF".
AnsiString ProposedLayerFileName(TEarthLayer* layer) {
  AnsiString name = layer->FullFileName();
  if (name.empty() && layer->ObjectsOrNil()) name = layer->ObjectsOrNil()->Name;
  if (name.empty()) name = layer->Name();
  if (!SameText(ExtractFileExt(name), ".JLF")) name = ChangeFileExt(name, ".JLF");
  return name;
}
}  // namespace terrova::ide

bool TProgramModule::SaveLayerAs(TEarthLayer* Layer) {
  if (!Layer) return false;
  // StartIn runs before the new name is set, because it looks at the path in the dialog's file
  // name and the proposed name can carry one.
  StartIn(LayerSaveDialog, GetProgramSettings()->DirForLayers);
  LayerSaveDialog->SetFileName(terrova::ide::ProposedLayerFileName(Layer));
  if (!LayerSaveDialog->Execute()) return false;
  LayerSaveToFile(Layer, LayerSaveDialog->FileName());
  return true;
}

bool TProgramModule::SaveLayersList(TList* Layers) {
  if (!Layers) return false;
  // A list has no single name to propose, and the shared dialog would otherwise still show the
  // name from an earlier save.
  LayerSaveDialog->SetFileName("");
  if (!LayerSaveDialog->Execute()) return false;
  LayersListSaveToFile(Layers, LayerSaveDialog->FileName());
  return true;
}

// Writes without asking only when the layer has a file name and that file is already a .JLF. A
// layer that came from "roads.shp" goes to the dialog with "roads.JLF" proposed, so its source
// file is not the target.
bool TProgramModule::SaveLayer(TEarthLayer* Layer) {
  if (!Layer) return false;
  if (!Layer->FileName().empty() && SameText(ExtractFileExt(Layer->FullFileName()), ".JLF")) {
    LayerSaveToFile(Layer, Layer->FullFileName());
    return true;
  }
  return SaveLayerAs(Layer);
}

// Layers whose object store has a name are written without a dialog, the others go through
// SaveLayerAs one by one. Its result is not looked at, so a cancel skips that layer and the loop
// goes on.
void TProgramModule::SaveAllLayers(TEarth* Earth) {
  if (!Earth) return;
  TEarthLayerStore* store = Earth->Layers();
  for (Integer i = 0; i < store->Count(); ++i) {
    TEarthLayer* layer = store->GetLayer(i);
    TEarthObjectStore* objects = layer->ObjectsOrNil();
    if (objects && !objects->Name.empty()) {
      // The extension is cut off the file name, so "roads.shp" is passed on as "roads"; a layer
      // without a file name passes its own name unchanged.
      AnsiString name = layer->FileName().empty() ? layer->Name() : ChangeFileExt(layer->FileName(), "");
      LayerSaveToFile(layer, name);
    } else {
      SaveLayerAs(layer);
    }
  }
}

bool TProgramModule::OpenLayersOfKind(TEarthLayerStore* Store, Integer Kind) {
  // A Kind out of range falls back to 0, all layer files, where AddMaps would refuse it.
  if (Kind < 0 || Kind > 6) Kind = 0;
  // FilterIndex counts from 1 in the order of the filter string set in the constructor. Kind 2
  // (E00) gives 6, the ArcInfo entry, and Kind 5 (MIF) gives 4. A change to that string has to be
  // matched in kLayerFilterOfKind.
  LayerOpenDialog->SetFilterIndex(kLayerFilterOfKind[Kind]);
  StartIn(LayerOpenDialog, GetProgramSettings()->DirForLayers);
  if (!LayerOpenDialog->Execute()) return false;
  bool added = false;
  TStrings* files = LayerOpenDialog->Files();
  for (Integer i = 0; i < files->Count(); ++i) {
    if (Application) Application->ProcessMessages();
    AnsiString file = files->Strings(i);
    added = LayerNewFromAnyFile(Store, file);
    MsgToIDE(nullptr, "load Layer file: " + file, 0);
  }
  return added;
}
