/*
 * Keeps an ordered list of items of mixed classes, streams it, and holds two tables keyed by
 * class: descriptive texts with a uniqueness flag, and the kinds that a stream may name. An item
 * enters the list in its constructor and leaves it in its destructor, so Assign and ReadItems
 * append merely by creating an instance with the collection as argument. ReadItems looks class
 * names up in the kind table alone, so a kind must be registered before a stream naming it is
 * read.
 */
#include "STimeEventsCollection.h"

#include <algorithm>
#include <memory>

#include "RtlConsts.h"

TR_CLASS_IMPL(TTimeEventsCollectionItem) { c.prop("Name", &T::Name, &T::SetName); }
TR_CLASS_IMPL(TTimeEventsCollection) {}

namespace {

// A function-local static, so other units can set entries from their static initialisers whatever
// order those run in.
std::vector<std::pair<TClass, TTimeEventClassInfo>>& ClassInfos() {
  static std::vector<std::pair<TClass, TTimeEventClassInfo>> infos;
  return infos;
}

const TTimeEventClassInfo* FindClassInfo(TClass c) {
  // Climbs from the class through its parents, so the nearest entry wins. The pointer leads into
  // the vector and may dangle once SetTimeEventClassInfo appends, so callers use it at once.
  for (; c; c = c->Parent)
    for (const auto& [k, info] : ClassInfos())
      if (k == c) return &info;
  return nullptr;
}

std::unique_ptr<std::vector<TProjectTimeEventRec>>& KindRegistry() {
  static std::unique_ptr<std::vector<TProjectTimeEventRec>> r;
  if (!r) r = std::make_unique<std::vector<TProjectTimeEventRec>>();
  return r;
}

}  // namespace

void SetTimeEventClassInfo(TClass c, const TTimeEventClassInfo& info) {
  for (auto& [k, i] : ClassInfos())
    if (k == c) {
      i = info;
      return;
    }
  ClassInfos().emplace_back(c, info);
}

// ---- items ------------------------------------------------------------------------------------
TTimeEventsCollectionItem::TTimeEventsCollectionItem(TTimeEventsCollection* ACollection) : fCollection(ACollection) {
  // Runs before a derived constructor's body, so the list already holds the item while its derived
  // part is unfinished. From here on Clear frees it.
  if (fCollection) fCollection->fItems.push_back(this);
}

TTimeEventsCollectionItem::~TTimeEventsCollectionItem() {
  if (fCollection) std::erase(fCollection->fItems, this);
}

Integer TTimeEventsCollectionItem::Index() const {
  if (!fCollection) return -1;
  auto& items = fCollection->fItems;
  // The position is not stored, since it shifts whenever an earlier item leaves.
  auto it = std::find(items.begin(), items.end(), this);
  return it == items.end() ? -1 : Integer(it - items.begin());
}

void TTimeEventsCollectionItem::SetName(const AnsiString& value) { fName = value; }

void TTimeEventsCollectionItem::WriteData(TWriter* writer) {
  // ReadData demands this leading 0 and raises on any other value before it changes the name.
  writer->WriteInteger(0);
  writer->WriteString(fName);
}

void TTimeEventsCollectionItem::ReadData(TReader* reader) {
  if (reader->ReadInteger() != 0) throw EAssertionFailed("Assertion failure");
  fName = reader->ReadString();
}

AnsiString TTimeEventsCollectionItem::GetDefaultName(TClass c) {
  const TTimeEventClassInfo* info = FindClassInfo(c);
  // Having no entry on the whole parent chain is an error here, and so in GetDisplayName;
  // GetDescription then answers empty and IsUnique false.
  if (!info) throw EAbstractError(RtlConsts::SAbstractError);
  return info->DefaultName;
}

AnsiString TTimeEventsCollectionItem::GetDisplayName(TClass c) {
  const TTimeEventClassInfo* info = FindClassInfo(c);
  // An empty display name does not send the search further up: the same entry's default name is
  // used.
  return info && !info->DisplayName.empty() ? info->DisplayName : GetDefaultName(c);
}

AnsiString TTimeEventsCollectionItem::GetDescription(TClass c) {
  const TTimeEventClassInfo* info = FindClassInfo(c);
  return info ? info->Description : AnsiString();
}

bool TTimeEventsCollectionItem::IsUnique(TClass c) {
  const TTimeEventClassInfo* info = FindClassInfo(c);
  return info && info->Unique;
}

void TTimeEventsCollectionItem::Assign(TPersistent* source) {
  if (auto* src = Cast<TTimeEventsCollectionItem>(source)) {
    SetName(src->fName);
    return;
  }
  TPersistent::Assign(source);
}

TPersistent* TTimeEventsCollectionItem::GetOwner() { return fCollection; }

AnsiString TTimeEventsCollectionItem::GetNamePath() {
  if (!fCollection) return TPersistent::GetNamePath();
  return Format("%s[%d]", fCollection->GetNamePath(), Index());
}

// ---- the collection ------------------------------------------------------------------------------
TTimeEventsCollection::TTimeEventsCollection(TPersistent* AOwner) : fOwner(AOwner) {}

TTimeEventsCollection::~TTimeEventsCollection() { Clear(); }

TTimeEventsCollectionItem* TTimeEventsCollection::Items(Integer index) const {
  if (index < 0 || index >= Count()) throw EListError(Format(RtlConsts::SListIndexError, index));
  return fItems[size_t(index)];
}

void TTimeEventsCollection::Clear() {
  std::vector<TTimeEventsCollectionItem*> items;
  // The list is emptied first and each item loses its link, because the item's destructor would
  // otherwise erase from the vector while it is being walked.
  items.swap(fItems);
  for (TTimeEventsCollectionItem* item : items) {
    item->fCollection = nullptr;
    item->Free();
  }
}

