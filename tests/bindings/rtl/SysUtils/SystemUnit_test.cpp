// What System_imp registers, and its records, memory blocks, class members
// and variables as scripts meet them.
#include <gtest/gtest.h>

#include <sstream>

#include "AggregatedObjects.h"
#include "MemHandles.h"
#include "QuillRegistrationList.h"
#include "SysUtilsTest.h"
#include "SystemRuntime.h"
#include "SystemState.h"

namespace {

using st::gKept;

// The lines of one kind ("routine", "const", "var", "record", "class") of
// the unit's listing, in registration order, as (name, line).
std::vector<std::pair<std::string, std::string>> Listed(const char* kind) {
  // Works on the text that ListScriptRegistrations returns, so a test sees the registrations as
  // they are printed. An unknown kind gives an empty list, not an error.
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream in(ListScriptRegistrations("System_imp"));
  // The blank belongs to the prefix: it makes the kind match as a whole word. Indented member
  // lines start with two blanks and so are skipped too.
  const std::string head = std::string(kind) + " ";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(head, 0) != 0) continue;
    std::string rest = line.substr(head.size());
    // A routine's line has one more word before its name. Stripping it from the copy alone leaves
    // the second element of the pair with the full line, which the signature checks need.
    for (const char* word : {"function ", "procedure "})
      if (rest.rfind(word, 0) == 0) rest = rest.substr(std::strlen(word));
    // The name ends at a blank, a parenthesis or a colon: "GetLastError: Integer  {kind 0
    // stdcall}" gives "GetLastError". Without such a character find_first_of returns npos and the
    // whole rest is the name.
    out.emplace_back(rest.substr(0, rest.find_first_of(" (:")), line);
  }
  return out;
}
// Keeps order and duplicates, so comparing the result with a list checks the order of registration
// and catches a name registered twice.
std::vector<std::string> Names(const std::vector<std::pair<std::string, std::string>>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.first);
  return out;
}
// The member lines listed under a class.
std::vector<std::string> Members(const char* cls) {
  // Depends on the indentation of the listing: a class line starts at the margin and its members
  // follow with two leading blanks, until the next line at the margin.
  std::vector<std::string> out;
  std::istringstream in(ListScriptRegistrations("System_imp"));
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    // Each line at the margin sets the flag anew, so members of the next class are not collected.
    // The name must be followed by a parenthesis or a blank, otherwise a class whose name merely
    // begins with cls would match as well.
    if (line.rfind("  ", 0) != 0)
      inside = line.rfind(std::string("class ") + cls + "(", 0) == 0 ||
               line.rfind(std::string("class ") + cls + " ", 0) == 0;
    else if (inside) out.push_back(line.substr(2));
  }
  return out;
}

// A class whose members of TObject are its own.
struct TCalls {
  // The calls in the order they happened; the tests compare the entire sequence, so an extra or
  // missing call fails as well as a wrong one.
  std::vector<std::string> Names;
  // The first word of the message last passed to the Dispatch override; the DefaultHandler
  // override leaves it alone.
  Word LastMessage = 0;
};
// A global because the overrides are lambdas without captures and the destructor has no other
// place to report to. SetUp empties it, so each test sees only its own calls.
TCalls gCalls;
// Borrowed, not owned: it points to an object on a test's stack while that test runs and is null
// otherwise. The script routine Contained returns it.
TContainedObject* gContained = nullptr;
// Its members are replaced in two ways: the destructor and the two construction hooks are ordinary
// C++ virtuals, while the other five are functions attached to the class by SetUpTestSuite. Both
// kinds log to gCalls, so one sequence shows how they interleave.
class TOverrider : public TObject {
  TR_CLASS(TOverrider, TObject)
  TOverrider() = default;
  ~TOverrider() override { gCalls.Names.push_back("Destroy"); }
  void AfterConstruction() override { gCalls.Names.push_back("AfterConstruction"); }
  void BeforeDestruction() override { gCalls.Names.push_back("BeforeDestruction"); }
};
// Has no overrides of its own. The tests create this class to show that a call on a descendant
// finds the functions attached to its ancestor.
class TOverriderChild : public TOverrider {
  TR_CLASS(TOverriderChild, TOverrider)
  TOverriderChild() = default;
};
}  // namespace

TR_CLASS_IMPL(TOverrider) {}
TR_CLASS_IMPL(TOverriderChild) {}

