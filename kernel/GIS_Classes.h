// GIS_Classes: the abstract Earth view, the Earth object and the object store.
#pragma once

#include <vector>

#include "ClassesLists.h"
#include "GIS_ENVPersistent.h"
#include "GIS_EarthObjectData.h"

// What a class kept as one element of view files overrides: copying from one
// of its kind, and reading and writing its element.
#define GIS_VIEW_FILE_OVERRIDES                          \
  void Assign(TPersistent* source) override;             \
  void LoadEnvironment(TGXML_Element* element) override; \
  TGXML_Element* SaveEnvironment() override;

class TCustomEarth;
class TEarthHost;
class TEarthDBFReader;
class TEarthObject;
class TEarthObjectStore;
class TEarthLayer;
class TEarthLayerStore;
class TEarthPresenter;
class TEarthPresenterStore;
class TEarthProjection;
class TEarthCanvas;
class TPen;
class TBrush;
using HGDIOBJ = uintptr_t;  // as the platform's drawing layer

enum TEarthNotification {
  gnLayerCreate, gnLayerFree, gnLayersChanged, gnLayerPropertyChanged, gnObjectSourceCreate,
  gnObjectSourceActiveChange, gnObjectSourceFree, gnObjectFree, gnObjectSelectChange,
  gnPresenterPropertyChange, gnPresenterStoreChange
};
enum TObjectSourceNotification { osnOpen, osnClose, osnAdd, osnDelete, osnRedraw, osnSelectedChanged, osnCreate, osnFree };
enum TSaveMetaDataLocation { smdInDataDirectory, smdWithDataFile, smdWithExeFile, smdDiscard };

inline constexpr Integer GLOBAL_POINT_PRESENTER = -1;
inline constexpr Integer GLOBAL_POLY_PRESENTER = -2;

using TEarthObjectNotifyEvent = terrova::Delegate<void(TCustomEarth* Sender, TEarthObject* EarthObject)>;
using TEarthObjectRenderEvent =
    terrova::Delegate<void(TCustomEarth* Sender, TEarthObject* EarthObject, TEarthObjectStateSet State)>;
enum TTitlesRenderMethod { trtAfterAllLayers, trtAfterLayer, trtAfterObject };

// The Earth control is a class of the view library: the model names it in
// its events' parameters only. Its type information resolves the class once
// the view has made an Earth control.
template <> struct terrova::TypeInfoTrait<TCustomEarth*> { static PTypeInfo Get(); };

namespace terrova {
void SetEarthControlClass(TClass (*classFn)());

// The record kinds an E00 import reads.
struct TE00ImportOptions {
  bool Arcs = true;
  bool Texts = true;
};

// What the readers ask a person. The plain forms answer as when nobody is
// there: no title field for a shape file, the E00 options as they are.
class TEarthQuestions {
 public:
  virtual ~TEarthQuestions() = default;
  // The field of the table whose values title a shape file's objects; False
  // leaves the titles as they are.
  virtual bool AskTitleField(TEarthDBFReader* table, const AnsiString& status, Integer& field) { return false; }
  // The record kinds to import; False cancels the import.
  virtual bool AskE00Options(TE00ImportOptions& options) { return true; }
  // A long piece of work starts (true) or ends (false).
  virtual void Busy(bool busy) {}
};
TEarthQuestions& NoPersonQuestions();
// The Earth's questions; without an Earth nobody is asked.
TEarthQuestions& QuestionsOf(TEarthHost* earth);
}  // namespace terrova

// What the model asks of its Earth: the projection, the canvas, the layers,
// notifications, file names, progress, the cache, the selection and
// invalidation. The Earth control implements it; a model without a window
// (tools, tests) implements it as well.
class TEarthHost {
 public:
  TEarthHost() = default;
  virtual ~TEarthHost();
  TEarthHost(const TEarthHost&) = delete;
  TEarthHost& operator=(const TEarthHost&) = delete;

  virtual Integer NextMRU() = 0;
  virtual void SetDataDirectory(const AnsiString& dir) = 0;
  virtual void Notify(TEarthNotification notification, TObject* sender) = 0;
  virtual void RedrawLayers() = 0;
  virtual bool ProgressMessage(TGISProgressMessage msgType, const AnsiString& msgText) = 0;
  virtual void UpdateTotalMemoryInUse() = 0;
  virtual Integer CacheUsedDelta(Integer delta) = 0;
  virtual Integer ReduceCacheMemory(Integer target) = 0;
  virtual TSaveMetaDataLocation SaveMetaDataLocation() = 0;
  // The picture is stale (an animated layer changed).
  virtual void Invalidate() {}
  // The Earth control this is, the Sender of the events; nil without a view.
  virtual TCustomEarth* EarthControl() { return nullptr; }
  virtual terrova::TEarthQuestions& Questions() { return terrova::NoPersonQuestions(); }

