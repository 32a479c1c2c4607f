/*
 * Carries out the shell's commands on a GIS engine and its Earth: creating managers and presenters
 * from menus, loading and saving, filling project libraries, deleting and reordering objects. A
 * menu click travels from the item's tag through TClassMenu::ClassOf to a class, which is
 * instantiated in a store before the host is told to refresh. TIDEEngine owns the helpers for
 * presenters, modes and managers, and shares one host with them. Kernel events reach it only after
 * InstallHooks, and its destructor unhooks it before the helpers go. Icons are looked up while a
 * menu is being built, so RegisterClassPictures has to run before that.
 */
#include "IDEEngine.h"

#include <QImage>
#include <QPainter>

#include "DataAccessStandIns.h"
#include "EarthModes.h"
#include "EarthWin.h"
#include "ExtCtrls.h"
#include "GIS_ClassesLayers.h"
#include "GIS_ClassesPresenters.h"
#include "GIS_Earth.h"
#include "GIS_LayerUtils.h"
#include "GIS_PresenterImage.h"
#include "Graphics.h"
#include "IDEForms.h"
#include "ProgramSettings.h"
#include "SBaseFilesLibrary.h"
#include "SGISEngine.h"
#include "SGISFilesLibrary.h"
#include "STVclsLibraryStore.h"
#include "SThreadsObjectsTimers.h"
#include "SysUtilsOS.h"

TR_CLASS_IMPL(TIDEEngine) {}
TR_CLASS_IMPL(TEngineForEarthManagers) {}
TR_CLASS_IMPL(TEngineForEarthPresenters) {}

namespace {
// Not owned: the engine's destructor clears it if it still points to that engine.
TIDEEngine* gEngine = nullptr;

// Looked up on every call instead of being kept, so no stale window pointer is held. Callers test
// for nil.
TEarthWin* EarthWindow() { return dynamic_cast<TEarthWin*>(FindIDEForm("EarthWin", nullptr)); }

// A menu of the host, else one of the object's own.
TPopupMenu* MenuOr(TPopupMenu* given, std::unique_ptr<TPopupMenu>& own) {
  // A menu given by the host is not put into own, so the caller's unique_ptr frees only a menu
  // made here.
  if (given) return given;
  own = std::make_unique<TPopupMenu>(nullptr);
  return own.get();
}

void ForEachChosen(TOpenDialog* d, const std::function<void(const AnsiString&)>& f) {
  for (Integer i = 0; i < d->Files()->Count(); ++i) f(d->Files()->Strings(i));
}

void SetMultiSelect(TOpenDialog* d, bool on) {
  TOpenOptions o = d->Options();
  if (on) o.Include(ofAllowMultiSelect);
  else o.Exclude(ofAllowMultiSelect);
  d->SetOptions(o);
}

// The class name without its first character and a number.
AnsiString NumberedName(TClass c, Integer n) {
  AnsiString name = c->Name;
  // TDotPresenter with 3 gives DotPresenter3.
  return name.substr(1) + IntToStr(n);
}
}  // namespace

namespace {
// Caption becomes a submenu, and Classes become its items in the order listed.
struct TManagerGroup {
  const char* Caption;
  std::vector<const char*> Classes;
};
const TManagerGroup kManagerGroups[] = {
    {"Database",
     {"TTable", "TQuery", "TDatabase", "TStoredProc", "TSession", "TBatchMove", "TNestedTable", "TUpdateSQL"}},
    {"Data Access", {"TDataSource", "TClientDataSet", "TDataSetProvider"}},
    {"Data Snap",
     {"TLocalConnection", "TDCOMConnection", "TSocketConnection", "TWebConnection", "TConnectionBroker",
      "TSharedConnection", "TSimpleObjectBroker"}},
    {"DB ADO",
     {"TADOConnection", "TADODataSet", "TADOTable", "TADOQuery", "TADOCommand", "TADOStoredProc", "TRDSConnection"}},
    {"DB Oracle Direct",
     {"TOracleSession", "TOracleSessionPool", "TOracleDataSet", "TOracleLogon", "TOracleQuery", "TOraclePackage",
      "TOracleEvent", "TOracleQueue", "TOracleScript", "TOracleDirectPathLoader", "TOracleProvider"}},
    {"DB SQL Direct",
     {"TZConnection", "TZReadOnlyQuery", "TZQuery", "TZTable", "TZUpdateSQL", "TZStoredProc", "TZSQLMetadata",
      "TZSQLProcessor", "TZSQLMonitor", "TZSequence"}},
};
}  // namespace

