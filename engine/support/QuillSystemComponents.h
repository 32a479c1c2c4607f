// The engine's support classes over components and collections: named-item
// collections, the holder that streams a persistent, object streaming to
// streams and the settings store, published-property routines, class
// registration once, the component finder and the code-designer registry.
#pragma once

#include <initializer_list>
#include <vector>

#include "ClassesComponents.h"
#include "QuillSystem.h"

// ---- named items -----------------------------------------------------------------------------

class TZJNamedItem : public TCollectionItem {
  TR_CLASS(TZJNamedItem, TCollectionItem)
  explicit TZJNamedItem(TCollection* Collection) : TCollectionItem(Collection) {}
  // From another named item: every published property of the same name.
  void Assign(TPersistent* Source) override;
  AnsiString GetDisplayName() override;  // the Name, else the inherited one
  void SetDisplayName(const AnsiString& Value) override;
  virtual void Change();  // the collection's update for this item
  const AnsiString& Name() const { return FName; }
  void SetName(const AnsiString& Value) { FName = Value; }

  AnsiString FName;
};

using TNamedItemChangeEvent = terrova::Delegate<void(TObject* Sender, TCollectionItem* Item)>;

// A collection owned by a component (the owner of its name path); the owner's
// destruction clears the reference.
class TCustomZJNamedItems : public TCollection {
  TR_CLASS(TCustomZJNamedItems, TCollection)
  TCustomZJNamedItems(TComponent* AOwner, TClass ItemClass);
  ~TCustomZJNamedItems() override;
  TPersistent* GetOwner() override;
  TComponent* OwnerComponent() const { return fOwner; }

  TNotifyEvent OnChange;
  TNamedItemChangeEvent OnItemChange;

 protected:
  void Update(TCollectionItem* Item) override;  // inherited, OnChange, OnItemChange

 private:
  static void OwnerFreed(void* data, TObject* instance);
  TComponent* fOwner;
};

class TZJNamedItems : public TCustomZJNamedItems {
  TR_CLASS(TZJNamedItems, TCustomZJNamedItems)
  TZJNamedItems(TComponent* AOwner, TClass ItemClass) : TCustomZJNamedItems(AOwner, ItemClass) {}
};

// ---- streaming objects -------------------------------------------------------------------------

// A component with one published persistent P, through which a persistent
// that is not a component is streamed.
class TPersHolder : public TComponent {
  TR_CLASS(TPersHolder, TComponent)
  explicit TPersHolder(TComponent* AOwner) : TComponent(AOwner) {}
  TPersistent* P = nullptr;
};

// A component in the platform's binary component-stream form; any other
// persistent wrapped in a temporary TPersHolder.
void WriteObject(TStream* stream, TPersistent* object);
void WriteObjectAsText(TStream* stream, TPersistent* object);  // the text form of that stream
// The object's stream (or its text form) as the whole value under key.
void SaveObjectToRegistry(const AnsiString& key, TPersistent* object, bool asText);

// ---- published properties ---------------------------------------------------------------------

// Every published property of source with a property of the same name and
// kind on target, except the names listed (ignoring case): ordinals, sets and
// object references by value, floats, strings and Variants; methods are not
// copied. Nothing when source is target or either is nil.
void CopyPublishedProps(TPersistent* source, TPersistent* target, const std::vector<AnsiString>& except = {});
using TPublishedPropProc = void (*)(TObject* instance, PPropInfo prop, void* data);
// The published properties of the kinds (all kinds for none), only the stored ones when asked.
void ForEachPublishedProp(TObject* instance, std::initializer_list<TTypeKind> kinds, bool storedOnly, void* data,
                          TPublishedPropProc callback);
Integer FloatTypeSize(TFloatType kind);  // single 4; double, comp, currency 8; extended 10

// ---- classes -------------------------------------------------------------------------------------

// The platform's RegisterClass unless a class of that name is registered; errors are swallowed.
void RegisterClassOnce(TClass cls);
void RegisterClassesOnce(std::initializer_list<TClass> classes);
// The import unit that registered the component's class for scripts; empty when none.
AnsiString ClassUnitName(TComponent* component);
// A class's own published methods, and their replacement.
const std::vector<TPublishedMethod>& ClassMethodTable(TClass cls);
void SetClassMethodTable(TClass cls, const std::vector<TPublishedMethod>& table);
// "Name: TClassName" (the name path when name is empty); empty for nil or no name.
AnsiString ComponentDeclaration(TComponent* component, const AnsiString& name = AnsiString());

// The global component finder of the platform's component streaming; false
// when one is installed already.
using TComponentFinder = terrova::Delegate<TComponent*(const AnsiString& Name)>;
bool InstallComponentFinder(TComponentFinder finder);
void RemoveComponentFinder();

AnsiString GuidToString(const TGUID& guid);  // the registry form, with braces
TGUID CreateGuid();

// ---- code designers -------------------------------------------------------------------------------

TObjectParamListItem* RegisterCodeDesigner(TClass cls, const AnsiString& extension, bool forUnit);
// The first designer registered for the extension ("." removed, case ignored) and forUnit.
TClass FindCodeDesigner(const AnsiString& extension, bool forUnit);
TClass FindCodeDesignerClass(const AnsiString& extension);  // forUnit false
