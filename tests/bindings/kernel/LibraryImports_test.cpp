// The files libraries, the component store, the common routines and the zip
// routines as a project's scenario sees them.
#include <gtest/gtest.h>

#include "ClassesStreams.h"
#include "ImportsTest.h"
#include "SBaseFilesLibrary.h"
#include "SGISEngine.h"
#include "SGISFilesLibrary.h"
#include "STVclsLibraryStore.h"
#include "Variants.h"
#include "bindings/RegistrationTable.h"

namespace {

using bt::gKept;

// Scripts work with the engine's files library, the component store, the string and rectangle
// helpers and the zip routines, and the results are checked from C++ on the same objects. Files
// and AddFile fill the library that a script sees as FilesLibrary, so a test can prepare files,
// run a script and then look at the items directly. Values come back through Keep and gKept, while
// the zip test hands its own streams to the script and looks at their sizes.
class LibraryImportsTest : public ImportsTest {
 protected:
  // Returns the library itself; its own Files() is the collection of items, hence the doubled
  // Files()->Files() in the callers.
  TEarthFilesLibrary* Files() { return SE->GISEngine()->FilesLibrary(); }
  TxFile* AddFile(const AnsiString& name, const AnsiString& content, TStoreMode mode) {
    // The collection creates the item and owns it, so callers may keep the returned pointer for
    // checks but must not delete it.
    TxFile* f = Files()->Files()->Add();
    f->SetName(name);
    f->SetStoreMode(mode);
    // This stream ends with the call, so LoadFromStream has to take the bytes before AddFile
    // returns.
    TMemoryStream s;
    s.Write(content.data(), Integer(content.size()));
    f->LoadFromStream(&s);
    return f;
  }
};

TEST_F(LibraryImportsTest, TheUnitsRegisterWhatTheirTablesList) {
  // The store modes are registered as Byte constants, and AsStream is read-only, so a script can
  // fetch a file's stream but not replace it. Any change to the bindings of this unit has to be
  // repeated in this table.
  EXPECT_EQ(
      bt::RegistrationsDiffer("SBaseFilesLibrary_imp",
                              {
                                  "class TBaseFilesLibrary(TComponent) unit SBaseFilesLibrary_imp",
                                  "  procedure SaveToPath(const p0: string)  {kind 1 register}",
                                  "  function ItemIndex(const p0: string): Integer  {kind 1 register}",
                                  "  function GetResByName(const p0: string): TxFile  {kind 1 register}",
                                  "  function GetResByIndex(p0: Integer): TxFile  {kind 1 register}",
                                  "  function GetFileAsStream(const p0: string): TMemoryStream  {kind 1 register}",
                                  "  procedure Clear  {kind 1 register}",
                                  "class TxFile(TCollectionItem) unit SBaseFilesLibrary_imp",
                                  "  procedure SaveToStream(p0: TStream)  {kind 1 register}",
                                  "  procedure LoadFromStream(p0: TStream)  {kind 1 register}",
                                  "  procedure SaveToFile(const p0: string)  {kind 1 register}",
                                  "  procedure LoadFromFile(const p0: string)  {kind 1 register}",
                                  "  function GetAsStream: TMemoryStream  {kind 1 register}",
                                  "  property AsStream: TMemoryStream readonly",
                                  "class TxFiles(TOwnedCollection) unit SBaseFilesLibrary_imp",
                                  "  constructor Create(p0: TPersistent)  {kind 3 register result TxFiles}",
                                  "  property Items[p0: Integer]: TxFile; default",
                                  "const smStore = 0  {VarType 17 Byte} unit SBaseFilesLibrary_imp",
                                  "const smZipLow = 1  {VarType 17 Byte} unit SBaseFilesLibrary_imp",
                                  "const smZipMed = 2  {VarType 17 Byte} unit SBaseFilesLibrary_imp",
                                  "const smZipMax = 3  {VarType 17 Byte} unit SBaseFilesLibrary_imp",
                              }),
      "");
  // These three classes list no members of their own; what a script calls on them, such as
  // GetResByName, comes from the base class TBaseFilesLibrary.
  EXPECT_EQ(bt::RegistrationsDiffer("SGISFilesLibrary_imp",
                                    {
                                        "class TEarthFilesLibrary(TBaseFilesLibrary) unit SGISFilesLibrary_imp",
                                        "class TEarthLayersLibrary(TBaseFilesLibrary) unit SGISFilesLibrary_imp",
                                        "class TEarthViewsLibrary(TBaseFilesLibrary) unit SGISFilesLibrary_imp",
                                    }),
            "");
  // The readonly mark on LoadStage is what makes the assignment in the bad-argument test below
  // fail.
  EXPECT_EQ(bt::RegistrationsDiffer("STVclsLibraryStore_imp",
                                    {
                                        "class TVclsLibraryStore(TComponent) unit STVclsLibraryStore_imp",
                                        "  procedure Clear  {kind 1 register}",
                                        "  procedure VclAdd(p0: TComponent)  {kind 1 register}",
                                        "  procedure VclDelete(p0: TComponent)  {kind 1 register}",
                                        "  procedure VclSetName(p0: TComponent)  {kind 1 register}",
                                        "  function VclFind(const p0: string): TComponent  {kind 1 register}",
                                        "  property LoadStage: Integer readonly",
                                    }),
            "");
  // Long entries are split into neighbouring literals that the compiler joins, so a comma marks
  // the end of a routine and not the end of a line.
  EXPECT_EQ(
      bt::RegistrationsDiffer(
          "CommonWinFunctions_imp",
          {
              "routine function FindFileInPaths(const p0: string; const p1: string): string  {kind 0 register} unit "
              "CommonWinFunctions_imp",
              "routine function PathsToString(p0: TStrings): string  {kind 0 register} unit CommonWinFunctions_imp",
              "routine procedure StringToPaths(const p0: string; p1: TStrings)  {kind 0 register} unit "
              "CommonWinFunctions_imp",
              "routine function ReplaseTextToPath(const p0: string; const p1: string; const p2: string): string  {kind "
              "0 register} unit CommonWinFunctions_imp",
              "routine function RectToString(const p0: TRect): string  {kind 0 register} unit CommonWinFunctions_imp",
              "routine function StringToRect(const p0: string): TRect  {kind 0 register} unit CommonWinFunctions_imp",
              "routine function FontToString(p0: TFont): string  {kind 0 register} unit CommonWinFunctions_imp",
              "routine procedure StringToFont(const p0: string; p1: TFont)  {kind 0 register} unit "
              "CommonWinFunctions_imp",
              "routine function UniColorToString(p0: Cardinal): string  {kind 0 register} unit CommonWinFunctions_imp",
              "routine function UniStringToColor(const p0: string): Integer  {kind 0 register} unit "
              "CommonWinFunctions_imp",
              "routine procedure Delay(p0: Cardinal)  {kind 0 register} unit CommonWinFunctions_imp",
              "routine function FixFilePath(const p0: string; const p1: string): string  {kind 0 register} unit "
              "CommonWinFunctions_imp",
              "routine function UnFixFilePath(const p0: string; const p1: string): string  {kind 0 register} unit "
              "CommonWinFunctions_imp",
              "routine procedure ClipBoard_CopyStream(p0: TStream; p1: Cardinal)  {kind 0 register} unit "
              "CommonWinFunctions_imp",
              "routine procedure ClipBoard_PasteStream(p0: TStream; p1: Cardinal)  {kind 0 register} unit "
              "CommonWinFunctions_imp",
              "routine procedure ClipBoard_CopyComponent(p0: TComponent)  {kind 0 register} unit "
              "CommonWinFunctions_imp",
              "routine function ClipBoard_PasteComponent: TComponent  {kind 0 register} unit CommonWinFunctions_imp",
              "routine function ClipBoard_HasComponent: Boolean  {kind 0 register} unit CommonWinFunctions_imp",
              "routine procedure ClipBoard_CopyText(const p0: string)  {kind 0 register} unit CommonWinFunctions_imp",
              "routine function ClipBoard_PasteText: string  {kind 0 register} unit CommonWinFunctions_imp",
              "routine function ClipBoard_HasText: Boolean  {kind 0 register} unit CommonWinFunctions_imp",
          }),
      "");
  EXPECT_EQ(bt::RegistrationsDiffer(
                "SBaseZIP_imp",
                {
                    "routine procedure CompressStream(p0: TStream; p1: TStream)  {kind 0 register} unit SBaseZIP_imp",
                    "routine procedure DecompressStream(p0: TStream; p1: TStream)  {kind 0 register} unit SBaseZIP_imp",
                }),
            "");
}

// Index 0 is a.txt and index 1 is b.txt, by the order of the two AddFile calls. The script relies
// on these positions.
TEST_F(LibraryImportsTest, FilesAndItemsIndexTheSameFile) {
  AddFile("a.txt", "alpha", smStore);
  // Added with smZipMax so that the script can show the mode changing; the pointer is kept to
  // compare the script's results with the real item.
  TxFile* packed = AddFile("b.txt", "beta beta beta", smZipMax);
  // The order of the statements matters. AsStream is read before StoreMode because fetching the
  // stream is what turns the item from smZipMax to smStore. The assignment to Files[0] comes after
  // that, so it copies the file in its unpacked state.
  EXPECT_EQ(RunScenario("Keep(FilesLibrary.Files[1] = FilesLibrary.Files.Items[1]);\r\n"
                        "Keep(FilesLibrary.ItemIndex('B.TXT'));\r\n"
                        "Keep(FilesLibrary.GetResByIndex(1) = FilesLibrary.GetResByName('b.txt'));\r\n"
                        "Keep(FilesLibrary.Files[1].AsStream);\r\n"
                        "Keep(FilesLibrary.Files[1].StoreMode = smStore);\r\n"
                        "FilesLibrary.Files[0] := FilesLibrary.Files[1];\r\n"
                        "Keep(FilesLibrary.Files[0].Name);\r\n"
                        "Keep(FilesLibrary.GetFileAsStream('nothing'));"),
            "");
  ASSERT_EQ(gKept.size(), 7u);
  EXPECT_EQ(gKept[0], Variant(true));
  // 'B.TXT' finds b.txt at index 1, so the lookup by name ignores case.
  EXPECT_EQ(gKept[1], Variant(Integer(1)));
  EXPECT_EQ(gKept[2], Variant(true));
  // The script received the very stream the item holds, not a copy. Freeing it or writing to it in
  // a script would act on the library's own data.
  EXPECT_EQ(VariantToObject(gKept[3]), &packed->Data());
  EXPECT_EQ(gKept[4], Variant(true));
  // Seen from C++ as well, the mode has changed for good: the item added with smZipMax now counts
  // as stored.
  EXPECT_EQ(packed->StoreMode(), smStore);
  // The contents were 5 and 14 bytes long, "alpha" and "beta beta beta", so equal sizes show that
  // the assignment through the index replaced the content of item 0.
  EXPECT_EQ(Files()->Files()->Items(0)->Size(), packed->Size());
  // A name that is not in the library gives Null and no script error, so scripts can test for a
  // missing file.
  EXPECT_TRUE(VarIsNull(gKept[6]));
}

TEST_F(LibraryImportsTest, RectanglesTravelAsCopies) {
  // The text lists left, top, right, bottom, so Right is 3. Setting r.Left to 9 must show in the
  // next RectToString, which proves that the script changes the record it holds and not a passing
  // temporary. The variable none is never assigned and stands for an unset rectangle.
  EXPECT_EQ(RunScenario("r := StringToRect('1,2,3,4');\r\n"
                        "Keep(r.Right);\r\n"
                        "Keep(RectToString(r));\r\n"
                        "r.Left := 9;\r\n"
                        "Keep(RectToString(r));\r\n"
                        "Keep(RectToString(none));\r\n"
                        "Keep(GISEngine.VclsLibraryStore.LoadStage);",
                        "r, none"),
            "");
  ASSERT_EQ(gKept.size(), 5u);
  EXPECT_EQ(gKept[0], Variant(Integer(3)));
  EXPECT_EQ(VarToStr(gKept[1]), "1,2,3,4");
  EXPECT_EQ(VarToStr(gKept[2]), "9,2,3,4");
  // An unset rectangle gives an empty text, not "0,0,0,0" and not an error.
  EXPECT_EQ(VarToStr(gKept[3]), "");
  EXPECT_EQ(gKept[4], Variant(Integer(0)));
}

TEST_F(LibraryImportsTest, StreamsGoThroughTheZipRoutines) {
  // The three streams belong to the test and live on its stack, so scripts may use them but must
  // not free them.
  TMemoryStream plain, zipped, back;
  // 400 equal characters pack very well, which lets the size check below hold whatever the packed
  // format adds.
  const AnsiString text(400, 'z');
  plain.Write(text.data(), Integer(text.size()));
  // Writing left the position at the end; it goes back to 0 so that compression starts with the
  // first byte.
  plain.SetPosition(0);
  // RunWithObject takes a single object and always declares variables, so this test has its own
  // runner. The three streams are added again on each run because each run sets a new script text,
  // and they are added after CheckSyntax and before Run, the same order as in RunWithObject.
  auto run = [this, &plain, &zipped, &back](const char* statement) {
    SE->SetScriptText(AnsiString("begin\r\n  ") + statement + "\r\nend.\r\n");
    SE->CheckSyntax();
    SE->AddObjectToScript(&plain, "Plain", false);
    SE->AddObjectToScript(&zipped, "Zipped", false);
    SE->AddObjectToScript(&back, "Back", false);
    SE->Run();
    // An error code of -1 means no error. The check is not fatal, so after a failed first run the
    // rest of the test still runs and may report further failures.
    EXPECT_EQ(TQuillScripter::GetErrorCode(), -1) << TQuillScripter::GetErrorMessage();
  };
  run("CompressStream(Plain, Zipped);");
  EXPECT_LT(zipped.GetSize(), plain.GetSize());
  // Zipped was just written to, so it is rewound for DecompressStream to read from the first
  // packed byte.
  zipped.SetPosition(0);
  run("DecompressStream(Zipped, Back);");
  // Only the length is compared: 400 bytes must come back, while their content is not looked at.
  EXPECT_EQ(back.GetSize(), plain.GetSize());
}

TEST_F(LibraryImportsTest, BadArgumentsAreScriptErrorsNamingTheMember) {
  // RectToString refuses an engine object and a class name, though it accepts an unset variable,
  // as shown above. The other cases are text for an Integer index, writing to a read-only property
  // and a call with one argument too few.
  ExpectErrorsNamingTheMember({
      {"RectToString(GISEngine);", "RectToString"},
      {"RectToString(TPointLL);", "RectToString"},
      {"FilesLibrary.GetResByIndex('x');", "GetResByIndex"},
      {"GISEngine.VclsLibraryStore.LoadStage := 1;", "LoadStage"},
      {"CompressStream(nil);", "CompressStream"},
  });
}

}  // namespace