namespace terrova::ide {
// Runs parallel to kShapeClasses, and BuildPresentersMenu pairs the two by index: entry 4,
// "Rectangle", captions the class built from "Rect". Both arrays must be changed together.
const char* const kShapeCaptions[12] = {"Circle",          "Oval",         "Square", "Round Square", "Rectangle",
                                        "Round Rectangle", "Diamond",      "Exagon", "Triangle Up",  "Triangle Down",
                                        "Triangle Right",  "Triangle Left"};
// Class name first, caption second; MenuClassNames takes the first.
const std::pair<const char*, const char*> kGenerators[6] = {{"TOvalGenerator", "Oval Generator"},
                                                            {"TRectangleGenerator", "Rectangle Generator"},
                                                            {"TRoundRectGenerator", "Round Rectangle Generator"},
                                                            {"TDiamondGenerator", "Diamond Generator"},
                                                            {"TExagonGenerator", "Exagon Generator"},
                                                            {"TArrowGenerator", "Arrow Generator"}};
// The middle part of the class names. Each entry yields two classes: "Oval" gives TOvalPresenter
// and, with the extra T, TOvalTPresenter.
const char* const kShapeClasses[12] = {"Circle",     "Oval",         "Square",        "RoundSquare",
                                       "Rect",       "RoundRect",    "Diamond",       "Exagon",
                                       "TriangleUp", "TriangleDown", "TriangleRight", "TriangleLeft"};
}  // namespace terrova::ide

TIDEEngine* IDEEngine() { return gEngine; }
void SetIDEEngine(TIDEEngine* Engine) { gEngine = Engine; }

// ---- the class menus ------------------------------------------------------------------------------

namespace terrova::ide {
// Flattens the alpha channel into a key colour: a pixel with alpha below 128 becomes clFuchsia,
// and the others become fully opaque, so 127 is masked and 128 is kept.
void MaskedBitmap(const QImage& Image, TBitmap& Bitmap) {
  Bitmap.SetPixelFormat(pf32bit);
  Bitmap.SetSize(Image.width(), Image.height());
  for (int y = 0; y < Image.height(); ++y)
    for (int x = 0; x < Image.width(); ++x) {
      QRgb c = Image.pixel(x, y);
      // Red and blue trade places because TColor keeps red in its lowest byte and QRgb keeps blue
      // there. Red 0x10, green 0x20, blue 0x30 comes out as 0x302010.
      Bitmap.Canvas()->SetPixel(x, y,
                                qAlpha(c) < 128 ? clFuchsia : TColor(qRgb(qBlue(c), qGreen(c), qRed(c)) & 0xFFFFFF));
    }
}

// Lists the classes that RegisterClassPictures draws an icon for. A class added to a menu but not
// named here gets no picture from that step.
std::vector<AnsiString> MenuClassNames() {
  std::vector<AnsiString> names;
  for (const TManagerGroup& g : kManagerGroups)
    for (const char* c : g.Classes) names.push_back(c);
  for (const char* c : {"TEarthLayerDS", "TTimer", "TCDEThreadTimer", "TDotPresenter", "TPointPresenter",
                        "TImagePresenter", "TLinkImagePresenter", "TPolylinePresenter", "TPolyline32Presenter",
                        "TPolygonPresenter", "TPolygon32Presenter", "TPolygonThematicPresenter"})
    names.push_back(c);
  // The empty twin gives the plain class and "T" the second one, so the twelve shapes add 24
  // names.
  for (const char* shape : kShapeClasses)
    for (const char* twin : {"", "T"}) names.push_back("T" + AnsiString(shape) + twin + "Presenter");
  for (const auto& g : kGenerators) names.push_back(g.first);
  return names;
}

QImage TilePicture(const QString& Text, QColor Colour, QColor Background) {
  QImage img(16, 16, QImage::Format_ARGB32);
  img.fill(Background);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Colour);
  p.setPen(Colour.darker(150));
  // The half-pixel inset puts the one-pixel outline on pixel centres, which keeps it crisp under
  // antialiasing.
  p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
  QFont f = p.font();
  f.setPixelSize(8);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(img.rect(), Qt::AlignCenter, Text);
  return img;
}

// Labels the tile with up to two capitals, skipping the first character: TDotPresenter shows DP,
// while TTimer shows a single T. The hue comes from a hash of the whole name, so classes with the
// same initials can still differ in colour.
QImage ClassPicture(const AnsiString& ClassName) {
  QString name = QString::fromUtf8(ClassName.c_str());
  QString capitals;
  for (int i = 1; i < name.size() && capitals.size() < 2; ++i)
    if (name[i].isUpper()) capitals += name[i];
  // The white background matches the mask colour used in TClassMenu::Add, so the area around the
  // rounded tile becomes transparent there.
  return TilePicture(capitals, QColor::fromHsv(int(qHash(name) % 360), 150, 170), Qt::white);
}

