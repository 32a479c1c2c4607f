// The engine's framework for editor documents: documents that know their file
// and the file system it lives in (filer id), compound objects that hold open
// documents, the desktop with its workspace and recent lists, projects, the
// openers and savers found by extension, and the verbs of the File, Edit,
// View and Window commands. Questions and file dialogs go through the
// platform's dialog service; the recent menus and the main form's caption
// through the host (TDocumentHost), which a program or a test installs.
#pragma once

#include <memory>
#include <vector>

#include "QuillAppLists.h"
#include "QuillSystem.h"
#include "QuillSystemFiles.h"

class TIDEObject;
class TCompoundIDEObject;
class TIDEDesktop;
class TCustomIDEProject;
class TIDEWorkSpace;

TR_EXCEPTION(TSkipException, Exception)

inline constexpr const char* SCantSaveObject = "Can't save object";
inline constexpr const char* SNotValidName = "'%s' is not a valid name.";
inline constexpr const char* SObjectInProject = "Object with name \"%s\" is already in project";
inline constexpr const char* SOnlyInDesktop = "Can be inserted only in TIDEDesktop";
inline constexpr const char* SAlreadyNewItem = "%s is already registered for the New Dialog";
inline constexpr const char* SSaveChanges = "Save changes to %s?";
inline constexpr const char* SNotAFormResource = "The resource %s is not a form";

// ---- what the host gives -------------------------------------------------------------------

// A menu that shows a recent list.
class TRecentMenu {
 public:
  virtual ~TRecentMenu() = default;
  virtual void Clear() = 0;
  virtual void AddItem(const AnsiString& caption, Integer tag) = 0;  // a click: OpenRecentItem(tag)
  virtual void AddSeparator() = 0;
  virtual void SetEnabled(bool enabled) = 0;
};

// The host application's main form.
class TDocumentHost {
 public:
  virtual ~TDocumentHost() = default;
  virtual void SetMainFormCaption(const AnsiString&) {}
  virtual void CloseMainForm() {}
};
TDocumentHost& DocumentHost();
// Installs a host (not owned; nil: the one without a person); answers the previous one.
TDocumentHost* SetDocumentHost(TDocumentHost* host);

// ---- documents ---------------------------------------------------------------------------------

class _TIDEObject : public TComponent {
  TR_CLASS(_TIDEObject, TComponent)
  explicit _TIDEObject(TComponent* AOwner) : TComponent(AOwner) {}
};

// A document. Create documents through CreateNew or CreateFromFile (or by
// class through the metaclass, which initialises like CreateNew with empty
// names); a compound that holds one counts it, and the last to let it go
// frees it.
class TIDEObject : public _TIDEObject, public TMessageReceiver {
  TR_CLASS(TIDEObject, _TIDEObject)
  explicit TIDEObject(TComponent* AOwner);
  ~TIDEObject() override;
  void AfterConstruction() override;

  static TIDEObject* CreateNew(TClass cls, const AnsiString& fileName, const AnsiString& filerID = AnsiString());
  static TIDEObject* CreateFromFile(TClass cls, const AnsiString& fileName, const AnsiString& filerID = AnsiString());
  template <class T> static T* New(const AnsiString& fileName, const AnsiString& filerID = AnsiString()) {
    return static_cast<T*>(CreateNew(T::StaticClass(), fileName, filerID));
  }

  const AnsiString& FileName() const { return fFileName; }
  const AnsiString& FilerID() const { return fFilerID; }
  virtual void SetFileName(const AnsiString& name);
  virtual void SetFilerID(const AnsiString& id);

