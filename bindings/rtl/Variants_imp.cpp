// What scripts see of Variants: tests and conversions of values, variant
// arrays, the custom variant types, the variant exceptions and the settings
// that change every variant operation of the program.
#include "ImportUnit.h"
#include "QuillWrapper.h"
#include "RtlBind.h"
#include "RtlConsts.h"
#include "RtlImports.h"
#include "RtlRecords.h"
#include "SystemRecords.h"  // TVarData
#include "VariantsCustom.h"

namespace {
using terrova::imports::RecordArg;
using terrova::marshal::Value;
using Integers = std::span<const Integer>;
using Variants = std::span<const Variant>;

// VarSupports(value, interface id, out interface): False without a call for a nil id.
bool VarSupportsOf(Variant v, Variant iid, Variant& intf) {
  // Whether iid holds no id or the value lacks the interface, the answer is False and intf keeps
  // its former value.
  const TGUID* id = RecordArg<TGUID>(iid);
  if (!id) return false;
  void* found = nullptr;
  if (!VarSupports(v, *id, &found)) return false;
  auto* u = static_cast<IUnknown*>(found);
  intf = Variant(u);  // takes its own reference
  // found came with a reference of its own from VarSupports. Giving it back leaves intf holding
  // the object; without this line the count would stay one too high and the object would outlive
  // its last user.
  u->Release();
  return true;
}

// The array itself: a reference into the call's copy would outlive it.
Variant VarArrayRefOf(const Variant& a) {
  // Tested before the copy, because VarCopyNoInd accepts plain values too and would hand them back
  // as if they were arrays.
  if (!VarIsArray(a)) throw EVariantNotAnArrayError("Variant is not an array");
  return VarCopyNoInd(a);
}

// An enumeration setting read and written as its ordinal; ERangeError past the last member.
template <class E, E* P, Integer Last> TVarInfo* OrdinalVar(const char* name) {
  // P and Last are template arguments, so both lambdas work without captures and ignore the void*
  // they are given, and each setting gets its own pair of accessors.
  auto* v = new TVarInfo();
  v->Name = name;
  v->TypeName = "Integer";
  v->Getter = [](void*, Variant& result) { result = Variant(Integer(*P)); };
  v->Setter = [](void*, const Variant& value) {
    // The range is tested on the Integer, before the cast to E, so a refused value leaves the
    // setting unchanged. With Last = bsrUpper, whose ordinal is 2, the values 0 to 2 pass while -1
    // and 3 raise ERangeError.
    const Integer i = Value<Integer>::From(value);
    if (i < 0 || i > Last) throw ERangeError(RtlConsts::SRangeError);
    *P = E(i);
  };
  return RegisterVar(v);
}

// The argument has to lie in 0..255, since the cast keeps the low eight bits: 256 would become 0.
Variant Ordinal(Integer v) { return Variant(Byte(v)); }  // a member of a one-byte enumeration

// The members of the custom types whose parameters the script language spells otherwise.
Integer QueryInterfaceOf(TCustomVariantType* self, const TGUID& iid, Variant& obj) {
  // Scripts get the interface in a Variant instead of through a void**. The HRESULT is passed back
  // unchanged, and obj is assigned just for S_OK with a pointer present, so after a failure it
  // still holds what the caller put there.
  void* found = nullptr;
  const HRESULT r = self->QueryInterface(iid, &found);
  if (r == S_OK && found) {
    auto* u = static_cast<IUnknown*>(found);
    obj = Variant(u);
    u->Release();
  }
  return r;
}
void CompareOf(TCustomVariantType* self, const TVarData& left, const TVarData& right, Integer& relationship) {
  // The incoming number seeds r, so a Compare that leaves its result alone gives the caller's
  // number back.
  TVarCompareResult r = TVarCompareResult(relationship);
  self->Compare(left, right, r);
  relationship = Integer(r);
}
}  // namespace

