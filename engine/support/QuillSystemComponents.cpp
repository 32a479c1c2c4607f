/*
 * Gives collections an owner and change events, streams persistents, copies published properties
 * by run-time type information, and keeps small registries of classes, finders and designers. An
 * object that is not a component travels inside a temporary holder, since the streaming routine
 * takes components. Property copying reduces type kinds to a few groups and copies where both
 * sides fall in the same group. The component finder is one global delegate, reached by the
 * streaming system through a plain function. Designers are found again by the two parameter values
 * they were registered with.
 */
#include "QuillSystemComponents.h"

#include "ClassesFiler.h"
#include "ClassesStreams.h"
#include "OleTypes.h"
#include "QuillHook.h"
#include "QuillRegistry.h"
#include "QuillScript.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TZJNamedItem) { c.prop("Name", &T::FName); }
TR_CLASS_IMPL(TCustomZJNamedItems) {}
TR_CLASS_IMPL(TZJNamedItems) {}
TR_CLASS_IMPL(TPersHolder) { c.prop("P", &T::P); }

namespace {
constexpr const char* kCodeDesExtension = "CodeDes.Extension";
constexpr const char* kCodeDesForUnit = "CodeDes.ForUnit";

// The platform's hook takes a plain function, so the delegate is kept here and FindThroughFinder
// forwards to it, answering nil while none is installed.
TComponentFinder gFinder;
TComponent* FindThroughFinder(const AnsiString& name) { return gFinder ? gFinder(name) : nullptr; }

enum class TCopyKind { None, Ordinal, Int64, Object, Float, String, Wide, Variant };

// Kinds in one group share the same getter and setter, so source and target need not have the same
// type: an Integer property can fill an enumeration, and a short string a long one.
TCopyKind CopyKindOf(TTypeKind k) {
  switch (k) {
    case tkInteger: case tkChar: case tkWChar: case tkEnumeration: case tkSet: return TCopyKind::Ordinal;
    case tkInt64: return TCopyKind::Int64;
    case tkClass: return TCopyKind::Object;
    case tkFloat: return TCopyKind::Float;
    case tkString: case tkLString: return TCopyKind::String;
    case tkWString: return TCopyKind::Wide;
    case tkVariant: return TCopyKind::Variant;
    default: return TCopyKind::None;  // methods, interfaces, arrays, records
  }
}

bool Listed(const std::vector<AnsiString>& names, const AnsiString& name) {
  for (const AnsiString& n : names)
    if (SameText(n, name)) return true;
  return false;
}
}  // namespace

// ---- named items -----------------------------------------------------------------------------

void TZJNamedItem::Assign(TPersistent* Source) {
  if (Cast<TZJNamedItem>(Source)) CopyPublishedProps(Source, this);
  else inherited::Assign(Source);
}

AnsiString TZJNamedItem::GetDisplayName() { return FName.empty() ? inherited::GetDisplayName() : FName; }
void TZJNamedItem::SetDisplayName(const AnsiString& Value) { FName = Value; }
// False tells the collection that just this item changed and not its number or order, so Update
// receives the item.
void TZJNamedItem::Change() { Changed(false); }

TCustomZJNamedItems::TCustomZJNamedItems(TComponent* AOwner, TClass ItemClass)
    : TCollection(ItemClass), fOwner(AOwner) {
  // The component may die before the collection. The notification then clears fOwner, so GetOwner
  // answers nil instead of a dangling pointer; the destructor withdraws it so that it cannot reach
  // a freed collection.
  AddFreeNotification(fOwner, &OwnerFreed, this);
}

TCustomZJNamedItems::~TCustomZJNamedItems() { RemoveFreeNotification(fOwner, &OwnerFreed, this); }

void TCustomZJNamedItems::OwnerFreed(void* data, TObject*) { static_cast<TCustomZJNamedItems*>(data)->fOwner = nullptr; }

TPersistent* TCustomZJNamedItems::GetOwner() { return fOwner; }

// Item is nil when the collection as a whole changed, so handlers of OnItemChange have to allow
// for nil.
void TCustomZJNamedItems::Update(TCollectionItem* Item) {
  inherited::Update(Item);
  if (OnChange) OnChange(this);
  if (OnItemChange) OnItemChange(this, Item);
}

// ---- streaming objects -------------------------------------------------------------------------

void WriteObject(TStream* stream, TPersistent* object) {
  if (auto* c = Cast<TComponent>(object)) {
    WriteComponent(stream, c);
    return;
  }
  // The holder lives on the stack and has no owner; it refers to the object just for the length of
  // the write.
  TPersHolder holder(nullptr);
  holder.P = object;
  WriteComponent(stream, &holder);
}

void WriteObjectAsText(TStream* stream, TPersistent* object) {
  TMemoryStream binary;
  WriteObject(&binary, object);
  // Writing left the position at the end, and the conversion reads from the current position.
  binary.SetPosition(0);
  ObjectBinaryToText(&binary, stream);
}

void SaveObjectToRegistry(const AnsiString& key, TPersistent* object, bool asText) {
  // The whole stream first, so that a failing write leaves the stored value as it was.
  TMemoryStream data;
  if (asText) WriteObjectAsText(&data, object);
  else WriteObject(&data, object);
  TRegistryStream value(key, fmCreate);
  value.WriteBuffer(data.Memory(), data.GetSize());
}

// ---- published properties ---------------------------------------------------------------------

