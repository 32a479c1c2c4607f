/*
 * Implements the ownership tree of components, collections of items, and the table that turns
 * class names into classes. A component enters its owner's list from its constructor, and
 * InsertComponent and RemoveComponent broadcast the change through Notification. An owner counts
 * its listening and busy children to skip that broadcast when none could react, so code that
 * changes lists or links must keep these counts exact. Components with different owners are tied
 * by two-way links instead. Collection items add and remove themselves, and Update runs only while
 * no update is open. The registry is guarded by its own mutex.
 */
#include "ClassesComponents.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "ClassesFiler.h"
#include "RtlConsts.h"

using terrova::detail::Subst;

namespace {

// The position of item in list, -1 when it is not there.
template <class List, class T> Integer IndexIn(const List& list, const T* item) {
  auto it = std::find(list.begin(), list.end(), item);
  return it == list.end() ? -1 : Integer(it - list.begin());
}

[[noreturn]] void RaiseIndex(Integer i) { throw EListError(Subst(RtlConsts::SListIndexError, {std::to_string(i)})); }

}  // namespace

// ---- TComponent ---------------------------------------------------------------------
TR_CLASS_IMPL(TComponent) {
  c.prop("Name", &T::Name, &T::SetName).Stored(false);
  c.prop("Tag", &T::Tag, &T::SetTag).Default(0);
}

// The keys are upper-cased, which is what makes FindComponent ignore case.
struct TComponent::NameIndex {
  std::unordered_map<AnsiString, TComponent*> map;
};

// Runs before the derived constructors, so virtual calls made on this object during the insertion
// still reach the TComponent versions. Its fListens therefore stays -1 until a later Notification
// classifies it.
TComponent::TComponent(TComponent* AOwner) {
  if (AOwner) AOwner->InsertComponent(this);
}

// Linked components are told first, then the owned ones are freed, and the owner is left last, so
// the siblings hear of the removal when this component has no children any more.
TComponent::~TComponent() {
  Destroying();
  // Newest link first; a notification may link or unlink others meanwhile.
  while (!fFreeNotifies.Empty()) {
    TComponent* c = fFreeNotifies.Last();
    // Both ends are cut before the call, so the loop moves on even when an override of
    // Notification does not call the inherited one.
    Unlink(c);
    c->Unlink(this);
    c->Notification(this, opRemove);
  }
  DestroyComponents();
  if (fOwner) fOwner->RemoveComponent(this);
}

void TComponent::BeforeDestruction() { Destroying(); }

void TComponent::Destroying() {
  // BeforeDestruction and the destructor both come here; the second call ends at once instead of
  // walking the subtree again.
  if (fState.Contains(csDestroying)) return;
  fState.Include(csDestroying);
  for (TComponent* c : fComponents) c->Destroying();
}

// Remove clears the child's fOwner before Free, so its destructor does not call RemoveComponent
// and the siblings get no opRemove from here. The list is read afresh each round, since a
// destructor may free others too.
void TComponent::DestroyComponents() {
  while (!fComponents.empty()) {
    TComponent* c = fComponents.back();
    Remove(c);
    c->Free();
  }
}

TComponent* TComponent::Components(Integer i) const {
  if (i < 0 || i >= ComponentCount()) RaiseIndex(i);
  return fComponents[size_t(i)];
}

Integer TComponent::ComponentIndex() const {
  return fOwner ? IndexIn(fOwner->fComponents, this) : -1;
}

// The index is clamped and means the final position: in A B C D, moving A to 2 first leaves B C D
// and then gives B C A D.
void TComponent::SetComponentIndex(Integer i) {
  if (!fOwner) return;
  Integer cur = ComponentIndex();
  Integer last = fOwner->ComponentCount() - 1;
  i = std::clamp(i, 0, last);
  if (cur < 0 || cur == i) return;
  auto& list = fOwner->fComponents;
  list.erase(list.begin() + cur);
  list.insert(list.begin() + i, this);
}

std::atomic<uint32_t> terrova::detail::gOwnedNames{0};

