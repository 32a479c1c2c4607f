// Variants beyond the value itself: the registry of custom variant types, the
// interface and array routines that hand out references, and the mapping of
// operation results to the variant exceptions.
#pragma once

#include "ComBase.h"
#include "SystemRuntime.h"
#include "Variants.h"

// The raw layout of a Variant (TVarData) is the System unit's.
static_assert(sizeof(TVarData) == sizeof(Variant));

using TVarOp = Integer;  // opAdd .. opCmpGE
inline constexpr TVarOp opAdd = 0, opSubtract = 1, opMultiply = 2, opDivide = 3, opIntDivide = 4, opModulus = 5,
                        opShiftLeft = 6, opShiftRight = 7, opAnd = 8, opOr = 9, opXor = 10, opCompare = 11,
                        opNegate = 12, opNot = 13, opCmpEQ = 14, opCmpNE = 15, opCmpLT = 16, opCmpLE = 17,
                        opCmpGT = 18, opCmpGE = 19;
enum TVarCompareResult { crLessThan, crEqual, crGreaterThan };

// The first type code a custom variant type may take; codes up to varTypeMask.
inline constexpr TVarType CFirstUserType = 0x010F;

// A kind of Variant the program defines. Creating one registers it under a
// free type code (or the one requested: EVariantError when that is taken or
// is no user code); freeing it unregisters it. The operations raise until a
// descendant defines them.
class TCustomVariantType : public TObject {
  TR_CLASS(TCustomVariantType, TObject)
  TCustomVariantType();
  explicit TCustomVariantType(TVarType requestedVarType);
  ~TCustomVariantType() override;

  virtual HRESULT QueryInterface(const TGUID& iid, void** obj);  // E_NOINTERFACE
  // The type the other operand is cast to first: this type by default.
  virtual bool LeftPromotion(const TVarData& v, TVarOp op, TVarType& requiredVarType);
  virtual bool RightPromotion(const TVarData& v, TVarOp op, TVarType& requiredVarType);
  virtual bool OlePromotion(const TVarData& v, TVarType& requiredVarType);  // varOleStr by default
  virtual bool IsClear(const TVarData& v);  // False by default
  virtual void Cast(TVarData& dest, const TVarData& source);
  virtual void CastTo(TVarData& dest, const TVarData& source, TVarType varType);
  virtual void CastToOle(TVarData& dest, const TVarData& source);  // CastTo the OlePromotion type
  virtual void Clear(TVarData& v);                                   // EAbstractError
  virtual void Copy(TVarData& dest, const TVarData& source, bool indirect);  // EAbstractError
  virtual void BinaryOp(TVarData& left, const TVarData& right, TVarOp op);
  virtual void UnaryOp(TVarData& right, TVarOp op);
  // The comparison op asks for, through Compare by default.
  virtual bool CompareOp(const TVarData& left, const TVarData& right, TVarOp op);
  virtual void Compare(const TVarData& left, const TVarData& right, TVarCompareResult& relationship);

  TVarType VarType() const { return fVarType; }

 private:
  TVarType fVarType = 0;
};

// A custom type whose values answer late-bound calls; each call fails until
// a descendant defines it.
class TInvokeableVariantType : public TCustomVariantType {
  TR_CLASS(TInvokeableVariantType, TCustomVariantType)
  using TCustomVariantType::TCustomVariantType;

  virtual AnsiString FixupIdent(const AnsiString& name);  // the name as given
  virtual bool DoFunction(TVarData& dest, const TVarData& v, const AnsiString& name, const Variant& arguments);
  virtual bool DoProcedure(const TVarData& v, const AnsiString& name, const Variant& arguments);
  virtual bool GetProperty(TVarData& dest, const TVarData& v, const AnsiString& name);
  virtual bool SetProperty(const TVarData& v, const AnsiString& name, const TVarData& value);
};

// The registered type of the code (False, nil when none).
bool FindCustomVariantType(TVarType varType, TCustomVariantType*& customType);
bool VarIsCustom(const Variant& v);

// The interface of iid behind an interface Variant (False when it has none).
bool VarSupports(const Variant& v, const TGUID& iid, void** intf);

// A Variant referring to the array a holds (which must outlive it).
Variant VarArrayRef(Variant& a);
// While an array is locked its bounds cannot change (EVariantArrayLockedError);
// VarArrayLock gives the address of its items.
void* VarArrayLock(Variant& a);
void VarArrayUnlock(Variant& a);  // EVariantUnexpectedError when not locked
bool VarArrayIsLocked(const terrova::detail::VarArrayRep* array);

// Dynamic arrays by raw address and type information. This platform keeps no
// run-time description of a dynamic array's layout: a nil array gives Empty
// (and Empty gives nil); any other address raises EVariantInvalidArgError
// without being read.
void DynArrayToVariant(Variant& v, const void* dynArray, const void* typeInfo);
void DynArrayFromVariant(void*& dynArray, const Variant& v, const void* typeInfo);

// Raises the variant exception of a failed operation's result code.
void VarResultCheck(HRESULT result);
// Inside a handler: the exception being handled, converting source to dest,
// raised again as the variant error it stands for (a conversion error as a
// cast error, an overflow as an overflow); outside one a cast error.
[[noreturn]] void HandleConversionException(TVarType sourceType, TVarType destType);