  virtual bool KeepsModifiedOnLoad() { return KeepsModified; }
  virtual bool IsBusy() { return false; }
  // Bit 0: not entered in the recent list; bit 1: every open makes a new one.
  virtual Integer GetOpenOptions() { return 0; }
  virtual void ClearModified() {}
  virtual void Init(const AnsiString& fileName, const AnsiString& filerID);
  virtual AnsiString GetExtension();
  virtual AnsiString GetDisplayName() { return fFileName; }
  virtual TClass GetDefaultSaveClass() { return nullptr; }
  virtual AnsiString GetShortName() { return FileNameNoExt(fFileName); }
  virtual bool IsModified() { return false; }
  virtual bool IsActive() { return false; }
  virtual void Opened();
  virtual void ItemOpened() {}
  virtual void GetProps(AnsiString& props) { props.clear(); }
  virtual Integer GetKindValue() { return 0; }
  virtual void RemoveFrom(TCompoundIDEObject* compound);
  virtual void Closing() {}
  virtual void LoadFromStream(TStream*) {}
  virtual TIDEObject* ActiveObject() { return this; }
  virtual Integer ActiveQuery(Integer) { return 0; }
  virtual void ClearModifiedOf(TIDEObject* obj);
  virtual void GetReferencedObjects(std::vector<TIDEObject*>& list) { list.clear(); }
  virtual void AddTo(TCompoundIDEObject* compound);
  virtual void Activate() {}
  virtual bool SaveToFile(const AnsiString& fileName, const AnsiString& filerID, TClass saveClass);
  virtual bool IsValidName(const AnsiString&) { return true; }
  virtual bool CanClose() { return true; }
  virtual void Cut() {}
  virtual void Paste() {}
  virtual void Copy() {}
  virtual void Delete() {}
  virtual void SelectAll() {}
  virtual void Undo() {}
  virtual void Redo() {}
  virtual void Print() {}
  virtual bool CanPrint() { return false; }
  virtual void EditCommand(Integer) {}

  // Saves to the names, clears the modified state and takes the names.
  bool SaveTo(const AnsiString& fileName, const AnsiString& filerID, TClass saveClass);
  bool NeedsSaving() { return !Closed && IsModified(); }
  void Dispatch(TEngineMessage&) override {}

  AnsiString OldFileName, OldFilerID;
  bool Named = false;
  TClass SaveClass = nullptr;
  Integer RefCount = 0;
  bool Closed = false;
  bool KeepsModified = false;

 private:
  AnsiString fFilerID;
  AnsiString fFileName;
  bool fInitDone = false;
};

using TSaveAsQueryEvent =
    terrova::Delegate<void(AnsiString& FileName, AnsiString& FilerID, TStrings* SaveTypes, TClass& SaveClass)>;
using TOpenQueryEvent = terrova::Delegate<void(TStrings* FileNames, AnsiString& FilerID, TStrings* OpenTypes,
                                               TClass& OpenClass, bool& OkToOpen)>;
using TIDEObjectCallback = terrova::Delegate<void(TObject* Sender, intptr_t Value)>;

TR_ENUM(TRecentInfoKind, rkWorkSpace, rkProject, rkFile)

class TRecentInfo : public TIDEObjectListItem {
  TR_CLASS(TRecentInfo, TIDEObjectListItem)
  explicit TRecentInfo(TCollection* Collection) : TIDEObjectListItem(Collection) {}
  TRecentInfoKind InfoKind = rkFile;
};

// The recent documents of a compound, newest last.
class TRecentInfos : public TIDEObjectList {
  TR_CLASS(TRecentInfos, TIDEObjectList)
  explicit TRecentInfos(TComponent* AOwner) : TIDEObjectList(AOwner, TRecentInfo::StaticClass()) {}
  // Only named documents; at most the owner's MaxRecentItems - 1 stay.
  TIDEObjectListItem* Add(TIDEObject* obj) override;
  TRecentInfo* Info(Integer i) const { return static_cast<TRecentInfo*>(Items(i)); }
};

class TIDEProjectItem : public TIDEObjectListItem {
  TR_CLASS(TIDEProjectItem, TIDEObjectListItem)
  explicit TIDEProjectItem(TCollection* Collection) : TIDEObjectListItem(Collection) {}
  bool ObjectOpened() const { return fObjectOpened; }
  void SetObjectOpened(bool value);
  const AnsiString& ObjectProps() const { return fObjectProps; }
  void SetObjectProps(const AnsiString& value);

 private:
  bool fObjectOpened = false;
  AnsiString fObjectProps;
};

// The items of a project; any change marks the project modified.
class TIDEProjectItems : public TIDEObjectList {
  TR_CLASS(TIDEProjectItems, TIDEObjectList)
  explicit TIDEProjectItems(TComponent* AOwner) : TIDEObjectList(AOwner, TIDEProjectItem::StaticClass()) {}
  TIDEProjectItem* Item(Integer i) const { return static_cast<TIDEProjectItem*>(Items(i)); }