// Works from the current fName, so a rename must drop the entry before the name changes and add it
// again afterwards.
void TComponent::IndexName(TComponent* c, bool add) {
  if (c->fName.empty()) return;
  if (add) {
    terrova::detail::gOwnedNames.fetch_add(1, std::memory_order_relaxed);
    if (!fNames) fNames = std::make_unique<NameIndex>();
    fNames->map.emplace(UpperCase(c->fName), c);
  } else if (fNames) {
    auto it = fNames->map.find(UpperCase(c->fName));
    // The emplace above keeps the first holder of a name, so the entry found may belong to another
    // component and must then stay.
    if (it != fNames->map.end() && it->second == c) fNames->map.erase(it);
  }
}

TComponent* TComponent::FindComponent(const AnsiString& AName) const {
  if (AName.empty() || !fNames) return nullptr;
  auto it = fNames->map.find(UpperCase(AName));
  return it == fNames->map.end() ? nullptr : it->second;
}

// The checks come before any change, so a refused name leaves the component and the owner's index
// as they were. The comparison minds case: edit1 to Edit1 is a real rename, and it passes the
// duplicate check because the name found belongs to the component itself.
void TComponent::SetName(const AnsiString& NewName) {
  if (fName == NewName) return;
  if (!NewName.empty() && !IsValidIdent(NewName)) throw EComponentError(Subst(RtlConsts::SInvalidName, {NewName}));
  if (fOwner) fOwner->ValidateRename(this, fName, NewName);
  else ValidateRename(nullptr, fName, NewName);
  if (fOwner) fOwner->IndexName(this, false);
  ChangeName(NewName);
  if (fOwner) fOwner->IndexName(this, true);
}

void TComponent::ValidateRename(TComponent* AComponent, const AnsiString& CurName, const AnsiString& NewName) {
  // Unnamed components may share an owner, and RemoveComponent passes an empty new name, so
  // neither is a clash.
  if (!AComponent || NewName.empty()) return;
  TComponent* other = FindComponent(NewName);
  if (other && other != AComponent) throw EComponentError(Subst(RtlConsts::SDuplicateName, {NewName}));
  (void)CurName;
}

void TComponent::ValidateInsert(TComponent*) {}
void TComponent::ValidateContainer(TComponent* AComponent) { AComponent->ValidateInsert(this); }

// Callers take Busy() before they change a list and pass it in. A first child adds 1 to the
// owner's fBusy, a second adds nothing. The count need not travel further up, because the owner is
// busy already by owning this component.
void TComponent::BusyChanged(bool before) {
  bool now = Busy();
  if (fOwner && now != before) {
    if (now) ++fOwner->fBusy;
    else --fOwner->fBusy;
  }
}

void TComponent::Insert(TComponent* AComponent) {
  bool before = Busy();
  fComponents.push_back(AComponent);
  AComponent->fOwner = this;
  IndexName(AComponent, true);
  // A component that comes from another owner may bring children, links and a known fListens, so
  // it is counted at once; one with an unknown kind waits in fUnclassified.
  if (AComponent->Busy()) ++fBusy;
  if (AComponent->fListens < 0) fUnclassified.push_back(AComponent);
  else if (AComponent->fListens) ++fListeners;
  BusyChanged(before);
}

void TComponent::Remove(TComponent* AComponent) {
  bool before = Busy();
  IndexName(AComponent, false);
  AComponent->fOwner = nullptr;
  // Searched from the back, where DestroyComponents takes its components. The base of a reverse
  // iterator lies one past its element, hence the step by next before the erase.
  auto it = std::find(fComponents.rbegin(), fComponents.rend(), AComponent);
  if (it != fComponents.rend()) fComponents.erase(std::next(it).base());
  if (AComponent->Busy()) --fBusy;
  if (AComponent->fListens < 0) std::erase(fUnclassified, AComponent);
  else if (AComponent->fListens) --fListeners;
  BusyChanged(before);
}

