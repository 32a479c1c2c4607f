// What scripts see of SysUtils: strings, conversions, formats, dates, files,
// locales, GUIDs, packages, errors, the exception classes and the two
// read-write synchronizers. Number and date texts use the global format
// settings, which the unit's variables read and write.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>

#include "ClassesThreads.h"
#include "ComBase.h"
#include "ConstArgs.h"
#include "ImportUnit.h"
#include "MemHandles.h"
#include "OleTypes.h"
#include "QuillRights.h"
#include "QuillSystem.h"  // AppendStr
#include "QuillWrapper.h"
#include "RtlBind.h"
#include "RtlImports.h"
#include "RtlRecords.h"
#include "ScopeGuard.h"
#include "SysUtils.h"
#include "SystemState.h"

namespace {
using terrova::marshal::Value;
namespace marshal = terrova::marshal;

// The routines below call this when they run instead of keeping a copy from registration, so after
// a script writes DecimalSeparator its next FloatToStr already uses the new character.
const TFormatSettings& FS() { return terrova::GlobalFormatSettings(); }

// ---- arguments the DSL does not convert by itself -----------------------------------------
using terrova::imports::TConstArgs;

// A set of characters (TSysCharSet): a string of its characters, or an array
// of one-character strings and character codes.
AnsiString CharSetOf(const Variant& src) {
  // The argument may be a reference to a script variable, so it is followed first; the array test
  // has to see the value itself.
  const Variant& v = src.Deref();
  if (!VarIsArray(v)) return marshal::TextOf(v);
  AnsiString chars;
  // Items are appended in order and repeats are kept. An array of 'a', 'bc' and 66 gives the three
  // characters a, b and B: of a longer text only the first character counts.
  for (const Variant& e : marshal::ArrayItems(v)) {
    const Variant& c = e.Deref();
    if (c.VType() == varString || c.VType() == varOleStr) {
      const AnsiString s = marshal::TextOf(c);
      // An empty item adds nothing to the set. It does not stand for character 0, as an empty text
      // does in FirstChar.
      if (!s.empty()) chars += s[0];
    } else {
      chars += char(marshal::ByteOf(c));
    }
  }
  return chars;
}

// The data of a record a script passed that is plain bytes (no texts or
// objects inside) and at least size bytes long: nil for a nil record; any
// other record is refused, since raw writes would break its texts.
template <class... R> bool IsPlainRecord(const std::type_info& t) {
  // The check runs at compile time over the whole type list. Adding a record that holds an
  // AnsiString therefore fails the build, before a raw copy could overwrite the string's internal
  // pointer at run time.
  static_assert((std::is_trivially_copyable_v<R> && ...));
  return ((t == typeid(R)) || ...);
}
// Gives FloatToDecimal and the system time routines direct access to the bytes of a script's
// record. Only a minimum size is asked for, so a record of another type can carry the data: the
// four Integers of a TRect hold the 16 bytes of a TSystemTime, while the two of a TPoint are too
// short and raise.
void* PlainRecordData(const Variant& src, size_t size) {
  const Variant& v = src.Deref();
  // Null and Empty count as a nil record. Callers must test for the nil result and then do
  // nothing, or return a zero value.
  if (v.VType() == varNull || v.VType() == varEmpty) return nullptr;
  IDispatch* d = nullptr;
  // Anything that is not a dispatch value raises, and that includes the integer 0, which RecordArg
  // in RtlBind.h accepts as nil.
  if (v.VType() != varDispatch || !VarToDispatch(v, d)) RaiseParamTypeMismatch();
  if (!d) return nullptr;
  // Script objects are dispatch values too. The cast separates record wrappers from them, and
  // gives a different error from the one for a record of the wrong type.
  auto* w = dynamic_cast<TZJRecordWrapper*>(d);
  if (!w) throw EIntfCastError("Interface not supported");
  const TRecordTypeInfo* t = w->RecordType();
  // Both tests are needed. TFormatSettings would be large enough for each caller, but its strings
  // must not be overwritten byte by byte; TPoint is plain bytes but can be too small.
  if (t->Size < size || !IsPlainRecord<Int64Rec, LongRec, TExceptionRecord, TFloatRec, TSysLocale, TThreadInfo,
                                       TTimeStamp, TGUID, TPoint, TRect, TSize, TSmallPoint>(*t->Type))
    RaiseParamTypeMismatch();
  // The pointer leads into the wrapper's own storage, so what a caller writes shows up in the
  // script's record. It is borrowed: use it during the call, never free it and do not keep it.
  return w->GetRecordData();
}

// ---- count thunks --------------------------------------------------------------------------
// The i-th script argument (from 0) of a count thunk's arguments, last first.
Variant& ArgAt(Variant* args, Integer argc, Integer i) { return args[argc - 1 - i]; }

// A routine with trailing defaults: the call runs with lo..hi arguments; any
// other count calls nothing and leaves the result as it was.
template <class F> auto Defaulted(Integer lo, Integer hi, F call) {
  // The bounds and the callable are captured by value because the returned thunk outlives this
  // call. The inner lambda lets a body count its arguments from the left: for CheckWin32Version(5,
  // 1), argc is 2, so a(0) reads args[1], which is 5, and a(1) reads args[0], which is 1.
  return [lo, hi, call](Integer argc, Variant* args, Variant& result) {
    if (argc < lo || argc > hi) return;
    call(
        argc, [args, argc](Integer i) -> Variant& { return ArgAt(args, argc, i); }, result);
  };
}
// Writes the accepted range into the method's description. Pass the same lo and hi as to
// Defaulted, since the thunk tests its own copy. The registration, with its signature, is an
// argument and so is complete before this body runs; the counts set here are therefore the final
// ones.
void CountRange(bind::MemberReg reg, Integer lo, Integer hi) {
  // There is no info when the registration did not take the name, and then the counts of the
  // earlier holder stay untouched.
  if (TMethodInfo* m = reg.info()) {
    m->MinArgs = lo;
    m->ParamCount = hi;
  }
}

// ---- files the scripts opened ----------------------------------------------------------------
// Scripts reach only the descriptors they opened, never the program's own.
std::mutex gFilesLock;
// The set is created on first use and never deleted, so it is still there when static objects are
// destroyed at exit. Hold gFilesLock for as long as the returned reference is in use.
std::set<Integer>& ScriptFiles() {
  static auto* files = new std::set<Integer>;
  return *files;
}
// Takes gFilesLock itself, so it must not be called with the lock already held: std::mutex is not
// recursive.
bool IsScriptFile(Integer handle) {
  std::lock_guard<std::mutex> lock(gFilesLock);
  return ScriptFiles().count(handle) != 0;
}
// Wraps the result of FileOpen and FileCreate. A negative result means that nothing was opened; it
// goes back to the script unchanged and is not recorded. Without this step the file routines below
// would answer -1 for the new descriptor.
Integer KeepScriptFile(Integer handle) {
  if (handle >= 0) {
    std::lock_guard<std::mutex> lock(gFilesLock);
    ScriptFiles().insert(handle);
  }
  return handle;
}

// The script's buffer is a single Integer, so at most four bytes are read however large count is.
// With a buffer of 0, a count of 2 and the file bytes 34 12 (hex), the result is 2 and the buffer
// becomes 0x1234 on a little-endian machine.
Integer FileReadOf(Integer handle, Integer& buffer, LongWord count) {
  if (!IsScriptFile(handle)) return -1;
  unsigned char bytes[4];
  // The local bytes start as the buffer's present value, so after a short read the bytes that were
  // not reached keep what the script had there.
  std::memcpy(bytes, &buffer, 4);
  const Integer n = FileRead(handle, bytes, std::min<LongWord>(count, 4));  // the buffer is the one Integer
  // At the end of the file n is 0 and on failure it is negative; in both cases the script's
  // variable is left alone.
  if (n > 0) std::memcpy(&buffer, bytes, 4);
  return n;
}
// Writes the Integer's bytes from its lowest address, at most four. On a little-endian machine the
// value 65 with a count of 1 writes the single letter A.
Integer FileWriteOf(Integer handle, Integer buffer, LongWord count) {
  if (!IsScriptFile(handle)) return -1;
  return FileWrite(handle, &buffer, std::min<LongWord>(count, 4));
}
Integer FileSeekOf(Integer handle, Integer offset, Integer origin) {
  if (!IsScriptFile(handle)) return -1;
  return Integer(FileSeek(handle, offset, origin));
}
// The descriptor leaves the set before it is closed, and only the call that removed it goes on to
// close. In the other order, another thread could open a file between the two steps, be given the
// same number by the system, and then lose its fresh entry to this erase. A second close of the
// same handle does nothing.
void FileCloseOf(Integer handle) {
  {
    std::lock_guard<std::mutex> lock(gFilesLock);
    if (!ScriptFiles().erase(handle)) return;
  }
  FileClose(handle);
}
Integer FileGetDateOf(Integer handle) { return IsScriptFile(handle) ? FileGetDate(handle) : -1; }

// A routine of a file name that checks the script's rights first.
template <auto F, class Sig = decltype(F)> struct TChecked;
// Matching on the function's type yields a callable with a plain parameter list, from which the
// registration can deduce its types. It fits only functions whose first parameter is a const
// AnsiString&; routines with two names, or with their arguments in another order, write the check
// out by hand.
template <auto F, class R, class... A> struct TChecked<F, R (*)(const AnsiString&, A...)> {
  static auto Make(const char* what) {
    // Only the pointer to the text is captured, so what must live as long as the registration
    // does; the callers pass string literals. The result of the check is not looked at, so only an
    // exception from it keeps F from running.
    return [what](const AnsiString& name, A... rest) {
      terrova::CheckFileRight(name, what);
      return F(name, rest...);
    };
  }
};
template <auto F> auto Checked(const char* what) { return TChecked<F>::Make(what); }

// ---- modules ------------------------------------------------------------------------------
// SafeLoadLibrary loads through the language's LoadLibrary (its rights and its
// handles); the control word is kept, as the platform keeps it.
Variant LoadLibraryOf(const AnsiString& name) {
  // The routine is looked up by name at each call, with no class because it is a global one. If
  // nothing has registered it, the answer is 0, the value for a module that could not be loaded.
  TMethodInfo* load = FindRegisteredMethod(nullptr, "LoadLibrary");
  if (!load) return Variant(Integer(0));
  // The initialisers of a library can change the floating-point control word. The guard puts the
  // saved word back on every way out, including an exception raised by the load.
  const Word cw = Get8087CW();
  terrova::TScopeGuard restore([cw] { Set8087CW(cw); });
  Variant arg(name), result;
  InvokeMethod(nullptr, nullptr, *load, 1, &arg, result);
  return result;
}

// Module 0 stands for the running program, whose path comes from the process's own link. Another
// number is translated into the loader's handle, and the loader's link map then supplies the path.
// An unknown module gives an empty string, not an error.
AnsiString GetModuleNameOf(Cardinal module) {
  if (module == 0) {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    // readlink writes no terminating zero, so the text must be built from the returned length. A
    // failure returns -1 and gives the empty string.
    return n > 0 ? AnsiString(path, size_t(n)) : AnsiString();
  }
  void* h = terrova::LibraryHandle(module);
  link_map* map = nullptr;
  if (!h || ::dlinfo(h, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return AnsiString();
  return map->l_name;
}

// FreeAndNil: frees the object the variable holds, as Free does, and empties it.
void FreeAndNilOf(Variant& var) {
  // A value that holds no object skips the call and is simply set to nil. Free is run through its
  // registration, as a script's own call would be, with the object's actual class.
  if (TObject* o = VariantToObject(var)) {
    if (TMethodInfo* free = FindRegisteredMethod(TObject::StaticClass(), "Free")) {
      Variant result;
      InvokeMethod(o, o->ClassType(), *free, 0, nullptr, result);
    }
  }
  // Nil is the integer 0 for scripts. The variable is emptied last, so if Free raises, it still
  // holds the object.
  var = Variant(Integer(0));
}

// ---- exceptions -----------------------------------------------------------------------------
// A constructor of Exception: builds the class it is called on.
template <Exception* (*Make)(TClass, Integer, Variant*)>
void ExceptionCtor(const TMethodInfo& m, TObject*, TClass cls, Integer argc, Variant* args, Variant& result) {
  bind::detail::Naming(m, [&] {
    // Called on EConvertError, the constructor makes an EConvertError although it is registered on
    // Exception alone. With no class, or with one that does not descend from Exception, it makes a
    // plain Exception.
    const TClass k = cls && cls->InheritsFrom(Exception::StaticClass()) ? cls : Exception::StaticClass();
    ObjectToVariant(Make(k, argc, args), result);
    // The object must already sit in result, because this call works on the wrapper found there.
    // It hands the new exception over, so nothing here frees it.
    GiveObjectToWrapper(result, true);
  });
}
Variant& At(Integer argc, Variant* args, Integer i) { return ArgAt(args, argc, i); }
// This maker and those below read fixed positions without looking at n. The parameter types given
// to ExceptionCtorOf must therefore match what the maker reads, in number and in order.
Exception* MakeCreate(TClass k, Integer n, Variant* a) {
  return terrova::NewException(k, marshal::TextOf(At(n, a, 0)));
}
Exception* MakeFmt(TClass k, Integer n, Variant* a) {
  // Holds the converted items of the script's array. It has to stay alive until the exception has
  // been built, because Data() is read during that call.
  TConstArgs args(At(n, a, 1));
  return terrova::NewExceptionFmt(k, marshal::TextOf(At(n, a, 0)), args.Data(), args.Count());
}
Exception* MakeRes(TClass k, Integer n, Variant* a) { return terrova::NewExceptionRes(k, marshal::IntOf(At(n, a, 0))); }
// Combines MakeRes and MakeFmt: argument 0 is the number of a string resource that serves as the
// format, and argument 1 is the array of values for it.
Exception* MakeResFmt(TClass k, Integer n, Variant* a) {
  TConstArgs args(At(n, a, 1));
  return terrova::NewExceptionResFmt(k, marshal::IntOf(At(n, a, 0)), args.Data(), args.Count());
}
Exception* MakeHelp(TClass k, Integer n, Variant* a) {
  return terrova::NewException(k, marshal::TextOf(At(n, a, 0)), marshal::IntOf(At(n, a, 1)));
}
Exception* MakeFmtHelp(TClass k, Integer n, Variant* a) {
  // In the script's call the help context comes after the array, so it is argument 2 here, whereas
  // MakeHelp finds it at 1.
  TConstArgs args(At(n, a, 1));
  return terrova::NewExceptionFmt(k, marshal::TextOf(At(n, a, 0)), args.Data(), args.Count(),
                                  marshal::IntOf(At(n, a, 2)));
}
Exception* MakeResHelp(TClass k, Integer n, Variant* a) {
  return terrova::NewExceptionRes(k, marshal::IntOf(At(n, a, 0)), marshal::IntOf(At(n, a, 1)));
}
// The types in A only describe the parameters: they form a function pointer type that is never
// called. The real work is done by ExceptionCtor, made for this Make. The declared result is
// Exception even when a descendant is built.
template <Exception* (*Make)(TClass, Integer, Variant*), class... A> void ExceptionCtorOf(const char* name) {
  TMethodInfo* m = bind::detail::NewMethod<void (*)(A...)>(mbConstructor, {});
  m->ResultType = Exception::StaticClass()->Name;
  m->Call = &ExceptionCtor<Make>;
  RegisterProc(Exception::StaticClass(), name, m);
}

// ---- the variables ---------------------------------------------------------------------------
// The first character of a text, character 0 for an empty one.
char FirstChar(const AnsiString& s) { return s.empty() ? '\0' : s[0]; }

// Strings on the heap as scripts hold them (PString, PWideString): a block of
// the text and its terminator in the memory table. The empty text is NullStr,
// a block of its own that DisposeStr leaves alone.
Integer gNullStr = 0, gNullWideStr = 0;
// The block is allocated at the first request and its handle is kept in var, so later requests
// return the same handle. If var is set back to 0, the next request allocates again.
Integer NullBlock(Integer& var, Integer size) {
  if (!var) var = terrova::MemHandles().Alloc(size);
  return var;
}
// The result is a handle of the memory table and not an address, which is how a PString fits an
// Integer. The caller owns the block and gives it back through DisposeStrOf, except for the shared
// block of the empty text.
Integer NewStrOf(const AnsiString& s) {
  if (s.empty()) return NullBlock(gNullStr, 1);
  // The size plus one for the terminator must fit an Integer. At 2147483647 characters the sum
  // would overflow, so that length is refused already.
  if (s.size() >= size_t(std::numeric_limits<Integer>::max())) throw EOutOfMemory("Out of memory");
  // For 'abc' this asks for 4 bytes, and the next line copies 3 of them.
  const Integer h = terrova::MemHandles().Alloc(Integer(s.size() + 1));
  terrova::MemHandles().Write(h, s.data(), Integer(s.size()));
  return h;
}
// Nil is accepted and does nothing. The shared empty block is skipped because other script
// variables may hold the same handle.
void DisposeStrOf(Integer p) {
  if (p != 0 && p != gNullStr) terrova::MemHandles().Free(p);
}
// The new string is made first: when that fails, P stays as it was.
void AssignStrOf(Integer& p, const AnsiString& s) {
  const Integer n = NewStrOf(s);
  DisposeStrOf(p);
  p = n;
}
// A length of zero or less compares equal before either handle is looked at, so even nil handles
// give True then.
bool CompareMemOf(Integer p1, Integer p2, Integer length) {
  if (length <= 0) return true;
  auto& t = terrova::MemHandles();
  // The calls are nested so that both blocks are at hand at the same moment. The comparison's
  // answer travels out as the result of the inner call and then of the outer one.
  return t.With(p1, length, [&](Byte* a) {
    return t.With(p2, length, [&](Byte* b) { return std::memcmp(a, b, size_t(length)) == 0; });
  });
}

// Builds the description of one script variable and hands it to the registry, so nothing here
// deletes it. The getter and setter are plain function types, so a lambda passed here cannot
// capture anything; that is why SettingsVar takes its field as a template argument. A null setter
// stands for a variable without a write routine.
TVarInfo* Var(const char* name, const char* type, TVarGetter get, TVarSetter set) {
  auto* v = new TVarInfo();
  v->Name = name;
  v->TypeName = type;
  v->Getter = get;
  v->Setter = set;
  return RegisterVar(v);
}
// A field of the global format settings as a variable.
template <auto F> void SettingsVar(const char* name) {
  using V = std::remove_cvref_t<decltype(std::declval<TFormatSettings&>().*F)>;
  // A char field is shown to scripts as a one-character string of type Char. Fields of other types
  // take the second branch and are converted by their own type.
  if constexpr (std::is_same_v<V, char>) {
    Var(
        name, "Char", [](void*, Variant& r) { r = Variant(AnsiString(1, FS().*F)); },
        [](void*, const Variant& v) {
          // The text is converted before the change begins. If the script assigned something that
          // has no text form, the error comes here and the settings are untouched.
          const char c = FirstChar(marshal::TextOf(v));
          terrova::ChangeGlobalFormatSettings([c](TFormatSettings& fs) { fs.*F = c; });
        });
  } else {
    Var(
        name, marshal::TypeNameOf<V>().c_str(), [](void*, Variant& r) { r = Value<V>::To(FS().*F); },
        [](void*, const Variant& v) {
          // Converted outside the callback for the same reason: the change itself is then a single
          // assignment.
          const V x = Value<V>::From(v);
          terrova::ChangeGlobalFormatSettings([&x](TFormatSettings& fs) { fs.*F = x; });
        });
  }
}

// The character fields of TFormatSettings read as one-character strings and
// store the first character written (character 0 for an empty string).
template <auto M> void CharGet(const void* rec, const TRecordField&, Variant& result) {
  // The string has length 1 even when the field holds character 0, so reading a separator that was
  // cleared does not give an empty text.
  result = Variant(AnsiString(1, static_cast<const TFormatSettings*>(rec)->*M));
}
// Writing ';,' stores only the semicolon, and the rest is dropped without an error.
template <auto M> void CharSet(void* rec, const TRecordField&, const Variant& value) {
  static_cast<TFormatSettings*>(rec)->*M = FirstChar(marshal::TextOf(value));
}
// Changes the field table that the record's registration has built, so it must run after it.
// Fields are matched by name, and those not in the table keep the accessors they had.
void CharFields(TRecordTypeInfo* t) {
  struct TCharField {
    const char* Name;
    void (*Get)(const void*, const TRecordField&, Variant&);
    void (*Set)(void*, const TRecordField&, const Variant&);
  };
  static constexpr TCharField kFields[] = {
      {"ThousandSeparator", &CharGet<&TFormatSettings::ThousandSeparator>,
       &CharSet<&TFormatSettings::ThousandSeparator>},
      {"DecimalSeparator", &CharGet<&TFormatSettings::DecimalSeparator>, &CharSet<&TFormatSettings::DecimalSeparator>},
      {"DateSeparator", &CharGet<&TFormatSettings::DateSeparator>, &CharSet<&TFormatSettings::DateSeparator>},
      {"TimeSeparator", &CharGet<&TFormatSettings::TimeSeparator>, &CharSet<&TFormatSettings::TimeSeparator>},
      {"ListSeparator", &CharGet<&TFormatSettings::ListSeparator>, &CharSet<&TFormatSettings::ListSeparator>},
  };
  // Without a record type there are no fields to adapt, and the call does nothing.
  if (!t) return;
  for (TRecordField& f : t->Fields)
    for (const TCharField& c : kFields)
      if (f.Name == c.Name) {
        // The type name and both accessors are replaced together, so that the declared type agrees
        // with the one-character strings that the accessors exchange.
        f.TypeName = "Char";
        f.Get = c.Get;
        f.Set = c.Set;
      }
}

struct TOrdinalConst {
  const char* Name;
  // Int64 because constants such as 0xC0000000 are above the largest Integer and would turn
  // negative in one.
  Int64 Value;
};
using terrova::imports::OrdinalValue;
// Each value gets the narrowest Variant type that holds it: fvCurrency (1) becomes a Byte,
// UnixDateDelta (25569) a Word and pfLibraryModule (0x80000000) a LongWord. Scripts that look at a
// constant's variant type see that difference.
void OrdinalConsts(std::initializer_list<TOrdinalConst> table) {
  for (const TOrdinalConst& k : table) RegisterConst(k.Name, OrdinalValue(k.Value));
}
}  // namespace

// Lets other bindings ask about a descriptor while the set and its lock stay private to this unit.
bool terrova::imports::IsScriptFileHandle(Integer handle) { return IsScriptFile(handle); }

// Registers the unit from top to bottom, record types first because later signatures and results
// name them. Functions whose parameters convert directly are bound as they are. A lambda or helper
// stands in where a call needs the global format settings, a rights check, an open array, a Char
// argument or a varying number of arguments.
TR_IMPORT_UNIT(SysUtils_imp) {
  // Records and arrays.
  u.record<Int64Rec>();
  u.record<LongRec>();
  u.record<TExceptionRecord>();
  u.record<TFloatRec>();
  // The generated accessors of the character fields are swapped right after the record is
  // registered, before a script can read one.
  CharFields(u.record<TFormatSettings>());
  u.record<TLangRec>();
  u.record<TSearchRec>();
  u.record<TSysLocale>();
  u.record<TThreadInfo>();
  u.record<TTimeStamp>();
  u.array<Byte, 32768>("TByteArray");
  // The third argument is the lower bound, so the twelve entries are indexed 1 to 12, like the
  // months.
  u.array<Word, 12, 1>("TDayTable");
  u.array<Word, 16384>("TWordArray");
  // The GUID results need the record type; the System binding, earlier, registers its creator.
  if (!FindRecordType(typeid(TGUID))) u.record<TGUID>();

  // Short names for the parameter kinds in the signatures below: c marks a const parameter and v
  // one that the routine writes back to the script's variable.
  const Byte c = pmConst, v = pmVar;
  using S = const AnsiString&;
  using W = const WideString&;

  // Versions, languages, string pointers.
  CountRange(u.routine("CheckWin32Version", Defaulted(1, 2,
                                                      [](Integer n, auto a, Variant& r) {
                                                        // A missing minor version counts as 0, so
                                                        // CheckWin32Version(5) asks for 5.0.
                                                        r = Variant(CheckWin32Version(
                                                            marshal::IntOf(a(0)), n > 1 ? marshal::IntOf(a(1)) : 0));
                                                      }))
                 .signature({{"p0", "Integer"}, {"p1", "Integer"}}, "Boolean"),
             1, 2);
  u.routine("GetFileVersion", Checked<&GetFileVersion>("GetFileVersion"), {"p0"});
  u.routine("Languages", [] { return &Languages(); });
  // The signature replaces what would be deduced from the C++ types: the function deals in Integer
  // handles, while the script is shown PString.
  u.routine("NewStr", &NewStrOf, {"p0"}).signature({{"p0", "string"}}, "PString");
  u.routine("DisposeStr", &DisposeStrOf, {"p0"}).signature({{"p0", "PString"}});
  u.routine("AssignStr", &AssignStrOf, {"p0", "p1"}).signature({{"p0", "PString", pmVar}, {"p1", "string"}});
  u.routine("AppendStr", &AppendStr, {"p0", "p1"});

  // Strings.
  u.routine("UpperCase", &UpperCase, {"p0"});
  u.routine("LowerCase", &LowerCase, {"p0"});
  u.routine("CompareStr", &CompareStr, {"p0", "p1"});
  u.routine("SameStr", &SameStr, {"p0", "p1"});
  // Both pointers are handles of the memory table here, like the strings that NewStr returns.
  u.routine("CompareMem", &CompareMemOf, {"p0", "p1", "p2"})
      .signature({{"p0", "Pointer"}, {"p1", "Pointer"}, {"p2", "Integer"}}, "Boolean");
  u.routine("CompareText", &CompareText, {"p0", "p1"});
  u.routine("SameText", &SameText, {"p0", "p1"});
  u.routine("AnsiUpperCase", &AnsiUpperCase, {"p0"});
  u.routine("AnsiLowerCase", &AnsiLowerCase, {"p0"});
  u.routine("AnsiCompareStr", &AnsiCompareStr, {"p0", "p1"});
  u.routine("AnsiSameStr", &AnsiSameStr, {"p0", "p1"});
  u.routine("AnsiCompareText", &AnsiCompareText, {"p0", "p1"});
  u.routine("AnsiSameText", &AnsiSameText, {"p0", "p1"});
  u.routine("AnsiLastChar", [](S s) { return AnsiLastChar(s); }, {"p0"});
  u.routine("WideUpperCase", &WideUpperCase, {"p0"});
  u.routine("WideLowerCase", &WideLowerCase, {"p0"});
  u.routine("WideCompareStr", &WideCompareStr, {"p0", "p1"});
  u.routine("WideSameStr", &WideSameStr, {"p0", "p1"});
  u.routine("WideCompareText", &WideCompareText, {"p0", "p1"});
  u.routine("WideSameText", &WideSameText, {"p0", "p1"});
  // Trim and its two companions exist in several overloads, so the one taking an AnsiString has to
  // be picked by its parameter type.
  u.routine("Trim", bind::overload<S>(&Trim), {"p0"});
  u.routine("TrimLeft", bind::overload<S>(&TrimLeft), {"p0"});
  u.routine("TrimRight", bind::overload<S>(&TrimRight), {"p0"});
  u.routine("QuotedStr", &QuotedStr, {"p0"});
  // A Char argument arrives as a text and its first character is used; an empty text means
  // character 0. AnsiDequotedStr and GetLocaleChar treat theirs in the same way.
  u.routine("AnsiQuotedStr", [](S s, S quote) {
     return AnsiQuotedStr(s, FirstChar(quote));
   }).signature({{"p0", "string", c}, {"p1", "Char"}}, "string");
  u.routine("AnsiDequotedStr", [](S s, S quote) {
     return AnsiDequotedStr(s, FirstChar(quote));
   }).signature({{"p0", "string", c}, {"p1", "Char"}}, "string");
  CountRange(
      u.routine("AdjustLineBreaks", Defaulted(1, 2,
                                              [](Integer n, auto a, Variant& r) {
                                                // Without a second argument the line break style is
                                                // 1.
                                                r = Variant(AdjustLineBreaks(marshal::TextOf(a(0)),
                                                                             n > 1 ? marshal::ByteOf(a(1)) : Byte(1)));
                                              }))
          .signature({{"p0", "string", c}, {"p1", "TTextLineBreakStyle"}}, "string"),
      1, 2);
  CountRange(u.routine("IsValidIdent", Defaulted(1, 2,
                                                 [](Integer n, auto a, Variant& r) {
                                                   // The count has to be tested before a(1) is read.
                                                   // With one argument, a(1) would be args[1 - 1 - 1],
                                                   // one element before the start of the array.
                                                   // BoolToStr relies on the same order.
                                                   r = Variant(IsValidIdent(marshal::TextOf(a(0)),
                                                                            n > 1 && marshal::BoolOf(a(1))));
                                                 }))
                 .signature({{"p0", "string", c}, {"p1", "Boolean"}}, "Boolean"),
             1, 2);

  // Integers and Booleans.
  u.routine("IntToStr", bind::overload<Integer>(&IntToStr), {"p0"});
  u.routine("IntToHex", bind::overload<Integer, Integer>(&IntToHex), {"p0", "p1"});
  u.routine("StrToInt", &StrToInt, {"p0"});
  u.routine("StrToIntDef", &StrToIntDef, {"p0", "p1"});
  u.routine("TryStrToInt", &TryStrToInt, {"p0", "p1"});
  u.routine("StrToInt64", &StrToInt64, {"p0"});
  u.routine("StrToInt64Def", &StrToInt64Def, {"p0", "p1"});
  u.routine("TryStrToInt64", &TryStrToInt64, {"p0", "p1"});
  u.routine("StrToBool", &StrToBool, {"p0"});
  u.routine("StrToBoolDef", &StrToBoolDef, {"p0", "p1"});
  u.routine("TryStrToBool", &TryStrToBool, {"p0", "p1"});
  CountRange(
      u.routine("BoolToStr", Defaulted(1, 2,
                                       [](Integer n, auto a, Variant& r) {
                                         r = Variant(BoolToStr(marshal::BoolOf(a(0)), n > 1 && marshal::BoolOf(a(1))));
                                       }))
          .signature({{"p0", "Boolean"}, {"p1", "Boolean"}}, "string"),
      1, 2);
  u.routine("LoadStr", &LoadStr, {"p0"});
  // As with the exception makers, the converted array is a named local so that it outlives the
  // call that reads it.
  u.routine("FmtLoadStr", [](Integer ident, Variant args) {
     TConstArgs a(args);
     return FmtLoadStr(ident, a.Data(), a.Count());
   }).signature({{"p0", "Integer"}, {"p1", "array of const", c}}, "string");

  // Files.
  u.routine("FileOpen", [](S name, LongWord mode) {
     // The right is checked before the file is touched, and the descriptor is recorded before the
     // script receives it. The mode is handed on as the script gave it.
     terrova::CheckFileRight(name, "FileOpen");
     return KeepScriptFile(FileOpen(name, mode));
   }).signature({{"p0", "string", c}, {"p1", "Cardinal"}}, "Integer");
  u.routine("FileCreate", [](S name) {
     terrova::CheckFileRight(name, "FileCreate");
     return KeepScriptFile(FileCreate(name));
   }).signature({{"p0", "string", c}}, "Integer");
  u.routine("FileRead", &FileReadOf, {"p0", "p1", "p2"});
  // Written out because the value to write is a const parameter, while FileRead takes the same
  // position as a variable.
  u.routine("FileWrite", &FileWriteOf)
      .signature({{"p0", "Integer"}, {"p1", "Integer", c}, {"p2", "Cardinal"}}, "Integer");
  u.routine("FileSeek", &FileSeekOf, {"p0", "p1", "p2"});
  u.routine("FileClose", &FileCloseOf, {"p0"});
  u.routine("FileAge", Checked<bind::overload<S>(&FileAge)>("FileAge"), {"p0"});
  u.routine("FileExists", Checked<&FileExists>("FileExists"), {"p0"});
  u.routine("DirectoryExists", Checked<&DirectoryExists>("DirectoryExists"), {"p0"});
  u.routine("ForceDirectories", Checked<&ForceDirectories>("ForceDirectories"), {"p0"});
  u.routine("FindFirst", [](S path, Integer attr, TSearchRec& f) {
     // The path is checked once, here, where the search starts. FindNext and FindClose take no
     // name; they carry on from the record that FindFirst filled.
     terrova::CheckFileRight(path, "FindFirst");
     return FindFirst(path, attr, f);
   }).names({"p0", "p1", "p2"});
  u.routine("FindNext", &FindNext, {"p0"});
  u.routine("FindClose", &FindClose, {"p0"});
  u.routine("FileGetDate", &FileGetDateOf, {"p0"});
  u.routine("FileSetDate", Checked<&FileSetDate>("FileSetDate"), {"p0", "p1"});
  u.routine("FileGetAttr", Checked<&FileGetAttr>("FileGetAttr"), {"p0"});
  u.routine("FileSetAttr", Checked<&FileSetAttr>("FileSetAttr"), {"p0", "p1"});
  u.routine("FileIsReadOnly", Checked<&FileIsReadOnly>("FileIsReadOnly"), {"p0"});
  u.routine("FileSetReadOnly", Checked<&FileSetReadOnly>("FileSetReadOnly"), {"p0", "p1"});
  u.routine("DeleteFile", Checked<&DeleteFile>("DeleteFile"), {"p0"});
  u.routine("RenameFile", [](S from, S to) {
     // A rename touches both places, so both names must pass before anything is moved.
     terrova::CheckFileRight(from, "RenameFile");
     terrova::CheckFileRight(to, "RenameFile");
     return RenameFile(from, to);
   }).names({"p0", "p1"});
  u.routine("IsAssembly", Checked<&IsAssembly>("IsAssembly"), {"p0"});
  u.routine("ChangeFileExt", &ChangeFileExt, {"p0", "p1"});
  u.routine("ChangeFilePath", &ChangeFilePath, {"p0", "p1"});
  u.routine("ExtractFilePath", &ExtractFilePath, {"p0"});
  u.routine("ExtractFileDir", &ExtractFileDir, {"p0"});
  u.routine("ExtractFileDrive", &ExtractFileDrive, {"p0"});
  u.routine("ExtractFileName", &ExtractFileName, {"p0"});
  u.routine("ExtractFileExt", &ExtractFileExt, {"p0"});
  u.routine("ExpandFileName", &ExpandFileName, {"p0"});
  u.routine("ExpandFileNameCase", [](S name, TFilenameCaseMatch& match) {
     terrova::CheckFileRight(name, "ExpandFileNameCase");
     return ExpandFileNameCase(name, match);
   }).names({"p0", "p1"});
  u.routine("ExpandUNCFileName", &ExpandUNCFileName, {"p0"});
  u.routine("ExtractRelativePath", &ExtractRelativePath, {"p0", "p1"});
  u.routine("ExtractShortPathName", Checked<&ExtractShortPathName>("ExtractShortPathName"), {"p0"});
  u.routine("FileSearch", [](S name, S dirs) {
     // Which file will be found is not known beforehand, so the right is checked on the result. If
     // nothing is found there is no name to check, and the empty text is returned.
     const AnsiString found = FileSearch(name, dirs);
     if (!found.empty()) terrova::CheckFileRight(found, "FileSearch");
     return found;
   }).names({"p0", "p1"});
  u.routine("DiskFree", [](Byte drive) {
     // A drive number is not a file name, so the current directory is what gets checked. DiskSize
     // does the same.
     terrova::CheckFileRight(GetCurrentDir(), "DiskFree");
     return DiskFree(drive);
   }).names({"p0"});
  u.routine("DiskSize", [](Byte drive) {
     terrova::CheckFileRight(GetCurrentDir(), "DiskSize");
     return DiskSize(drive);
   }).names({"p0"});
  u.routine("FileDateToDateTime", &FileDateToDateTime, {"p0"});
  u.routine("DateTimeToFileDate", &DateTimeToFileDate, {"p0"});
  u.routine("GetCurrentDir", &GetCurrentDir);
  u.routine("SetCurrentDir", Checked<&SetCurrentDir>("SetCurrentDir"), {"p0"});
  u.routine("CreateDir", Checked<&CreateDir>("CreateDir"), {"p0"});
  u.routine("RemoveDir", Checked<&RemoveDir>("RemoveDir"), {"p0"});
  u.routine("StrAlloc", [](Cardinal) { return AnsiString(); }).signature({{"p0", "Cardinal"}}, "PAnsiChar");

  // Formats.
  u.routine("Format", [](S fmt, Variant args) {
     TConstArgs a(args);
     return FormatV(fmt, a.Data(), a.Count(), FS());
   }).signature({{"p0", "string", c}, {"p1", "array of const", c}}, "string");
  u.routine("FmtStr", [](AnsiString& result, S fmt, Variant args) {
     // The formatted text is assigned only after formatting has succeeded, so a bad format string
     // leaves the script's variable as it was.
     TConstArgs a(args);
     result = FormatV(fmt, a.Data(), a.Count(), FS());
   }).signature({{"p0", "string", v}, {"p1", "string", c}, {"p2", "array of const", c}});
  u.routine("FormatBuf",
            [](Variant& buffer, Cardinal bufLen, Variant fmt, Cardinal fmtLen, Variant args) {
              // Scripts have no raw buffer to fill, so the text is built in a local string which
              // then replaces the whole variable. The returned number comes from the formatter,
              // which is given both lengths. The empty type names in the signature mark the two
              // untyped parameters.
              TConstArgs a(args);
              AnsiString out;
              const Cardinal n = FormatBufV(out, bufLen, marshal::TextOf(fmt), fmtLen, a.Data(), a.Count(), FS());
              buffer = Variant(out);
              return n;
            })
      .signature({{"p0", "", v}, {"p1", "Cardinal"}, {"p2", "", c}, {"p3", "Cardinal"}, {"p4", "array of const", c}},
                 "Cardinal");
  u.routine("WideFormat", [](W fmt, Variant args) {
     TConstArgs a(args);
     return WideFormatV(fmt, a.Data(), a.Count(), FS());
   }).signature({{"p0", "WideString", c}, {"p1", "array of const", c}}, "WideString");
  u.routine("WideFmtStr", [](WideString& result, W fmt, Variant args) {
     TConstArgs a(args);
     result = WideFormatV(fmt, a.Data(), a.Count(), FS());
   }).signature({{"p0", "WideString", v}, {"p1", "WideString", c}, {"p2", "array of const", c}});
  u.routine("WideFormatBuf",
            [](Variant& buffer, Cardinal bufLen, Variant fmt, Cardinal fmtLen, Variant args) {
              TConstArgs a(args);
              WideString out;
              // Same steps as FormatBuf, but the format is read as wide text and the variable
              // receives a WideString.
              const Cardinal n = WideFormatBufV(out, bufLen, marshal::WideOf(fmt), fmtLen, a.Data(), a.Count(), FS());
              buffer = Variant(out);
              return n;
            })
      .signature({{"p0", "", v}, {"p1", "Cardinal"}, {"p2", "", c}, {"p3", "Cardinal"}, {"p4", "array of const", c}},
                 "Cardinal");

  // Floats and currency.
  u.routine("FloatToStr", [](Extended x) { return FloatToStr(x, FS()); }, {"p0"});
  u.routine("CurrToStr", [](Currency x) { return CurrToStr(x, FS()); }, {"p0"});
  u.routine("FloatToCurr", &FloatToCurr, {"p0"});
  u.routine("TryFloatToCurr", &TryFloatToCurr, {"p0", "p1"});
  u.routine("FloatToStrF", [](Extended x, TFloatFormat f, Integer precision, Integer digits) {
     return FloatToStrF(x, f, precision, digits, FS());
   }).names({"p0", "p1", "p2", "p3"});
  u.routine("CurrToStrF", [](Currency x, TFloatFormat f, Integer digits) { return CurrToStrF(x, f, digits, FS()); },
            {"p0", "p1", "p2"});
  u.routine("FormatFloat", [](S fmt, Extended x) { return FormatFloat(fmt, x, FS()); }, {"p0", "p1"});
  u.routine("FormatCurr", [](S fmt, Currency x) { return FormatCurr(fmt, x, FS()); }, {"p0", "p1"});
  u.routine("StrToFloat", [](S s) { return StrToFloat(s, FS()); }, {"p0"});
  u.routine("StrToFloatDef", [](S s, Extended def) { return StrToFloatDef(s, def, FS()); }, {"p0", "p1"});
  u.routine("TryStrToFloat", [](S s, Extended& x) { return TryStrToFloat(s, x, FS()); }, {"p0", "p1"});
  u.routine("StrToCurr", [](S s) { return StrToCurr(s, FS()); }, {"p0"});
  u.routine("StrToCurrDef", [](S s, Currency def) {
     // The Try form reports bad text by its result instead of raising. x is read only after
     // success, so it needs no starting value. The date and time variants ending in Def work
     // alike.
     Currency x;
     return TryStrToCurr(s, x, FS()) ? x : def;
   }).names({"p0", "p1"});
  u.routine("TryStrToCurr", [](S s, Currency& x) { return TryStrToCurr(s, x, FS()); }, {"p0", "p1"});
  u.routine("FloatToDecimal", [](Variant rec, Variant value, Integer kind, Integer precision, Integer decimals) {
     // Source and destination are both reached as raw bytes. A nil record on either side ends the
     // call before anything is written.
     auto* r = static_cast<TFloatRec*>(PlainRecordData(rec, sizeof(TFloatRec)));
     if (!r) return;
     const bool currency = kind == 1;  // fvCurrency
     // The kind decides how the source is read: 1 means an eight-byte scaled integer, anything
     // else the ten bytes of an Extended. A script can pass an Int64Rec for the first, since its
     // two halves make up the eight bytes.
     const void* src = PlainRecordData(value, currency ? sizeof(Int64) : 10);
     if (!src) return;
     if (currency) {
       // Currency is stored as an integer count of ten-thousandths, so 12.5 lies in memory as
       // 125000. FromScaled takes that number as it is; a normal conversion would multiply it
       // again. The precision argument plays no part in this branch.
       Int64 scaled;
       std::memcpy(&scaled, src, sizeof scaled);
       FloatToDecimal(*r, Currency::FromScaled(scaled), decimals);
     } else {
       // A long double usually takes up more than ten bytes in memory. Starting from 0 gives the
       // bytes that the copy does not reach a defined value.
       long double x = 0;
       std::memcpy(&x, src, 10);  // the ten bytes of an Extended
       FloatToDecimal(*r, Extended(x), precision, decimals);
     }
   }).signature({{"p0", "TFloatRec", v}, {"p1", "", c}, {"p2", "TFloatValue"}, {"p3", "Integer"}, {"p4", "Integer"}});

  // Dates and times.
  u.routine("DateTimeToTimeStamp", &DateTimeToTimeStamp, {"p0"});
  u.routine("TimeStampToDateTime", &TimeStampToDateTime, {"p0"});
  u.routine("MSecsToTimeStamp", &MSecsToTimeStamp, {"p0"});
  u.routine("TimeStampToMSecs", [](const TTimeStamp& ts) { return TimeStampToMSecs(ts); }, {"p0"});
  u.routine("EncodeDate", &EncodeDate, {"p0", "p1", "p2"});
  u.routine("EncodeTime", &EncodeTime, {"p0", "p1", "p2", "p3"});
  u.routine("TryEncodeDate", &TryEncodeDate, {"p0", "p1", "p2", "p3"});
  u.routine("TryEncodeTime", &TryEncodeTime, {"p0", "p1", "p2", "p3", "p4"});
  u.routine("DecodeDate", &DecodeDate, {"p0", "p1", "p2", "p3"});
  u.routine("DecodeDateFully", &DecodeDateFully, {"p0", "p1", "p2", "p3", "p4"});
  u.routine("DecodeTime", &DecodeTime, {"p0", "p1", "p2", "p3", "p4"});
  u.routine("DateTimeToSystemTime", [](TDateTime dt, Variant rec) {
     // The conversion goes into a local first, so if it raises, the script's record is unchanged.
     // With a nil record the date is not converted at all.
     if (void* p = PlainRecordData(rec, sizeof(TSystemTime))) {
       TSystemTime st;
       DateTimeToSystemTime(dt, st);
       std::memcpy(p, &st, sizeof st);
     }
   }).signature({{"p0", "TDateTime"}, {"p1", "TSystemTime", v}});
  u.routine("SystemTimeToDateTime", [](Variant rec) {
     const void* p = PlainRecordData(rec, sizeof(TSystemTime));
     // A nil record gives the zero date and no error.
     if (!p) return TDateTime(0);
     TSystemTime st;
     std::memcpy(&st, p, sizeof st);
     return SystemTimeToDateTime(st);
   }).signature({{"p0", "TSystemTime", c}}, "TDateTime");
  u.routine("DayOfWeek", &DayOfWeek, {"p0"});
  u.routine("Date", &Date);
  u.routine("Time", &Time);
  // A second name for the same function; both return the current time of day.
  u.routine("GetTime", &Time);
  u.routine("Now", &Now);
  u.routine("CurrentYear", &CurrentYear);
  CountRange(u.routine("IncMonth", Defaulted(1, 2,
                                             [](Integer n, auto a, Variant& r) {
                                               // The month count defaults to 1. The date is read as
                                               // a double, the number of days that a TDateTime is.
                                               r = Variant(IncMonth(Value<double>::From(a(0)),
                                                                    n > 1 ? marshal::IntOf(a(1)) : 1));
                                             }))
                 .signature({{"p0", "TDateTime", c}, {"p1", "Integer"}}, "TDateTime"),
             1, 2);
  // The C++ function returns the combined value, while the script's routine changes its first
  // argument, so the result is written back to it.
  u.routine("ReplaceTime", [](TDateTime& dt, TDateTime t) { dt = ReplaceTime(dt, t); }, {"p0", "p1"});
  u.routine("ReplaceDate", [](TDateTime& dt, TDateTime d) { dt = ReplaceDate(dt, d); }, {"p0", "p1"});
  u.routine("IsLeapYear", &IsLeapYear, {"p0"});
  u.routine("DateToStr", [](TDateTime dt) { return DateToStr(dt, FS()); }, {"p0"});
  u.routine("TimeToStr", [](TDateTime dt) { return TimeToStr(dt, FS()); }, {"p0"});
  u.routine("DateTimeToStr", [](TDateTime dt) { return DateTimeToStr(dt, FS()); }, {"p0"});
  u.routine("StrToDate", [](S s) { return StrToDate(s, FS()); }, {"p0"});
  u.routine("StrToDateDef", [](S s, TDateTime def) {
     TDateTime dt;
     return TryStrToDate(s, dt, FS()) ? dt : def;
   }).names({"p0", "p1"});
  u.routine("TryStrToDate", [](S s, TDateTime& dt) { return TryStrToDate(s, dt, FS()); }, {"p0", "p1"});
  u.routine("StrToTime", [](S s) { return StrToTime(s, FS()); }, {"p0"});
  u.routine("StrToTimeDef", [](S s, TDateTime def) {
     TDateTime dt;
     return TryStrToTime(s, dt, FS()) ? dt : def;
   }).names({"p0", "p1"});
  u.routine("TryStrToTime", [](S s, TDateTime& dt) { return TryStrToTime(s, dt, FS()); }, {"p0", "p1"});
  u.routine("StrToDateTime", [](S s) { return StrToDateTime(s, FS()); }, {"p0"});
  u.routine("StrToDateTimeDef", [](S s, TDateTime def) {
     TDateTime dt;
     return TryStrToDateTime(s, dt, FS()) ? dt : def;
   }).names({"p0", "p1"});
  u.routine("TryStrToDateTime", [](S s, TDateTime& dt) { return TryStrToDateTime(s, dt, FS()); }, {"p0", "p1"});
  u.routine("FormatDateTime", [](S fmt, TDateTime dt) { return FormatDateTime(fmt, dt, FS()); }, {"p0", "p1"});
  u.routine("DateTimeToString", [](AnsiString& r, S fmt, TDateTime dt) { r = FormatDateTime(fmt, dt, FS()); },
            {"p0", "p1", "p2"});
  u.routine("FloatToDateTime", [](Extended x) { return FloatToDateTime(x); }, {"p0"});
  u.routine("TryFloatToDateTime", &TryFloatToDateTime, {"p0", "p1"});

  // Locales and the system.
  u.routine("SysErrorMessage", [](Integer code) { return SysErrorMessage(Cardinal(code)); }, {"p0"});
  u.routine("GetLocaleStr", &GetLocaleStr, {"p0", "p1", "p2"});
  u.routine("GetLocaleChar", [](Integer locale, Integer type, S def) {
     // The Char result goes back as a string of length 1, to match the declared type.
     return AnsiString(1, GetLocaleChar(locale, type, FirstChar(def)));
   }).signature({{"p0", "Integer"}, {"p1", "Integer"}, {"p2", "Char"}}, "Char");
  u.routine("GetFormatSettings", &GetFormatSettings);
  u.routine("GetLocaleFormatSettings", &GetLocaleFormatSettings, {"p0", "p1"});
  u.routine("Sleep", &Sleep, {"p0"}).conv(ccStdcall);
  u.routine("GetModuleName", &GetModuleNameOf, {"p0"});
  u.routine("ShowException", &ShowException, {"p0", "p1"});
  u.routine("Abort", &Abort);
  u.routine("OutOfMemoryError", &OutOfMemoryError);
  u.routine("Beep", &Beep);
  u.routine("ByteType", [](S s, Integer i) {
     return Byte(ByteType(s, i));
   }).signature({{"p0", "string", c}, {"p1", "Integer"}}, "TMbcsByteType");
  u.routine("ByteToCharLen", &ByteToCharLen, {"p0", "p1"});
  u.routine("CharToByteLen", &CharToByteLen, {"p0", "p1"});
  u.routine("ByteToCharIndex", &ByteToCharIndex, {"p0", "p1"});
  u.routine("CharToByteIndex", &CharToByteIndex, {"p0", "p1"});
  u.routine("CharLength", &CharLength, {"p0", "p1"});
  u.routine("NextCharIndex", &NextCharIndex, {"p0", "p1"});
  u.routine("IsPathDelimiter", &IsPathDelimiter, {"p0", "p1"});
  u.routine("IsDelimiter", &IsDelimiter, {"p0", "p1", "p2"});
  u.routine("IncludeTrailingPathDelimiter", &IncludeTrailingPathDelimiter, {"p0"});
  u.routine("IncludeTrailingBackslash", &IncludeTrailingBackslash, {"p0"});
  u.routine("ExcludeTrailingPathDelimiter", &ExcludeTrailingPathDelimiter, {"p0"});
  u.routine("ExcludeTrailingBackslash", &ExcludeTrailingBackslash, {"p0"});
  u.routine("LastDelimiter", &LastDelimiter, {"p0", "p1"});
  u.routine("AnsiCompareFileName", &AnsiCompareFileName, {"p0", "p1"});
  u.routine("SameFileName", &SameFileName, {"p0", "p1"});
  u.routine("AnsiLowerCaseFileName", &AnsiLowerCaseFileName, {"p0"});
  u.routine("AnsiUpperCaseFileName", &AnsiUpperCaseFileName, {"p0"});
  u.routine("AnsiPos", &AnsiPos, {"p0", "p1"});
  u.routine("StringReplace", [](S s, S from, S to, Integer flags) {
     // The set arrives as an integer with one bit for each member. rfReplaceAll is ordinal 0 and
     // gives bit value 1, rfIgnoreCase is ordinal 1 and gives 2, so both together are 3. The mask
     // drops other bits: 7 is taken as 3.
     return StringReplace(s, from, to, TReplaceFlags(Cardinal(flags) & 3u));
   }).signature({{"p0", "string", c}, {"p1", "string", c}, {"p2", "string", c}, {"p3", "TReplaceFlags"}}, "string");
  u.routine("WrapText", [](S line, S breakStr, Variant chars, Integer maxCol) {
     // The set of break characters may come as a text or as an array. FindCmdLineSwitch accepts
     // both forms too, which is why SwitchChars can be a plain string.
     return WrapText(line, breakStr, CharSetOf(chars), maxCol);
   }).signature({{"p0", "string", c}, {"p1", "string", c}, {"p2", "TSysCharSet", c}, {"p3", "Integer"}}, "string");
  u.routine("FindCmdLineSwitch", [](S sw, Variant chars, bool ignoreCase) {
     return FindCmdLineSwitch(sw, CharSetOf(chars), ignoreCase);
   }).signature({{"p0", "string", c}, {"p1", "TSysCharSet", c}, {"p2", "Boolean"}}, "Boolean");
  // Declared as an untyped var parameter, so that a variable of whatever class can be passed and
  // set to nil.
  u.routine("FreeAndNil", &FreeAndNilOf).signature({{"p0", "", v}});
  u.routine("CreateGUID", [](TGUID& g) { return CreateGUID(g); }, {"p0"});
  u.routine("StringToGUID", &StringToGUID, {"p0"});
  u.routine("GUIDToString", &GUIDToString, {"p0"});
  u.routine("IsEqualGUID", &IsEqualGUID, {"p0", "p1"}).conv(ccStdcall);
  u.routine("LoadPackage", [](S name) {
     // Loading a package needs the library right, not the file right. The check is given the whole
     // call as text, package name included.
     terrova::CheckLibraryRight("LoadPackage(\"" + name + "\")");
     return LoadPackage(name);
   }).names({"p0"});
  u.routine("UnloadPackage", &UnloadPackage, {"p0"});
  u.routine("InitializePackage", &InitializePackage, {"p0"});
  u.routine("FinalizePackage", &FinalizePackage, {"p0"});
  // The error code is fetched when the script calls the routine, and has to be read before another
  // system call can replace it.
  u.routine("RaiseLastOSError", [] { RaiseLastOSError(GetLastError()); });
  u.routine("RaiseLastWin32Error", [] { RaiseLastOSError(GetLastError()); });
  u.routine("Win32Check", [](bool ok) {
     // Gives back its argument on success, so a script can use it inside a larger expression.
     if (!ok) RaiseLastOSError(GetLastError());
     return ok;
   }).signature({{"p0", "BOOL"}}, "BOOL");
  u.routine("CallTerminateProcs", &CallTerminateProcs);
  CountRange(u.routine("SafeLoadLibrary",
                       Defaulted(1, 2,
                                 [](Integer n, auto a, Variant& r) {
                                   if (n > 1) (void)a(1).AsInt64();  // the error mode: no message boxes here either way
                                   r = LoadLibraryOf(marshal::TextOf(a(0)));
                                 }))
                 .signature({{"p0", "string", c}, {"p1", "Cardinal"}}, "Cardinal"),
             1, 2);

  // Classes and their members.
  {
    auto e = u.cls<Exception>();  // the constructors build the class they are called on
    // The type lists repeat the positions that the makers read: for CreateFmtHelp the text is 0,
    // the array 1 and the help context 2.
    ExceptionCtorOf<&MakeCreate, AnsiString>("Create");
    ExceptionCtorOf<&MakeFmt, AnsiString, TArrayOfConst>("CreateFmt");
    ExceptionCtorOf<&MakeRes, Integer>("CreateRes");
    ExceptionCtorOf<&MakeResFmt, Integer, TArrayOfConst>("CreateResFmt");
    ExceptionCtorOf<&MakeHelp, AnsiString, Integer>("CreateHelp");
    ExceptionCtorOf<&MakeFmtHelp, AnsiString, TArrayOfConst, Integer>("CreateFmtHelp");
    ExceptionCtorOf<&MakeResHelp, Integer, Integer>("CreateResHelp");
    // The member is named twice, once for reading and once for writing. A property that names it
    // once, such as Count of TLanguages below, has no writer.
    e.prop<&Exception::HelpContext, &Exception::HelpContext>("HelpContext");
    e.prop<&Exception::Message, &Exception::Message>("Message");
  }
  {
    auto l = u.cls<TLanguages>();
    l.ctor<>("Create");
    l.method<&TLanguages::IndexOf>("IndexOf", {"p0"});
    l.prop<&TLanguages::Count>("Count");
    l.indexed<&TLanguages::Name>("Name", {"p0"});
    l.indexed<&TLanguages::NameFromLocaleID>("NameFromLocaleID", {"p0"});
    l.indexed<&TLanguages::NameFromLCID>("NameFromLCID", {"p0"});
    l.indexed<&TLanguages::ID>("ID", {"p0"});
    l.indexed<&TLanguages::LocaleID>("LocaleID", {"p0"});
    l.indexed<&TLanguages::Ext>("Ext", {"p0"});
  }
  {
    auto m = u.cls<TMultiReadExclusiveWriteSynchronizer>();
    m.ctor<>("Create");
    QB_METHOD(m, BeginRead);
    QB_METHOD(m, EndRead);
    QB_METHOD(m, BeginWrite);
    QB_METHOD(m, EndWrite);
    m.prop<&TMultiReadExclusiveWriteSynchronizer::RevisionLevel>("RevisionLevel");
  }
  {
    auto s = u.cls<TSimpleRWSync>();
    s.ctor<>("Create");
    QB_METHOD(s, BeginRead);
    QB_METHOD(s, EndRead);
    QB_METHOD(s, BeginWrite);
    QB_METHOD(s, EndWrite);
  }
  // The exception classes listed here get no constructors of their own. A script that calls Create
  // on one of them reaches the constructor registered on Exception, which builds the class it was
  // called on.
  u.classes({EAbort::StaticClass(),
             EAbstractError::StaticClass(),
             EAccessViolation::StaticClass(),
             EAssertionFailed::StaticClass(),
             EControlC::StaticClass(),
             EConvertError::StaticClass(),
             EDivByZero::StaticClass(),
             EExternal::StaticClass(),
             EExternalException::StaticClass(),
             EHeapException::StaticClass(),
             EInOutError::StaticClass(),
             EIntError::StaticClass(),
             EIntfCastError::StaticClass(),
             EIntOverflow::StaticClass(),
             EInvalidCast::StaticClass(),
             EInvalidContainer::StaticClass(),
             EInvalidInsert::StaticClass(),
             EInvalidOp::StaticClass(),
             EInvalidPointer::StaticClass(),
             EMathError::StaticClass(),
             EOSError::StaticClass(),
             EOutOfMemory::StaticClass(),
             EOverflow::StaticClass(),
             EPackageError::StaticClass(),
             EPrivilege::StaticClass(),
             EPropReadOnly::StaticClass(),
             EPropWriteOnly::StaticClass(),
             ERangeError::StaticClass(),
             ESafecallException::StaticClass(),
             EStackOverflow::StaticClass(),
             EUnderflow::StaticClass(),
             EVariantError::StaticClass(),
             EWin32Error::StaticClass(),
             Exception::StaticClass(),
             EZeroDivide::StaticClass(),
             TLanguages::StaticClass(),
             TMultiReadExclusiveWriteSynchronizer::StaticClass(),
             TSimpleRWSync::StaticClass(),
             TThreadLocalCounter::StaticClass(),
             TMultiReadExclusiveWriteSynchronizer::StaticClass()});

  // Constants.
  OrdinalConsts({{"fmOpenRead", fmOpenRead},
                 {"fmOpenWrite", fmOpenWrite},
                 {"fmOpenReadWrite", fmOpenReadWrite},
                 {"fmShareCompat", fmShareCompat},
                 {"fmShareExclusive", fmShareExclusive},
                 {"fmShareDenyWrite", fmShareDenyWrite},
                 {"fmShareDenyRead", fmShareDenyRead},
                 {"fmShareDenyNone", fmShareDenyNone},
                 {"faReadOnly", faReadOnly},
                 {"faHidden", faHidden},
                 {"faSysFile", faSysFile},
                 {"faVolumeID", faVolumeID},
                 {"faDirectory", faDirectory},
                 {"faArchive", faArchive},
                 {"faSymLink", faSymLink},
                 {"faAnyFile", faAnyFile},
                 {"HoursPerDay", HoursPerDay},
                 {"MinsPerHour", 60},
                 {"SecsPerMin", 60},
                 {"MSecsPerSec", 1000},
                 {"MinsPerDay", MinsPerDay},
                 {"SecsPerDay", SecsPerDay},
                 {"MSecsPerDay", MSecsPerDay},
                 {"DateDelta", DateDelta},
                 {"UnixDateDelta", 25569},
                 {"fvExtended", 0},
                 {"fvCurrency", 1},
                 {"ffGeneral", ffGeneral},
                 {"ffExponent", ffExponent},
                 {"ffFixed", ffFixed},
                 {"ffNumber", ffNumber},
                 {"ffCurrency", ffCurrency},
                 {"mbSingleByte", mbSingleByte},
                 {"mbLeadByte", mbLeadByte},
                 {"mbTrailByte", mbTrailByte},
                 {"loInvariantLocale", 0},
                 {"loUserLocale", 1},
                 {"MaxEraCount", 7}});
  // Character constants are one-character strings, the same form in which the Char parameters and
  // settings exchange their values.
  u.consts({{"PathDelim", Variant(AnsiString(1, PathDelim))},
            {"DriveDelim", Variant(AnsiString(1, DriveDelim))},
            {"PathSep", Variant(AnsiString(1, PathSep))},
            {"DefaultFalseBoolStr", Variant(AnsiString("False"))}});
  OrdinalConsts({{"mkNone", mkNone},
                 {"mkExactMatch", mkExactMatch},
                 {"mkSingleMatch", mkSingleMatch},
                 {"mkAmbiguous", mkAmbiguous}});
  // The lower limit is one step above the smallest Int64, so that the range is symmetric and
  // negating MinCurrency gives exactly MaxCurrency. The two dates are day numbers for the start of
  // the year 100 and the last moments of 9999; FromDate gives them the date type instead of a
  // plain double.
  u.consts({{"MinCurrency", Variant(Currency::FromScaled(INT64_MIN + 1))},
            {"MaxCurrency", Variant(Currency::FromScaled(INT64_MAX))},
            {"MinDateTime", Variant::FromDate(-657434.0)},
            {"MaxDateTime", Variant::FromDate(2958465.99999)}});
  // These are ordinals within the set and not bit masks; the set that StringReplace receives has
  // the bits 1 and 2 for them.
  OrdinalConsts({{"rfReplaceAll", 0}, {"rfIgnoreCase", 1}});
  // The set of the two switch characters, in the form the routines that take a set read.
  u.consts({{"SwitchChars", Variant(AnsiString("-/"))}});
  // The masks select a group of bits that is then compared with the group's values: flags of
  // 0x40000001 with pfModuleTypeMask leave 0x40000000, which is pfPackageModule. ufWeakPackageUnit
  // (0x06) is ufPackageUnit and ufWeakUnit together. The nt names are plain ordinals.
  OrdinalConsts({{"pfNeverBuild", 0x1},
                 {"pfDesignOnly", 0x2},
                 {"pfRunOnly", 0x4},
                 {"pfIgnoreDupUnits", 0x8},
                 {"pfModuleTypeMask", 0xC0000000},
                 {"pfExeModule", 0x0},
                 {"pfPackageModule", 0x40000000},
                 {"pfProducerMask", 0x0C000000},
                 {"pfV3Produced", 0x0},
                 {"pfProducerUndefined", 0x04000000},
                 {"pfCppProduced", 0x08000000},
                 {"pfPascalProduced", 0x0C000000},
                 {"pfLibraryModule", 0x80000000},
                 {"pfConsumerMask", 0x00F00000},
                 {"pfConsumerCompat", 0x0},
                 {"pfConsumerPascal", 0x00100000},
                 {"pfConsumerCpp", 0x00200000},
                 {"ufMainUnit", 0x01},
                 {"ufPackageUnit", 0x02},
                 {"ufWeakUnit", 0x04},
                 {"ufOrgWeakUnit", 0x08},
                 {"ufImplicitUnit", 0x10},
                 {"ufWeakPackageUnit", 0x06},
                 {"ntContainsUnit", 0},
                 {"ntRequiresPackage", 1},
                 {"ntDcpBpiName", 2}});

  // Variables.
  u.var<&EmptyStr>("EmptyStr");
  // Reading the variable creates the block if nothing has yet, so NullStr and the result of NewStr
  // for an empty text are the same handle, whichever comes first.
  Var(
      "NullStr", "PString", [](void*, Variant& r) { r = Variant(NullBlock(gNullStr, 1)); },
      [](void*, const Variant& v) { gNullStr = marshal::IntOf(v); });
  u.var<&EmptyWideStr>("EmptyWideStr");
  // Two bytes, since the terminator of a wide string is one 16-bit character.
  Var(
      "NullWideStr", "PWideString", [](void*, Variant& r) { r = Variant(NullBlock(gNullWideStr, 2)); },
      [](void*, const Variant& v) { gNullWideStr = marshal::IntOf(v); });
  u.var<&Win32Platform>("Win32Platform");
  u.var<&Win32MajorVersion>("Win32MajorVersion");
  u.var<&Win32MinorVersion>("Win32MinorVersion");
  u.var<&Win32BuildNumber>("Win32BuildNumber");
  u.var<&Win32CSDVersion>("Win32CSDVersion");
  // These variables are views of the fields of one settings record and keep no value of their own.
  // What a script writes here is what the conversion routines above read at their next call.
  SettingsVar<&TFormatSettings::CurrencyString>("CurrencyString");
  SettingsVar<&TFormatSettings::CurrencyFormat>("CurrencyFormat");
  SettingsVar<&TFormatSettings::NegCurrFormat>("NegCurrFormat");
  SettingsVar<&TFormatSettings::ThousandSeparator>("ThousandSeparator");
  SettingsVar<&TFormatSettings::DecimalSeparator>("DecimalSeparator");
  SettingsVar<&TFormatSettings::CurrencyDecimals>("CurrencyDecimals");
  SettingsVar<&TFormatSettings::DateSeparator>("DateSeparator");
  SettingsVar<&TFormatSettings::ShortDateFormat>("ShortDateFormat");
  SettingsVar<&TFormatSettings::LongDateFormat>("LongDateFormat");
  SettingsVar<&TFormatSettings::TimeSeparator>("TimeSeparator");
  SettingsVar<&TFormatSettings::TimeAMString>("TimeAMString");
  SettingsVar<&TFormatSettings::TimePMString>("TimePMString");
  SettingsVar<&TFormatSettings::ShortTimeFormat>("ShortTimeFormat");
  SettingsVar<&TFormatSettings::LongTimeFormat>("LongTimeFormat");
  // There is no setter, so the variable cannot be assigned. Reading it gives the script a wrapper
  // with its own copy; changing a field of that copy does not change the system locale.
  Var(
      "SysLocale", "TSysLocale", [](void*, Variant& r) { r = Value<TSysLocale>::To(SysLocale()); }, nullptr);
  SettingsVar<&TFormatSettings::TwoDigitYearCenturyWindow>("TwoDigitYearCenturyWindow");
  SettingsVar<&TFormatSettings::ListSeparator>("ListSeparator");
  u.var<&HexDisplayPrefix>("HexDisplayPrefix");
}
