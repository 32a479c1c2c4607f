/*
 * Holds the engine's shared registries and a set of small string, list and stream helpers. Classes
 * are registered with named parameters in one global collection, and verbs are entries of that
 * collection whose parameters hold a name and two procedure addresses. Changes are announced by
 * messages sent to a global list of receivers, which message objects and packaged collections join
 * when built and leave when destroyed. The registries are created on first use and released by
 * DoneQuillSystem.
 */
#include "QuillSystem.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "ClassesComponents.h"
#include "ScopeGuard.h"
#include "SysUtilsOS.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TParamListData) {}
TR_CLASS_IMPL(TObjectParamListItem) {}
TR_CLASS_IMPL(TObjectParamList) {}
TR_CLASS_IMPL(TVerbObject) {}
TR_CLASS_IMPL(TMessageAnswer) {}
TR_CLASS_IMPL(TPackagedCollection) {}
TR_CLASS_IMPL(TPackagedCollectionItem) {}
TR_CLASS_IMPL(TClassItem) {}
TR_CLASS_IMPL(TClassItems) {}

namespace {
std::unique_ptr<TObjectParamList> gClassParams;
std::unique_ptr<TClassItems> gClassItems;
// Holds plain pointers and owns none of them, so a receiver must be removed before it is freed.
std::unique_ptr<std::vector<TMessageReceiver*>> gReceivers;
// Nesting depth of verb updates; while above 0, RegisterVerb does not announce its change.
Integer gVerbUpdate = 0;

constexpr const char* kVerbName = "Verb.Name";
constexpr const char* kVerbGetState = "Verb.GetState";
constexpr const char* kVerbExecute = "Verb.Execute";

bool IsStringType(TVarType t) { return t == varString || t == varOleStr; }

bool ParamMatches(const Variant& stored, const Variant& wanted, Integer flags) {
  const Variant& a = stored.Deref();
  const Variant& b = wanted.Deref();
  // No conversion between kinds: a varString never matches a varOleStr, even with equal text.
  if (VarType(a) != VarType(b)) return false;
  if (IsStringType(VarType(a))) {
    AnsiString x = a.AsString(), y = b.AsString();
    if (flags & cpIgnoreCase) {
      x = UpperCase(x);
      y = UpperCase(y);
    }
    // Works in both directions, so "Edit" matches "EditBox" whichever of the two is stored. An
    // empty text matches any text.
    if (flags & cpContains) return x.find(y) != AnsiString::npos || y.find(x) != AnsiString::npos;
    return x == y;
  }
  try {
    return VarSameValue(a, b);
  } catch (const Exception&) {
    return false;
  }
}

bool ClassMatches(TClass cls, TClass itemClass, Integer mode) {
  if (!cls || !itemClass) return false;
  switch (mode) {
    // fmInherits finds entries registered for cls or one of its ancestors, fmDescends those
    // registered for cls or a descendant. Any other mode wants the same class.
    case fmInherits: return cls->InheritsFrom(itemClass);
    case fmDescends: return itemClass->InheritsFrom(cls);
    default: return cls == itemClass;
  }
}

template <class F> Pointer AsPointer(F f) { return reinterpret_cast<Pointer>(f); }
}  // namespace

// ---- class parameters ----------------------------------------------------------------

TObjectParamListItem::TObjectParamListItem(TCollection* Collection)
    : TCollectionItem(Collection), ParamList(new TStringList()) {
  // Sorted, because Find is used for every lookup of a parameter name.
  ParamList->SetSorted(true);
  ParamList->SetDuplicates(dupIgnore);
}

TObjectParamListItem::~TObjectParamListItem() {
  // The list does not free its objects here, so the parameter data goes first, while the list can
  // still reach it.
  for (Integer i = 0; i < ParamList->Count(); ++i) delete ParamList->GetObject(i);
  delete ParamList;
}

TObjectParamList* ClassParams() {
  if (!gClassParams) gClassParams = std::make_unique<TObjectParamList>();
  return gClassParams.get();
}

Integer CurrentGroup() { return -1; }

