// GIS_Classes, layers: a layer shows one object store through its presenters,
// with visibility by viewing height, a colour adjustment, titles and nested
// layers; a layer store is an ordered list of layers (the Earth's, and the
// nested lists of every layer and object).
#pragma once

#include "GIS_ClassesPresenters.h"

// What a layer knows to be up to date: its rectangle, its spatial index.
enum TEarthLayerState { lsValidMER, lsValidSI };

class TEarthLayer : public TEarthENVPersistent {
  TR_CLASS(TEarthLayer, TEarthENVPersistent)
  using CtorArg = TEarthLayerStore*;
  explicit TEarthLayer(TEarthLayerStore* parent);
  ~TEarthLayer() override;

  virtual void WriteProperties(TEarthStreamWriter* writer);
  virtual void ReadProperties(TEarthStreamReader* reader);
  virtual void clear();
  virtual void RenderObjects();
  virtual void RenderTitle(TEarthObject* obj, TEarthPresenter* presenter);
  virtual void Delete() { delete this; }
  virtual void Notify(TObjectSourceNotification kind, TEarthObject* obj);
  virtual bool IsLayerMERVisible();
  virtual TEarthObject* ObjectAtLL(const TPointLL& p);
  virtual TEarthObject* ObjectAtXY(Integer x, Integer y);
  virtual TEarthObject* ObjectByTitle(const AnsiString& title, TEarthObject* after);
  virtual TEarthObject* ObjectByID(Integer id);
  virtual Integer SelectedCount();

  AnsiString PrintableClassName() override { return "TEarthLayer"; }
  GIS_VIEW_FILE_OVERRIDES

  void RenderObjectsTitles();
  TEarthPresenter* FindPresenter(Integer id);
  void SetPresenterToAllObjects(Integer id);
  TEarthLayer* Clone(TEarthLayerStore* parent);

  TEarthLayerStore* Parent() const { return fParent; }
  void SetParent(TEarthLayerStore* store);
  TEarthLayerStore* Layers() const { return fLayers; }
  TEarthHost* Earth() const { return fEarth; }
  TEarthProjection* Projection() const { return fEarth ? fEarth->Projection() : nullptr; }
  TEarthPresenterStore* Presenters() const { return fPresenters; }
  TEarthObjectStore* Objects();  // made when missing
  TEarthObjectStore* ObjectsOrNil() const { return fObjects; }
  void SetObjects(TEarthObjectStore* store);
  void ObjectStoreGone(TEarthObjectStore* store);  // the store is being freed
  AnsiString Name();
  void SetName(const AnsiString& name);
  Integer Index();
  void SetIndex(Integer i);
  bool CanMoveMinus();
  bool CanMovePlus();
  TMER LayerMER();

  bool Animated() const { return fAnimated; }
  bool Enabled() const { return fEnabled; }
  bool ShowTitles() const { return fShowTitles; }
  bool Visible() const { return fVisible; }
  bool NoInterrupt() const { return fNoInterrupt; }
  void SetAnimated(bool v) { SetFlag(fAnimated, v); }
  void SetEnabled(bool v) { SetFlag(fEnabled, v); }
  void SetShowTitles(bool v) { SetFlag(fShowTitles, v); }
  void SetVisible(bool v) { SetFlag(fVisible, v); }
  void SetNoInterrupt(bool v) { SetFlag(fNoInterrupt, v); }
  Single VisibleHeightMax() const { return fVisibleHeightMax; }
  Single VisibleHeightMin() const { return fVisibleHeightMin; }
  THeightUnitTypes VisibleHeightUnits() const { return fVisibleHeightUnits; }
  void SetVisibleHeightMax(Single v);  // only changed values >= 0
  void SetVisibleHeightMin(Single v);
  void SetVisibleHeightUnits(THeightUnitTypes u);
  Integer GetVisibleHeightMinAsEU() { return HeightUnitsFrom(fVisibleHeightMin, fVisibleHeightUnits); }
  Integer GetVisibleHeightMaxAsEU() { return HeightUnitsFrom(fVisibleHeightMax, fVisibleHeightUnits); }
  Integer LayerColorAdjustPercent() const { return fColorAdjustPercent; }
  void SetLayerColorAdjustPercent(Integer p);
  TColor LayerColorAdjustTarget() const { return fColorAdjustTarget; }
  void SetLayerColorAdjustTarget(TColor c);
  const AnsiString& FullFileName() const { return fFullFileName; }
  void SetFullFileName(const AnsiString& name);
  const AnsiString& FilePath() const { return fFilePath; }
  const AnsiString& FileName() const { return fFileName; }

  Integer Tag = 0;
  AnsiString TagString;
  TObject* UserLayerObject = nullptr;  // not owned
  bool Modified = false;