// Stores one bitmap per class under the key that TClassMenu::Add looks up, the upper-case name
// plus "_256": TTimer becomes TTIMER_256. The two places must build the key in the same way.
void RegisterClassPictures() {
  for (const AnsiString& name : MenuClassNames()) {
    TBitmap bmp;
    bmp.SetSize(16, 16);
    QImage img = ClassPicture(name);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        QRgb c = img.pixel(x, y);
        // The same red and blue swap as in MaskedBitmap. Alpha can be ignored, since ClassPicture
        // paints on a solid background.
        bmp.Canvas()->SetPixel(x, y, TColor(qRgb(qBlue(c), qGreen(c), qRed(c)) & 0xFFFFFF));
      }
    TMemoryStream stream;
    bmp.SaveToStream(&stream);
    terrova::RegisterResource(UpperCase(name) + "_256", "BITMAP",
                              std::string_view(static_cast<const char*>(stream.Memory()), size_t(stream.Size())));
  }
}

// The image list, like the items made in Add, belongs to Owner and goes when Owner is freed. The
// menu is only referred to.
TClassMenu::TClassMenu(TPopupMenu* Menu, TComponent* Owner, TNotifyEvent Click)
    : fMenu(Menu),
      fOwner(Owner),
      fClick(Click),
      fNames(std::make_unique<TStringList>()),
      fImages(new TImageList(Owner)) {}

// Appends an item to the menu, or to the submenu named by Group, which is created on first use. No
// caption gives a separator, and so does a missing class unless TagNoClass is set. TagNoClass
// keeps such an item clickable but without a class.
TMenuItem* TClassMenu::Add(TClass Class, const char* Caption, const char* Group, bool TagNoClass) {
  TMenuItem* parent = fMenu->Items();
  if (Group) {
    // Groups are recognised by their caption among the top-level items, so later calls with the
    // same Group land in the same submenu.
    TMenuItem* group = nullptr;
    for (Integer i = 0; i < parent->Count() && !group; ++i)
      if (parent->Items(i)->Caption() == Group) group = parent->Items(i);
    if (!group) {
      group = new TMenuItem(fOwner);
      group->SetCaption(Group);
      parent->Add(group);
    }
    parent = group;
  }
  auto* item = new TMenuItem(fOwner);
  parent->Add(item);
  // Returns before OnClick is assigned, so a separator does not call the click handler.
  if (!Caption || (!Class && !TagNoClass)) {
    item->SetCaption("-");
    return item;
  }
  item->SetCaption(Caption);
  item->OnClick = fClick;
  if (!Class) {
    // The item is already in its parent, so the count includes it: the first entry gets -1, the
    // third -3. Negative tags keep these items apart from class indexes, which start at 0.
    item->SetTag(-parent->Count());
    return item;
  }
  // The tag is the position in fClasses, which ClassOf reads back. Entries must not be removed or
  // reordered while the items exist.
  fClasses.push_back(Class);
  item->SetTag(Integer(fClasses.size()) - 1);
  // The icon: a picture of the program's resources; none leaves the item without one.
  try {
    AnsiString name = UpperCase(AnsiString(Class->Name)) + "_256";
    std::string_view bytes;
    // A class without a registered picture keeps its caption, click handler and tag. The same
    // holds when decoding the bitmap throws, since the exception is swallowed.
    if (!terrova::FindResourceBytes(name, "BITMAP", bytes)) return item;
    TMemoryStream stream;
    stream.Write(bytes.data(), LongInt(bytes.size()));
    // Writing leaves the position at the end, so without this rewind the bitmap would find nothing
    // to read.
    stream.SetPosition(0);
    TBitmap bmp;
    bmp.LoadFromStream(&stream);
    Integer index = fImages->AddMasked(&bmp, clWhite);
    // Added only after the image has gone in, so a picture that fails to load leaves no name
    // behind.
    fNames->Add(Class->Name);
    item->SetImageIndex(index);
  } catch (...) {}
  return item;
}

// Answers nil for anything that is not a menu item, for the negative tags of items without a
// class, and for a tag past the end of the list. Click handlers therefore need only one test.
TClass TClassMenu::ClassOf(TObject* Item) const {
  auto* item = dynamic_cast<TMenuItem*>(Item);
  if (!item || item->Tag() < 0 || size_t(item->Tag()) >= fClasses.size()) return nullptr;
  return fClasses[size_t(item->Tag())];
}
}  // namespace terrova::ide

// ---- the managers menu ----------------------------------------------------------------------------

TEngineForEarthManagers::TEngineForEarthManagers(TGISEngine* GISEngine, TIDEEngineHost* Host)
    : fGISEngine(GISEngine), fHost(Host), fImagesOwner(std::make_unique<TComponent>(nullptr)) {
  // Settled before the class menu is made, because the items are added straight into this menu.
  // fOwnMenu stays empty when the host supplies one.
  TPopupMenu* menu = MenuOr(Host ? Host->PopupMenuForManagers : nullptr, fOwnMenu);
  fMenu = std::make_unique<terrova::ide::TClassMenu>(menu, fImagesOwner.get(),
                                                     MakeMethod<&TEngineForEarthManagers::ManagerItemClick>(this));
  BuildManagersMenu();
}

TEngineForEarthManagers::~TEngineForEarthManagers() {
  // The items call back into this object: they go first (a menu freed before took its items along).
  fImagesOwner.reset();
}

