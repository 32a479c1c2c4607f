/*
 * Models the open documents of an editor-like application: containers hold them by reference
 * count, and registered opener and saver classes load and store them. Menu verbs call the
 * application desktop, which opens, saves and closes its children and hands editing commands down
 * to the active one. AddTo takes a reference and RemoveFrom drops it, freeing the document at
 * zero. Joins, renames and changes travel as broadcast messages, by which projects keep their item
 * lists current and the desktop its caption. The document host, the application desktop and the
 * pending creation arguments are state shared by the whole unit.
 */
#include "QuillApp.h"

#include <algorithm>
#include <cerrno>

#include "ClassesFiler.h"
#include "DialogService.h"
#include "QuillRegistry.h"
#include "ScopeGuard.h"
#include "QuillSystemComponents.h"
#include "SysUtilsOS.h"

TR_CLASS_IMPL(TSkipException) {}
TR_CLASS_IMPL(_TIDEObject) {}
TR_CLASS_IMPL(TIDEObject) {}
TR_CLASS_IMPL(TRecentInfo) { c.prop("InfoKind", &T::InfoKind).Default(rkFile); }
TR_CLASS_IMPL(TRecentInfos) {}
TR_CLASS_IMPL(TIDEProjectItem) {
  // A value equal to the Default is left out when the item is written, so a new item must start
  // out with that same value.
  c.prop("ObjectOpened", &T::ObjectOpened, &T::SetObjectOpened).Default(false);
  c.prop("ObjectProps", &T::ObjectProps, &T::SetObjectProps);
}
TR_CLASS_IMPL(TIDEProjectItems) {}
TR_CLASS_IMPL(TCompoundIDEObject) {}
TR_CLASS_IMPL(TCustomIDEProject) { c.prop("ProjectItems", &T::ProjectItems, &T::SetProjectItems); }
TR_CLASS_IMPL(TIDEProject) {}
TR_CLASS_IMPL(TIDEWorkSpace) {}
TR_CLASS_IMPL(TIDEDesktop) {
  c.prop("MainFormCaption", &T::MainFormCaption, &T::SetMainFormCaption);
  c.prop("ProjectInCaption", &T::ProjectInCaption, &T::SetProjectInCaption).Default(false);
  c.prop("Version", &T::Version).Stored(false);
}
TR_CLASS_IMPL(TSaveObject) {}
TR_CLASS_IMPL(TSaveWithBackup) {}
TR_CLASS_IMPL(TSaveProjectObject) {}
TR_CLASS_IMPL(TOpenObject) {}
TR_CLASS_IMPL(TCustomOpenIDEObject) {}
TR_CLASS_IMPL(TOpenIDEObject) {}
TR_CLASS_IMPL(TOpenProjectObject) {}
TR_CLASS_IMPL(TOpenWorkSpaceObject) {}
TR_CLASS_IMPL(TResMessageAnswer) {}

namespace {

// The Register functions below store parameters under these keys, and the filter and class lookups
// read them back, so both sides must go through the same constants.
constexpr const char* kOpenExtension = "Open.Extension";
constexpr const char* kOpenDescription = "Open.Description";
constexpr const char* kSaveClass = "Save.IDEObjectClass";
constexpr const char* kSaveExtension = "Save.Extension";
constexpr const char* kSaveDescription = "Save.Description";
constexpr const char* kNewItem = "NewDialogItem";

// Stands in while gHost is nil, so that DocumentHost() can return a reference at any time.
TDocumentHost gNoHost;
TDocumentHost* gHost = nullptr;
TIDEDesktop* gAppDesktop = nullptr;
bool gOwnAppDesktop = false;  // made on request: freed at the end
TResMessageAnswer* gResAnswer = nullptr;

// The names a creation hands to AfterConstruction (CreateNew, CreateFromFile).
struct TCreateArgs {
  AnsiString FileName, FilerID;
  bool FromFile = false;
};
// Points at a local of the creating function for the length of one CreateInstance call.
// AfterConstruction takes it and clears it at once, so a document made from within Init does not
// inherit the outer document's names. It is kept per thread, so creations on two threads cannot
// mix.
thread_local const TCreateArgs* gCreateArgs = nullptr;

// The platform's filter text: the entries joined with "|".
AnsiString JoinFilters(TStrings& filters) {
  AnsiString text;
  // Each entry from FilterEntry is already a description and its patterns with a bar between them,
  // so one more bar keeps the alternation: "A (*.a)|*.a|B (*.b)|*.b".
  for (Integer i = 0; i < filters.Count(); ++i) text += (i ? "|" : "") + filters[i];
  return text;
}

// Classes ride in the objects of filter lists (which never own them).
TObject* ClassAsObject(TClass cls) { return reinterpret_cast<TObject*>(const_cast<TMetaClass*>(cls)); }
// The pointer is a class in disguise: cast it back before use and call nothing on it as an object.
TClass ObjectAsClass(TObject* o) { return reinterpret_cast<TClass>(o); }

// The class travels as the integer value of its pointer, which means something only within the
// running process.
Variant ClassValue(TClass cls) { return Variant(Int64(reinterpret_cast<intptr_t>(cls))); }
// A parameter that was never set comes out as nil, and GetSaveFilters skips such an item.
TClass ValueClass(const Variant& v) {
  if (VarType(v) == varEmpty) return nullptr;
  return reinterpret_cast<TClass>(intptr_t(v.AsInt64()));
}

// Commands and opens announce the verb states once, at their end.
struct TVerbUpdate {
  // The scopes nest: each open started by OpenDialogOpen makes its own inside the outer one.
  // Ending in the destructor keeps the pairs matched when a command raises.
  TVerbUpdate() { BeginVerbUpdate(); }
  ~TVerbUpdate() { EndVerbUpdate(); }
  // A copy would end the update a second time for a single begin.
  TVerbUpdate(const TVerbUpdate&) = delete;
  TVerbUpdate& operator=(const TVerbUpdate&) = delete;
};

// Also true for a workspace, which is built on the project class; where the two must be told
// apart, IsWorkSpace has to be tested as well.
bool IsProject(TIDEObject* o) { return o && o->Is<TCustomIDEProject>(); }
bool IsWorkSpace(TIDEObject* o) { return o && o->Is<TIDEWorkSpace>(); }

// The message parameter must be 0 or the address of a live object. The checked cast turns objects
// of other kinds into nil, so receivers can ignore them.
TIDEObject* AsDocument(intptr_t p) {
  auto* o = reinterpret_cast<TObject*>(p);
  return o ? dynamic_cast<TIDEObject*>(o) : nullptr;
}

// The extensions of a comma list, sorted, each once.
std::vector<AnsiString> SplitExtensions(const AnsiString& list) {
  std::vector<AnsiString> exts;
  size_t i = 0;
  // The bound is inclusive, so the piece after the last comma is looked at too; it may be empty.
  // ",iws,.ipr,,ipr," gives "ipr" and "iws": empty pieces and leading dots go, and the repeated
  // entry is dropped below.
  while (i <= list.size()) {
    size_t j = list.find(',', i);
    if (j == AnsiString::npos) j = list.size();
    AnsiString e = Trim(list.substr(i, j - i));
    while (!e.empty() && e[0] == '.') e.erase(0, 1);
    if (!e.empty()) exts.push_back(e);
    i = j + 1;
  }
  // Removing duplicates compares neighbours only, so the sort must come first, and both steps must
  // ignore case in the same way.
  std::sort(exts.begin(), exts.end(), [](const AnsiString& a, const AnsiString& b) { return CompareText(a, b) < 0; });
  exts.erase(std::unique(exts.begin(), exts.end(), [](const AnsiString& a, const AnsiString& b) { return SameText(a, b); }),
             exts.end());
  return exts;
}

// "ipr" and "iws" give "*.ipr;*.iws"; an empty list gives an empty text.
AnsiString Patterns(const std::vector<AnsiString>& exts) {
  AnsiString p;
  for (const auto& e : exts) p += (p.empty() ? "*." : ";*.") + e;
  return p;
}

// The walk goes by index over the live registration list, so f must not register or remove
// classes.
template <class F> void ForEachEnabledItem(TClass family, F f) {
  TObjectParamList* params = ClassParams();
  for (Integer i = 0; i < params->Count(); ++i) {
    TObjectParamListItem* item = params->Items(i);
    if (item->Enabled && item->ItemClass && item->ItemClass->InheritsFrom(family)) f(item);
  }
}

// A missing or unfit class raises here, because a save that silently did nothing would look like a
// success. The caller owns the result.
TSaveObject* CreateSaver(TClass cls, TIDEObject* obj) {
  if (!cls || !cls->InheritsFrom(TSaveObject::StaticClass())) throw Exception(SCantSaveObject);
  return static_cast<TSaveObject*>(cls->CreateInstance(obj));
}

// Unlike CreateSaver this answers nil for an unfit class, which OpenObjectEx treats as nothing
// opened. The caller owns the result.
TOpenObject* CreateOpener(TClass cls, TCompoundIDEObject* desktop) {
  if (!cls || !cls->InheritsFrom(TOpenObject::StaticClass())) return nullptr;
  return static_cast<TOpenObject*>(cls->CreateInstance(desktop));
}

// Newest first: the children that are not projects, then the projects, each while f agrees.
template <class F> bool ForChildrenNewestFirst(const std::vector<TIDEObject*>& children, F f) {
  // f may ask the user or save, and the code that runs then can change the child list, so the walk
  // uses a copy. The children themselves must stay alive until it ends.
  const std::vector<TIDEObject*> copy = children;
  // Children {doc1, project, doc2} are visited as doc2, doc1, project. Projects must come last:
  // saving a document under a new name changes the items of the projects that list it and marks
  // them modified, and they are then saved with the new name.
  for (bool projects : {false, true})
    for (size_t i = copy.size(); i-- > 0;)
      if (IsProject(copy[i]) == projects && !f(copy[i])) return false;
  return true;
}

}  // namespace

