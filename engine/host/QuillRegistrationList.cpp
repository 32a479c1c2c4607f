/*
 * Walks the live registries in a fixed order and writes one line per entry: classes, global
 * routines, runners, variables, constants, events, then records. The unit filter applies
 * throughout: InUnit decides for a single entry or member, and a class registered elsewhere still
 * appears when the wanted unit added a member to it, with just those members below it. Member
 * lines join the signature an entry builds of itself with the flags that a signature leaves out.
 */
#include "QuillRegistrationList.h"

#include "QuillScript.h"
#include "TypInfo.h"
#include "Variants.h"

namespace {
const char* const kConvNames[] = {"register", "pascal", "cdecl", "stdcall", "safecall"};

// An empty wanted matches everything, entries without a unit included. Otherwise case is ignored,
// and a null unit counts as an empty name, which matches no wanted unit.
bool InUnit(const char* unit, std::string_view wanted) {
  return wanted.empty() || terrova::SameName(unit ? unit : "", wanted);
}

AnsiString UnitText(const char* unit) { return unit && *unit ? AnsiString(" unit ") + unit : AnsiString(); }

// "kind 1 register virtual args 1..2"
AnsiString MemberFlags(const TMethodInfo& m) {
  AnsiString s = "kind " + std::to_string(m.Kind);
  s += " ";
  // A convention past the end of the table prints as "conv?" instead of indexing beyond it.
  s += m.CallConv < std::size(kConvNames) ? kConvNames[m.CallConv] : "conv?";
  if (m.IsVirtual) s += " virtual";
  if (m.IsDynamic) s += " dynamic";
  if (m.IsThunk()) {
    // A thunk without parameter metadata prints "args any". A range appears only where the counts
    // differ: 1 and 2 give "args 1..2", 2 and 2 give nothing.
    if (m.Params.empty()) s += " args any";
    else if (m.MinArgs != m.ParamCount) s += " args " + std::to_string(m.MinArgs) + ".." + std::to_string(m.ParamCount);
  }
  if (m.Kind == mbConstructor && !m.ResultType.empty()) s += " result " + m.ResultType;
  return s;
}

void Line(AnsiString& out, const AnsiString& text) {
  out += text;
  out += '\n';
}

void Members(AnsiString& out, const TRegisteredClassInfo& c, std::string_view unit, const char* indent) {
  for (const TMethodInfo* m : c.MethodOrder)
    if (InUnit(m->Unit, unit)) Line(out, indent + m->Signature() + "  {" + MemberFlags(*m) + "}");
  for (const TPropertyInfo* p : c.PropOrder)
    if (InUnit(p->Unit, unit)) Line(out, indent + p->Signature());
}

bool HasMembersIn(const TRegisteredClassInfo& c, std::string_view unit) {
  for (const TMethodInfo* m : c.MethodOrder)
    if (InUnit(m->Unit, unit)) return true;
  for (const TPropertyInfo* p : c.PropOrder)
    if (InUnit(p->Unit, unit)) return true;
  return false;
}

bool IsRunnerEntry(const TRegisteredClassInfo* c) {
  for (const TRegisteredClassInfo* r : GetRegisteredRunners())
    if (r == c) return true;
  return false;
}

AnsiString ConstText(const Variant& v) {
  try {
    return VarToStr(v);
  } catch (const Exception&) {
    // One value that cannot be turned into text must not end the whole listing.
    return "?";
  }
}
}  // namespace

AnsiString ListScriptRegistrations(std::string_view unit) {
  TRegistryLock lock;
  AnsiString out;
  for (const TRegisteredClassInfo* c : GetRegisteredClasses()) {
    // ClassEntry names runner entries like classes, so they can stand in the class list too; they
    // are printed as runners further down.
    if (IsRunnerEntry(c)) continue;
    if (!InUnit(c->Unit, unit) && !HasMembersIn(*c, unit)) continue;
    AnsiString head = AnsiString("class ") + c->Class->Name;
    if (c->Class->Parent) head += AnsiString("(") + c->Class->Parent->Name + ")";
    Line(out, head + UnitText(c->Unit));
    Members(out, *c, unit, "  ");
  }
  for (const TMethodInfo* m : GetGlobalRoutines()->MethodOrder)
    if (InUnit(m->Unit, unit)) Line(out, "routine " + m->Signature() + "  {" + MemberFlags(*m) + "}" + UnitText(m->Unit));
  for (const TRegisteredClassInfo* r : GetRegisteredRunners()) {
    if (!HasMembersIn(*r, unit)) continue;
    Line(out, AnsiString("runner ") + (r->Class ? r->Class->Name : "nil"));
    Members(out, *r, unit, "  ");
  }
  for (const TVarInfo* v : GetRegisteredVars())
    if (InUnit(v->Unit, unit))
      Line(out, "var " + v->Name + ": " + v->TypeName + (v->Setter ? "" : " readonly") + UnitText(v->Unit));
  for (const TRegisteredConstInfo* k : GetRegisteredConsts())
    if (InUnit(k->Unit, unit)) {
      TVarType t = VarType(k->Value);
      Line(out, "const " + k->Name + " = " + ConstText(k->Value) + "  {VarType " + std::to_string(t) + " " +
                    VarTypeAsText(t) + "}" + UnitText(k->Unit));
    }
  for (const TEventInfo* e : GetRegisteredEvents())
    if (InUnit(e->Unit, unit)) {
      // "procedure(Sender: TObject)": the method type without its name
      AnsiString sig = e->Method ? e->Method->Signature() : AnsiString();
      if (e->Method && !e->Method->Name.empty()) {
        // Signature puts the name right after the keyword, so the first match is the name itself:
        // in "procedure OnClick(Sender: TObject)" it is at 9, and 8 characters go, the space
        // included.
        size_t at = sig.find(" " + e->Method->Name);
        if (at != AnsiString::npos) sig.erase(at, e->Method->Name.size() + 1);
      }
      Line(out, "event " + e->Name + " = " + sig + " of object" + UnitText(e->Unit));
    }
  for (const TRecordTypeInfo* r : GetRegisteredRecords())
    if (InUnit(r->Unit, unit)) {
      AnsiString fields;
      for (const TRecordField& f : r->Fields) fields += " " + f.Name + ": " + f.TypeName + ";";
      Line(out, "record " + r->Name + " (" + std::to_string(r->Size) + " bytes)" + fields + UnitText(r->Unit));
    }
  return out;
}
