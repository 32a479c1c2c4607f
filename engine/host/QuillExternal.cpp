/*
 * Parses a Pascal declaration into a TMethodInfo and runs the native routine it describes through
 * libffi. TDeclReader turns the text into parameter kinds, PrepareCall turns those into a libffi
 * call description, and CallExternal later converts script arguments into slots, makes the call
 * and copies results back. The TExternalCall in the Data field links the two halves, so the
 * argument layout PrepareCall describes must match the one CallExternal fills. Type names come
 * from a shared table under a lock, which must be filled before a declaration naming a type is
 * parsed. An address must be set before the first call. LoadExternalProc does all of this in order
 * and ties the library's lifetime to the launcher.
 */
#include "QuillExternal.h"

#include <dlfcn.h>
#include <ffi.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "ClassesLists.h"
#include "ComObj.h"
#include "DynamicLibrary.h"
#include "QuillMarshal.h"
#include "QuillParser.h"
#include "QuillRights.h"
#include "RtlConsts.h"
#include "ScopeGuard.h"
#include "SysUtilsOS.h"

TR_CLASS_IMPL(TZJExternalProcLauncher) {}

namespace {
using namespace terrova::marshal;

// ---- type names -------------------------------------------------------------------------

std::mutex gTypesLock;
// Guarded by gTypesLock and created by the first registration. Until then lookups find nothing and
// the count is 0.
terrova::TNameMap<TExternalType>* gTypes = nullptr;

// Pairs a declared name with the kind that decides its native width and conversion. Several names
// share one kind: DWORD and UINT both become etCardinal and travel as 4-byte unsigned integers.
struct TStandardType {
  const char* Name;
  TExternalTypeKind Kind;
};

// Windows enumerations are 4 bytes wide; their sets 1 or 2 bytes.
const TStandardType kStandardTypes[] = {
    {"PChar", etPChar}, {"PAnsiChar", etPChar}, {"PWideChar", etPWideChar},
    {"Array of const", etArrayOfConst}, {"Pointer", etPointer},
    {"Byte", etByte}, {"Word", etWord}, {"ShortInt", etShortInt}, {"LongWord", etCardinal},
    {"Integer", etInteger}, {"Cardinal", etCardinal}, {"Int64", etInt64}, {"WCHAR", etWideChar},
    {"DWORD", etCardinal}, {"BOOL", etLongBool}, {"UCHAR", etByte}, {"SHORT", etSmallInt},
    {"UINT", etCardinal}, {"ULONG", etCardinal}, {"LCID", etCardinal}, {"LANGID", etWord},
    {"THandle", etCardinal}, {"LONGLONG", etInt64}, {"TLargeInteger", etInt64}, {"SID_NAME_USE", etCardinal},
    {"TAclInformationClass", etInteger}, {"SECURITY_DESCRIPTOR_CONTROL", etWord},
    {"AUDIT_EVENT_TYPE", etCardinal}, {"TTokenType", etInteger}, {"TTokenInformationClass", etInteger},
    {"SECURITY_CONTEXT_TRACKING_MODE", etBoolean}, {"SECURITY_INFORMATION", etCardinal},
    {"WPARAM", etInteger}, {"LPARAM", etInteger}, {"LRESULT", etInteger}, {"LOWORD", etWord},
    {"LOBYTE", etByte}, {"HWND", etCardinal}, {"HHOOK", etCardinal}, {"ATOM", etWord}, {"TAtom", etWord},
    {"HGLOBAL", etCardinal}, {"HLOCAL", etCardinal}, {"HGDIOBJ", etCardinal}, {"HACCEL", etCardinal},
    {"HBITMAP", etCardinal}, {"HBRUSH", etCardinal}, {"HCOLORSPACE", etCardinal}, {"HDC", etCardinal},
    {"HGLRC", etCardinal}, {"HDESK", etCardinal}, {"HENHMETAFILE", etCardinal}, {"HFONT", etCardinal},
    {"HICON", etCardinal}, {"HMENU", etCardinal}, {"HMETAFILE", etCardinal}, {"HINST", etCardinal},
    {"HMODULE", etCardinal}, {"HPALETTE", etCardinal}, {"HPEN", etCardinal}, {"HRGN", etCardinal},
    {"HRSRC", etCardinal}, {"HSTR", etCardinal}, {"HTASK", etCardinal}, {"HWINSTA", etCardinal},
    {"HKL", etCardinal}, {"HFILE", etCardinal}, {"HCURSOR", etCardinal}, {"COLORREF", etCardinal},
    {"TColorRef", etCardinal}, {"TComStateFlag", etInteger}, {"TComStateFlags", etByte},
    {"_Get_FILEEX_INFO_LEVELS", etInteger}, {"TGetFileExInfoLevels", etInteger},
    {"Get_FILEEX_INFO_LEVELS", etInteger}, {"_FINDEX_INFO_LEVELS", etInteger},
    {"TFindexInfoLevels", etInteger}, {"FINDEX_INFO_LEVELS", etInteger}, {"_FINDEX_SEARCH_OPS", etInteger},
    {"TFindexSearchOps", etInteger}, {"FINDEX_SEARCH_OPS", etInteger}, {"LCSCSTYPE", etInteger},
    {"LCSGAMUTMATCH", etInteger}, {"FXPT16DOT16", etInteger}, {"FXPT2DOT30", etInteger},
    {"COLOR16", etWord}, {"HDWP", etCardinal}, {"TOwnerDrawState", etWord}, {"HELPPOLY", etCardinal},
    {"LCTYPE", etCardinal}, {"CALTYPE", etCardinal}, {"CALID", etCardinal}, {"REGSAM", etCardinal},
    {"HKEY", etCardinal}, {"ACCESS_MASK", etCardinal}, {"Char", etString}, {"ShortString", etString},
    {"String", etString}, {"AnsiString", etString}, {"WideChar", etWideChar},
    {"WideString", etWideString}, {"Single", etSingle}, {"Double", etDouble}, {"Extended", etExtended},
    {"Currency", etCurrency}, {"TDateTime", etDateTime}, {"Variant", etVariant}, {"OleVariant", etVariant},
    {"Boolean", etBoolean}, {"TObject", etObject}, {"IUnknown", etInterface},
};

// ---- libffi, opened when an external routine is first declared ---------------------------
// clang-format off
#define TR_FFI_SYMBOLS(X) \
  X(ffi_call) \
  X(ffi_prep_cif) \
  X(ffi_type_double) \
  X(ffi_type_float) \
  X(ffi_type_longdouble) \
  X(ffi_type_pointer) \
  X(ffi_type_sint16) \
  X(ffi_type_sint32) \
  X(ffi_type_sint64) \
  X(ffi_type_sint8) \
  X(ffi_type_uint16) \
  X(ffi_type_uint32) \
  X(ffi_type_uint8) \
  X(ffi_type_void)
// clang-format on

// The ffi_type_* are the addresses of the library's type descriptions.
namespace ff {
// Defines one pointer for each symbol in the list. They are bound by Load, so nothing here may be
// used before it has succeeded.
TR_FFI_SYMBOLS(TR_DYNAMIC_POINTER)

void Load() {
  // One library object serves the whole process and is never deleted, because prepared calls keep
  // using its functions and type descriptions. The names are candidates for the different libffi
  // major versions.
  static auto* library =
      new terrova::TDynamicLibrary("Calling external routines (libffi)", {"libffi.so.8", "libffi.so.7", "libffi.so"},
                                   [](terrova::TDynamicLibrary& lib) { TR_FFI_SYMBOLS(TR_DYNAMIC_BIND) });
  // A missing libffi surfaces as an exception while a declaration is parsed, before a routine
  // description exists.
  if (!library->Load()) throw Exception(library->Error());
}
}  // namespace ff

// ---- the call description -----------------------------------------------------------------

struct TExternalParam {
  TExternalTypeKind Kind = etNone;  // etNone: untyped by reference
  bool ByRef = false;
  bool IsArray = false;             // open array: element pointer and high bound
};

// Everything a call needs besides its arguments. It is owned through TMethodInfo's Data and freed
// by FreeCall. It must stay in place and not be copied once prepared, because Cif keeps a pointer
// into ArgTypes.
struct TExternalCall {
  void* Address = nullptr;
  std::vector<TExternalParam> Params;
  // etNone marks a procedure, which returns nothing.
  TExternalTypeKind Result = etNone;
  bool Safecall = false;
  // Native arguments, which can outnumber Params: an open array takes two entries, and a safecall
  // function adds one for its result.
  std::vector<ffi_type*> ArgTypes;
  ffi_cif Cif{};
};

// Chooses how libffi passes a kind by value. Signedness matters for the narrow kinds, since it
// decides how they are widened. Strings, objects, interfaces and the other kinds not listed travel
// as pointers.
ffi_type* FfiTypeOf(TExternalTypeKind k) {
  switch (k) {
    case etShortInt: return ff::ffi_type_sint8;
    case etByte: case etBoolean: return ff::ffi_type_uint8;
    case etSmallInt: return ff::ffi_type_sint16;
    case etWord: case etWideChar: return ff::ffi_type_uint16;
    case etInteger: case etLongBool: return ff::ffi_type_sint32;
    case etCardinal: return ff::ffi_type_uint32;
    case etInt64: case etCurrency: return ff::ffi_type_sint64;
    case etSingle: return ff::ffi_type_float;
    case etDouble: case etDateTime: return ff::ffi_type_double;
    case etExtended: return ff::ffi_type_longdouble;
    default: return ff::ffi_type_pointer;
  }
}

// Bytes a kind occupies in a TNative or an array element. It has to agree with FfiTypeOf,
// otherwise copies would cut a value short or take in bytes that do not belong to it.
size_t SizeOfKind(TExternalTypeKind k) {
  switch (k) {
    case etShortInt: case etByte: case etBoolean: return 1;
    case etSmallInt: case etWord: case etWideChar: return 2;
    case etInteger: case etLongBool: case etCardinal: case etSingle: return 4;
    case etInt64: case etCurrency: case etDouble: case etDateTime: return 8;
    case etExtended: return sizeof(long double);
    default: return sizeof(void*);
  }
}

// Builds the libffi description from Params, Result and Safecall, which must be final by now. For
// "(var Buf; Len: Integer)" ArgTypes becomes pointer, sint32. The entries must keep the order and
// number in which CallExternal pushes values.
void PrepareCall(TExternalCall& c) {
  ff::Load();
  c.ArgTypes.clear();
  for (const TExternalParam& p : c.Params) {
    if (p.IsArray || p.Kind == etArrayOfConst) {
      // An open array is two native arguments, the element pointer and then the index of the last
      // element.
      c.ArgTypes.push_back(ff::ffi_type_pointer);
      c.ArgTypes.push_back(ff::ffi_type_sint32);
    } else if (p.ByRef || p.Kind == etNone || p.Kind == etVariant) {
      c.ArgTypes.push_back(ff::ffi_type_pointer);
    } else {
      c.ArgTypes.push_back(FfiTypeOf(p.Kind));
    }
  }
  ffi_type* ret = ff::ffi_type_void;
  if (c.Safecall) {
    // A safecall routine returns an HRESULT, so a function's real result goes through a hidden
    // pointer placed after the declared arguments.
    if (c.Result != etNone) c.ArgTypes.push_back(ff::ffi_type_pointer);  // where the result goes
    ret = ff::ffi_type_sint32;
  } else if (c.Result != etNone) {
    ret = FfiTypeOf(c.Result);
  }
  // libffi stores the ArgTypes pointer rather than a copy, so the vector must not change after
  // this. The default ABI is used whatever convention was declared; only safecall alters the
  // layout.
  if (ff::ffi_prep_cif(&c.Cif, FFI_DEFAULT_ABI, unsigned(c.ArgTypes.size()), ret, c.ArgTypes.data()) != FFI_OK)
    throw Exception("External routine declaration cannot be called");
}

// Native storage of one value while a call runs.
union TNative {
  Int64 i64;
  Integer i32;
  Cardinal u32;
  SmallInt i16;
  Word u16;
  ShortInt i8;
  Byte u8;
  float f32;
  double f64;
  long double f80;
  void* ptr;
  // libffi returns integers narrower than a register widened to this type; ResultToVariant narrows
  // them again.
  ffi_arg ret;
};

// The native value of kind k at p as a script value.
Variant NativeToVariant(TExternalTypeKind k, const void* p) {
  TNative n;
  // Copies just the bytes the kind owns, as p may point at storage smaller than the union.
  std::memcpy(&n, p, SizeOfKind(k));
  switch (k) {
    case etShortInt: return Variant(n.i8);
    case etByte: return Variant(n.u8);
    case etSmallInt: return Variant(n.i16);
    case etWord: case etWideChar: return Variant(n.u16);
    case etInteger: return Variant(n.i32);
    // Script integers are signed, so 4294967295 becomes -1. CardinalOf turns -1 back into the same
    // 32 bits.
    case etCardinal: return Variant(Integer(n.u32));
    case etInt64: return Variant(n.i64);
    case etBoolean: return Variant(n.u8 != 0);
    case etLongBool: return Variant(n.i32 != 0);
    case etSingle: return Variant(Double(n.f32));
    case etDouble: return Variant(n.f64);
    case etExtended: return Variant(Double(n.f80));
    case etCurrency: return Variant(Currency::FromScaled(n.i64));
    case etDateTime: return Variant::FromDate(n.f64);
    // A nil character pointer reads as empty text. Otherwise the characters are copied up to the
    // terminating zero, so the script value does not depend on the callee's memory.
    case etString: case etPChar: return Variant(AnsiString(n.ptr ? static_cast<const char*>(n.ptr) : ""));
    case etWideString: case etPWideChar:
      return Variant(WideString(n.ptr ? static_cast<const char16_t*>(n.ptr) : u""));
    // Here p holds the address of a Variant, so the value is reached through one more pointer.
    case etVariant: return n.ptr ? *static_cast<const Variant*>(n.ptr) : Variant();
    case etObject: case etInterface: case etPointer: {
      Variant r;
      // An address that belongs to a wrapped object comes back as that object, any other as a
      // number.
      PointerToVariant(n.ptr, r);
      return r;
    }
    default: return Variant();
  }
}

// A small integer result arrives widened to a machine word.
Variant ResultToVariant(TExternalTypeKind k, const TNative& r) {
  // Cuts the widened integer to its declared width before NativeToVariant reads it. A ShortInt
  // result of -1 arrives with all bits set, keeps the byte 255 in u8 and is read through i8 as -1.
  TNative n;
  switch (SizeOfKind(k)) {
    case 1: n.u8 = Byte(r.ret); break;
    case 2: n.u16 = Word(r.ret); break;
    case 4:
      // A Single is not widened, so it is taken from its own member and not from the integer one.
      if (k == etSingle) n.f32 = r.f32;
      else n.u32 = Cardinal(r.ret);
      break;
    default: n = r;
  }
  return NativeToVariant(k, &n);
}

// One argument: its native value and what that value points at.
struct TArgSlot {
  // The value itself, or a pointer into the members below. Those pointers hold only while the slot
  // stays at its address.
  TNative v{};
  void* ref = nullptr;  // passed for by-reference parameters
  Integer high = 0;     // open arrays
  AnsiString text;
  WideString wide;
  Variant var;
  // Bytes handed to the callee: a writable copy of untyped text, or the packed elements of an open
  // array.
  std::vector<Byte> block;
  TArrayOfConstHolder items;
  // Remembers which form StoreUntyped chose, so that UntypedValue reads the same union member
  // back.
  TVarType untypedKind = varEmpty;
};

// An Integer 0 passed for a pointer parameter: nil.
bool IsNilPointer(const Variant& a) { return a.VType() == varInteger && a.RawInteger() == 0; }

// Converts one script value to kind k and leaves it in s.v, with any text or Variant it points at
// kept in s. Integers are narrowed without a range check: 200 for a ShortInt becomes -56. Kinds
// that have no single native value raise a type mismatch.
void StoreScalar(TExternalTypeKind k, const Variant& a, TArgSlot& s) {
  switch (k) {
    case etShortInt: s.v.i8 = ShortInt(IntOf(a)); break;
    case etByte: s.v.u8 = ByteOf(a); break;
    case etBoolean: s.v.u8 = BoolOf(a) ? 1 : 0; break;
    case etSmallInt: s.v.i16 = SmallInt(IntOf(a)); break;
    case etWord: case etWideChar: s.v.u16 = Word(IntOf(a)); break;
    case etInteger: s.v.i32 = IntOf(a); break;
    case etLongBool: s.v.i32 = BoolOf(a) ? 1 : 0; break;
    case etCardinal: s.v.u32 = CardinalOf(a); break;
    case etInt64: s.v.i64 = a.AsInt64(); break;
    case etCurrency: s.v.i64 = a.AsCurrency().Value; break;
    case etSingle: s.v.f32 = float(a.AsDouble()); break;
    case etDouble: case etDateTime: s.v.f64 = a.AsDouble(); break;
    case etExtended: s.v.f80 = a.AsDouble(); break;
    case etPChar:  // an Integer 0 is nil
    case etString:
      if (k == etPChar && IsNilPointer(a)) s.v.ptr = nullptr;
      else s.v.ptr = (s.text = TextOf(a)).data();
      break;
    case etPWideChar:
    case etWideString:
      if (k == etPWideChar && IsNilPointer(a)) s.v.ptr = nullptr;
      else s.v.ptr = (s.wide = WideOf(a)).data();
      break;
    case etVariant:
      // The callee gets the slot's copy, so what it writes reaches the script only through the
      // copy-back in CallExternal.
      s.var = VarCopyNoInd(a);
      s.v.ptr = &s.var;
      break;
    // No class is demanded here; a nil class lets ObjectOf accept an object of whatever class.
    case etObject: s.v.ptr = ObjectOf(a, nullptr); break;
    case etInterface: {
      IDispatch* d = nullptr;
      VarToDispatch(a, d);
      // VarToDispatch adds no reference, so the caller's argument keeps the interface alive during
      // the call. A value that holds no interface passes nil.
      s.v.ptr = d;
      break;
    }
    case etPointer: s.v.ptr = VariantToObjectOrInt(a); break;
    default: RaiseParamTypeMismatch();
  }
}

// An untyped parameter gets a copy of the value's bytes: text as characters
// (the callee may fill them), numbers in their natural width.
void StoreUntyped(const Variant& a, TArgSlot& s) {
  s.untypedKind = a.VType();
  switch (a.VType()) {
    case varString: case varOleStr: {
      s.text = TextOf(a);
      s.block.assign(s.text.begin(), s.text.end());
      // The terminating zero lets the callee read the block as a C string. "abc" gives 4 bytes,
      // and those are all the callee may write.
      s.block.push_back(0);
      s.ref = s.block.data();
      return;
    }
    case varSingle: case varDouble: case varDate: s.v.f64 = a.AsDouble(); break;
    case varInt64: s.v.i64 = a.AsInt64(); break;
    default:
      // Other kinds are passed as a 4-byte integer, and the kind is recorded as such for the way
      // back. The 8 bytes are cleared first so none of them is left undefined.
      s.untypedKind = varInteger;
      s.v.i64 = 0;
      s.v.i32 = IntOf(a);
  }
  s.ref = &s.v;
}

// Reads back what the callee left in the slot. Text keeps its original length, minus the added
// zero: a block of 4 bytes gives 3 characters, even if the callee wrote a zero earlier. Dates come
// back as plain doubles.
Variant UntypedValue(const TArgSlot& s) {
  switch (s.untypedKind) {
    case varString: case varOleStr: return Variant(AnsiString(s.block.begin(), s.block.end() - 1));
    case varSingle: case varDouble: case varDate: return Variant(s.v.f64);
    case varInt64: return Variant(s.v.i64);
    default: return Variant(s.v.i32);
  }
}

// Packs the items side by side in s.block. Three Integers give 12 bytes and a high bound of 2.
void StoreArray(TExternalTypeKind k, const Variant& a, TArgSlot& s) {
  std::vector<Variant> items = ArrayItems(a);
  size_t size = SizeOfKind(k);
  std::vector<AnsiString> texts;  // element strings stay alive in s.items
  // An empty array still gets one zeroed element, so the callee receives a real address together
  // with a high bound of -1.
  s.block.assign(std::max<size_t>(items.size(), 1) * size, 0);
  for (size_t i = 0; i < items.size(); ++i) {
    TArgSlot e;
    StoreScalar(k, items[i].Deref(), e);
    if (k == etString || k == etPChar) {
      // The slot e ends with this iteration, so its text is copied to the heap. Separate
      // allocations keep each string in place while the vector grows.
      s.items.strings.push_back(std::make_unique<AnsiString>(e.text));
      e.v.ptr = s.items.strings.back()->data();
    } else if (k == etWideString || k == etPWideChar || k == etVariant) {
      // These elements would point into e, which is gone by the time of the call.
      RaiseParamTypeMismatch();
    }
    std::memcpy(s.block.data() + i * size, &e.v, size);
  }
  s.v.ptr = s.block.data();
  s.high = Integer(items.size()) - 1;
}

// The Call handler of parsed declarations. It converts every argument, makes the native call, and
// only then writes the result and the var parameters. A conversion error therefore stops it before
// native code runs.
void CallExternal(const TMethodInfo& m, TObject*, TClass, Integer argc, Variant* args, Variant& result) {
  auto& c = *static_cast<TExternalCall*>(m.Data);
  terrova::CheckLibraryRight("calling an external routine");
  // Params and values would no longer line up with ArgTypes if the counts differed. Invoke tests
  // this as well, but Call can be reached without it.
  if (argc != Integer(c.Params.size())) throw EBadParamCount{};
  if (!c.Address) throw Exception("External routine has no address");
  size_t n = c.Params.size();
  // Sized once and never grown, because values and the slots themselves hold addresses inside
  // these elements.
  std::vector<TArgSlot> slots(n);
  std::vector<void*> values;
  values.reserve(c.ArgTypes.size());
  for (size_t i = 0; i < n; ++i) {
    const TExternalParam& p = c.Params[i];
    TArgSlot& s = slots[i];
    // Arguments arrive last first: with 3 of them, parameter 0 is args[2] and parameter 2 is
    // args[0].
    const Variant& a = args[argc - 1 - Integer(i)].Deref();
    if (p.Kind == etNone) {
      StoreUntyped(a, s);
      // libffi wants the address of each argument's value. Here the value is itself a pointer, so
      // the address of ref is passed and not ref.
      values.push_back(&s.ref);
    } else if (p.Kind == etArrayOfConst) {
      ArrayOfConstOf(a, s.items);
      s.v.ptr = s.items.items.data();
      s.high = Integer(s.items.items.size()) - 1;
      values.push_back(&s.v.ptr);
      values.push_back(&s.high);
    } else if (p.IsArray) {
      StoreArray(p.Kind, a, s);
      values.push_back(&s.v.ptr);
      values.push_back(&s.high);
    } else {
      StoreScalar(p.Kind, a, s);
      if (p.ByRef || p.Kind == etVariant) {
        // For a Variant s.v.ptr already points at the slot's copy, so it is used as it is. Other
        // kinds need the address of the native value.
        s.ref = p.Kind == etVariant ? s.v.ptr : static_cast<void*>(&s.v);
        values.push_back(&s.ref);
      } else {
        values.push_back(&s.v);
      }
    }
  }
  TNative ret{}, out{};
  void* outAddress = &out;
  // The matching value for the extra pointer PrepareCall added. The callee writes its result into
  // out.
  if (c.Safecall && c.Result != etNone) values.push_back(&outAddress);
  ff::ffi_call(const_cast<ffi_cif*>(&c.Cif), FFI_FN(c.Address), &ret, values.data());
  if (c.Safecall) {
    auto hr = HRESULT(Integer(ret.ret));
    // A failed HRESULT raises before the loop below, so the caller's variables keep their old
    // values.
    if (hr < 0) throw EOleSysError("", hr);
    result = c.Result != etNone ? NativeToVariant(c.Result, &out) : Variant();
  } else {
    result = c.Result != etNone ? ResultToVariant(c.Result, ret) : Variant();
  }
  // var parameters: the new values into the caller's by-reference Variants
  for (size_t i = 0; i < n; ++i) {
    const TExternalParam& p = c.Params[i];
    Variant& a = args[argc - 1 - Integer(i)];
    // Tests the argument without Deref, since the by-reference marker is what shows that there is
    // a variable to write to. Literals and plain values are passed over, and open arrays are not
    // copied back.
    if (!(p.ByRef || p.Kind == etNone) || a.VType() != (varByRef | varVariant) || p.IsArray) continue;
    Variant& target = *static_cast<Variant*>(a.RawRef());
    if (p.Kind == etNone) target = UntypedValue(slots[i]);
    else if (p.Kind == etVariant) target = slots[i].var;
    else target = NativeToVariant(p.Kind, &slots[i].v);
  }
}

// Counterpart of the release in TDeclReader::Read; it restores the type so that the vectors are
// destroyed too.
void FreeCall(void* p) { delete static_cast<TExternalCall*>(p); }

// ---- the declaration parser ---------------------------------------------------------------

class TDeclReader {
 public:
  explicit TDeclReader(const AnsiString& text) {
    fLines.SetText(text);
    fParser.SetLines(&fLines);
  }