TDocumentHost& DocumentHost() { return gHost ? *gHost : gNoHost; }

// Returns the host in force until now, never nil, so a caller can put it back later. Passing nil
// returns to the default host.
TDocumentHost* SetDocumentHost(TDocumentHost* host) {
  TDocumentHost* old = gHost ? gHost : &gNoHost;
  gHost = host;
  return old;
}

// ---- TIDEObject ------------------------------------------------------------------------------

TIDEObject::TIDEObject(TComponent* AOwner) : _TIDEObject(AOwner) {}

TIDEObject::~TIDEObject() {
  // Only an object whose Init has run is registered as a receiver. It leaves the receivers before
  // the notice goes out, so the notice cannot come back to a half-destroyed object.
  if (fInitDone) {
    RemoveMessageReceiver(this);
    NotifyObjectChanged(this);
  }
}

// Init runs here and not in a constructor, so that the overrides of derived classes take part. An
// object made without creation arguments gets empty names and is announced at once; one made by
// CreateNew gets its names first; one made by CreateFromFile is announced only by that function,
// after loading.
void TIDEObject::AfterConstruction() {
  inherited::AfterConstruction();
  const TCreateArgs* args = gCreateArgs;
  // Cleared before Init runs, since Init may create further documents, as the desktop does with
  // its workspace.
  gCreateArgs = nullptr;
  if (!args) {
    Init(AnsiString(), AnsiString());
    Opened();
    return;
  }
  Init(args->FileName, args->FilerID);
  if (!args->FromFile) Opened();
}

TIDEObject* TIDEObject::CreateNew(TClass cls, const AnsiString& fileName, const AnsiString& filerID) {
  if (!cls || !cls->InheritsFrom(TIDEObject::StaticClass())) throw EInvalidCast("Not a document class");
  TCreateArgs args{fileName, filerID, false};
  gCreateArgs = &args;
  // If construction raises before AfterConstruction takes the arguments, the pointer would be left
  // aimed at a dead local and the next creation would read it.
  terrova::TScopeGuard clearArgs([] { gCreateArgs = nullptr; });
  return static_cast<TIDEObject*>(cls->CreateInstance(nullptr));
}

// Creates the object with its names, loads it and only then announces it. The names must be there
// before the load, because a project resolves its relative item names against its own file name.
// The caller gets an object with no reference yet and must add it to a container or free it.
TIDEObject* TIDEObject::CreateFromFile(TClass cls, const AnsiString& fileName, const AnsiString& filerID) {
  if (!cls || !cls->InheritsFrom(TIDEObject::StaticClass())) throw EInvalidCast("Not a document class");
  TCreateArgs args{fileName, filerID, true};
  gCreateArgs = &args;
  TIDEObject* obj;
  {
    terrova::TScopeGuard clearArgs([] { gCreateArgs = nullptr; });
    obj = static_cast<TIDEObject*>(cls->CreateInstance(nullptr));
  }
  // From here a failed open or read frees the half-loaded object before the exception goes on.
  terrova::TScopeGuard freeOnFailure([obj] { obj->Free(); });
  obj->Named = true;
  std::unique_ptr<TStream> s(OpenFilerStream(filerID, fileName, QuillReadMode));
  obj->LoadFromStream(s.get());
  // Loading sets properties, and that can mark the object modified: a project's item list does so
  // on each update. A fresh load must count as unchanged unless the object asks to keep the mark.
  if (!obj->KeepsModifiedOnLoad()) obj->ClearModified();
  obj->Opened();
  freeOnFailure.Dismiss();
  return obj;
}

void TIDEObject::SetFileName(const AnsiString& name) {
  if (name != fFileName) fFileName = name;
}

void TIDEObject::SetFilerID(const AnsiString& id) {
  if (id != fFilerID) fFilerID = id;
}

// An override must call this version. The names are in place before the object can receive
// messages, and fInitDone tells the destructor that there is a registration to undo.
void TIDEObject::Init(const AnsiString& fileName, const AnsiString& filerID) {
  RegisterClassOnce(ClassType());
  SetFileName(fileName);
  SetFilerID(filerID);
  AddMessageReceiver(this);
  fInitDone = true;
}

// "project.ipr" gives "ipr"; a name without an extension gives an empty text.
AnsiString TIDEObject::GetExtension() {
  AnsiString e = ExtractFileExt(fFileName);
  e.erase(std::remove(e.begin(), e.end(), '.'), e.end());
  return e;
}

void TIDEObject::Opened() {
  // Reads the pointer directly, because Desktop() would create a desktop as a side effect. With no
  // desktop or no handler the event is dropped.
  TIDEDesktop* d = gAppDesktop;
  if (d && d->OnObjectOpened) d->OnObjectOpened(d, reinterpret_cast<intptr_t>(this));
}

void TIDEObject::ClearModifiedOf(TIDEObject* obj) {
  if (obj) obj->ClearModified();
}

// Takes one reference for each container. Adding to a container that already holds the object does
// nothing, so one RemoveFrom per container keeps the count right.
void TIDEObject::AddTo(TCompoundIDEObject* compound) {
  if (!compound || compound == this || compound->Holds(this)) return;
  compound->AddChild(this);
  ++RefCount;
  // Projects answer this message: one that lists the document but has it noted as closed becomes
  // modified.
  if (!IsWorkSpace(this))
    BroadcastMessage(qmDocJoined, reinterpret_cast<intptr_t>(this), reinterpret_cast<intptr_t>(compound), false);
}

void TIDEObject::RemoveFrom(TCompoundIDEObject* compound) {
  if (!compound || !compound->Holds(this)) return;
  // Bit 1 of the open options keeps a document out of the recent list. The entry is made before
  // the removal, since the object may be gone by the end of the method.
  if (!(GetOpenOptions() & 1)) {
    compound->RecentInfos()->Add(this);
    compound->UpdateRecentMenus();
  }
  compound->RemoveChild(this);
  // This may destroy the object, so nothing after it may touch a member, and the caller must treat
  // its pointer as dead unless it holds a reference elsewhere.
  if (--RefCount <= 0) Free();
}

// Writes the content but leaves the document's name and saver as they are, which is why an export
// uses it. The saver class is the given one, else the remembered one, else the default of the
// document's class. False means an empty name; other failures raise.
bool TIDEObject::SaveToFile(const AnsiString& fileName, const AnsiString& filerID, TClass saveClass) {
  if (fileName.empty()) return false;
  TClass cls = saveClass ? saveClass : SaveClass ? SaveClass : GetDefaultSaveClass();
  std::unique_ptr<TSaveObject> saver(CreateSaver(cls, this));
  saver->Save(fileName, filerID);
  return true;
}

// Saves and then adopts the new name, filer and saver. The order matters: the old names are kept
// before they are overwritten, and the broadcast comes last. A project that lists "a.txt" finds
// its entry by OldFileName after a save as "b.txt" and writes the new name into it.
bool TIDEObject::SaveTo(const AnsiString& fileName, const AnsiString& filerID, TClass saveClass) {
  TClass cls = saveClass ? saveClass : SaveClass ? SaveClass : GetDefaultSaveClass();
  if (!SaveToFile(fileName, filerID, cls)) return false;
  ClearModified();
  OldFileName = fFileName;
  OldFilerID = fFilerID;
  SetFileName(fileName);
  SetFilerID(filerID);
  SaveClass = cls;
  Named = true;
  BroadcastMessage(qmDocSavedAs, reinterpret_cast<intptr_t>(this), 0, false);
  return true;
}

// ---- lists ------------------------------------------------------------------------------------

TIDEObjectListItem* TRecentInfos::Add(TIDEObject* obj) {
  // A document without a file of its own cannot be opened again from a list, so it gets no entry.
  if (!obj || !obj->Named) return nullptr;
  auto* info = static_cast<TRecentInfo*>(TIDEObjectList::Add(obj));
  info->InfoKind = IsWorkSpace(obj) ? rkWorkSpace : IsProject(obj) ? rkProject : rkFile;
  auto* owner = dynamic_cast<TCompoundIDEObject*>(OwnerComponent());
  const Integer keep = (owner ? owner->MaxRecentItems() : 20) - 1;
  while (Count() > std::max(keep, 0)) Delete(0);
  return info;
}

void TIDEProjectItem::SetObjectOpened(bool value) {
  // Only a real change goes on to Change, so refreshing an unchanged state before a save leaves
  // the project's Modified mark alone.
  if (terrova::StoreIfChanged(fObjectOpened, value)) Change();
}

void TIDEProjectItem::SetObjectProps(const AnsiString& value) {
  if (terrova::StoreIfChanged(fObjectProps, value)) Change();
}