// Names beyond the end of values get an empty Variant. The item belongs to the global collection,
// so the caller must not free it.
TObjectParamListItem* RegisterClassParams(TClass cls, const TNames& names, bool enabled, const TValues& values) {
  TObjectParamListItem* item = ClassParams()->Add();
  item->ItemClass = cls;
  item->Enabled = enabled;
  item->Group = CurrentGroup();
  for (size_t i = 0; i < names.size(); ++i) SetClassParam(item, names[i], i < values.size() ? values[i] : Variant());
  return item;
}

void SetClassParam(TObjectParamListItem* item, const AnsiString& name, const Variant& value) {
  Integer i;
  if (item->ParamList->Find(name, i)) {
    // An existing name keeps its data object and only the value changes, so each name has one
    // object to free.
    static_cast<TParamListData*>(item->ParamList->GetObject(i))->Data = value;
    return;
  }
  auto* d = new TParamListData();
  d->Data = value;
  item->ParamList->AddObject(name, d);
}

// A nil item and an unknown name both give Unassigned, so the caller cannot tell them apart.
Variant GetClassParam(TObjectParamListItem* item, const AnsiString& name) {
  Integer i;
  if (!item || !item->ParamList->Find(name, i)) return Unassigned();
  return static_cast<TParamListData*>(item->ParamList->GetObject(i))->Data;
}

// Every name must be present and match. A name without a value fails the item, while an empty name
// list accepts any item.
bool ClassItemMatches(TObjectParamListItem* item, const TNames& names, const TValues& values, Integer flags) {
  for (size_t n = 0; n < names.size(); ++n) {
    Integer at;
    if (n >= values.size() || !item->ParamList->Find(names[n], at) ||
        !ParamMatches(static_cast<TParamListData*>(item->ParamList->GetObject(at))->Data, values[n], flags))
      return false;
  }
  return true;
}

// Without list, the first match in registration order is returned. With list, all matches are
// appended to it and the result is nil even when some were found; disabled items are skipped
// either way.
TObjectParamListItem* FindClassItems(TClass cls, const TNames& names, const TValues& values, Integer mode,
                                     Integer flags, std::vector<TObjectParamListItem*>* list) {
  if (!gClassParams) return nullptr;
  for (Integer i = 0; i < gClassParams->Count(); ++i) {
    TObjectParamListItem* item = gClassParams->Items(i);
    if (!item->Enabled || !ClassMatches(cls, item->ItemClass, mode) || !ClassItemMatches(item, names, values, flags))
      continue;
    if (!list) return item;
    list->push_back(item);
  }
  return nullptr;
}

TObjectParamListItem* FindClassItem(TClass cls, const TNames& names, const TValues& values) {
  return FindClassItems(cls, names, values, fmDescends, cpIgnoreCase);
}

TObjectParamListItem* FindExactClassItem(TClass cls, const TNames& names, const TValues& values) {
  return FindClassItems(cls, names, values, fmSameClass, cpIgnoreCase);
}

// Returns the class of the earliest enabled entry that is cls or descends from it and matches the
// values.
TClass FindRegisteredClass(TClass cls, const TNames& names, const TValues& values) {
  TObjectParamListItem* item = FindClassItem(cls, names, values);
  return item ? item->ItemClass : nullptr;
}

void ForEachClassItem(TClass cls, TClassItemCallback callback, void* context, Integer a, Integer b, void* userData) {
  if (!gClassParams || !callback) return;
  bool stop = false;
  for (Integer i = gClassParams->Count() - 1; i >= 0 && !stop; --i) {
    if (i >= gClassParams->Count()) {
      // The callback may have removed several items. If i is 4 and 2 are left, i becomes 2 and the
      // loop's step brings it to 1, the new last item.
      i = gClassParams->Count();
      continue;
    }
    TObjectParamListItem* item = gClassParams->Items(i);
    if (item->Enabled && item->ItemClass && item->ItemClass->InheritsFrom(cls))
      callback(context, item, a, b, stop, userData);
  }
}

// ---- verbs ----------------------------------------------------------------------------------

