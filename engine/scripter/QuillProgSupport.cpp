/*
 * Turns a member name into a call on a dispatch object: the name is resolved to an id, the
 * arguments are packed, and the outcome comes back in found and status. The run-time name search
 * sends that same call to one object after another and stops at the first that either succeeds or
 * fails with a status of its own. Found false with status still S_OK means that nobody knew the
 * name, so callers set status before they call. The rest decides the script's equality of two
 * Variants and builds zero-based Variant arrays.
 */
#include "QuillProgSupport.h"

#include "QuillBinProg.h"
#include "QuillRunner.h"
#include "QuillWrapper.h"
#include "TextCodec.h"

void CallDispatchMember(IDispatch* dispatch, const WideString& name, Variant* args, Variant& result, bool& found,
                        HRESULT& status, EXCEPINFO* info, Word flags, Integer argCount, DISPID* answeredId) {
  if (answeredId) *answeredId = DISPID_UNKNOWN;
  // A nil dispatch leaves result, found and status as the caller had them.
  if (!dispatch) return;
  result.Clear();
  found = false;
  DISPID id = -1;
  // An unknown name leaves status untouched, which is how FindNamedMemberIn tells it from a member
  // that was called and failed.
  if (dispatch->GetIDsOfNames(&name, 1, 0, &id) != S_OK) return;
  if (answeredId) *answeredId = id;
  CallDispatchId(dispatch, id, args, result, found, status, info, flags, argCount);
}

void CallDispatchId(IDispatch* dispatch, DISPID id, Variant* args, Variant& result, bool& found, HRESULT& status,
                    EXCEPINFO* info, Word flags, Integer argCount) {
  result.Clear();
  found = false;
  DISPPARAMS params;
  DISPID putId = DISPID_PROPERTYPUT;
  if (argCount != 0) {
    params.rgvarg = args;
    params.cArgs = UINT(argCount);
  }
  // The test is for equality: put combined with another flag passes no named argument.
  if (flags == DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  }
  EXCEPINFO local;
  status = dispatch->Invoke(id, flags, &params, &result, info ? info : &local, nullptr);
  // Another success code such as S_FALSE also counts as not found, yet its nonzero status still
  // ends a name search.
  found = status == S_OK;
}

void CallDispatchMember(IDispatch* dispatch, const AnsiString& name, Variant* args, Variant& result, bool& found,
                        HRESULT& status, EXCEPINFO* info, Word flags, Integer argCount) {
  if (!dispatch) return;
  CallDispatchMember(dispatch, terrova::WideFromAnsi(name), args, result, found, status, info, flags, argCount);
}

bool CallDispatchMemberEx(IDispatch* dispatch, const AnsiString& name, Integer argCount, AnsiString& errorText,
                          Variant& result, Variant* args) {
  bool found = false;
  HRESULT status = S_OK;
  EXCEPINFO info;
  CallDispatchMember(dispatch, name, args, result, found, status, &info, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                     argCount);
  if (found && status == S_OK) {
    errorText.clear();
    return true;
  }
  errorText = terrova::AnsiFromWide(info.bstrDescription);
  return false;
}

void FindNamedMemberIn(const std::vector<IDispatch*>& withStack, TScriptRunner* runner, const AnsiString& name,
                       const WideString& wideName, Variant* args, Variant& result, bool& found, HRESULT& status,
                       EXCEPINFO* info, Word flags, Integer argCount, const AnsiString* exceptionMessage,
                       TNamedAnswer* answer) {
  found = false;
  status = S_OK;
  DISPID id = DISPID_UNKNOWN;
  auto tryOn = [&](IDispatch* d) {
    if (!d) return false;
    CallDispatchMember(d, wideName, args, result, found, status, info, flags, argCount, &id);
    // A failing call ends the search too: the object that knows the name decides the outcome, and
    // its error is not hidden by an outer object with the same member.
    return found || status != S_OK;
  };
  if (answer) *answer = {};
  for (size_t i = withStack.size(); i-- > 0;)
    if (tryOn(withStack[i])) return;
  // Removed items stay in the list with a nil dispatch; tryOn skips them, so the index in answer
  // is the true position in GlobalItems.
  if (runner)
    for (size_t i = runner->GlobalItems.size(); i-- > 0;)
      if (tryOn(runner->GlobalItems[i].Dispatch)) {
        if (answer) *answer = {Integer(i), id};
        return;
      }
  // Reached after the objects had their turn, so a host member called ExceptionMessage wins over
  // the built-in one.
  if (flags == (DISPATCH_METHOD | DISPATCH_PROPERTYGET) && exceptionMessage && SameText(name, "ExceptionMessage")) {
    result = Variant(*exceptionMessage);
    found = true;
    return;
  }
  result.Clear();
}

void FindNamedMember(TScriptRunner* runner, const AnsiString& name, Variant* args, Variant& result, bool& found,
                     HRESULT& status, EXCEPINFO* info, Word flags, Integer argCount) {
  static const std::vector<IDispatch*> none;
  // For a nil runner, another runner class or a runner without a program, the with-stack is empty
  // and there is no exception message.
  auto* delphi = dynamic_cast<TDelphiRunner*>(runner);
  TBinProgThreadVars* tv = delphi && delphi->Program ? &delphi->Program->GetThreadVars() : nullptr;
  FindNamedMemberIn(tv ? tv->WithStack : none, runner, name, terrova::WideFromAnsi(name), args, result, found, status,
                    info, flags, argCount, tv ? &tv->ExceptionMessage : nullptr);
}

namespace {
bool SmallKind(TVarType t) {
  return t == varEmpty || t == varNull || t == varSmallint || t == varInteger || t == varDispatch;
}

// Null and a nil dispatch both give 0, so they equal each other and the Integer 0.
Int64 NumberOf(const Variant& v) {
  switch (v.VType()) {
    case varSmallint: return v.AsInteger();
    case varInteger: return v.RawInteger();
    case varDispatch: return Int64(reinterpret_cast<intptr_t>(v.RawDispatch()));
    default: return 0;  // Null
  }
}
}  // namespace

bool VariantSame(const Variant& av, const Variant& bv) {
  const Variant a = av.Value();
  const Variant b = bv.Value();
  const TVarType ta = a.VType(), tb = b.VType();
  if (ta == varDispatch && tb == varDispatch) {
    TObject* oa = DispatchToObject(a.RawDispatch());
    // One host object can stand behind two different interface pointers, so identity is tested on
    // the object. The nil test keeps two dispatches without a host object from matching here; they
    // are compared by pointer below.
    if (oa && oa == DispatchToObject(b.RawDispatch())) return true;
  }
  if (!SmallKind(ta) || !SmallKind(tb)) return a == b;
  // Empty must be settled before NumberOf, which gives 0 for it and would make it equal to Null
  // and 0.
  if (ta == varEmpty) return tb == varEmpty;
  if (tb == varEmpty) return false;
  return NumberOf(a) == NumberOf(b);
}

void CompareVariants(Variant& result, const Variant& a, const Variant& b, bool negate) {
  // With negate the answer is turned round: equal values give 1 != 1, that is False, for the <>
  // operator.
  result = Variant(VariantSame(a, b) != negate);
}

void DispatchToVar(IDispatch* dispatch, Variant& result) { result = Variant(dispatch); }

void NewVariantArray(Variant& result, Integer count) {
  // A count of 3 gives the bounds 0 and 2; a count of 0 gives 0 and -1.
  const Integer bounds[2] = {0, count - 1};
  result = VarArrayCreate(std::span<const Integer>(bounds, 2), varVariant);
}