void TIDEProjectItems::Update(TCollectionItem* Item) {
  inherited::Update(Item);
  // The owner need not be a project: a container also keeps its pending items in such a list and
  // has no such mark to set.
  if (auto* p = dynamic_cast<TCustomIDEProject*>(OwnerComponent())) p->Modified = true;
}

void TIDEProjectItems::Notify(TCollectionItem* Item, TCollectionNotification Action) {
  inherited::Notify(Item, Action);
  // Sent while the item is still whole, so that whoever keeps a pointer to it can let go.
  if (Action == cnDeleting) NotifyObjectChanged(Item);
}

// ---- TCompoundIDEObject ------------------------------------------------------------------------

TCompoundIDEObject::TCompoundIDEObject(TComponent* AOwner)
    : TIDEObject(AOwner), fRecentInfos(new TRecentInfos(this)), fPendingItems(new TIDEProjectItems(this)) {}

TCompoundIDEObject::~TCompoundIDEObject() { RemoveAllChildren(); }

// Drops the references without making recent entries, unlike RemoveFrom. Each child leaves the
// list before it can be freed. The loop asks for the last child anew each time, because a freed
// project can take its documents out of the same list.
void TCompoundIDEObject::RemoveAllChildren() {
  while (!fChildren.empty()) {
    TIDEObject* c = fChildren.back();
    RemoveChild(c);
    if (--c->RefCount <= 0) c->Free();
  }
}

bool TCompoundIDEObject::Holds(TIDEObject* obj) const {
  return std::find(fChildren.begin(), fChildren.end(), obj) != fChildren.end();
}

// Does the list work only; the reference is counted by AddTo.
void TCompoundIDEObject::AddChild(TIDEObject* obj) {
  fChildren.push_back(obj);
  // If the child is freed by other code, Notification hears of it and removes the pointer.
  FreeNotification(obj);
  // A file is either open or in the recent list: its entry goes here and comes back when
  // RemoveFrom lets the document go.
  if (fRecentInfos->IndexOfFile(obj->FileName(), obj->FilerID()) >= 0) {
    fRecentInfos->RemoveFile(obj->FileName(), obj->FilerID());
    UpdateRecentMenus();
  }
  if (OnChildrenChanged) OnChildrenChanged(this, 0);
}

// Leaves the reference count to the caller. The child is out of the list before the current
// project is cleared, so receivers of that broadcast no longer find it here.
bool TCompoundIDEObject::RemoveChild(TIDEObject* obj) {
  auto it = std::find(fChildren.begin(), fChildren.end(), obj);
  if (it == fChildren.end()) return false;
  fChildren.erase(it);
  RemoveFreeNotification(obj);
  if (fCurrentProject == obj) SetCurrentProject(nullptr);
  if (OnChildrenChanged) OnChildrenChanged(this, 0);
  return true;
}

// Handles a child that dies without RemoveFrom: the pointer is dropped and no reference is counted
// down. The comparison is made on component pointers, since the dying object must no longer be
// cast to its derived class.
void TCompoundIDEObject::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  auto it = std::find(fChildren.begin(), fChildren.end(), AComponent);
  if (it == fChildren.end()) return;
  fChildren.erase(it);
  if (static_cast<TComponent*>(fCurrentProject) == AComponent) SetCurrentProject(nullptr);
}

// The filer must match exactly, the file name in any case. A child that is marked Closed but still
// in the list is found too, and OpenObjectEx brings it back to life that way.
TIDEObject* TCompoundIDEObject::FindChild(const AnsiString& fileName, const AnsiString& filerID) {
  for (TIDEObject* c : fChildren)
    if (c->FilerID() == filerID && AnsiSameText(c->FileName(), fileName)) return c;
  return nullptr;
}

TCustomIDEProject* TCompoundIDEObject::CurrentProject() {
  // With no project chosen, the newest one among the children answers. It is not stored, so the
  // answer follows the list until SetCurrentProject is called.
  if (!fCurrentProject)
    for (size_t i = fChildren.size(); i-- > 0;)
      if (auto* p = dynamic_cast<TCustomIDEProject*>(fChildren[i]); p && !IsWorkSpace(p)) return p;
  return fCurrentProject;
}

void TCompoundIDEObject::SetCurrentProject(TCustomIDEProject* project) {
  if (project == fCurrentProject) return;
  // Set before the broadcast, because the desktop answers the message by reading CurrentProject()
  // for its caption.
  fCurrentProject = project;
  BroadcastMessage(qmProjectChanged, reinterpret_cast<intptr_t>(project), 0, false);
  VerbsChanged();
}

TIDEObject* TCompoundIDEObject::ActiveChild() {
  // Searched from the newest child. Children that were closed but stay because another document
  // refers to them do not count.
  for (size_t i = fChildren.size(); i-- > 0;)
    if (!fChildren[i]->Closed && fChildren[i]->IsActive()) return fChildren[i];
  return nullptr;
}

// The container has no state of its own here: one child that says yes is enough, and an empty
// container says no. The two methods after this work the same way.
bool TCompoundIDEObject::KeepsModifiedOnLoad() {
  return std::any_of(fChildren.begin(), fChildren.end(), [](TIDEObject* c) { return c->KeepsModifiedOnLoad(); });
}
bool TCompoundIDEObject::IsBusy() {
  return std::any_of(fChildren.begin(), fChildren.end(), [](TIDEObject* c) { return c->IsBusy(); });
}
bool TCompoundIDEObject::IsModified() {
  return std::any_of(fChildren.begin(), fChildren.end(), [](TIDEObject* c) { return c->IsModified(); });
}
void TCompoundIDEObject::ClearModified() {
  // The children's own code runs in this loop and can change fChildren, so it goes over a copy;
  // the three methods below do the same.
  for (TIDEObject* c : std::vector<TIDEObject*>(fChildren)) c->ClearModified();
}
void TCompoundIDEObject::ItemOpened() {
  for (TIDEObject* c : std::vector<TIDEObject*>(fChildren)) c->ItemOpened();
}
void TCompoundIDEObject::Closing() {
  for (TIDEObject* c : std::vector<TIDEObject*>(fChildren)) c->Closing();
}
void TCompoundIDEObject::Activate() {
  for (TIDEObject* c : std::vector<TIDEObject*>(fChildren)) c->Activate();
}

// Goes down through nested containers to the innermost active object. A container with no active
// child answers with itself, which ActiveDocument relies on to see that no document is active.
TIDEObject* TCompoundIDEObject::ActiveObject() {
  TIDEObject* a = ActiveChild();
  return a ? a->ActiveObject() : this;
}

Integer TCompoundIDEObject::ActiveQuery(Integer a) {
  TIDEObject* c = ActiveChild();
  return c ? c->ActiveQuery(a) : 0;
}

void TCompoundIDEObject::ClearModifiedOf(TIDEObject* obj) {
  if (TIDEObject* c = ActiveChild()) c->ClearModifiedOf(obj);
}

void TCompoundIDEObject::GetReferencedObjects(std::vector<TIDEObject*>& list) {
  list.clear();
  std::vector<TIDEObject*> part;
  for (TIDEObject* c : fChildren) {
    // Every implementation must replace the content of the list, as this one does. One that
    // appended would repeat the earlier children's objects, because the same vector serves each
    // child.
    c->GetReferencedObjects(part);
    list.insert(list.end(), part.begin(), part.end());
  }
}

// Each generated method passes the command to the active child, which passes it on if it is a
// container too. With no active child the command does nothing.
#define QUILL_ACTIVE_COMMAND(Name) \
  void TCompoundIDEObject::Name() { \
    if (TIDEObject* c = ActiveChild()) c->Name(); \
  }
QUILL_ACTIVE_COMMAND(Cut)
QUILL_ACTIVE_COMMAND(Paste)
QUILL_ACTIVE_COMMAND(Copy)
QUILL_ACTIVE_COMMAND(Delete)
QUILL_ACTIVE_COMMAND(SelectAll)
QUILL_ACTIVE_COMMAND(Undo)
QUILL_ACTIVE_COMMAND(Redo)
QUILL_ACTIVE_COMMAND(Print)
#undef QUILL_ACTIVE_COMMAND

bool TCompoundIDEObject::CanPrint() {
  TIDEObject* c = ActiveChild();
  return c && c->CanPrint();
}

void TCompoundIDEObject::EditCommand(Integer command) {
  if (TIDEObject* c = ActiveChild()) c->EditCommand(command);
}

void TCompoundIDEObject::ActivateNeighbour(bool forward) {
  if (fChildren.size() < 2) return;
  TIDEObject* a = ActiveChild();
  auto it = std::find(fChildren.begin(), fChildren.end(), a);
  // With no active child the count starts at index 0, so a step forward then activates the second
  // child.
  size_t i = it == fChildren.end() ? 0 : size_t(it - fChildren.begin());
  size_t n = fChildren.size();
  // The index wraps at both ends: with three children and the first active, backward gives (0 + 3
  // - 1) % 3 = 2. n is added before the subtraction because the index is unsigned and must not go
  // below zero.
  fChildren[forward ? (i + 1) % n : (i + n - 1) % n]->Activate();
}

// ---- opening -----------------------------------------------------------------------------------

TIDEObject* TCompoundIDEObject::OpenObject(const AnsiString& fileName, const AnsiString& filerID) {
  return OpenObjectEx(fileName, filerID, FindOpenClass(fileName));
}

