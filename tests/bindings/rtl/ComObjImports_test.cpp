// GUIDs, the program's automation classes and COM registration as a project's
// scenario sees them.
#include <gtest/gtest.h>

#include <set>

#include "ComObj.h"
#include "IniFilesImportsTest.h"
#include "bindings/RegistrationTable.h"

namespace {

using bt::gKept;

// Fixed class ID for the test's own automation class. Script statements receive it as text through
// GUIDToString and the expected lists render it the same way, so both sides always compare one
// value.
constexpr TGUID kScriptClass{0x5C0B1A20, 0x2222, 0x4333, {0x84, 0x44, 0, 0, 0, 0, 0, 7}};

// Smallest automation class that a script can create: a single string property whose start value
// "none" tells an untouched object from one that Invoke has written to. The tests reach the
// property by name, through a queried interface and by dispatch number.
class TScriptAuto : public TAutoObject {
  TR_CLASS(TScriptAuto, TAutoObject)
  AnsiString FCaption = "none";
};
}  // namespace

// Binds Caption straight to the field, so a write through Invoke shows up at once when the script
// reads o.Caption. As the class's one property it gets dispatch number 1, which
// AutomationObjectsFromScripts relies on; adding properties here may shift that number.
TR_CLASS_IMPL(TScriptAuto) { c.prop("Caption", &T::FCaption); }