namespace {
class SystemUnitTest : public SysUtilsTest {
 protected:
  // Hides the static function of the base fixture, which the test framework then would not call,
  // so the first statement has to. The base sets up the run-time library and its import units and
  // registers Keep, which the scripts here use.
  static void SetUpTestSuite() {
    SysUtilsTest::SetUpTestSuite();
    terrova::TObjectOverrides o;
    // Returns 7 so that a test can tell this function from the inherited behaviour, which gives
    // -2147418113 for a plain TObject.
    o.SafeCallException = [](TObject*, TObject*, void*) -> HRESULT {
      gCalls.Names.push_back("SafeCallException");
      return 7;
    };
    o.Dispatch = [](TObject*, void* message) {
      gCalls.Names.push_back("Dispatch");
      // The message arrives as an untyped pointer, so its first two bytes are copied out instead
      // of read through a cast. For a TDispatchMessage those bytes are MsgID.
      std::memcpy(&gCalls.LastMessage, message, sizeof(Word));
    };
    o.DefaultHandler = [](TObject*, void*) { gCalls.Names.push_back("DefaultHandler"); };
    o.NewInstance = [](TClass k) -> TObject* {
      gCalls.Names.push_back("NewInstance");
      // Creates the class it was called on, not TOverrider: TOverriderChild.NewInstance must yield
      // a TOverriderChild. This path logs no AfterConstruction, unlike Create called from a
      // script.
      return k->Create(nullptr);
    };
    o.FreeInstance = [](TObject* self) {
      gCalls.Names.push_back("FreeInstance");
      // The deletion runs the logging destructor, so one FreeInstance from a script leaves
      // "FreeInstance" and then "Destroy" in the log. The object is gone afterwards and the script
      // must not use it again.
      delete self;
    };
    // Attached to TOverrider alone; the child class gets no table of its own, because the tests
    // check that the lookup climbs to the ancestor.
    terrova::SetClassOverrides(TOverrider::StaticClass(), o);
    bind::Unit u("SystemUnitTests");
    u.classes({TOverrider::StaticClass(), TOverriderChild::StaticClass()});
    u.routine("Contained", [] { return gContained; });
    // Shows a memory block to a script as text: each byte in decimal followed by a blank, the last
    // one included. A block of four bytes that begins with 72 reads "72 0 0 0 ", and the expected
    // texts need that final blank.
    u.routine("Block", [](Integer handle) {
      // The buffer takes its size from the handle table, so the read covers the block exactly and
      // the number of values in the text also tests the block's size.
      std::vector<Byte> bytes(size_t(terrova::MemHandles().SizeOf(handle)));
      terrova::MemHandles().Read(handle, bytes.data(), Integer(bytes.size()));
      AnsiString out;
      for (Byte b : bytes) out += IntToStr(b) + " ";
      return out;
    });
  }
  void SetUp() override {
    SysUtilsTest::SetUp();
    // Clears the names and LastMessage together, so a message number left by an earlier test
    // cannot satisfy a later check.
    gCalls = {};
  }
};

TEST_F(SystemUnitTest, TheUnitRegistersWhatItsTableLists) {
  // The order matters, because the names are compared in registration order. The list serves
  // twice: as the expected record types and as the start of the expected routines, since each
  // record also registers a function of its own name that gives scripts a new record.
  const std::vector<std::string> records = {"TCallDesc",
                                            "TCVModInfo",
                                            "TDispatchMessage",
                                            "TDispDesc",
                                            "TDynArrayTypeInfo",
                                            "TFileRec",
                                            "TGUID",
                                            "THeapStatus",
                                            "TInitContext",
                                            "TInterfaceEntry",
                                            "TInterfaceTable",
                                            "TLibModule",
                                            "TMemoryManager",
                                            "TMemoryManagerEx",
                                            "TMemoryManagerState",
                                            "TMethod",
                                            "TModuleUnloadRec",
                                            "TResStringRec",
                                            "TSmallBlockTypeState",
                                            "TTextRec",
                                            "TVarArray",
                                            "TVarArrayBound",
                                            "TVarData",
                                            "TVariantManager",
                                            "TVarRec"};
  EXPECT_EQ(Names(Listed("record")), records);
  // The record functions come first, then the two array functions, then the ordinary routines. A
  // new routine belongs at the place where the unit registers it, not at the end of this list.
  std::vector<std::string> routines = records;
  for (const char* name : {"IntegerArray",
                           "TVarArrayCoorArray",
                           "AcquireExceptionObject",
                           "ReleaseExceptionObject",
                           "RaiseList",
                           "SetRaiseList",
                           "ExceptObject",
                           "ExceptAddr",
                           "SetInOutRes",
                           "GetMemoryManager",
                           "SetMemoryManager",
                           "IsMemoryManagerSet",
                           "SysGetMem",
                           "SysFreeMem",
                           "SysReallocMem",
                           "SysAllocMem",
                           "SysRegisterExpectedMemoryLeak",
                           "SysUnregisterExpectedMemoryLeak",
                           "AllocMem",
                           "GetHeapStatus",
                           "GetMemoryManagerState",
                           "RegisterExpectedMemoryLeak",
                           "UnregisterExpectedMemoryLeak",
                           "GetMinimumBlockAlignment",
                           "SetMinimumBlockAlignment",
                           "AttemptToUseSharedMemoryManager",
                           "ShareMemoryManager",
                           "EndThread",
                           "ChDir",
                           "IOResult",
                           "MkDir",
                           "Move",
                           "ParamCount",
                           "ParamStr",
                           "RmDir",
                           "UpCase",
                           "Randomize",
                           "Random",
                           "Set8087CW",
                           "Get8087CW",
                           "PUCS4Chars",
                           "UCS4StringToWideString",
                           "UTF8Encode",
                           "UTF8Decode",
                           "AnsiToUtf8",
                           "Utf8ToAnsi",
                           "StringToOleStr",
                           "GetVariantManager",
                           "SetVariantManager",
                           "IsVariantManagerSet",
                           "FindHInstance",
                           "FindResourceHInstance",
                           "Int",
                           "Frac",
                           "Exp",
                           "Cos",
                           "Sin",
                           "Ln",
                           "ArcTan",
                           "Sqrt",
                           "Mark",
                           "Release",
                           "UniqueString",
                           "DynArrayClear",
                           "DynArraySetLength",
                           "FPower10",
                           "TextStart",
                           "CompToDouble",
                           "DoubleToComp",
                           "CompToCurrency",
                           "CurrencyToComp",
                           "GetMemory",
                           "FreeMemory",
                           "ReallocMemory",
                           "Pos",
                           "StringOfChar",
                           "Error",
                           "GetLastError",
                           "SetLastError",
                           "SetMultiByteConversionCodePage"})
    routines.push_back(name);
  // Guards the table in this test: 25 records and 2 arrays make 27, and 78 routines follow.
  // Whoever adds a routine has to change this count too, so a name dropped by accident does not go
  // unnoticed.
  ASSERT_EQ(routines.size(), 27u + 78u);
  const auto listedRoutines = Listed("routine");
  EXPECT_EQ(Names(listedRoutines), routines);
  // Kind 0 marks a routine that belongs to no class. The member lines checked further down carry 1
  // for methods, 2 for class functions and 3 for the constructor.
  for (const auto& [name, line] : listedRoutines) {
    SCOPED_TRACE(line);
    EXPECT_NE(line.find("{kind 0 "), std::string::npos);
  }

  // The departures: conventions, untyped and record parameters.
  std::vector<std::string> lines;
  // From here on full lines are compared. The names alone would not show a lost calling
  // convention, or a var parameter that became a const one.
  for (const auto& l : listedRoutines) lines.push_back(l.second);
  // Every routine's line ends with its unit, so the suffix is added once in the comparison instead
  // of being repeated in each expected text.
  const char* const u = " unit System_imp";
  for (std::string want : {
           "routine function GetLastError: Integer  {kind 0 stdcall}",
           "routine procedure SetLastError(p0: Integer)  {kind 0 stdcall}",
           "routine function CompToDouble(p0: Comp): Double  {kind 0 cdecl}",
           "routine procedure DoubleToComp(p0: Double; var p1: Comp)  {kind 0 cdecl}",
           "routine function GetMemory(p0: Integer): Pointer  {kind 0 cdecl}",
           "routine function ReallocMemory(p0: Pointer; p1: Integer): Pointer  {kind 0 cdecl}",
           "routine procedure Move(const p0; var p1; p2: Integer)  {kind 0 register}",
           "routine procedure GetMemoryManager(var p0: TMemoryManager)  {kind 0 register}",
           "routine procedure SetMemoryManager(const p0: TMemoryManager)  {kind 0 register}",
           "routine function GetHeapStatus: THeapStatus  {kind 0 register}",
           "routine function PUCS4Chars(p0: UCS4String): PUCS4Char  {kind 0 register}",
           "routine procedure UniqueString(var p0: string)  {kind 0 register}",
           "routine function TGUID: IDispatch  {kind 0 register}",
       })
    EXPECT_NE(std::find(lines.begin(), lines.end(), want + u), lines.end()) << want;

  EXPECT_EQ(
      Members("TContainedObject"),
      std::vector<std::string>{"function QueryInterface(const p0: TGUID; out p1): HRESULT  {kind 1 stdcall virtual}"});
  // The members are compared in registration order, with kind, convention and the virtual mark.
  // Adding a member to TObject or moving one changes this list even when scripts behave as before.
  EXPECT_EQ(Members("TObject"), (std::vector<std::string>{
                                    "constructor Create  {kind 3 register result TObject}",
                                    "class function InitInstance(p0: Pointer): TObject  {kind 2 register}",
                                    "procedure CleanupInstance  {kind 1 register}",
                                    "class function ClassName: ShortString  {kind 2 register}",
                                    "class function ClassNameIs(const p0: string): Boolean  {kind 2 register}",
                                    "class function ClassInfo: Pointer  {kind 2 register}",
                                    "class function InstanceSize: Integer  {kind 2 register}",
                                    "class function MethodAddress(const p0: ShortString): Pointer  {kind 2 register}",
                                    "class function MethodName(p0: Pointer): ShortString  {kind 2 register}",
                                    "function FieldAddress(const p0: ShortString): Pointer  {kind 1 register}",
                                    "function GetInterface(const p0: TGUID; out p1): Boolean  {kind 1 register}",
                                    "function SafeCallException(p0: TObject; p1: Pointer): HRESULT  {kind 1 register "
                                    "virtual}",
                                    "procedure AfterConstruction  {kind 1 register virtual}",
                                    "procedure BeforeDestruction  {kind 1 register virtual}",
                                    "procedure Dispatch(var p0)  {kind 1 register virtual}",
                                    "procedure DefaultHandler(var p0)  {kind 1 register virtual}",
                                    "class function NewInstance: TObject  {kind 2 register virtual}",
                                    "procedure FreeInstance  {kind 1 register virtual}",
                                }));
  // The engine registers Free and Destroy of every class before any unit: they stay its own.
  for (const char* name : {"Free", "Destroy"}) {
    // The lookup goes by class and name, and Unit tells who registered the member. Had this unit
    // replaced the entry, the name would still be found but Unit would differ.
    const TMethodInfo* m = FindRegisteredMethod(TObject::StaticClass(), name);
    ASSERT_NE(m, nullptr) << name;
    EXPECT_STREQ(m->Unit, "QuillScript") << name;
    // Free is registered as a destructor just like Destroy.
    EXPECT_EQ(m->Kind, mbDestructor) << name;
  }
  EXPECT_EQ(Members("TInterfacedObject"), std::vector<std::string>{"property RefCount: Integer readonly"});
  std::vector<std::string> classes = Names(Listed("class"));
  // Sorted because the order of the classes is not under test here, unlike that of the records,
  // routines and variables.
  std::sort(classes.begin(), classes.end());
  EXPECT_EQ(classes, (std::vector<std::string>{"TAggregatedObject", "TClassHelperBase", "TContainedObject",
                                               "TInterfacedObject", "TObject"}));

  const auto consts = Listed("const");
  // An assertion that stops the test, because the lines below take the first, second and last
  // element. The constants are checked by their number and these positions instead of by a full
  // list of names.
  ASSERT_EQ(consts.size(), 135u);
  EXPECT_EQ(consts.front().first, "RTLVersion");
  EXPECT_EQ(consts[1].first, "varEmpty");
  EXPECT_EQ(consts.back().first, "reSafeCallError");
  EXPECT_EQ(Names(Listed("var")), (std::vector<std::string>{"DispCallByIDProc",
                                                            "ExceptProc",
                                                            "ExceptClsProc",
                                                            "ExceptObjProc",
                                                            "RaiseExceptionProc",
                                                            "RTLUnwindProc",
                                                            "HPrevInst",
                                                            "MainInstance",
                                                            "MainThreadID",
                                                            "IsLibrary",
                                                            "CmdShow",
                                                            "CmdLine",
                                                            "InitProc",
                                                            "ExitCode",
                                                            "ExitProc",
                                                            "ErrorAddr",
                                                            "RandSeed",
                                                            "IsConsole",
                                                            "IsMultiThread",
                                                            "FileMode",
                                                            "Test8086",
                                                            "Test8087",
                                                            "TestFDIV",
                                                            "Default8087CW",
                                                            "HeapAllocFlags",
                                                            "DebugHook",
                                                            "JITEnable",
                                                            "NoErrMsg",
                                                            "DefaultTextLineBreakStyle",
                                                            "AllocMemCount",
                                                            "AllocMemSize",
                                                            "ReportMemoryLeaksOnShutdown",
                                                            "NeverSleepOnMMThreadContention"}));
  // Later units keep their own registrations of these names out.
  EXPECT_EQ(Names(Listed("event")), std::vector<std::string>{});
}

TEST_F(SystemUnitTest, RecordsAreFreshZeroCopiesAndVariantPartsShareStorage) {
  // Calling the record's name as a function gives a new record each time: setting a.Mode leaves
  // b.Mode at 0. The fields of a variant part overlap, so a value written through one field is
  // read back through the narrower and wider ones.
  EXPECT_EQ(
      RunScript("a := TFileRec; b := TFileRec; a.Mode := 7; Keep(a.Mode); Keep(b.Mode);\r\n"
                "d := TVarData; d.VInteger := $12345678; Keep(d.VSmallInt); Keep(d.VByte); Keep(d.VWord);\r\n"
                "Keep(d.VInt64); d.VByte := 1; Keep(d.VInteger);\r\n"
                "r := TVarRec; r.VInteger := 4660; Keep(r.VObject); Keep(r.VBoolean);\r\n"
                "g := TGUID; g.D1 := $FFFFFFFF; Keep(g.D1); x := TInterfaceEntry; x.IOffset := 3; Keep(x.IOffset);",
                "a, b, d, r, g, x"),
      "");
  // $12345678 is 305419896; its low word $5678 reads 22136 and its low byte $78 reads 120. Writing
  // 1 to the byte gives $12345601, or 305419777. VInt64 equals the integer because the upper half
  // is still zero. In TVarRec, 4660 is $1234, whose non-zero low byte makes VBoolean True.
  // $FFFFFFFF in D1 reads back as -1.
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"7", "0", "22136", "120", "22136", "305419896", "305419777", "4660",
                                                  "True", "-1", "3"}));
}