TObjectParamListItem* RegisterVerb(const AnsiString& name, TVerbStateProc getState, TVerbExecuteProc execute) {
  // The procedure addresses travel as Int64 Variants, and FindVerb casts them back to the same
  // types; both places must change together.
  TObjectParamListItem* item = RegisterClassParams(
      TVerbObject::StaticClass(), {kVerbName, kVerbGetState, kVerbExecute}, true,
      {Variant(name), Variant(Int64(reinterpret_cast<intptr_t>(AsPointer(getState)))),
       Variant(Int64(reinterpret_cast<intptr_t>(AsPointer(execute))))});
  // Outside an update each registration is announced at once; inside one, EndVerbUpdate announces
  // them together.
  if (gVerbUpdate == 0) VerbsChanged();
  return item;
}

void RegisterVerbs(const TVerbEntry* table, Integer high) {
  BeginVerbUpdate();
  // The guard closes the update even if a registration raises, otherwise gVerbUpdate would stay
  // above 0 and silence later changes. high is the last index, so -1 registers nothing.
  terrova::TScopeGuard end([] { EndVerbUpdate(); });
  for (Integer i = 0; i <= high; ++i) RegisterVerb(table[i].Name, table[i].GetState, table[i].Execute);
}

// Updates nest, and the begin message goes out only for the outermost one.
void BeginVerbUpdate() {
  if (gVerbUpdate == 0) Broadcast(qmVerbUpdateBegin);
  ++gVerbUpdate;
}

void EndVerbUpdate() {
  // An end without a begin is ignored, so the depth cannot fall below 0.
  if (gVerbUpdate <= 0) return;
  if (--gVerbUpdate == 0) {
    Broadcast(qmVerbUpdateEnd);
    VerbsChanged();
  }
}

void VerbsChanged() { Broadcast(qmVerbsChanged); }

// Both procedures are cleared first, so they are nil when the verb is unknown. The name is matched
// without regard to case.
TObjectParamListItem* FindVerb(const AnsiString& name, TVerbStateProc& getState, TVerbExecuteProc& execute) {
  getState = nullptr;
  execute = nullptr;
  TObjectParamListItem* item = FindClassItem(TVerbObject::StaticClass(), {kVerbName}, {Variant(name)});
  if (!item) return nullptr;
  getState = reinterpret_cast<TVerbStateProc>(intptr_t(GetClassParam(item, kVerbGetState).AsInt64()));
  execute = reinterpret_cast<TVerbExecuteProc>(intptr_t(GetClassParam(item, kVerbExecute).AsInt64()));
  return item;
}

// Does nothing for an unknown verb or one without an execute procedure. The state procedure is not
// asked.
void ExecuteVerb(const AnsiString& name) {
  TVerbStateProc state;
  TVerbExecuteProc execute;
  TObjectParamListItem* item = FindVerb(name, state, execute);
  if (item && execute) execute(item);
}

// ---- messages -----------------------------------------------------------------------------

TMessageAnswer::TMessageAnswer() { AddMessageReceiver(this); }
TMessageAnswer::~TMessageAnswer() { RemoveMessageReceiver(this); }

void AddMessageReceiver(TMessageReceiver* receiver) {
  if (!receiver) return;
  if (!gReceivers) gReceivers = std::make_unique<std::vector<TMessageReceiver*>>();
  // Removing an earlier entry first keeps a receiver from being told twice, and moves it to the
  // end, where it is told first.
  std::erase(*gReceivers, receiver);
  gReceivers->push_back(receiver);
}

void RemoveMessageReceiver(TMessageReceiver* receiver) {
  if (gReceivers) std::erase(*gReceivers, receiver);
}

// One message record passes through all receivers, so a Result set by one is seen by the next.
// False means that a receiver answered and stopOnAnswer ended the round; with no receivers the
// result is true.
bool BroadcastMessage(Cardinal msg, intptr_t wParam, intptr_t lParam, bool stopOnAnswer) {
  TEngineMessage m{msg, wParam, lParam, 0};
  if (!gReceivers) return true;
  for (size_t i = gReceivers->size(); i-- > 0;) {
    // A receiver may remove itself or others while it handles the message, so i is brought back to
    // the last remaining entry.
    if (i >= gReceivers->size()) {
      if (gReceivers->empty()) break;
      i = gReceivers->size() - 1;
    }
    (*gReceivers)[i]->Dispatch(m);
    if (stopOnAnswer && m.Result != 0) return false;
  }
  return true;
}

