/*
 * Converts between script Variants and the native values, objects, classes and records that host
 * routines work with. Numbers and text are converted by value, while objects, classes and records
 * travel as dispatch wrappers inside a Variant. Functions that create such a Variant let it take
 * its own reference and then release the one they were given. Functions that read one only borrow
 * the pointer, so the source must stay alive. Values of an unsuitable kind mostly end in
 * RaiseParamTypeMismatch.
 */
#include "QuillMarshal.h"

#include <charconv>

#include "ComObj.h"

namespace terrova::marshal {

// Compares the exact type, so a by-reference Variant has to be dereferenced before it gets here.
static bool IsText(const Variant& v) { return v.VType() == varOleStr || v.VType() == varString; }

// Booleans become 1 or 0 here and are not left to AsInteger.
Integer IntOfOther(const Variant& v) {
  if (v.VType() == varBoolean) return v.AsBoolean() ? 1 : 0;
  return v.AsInteger();
}

// Text must be a whole decimal number apart from surrounding spaces; "12abc" and empty text raise
// a cast error. The low 32 bits are kept, so "-1" gives 4294967295.
Cardinal CardinalOf(const Variant& v) {
  if (IsText(v)) {
    AnsiString s = TrimSpaces(v.AsString());
    Int64 n = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) VarCastError(v.VType(), varLongWord);
    return Cardinal(UInt64(n));
  }
  if (v.VType() == varBoolean) return v.AsBoolean() ? 1 : 0;
  return Cardinal(v.AsInt64());
}

// Text gives the code of its first character, not its numeric value: "5" gives 53 and empty text
// 0. Wide characters and numbers keep their low 8 bits, so 300 gives 44.
Byte ByteOf(const Variant& v) {
  if (v.VType() == varOleStr) {
    std::u16string_view w = v.RawWide();
    return w.empty() ? 0 : Byte(w[0] & 0xFF);
  }
  if (v.VType() == varString) {
    std::string_view s = v.RawAnsi();
    return s.empty() ? 0 : Byte(s[0]);
  }
  return Byte(IntOf(v));
}

// Text counts as true when its first character is not a zero character, so "0" is true and empty
// text is false.
bool BoolOf(const Variant& v) {
  if (IsText(v)) return ByteOf(v) != 0;
  return IntOf(v) != 0;
}

AnsiString TextOf(const Variant& v) { return v.AsString(); }
WideString WideOf(const Variant& v) { return v.AsWideString(); }

// Null and Empty give nil, and a nil cls accepts every class. The mask drops the by-reference
// flag, so both dispatch forms take the first branch.
TObject* ObjectOf(const Variant& src, TClass cls) {
  const Variant& v = src.Deref();
  TVarType t = v.VType() & varTypeMask;
  TObject* o = nullptr;
  if (t == varDispatch) o = VariantToObject(v);
  else if (t == varNull || t == varEmpty) return nullptr;
  else o = VariantToObjectOrInt(v);  // an integer naming a live object
  if (o && cls && !o->InheritsFrom(cls)) RaiseParamTypeMismatch();
  return o;
}

// Accepts only wrappers that stand for a class; an ordinary object's wrapper raises a mismatch.
TClass ClassOf(const Variant& src) {
  const Variant& v = src.Deref();
  if (v.IsNull() || v.IsEmpty()) return nullptr;
  IDispatch* d = nullptr;
  auto* w = VarToDispatch(v, d) ? dynamic_cast<TZJCompWrapper*>(d) : nullptr;
  if (!w || !w->IsClassWrapper()) RaiseParamTypeMismatch();
  return w->ClassRef();
}

Variant ClassToVariant(TClass cls) {
  if (!cls) return Null();
  IDispatch* d = nullptr;
  ClassToDispatch(cls, d);
  Variant r(d);
  d->Release();
  return r;
}

// Copies a one-dimensional array into a vector counted from 0, whatever its lower bound: bounds 1
// to 3 fill out[0] to out[2]. An upper bound below the lower one gives an empty vector.
std::vector<Variant> ArrayItems(const Variant& src) {
  Variant v = VarCopyNoInd(src.Deref());
  if (VarArrayDimCount(v) != 1) RaiseParamTypeMismatch();
  std::vector<Variant> out;
  Integer lo = VarArrayLowBound(v, 1), hi = VarArrayHighBound(v, 1);
  // The subtraction is done in 64 bits, as the distance between two Integer bounds may not fit in
  // one.
  if (hi >= lo) out.reserve(size_t(Int64(hi) - lo + 1));
  for (Integer i = lo; i <= hi; ++i) out.push_back(VarArrayGet(v, {i}));
  return out;
}

// Appends to out without clearing it. The records point at strings owned by out, so it must
// outlive their use. Kinds not listed, such as Boolean and Int64, raise a mismatch.
void ArrayOfConstOf(const Variant& v, TArrayOfConstHolder& out) {
  for (const Variant& item : ArrayItems(v)) {
    TVarRec r;
    const Variant& e = item.Deref();
    switch (e.VType()) {
      case varSmallint: case varInteger: r.VType = vtInteger; r.VInteger = e.AsInteger(); break;
      case varSingle: case varDouble: r.VType = vtExtended; r.VExtended = e.AsDouble(); break;
      case varCurrency: r.VType = vtCurrency; r.VCurrency = e.AsCurrency(); break;
      case varOleStr: case varString:
        // Each string has its own allocation, so its address survives growth of the vector.
        out.strings.push_back(std::make_unique<AnsiString>(e.AsString()));
        r.VType = vtAnsiString;
        r.VAnsiString = out.strings.back().get();
        break;
      case varDispatch: r.VType = vtObject; r.VObject = VariantToObject(e); break;
      default: RaiseParamTypeMismatch();
    }
    out.items.push_back(r);
  }
}