 protected:
  friend class TEarthLayerStore;
  void SetFlag(bool& flag, bool v);
  void HeightsChanged();
  // The drawing state of object i (Objects has it).
  TEarthObjectStateSet UpdateObjectState(Integer i);
  void RedrawLayers();

  TEarthLayerStore* fParent;
  TEarthLayerStore* fLayers = nullptr;
  TEarthHost* fEarth = nullptr;
  AnsiString fName;
  TMER fLayerMER;
  TEarthPresenterStore* fPresenters = nullptr;
  TEarthObjectStore* fObjects = nullptr;
  bool fAnimated = false, fEnabled = true, fShowTitles = true, fVisible = true, fNoInterrupt = false;
  Integer fVisibleHeightMaxEU = -9999, fVisibleHeightMinEU = -9999;
  Single fVisibleHeightMax = 0, fVisibleHeightMin = 0;
  THeightUnitTypes fVisibleHeightUnits = huEarthUnit;
  Integer fColorAdjustPercent = 0;
  TColor fColorAdjustTarget = 0x808080;
  AnsiString fFullFileName, fFilePath, fFileName;
  bool fMERValid = false;
};

class TEarthLayerStore : public terrova::TEarthStoreBase {
  TR_CLASS(TEarthLayerStore, TEarthENVPersistent)
  // The parent is the Earth, a layer or an object. An Earth's store holds the
  // global point (-1) and poly (-2) presenters.
  using CtorArg = TPersistent*;
  explicit TEarthLayerStore(TPersistent* parent);
  ~TEarthLayerStore() override;
  // The Earth's own store (of an Earth that need not be an object).
  static TEarthLayerStore* NewOfEarth(TEarthHost* earth);

  virtual TEarthLayer* GetLayer(Integer i);  // raises EEarthException outside 0..Count-1
  virtual TMER GetLayerStoreMER();
  virtual void SetCount(Integer n);
  virtual void WriteProperties(TEarthStreamWriter* writer);
  virtual void ReadProperties(TEarthStreamReader* reader);
  virtual void clear();
  virtual Integer IndexOf(TEarthLayer* layer);
  virtual Integer IndexByName(const AnsiString& name);
  virtual TEarthLayer* ByName(const AnsiString& name);
  virtual void Add(TEarthLayer* layer);
  virtual Integer Remove(TEarthLayer* layer);
  virtual void Delete(TEarthLayer* layer);
  virtual void DeleteByName(const AnsiString& name);
  virtual void Move(Integer from, Integer to);
  virtual TEarthObject* ObjectAtLL(const TPointLL& p);
  virtual TEarthObject* ObjectAtXY(Integer x, Integer y);
  virtual TEarthObject* ObjectByTitle(const AnsiString& title, TEarthObject* after);
  virtual TEarthObject* ObjectByID(Integer id);
  virtual void Render(bool animated);

  TEarthLayer* AddNew();
  void ObjectsUnSelectAll();
  // The project file's layer block: this store's body at the stream's position.
  void WriteToSteam(TStream* stream);
  void ReadFromSteam(TStream* stream);

  void RedrawObject() override;
  GIS_VIEW_FILE_OVERRIDES

  Integer Count() const { return fCount; }
  TEarthLayer* Layer(Integer i) { return GetLayer(i); }
  TEarthPresenterStore* GlobalPresenters() const { return fGlobalPresenters; }
  void SetGlobalPresenters(TEarthPresenterStore* store);  // assigned from it

 private:
  // earths: the store holds the global presenters.
  TEarthLayerStore(TPersistent* parent, TEarthHost* earth, bool earths);
  Integer fCount = 0;
  PDynArrayRecord fLayers;
  TEarthPresenterStore* fGlobalPresenters = nullptr;
};

// The points a drawing tool collects before they become a point group.
class TObjPointLL : public TObject {
  TR_CLASS(TObjPointLL, TObject)
  TObjPointLL() = default;
  void GetPointLL(TPointLL& p) const { p = {LongX, LatY, HeightZ}; }
  void SetPointLL(const TPointLL& p) { LongX = p.iLongX, LatY = p.iLatY, HeightZ = p.iHeightZ; }
  Integer LongX = 0, LatY = 0, HeightZ = 0;
};

class TSPointsStore : public TList {
  TR_CLASS(TSPointsStore, TList)
  TSPointsStore() = default;
  ~TSPointsStore() override;
  TObjPointLL* GetPoint(Integer i) { return static_cast<TObjPointLL*>(Get(i)); }
  void AddPoint(const TPointLL& p);
  void SaveToPointStore(TPointStore* store);
  TPointStore* CreatePointStore();  // the caller owns it
  void LoadFromPointStore(TPointStore* store);
  void DoChange() {
    if (OnChange) OnChange(this);
  }
  TNotifyEvent OnChange;
  bool OwnsPoints = true;
  bool Draw = false;  // set by a tool mode while its points are drawn

 protected:
  void Notify(void* item, TListNotification action) override;
};