void Broadcast(Cardinal msg) { BroadcastMessage(msg, 0, 0, false); }

void NotifyObjectChanged(TObject* obj) {
  if (obj) BroadcastMessage(qmObjectChanged, reinterpret_cast<intptr_t>(obj), 0, false);
}

// ---- component classes -----------------------------------------------------------------------

TPackagedCollection::TPackagedCollection(TClass ItemClass) : TCollection(ItemClass) { AddMessageReceiver(this); }
TPackagedCollection::~TPackagedCollection() { RemoveMessageReceiver(this); }

void TPackagedCollection::Notify(TCollectionItem* Item, TCollectionNotification Action) {
  inherited::Notify(Item, Action);
  // Only newly added items are stamped with the current group, which Dispatch later compares with
  // the group being released.
  if (Action != cnAdded) return;
  if (auto* p = Cast<TPackagedCollectionItem>(Item)) {
    p->Module = 0;
    p->Group = CurrentGroup();
  }
}

void TPackagedCollection::Dispatch(TEngineMessage& message) {
  if (message.Msg != qmGroupReleased) return;
  // Runs backward so that deleting an item does not shift those still to be visited.
  for (Integer i = Count() - 1; i >= 0; --i) {
    auto* p = Cast<TPackagedCollectionItem>(TCollection::Items(i));
    if (p && p->Group == message.WParam) Delete(i);
  }
}

TClassItem* TClassItems::Find(TClass cls) const {
  for (Integer i = 0; i < Count(); ++i)
    if (Items(i)->ItemClass == cls) return Items(i);
  return nullptr;
}

TClassItem* TClassItems::Add(TClass cls) {
  auto* item = static_cast<TClassItem*>(TCollection::Add());
  item->ItemClass = cls;
  return item;
}

TClassItems* ClassItems() {
  if (!gClassItems) gClassItems = std::make_unique<TClassItems>();
  return gClassItems.get();
}

// Keeps one item for each class and adds flag to those already set, so registering a class again
// in another way loses nothing.
TClassItem* AddClassItem(TClass cls, Integer flag) {
  TClassItem* item = ClassItems()->Find(cls);
  if (!item) item = ClassItems()->Add(cls);
  item->Flags |= flag;
  return item;
}

void EngineRegisterComponents(const AnsiString& page, const std::vector<TClass>& classes) {
  for (TClass c : classes) {
    RegisterClass(c);
    TClassItem* item = AddClassItem(c, cfPalette);
    // The first page named for a class stays; later registrations do not move it.
    if (item->PageName.empty()) item->PageName = page;
  }
  // Sent once after the whole list, when every class already has its item.
  Broadcast(qmClassesRegistered);
}

void EngineRegisterNoIcon(const std::vector<TClass>& classes) {
  for (TClass c : classes) {
    RegisterClass(c);
    AddClassItem(c, cfNoIcon);
  }
  Broadcast(qmClassesRegistered);
}

void EngineRegisterNonActiveX(const std::vector<TClass>& classes) {
  for (TClass c : classes) {
    RegisterClass(c);
    AddClassItem(c, cfNotForActiveX);
  }
  Broadcast(qmClassesRegistered);
}

// ---- shared routines ---------------------------------------------------------------------

void ReadShortStr(const char*& p, const char* end, AnsiString& s) {
  if (p >= end) throw EReadError("Stream read error");
  size_t n = static_cast<unsigned char>(*p);
  // The length byte is checked against what is left before anything is copied, and p moves only on
  // success. The bytes 3, a, b, c give "abc" and advance p by 4.
  if (size_t(end - p - 1) < n) throw EReadError("Stream read error");
  s.assign(p + 1, n);
  p += n + 1;
}

void AppendStr(AnsiString& s, const AnsiString& t) { s += t; }

