/*
 * Shows the published properties that a set of objects have in common as a two-column grid and
 * writes edits back to all of them. Changing the objects leads to UpdateItems, where CreateEditors
 * picks an editor class per property, from the registry or by type, and wraps the editors in a
 * tree of items. Flatten lists the visible part of that tree in fRows, which painting, mouse and
 * keys work on. An edit goes from the in-place control through SetItemValue to the editor, which
 * writes the property and calls Modified, and that refreshes the rows. The tree owns items and
 * editors; fRows, fSelected and fEditing are plain pointers into it and must be reset or looked up
 * again when items are freed.
 */
#include "PropertyInspector.h"

#include <algorithm>
#include <cfloat>
#include <map>

#include "Dialogs.h"
#include "StdCtrls.h"
#include "VclDraw.h"

using terrova::vcl::FillSolid;

TR_CLASS_IMPL(TELPropEditor) {}
TR_CLASS_IMPL(TELIntegerPropEditor) {}
TR_CLASS_IMPL(TELCharPropEditor) {}
TR_CLASS_IMPL(TELEnumPropEditor) {}
TR_CLASS_IMPL(TELSetPropEditor) {}
TR_CLASS_IMPL(TELSetElementPropEditor) {}
TR_CLASS_IMPL(TELStringPropEditor) {}
TR_CLASS_IMPL(TELFloatPropEditor) {}
TR_CLASS_IMPL(TELColorPropEditor) {}
TR_CLASS_IMPL(TELColor32PropEditor) {}
TR_CLASS_IMPL(TELClassPropEditor) {}
TR_CLASS_IMPL(TELComponentPropEditor) {}
TR_CLASS_IMPL(TELMethodPropEditor) {}
TR_CLASS_IMPL(TELPropertyInspector) {
  c.prop("OnFilterProp", &T::OnFilterProp);
  c.prop("OnGetEditorClass", &T::OnGetEditorClass);
  c.prop("OnModified", &T::OnModified);
}