void TEngineForEarthManagers::BuildManagersMenu() {
  auto add = [this](TClass c, const char* caption, const char* group) {
    // A name that GetClass does not know arrives here as nil. It is not registered, and the menu
    // shows a separator in its place.
    if (c) RegisterClass(c);
    fMenu->Add(c, caption, group);
  };
  // Captions equal the class names except for TDatabase, which is shown as TDataBase. The class is
  // still looked up under its real name.
  for (const TManagerGroup& g : kManagerGroups)
    for (const char* name : g.Classes)
      add(GetClass(name), AnsiString(name) == "TDatabase" ? "TDataBase" : name, g.Caption);
  fMenu->Add(nullptr, nullptr);
  add(GetClass("TEarthLayerDS"), "TEarthLayerDS", nullptr);
  add(TTimer::StaticClass(), "Simple Timer", nullptr);
  add(TCDEThreadTimer::StaticClass(), "Thread Timer", nullptr);
}

// Creates the chosen component in the project's component store. Nothing happens if the item has
// no class, the class has no creator, or there is no engine or store.
void TEngineForEarthManagers::ManagerItemClick(TObject* Sender) {
  TClass c = fMenu->ClassOf(Sender);
  TVclsLibraryStore* store = fGISEngine ? fGISEngine->VclsLibraryStore() : nullptr;
  if (!c || !c->Create || !store) return;
  auto* component = dynamic_cast<TComponent*>(c->Create(store));
  if (!component) return;
  // Naming and binding come before the host calls, so the explorer is refreshed with a component
  // that already has its name and its Earth.
  store->VclSetName(component);
  BindLayerDataSet(component);
  if (fHost) {
    fHost->ExplorerRefresh(110);
    fHost->ExploreObject(component, true);
  }
}

void TEngineForEarthManagers::BindLayerDataSet(TComponent* Component) {
  auto* ds = dynamic_cast<TDataAccessStandIn*>(Component);
  // The C++ type alone is not enough to pick out the layer data set, so the class name decides.
  // Other components pass through unchanged.
  if (!ds || AnsiString(ds->ClassName()) != "TEarthLayerDS" || !fGISEngine) return;
  // The reference is set only if the Earth is a TComponent; with no Earth the data set stays
  // unbound.
  if (auto* earth = dynamic_cast<TComponent*>(fGISEngine->Earth())) ds->SetReference("Earth", earth);
}

// ---- the presenters menu --------------------------------------------------------------------------

TEngineForEarthPresenters::TEngineForEarthPresenters(TEarth* Earth, TIDEEngineHost* Host)
    : fEarth(Earth), fHost(Host), fImagesOwner(std::make_unique<TComponent>(nullptr)) {
  TPopupMenu* menu = MenuOr(Host ? Host->PopupMenuForPresenters : nullptr, fOwnMenu);
  fMenu = std::make_unique<terrova::ide::TClassMenu>(menu, fImagesOwner.get(),
                                                     MakeMethod<&TEngineForEarthPresenters::PresenterItemClick>(this));
  BuildPresentersMenu();
}

TEngineForEarthPresenters::~TEngineForEarthPresenters() {
  // The items call back into this object: they go first (a menu freed before took its items along).
  fImagesOwner.reset();
}

void TEngineForEarthPresenters::BuildPresentersMenu() {
  using namespace terrova::ide;
  auto add = [this](const char* cls, AnsiString caption, const char* group) {
    // As in the managers menu, a class name that is not found ends up as a separator.
    fMenu->Add(terrova::GisGetClass(cls), caption.c_str(), group);
  };
  add("TDotPresenter", "A Dot Presenter", nullptr);
  add("TPointPresenter", "Point MultiPresenter", nullptr);
  add("TImagePresenter", "Presenter with Stored Image", nullptr);
  add("TLinkImagePresenter", "Presenter with Link Image", nullptr);
  for (int i = 0; i < 12; ++i)
    add(("T" + AnsiString(kShapeClasses[i]) + "Presenter").c_str(), AnsiString(kShapeCaptions[i]) + " Presenter",
        "Basic Shapes");
  // These items carry the same captions as the group above, so only the submenu tells them apart:
  // "Oval Presenter" creates TOvalPresenter there and TOvalTPresenter here.
  for (int i = 0; i < 12; ++i)
    add(("T" + AnsiString(kShapeClasses[i]) + "TPresenter").c_str(), AnsiString(kShapeCaptions[i]) + " Presenter",
        "Basic Trasparent Shapes");
  add("TPolylinePresenter", "SimplePolyline Presenter", "For Polylines");
  add("TPolyline32Presenter", "Transparent Polyline Presenter", "For Polylines");
  add("TPolygonPresenter", "Simple Polygon Presenter", "For Polygons");
  add("TPolygon32Presenter", "Transparent Polygon Presenter", "For Polygons");
  add("TPolygonThematicPresenter", "Thematic Polygon Presenter", "For Polygons");
}