AnsiString RemoveChars(const AnsiString& chars, const AnsiString& s, bool caseSensitive) {
  std::vector<bool> set(256, false);
  // Unsigned, so bytes from 128 up index the table correctly.
  for (unsigned char c : chars) {
    set[c] = true;
    if (!caseSensitive) {
      set[static_cast<unsigned char>(AnsiUpCase(char(c)))] = true;
      set[static_cast<unsigned char>(AnsiLoCase(char(c)))] = true;
    }
  }
  return RemoveCharSet(set, s);
}

// Characters beyond the end of a shorter set are kept.
AnsiString RemoveCharSet(const std::vector<bool>& set, const AnsiString& s) {
  AnsiString r;
  for (unsigned char c : s)
    if (c >= set.size() || !set[c]) r += char(c);
  return r;
}

void LoadStrings(TStrings* list, const char* const* items, Integer high) {
  list->BeginUpdate();
  // Ends the update even if adding a string raises.
  terrova::TScopeGuard end([list] { list->EndUpdate(); });
  list->Clear();
  for (Integer i = 0; i <= high; ++i) list->Add(items[i]);
}

// The result is false only when proc cleared its flag, so an empty or nil list gives true. proc
// may remove items, as in ForEachClassItem.
bool ForEachBackward(TList* list, TForEachProc proc, void* context) {
  bool cont = true;
  if (!list || !proc) return cont;
  for (Integer i = list->Count() - 1; i >= 0 && cont; --i) {
    if (i >= list->Count()) {
      i = list->Count();
      continue;
    }
    proc(context, list->Get(i), i, cont);
  }
  return cont;
}

// Needs at least one value, since values[0] is read before high is looked at.
Integer MaxOfInts(const Integer* values, Integer high) {
  Integer m = values[0];
  for (Integer i = 1; i <= high; ++i) m = std::max(m, values[i]);
  return m;
}

void CallProc(void* arg, void (*proc)(void*)) {
  if (proc) proc(arg);
}

AnsiString BackupFileName(const AnsiString& fileName) {
  AnsiString ext = ExtractFileExt(fileName);
  AnsiString base = fileName.substr(0, fileName.size() - ext.size());
  if (ext.empty()) return base + ".~";
  // The new extension is cut to four characters: "a.txt" becomes "a.~tx" and "a.c" becomes "a.~c".
  return base + (".~" + ext.substr(1)).substr(0, 4);
}

AnsiString Spaces(Integer n) { return AnsiString(size_t(std::max(n, 0)), ' '); }

TStringList* NewSortedStringList() {
  auto* l = new TStringList();
  l->SetSorted(true);
  return l;
}

void FreeStringsObjects(TStrings* list) {
  if (!list) return;
  for (Integer i = list->Count() - 1; i >= 0; --i) {
    delete list->GetObject(i);
    // Cleared so that the list, which lives on, does not keep a pointer to a freed object.
    list->PutObject(i, nullptr);
  }
}

void FreeStringsAndObjects(TStrings*& list) {
  if (!list) return;
  FreeStringsObjects(list);
  delete list;
  list = nullptr;
}

void AppendList(TList* src, TList* dst) {
  // Appending a list to itself would never end, because Count would grow with every Add.
  if (src == dst) return;
  dst->SetCapacity(std::max(dst->Capacity(), src->Count() + dst->Count()));
  for (Integer i = 0; i < src->Count(); ++i) dst->Add(src->Get(i));
}

void WriteShortStr(TStream* stream, const AnsiString& s) {
  // The length has one byte, so a text of 300 characters is cut to 255.
  uint8_t n = uint8_t(std::min<size_t>(s.size(), 255));
  stream->WriteBuffer(&n, 1);
  stream->WriteBuffer(s.data(), n);
}

void WriteInt32(TStream* stream, Integer v) {
  // Lowest byte first whatever the machine's own order: 0x12345678 is written as 78 56 34 12.
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(Cardinal(v) >> 24)};
  stream->WriteBuffer(b, 4);
}

void WriteInt16(TStream* stream, SmallInt v) {
  uint8_t b[2] = {uint8_t(v), uint8_t(uint16_t(v) >> 8)};
  stream->WriteBuffer(b, 2);
}

AnsiString ComponentNamePath(TPersistent* component) { return component ? component->GetNamePath() : AnsiString(); }

