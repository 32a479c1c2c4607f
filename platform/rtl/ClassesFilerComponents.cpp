// The filer's component layer: published properties, collections, children,
// references with fix-ups, methods by name, and root components.
#include <algorithm>
#include <mutex>

#include "ClassesComponents.h"
#include "ClassesFiler.h"
#include "ClassesFixups.h"
#include "ClassesLists.h"
#include "ClassesStreams.h"
#include "RtlConsts.h"
#include "ScopeGuard.h"
#include "TypInfo.h"
#include "Variants.h"

namespace {

// Only the first "%s" is replaced. A text without one comes back unchanged and arg is dropped.
AnsiString Subst1(const char* text, const AnsiString& arg) {
  AnsiString s = text;
  auto p = s.find("%s");
  if (p != AnsiString::npos) s.replace(p, 2, arg);
  return s;
}


// WriteProperty and ReadPropValue both choose the date format by this test, so a change here
// alters what is written and what is expected on reading alike.
bool IsDateTimeType(PTypeInfo t) { return t == terrova::detail::DateTimeTypeInfo() || SameText(t->Name, "TDateTime"); }

// ---- identifiers for integer constants (colours, cursors ...) ----------------------
struct TIntConsts {
  PTypeInfo Type;
  terrova::TIdentToInt IdentToInt;
  terrova::TIntToIdent IntToIdent;
};
// The list is built on the first call, so registrations made from static initialisers elsewhere
// find it ready.
std::vector<TIntConsts>& IntConsts() {
  static std::vector<TIntConsts> list;
  return list;
}
// Where a type was registered twice the first entry wins. The pointer leads into the vector, so a
// later registration can make it stale; use it at once.
const TIntConsts* FindIntConsts(PTypeInfo t) {
  for (auto& c : IntConsts())
    if (c.Type == t) return &c;
  return nullptr;
}

// ---- finders of global roots ------------------------------------------------------------
std::mutex gFinderLock;
std::vector<TFindGlobalComponent>& Finders() {
  static std::vector<TFindGlobalComponent> list;
  return list;
}

}  // namespace

void terrova::RegisterIntegerConsts(PTypeInfo type, TIdentToInt identToInt, TIntToIdent intToIdent) {
  IntConsts().push_back({type, identToInt, intToIdent});
}

void RegisterFindGlobalComponentProc(TFindGlobalComponent proc) {
  std::lock_guard<std::mutex> g(gFinderLock);
  // A repeated registration is ignored. Registration order is also the order in which
  // FindGlobalComponent asks.
  if (std::find(Finders().begin(), Finders().end(), proc) == Finders().end()) Finders().push_back(proc);
}

void UnRegisterFindGlobalComponentProc(TFindGlobalComponent proc) {
  std::lock_guard<std::mutex> g(gFinderLock);
  auto& f = Finders();
  f.erase(std::remove(f.begin(), f.end(), proc), f.end());
}

TComponent* FindGlobalComponent(const AnsiString& name) {
  std::vector<TFindGlobalComponent> copy;
  {
    std::lock_guard<std::mutex> g(gFinderLock);
    // The hooks run on a copy with the lock released. gFinderLock is not recursive, so a hook that
    // registers or unregisters a finder would otherwise block on itself.
    copy = Finders();
  }
  // The first hook that returns a component ends the search.
  for (auto f : copy)
    if (TComponent* c = f(name)) return c;
  return nullptr;
}

// ---- writing -------------------------------------------------------------------------------
namespace {

// The name under which a reference to c is written from lookupRoot.
AnsiString ComponentValue(TComponent* c, TComponent* lookupRoot, bool qualified) {
  // With Form1 as lookupRoot, its own Button1 gives "Button1", or "Form1.Button1" when qualified.
  // Form1 itself gives "Owner", Table1 owned by Data1 gives "Data1.Table1", and an ownerless Form2
  // gives "Form2.Owner". FindNamedComponent takes these forms apart again, so the two must change
  // together. An empty result means the reference cannot be named and WriteProperty leaves it out.
  if (c->Owner() == lookupRoot) {
    if (qualified && lookupRoot && !lookupRoot->Name().empty() && !c->Name().empty())
      return lookupRoot->Name() + "." + c->Name();
    return c->Name();
  }
  if (c == lookupRoot) return "Owner";
  if (c->Owner() && !c->Owner()->Name().empty() && !c->Name().empty()) return c->Owner()->Name() + "." + c->Name();
  if (!c->Name().empty()) return c->Name() + ".Owner";
  return "";
}

}  // namespace

void TWriter::WriteRootComponent(TComponent* root) { WriteDescendent(root, nullptr); }

void TWriter::WriteDescendent(TComponent* root, TComponent* ancestor) {
  // Root stays fixed for the whole run and is handed to GetChildren, while LookupRoot moves to an
  // inline component as long as WriteData writes its children.
  Root = root;
  LookupRoot = root;
  Ancestor = ancestor;
  RootAncestor = ancestor;
  WriteSignature();
  WriteComponent(root);
}

void TWriter::WriteComponent(TComponent* c) {
  c->IncludeState(csWriting);
  // The flag comes off even when WriteState throws.
  terrova::TScopeGuard done([c] { c->ExcludeState(csWriting); });
  c->WriteState(this);
}

void TWriter::WriteData(TComponent* c) {
  // A component is laid out as prefix, class name, name, the properties up to a list end, then the
  // children up to a second list end. ReadComponentHeader and ReadData take it in just this order.
  uint8_t flags = c->ComponentState().Contains(csInline) ? ffInline : 0;
  WritePrefix(flags, 0);
  WriteStr(c->ClassName());
  WriteStr(c->Name());
  // Property names start afresh inside each component, so the path of an enclosing object must not
  // leak in. It is put back before the children are written.
  AnsiString oldPath = fPropPath;
  fPropPath.clear();
  WriteProperties(c);
  WriteListEnd();
  fPropPath = oldPath;
  TComponent* oldLookup = LookupRoot;
  // Children of an inline component are named relative to that component. Its own properties were
  // written above, still relative to the outer LookupRoot.
  if (c->ComponentState().Contains(csInline)) LookupRoot = c;
  if (!IgnoreChildren) c->GetChildren([this](TComponent* child) { WriteComponent(child); }, Root);
  LookupRoot = oldLookup;
  // This second end is written even when IgnoreChildren is set, because ReadData expects two lists
  // in every case.
  WriteListEnd();
}