TEST_F(SystemUnitTest, ArraysHoldTheirElements) {
  // 251658239 is $EFFFFFF, the last index of an IntegerArray with $F000000 elements. Writing there
  // must leave element 0 at zero. TVarArrayCoorArray has the single index 0.
  EXPECT_EQ(RunScript("c := TVarArrayCoorArray; Keep(c[0]); c[0] := 9; Keep(c[0]);\r\n"
                      "a := IntegerArray; a[251658239] := 5; Keep(a[251658239]); Keep(a[0]); a := 0;",
                      "c, a"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"0", "9", "5", "0"}));
  // One past the last index of each array has to end the run with an error. Only the presence of a
  // message is checked, not its wording.
  EXPECT_NE(RunScript("c := TVarArrayCoorArray; c[1] := 1;", "c"), "");
  EXPECT_NE(RunScript("a := IntegerArray; Keep(a[251658240]);", "a"), "");
}

TEST_F(SystemUnitTest, RecordThunksFillTheRecordPassedAndIgnoreNil) {
  // Handing back the manager just obtained does not count as setting one, so IsMemoryManagerSet
  // stays False, and nil changes nothing. Two calls of GetHeapStatus give separate records: the 1
  // written to h does not show up in k. The 12345 is a marker that must be overwritten.
  EXPECT_EQ(RunScript("m := TMemoryManager; GetMemoryManager(m); SetMemoryManager(m); Keep(IsMemoryManagerSet);\r\n"
                      "GetMemoryManager(nil); SetMemoryManager(nil); Keep(IsMemoryManagerSet);\r\n"
                      "h := GetHeapStatus; k := GetHeapStatus; h.TotalFree := 1; Keep(k.TotalFree <> 1);\r\n"
                      // the heap's figures are the C library's (none under a sanitizer): the record is written
                      "s := TMemoryManagerState; s.TotalAllocatedMediumBlockSize := 12345;\r\n"
                      "GetMemoryManagerState(s); GetMemoryManagerState(nil);\r\n"
                      "Keep(s.TotalAllocatedMediumBlockSize <> 12345);\r\n"
                      "Keep(TObject.Create.GetInterface(nil, x));",
                      "m, h, k, s, x"),
            "");
  // In order: the manager after a round trip and after nil, the two heap records being separate,
  // the state record having been written, and GetInterface without an identifier, which answers
  // False instead of raising an error.
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"False", "False", "True", "True", "False"}));
  // Another record where one is expected, or no record at all.
  for (const char* bad :
       {"GetMemoryManager(TGUID);", "SetVariantManager(5);", "GetMemoryManagerState(TObject.Create);"})
    EXPECT_NE(RunScript(bad), "") << bad;
}

