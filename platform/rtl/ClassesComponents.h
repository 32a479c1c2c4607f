// Classes: components, collections and the class registry.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "ClassesCore.h"
#include "TypInfo.h"
#include "Types.h"

class TReader;
class TWriter;

TR_ENUM(TComponentStateItem, csLoading, csReading, csWriting, csDestroying, csDesigning, csAncestor, csUpdating,
        csFixups, csFreeNotification, csInline, csDesignInstance)
TR_SET(TComponentState, TComponentStateItem)
TR_ENUM(TCollectionNotification, cnAdded, cnExtracting, cnDeleting)
TR_ENUM(TComponentStyleItem, csInheritable, csCheckPropAvail, csSubComponent, csTransient)
TR_SET(TComponentStyle, TComponentStyleItem)

class TComponent;
class TBasicAction;
using TGetChildProc = std::function<void(TComponent* child)>;

// A component owns the components it creates with itself as owner and frees
// them, last inserted first, when it is destroyed. Links to other components
// are cleared through Notification(opRemove).
class TComponent : public TPersistent {
  TR_CLASS(TComponent, TPersistent)
  using CtorArg = TComponent*;

  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  void BeforeDestruction() override;

  TComponent* Owner() const { return fOwner; }
  Integer ComponentCount() const { return Integer(fComponents.size()); }
  TComponent* Components(Integer i) const;  // raises EListError out of range
  Integer ComponentIndex() const;           // position in the owner's list, -1 without owner
  void SetComponentIndex(Integer i);        // moves within the owner's list
  TComponentState ComponentState() const { return fState; }
  // For the filer and the designer: the loading, reading, writing ... states.
  void IncludeState(TComponentStateItem s) { fState.Include(s); }
  void ExcludeState(TComponentStateItem s) { fState.Exclude(s); }
  TComponentStyle ComponentStyle() const { return fStyle; }
  // A sub-component is streamed with the properties of the component that holds it.
  void SetSubComponent(bool IsSubComponent);
  // An opaque value for an automation wrapper; nothing here calls through it.
  Pointer VCLComObject() const { return fVCLComObject; }
  void SetVCLComObject(Pointer Value) { fVCLComObject = Value; }

  const AnsiString& Name() const { return fName; }
  virtual void SetName(const AnsiString& NewName);  // EComponentError on a bad or taken name
  Integer Tag() const { return fTag; }
  void SetTag(Integer t) { fTag = t; }
  Integer DesignInfo() const { return fDesignInfo; }
  void SetDesignInfo(Integer d) { fDesignInfo = d; }

  // The owned component with that name ignoring case; nullptr for none or "".
  TComponent* FindComponent(const AnsiString& AName) const;
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);
  void DestroyComponents();  // frees every owned component, last first

  // Links both ways, so that each is told when the other is destroyed.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  virtual void Notification(TComponent* AComponent, TOperation Operation);
  virtual void Loaded();
  virtual void ValidateRename(TComponent* AComponent, const AnsiString& CurName, const AnsiString& NewName);
  virtual void ValidateInsert(TComponent* AComponent);
  virtual void ValidateContainer(TComponent* AComponent);
  void Destroying();  // sets csDestroying here and on every owned component
  void SetDesigning(bool value, bool setChildren = true);
  void SetInline(bool value);
  void SetAncestor(bool value);
  void Updating() { fState.Include(csUpdating); }
  void Updated() { fState.Exclude(csUpdating); }
  // An action that handles this component as its target runs (updates) for it: true then.
  virtual bool ExecuteAction(TBasicAction* Action);
  virtual bool UpdateAction(TBasicAction* Action);

  // For the filer.
  virtual TComponent* GetParentComponent();
  virtual bool HasParent();
  virtual void SetParentComponent(TComponent* Value);
  virtual void GetChildren(const TGetChildProc& Proc, TComponent* Root);
  virtual TComponent* GetChildOwner();
  virtual TComponent* GetChildParent();
  virtual void SetChildOrder(TComponent* Child, Integer Order);
  // The component's own properties and children, as the filer reads and writes them.
  virtual void ReadState(TReader* Reader);
  virtual void WriteState(TWriter* Writer);

  TPersistent* GetOwner() override;
  AnsiString GetNamePath() override;

 protected:
  virtual void ChangeName(const AnsiString& NewName) { fName = NewName; }

 private:
  void Insert(TComponent* AComponent);
  void Remove(TComponent* AComponent);
  void IndexName(TComponent* c, bool add);
  void Unlink(TComponent* AComponent);
  void AddLink(TComponent* AComponent);
  bool Busy() const { return !fComponents.empty() || !fFreeNotifies.Empty(); }
  void BusyChanged(bool before);
  void Classify(TComponent* except);

  TComponent* fOwner = nullptr;
  AnsiString fName;
  Integer fTag = 0;
  Integer fDesignInfo = 0;
  TComponentState fState;
  TComponentStyle fStyle{csInheritable};
  Pointer fVCLComObject = nullptr;
  std::vector<TComponent*> fComponents;
  struct NameIndex;
  std::unique_ptr<NameIndex> fNames;          // upper-case name -> owned component
  // The components linked both ways, in linking order. Removal leaves a hole
  // (nullptr) that later compaction closes; past a few links an index finds a
  // link's slot, so that linking and unlinking take constant time.
  class LinkList {
   public:
    LinkList();
    ~LinkList();
    bool Empty() const { return fLive == 0; }
    TComponent* Last() const { return fSlots.back(); }  // the newest link; not when empty
    bool Contains(TComponent* c) const { return Find(c) >= 0; }
    void Append(TComponent* c);
    bool Erase(TComponent* c);  // false when c is not linked

   private:
    struct Index;
    std::ptrdiff_t Find(TComponent* c) const;
    void Compact();
    std::vector<TComponent*> fSlots;  // the last slot is never a hole
    size_t fLive = 0;
    std::unique_ptr<Index> fIndex;  // component -> slot, once there are many
  };
  LinkList fFreeNotifies;
  // Which owned components must hear of insertions and removals: those whose
  // class overrides Notification, and those with components or links of their own.
  int8_t fListens = -1;                       // -1 not known yet, else 0 / 1
  size_t fListeners = 0;                      // owned components with fListens 1
  size_t fBusy = 0;                           // owned components that are Busy()
  std::vector<TComponent*> fUnclassified;     // owned components with fListens -1
};