void TWriter::WriteProperties(TPersistent* instance) {
  // As the platform: a property is written only when it can be set again.
  for (PPropInfo p : GetPropInfos(instance->ClassType()))
    if (p->CanRead() && p->CanWrite() && IsStoredProp(instance, p)) WriteProperty(instance, p);
  // Properties an object defines itself, such as "Strings" of TStrings, follow the published ones
  // in the same list.
  instance->DefineProperties(this);
}

void TWriter::WriteCollection(TCollection* value) {
  // A null collection is written like an empty one: the marker and a list end, with no items.
  WriteValue(vaCollection);
  if (value) {
    AnsiString oldPath = fPropPath;
    // Item properties are named from the item, since ReadCollection hands the item itself to
    // ReadProperty.
    fPropPath.clear();
    for (Integer i = 0; i < value->Count(); ++i) {
      WriteListBegin();
      WriteProperties(value->Items(i));
      WriteListEnd();
    }
    fPropPath = oldPath;
  }
  WriteListEnd();
}

void TWriter::WriteProperty(TPersistent* instance, const TPropInfo* prop) {
  // A skipped property leaves no trace in the stream, so on reading it keeps the value the object
  // already has. Ordinals are skipped when they equal their declared default, the other simple
  // kinds when they are zero or empty.
  PTypeInfo t = prop->PropType;
  const AnsiString& name = prop->Name;
  // The name and the value, unless the value is the one that is skipped.
  auto unlessSkipped = [&](bool skipped, auto write) {
    if (skipped) return;
    WritePropName(name);
    write();
  };
  switch (t->Kind) {
    case tkInteger:
    case tkChar:
    case tkWChar:
    case tkEnumeration:
    case tkSet: {
      Int64 v = GetOrdProp(instance, prop);
      // A set's default is widened without its sign. A default with only bit 31 set is -2147483648
      // as an Integer but 2147483648 here, which is how the mask in v reads. NoDefault switches
      // the comparison off, so the value is then written even if it is zero.
      if (prop->Default != NoDefault && v == (t->Kind == tkSet ? Int64(UInt64(Cardinal(prop->Default))) : prop->Default))
        return;
      WritePropName(name);
      if (t->Kind == tkInteger) {
        AnsiString ident;
        const TIntConsts* ic = FindIntConsts(t);
        // The registered name is preferred. When the converter does not know the value, the number
        // is written instead, and ReadPropValue accepts both.
        if (ic && ic->IntToIdent && ic->IntToIdent(Integer(v), ident)) WriteIdent(ident);
        else if (t->Data.OrdType == otULong) WriteInteger(Integer(Cardinal(v)));  // the 32 bits, as the platform
        else WriteInteger(v);
      } else if (t->Kind == tkChar) {
        WriteChar(char(v));
      } else if (t->Kind == tkWChar) {
        // One code unit goes out as a wide string of length 1, the only length ReadPropValue
        // accepts for this kind.
        WriteWideString(WideString(1, char16_t(v)));
      } else if (t->Kind == tkEnumeration) {
        WriteIdent(GetEnumName(t, Integer(v)));
      } else {
        PTypeInfo elem = t->Data.CompType;
        std::vector<AnsiString> names;
        // Names go out in ascending bit order: mask 5 has bits 0 and 2, so elements 0 and 2 are
        // named. ReadPropValue keeps to the same limit of 64 elements.
        for (int bit = 0; bit < 64; ++bit)
          if (UInt64(v) & (UInt64(1) << bit)) names.push_back(GetEnumName(elem, bit));
        WriteSet(names);
      }
      return;
    }
    case tkInt64: {
      Int64 v = GetInt64Prop(instance, prop);
      return unlessSkipped(v == 0, [&] { WriteInteger(v); });
    }
    case tkFloat: {
      long double v = GetFloatProp(instance, prop);
      if (v == 0) return;
      WritePropName(name);
      // Singles and currencies keep their own stream formats, which ReadPropValue expects for the
      // same FloatType.
      switch (t->Data.FloatType) {
        case ftSingle: WriteSingle(float(v)); break;
        case ftCurr: WriteCurrency(Currency::FromExtended(v)); break;
        default:
          if (IsDateTimeType(t)) WriteDate(double(v));
          else WriteFloat(v);
      }
      return;
    }
    case tkString:
    case tkLString: {
      AnsiString v = GetStrProp(instance, prop);
      return unlessSkipped(v.empty(), [&] { WriteString(v); });
    }
    case tkWString: {
      WideString v = GetWideStrProp(instance, prop);
      return unlessSkipped(v.empty(), [&] { WriteWideString(v); });
    }
    case tkClass: {
      TObject* o = GetObjectProp(instance, prop);
      if (!o) return;
      // The order of these tests matters. A component is also a persistent object, but it must go
      // out as a reference by name and not with its contents. A collection is written as a value,
      // and any other persistent object is written in place.
      if (auto* comp = Cast<TComponent>(o)) {
        AnsiString ref = ComponentValue(comp, LookupRoot, UseQualifiedNames);
        unlessSkipped(ref.empty(), [&] { WriteIdent(ref); });
      } else if (auto* coll = Cast<TCollection>(o)) {
        WritePropName(name);
        WriteCollection(coll);
      } else if (auto* pers = Cast<TPersistent>(o)) {
        AnsiString oldPath = fPropPath;
        // The nested object gets no value of its own. Its properties go out under a dotted path
        // such as Font.Size, which ReadProperty follows back through the objects. Deeper nesting
        // lengthens the path, and the old one returns afterwards.
        fPropPath += name + ".";
        WriteProperties(pers);
        fPropPath = oldPath;
      }
      return;
    }
    case tkMethod: {
      TMethod m = GetMethodProp(instance, prop);
      if (!m.Assigned()) return;
      const AnsiString methodName = FindMethodName(m);
      return unlessSkipped(methodName.empty(), [&] { WriteIdent(methodName); });
    }
    case tkVariant: {
      Variant v = GetVariantProp(instance, prop);
      return unlessSkipped(VarIsEmpty(v), [&] { WriteVariant(v); });
    }
    default:
      return;
  }
}