  // Counts an object just loaded in the cache. While a frame draws the bytes
  // wait, and the cache is reduced once when the frame ends: the objects a
  // frame draws stay loaded until it is done (its titles need them again).
  // A hold keeps at most HeldCapacities times the capacity loaded; beyond
  // that the cache is reduced as the frame goes on.
  static constexpr Integer HeldCapacities = 8;
  void CacheLoaded(Integer bytes);
  void HoldCache() { ++fCacheHolds; }
  void ReleaseCache();

  const AnsiString& DataDirectory() const { return fDataDirectory; }
  TEarthProjection* Projection() const { return fProjection; }
  Integer CacheMemoryUsed() const { return fCacheMemoryUsed; }
  Integer CacheCapacity() const { return fCacheCapacity; }
  void SetCacheCapacity(Integer kib) { fCacheCapacity = kib; }

  // The selection (the list does not own its objects).
  Integer SelectedObjectsCount() { return fSelectedObjects.Count(); }
  TEarthObject* SelectedObjects(Integer i);  // nil outside the list
  TEarthObject* SelectedObject();            // the last selected, or nil
  void SelectionAdd(TEarthObject* o);
  void SelectionRemove(TEarthObject* o);

  TEarthObjectNotifyEvent OnObjectCreate;
  // The stores the IDE shows (not owned; a store that goes clears its reference).
  TEarthObjectStore* SelectedObjectStore = nullptr;
  TEarthPresenterStore* SelectedPresentersStore = nullptr;

  // ---- what layers and presenters read of the view; the view control overrides
  // the slots, the plain forms serve a view without a window.
  virtual Integer GetMinTextHeight() { return fMinTextHeight; }
  virtual Integer GetMaxTextHeight() { return fMaxTextHeight; }
  virtual void SetMinTextHeight(Integer v);
  virtual void SetMaxTextHeight(Integer v);
  virtual void SeTTitlesRenderMethod(TTitlesRenderMethod m);
  virtual void ResolveFilename(const AnsiString& name, AnsiString& result) { result = name; }
  virtual bool MouseXYToLL(Integer x, Integer y, TPointLL& p);
  virtual void SetSelectedLayer(TEarthLayer* layer) { fSelectedLayer = layer; }
  TEarthLayer* SelectedLayer() const { return fSelectedLayer; }
  TTitlesRenderMethod TitlesRenderMethod() const { return fTitlesRenderMethod; }
  TEarthCanvas* EarthCanvas() const { return fEarthCanvas; }
  TEarthLayerStore* Layers() const { return fLayers; }
  TEarthPresenterStore* GlobalPresenters() const;
  // The abort flag: layers without NoInterrupt stop drawing while it is set.
  bool Aborted = false;
  TEarthObjectRenderEvent OnObjectRender;

  // The look of selected objects (the pen and brush are owned).
  TPen* SelectionPen();
  TBrush* SelectionBrush();
  HGDIOBJ SelectionPenHandle();    // made from the pen, kept until it changes
  HGDIOBJ SelectionBrushHandle();
  bool SelectionBrushSameWithNormal = false;
  bool SelectionPenWidthSameWithNormal = false;

 protected:
  // The Earth canvas and the layer store (with the global presenters), made
  // after the projection; FreeModel frees the layers, then the canvas, and is
  // called by the destructor of the class that called CreateModel.
  void CreateModel();
  void FreeModel();
  TEarthCanvas* fEarthCanvas = nullptr;
  TEarthLayerStore* fLayers = nullptr;
  TEarthLayer* fSelectedLayer = nullptr;
  Integer fMinTextHeight = 5;
  Integer fMaxTextHeight = 0;
  TTitlesRenderMethod fTitlesRenderMethod = trtAfterLayer;
  AnsiString fDataDirectory;
  TEarthProjection* fProjection = nullptr;
  Integer fCacheMemoryUsed = 0;
  Integer fMRU = 0;
  Integer fCacheCapacity = 10240;
  TList fSelectedObjects;
  Integer fCacheHolds = 0;
  Int64 fCacheHeld = 0;