// Owned components learn their class's kind once constructed (not the one
// being inserted: it may still be in its constructor).
void TComponent::Classify(TComponent* except) {
  size_t keep = 0;
  for (TComponent* c : fUnclassified) {
    if (c == except) {
      fUnclassified[keep++] = c;
      continue;
    }
    // Settled once and kept, even when the component changes owner later.
    c->fListens = c->ClassType()->OverridesNotification ? 1 : 0;
    if (c->fListens) ++fListeners;
  }
  fUnclassified.resize(keep);
}

// Both validations come before the component leaves its old owner, so a refusal leaves it where it
// was.
void TComponent::InsertComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->fOwner == this) return;
  AComponent->ValidateContainer(this);
  ValidateRename(AComponent, AnsiString(), AComponent->fName);
  if (AComponent->fOwner) AComponent->fOwner->RemoveComponent(AComponent);
  Insert(AComponent);
  if (fState.Contains(csDesigning)) AComponent->SetDesigning(true);
  Notification(AComponent, opInsert);
}

// The broadcast goes out while the component is still in the list with its owner set, so handlers
// can still find it by name or index; only then is it taken out.
void TComponent::RemoveComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->fOwner != this) return;
  ValidateRename(AComponent, AComponent->fName, AnsiString());
  Notification(AComponent, opRemove);
  Remove(AComponent);
}

// Handles this end only; the callers cut the other end with a second call. Losing the last link
// can make this component idle, which the owner's count must follow.
void TComponent::Unlink(TComponent* AComponent) {
  bool before = Busy();
  if (fFreeNotifies.Erase(AComponent)) BusyChanged(before);
}

void TComponent::AddLink(TComponent* AComponent) {
  bool before = Busy();
  fFreeNotifies.Append(AComponent);
  BusyChanged(before);
}

// ---- TComponent::LinkList ------------------------------------------------------------
namespace {
constexpr size_t kLinearLinks = 16;  // up to this many links a scan beats the index
}

struct TComponent::LinkList::Index {
  std::unordered_map<TComponent*, size_t> slot;
};

TComponent::LinkList::LinkList() = default;
TComponent::LinkList::~LinkList() = default;

std::ptrdiff_t TComponent::LinkList::Find(TComponent* c) const {
  if (!c) return -1;
  if (fIndex) {
    auto it = fIndex->slot.find(c);
    return it == fIndex->slot.end() ? -1 : std::ptrdiff_t(it->second);
  }
  auto it = std::find(fSlots.begin(), fSlots.end(), c);
  return it == fSlots.end() ? -1 : it - fSlots.begin();
}

// The 17th live link builds the index. Without an index Erase leaves no holes, so the slots
// entered here are all live.
void TComponent::LinkList::Append(TComponent* c) {
  fSlots.push_back(c);
  ++fLive;
  if (fIndex) {
    fIndex->slot.emplace(c, fSlots.size() - 1);
  } else if (fLive > kLinearLinks) {
    fIndex = std::make_unique<Index>();
    for (size_t i = 0; i < fSlots.size(); ++i) fIndex->slot.emplace(fSlots[i], i);
  }
}

bool TComponent::LinkList::Erase(TComponent* c) {
  std::ptrdiff_t at = Find(c);
  if (at < 0) return false;
  --fLive;
  if (!fIndex) {  // few links: no holes
    fSlots.erase(fSlots.begin() + at);
    return true;
  }
  fIndex->slot.erase(c);
  // The slot becomes a hole, because closing it would shift the positions the index holds for
  // later links.
  fSlots[size_t(at)] = nullptr;
  while (!fSlots.empty() && !fSlots.back()) fSlots.pop_back();
  // With 30 slots, 15 live links leave 15 holes and nothing happens; with 14 live there are 16
  // holes and the list is compacted.
  if (fSlots.size() - fLive > fLive || fLive <= kLinearLinks / 2) Compact();  // many holes, or few links
  return true;
}