// Checks the remembered pointer against the stores the Earth holds now: the global one, each
// layer's, and that of each layer's objects. It is only compared, not dereferenced, so a store
// that has since been freed simply gives nil.
TEarthPresenterStore* TEngineForEarthPresenters::SelectedPresentersStore() const {
  if (!fSelectedStore || !fEarth) return nullptr;
  TEarthLayerStore* layers = fEarth->Layers();
  if (fSelectedStore == layers->GlobalPresenters()) return fSelectedStore;
  for (Integer i = 0; i < layers->Count(); ++i) {
    TEarthLayer* l = layers->Layer(i);
    if (l->Presenters() == fSelectedStore || (l->Objects() && l->Objects()->Presenters() == fSelectedStore))
      return fSelectedStore;
  }
  return nullptr;
}

void TEngineForEarthPresenters::PresenterItemClick(TObject* Sender) {
  TEarthPresenterStore* store = SelectedPresentersStore();
  TClass c = fMenu->ClassOf(Sender);
  if (!store || !c) return;
  TEarthPresenter* p = terrova::CreatePresenter(c, store, store->Count() + 1);
  if (!p) return;
  // The count is read again after creation: when it is now 3, a new TDotPresenter is named
  // DotPresenter3.
  p->SetName(NumberedName(c, store->Count()));
  if (auto* link = dynamic_cast<TLinkImagePresenter*>(p)) {
    // A linked image is of no use without a file name, so a missing or cancelled dialog deletes
    // the new presenter and returns before the host hears of it.
    TOpenDialog* d = fHost ? fHost->OpenPictureDialog : nullptr;
    if (!d || !d->Execute()) {
      delete p;
      return;
    }
    link->SetImageName(d->FileName());
  }
  if (fHost) fHost->ExplorerObjectsChanged(store, true);
}

// ---- the engine -----------------------------------------------------------------------------------

TIDEEngine::TIDEEngine(TGISEngine* GISEngine, TIDEEngineHost* Host)
    : fGISEngine(GISEngine), fEarth(GISEngine ? dynamic_cast<TEarth*>(GISEngine->Earth()) : nullptr), fHost(Host) {
  // The fallback object guarantees that fHost is set, which is why the methods below call it
  // without a test. It has to be in place before the helpers are built, since they receive the
  // same pointer.
  if (!fHost) {
    fNoHost = std::make_unique<TIDEEngineHost>();
    fHost = fNoHost.get();
  }
  fPresenters = new TEngineForEarthPresenters(fEarth, fHost);
  fModes = new TEngineForEarthModes(fEarth, fHost);
  fManagers = new TEngineForEarthManagers(fGISEngine, fHost);
}

TIDEEngine::~TIDEEngine() {
  // Comes first so that no kernel event can reach fModes once it is deleted.
  RemoveHooks();
  delete fModes;
  delete fPresenters;
  delete fManagers;
  // Another engine may have been registered in the meantime, and that one must stay.
  if (gEngine == this) gEngine = nullptr;
}

// ---- refreshes

void TIDEEngine::RefreshExplorer() { fHost->ExplorerRefresh(100); }
void TIDEEngine::RefreshExplorerLayers() { fHost->ExplorerRefresh(105); }
void TIDEEngine::RefreshExplorerLibraries() { fHost->ExplorerRefresh(120); }

void TIDEEngine::LayersChanged() {
  fHost->UpdateLayerActions();
  RefreshExplorerLayers();
}

void TIDEEngine::ObjectsChanged(TEarthObjectStore* Store) { fHost->ExplorerObjectsChanged(Store, true); }
void TIDEEngine::PresentersChanged(TEarthPresenterStore* Store) { fHost->ExplorerObjectsChanged(Store, true); }

void TIDEEngine::RefreshIDE(TObject*) {
  // The redraw needs an Earth; the explorer and the actions are refreshed even without one.
  if (fEarth) fEarth->RedrawLayers();
  RefreshExplorer();
  fHost->UpdateLayerActions();
  fHost->UpdateObjectActions();
}

// ---- layer files

void TIDEEngine::LoadLayerFile(const AnsiString& FileName) {
  if (!fEarth) return;
  LayerNewFromAnyFile(fEarth->Layers(), FileName);
  RefreshExplorerLayers();
}

bool TIDEEngine::LoadLayersFromFiles(TEarthLayerStore* LayerStore) { return LoadLayersOfKind(LayerStore, 0); }

bool TIDEEngine::LoadLayersOfKind(TEarthLayerStore* LayerStore, Integer Kind) {
  if (!LayerStore) return false;
  bool loaded = fHost->LoadLayersOfKind(LayerStore, Kind);
  // Refreshes whatever the outcome, and the host's result is returned unchanged.
  RefreshExplorerLayers();
  return loaded;
}