 private:
  void SelectionChanged(TObject*);
  template <class G> G* SelectionGraphic(G*& g, TColor color);
  TPen* fSelectionPen = nullptr;
  TBrush* fSelectionBrush = nullptr;
  HGDIOBJ fSelectionPenHandle = 0, fSelectionBrushHandle = 0;
};

namespace terrova {
// An Earth without a window on Base (TEarthHost, or the Earth control): the
// model and its stores, nothing drawn, no caches written.
template <class Base> class TWindowless : public Base {
 public:
  TWindowless() { this->CreateModel(); }
  ~TWindowless() override { this->FreeModel(); }
  Integer NextMRU() override { return ++this->fMRU; }
  void SetDataDirectory(const AnsiString& dir) override { this->fDataDirectory = dir; }
  void Notify(TEarthNotification, TObject*) override {}
  void RedrawLayers() override {}
  bool ProgressMessage(TGISProgressMessage, const AnsiString&) override { return false; }
  void UpdateTotalMemoryInUse() override {}
  Integer CacheUsedDelta(Integer d) override { return d; }
  Integer ReduceCacheMemory(Integer t) override { return t; }
  TSaveMetaDataLocation SaveMetaDataLocation() override { return smdDiscard; }
};

// A new instance of x's class on the Earth: made by name when the Earth can
// be passed as an object (the Earth control), else a T.
template <class T> T* NewOnEarth(T* x, TEarthHost* earth) {
  TObject* e = dynamic_cast<TObject*>(earth);
  TObject* o = x->ClassType()->Create && (e || !earth) ? x->ClassType()->Create(e) : nullptr;
  return o ? static_cast<T*>(o) : new T(earth);
}

// The class registry for creation by name (names compare letters of any case).
void GisRegisterClass(TClass c);
TClass GisGetClass(const AnsiString& name);   // nil when unknown
TClass GisFindClass(const AnsiString& name);  // raises EClassNotFound "Class %s not found"

// A class-named record: the class name (short string), then the body.
template <class T> void WriteClassRecord(TEarthStreamWriter* w, T* x) {
  w->WriteShortString(x->ClassName());
  x->WriteProperties(w);
}
// The count, then the record of each item(i) for i in 0..count-1.
template <class Item> void WriteClassRecords(TEarthStreamWriter* w, Integer count, Item item) {
  w->WriteInteger(count);
  for (Integer i = 0; i < count; ++i) WriteClassRecord(w, item(i));
}

// Metadata caches (".md"): a cache begins with the Word 259 and ends with the
// stamp of its data file (full path, size, modification time), so that it is
// used only for the file that it was made from. A file is only replaced or
// deleted when it is such a cache; writes go through a temporary name; an
// unwritable folder skips the cache and tells MsgToIDE (kind 1).
inline constexpr Word MetaDataCacheMagic = 259;
bool IsMetaDataCache(const AnsiString& fileName);
// Writes bytes (a body starting with the Word 259) and the data file's stamp.
bool WriteMetaDataCache(const AnsiString& fileName, const AnsiString& bytes, const AnsiString& dataFileName,
                        TObject* sender);
// The body of the cache when it is a cache made from the data file as it is
// now; False (body empty) otherwise.
bool ReadMetaDataCache(const AnsiString& fileName, const AnsiString& dataFileName, AnsiString& body);
// Whether the cache was made from the data file as it is now.
bool MetaDataCacheMatches(const AnsiString& fileName, const AnsiString& dataFileName);
bool DeleteMetaDataCache(const AnsiString& fileName);
AnsiString UserCacheFolder();  // per-user cache folder, with a trailing "/"
}  // namespace terrova

// ---- the Earth object -------------------------------------------------------------------------------
class TEarthObject : public TEarthObjectData {
  TR_CLASS(TEarthObject, TEarthObjectData)
  using CtorArg = TEarthObjectStore*;
  explicit TEarthObject(TEarthObjectStore* parent);
  ~TEarthObject() override;

  virtual TPointLL GetCentroid() { return fCentroid; }
  virtual void SetCentroid(const TPointLL& p);
  virtual TEarthObject* Clone(TEarthObjectStore* parent);
  virtual void WriteProperties(TEarthStreamWriter* writer);
  virtual void ReadProperties(TEarthStreamReader* reader);
  virtual void Render(TEarthHost* earth, TEarthObjectStateSet state) {}
  virtual void UnRender() {}
  virtual void SelectedChanged();
  virtual void FixupReferences() {}
  virtual bool LLInObject(const TPointLL& p, Integer tolerance) { return false; }
  virtual bool LLInObjectMER(const TPointLL& p, Integer tolerance);
  virtual void MoveDelta(Integer dLong, Integer dLat);
  virtual void MoveTo(const TPointLL& p) { SetCentroid(p); }
  virtual bool IsObjectMERVisible(TEarthProjection* projection);

