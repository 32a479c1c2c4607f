/*
 * Connects registered classes and routines with scripts: it reads and assigns event properties by
 * script routine name, and completes registrations with parameter names, types and defaults.
 * Assigning a handler first unlinks what the same script linked before, then links the new
 * routine. The registration calls return their own object so that they can be chained, and do
 * nothing when fInfo is null.
 */
#include "QuillBind.h"

#include "QuillEvents.h"
#include "QuillRunner.h"

TR_CLASS_IMPL(EBindingError) {}

namespace bind {

namespace detail {
void RefusePublishedName(TClass cls, const char* name) {
  if (GetPropInfo(cls, name))
    throw EBindingError(Format("Cannot register %s.%s: the class publishes a property of that name", cls->Name, name));
}

// The script link a method is, when it is one.
static std::shared_ptr<TEventLink> LinkOf(const TMethod& m) {
  // Data alone does not prove a script link; the code pointer must match too, otherwise the method
  // is the host's own and the answer is null.
  if (!m.Data) return nullptr;
  std::shared_ptr<TEventLink> link = terrova::events::EnterLink(m.Data);
  return link && link->Code == m.Code ? link : nullptr;
}

void ReadScriptHandler(const TMethod& m, Variant& result) {
  std::shared_ptr<TEventLink> link = LinkOf(m);
  if (link) result = Variant(link->MethodName);
  else result.Clear();
}

void AssignScriptHandler(TObject* instance, PPropInfo prop, const Variant& value) {
  const Variant& v = value.Deref();
  AnsiString name = v.IsEmpty() || v.IsNull() ? AnsiString() : v.AsString();
  TScriptRunner* runner = RunningScriptRunner();
  TEventHandler handler = RunnerHandler(runner);
  TRegistryLock lock;
  // What this script assigned before goes first: the property gets back what the host had.
  if (handler)
    while (std::shared_ptr<TEventLink> top = LinkOf(GetMethodProp(instance, prop))) {
      // Stops at the first link that is marked ItemLinked or belongs to another handler, so only
      // this script's own assignments on top are undone.
      if (top->ItemLinked || !(top->Handler == handler)) break;
      UnlinkEventLink(top.get());
    }
  // An empty, null or blank-named value only removes the script's handler.
  if (name.empty()) return;
  if (!runner) throw EBindingError(Format("%s takes a script routine only while a script runs", prop->Name));
  if (runner->GetDispID(name) == -1) throw EBindingError(Format("Undeclared identifier: '%s'", name));
  LinkEventProp(instance, prop, false, name, handler);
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
  // Replaces the whole list, so defaults() has to come after signature(), or its values are lost.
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
  // Defaults belong to the last parameters: with 4 parameters and 2 values, first is 2, parameters
  // 2 and 3 get the values, and MinArgs becomes 2. Surplus values are dropped from the front.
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
  // The index is taken before the push, so it equals the position the field is about to get.
  t->FieldIndex.emplace(f.Name, Integer(t->Fields.size()));
  t->Fields.push_back(std::move(f));
}

}  // namespace bind
