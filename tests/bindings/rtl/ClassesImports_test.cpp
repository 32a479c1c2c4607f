// Lists, string lists, streams, components and the unit's routines as a
// project's scenario sees them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>

#include "Classes.h"
#include "ClassesActions.h"
#include "QuillScript.h"
#include "RtlImportsTest.h"

namespace {

using bt::gKept;

// Registrations carry the name of the unit that made them. The tests filter the shared tables by
// this name, so that what other units register on the same classes or among the global routines
// does not count.
constexpr const char* kUnit = "Classes_imp";

// What the platform does not have yet: these names stay unregistered until it does.
const std::set<std::string> kNotYetBound = {};
// Takes plain names as well as the Class.Member form. With the set empty it is true for every
// name, so the tests expect the full tables. A name put into the set is expected to be
// unregistered instead.
bool Bound(const std::string& name) { return !kNotYetBound.count(name); }

// Names that have to be found in the class registry. The list is wider than the member table
// below: TRecall and TResourceStream, for example, are checked for presence alone.
const char* const kClasses[] = {
    "EBitsError",     "EClassNotFound",       "EComponentError",       "EFCreateError",         "EFilerError",
    "EFileStreamError", "EFOpenError",        "EInvalidImage",         "EInvalidOperation",     "EListError",
    "EMethodNotFound", "EOutOfResources",     "EParserError",          "EReadError",            "EResNotFound",
    "EStreamError",   "EStringListError",     "EThread",               "EWriteError",           "TBasicAction",
    "TBasicActionLink", "TBits",              "TClassFinder",          "TCollection",           "TCollectionEnumerator",
    "TCollectionItem", "TComponent",          "TComponentEnumerator",  "TCustomMemoryStream",   "TDataModule",
    "TFiler",         "TFileStream",          "THandleStream",         "TInterfacedPersistent", "TInterfaceList",
    "TInterfaceListEnumerator", "TList",      "TListEnumerator",       "TMemoryStream",         "TOwnedCollection",
    "TParser",        "TPersistent",          "TReader",               "TRecall",               "TResourceStream",
    "TStream",        "TStreamAdapter",       "TStringList",           "TStrings",              "TStringsEnumerator",
    "TStringStream",  "TThread",              "TThreadList",           "TWriter"};

// One class with the members that this unit itself registers on it. The test counts in both
// directions, so a newly bound member has to be entered here too, or the count of the class no
// longer matches.
struct TClassRow {
  const char* Class;
  std::vector<const char*> Members;  // constructors and methods
  std::vector<const char*> Props;
};
// Inherited members appear in the row of the class that registers them. TFileStream therefore
// lists just Create and FileName, while Read and Write stand under TStream.
const TClassRow kMembers[] = {
    {"TBasicAction",
     {"Change", "HandlesTarget", "UpdateTarget", "ExecuteTarget", "Execute", "RegisterChanges", "UnRegisterChanges",
      "Update"},
     {"ActionComponent"}},
    {"TBasicActionLink", {"Create", "AssignClient", "Change", "IsOnExecuteLinked", "SetAction", "Execute", "Update"},
     {"Action"}},
    {"TBits", {"OpenBit"}, {"Bits", "Size"}},
    {"TCollection",
     {"Added", "Deleting", "Notify", "GetAttrCount", "GetAttr", "GetItemAttr", "SetItemName", "Update", "Owner", "Add",
      "BeginUpdate", "Clear", "Delete", "EndUpdate", "FindItemID", "GetEnumerator", "Insert"},
     {"Capacity", "Count", "Items"}},
    {"TCollectionEnumerator", {"Create", "GetCurrent", "MoveNext"}, {"Current"}},
    {"TComponentEnumerator", {"Create", "GetCurrent", "MoveNext"}, {"Current"}},
    {"TListEnumerator", {"Create", "GetCurrent", "MoveNext"}, {"Current"}},
    {"TInterfacedPersistent", {"QueryInterface"}, {}},
    {"TInterfaceList",
     {"Create", "Clear", "Delete", "Exchange", "Expand", "GetEnumerator", "Lock", "Unlock"},
     {"Capacity", "Count"}},
    {"TInterfaceListEnumerator", {"Create", "MoveNext"}, {}},
    {"TCollectionItem",
     {"Create", "GetDisplayName", "SetCollection", "SetIndex", "SetDisplayName"},
     {"Collection", "ID", "Index", "DisplayName"}},
    {"TComponent",
     {"Create",          "GetChildOwner",      "GetChildParent", "Loaded",           "Notification",
      "PaletteCreated",  "ReadState",          "SetName",        "SetChildOrder",    "SetParentComponent",
      "Updating",        "Updated",            "UpdateRegistry", "ValidateRename",   "ValidateContainer",
      "ValidateInsert",  "WriteState",         "QueryInterface", "DestroyComponents", "Destroying",
      "ExecuteAction",   "FindComponent",      "FreeNotification", "RemoveFreeNotification", "FreeOnRelease",
      "GetEnumerator",   "GetParentComponent", "HasParent",      "InsertComponent",  "RemoveComponent",
      "SetSubComponent", "UpdateAction"},
     {"Components", "ComponentCount", "ComponentIndex", "ComponentState", "ComponentStyle", "DesignInfo", "Owner",
      "VCLComObject"}},
    {"TCustomMemoryStream", {"SaveToStream", "SaveToFile"}, {"Memory"}},
    {"TDataModule", {"CreateNew", "DoCreate", "DoDestroy", "HandleCreateException"}, {"DesignOffset", "DesignSize"}},
    {"TFiler", {"Create", "SetRoot", "FlushBuffer"}, {"Root", "LookupRoot", "Ancestor", "IgnoreChildren"}},
    {"TFileStream", {"Create"}, {"FileName"}},
    {"THandleStream", {"Create"}, {"Handle"}},
    {"TList",
     {"Grow", "Notify", "Add", "Clear", "Delete", "Error", "Exchange", "Expand", "Extract", "First", "GetEnumerator",
      "IndexOf", "Insert", "Last", "Move", "Remove", "Pack", "Assign"},
     {"Capacity", "Count", "Items"}},
    {"TMemoryStream", {"Realloc", "Clear", "LoadFromStream", "LoadFromFile"}, {}},
    {"TParser",
     {"Create", "CheckToken", "CheckTokenSymbol", "Error", "ErrorFmt", "ErrorStr", "HexToBinary", "NextToken",
      "SourcePos", "TokenComponentIdent", "TokenFloat", "TokenInt", "TokenString", "TokenWideString", "TokenSymbolIs"},
     {"FloatType", "SourceLine", "LinePos", "Token"}},
    {"TPersistent", {"AssignTo", "DefineProperties", "GetOwner", "Assign", "GetNamePath"}, {}},
    {"TReader",
     {"Error",        "FindMethodInstance", "FindMethod",     "SetName",      "ReferenceName", "BeginReferences",
      "CheckValue",   "EndOfList",          "EndReferences",  "FixupReferences", "NextValue", "Read",
      "ReadBoolean",  "ReadChar",           "ReadWideChar",   "ReadCollection", "ReadComponent", "ReadFloat",
      "ReadSingle",   "ReadDouble",         "ReadCurrency",   "ReadDate",     "ReadIdent",     "ReadInteger",
      "ReadInt64",    "ReadListBegin",      "ReadListEnd",    "ReadPrefix",   "ReadRootComponent", "ReadSignature",
      "ReadStr",      "ReadString",         "ReadWideString", "ReadValue",    "ReadVariant",   "CopyValue",
      "SkipValue"},
     {"Owner", "Parent", "Position"}},
    {"TStream",
     {"GetSize", "SetSize", "Read", "Write", "Seek", "ReadBuffer", "WriteBuffer", "CopyFrom", "ReadComponent",
      "ReadComponentRes", "WriteComponent", "WriteComponentRes", "WriteDescendent", "WriteDescendentRes",
      "WriteResourceHeader", "FixupResourceHeader", "ReadResHeader"},
     {"Position", "Size"}},
    {"TStreamAdapter",
     {"Create", "Read", "Write", "Seek", "SetSize", "Commit", "Revert", "LockRegion", "UnlockRegion"},
     {"Stream", "StreamOwnership"}},
    {"TStringList", {"Changed", "Changing", "InsertItem", "Find", "Sort"}, {"Duplicates", "Sorted", "CaseSensitive"}},
    {"TStringStream", {"Create", "ReadString", "WriteString"}, {"DataString"}},
    {"TStrings",
     {"Get",        "GetCapacity", "GetCount",    "GetObject",    "GetTextStr", "Put",        "PutObject",
      "SetCapacity", "SetTextStr", "SetUpdateState", "CompareStrings", "Add",   "AddObject",  "Append",
      "AddStrings", "BeginUpdate", "Clear",       "Delete",       "EndUpdate",  "Equals",     "Exchange",
      "GetEnumerator", "GetText",  "IndexOf",     "IndexOfName",  "IndexOfObject", "Insert",  "InsertObject",
      "LoadFromFile", "LoadFromStream", "Move",   "SaveToFile",   "SaveToStream"},
     {"Capacity", "CommaText", "Count", "Delimiter", "DelimitedText", "LineBreak", "Names", "Objects", "QuoteChar",
      "Values", "ValueFromIndex", "NameValueSeparator", "StrictDelimiter", "Strings", "Text"}},
    {"TStringsEnumerator", {"Create", "GetCurrent", "MoveNext"}, {"Current"}},
    // Beyond the table: Synchronize and OnTerminate, how scripts reach a thread's routines.
    {"TThread",
     {"Create", "DoTerminate", "Execute", "Resume", "Suspend", "Terminate", "WaitFor", "Synchronize"},
     {"FatalException", "FreeOnTerminate", "Handle", "Priority", "Suspended", "ThreadID", "OnTerminate"}},
    {"TThreadList", {"Create", "Add", "Clear", "LockList", "Remove", "UnlockList"}, {"Duplicates"}},
    {"TWriter",
     {"WriteData",      "FindMethodName", "Write",          "WriteBoolean",   "WriteCollection", "WriteComponent",
      "WriteChar",      "WriteWideChar",  "WriteDescendent", "WriteFloat",    "WriteSingle",     "WriteDouble",
      "WriteCurrency",  "WriteDate",      "WriteIdent",     "WriteInteger",   "WriteListBegin",  "WriteListEnd",
      "WriteRootComponent", "WriteSignature", "WriteStr",   "WriteString",    "WriteWideString", "WriteVariant"},
     {"Position", "RootAncestor", "UseQualifiedNames"}},
};

// The order matters: the test compares this list element by element with the routines in the order
// of their registration, after the three record creators.
const char* const kRoutines[] = {
    "Point", "SmallPoint", "PointsEqual", "InvalidPoint", "Rect", "Bounds", "UnRegisterModuleClasses",
    "FindGlobalComponent", "IsUniqueGlobalComponentName", "IdentToInt", "IntToIdent", "InitComponentRes",
    "ReadComponentRes", "ReadComponentResEx", "ReadComponentResFile", "WriteComponentResFile",
    "GlobalFixupReferences", "GetFixupReferenceNames", "GetFixupInstanceNames", "RedirectFixupReferences",
    "RemoveFixupReferences", "RemoveFixups", "FindNestedComponent", "BeginGlobalLoading", "NotifyGlobalLoading",
    "EndGlobalLoading", "CollectionsEqual", "GetUltimateOwner", "ObjectBinaryToText", "ObjectTextToBinary",
    "ObjectResourceToText", "ObjectTextToResource", "TestStreamFormat", "CheckSynchronize", "FreeObjectInstance",
    "DeallocateHWnd", "AncestorIsValid"};

// Compared in registration order as well, so a new event type goes in at the place where the unit
// registers it.
const char* const kEvents[] = {"TFindAncestorEvent", "TFindComponentInstanceEvent", "TFindMethodEvent",
                               "TGetChildProc",      "TGetLookupInfoEvent",         "TGetModuleProc",
                               "TGetStrProc",        "TNotifyEvent",                "TParserErrorEvent",
                               "TReadComponentsProc", "TReaderError",               "TReaderProc",
                               "TReferenceNameEvent", "TSetNameEvent",              "TStreamProc",
                               "TThreadMethod",      "TWriterProc"};

// The tests come in two kinds. Some read the registration tables directly and compare them with
// the lists above; the others run script statements with RunScenario, or with RunWithObject when
// the script needs an object made in C++, and compare the kept values as text through KeptTexts.
// Both runners answer the error message, which is empty after a clean run, and values kept before
// an error remain readable.
class ClassesImportsTest : public RtlImportsTest {};

TEST_F(ClassesImportsTest, TheClassTableAndTheMembersAreThePartsWhereThePlatformHasThem) {
  for (const char* name : kClasses) {
    SCOPED_TRACE(name);
    const TClass cls = FindRegisteredClass(name);
    // A name on the not-yet list must really be absent, so the list cannot go stale once the class
    // is registered.
    if (!Bound(name)) {
      EXPECT_EQ(cls, nullptr);
      continue;
    }
    ASSERT_NE(cls, nullptr);
    const TRegisteredClassInfo* info = FindClassInfo(cls);
    ASSERT_NE(info, nullptr);
  }
  for (const TClassRow& row : kMembers) {
    SCOPED_TRACE(row.Class);
    const TRegisteredClassInfo* info = FindClassInfo(FindRegisteredClass(row.Class));
    ASSERT_NE(info, nullptr);
    size_t own = 0;
    // SameName gives a truth value that is added as 0 or 1, so this counts the methods that carry
    // this unit's name.
    for (const TMethodInfo* m : info->MethodOrder) own += terrova::SameName(m->Unit, kUnit);
    size_t want = 0;
    for (const char* m : row.Members) {
      const std::string full = std::string(row.Class) + "." + m;
      const auto it = info->Methods.find(m);
      if (!Bound(full)) {
        EXPECT_TRUE(it == info->Methods.end()) << full << " is bound now: take it off the list";
        continue;
      }
      ++want;
      ASSERT_TRUE(it != info->Methods.end()) << full;
      EXPECT_STREQ(it->second->Unit, kUnit) << full;
    }
    // The listed names were found above and belong to the unit, so equal counts mean that the unit
    // registers nothing on this class beyond the row.
    EXPECT_EQ(own, want) << "members of the unit beyond the table";
    size_t ownProps = 0, wantProps = 0;
    // Properties get the same two-way check as the methods: look up the listed names, then compare
    // the totals.
    for (const TPropertyInfo* p : info->PropOrder) ownProps += terrova::SameName(p->Unit, kUnit);
    for (const char* p : row.Props) {
      const std::string full = std::string(row.Class) + "." + p;
      const auto it = info->Props.find(p);
      if (!Bound(full)) {
        EXPECT_TRUE(it == info->Props.end()) << full << " is bound now: take it off the list";
        continue;
      }
      ++wantProps;
      ASSERT_TRUE(it != info->Props.end()) << full;
      EXPECT_STREQ(it->second->Unit, kUnit) << full;
    }
    EXPECT_EQ(ownProps, wantProps) << "properties of the unit beyond the table";
  }
  // The count thunks and the virtual constructors.
  EXPECT_EQ(FindRegisteredMethod(TBasicActionLink::StaticClass(), "Execute")->Kind, mbMethodThunk);
  // Thunk members receive the number of arguments from the script, which is how Assign can be
  // called with one, two or three of them.
  EXPECT_EQ(FindRegisteredMethod(TList::StaticClass(), "Assign")->Kind, mbMethodThunk);
  for (TClass k : {TBasicActionLink::StaticClass(), TComponent::StaticClass(), TCollectionItem::StaticClass()})
    EXPECT_TRUE(FindRegisteredMethod(k, "Create")->IsVirtual) << k->Name;
  // The default properties and the read-only ones.
  EXPECT_TRUE(FindDefaultProperty(TStringList::StaticClass(), 1)->Name == "Strings");
  EXPECT_TRUE(FindDefaultProperty(TList::StaticClass(), 1)->Name == "Items");
  // Names and classes are crossed, and most pairs do not exist. A pair counts only if the class
  // registers the property itself, so an inherited one is judged at the class that declares it and
  // not again further down.
  for (const char* p : {"Count", "Names", "ComponentState", "Components", "Owner", "DataString", "ThreadID"}) {
    for (TClass k : {TStrings::StaticClass(), TComponent::StaticClass(), TStringStream::StaticClass(),
                     TThread::StaticClass()}) {
      const TPropertyInfo* info = FindRegisteredProperty(k, p);
      if (info && info->Class == k) {
        EXPECT_EQ(info->Setter, nullptr) << k->Name << "." << p;
      }
    }
  }
}

TEST_F(ClassesImportsTest, RoutinesEventsRecordsAndTheVariableAreThePartsInOrder) {
  std::vector<std::string> want, got;
  for (const char* r : kRoutines)
    if (Bound(r)) want.push_back(r);
  for (const TMethodInfo* m : GetGlobalRoutines()->MethodOrder)
    if (terrova::SameName(m->Unit, kUnit) && m->Kind != mbRoutine + 100) got.push_back(m->Name);
  // The three record creators come first.
  ASSERT_GE(got.size(), 3u);
  // Creating a record in a script goes through a global routine with the record's name, which is
  // why these three show up among the routines.
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 3),
            (std::vector<std::string>{"TIdentMapEntry", "TStringItem", "TSynchronizeRecord"}));
  EXPECT_EQ(std::vector<std::string>(got.begin() + 3, got.end()), want);
  for (const char* r : {"TPoint", "TRect", "TSmallPoint"})
    EXPECT_FALSE(terrova::SameName(FindRegisteredMethod(nullptr, r)->Unit, kUnit)) << r;
  // Scripts may call CheckSynchronize with or without its timeout, so it is bound in the form that
  // sees the argument count.
  EXPECT_EQ(FindRegisteredMethod(nullptr, "CheckSynchronize")->Kind, mbRoutineThunk);

  std::vector<std::string> events, wantEvents;
  for (const TEventInfo* e : GetRegisteredEvents())
    if (terrova::SameName(e->Unit, kUnit)) events.push_back(e->Name);
  for (const char* e : kEvents)
    if (Bound(e)) wantEvents.push_back(e);
  EXPECT_EQ(events, wantEvents);
  // Two names of one shape keep their own parameters.
  for (const auto& shape : {std::pair{"TGetChildProc", "Child"}, std::pair{"TReadComponentsProc", "Component"}}) {
    const char* name = shape.first;
    const char* param = shape.second;
    const auto it = std::find_if(GetRegisteredEvents().begin(), GetRegisteredEvents().end(),
                                 [name](const TEventInfo* e) { return e->Name == name; });
    ASSERT_TRUE(it != GetRegisteredEvents().end()) << name;
    // The single parameter is read next, so a wrong count has to end the test before the index is
    // used.
    ASSERT_EQ((*it)->Method->Params.size(), 1u) << name;
    EXPECT_EQ((*it)->Method->Params[0].Name, param) << name;
    EXPECT_EQ((*it)->Method->Params[0].TypeName, "TComponent") << name;
  }

  // CurrentGroup is a variable and not a constant, so it needs a setter as well as its unit's
  // name.
  const TVarInfo* v = FindRegisteredVar("CurrentGroup");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->Unit, kUnit);
  EXPECT_NE(v->Setter, nullptr);
}

