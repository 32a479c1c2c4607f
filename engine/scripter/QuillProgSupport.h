// Routines the program, the runner and the expression evaluator share: late-
// bound calls of host members by name, the run-time search of a name through
// the open with statements and the runner's global items, the equality of the
// = and <> operators, and variant arrays for array constructors.
#pragma once

#include <vector>

#include "OleTypes.h"
#include "Variants.h"

class TScriptRunner;

// Invokes the member `name` of `dispatch` with argCount arguments (last
// first). Nothing for a nil dispatch; Found is false when the name is unknown
// or the call's status is not 0. A put (flags 4 alone) passes the named
// argument DISPID_PROPERTYPUT.
void CallDispatchMember(IDispatch* dispatch, const AnsiString& name, Variant* args, Variant& result, bool& found,
                        HRESULT& status, EXCEPINFO* info, Word flags, Integer argCount);
// With `answeredId`, the id the name resolved to (DISPID_UNKNOWN when it did not).
void CallDispatchMember(IDispatch* dispatch, const WideString& name, Variant* args, Variant& result, bool& found,
                        HRESULT& status, EXCEPINFO* info, Word flags, Integer argCount,
                        DISPID* answeredId = nullptr);
// The same call of a member already resolved to id (DISPID_VALUE: the
// object's default property when arguments are given).
void CallDispatchId(IDispatch* dispatch, DISPID id, Variant* args, Variant& result, bool& found, HRESULT& status,
                    EXCEPINFO* info, Word flags, Integer argCount);
// A method-or-get call; true when found with status 0. ErrorText is the
// description of the exception record otherwise (empty for an unknown member).
bool CallDispatchMemberEx(IDispatch* dispatch, const AnsiString& name, Integer argCount, AnsiString& errorText,
                          Variant& result, Variant* args);
// Tries the name on the objects of the calling thread's with-stack, innermost
// first, then on the runner's global items, last added first; answers
// "ExceptionMessage" (method or get) with the thread's exception message.
void FindNamedMember(TScriptRunner* runner, const AnsiString& name, Variant* args, Variant& result, bool& found,
                     HRESULT& status, EXCEPINFO* info, Word flags, Integer argCount);
// Who answered a named call: the index in the runner's global items (-1 for
// an object of the with-stack or nobody) and the member's id there.
struct TNamedAnswer {
  Integer GlobalIndex = -1;
  DISPID Id = DISPID_UNKNOWN;
};
// The same over a given with-stack and exception message (the interpreter passes its own).
void FindNamedMemberIn(const std::vector<IDispatch*>& withStack, TScriptRunner* runner, const AnsiString& name,
                       const WideString& wideName, Variant* args, Variant& result, bool& found, HRESULT& status,
                       EXCEPINFO* info, Word flags, Integer argCount, const AnsiString* exceptionMessage,
                       TNamedAnswer* answer = nullptr);

// The script's equality: the same host object behind two dispatch values is
// equal; Empty equals only Empty; Null, SmallInt, Integer and dispatch values
// compare as numbers (Null 0, a dispatch its interface pointer); other kinds
// by the platform's Variant equality.
bool VariantSame(const Variant& a, const Variant& b);
void CompareVariants(Variant& result, const Variant& a, const Variant& b, bool negate);
void DispatchToVar(IDispatch* dispatch, Variant& result);
// An array of Variant with bounds 0 .. count - 1.
void NewVariantArray(Variant& result, Integer count);
