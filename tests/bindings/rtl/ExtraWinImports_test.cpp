// The Windows extras from scripts: messages sent to the program's own edit
// and list controls (headless), the font faces and the automation objects.
#include <gtest/gtest.h>

#include "ClassesLists.h"
#include "FontFaces.h"
#include "Forms.h"
#include "MemHandles.h"
#include "RtlImportsTest.h"
#include "StdCtrls.h"
#include "bindings/RegistrationTable.h"

namespace {

// Gives every test a form with an edit, a memo and a list box, plus a 64-byte buffer that scripts
// can address by number. Run puts the real handles into the statements, and the buffer helpers let
// the C++ side prepare and read what the messages exchange.
class ExtraWinImportsTest : public RtlImportsTest {
 protected:
  void SetUp() override {
    RtlImportsTest::SetUp();
    fForm = new TForm(nullptr);
    fEdit = new TEdit(fForm);
    fEdit->SetParent(fForm);
    fMemo = new TMemo(fForm);
    fMemo->SetParent(fForm);
    fList = new TListBox(fForm);
    fList->SetParent(fForm);
    // The result is an Integer handle and not a pointer, so a script can pass it as lParam and
    // even add an offset to it.
    fBuffer = terrova::MemHandles().Alloc(64);
  }
  void TearDown() override {
    terrova::MemHandles().Free(fBuffer);
    // The form owns the three controls, so deleting it frees them as well; they must not be
    // deleted separately.
    delete fForm;
    RtlImportsTest::TearDown();
  }
  // The statements with $E, $M, $L and $B standing for the edit, memo and list handles and the buffer.
  AnsiString Run(AnsiString statements, const AnsiString& vars = "") {
    // Replacement is plain text and covers every occurrence, so a hexadecimal literal starting
    // with one of these letters, such as $E1, would be rewritten too. Message numbers are
    // therefore written in decimal.
    for (auto [key, value] : {std::pair<const char*, uintptr_t>{"$E", fEdit->Handle()},
                              {"$M", fMemo->Handle()},
                              {"$L", fList->Handle()},
                              {"$B", uintptr_t(fBuffer)}})
      statements = StringReplace(statements, key, IntToStr(Int64(value)), rfReplaceAll);
    return RunScenario(statements, vars);
  }
  // Copies exactly the bytes given and adds no NUL. Callers that need a terminator include it and
  // pass the length, as in std::string("world\0", 6), since the plain literal would stop before
  // it. At most 64 bytes fit.
  void PutBuffer(const std::string& bytes) {
    terrova::MemHandles().Write(fBuffer, bytes.data(), Integer(bytes.size()));
  }
  // Reads 63 of the 64 bytes, so the last element of b stays zero and the text is always
  // terminated. The result ends at the first NUL in the buffer.
  std::string BufferText() {
    char b[64] = {};
    terrova::MemHandles().Read(fBuffer, b, 63);
    return b;
  }