// Nil gives false without asking the host; the two methods below do the same.
bool TIDEEngine::SaveLayerAs(TEarthLayer* Layer) { return Layer && fHost->SaveLayerAs(Layer); }
bool TIDEEngine::SaveLayerList(TList* List) { return List && fHost->SaveLayerList(List); }
bool TIDEEngine::SaveLayer(TEarthLayer* Layer) { return Layer && fHost->SaveLayer(Layer); }

// ---- object and presenter files

TOpenDialog* TIDEEngine::ObjectsOpenDialog(const char* Filter, const char* Ext) {
  // The host's dialog is shared by objects and presenters, so file name, folder, filter and
  // extension are all set anew on every use. Otherwise a presenter load could open with the filter
  // of an earlier object load.
  TOpenDialog* d = fHost->GenOpenDialog;
  if (!d) return nullptr;
  d->SetFileName("");
  d->SetInitialDir(GetProgramSettings()->DirForObjects);
  d->SetFilter(Filter);
  d->SetDefaultExt(Ext);
  return d;
}

TSaveDialog* TIDEEngine::ObjectsSaveDialog(const char* Filter, const char* Ext) {
  // Prepared like the open dialog above, and nil when the host has none. The save methods test for
  // that and for a cancelled dialog, and then write nothing.
  TSaveDialog* d = fHost->GenSaveDialog;
  if (!d) return nullptr;
  d->SetFileName("");
  d->SetInitialDir(GetProgramSettings()->DirForObjects);
  d->SetFilter(Filter);
  d->SetDefaultExt(Ext);
  return d;
}

namespace {
constexpr const char* kObjectsFilter = "Terrova Objects File (*.JOF)|*.JOF";
constexpr const char* kPresentersFilter = "Terrova Presenters File (*.JPF)|*.JPF";

// Runs the open dialog with multi-select on for the call; the chosen files, none when cancelled.
std::vector<AnsiString> ChooseFiles(TOpenDialog* d) {
  std::vector<AnsiString> files;
  if (!d) return files;
  SetMultiSelect(d, true);
  // Switches multi-select off on every way out, even if Execute throws, so a shared dialog does
  // not carry it into its next use. It is switched off whatever the setting was before.
  terrova::TScopeGuard off([d] { SetMultiSelect(d, false); });
  if (d->Execute()) ForEachChosen(d, [&](const AnsiString& f) { files.push_back(f); });
  return files;
}
}  // namespace

void TIDEEngine::LoadObjectsFromFiles(TEarthObjectStore* ObjectStore) {
  if (!ObjectStore || !fGISEngine) return;
  std::vector<AnsiString> files = ChooseFiles(ObjectsOpenDialog(kObjectsFilter, "JOF"));
  if (files.empty()) return;
  // All chosen files are loaded first and the explorer is told once at the end. A cancelled dialog
  // has already returned above, without a refresh.
  for (const AnsiString& f : files) fGISEngine->ObjectsLoadFromFile(ObjectStore, f);
  ObjectsChanged(ObjectStore);
}

void TIDEEngine::LoadPresentersFromFiles(TEarthPresenterStore* PresenterStore) {
  if (!PresenterStore || !fGISEngine) return;
  std::vector<AnsiString> files = ChooseFiles(ObjectsOpenDialog(kPresentersFilter, "JPF"));
  if (files.empty()) return;
  // Follows the same pattern as the objects: every file goes into the one store, then comes a
  // single notification.
  for (const AnsiString& f : files) fGISEngine->PresentersLoadFromFile(PresenterStore, f);
  PresentersChanged(PresenterStore);
}

void TIDEEngine::SaveObjectToFile(TEarthObject* Object) {
  if (!Object || !fGISEngine) return;
  if (TSaveDialog* d = ObjectsSaveDialog(kObjectsFilter, "JOF"); d && d->Execute())
    fGISEngine->ObjectSaveToFile(Object, d->FileName());
}

void TIDEEngine::SaveObjectList(TList* List) {
  if (!List || !fGISEngine) return;
  if (TSaveDialog* d = ObjectsSaveDialog(kObjectsFilter, "JOF"); d && d->Execute())
    fGISEngine->ObjectsListSaveToFile(List, d->FileName());
}

void TIDEEngine::SavePresenterToFile(TEarthPresenter* Presenter) {
  if (!Presenter || !fGISEngine) return;
  if (TSaveDialog* d = ObjectsSaveDialog(kPresentersFilter, "JPF"); d && d->Execute())
    fGISEngine->PresenterSaveToFile(Presenter, d->FileName());
}

void TIDEEngine::SavePresenterList(TList* List) {
  if (!List || !fGISEngine) return;
  if (TSaveDialog* d = ObjectsSaveDialog(kPresentersFilter, "JPF"); d && d->Execute())
    fGISEngine->PresentersListSaveToFile(List, d->FileName());
}

// ---- project libraries