TEST_F(ClassesImportsTest, TheConstantsAreTheParts) {
  // These eight open the registration order, and their values are plain integers. The three soFrom
  // names and the later soBeginning, soCurrent and soEnd are separate constants with equal values.
  std::vector<std::pair<std::string, Int64>> want = {{"MaxListSize", 134217727}, {"soFromBeginning", 0},
                                                     {"soFromCurrent", 1},       {"soFromEnd", 2},
                                                     {"soBeginning", 0},         {"soCurrent", 1},
                                                     {"soEnd", 2},               {"fmCreate", 65535}};
  // The tokens are strings of one character whose code is the position in this list: toEOF is #0,
  // toSymbol #1, and so on up to toWString with #5.
  const std::initializer_list<const char*> tokens = {"toEOF", "toSymbol", "toString", "toInteger", "toFloat",
                                                     "toWString"};
  // The modifiers are the single bits 13, 14 and 15, so they can be combined with a key code by
  // addition or by or.
  const std::vector<std::pair<std::string, Int64>> shortcuts = {
      {"scShift", 8192}, {"scCtrl", 16384}, {"scAlt", 32768}, {"scNone", 0}};
  // Members of enumerations and sets, each run counted from 0.
  const std::vector<std::vector<const char*>> runs = {
      {"taLeftJustify", "taRightJustify", "taCenter"},
      {"bdLeftToRight", "bdRightToLeft", "bdRightToLeftNoAlign", "bdRightToLeftReadingOnly"},
      {"taAlignTop", "taAlignBottom", "taVerticalCenter"},
      {"ssShift", "ssAlt", "ssCtrl", "ssLeft", "ssRight", "ssMiddle", "ssDouble"},
      {"htKeyword", "htContext"},
      {"dupIgnore", "dupAccept", "dupError"},
      {"lnAdded", "lnExtracted", "lnDeleted"},
      {"laCopy", "laAnd", "laOr", "laXor", "laSrcUnique", "laDestUnique"},
      {"cnAdded", "cnExtracting", "cnDeleting"},
      {"sdDelimiter", "sdQuoteChar", "sdNameValueSeparator", "sdLineBreak", "sdStrictDelimiter"},
      {"soReference", "soOwned"},
      {"vaNull", "vaList", "vaInt8", "vaInt16", "vaInt32", "vaExtended", "vaString", "vaIdent", "vaFalse", "vaTrue",
       "vaBinary", "vaSet", "vaLString", "vaNil", "vaCollection", "vaSingle", "vaCurrency", "vaDate", "vaWString",
       "vaInt64", "vaUTF8String", "vaDouble"},
      {"ffInherited", "ffChildPos", "ffInline"},
      {"tpIdle", "tpLowest", "tpLower", "tpNormal", "tpHigher", "tpHighest", "tpTimeCritical"},
      {"opInsert", "opRemove"},
      {"csLoading", "csReading", "csWriting", "csDestroying", "csDesigning", "csAncestor", "csUpdating", "csFixups",
       "csFreeNotification", "csInline", "csDesignInstance"},
      {"csInheritable", "csCheckPropAvail", "csSubComponent", "csTransient"},
      {"axrComponentOnly", "axrIncludeDescendants"},
      {"sofUnknown", "sofBinary", "sofText"}};
  std::vector<std::string> names;
  for (const TRegisteredConstInfo* k : GetRegisteredConsts())
    if (terrova::SameName(k->Unit, kUnit)) names.push_back(k->Name);
  // 8 plain values, 6 tokens, 4 shortcut values and 95 members in the runs make 113. A constant
  // added to the unit changes this number as well as one of the lists.
  EXPECT_EQ(names.size(), 113u);
  size_t at = 0;
  // Checks one constant twice over: its name at the cursor in registration order, and its value by
  // lookup. The cursor is shared by the loops below, so they must run in the order of
  // registration, and one absent name makes the names after it fail too. An ASSERT in here leaves
  // the lambda alone, and the loops go on.
  auto expect = [&](const std::string& name, const Variant& value) {
    SCOPED_TRACE(name);
    ASSERT_LT(at, names.size());
    EXPECT_EQ(names[at++], name);
    const TRegisteredConstInfo* k = FindRegisteredConst(name);
    ASSERT_NE(k, nullptr);
    EXPECT_TRUE(VarSameValue(k->Value, value)) << VarToStr(k->Value);
  };
  for (const auto& [n, v] : want) expect(n, Variant(v));
  char code = 0;
  // The string is built from a length and a character because code 0 would end a C string at once
  // and give an empty value.
  for (const char* t : tokens) expect(t, Variant(AnsiString(1, code++)));
  for (const auto& [n, v] : shortcuts) expect(n, Variant(v));
  for (const auto& run : runs) {
    // The count restarts with each run, so taCenter is 2 and bdLeftToRight is 0 again.
    Int64 i = 0;
    for (const char* n : run) expect(n, Variant(i++));
  }
  // The cursor must have used up the names, which rules out constants registered after the last
  // run.
  EXPECT_EQ(at, names.size());
  // Guards against a token cut at its zero byte: toEOF has to stay one character long.
  EXPECT_EQ(FindRegisteredConst("toEOF")->Value.AsString().size(), 1u);
}

}  // namespace