  // Reads the header, the parameter list, the result type and then the directives, and returns a
  // description that lacks only its address. Exceptions on the way free everything, as both
  // objects are held by unique_ptr until the end.
  std::unique_ptr<TMethodInfo> Read() {
    auto m = std::make_unique<TMethodInfo>();
    auto call = std::make_unique<TExternalCall>();
    m->Kind = mbRoutine;
    m->CallConv = ccRegister;
    Next();
    if (!fParser.IsResWord(rwProcedure) && !fParser.IsResWord(rwFunction))
      throw Exception(Format("\"%s\" expected but \"%s\" found", "PROCEDURE or FUNCTION", TokenText()));
    bool isFunction = fParser.IsResWord(rwFunction);
    Next();
    // The declaration carries no routine name, so "function Foo(X: Integer)" is refused at Foo.
    if (!fParser.IsSymbol('(') && !fParser.IsSymbol(':') && !fParser.IsSymbol(';'))
      fParser.ErrorFmt("\"%s\" expected but \"%s\" found", "'(', ':' or ';'", TokenText());
    if (fParser.IsSymbol('(')) {
      ReadParams(*m, *call);
      Next();
    }
    if (fParser.IsSymbol(':')) {
      if (!isFunction) fParser.ErrorFmt("Procedure can't have a result type");
      Next();
      AnsiString name = TokenText();
      const TExternalType* t = FindExternalType(name);
      if (!t) fParser.ErrorFmt("Unknown type: '%s'", name);
      call->Result = t->Kind;
      m->ResultType = t->Name;
      Next();
    }
    // Looks at reserved words only and ignores the rest. If several conventions are given, the
    // last one counts.
    for (; !fParser.AtEnd(); Next()) {
      if (fParser.TokenKind != ttReservedWord) continue;
      switch (fParser.WordId) {
        case rwRegister: m->CallConv = ccRegister; break;
        case rwPascal: m->CallConv = ccPascal; break;
        case rwCdecl: m->CallConv = ccCdecl; break;
        case rwStdcall: m->CallConv = ccStdcall; break;
        case rwSafecall: m->CallConv = ccSafecall; break;
        case rwOf: m->HasInstance = true; break;  // "of object"
        default: break;
      }
    }
    // Has to wait for the directives and come before PrepareCall, which lays out the arguments
    // differently for safecall.
    call->Safecall = m->CallConv == ccSafecall;
    m->ParamCount = Integer(m->Params.size());
    // Default values are skipped by the parser, so each parameter must be supplied.
    m->MinArgs = m->ParamCount;
    PrepareCall(*call);
    // Ownership passes to m only after PrepareCall has succeeded. FreeData is set along with it so
    // the data can be freed.
    m->Data = call.release();
    m->FreeData = &FreeCall;
    m->Call = &CallExternal;
    return m;
  }