// Answers this container for its own file, else a child that is already open, else a newly loaded
// object that has been added. Nil means a missing file, no fitting opener or a TSkipException;
// other exceptions go on to the caller.
TIDEObject* TCompoundIDEObject::OpenObjectEx(const AnsiString& fileName, const AnsiString& filerID, TClass openClass) {
  TVerbUpdate update;
  TIDEObject* created = nullptr;  // freed when the open fails before anything holds it
  terrova::TScopeGuard freeCreated([&created] {
    if (created && created->RefCount == 0) created->Free();
  });
  try {
    if (filerID == FilerID() && !fileName.empty() && AnsiSameText(fileName, FileName())) return this;
    TIDEObject* result = FindChild(fileName, filerID);
    // Bit 2 of the open options means that an open child is not used again, so the file is loaded
    // once more.
    if (result && (result->GetOpenOptions() & 2)) result = nullptr;
    if (!result && openClass && !Trim(fileName).empty() && FilerFileExists(filerID, fileName)) {
      std::unique_ptr<TOpenObject> opener(CreateOpener(openClass, this));
      if (opener) result = created = opener->Open(fileName, filerID);
      if (created && !created->KeepsModifiedOnLoad()) created->ClearModified();
    }
    if (!result) return nullptr;
    // Read before AddTo, since joining a container can itself mark the object modified; the mark
    // is cleared again below only if it was not there before.
    const bool wasModified = result->IsModified();
    result->AddTo(this);
    // A workspace taken by the desktop keeps a reference count of 0, so the guard above would free
    // it if this pointer stayed set.
    created = nullptr;  // held now (or taken by the desktop)
    OpenPendingItems();
    // A child found in the list may have been closed and kept for its references; opening it again
    // makes it an ordinary child.
    result->Closed = false;
    if (!wasModified && !result->KeepsModifiedOnLoad()) result->ClearModified();
    return result;
  } catch (const TSkipException&) {
    return nullptr;
  }
}

void TCompoundIDEObject::OpenPendingItems() {
  while (fPendingItems->Count() > 0) {
    TIDEObjectListItem* item = fPendingItems->GetItem(0);
    // The names are copied and the item deleted before the open. The copies are needed because the
    // item dies, and the deletion because OpenObject comes back into this method and would
    // otherwise open the same item again.
    AnsiString name = item->FileName(), filer = item->FilerID();
    fPendingItems->Delete(0);
    OpenObject(name, filer);
  }
}

std::vector<TIDEObject*> TCompoundIDEObject::OpenDialogOpen(TClass openClassFilter) {
  std::vector<TIDEObject*> opened;
  TStringList filters, files;
  GetOpenFilters(openClassFilter ? openClassFilter : TOpenObject::StaticClass(), &filters, AllExtensions);
  AnsiString filerID = OpenFilerID;
  TClass openClass = nullptr;
  bool ok = false;
  if (OnOpenQuery) {
    OnOpenQuery(&files, filerID, &filters, openClass, ok);
  } else {
    TFileQuestion q;
    q.Title = "Open";
    q.Filter = JoinFilters(filters);
    // Preselects the last entry. With three openers there are four entries and the combined one,
    // number 4, is chosen; with one opener it is number 1.
    q.FilterIndex = std::max<Integer>(filters.Count(), 1);
    q.InitialDir = DefaultFileSystem()->GetCurrentFolder();
    q.MultiSelect = true;
    q.MustExist = true;
    TFileAnswer a;
    ok = DialogService().FileDlg(q, a);
    for (const auto& f : a.Files) files.Add(f);
    // Filter numbers start at 1. The last entry is left out because the combined one carries no
    // class. With a single file and an earlier entry chosen, that entry's opener is used whatever
    // the file's extension; otherwise each file finds its opener by extension.
    if (ok && a.FilterIndex >= 1 && a.FilterIndex < filters.Count() && files.Count() == 1)
      openClass = ObjectAsClass(filters.GetObject(a.FilterIndex - 1));
  }
  if (!ok) return opened;
  TVerbUpdate update;
  for (Integer i = 0; i < files.Count(); ++i) {
    TIDEObject* o = files.Count() == 1 && openClass ? OpenObjectEx(files[i], filerID, openClass)
                                                     : OpenObject(files[i], filerID);
    if (o) opened.push_back(o);
  }
  return opened;
}

// ---- saving ------------------------------------------------------------------------------------

bool TCompoundIDEObject::Save(TIDEObject* obj) {
  // True also when there is nothing to save, so that SaveAll and the close questions go on to the
  // next child.
  if (!obj || !obj->NeedsSaving()) return true;
  if (obj->Named) return obj->SaveTo(obj->FileName(), obj->FilerID(), obj->SaveClass);
  return SaveAs(obj);
}

bool TCompoundIDEObject::SaveAs(TIDEObject* obj) { return SaveAsQuery(obj, "Save As", false); }

bool TCompoundIDEObject::ExportTo(TIDEObject* obj) { return SaveAsQuery(obj, "Export To", true); }

// Asks for a name and a saver, then writes. An export leaves the document's name as it is, while a
// save adopts the new one. A cancelled question leaves the saver nil and gives false; a document
// class with no saver, or a name the document rejects, raises.
bool TCompoundIDEObject::SaveAsQuery(TIDEObject* obj, const AnsiString& title, bool exportOnly) {
  if (!obj) return false;
  TStringList filters;
  GetSaveFilters(obj->ClassType(), &filters);
  if (filters.Count() == 0) throw Exception(SCantSaveObject);
  AnsiString fileName = obj->FileName();
  AnsiString filerID = obj->FilerID();
  // A document never saved has only a proposed name, so it is placed in the file system's current
  // folder, or left as a bare name if there is none.
  if (!obj->Named) {
    TFileSystemRef fs(filerID);
    AnsiString folder = fs->GetCurrentFolder();
    fileName = folder.empty() ? ExtractFileName(fileName) : IncludeTrailingPathDelimiter(folder) + ExtractFileName(fileName);
  }
  TClass saver = nullptr;
  if (OnSaveAsQuery) {
    OnSaveAsQuery(fileName, filerID, &filters, saver);
  } else {
    TFileQuestion q;
    q.Save = true;
    q.Title = title;
    q.FileName = fileName;
    q.OverwritePrompt = true;
    q.Filter = JoinFilters(filters);
    // Preselects the filter that fits the present extension: "demo.ipr" looks for "*.IPR" in the
    // upper-case entries.
    AnsiString want = "*" + UpperCase(ExtractFileExt(fileName));
    for (Integer i = 0; i < filters.Count(); ++i)
      if (UpperCase(filters[i]).find(want) != AnsiString::npos) {
        q.FilterIndex = i + 1;
        break;
      }
    TFileAnswer a;
    // The filter number is checked against the list before it is used, since it picks both the
    // extension and the saver class.
    if (DialogService().FileDlg(q, a) && !a.Files.empty() && a.FilterIndex >= 1 && a.FilterIndex <= filters.Count()) {
      fileName = a.Files.front();
      const AnsiString& entry = filters[a.FilterIndex - 1];
      if (ExtractFileExt(fileName).empty()) {
        // Takes the extension from the chosen entry when the user typed none: in "Project File
        // (*.ipr)|*.ipr" the text from the first dot up to the bracket is ".ipr", so "demo"
        // becomes "demo.ipr".
        size_t dot = entry.find('.'), close = dot == AnsiString::npos ? dot : entry.find(')', dot);
        if (close != AnsiString::npos) fileName += entry.substr(dot, close - dot);
      }
      saver = ObjectAsClass(filters.GetObject(a.FilterIndex - 1));
    }
  }
  if (!saver) return false;
  AnsiString shortName = FileNameNoExt(fileName);
  if (!obj->IsValidName(shortName)) throw Exception(Format(SNotValidName, shortName));
  {
    // The folder chosen here becomes the current one, and so the start of the next open question
    // and of the next unnamed save.
    TFileSystemRef fs(filerID);
    fs->SetCurrentFolder(ExtractFileDir(fileName));
  }
  return exportOnly ? obj->SaveToFile(fileName, filerID, saver) : obj->SaveTo(fileName, filerID, saver);
}

bool TCompoundIDEObject::SaveAll() {
  TVerbUpdate update;
  // Stops at the first child whose save fails or is cancelled. The workspace comes last because it
  // lists the children by file name, and a child has one only once it is saved.
  bool ok = ForChildrenNewestFirst(fChildren, [&](TIDEObject* c) { return Save(c); });
  if (ok) SaveWorkSpace();
  return ok;
}

// ---- closing -----------------------------------------------------------------------------------

bool TCompoundIDEObject::QuerySave(TIDEObject* obj) {
  // True means that closing may go on: nothing to save, saved, or the user chose No. False means a
  // cancel or a save that did not happen.
  if (!obj || obj->Closed || !obj->IsModified()) return true;
  bool result;
  if (InCloseAll && YesToAll) {
    result = Save(obj);
  } else {
    TMsgDlgButtons buttons{mbYes, mbNo, mbCancel};
    if (InCloseAll) buttons.Include(mbAll);
    switch (MessageDlg(ApplicationTitle(), Format(SSaveChanges, obj->GetDisplayName()), mtConfirmation, buttons,
                       mbYes)) {
      case mrYes: result = Save(obj); break;
      case mrNo: result = true; break;
      case mrAll:
        // The remaining children of this run are saved without a question, until one of them fails
        // and the mark is cleared below.
        YesToAll = true;
        result = Save(obj);
        break;
      default: result = false; break;
    }
  }
  if (!result) YesToAll = false;
  return result;
}