namespace {

TEST_F(ClassesImportsTest, RecordRoutinesGiveFreshCopies) {
  // Rect takes the right and bottom edges, while Bounds takes a width and a height, so the same
  // four numbers give right 1 + 3 = 4 and bottom 2 + 4 = 6. The points p and q are equal until q.X
  // changes, and p.X stays 1, so each call gave its own record. A point compared with the
  // unassigned none is unequal and raises no error.
  EXPECT_EQ(RunScenario("r := Rect(1, 2, 3, 4); Keep(r.Left); Keep(r.Top); Keep(r.Right); Keep(r.Bottom);\r\n"
                        "r := Bounds(1, 2, 3, 4); Keep(r.Right); Keep(r.Bottom);\r\n"
                        "p := Point(1, 2); q := Point(1, 2); Keep(PointsEqual(p, q)); q.X := 5; Keep(p.X);\r\n"
                        "Keep(PointsEqual(p, q)); Keep(PointsEqual(p, none)); Keep(InvalidPoint(-1, -1));\r\n"
                        "s := SmallPoint(3, -4); Keep(s.Y);",
                        "r, p, q, s, none"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"1", "2", "3", "4", "4", "6", "True", "1", "False", "False",
                                                  "True", "-4"}));
}

TEST_F(ClassesImportsTest, IdentifierMapsOfOneEntry) {
  // A failed lookup must leave the var argument alone: i is still 3 after 'other', and s is still
  // 'x' after 8. Identifiers match without regard to case, so 'CLSEVEN' finds 7, while the way
  // back gives the spelling stored in the map. With no map at all the answer is False.
  EXPECT_EQ(RunScenario("m := TIdentMapEntry; m.Value := 7; m.Name := 'clSeven'; i := 3;\r\n"
                        "Keep(IdentToInt('other', i, m)); Keep(i); Keep(IdentToInt('CLSEVEN', i, m)); Keep(i);\r\n"
                        "s := 'x'; Keep(IntToIdent(8, s, m)); Keep(s); Keep(IntToIdent(7, s, m)); Keep(s);\r\n"
                        "Keep(IdentToInt('clSeven', i, none));",
                        "m, i, s, none"),
            "");
  EXPECT_EQ(KeptTexts(),
            (std::vector<AnsiString>{"False", "3", "True", "7", "False", "x", "True", "clSeven", "False"}));
}