 protected:
  void Update(TCollectionItem* Item) override;
  void Notify(TCollectionItem* Item, TCollectionNotification Action) override;
};

// A document that holds open documents and passes commands to the active one.
class TCompoundIDEObject : public TIDEObject {
  TR_CLASS(TCompoundIDEObject, TIDEObject)
  explicit TCompoundIDEObject(TComponent* AOwner);
  ~TCompoundIDEObject() override;

  bool KeepsModifiedOnLoad() override;
  bool IsBusy() override;
  void ClearModified() override;
  bool IsModified() override;
  bool IsActive() override { return ActiveChild() != nullptr; }
  void ItemOpened() override;
  void Closing() override;
  TIDEObject* ActiveObject() override;
  Integer ActiveQuery(Integer a) override;
  void ClearModifiedOf(TIDEObject* obj) override;
  void GetReferencedObjects(std::vector<TIDEObject*>& list) override;
  void Activate() override;
  void Cut() override;
  void Paste() override;
  void Copy() override;
  void Delete() override;
  void SelectAll() override;
  void Undo() override;
  void Redo() override;
  void Print() override;
  bool CanPrint() override;
  void EditCommand(Integer command) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  virtual void SaveWorkSpace() {}
  void ActivateNeighbour(bool forward);

  // ---- documents
  const std::vector<TIDEObject*>& Children() const { return fChildren; }
  bool Holds(TIDEObject* obj) const;
  TIDEObject* ActiveChild();
  TIDEObject* FindChild(const AnsiString& fileName, const AnsiString& filerID);
  TCustomIDEProject* CurrentProject();
  void SetCurrentProject(TCustomIDEProject* project);

  // Opens by extension: the opener whose extension list holds the file's, else the one for all files.
  TIDEObject* OpenObject(const AnsiString& fileName, const AnsiString& filerID = AnsiString());
  TIDEObject* OpenObjectEx(const AnsiString& fileName, const AnsiString& filerID, TClass openClass);
  // The open dialog over the openers of a family (a TOpenObject class); the opened documents.
  std::vector<TIDEObject*> OpenDialogOpen(TClass openClassFilter);
  bool Save(TIDEObject* obj);
  bool SaveAs(TIDEObject* obj);
  bool ExportTo(TIDEObject* obj);
  bool SaveAll();
  bool QuerySave(TIDEObject* obj);
  bool Close(TIDEObject* obj);
  bool CloseAll();

  // ---- recent lists
  TRecentInfos* RecentInfos() const { return fRecentInfos.get(); }
  Integer MaxRecentItems() const { return fMaxRecentItems; }
  void SetMaxRecentItems(Integer value);  // 5..20
  TRecentMenu* RecentFilesMenu() const { return fRecentFilesMenu; }
  void SetRecentFilesMenu(TRecentMenu* menu);
  TRecentMenu* RecentWorkSpacesMenu() const { return fRecentWorkSpacesMenu; }
  void SetRecentWorkSpacesMenu(TRecentMenu* menu);
  void UpdateRecentMenus();
  TIDEObject* OpenRecentItem(Integer index);

  TIDEProjectItems* PendingItems() const { return fPendingItems.get(); }
  // The question pass of close-all: every modified child asked, newest first.
  bool AskAllChildren();
  // Every child leaves without entering the recent list.
  void RemoveAllChildren();

  AnsiString AllExtensions;
  AnsiString OpenFilerID;
  TSaveAsQueryEvent OnSaveAsQuery;
  TOpenQueryEvent OnOpenQuery;
  TIDEObjectCallback OnChildrenChanged;  // (this, 0)
  TIDEObjectCallback OnObjectOpened;     // (this, the opened document)
  bool YesToAll = false;
  bool InCloseAll = false;

 protected:
  friend class TIDEObject;
  void AddChild(TIDEObject* obj);
  bool RemoveChild(TIDEObject* obj);
  bool CloseProject(TCustomIDEProject* project);
  void DropClosedChildren();
  bool SaveAsQuery(TIDEObject* obj, const AnsiString& title, bool exportOnly);
  void OpenPendingItems();

  std::vector<TIDEObject*> fChildren;
  TCustomIDEProject* fCurrentProject = nullptr;