bool TCompoundIDEObject::Close(TIDEObject* obj) {
  TVerbUpdate update;
  if (!obj || obj->Closed) return true;
  // A project has its own way to close, because the documents it lists are asked about with it.
  if (auto* p = dynamic_cast<TCustomIDEProject*>(obj)) return CloseProject(p);
  if (!obj->CanClose() || !QuerySave(obj)) return false;
  obj->Closed = true;
  obj->Closing();
  // The document is only marked so far; whether it leaves the list depends on what other open
  // documents refer to.
  DropClosedChildren();
  return true;
}

void TCompoundIDEObject::DropClosedChildren() {
  // A removal can free the child and others with it, so the copied list cannot be used further:
  // the scan starts anew after each one and ends with a pass that removes nothing.
  for (bool changed = true; changed;) {
    changed = false;
    for (TIDEObject* c : std::vector<TIDEObject*>(fChildren)) {
      if (!c->Closed || !Holds(c)) continue;
      bool referenced = false;
      // A closed document stays in the list while an open one refers to it. An unnamed one is let
      // go in any case.
      if (c->Named)
        for (TIDEObject* o : fChildren) {
          if (o == c || o->Closed) continue;
          std::vector<TIDEObject*> refs;
          o->GetReferencedObjects(refs);
          if (std::find(refs.begin(), refs.end(), c) != refs.end()) referenced = true;
        }
      if (referenced) continue;
      c->RemoveFrom(this);
      changed = true;
      break;
    }
  }
}

// Asks about every child and changes no list. A "yes to all" from an earlier run is forgotten at
// the start, and the guard ends the run's state when the user cancels or a save raises.
bool TCompoundIDEObject::AskAllChildren() {
  InCloseAll = true;
  YesToAll = false;
  terrova::TScopeGuard leave([this] { InCloseAll = false; });
  return ForChildrenNewestFirst(fChildren, [&](TIDEObject* c) { return QuerySave(c); });
}

bool TCompoundIDEObject::CloseAll() {
  TVerbUpdate update;
  // All questions come first, so a cancel leaves every document open, though some may already have
  // been saved.
  if (!AskAllChildren()) return false;
  try {
    SaveWorkSpace();
  } catch (const Exception&) {
    // the documents close even when the workspace cannot be saved
  }
  // Goes out while the children are still in the list; they are removed only after it.
  if (this == gAppDesktop) Broadcast(qmDesktopEmpty);
  while (!fChildren.empty()) fChildren.back()->RemoveFrom(this);
  return true;
}

// Works in separate passes: collect the project and its open documents, check that each can close,
// then ask about each. Only when all agree is the project removed, so a refusal half-way closes
// nothing. The documents follow from the project's destructor, which spares those that another
// open project lists.
bool TCompoundIDEObject::CloseProject(TCustomIDEProject* project) {
  std::vector<TIDEObject*> docs{project};
  for (Integer i = 0; i < project->ProjectItems()->Count(); ++i) {
    TIDEObjectListItem* item = project->ProjectItems()->GetItem(i);
    if (TIDEObject* d = FindChild(item->FileName(), item->FilerID()); d && !d->Closed) docs.push_back(d);
  }
  for (TIDEObject* d : docs)
    if (!d->CanClose()) return false;
  for (TIDEObject* d : docs)
    if (!QuerySave(d)) return false;
  project->RemoveFrom(this);
  return true;
}

// ---- recent lists ------------------------------------------------------------------------------

void TCompoundIDEObject::SetMaxRecentItems(Integer value) {
  // Values outside the range are pulled in: 3 becomes 5 and 50 becomes 20. Surplus entries are
  // then dropped from index 0.
  value = std::clamp<Integer>(value, 5, 20);
  fMaxRecentItems = value;
  while (fRecentInfos->Count() > value) fRecentInfos->Delete(0);
  UpdateRecentMenus();
}

void TCompoundIDEObject::SetRecentFilesMenu(TRecentMenu* menu) {
  // The old menu is emptied so that it keeps no items whose tags point into this list. The menus
  // are not freed here, and nil simply turns one off.
  if (fRecentFilesMenu) fRecentFilesMenu->Clear();
  fRecentFilesMenu = menu;
  UpdateRecentMenus();
}

void TCompoundIDEObject::SetRecentWorkSpacesMenu(TRecentMenu* menu) {
  if (fRecentWorkSpacesMenu) fRecentWorkSpacesMenu->Clear();
  fRecentWorkSpacesMenu = menu;
  UpdateRecentMenus();
}

namespace {
struct TMenuEntry {
  AnsiString Caption;
  Integer Tag = -1;  // -1: a separator line
};

void FillMenu(TRecentMenu* menu, std::vector<TMenuEntry> entries) {
  if (!menu) return;
  menu->Clear();
  // No separator first, last or twice.
  std::vector<TMenuEntry> tidy;
  // Without projects the list starts with the separator, which is skipped; without files it ends
  // with one, which the loop below removes.
  for (auto& e : entries) {
    if (e.Tag < 0 && (tidy.empty() || tidy.back().Tag < 0)) continue;
    tidy.push_back(e);
  }
  while (!tidy.empty() && tidy.back().Tag < 0) tidy.pop_back();
  for (auto& e : tidy) {
    if (e.Tag < 0) menu->AddSeparator();
    else menu->AddItem(e.Caption, e.Tag);
  }
  menu->SetEnabled(!tidy.empty());
}

// The first 36 entries get an access key: 0 gives "&0", 10 gives "&A" and 35 gives "&Z". Later
// ones show the bare file name.
AnsiString HotKeyCaption(Integer n, const AnsiString& fileName) {
  if (n >= 36) return fileName;
  char key = n < 10 ? char('0' + n) : char('A' + n - 10);
  return AnsiString("&") + key + " " + fileName;
}
}  // namespace

void TCompoundIDEObject::UpdateRecentMenus() {
  // Walks from the end so that the latest entries come first. The tag is the entry's index in
  // fRecentInfos, the value OpenRecentItem expects, so the menus must be rebuilt after every
  // change of the list. n is shared by projects and files, so that no access key appears twice in
  // one menu.
  auto collect = [&](std::vector<TMenuEntry>& out, TRecentInfoKind kind, Integer& n) {
    for (Integer i = fRecentInfos->Count(); i-- > 0;) {
      TRecentInfo* info = fRecentInfos->Info(i);
      if (info->InfoKind == kind) out.push_back({HotKeyCaption(n++, info->FileName()), i});
    }
  };
  std::vector<TMenuEntry> files, spaces;
  Integer n = 0;
  collect(files, rkProject, n);
  files.push_back({AnsiString(), -1});
  collect(files, rkFile, n);
  n = 0;
  collect(spaces, rkWorkSpace, n);
  FillMenu(fRecentFilesMenu, files);
  FillMenu(fRecentWorkSpacesMenu, spaces);
}

TIDEObject* TCompoundIDEObject::OpenRecentItem(Integer index) {
  if (index < 0 || index >= fRecentInfos->Count()) return nullptr;
  TIDEObjectListItem* item = fRecentInfos->GetItem(index);
  // Copied first, because a successful open removes this entry from the recent list.
  AnsiString name = item->FileName(), filer = item->FilerID();
  return OpenObject(name, filer);
}

// ---- projects ----------------------------------------------------------------------------------

TCustomIDEProject::TCustomIDEProject(TComponent* AOwner) : TIDEObject(AOwner), fItems(new TIDEProjectItems(this)) {}

TCustomIDEProject::~TCustomIDEProject() {
  // Its documents that no other open project lists close with it.
  TIDEDesktop* d = gAppDesktop;
  // A workspace takes no documents along. The desktop can replace its workspace while the
  // documents stay open, and freeing the old one must not close them.
  if (!d || IsWorkSpace(this)) return;
  for (Integer i = 0; i < fItems->Count(); ++i) {
    TIDEObjectListItem* item = fItems->GetItem(i);
    TIDEObject* doc = d->FindChild(item->FileName(), item->FilerID());
    if (!doc) continue;
    bool listed = false;
    for (TIDEObject* c : d->Children())
      if (auto* p = dynamic_cast<TCustomIDEProject*>(c); p && p != this && p->IndexOf(doc) >= 0) listed = true;
    // Drops the desktop's reference, which may free the document, so it is not used after this.
    if (!listed) doc->RemoveFrom(d);
  }
}

void TCustomIDEProject::SetProjectItems(TIDEProjectItems* items) {
  if (items != fItems.get()) fItems->Assign(items);
}

void TCustomIDEProject::ClearModified() {
  Modified = false;
  VerbsChanged();
}

TClass TCustomIDEProject::GetDefaultSaveClass() { return TSaveProjectObject::StaticClass(); }

// Compares file name and filer instead of the object, since items describe files that may not be
// open.
Integer TCustomIDEProject::IndexOf(TIDEObject* obj) const {
  return obj ? fItems->IndexOfFile(obj->FileName(), obj->FilerID()) : -1;
}

namespace {
// A project file holds the project and no components.
void RefuseComponents(void*, TReader*, const AnsiString& className, TClass&) {
  throw EReadError(Format("A project file holds no components (%s)", className));
}
}  // namespace