TEST_F(ClassesImportsTest, CountThunksTakeTheirCountsOnly) {
  // List a holds o1, o2, o3 and c holds o2, o4. The results put into b are: copy of a, 3 items;
  // and with c, just o2; or, o1 to o4; xor, o1, o3 and o4; laDestUnique, the two that a has and c
  // lacks; laSrcUnique, the o4 that c has and a lacks. The class names identify the objects at the
  // chosen places.
  EXPECT_EQ(RunScenario("Keep(CheckSynchronize = CheckSynchronize(0)); Keep(CheckSynchronize(0, 1));\r\n"
                        "a := TList.Create; b := TList.Create; c := TList.Create; o1 := TStringList.Create;\r\n"
                        "o2 := TList.Create; o3 := TBits.Create; o4 := TMemoryStream.Create;\r\n"
                        "a.Add(o1); a.Add(o2); a.Add(o3); b.Add(o4); b.Assign(a); Keep(b.Count); Keep(b.Items[2].ClassName);\r\n"
                        "c.Add(o2); c.Add(o4); b.Assign(c, laAnd); Keep(b.Count); Keep(b.Items[0].ClassName);\r\n"
                        "b.Assign(a, laOr, c); Keep(b.Count); Keep(b.Items[3].ClassName);\r\n"
                        "b.Assign(a, laXor, c); Keep(b.Count); Keep(b.Items[2].ClassName);\r\n"
                        "b.Assign(a, laDestUnique, c); Keep(b.Count);\r\n"
                        "b.Assign(a, laSrcUnique, c); Keep(b.Count); Keep(b.Items[0].ClassName);\r\n"
                        "b.Assign; Keep(b.Count); b.Assign(a, laCopy, c, a); Keep(b.Count);\r\n"
                        "a.Free; b.Free; c.Free;",
                        "a, b, c, o1, o2, o3, o4"),
            "");
  // The empty second value comes from CheckSynchronize with two arguments, a count it does not
  // take. In the same way Assign with no argument and with four leaves b unchanged, so the last
  // two counts stay at 1.
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"True", "", "3", "TBits", "1", "TList", "4", "TMemoryStream", "3",
                                                  "TMemoryStream", "2", "1", "TMemoryStream", "1", "1"}));
}

TEST_F(ClassesImportsTest, StringListsAsScriptsSeeThem) {
  // An empty Delimiter is stored as #0, and of ';x' the first character counts. A blank separates
  // items besides the delimiter, so 'a;b c' gives three. Setting Values['k'] adds the line k=v,
  // which Values['K'] finds in spite of the case. The walker adds up the lengths 1 + 1 + 1 + 3 =
  // 6.
  EXPECT_EQ(RunScenario("l := TStringList.Create; Keep(l.ClassName); Keep(l.Delimiter); Keep(Length(toEOF));\r\n"
                        "Keep(toEOF = #0); l.Delimiter := ''; Keep(l.Delimiter = #0); l.Delimiter := ';x';\r\n"
                        "l.DelimitedText := 'a;b c'; Keep(l.Count); Keep(l[1]); l.Values['k'] := 'v'; Keep(l.Text);\r\n"
                        "Keep(l.Names[3]); Keep(l.Values['K']); e := l.GetEnumerator; n := 0;\r\n"
                        "while e.MoveNext do n := n + Length(e.Current); Keep(n); e.Free; l.Free;",
                        "l, e, n"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"TStringList", ",", "1", "True", "True", "3", "b", "a\r\nb\r\nc\r\nk=v\r\n",
                                                  "k", "v", "6"}));
}

// Readers and writers made by scripts, over a stream the script holds.
TEST_F(ClassesImportsTest, FilersFromScripts) {
  // The extreme buffer sizes, two thousand million and zero, must both give a working filer. The
  // writer is freed before the stream is rewound because its buffered bytes reach the stream no
  // later than that. The reader then has to ask for the values in the order in which they were
  // written.
  EXPECT_EQ(RunScenario("m := TMemoryStream.Create; w := TWriter.Create(m, 2000000000); Keep(w.ClassName);\r\n"
                        "w.WriteInteger(300); w.WriteString('ab'); w.WriteListBegin; w.WriteListEnd; w.Free;\r\n"
                        "m.Position := 0; r := TReader.Create(m, 0); Keep(r.ReadInteger); Keep(r.ReadString);\r\n"
                        "r.ReadListBegin; Keep(r.EndOfList); r.ReadListEnd; r.Free; m.Free;",
                        "m, w, r"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"TWriter", "300", "ab", "True"}));
}