 private:
  // Collects the names that share one set of modifiers and one type, as in "var A, B: Integer",
  // until Close turns them into parameters.
  struct TGroup {
    std::vector<AnsiString> names;
    Byte flags = 0;
    bool marked = false;  // saw var, out, const or ':'
    // Set once the group's parameters have been added. Later identifiers are then ignored and a
    // second Close does nothing.
    bool closed = false;
    bool isArray = false;
    bool typed = false;  // saw ':'
    AnsiString typeName;
  };

  void Next() { fParser.NextNonComment(); }
  AnsiString TokenText() const { return AnsiString(fParser.TokenText()); }

  // Starts on '(' and stops on the matching ')'. For "(var Buf; Len: Integer)" the ';' closes Buf
  // as untyped, the type after ':' closes Len, and the final ')' finds that group already closed.
  void ReadParams(TMethodInfo& m, TExternalCall& call) {
    TGroup g;
    for (bool reuse = false;;) {
      if (!reuse) Next();
      reuse = false;
      if (fParser.AtEnd() || fParser.IsSymbol(')')) {
        Close(g, m, call);
        return;
      }
      if (fParser.IsSymbol(';')) {
        Close(g, m, call);
        g = TGroup();
      } else if (fParser.IsResWord(rwVar)) {
        g.flags |= pmVar;
        g.marked = true;
      } else if (fParser.IsResWord(rwOut)) {
        g.flags |= pmOut;
        g.marked = true;
      } else if (fParser.IsResWord(rwConst)) {
        g.flags |= pmConst;
        g.marked = true;
      } else if (fParser.IsSymbol(':')) {
        g.marked = true;
        g.typed = true;
        ReadType(g);
        Close(g, m, call);
      } else if (fParser.IsSymbol('=')) {
        // a default value: skipped up to the next ';' or ')', which is taken next
        do Next();
        while (!fParser.AtEnd() && !fParser.IsSymbol(';') && !fParser.IsSymbol(')'));
        // The delimiter is already the current token; reading on would skip the end of the group
        // or of the list.
        reuse = true;
      } else if (fParser.TokenKind == ttIdentifier && !g.closed) {
        g.names.push_back(TokenText());
      }
    }
  }