void TCustomIDEProject::LoadFromStream(TStream* stream) {
  {
    TReader r(stream, 4096);
    r.OnFindComponentClass = TReader::TFindComponentClassEvent(&RefuseComponents, nullptr);
    r.ReadRootComponent(this);
  }
  // Item names may be stored relative to the project file. They are resolved once the reader is
  // done, against the name that was set before loading.
  MakeNamesAbsolute(FileName());
}

void TCustomIDEProject::MakeNamesRelative(const AnsiString& projectFile) {
  TFileSystemRef fs(FilerID());
  // Names are shortened only on the disk file system and only for items of the project's own
  // filer, so items kept elsewhere retain their full names.
  const bool disk = fs->Is<TWin32FileSystem>();
  for (Integer i = 0; disk && i < fItems->Count(); ++i) {
    TIDEObjectListItem* item = fItems->GetItem(i);
    if (item->FilerID() == FilerID()) item->SetFileName(ExtractRelativePath(projectFile, item->FileName()));
  }
}

void TCustomIDEProject::MakeNamesAbsolute(const AnsiString& projectFile) {
  for (Integer i = 0; i < fItems->Count(); ++i) {
    TIDEObjectListItem* item = fItems->GetItem(i);
    if (item->FilerID() == FilerID())
      item->SetFileName(ExpandRelativeTo(projectFile, item->FileName(), item->FilerID()));
  }
}

// Brings the stored states up to date just before a save, so that the file tells AddTo which
// documents to open next time. Without a desktop every item counts as closed and has empty
// properties.
void TCustomIDEProject::RefreshOpenState() {
  TIDEDesktop* d = gAppDesktop;
  for (Integer i = 0; i < fItems->Count(); ++i) {
    TIDEProjectItem* item = fItems->Item(i);
    TIDEObject* doc = d ? d->FindChild(item->FileName(), item->FilerID()) : nullptr;
    item->SetObjectOpened(doc && !doc->Closed);
    AnsiString props;
    if (doc) doc->GetProps(props);
    item->SetObjectProps(props);
  }
}

bool TCustomIDEProject::SaveToFile(const AnsiString& fileName, const AnsiString& filerID, TClass saveClass) {
  if (fileName.empty()) return false;
  RefreshOpenState();
  // Read after the refresh, so that a real change of state counts, and before the names are
  // rewritten, so that this temporary change does not.
  const bool wasModified = Modified;
  bool ok = false;
  // The names are made relative to the file being written, which on a save under a new name
  // differs from the project's present one.
  MakeNamesRelative(fileName);
  {
    // The open project works with absolute names, so they come back even when the save raises.
    terrova::TScopeGuard restore([&] {
      MakeNamesAbsolute(fileName);
      Modified = wasModified;
    });
    ok = TIDEObject::SaveToFile(fileName, filerID, saveClass);
  }
  if (ok) Modified = false;
  return ok;
}

void TCustomIDEProject::AddObject(TIDEObject* obj) {
  // Nil, the project itself, files already listed and workspaces are ignored without an error. The
  // next line lets only a workspace list other projects.
  if (!obj || obj == this || IndexOf(obj) >= 0 || IsWorkSpace(obj)) return;
  if (IsProject(obj) && !IsWorkSpace(this)) return;
  // With unique names a second item of the same short name raises, even if it lies in another
  // folder; case does not count.
  if (UniqueNames) {
    const AnsiString name = obj->GetShortName();
    for (Integer i = 0; i < fItems->Count(); ++i)
      if (AnsiSameText(TIDEObjectList::ItemShortName(fItems->GetItem(i)), name))
        throw Exception(Format(SObjectInProject, name));
  }
  fItems->Add(obj);
  Modified = true;
}

void TCustomIDEProject::AddTo(TCompoundIDEObject* compound) {
  if (!compound || static_cast<TIDEObject*>(compound) == this || compound->Holds(this)) return;
  TIDEObject::AddTo(compound);
  TVerbUpdate update;
  compound->SetCurrentProject(this);
  bool opened = false;
  if (Named) {
    // The opens below send messages that this project hears too, and loading its own documents
    // must not count as a change.
    const bool wasModified = Modified;
    for (Integer i = 0; i < fItems->Count(); ++i) {
      TIDEProjectItem* item = fItems->Item(i);
      if (!item->ObjectOpened()) continue;
      // Copied because the open can change the item list.
      AnsiString name = item->FileName(), filer = item->FilerID();
      if (compound->OpenObject(name, filer)) opened = true;
    }
    Modified = wasModified;
  }
  // Also reached by a new project, which has no name yet and so opens nothing.
  if (!opened) ExecuteVerb("View.ProjectManager");
}

void TCustomIDEProject::Dispatch(TEngineMessage& m) {
  // Messages that carry no document, or this project itself, are none of its business.
  TIDEObject* doc = AsDocument(m.WParam);
  if (!doc || doc == this) return;
  switch (m.Msg) {
    case qmDocJoined: {
      Integer i = IndexOf(doc);
      // The stored state says closed while the document is now open, so the file on disk is out of
      // date.
      if (i >= 0 && !fItems->Item(i)->ObjectOpened()) Modified = true;
      break;
    }
    case qmDocSavedAs: {
      // The document already has its new name here, so the item can be found only by the old one.
      Integer i = fItems->IndexOfFile(doc->OldFileName, doc->OldFilerID);
      if (i < 0) break;
      fItems->GetItem(i)->SetFileName(doc->FileName());
      fItems->GetItem(i)->SetFilerID(doc->FilerID());
      Modified = true;
      break;
    }
    case qmDocChanged:
      if (IndexOf(doc) >= 0) Modified = true;
      break;
    case qmObjectChanged: {
      Integer i = IndexOf(doc);
      if (i < 0) break;
      if (doc->Named) {
        AnsiString props;
        doc->GetProps(props);
        fItems->Item(i)->SetObjectProps(props);
      } else {
        // A document without a file cannot be opened again from the project, so its item goes.
        fItems->Delete(i);
      }
      Modified = true;
      break;
    }
    default: break;
  }
}

// ---- workspaces --------------------------------------------------------------------------------

void TIDEWorkSpace::AddTo(TCompoundIDEObject* compound) {
  // A workspace never becomes a child and no reference is counted for it: the desktop owns it
  // through SetWorkSpace.
  auto* desk = dynamic_cast<TIDEDesktop*>(compound);
  if (!desk) throw Exception(SOnlyInDesktop);
  if (desk->WorkSpace() == this) return;
  // If the user agrees, the old children go, this workspace takes over and the files it lists are
  // opened.
  if (desk->AskAllChildren()) {
    desk->RemoveAllChildren();
    desk->SetWorkSpace(this);
    desk->RecentInfos()->Remove(this);
    desk->UpdateRecentMenus();
    TVerbUpdate update;
    for (Integer i = 0; i < ProjectItems()->Count(); ++i) {
      AnsiString name = ProjectItems()->GetItem(i)->FileName(), filer = ProjectItems()->GetItem(i)->FilerID();
      desk->OpenObject(name, filer);
    }
    return;
  }
  TIDEWorkSpace* old = desk->WorkSpace();
  if (old) {
    // After a cancel the open documents stay, and this object takes on the old workspace's name,
    // so later saves go to the old file. All of it must happen before SetWorkSpace, which frees
    // the old one.
    if (old->FileName() != FileName() || old->FilerID() != FilerID()) desk->SaveWorkSpace();
    SetFileName(old->FileName());
    SetFilerID(old->FilerID());
    Named = old->Named;
  }
  desk->SetWorkSpace(this);
  desk->RecentInfos()->Remove(this);
  desk->UpdateRecentMenus();
}

bool TIDEWorkSpace::SaveToFile(const AnsiString& fileName, const AnsiString& filerID, TClass saveClass) {
  if (TIDEDesktop* d = Desktop) {
    {
      ProjectItems()->BeginUpdate();
      terrova::TScopeGuard end([this] { ProjectItems()->EndUpdate(); });
      // The list is built anew from the desktop's children at each save. Unnamed and closed ones
      // are left out. A workspace that belongs to no desktop keeps the items it has.
      ProjectItems()->Clear();
      for (TIDEObject* c : d->Children())
        if (c->Named && !c->Closed) ProjectItems()->Add(c);
    }
    // Only the application desktop records its workspace file in the registry; a second desktop
    // must not overwrite the entry.
    if (d->IsApplicationDesktop()) {
      WriteToRegistry("WorkSpace\\FileName", Variant(fileName));
      WriteToRegistry("WorkSpace\\FilerID", Variant(filerID));
    }
  }
  return TCustomIDEProject::SaveToFile(fileName, filerID, saveClass);
}

// ---- the desktop -------------------------------------------------------------------------------

void TIDEDesktop::Init(const AnsiString& fileName, const AnsiString& filerID) {
  TCompoundIDEObject::Init(fileName, filerID);
  OpenFilerID.clear();
  SetMaxRecentItems(20);
  // The first desktop becomes the application desktop. It is entered before its workspace is made,
  // because the workspace's own creation already looks for it. For a program called tool the
  // default file is "tool.iws" in the program folder.
  if (!gAppDesktop) {
    gAppDesktop = this;
    AnsiString program = terrova::ProgramFolder() + program_invocation_short_name;
    SetWorkSpace(TIDEObject::New<TIDEWorkSpace>(ChangeFileExt(program, ".iws")));
  }
}