TEST_F(ClassesImportsTest, StreamsMoveBytesWithinTheScriptsBuffers) {
  // Counts are cut to what the script's value holds: 10 bytes of 'ab' write 2, so the stream is
  // 'helab', 5 bytes long. Reading 10 from position 1 gives the 4 bytes 'elab'. Two bytes read
  // into an integer fill it from the low end: 'h' is 104 and 'e' is 101, so i is 104 + 101 * 256 =
  // 25960. CopyFrom with count 0 takes the whole source, 4 bytes added to the 2 that were left.
  EXPECT_EQ(RunScenario("m := TMemoryStream.Create; Keep(m.Write('hello', 3)); Keep(m.Write('ab', 10));\r\n"
                        "Keep(m.Size); Keep(m.Seek(1, soFromBeginning)); b := ''; Keep(m.Read(b, 10)); Keep(b);\r\n"
                        "m.Position := 0; i := 0; Keep(m.Read(i, 2)); Keep(i); m.Size := 2; Keep(m.Position);\r\n"
                        "s := TStringStream.Create('xyz'); Keep(s.DataString); s.Position := 3; s.WriteString('!');\r\n"
                        "Keep(s.DataString); s.Position := 0; m.CopyFrom(s, 0); Keep(m.Size); s.Free; m.Free;",
                        "m, s, b, i"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"3", "2", "5", "1", "4", "elab", "2", "25960", "2", "xyz", "xyz!",
                                                  "6"}));
  // Reading or writing past the buffer the script gave is the stream error.
  EXPECT_NE(RunScenario("m := TMemoryStream.Create; m.WriteBuffer('ab', 3);", "m").find("Stream write error"),
            AnsiString::npos);
  // Read and Write shorten a count that is too large and report what they moved, while ReadBuffer
  // and WriteBuffer raise an error if they cannot move the full count.
  EXPECT_NE(RunScenario("m := TMemoryStream.Create; i := 0; m.ReadBuffer(i, 5);", "m, i").find("Stream read error"),
            AnsiString::npos);
}

TEST_F(ClassesImportsTest, ComponentTextRoundTripsThroughBinary) {
  const char* const text = "object Root: TDataModule\r\n  Tag = 12\r\nend\r\n";
  // The binary stream has to be rewound before it is read, since the conversion leaves it at its
  // end. A size above 4 shows that more than the four signature bytes was written. Tag has a value
  // other than its default, so the property has to survive both conversions for the texts to
  // match.
  EXPECT_EQ(RunScenario(AnsiString("t := TStringStream.Create('") + "object Root: TDataModule'#13#10'  Tag = 12'#13#10"
                            "'end'#13#10); b := TMemoryStream.Create; o := TStringStream.Create('');\r\n"
                            "ObjectTextToBinary(t, b); Keep(b.Size > 4); b.Position := 0; ObjectBinaryToText(b, o);\r\n"
                            "Keep(o.DataString); t.Free; b.Free; o.Free;",
                        "t, b, o"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"True", text}));
}

// Damaged text, unknown classes and garbage are the platform's exceptions.
TEST_F(ClassesImportsTest, BadInputIsThePlatformsExceptions) {
  // Some rows fail later than one might expect. Text that names an unknown class converts to
  // binary without complaint, and the error comes when ReadComponent looks for the class. The
  // unterminated string fails inside TParser.Create, because the parser reads its first token
  // there. With Count 2 the valid indexes are 0 and 1, so Delete(2) is the first that fails.
  const struct {
    const char* Statements;
    // A part of the expected message, searched for within what RunScenario returns, so text around
    // it does not matter.
    const char* Error;
  } cases[] = {
      {"t := TStringStream.Create('object A: TDataModule'#13#10'  Tag = 12x'#13#10'end'); "
       "ObjectTextToBinary(t, TMemoryStream.Create);",
       "on line"},
      {"t := TStringStream.Create('object A: TNoSuchClassHere'#13#10'end'); b := TMemoryStream.Create; "
       "ObjectTextToBinary(t, b); b.Position := 0; b.ReadComponent(nil);",
       "TNoSuchClassHere"},
      {"b := TStringStream.Create('TPF0'#255#255#255#255); b.ReadComponent(nil);", "Invalid property value"},
      {"l := TStringList.Create; Keep(l.Strings[5]);", "List index out of bounds (5)"},
      {"x := TBits.Create; x.Bits[-1] := True;", "Bits index out of range"},
      {"x := TReader.Create(nil, 4096);", "No stream"},
      // A filer whose stream the script freed: the stream errors, never the freed memory.
      {"t := TMemoryStream.Create; x := TReader.Create(t, 64); t.Free; x.ReadInteger;", "Stream read error"},
      {"t := TMemoryStream.Create; x := TWriter.Create(t, 64); t.Free; x.WriteString('abc'); x.FlushBuffer;",
       "Stream write error"},
      {"x := TBits.Create; x.Size := 2000000000;", "Bits index out of range"},
      {"x := TThreadList.Create; x.UnlockList;", "List is not locked"},
      {"x := TInterfaceList.Create; x.Lock; x.Unlock; x.Unlock;", "List is not locked"},
      {"x := TInterfaceList.Create; x.Count := 2; x.Delete(2);", "List index out of bounds (2)"},
      {"x := TThreadList.Create; x.Duplicates := dupError; x.Add(x); x.Add(x);", "List does not allow duplicates"},
      {"x := TParser.Create(TStringStream.Create('''abc')); ", "Invalid string constant on line 1"},
      {"x := TParser.Create(TStringStream.Create('a b')); x.CheckToken(toString);", "String expected on line 1"},
      {"x := TParser.Create(TStringStream.Create('a')); x.CheckTokenSymbol('b');", "b expected on line 1"},
      {"x := TParser.Create(TStringStream.Create('a')); x.ErrorFmt('%d items', [3]);", "3 items on line 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Statements);
    // Drops the previous row's error, so that a message printed with a failure belongs to this
    // row.
    TQuillScripter::ClearErrorInfo();
    EXPECT_NE(RunScenario(c.Statements, "t, b, l, x").find(c.Error), AnsiString::npos)
        << TQuillScripter::GetErrorMessage();
  }
}

// Garbage reaches the end as tokens or as a parser error, never further.
TEST_F(ClassesImportsTest, TheParserWalksBinaryGarbage) {
  std::string garbage;
  // A fixed start value makes the same garbage on each run, so a failure can be repeated.
  uint32_t x = 12345;
  for (int i = 0; i < 4000; ++i) {
    // Unsigned arithmetic wraps at 32 bits by definition, and the generator relies on it. The
    // first step gives 3554416254, and its bits 16 to 23 make the byte 220. The middle bits are
    // taken because the lowest bits of such a generator repeat after a few steps.
    x = x * 1103515245u + 12345u;
    garbage += char((x >> 16) & 0xFF);
  }
  // Different starting points break the same bytes into different tokens.
  for (size_t start : {size_t(0), size_t(1), size_t(7)}) {
    // The stream is declared outside the try block and the parser inside it, so the parser goes
    // first and never outlives its stream.
    TStringStream s(garbage.substr(start));
    // The constructor belongs inside the try block too, since it already reads a token and may
    // raise the parser error.
    try {
      TParser p(&s);
      int n = 0;
      // The cap lies well above the 4000 input bytes. A parser that takes at least one byte per
      // token ends long before it, so reaching the cap means that the parser stopped moving
      // forward.
      while (p.Token() != toEOF && n++ < 10000) {
        (void)p.TokenString();
        p.NextToken();
      }
      EXPECT_LT(n, 10000);
    } catch (const EParserError&) {
    } catch (const EConvertError&) {
    }
  }
}

TEST_F(ClassesImportsTest, DesignPointsAndComponentStateReadAsTheParts) {
  TDataModule m(nullptr);
  m.DesignOffset = {3, 4};
  // csReading is the second member of its set, so its bit is 1 shl 1 = 2, the value the script
  // masks out of ComponentState.
  m.IncludeState(csReading);
  // Reading DesignOffset gives a copy: p.X becomes 9 while the module still says 3, until p is
  // assigned back. Assigning the number 5, which is no point, raises no error and leaves Y at 4.
  EXPECT_EQ(RunWithObject(&m, "DM",
                          "p := DM.DesignOffset; Keep(p.X); p.X := 9; Keep(DM.DesignOffset.X);\r\n"
                          "DM.DesignOffset := p; Keep(DM.DesignOffset.X); DM.DesignOffset := 5; Keep(DM.DesignOffset.Y);\r\n"
                          "Keep(DM.ComponentState and 2); Keep(CurrentGroup);",
                          "p"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"3", "3", "9", "4", "2", "-1"}));
}

}  // namespace

