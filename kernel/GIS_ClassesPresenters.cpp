/*
 * Implements the base presenter, which holds the id, name and title settings used to show objects,
 * and the ordered store that owns presenters. A presenter registers itself with its store while it
 * is being constructed, and the store then numbers it, accepts it or refuses it because the id is
 * taken. Parent() is therefore the test of membership, and a refused presenter belongs to whoever
 * created it. Property changes reach the Earth as notifications, held back while an update is
 * open. Both classes save and load through a versioned binary stream and through XML, recreating
 * presenters by class name.
 */
#include "GIS_ClassesPresenters.h"

#include <algorithm>

#include "GIS_ClassesAttributes.h"
#include "GIS_ClassesCanvas.h"
#include "GIS_ClassesLayers.h"
#include "GIS_KernelServices.h"
#include "RtlConsts.h"
#include "ScopeGuard.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TEarthPresenter) {
  c.prop("Hidden", &T::Hidden, &T::SetHidden);
  c.prop("Name", &T::Name, &T::SetName);
  c.prop("PresenterID", &T::PresenterID, &T::SetPresenterID);
  c.prop("TitleAlignment", &T::TitleAlignment, &T::SetTitleAlignment);
  c.prop("TitleFont", &T::TitleFont, &T::SetTitleFont);
  c.prop("TitleOffset", &T::TitleOffset, &T::SetTitleOffset);
}
TR_CLASS_IMPL(TEarthPresenterStore) {}

namespace {
// The id the next presenter constructor takes when it is given 0 (set while
// a class creates a presenter by name with a given id).
Integer gPendingID = 0;

using TUpdate = terrova::TUpdateScope;

// A parent of another kind, or null, gives no Earth, which the store's constructor treats as an
// error.
TEarthHost* EarthOfParent(TPersistent* parent) {
  if (auto* l = Cast<TEarthLayer>(parent)) return l->Earth();
  if (auto* s = Cast<TEarthObjectStore>(parent)) return s->Earth();
  if (auto* s = Cast<TEarthLayerStore>(parent)) return s->Earth();
  return nullptr;
}
}  // namespace

namespace terrova {
// Create takes only the store, so the id travels through gPendingID. The guard resets it even if a
// constructor throws or never consumes it. A class that is not a presenter gives null; a presenter
// whose id was taken comes back without a parent.
TEarthPresenter* CreatePresenter(TClass c, TEarthPresenterStore* store, Integer id) {
  if (!c || !c->InheritsFrom(TEarthPresenter::StaticClass()) || !c->Create) return nullptr;
  gPendingID = id;
  terrova::TScopeGuard created([] { gPendingID = 0; });
  return static_cast<TEarthPresenter*>(c->Create(store));
}
}  // namespace terrova

// ---- TEarthPresenter ------------------------------------------------------------------------------
TEarthPresenter::TEarthPresenter(TEarthPresenterStore* store, Integer id) : fParent(store) {
  // Taking the pending id also zeroes it, so a further presenter built before the guard runs
  // cannot pick up the same id.
  if (id == 0) id = std::exchange(gPendingID, 0);
  fEarth = store ? store->Earth() : nullptr;
  terrova::GisAssert(fEarth != nullptr, "TEarthPresenter.Create passed nil Earth");
  fName = ClassName();
  fPresenterID = id;
  fTitleFont = new TEarthFont(this);
  if (TEarthCanvas* c = fEarth->EarthCanvas()) fTitleFont->Assign(c->DefTitleFont());
  // Add decides membership: it sets the parent on success and leaves it null on refusal.
  fParent = nullptr;
  store->Add(this);
}

TEarthPresenter::~TEarthPresenter() {
  // The store's Delete only unlinks, so a presenter can be deleted directly without leaving a
  // dangling entry in the list.
  if (fParent) fParent->Delete(this);
  delete fTitleFont;
}

void TEarthPresenter::SetHidden(bool h) { fHidden = h, RedrawObject(); }
void TEarthPresenter::SetTitleAlignment(TTitleAlignment a) { fTitleAlignment = a, RedrawObject(); }
void TEarthPresenter::SetTitleOffset(Integer o) { fTitleOffset = o, RedrawObject(); }
void TEarthPresenter::SetPresenterID(Integer id) { fPresenterID = id, RedrawObject(); }
void TEarthPresenter::SetTitleFont(TEarthFont* f) {
  if (!f) return;
  // The settings are assigned into the presenter's own font; the caller's object is not adopted.
  fTitleFont->Assign(f);
  RedrawObject();
}
// Spaces are dropped, so "Main Road" is stored as "MainRoad" and a ByName search for the spaced
// form will not match.
void TEarthPresenter::SetName(const AnsiString& n) {
  fName.clear();
  for (char ch : n)
    if (ch != ' ') fName += ch;
}