namespace {
// Answers nullptr for anything but a class-typed property; callers take that as no restriction on
// the class.
TClass PropClass(PPropInfo p) {
  return p && p->PropType && p->PropType->Kind == tkClass ? p->PropType->Data.ClassType() : nullptr;
}

bool IsNamed(PTypeInfo t, const char* name) { return t && SameText(t->Name, name); }

// Editors report bad input by throwing. The inspector catches it in Guarded, so a refusal has to
// come before the first write.
[[noreturn]] void Refuse(const AnsiString& msg) { throw EPropertyError(msg); }

// The text of a colour swatch's cell: a small square, then the text.
void PaintSwatch(TCanvas* c, const TRect& r, TColor fill, const AnsiString& text, TColor textColor) {
  // The height of the row sets the width of the box, which keeps it square: a row 16 high gives a
  // box of 12 by 12, from Left + 1 to Left + 13 and from Top + 2 to Bottom - 2.
  TRect box{r.Left + 1, r.Top + 2, r.Left + r.Height() - 3, r.Bottom - 2};
  FillSolid(c, box, fill);
  c->Brush()->SetStyle(bsClear);
  c->Pen()->SetColor(clBlack);
  c->Rectangle(box);
  c->Font()->SetColor(textColor);
  TRect t{box.Right + 4, r.Top, r.Right, r.Bottom};
  terrova::vcl::DrawTextOn(c, text, t, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
}
}  // namespace

// ---- TELPropEditor ---------------------------------------------------------------------
TELPropEditor::~TELPropEditor() = default;

// Must run before any other use of the editor, as the value methods below read fObjects and fProp.
// The inspector may be null; Modified then tells nobody.
void TELPropEditor::Attach(TELPropertyInspector* AInspector, std::vector<TObject*> AObjects, PPropInfo AProp) {
  fInspector = AInspector;
  fObjects = std::move(AObjects);
  fProp = AProp;
}

AnsiString TELPropEditor::GetValue() { return ""; }
// An editor class is read-only unless it overrides this.
void TELPropEditor::SetValue(const AnsiString&) { Refuse("Property is read-only"); }
TELPropAttributes TELPropEditor::GetAttrs() { return {praMultiSelect}; }
AnsiString TELPropEditor::GetName() { return fProp ? fProp->Name : AnsiString(); }

// Compares the first object with each of the others through the accessor that fits the type. Kinds
// without an accessor here count as equal, as do one object or none. The inspector leaves the
// value blank when this is false.
bool TELPropEditor::AllEqual() {
  if (PropCount() <= 1 || !fProp) return true;
  for (Integer i = 1; i < PropCount(); ++i) {
    switch (fProp->PropType->Kind) {
      case tkInteger:
      case tkChar:
      case tkWChar:
      case tkEnumeration:
      case tkSet:
      case tkInt64:
        if (GetOrdValue(i) != GetOrdValue(0)) return false;
        break;
      case tkFloat:
        if (GetFloatValue(i) != GetFloatValue(0)) return false;
        break;
      case tkString:
      case tkLString:
      case tkWString:
        if (GetStrValue(i) != GetStrValue(0)) return false;
        break;
      case tkClass:
        if (GetObjectValue(i) != GetObjectValue(0)) return false;
        break;
      case tkMethod:
        if (!(GetMethodValue(i) == GetMethodValue(0))) return false;
        break;
      default: break;
    }
  }
  return true;
}

void TELPropEditor::PaintValue(TCanvas* Canvas, const TRect& R, TColor TextColor) {
  Canvas->Brush()->SetStyle(bsClear);
  Canvas->Font()->SetColor(TextColor);
  TRect r = R;
  r.Left += 2;
  terrova::vcl::DrawTextOn(Canvas, GetValue(), r, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
}

// Ordinals are compared with the default declared for the property; without a declared one the
// value counts as default, so it is not highlighted. Types with no declared default here use 0 or
// the empty text, and objects and events count as default.
bool TELPropEditor::IsDefaultValue() {
  if (!fProp || PropCount() == 0) return true;
  switch (fProp->PropType->Kind) {
    case tkInteger:
    case tkChar:
    case tkWChar:
    case tkEnumeration:
    case tkSet: return fProp->Default == NoDefault || GetOrdValue() == Int64(fProp->Default);
    case tkInt64: return GetOrdValue() == 0;
    case tkFloat: return GetFloatValue() == 0;
    case tkString:
    case tkLString:
    case tkWString: return GetStrValue().empty();
    default: return true;
  }
}

void TELPropEditor::Modified() {
  if (fInspector) fInspector->Modified();
}

Int64 TELPropEditor::GetOrdValue(Integer i) const {
  TObject* o = GetInstance(i);
  // 64-bit properties have accessors of their own, so reading and writing both branch on the kind.
  return fProp->PropType->Kind == tkInt64 ? GetInt64Prop(o, fProp) : GetOrdProp(o, fProp);
}
// Like the setters after it, this writes one value to all objects and does not call Modified; the
// editor does that once when the whole change is done.
void TELPropEditor::SetOrdValue(Int64 Value) {
  for (TObject* o : fObjects) {
    if (fProp->PropType->Kind == tkInt64) SetInt64Prop(o, fProp, Value);
    else SetOrdProp(o, fProp, Value);
  }
}
long double TELPropEditor::GetFloatValue(Integer i) const { return GetFloatProp(GetInstance(i), fProp); }
void TELPropEditor::SetFloatValue(long double Value) {
  for (TObject* o : fObjects) SetFloatProp(o, fProp, Value);
}
AnsiString TELPropEditor::GetStrValue(Integer i) const { return GetStrProp(GetInstance(i), fProp); }
void TELPropEditor::SetStrValue(const AnsiString& Value) {
  for (TObject* o : fObjects) SetStrProp(o, fProp, Value);
}
TObject* TELPropEditor::GetObjectValue(Integer i) const { return GetObjectProp(GetInstance(i), fProp); }
void TELPropEditor::SetObjectValue(TObject* Value) {
  for (TObject* o : fObjects) SetObjectProp(o, fProp, Value);
}
TMethod TELPropEditor::GetMethodValue(Integer i) const { return GetMethodProp(GetInstance(i), fProp); }
void TELPropEditor::SetMethodValue(const TMethod& Value) {
  for (TObject* o : fObjects) SetMethodProp(o, fProp, Value);
}

// ---- ordinals ---------------------------------------------------------------------------
AnsiString TELIntegerPropEditor::GetValue() { return IntToStr(GetOrdValue()); }

// Parsing and the range check both come before the write, so bad text leaves the objects as they
// were.
void TELIntegerPropEditor::SetValue(const AnsiString& Value) {
  Int64 v = 0;
  if (!TryStrToInt64(Trim(Value), v)) throw EConvertError(Format("'%s' is not a valid integer value", Value));
  const TTypeData* d = GetTypeData(PropTypeInfo());
  // 64-bit properties skip this check; for the others the bounds come from the property's type.
  if (PropTypeInfo()->Kind != tkInt64 && (v < d->MinValue || v > d->MaxValue))
    Refuse(Format("Value must be between %d and %d.", d->MinValue, d->MaxValue));
  SetOrdValue(v);
  Modified();
}

AnsiString TELCharPropEditor::GetValue() {
  Int64 c = GetOrdValue();
  // Codes 33 to 126 are shown as the character itself. A space would look like an empty value and
  // is shown as "#32", a code such as 200 as "#200".
  if (c > 32 && c < 127) return AnsiString(1, char(c));
  return "#" + IntToStr(c);
}

void TELCharPropEditor::SetValue(const AnsiString& Value) {
  Int64 v = 0;
  // A single character stands for itself, even "#" (35) or "7" (55). Only a longer text starting
  // with # is read as a code, so "#65" gives the letter A. The middle branch is empty because its
  // condition has already filled v. Empty text is refused.
  if (Value.size() == 1) v = Byte(Value[0]);
  else if (Value.size() > 1 && Value[0] == '#' && TryStrToInt64(Value.substr(1), v)) {
  } else Refuse(Format("'%s' is not a character: give one character or # and its code", Value));
  const TTypeData* d = GetTypeData(PropTypeInfo());
  if (v < d->MinValue || v > d->MaxValue) Refuse(Format("Value must be between %d and %d.", d->MinValue, d->MaxValue));
  SetOrdValue(v);
  Modified();
}

AnsiString TELEnumPropEditor::GetValue() { return GetEnumName(PropTypeInfo(), Integer(GetOrdValue())); }

void TELEnumPropEditor::SetValue(const AnsiString& Value) {
  Integer v = GetEnumValue(PropTypeInfo(), Trim(Value));
  // A negative number from the lookup means that the name is unknown.
  if (v < 0) Refuse(Format("'%s' is not a value of %s", Value, AnsiString(PropTypeInfo()->Name)));
  SetOrdValue(v);
  Modified();
}

TELPropAttributes TELEnumPropEditor::GetAttrs() { return {praMultiSelect, praValueList, praSortList}; }

void TELEnumPropEditor::GetValues(std::vector<AnsiString>& Values) {
  const TTypeData* d = GetTypeData(PropTypeInfo());
  // Stops after 4096 names, so an integer-like type with a huge range cannot flood the list. The
  // 64-bit counter can step past the largest MaxValue without overflowing.
  for (Int64 i = d->MinValue; i <= d->MaxValue && i - d->MinValue < 4096; ++i)
    Values.push_back(GetEnumName(PropTypeInfo(), Integer(i)));
}

// ---- sets -----------------------------------------------------------------------------------
AnsiString TELSetPropEditor::GetValue() { return SetToString(PropTypeInfo(), Integer(GetOrdValue())); }

void TELSetPropEditor::SetValue(const AnsiString& Value) {
  // Going through Cardinal keeps element 31 a plain bit; as a signed number it would fill the
  // upper half when widened to 64 bits.
  SetOrdValue(Cardinal(StringToSet(PropTypeInfo(), Trim(Value))));
  Modified();
}

TELPropAttributes TELSetPropEditor::GetAttrs() { return {praMultiSelect, praSubProperties}; }

// Gives one True/False line per element. These editors are attached to the same objects and the
// same property as the set itself and differ only in the bit they look at.
void TELSetPropEditor::GetSubProps(std::vector<std::unique_ptr<TELPropEditor>>& Editors) {
  PTypeInfo comp = GetTypeData(PropTypeInfo())->CompType;
  if (!comp) return;
  const TTypeData* d = GetTypeData(comp);
  // An element is a bit position in an Int64, hence the limit of 64.
  for (Int64 e = d->MinValue; e <= d->MaxValue && e < 64; ++e) {
    auto ed = std::make_unique<TELSetElementPropEditor>();
    ed->Attach(Inspector(), Instances(), PropInfo());
    ed->AttachElement(this, Integer(e));
    Editors.push_back(std::move(ed));
  }
}

void TELSetElementPropEditor::AttachElement(TELSetPropEditor* Parent, Integer Element) {
  fParent = Parent;
  fElement = Element;
}

// With the set value 5 (binary 101), elements 0 and 2 read True and element 1 reads False.
AnsiString TELSetElementPropEditor::GetValue() { return (GetOrdValue() >> fElement) & 1 ? "True" : "False"; }

void TELSetElementPropEditor::SetValue(const AnsiString& Value) {
  bool on;
  if (SameText(Trim(Value), "True")) on = true;
  else if (SameText(Trim(Value), "False")) on = false;
  else Refuse(Format("'%s' is not True or False", Value));
  // Reads and writes each object's set separately, so that the other elements keep what they had
  // in that object. Switching element 1 on turns 5 into 7; switching element 0 off turns 5 into 4.
  for (TObject* o : Instances()) {
    Int64 mask = GetOrdProp(o, PropInfo());
    mask = on ? mask | (Int64(1) << fElement) : mask & ~(Int64(1) << fElement);
    SetOrdProp(o, PropInfo(), mask);
  }
  Modified();
}

TELPropAttributes TELSetElementPropEditor::GetAttrs() { return {praMultiSelect, praValueList, praSortList}; }
void TELSetElementPropEditor::GetValues(std::vector<AnsiString>& Values) { Values = {"False", "True"}; }

AnsiString TELSetElementPropEditor::GetName() { return GetEnumName(GetTypeData(PropTypeInfo())->CompType, fElement); }

// Only this element's bit is compared. The sets 5 and 4 differ as a whole, but their XOR is 1, so
// just element 0 is reported as different and elements 1 and 2 still show a value.
bool TELSetElementPropEditor::AllEqual() {
  for (Integer i = 1; i < PropCount(); ++i)
    if (((GetOrdValue(i) ^ GetOrdValue(0)) >> fElement) & 1) return false;
  return true;
}

bool TELSetElementPropEditor::IsDefaultValue() {
  if (PropInfo()->Default == NoDefault) return true;
  // Tests the one bit against the same bit of the declared default, so only the elements that
  // really deviate are highlighted.
  return !(((GetOrdValue() ^ Int64(Cardinal(PropInfo()->Default))) >> fElement) & 1);
}

// ---- strings and floats ------------------------------------------------------------------
AnsiString TELStringPropEditor::GetValue() { return GetStrValue(); }

void TELStringPropEditor::SetValue(const AnsiString& Value) {
  SetStrValue(Value);
  Modified();
}

AnsiString TELFloatPropEditor::GetValue() {
  long double v = GetFloatValue();
  switch (GetTypeData(PropTypeInfo())->FloatType) {
    // A single carries about seven significant digits. Showing more would turn 0.1 into
    // 0.100000001490116, the noise of its binary form.
    case ftSingle: return FloatToStrF(v, ffGeneral, 7, 0);
    case ftCurr: return FloatToStrF(v, ffGeneral, 19, 0);
    default: return FloatToStr(v);
  }
}

void TELFloatPropEditor::SetValue(const AnsiString& Value) {
  Extended v = 0;
  if (!TryStrToFloat(Trim(Value), v)) throw EConvertError(Format("'%s' is not a valid floating point value", Value));
  TFloatType t = GetTypeData(PropTypeInfo())->FloatType;
  // The text is parsed in a wider type, so the limits of the narrower ones are checked here.
  // Currency is a 64-bit integer scaled by 10000, which gives its bounds; types not named pass
  // unchecked.
  if ((t == ftSingle && (v > FLT_MAX || v < -FLT_MAX)) || (t == ftDouble && (v > DBL_MAX || v < -DBL_MAX)) ||
      (t == ftCurr && (v > 922337203685477.5807L || v < -922337203685477.5808L)))
    Refuse(Format("'%s' is out of the range of %s", Value, AnsiString(PropTypeInfo()->Name)));
  SetFloatValue(v);
  Modified();
}

// ---- colours ---------------------------------------------------------------------------
AnsiString TELColorPropEditor::GetValue() { return ColorToString(TColor(GetOrdValue())); }

void TELColorPropEditor::SetValue(const AnsiString& Value) {
  SetOrdValue(Integer(StringToColor(Trim(Value))));
  Modified();
}

TELPropAttributes TELColorPropEditor::GetAttrs() { return {praMultiSelect, praValueList, praDialog}; }

void TELColorPropEditor::GetValues(std::vector<AnsiString>& Values) {
  for (const auto& [name, value] : ColorNameTable()) Values.push_back(name);
}

void TELColorPropEditor::Edit() {
  TColorQuestion q;
  // The dialog gets a plain RGB value, so a system colour is resolved first. After a confirmed
  // choice the property holds what the dialog answered; cancelling returns before anything is
  // written or reported.
  q.Color = Integer(ColorToRGB(TColor(GetOrdValue())));
  Integer chosen = q.Color;
  if (!DialogService().ColorDlg(q, chosen)) return;
  SetOrdValue(chosen);
  Modified();
}

void TELColorPropEditor::PaintValue(TCanvas* Canvas, const TRect& R, TColor TextColor) {
  PaintSwatch(Canvas, R, ColorToRGB(TColor(GetOrdValue())), GetValue(), TextColor);
}

AnsiString TELColor32PropEditor::GetValue() { return terrova::Color32ToString(Cardinal(GetOrdValue())); }

void TELColor32PropEditor::SetValue(const AnsiString& Value) {
  SetOrdValue(Int64(terrova::StringToColor32(Value)));
  Modified();
}

TELPropAttributes TELColor32PropEditor::GetAttrs() { return {praMultiSelect, praValueList}; }

void TELColor32PropEditor::GetValues(std::vector<AnsiString>& Values) {
  for (const auto& [name, value] : terrova::Color32NameTable()) Values.push_back(name);
}

void TELColor32PropEditor::PaintValue(TCanvas* Canvas, const TRect& R, TColor TextColor) {
  Cardinal c = Cardinal(GetOrdValue());
  // TColor32 holds red in bits 16 to 23 and blue in the low byte, TColor the other way round, so
  // the two are swapped and alpha is dropped: 0xFFFF8000 is painted as 0x0080FF.
  PaintSwatch(Canvas, R, TColor(((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16)), GetValue(), TextColor);
}

// ---- objects ---------------------------------------------------------------------------
AnsiString TELClassPropEditor::GetValue() { return "(" + AnsiString(PropTypeInfo()->Name) + ")"; }

TELPropAttributes TELClassPropEditor::GetAttrs() { return {praMultiSelect, praSubProperties, praReadOnly}; }

// The sub-properties are those that the objects behind the property share. If one of the edited
// objects has none there, no lines are made at all. CreateEditors applies the same filter and
// rules as for the top lines.
void TELClassPropEditor::GetSubProps(std::vector<std::unique_ptr<TELPropEditor>>& Editors) {
  std::vector<TObject*> values;
  for (Integer i = 0; i < PropCount(); ++i) {
    TObject* v = GetObjectValue(i);
    if (!v) return;
    values.push_back(v);
  }
  if (Inspector()) Inspector()->CreateEditors(values, Editors);
}

// The scope in which component names are looked up: the owner of the first edited object, or that
// object itself when nobody owns it.
TComponent* TELComponentPropEditor::Root() const {
  auto* c = Cast<TComponent>(GetInstance(0));
  if (!c) return nullptr;
  return c->Owner() ? c->Owner() : c;
}

AnsiString TELComponentPropEditor::GetValue() {
  auto* c = Cast<TComponent>(GetObjectValue());
  if (!c) return "";
  // A component without a name is shown by its class in parentheses.
  return c->Name().empty() ? "(" + AnsiString(c->ClassName()) + ")" : c->Name();
}

void TELComponentPropEditor::SetValue(const AnsiString& Value) {
  AnsiString name = Trim(Value);
  // Empty text clears the reference.
  if (name.empty()) {
    SetObjectValue(nullptr);
    Modified();
    return;
  }
  TComponent* root = Root();
  // The root is compared on its own, because FindComponent searches the components it owns.
  TComponent* found = root ? (SameText(root->Name(), name) ? root : root->FindComponent(name)) : nullptr;
  TClass cls = PropClass(PropInfo());
  // A component of the right name but the wrong class is refused with the same message as an
  // unknown name, and the old reference stays.
  if (!found || (cls && !found->ClassType()->InheritsFrom(cls)))
    Refuse(Format("No component '%s' of class %s", Value, AnsiString(PropTypeInfo()->Name)));
  SetObjectValue(found);
  Modified();
}

TELPropAttributes TELComponentPropEditor::GetAttrs() {
  TELPropAttributes a = PropInfo()->CanWrite()
                            ? TELPropAttributes{praValueList, praSortList, praMultiSelect, praComponentRef}
                            : TELPropAttributes{praMultiSelect, praReadOnly, praComponentRef};
  // Lines under a reference make sense only if all objects point to the same component. They are
  // marked volatile because another reference brings other lines, so UpdateValues has to make them
  // again.
  if (GetObjectValue() && AllEqual()) a += TELPropAttributes{praSubProperties, praVolatileSubProperties};
  return a;
}

void TELComponentPropEditor::GetValues(std::vector<AnsiString>& Values) {
  TComponent* root = Root();
  TClass cls = PropClass(PropInfo());
  if (!root) return;
  // Offers only what SetValue would accept: named components of a fitting class, the root
  // included.
  auto offer = [&](TComponent* c) {
    if (!c->Name().empty() && (!cls || c->ClassType()->InheritsFrom(cls))) Values.push_back(c->Name());
  };
  offer(root);
  for (Integer i = 0; i < root->ComponentCount(); ++i) offer(root->Components(i));
}

// ---- events --------------------------------------------------------------------------------
namespace {
// Event handlers are looked for in the owner of the object, typically the form, or in the object
// itself when it has no owner or is no component.
TObject* MethodRoot(TObject* instance) {
  auto* c = Cast<TComponent>(instance);
  if (!c) return instance;
  return c->Owner() ? c->Owner() : c;
}
}  // namespace

AnsiString TELMethodPropEditor::GetValue() {
  TMethod m = GetMethodValue();
  TObject* root = MethodRoot(GetInstance(0));
  // A handler that belongs to some other object is shown as blank, since its name could not be
  // found again through this root.
  if (!m.Assigned() || !root || m.Data != root) return "";
  return ::MethodName(root->ClassType(), m.Code);
}

void TELMethodPropEditor::SetValue(const AnsiString& Value) {
  AnsiString name = Trim(Value);
  if (name.empty()) {
    SetMethodValue(TMethod{});
    Modified();
    return;
  }
  // The first pass only checks. Were the method missing for the third object, writing at once
  // would leave the first two already changed.
  for (TObject* o : Instances()) {
    TObject* root = MethodRoot(o);
    void* code = root ? ::MethodAddress(root->ClassType(), name) : nullptr;
    if (!code) Refuse(Format("'%s' is not a published method of %s", Value, AnsiString(root ? root->ClassName() : "")));
  }
  // Each object gets the method of its own root, because the objects may have different owners.
  for (TObject* o : Instances()) {
    TObject* root = MethodRoot(o);
    SetMethodProp(o, PropInfo(), TMethod{::MethodAddress(root->ClassType(), name), root});
  }
  Modified();
}

TELPropAttributes TELMethodPropEditor::GetAttrs() { return {praMultiSelect, praValueList, praSortList}; }

void TELMethodPropEditor::GetValues(std::vector<AnsiString>& Values) {
  TObject* root = MethodRoot(GetInstance(0));
  // Climbs from the root's class to its ancestors. A method published again in a derived class has
  // been met by then, so its name is listed once.
  for (TClass c = root ? root->ClassType() : nullptr; c; c = c->Parent)
    for (const auto& m : c->Methods)
      if (std::find(Values.begin(), Values.end(), m.Name) == Values.end()) Values.push_back(m.Name);
}

// ---- the registry ---------------------------------------------------------------------
namespace {
// One registration. A null Class fits any object and an empty Name any property; Type is required.
struct TEditorRow {
  PTypeInfo Type;
  TClass Class;
  AnsiString Name;
  TClass Editor;
};

// The list is created on first use, so registrations made while other static objects are being
// initialised already find it.
std::vector<TEditorRow>& EditorRows() {
  static std::vector<TEditorRow> rows;
  return rows;
}

bool RowFits(const TEditorRow& r, PPropInfo p, TObject* instance) {
  bool type = r.Type == p->PropType;
  // A registration for a class type also serves properties of derived class types; other kinds
  // need the very same type.
  if (!type && r.Type && r.Type->Kind == tkClass && p->PropType->Kind == tkClass) {
    TClass want = r.Type->Data.ClassType(), have = p->PropType->Data.ClassType();
    type = want && have && have->InheritsFrom(want);
  }
  if (!type) return false;
  // A row bound to a class needs an object to test, so it does not fit when there is no instance.
  if (r.Class && !(instance && instance->ClassType()->InheritsFrom(r.Class))) return false;
  return r.Name.empty() || SameText(r.Name, p->Name);
}

// Whether an earlier registration c wins over the one kept (k).
bool Beats(const TEditorRow& c, const TEditorRow& k, PPropInfo p) {
  // A class or a property name that the kept row lacks decides before the types are looked at.
  // Only rows alike in both go on: there the property's exact type wins, then the more derived
  // class type.
  if ((c.Class && !k.Class) || (!c.Name.empty() && k.Name.empty())) return true;
  if (bool(c.Class) != bool(k.Class) || c.Name.empty() != k.Name.empty()) return false;
  if (c.Type == p->PropType && k.Type != p->PropType) return true;
  if (c.Type != k.Type && c.Type->Kind == tkClass && k.Type->Kind == tkClass) {
    TClass cc = c.Type->Data.ClassType(), kc = k.Type->Data.ClassType();
    return cc && kc && cc->InheritsFrom(kc);
  }
  return false;
}

// Keys are stored in upper case and looked up the same way, so property names ignore case. The
// standard entries are filled in on first use and can be overwritten by
// RegisterPropertyInCategory.
std::map<AnsiString, AnsiString>& Categories() {
  static std::map<AnsiString, AnsiString> map = [] {
    std::map<AnsiString, AnsiString> m;
    const std::pair<const char*, const char*> standard[] = {
        {"Left", "Layout"},
        {"Top", "Layout"},
        {"Width", "Layout"},
        {"Height", "Layout"},
        {"Align", "Layout"},
        {"Anchors", "Layout"},
        {"AutoSize", "Layout"},
        {"Constraints", "Layout"},
        {"ClientWidth", "Layout"},
        {"ClientHeight", "Layout"},
        {"Color", "Visual"},
        {"Font", "Visual"},
        {"Visible", "Visual"},
        {"Caption", "Visual"},
        {"BorderStyle", "Visual"},
        {"Cursor", "Visual"},
        {"Hint", "Help and Hints"},
        {"ShowHint", "Help and Hints"},
        {"ParentShowHint", "Help and Hints"},
        {"HelpContext", "Help and Hints"},
        {"Enabled", "Input"},
        {"TabStop", "Input"},
        {"TabOrder", "Input"},
        {"DragMode", "Drag, Drop and Docking"},
        {"DragKind", "Drag, Drop and Docking"},
        {"DragCursor", "Drag, Drop and Docking"},
        {"PopupMenu", "Linkage"},
        {"Action", "Action"},
    };
    for (const auto& [name, category] : standard) m[UpperCase(name)] = category;
    return m;
  }();
  return map;
}
}  // namespace

void RegisterPropertyEditor(PTypeInfo PropertyType, TClass ComponentClass, const AnsiString& PropertyName,
                            TClass EditorClass) {
  if (!PropertyType || !EditorClass) return;
  // Registering the same row twice has no effect.
  for (const TEditorRow& r : EditorRows())
    if (r.Type == PropertyType && r.Class == ComponentClass && SameText(r.Name, PropertyName) &&
        r.Editor == EditorClass)
      return;
  EditorRows().push_back({PropertyType, ComponentClass, PropertyName, EditorClass});
}

// Walks from the newest registration to the oldest and replaces the kept row only by a strictly
// better one, so among equals the latest registration wins.
TClass FindRegisteredPropertyEditor(PPropInfo Prop, TObject* Instance) {
  const auto& rows = EditorRows();
  const TEditorRow* kept = nullptr;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (!RowFits(*it, Prop, Instance)) continue;
    if (!kept || Beats(*it, *kept, Prop)) kept = &*it;
  }
  return kept ? kept->Editor : nullptr;
}

// Registered editors go first; the property's kind decides only when none fits. The answer is
// nullptr for a kind without an editor, and CreateEditors then leaves the property out.
TClass GetPropertyEditorClass(PPropInfo Prop, TObject* Instance) {
  if (!Prop || !Prop->PropType) return nullptr;
  if (TClass c = FindRegisteredPropertyEditor(Prop, Instance)) return c;
  PTypeInfo t = Prop->PropType;
  switch (t->Kind) {
    case tkInteger:
      // Colours are ordinary integers by kind, so only the name of the type tells them apart.
      if (IsNamed(t, "TColor")) return TELColorPropEditor::StaticClass();
      if (IsNamed(t, "TColor32")) return TELColor32PropEditor::StaticClass();
      return TELIntegerPropEditor::StaticClass();
    case tkInt64: return TELIntegerPropEditor::StaticClass();
    case tkChar:
    case tkWChar: return TELCharPropEditor::StaticClass();
    case tkEnumeration: return TELEnumPropEditor::StaticClass();
    case tkSet: return TELSetPropEditor::StaticClass();
    case tkFloat: return TELFloatPropEditor::StaticClass();
    case tkString:
    case tkLString:
    case tkWString: return TELStringPropEditor::StaticClass();
    case tkClass: {
      TClass c = t->Data.ClassType();
      // A component is edited as a reference to pick by name, any other object as a group of
      // sub-properties.
      if (c && c->InheritsFrom(TComponent::StaticClass())) return TELComponentPropEditor::StaticClass();
      return TELClassPropEditor::StaticClass();
    }
    case tkMethod: return TELMethodPropEditor::StaticClass();
    default: return nullptr;
  }
}

void ClearPropertyEditors() { EditorRows().clear(); }

void RegisterPropertyInCategory(const AnsiString& Category, const AnsiString& PropertyName) {
  Categories()[UpperCase(PropertyName)] = Category;
}

AnsiString PropertyCategory(PPropInfo Prop) {
  if (!Prop) return "Miscellaneous";
  auto it = Categories().find(UpperCase(Prop->Name));
  return it != Categories().end() ? it->second : AnsiString("Miscellaneous");
}

// ---- items -------------------------------------------------------------------------------
TELPropAttributes TELInspectorItem::Attrs() const {
  if (IsCategory()) return {};
  try {
    return Editor->GetAttrs();
  } catch (const Exception&) {
    return {};  // a property that cannot be read offers nothing
  }
}

bool TELInspectorItem::Expandable() const { return IsCategory() || Attrs().Contains(praSubProperties); }

// Joins the captions from the top line down, such as "Font.Size". Categories are left out, so a
// path stays valid when the lines are arranged differently, and UpdateItems can use it to find a
// line again after the items were made anew.
AnsiString TELInspectorItem::Path() const {
  AnsiString p;
  for (const TELInspectorItem* i = this; i; i = i->Parent) {
    if (i->IsCategory()) continue;
    p = p.empty() ? i->Caption : i->Caption + "." + p;
  }
  return p;
}

// ---- the grid ------------------------------------------------------------------------------
namespace {
constexpr Integer kGutter = 12;  // the gutter's width
constexpr Integer kIndent = 10;  // one level of sub-properties
constexpr Integer kButtonWidth = 16;
}  // namespace

TELPropertyInspector::TELPropertyInspector(TComponent* AOwner) : TCustomControl(AOwner) {
  SetColor(clBtnFace);
  SetTabStop(true);
  SetBounds(0, 0, 200, 300);
}

TELPropertyInspector::~TELPropertyInspector() {
  // The rows point into the items, so they go first.
  fRows.clear();
  fItems.clear();
}

// Runs an edit and turns an exception into a message. The values are refreshed before the dialog
// opens, so the grid behind it shows what the objects really hold. Answers false after a failure.
template <class F> bool TELPropertyInspector::Guarded(F f) {
  try {
    f();
    return true;
  } catch (const Exception& e) {
    UpdateValues();
    MessageDlg(e.Message, mtError, {mbOK}, 0);
  } catch (const std::exception& e) {
    UpdateValues();
    MessageDlg(e.what(), mtError, {mbOK}, 0);
  }
  return false;
}

// Only components can announce their end. Any other object must be taken out by the caller before
// it is freed.
void TELPropertyInspector::Watch(TObject* Obj) {
  if (auto* c = Cast<TComponent>(Obj)) {
    c->FreeNotification(this);
    fWatched.push_back(c);
  }
}

void TELPropertyInspector::Unwatch(TObject* Obj) {
  auto it =
      std::find_if(fWatched.begin(), fWatched.end(), [Obj](TComponent* c) { return static_cast<TObject*>(c) == Obj; });
  if (it == fWatched.end()) return;
  (*it)->RemoveFreeNotification(this);
  fWatched.erase(it);
}

void TELPropertyInspector::UnwatchAll() {
  for (TComponent* c : fWatched) c->RemoveFreeNotification(this);
  fWatched.clear();
}

// Null and an object already in the list are ignored, so each object is written once per edit.
void TELPropertyInspector::Add(TObject* Obj) {
  if (!Obj || std::find(fObjects.begin(), fObjects.end(), Obj) != fObjects.end()) return;
  fObjects.push_back(Obj);
  Watch(Obj);
  UpdateItems();
}

void TELPropertyInspector::Remove(TObject* Obj) {
  auto it = std::find(fObjects.begin(), fObjects.end(), Obj);
  if (it == fObjects.end()) return;
  fObjects.erase(it);
  Unwatch(Obj);
  UpdateItems();
}

void TELPropertyInspector::Clear() {
  UnwatchAll();
  fObjects.clear();
  UpdateItems();
}

// Rebuilds the lines once for the whole set, where separate calls of Add would do it for each
// object.
void TELPropertyInspector::AssignObjects(const std::vector<TObject*>& Objs) {
  UnwatchAll();
  fObjects.clear();
  for (TObject* o : Objs)
    if (o && std::find(fObjects.begin(), fObjects.end(), o) == fObjects.end()) {
      fObjects.push_back(o);
      Watch(o);
    }
  UpdateItems();
}

void TELPropertyInspector::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // The in-place controls are owned by the inspector and may go before it; with the pointer
  // cleared, PlaceInplaceEditor makes a new one when needed.
  if (AComponent == fEdit) fEdit = nullptr;
  if (AComponent == fCombo) fCombo = nullptr;
  // The component is already on its way out, so it is just dropped from the list instead of being
  // asked to cancel the notification.
  fWatched.erase(std::remove(fWatched.begin(), fWatched.end(), AComponent), fWatched.end());
  auto it = std::find(fObjects.begin(), fObjects.end(), static_cast<TObject*>(AComponent));
  if (it == fObjects.end()) return;
  fObjects.erase(it);
  UpdateItems();
}

void TELPropertyInspector::SetPropKinds(TELPropKinds v) {
  fPropKinds = v;
  UpdateItems();
}

void TELPropertyInspector::SetPropsArrange(TELPropsArrange v) {
  fPropsArrange = v;
  UpdateItems();
}

// The kind filters run first, and OnFilterProp sees only what passed them. The handler can
// therefore hide a property but not bring back one that fPropKinds excludes.
bool TELPropertyInspector::ShowsProperty(TObject* Instance, PPropInfo Prop) {
  if (!Prop || !Prop->PropType || !Prop->CanRead()) return false;
  bool method = Prop->PropType->Kind == tkMethod;
  if (!fPropKinds.Contains(method ? pkEvents : pkProperties)) return false;
  if (!Prop->CanWrite() && !fPropKinds.Contains(pkReadOnly)) return false;
  bool accept = true;
  if (OnFilterProp.Assigned()) OnFilterProp(this, Instance, Prop, accept);
  return accept;
}

void TELPropertyInspector::CreateEditors(const std::vector<TObject*>& Objs,
                                         std::vector<std::unique_ptr<TELPropEditor>>& Editors) {
  if (Objs.empty()) return;
  TObject* first = Objs.front();
  for (PPropInfo p : GetPropList(first)) {
    bool shared = true;
    // A property is shown only if all objects have one of the same name and the same type. The
    // list to start from comes from the first object.
    for (TObject* o : Objs) {
      PPropInfo q = GetPropInfo(o, p->Name);
      if (!q || q->PropType != p->PropType) shared = false;
    }
    if (!shared || !ShowsProperty(first, p)) continue;
    TClass cls = GetPropertyEditorClass(p, first);
    // The handler gets the class chosen so far; it can replace it, or set it to null to leave the
    // property out.
    if (OnGetEditorClass.Assigned()) OnGetEditorClass(this, first, p, cls);
    if (!cls) continue;
    // The new instance stays in a TObject pointer until the cast proves that it is an editor, so
    // an unsuitable class is freed again and skipped.
    std::unique_ptr<TObject> made(cls->CreateInstance());
    auto* ed = dynamic_cast<TELPropEditor*>(made.get());
    if (!ed) continue;
    made.release();
    std::unique_ptr<TELPropEditor> editor(ed);
    // Each object's own property (classes may publish the same name at other places).
    editor->Attach(this, Objs, p);
    // With several objects the editor must allow multiple selection. If GetAttrs throws, the
    // attributes stay empty and the property is left out.
    if (Objs.size() > 1) {
      TELPropAttributes a;
      try {
        a = editor->GetAttrs();
      } catch (const Exception&) {}
      if (!a.Contains(praMultiSelect)) continue;
    }
    Editors.push_back(std::move(editor));
  }
  // Sorted by name without regard to case; stable, so equal names keep the order in which they
  // were found.
  std::stable_sort(Editors.begin(), Editors.end(),
                   [](const auto& a, const auto& b) { return CompareText(a->GetName(), b->GetName()) < 0; });
}

void TELPropertyInspector::AddPropertyItems(TELInspectorItem* Parent,
                                            std::vector<std::unique_ptr<TELInspectorItem>>& Into,
                                            std::vector<std::unique_ptr<TELPropEditor>> Editors, Integer Level) {
  for (auto& ed : Editors) {
    auto item = std::make_unique<TELInspectorItem>();
    // The caption is read first, because the next line moves the editor away.
    item->Caption = ed->GetName();
    item->Editor = std::move(ed);
    item->Parent = Parent;
    item->Level = Level;
    Into.push_back(std::move(item));
  }
}

// Rebuilds the whole tree. Selection and open lines are remembered as paths, since every item is
// about to be freed, and all pointers into the tree are dropped before that happens.
void TELPropertyInspector::UpdateItems() {
  HideInplaceEditor();
  AnsiString selected = fSelected ? fSelected->Path() : AnsiString();
  std::vector<AnsiString> open;
  for (TELInspectorItem* r : fRows)
    if (r->Expanded && !r->IsCategory()) open.push_back(r->Path());
  fSelected = nullptr;
  fRows.clear();
  fItems.clear();
  std::vector<std::unique_ptr<TELPropEditor>> editors;
  CreateEditors(fObjects, editors);
  if (fPropsArrange == paByCategory) {
    std::map<AnsiString, std::vector<std::unique_ptr<TELPropEditor>>> groups;
    // The map sorts the categories by name, while the editors inside each keep the order
    // CreateEditors gave them.
    for (auto& ed : editors) groups[PropertyCategory(ed->PropInfo())].push_back(std::move(ed));
    for (auto& [name, group] : groups) {
      auto cat = std::make_unique<TELInspectorItem>();
      cat->Caption = name;
      cat->Expanded = fExpandedCategories;
      // A category's lines are filled in right here, so MakeChildren has nothing to do for it.
      cat->ChildrenMade = true;
      AddPropertyItems(cat.get(), cat->Children, std::move(group), 1);
      fItems.push_back(std::move(cat));
    }
  } else {
    AddPropertyItems(nullptr, fItems, std::move(editors), 0);
  }
  Flatten();
  // What was open stays open (paths bound the walk: each names a line).
  for (const AnsiString& p : open)
    if (TELInspectorItem* i = FindItem(p)) Expand(i);
  if (!selected.empty()) fSelected = FindItem(selected);
  // The new list may be shorter, so the first visible row is pulled back inside it.
  if (fTopRow >= RowCount()) fTopRow = std::max(0, RowCount() - 1);
  Invalidate();
}

// Lists the items in display order, going below an item only when it is open. fRows is stale after
// any change to the tree or to Expanded, so each of those must be followed by this.
void TELPropertyInspector::Flatten() {
  fRows.clear();
  std::function<void(std::vector<std::unique_ptr<TELInspectorItem>>&)> walk = [&](auto& items) {
    for (auto& i : items) {
      fRows.push_back(i.get());
      if (i->Expanded) walk(i->Children);
    }
  };
  walk(fItems);
}

// Sub-items are made when a line is first opened, not in advance: components can refer to each
// other, and a tree built in full would have no end.
void TELPropertyInspector::MakeChildren(TELInspectorItem* Item) {
  if (Item->ChildrenMade || Item->IsCategory()) return;
  Item->ChildrenMade = true;
  std::vector<std::unique_ptr<TELPropEditor>> editors;
  Item->Editor->GetSubProps(editors);
  AddPropertyItems(Item, Item->Children, std::move(editors), Item->Level + 1);
}

// Makes the lines under one item again, for instance after a reference points to another
// component. Open lines are remembered as paths and reopened if they still exist.
void TELPropertyInspector::RefreshChildren(TELInspectorItem* Item) {
  std::vector<AnsiString> open;
  std::function<void(TELInspectorItem*)> collect = [&](TELInspectorItem* i) {
    for (auto& c : i->Children)
      if (c->Expanded) {
        open.push_back(c->Path());
        collect(c.get());
      }
  };
  collect(Item);
  // A selected line below the item is about to be freed, so the selection moves up to the item
  // itself.
  if (fSelected && fSelected != Item) {
    for (TELInspectorItem* p = fSelected->Parent; p; p = p->Parent)
      if (p == Item) fSelected = Item;
  }
  Item->Children.clear();
  Item->ChildrenMade = false;
  // An item that has nothing to show any more, such as a cleared reference, is closed.
  if (Item->Expanded) {
    if (Item->Expandable()) MakeChildren(Item);
    else Item->Expanded = false;
  }
  Flatten();
  for (const AnsiString& p : open)
    if (TELInspectorItem* i = FindItem(p)) Expand(i);
}

// Answers -1 for null, for a line hidden in a closed item and for one that is gone. It compares
// addresses and does not look into the item.
Integer TELPropertyInspector::RowOf(const TELInspectorItem* Item) const {
  auto it = std::find(fRows.begin(), fRows.end(), Item);
  return it == fRows.end() ? -1 : Integer(it - fRows.begin());
}

// Splits the path at its dots, "Font.Size" into "Font" and "Size", and goes down one level per
// part. Lines on the way are opened, because their sub-items may not exist before that; the last
// one is left as it is. Answers nullptr as soon as a part is not found.
TELInspectorItem* TELPropertyInspector::FindItem(const AnsiString& Path) {
  std::vector<AnsiString> parts;
  size_t at = 0;
  while (at <= Path.size()) {
    size_t dot = Path.find('.', at);
    if (dot == AnsiString::npos) dot = Path.size();
    parts.push_back(Path.substr(at, dot - at));
    at = dot + 1;
  }
  // The top lines, under their categories when arranged so.
  std::vector<TELInspectorItem*> level;
  for (auto& i : fItems) {
    if (!i->IsCategory()) level.push_back(i.get());
    else
      for (auto& c : i->Children) level.push_back(c.get());
  }
  TELInspectorItem* found = nullptr;
  for (size_t n = 0; n < parts.size(); ++n) {
    found = nullptr;
    for (TELInspectorItem* i : level)
      if (SameText(i->Caption, parts[n])) found = i;
    if (!found) return nullptr;
    if (n + 1 == parts.size()) break;
    Expand(found);
    level.clear();
    for (auto& c : found->Children) level.push_back(c.get());
  }
  return found;
}

void TELPropertyInspector::Expand(TELInspectorItem* Item) {
  if (!Item || Item->Expanded || !Item->Expandable()) return;
  // The parents are opened first, so that an open item is also visible.
  for (TELInspectorItem* p = Item->Parent; p; p = p->Parent)
    if (!p->Expanded) Expand(p);
  MakeChildren(Item);
  Item->Expanded = true;
  Flatten();
  Invalidate();
}

void TELPropertyInspector::Collapse(TELInspectorItem* Item) {
  if (!Item || !Item->Expanded) return;
  // If the selection lies somewhere below, it moves to the item being closed, and the in-place
  // editor goes with its line. The sub-items are kept for the next opening.
  for (TELInspectorItem* s = fSelected; s; s = s->Parent)
    if (s->Parent == Item) {
      HideInplaceEditor();
      fSelected = Item;
    }
  Item->Expanded = false;
  Flatten();
  Invalidate();
}

void TELPropertyInspector::SetSelected(TELInspectorItem* Item) {
  if (Item == fSelected) return;
  if (fEditing && fEditChanged) {
    // The typed value goes first; it may make the lines under changed objects again.
    AnsiString path = Item && !Item->IsCategory() ? Item->Path() : AnsiString();
    ApplyInplaceText();
    if (!path.empty()) Item = FindItem(path);
  }
  HideInplaceEditor();
  fSelected = Item;
  // Scrolling comes before placing the editor, which is not shown for a row outside the view.
  if (Item) ScrollToRow(RowOf(Item));
  PlaceInplaceEditor();
  Invalidate();
}

// Blank when the objects differ. An error while reading becomes the text in parentheses, so one
// bad property does not disturb the others.
AnsiString TELPropertyInspector::ItemValue(TELInspectorItem* Item) {
  if (!Item || Item->IsCategory()) return "";
  try {
    if (!Item->Editor->AllEqual()) return "";
    return Item->Editor->GetValue();
  } catch (const Exception& e) {
    return "(" + e.Message + ")";
  }
}

std::vector<AnsiString> TELPropertyInspector::ItemValues(TELInspectorItem* Item) {
  std::vector<AnsiString> v;
  if (!Item || Item->IsCategory()) return v;
  TELPropAttributes a = Item->Attrs();
  if (!a.Contains(praValueList)) return v;
  Item->Editor->GetValues(v);
  // Without praSortList the editor's own order is kept, as for colour names.
  if (a.Contains(praSortList))
    std::stable_sort(v.begin(), v.end(),
                     [](const AnsiString& x, const AnsiString& y) { return CompareText(x, y) < 0; });
  return v;
}

bool TELPropertyInspector::SetItemValue(TELInspectorItem* Item, const AnsiString& Value) {
  if (!Item || Item->IsCategory()) return false;
  return Guarded([&] { Item->Editor->SetValue(Value); });
}

void TELPropertyInspector::EditItem(TELInspectorItem* Item) {
  if (!Item || Item->IsCategory()) return;
  Guarded([&] { Item->Editor->Edit(); });
}

// Takes the value after the current one and wraps at the end: with False and True, True is at
// index 1 and (1 + 1) % 2 leads back to False. A value not in the list, such as the blank of
// differing objects, starts at the first.
void TELPropertyInspector::CycleItemValue(TELInspectorItem* Item) {
  std::vector<AnsiString> v = ItemValues(Item);
  if (v.empty()) return;
  AnsiString now = ItemValue(Item);
  size_t i = 0;
  while (i < v.size() && !SameText(v[i], now)) ++i;
  SetItemValue(Item, v[i < v.size() ? (i + 1) % v.size() : 0]);
}

// Editors call this after a write. The rows are refreshed before OnModified, so the handler finds
// the inspector up to date.
void TELPropertyInspector::Modified() {
  UpdateValues();
  if (OnModified.Assigned()) OnModified(this);
}

void TELPropertyInspector::UpdateValues() {
  // The lines are collected first, because RefreshChildren rebuilds fRows and would upset a loop
  // over it.
  std::vector<TELInspectorItem*> volatileItems;
  for (TELInspectorItem* r : fRows)
    if (!r->IsCategory() && r->ChildrenMade) {
      TELPropAttributes a;
      try {
        a = r->Editor->GetAttrs();
      } catch (const Exception&) {}
      // Besides the volatile lines this takes those that no longer offer sub-properties, so their
      // old sub-items disappear. Failed attributes stay empty and fall under the same rule.
      if (a.Contains(praVolatileSubProperties) || !a.Contains(praSubProperties)) volatileItems.push_back(r);
    }
  // Refreshing one line may have freed a later one in this list, so each is looked up in fRows
  // before it is used.
  for (TELInspectorItem* r : volatileItems)
    if (RowOf(r) >= 0) RefreshChildren(r);
  // While a typed value is being applied, ApplyInplaceText puts the editor back itself; doing it
  // here too would replace the control in the middle of its own event.
  if (fEditing && !fApplying) {
    HideInplaceEditor();
    PlaceInplaceEditor();
  }
  Invalidate();
}

// ---- painting and input ----------------------------------------------------------------------
Integer TELPropertyInspector::VisibleRowCount() { return std::max(1, ClientHeight() / fRowHeight); }

// Scrolls just far enough. With 10 visible rows from row 0 on, row 12 moves the top to 12 - 10 + 1
// = 3, so that it becomes the last one shown.
void TELPropertyInspector::ScrollToRow(Integer Row) {
  if (Row < 0) return;
  if (Row < fTopRow) fTopRow = Row;
  else if (Row >= fTopRow + VisibleRowCount()) fTopRow = Row - VisibleRowCount() + 1;
}

TRect TELPropertyInspector::ItemRect(Integer Row) {
  Integer y = (Row - fTopRow) * fRowHeight;
  return TRect{0, y, ClientWidth(), y + fRowHeight};
}

TRect TELPropertyInspector::ButtonRect(Integer Row) {
  TRect r = ItemRect(Row);
  return TRect{r.Right - kButtonWidth, r.Top, r.Right, r.Bottom - 1};
}

void TELPropertyInspector::Resize() {
  TCustomControl::Resize();
  if (fEditing) PlaceInplaceEditor();
}

void TELPropertyInspector::Paint() {
  TCanvas* c = Canvas();
  TRect all = ClientRect();
  FillSolid(c, all, Color());
  terrova::vcl::SetCanvasFont(c, Font());
  // The upper bound is kept at or above the lower one, as std::clamp requires: for a width of 40
  // the right limit would be 20, below the minimum of 32, so 32 is used for both.
  Integer split = std::clamp(fSplitter, kGutter + 20, std::max(kGutter + 20, all.Right - 20));
  // One row more than fits, for the one cut off at the bottom.
  Integer last = std::min(RowCount(), fTopRow + VisibleRowCount() + 1);
  for (Integer row = fTopRow; row < last; ++row) {
    TELInspectorItem* item = fRows[size_t(row)];
    TRect r = ItemRect(row);
    Integer x = kGutter + item->Level * kIndent;
    bool selected = item == fSelected;
    if (item->IsCategory()) {
      FillSolid(c, TRect{0, r.Top, r.Right, r.Bottom}, fCategoryBackgroundColor);
    } else if (fGutterVisible) {
      FillSolid(c, TRect{0, r.Top, kGutter, r.Bottom}, fGutterColor);
      c->Pen()->SetColor(fGutterLineColor);
      c->MoveTo(kGutter - 1, r.Top);
      c->LineTo(kGutter - 1, r.Bottom);
    }
    // The expand box.
    if (item->Expandable()) {
      // A box 9 pixels wide and high, centred in the row: with rows of 16 it starts 3 below the
      // top.
      TRect box{x - 10, r.Top + (fRowHeight - 9) / 2, x - 1, r.Top + (fRowHeight - 9) / 2 + 9};
      FillSolid(c, box, clWindow);
      c->Brush()->SetStyle(bsClear);
      c->Pen()->SetColor(clBtnShadow);
      c->Rectangle(box);
      c->Pen()->SetColor(clWindowText);
      Integer my = (box.Top + box.Bottom) / 2;
      c->MoveTo(box.Left + 2, my);
      c->LineTo(box.Right - 2, my);
      // The horizontal stroke alone makes a minus; a closed item gets the vertical one as well,
      // making a plus.
      if (!item->Expanded) {
        Integer mx = (box.Left + box.Right) / 2;
        c->MoveTo(mx, box.Top + 2);
        c->LineTo(mx, box.Bottom - 2);
      }
    }
    TRect name{x + 2, r.Top, item->IsCategory() ? r.Right : split, r.Bottom - 1};
    TColor nameColor = fFontColor;
    if (selected && fSelectionStyle == selFlat) {
      FillSolid(c, TRect{x, r.Top, item->IsCategory() ? r.Right : split, r.Bottom - 1}, fFlatSelectionBackgroundColor);
      nameColor = fFlatSelectionColor;
    }
    c->Brush()->SetStyle(bsClear);
    c->Font()->SetStyle(item->IsCategory() ? FontStyleBit(fsBold) : TFontStyles(0));
    c->Font()->SetColor(nameColor);
    terrova::vcl::DrawTextOn(c, item->Caption, name,
                             DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
    c->Font()->SetStyle(0);
    if (!item->IsCategory()) {
      TRect value{split + 1, r.Top, r.Right, r.Bottom - 1};
      bool compRef = false, underRef = false;
      TELPropAttributes a;
      // Exceptions are swallowed here and below so that a property that cannot be read does not
      // stop the painting of the remaining rows.
      try {
        a = item->Editor->GetAttrs();
      } catch (const Exception&) {}
      compRef = a.Contains(praComponentRef);
      // Lines at any depth below a component reference get their own colour, since they belong to
      // the referenced component and not to the edited object.
      for (TELInspectorItem* p = item->Parent; p && !underRef; p = p->Parent)
        underRef = p->Attrs().Contains(praComponentRef);
      TColor vc = compRef ? fCompRefColor : underRef ? fCompRefChildColor : fValuesColor;
      bool bold = false;
      try {
        bold = fHighlightNonDefault && !item->Editor->IsDefaultValue();
      } catch (const Exception&) {}
      if (bold) c->Font()->SetStyle(FontStyleBit(fsBold));
      try {
        // Nothing is painted when the objects differ; if reading fails, the message takes the
        // place of the value in red.
        if (item->Editor->AllEqual()) item->Editor->PaintValue(c, value, vc);
      } catch (const Exception& e) {
        c->Font()->SetColor(clRed);
        terrova::vcl::DrawTextOn(c, "(" + e.Message + ")", value, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
      }
      c->Font()->SetStyle(0);
      // Only the selected line has a button, and MouseDown reacts to it only there. An editor with
      // both a dialog and a list shows the dialog's dots.
      if (selected && (a.Contains(praDialog) || a.Contains(praValueList))) {
        TRect b = ButtonRect(row);
        FillSolid(c, b, clBtnFace);
        c->Brush()->SetStyle(bsClear);
        c->Pen()->SetColor(clBtnShadow);
        c->Rectangle(b);
        c->Font()->SetColor(clBtnText);
        TRect t = b;
        terrova::vcl::DrawTextOn(c, a.Contains(praDialog) ? "..." : "v", t, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
      }
      c->Pen()->SetColor(fGridColor);
      c->MoveTo(split, r.Top);
      c->LineTo(split, r.Bottom);
    }
    if (selected && fSelectionStyle == sel3D) {
      c->Pen()->SetColor(clBtnShadow);
      c->MoveTo(0, r.Top);
      c->LineTo(r.Right, r.Top);
      c->Pen()->SetColor(clBtnHighlight);
      c->MoveTo(0, r.Bottom - 1);
      c->LineTo(r.Right, r.Bottom - 1);
    } else if (fGridVisible) {
      c->Pen()->SetColor(fGridColor);
      c->MoveTo(item->IsCategory() ? 0 : kGutter, r.Bottom - 1);
      c->LineTo(r.Right, r.Bottom - 1);
    }
  }
}

void TELPropertyInspector::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  if (CanFocus()) SetFocus();
  Integer row = fTopRow + Y / fRowHeight;
  if (row < 0 || row >= RowCount()) return;
  TELInspectorItem* item = fRows[size_t(row)];
  Integer x = kGutter + item->Level * kIndent;
  // The area that reacts is a little wider than the painted box, 12 pixels against 9. A click
  // there opens or closes the line without selecting it.
  if (item->Expandable() && X >= x - 12 && X < x) {
    item->Expanded ? Collapse(item) : Expand(item);
    return;
  }
  // The button works on a line that was selected before this click; the first click on a line just
  // selects it.
  if (item == fSelected && !item->IsCategory()) {
    TRect b = ButtonRect(row);
    TELPropAttributes a = item->Attrs();
    if (X >= b.Left && a.Contains(praDialog)) {
      EditItem(item);
      return;
    }
    if (X >= b.Left && a.Contains(praValueList) && fCombo) {
      fCombo->SetDroppedDown(true);
      return;
    }
  }
  SetSelected(item);
}

void TELPropertyInspector::DblClick() {
  TCustomControl::DblClick();
  TELInspectorItem* item = fSelected;
  if (!item) return;
  // Lines without a value list open and close; the others step to their next value or, failing a
  // list, open their dialog.
  if (item->IsCategory() || (item->Expandable() && !item->Attrs().Contains(praValueList))) {
    item->Expanded ? Collapse(item) : Expand(item);
    return;
  }
  TELPropAttributes a = item->Attrs();
  if (a.Contains(praValueList)) CycleItemValue(item);
  else if (a.Contains(praDialog)) EditItem(item);
}

bool TELPropertyInspector::DoMouseWheel(TShiftState Shift, Integer WheelDelta, TPoint MousePos) {
  if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  // A usual wheel notch is 120, which makes three rows. Turning up gives a positive number and
  // lowers fTopRow; the clamp stops at the last full page.
  Integer steps = WheelDelta / 40;
  fTopRow = std::clamp(fTopRow - steps, 0, std::max(0, RowCount() - VisibleRowCount()));
  // The editor has to move with its row and is hidden once the row leaves the view.
  if (fEditing) PlaceInplaceEditor();
  Invalidate();
  return true;
}

void TELPropertyInspector::KeyDown(Word& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  // Without a selection the row is -1, so Down selects the first line and Up does nothing.
  Integer row = fSelected ? RowOf(fSelected) : -1;
  switch (Key) {
    case VK_UP:
      if (row > 0) SetSelected(fRows[size_t(row - 1)]);
      break;
    case VK_DOWN:
      if (row + 1 < RowCount()) SetSelected(fRows[size_t(row + 1)]);
      break;
    case VK_LEFT: Collapse(fSelected); break;
    case VK_RIGHT: Expand(fSelected); break;
    case VK_RETURN:
      if (fSelected && !fSelected->IsCategory() && fSelected->Attrs().Contains(praDialog)) EditItem(fSelected);
      break;
    // Other keys leave here with Key untouched, while the handled ones are set to 0 below to mark
    // them as used.
    default: return;
  }
  Key = 0;
}

// ---- the in-place editor -------------------------------------------------------------------
void TELPropertyInspector::HideInplaceEditor() {
  // Cleared before the controls are hidden: hiding a focused control may raise its exit event, and
  // InplaceExit does nothing once fEditing is null.
  fEditing = nullptr;
  fEditChanged = false;
  if (fEdit) fEdit->Hide();
  if (fCombo) fCombo->Hide();
}

// Shows the control that fits the selected line, filled with its current value: a combo box when
// there is a list, otherwise an edit. It can be called at any time; if the line has no place for
// an editor, an open one is hidden.
void TELPropertyInspector::PlaceInplaceEditor() {
  TELInspectorItem* item = fSelected;
  Integer row = RowOf(item);
  // RowOf answers -1 for no selection, and the other tests cover categories, rows scrolled out of
  // view and an inspector without a window.
  if (!item || item->IsCategory() || row < fTopRow || row >= fTopRow + VisibleRowCount() || !HandleAllocated()) {
    HideInplaceEditor();
    return;
  }
  TELPropAttributes a = item->Attrs();
  bool list = a.Contains(praValueList);
  if (a.Contains(praReadOnly) && !list) {
    HideInplaceEditor();
    return;
  }
  TRect r = ItemRect(row);
  Integer split = std::clamp(fSplitter, kGutter + 20, std::max(kGutter + 20, r.Right - 20));
  // Leaves room for the painted button when the property has a dialog.
  Integer right = a.Contains(praDialog) ? r.Right - kButtonWidth : r.Right;
  fEditing = item;
  AnsiString text = ItemValue(item);
  if (list) {
    if (fEdit) fEdit->Hide();
    // Made on first use and then reused for all lines; the inspector owns it.
    if (!fCombo) {
      fCombo = new TComboBox(this);
      fCombo->SetParent(this);
      fCombo->OnSelect = MakeMethod<&TELPropertyInspector::InplaceSelect>(this);
      fCombo->OnKeyDown = MakeMethod<&TELPropertyInspector::InplaceKeyDown>(this);
      fCombo->OnExit = MakeMethod<&TELPropertyInspector::InplaceExit>(this);
      fCombo->OnChange = MakeMethod<&TELPropertyInspector::InplaceChange>(this);
    }
    fCombo->SetStyle(a.Contains(praReadOnly) ? csDropDownList : csDropDown);
    fCombo->Items()->Clear();
    for (const AnsiString& v : ItemValues(item)) fCombo->Items()->Add(v);
    // A value that is not in the list gives no index, so the text is set separately afterwards.
    fCombo->SetItemIndex(fCombo->Items()->IndexOf(text));
    fCombo->SetText(text);
    fCombo->SetBounds(split + 1, r.Top, right - split - 1, r.Height());
    fCombo->Show();
  } else {
    if (fCombo) fCombo->Hide();
    if (!fEdit) {
      fEdit = new TEdit(this);
      fEdit->SetParent(this);
      fEdit->SetBorderStyle(bsNone);
      fEdit->OnKeyDown = MakeMethod<&TELPropertyInspector::InplaceKeyDown>(this);
      fEdit->OnExit = MakeMethod<&TELPropertyInspector::InplaceExit>(this);
      fEdit->OnChange = MakeMethod<&TELPropertyInspector::InplaceChange>(this);
    }
    fEdit->SetText(text);
    fEdit->SetBounds(split + 2, r.Top + 1, right - split - 3, r.Height() - 2);
    fEdit->Show();
  }
  // Filling the control may raise its change event while fEditing is already set, which would look
  // like typing. The mark is therefore cleared last.
  fEditChanged = false;
}

void TELPropertyInspector::InplaceChange(TObject*) {
  if (fEditing) fEditChanged = true;
}

// Writes the typed text to the property. fApplying stops a second run when the write itself, or
// the message after a failure, takes the focus away and raises the exit event.
void TELPropertyInspector::ApplyInplaceText() {
  TELInspectorItem* item = fEditing;
  if (!item || fApplying) return;
  // Both controls may exist, so the visible combo box is preferred and the edit is the fallback.
  AnsiString text = fCombo && fCombo->Visible() ? fCombo->Text() : fEdit ? fEdit->Text() : AnsiString();
  fApplying = true;
  fEditChanged = false;
  bool ok = SetItemValue(item, text);
  fApplying = false;
  // The write may have removed the line or moved the selection. If neither happened, the editor is
  // filled again and shows the value as the property now formats it, or the old one after a
  // refusal.
  if (RowOf(item) >= 0 && fSelected == item) {
    HideInplaceEditor();
    PlaceInplaceEditor();
  }
  (void)ok;
}

void TELPropertyInspector::InplaceKeyDown(TObject*, Word& Key, TShiftState) {
  if (Key == VK_RETURN) {
    ApplyInplaceText();
    Key = 0;
  } else if (Key == VK_ESCAPE) {
    // Escape drops the typed text: hiding clears the change mark, and placing the editor again
    // loads the property's current value.
    HideInplaceEditor();
    PlaceInplaceEditor();
    Key = 0;
  } else if (Key == VK_UP || Key == VK_DOWN) {
    // While the list is open, the arrows belong to the combo box.
    if (fCombo && fCombo->Visible() && fCombo->DroppedDown()) return;
    Word k = Key;
    // Otherwise they move the selection in the grid, and SetSelected applies text that was typed
    // but not yet entered.
    KeyDown(k, {});
    Key = 0;
  }
}

void TELPropertyInspector::InplaceSelect(TObject*) {
  if (fEditing && fCombo) {
    // Picking from the list counts as a finished edit and is applied at once, without waiting for
    // Enter.
    fEditChanged = true;
    ApplyInplaceText();
  }
}

void TELPropertyInspector::InplaceExit(TObject*) {
  // Leaving the control writes only if something was changed, so merely passing through a line
  // does not report a modification.
  if (fEditing && fEditChanged) ApplyInplaceText();
}