// Closes the holes keeping the order; each hole is moved over once, so the
// cost is spread over the removals that made them.
void TComponent::LinkList::Compact() {
  std::erase(fSlots, nullptr);
  // The index goes at 8 links but comes at 17, so a count that hovers around 16 does not rebuild
  // it over and over.
  if (fLive <= kLinearLinks / 2) {
    fIndex.reset();
    return;
  }
  // Erase has already dropped the dead keys, so only the positions need renewing.
  for (size_t i = 0; i < fSlots.size(); ++i) fIndex->slot[fSlots[i]] = i;
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  // Components of one owner hear of each other through the owner.
  if (!fOwner || AComponent->fOwner != fOwner) {
    // Links are kept at both ends, so looking at this end is enough to avoid a double entry.
    if (!fFreeNotifies.Contains(AComponent)) {
      AddLink(AComponent);
      AComponent->AddLink(this);
      AComponent->fState.Include(csFreeNotification);
    }
  }
  fState.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (!AComponent) return;
  Unlink(AComponent);
  AComponent->Unlink(this);
}

// Passes the call down the ownership tree, entering only children that listen or are busy. On
// opRemove the link to the component is cut first at both ends, even when nothing is owned here.
void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent) RemoveFreeNotification(AComponent);
  if (fComponents.empty()) return;
  TComponent* constructing = Operation == opInsert ? AComponent : nullptr;
  // Must come before the counts are tested, since a listener may still be waiting unclassified.
  if (!fUnclassified.empty()) Classify(constructing);
  if (fListeners == 0 && fBusy == 0) {
    // The short way out must still tell the inserted component itself: its kind is unknown, so
    // fListeners does not include it.
    if (!fUnclassified.empty() && constructing && constructing->fOwner == this)
      constructing->Notification(AComponent, Operation);
    return;
  }
  // Goes by index because a handler may insert or remove components, which would invalidate
  // iterators. A kind of -1 is treated as listening.
  for (size_t i = 0; i < fComponents.size(); ++i) {
    TComponent* c = fComponents[i];
    if (c->fListens != 0 || c->Busy()) c->Notification(AComponent, Operation);
  }
}

void TComponent::Loaded() { fState.Exclude(csLoading); }

void TComponent::SetDesigning(bool value, bool setChildren) {
  if (value) fState.Include(csDesigning);
  else fState.Exclude(csDesigning);
  if (setChildren)
    for (TComponent* c : fComponents) c->SetDesigning(value, true);
}

// Unlike the designing and ancestor states, this one is not passed on to owned components.
void TComponent::SetInline(bool value) {
  if (value) fState.Include(csInline);
  else fState.Exclude(csInline);
}

void TComponent::SetAncestor(bool value) {
  if (value) fState.Include(csAncestor);
  else fState.Exclude(csAncestor);
  for (TComponent* c : fComponents) c->SetAncestor(value);
}

TComponent* TComponent::GetParentComponent() { return nullptr; }
bool TComponent::HasParent() { return false; }
void TComponent::SetParentComponent(TComponent*) {}
void TComponent::GetChildren(const TGetChildProc&, TComponent*) {}
TComponent* TComponent::GetChildOwner() { return nullptr; }
TComponent* TComponent::GetChildParent() { return this; }
void TComponent::SetChildOrder(TComponent*, Integer) {}
// Hands control straight to the filer, so an override can act before and after the data are read
// or written.
void TComponent::ReadState(TReader* Reader) { Reader->ReadData(this); }
void TComponent::WriteState(TWriter* Writer) { Writer->WriteData(this); }

void TComponent::SetSubComponent(bool IsSubComponent) {
  if (IsSubComponent) fStyle.Include(csSubComponent);
  else fStyle.Exclude(csSubComponent);
}
TPersistent* TComponent::GetOwner() { return fOwner; }
AnsiString TComponent::GetNamePath() { return fName; }

// ---- TDataModule -------------------------------------------------------------------------
TR_CLASS_IMPL(TDataModule) {
  c.prop("OldCreateOrder", &T::OldCreateOrder).Default(false);
  c.prop("OnCreate", &T::OnCreate);
  c.prop("OnDestroy", &T::OnDestroy);
}