namespace {

TEST_F(ClassesImportsTest, StreamFormatsAndTheResourceForm) {
  // TestStreamFormat answers 0 for unknown, 1 for binary and 2 for text, and it leaves the
  // position where it was. The script relies on that when it hands r to ObjectResourceToText
  // straight after the test. Converting t does move its position, hence the rewind before the
  // second conversion. The resource form and the bare binary form both count as binary.
  EXPECT_EQ(RunScenario("t := TStringStream.Create('  object Root: TDataModule'#13#10'end'#13#10);\r\n"
                        "Keep(TestStreamFormat(t)); Keep(t.Position); r := TMemoryStream.Create;\r\n"
                        "ObjectTextToResource(t, r); r.Position := 0; Keep(TestStreamFormat(r));\r\n"
                        "o := TStringStream.Create(''); ObjectResourceToText(r, o); Keep(o.DataString);\r\n"
                        "b := TMemoryStream.Create; t.Position := 0; ObjectTextToBinary(t, b); b.Position := 0;\r\n"
                        "Keep(TestStreamFormat(b)); o.Free; o := TStringStream.Create('junk');\r\n"
                        "Keep(TestStreamFormat(o)); o.Free; t.Free; r.Free; b.Free;",
                        "t, r, o, b"),
            "");
  // The leading blanks of the source are gone from the text that comes back, because it is written
  // anew from the binary form.
  EXPECT_EQ(KeptTexts(),
            (std::vector<AnsiString>{"2", "0", "1", "object Root: TDataModule\r\nend\r\n", "1", "0"}));
  // A resource whose header is damaged is the invalid-image error.
  EXPECT_NE(RunScenario("t := TStringStream.Create(#255#10#0'X'); ObjectResourceToText(t, TMemoryStream.Create);", "t")
                .find("Stream read error"),
            AnsiString::npos);
}

TEST_F(ClassesImportsTest, WalkersAndNestedNames) {
  // A walker that has reached the end keeps its last item as Current, so the class name can still
  // be read. The component walker covers direct children alone: it gives Kid and not Grand, which
  // Kid owns. Nested names are matched without regard to case, and both an unknown last part and
  // an empty one give nil. Freeing c takes d and g with it, so the script does not free those.
  EXPECT_EQ(RunScenario("l := TList.Create; l.Add(l); l.Add(l); e := l.GetEnumerator; n := 0;\r\n"
                        "while e.MoveNext do n := n + 1; Keep(n); Keep(e.Current.ClassName); e.Free;\r\n"
                        "c := TComponent.Create(nil); d := TComponent.Create(c); d.Name := 'Kid';\r\n"
                        "g := TComponent.Create(d); g.Name := 'Grand'; e := c.GetEnumerator;\r\n"
                        "while e.MoveNext do Keep(e.Current.Name); e.Free;\r\n"
                        "Keep(FindNestedComponent(c, 'kid.GRAND').Name); Keep(FindNestedComponent(c, 'Kid.None'));\r\n"
                        "Keep(FindNestedComponent(c, 'Kid.')); c.Free; l.Free;",
                        "l, e, n, c, d, g"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"2", "TList", "Kid", "Grand", "", ""}));
}

}  // namespace

namespace {

TEST_F(ClassesImportsTest, CollectionsCompareAsTheyStreamAndAncestorsByClass) {
  // Both collections start with one plain item and compare equal; a second item in b makes them
  // differ. Two null collections are equal, while one against null is not.
  TCollection a(TCollectionItem::StaticClass()), b(TCollectionItem::StaticClass());
  a.Add();
  b.Add();
  EXPECT_TRUE(CollectionsEqual(&a, &b, nullptr, nullptr));
  b.Add();
  EXPECT_FALSE(CollectionsEqual(&a, &b, nullptr, nullptr));
  EXPECT_FALSE(CollectionsEqual(&a, nullptr, nullptr, nullptr));
  EXPECT_TRUE(CollectionsEqual(nullptr, nullptr, nullptr, nullptr));
  // The classes of the second and third arguments decide: a TDataModule descends from TComponent,
  // so (c, d, c) is valid, and the other way round it is not. A nil first argument is never a
  // valid ancestor here.
  EXPECT_EQ(RunScenario("c := TComponent.Create(nil); d := TDataModule.CreateNew(nil);\r\n"
                        "Keep(AncestorIsValid(c, d, c)); Keep(AncestorIsValid(c, c, d)); Keep(AncestorIsValid(nil, c, c));\r\n"
                        "Keep(CollectionsEqual(nil, nil, c, c)); c.Free; d.Free;",
                        "c, d"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"True", "False", "False", "True"}));
}

}  // namespace

namespace {

// A handle stream reaches only the descriptors the script opened, while they are open.
TEST_F(ClassesImportsTest, HandleStreamsReachOnlyTheScriptsOwnFiles) {
  // The process id keeps test processes that run at the same time from sharing one file.
  const AnsiString path = AnsiString(TERROVA_TEST_OUTPUT) + "/classes-handle-" + IntToStr(Integer(getpid()));
  // Descriptor 1 is the standard output of the test process. It is open, but the script did not
  // open it, so it must be refused.
  EXPECT_NE(RunScenario("s := THandleStream.Create(1);", "s").find("Invalid stream handle"), AnsiString::npos);
  TQuillScripter::ClearErrorInfo();
  // The stream works while the file is open. After FileClose the same stream object has to fail on
  // its next write, because the number may by then belong to another file.
  EXPECT_NE(RunScenario("h := FileCreate('" + path + "'); s := THandleStream.Create(h); Keep(s.Write('abc', 3));\r\n"
                        "Keep(s.Size); FileClose(h); s.Write('x', 1);",
                        "h, s")
                .find("Invalid stream handle"),
            AnsiString::npos);
  // The two values were kept before the error, and they show that the failure came from the last
  // write and not from an earlier step.
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"3", "3"}));
  DeleteFile(path);
}

}  // namespace

namespace {

TEST_F(ClassesImportsTest, InterfacedPersistentsAnswerIUnknownOnly) {
  // The GUID is the well-known one of IUnknown. For it the call answers 0 and hands back the
  // object itself; after D1 is changed the result is not 0 and x is emptied, so no reference from
  // the earlier call lingers. The last call passes no GUID and gives 0.
  EXPECT_EQ(RunScenario("o := TInterfacedPersistent.Create; g := StringToGUID('{00000000-0000-0000-C000-000000000046}');\r\n"
                        "Keep(o.QueryInterface(g, x)); Keep(x.ClassName); g.D1 := 5; Keep(o.QueryInterface(g, x) <> 0);\r\n"
                        "Keep(x); Keep(o.QueryInterface(none, x)); o.Free;",
                        "o, g, x, none"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"0", "TInterfacedPersistent", "True", "", "0"}));
}

}  // namespace