Integer TTimeEventsCollection::IndexOfName(const AnsiString& name) const {
  for (size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i]->Name() == name) return Integer(i);
  return -1;
}

TClass TTimeEventsCollection::ItemClass() const { return TTimeEventsCollectionItem::StaticClass(); }

bool TTimeEventsCollection::CanAdd(TClass itemClass) const {
  bool unique = TTimeEventsCollectionItem::IsUnique(itemClass);
  for (TTimeEventsCollectionItem* item : fItems) {
    // Uniqueness works in both directions along the class tree. With A unique and B derived from
    // A, a present B blocks a new A here, and a present A blocks a new B in the next test.
    if (unique && item->InheritsFrom(itemClass)) return false;
    if (TTimeEventsCollectionItem::IsUnique(item->ClassType()) && itemClass->InheritsFrom(item->ClassType()))
      return false;
  }
  return true;
}

void TTimeEventsCollection::Assign(TPersistent* source) {
  if (!source) {
    Clear();
    return;
  }
  if (source->ClassType() == ClassType()) {
    auto* src = static_cast<TTimeEventsCollection*>(source);
    // Without this test Clear would free the very items that are to be copied.
    if (src == this) return;
    Clear();
    fItems.reserve(src->fItems.size());
    for (TTimeEventsCollectionItem* s : src->fItems) {
      // The constructor appends the new item, so pushing it here as well would list it twice.
      // Creating from the source item's own class keeps the mix of classes.
      auto* item = static_cast<TTimeEventsCollectionItem*>(s->ClassType()->CreateInstance(this));
      item->Assign(s);
    }
    return;
  }
  TPersistent::Assign(source);
}

AnsiString TTimeEventsCollection::GetNamePath() {
  AnsiString path = ClassName();
  if (fOwner) {
    AnsiString ownerPath = fOwner->GetNamePath();
    if (!ownerPath.empty()) path = ownerPath + ".XCollection";
  }
  return path;
}

void TTimeEventsCollection::WriteItems(TWriter* writer) {
  std::vector<TClass> classes;
  writer->WriteInteger(Count());
  for (TTimeEventsCollectionItem* item : fItems) {
    TClass c = item->ClassType();
    // The index counts distinct classes, not items. Classes A, A, B, B are written as "A", 0, "B",
    // 1: B gets 1 although its first item stands at position 2.
    auto it = std::find(classes.begin(), classes.end(), c);
    if (it == classes.end()) {
      writer->WriteString(item->ClassName());
      classes.push_back(c);
    } else {
      writer->WriteInteger(Integer(it - classes.begin()));
    }
    item->WriteData(writer);
  }
}

void TTimeEventsCollection::ReadItems(TReader* reader) {
  Clear();
  Integer count = reader->ReadInteger();
  std::vector<TClass> classes;
  // Every item takes bytes of the stream, so a false count ends in a read error.
  for (Integer i = 0; i < count; ++i) {
    TClass c;
    // The type of the next value tells a class name from an index. Names must join the table in
    // stream order, or later indexes would pick other classes than WriteItems meant.
    TValueType v = reader->NextValue();
    if (v == vaString || v == vaLString) {
      AnsiString name = reader->ReadString();
      c = FindTimeEventClass(name);
      if (!c) throw EAssertionFailed("Class " + name + " unknown. Add the relevant unit to your \"uses\".");
      classes.push_back(c);
    } else {
      Integer k = reader->ReadInteger();
      if (k < 0 || size_t(k) >= classes.size()) throw EListError(Format(RtlConsts::SListIndexError, k));
      c = classes[size_t(k)];
    }
    // The item is in the list before its data is read, so when ReadData raises, the partly read
    // item stays there too.
    auto* item = static_cast<TTimeEventsCollectionItem*>(c->CreateInstance(this));
    item->ReadData(reader);
  }
}

// ---- the kind registry ----------------------------------------------------------------------------
void RegisterTimeEventClass(const AnsiString& caption, const AnsiString& category, const AnsiString& subCategory,
                            TClass eventClass) {
  if (!eventClass || FindTimeEventClass(eventClass->Name) == eventClass) return;
  // Comes before the table entry, so an exception here leaves no kind listed.
  RegisterClass(eventClass);
  KindRegistry()->push_back({eventClass, caption, category, subCategory, 0});
}

void RegisterTimeEventClasses(const AnsiString& category, std::initializer_list<TTimeEventKind> kinds) {
  for (const TTimeEventKind& k : kinds) RegisterTimeEventClass(k.Caption, category, "", k.EventClass);
}

// This is the live table: a later registration may move its records, so keep no reference to one
// across it.
const std::vector<TProjectTimeEventRec>& GetTimeEventsClasses() { return *KindRegistry(); }

TClass FindTimeEventClass(const AnsiString& className) {
  for (const auto& r : *KindRegistry())
    if (className == r.EventClass->Name) return r.EventClass;
  return nullptr;
}

AnsiString GetTimeEventClassCaption(const AnsiString& className) {
  for (const auto& r : *KindRegistry())
    if (className == r.EventClass->Name) return r.Caption;
  return "No Name?";
}

void InitSTimeEventsCollection() {
  RegisterClasses({TTimeEventsCollection::StaticClass(), TTimeEventsCollectionItem::StaticClass()});
  KindRegistry();
}

// Empties the kind table but keeps it usable; the class texts stay.
void DoneSTimeEventsCollection() { KindRegistry()->clear(); }