TEST_F(SystemUnitTest, RawMemoryStaysInsideItsBlocks) {
  // Taken before the run, so the later comparison holds whatever blocks other tests have left in
  // the shared table.
  const Integer before = terrova::MemHandles().Count();
  // PUCS4Chars stores each character in four bytes, so 72 and 105 fill the eight bytes that Move
  // copies, and AllocMem has zeroed the remaining four. Shrinking the block to 4 keeps only the
  // first character. The conversion to a wide string ends at the 0 element, so 33 is dropped.
  EXPECT_EQ(RunScript("p := PUCS4Chars([72, 105]); q := AllocMem(12); Move(p, q, 8); Keep(Block(q));\r\n"
                      "q := ReallocMemory(q, 4); Keep(Block(q)); Keep(SysFreeMem(p)); FreeMemory(q);\r\n"
                      "Keep(UCS4StringToWideString([72, 105, 0, 33]));",
                      "p, q"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"72 0 0 0 105 0 0 0 0 0 0 0 ", "72 0 0 0 ", "0", "Hi"}));
  // Both blocks were freed by the script, p by SysFreeMem and q by FreeMemory, though they came
  // from PUCS4Chars and ReallocMemory. The handle that PUCS4Chars made counts as a block like the
  // others.
  EXPECT_EQ(terrova::MemHandles().Count(), before);

  // A freed handle, a copy past a block's end, an address in no block: the
  // platform's invalid-pointer error, and the destination as it was.
  EXPECT_NE(RunScript("p := SysGetMem(4); SysFreeMem(p); SysFreeMem(p);", "p").find("Invalid pointer"),
            AnsiString::npos);
  // The next script must be the only one that has kept a value, since its single entry is read as
  // a handle below.
  gKept.clear();
  // The source has 4 bytes and the destination 8, so it is the read of a fifth byte that fails.
  // Keep(q) stands before Move because the error ends the run.
  EXPECT_NE(RunScript("p := SysGetMem(4); q := AllocMem(8); Keep(q); Move(p, q, 5);", "p, q").find("Invalid pointer"),
            AnsiString::npos);
  ASSERT_EQ(gKept.size(), 1u);
  // To a script a pointer is an integer handle, so the kept value can be looked up in the table
  // from C++ after the run has ended.
  const Integer q = terrova::marshal::IntOf(gKept[0]);
  // The block outlives the failed run: an error in a script does not free what the script has
  // allocated.
  EXPECT_EQ(terrova::MemHandles().SizeOf(q), 8);
  Byte bytes[8];
  terrova::MemHandles().Read(q, bytes, 8);
  // All eight bytes are still the zeros from AllocMem, so the refused Move did not copy the four
  // bytes it could have read.
  EXPECT_EQ(std::count(bytes, bytes + 8, 0), 8);
  EXPECT_NE(RunScript("Move(12, 34, 1);").find("Invalid pointer"), AnsiString::npos);
  // The failed script left its two blocks allocated. Clearing drops every handle at once, so none
  // obtained before this line may be used after it.
  terrova::MemHandles().Clear();
}