namespace {

// A recall puts its copy back when it goes, unless it forgot; what is freed
// before it is let go of.
TEST_F(ClassesImportsTest, RecallsPutTheirCopyBack) {
  // The steps on l are: b is added and undone on Free, leaving a; c is added and stored again, so
  // that only d is undone; after Forget the reference is empty and e stays. Last come the two
  // cases of early freeing: m, the list to be restored, goes before its recall, and s, the copy,
  // goes before its recall. Neither may touch freed memory, and in the second case f stays in l.
  EXPECT_EQ(RunScenario("l := TStringList.Create; l.Add('a'); r := TRecall.Create(TStringList.Create, l);\r\n"
                        "l.Add('b'); Keep(r.Reference.Count); r.Free; Keep(l.CommaText);\r\n"
                        "r := TRecall.Create(TStringList.Create, l); l.Add('c'); r.Store; l.Add('d'); r.Free;\r\n"
                        "Keep(l.CommaText); r := TRecall.Create(TStringList.Create, l); r.Forget; l.Add('e');\r\n"
                        "Keep(r.Reference); r.Free; Keep(l.CommaText);\r\n"
                        "m := TStringList.Create; r := TRecall.Create(TStringList.Create, m); m.Free; r.Free;\r\n"
                        "s := TStringList.Create; r := TRecall.Create(s, l); l.Add('f'); s.Free; r.Free;\r\n"
                        "Keep(l.CommaText); l.Free;",
                        "l, r, m, s"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"2", "a", "a,c", "", "a,c,e", "a,c,e,f"}));
}

// Members whose platform form is a default, and the filer's own helpers.
TEST_F(ClassesImportsTest, FilerHelpersAndDefaults) {
  // WriteWideChar takes the first character of 'xy'. The defaults leave things as they are:
  // ReferenceName does not change n, while Error and HandleCreateException answer False. SetName
  // on the reader does act and names d. The resource written by WriteDescendentRes is recognised
  // as binary, format 1.
  EXPECT_EQ(RunScenario("m := TMemoryStream.Create; w := TWriter.Create(m, 64); w.WriteWideChar('xy');\r\n"
                        "w.WriteListBegin; w.Free; m.Position := 0; r := TReader.Create(m, 64);\r\n"
                        "Keep(r.ReadWideChar); r.ReadListBegin;\r\n"
                        "n := 'x'; r.ReferenceName(n); Keep(n); Keep(r.Error('e')); d := TDataModule.CreateNew(nil);\r\n"
                        "r.SetName(d, 'Named'); Keep(d.Name); r.Free; m.Free;\r\n"
                        "d.DoCreate; d.DoDestroy; Keep(d.HandleCreateException); d.PaletteCreated; d.FreeOnRelease;\r\n"
                        "s := TMemoryStream.Create; s.WriteDescendentRes('DM', d, nil); s.Position := 0;\r\n"
                        "Keep(TestStreamFormat(s)); s.Free; d.Free;",
                        "m, w, r, n, d, s"),
            "");
  const std::vector<AnsiString> kept = KeptTexts();
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"x", "x", "False", "Named", "False", "1"}));
  // A wide string of another length is no wide character.
  EXPECT_NE(RunScenario("m := TMemoryStream.Create; w := TWriter.Create(m, 64); w.WriteWideString('ab'); w.Free;\r\n"
                        "m.Position := 0; r := TReader.Create(m, 64); r.ReadWideChar;",
                        "m, w, r")
                .find("Invalid property value"),
            AnsiString::npos);
  // Empties the shared list so that the comparison below sees what the next run keeps and nothing
  // from before.
  bt::gKept.clear();
  TCollection c(TCollectionItem::StaticClass());
  c.Add();
  // A plain collection has no attributes, hence the count 0 and the empty texts. Added, Deleting
  // and SetItemName are called here from outside and change nothing themselves, so the collection
  // still has its one item.
  EXPECT_EQ(RunWithObject(&c, "C", "Keep(C.GetAttrCount); Keep(C.GetAttr(0)); Keep(C.GetItemAttr(0, 0)); i := C.Items[0];\r\n"
                                   "C.Added(i); C.Deleting(i); C.SetItemName(i); Keep(C.Count);",
                          "i"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"0", "", "", "1"}));
}

// The platform's tests show what these do; scripts reach them.
TEST_F(ClassesImportsTest, GlobalLoadingAndWaitingReferencesFromScripts) {
  // The three loading calls belong together in this order, with the notification between begin and
  // end. No reference is waiting for d, so the two queries add no names and the count is 0, and
  // redirecting or removing references that do not exist raises no error.
  EXPECT_EQ(RunScenario("BeginGlobalLoading; NotifyGlobalLoading; EndGlobalLoading; d := TDataModule.CreateNew(nil);\r\n"
                        "n := TStringList.Create; GetFixupReferenceNames(d, n); GetFixupInstanceNames(d, 'X', n);\r\n"
                        "RedirectFixupReferences(d, 'X', 'Y'); RemoveFixupReferences(d, ''); RemoveFixups(nil);\r\n"
                        "Keep(n.Count); n.Free; d.Free;",
                        "d, n"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"0"}));
}

}  // namespace

namespace {

// The stream interface over a stream: the interface's codes, bytes within the
// script's buffers, an owned stream going with the adapter, a freed one failing.
TEST_F(ClassesImportsTest, StreamAdaptersGiveTheInterfacesCodes) {
  // Ten bytes asked of 'hello' write its 5. Origin 3 is no seek origin, so Seek gives
  // STG_E_INVALIDFUNCTION, 0x80030001, which reads as -2147287039 when signed. With soReference
  // the stream outlives its adapter, and m.Size is still 2 afterwards. In the last line m is freed
  // before the adapter that owns it: Read then fails with E_UNEXPECTED, Stream is empty, and
  // freeing the adapter must not free m a second time.
  EXPECT_EQ(RunScenario("m := TMemoryStream.Create; a := TStreamAdapter.Create(m, soReference); n := 0;\r\n"
                        "Keep(a.Write('hello', 10, n)); Keep(n); p := 0; Keep(a.Seek(1, 0, p)); Keep(p);\r\n"
                        "b := ''; Keep(a.Read(b, 3, n)); Keep(b); Keep(n); Keep(a.Seek(0, 3, p));\r\n"
                        "Keep(a.SetSize(2)); Keep(m.Size); Keep(a.SetSize(-1)); Keep(a.Commit(0)); Keep(a.Revert);\r\n"
                        "Keep(a.LockRegion(0, 1, 0)); Keep(a.UnlockRegion(0, 1, 0)); Keep(a.Stream.ClassName);\r\n"
                        "Keep(a.StreamOwnership); a.Free; Keep(m.Size);\r\n"
                        "a := TStreamAdapter.Create(TMemoryStream.Create, soOwned); Keep(a.StreamOwnership);\r\n"
                        "Keep(a.Write('xy', 2, n)); Keep(a.Stream.Size); a.Free;\r\n"
                        "a := TStreamAdapter.Create(m, soOwned); m.Free; Keep(a.Read(b, 1, n)); Keep(a.Stream); a.Free;",
                        "m, a, n, p, b"),
            "");
  // codes: S_OK 0; STG_E_INVALIDFUNCTION, E_INVALIDARG, STG_E_REVERTED, E_UNEXPECTED as signed integers
  EXPECT_EQ(KeptTexts(),
            (std::vector<AnsiString>{"0", "5", "0", "1", "0", "ell", "3", "-2147287039", "0", "2", "-2147024809", "0",
                                     "-2147286782", "-2147287039", "-2147287039", "TMemoryStream", "0", "2", "1", "0",
                                     "2", "-2147418113", ""}));
  // The stream an owning adapter had goes with it.
  EXPECT_NE(RunScenario("s := TMemoryStream.Create; a := TStreamAdapter.Create(s, soOwned); a.Free; s.Size;", "a, s")
                .find("the object was freed"),
            AnsiString::npos);
}

}  // namespace