void TEarthPresenter::RedrawObject() {
  if (!Updating()) fEarth->Notify(gnPresenterPropertyChange, this);
}

void TEarthPresenter::Assign(TPersistent* source) {
  auto* s = Cast<TEarthPresenter>(source);
  if (!s) return TEarthENVPersistent::Assign(source);
  SetPresenterID(s->fPresenterID);
  SetTitleAlignment(s->fTitleAlignment);
  SetTitleOffset(s->fTitleOffset);
  SetTitleFont(s->fTitleFont);
  SetName(s->fName);
  SetHidden(s->fHidden);
}

TEarthPresenter* TEarthPresenter::Clone(TEarthPresenterStore* store) {
  if (!store) return nullptr;
  // The id is passed at creation so that Add can test it for a clash. On a clash the copy is still
  // returned, but with no parent, and the caller must free it.
  TEarthPresenter* p = terrova::CreatePresenter(ClassType(), store, fPresenterID);
  if (p) p->Assign(this);
  return p;
}

bool TEarthPresenter::LLInObject(TEarthHost*, const TPointLL& ptLL, TEarthObject* obj, Integer tolerance) {
  return obj && obj->LLInObject(ptLL, tolerance);
}

// Null for a presenter without a parent and for one in a layer store's global list, so file names
// are then left as given.
TEarthLayer* TEarthPresenter::OwningLayer() const {
  TPersistent* owner = fParent ? fParent->Parent() : nullptr;
  if (auto* l = Cast<TEarthLayer>(owner)) return l;
  if (auto* s = Cast<TEarthObjectStore>(owner)) return s->Layer();
  return nullptr;
}

AnsiString TEarthPresenter::ExpandLayerFileName(const AnsiString& name) const {
  TEarthLayer* l = OwningLayer();
  return l ? UnFixFilePath(name, l->FilePath()) : name;
}

AnsiString TEarthPresenter::RelativeLayerFileName(const AnsiString& fullName) const {
  TEarthLayer* l = OwningLayer();
  return l && !l->FilePath().empty() ? FixFilePath(fullName, l->FilePath()) : fullName;
}

// The field order must match ReadProperties. Hidden is not part of this record, though the XML
// form has it.
void TEarthPresenter::WriteProperties(TEarthStreamWriter* w) {
  w->WriteInteger(BodyVersion());
  w->WriteInteger(fPresenterID);
  w->WriteInteger(fTitleOffset);
  w->WriteShortString(fName);
  Byte a = Byte(fTitleAlignment);
  w->WriteBuffer(&a, 1);
  fTitleFont->WriteProperties(w);
}

void TEarthPresenter::ReadProperties(TEarthStreamReader* r) {
  // Older files have no version number in front of the record; -1 marks that case.
  fReadVersion = giFileVersion > TG_FILEVERSION1001 ? r->ReadInteger() : -1;
  SetPresenterID(r->ReadInteger());
  if (giFileVersion >= TG_FILEVERSION400) SetTitleOffset(r->ReadInteger());
  else if (giFileVersion > TG_FILEVERSION300) SetTitleOffset(r->ReadShortInt());
  SetName(r->ReadShortString());
  Byte a = 0;
  r->ReadBuffer(&a, 1);
  // Checked before the cast, so a bad byte raises a read error instead of becoming an invalid
  // alignment.
  if (a > Byte(TTitleAlignment::taBottomRight)) throw EReadError(RtlConsts::SReadError);
  fTitleAlignment = TTitleAlignment(a);
  fTitleFont->ReadProperties(r);
}