void TIDEEngine::AddFileToLibrary(TBaseFilesLibrary* Library, const AnsiString& FileName) {
  // The forwarding methods below pass nil when there is no engine, and that ends here along with
  // empty names and files that do not exist.
  if (FileName.empty() || !FileExists(FileName) || !Library) return;
  // The item joins the library before its file is read, so each failure after this point has to
  // delete it again.
  TxFile* item = Library->Files()->Add();
  try {
    item->LoadFromFile(FileName);
    // The library entry carries the bare file name without its folder, so two files of the same
    // name from different folders clash here.
    item->SetName(ExtractFileName(FileName));
  } catch (...) {
    // A name the library holds already: the new item goes again.
    delete item;
    return;
  }
  // A refused file also leaves no item behind, but unlike the exception path it still goes on to
  // refresh the explorer.
  if (item->Refused()) delete item;
  RefreshExplorerLibraries();
}

void TIDEEngine::AddFileToViewsLibrary(const AnsiString& FileName) {
  AddFileToLibrary(fGISEngine ? fGISEngine->ViewsLibrary() : nullptr, FileName);
}
void TIDEEngine::AddFileToLayersLibrary(const AnsiString& FileName) {
  AddFileToLibrary(fGISEngine ? fGISEngine->LayersLibrary() : nullptr, FileName);
}
void TIDEEngine::AddFileToFilesLibrary(const AnsiString& FileName) {
  AddFileToLibrary(fGISEngine ? fGISEngine->FilesLibrary() : nullptr, FileName);
}

void TIDEEngine::AddChosenFiles(TOpenDialog* Dialog, void (TIDEEngine::*Add)(const AnsiString&)) {
  // The choices are copied out of the dialog before the first Add runs. Each Add ends in
  // AddFileToLibrary, so the explorer is refreshed per file added and not once for the batch.
  for (const AnsiString& f : ChooseFiles(Dialog)) (this->*Add)(f);
}

void TIDEEngine::AddViewsToViewsLibrary() {
  TOpenDialog* d = fHost->OpenDialogENV;
  if (!d) return;
  // This dialog belongs to the host and may already have a folder, so the settings supply one only
  // when it is empty. The two methods below create their own dialog and set the folder each time.
  if (d->InitialDir().empty()) d->SetInitialDir(GetProgramSettings()->DirEarthViews);
  AddChosenFiles(d, &TIDEEngine::AddFileToViewsLibrary);
}

void TIDEEngine::AddLayersToLayersLibrary() {
  TOpenDialog d(nullptr);
  d.SetInitialDir(GetProgramSettings()->DirForLayers);
  d.SetFilter("Terrova Layer File (*.JLF)|*.JLF");
  AddChosenFiles(&d, &TIDEEngine::AddFileToLayersLibrary);
}

void TIDEEngine::AddFilesToFilesLibrary() {
  TOpenDialog d(nullptr);
  d.SetInitialDir(GetProgramSettings()->ProgramDir);
  d.SetFilter("Any file *.*|*.*");
  AddChosenFiles(&d, &TIDEEngine::AddFileToFilesLibrary);
}

// ---- objects of the Earth

void TIDEEngine::DeleteObject(TEarthObject* Object) {
  if (!Object || !Object->Parent()) return;
  // Kept in a local because the object is freed before ObjectsChanged needs the store.
  TEarthObjectStore* store = Object->Parent();
  // The store only unlinks it: freed here, it also leaves the selection.
  store->Delete(Object);
  delete Object;
  ObjectsChanged(store);
}

// A single object goes through DeleteObject, which reports only its store. Several may come from
// different stores, so they are removed first and followed by one layer-wide refresh.
void TIDEEngine::DeleteSelectedObjects() {
  if (!fEarth || fEarth->SelectedObjectsCount() == 0) return;
  if (fEarth->SelectedObjectsCount() == 1) {
    DeleteObject(fEarth->SelectedObject());
    return;
  }
  // Runs backwards because freeing an object also takes it out of the selection. With three
  // selected, the indexes 2, 1, 0 stay valid, whereas counting up would skip the one that slides
  // into the freed place.
  for (Integer i = fEarth->SelectedObjectsCount() - 1; i >= 0; --i) {
    TEarthObject* o = fEarth->SelectedObjects(i);
    if (!o || !o->Parent()) continue;
    o->Parent()->Delete(o);
    delete o;
  }
  LayersChanged();
}

// Does not check NewIndex against the store's range; the two callers below ask CanMovePlus or
// CanMoveMinus first. The host is refreshed even when the index stays the same.
void TIDEEngine::MoveObjectTo(TEarthObject* Object, Integer NewIndex) {
  if (!Object || !Object->Parent()) return;
  TEarthObjectStore* store = Object->Parent();
  if (NewIndex != Object->Index()) store->Move(Object->Index(), NewIndex);
  ObjectsChanged(store);
  fHost->UpdateObjectActions();
}