TEST_F(SystemUnitTest, DynamicArraysAndCompConversions) {
  // Move writes 3 into the four bytes of n, which serves as the array of lengths for one
  // dimension. Three elements of elSize 4 make the twelve zero bytes that Block shows. The 0 in a
  // stands for an empty array, and DynArrayClear puts it back.
  EXPECT_EQ(RunScript("t := TDynArrayTypeInfo; t.elSize := 4; n := AllocMem(4); Move(PUCS4Chars([3]), n, 4);\r\n"
                      "a := 0; DynArraySetLength(a, t, 1, n); Keep(Block(a)); DynArrayClear(a, t); Keep(a);\r\n"
                      "Keep(CompToDouble(12)); DoubleToComp(2.5, c); Keep(c); DoubleToComp(3.5, c); Keep(c);\r\n"
                      "Keep(CompToCurrency(7)); CurrencyToComp(1.5, c); Keep(c);\r\n"
                      "s := 'ab'; UniqueString(s); Keep(s);\r\n"
                      "Keep(UTF8Decode(UTF8Encode('x'))); Keep(Length(AnsiToUtf8(Chr(233))));\r\n"
                      "Keep(Utf8ToAnsi(AnsiToUtf8(Chr(233))) = Chr(233)); Keep(StringToOleStr('ok'));",
                      "t, n, a, c, s"),
            "");
  // Halves round to the even neighbour: 2.5 gives 2 while 3.5 gives 4, and the currency 1.5 gives
  // 2. Character 233 takes two bytes in UTF-8, hence the length 2, and converting it back yields
  // the same character.
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"0 0 0 0 0 0 0 0 0 0 0 0 ", "0", "12", "2", "4", "7", "2", "ab", "x",
                                                  "2", "True", "ok"}));
  // The script does not free n or the temporary block made by PUCS4Chars([3]), so the table is
  // emptied here.
  terrova::MemHandles().Clear();
}

