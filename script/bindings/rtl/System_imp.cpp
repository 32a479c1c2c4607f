/*
 * Registers with the script engine the routines, TObject members, constants and variables that
 * scripts see as the System unit. The small functions ahead of the unit body adapt program code to
 * the shapes the registration calls take: a function over a class becomes a class method, a plain
 * number becomes a Variant of fitting width, and a getter and setter pair becomes a variable.
 * Random, Randomize and the RandSeed variable share one piece of state, the seed kept in
 * terrova::pascal, so a script that sets RandSeed also sets where Random goes on from. Most
 * constants come from tables, where either a written value or the position in the list is what the
 * script gets.
 */
#include <cmath>
#include <ctime>

#include "ComBase.h"
#include "ImportUnit.h"
#include "QuillPascal.h"
#include "RtlImports.h"
#include "SysUtils.h"
#include "SysUtilsOS.h"
#include "SystemState.h"
#include "TypInfo.h"

namespace {
using terrova::marshal::Value;

// An integer constant as the narrowest integer Variant that holds it.
Variant Ordinal(Int64 v) {
  // The tests run from narrow to wide and the first match decides the type, so their order must
  // stay. A non-negative value takes the unsigned type: 0x11 becomes a Byte and 0x100 a Word,
  // while -76 becomes a ShortInt.
  if (v >= 0 && v <= 0xFF) return Variant(Byte(v));
  if (v >= -0x80 && v < 0) return Variant(ShortInt(v));
  if (v >= 0 && v <= 0xFFFF) return Variant(Word(v));
  if (v >= -0x8000 && v < 0) return Variant(SmallInt(v));
  // Reached only by values outside -0x8000 to 0xFFFF. The cast keeps 32 bits, so a table value
  // must fit an Integer.
  return Variant(Integer(v));
}

// A class method: F(the class called on, arguments...); on an instance, the
// instance's own class.
template <auto F>
void ClassCall(const TMethodInfo& m, TObject* self, TClass cls, Integer argc, Variant* args, Variant& result) {
  using S = typename bind::detail::DropFirst<decltype(F)>::Type;
  // S is the signature of F without its leading class parameter, so the script's arguments are
  // matched against the remaining parameters only.
  bind::detail::Naming(m, [&] {
    // An instance wins over cls and gives its run-time class, so a call through a TObject variable
    // reports the descendant. With neither an instance nor a class, TObject itself is used.
    const TClass k = self ? self->ClassType() : cls ? cls : TObject::StaticClass();
    // The chosen class is bound into the lambda as the first argument of F. For ClassNameIs the
    // caller therefore unpacks one script argument although F takes two.
    bind::detail::CallerOf<S>::Run(
        m, [k](auto&&... a) -> decltype(auto) { return F(k, std::forward<decltype(a)>(a)...); }, argc, args, result);
  });
}
// The same member on an instance: the form methodOf registers.
template <class F> struct OnInstance;
// Matches a function pointer and splits off its TClass parameter, which leaves A as the parameters
// a script passes.
template <class R, class... A> struct OnInstance<R (*)(TClass, A...)> {
  template <auto F> static R Call(TObject* o, A... a) { return F(o->ClassType(), a...); }
};
// Registers F in two steps: methodOf builds the entry from the instance form, then the entry is
// turned into a class method. F must take a TClass first, or OnInstance has no matching
// specialization.
template <auto F, class C> void ClassMember(C& c, const char* name, std::initializer_list<const char*> names = {}) {
  TMethodInfo* m = c.template methodOf<&OnInstance<decltype(F)>::template Call<F>>(name, names).info();
  m->Kind = mbClassMethod;
  // Replaces the call made for an instance with one that also accepts a bare class. Kind and Call
  // belong together: ClassCall is what handles a missing instance.
  m->Call = &ClassCall<F>;
}

AnsiString ClassNameOf(TClass k) { return k->Name; }
// Compares with this class's own name only, ignoring case; the names of ancestors do not match.
bool ClassNameIsOf(TClass k, AnsiString name) { return SameText(k->Name, name); }
Integer InstanceSizeOf(TClass k) { return Integer(k->InstanceSize); }

// Random and Randomize step the generator the language's own Random uses.
Integer RandomOf(Integer range) {
  // The seed is advanced and stored first, and the result is drawn from the new seed. Without the
  // store, each call would start again from the same seed.
  const Cardinal s = NextRandSeed(terrova::pascal::RandomSeed());
  terrova::pascal::SetRandomSeed(s);
  return RandomFromSeed(s, range);
}
// The clock's seconds are mixed with the tick count, so two calls within one second can still give
// different seeds. Both are cut to 32 bits, the width of the seed.
void RandomizeOf() { terrova::pascal::SetRandomSeed(Cardinal(std::time(nullptr)) ^ Cardinal(GetTickCount64())); }

// Changes ASCII letters only: 'c' lies 2 past 'a' and becomes 'A' + 2, 'C'. Any other byte,
// accented letters included, comes back as it was.
char UpCaseOf(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// For variables whose reading or writing needs a conversion or a function call. The type is given
// as text because it is the script's type, which the C++ accessors do not show.
TVarInfo* Var(const char* name, const char* type, TVarGetter get, TVarSetter set) {
  auto* v = new TVarInfo();
  v->Name = name;
  v->TypeName = type;
  v->Getter = get;
  v->Setter = set;
  return RegisterVar(v);
}
}  // namespace

TR_IMPORT_UNIT(System_imp) {
  // Routines.
  u.routine("SetInOutRes", &SetInOutRes, {"p0"});
  u.routine("IOResult", &IOResult);
  u.routine("ParamCount", &ParamCount);
  u.routine("ParamStr", &ParamStr, {"p0"});
  // The signature is spelled out so that the parameter and the result are declared to scripts as
  // Char.
  u.routine("UpCase", &UpCaseOf, {"p0"}).signature({{"p0", "Char"}}, "Char");
  u.routine("Randomize", &RandomizeOf);
  u.routine("Random", &RandomOf, {"p0"});
  u.routine("Set8087CW", &Set8087CW, {"p0"});
  u.routine("Get8087CW", &Get8087CW);
  // The unary plus turns each lambda into a plain function pointer; without it the pairs would
  // differ in type and could not share one list. Int cuts toward zero and Frac keeps the sign:
  // -2.75 gives -2 and -0.75.
  for (auto [name, fn] : {std::pair{"Int", +[](long double x) { return std::trunc(x); }},
                          std::pair{"Frac", +[](long double x) { return x - std::trunc(x); }},
                          std::pair{"Exp", +[](long double x) { return std::exp(x); }},
                          std::pair{"Cos", +[](long double x) { return std::cos(x); }},
                          std::pair{"Sin", +[](long double x) { return std::sin(x); }},
                          std::pair{"Ln", +[](long double x) { return std::log(x); }},
                          std::pair{"ArcTan", +[](long double x) { return std::atan(x); }},
                          std::pair{"Sqrt", +[](long double x) { return std::sqrt(x); }}})
    u.routine(name, fn, {"p0"});
  // The template arguments pick the form of Pos that takes two strings.
  u.routine("Pos", bind::overload<const AnsiString&, const AnsiString&>(&Pos), {"p0", "p1"});
  u.routine("StringOfChar", &StringOfChar, {"p0", "p1"});
  // Takes the code as a Byte, the type the re... constants below are registered with, and casts
  // it. Error(reDivByZero) arrives as 3.
  u.routine("Error", [](Byte code) { Error(TRuntimeError(code)); }).signature({{"p0", "TRuntimeError"}});
  u.routine("GetLastError", &GetLastError).conv(3);
  u.routine("SetLastError", &SetLastError, {"p0"}).conv(3);

  // TObject.
  auto c = u.cls<TObject>();
  c.ctor<>("Create");
  c.dtor("Free");  // frees as the destructor does, so that the wrapper is told
  ClassMember<&ClassNameOf>(c, "ClassName");
  // The name list covers the script's arguments only; the class is not counted.
  ClassMember<&ClassNameIsOf>(c, "ClassNameIs", {"p0"});
  ClassMember<&InstanceSizeOf>(c, "InstanceSize");
  QB_METHOD(c, AfterConstruction);
  QB_METHOD(c, BeforeDestruction);
  c.dtor("Destroy");

  // Constants.
  u.consts({{"RTLVersion", Variant(Currency::FromScaled(180000))}});
  // Int64 lets one table type hold negative offsets and unsigned values alike; the Variant's type
  // is chosen later, by Ordinal.
  struct TOrdinalConst {
    const char* Name;
    Int64 Value;
  };
  // The values are literal numbers and are not computed from this program's own types or class
  // layout. Different names may share a value, as vtInteger and vmtQueryInterface do with 0.
  static constexpr TOrdinalConst kOrdinals[] = {{"varEmpty", 0x0},
                                                {"varNull", 0x1},
                                                {"varSmallint", 0x2},
                                                {"varInteger", 0x3},
                                                {"varSingle", 0x4},
                                                {"varDouble", 0x5},
                                                {"varCurrency", 0x6},
                                                {"varDate", 0x7},
                                                {"varOleStr", 0x8},
                                                {"varDispatch", 0x9},
                                                {"varError", 0xA},
                                                {"varBoolean", 0xB},
                                                {"varVariant", 0xC},
                                                {"varUnknown", 0xD},
                                                {"varShortInt", 0x10},
                                                {"varByte", 0x11},
                                                {"varWord", 0x12},
                                                {"varLongWord", 0x13},
                                                {"varInt64", 0x14},
                                                {"varStrArg", 0x48},
                                                {"varString", 0x100},
                                                {"varAny", 0x101},
                                                {"varTypeMask", 0xFFF},
                                                {"varArray", 0x2000},
                                                {"varByRef", 0x4000},
                                                {"vtInteger", 0},
                                                {"vtBoolean", 1},
                                                {"vtChar", 2},
                                                {"vtExtended", 3},
                                                {"vtString", 4},
                                                {"vtPointer", 5},
                                                {"vtPChar", 6},
                                                {"vtObject", 7},
                                                {"vtClass", 8},
                                                {"vtWideChar", 9},
                                                {"vtPWideChar", 10},
                                                {"vtAnsiString", 11},
                                                {"vtCurrency", 12},
                                                {"vtVariant", 13},
                                                {"vtInterface", 14},
                                                {"vtWideString", 15},
                                                {"vtInt64", 16},
                                                {"vmtSelfPtr", -76},
                                                {"vmtIntfTable", -72},
                                                {"vmtAutoTable", -68},
                                                {"vmtInitTable", -64},
                                                {"vmtTypeInfo", -60},
                                                {"vmtFieldTable", -56},
                                                {"vmtMethodTable", -52},
                                                {"vmtDynamicTable", -48},
                                                {"vmtClassName", -44},
                                                {"vmtInstanceSize", -40},
                                                {"vmtParent", -36},
                                                {"vmtSafeCallException", -32},
                                                {"vmtAfterConstruction", -28},
                                                {"vmtBeforeDestruction", -24},
                                                {"vmtDispatch", -20},
                                                {"vmtDefaultHandler", -16},
                                                {"vmtNewInstance", -12},
                                                {"vmtFreeInstance", -8},
                                                {"vmtDestroy", -4},
                                                {"vmtQueryInterface", 0},
                                                {"vmtAddRef", 4},
                                                {"vmtRelease", 8},
                                                {"vmtCreateObject", 12},
                                                {"S_OK", 0},
                                                {"S_FALSE", 1}};
  for (const TOrdinalConst& k : kOrdinals) RegisterConst(k.Name, Ordinal(k.Value));
  // The result codes are typed constants of 32 bits.
  u.consts({{"E_NOINTERFACE", Variant(Integer(E_NOINTERFACE))},
            {"E_UNEXPECTED", Variant(Integer(HRESULT(0x8000FFFFu)))},
            {"E_NOTIMPL", Variant(Integer(HRESULT(0x80004001u)))}});
  // The position is the value: opAdd is 0, opCompare 11 and opCmpGE 19. Inserting or reordering a
  // name changes what scripts get for those after it.
  static constexpr const char* kOps[] = {"opAdd",     "opSubtract",  "opMultiply",   "opDivide", "opIntDivide",
                                         "opModulus", "opShiftLeft", "opShiftRight", "opAnd",    "opOr",
                                         "opXor",     "opCompare",   "opNegate",     "opNot",    "opCmpEQ",
                                         "opCmpNE",   "opCmpLT",     "opCmpLE",      "opCmpGT",  "opCmpGE"};
  for (size_t i = 0; i < std::size(kOps); ++i) RegisterConst(kOps[i], Ordinal(Int64(i)));
  // These numbers have gaps, CPUi486 being 3 and CPUPentium 5, so each is written out instead of
  // taken from its position.
  static constexpr TOrdinalConst kMore[] = {
      {"NumSmallBlockTypes", 55}, {"csUnallocated", 0}, {"csAllocated", 1}, {"csReserved", 2}, {"csSysAllocated", 3},
      {"csSysReserved", 4},       {"mba8Byte", 0},      {"mba16Byte", 1},   {"CPUi386", 2},    {"CPUi486", 3},
      {"CPUPentium", 5},          {"tlbsLF", 0},        {"tlbsCRLF", 1}};
  for (const TOrdinalConst& k : kMore) RegisterConst(k.Name, Ordinal(k.Value));
  // Carriage return and line feed on every platform, whatever the host's own line ending is.
  u.consts({{"sLineBreak", Variant(AnsiString("\r\n"))}});
  // 0xD7B0 is 55216, above the SmallInt range but within Word, so the four fm values reach scripts
  // as positive Words and tfCRLF as a Byte.
  static constexpr TOrdinalConst kFiles[] = {
      {"fmClosed", 0xD7B0}, {"fmInput", 0xD7B1}, {"fmOutput", 0xD7B2}, {"fmInOut", 0xD7B3}, {"tfCRLF", 0x1}};
  for (const TOrdinalConst& k : kFiles) RegisterConst(k.Name, Ordinal(k.Value));
  // Numbered by position like the operators, from reNone as 0 to reSafeCallError as 24.
  static constexpr const char* kErrors[] = {
      "reNone",           "reOutOfMemory",     "reInvalidPtr",        "reDivByZero",      "reRangeError",
      "reIntOverflow",    "reInvalidOp",       "reZeroDivide",        "reOverflow",       "reUnderflow",
      "reInvalidCast",    "reAccessViolation", "rePrivInstruction",   "reControlBreak",   "reStackOverflow",
      "reVarTypeCast",    "reVarInvalidOp",    "reVarDispatch",       "reVarArrayCreate", "reVarNotArray",
      "reVarArrayBounds", "reAssertionFailed", "reExternalException", "reIntfCastError",  "reSafeCallError"};
  for (size_t i = 0; i < std::size(kErrors); ++i) RegisterConst(kErrors[i], Ordinal(Int64(i)));

  // Variables.
  Var(
      "CmdLine", "PChar", [](void*, Variant& r) { r = Variant(CmdLine()); },
      [](void*, const Variant& v) { SetCmdLine(Value<AnsiString>::From(v)); });
  // Bound by address, so scripts read and write the program's own variable without accessors.
  u.var<&ExitCode>("ExitCode");
  // The seed is unsigned in the program and signed in scripts, with the same 32 bits: 0xFFFFFFFF
  // reads as -1, and writing -1 restores it.
  Var(
      "RandSeed", "Integer", [](void*, Variant& r) { r = Variant(Integer(terrova::pascal::RandomSeed())); },
      [](void*, const Variant& v) { terrova::pascal::SetRandomSeed(Cardinal(Value<Integer>::From(v))); });
  u.var<&IsConsole>("IsConsole");
  // The low byte of what is written.
  Var(
      "FileMode", "Byte", [](void*, Variant& r) { r = Variant(FileMode); },
      [](void*, const Variant& v) { FileMode = Byte(Cardinal(Value<Integer>::From(v))); });
}