 private:
  std::unique_ptr<TRecentInfos> fRecentInfos;
  std::unique_ptr<TIDEProjectItems> fPendingItems;
  Integer fMaxRecentItems = 20;
  TRecentMenu* fRecentFilesMenu = nullptr;
  TRecentMenu* fRecentWorkSpacesMenu = nullptr;
};

// A project: a document that lists documents (its items).
class TCustomIDEProject : public TIDEObject {
  TR_CLASS(TCustomIDEProject, TIDEObject)
  explicit TCustomIDEProject(TComponent* AOwner);
  ~TCustomIDEProject() override;

  void ClearModified() override;
  TClass GetDefaultSaveClass() override;
  bool IsModified() override { return Modified; }
  void LoadFromStream(TStream* stream) override;
  void AddTo(TCompoundIDEObject* compound) override;
  bool SaveToFile(const AnsiString& fileName, const AnsiString& filerID, TClass saveClass) override;
  void Dispatch(TEngineMessage& message) override;

  TIDEProjectItems* ProjectItems() const { return fItems.get(); }
  void SetProjectItems(TIDEProjectItems* items);  // copies the items
  void AddObject(TIDEObject* obj);
  // Marks every item open or not, with the document's properties.
  void RefreshOpenState();
  // Item names relative to the project file (same filer id), and back.
  void MakeNamesRelative(const AnsiString& projectFile);
  void MakeNamesAbsolute(const AnsiString& projectFile);
  Integer IndexOf(TIDEObject* obj) const;

  bool Modified = false;
  bool UniqueNames = false;

 private:
  std::unique_ptr<TIDEProjectItems> fItems;
};

class TIDEProject : public TCustomIDEProject {
  TR_CLASS(TIDEProject, TCustomIDEProject)
  explicit TIDEProject(TComponent* AOwner) : TCustomIDEProject(AOwner) { UniqueNames = true; }
};

class TIDEWorkSpace : public TCustomIDEProject {
  TR_CLASS(TIDEWorkSpace, TCustomIDEProject)
  explicit TIDEWorkSpace(TComponent* AOwner) : TCustomIDEProject(AOwner) {}
  Integer GetOpenOptions() override { return 2; }
  void AddTo(TCompoundIDEObject* compound) override;
  bool SaveToFile(const AnsiString& fileName, const AnsiString& filerID, TClass saveClass) override;
  TIDEDesktop* Desktop = nullptr;
};

// The compound of the whole application: the workspace, the recent lists,
// the dialogs and the answers to the engine's messages.
class TIDEDesktop : public TCompoundIDEObject {
  TR_CLASS(TIDEDesktop, TCompoundIDEObject)
  explicit TIDEDesktop(TComponent* AOwner) : TCompoundIDEObject(AOwner) {}
  ~TIDEDesktop() override;

  void Init(const AnsiString& fileName, const AnsiString& filerID) override;
  void SaveWorkSpace() override;
  void Dispatch(TEngineMessage& message) override;

  TIDEWorkSpace* WorkSpace() const { return fWorkSpace; }
  void SetWorkSpace(TIDEWorkSpace* ws);  // takes it; frees the old one
  bool IsApplicationDesktop() const;
  // The main form's caption: MainFormCaption, and " - " and the current
  // project's short name when ProjectInCaption is set.
  AnsiString CaptionText();
  void UpdateCaption();
  const AnsiString& MainFormCaption() const { return fMainFormCaption; }
  void SetMainFormCaption(const AnsiString& value);
  bool ProjectInCaption() const { return fProjectInCaption; }
  void SetProjectInCaption(bool value);
  AnsiString Version;  // carried only

 private:
  TIDEWorkSpace* fWorkSpace = nullptr;  // owned
  AnsiString fMainFormCaption;
  bool fProjectInCaption = false;
};

// The application's desktop (made on first request when none was created).
TIDEDesktop* Desktop();

// ---- openers and savers ---------------------------------------------------------------------

class TSaveObject : public TObject {
  TR_CLASS(TSaveObject, TObject)
  using CtorArg = TIDEObject*;
  explicit TSaveObject(TIDEObject* obj) : Object(obj) {}
  virtual void Save(const AnsiString& fileName, const AnsiString& filerID) = 0;
  TIDEObject* Object;
};