TEST_F(SystemUnitTest, TObjectMembersReachTheOverridesOfTheObjectsClass) {
  // Calls each member by name on the child class first, then on a plain TObject, so both the
  // override and the inherited behaviour are covered. The object m is a record, which Dispatch and
  // DefaultHandler take as their untyped var parameter.
  EXPECT_EQ(RunScript("o := TOverriderChild.Create; m := TDispatchMessage; m.MsgID := 513;\r\n"
                      "o.Dispatch(m); o.DefaultHandler(m); Keep(o.SafeCallException(nil, 0));\r\n"
                      "o.AfterConstruction; o.BeforeDestruction; o.Destroy;\r\n"
                      "o := TOverriderChild.NewInstance; Keep(o.ClassName); o.FreeInstance;\r\n"
                      "b := TObject.Create; Keep(b.SafeCallException(nil, 0)); b.Dispatch(m); b.DefaultHandler(m);\r\n"
                      "Keep(b.ClassInfo <> 0); Keep(b.FieldAddress('x')); Keep(b.MethodName(0)); b.CleanupInstance;\r\n"
                      "b.Free;",
                      "o, m, b"),
            "");
  // The first AfterConstruction comes from Create and the second from the explicit call. The
  // script's Destroy adds only the destructor's entry, without a second BeforeDestruction. The
  // plain TObject leaves no trace, so the functions apply only to TOverrider and its descendants.
  EXPECT_EQ(gCalls.Names, (std::vector<std::string>{"AfterConstruction", "Dispatch", "DefaultHandler",
                                                    "SafeCallException", "AfterConstruction", "BeforeDestruction",
                                                    "Destroy", "NewInstance", "FreeInstance", "Destroy"}));
  // 513 is the MsgID the script set, which shows that the override received the storage of the
  // record itself.
  EXPECT_EQ(gCalls.LastMessage, 513);
  // 7 comes from the override and -2147418113, which is $8000FFFF, from the plain TObject. An
  // unknown field gives address 0 and an unknown method address an empty name, neither of them an
  // error.
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"7", "TOverriderChild", "-2147418113", "True", "0", ""}));
  // The message is a record; Free twice is the freed-object error.
  EXPECT_NE(RunScript("b := TObject.Create; b.Dispatch(5);", "b"), "");
  EXPECT_NE(RunScript("b := TObject.Create; b.Free; b.Free;", "b").find("freed"), AnsiString::npos);
}

TEST_F(SystemUnitTest, InterfacedObjectsCountTheirReferences) {
  // A script's variable does not count as a reference: RefCount is 0 right after Create. The
  // identifier g is all zeros and matches no interface, so GetInterface answers False.
  EXPECT_EQ(RunScript("o := TInterfacedObject.Create; Keep(o.RefCount); g := TGUID;\r\n"
                      "Keep(o.GetInterface(g, x)); Keep(o.ClassNameIs('TInterfacedObject'));",
                      "o, g, x"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"0", "False", "True"}));
}