  TForm* fForm = nullptr;
  TEdit* fEdit = nullptr;
  TMemo* fMemo = nullptr;
  TListBox* fList = nullptr;
  Integer fBuffer = 0;
};

TEST_F(ExtraWinImportsTest, TheUnitRegistersWhatItsTableLists) {
  EXPECT_EQ(bt::RegistrationsDiffer("AA_ExtraWin_imp",
                                    {
      "const EM_CANUNDO = 198  {VarType 3 Integer} unit AA_ExtraWin_imp",
      "const EM_EXLINEFROMCHAR = 1078  {VarType 3 Integer} unit AA_ExtraWin_imp",
      "const EM_LINEINDEX = 187  {VarType 3 Integer} unit AA_ExtraWin_imp",
      "const EM_UNDO = 199  {VarType 3 Integer} unit AA_ExtraWin_imp",
      "const HELP_CONTENTS = 3  {VarType 3 Integer} unit AA_ExtraWin_imp",
      "const HELP_HELPONHELP = 4  {VarType 3 Integer} unit AA_ExtraWin_imp",
      "const HELP_PARTIALKEY = 261  {VarType 3 Integer} unit AA_ExtraWin_imp",
      "routine function CreateOleObject(const p0: string): IDispatch  {kind 0 register} unit AA_ExtraWin_imp",
      "routine function GetActiveOleObject(const p0: string): IDispatch  {kind 0 register} unit AA_ExtraWin_imp",
      "routine function SendMessage(hWnd: HWND; Msg: Cardinal; wparam: Integer; lParam: Integer): Integer  {kind 0 stdcall} unit AA_ExtraWin_imp",
      "routine function SendMessageA(hWnd: HWND; Msg: Cardinal; wparam: Integer; lParam: Integer): Integer  {kind 0 stdcall} unit AA_ExtraWin_imp",
      "routine function SendMessageW(hWnd: HWND; Msg: Cardinal; wparam: Integer; lParam: Integer): Integer  {kind 0 stdcall} unit AA_ExtraWin_imp",
      "routine procedure GetFontNames(AStrings: TStrings)  {kind 0 register} unit AA_ExtraWin_imp",
                                    }),
            "");
  // The Messages binding, later, registers three of the numbers again: these stand, with the same values.
  for (auto [name, value] : {std::pair<const char*, Integer>{"EM_UNDO", 199}, {"EM_CANUNDO", 198}, {"EM_LINEINDEX", 187}}) {
    // Kept values pile up across runs, so the list is emptied for each name to make the size check
    // and index 0 refer to this run.
    bt::gKept.clear();
    EXPECT_EQ(RunScenario(AnsiString("Keep(") + name + ");"), "");
    ASSERT_EQ(bt::gKept.size(), 1u);
    EXPECT_EQ(bt::gKept[0].AsInteger(), value) << name;
  }
}

TEST_F(ExtraWinImportsTest, TextMessagesReadAndWriteThroughABufferHandle) {
  fEdit->SetText("hello");
  // Filling the buffer with x makes a missing terminator visible: without the NUL the text read
  // back would be "hel" followed by more x.
  PutBuffer(std::string(20, 'x'));
  EXPECT_EQ(Run("Keep(SendMessage($E, 14, 0, 0)); Keep(SendMessageA($E, 13, 4, $B));"), "");
  EXPECT_EQ(BufferText(), "hel");  // three characters and the NUL
  PutBuffer(std::string("world\0", 6));
  // 12345 is not an address inside a buffer, so the second call answers 0 and the edit keeps
  // "world" from the first.
  EXPECT_EQ(Run("Keep(SendMessage($E, 12, 0, $B)); Keep(SendMessage($E, 12, 0, 12345));"), "");
  EXPECT_EQ(fEdit->Text(), "world");
  // UTF-16 through the wide form: "hi" and a NUL.
  PutBuffer(std::string("h\0i\0\0\0", 6));
  // The length answered is 2, counted in characters and not in the four bytes they take in the
  // buffer.
  EXPECT_EQ(Run("Keep(SendMessageW($E, 12, 0, $B)); Keep(SendMessageW($E, 14, 0, 0));"), "");
  EXPECT_EQ(fEdit->Text(), "hi");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"5", "3", "1", "0", "1", "2"}));
}

TEST_F(ExtraWinImportsTest, EditUndoAndLineMessages) {
  fMemo->Lines()->SetText("ab\r\ncde\r\nf");
  EXPECT_EQ(Run("Keep(SendMessage($M, EM_LINEINDEX, 0, 0)); Keep(SendMessage($M, EM_LINEINDEX, 1, 0));\r\n"
                "Keep(SendMessage($M, EM_LINEINDEX, 2, 0)); Keep(SendMessage($M, EM_LINEINDEX, 3, 0));\r\n"
                "Keep(SendMessage($M, EM_EXLINEFROMCHAR, 0, 5)); Keep(SendMessage($M, EM_EXLINEFROMCHAR, 0, 9));\r\n"
                "Keep(SendMessage($M, 186, 0, 0)); Keep(SendMessage($E, EM_LINEINDEX, 0, 0));\r\n"
                "Keep(SendMessage($E, EM_CANUNDO, 0, 0)); Keep(SendMessage($E, EM_UNDO, 0, 0));"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"0", "4", "9", "-1", "1", "2", "3", "0", "0", "0"}));
}