  // Enters on ':' and leaves the last token of the type current, so the caller's Next moves past
  // it. "array of Integer" sets isArray and keeps the element type's name, while "array of const"
  // is looked up as a type of its own.
  void ReadType(TGroup& g) {
    Next();
    if (fParser.IsResWord(rwArray)) {
      Next();
      if (fParser.IsResWord(rwOf)) {
        Next();
        if (fParser.IsResWord(rwConst)) {
          g.typeName = "Array of const";
          return;
        }
        g.isArray = true;
      }
    }
    g.typeName = TokenText();
  }

  void Close(TGroup& g, TMethodInfo& m, TExternalCall& call) {
    if (g.closed) return;
    g.closed = true;
    // A group without modifier or type adds nothing, which is how "()" declares no parameters.
    if (!g.marked) return;
    // A type without a name, as in "(: Double)", still counts as one parameter.
    if (g.names.empty()) g.names.emplace_back();
    TExternalParam p;
    TParamMeta meta;
    meta.Flags = g.flags;
    p.ByRef = (g.flags & (pmVar | pmOut)) != 0;
    if (g.typed) {
      const TExternalType* t = FindExternalType(g.typeName);
      if (!t) throw Exception(Format("Unknown type: '%s'", g.typeName));
      p.Kind = t->Kind;
      p.IsArray = g.isArray;
      if (g.isArray) meta.Flags |= pmArray;
      meta.TypeName = t->Name;
    } else {
      p.Kind = etNone;  // untyped: by reference
      p.ByRef = true;
      meta.TypeName = "";
    }
    for (const AnsiString& name : g.names) {
      // Nameless parameters are called after their position, starting with p0.
      meta.Name = name.empty() ? "p" + std::to_string(m.Params.size()) : name;
      m.Params.push_back(meta);
      call.Params.push_back(p);
    }
  }