// ---- collections ---------------------------------------------------------------------
class TCollection;

class TCollectionItem : public TPersistent {
  TR_CLASS(TCollectionItem, TPersistent)
  using CtorArg = TCollection*;

  explicit TCollectionItem(TCollection* Collection);
  ~TCollectionItem() override;

  TCollection* Collection() const { return fCollection; }
  virtual void SetCollection(TCollection* Value);  // moves the item between collections
  Integer ID() const { return fID; }
  Integer Index() const;  // -1 without a collection
  virtual void SetIndex(Integer Value);
  AnsiString DisplayName() { return GetDisplayName(); }
  virtual AnsiString GetDisplayName();  // the class name unless overridden
  virtual void SetDisplayName(const AnsiString& Value);
  TPersistent* GetOwner() override;
  AnsiString GetNamePath() override;  // "<collection>[i]"

 protected:
  void Changed(bool AllItems);

 private:
  friend class TCollection;
  TCollection* fCollection = nullptr;
  Integer fID = 0;
};

class TCollection : public TPersistent {
  TR_CLASS(TCollection, TPersistent)
  explicit TCollection(TClass ItemClass);
  ~TCollection() override;

  TCollectionItem* Add();
  TCollectionItem* Insert(Integer Index);
  void Delete(Integer Index);
  void Clear();
  TCollectionItem* Items(Integer Index) const;  // raises EListError out of range
  void SetItem(Integer Index, TCollectionItem* Value) { Items(Index)->Assign(Value); }
  Integer Count() const { return Integer(fItems.size()); }
  Integer Capacity() const { return Integer(fItems.capacity()); }
  void SetCapacity(Integer Value);  // raises EListError below the count or past the list limit
  TClass ItemClass() const { return fItemClass; }
  TCollectionItem* FindItemID(Integer ID) const;
  virtual void BeginUpdate();
  virtual void EndUpdate();
  Integer UpdateCount() const { return fUpdateCount; }
  void Assign(TPersistent* Source) override;
  TPersistent* Owner() { return GetOwner(); }
  AnsiString GetNamePath() override;  // "<owner path>.<property name>"

 protected:
  void Changed();
  virtual void Update(TCollectionItem* Item);
  virtual void Notify(TCollectionItem* Item, TCollectionNotification Action);
  AnsiString PropName();

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* Item);
  void RemoveItem(TCollectionItem* Item);
  void MoveItem(Integer CurIndex, Integer NewIndex);

  TClass fItemClass;
  std::vector<TCollectionItem*> fItems;
  Integer fUpdateCount = 0;
  Integer fNextID = 0;
};

class TOwnedCollection : public TCollection {
  TR_CLASS(TOwnedCollection, TCollection)
  TOwnedCollection(TPersistent* AOwner, TClass ItemClass) : TCollection(ItemClass), fOwner(AOwner) {}
  TPersistent* GetOwner() override { return fOwner; }

 private:
  TPersistent* fOwner;
};

// A component root without a window. OnCreate runs in AfterConstruction
// (creation by class name calls it; whoever creates and loads a module
// directly calls it after loading), OnDestroy before its components go.
// Its place and size in the designer travel in form files as "Left", "Top",
// "Width" and "Height" (newer files give the place as "HorizontalOffset" and
// "VerticalOffset"); they mean nothing at run time.
class TDataModule : public TComponent {
  TR_CLASS(TDataModule, TComponent)
  explicit TDataModule(TComponent* AOwner) : TComponent(AOwner) {}
  ~TDataModule() override;
  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TPoint DesignOffset;  // Left, Top
  TPoint DesignSize;    // Width, Height
  bool OldCreateOrder = false;
  void AfterConstruction() override;
  void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;
  void DefineProperties(TFiler* Filer) override;
};

// ---- the class registry ---------------------------------------------------------------
// Names ignore case. Registering a class again is a no-op; another class of a
// registered name raises EFilerError "A class named %s already exists".
void RegisterClass(TClass c);
void RegisterClasses(std::initializer_list<TClass> classes);
void RegisterClassAlias(TClass c, const AnsiString& alias);
void UnRegisterClass(TClass c);  // and its aliases
TClass GetClass(const AnsiString& name);   // nullptr when not registered
TClass FindClass(const AnsiString& name);  // raises EClassNotFound "Class %s not found"

namespace terrova {
// Creates a registered class through its virtual constructor with the
// hierarchy's argument (the owner for components).
TObject* CreateByClassName(const AnsiString& name, TObject* arg = nullptr);
// Counts every name an owner learns (an insert or a rename), so that an
// answer resolved by name can tell it may be stale.
namespace detail {
extern std::atomic<uint32_t> gOwnedNames;
}
inline uint32_t OwnedNameCounter() { return detail::gOwnedNames.load(std::memory_order_relaxed); }
}  // namespace terrova