void TEarthPresenter::LoadEnvironment(TGXML_Element* e) {
  if (!e) return;
  SetName(XMLReadString(e, "Name", fName));
  SetPresenterID(XMLReadInteger(e, "PresenterID", fPresenterID));
  // XML values are pulled into range rather than rejected: 12 becomes 9 and -3 becomes 0.
  SetTitleAlignment(TTitleAlignment(std::clamp<Integer>(XMLReadInteger(e, "Alignment", Integer(fTitleAlignment)), 0, 9)));
  SetTitleOffset(XMLReadInteger(e, "Offset", fTitleOffset));
  SetHidden(XMLReadBool(e, "Hidden", fHidden));
  if (TGXML_Element* f = XMLFindElement(e, "TitleFont", 0)) fTitleFont->LoadEnvironment(f);
}

TGXML_Element* TEarthPresenter::SaveEnvironment() {
  auto* e = new TGXML_Element();
  // The store reads this attribute to choose the class to create; the presenter's own
  // LoadEnvironment ignores it.
  e->AddAttribute("Class", ClassName());
  e->AddAttribute("Name", fName);
  e->AddIntegerAttribute("PresenterID", fPresenterID);
  e->AddIntegerAttribute("Alignment", Integer(fTitleAlignment));
  e->AddIntegerAttribute("Offset", fTitleOffset);
  e->AddBoolAttribute("Hidden", fHidden);
  e->AddElement("TitleFont", fTitleFont->SaveEnvironment());
  return e;
}

// ---- TEarthPresenterStore ----------------------------------------------------------------------------
TEarthPresenterStore::TEarthPresenterStore(TPersistent* parent)
    : TEarthStoreBase(parent, EarthOfParent(parent), "TEarthPresenter.Create passed nil Earth") {}

TEarthPresenterStore::~TEarthPresenterStore() {
  // The Earth must not keep pointing at a store that is going away.
  if (fEarth->SelectedPresentersStore == this) fEarth->SelectedPresentersStore = nullptr;
  BeginUpdate();
  for (size_t i = fItems.size(); i-- > 0;) {
    // With the parent cleared, the presenter's destructor does not call back into Delete and
    // change the list during this loop.
    fItems[i]->SetParent(nullptr);
    delete fItems[i];
  }
  fItems.clear();
}

// Id 0 asks for a number one above the highest, so ids 1, 2 and 7 give 8. The search starts from
// 0, so negative ids do not count. If INT32_MAX is in use, adding one would overflow and the
// lowest free positive id is taken: 1, 2 and INT32_MAX give 3. A refusal returns the requested id
// too, so callers must look at Parent() to notice it.
Integer TEarthPresenterStore::Add(TEarthPresenter* p) {
  if (!p) return 0;
  if (p->PresenterID() == 0) {
    Integer top = 0;
    for (TEarthPresenter* q : fItems) top = std::max(top, q->PresenterID());
    if (top == INT32_MAX)  // a file took the highest id: the lowest free one
      for (top = 0; ByID(top + 1, false);) ++top;
    p->SetPresenterID(top + 1);
  } else if (ByID(p->PresenterID(), false)) {
    // Refused: the creator keeps it, with no parent.
    p->SetParent(nullptr);
    return p->PresenterID();
  }
  fItems.push_back(p);
  p->SetParent(this);
  Modified = true;
  RedrawObject();
  return p->PresenterID();
}

// The store's own presenters come first and so hide a global one with the same id. The global
// search is made with false, which stops it from going any further.
TEarthPresenter* TEarthPresenterStore::ByID(Integer id, bool searchGlobal) {
  for (TEarthPresenter* p : fItems)
    if (p->PresenterID() == id) return p;
  if (searchGlobal) {
    TEarthPresenterStore* g = fEarth->GlobalPresenters();
    if (g && g != this) return g->ByID(id, false);
  }
  return nullptr;
}

TEarthPresenter* TEarthPresenterStore::ByName(const AnsiString& name, bool searchGlobal) {
  for (TEarthPresenter* p : fItems)
    if (SameText(p->Name(), name)) return p;
  if (searchGlobal) {
    TEarthPresenterStore* g = fEarth->GlobalPresenters();
    if (g && g != this) return g->ByName(name, false);
  }
  return nullptr;
}

// Unlinks without freeing; the presenter then belongs to the caller.
void TEarthPresenterStore::Delete(TEarthPresenter* p) {
  if (!p) return;
  auto it = std::find(fItems.begin(), fItems.end(), p);
  if (it != fItems.end()) {
    fItems.erase(it);
    p->SetParent(nullptr);
    Modified = true;
  }
  RedrawObject();
}