  TStringList fLines;
  TDelphiParser fParser;
};

[[noreturn]] void RaiseLookupError(Integer code, const AnsiString& text) {
  throw EOSError(Format(RtlConsts::SOSError, code, text), Cardinal(code));
}
}  // namespace

// ---- type names -------------------------------------------------------------------------

void RegisterExternalTypes(const char* const* names, const TExternalTypeKind* kinds, Integer high) {
  std::lock_guard<std::mutex> lock(gTypesLock);
  if (!gTypes) gTypes = new terrova::TNameMap<TExternalType>();
  // The bound is inclusive, so a high of -1 registers nothing.
  for (Integer i = 0; i <= high; ++i) gTypes->try_emplace(names[i], TExternalType{names[i], kinds[i]});
}

// Splits the table into the parallel arrays RegisterExternalTypes takes. ParseExternalDecl does
// not call this, so code that parses directly must have registered the names itself.
void RegisterStandardExternalTypes() {
  constexpr size_t n = std::size(kStandardTypes);
  std::vector<const char*> names;
  std::vector<TExternalTypeKind> kinds;
  for (const TStandardType& t : kStandardTypes) {
    names.push_back(t.Name);
    kinds.push_back(t.Kind);
  }
  RegisterExternalTypes(names.data(), kinds.data(), Integer(n) - 1);
}