  void Assign(TPersistent* source) override;
  void RedrawObject() override;
  void SetPresenterID(Integer id) override { fPresenterID = 0; }
  TMER GetObjectMER() override;
  Integer ObjectInstanceSize() override;

  void clear();
  void SetCenter(Integer longX, Integer latY) { SetCentroid({longX, latY, 0}); }
  void SetCenterStr(const AnsiString& longText, const AnsiString& latText);
  void SetCenterStrFmt(const AnsiString& longText, const AnsiString& latText, const AnsiString& pattern);
  void GetCenterStrFmt(AnsiString& longText, AnsiString& latText, const AnsiString& pattern);
  Integer GetCentroidX() { return fCentroid.iLongX; }
  Integer GetCentroidY() { return fCentroid.iLatY; }
  void SetCentroidX(Integer v) { SetCentroid({v, fCentroid.iLatY, 0}); }
  void SetCentroidY(Integer v) { SetCentroid({fCentroid.iLongX, v, 0}); }
  bool CanMoveMinus();
  bool CanMovePlus();
  Integer GetVisibleHeightMinAsEU() { return HeightUnitsFrom(fVisibleHeightMin, fVisibleHeightUnits); }
  Integer GetVisibleHeightMaxAsEU() { return HeightUnitsFrom(fVisibleHeightMax, fVisibleHeightUnits); }

  TEarthHost* Earth() const { return fEarth; }
  TEarthObjectStore* Parent() const { return fParent; }
  void ClearParent() { fParent = nullptr; }
  TEarthLayerStore* Layers() const { return fLayers; }
  Integer ID() const { return fID; }
  void SetID(Integer id) { fID = id; }
  const AnsiString& Title() const { return fTitle; }
  void SetTitle(const AnsiString& t);
  const AnsiString& GUID() const { return fGUID; }
  void SetGUID(const AnsiString& g) { fGUID = g; }
  bool Closed() const { return HasState(osClosed); }
  void SetClosed(bool v);
  bool Hidden() const { return HasState(osHidden); }
  void SetHidden(bool v);
  bool Selected() const { return HasState(osSelected); }
  void SetSelected(bool v);
  Single VisibleHeightMin() const { return fVisibleHeightMin; }
  Single VisibleHeightMax() const { return fVisibleHeightMax; }
  THeightUnitTypes VisibleHeightUnits() const { return fVisibleHeightUnits; }
  void SetVisibleHeightMin(Single v);
  void SetVisibleHeightMax(Single v);
  void SetVisibleHeightUnits(THeightUnitTypes u);
  Integer MRU() const { return fMRU; }
  void SetMRU(Integer m) { fMRU = m; }

  Integer Tag1 = 0, Tag2 = 0, Tag3 = 0;
  AnsiString Tag1String, Tag2String, Tag3String;

 protected:
  void ComputeHeights();
  TEarthHost* fEarth = nullptr;
  TEarthObjectStore* fParent = nullptr;
  TEarthLayerStore* fLayers = nullptr;
  Integer fID = 0;
  Integer fVisibleHeightMaxEU = -9999, fVisibleHeightMinEU = -9999;
  Single fVisibleHeightMax = 0, fVisibleHeightMin = 0;
  THeightUnitTypes fVisibleHeightUnits = huEarthUnit;
  AnsiString fGUID, fTitle;
  TPointLL fCentroid{0, 0, -2147483647};
  Integer fMRU = 0;

 private:
  friend class TEarthObjectStore;
  Integer fCachePos = -1;  // the place in its store's cached list, -1 when not counted
};

// ---- the object store ------------------------------------------------------------------------------------
class TEarthObjectStore : public TEarthENVPersistent {
  TR_CLASS(TEarthObjectStore, TEarthENVPersistent)
  // Created by name with its layer (a TEarthLayer) as the argument.
  using CtorArg = TObject*;
  explicit TEarthObjectStore(TObject* layer);
  TEarthObjectStore(TEarthLayer* layer, TEarthHost* earth);
  ~TEarthObjectStore() override;