void TEarthPresenterStore::clear() {
  for (size_t i = fItems.size(); i-- > 0;) {
    TEarthPresenter* p = fItems[i];
    // Erased before deletion, so the list never holds a freed pointer.
    fItems.erase(fItems.begin() + Integer(i));
    p->SetParent(nullptr);
    delete p;
  }
  Modified = false;
  RedrawObject();
}

// The target index counts after removal: moving 0 to 2 turns A, B, C into B, C, A. Ids are then
// renumbered from 1 by position, so an id remembered from before may name another presenter: 1 was
// A and is now B. Indexes out of range are ignored.
void TEarthPresenterStore::Move(Integer from, Integer to) {
  Integer n = GetCount();
  if (to < 0 || to >= n || from < 0 || from >= n) return;
  TEarthPresenter* p = fItems[size_t(from)];
  fItems.erase(fItems.begin() + from);
  fItems.insert(fItems.begin() + to, p);
  for (size_t i = 0; i < fItems.size(); ++i) fItems[i]->SetPresenterIDDirect(Integer(i) + 1);
  Modified = true;
  RedrawObject();
}

void TEarthPresenterStore::RedrawObject() {
  Modified = true;
  if (fEarth && !Updating()) fEarth->Notify(gnPresenterStoreChange, this);
}

void TEarthPresenterStore::Assign(TPersistent* source) {
  if (auto* s = Cast<TEarthPresenterStore>(source)) {
    // Without this test, clear would destroy the presenters about to be copied.
    if (s == this) return;
    TUpdate u(this);
    clear();
    for (TEarthPresenter* p : s->fItems) AddClone(p);
  } else if (auto* p = Cast<TEarthPresenter>(source)) {
    // A single presenter is appended; the existing ones stay.
    AddClone(p);
  }
}

void TEarthPresenterStore::AddClone(TEarthPresenter* p) {
  TEarthPresenter* copy = p->Clone(this);
  // A copy refused for a duplicate id has no owner, so it is freed here.
  if (copy && copy->Parent() != this) delete copy;
}

void TEarthPresenterStore::WritePresenterList(TEarthStreamWriter* w) {
  terrova::WriteClassRecords(w, Integer(fItems.size()), [this](Integer i) { return fItems[size_t(i)]; });
}

void TEarthPresenterStore::ReadPresenterList(TEarthStreamReader* r) {
  TUpdate u(this);
  clear();
  Integer count = r->ReadInteger();
  r->CheckCount(count, 1);
  for (Integer i = 0; i < count; ++i) {
    AnsiString name = r->ReadShortString();
    TClass c = terrova::GisFindClass(name);
    // Id 0 makes Add give a provisional unused number, so creation is not refused; ReadProperties
    // then replaces it with the stored id.
    TEarthPresenter* p = terrova::CreatePresenter(c, this, 0);
    // No record length is read, so an unknown class cannot be skipped and loading stops.
    if (!p) throw EReadError("Class " + name + " is not a presenter");
    p->ReadProperties(r);
  }
}

void TEarthPresenterStore::WriteProperties(TEarthStreamWriter* w) {
  if (!w) return;
  w->WriteInteger(1);
  WritePresenterList(w);
}

void TEarthPresenterStore::ReadProperties(TEarthStreamReader* r) {
  if (!r) return;
  TUpdate u(this);
  clear();
  if (giFileVersion > TG_FILEVERSION1001) r->ReadInteger();
  ReadPresenterList(r);
}

void TEarthPresenterStore::LoadEnvironment(TGXML_Element* e) {
  // The store is emptied even when the element is null.
  clear();
  if (!e) return;
  for (Integer line = 0; line < e->Count(); ++line) {
    TGXML_Element* child = e->Child(line);
    if (!child || e->Get(line) != "Presenter") continue;
    AnsiString name = XMLReadString(child, "Class", "");
    TEarthPresenter* p = terrova::CreatePresenter(terrova::GisFindClass(name), this, 0);
    if (!p) throw EEarthException("Class " + name + " is not a presenter");
    p->LoadEnvironment(child);
  }
}

TGXML_Element* TEarthPresenterStore::SaveEnvironment() {
  auto* e = new TGXML_Element();
  for (TEarthPresenter* p : fItems) e->AddElement("Presenter", p->SaveEnvironment());
  return e;
}