// The quoted name is what a script writes. A function whose parameters fit is bound directly; a
// wrapper or lambda stands in where the result or a parameter needs another shape, such as an
// enumeration returned as Integer.
TR_IMPORT_UNIT(Variants_imp) {
  u.routine("VarType", &VarType);
  u.routine("VarAsType", &VarAsType);
  // An overloaded name has no single address, so bind::overload picks the form by its parameter
  // types; here the one that tests against a single type code.
  u.routine("VarIsType", bind::overload<const Variant&, TVarType>(&VarIsType));
  u.routine("VarIsByRef", &VarIsByRef);
  u.routine("VarIsEmpty", &VarIsEmpty);
  u.routine("VarCheckEmpty", &VarCheckEmpty);
  u.routine("VarIsNull", &VarIsNull);
  u.routine("VarIsClear", &VarIsClear);
  u.routine("VarIsCustom", &VarIsCustom);
  u.routine("VarIsOrdinal", &VarIsOrdinal);
  u.routine("VarIsFloat", &VarIsFloat);
  u.routine("VarIsNumeric", &VarIsNumeric);
  u.routine("VarIsStr", &VarIsStr);
  u.routine("VarToStr", &VarToStr);
  u.routine("VarToStrDef", &VarToStrDef);
  u.routine("VarToWideStr", &VarToWideStr);
  u.routine("VarToWideStrDef", &VarToWideStrDef);
  u.routine("VarToDateTime", &VarToDateTime);
  u.routine("VarFromDateTime", &VarFromDateTime);
  u.routine("VarInRange", &VarInRange);
  u.routine("VarEnsureRange", &VarEnsureRange);
  u.routine("VarSameValue", &VarSameValue);
  u.routine("VarCompareValue", [](const Variant& a, const Variant& b) { return Integer(VarCompareValue(a, b)); });
  u.routine("VarIsEmptyParam", &VarIsEmptyParam);
  u.routine("VarIsError", &VarIsError).signature({{"p0", "Variant", pmConst}, {"p1", "HRESULT", pmOut}}, "Boolean");
  u.routine("VarAsError", &VarAsError);
  // VarSupportsOf takes three Variants, so the signature is spelt out to declare p1 as a TGUID and
  // p2 as an out parameter.
  u.routine("VarSupports", &VarSupportsOf)
      .signature({{"p0", "Variant", pmConst}, {"p1", "TGUID", pmConst}, {"p2", "", pmOut}}, "Boolean");
  u.routine("VarCopyNoInd", [](Variant& dest, const Variant& source) { dest = VarCopyNoInd(source); });
  u.routine("VarIsArray", &VarIsArray);
  // The bounds come as pairs of low and high: [0, 4] makes one dimension of five elements, [0, 4,
  // 1, 3] makes five by three.
  u.routine("VarArrayCreate", bind::overload<Integers, TVarType>(&VarArrayCreate));
  u.routine("VarArrayOf", bind::overload<Variants>(&VarArrayOf));
  u.routine("VarArrayRef", &VarArrayRefOf);
  u.routine("VarTypeIsValidArrayType", &VarTypeIsValidArrayType);
  u.routine("VarTypeIsValidElementType", &VarTypeIsValidElementType);
  u.routine("VarArrayDimCount", &VarArrayDimCount);
  u.routine("VarArrayLowBound", &VarArrayLowBound);
  u.routine("VarArrayHighBound", &VarArrayHighBound);
  u.routine("VarArrayLock", &VarArrayLock);
  u.routine("VarArrayUnlock", &VarArrayUnlock);
  u.routine("VarArrayGet", [](const Variant& a, Integers indices) { return VarArrayGet(a, indices); });
  u.routine("VarArrayPut",
            [](Variant& a, const Variant& value, Integers indices) { VarArrayPut(a, value, indices); });
  u.routine("DynArrayToVariant", &DynArrayToVariant);
  u.routine("DynArrayFromVariant", &DynArrayFromVariant);
  u.routine("Unassigned", &Unassigned);
  u.routine("Null", &Null);
  u.routine("FindCustomVariantType", bind::overload<TVarType, TCustomVariantType*&>(&FindCustomVariantType));
  u.routine("VarCastError", bind::overload<>(&VarCastError));
  u.routine("VarInvalidOp", &VarInvalidOp);
  u.routine("VarInvalidNullOp", &VarInvalidNullOp);
  u.routine("VarOverflowError", &VarOverflowError);
  u.routine("VarRangeCheckError", &VarRangeCheckError);
  u.routine("VarArrayCreateError", &VarArrayCreateError);
  u.routine("VarResultCheck", &VarResultCheck);
  u.routine("HandleConversionException", &HandleConversionException);
  u.routine("VarTypeAsText", &VarTypeAsText);

  auto c = u.cls<TCustomVariantType>();
  c.ctor<>("Create");
  terrova::imports::MarkVirtual({
      c.methodOf<&QueryInterfaceOf>("QueryInterface").conv(3),
      QB_METHOD(c, LeftPromotion),
      QB_METHOD(c, RightPromotion),
      QB_METHOD(c, OlePromotion),
      QB_METHOD(c, IsClear),
      QB_METHOD(c, Cast),
      QB_METHOD(c, CastTo),
      QB_METHOD(c, CastToOle),
      QB_METHOD(c, Clear),
      QB_METHOD(c, Copy),
      QB_METHOD(c, BinaryOp),
      QB_METHOD(c, UnaryOp),
      QB_METHOD(c, CompareOp),
      c.methodOf<&CompareOf>("Compare"),
  });
  auto k = u.cls<TInvokeableVariantType>();
  terrova::imports::MarkVirtual({
      QB_METHOD(k, FixupIdent),
      QB_METHOD(k, DoFunction),
      QB_METHOD(k, DoProcedure),
      QB_METHOD(k, GetProperty),
      QB_METHOD(k, SetProperty),
  });

  u.classes({EVariantArrayCreateError::StaticClass(), EVariantArrayLockedError::StaticClass(),
             EVariantBadIndexError::StaticClass(), EVariantBadVarTypeError::StaticClass(),
             EVariantDispatchError::StaticClass(), EVariantInvalidArgError::StaticClass(),
             EVariantInvalidNullOpError::StaticClass(), EVariantInvalidOpError::StaticClass(),
             EVariantNotAnArrayError::StaticClass(), EVariantNotImplError::StaticClass(),
             EVariantOutOfMemoryError::StaticClass(), EVariantOverflowError::StaticClass(),
             EVariantRangeCheckError::StaticClass(), EVariantTypeCastError::StaticClass(),
             EVariantUnexpectedError::StaticClass(), TCustomVariantType::StaticClass(),
             TInvokeableVariantType::StaticClass()});

  // These are Byte values, which the rule setters accept after conversion to Integer. Assigning
  // ncrLoose to NullEqualityRule, for instance, arrives as 2, passes the test against Last and is
  // cast back to TNullCompareRule.
  u.consts({{"vrEqual", Ordinal(vrEqual)},
            {"vrLessThan", Ordinal(vrLessThan)},
            {"vrGreaterThan", Ordinal(vrGreaterThan)},
            {"vrNotEqual", Ordinal(vrNotEqual)},
            {"crLessThan", Ordinal(crLessThan)},
            {"crEqual", Ordinal(crEqual)},
            {"crGreaterThan", Ordinal(crGreaterThan)},
            {"ncrError", Ordinal(ncrError)},
            {"ncrStrict", Ordinal(ncrStrict)},
            {"ncrLoose", Ordinal(ncrLoose)},
            {"bsrAsIs", Ordinal(bsrAsIs)},
            {"bsrLower", Ordinal(bsrLower)},
            {"bsrUpper", Ordinal(bsrUpper)}});

  // The member of a custom type object, separate from the global VarType routine registered first.
  c.prop<&TCustomVariantType::VarType>("VarType");

  u.var<&EmptyParam>("EmptyParam");
  // The third argument is the highest ordinal a script may assign, so it has to follow when the
  // enumeration gains a member at its end.
  OrdinalVar<TNullCompareRule, &NullEqualityRule, ncrLoose>("NullEqualityRule");
  OrdinalVar<TNullCompareRule, &NullMagnitudeRule, ncrLoose>("NullMagnitudeRule");
  u.var<&NullStrictConvert>("NullStrictConvert");
  u.var<&NullAsStringValue>("NullAsStringValue");
  u.var<&PackVarCreation>("PackVarCreation");
  OrdinalVar<TBooleanToStringRule, &BooleanToStringRule, bsrUpper>("BooleanToStringRule");
  u.var<&OleVariantInt64AsDouble>("OleVariantInt64AsDouble");
}