// The owned components are freed by the TComponent destructor, which runs after this body, so the
// handler can still use them.
TDataModule::~TDataModule() {
  if (OnDestroy) OnDestroy(this);
}

void TDataModule::AfterConstruction() {
  if (OnCreate) OnCreate(this);
}

void TDataModule::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
  (void)Root;
  for (Integer i = 0; i < ComponentCount(); ++i)
    if (!Components(i)->HasParent()) Proc(Components(i));
}

namespace {
// P picks the point and C the coordinate, so one template serves all four values; m is the module
// bound to the proc.
template <TPoint TDataModule::*P, Integer TPoint::*C> void ReadDesignValue(void* m, TReader* r) {
  (static_cast<TDataModule*>(m)->*P).*C = r->ReadInteger();
}
template <TPoint TDataModule::*P, Integer TPoint::*C> void WriteDesignValue(void* m, TWriter* w) {
  w->WriteInteger((static_cast<TDataModule*>(m)->*P).*C);
}
template <TPoint TDataModule::*P, Integer TPoint::*C>
void DefineDesignValue(TDataModule* m, TFiler* Filer, const char* name, bool write) {
  // A value of 0 is reported as having no data. Without write, the property gets an empty writer
  // proc and is there for reading.
  Filer->DefineProperty(name, TReaderProc(&ReadDesignValue<P, C>, m),
                        write ? TWriterProc(&WriteDesignValue<P, C>, m) : TWriterProc(),
                        (m->*P).*C != 0);
}
}  // namespace

void TDataModule::DefineProperties(TFiler* Filer) {
  TComponent::DefineProperties(Filer);
  DefineDesignValue<&TDataModule::DesignOffset, &TPoint::X>(this, Filer, "Left", true);
  DefineDesignValue<&TDataModule::DesignOffset, &TPoint::Y>(this, Filer, "Top", true);
  DefineDesignValue<&TDataModule::DesignSize, &TPoint::Y>(this, Filer, "Height", true);
  DefineDesignValue<&TDataModule::DesignSize, &TPoint::X>(this, Filer, "Width", true);
  // Second names for the fields behind Left and Top: a module read with HorizontalOffset 40 has
  // DesignOffset.X 40 and offers it for writing as Left.
  DefineDesignValue<&TDataModule::DesignOffset, &TPoint::X>(this, Filer, "HorizontalOffset", false);
  DefineDesignValue<&TDataModule::DesignOffset, &TPoint::Y>(this, Filer, "VerticalOffset", false);
}

// ---- collections -----------------------------------------------------------------------------
TR_CLASS_IMPL(TCollectionItem) {}
TR_CLASS_IMPL(TCollection) {}
TR_CLASS_IMPL(TOwnedCollection) {}

// The collection's Notify and Update can run from here, before the derived part of the item is
// constructed, so their overrides must not rely on its members yet.
TCollectionItem::TCollectionItem(TCollection* Collection) { SetCollection(Collection); }
TCollectionItem::~TCollectionItem() {
  if (fCollection) fCollection->RemoveItem(this);
}

// A move takes the item out of the old collection first, and InsertItem then appends it to the new
// one with a new ID.
void TCollectionItem::SetCollection(TCollection* Value) {
  if (fCollection == Value) return;
  if (fCollection) fCollection->RemoveItem(this);
  if (Value) Value->InsertItem(this);
}

Integer TCollectionItem::Index() const {
  return fCollection ? IndexIn(fCollection->fItems, this) : -1;
}

// Without a collection, or at the same place, nothing happens. A real move shifts other items as
// well, so the change is reported for all of them.
void TCollectionItem::SetIndex(Integer Value) {
  Integer cur = Index();
  if (cur < 0 || cur == Value) return;
  fCollection->MoveItem(cur, Value);
  Changed(true);
}