const TExternalType* FindExternalType(std::string_view name) {
  std::lock_guard<std::mutex> lock(gTypesLock);
  if (!gTypes) return nullptr;
  auto it = gTypes->find(name);
  // The pointer is used after the lock is released, so a registered entry must not be removed or
  // moved.
  return it == gTypes->end() ? nullptr : &it->second;
}

Integer ExternalTypeCount() {
  std::lock_guard<std::mutex> lock(gTypesLock);
  return gTypes ? Integer(gTypes->size()) : 0;
}

// ---- declarations -----------------------------------------------------------------------

std::unique_ptr<TMethodInfo> ParseExternalDecl(const AnsiString& text) { return TDeclReader(text).Read(); }

void SetExternalAddress(TMethodInfo& info, void* address) {
  // The handler proves that Data holds a TExternalCall; without this test the cast below could
  // write into some other structure.
  if (info.Call != &CallExternal) throw EInvalidOperation("Not an external routine");
  static_cast<TExternalCall*>(info.Data)->Address = address;
}

TZJExternalProcLauncher::TZJExternalProcLauncher(void* address, const AnsiString& decl, void* library)
    : fInfo(ParseExternalDecl(decl)) {
  SetExternalAddress(*fInfo, address);
  fLibrary = library;  // only once nothing can throw: the destructor gives it back
}