// Writes through the file system of the filer id: a temporary file and a
// backup, or in place (see SaveThroughFileSystem).
class TSaveWithBackup : public TSaveObject {
  TR_CLASS(TSaveWithBackup, TSaveObject)
  explicit TSaveWithBackup(TIDEObject* obj) : TSaveObject(obj) {}
  void Save(const AnsiString& fileName, const AnsiString& filerID) override;
  virtual void WriteTo(TStream* stream) = 0;
};

// The document in the binary component-stream form.
class TSaveProjectObject : public TSaveWithBackup {
  TR_CLASS(TSaveProjectObject, TSaveWithBackup)
  explicit TSaveProjectObject(TIDEObject* obj) : TSaveWithBackup(obj) {}
  void WriteTo(TStream* stream) override;
};

class TOpenObject : public TObject {
  TR_CLASS(TOpenObject, TObject)
  using CtorArg = TCompoundIDEObject*;
  explicit TOpenObject(TCompoundIDEObject* desktop) : Desktop(desktop) {}
  virtual TIDEObject* Open(const AnsiString& fileName, const AnsiString& filerID) = 0;
  TCompoundIDEObject* Desktop;
};

class TCustomOpenIDEObject : public TOpenObject {
  TR_CLASS(TCustomOpenIDEObject, TOpenObject)
  explicit TCustomOpenIDEObject(TCompoundIDEObject* desktop) : TOpenObject(desktop) {}
  TIDEObject* Open(const AnsiString& fileName, const AnsiString& filerID) override;
  virtual TClass GetObjectClass() = 0;
};

// Openers of documents that can join a project.
class TOpenIDEObject : public TCustomOpenIDEObject {
  TR_CLASS(TOpenIDEObject, TCustomOpenIDEObject)
  explicit TOpenIDEObject(TCompoundIDEObject* desktop) : TCustomOpenIDEObject(desktop) {}
};

class TOpenProjectObject : public TOpenIDEObject {
  TR_CLASS(TOpenProjectObject, TOpenIDEObject)
  explicit TOpenProjectObject(TCompoundIDEObject* desktop) : TOpenIDEObject(desktop) {}
  TClass GetObjectClass() override { return TIDEProject::StaticClass(); }
};

class TOpenWorkSpaceObject : public TCustomOpenIDEObject {
  TR_CLASS(TOpenWorkSpaceObject, TCustomOpenIDEObject)
  explicit TOpenWorkSpaceObject(TCompoundIDEObject* desktop) : TCustomOpenIDEObject(desktop) {}
  TClass GetObjectClass() override { return TIDEWorkSpace::StaticClass(); }
};

// Registers an opener for a comma list of extensions ("pas,inc"; "*" for all files).
TObjectParamListItem* RegisterOpenObject(TClass openClass, const AnsiString& extensions,
                                         const AnsiString& description);
TObjectParamListItem* RegisterSaveObject(TClass saveClass, TClass objectClass, const AnsiString& extension,
                                         const AnsiString& description);
// Raises "%s is already registered for the New Dialog" for a class entered before.
TObjectParamListItem* RegisterNewItem(TClass cls, const AnsiString& fileName, const AnsiString& resName,
                                      const AnsiString& caption, const AnsiString& pageCaption);
TClass FindOpenClass(const AnsiString& fileName);
// "Description (*.a;*.b)|*.a;*.b" of an opener's or saver's registration.
AnsiString FilterEntry(const AnsiString& description, const AnsiString& extensions);
// The enabled savers for documents of cls (entries with the saver class as object).
void GetSaveFilters(TClass cls, TStrings* filters);
// The enabled openers of a family, and "All Files" when there are several.
void GetOpenFilters(TClass family, TStrings* filters, AnsiString& allExtensions);

// Forms in a resource file (message 2043): WParam points to this.
struct TResFormRequest {
  AnsiString ModuleFile;
  TResType Type;
  AnsiString Name;
};

class TResMessageAnswer : public TMessageAnswer {
  TR_CLASS(TResMessageAnswer, TMessageAnswer)
  TResMessageAnswer();
  ~TResMessageAnswer() override;
  void Dispatch(TEngineMessage& message) override;
  TStringList* Names;  // form names still to open

 private:
  TComponent* FindComponent(const AnsiString& name);
};

void InitQuillApp();
void DoneQuillApp();