namespace {

// A root with a published method, for the filer's method lookups.
class TClickModule : public TDataModule {
  // Gives the class its own class information, under which Clicked can be registered.
  TR_CLASS(TClickModule, TDataModule)
  using TDataModule::TDataModule;
  // Has no body because it is never called: the test looks it up by name and turns the result back
  // into a name.
  void Clicked(TObject*) {}
};

}  // namespace
// Registers Clicked by name, which FindMethod and FindMethodName need to relate the name and the
// code to each other.
TR_CLASS_IMPL(TClickModule) { TR_METHOD(Clicked); }

namespace {

// Capacities, styles, states and the opaque COM value from scripts.
TEST_F(ClassesImportsTest, GrowthStylesAndStatesFromScripts) {
  // Realloc rounds the request of 10 up to 8192 and reports it through n, while -1 comes back as
  // 3, the bytes already written. An empty list grows to 4. ComponentStyle goes from 1,
  // csInheritable, to 1 + 4 = 5 once csSubComponent is added. For the reading part the order is
  // fixed: prefix, class name and component name are taken from the stream first, and ReadState
  // then finds the properties, Tag among them.
  EXPECT_EQ(RunScenario("m := TMemoryStream.Create; m.Write('abc', 3); n := 10; Keep(m.Realloc(n) <> 0); Keep(n);\r\n"
                        "n := -1; m.Realloc(n); Keep(n); m.Free; l := TList.Create; l.Grow; Keep(l.Capacity); l.Free;\r\n"
                        "c := TComponent.Create(nil); Keep(c.ComponentStyle); c.SetSubComponent(True);\r\n"
                        "Keep(c.ComponentStyle); c.VCLComObject := 1234; Keep(c.VCLComObject); c.VCLComObject := 0;\r\n"
                        "Keep(c.VCLComObject); c.Tag := 12; c.Name := 'Src'; m := TMemoryStream.Create;\r\n"
                        "w := TWriter.Create(m, 64); c.WriteState(w); w.WriteData(c); w.Free; m.Position := 0;\r\n"
                        "r := TReader.Create(m, 64); d := TComponent.Create(nil); r.ReadPrefix(f, p); Keep(r.ReadStr);\r\n"
                        "Keep(r.ReadStr); d.ReadState(r); Keep(d.Tag); r.Free; m.Free; c.Free; d.Free;",
                        "m, n, l, c, w, r, d, f, p"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"True", "8192", "3", "4", "1", "5", "1234", "0", "TComponent", "Src",
                                                  "12"}));
  // The common parents let a handler for EFileStreamError catch both failures, and a handler for
  // EStreamError catch them together with other stream errors.
  for (TClass k : {EFOpenError::StaticClass(), EFCreateError::StaticClass()})
    EXPECT_EQ(k->Parent, EFileStreamError::StaticClass()) << k->Name;
  EXPECT_EQ(EFileStreamError::StaticClass()->Parent, EStreamError::StaticClass());
  bt::gKept.clear();
  TCollection c(TCollectionItem::StaticClass());
  c.Add();
  // The collection holds one item, so capacity 10 is accepted and capacity 0 is refused. The
  // script ends at that error, after 10 was kept.
  EXPECT_EQ(RunWithObject(&c, "C", "C.Capacity := 10; Keep(C.Capacity); C.Capacity := 0;", "i"),
            "List capacity out of bounds (0)");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"10"}));
}

// Values copied whole, references bracketed, methods found by name and named back.
TEST_F(ClassesImportsTest, ReadersAndWritersFromScripts) {
  // The first CopyValue takes the integer and the second the whole list with its nested string.
  // The bytes are 5 for 70000, which needs the 32-bit form, 1 for the start of the list, 5 for
  // 'abc' with its type and length, and 1 for the end: 12 on both sides. The writer is freed
  // before the sizes are read so that its buffer is written out. A second EndReferences without a
  // begin raises no error.
  EXPECT_EQ(RunScenario("m := TMemoryStream.Create; w := TWriter.Create(m, 64); w.WriteInteger(70000);\r\n"
                        "w.WriteListBegin; w.WriteString('abc'); w.WriteListEnd; w.Free; m.Position := 0;\r\n"
                        "r := TReader.Create(m, 64); o := TMemoryStream.Create; w := TWriter.Create(o, 64);\r\n"
                        "r.CopyValue(w); r.CopyValue(w); w.Free; Keep(o.Size); Keep(m.Size); r.BeginReferences;\r\n"
                        "r.EndReferences; r.EndReferences; r.Free; m.Free; o.Free;",
                        "m, w, r, o"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"12", "12"}));
  // The byte 48 lies beyond the 22 value types, numbered 0 to 21, so CopyValue cannot tell how
  // much to copy and raises the error.
  EXPECT_NE(RunScenario("m := TStringStream.Create(#48); r := TReader.Create(m, 64);\r\n"
                        "r.CopyValue(TWriter.Create(TMemoryStream.Create, 64));",
                        "m, r")
                .find("Invalid property value"),
            AnsiString::npos);
  bt::gKept.clear();
  TClickModule module(nullptr);
  // The name serves the check of RootAncestor further down, which reads it back as Clicks.
  module.SetName("Clicks");
  // A method is found without regard to case. The writer can name it only after WriteDescendent
  // has given it a root: the same i yields an empty name before that call and Clicked after it. A
  // nil method has no name. The lookup of 'Missing' stands last because its error ends the script,
  // and that error is the result expected here.
  EXPECT_EQ(RunWithObject(&module, "M",
                          "r := TReader.Create(TMemoryStream.Create, 64); Keep(r.FindMethod(M, 'clicked') <> 0);\r\n"
                          "i := r.FindMethodInstance(M, 'Clicked'); w := TWriter.Create(TMemoryStream.Create, 64);\r\n"
                          "Keep(w.FindMethodName(i)); Keep(w.UseQualifiedNames); w.WriteDescendent(M, M);\r\n"
                          "Keep(w.FindMethodName(i)); Keep(w.FindMethodName(nil)); Keep(w.RootAncestor.Name);\r\n"
                          "w.UseQualifiedNames := True; Keep(w.UseQualifiedNames); w.RootAncestor := nil;\r\n"
                          "Keep(w.RootAncestor); r.FindMethod(M, 'Missing');",
                          "r, i, w"),
            "Method Missing not found");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"True", "", "False", "Clicked", "", "Clicks", "True", ""}));
}

// Actions and links from scripts; a freed action leaves its link empty.
TEST_F(ClassesImportsTest, ActionsAndLinksFromScripts) {
  // Without an action the link's Execute is False, and it stays False with one, since a has no
  // handler. Execute(c, c) passes more arguments than the link takes and gives an empty value.
  // References are dropped from both sides: freeing c empties a.ActionComponent, UnRegisterChanges
  // empties l.Action, and after the two are joined again, freeing a empties it once more, so l can
  // be freed last.
  EXPECT_EQ(RunScenario("a := TBasicAction.Create(nil); Keep(a.ClassName); l := TBasicActionLink.Create(nil);\r\n"
                        "Keep(l.ClassName); Keep(l.Execute); l.Action := a; Keep(l.Action.ClassName);\r\n"
                        "c := TComponent.Create(nil); Keep(l.Execute(c)); Keep(l.Execute(c, c)); Keep(l.Update);\r\n"
                        "Keep(l.IsOnExecuteLinked); Keep(a.HandlesTarget(c)); Keep(c.ExecuteAction(a));\r\n"
                        "Keep(c.UpdateAction(a)); a.Change; l.Change; Keep(a.Execute); Keep(a.ActionComponent);\r\n"
                        "a.ActionComponent := c; Keep(a.ActionComponent.ClassName); c.Free; Keep(a.ActionComponent);\r\n"
                        "a.UnRegisterChanges(l); Keep(l.Action); a.RegisterChanges(l); l.SetAction(a); a.Free;\r\n"
                        "Keep(l.Action); l.Free;",
                        "a, l, c"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"TBasicAction", "TBasicActionLink", "False", "TBasicAction", "False",
                                                  "", "False", "True", "False", "False", "False", "False", "",
                                                  "TComponent", "", "", ""}));
}

}  // namespace