TZJExternalProcLauncher::~TZJExternalProcLauncher() {
  if (fLibrary) dlclose(fLibrary);
}

void TZJExternalProcLauncher::Invoke(Integer argc, Variant* args, Variant& result) {
  // Checked before the handler so that a launcher reports a wrong count with this message. The two
  // nil arguments mean that there is no instance and no class.
  if (argc != fInfo->ParamCount) throw Exception("Bad parameters count");
  fInfo->Call(*fInfo, nullptr, nullptr, argc, args, result);
}

std::unique_ptr<TZJExternalProcLauncher> LoadExternalProc(Cardinal module, const AnsiString& name,
                                                          const AnsiString& decl) {
  // Comes first, so a refused script causes no symbol lookup and takes no library reference.
  terrova::CheckLibraryRight("LoadExternalProc(\"" + name + "\")");
  static std::once_flag once;
  std::call_once(once, &RegisterStandardExternalTypes);
  void* library = terrova::LibraryHandle(module);
  if (!library) RaiseLookupError(EBADF, SysErrorMessage(EBADF));
  // Clears an older error, so that the text fetched below belongs to this dlsym.
  dlerror();
  void* address = dlsym(library, name.c_str());
  if (!address) {
    const char* why = dlerror();
    RaiseLookupError(ENOENT, why ? AnsiString(why) : "undefined symbol: " + name);
  }
  // The launcher holds the library itself, so a FreeLibrary of the script's
  // handle cannot unmap the code it calls.
  void* hold = nullptr;
  Dl_info where;
  // dlsym also searches a library's dependencies, so the file that really contains the address is
  // looked up. RTLD_NOLOAD only adds a reference to what is already mapped. If this fails hold
  // stays nil and the launcher keeps no reference.
  if (dladdr(address, &where) && where.dli_fname) hold = dlopen(where.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  // Gives the reference back if the declaration does not parse, since the destructor of a launcher
  // that was never completed does not run.
  terrova::TScopeGuard release([hold] {
    if (hold) dlclose(hold);
  });
  auto launcher = std::make_unique<TZJExternalProcLauncher>(address, decl, hold);
  // The launcher closes the handle from here on; leaving the guard active would close it twice.
  release.Dismiss();
  return launcher;
}

void LoadExternalProc(Cardinal module, const AnsiString& name, const AnsiString& decl, Variant& result) {
  std::unique_ptr<TZJExternalProcLauncher> launcher = LoadExternalProc(module, name, decl);
  IDispatch* d = nullptr;
  ObjectToDispatch(launcher.get(), d);
  result = Variant(d);
  // Drops the local reference. The one in result keeps d usable below.
  d->Release();
  if (auto* w = dynamic_cast<TZJCompWrapper*>(d)) {
    // The wrapper takes the launcher over before the unique_ptr lets go. An exception before this
    // point still frees the launcher.
    w->TakeOwnership();
    launcher.release();
  }
}

TZJExternalProcLauncher* VariantToExternalProc(const Variant& v) {
  return Cast<TZJExternalProcLauncher>(VariantToObject(v));
}

// When the value holds no launcher, result is left untouched. Errors from the call itself are
// passed on to the caller.
bool CallExternalProc(const Variant& routine, Integer argc, Variant* args, Variant& result) {
  TZJExternalProcLauncher* launcher = VariantToExternalProc(routine);
  if (!launcher) return false;
  launcher->Invoke(argc, args, result);
  return true;
}