void* RecordDataOf(const Variant& src, const std::type_info& type, bool& isNil) {
  const Variant& v = src.Deref();
  IDispatch* d = nullptr;
  isNil = false;
  if (v.VType() == varNull || v.VType() == varEmpty || !VarToDispatch(v, d) || !d) {
    // A dispatch type can only get here with a nil pointer, which counts as nil just like Null and
    // Empty.
    if (v.VType() == varNull || v.VType() == varEmpty || (v.VType() & varTypeMask) == varDispatch) {
      isNil = true;
      return nullptr;
    }
    RaiseParamTypeMismatch();
  }
  auto* w = dynamic_cast<TZJRecordWrapper*>(d);
  if (!w) throw EIntfCastError("Interface not supported");
  // The record type must match exactly, because the caller will treat the untyped pointer as that
  // type.
  if (*w->RecordType()->Type != type) RaiseParamTypeMismatch();
  return w->GetRecordData();
}

Variant NewRecordVariant(const std::type_info& type, const char* name, const void* value) {
  TRecordTypeInfo* t = FindRecordType(type);
  if (!t) throw EVariantTypeCastError(Format("Record type %s is not registered", name));
  IDispatch* d = t->Create(*t, value);
  Variant r(d);
  d->Release();
  return r;
}

AnsiString RecordTypeName(const std::type_info& type) {
  TRecordTypeInfo* t = FindRecordType(type);
  return t ? t->Name : AnsiString("record");
}

// Expands a call to the full parameter count, keeping the last-first order. With 3 parameters and
// 2 arguments, full[2] and full[1] receive args[1] and args[0], and full[0] the default of the
// third parameter.
void FillDefaults(const TMethodInfo& m, Integer argc, Variant* args, std::vector<Variant>& full) {
  Integer n = m.ParamCount;
  if (argc < m.MinArgs || argc > n) throw EBadParamCount{};
  full.resize(size_t(n));
  for (Integer i = 0; i < n; ++i)  // parameter i sits at n - 1 - i
    full[size_t(n - 1 - i)] = i < argc ? args[argc - 1 - i] : m.Params[size_t(i)].Default;
}

}  // namespace terrova::marshal

void RaiseParamTypeMismatch() { throw EVariantTypeCastError("Parameter type mismatch"); }

const Variant& DerefVariant(const Variant& v) { return v.Deref(); }

void ObjectToVariant(TObject* obj, Variant& result) {
  if (!obj) {
    result = Null();
    return;
  }
  IDispatch* d = nullptr;
  ObjectToDispatch(obj, d);
  result = Variant(d);
  d->Release();
}

// Values of other kinds give nil and no error, unlike in VariantToObjectOrInt.
TObject* VariantToObject(const Variant& src) {
  const Variant& v = src.Deref();
  TVarType t = v.VType();
  if (t == varDispatch) return DispatchToObject(v.RawDispatch());
  if (t == (varByRef | varDispatch)) return DispatchToObject(*static_cast<IDispatch**>(v.RawRef()));
  return nullptr;
}

TObject* VariantToObjectOrInt(const Variant& src) {
  const Variant& v = src.Deref();
  TVarType t = v.VType() & varTypeMask;
  if (t == varDispatch) return VariantToObject(v);
  if (t == varNull || t == varEmpty) return nullptr;
  Int64 n = v.AsInt64();
  if (n == 0) return nullptr;
  // Only an address of a live wrapped object is taken.
  auto* o = reinterpret_cast<TObject*>(static_cast<uintptr_t>(n));
  // The number is only looked up among the wrappers and not dereferenced here, so an arbitrary
  // integer ends in a mismatch.
  if (FindObjectWrapper(o, false) || FindObjectWrapper(o, true)) return o;
  RaiseParamTypeMismatch();
}

// Adds no reference. On false result is not written, so callers set it to nil beforehand.
bool VarToDispatch(const Variant& src, IDispatch*& result) {
  const Variant& v = src.Deref();
  if (v.VType() == varDispatch) {
    result = v.RawDispatch();
    return true;
  }
  if (v.VType() == (varByRef | varDispatch)) {
    result = *static_cast<IDispatch**>(v.RawRef());
    return true;
  }
  return false;
}

AnsiChar VariantToChar(const Variant& v) {
  AnsiString s = VarToStr(v);
  return s.empty() ? '\0' : s[0];
}

// One and two bytes are read unsigned, so a byte of 255 gives 255 and not -1. Every other size
// reads 4 bytes, by memcpy because the address may be unaligned.
Integer ReadOrdinal(const void* address, Integer size) {
  if (size == 1) return *static_cast<const Byte*>(address);
  if (size == 2) return *static_cast<const Word*>(address);
  Integer r;
  std::memcpy(&r, address, 4);
  return r;
}

// Keeps only the low bytes: 300 written with size 1 stores 44. Sizes other than 1 and 2 write 4
// bytes, so the target needs that much room.
void WriteOrdinal(void* address, Integer size, const Variant& value) {
  Integer n = terrova::marshal::IntOf(value.Deref());
  if (size == 1) *static_cast<Byte*>(address) = Byte(n);
  else if (size == 2) *static_cast<Word*>(address) = Word(n);
  else std::memcpy(address, &n, 4);
}

// An address without a wrapper becomes an Int64, and nil becomes 0. VariantToObjectOrInt takes
// such a number back if it is 0 or names a wrapped object.
void PointerToVariant(const void* p, Variant& result) {
  IDispatch* d = nullptr;
  if (p && GetWrapperDispatch(static_cast<TObject*>(const_cast<void*>(p)), d)) {
    result = Variant(d);
    d->Release();
    return;
  }
  result = Variant(Int64(reinterpret_cast<uintptr_t>(p)));
}