// The contained object answers IUnknown itself and counts through its controller.
TEST_F(SystemUnitTest, ContainedObjectsQueryTheirOwnInterfaces) {
  auto* controller = new TInterfacedObject();
  // The test takes a reference of its own, so the controller survives whatever the script's
  // queries add and release, and its count can still be read afterwards.
  controller->AddRef();
  TContainedObject contained(controller);
  // Set only after the object exists and before the script runs, because the script fetches it
  // through Contained.
  gContained = &contained;
  EXPECT_EQ(RunScript("c := Contained; g := TGUID; Keep(c.QueryInterface(g, x)); Keep(x);\r\n"
                      "g := StringToGUID('{00000000-0000-0000-C000-000000000046}');\r\n"
                      "Keep(c.QueryInterface(g, x)); Keep(x.ClassName); Keep(c.QueryInterface(nil, x));",
                      "c, g, x"),
            "");
  // The object dies with this function, so the pointer is cleared as soon as the script no longer
  // needs it.
  gContained = nullptr;
  // The zero identifier is refused and leaves x empty. With the identifier of IUnknown the result
  // is 0 and x is the contained object itself, not its controller. A nil identifier also returns
  // 0.
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{IntToStr(E_NOINTERFACE), "", "0", "TContainedObject", "0"}));
  // One reference is the test's own, the other comes from the successful query on the contained
  // object. The script's end does not give the latter back.
  EXPECT_EQ(controller->RefCount(), 2);
  // Two releases match the two references counted above; the last one destroys the controller,
  // which must not be touched after it.
  controller->Release();
  controller->Release();
}

TEST_F(SystemUnitTest, VariablesKeepTheirWidths) {
  // The script writes to the process's real variables, not to copies. These two are put back at
  // the end of the test, while several others are reset within the script.
  const AnsiString savedLine = CmdLine();
  const Byte savedMode = FileMode;
  EXPECT_EQ(
      RunScript("CmdLine := 'run -x'; Keep(CmdLine); FileMode := $1234; Keep(FileMode);\r\n"
                "TestFDIV := 255; Keep(TestFDIV); TestFDIV := 1; Default8087CW := $12345; Keep(Default8087CW);\r\n"
                "Default8087CW := $1332; HPrevInst := -1; Keep(HPrevInst); HPrevInst := 0;\r\n"
                "ExceptProc := 1234; Keep(ExceptProc); o := TObject.Create; ExceptProc := o;\r\n"
                "Keep(ExceptProc.ClassName); ExceptProc := nil; Keep(ExceptProc);\r\n"
                "IsMultiThread := True; Keep(IsMultiThread); IsMultiThread := False; Keep(NoErrMsg);\r\n"
                "Keep(MainThreadID <> 0); MainThreadID := 5; o.Free;",
                "o"),
      "");
  // Each variable cuts the value to its own width: $1234 becomes the byte $34, or 52; 255 becomes
  // the signed byte -1; $12345 becomes the word $2345, or 9029; and -1 in HPrevInst reads back as
  // the unsigned 4294967295. ExceptProc takes a plain number as well as an object, and nil reads
  // as 0.
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"run -x", "52", "-1", "9029", "4294967295", "1234", "TObject", "0",
                                                  "True", "False", "True"}));
  // Checks the variable on the C++ side, so the script's nil has reached it. The script clears it
  // before o.Free, otherwise it would keep pointing to a freed object.
  EXPECT_EQ(ExceptProc, nullptr);
  SetCmdLine(savedLine);
  FileMode = savedMode;
}

TEST_F(SystemUnitTest, RoutinesRaiseThePlatformsErrors) {
  // Message is a fragment to be found in the error text, not the full text. The currency case
  // overflows because a Currency is a 64-bit integer scaled by 10000: 10^18 would need 10^22, far
  // above about 9.2 * 10^18. EndThread must be refused, since it would end the thread the tests
  // run on.
  struct {
    const char* Script;
    const char* Message;
  } const cases[] = {
      {"Error(reRangeError);", "Range check error"},
      {"EndThread(0);", "cannot end the thread"},
      {"ChDir('/no/such/folder/here');", "not found"},
      {"Keep(CompToCurrency(StrToInt64('1000000000000000000')));", "overflow"},
      {"SysAllocMem(-1);", "Out of memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Script);
    // The second RunScript is evaluated only when the check fails, to show the text that came
    // instead. A case therefore has to give the same error when it is run twice.
    EXPECT_NE(RunScript(c.Script).find(c.Message), AnsiString::npos) << RunScript(c.Script);
  }
}

}  // namespace

namespace {

// Inside a script's except part the exception is the one being handled (the
// engine's, whose message starts with the platform exception's class); an
// acquired one stays alive until released.
TEST_F(SystemUnitTest, TheExceptionAScriptHandles) {
  // The object in a is acquired inside the first except part and read again after a second
  // exception has come and gone, so its message must still be the first one. The second
  // ReleaseExceptionObject has nothing left to release and must not raise an error.
  EXPECT_EQ(RunScript("Keep(ExceptObject = nil); try StrToInt('x') except e := ExceptObject; Keep(e.ClassName);\r\n"
                      "Keep(e.Message); a := AcquireExceptionObject; Keep(a.ClassName) end;\r\n"
                      "try raise('gone') except Keep(ExceptObject.Message) end;\r\n"
                      "Keep(a.Message); ReleaseExceptionObject; ReleaseExceptionObject;",
                      "e, a"),
            "");
  std::vector<AnsiString> kept;
  for (const Variant& v : gKept) kept.push_back(VarToStr(v));
  // A library exception reaches the script as class Exception with the original class name on the
  // first line of its message. A raise with a plain string has no such line, which is why "gone"
  // stands alone in the expected texts.
  const AnsiString converting = "EConvertError\r\n'x' is not a valid integer value";
  EXPECT_EQ(kept, (std::vector<AnsiString>{"True", "Exception", converting, "Exception", "gone", converting}));
}

}  // namespace

