/*
 * Holds the parts of the binding interface that need no templates: the name check, the script
 * handler hooks and the options chained onto a registration. The header's templates build a
 * member's info and wrap it in a MemberReg or PropReg, whose options edit that info in place. With
 * a null info the options here do nothing.
 */
#include "QuillBind.h"

TR_CLASS_IMPL(EBindingError) {}

namespace bind {

namespace detail {
void RefusePublishedName(TClass cls, const char* name) {
  if (GetPropInfo(cls, name))
    throw EBindingError(Format("Cannot register %s.%s: the class publishes a property of that name", cls->Name, name));
}

TScriptHandlerHooks& ScriptHandlerHooks() {
  static TScriptHandlerHooks hooks;
  return hooks;
}

void ReadScriptHandler(const TMethod& m, Variant& result) {
  if (auto read = ScriptHandlerHooks().Read) read(m, result);
  else result.Clear();
}

void AssignScriptHandler(TObject* instance, PPropInfo prop, const Variant& value) {
  auto assign = ScriptHandlerHooks().Assign;
  if (!assign) throw EBindingError(Format("%s takes a script routine only while a script runs", prop->Name));
  assign(instance, prop, value);
}
}  // namespace detail

static void NameParams(std::vector<TParamMeta>& params, std::initializer_list<const char*> names) {
  size_t i = 0;
  for (const char* n : names)
    if (i < params.size()) params[i++].Name = n;
}

MemberReg& MemberReg::names(std::initializer_list<const char*> names) {
  if (fInfo) NameParams(fInfo->Params, names);
  return *this;
}

MemberReg& MemberReg::signature(std::initializer_list<TParamText> params, const char* result) {
  if (!fInfo) return *this;
  // Defaults set earlier go with the old parameters, so a chain must call defaults after
  // signature.
  fInfo->Params.clear();
  for (const TParamText& p : params) {
    TParamMeta m;
    m.Name = p.Name;
    m.TypeName = p.TypeName;
    m.Flags = p.Flags;
    fInfo->Params.push_back(std::move(m));
  }
  fInfo->ResultType = result;
  return *this;
}

MemberReg& MemberReg::defaults(std::initializer_list<Variant> values) {
  if (!fInfo || values.size() == 0) return *this;
  size_t n = fInfo->Params.size();
  size_t k = std::min(values.size(), n);
  // Values align with the last parameters: for three parameters and two values first is 1, so
  // parameters 1 and 2 get defaults and MinArgs becomes 1. Surplus values are dropped from the
  // front.
  size_t first = n - k;
  for (size_t i = 0; i < k; ++i) {
    fInfo->Params[first + i].HasDefault = true;
    fInfo->Params[first + i].Default = values.begin()[values.size() - k + i];
  }
  fInfo->MinArgs = Integer(first);
  if (fInfo->Kind == mbRoutine) fInfo->Kind = mbRoutineThunk;
  else if (fInfo->Kind == mbMethod) fInfo->Kind = mbMethodThunk;
  return *this;
}

MemberReg& MemberReg::conv(Byte callConv) {
  if (fInfo) fInfo->CallConv = callConv;
  return *this;
}

PropReg& PropReg::names(std::initializer_list<const char*> names) {
  if (fInfo) NameParams(fInfo->Indexes, names);
  return *this;
}

void Unit::AddRecordField(TRecordTypeInfo* t, TRecordField f) {
  if (t->FindField(f.Name) >= 0) return;  // the first field of a name stays
  // The size before the push is the new field's position, and f.Name must be read before f is
  // moved.
  t->FieldIndex.emplace(f.Name, Integer(t->Fields.size()));
  t->Fields.push_back(std::move(f));
}

}  // namespace bind