TIDEDesktop::~TIDEDesktop() {
  if (gAppDesktop == this) {
    try {
      // Written first, while the list is still there. An exception must not leave the destructor,
      // so a failed write is ignored.
      SaveObjectToRegistry("WorkSpace\\RecentInfos", RecentInfos(), false);
    } catch (const Exception&) {
      // the recent list is a convenience
    }
  }
  // The children go while this is still the application desktop, because a project's destructor
  // finds its documents through that pointer; it is cleared last.
  RemoveAllChildren();
  if (fWorkSpace) fWorkSpace->Free();
  fWorkSpace = nullptr;
  if (gAppDesktop == this) {
    gAppDesktop = nullptr;
    gOwnAppDesktop = false;
  }
}

bool TIDEDesktop::IsApplicationDesktop() const { return gAppDesktop == this; }

// Takes ownership of ws and frees the one before it. The field is changed first, so code that runs
// during the free already sees the new workspace.
void TIDEDesktop::SetWorkSpace(TIDEWorkSpace* ws) {
  if (ws == fWorkSpace) return;
  TIDEWorkSpace* old = fWorkSpace;
  fWorkSpace = ws;
  if (ws) ws->Desktop = this;
  if (old) old->Free();
}

void TIDEDesktop::SaveWorkSpace() {
  if (fWorkSpace) fWorkSpace->SaveTo(fWorkSpace->FileName(), fWorkSpace->FilerID(), fWorkSpace->SaveClass);
}

// With the caption "Tool" and a project called demo the result is "Tool - demo".
AnsiString TIDEDesktop::CaptionText() {
  AnsiString caption = fMainFormCaption;
  if (fProjectInCaption)
    if (TCustomIDEProject* p = CurrentProject()) caption += " - " + p->GetShortName();
  return caption;
}

void TIDEDesktop::UpdateCaption() {
  // Only the application desktop may set the main form's caption, and not while it is being
  // designed.
  if (IsApplicationDesktop() && !ComponentState().Contains(csDesigning)) DocumentHost().SetMainFormCaption(CaptionText());
}

void TIDEDesktop::SetMainFormCaption(const AnsiString& value) {
  if (terrova::StoreIfChanged(fMainFormCaption, value)) UpdateCaption();
}

void TIDEDesktop::SetProjectInCaption(bool value) {
  if (terrova::StoreIfChanged(fProjectInCaption, value)) UpdateCaption();
}

void TIDEDesktop::Dispatch(TEngineMessage& m) {
  switch (m.Msg) {
    case qmCloseAll:
      // Result 1 tells the sender that the user cancelled the close.
      if (IsApplicationDesktop() && !CloseAll()) m.Result = 1;
      break;
    case qmDocSavedAs:
      if (AsDocument(m.WParam) == CurrentProject()) UpdateCaption();
      break;
    case qmProjectChanged: UpdateCaption(); break;
    default: break;
  }
}

TIDEDesktop* Desktop() {
  if (!gAppDesktop) {
    // The result is not needed, because Init enters the new desktop in gAppDesktop. The mark below
    // lets DoneQuillApp free it; a desktop made elsewhere is left to its maker.
    TIDEObject::New<TIDEDesktop>(AnsiString());
    gOwnAppDesktop = true;
  }
  return gAppDesktop;
}

// ---- savers and openers ------------------------------------------------------------------------

void TSaveWithBackup::Save(const AnsiString& fileName, const AnsiString& filerID) {
  TFileSystemRef fs(filerID);
  // WriteTo supplies the content only, so a derived saver need not know which file system the file
  // lies in.
  SaveThroughFileSystem(fs.Get(), fileName, [this](TStream* s) { WriteTo(s); });
}

void TSaveProjectObject::WriteTo(TStream* stream) { WriteComponent(stream, Object); }

TIDEObject* TCustomOpenIDEObject::Open(const AnsiString& fileName, const AnsiString& filerID) {
  return TIDEObject::CreateFromFile(GetObjectClass(), fileName, filerID);
}

TObjectParamListItem* RegisterOpenObject(TClass openClass, const AnsiString& extensions,
                                         const AnsiString& description) {
  // The commas around the list let a search for ",ext," match whole extensions only: "ipr,iws" is
  // kept as ",ipr,iws,", where ",ip," is not found.
  AnsiString list = "," + extensions + ",";
  return RegisterClassParams(openClass, {kOpenExtension, kOpenDescription}, true,
                             {Variant(list), Variant(description)});
}

TObjectParamListItem* RegisterSaveObject(TClass saveClass, TClass objectClass, const AnsiString& extension,
                                         const AnsiString& description) {
  return RegisterClassParams(saveClass, {kSaveClass, kSaveExtension, kSaveDescription}, true,
                             {ClassValue(objectClass), Variant(extension), Variant(description)});
}

TObjectParamListItem* RegisterNewItem(TClass cls, const AnsiString& fileName, const AnsiString& resName,
                                      const AnsiString& caption, const AnsiString& pageCaption) {
  // The key holds its own name as a marker. A class that already carries it raises, so each class
  // can be a new item only once.
  if (FindClassItems(cls, {kNewItem}, {Variant(AnsiString(kNewItem))}, fmSameClass, 0))
    throw Exception(Format(SAlreadyNewItem, cls->Name));
  return RegisterClassParams(cls, {kNewItem, "New.FileName", "New.ResName", "New.PageCaption", "New.Caption"}, true,
                             {Variant(AnsiString(kNewItem)), Variant(fileName), Variant(resName),
                              Variant(pageCaption), Variant(caption)});
}

TClass FindOpenClass(const AnsiString& fileName) {
  AnsiString ext = ExtractFileExt(fileName);
  ext.erase(std::remove(ext.begin(), ext.end(), '.'), ext.end());
  // An opener that names the extension wins. Failing that, one registered for exactly "*" is
  // taken, and with neither the result is nil, so only a file that is already open can be found.
  TObjectParamListItem* item = FindClassItems(TOpenObject::StaticClass(), {kOpenExtension}, {Variant("," + ext + ",")},
                                              fmDescends, cpIgnoreCase | cpContains);
  if (!item)
    item = FindClassItems(TOpenObject::StaticClass(), {kOpenExtension}, {Variant(AnsiString(",*,"))}, fmDescends,
                          cpIgnoreCase);
  return item ? item->ItemClass : nullptr;
}

// "Project File" with "ipr" gives "Project File (*.ipr)|*.ipr". SaveAsQuery reads the extension
// back out of the brackets, so the form must stay.
AnsiString FilterEntry(const AnsiString& description, const AnsiString& extensions) {
  AnsiString patterns = Patterns(SplitExtensions(extensions));
  return description + " (" + patterns + ")|" + patterns;
}

void GetSaveFilters(TClass cls, TStrings* filters) {
  filters->Clear();
  ForEachEnabledItem(TSaveObject::StaticClass(), [&](TObjectParamListItem* item) {
    TClass target = ValueClass(GetClassParam(item, kSaveClass));
    // A saver also serves the classes derived from the one it was registered for; one registered
    // without a class is skipped.
    if (!target || !cls->InheritsFrom(target)) return;
    filters->AddObject(FilterEntry(GetClassParam(item, kSaveDescription).AsString(),
                                   GetClassParam(item, kSaveExtension).AsString()),
                       ClassAsObject(item->ItemClass));
  });
}

void GetOpenFilters(TClass family, TStrings* filters, AnsiString& allExtensions) {
  filters->Clear();
  AnsiString all;
  ForEachEnabledItem(family, [&](TObjectParamListItem* item) {
    AnsiString exts = GetClassParam(item, kOpenExtension).AsString();
    // The stored lists have commas at both ends, so they can simply be joined: ",iws,,ipr,".
    // SplitExtensions drops the empty piece.
    all += exts;
    filters->AddObject(FilterEntry(GetClassParam(item, kOpenDescription).AsString(), exts),
                       ClassAsObject(item->ItemClass));
  });
  std::vector<AnsiString> allExts = SplitExtensions(all);
  allExtensions.clear();
  for (const auto& e : allExts) allExtensions += "," + e;
  if (!allExtensions.empty()) allExtensions += ",";
  // The combined entry covers the registered extensions only. It carries no class and stands last,
  // which OpenDialogOpen depends on when it reads the chosen filter. A single opener needs no such
  // entry.
  if (filters->Count() > 1 && !allExts.empty()) filters->Add(FilterEntry("All Files", all));
}

// ---- forms in resource files -------------------------------------------------------------------

TResMessageAnswer::TResMessageAnswer() : Names(NewSortedStringList()) {}

TResMessageAnswer::~TResMessageAnswer() { delete Names; }

TComponent* TResMessageAnswer::FindComponent(const AnsiString& name) {
  TComponent* c = FindGlobalComponent(name);
  // A name that cannot be resolved yet is noted as the form to open next, with "T" before it:
  // Form2 asks for the resource TForm2. Nil leaves the reference open for now, and Dispatch works
  // through the noted names.
  if (!c) Names->Add("T" + name);
  return c;
}

