// GIS_Classes, presenters: how objects are drawn. Objects hold a presenter id,
// resolved through presenter stores (a layer's, its object store's and the
// Earth's global store).
#pragma once

#include <vector>

#include "GIS_Classes.h"

class TEarthFont;

// Scoped: the platform's TAlignment owns taCenter.
enum class TTitleAlignment : uint8_t {
  taNone, taCenter, taLeft, taRight, taTopLeft, taTop, taTopRight, taBottomLeft, taBottom, taBottomRight
};
TR_ENUM_INFO(TTitleAlignment, taNone, taCenter, taLeft, taRight, taTopLeft, taTop, taTopRight, taBottomLeft, taBottom,
             taBottomRight)

class TEarthPresenter : public TEarthENVPersistent {
  TR_CLASS(TEarthPresenter, TEarthENVPersistent)
  using CtorArg = TEarthPresenterStore*;
  // Joins the store (Add), which gives id 0 a fresh id and refuses an id the
  // store already holds: a refused presenter has no Parent and belongs to its creator.
  explicit TEarthPresenter(TEarthPresenterStore* store, Integer id = 0);
  ~TEarthPresenter() override;

  virtual void WriteProperties(TEarthStreamWriter* writer);
  virtual void ReadProperties(TEarthStreamReader* reader);
  virtual void RenderObject(TEarthHost* earth, TEarthObject* obj, TEarthObjectStateSet state) = 0;
  virtual void RenderTitle(TEarthHost* earth, TEarthObject* obj, bool& handled) {}
  virtual void AdjustObjectMER(TEarthObject* obj, TMER& mer) {}
  // A copy created in store with this id (outside the store's list when it holds the id).
  virtual TEarthPresenter* Clone(TEarthPresenterStore* store);
  virtual bool LLInObject(TEarthHost* earth, const TPointLL& ptLL, TEarthObject* obj, Integer tolerance);

  void RedrawObject() override;
  GIS_VIEW_FILE_OVERRIDES

  TEarthHost* Earth() const { return fEarth; }
  TEarthPresenterStore* Parent() const { return fParent; }
  void SetParent(TEarthPresenterStore* s) { fParent = s; }
  TEarthFont* TitleFont() const { return fTitleFont; }
  void SetTitleFont(TEarthFont* f);
  TTitleAlignment TitleAlignment() const { return fTitleAlignment; }
  void SetTitleAlignment(TTitleAlignment a);
  Integer TitleOffset() const { return fTitleOffset; }
  void SetTitleOffset(Integer o);
  Integer PresenterID() const { return fPresenterID; }
  void SetPresenterID(Integer id);
  void SetPresenterIDDirect(Integer id) { fPresenterID = id; }
  const AnsiString& Name() const { return fName; }
  void SetName(const AnsiString& n);  // spaces are removed
  bool Hidden() const { return fHidden; }
  void SetHidden(bool h);

 protected:
  TEarthHost* fEarth;
  // The record version this class writes first in its body, and the one the
  // last read met (-1 for a body of a version without record versions).
  virtual Integer BodyVersion() { return 1; }
  Integer fReadVersion = -1;
  // The layer whose presenters (or whose object store's presenters) hold this one.
  TEarthLayer* OwningLayer() const;
  // A file name kept relative to the owning layer's folder: expanded, and made relative.
  AnsiString ExpandLayerFileName(const AnsiString& name) const;
  AnsiString RelativeLayerFileName(const AnsiString& fullName) const;
  TEarthFont* fTitleFont;
  TTitleAlignment fTitleAlignment = TTitleAlignment::taCenter;
  Integer fTitleOffset = 0;
  Integer fPresenterID = 0;
  AnsiString fName;
  bool fHidden = false;
  TEarthPresenterStore* fParent = nullptr;
};

namespace terrova {
// What the presenter and layer stores keep alike: the parent they belong to and
// the Earth found from it, which must be there (else noEarth is raised).
class TEarthStoreBase : public TEarthENVPersistent {
 public:
  TEarthStoreBase(TPersistent* parent, TEarthHost* earth, const char* noEarth) : fEarth(earth), fParent(parent) {
    GisAssert(fEarth != nullptr, noEarth);
  }
  TEarthHost* Earth() const { return fEarth; }
  TPersistent* Parent() const { return fParent; }

 protected:
  TEarthHost* fEarth;
  TPersistent* fParent;
};
}  // namespace terrova

class TEarthPresenterStore : public terrova::TEarthStoreBase {
  TR_CLASS(TEarthPresenterStore, TEarthENVPersistent)
  // The parent is a TEarthLayer, a TEarthObjectStore or a TEarthLayerStore.
  using CtorArg = TPersistent*;
  explicit TEarthPresenterStore(TPersistent* parent);
  ~TEarthPresenterStore() override;

  virtual TEarthPresenter* GetPresenter(Integer index) { return fItems[size_t(index)]; }
  virtual Integer GetCount() { return Integer(fItems.size()); }
  virtual Integer Add(TEarthPresenter* presenter);
  virtual void WriteProperties(TEarthStreamWriter* writer);
  virtual void ReadProperties(TEarthStreamReader* reader);
  virtual TEarthPresenter* ByID(Integer id, bool searchGlobal);
  virtual TEarthPresenter* ByName(const AnsiString& name, bool searchGlobal);
  virtual void Delete(TEarthPresenter* presenter);  // unlinks without freeing
  virtual void clear();
  void Move(Integer fromIndex, Integer toIndex);  // renumbers the ids 1..Count

  // The list inside a store body (count, then class name and body of each),
  // as the object store writes it; reading replaces the presenters.
  void WritePresenterList(TEarthStreamWriter* writer);
  void ReadPresenterList(TEarthStreamReader* reader);

  void RedrawObject() override;
  GIS_VIEW_FILE_OVERRIDES

  Integer Count() { return GetCount(); }
  TEarthPresenter* Presenters(Integer i) { return GetPresenter(i); }
  bool Modified = false;

 private:
  // A clone of p placed here; one whose id the store holds already is freed.
  void AddClone(TEarthPresenter* p);
  std::vector<TEarthPresenter*> fItems;
};

namespace terrova {
// A presenter of class c created in store with id (the class's constructor
// taking the store); nil when c is not a presenter class that can be made.
TEarthPresenter* CreatePresenter(TClass c, TEarthPresenterStore* store, Integer id);
}  // namespace terrova