void CopyPublishedProps(TPersistent* source, TPersistent* target, const std::vector<AnsiString>& except) {
  // Copying an object to itself would run its setters for nothing.
  if (!source || !target || source == target) return;
  // The source's class drives the loop. A property the target lacks or cannot write is passed over
  // without an error, so unrelated classes can share what they have in common.
  for (PPropInfo from : GetPropInfos(source->ClassType())) {
    if (!from->CanRead() || Listed(except, from->Name)) continue;
    PPropInfo to = GetPropInfo(target->ClassType(), from->Name);
    if (!to || !to->CanWrite()) continue;
    const TCopyKind kind = CopyKindOf(from->PropType->Kind);
    // Differing groups are skipped rather than converted: an Integer source leaves a Float target
    // as it was.
    if (kind == TCopyKind::None || kind != CopyKindOf(to->PropType->Kind)) continue;
    switch (kind) {
      case TCopyKind::Ordinal: SetOrdProp(target, to, GetOrdProp(source, from)); break;
      case TCopyKind::Int64: SetInt64Prop(target, to, GetInt64Prop(source, from)); break;
      case TCopyKind::Object: SetObjectProp(target, to, GetObjectProp(source, from)); break;
      case TCopyKind::Float: SetFloatProp(target, to, GetFloatProp(source, from)); break;
      case TCopyKind::String: SetStrProp(target, to, GetStrProp(source, from)); break;
      case TCopyKind::Wide: SetWideStrProp(target, to, GetWideStrProp(source, from)); break;
      case TCopyKind::Variant: SetVariantProp(target, to, GetVariantProp(source, from)); break;
      case TCopyKind::None: break;
    }
  }
}

// The callback is a plain function, so state it needs travels in data, which is handed on
// untouched.
void ForEachPublishedProp(TObject* instance, std::initializer_list<TTypeKind> kinds, bool storedOnly, void* data,
                          TPublishedPropProc callback) {
  if (!instance || !callback) return;
  for (PPropInfo p : GetPropList(instance, kinds))
    if (!storedOnly || IsStoredProp(instance, p)) callback(instance, p, data);
}

// These are the sizes of the Pascal types, so extended counts 10 bytes whatever size a C++ long
// double has. A value outside the enumeration gives 0.
Integer FloatTypeSize(TFloatType kind) {
  switch (kind) {
    case ftSingle: return 4;
    case ftDouble: case ftComp: case ftCurr: return 8;
    case ftExtended: return 10;
  }
  return 0;
}

// ---- classes -------------------------------------------------------------------------------------

void RegisterClassOnce(TClass cls) {
  // GetClass goes by name, so a different class already registered under the same name also ends
  // the call here, and the first one stays.
  if (!cls || GetClass(cls->Name)) return;
  try {
    RegisterClass(cls);
  } catch (const Exception&) {
  }
}

void RegisterClassesOnce(std::initializer_list<TClass> classes) {
  for (TClass c : classes) RegisterClassOnce(c);
}

AnsiString ClassUnitName(TComponent* component) {
  if (!component) return AnsiString();
  TRegisteredClassInfo* info = FindClassInfo(component->ClassType());
  return info && info->Unit ? AnsiString(info->Unit) : AnsiString();
}

// The reference is to the live table: after SetClassMethodTable it shows the new content. A caller
// that wants to restore the old table needs a copy.
const std::vector<TPublishedMethod>& ClassMethodTable(TClass cls) { return cls->Methods; }

// The table belongs to the class, so the replacement holds for all its instances at once.
void SetClassMethodTable(TClass cls, const std::vector<TPublishedMethod>& table) {
  // Metaclasses are built at run time in ordinary memory.
  const_cast<TMetaClass*>(cls)->Methods = table;
}

// For a button and the name "Button1" this gives "Button1: TButton".
AnsiString ComponentDeclaration(TComponent* component, const AnsiString& name) {
  if (!component) return AnsiString();
  AnsiString n = name.empty() ? ComponentNamePath(component) : name;
  return n.empty() ? AnsiString() : n + ": " + component->ClassName();
}

// An installed finder is not replaced; RemoveComponentFinder has to come first.
bool InstallComponentFinder(TComponentFinder finder) {
  if (gFinder) return false;
  gFinder = finder;
  RegisterFindGlobalComponentProc(&FindThroughFinder);
  return true;
}

void RemoveComponentFinder() {
  // Unregistered before the delegate is emptied, so the streaming system no longer holds the
  // forwarding function when gFinder goes.
  UnRegisterFindGlobalComponentProc(&FindThroughFinder);
  gFinder = TComponentFinder();
}

AnsiString GuidToString(const TGUID& guid) { return GUIDToString(guid); }

TGUID CreateGuid() {
  TGUID g{};
  CreateGUID(g);
  return g;
}

// ---- code designers -------------------------------------------------------------------------------

TObjectParamListItem* RegisterCodeDesigner(TClass cls, const AnsiString& extension, bool forUnit) {
  // Names and values pair up by position, so the two lists have to keep the same order. The
  // extension is stored as given, while FindCodeDesigner strips dots from what it looks for:
  // register "pas", not ".pas".
  return RegisterClassParams(cls, {kCodeDesForUnit, kCodeDesExtension}, true, {Variant(forUnit), Variant(extension)});
}

TClass FindCodeDesigner(const AnsiString& extension, bool forUnit) {
  AnsiString ext = RemoveChars(".", extension, true);
  const TNames names{kCodeDesExtension, kCodeDesForUnit};
  const TValues values{Variant(ext), Variant(forUnit)};
  // Only designers carry these values, so any registered class is a candidate.
  TObjectParamList* params = ClassParams();
  for (Integer i = 0; i < params->Count(); ++i) {
    TObjectParamListItem* item = params->Items(i);
    // Disabled entries and entries without a class are passed over, and the first match in
    // registration list order wins.
    if (item->Enabled && item->ItemClass && ClassItemMatches(item, names, values, cpIgnoreCase)) return item->ItemClass;
  }
  return nullptr;
}

TClass FindCodeDesignerClass(const AnsiString& extension) { return FindCodeDesigner(extension, false); }