  virtual TMER GetMER(Integer i) { return GetObjectData(i)->GetObjectMER(); }
  virtual Integer GetPresenterID(Integer i) { return GetObjectData(i)->PresenterID(); }
  virtual TEarthObjectStateSet GetState(Integer i) { return GetObjectData(i)->State(); }
  virtual TEarthObject* GetObject(Integer i);
  virtual TEarthObjectData* GetObjectData(Integer i);
  virtual TObject* GetUserObject(Integer i) { return GetObjectData(i)->UserObject; }
  virtual Double GetValue(Integer i) { return GetObjectData(i)->Value; }
  virtual TEarthLayer* GetLayer(Integer i);
  virtual TMER GetObjectsMER();
  virtual void SetMER(Integer i, const TMER& m) { GetObjectData(i)->SetObjectMER(m); }
  virtual void SetPresenterID(Integer i, Integer id) { GetObjectData(i)->SetPresenterID(id); }
  virtual void SetCount(Integer n);
  virtual void SetCapacity(Integer n);
  virtual void SetState(Integer i, TEarthObjectStateSet s) { GetObjectData(i)->SetState(s); }
  virtual void SetValue(Integer i, Double v) { GetObjectData(i)->Value = v; }
  virtual void SetUserObject(Integer i, TObject* o) { GetObjectData(i)->UserObject = o; }
  virtual void SetObjectData(Integer i, TEarthObjectData* data);
  virtual TEarthObject* LoadObject(Integer i, bool isNew) { return nullptr; }
  virtual bool InternalOpen();
  virtual bool InternalClose();
  virtual void SetActive(bool b);
  virtual void Notify(TObjectSourceNotification kind, TEarthObject* obj);
  virtual void WriteProperties(TEarthStreamWriter* writer);
  virtual void ReadProperties(TEarthStreamReader* reader);
  virtual Integer Subscribe(TEarthLayer* layer);
  virtual void UnSubscribe(TEarthLayer* layer);  // the last one frees the store
  virtual void SaveMetaData() {}
  virtual void LoadMetaData() {}
  virtual void ReadMetaData(TEarthStreamReader* reader);
  virtual void WriteMetaData(TEarthStreamWriter* writer);
  virtual AnsiString MetaDataFilename(const AnsiString& dataFileName);
  virtual void Open();
  virtual void Close() { SetActive(false); }
  virtual void Add(TEarthObject* obj);
  virtual void Delete(TEarthObject* obj);
  virtual void Move(Integer from, Integer to);
  virtual void UnloadObjects();

  void clear();
  void ListActiveObjects(TList* list);
  // The bytes the Earth's cache may release from this store: its loaded,
  // discardable objects that are not selected.
  Integer ObjectInstanceSize();
  void SetPresenterToAllObjects(Integer id);
  void Assign(TPersistent* source) override;
  void LoadEnvironment(TGXML_Element* element) override {}
  TGXML_Element* SaveEnvironment() override;

  TEarthLayer* Layer() const { return fLayer; }
  TEarthHost* Earth() const { return fEarth; }
  Integer Count() const { return fCount; }
  Integer Capacity() const { return DynArrayCount(fSlots); }
  bool Active() const { return fActive; }
  bool NoCache = false;
  AnsiString Name;
  bool Modified() const { return fModified; }
  void SetModified(bool m) { fModified = m; }
  TEarthPresenterStore* Presenters() const { return fPresenters; }
  Integer SubscriberCount() const { return DynArrayCount(fSubscribers); }

 protected:
  void CheckIndex(Integer i, const char* where);
  void Renumber();
  void ReadPresenterList(TEarthStreamReader* reader);
  void WritePresenterList(TEarthStreamWriter* writer);
  void FreeSlotContent(TEarthObjectData* d);
  // The objects counted in the Earth's cache, kept apart so that the cache
  // never walks every slot.
  void Cache(TEarthObject* o);
  void Uncache(TEarthObject* o);
  std::vector<TEarthObject*> fCached;
  TEarthLayer* fLayer = nullptr;
  bool fActive = false;
  bool fLoading = false;
  bool fDestroying = false;
  TEarthHost* fEarth = nullptr;
  Integer fCount = 0;
  PDynArrayRecord fSlots = nullptr;
  PDynArrayRecord fSubscribers = nullptr;
  TEarthPresenterStore* fPresenters = nullptr;
  bool fModified = false;
};

// Registers the streamable classes of this unit (an entry of InitKernelForTerrova).
void GIS_Classes_Initialize();
#include "GIS_ClassesProjection.h"  // the projection classes of this unit