namespace {
// Adds a registered automation class to the base fixture. The factory is a member, so it exists
// before the test body starts and a new one is built for every test; changes a script makes to the
// factory do not carry over.
class ComObjImportsTest : public FileUnitsImportsTest {
 protected:
  static void SetUpTestSuite() {
    // The base suite has to be set up first, since the unit below adds to the registrations made
    // there.
    FileUnitsImportsTest::SetUpTestSuite();
    // TScriptAuto goes into a unit of its own and not into ComObj_imp. The registration test
    // compares the listing of ComObj_imp, and the class would otherwise appear there as an extra
    // line.
    bind::Unit u("ComObjTests");
    u.classes({TScriptAuto::StaticClass()});
  }
  // The null server stands for the program's own one: scripts read ComServer()'s name back through
  // f.ComServer. Instancing and threading model are checked from the script, so changing either
  // argument means changing the expectations too.
  TAutoObjectFactory fFactory{nullptr, TScriptAuto::StaticClass(), kScriptClass, ciMultiInstance, tmFree};
  // A programmatic identifier is the server's name, a dot and the class name without its leading
  // T. It is built from the running program's server name because that name is not fixed here.
  const AnsiString fProgID = ComServer()->GetServerName() + ".ScriptAuto";
};

// Pins the whole script-visible surface of the unit. The comparison answers a text of differences,
// so an empty string means that the registered lines and these agree; a change to the binding has
// to be repeated here. The three registry routines carry kind 5 where the other routines carry
// kind 0, and they are the ones called below with varying argument counts.
TEST_F(ComObjImportsTest, TheUnitRegistersWhatItsTableLists) {
  EXPECT_EQ(
      bt::RegistrationsDiffer(
          "ComObj_imp",
          {
              "class EOleException(EOleSysError) unit ComObj_imp",
              "  constructor Create(p0: string; p1: Integer; p2: string; p3: string; p4: Integer)  {kind 3 register "
              "result EOleException}",
              "  property HelpFile: string",
              "  property Source: string",
              "class EOleSysError(EOleError) unit ComObj_imp",
              "  constructor Create(p0: string; p1: Integer; p2: Integer)  {kind 3 register result EOleSysError}",
              "  property ErrorCode: Integer",
              "class TAutoIntfObject(TInterfacedObject) unit ComObj_imp",
              "  property DispIID: TGUID readonly",
              "class TAutoObject(TTypedComObject) unit ComObj_imp",
              "  function GetIDsOfNames(const p0: TGUID; p1: Variant; p2: Integer; p3: Integer; var p4: Variant): "
              "Integer  {kind 1 stdcall virtual}",
              "  function GetTypeInfo(p0: Integer; p1: Integer; var p2: Variant): Integer  {kind 1 stdcall virtual}",
              "  function GetTypeInfoCount(var p0: Integer): Integer  {kind 1 stdcall virtual}",
              "  function Invoke(p0: Integer; const p1: TGUID; p2: Integer; p3: Word; var p4: Variant; var p5: "
              "Variant; p6: Pointer; p7: Pointer): Integer  {kind 1 stdcall virtual}",
              "class TAutoObjectFactory(TTypedComObjectFactory) unit ComObj_imp",
              "  property EventIID: TGUID readonly",
              "class TComClassManager(TObject) unit ComObj_imp",
              "  constructor Create  {kind 3 register result TComClassManager}",
              "  function GetFactoryFromClassID(const p0: TGUID): TComObjectFactory  {kind 1 register}",
              "class TComObject(TObject) unit ComObj_imp",
              "  constructor Create  {kind 3 register result TComObject}",
              "  procedure Initialize  {kind 1 register virtual}",
              "  function ObjAddRef: Cardinal  {kind 1 stdcall virtual}",
              "  function ObjQueryInterface(const p0: TGUID; var p1: Variant): Integer  {kind 1 stdcall virtual}",
              "  function ObjRelease: Cardinal  {kind 1 stdcall virtual}",
              "  property Factory: TComObjectFactory readonly",
              "  property RefCount: Integer readonly",
              "class TComObjectFactory(TObject) unit ComObj_imp",
              "  function GetProgID: string  {kind 1 register virtual}",
              "  procedure RegisterClassObject  {kind 1 register}",
              "  procedure UpdateRegistry(p0: Boolean)  {kind 1 register virtual}",
              "  property ClassID: TGUID readonly",
              "  property ClassName: string readonly",
              "  property ComServer: TComServerObject readonly",
              "  property Description: string readonly",
              "  property ErrorIID: TGUID",
              "  property ProgID: string readonly",
              "  property Instancing: TClassInstancing readonly",
              "  property ShowErrors: Boolean",
              "  property ThreadingModel: TThreadingModel readonly",
              "class TComServerObject(TObject) unit ComObj_imp",
              "  function CountObject(p0: Boolean): Integer  {kind 1 register virtual}",
              "  function CountFactory(p0: Boolean): Integer  {kind 1 register virtual}",
              "  function GetHelpFileName: string  {kind 1 register virtual}",
              "  function GetServerFileName: string  {kind 1 register virtual}",
              "  function GetServerKey: string  {kind 1 register virtual}",
              "  function GetServerName: string  {kind 1 register virtual}",
              "  function GetStartSuspended: Boolean  {kind 1 register virtual}",
              "  procedure SetHelpFileName(const p0: string)  {kind 1 register virtual}",
              "  property HelpFileName: string",
              "  property ServerFileName: string readonly",
              "  property ServerKey: string readonly",
              "  property ServerName: string readonly",
              "  property StartSuspended: Boolean readonly",
              "class EOleError(Exception) unit ComObj_imp",
              "class EOleRegistrationError(EOleError) unit ComObj_imp",
              "class TTypedComObject(TComObject) unit ComObj_imp",
              "class TTypedComObjectFactory(TComObjectFactory) unit ComObj_imp",
              "routine procedure OleError(p0: Integer)  {kind 0 register} unit ComObj_imp",
              "routine procedure OleCheck(p0: Integer)  {kind 0 register} unit ComObj_imp",
              "routine function StringToGUID(const p0: string): TGUID  {kind 0 register} unit ComObj_imp",
              "routine function GUIDToString(const p0: TGUID): string  {kind 0 register} unit ComObj_imp",
              "routine function ProgIDToClassID(const p0: string): TGUID  {kind 0 register} unit ComObj_imp",
              "routine function ClassIDToProgID(const p0: TGUID): string  {kind 0 register} unit ComObj_imp",
              "routine procedure CreateRegKey(const p0: string; const p1: string; const p2: string; p3: LongWord)  "
              "{kind 5 register} unit ComObj_imp",
              "routine procedure DeleteRegKey(const p0: string; p1: LongWord)  {kind 5 register} unit ComObj_imp",
              "routine function GetRegStringValue(const p0: string; const p1: string; p2: LongWord): string  {kind 5 "
              "register} unit ComObj_imp",
              "routine procedure RegisterComServer(const p0: string)  {kind 0 register} unit ComObj_imp",
              "routine procedure RegisterAsService(const p0: string; const p1: string)  {kind 0 register} unit "
              "ComObj_imp",
              "routine function CreateClassID: string  {kind 0 register} unit ComObj_imp",
              "routine function ComClassManager: TComClassManager  {kind 0 register} unit ComObj_imp",
              "var CoInitFlags: Integer unit ComObj_imp",
              "const ciInternal = 0  {VarType 17 Byte} unit ComObj_imp",
              "const ciSingleInstance = 1  {VarType 17 Byte} unit ComObj_imp",
              "const ciMultiInstance = 2  {VarType 17 Byte} unit ComObj_imp",
              "const tmSingle = 0  {VarType 17 Byte} unit ComObj_imp",
              "const tmApartment = 1  {VarType 17 Byte} unit ComObj_imp",
              "const tmFree = 2  {VarType 17 Byte} unit ComObj_imp",
              "const tmBoth = 3  {VarType 17 Byte} unit ComObj_imp",
              "const tmNeutral = 4  {VarType 17 Byte} unit ComObj_imp",
              "event TFactoryProc = procedure(Factory: TComObjectFactory) of object unit ComObj_imp",
          }),
      "");
}

// Covers the text form of a GUID, access to its fields and the making of new class IDs. The script
// keeps five texts first and then 100 new IDs, and the checks below depend on that order.
TEST_F(ComObjImportsTest, GuidTextRoundTripsAndNewClassIDsDiffer) {
  EXPECT_EQ(RunToEnd("g := StringToGUID('{ba0887b2-f1d3-11d3-bbea-0000e8dc209e}'); Keep(GUIDToString(g));\r\n"
                     "Keep(g.D2); Keep(g.D3); g.D2 := 1; Keep(GUIDToString(g));\r\n"
                     "Keep(GUIDToString(nil));\r\n"
                     "for i := 1 to 100 do Keep(CreateClassID);",
                     "g, i"),
            "");
  // Five single results plus 100 class IDs make 105. The size is asserted, not just expected,
  // because the indexing and the begin() + 5 below would run past the end of a shorter list.
  std::vector<AnsiString> kept = KeptMessages();
  ASSERT_EQ(kept.size(), 105u);
  // The input was in lower case; the text form comes back in upper case with braces.
  EXPECT_EQ(kept[0], "{BA0887B2-F1D3-11D3-BBEA-0000E8DC209E}");
  // D2 is the second group read as an unsigned number: F1D3 in hexadecimal is 61907. D3 is the
  // third group, 11D3, which is 4563.
  EXPECT_EQ(kept[1], "61907");
  EXPECT_EQ(kept[2], "4563");
  // Writing D2 := 1 changes the script's GUID in place, and the group is padded to four digits as
  // 0001.
  EXPECT_EQ(kept[3], "{BA0887B2-0001-11D3-BBEA-0000E8DC209E}");
  // A nil GUID gives empty text and raises nothing, unlike the number 5 further down, which is a
  // type mismatch.
  EXPECT_EQ(kept[4], "");
  // The set drops duplicates, so a size of 100 proves that no two of the new IDs were equal.
  std::set<AnsiString> ids(kept.begin() + 5, kept.end());
  EXPECT_EQ(ids.size(), 100u);
  // Equality after parsing and printing also shows that CreateClassID already answers the normal
  // form, with braces and upper-case digits; any other spelling would come back changed.
  for (const AnsiString& id : ids) EXPECT_TRUE(GUIDToString(StringToGUID(id)) == id) << id;
  // Malformed text raises with the offending input quoted, whether it has braces or not, and also
  // when the conversion is nested inside another call.
  EXPECT_EQ(ErrorsOf("", {"StringToGUID('{nope}');", "GUIDToString(StringToGUID('x'));", "GUIDToString(5);"}),
            (std::vector<AnsiString>{"'{nope}' is not a valid GUID value", "'x' is not a valid GUID value",
                                     "Parameter type mismatch: 'GUIDToString'"}));
}

// Follows one class from ProgID to class ID and back, then to its factory, and reads and writes
// the factory's properties. The lookups find the class because fFactory is alive during the test.
TEST_F(ComObjImportsTest, ProgrammaticIdentifiersResolveOverTheProgramsTable) {
  // Assigning 5 to ErrorIID is not an error but leaves the earlier value, so the second ErrorIID
  // kept is still the one set from the GUID text. A TComClassManager that the script creates
  // starts empty and does not know the factory, while the program's ComClassManager answers nil
  // for a nil class ID.
  EXPECT_EQ(
      RunToEnd("Keep(GUIDToString(ProgIDToClassID('" + fProgID +
                   "')));\r\n"
                   "Keep(ClassIDToProgID(StringToGUID('" +
                   GUIDToString(kScriptClass) +
                   "')));\r\n"

                   "f := ComClassManager.GetFactoryFromClassID(ProgIDToClassID('" +
                   fProgID +
                   "'));\r\n"
                   "Keep(f.ProgID); Keep(f.GetProgID); Keep(GUIDToString(f.ClassID)); Keep(f.Description);\r\n"
                   "Keep(f.Instancing = ciMultiInstance); Keep(f.ThreadingModel = tmFree); Keep(f.ShowErrors);\r\n"
                   "f.ShowErrors := False; Keep(f.ShowErrors);\r\n"
                   "Keep(GUIDToString(f.ErrorIID)); f.ErrorIID := "
                   "StringToGUID('{00020400-0000-0000-C000-000000000046}');\r\n"
                   "f.ErrorIID := 5; Keep(GUIDToString(f.ErrorIID));\r\n"
                   "Keep(GUIDToString(f.EventIID)); Keep(f.ComServer.ServerName); Keep(f.ComServer.ServerKey);\r\n"
                   "f.ComServer.HelpFileName := 'help.chm'; Keep(f.ComServer.GetHelpFileName);\r\n"
                   "Keep(f.ComServer.StartSuspended);\r\n"
                   "m := TComClassManager.Create; Keep(m.GetFactoryFromClassID(f.ClassID) = nil);\r\n"
                   "Keep(ComClassManager.GetFactoryFromClassID(nil) = nil); m.Free;",
               "f, m"),
      "");
  // The expected values follow the order of the Keep calls. The empty string is the Description,
  // as the factory was given none, and the all-zero GUID is the EventIID. ShowErrors appears
  // twice, first True as the default and then False after the assignment.
  EXPECT_EQ(KeptMessages(), (std::vector<AnsiString>{
                                GUIDToString(kScriptClass), fProgID, fProgID, fProgID, GUIDToString(kScriptClass), "",
                                "True", "True", "True", "False", "{00000000-0000-0000-C000-000000000046}",
                                "{00020400-0000-0000-C000-000000000046}", "{00000000-0000-0000-0000-000000000000}",
                                ComServer()->GetServerName(), "LocalServer32", "help.chm", "False", "True", "True"}));
  // Read from C++ to show that the script worked on this very factory and not on a copy.
  EXPECT_FALSE(fFactory.ShowErrors());
  // Unknown names and unknown class IDs raise different messages. TComObject itself is creatable
  // from a script as far as the language goes, but its constructor needs a factory for the class
  // and there is none.
  EXPECT_EQ(
      ErrorsOf("",
               {"ProgIDToClassID('Excel.Application');",
                "ClassIDToProgID(StringToGUID('{00000000-0000-0000-0000-000000000001}'));", "c := TComObject.Create;"},
               "c"),
      (std::vector<AnsiString>{"Invalid class string", "Class not registered",
                               "Object factory for class TComObject missing"}));
  // The server object outlives the test, so the help file name set by the script is cleared here.
  // ShowErrors needs no such reset, because the factory goes with the fixture.
  ComServer()->SetHelpFileName("");
}

// Drives the COM methods by hand from a script: reference counting, interface queries, name lookup
// and Invoke. Failures come back as negative result codes and not as exceptions, so the script
// keeps them like any other number.
TEST_F(ComObjImportsTest, AutomationObjectsFromScripts) {
  EXPECT_EQ(RunToEnd("o := TScriptAuto.Create; Keep(o.RefCount); Keep(o.Factory.ProgID);\r\n"
                     "Keep(o.ObjAddRef); Keep(o.ObjAddRef); Keep(o.ObjRelease); Keep(o.RefCount);\r\n"
                     "u := StringToGUID('{00000000-0000-0000-C000-000000000046}');\r\n"
                     "Keep(o.ObjQueryInterface(u, x)); Keep(x.Caption); Keep(o.RefCount); o.ObjRelease;\r\n"
                     "Keep(o.ObjQueryInterface(StringToGUID('{00000000-0000-0000-0000-000000000009}'), x));\r\n"
                     "Keep(o.GetTypeInfoCount(n)); Keep(n);\r\n"
                     "Keep(o.GetIDsOfNames(u, 'caption', 1, 0, id)); Keep(id);\r\n"
                     "Keep(o.GetIDsOfNames(u, 'nothing', 1, 0, id)); Keep(id);\r\n"
                     "p := 'Earth'; Keep(o.Invoke(1, u, 0, 4, p, r, nil, nil)); Keep(o.Caption);\r\n"
                     "Keep(o.Invoke(1, u, 0, 2, q, r, nil, nil)); Keep(r);\r\n"
                     "Keep(o.Invoke(9, u, 0, 2, q, r, nil, nil));\r\n"
                     "Keep(o.ObjQueryInterface(nil, x)); o.Free;",
                     "o, u, x, n, id, p, q, r, c"),
            "");
  // The count starts at 0 and goes 1, 2 and back to 1 by hand; the successful query then adds a
  // reference, giving 2. An unknown interface answers -2147467262, which is 80004002 in
  // hexadecimal. The name 'caption' is found regardless of case as number 1, while an unknown name
  // answers an error and sets the number to -1. Invoke with 4 writes 'Earth', with 2 reads it
  // back, and number 9 belongs to no member. A query with a nil interface ID succeeds.
  EXPECT_EQ(KeptMessages(),
            (std::vector<AnsiString>{"0", fProgID,       "1", "2",     "1",           "1", "0",           "none",
                                     "2", "-2147467262", "0", "0",     "0",           "1", "-2147352570", "-1",
                                     "0", "Earth",       "0", "Earth", "-2147352573", "0"}));
}

// Leaving out the root means HKEY_CLASSES_ROOT; 2147483649 selects another one, so the same path
// and name can hold a value under one root and be empty under the other. Calls with too few or too
// many arguments do nothing and raise nothing.
TEST_F(ComObjImportsTest, RegistrationRoutinesTakeTheRootAsAnOptionalLastArgument) {
  EXPECT_EQ(RunToEnd("CreateRegKey('Terrova.Test', '', 'A test');\r\n"
                     "Keep(GetRegStringValue('Terrova.Test', ''));\r\n"
                     "CreateRegKey('Software\\Own', 'Name', 'mine', 2147483649);\r\n"
                     "Keep(GetRegStringValue('Software\\Own', 'Name', 2147483649));\r\n"
                     "Keep(GetRegStringValue('Software\\Own', 'Name'));\r\n"
                     "CreateRegKey('Too', 'few'); Keep(GetRegStringValue('Too', 'few', '', 5) = '');\r\n"
                     "DeleteRegKey('Terrova.Test'); Keep(GetRegStringValue('Terrova.Test', ''));\r\n"
                     "DeleteRegKey('Software\\Own', 2147483649, 1);\r\n"
                     "Keep(GetRegStringValue('Software\\Own', 'Name', 2147483649));\r\n"

                     "RegisterAsService('{00000000-0000-0000-0000-000000000001}', 'Svc');\r\n"
                     "Keep(GetRegStringValue('AppID\\{00000000-0000-0000-0000-000000000001}', 'LocalService'));",
                     ""),
            "");
  // The third value is empty because 'mine' was written under the other root. The second 'mine'
  // shows that DeleteRegKey with a surplus third argument left the key alone, whereas the
  // one-argument call did delete Terrova.Test.
  EXPECT_EQ(KeptMessages(), (std::vector<AnsiString>{"A test", "mine", "", "True", "", "mine", "Svc"}));
  // The C++ literal doubles its backslashes, so the script sees two in a row, which leaves an
  // empty key name between them and makes the creation fail. RegisterComServer raises for a file
  // that is not this program's server.
  EXPECT_EQ(ErrorsOf("", {"CreateRegKey('Bad\\\\Key', '', 'x');", "RegisterComServer('/usr/lib/libother.so');"}),
            (std::vector<AnsiString>{"Error creating system registry entry: Bad\\\\Key",
                                     "/usr/lib/libother.so is not a server of this program"}));
  // Looks into the registry directly, because the script's own read of 'Too' passed a wrong number
  // of arguments and would have answered empty text even if the key had been made.
  TRegistry r;
  r.SetRootKey(HKEY_CLASSES_ROOT);
  EXPECT_FALSE(r.KeyExists("Too"));
}

// Checks the error routines, the constants, the exception constructors and the one variable of the
// unit. OleCheck lets 0 and 1 pass: a result that is not negative counts as success.
TEST_F(ComObjImportsTest, OleErrorsConstantsAndTheFlagsVariable) {
  // CoInitFlags is put back to -1, the value it starts with, so that the change does not reach
  // later tests in the same process.
  EXPECT_EQ(RunToEnd("OleCheck(0); OleCheck(1);\r\n"

                     "Keep(CoInitFlags); CoInitFlags := 2; Keep(CoInitFlags); CoInitFlags := -1;\r\n"
                     "Keep(ciInternal); Keep(ciSingleInstance); Keep(ciMultiInstance);\r\n"
                     "Keep(tmSingle); Keep(tmApartment); Keep(tmFree); Keep(tmBoth); Keep(tmNeutral);\r\n"
                     "e := EOleSysError.Create('m', 5, 0); Keep(e.ErrorCode); e.Free;\r\n"
                     "e := EOleException.Create('m', 6, 'src', 'file.hlp', 0); Keep(e.Source); Keep(e.HelpFile);\r\n"
                     "e.Free;",
                     "e"),
            "");
  EXPECT_EQ(KeptMessages(),
            (std::vector<AnsiString>{"-1", "2", "0", "1", "2", "0", "1", "2", "3", "4", "5", "src", "file.hlp"}));
  // The message shows the signed number as eight hexadecimal digits: -2147467259 is 80004005 and
  // -2147024809 is 80070057.
  EXPECT_EQ(ErrorsOf("", {"OleCheck(-2147467259);", "OleError(-2147024809);"}),
            (std::vector<AnsiString>{"OLE error 80004005", "OLE error 80070057"}));
}

}  // namespace