AnsiString TCollectionItem::GetDisplayName() { return ClassName(); }
// Stores nothing here; it only reports this one item as changed.
void TCollectionItem::SetDisplayName(const AnsiString&) { Changed(false); }
TPersistent* TCollectionItem::GetOwner() { return fCollection; }

AnsiString TCollectionItem::GetNamePath() {
  if (!fCollection) return ClassName();
  return Subst("%s[%d]", {fCollection->GetNamePath(), std::to_string(Index())});
}

// Update gets nullptr when all items may have changed, otherwise the one that did. While an update
// is open nothing is sent; the last EndUpdate makes up for it.
void TCollectionItem::Changed(bool AllItems) {
  if (fCollection && fCollection->fUpdateCount == 0) fCollection->Update(AllItems ? nullptr : this);
}

TCollection::TCollection(TClass ItemClass) : fItemClass(ItemClass) {}

TCollection::~TCollection() {
  fUpdateCount = 1;  // no updates while going
  Clear();
}

// The item's constructor puts it in the list through SetCollection, so it must not be appended
// here again.
TCollectionItem* TCollection::Add() {
  TObject* o = fItemClass->CreateInstance(this);
  return static_cast<TCollectionItem*>(o);
}

// The item is appended and then moved, so Index may run up to the old count: with three items,
// Insert(3) finds the new one already in place.
TCollectionItem* TCollection::Insert(Integer Index) {
  TCollectionItem* item = Add();
  item->SetIndex(Index);
  return item;
}

// An override of Notify sees cnDeleting here and then cnExtracting, which RemoveItem sends from
// the item's destructor. Clear frees its items directly, so they give cnExtracting alone.
void TCollection::Delete(Integer Index) {
  TCollectionItem* item = Items(Index);
  Notify(item, cnDeleting);
  item->Free();
}

// Each item takes itself out of the list as it is destroyed, which is what ends the loop. Going
// from the back lets RemoveItem find it at the first step.
void TCollection::Clear() {
  if (fItems.empty()) return;
  terrova::InUpdate(this, [&] {
    while (!fItems.empty()) fItems.back()->Free();
  });
}

void TCollection::SetCapacity(Integer Value) {
  constexpr Integer kMaxItems = 0x7FFFFFFF / 16;  // the lists' limit
  if (Value < Count() || Value > kMaxItems)
    throw EListError(Subst(RtlConsts::SListCapacityError, {std::to_string(Value)}));
  if (Value == Capacity()) return;
  if (Value < Capacity()) {
    // A vector's reserve does not shrink it, so the items are copied to a new one with the smaller
    // capacity and swapped in.
    std::vector<TCollectionItem*> v;
    v.reserve(size_t(Value));
    v.assign(fItems.begin(), fItems.end());
    fItems.swap(v);
  } else {
    fItems.reserve(size_t(Value));
  }
}

TCollectionItem* TCollection::Items(Integer Index) const {
  if (Index < 0 || Index >= Count()) RaiseIndex(Index);
  return fItems[size_t(Index)];
}

TCollectionItem* TCollection::FindItemID(Integer ID) const {
  for (TCollectionItem* item : fItems)
    if (item->fID == ID) return item;
  return nullptr;
}

void TCollection::BeginUpdate() { ++fUpdateCount; }
// Calls nest: after two BeginUpdate calls the first EndUpdate brings the count to 1 and stays
// quiet, the second brings it to 0 and sends one Update.
void TCollection::EndUpdate() {
  --fUpdateCount;
  Changed();
}

void TCollection::Changed() {
  if (fUpdateCount == 0) Update(nullptr);
}

void TCollection::Update(TCollectionItem*) {}
void TCollection::Notify(TCollectionItem*, TCollectionNotification) {}