void TIDEEngine::MoveSelectedObjectUp() {
  TEarthObject* o = fEarth ? fEarth->SelectedObject() : nullptr;
  // Up means a higher index: an object at 2 moves to 3. Moving down takes it to 1.
  if (o && o->CanMovePlus()) MoveObjectTo(o, o->Index() + 1);
}

void TIDEEngine::MoveSelectedObjectDown() {
  TEarthObject* o = fEarth ? fEarth->SelectedObject() : nullptr;
  if (o && o->CanMoveMinus()) MoveObjectTo(o, o->Index() - 1);
}

// ---- kernel hooks

void TIDEEngine::EarthMouseDown(TObject*, TMouseButton Button, TShiftState Shift, Integer X, Integer Y, TCustomLayer*) {
  fModes->EarthMouseDown(Button, Shift, X, Y);
}

void TIDEEngine::EarthMouseMove(TObject*, TShiftState Shift, Integer X, Integer Y, TCustomLayer*) {
  // The position display is updated first and does not depend on the current mode. Without an
  // Earth window the mode still gets the move.
  if (TEarthWin* w = EarthWindow()) w->ShowMousePosition(Shift, X, Y);
  fModes->EarthMouseMove(Shift, X, Y);
}

void TIDEEngine::EarthMouseUp(TObject*, TMouseButton Button, TShiftState Shift, Integer X, Integer Y, TCustomLayer*) {
  fModes->EarthMouseUp(Button, Shift, X, Y);
}

void TIDEEngine::RefreshEarthWindows(TObject*) {
  // The status line needs an open Earth window, while the overview is refreshed through the host
  // either way.
  if (TEarthWin* w = EarthWindow()) w->UpdateStatus();
  fHost->RefreshOverView();
}

void TIDEEngine::SelectionChanged(TCustomEarth*, TEarthObject*) {
  if (TEarthWin* w = EarthWindow()) w->ShowSelectedObject();
  fHost->UpdateObjectActions();
}

void TIDEEngine::WorkingLayerChanged(TObject*) {
  fHost->UpdateLayerActions();
  if (TEarthWin* w = EarthWindow()) w->ShowWorkingLayer();
}

// Each global holds one handler, so installing replaces whatever was there and the last engine to
// install receives the events. A hook added here needs a matching line in RemoveHooks, or it would
// still point to the engine after its destruction.
void TIDEEngine::InstallHooks() {
  GlobalEarthOnMouseDown = MakeMethod<&TIDEEngine::EarthMouseDown>(this);
  GlobalEarthOnMouseMove = MakeMethod<&TIDEEngine::EarthMouseMove>(this);
  GlobalEarthOnMouseUp = MakeMethod<&TIDEEngine::EarthMouseUp>(this);
  GlobalEarthOnRender = MakeMethod<&TIDEEngine::RefreshEarthWindows>(this);
  GlobalEarthOnObjectSelectChange = MakeMethod<&TIDEEngine::SelectionChanged>(this);
  GlobalEarthOnSelectedLayerChange = MakeMethod<&TIDEEngine::WorkingLayerChanged>(this);
  GISEngineUpdateHandler = MakeMethod<&TIDEEngine::RefreshIDE>(this);
}

// Looks only at the mouse-down hook and takes it to stand for the whole set, since InstallHooks
// assigns them together. The const_cast is there to build a comparable method value; nothing is
// changed through it.
bool TIDEEngine::HooksInstalled() const {
  return GlobalEarthOnMouseDown == MakeMethod<&TIDEEngine::EarthMouseDown>(const_cast<TIDEEngine*>(this));
}

// Clears each hook only if it still points to this engine. If a second engine has installed its
// own since, destroying the first leaves those in place. Calling it without installed hooks, or
// twice, changes nothing.
void TIDEEngine::RemoveHooks() {
  auto* self = this;
  if (GlobalEarthOnMouseDown == MakeMethod<&TIDEEngine::EarthMouseDown>(self)) GlobalEarthOnMouseDown.Clear();
  if (GlobalEarthOnMouseMove == MakeMethod<&TIDEEngine::EarthMouseMove>(self)) GlobalEarthOnMouseMove.Clear();
  if (GlobalEarthOnMouseUp == MakeMethod<&TIDEEngine::EarthMouseUp>(self)) GlobalEarthOnMouseUp.Clear();
  if (GlobalEarthOnRender == MakeMethod<&TIDEEngine::RefreshEarthWindows>(self)) GlobalEarthOnRender.Clear();
  if (GlobalEarthOnObjectSelectChange == MakeMethod<&TIDEEngine::SelectionChanged>(self))
    GlobalEarthOnObjectSelectChange.Clear();
  if (GlobalEarthOnSelectedLayerChange == MakeMethod<&TIDEEngine::WorkingLayerChanged>(self))
    GlobalEarthOnSelectedLayerChange.Clear();
  if (GISEngineUpdateHandler == MakeMethod<&TIDEEngine::RefreshIDE>(self)) GISEngineUpdateHandler.Clear();
}