// The calls build on each other, so their order matters. Adding "three" answers its index 2,
// selecting 1 is read back as 1, and the text at index 2 has length 5. Selecting 9 is out of range
// and answers -1. Deleting index 0 leaves 2 items, which moves "two" to the front, where the last
// call reads it with length 3.
TEST_F(ExtraWinImportsTest, ListMessages) {
  fList->Items()->Add("one");
  fList->Items()->Add("two");
  PutBuffer(std::string("three\0", 6));
  EXPECT_EQ(Run("Keep(SendMessage($L, 395, 0, 0)); Keep(SendMessage($L, 384, 0, $B));\r\n"
                "Keep(SendMessage($L, 390, 1, 0)); Keep(SendMessage($L, 392, 0, 0));\r\n"
                "Keep(SendMessage($L, 394, 2, 0)); Keep(SendMessage($L, 390, 9, 0));\r\n"
                "Keep(SendMessage($L, 386, 0, 0)); Keep(SendMessage($L, 393, 0, $B));"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"2", "2", "1", "1", "5", "-1", "2", "3"}));
  EXPECT_EQ(BufferText(), "two");
  EXPECT_EQ(fList->Items()->Count(), 2);
}

// A bad handle, address or message number must give 0 without touching memory or the edit. $B + 60
// lies inside the buffer but leaves 4 bytes, too few for "hello" and its NUL, let alone the 100
// announced.
TEST_F(ExtraWinImportsTest, UnknownHandlesAndForeignAddressesAnswerZero) {
  fEdit->SetText("hello");
  EXPECT_EQ(Run("Keep(SendMessage(0, 14, 0, 0)); Keep(SendMessage(123456, 14, 0, 0));\r\n"
                "Keep(SendMessageW(-1, 12, 0, $B)); Keep(SendMessage($E, 13, 64, 4096));\r\n"
                "Keep(SendMessage($E, 13, 64, -8)); Keep(SendMessage($E, 13, 100, $B + 60));\r\n"
                "Keep(SendMessage($E, 1234, 5, 6));"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"0", "0", "0", "0", "0", "0", "0"}));
  EXPECT_EQ(fEdit->Text(), "hello");
}

TEST_F(ExtraWinImportsTest, FontNamesAreAppendedAfterWhatTheListHolds) {
  TStringList list;
  list.Add("first");
  // The nil call must pass quietly; the count checked below would be off if it added anything to
  // the list.
  EXPECT_EQ(RunWithObject(&list, "L", "GetFontNames(L); GetFontNames(nil);", "x"), "");
  const std::vector<AnsiString> faces = terrova::InstalledFontFaces();
  ASSERT_EQ(list.Count(), Integer(faces.size()) + 1);
  EXPECT_EQ(list.Get(0), "first");
  // Names are compared up to 31 characters, so a longer face name is expected in the list in its
  // shortened form. The index is shifted by one for the entry that was there before.
  for (size_t i = 0; i < faces.size(); ++i) EXPECT_EQ(list.Get(Integer(i) + 1), faces[i].substr(0, 31));
}

// The first error must name the class that was asked for; for GetActiveOleObject it is enough that
// the run ends with some error.
TEST_F(ExtraWinImportsTest, OleObjectsOfUnregisteredClassesRaise) {
  const AnsiString error = RunScenario("x := CreateOleObject('Word.Application');", "x");
  EXPECT_NE(error.find("Word.Application"), AnsiString::npos) << error;
  EXPECT_NE(RunScenario("x := GetActiveOleObject('Excel.Application');", "x"), "");
}

}  // namespace