// The list, the back pointer and the ID are set before Notify, so an override sees a complete
// entry. fNextID only goes up, also over Clear, so the ID of a removed item is not given out
// again.
void TCollection::InsertItem(TCollectionItem* Item) {
  fItems.push_back(Item);
  Item->fCollection = this;
  Item->fID = fNextID++;
  Notify(Item, cnAdded);
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* Item) {
  // Sent first, while the item still has its collection and index.
  Notify(Item, cnExtracting);
  auto it = std::find(fItems.rbegin(), fItems.rend(), Item);
  if (it != fItems.rend()) fItems.erase(std::next(it).base());
  Item->fCollection = nullptr;
  Changed();
}

// NewIndex is the position after the move. CurIndex is not checked and must be valid, as the
// result of Index() in SetIndex is.
void TCollection::MoveItem(Integer CurIndex, Integer NewIndex) {
  if (NewIndex < 0 || NewIndex >= Count()) RaiseIndex(NewIndex);
  TCollectionItem* item = fItems[size_t(CurIndex)];
  fItems.erase(fItems.begin() + CurIndex);
  fItems.insert(fItems.begin() + NewIndex, item);
}

// Items are copied, not shared: each source item is assigned to a new one of this collection's own
// item class, with a new ID.
void TCollection::Assign(TPersistent* Source) {
  auto* src = Cast<TCollection>(Source);
  if (!src) {
    TPersistent::Assign(Source);
    return;
  }
  terrova::InUpdate(this, [&] {
    Clear();
    for (TCollectionItem* item : src->fItems) Add()->Assign(item);
  });
}

// A collection does not store its property's name, so the owner's readable class properties are
// searched for the one whose value is this object.
AnsiString TCollection::PropName() {
  TPersistent* owner = GetOwner();
  if (!owner) return AnsiString();
  for (PPropInfo p : GetPropList(owner, {tkClass}))
    if (p->CanRead() && GetObjectProp(owner, p) == this) return p->Name;
  return AnsiString();
}

// For an owner path Grid1 and a property Columns this gives Grid1.Columns, and the item at 2 adds
// [2] to it. Without an owner, an owner path or a matching property, the class name stands in.
AnsiString TCollection::GetNamePath() {
  AnsiString result = ClassName();
  TPersistent* owner = GetOwner();
  if (!owner) return result;
  AnsiString s = owner->GetNamePath();
  if (s.empty()) return result;
  AnsiString p = PropName();
  if (p.empty()) return result;
  return s + "." + p;
}

// ---- the class registry ------------------------------------------------------------------------
namespace {
struct Registry {
  std::mutex lock;
  std::unordered_map<AnsiString, TClass> byName;  // upper-case names and aliases
};
// Built on the first call, so classes can be registered from static initializers of other files,
// whatever their order.
Registry& TheRegistry() {
  static Registry r;
  return r;
}

void Enter(const AnsiString& name, TClass c) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  // An existing entry is left alone by emplace, so a clash raises without replacing the class
  // already registered.
  auto [it, added] = r.byName.emplace(UpperCase(name), c);
  if (!added && it->second != c) throw EFilerError(Subst(RtlConsts::SDuplicateClass, {name}));
}
}  // namespace

void RegisterClass(TClass c) { Enter(c->Name, c); }

void RegisterClasses(std::initializer_list<TClass> classes) {
  for (TClass c : classes) RegisterClass(c);
}

void RegisterClassAlias(TClass c, const AnsiString& alias) { Enter(alias, c); }

void UnRegisterClass(TClass c) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  // Aliases are separate entries with the same class, so the search goes by value over the whole
  // table.
  std::erase_if(r.byName, [c](const auto& e) { return e.second == c; });
}

TClass GetClass(const AnsiString& name) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.byName.find(UpperCase(name));
  return it == r.byName.end() ? nullptr : it->second;
}

TClass FindClass(const AnsiString& name) {
  TClass c = GetClass(name);
  if (!c) throw EClassNotFound(Subst(RtlConsts::SClassNotFound, {name}));
  return c;
}

// The registry lock is released when the lookup returns, so a constructor run from here may use
// the registry itself without a deadlock.
TObject* terrova::CreateByClassName(const AnsiString& name, TObject* arg) {
  return FindClass(name)->CreateInstance(arg);
}