namespace {

// The language's GetMem and FreeMem and the unit's memory routines share one
// table: a block of either is freed by the other, once.
TEST_F(SystemUnitTest, TheLanguagesBlocksAreTheUnits) {
  // A baseline instead of zero, since the table is shared by the whole process.
  const Integer live = terrova::MemHandles().Count();
  // Crosses the two families: a block from AllocMem goes to the language's FreeMem and one from
  // GetMem goes to SysFreeMem, which returns 0 on success.
  EXPECT_EQ(RunScript("p := AllocMem(8); FreeMem(p); GetMem(q, 4); Keep(SysFreeMem(q));", "p, q"), "");
  EXPECT_EQ(terrova::MemHandles().Count(), live);
  EXPECT_NE(RunScript("p := AllocMem(8); FreeMem(p); FreeMem(p);", "p").find("Invalid pointer operation"),
            AnsiString::npos);
  // The first FreeMem did free the block and the failed second one removed nothing else, so the
  // count is back at its baseline.
  EXPECT_EQ(terrova::MemHandles().Count(), live);
}

}  // namespace

namespace {

// ExceptObject is the exception of the innermost except part running, and nil
// once the part is left: at its end, by a jump out of it, or by a raise in it.
TEST_F(SystemUnitTest, ExceptObjectEndsWithItsExceptPart) {
  // Most cases end by keeping ExceptObject = nil, so the final True shows that the except part was
  // really left. In the loop, the first pass swallows its exception and goes on; break leaves the
  // except part at i = 2, hence the 2.
  const struct {
    const char* Statements;
    std::vector<AnsiString> Kept;
  } cases[] = {
      {"try raise('a') except Keep(ExceptObject.Message) end; Keep(ExceptObject = nil);", {"a", "True"}},
      {"try raise('outer') except try raise('inner') except Keep(ExceptObject.Message) end;\r\n"
       "Keep(ExceptObject.Message) end; Keep(ExceptObject = nil);",
       {"inner", "outer", "True"}},
      // A bare raise raises the exception being handled, not the last one caught.
      {"try try raise('o') except try raise('i') except end; raise end except Keep(ExceptObject.Message) end;\r\n"
       "Keep(ExceptObject = nil);",
       {"o", "True"}},
      {"try try raise('a') except raise('b') end except Keep(ExceptObject.Message) end; Keep(ExceptObject = nil);",
       {"b", "True"}},
      {"for i := 1 to 3 do try raise('x') except if i = 2 then break end; Keep(i); Keep(ExceptObject = nil);",
       {"2", "True"}},
      {"try raise('f') except try Keep(ExceptObject.Message) finally Keep(ExceptObject.Message) end end;\r\n"
       "Keep(ExceptObject = nil);",
       {"f", "f", "True"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Statements);
    // SetUp runs once for the whole test, so each case has to empty the list itself, or it would
    // also see the values of the cases before it.
    gKept.clear();
    // The variable i is declared for all cases although only the loop uses it. The empty result
    // means that no exception escaped the statements.
    EXPECT_EQ(RunScript(c.Statements, "i"), "");
    EXPECT_EQ(KeptTexts(), c.Kept);
  }
}

// Leaving a routine from its except part ends the part; an error in an except
// part without a try around it is the script's error, and the next run starts clean.
TEST_F(SystemUnitTest, ExitsAndErrorsLeaveNoExceptionBehind) {
  // RunScript puts its statements into the main block and has no place for a function declaration,
  // so the scripter is set up by hand here.
  TQuillScripter::ClearErrorInfo();
  TQuillDelphiScripter s(nullptr);
  // Exit leaves P from within the except part, so Result keeps 1 and the assignment of 2 is
  // skipped. The caller then checks that the exception did not survive the routine's return.
  s.Script()->SetText(
      "function P: Integer;\r\nbegin\r\n  Result := 1;\r\n  try raise('p') except Exit end;\r\n  Result := 2;\r\nend;\r\n"
      "begin\r\n  Keep(P); Keep(ExceptObject = nil);\r\nend.\r\n");
  Variant result;
  gKept.clear();
  s.Run(result);
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"1", "True"}));
  // The script's error is the exception raised in the handler, not the 'a' that was being handled
  // when it came.
  EXPECT_NE(RunScript("try raise('a') except raise('b in handler') end;").find("b in handler"), AnsiString::npos);
  gKept.clear();
  // The run before ended inside an except part. A new scripter must nevertheless start with
  // ExceptObject at nil, so the record of the exception being handled may not carry over from one
  // run to the next.
  EXPECT_EQ(RunScript("Keep(ExceptObject = nil);"), "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"True"}));
}

}  // namespace