AnsiString TWriter::FindMethodName(const TMethod& method) {
  AnsiString name;
  // Only the code address is looked up, in the class of LookupRoot; the Data part is not compared.
  // The hook runs last and sees the name found, so it has the final word. An empty name makes
  // WriteProperty leave the event out.
  if (LookupRoot && method.Code) name = ::MethodName(LookupRoot->ClassType(), method.Code);
  if (OnFindMethodName.Assigned()) OnFindMethodName(this, method, name);
  return name;
}

// Variants by kind: Empty as nil, Null as Null, integers in the smallest form,
// LongWord and Int64 outside 32 bits as Int64, wide strings by the string rule.
void TWriter::WriteVariant(const Variant& value) {
  // A variant that refers to another one is written as the value it refers to.
  const Variant& v = value.Deref();
  TVarType t = VarType(v) & varTypeMask;
  if (VarIsArray(v)) throw EWriteError(RtlConsts::SWriteError);
  switch (t) {
    case varEmpty: WriteValue(vaNil); return;
    case varNull: WriteValue(vaNull); return;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord: WriteInteger(v.AsInteger()); return;
    case varLongWord:
    case varInt64: {
      Int64 i = v.AsInt64();
      // A LongWord of 3000000000 lies above 2147483647, so it goes out as vaInt64 with its raw
      // value and ReadVariant returns an Int64. A value of 5 takes the short form, so the original
      // variant type is not preserved.
      if (i < INT32_MIN || i > INT32_MAX) {
        WriteValue(vaInt64);
        WriteRaw(i);
      } else {
        WriteInteger(i);
      }
      return;
    }
    case varSingle: WriteSingle(v.AsSingle()); return;
    case varDouble: WriteFloat(v.AsDouble()); return;
    case varCurrency: WriteCurrency(v.AsCurrency()); return;
    case varDate: WriteDate(v.AsDateTime()); return;
    case varOleStr: WriteWideString(v.AsWideString()); return;
    case varBoolean: WriteBoolean(v.AsBoolean()); return;
    case varString: WriteString(v.AsString()); return;
    default: throw EWriteError(RtlConsts::SWriteError);
  }
}

Variant TReader::ReadVariant() {
  // NextValue only looks at the tag, and the typed read that follows consumes it. Nil and Null
  // have no data after the tag, so ReadValue alone takes them.
  switch (NextValue()) {
    case vaNil: ReadValue(); return Variant();
    case vaNull: ReadValue(); return Variant::Null();
    case vaInt8: return Variant(SmallInt(ReadInteger()));
    case vaInt16: return Variant(SmallInt(ReadInteger()));
    case vaInt32: return Variant(ReadInteger());
    case vaInt64: return Variant(ReadInt64());
    case vaExtended:
    // Extended values are narrowed to Double, as the variant holds no wider float here.
    case vaDouble: return Variant(Double(ReadFloat()));
    case vaSingle: return Variant(ReadSingle());
    case vaCurrency: return Variant(ReadCurrency());
    case vaDate: return Variant::FromDate(ReadDate());
    case vaWString: return Variant(ReadWideString());
    case vaString:
    case vaLString:
    case vaUTF8String: return Variant(ReadString());
    case vaFalse:
    case vaTrue: return Variant(ReadBoolean());
    default:
      // The value is skipped before the throw, so if ReadProperty's error handler accepts the
      // exception, reading goes on at the next property.
      SkipValue();
      throw EReadError(RtlConsts::SInvalidPropertyValue);
  }
}

// ---- reading ----------------------------------------------------------------------------
namespace {

// Fix-ups that the end of their root could not resolve wait here for the
// root they name; a watcher drops those whose component is freed.
struct TPendingFixup {
  TComponent* Owner;  // the component whose property waits
  // This can be an inner object or a collection item rather than Owner itself. Its lifetime is
  // followed only through Owner and Root, which send the free notifications.
  TPersistent* Instance;
  PPropInfo Prop;
  AnsiString Name;
  TComponent* Root;  // the root being read when the reference was met
};

// The lock is recursive because RedirectFixupReferences calls GlobalFixupReferences while holding
// it, and property setters run under it may come back into these functions.
std::recursive_mutex gFixupLock;
// What global loadings (innermost last) will tell Loaded.
std::vector<std::vector<TComponent*>> gGlobalLoaded;

class TFixupWatcher : public TComponent {
 public:
  TFixupWatcher() : TComponent(nullptr) {}
  std::vector<TPendingFixup> Pending;
  // A freed component takes along the references waiting in it and those met while it was the
  // root. It also leaves the lists of global loadings, so NotifyGlobalLoading cannot call Loaded
  // on a dead object.
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    if (op != opRemove) return;
    std::lock_guard<std::recursive_mutex> g(gFixupLock);
    std::erase_if(Pending, [c](const TPendingFixup& f) { return f.Owner == c || f.Root == c; });
    for (auto& list : gGlobalLoaded) std::erase(list, c);
  }
};
TFixupWatcher& Watcher() {
  // It is never deleted, so components freed during static destruction can still notify it.
  static TFixupWatcher* w = new TFixupWatcher();  // lives for the whole run
  return *w;
}