// On success without peekOnly the stream stands at the resource's data. In every other case it
// returns to where it began, so a caller can go on reading a stream that has no header.
bool SkipResHeader(TStream* stream, bool peekOnly) {
  const Int64 start = stream->GetPosition();
  uint8_t head[3];
  bool ok = stream->Read(head, 3) == 3 && head[0] == 0xFF && head[1] == 10 && head[2] == 0;
  if (ok && !peekOnly) {
    // the zero-ended name, 2 bytes of flags, 4 bytes of size
    uint8_t c = 1;
    while (c != 0)
      if (stream->Read(&c, 1) != 1) {
        // The name ran into the end of the stream, so this is no complete header.
        ok = false;
        break;
      }
    uint8_t rest[6];
    if (ok && stream->Read(rest, 6) != 6) ok = false;
    if (ok) return true;
  }
  stream->SetPosition(start);
  return ok;
}

// Nil when the address lies in no loaded module that dladdr knows.
void* ModuleBaseOf(const void* address) {
  Dl_info info;
  if (!address || !dladdr(address, &info)) return nullptr;
  return info.dli_fbase;
}

AnsiString ResourceTypeName(intptr_t resType, const AnsiString& name) {
  static const char* const kNames[] = {"",        "CURSOR",       "BITMAP",   "ICON",        "MENU",
                                       "DIALOG",  "STRING",       "FONTDIR",  "FONT",        "ACCELERATOR",
                                       "RCDATA",  "MESSAGETABLE", "GROUP_CURSOR", "",        "GROUP_ICON",
                                       "",        "VERSION",      "DLGINCLUDE",   "",        "PLUGPLAY",
                                       "VXD",     "ANICURSOR",    "ANIICON"};
  // The bounds match the table's last index. Its gaps, such as 13 and 15, give an empty text,
  // while numbers outside the range give name.
  if (resType >= 1 && resType <= 22) return kNames[resType];
  return name;
}

void CallRegistrationProc(void (*proc)()) {
  if (proc) proc();
}

void CallRegistrationProcIfEnabled(void (*proc)()) { CallRegistrationProc(proc); }

// Only the last extension goes: "b.tar.gz" gives "b.tar".
AnsiString FileNameNoExt(const AnsiString& path) {
  AnsiString name = ExtractFileName(path);
  return name.substr(0, name.size() - ExtractFileExt(name).size());
}

// index is 1-based, and oldText supplies only the length to remove; it is not compared with s.
// With "abcd", index 2, a two-character oldText and "Z", the result is "aZd". An index just past
// the end appends.
void ReplaceAt(AnsiString& s, Integer index, const AnsiString& oldText, const AnsiString& newText) {
  if (index < 1 || size_t(index) > s.size() + 1) return;
  s.erase(size_t(index - 1), oldText.size());
  s.insert(size_t(index - 1), newText);
}

AnsiString Dequote(const AnsiString& s, char quote) {
  if (s.size() < 2) return s;
  AnsiString body = s;
  // The outer quotes go only as a pair. Doubled quotes inside are reduced to one in either case,
  // so 'it''s' becomes it's.
  if (s.front() == quote && s.back() == quote) body = s.substr(1, s.size() - 2);
  AnsiString r;
  for (size_t i = 0; i < body.size(); ++i) {
    r += body[i];
    if (body[i] == quote && i + 1 < body.size() && body[i + 1] == quote) ++i;
  }
  return r;
}

// Compares without regard to case; high is the last index, so -1 means an empty list.
bool StrInList(const AnsiString& s, const char* const* items, Integer high) {
  for (Integer i = 0; i <= high; ++i)
    if (AnsiSameText(s, items[i])) return true;
  return false;
}

void InitQuillSystem() {}

void DoneQuillSystem() {
  // The collections go before gReceivers, because a packaged collection takes itself off that list
  // when destroyed. RemoveMessageReceiver also accepts a list that is already gone, for receivers
  // that live longer.
  gClassItems.reset();
  gClassParams.reset();
  gReceivers.reset();
  gVerbUpdate = 0;
  DoneQuillRegistry();
}