void TResMessageAnswer::Dispatch(TEngineMessage& m) {
  if (m.Msg != qmOpenResForm || !m.WParam) return;
  const auto* request = reinterpret_cast<const TResFormRequest*>(m.WParam);
  // Set before the check, so a request for something that is no form also counts as answered, by
  // the message shown.
  m.Result = 1;
  if (!IsFormResource(request->ModuleFile, request->Type, request->Name)) {
    MessageDlg(ApplicationTitle(), Format(SNotAFormResource, request->Name), mtInformation, {mbOK}, mbOK);
    return;
  }
  const AnsiString filer = ResFileSystemDescription(request->ModuleFile);
  const AnsiString typeName = ResourceTypeName(request->Type.Id, request->Type.Name);
  // Removed at the end only if this call installed it.
  const bool finder = InstallComponentFinder(MakeMethod<&TResMessageAnswer::FindComponent>(this));
  terrova::TScopeGuard finish([this, finder] {
    if (finder) RemoveComponentFinder();
    Names->Clear();  // what a failed open left
  });
  TStringList done;
  // Find searches a sorted list, so this must be set before the first name goes in.
  done.SetSorted(true);
  Names->Clear();
  Names->Add(request->Name);
  // Every referenced form once.
  while (Names->Count() > 0) {
    AnsiString name = Names->Get(0);
    Names->Delete(0);
    Integer at;
    // Forms may refer to each other in a circle; a name already handled is skipped, or the loop
    // would never end.
    if (done.Find(name, at)) continue;
    done.Add(name);
    Desktop()->OpenObject(typeName + "\\" + name + ".dfm", filer);
    // Run after each open, so that references waiting for the form just loaded are joined to it.
    GlobalFixupReferences();
  }
}

// ---- verbs -------------------------------------------------------------------------------------

namespace {

TIDEObject* ActiveDocument() {
  TIDEDesktop* d = Desktop();
  TIDEObject* a = d->ActiveObject();
  // The desktop answers with itself when no child is active; the verbs must see that as no
  // document.
  return a == d ? nullptr : a;
}

bool HasActive(TObjectParamListItem*) { return ActiveDocument() != nullptr; }
bool ActiveNeedsSaving(TObjectParamListItem*) {
  TIDEObject* a = ActiveDocument();
  return a && a->NeedsSaving();
}
bool SomeChildNeedsSaving(TObjectParamListItem*) {
  for (TIDEObject* c : Desktop()->Children())
    if (c->NeedsSaving()) return true;
  return false;
}
bool ActiveCanClose(TObjectParamListItem*) {
  TIDEObject* a = ActiveDocument();
  return a && a->CanClose();
}
bool HasChildren(TObjectParamListItem*) { return !Desktop()->Children().empty(); }
bool HasProject(TObjectParamListItem*) { return Desktop()->CurrentProject() != nullptr; }
bool ActiveCanPrint(TObjectParamListItem*) {
  TIDEObject* a = ActiveDocument();
  return a && a->CanPrint();
}
bool ActiveCompoundHasNeighbours(TObjectParamListItem*) {
  auto* c = dynamic_cast<TCompoundIDEObject*>(ActiveDocument());
  return c && c->Children().size() > 1;
}

void VerbOpen(TObjectParamListItem*) { Desktop()->OpenDialogOpen(TOpenObject::StaticClass()); }
void VerbOpenWorkSpace(TObjectParamListItem*) { Desktop()->OpenDialogOpen(TOpenWorkSpaceObject::StaticClass()); }
void VerbSaveWorkSpace(TObjectParamListItem*) { Desktop()->SaveWorkSpace(); }
void VerbSaveWorkSpaceAs(TObjectParamListItem*) { Desktop()->SaveAs(Desktop()->WorkSpace()); }
void VerbSave(TObjectParamListItem*) { Desktop()->Save(ActiveDocument()); }
void VerbSaveAs(TObjectParamListItem*) { Desktop()->SaveAs(ActiveDocument()); }
void VerbSaveAll(TObjectParamListItem*) { Desktop()->SaveAll(); }
void VerbExportTo(TObjectParamListItem*) { Desktop()->ExportTo(ActiveDocument()); }
void VerbClose(TObjectParamListItem*) { Desktop()->Close(ActiveDocument()); }
void VerbCloseAll(TObjectParamListItem*) { Desktop()->CloseAll(); }
void VerbAddToProject(TObjectParamListItem*) {
  TIDEDesktop* d = Desktop();
  // The chosen files are all open before the first one is added. The project is looked up anew for
  // each, since the opens may have changed the current one.
  for (TIDEObject* o : d->OpenDialogOpen(TOpenIDEObject::StaticClass()))
    if (TCustomIDEProject* p = d->CurrentProject()) p->AddObject(o);
}
void VerbExit(TObjectParamListItem*) { DocumentHost().CloseMainForm(); }
void VerbPrint(TObjectParamListItem*) { Desktop()->Print(); }
void VerbUndo(TObjectParamListItem*) { Desktop()->Undo(); }
void VerbRedo(TObjectParamListItem*) { Desktop()->Redo(); }
void VerbCut(TObjectParamListItem*) { Desktop()->Cut(); }
void VerbCopy(TObjectParamListItem*) { Desktop()->Copy(); }
void VerbPaste(TObjectParamListItem*) { Desktop()->Paste(); }
void VerbDelete(TObjectParamListItem*) { Desktop()->Delete(); }
void VerbSelectAll(TObjectParamListItem*) { Desktop()->SelectAll(); }
void VerbToggleInspector(TObjectParamListItem*) { Broadcast(qmToggleInspector); }
void VerbNext(TObjectParamListItem*) {
  if (auto* c = dynamic_cast<TCompoundIDEObject*>(ActiveDocument())) c->ActivateNeighbour(true);
}
void VerbPrev(TObjectParamListItem*) {
  if (auto* c = dynamic_cast<TCompoundIDEObject*>(ActiveDocument())) c->ActivateNeighbour(false);
}

// Each row gives a verb's name, the test of whether it applies at the moment, if there is one, and
// its action. Tests and actions go through Desktop(), which creates the desktop on first use.
constexpr TVerbEntry kVerbs[] = {
    {"File.Open", nullptr, &VerbOpen},
    {"File.OpenWorkSpace", nullptr, &VerbOpenWorkSpace},
    {"File.SaveWorkSpace", nullptr, &VerbSaveWorkSpace},
    {"File.SaveWorkSpaceAs", nullptr, &VerbSaveWorkSpaceAs},
    {"File.Save", &ActiveNeedsSaving, &VerbSave},
    {"File.SaveAs", &HasActive, &VerbSaveAs},
    {"File.SaveAll", &SomeChildNeedsSaving, &VerbSaveAll},
    {"File.ExportTo", &HasActive, &VerbExportTo},
    {"File.Close", &ActiveCanClose, &VerbClose},
    {"File.CloseAll", &HasChildren, &VerbCloseAll},
    {"File.AddToProject", &HasProject, &VerbAddToProject},
    {"File.Exit", nullptr, &VerbExit},
    {"File.Print", &ActiveCanPrint, &VerbPrint},
    {"Edit.Undo", &HasActive, &VerbUndo},
    {"Edit.Redo", &HasActive, &VerbRedo},
    {"Edit.Cut", &HasActive, &VerbCut},
    {"Edit.Copy", &HasActive, &VerbCopy},
    {"Edit.Paste", &HasActive, &VerbPaste},
    {"Edit.Delete", &HasActive, &VerbDelete},
    {"Edit.SelectAll", &HasActive, &VerbSelectAll},
    {"View.ToggleInspector", nullptr, &VerbToggleInspector},
    {"Window.CompoundNext", &ActiveCompoundHasNeighbours, &VerbNext},
    {"Window.CompoundPrev", &ActiveCompoundHasNeighbours, &VerbPrev},
};

void RegisterApp() {
  RegisterClassesOnce({TIDEObject::StaticClass(), TIDEProject::StaticClass(), TIDEWorkSpace::StaticClass()});
  // The same saver is registered twice; the object class stored with each entry decides for which
  // documents it is offered.
  RegisterSaveObject(TSaveProjectObject::StaticClass(), TIDEProject::StaticClass(), "ipr", "Project File");
  RegisterSaveObject(TSaveProjectObject::StaticClass(), TIDEWorkSpace::StaticClass(), "iws", "WorkSpace File");
  RegisterOpenObject(TOpenWorkSpaceObject::StaticClass(), "iws", "WorkSpace File");
  RegisterOpenObject(TOpenProjectObject::StaticClass(), "ipr", "Project File");
  RegisterNewItem(TIDEWorkSpace::StaticClass(), "worksp.iws", "NEWWORKSPACE", "WorkSpace", "Project");
  RegisterNewItem(TIDEProject::StaticClass(), "project.ipr", "NEWPROJECT", "Project", "Project");
  // The last argument is the highest index and not the count: 23 rows give 22.
  RegisterVerbs(kVerbs, Integer(std::size(kVerbs)) - 1);
}

}  // namespace

void InitQuillApp() {
  CallRegistrationProc(&RegisterApp);
  // The check lets a repeated call keep the one receiver.
  if (!gResAnswer) gResAnswer = new TResMessageAnswer();
}

void DoneQuillApp() {
  // Frees only a desktop that Desktop() made on request. Its destructor clears both globals.
  if (gOwnAppDesktop && gAppDesktop) gAppDesktop->Free();
  delete gResAnswer;
  gResAnswer = nullptr;
}