TComponent* FindNamedComponent(TComponent* root, const AnsiString& name, TReader* reader,
                               const TReader::TFindComponentEvent& hook) {
  TComponent* c = nullptr;
  // The hook is asked first and its answer is final. Otherwise a plain name is sought in root, and
  // a dotted one in the root it names.
  if (hook.Assigned()) hook(reader, name, c);
  if (c) return c;
  auto dot = name.find('.');
  if (dot == AnsiString::npos) {
    if (SameText(name, "Owner")) return root;
    return root ? root->FindComponent(name) : nullptr;
  }
  // Only the first dot splits. "Form2.Button1" looks for Button1 in Form2, and "Form2.Owner" means
  // Form2 itself. The root at hand is tried before the global finders, so a root that is still
  // loading can refer to itself by name.
  AnsiString rootName = name.substr(0, dot), rest = name.substr(dot + 1);
  TComponent* r = nullptr;
  if (root && SameText(root->Name(), rootName)) r = root;
  if (!r) r = FindGlobalComponent(rootName);
  if (!r) return nullptr;
  if (SameText(rest, "Owner")) return r;
  return r->FindComponent(rest);
}

}  // namespace

namespace {
// Inside a global loading the loaded components wait for NotifyGlobalLoading.
bool DeferLoaded(const std::vector<TComponent*>& loaded) {
  std::lock_guard<std::recursive_mutex> g(gFixupLock);
  // False means that no global loading is open and the caller must call Loaded itself.
  if (gGlobalLoaded.empty()) return false;
  for (TComponent* c : loaded) {
    // The watcher has to hear of a component freed while it waits, or its pointer would stay in
    // the list.
    c->FreeNotification(&Watcher());
    gGlobalLoaded.back().push_back(c);
  }
  return true;
}

// The root name and the component name of a waiting reference.
std::pair<AnsiString, AnsiString> SplitReference(const AnsiString& name) {
  // "Form2.Button1" gives ("Form2", "Button1"). A plain "Button1" gives an empty root name, which
  // the functions below compare like any other.
  const auto dot = name.find('.');
  if (dot == AnsiString::npos) return {AnsiString(), name};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

void AddOnce(TStrings* names, const AnsiString& name) {
  // A null list is accepted and nothing is added.
  if (names && names->IndexOf(name) < 0) names->Add(name);
}
}  // namespace

// Here root is the one that was being read when the references were met, not the one they name.
// The roots they name are what goes into names, each once.
void GetFixupReferenceNames(TComponent* root, TStrings* names) {
  std::lock_guard<std::recursive_mutex> g(gFixupLock);
  for (const TPendingFixup& f : Watcher().Pending)
    if (f.Root == root) AddOnce(names, SplitReference(f.Name).first);
}

void GetFixupInstanceNames(TComponent* root, const AnsiString& referenceRootName, TStrings* names) {
  std::lock_guard<std::recursive_mutex> g(gFixupLock);
  for (const TPendingFixup& f : Watcher().Pending) {
    const auto [rootName, name] = SplitReference(f.Name);
    if (f.Root == root && SameText(rootName, referenceRootName)) AddOnce(names, name);
  }
}

void RedirectFixupReferences(TComponent* root, const AnsiString& oldRootName, const AnsiString& newRootName) {
  std::lock_guard<std::recursive_mutex> g(gFixupLock);
  for (TPendingFixup& f : Watcher().Pending) {
    const auto [rootName, name] = SplitReference(f.Name);
    // Only the root part changes: with Form1 redirected to Form2, "Form1.Table1" becomes
    // "Form2.Table1". An empty oldRootName selects the plain names, which then gain a root. The
    // split parts are copies, so f.Name can be overwritten here.
    if (f.Root == root && SameText(rootName, oldRootName)) f.Name = newRootName + "." + name;
  }
  // The new names may already be resolvable, so they are tried at once, taking the lock a second
  // time.
  GlobalFixupReferences();
}

void RemoveFixupReferences(TComponent* root, const AnsiString& rootName) {
  std::lock_guard<std::recursive_mutex> g(gFixupLock);
  std::erase_if(Watcher().Pending, [&](const TPendingFixup& f) {
    // A null root matches every root and an empty rootName every name, so passing both clears all
    // waiting references. Those still held in a reader's own fFixups are not touched.
    return (!root || f.Root == root) && (rootName.empty() || SameText(SplitReference(f.Name).first, rootName));
  });
}

void RemoveFixups(TPersistent* instance) {
  std::lock_guard<std::recursive_mutex> g(gFixupLock);
  // A null instance clears the whole list.
  std::erase_if(Watcher().Pending, [instance](const TPendingFixup& f) { return !instance || f.Instance == instance; });
}

void BeginGlobalLoading() {
  std::lock_guard<std::recursive_mutex> g(gFixupLock);
  // Loadings nest. Each has its own list, and DeferLoaded adds to the innermost one.
  gGlobalLoaded.emplace_back();
}

void NotifyGlobalLoading() {
  // One at a time, taken from the list itself: a Loaded may free components still waiting.
  for (;;) {
    TComponent* c;
    {
      std::lock_guard<std::recursive_mutex> g(gFixupLock);
      if (gGlobalLoaded.empty() || gGlobalLoaded.back().empty()) return;
      std::vector<TComponent*>& list = gGlobalLoaded.back();
      c = list.front();
      // The component leaves the list before its Loaded runs, so it is told once even if that call
      // throws or comes back here.
      list.erase(list.begin());
    }
    // The lock is released by now. A root read from inside this Loaded is deferred onto the same
    // list and gets its turn in a later pass of the loop.
    c->Loaded();
  }
}

void EndGlobalLoading() {
  std::lock_guard<std::recursive_mutex> g(gFixupLock);
  // Components still in the list are dropped without their Loaded being called, so
  // NotifyGlobalLoading must run first, as in EndReferences.
  if (!gGlobalLoaded.empty()) gGlobalLoaded.pop_back();
}

void GlobalFixupReferences() {
  std::lock_guard<std::recursive_mutex> g(gFixupLock);
  auto& pending = Watcher().Pending;
  for (size_t i = 0; i < pending.size();) {
    // With no root and no hook only dotted names can be found, through the global finders. A plain
    // name keeps waiting until it is redirected or removed.
    TComponent* c = FindNamedComponent(nullptr, pending[i].Name, nullptr, {});
    if (c) {
      SetObjectProp(pending[i].Instance, pending[i].Prop, c);
      // The next entry moves into slot i, so i advances only when an entry is kept.
      pending.erase(pending.begin() + Integer(i));
    } else {
      ++i;
    }
  }
}

Integer PendingFixupCount() {
  std::lock_guard<std::recursive_mutex> g(gFixupLock);
  return Integer(Watcher().Pending.size());
}

void RemoveFixupReferences(TComponent* owner) {
  std::lock_guard<std::recursive_mutex> g(gFixupLock);
  auto& p = Watcher().Pending;
  // Entries are matched by the component whose property waits. Unlike in RemoveFixups, a null
  // argument does not clear the list; it matches only entries that have no owner.
  p.erase(std::remove_if(p.begin(), p.end(), [owner](const TPendingFixup& f) { return f.Owner == owner; }), p.end());
}

bool TReader::Error(const AnsiString& message) {
  // Without a handler, or when the handler leaves the flag alone, the result is false and the
  // callers throw.
  bool handled = false;
  if (OnError.Assigned()) OnError(this, message, handled);
  return handled;
}

void TReader::PropertyError(const AnsiString& name) {
  // The value must be consumed before the handler is asked. If reading goes on, the next bytes
  // have to be a property name and not the rest of this value.
  SkipValue();
  AnsiString msg = Subst1(RtlConsts::SUnknownProperty, name);
  if (!Error(msg)) throw EReadError(msg);
}

namespace {
[[noreturn]] void PropValueError() { throw EReadError(RtlConsts::SInvalidPropertyValue); }
}  // namespace

TComponent* TReader::CreateComponentOfClass(const AnsiString& className, TComponent* owner) {
  TClass cls = nullptr;
  if (OnFindComponentClass.Assigned()) OnFindComponentClass(this, className, cls);
  if (!cls) cls = FindClass(className);
  // This check is what makes the cast below valid, since both the hook and the class registry can
  // return a class that is not a component.
  if (!cls->InheritsFrom(TComponent::StaticClass())) throw EReadError(Subst1(RtlConsts::SClassNotFound, className));
  return static_cast<TComponent*>(cls->CreateInstance(owner));
}

namespace {
// What opens a component: its prefix, class name and name.
struct TComponentHeader {
  uint8_t Flags = 0;
  Integer ChildPos = 0;
  AnsiString ClassName;
  AnsiString Name;
};

TComponentHeader ReadComponentHeader(TReader& r) {
  TComponentHeader h;
  r.ReadPrefix(h.Flags, h.ChildPos);
  h.ClassName = r.ReadStr();
  h.Name = r.ReadStr();
  return h;
}

// The name a component read gets: the stream's, or what OnSetName makes of it.
AnsiString NameToSet(TReader& r, TComponent* c, AnsiString name) {
  if (r.OnSetName.Assigned()) r.OnSetName(&r, c, name);
  return name;
}
}  // namespace

TComponent* TReader::ReadRootComponent(TComponent* root) {
  ReadSignature();
  const TComponentHeader h = ReadComponentHeader(*this);
  bool created = false;
  // A null root is created from the class named in the stream. A given one is filled in place, and
  // the class name in the stream is not compared with its own.
  if (!root) {
    root = CreateComponentOfClass(h.ClassName, nullptr);
    created = true;
  }
  // On an exception the loaded components lose their loading flags while they still exist, the
  // reader's lists are emptied, and root is deleted only if it was created here. A caller's root
  // survives, partly filled.
  terrova::TScopeGuard undo([&] {
    for (TComponent* c : fLoaded) {
      c->ExcludeState(csReading);
      c->ExcludeState(csLoading);
    }
    fLoaded.clear();
    fFixups.clear();
    if (created) delete root;
  });
  // A root passed in while being designed keeps its name. Otherwise the name is set only if it
  // differs by more than case.
  if (!root->ComponentState().Contains(csDesigning) || created) {
    AnsiString n = NameToSet(*this, root, h.Name);
    if (!SameText(root->Name(), n)) root->SetName(n);
  }
  Root = root;
  LookupRoot = root;
  Owner = root;
  fLoaded.clear();
  fLoaded.push_back(root);
  root->IncludeState(csLoading);
  root->IncludeState(csReading);
  root->ReadState(this);
  root->ExcludeState(csReading);
  // fLoaded begins with root, and ReadComponent adds a component before reading its content, so
  // parents are told before their children. During a global loading the calls are left to
  // NotifyGlobalLoading.
  if (!DeferLoaded(fLoaded))
    for (TComponent* c : fLoaded) c->Loaded();
  fLoaded.clear();
  // Other roots may have been waiting for this one, so their references are tried again now that
  // it is there.
  GlobalFixupReferences();
  undo.Dismiss();
  return root;
}

namespace {
// Runs read with the reader's Owner and Parent set to these, and puts the old
// ones back however it ends.
template <class F> void WithOwnerAndParent(TReader& r, TComponent* owner, TComponent* parent, F read) {
  TComponent* oldOwner = r.Owner;
  TComponent* oldParent = r.Parent;
  r.Owner = owner;
  r.Parent = parent;
  // ReadData nests through ReadComponent, so the outer level needs its own Owner and Parent back,
  // also after an exception.
  terrova::TScopeGuard restore([&] {
    r.Owner = oldOwner;
    r.Parent = oldParent;
  });
  read();
}
}  // namespace

void TReader::ReadData(TComponent* instance) {
  while (!EndOfList()) ReadProperty(instance);
  ReadListEnd();
  // The owner and parent for the children are asked for only after the properties are read. Where
  // the component names no owner for them, Root becomes the owner.
  TComponent* owner = instance->GetChildOwner();
  WithOwnerAndParent(*this, owner ? owner : Root, instance->GetChildParent(), [&] {
    while (!EndOfList()) ReadComponent(nullptr);
    ReadListEnd();
  });
  // References are resolved once, after the whole tree exists. A Label1 that refers to an Edit1
  // read later could not find it any sooner.
  if (instance == Root) FixupReferences();
}

void TReader::ReadComponents(TComponent* owner, TComponent* parent) {
  Root = owner;
  LookupRoot = owner;
  WithOwnerAndParent(*this, owner, parent, [&] {
    while (!EndOfList()) {
      // Each component in this list carries its own signature, unlike the children within
      // ReadData.
      ReadSignature();
      ReadComponent(nullptr);
    }
    ReadListEnd();
  });
  // The components may refer to one another in either direction, so resolving waits until all of
  // them are read.
  FixupReferences();
}

TComponent* TReader::ReadComponent(TComponent* component) {
  terrova::TNestingLevel level(fDepth);
  const TComponentHeader h = ReadComponentHeader(*this);
  bool created = false;
  if (!component) {
    // An inherited component should already exist under Owner, so it is looked up by name and
    // filled in place. If it is not there, it is created like a new one.
    if ((h.Flags & ffInherited) && Owner) component = Owner->FindComponent(h.Name);
    if (!component) {
      component = CreateComponentOfClass(h.ClassName, Owner);
      created = true;
    }
  }
  // A component created here is taken out of fLoaded and fFixups before it is deleted. The undo in
  // ReadRootComponent still walks fLoaded afterwards and would otherwise touch freed memory. A
  // component that existed before stays alive.
  terrova::TScopeGuard undo([&] {
    component->ExcludeState(csReading);
    if (created) {
      fLoaded.erase(std::remove(fLoaded.begin(), fLoaded.end(), component), fLoaded.end());
      fFixups.erase(std::remove_if(fFixups.begin(), fFixups.end(),
                                   [component](const Fixup& f) { return f.Owner == component; }),
                    fFixups.end());
      delete component;
    }
  });
  component->IncludeState(csLoading);
  component->IncludeState(csReading);
  if (created) component->SetName(NameToSet(*this, component, h.Name));
  if (Parent && component->HasParent()) component->SetParentComponent(Parent);
  // A component met twice is listed once, so that it gets a single Loaded call. One just created
  // cannot be in the list yet, which saves the search.
  if (created || std::find(fLoaded.begin(), fLoaded.end(), component) == fLoaded.end()) fLoaded.push_back(component);
  component->ReadState(this);
  component->ExcludeState(csReading);
  undo.Dismiss();
  return component;
}

void TReader::ReadProperty(TPersistent* instance) {
  AnsiString path = ReadStr();
  // A collection item or other inner object is no component, so the last component stays current.
  // It becomes the Owner of references met inside that object, and its freeing removes them.
  fCurrentOwner = Cast<TComponent>(instance) ? static_cast<TComponent*>(instance) : fCurrentOwner;
  TPersistent* target = instance;
  size_t start = 0;
  // For "Font.Size" the loop steps from instance to its Font object and leaves "Size" as the
  // property to read. A segment that is missing, is not a readable object or holds null is
  // reported by its own name.
  for (;;) {
    size_t dot = path.find('.', start);
    if (dot == AnsiString::npos) break;
    AnsiString seg = path.substr(start, dot - start);
    PPropInfo p = GetPropInfo(target, seg);
    TObject* o = (p && p->PropType->Kind == tkClass && p->CanRead()) ? GetObjectProp(target, p) : nullptr;
    auto* next = Cast<TPersistent>(o);
    if (!next) {
      PropertyError(seg);
      return;
    }
    target = next;
    start = dot + 1;
  }
  fPropName = path.substr(start);
  PPropInfo p = GetPropInfo(target, fPropName);
  if (p) {
    try {
      ReadPropValue(target, p);
    } catch (const EReadError& e) {
      // A handler that accepts the error lets reading continue with the next property; otherwise
      // the original exception goes on.
      if (!Error(e.Message)) throw;
    }
    return;
  }
  // A name that is not published is offered to the object's own defined properties. If fPropName
  // is still set afterwards, nobody took it and the value is skipped as unknown.
  target->DefineProperties(this);
  if (!fPropName.empty()) PropertyError(fPropName);
}

void TReader::ReadCollection(TCollection* value) {
  terrova::TNestingLevel level(fDepth);
  terrova::InUpdate(value, [&] {
    // Existing items are replaced only if the stream brings some. An empty collection in the
    // stream leaves them as they are.
    if (!EndOfList()) value->Clear();
    while (!EndOfList()) {
      TValueType v = NextValue();
      // An item may be preceded by an integer. It is read past and not used, and items are added
      // in stream order. WriteCollection writes none.
      if (v == vaInt8 || v == vaInt16 || v == vaInt32) ReadInteger();
      TCollectionItem* item = value->Add();
      ReadListBegin();
      while (!EndOfList()) ReadProperty(item);
      ReadListEnd();
    }
    ReadListEnd();
  });
}

void TReader::ReadPropValue(TPersistent* instance, const TPropInfo* prop) {
  // Object properties pass without a setter, because a collection is filled through the object the
  // getter returns.
  if (!prop->CanWrite() && prop->PropType->Kind != tkClass) {
    SkipValue();
    if (!Error(RtlConsts::SReadOnlyProperty)) throw EReadError(RtlConsts::SReadOnlyProperty);
    return;
  }
  PTypeInfo t = prop->PropType;
  switch (t->Kind) {
    case tkInteger: {
      if (NextValue() == vaIdent) {
        AnsiString ident = ReadIdent();
        const TIntConsts* ic = FindIntConsts(t);
        Integer v = 0;
        if (!ic || !ic->IdentToInt || !ic->IdentToInt(ident, v)) PropValueError();
        SetOrdProp(instance, prop, v);
      } else {
        Int64 v = ReadInteger();
        // A Cardinal is stored as its 32 bits.
        if (t->Data.OrdType == otULong && v < 0) v += 4294967296LL;
        SetOrdProp(instance, prop, v);
      }
      return;
    }
    case tkChar:
      // Going through unsigned char keeps codes above 127 positive: byte 0xE9 is stored as 233 and
      // not as -23.
      SetOrdProp(instance, prop, static_cast<unsigned char>(ReadChar()));
      return;
    case tkWChar: {
      WideString w = ReadWideString();
      if (w.size() != 1) PropValueError();
      SetOrdProp(instance, prop, w[0]);
      return;
    }
    case tkEnumeration: {
      Integer v = GetEnumValue(t, ReadIdent());
      if (v < 0) PropValueError();
      SetOrdProp(instance, prop, v);
      return;
    }
    case tkSet: {
      PTypeInfo elem = t->Data.CompType;
      UInt64 mask = 0;
      for (auto& n : ReadSet()) {
        Integer v = GetEnumValue(elem, n);
        // Unknown names come back negative. A position of 64 or more would shift past the mask, so
        // both are refused.
        if (v < 0 || v >= 64) PropValueError();
        // Elements 0 and 2 give 1 + 4 = 5, the reverse of the bit loop in WriteProperty.
        mask |= UInt64(1) << v;
      }
      SetOrdProp(instance, prop, Int64(mask));
      return;
    }
    case tkInt64:
      SetInt64Prop(instance, prop, ReadInt64());
      return;
    case tkFloat:
      switch (t->Data.FloatType) {
        case ftSingle: SetFloatProp(instance, prop, ReadSingle()); return;
        case ftCurr: SetFloatProp(instance, prop, ReadCurrency().ToExtended()); return;
        default:
          if (IsDateTimeType(t)) SetFloatProp(instance, prop, ReadDate());
          else SetFloatProp(instance, prop, ReadFloat());
          return;
      }
    case tkString:
    case tkLString:
      SetStrProp(instance, prop, ReadString());
      return;
    case tkWString:
      SetWideStrProp(instance, prop, ReadWideString());
      return;
    case tkClass: {
      switch (NextValue()) {
        case vaNil:
          ReadValue();
          // The nil is consumed in either case, but only a writable property is cleared.
          if (prop->CanWrite()) SetObjectProp(instance, prop, nullptr);
          return;
        case vaCollection: {
          ReadValue();
          // The collection has to exist already, since it is filled and not created. A property
          // that holds none is an error.
          auto* coll = Cast<TCollection>(GetObjectProp(instance, prop));
          if (!coll) PropValueError();
          ReadCollection(coll);
          return;
        }
        case vaIdent: {
          AnsiString name = ReadIdent();
          if (OnReferenceName.Assigned()) OnReferenceName(this, name);
          if (!prop->CanWrite()) return;
          // The component named may not have been read yet, so the reference is only noted here
          // for FixupReferences. The hook above has already had its chance to change the name.
          fFixups.push_back({fCurrentOwner, instance, prop, name});
          return;
        }
        default:
          // This call does not return, so control never runs on into the method case.
          PropValueError();
      }
    }
    case tkMethod: {
      if (NextValue() == vaNil) {
        ReadValue();
        SetMethodProp(instance, prop, TMethod{});
        return;
      }
      const TMethod m = FindMethodInstance(Root, ReadIdent());
      // The code is null here only when a missing method was accepted, and the property then keeps
      // its old value.
      if (m.Code) SetMethodProp(instance, prop, m);
      return;
    }
    case tkVariant:
      SetVariantProp(instance, prop, ReadVariant());
      return;
    default:
      SkipValue();
      return;
  }
}

TMethod TReader::FindMethodInstance(TComponent* root, const AnsiString& methodName) {
  TMethod m;
  if (root) {
    m.Code = ::MethodAddress(root->ClassType(), methodName);
    m.Data = root;  // a hook that gives only the code gives a method of the root
  }
  // The hook sees whether the class lookup failed. It can supply the method or clear error to
  // accept that there is none. Only if neither happens is the failure reported.
  bool error = !m.Code;
  if (OnFindMethod.Assigned()) OnFindMethod(this, methodName, m, error);
  if (!m.Code && error) {
    AnsiString msg = Subst1(RtlConsts::SMethodNotFound, methodName);
    if (!Error(msg)) throw EReadError(msg);
  }
  // A missing method must be null in both parts and not keep root as its data.
  if (!m.Code) m.Data = nullptr;
  return m;
}

void TReader::BeginReferences() {
  // This opens a global loading, so Loaded calls wait until the matching EndReferences.
  BeginGlobalLoading();
  ++fReferences;
}

void TReader::EndReferences() {
  // A call without its BeginReferences does nothing, so it cannot close a loading that someone
  // else opened.
  if (fReferences == 0) return;
  --fReferences;
  // The loading is closed even if a setter or a Loaded call throws. On the normal path both kinds
  // of references are set first, so that each Loaded already sees them.
  terrova::TScopeGuard end([] { EndGlobalLoading(); });
  FixupReferences();
  GlobalFixupReferences();
  NotifyGlobalLoading();
}

void TReader::CopyValue(TWriter* writer) {
  if (!writer) throw EWriteError(RtlConsts::SWriteError);
  // Lists and collections make this function call itself, and every level is counted in fDepth.
  terrova::TNestingLevel level(fDepth);
  // The items of a list or a collection up to its end.
  auto copyUntilEnd = [&](auto&& item) {
    while (!EndOfList()) item();
    ReadListEnd();
    writer->WriteListEnd();
  };
  switch (NextValue()) {
    case vaNull:
    case vaNil:
    case vaFalse:
    case vaTrue: writer->WriteValue(ReadValue()); return;
    case vaInt8:
    case vaInt16:
    case vaInt32: writer->WriteInteger(ReadInteger()); return;
    case vaInt64: writer->WriteInteger(ReadInt64()); return;
    case vaExtended: writer->WriteFloat(ReadFloat()); return;
    case vaDouble: writer->WriteDouble(ReadDouble()); return;
    case vaSingle: writer->WriteSingle(ReadSingle()); return;
    case vaCurrency: writer->WriteCurrency(ReadCurrency()); return;
    case vaDate: writer->WriteDate(ReadDate()); return;
    case vaString:
    case vaLString: writer->WriteString(ReadString()); return;
    case vaUTF8String: writer->WriteUTF8Str(ReadString()); return;
    case vaWString: writer->WriteWideString(ReadWideString()); return;
    case vaIdent: writer->WriteIdent(ReadIdent()); return;
    case vaBinary: {
      const std::vector<uint8_t> data = ReadBinary();
      writer->WriteBinary(data.data(), Integer(data.size()));
      return;
    }
    case vaSet: writer->WriteSet(ReadSet()); return;
    case vaList:
      ReadListBegin();
      writer->WriteListBegin();
      copyUntilEnd([&] { CopyValue(writer); });
      return;
    case vaCollection:
      ReadValue();
      writer->WriteValue(vaCollection);
      // A collection is a run of items, each an optional integer followed by a list of name and
      // value pairs. The names carry no value of their own to dispatch on, so they are copied with
      // ReadStr and the values by recursion.
      copyUntilEnd([&] {
        const TValueType v = NextValue();
        if (v == vaInt8 || v == vaInt16 || v == vaInt32) writer->WriteInteger(ReadInteger());
        ReadListBegin();
        writer->WriteListBegin();
        copyUntilEnd([&] {
          writer->WriteStr(ReadStr());
          CopyValue(writer);
        });
      });
      return;
    default: throw EReadError(RtlConsts::SInvalidPropertyValue);
  }
}

void TReader::FixupReferences() {
  std::vector<Fixup> fixups;
  // The list is taken over first, so references added by a setter or hook during the loop go into
  // a fresh list and do not disturb this one.
  fixups.swap(fFixups);
  for (auto& f : fixups) {
    TComponent* c = FindNamedComponent(Root, f.Name, this, OnFindComponent);
    if (c) {
      SetObjectProp(f.Instance, f.Prop, c);
    } else {
      std::lock_guard<std::recursive_mutex> g(gFixupLock);
      // Both are watched because the entry keeps plain pointers to them, and the watcher drops it
      // when either one is freed.
      if (f.Owner) f.Owner->FreeNotification(&Watcher());
      if (Root) Root->FreeNotification(&Watcher());
      Watcher().Pending.push_back({f.Owner, f.Instance, f.Prop, f.Name, Root});
    }
  }
}

// ---- TStrings as the defined property "Strings" ---------------------------------------------
void TStrings::DefineProperties(TFiler* filer) {
  // The last argument says whether there is anything to write, so an empty list leaves no
  // "Strings" in the stream.
  filer->DefineProperty("Strings", MakeMethod<&TStrings::ReadData>(this), MakeMethod<&TStrings::WriteData>(this),
                        Count() > 0);
}

void TStrings::ReadData(TReader* reader) {
  reader->ReadListBegin();
  terrova::InUpdate(this, [&] {
    // The strings read replace the old ones. An empty list in the stream therefore leaves the
    // object empty.
    Clear();
    while (!reader->EndOfList()) Add(reader->ReadString());
  });
  reader->ReadListEnd();
}

void TStrings::WriteData(TWriter* writer) {
  writer->WriteListBegin();
  for (Integer i = 0; i < Count(); ++i) writer->WriteString(Get(i));
  writer->WriteListEnd();
}

// ---- whole components on a stream ------------------------------------------------------------
TComponent* ReadComponent(TStream* stream, TComponent* instance) {
  TReader r(stream, 4096);
  return r.ReadRootComponent(instance);
}

void WriteComponent(TStream* stream, TComponent* instance) {
  TWriter w(stream, 4096);
  w.WriteRootComponent(instance);
  // What is still buffered must reach the stream before the function returns, since
  // WriteComponentRes takes the size from the stream position.
  w.FlushBuffer();
}

void WriteResourceHeader(TStream* stream, const AnsiString& resName, Int64& fixupInfo) {
  uint8_t head[3] = {0xFF, 10, 0};  // RT_RCDATA
  stream->WriteBuffer(head, 3);
  AnsiString name;
  // Only the letters a to z are raised; other bytes of the name stay as they are.
  for (char c : resName) name += (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  stream->WriteBuffer(name.c_str(), LongInt(name.size() + 1));
  uint16_t flags = 0x1030;
  stream->WriteBuffer(&flags, 2);
  // The position of the size field is handed back. The zero written there holds the place until
  // FixupResourceHeader knows the length.
  fixupInfo = stream->GetPosition();
  int32_t size = 0;
  stream->WriteBuffer(&size, 4);
}

void FixupResourceHeader(TStream* stream, Int64 fixupInfo) {
  Int64 end = stream->GetPosition();
  // The field's own 4 bytes do not count. With the field at 20 and the end at 124, the size is 124
  // - 20 - 4 = 100.
  int32_t size = int32_t(end - fixupInfo - 4);
  stream->SetPosition(fixupInfo);
  stream->WriteBuffer(&size, 4);
  // The stream returns to the end, so that further output follows the data and does not overwrite
  // it.
  stream->SetPosition(end);
}

void ReadResHeader(TStream* stream) {
  uint8_t head[3];
  stream->ReadBuffer(head, 3);
  if (head[0] != 0xFF || head[1] != 10 || head[2] != 0) throw EInvalidImage(RtlConsts::SInvalidImage);
  char c;
  int len = 0;
  do {
    stream->ReadBuffer(&c, 1);
    // The count includes the closing zero, so a name may have at most 255 characters. The limit
    // also stops the loop on data that has no zero.
    if (++len > 256) throw EInvalidImage(RtlConsts::SInvalidImage);
  } while (c != 0);
  // These are the 2 bytes of flags and the 4 of size. They are read only to reach the component
  // data, which marks its own end.
  uint8_t rest[6];
  stream->ReadBuffer(rest, 6);
}

TComponent* ReadComponentRes(TStream* stream, TComponent* instance) {
  ReadResHeader(stream);
  return ReadComponent(stream, instance);
}

void WriteComponentRes(TStream* stream, const AnsiString& resName, TComponent* instance) {
  Int64 fixup;
  // The three steps depend on their order: the header reserves the size field, the component is
  // written and flushed, and only then does the stream position give the size.
  WriteResourceHeader(stream, resName, fixup);
  WriteComponent(stream, instance);
  FixupResourceHeader(stream, fixup);
}
