/*
 * Checks the helpers that turn folder lists, file paths, fonts, rectangles and colours into text
 * and back, then the clipboard calls and the timed wait. Most text forms are tried in both
 * directions, and the path rules run from tables of cases that share one row type. The clipboard
 * test needs a running QGuiApplication, and its steps build on each other, since each copy
 * replaces what the one before it left there.
 */
#include <QClipboard>
#include <QGuiApplication>

#include <filesystem>
#include <thread>

#include "CommonWinFunctions.h"
#include "KernelTest.h"
#include "SBaseStreamComponent.h"

namespace {

TEST(FolderLists, JoinSplitFindReplace) {
  TStringList lines;
  lines.Add("C:\\a");
  lines.Add("");
  lines.Add("D:\\b");
  // The empty line gives no piece of its own, so no ";;" appears in the joined list.
  EXPECT_EQ(PathsToString(&lines), "C:\\a;D:\\b");
  TStringList none;
  none.Add("");
  EXPECT_EQ(PathsToString(&none), "");
  // The list is replaced, not added to: three lines go in and two come out, as the empty pieces
  // between and after the semicolons are dropped.
  StringToPaths("C:\\a;;D:\\b;", &lines);
  ASSERT_EQ(lines.Count(), 2);
  EXPECT_EQ(lines.Strings(0), "C:\\a");
  EXPECT_EQ(lines.Strings(1), "D:\\b");
  StringToPaths("", &lines);
  EXPECT_EQ(lines.Count(), 0);

  std::string dir = std::string(TERROVA_TEST_OUTPUT) + "/CommonKernel/paths";
  std::filesystem::create_directories(dir + "/two");
  std::filesystem::create_directories(dir + "/one");
  terrova::WriteFileAtomic(dir + "/two/map.jmf", "x");
  // The search has to pass over a folder that does not exist and one without the file before it
  // reaches the third.
  AnsiString list = dir + "/missing;" + dir + "/one;" + dir + "/two";
  EXPECT_EQ(FindFileInPaths("map.jmf", list), dir + "/two\\map.jmf");
  // The result carries the name as it was asked for, not as it is spelled on the disk.
  EXPECT_EQ(FindFileInPaths("MAP.JMF", list), dir + "/two\\MAP.JMF");  // names match in any case
  EXPECT_EQ(FindFileInPaths("other.jmf", list), "");

  // Both occurrences are replaced although neither has the case of the search text.
  EXPECT_EQ(ReplaseTextToPath("C:\\Data\\maps\\c:\\data\\x", "c:\\DATA", "D:\\y"), "D:\\y\\maps\\D:\\y\\x");
  EXPECT_EQ(ReplaseTextToPath("abc", "", "x"), "abc");
}

// One row of a path table. The first test fills the file and leaves the last field empty where the
// way back gives the file again; the second leaves the file empty and reads only the other three.
struct PathCase {
  AnsiString file, base, stored;
  AnsiString back = {};  // what the stored form expands to, when not file itself
};

TEST(RelativePaths, BothWays) {
  const PathCase cases[] = {
      {"C:\\a\\b\\x.jmf", "C:\\a\\b\\", "x.jmf"},
      {"C:\\a\\b\\d\\x.jmf", "C:\\a\\b\\", "d\\x.jmf"},
      {"C:\\a\\c\\x.jmf", "C:\\a\\b\\", "..\\..\\c\\x.jmf"},
      {"C:\\a\\c\\x.jmf", "C:\\a\\b", "..\\..\\c\\x.jmf"},  // base without its "\"
      {"c:\\A\\C\\x.jmf", "C:\\a\\b\\", "..\\..\\C\\x.jmf", "C:\\a\\C\\x.jmf"},
      {"C:\\x.jmf", "C:\\a\\b\\", "..\\..\\..\\x.jmf"},  // only the drive is shared: it is kept
      {"C:\\y\\x.jmf", "C:\\a\\b\\", "..\\..\\..\\y\\x.jmf"},
      {"C:\\a\\x.jmf", "C:\\", "a\\x.jmf"},
      {"D:\\a\\x.jmf", "C:\\a\\b\\", "D:\\a\\x.jmf"},
      {"\\\\server\\share\\x.jmf", "C:\\a\\", "\\\\server\\share\\x.jmf"},
      {"/home/u/a/c/x.jmf", "/home/u/a/b/", "..\\..\\c\\x.jmf"},
      {"/home/u/a/b/x.jmf", "/home/u/a/b", "x.jmf"},
      {"/home/u/a/b/t/x.jmf", "/home/u/a/b/", "t\\x.jmf"},
      {"/etc/x.jmf", "/home/u/a/b/", "..\\..\\..\\..\\..\\etc\\x.jmf"},  // only the root is shared
      {"/home/u/x.jmf", "C:\\a\\", "/home/u/x.jmf"},
      {"C:\\a\\x.jmf", "/home/u/", "C:\\a\\x.jmf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FixFilePath(c.file, c.base), c.stored) << c.file << " from " << c.base;
    // The shared part comes back in the spelling of the base, so c:\A\C\x.jmf returns as
    // C:\a\C\x.jmf and needs its own expected value.
    AnsiString expect = c.back.empty() ? c.file : c.back;
    EXPECT_EQ(UnFixFilePath(c.stored, c.base), expect) << c.stored << " in " << c.base;
  }
}

// These forms are only expanded, because FixFilePath would not write them this way: forward
// slashes, a single "..\", or more steps up than there are folders.
TEST(RelativePaths, StoredFormsExpand) {
  const PathCase cases[] = {
      {"", "C:\\a\\b\\", "x.jmf", "C:\\a\\b\\x.jmf"},
      {"", "C:\\a\\b\\", "../../c/x.jmf", "C:\\a\\c\\x.jmf"},
      {"", "C:\\a\\b\\", "..\\x.jmf", "C:\\a\\b\\x.jmf"},  // one "..\" stays in the base folder
      {"", "C:\\a\\b\\", "..\\..\\..\\..\\..\\x.jmf", "C:\\x.jmf"},  // never above the drive
      {"", "/srv/maps/", "..\\..\\..\\x.jmf", "/x.jmf"},
      {"", "C:\\a\\", "E:\\x.jmf", "E:\\x.jmf"},
      {"", "C:\\a\\", "/abs/x.jmf", "/abs/x.jmf"},
      {"", "", "x.jmf", "x.jmf"},
      {"", "C:\\a\\", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UnFixFilePath(c.stored, c.base), c.back) << c.stored << " in " << c.base;
  EXPECT_EQ(FixFilePath("", "C:\\a\\"), "");
  // With no base to compare against, the path is kept whole.
  EXPECT_EQ(FixFilePath("C:\\a\\x.jmf", ""), "C:\\a\\x.jmf");
  EXPECT_EQ(FixFilePath("x.jmf", "C:\\a\\"), "x.jmf");  // nothing in common
  // The GIS kernel's routines are these rules.
  EXPECT_EQ(FixFilePath("/home/u/a/c/x.jmf", "/home/u/a/b/"),
            terrova::FixFilePathRule("/home/u/a/c/x.jmf", "/home/u/a/b/"));
}

TEST(TextForms, FontsRectanglesColours) {
  TFont font;
  font.SetName("Arial");
  font.SetSize(10);
  font.SetStyle(FontStyleBit(fsBold) | FontStyleBit(fsUnderline));
  font.SetColor(clBlack);
  // In the four style digits the first and third belong to bold and underline, the second and
  // fourth to italic and strikeout.
  EXPECT_EQ(FontToString(&font), "Arial,10,1010,clBlack");
  EXPECT_EQ(FontToString(nullptr), "");
  TFont back;
  StringToFont("Arial,10,1010,clBlack", &back);
  EXPECT_EQ(back.Name(), "Arial");
  EXPECT_EQ(back.Size(), 10);
  EXPECT_EQ(back.Style(), font.Style());
  EXPECT_EQ(back.Color(), clBlack);
  StringToFont("Courier New,12,0101,$00FF8000", &back);
  EXPECT_EQ(back.Name(), "Courier New");
  EXPECT_EQ(back.Style(), FontStyleBit(fsItalic) | FontStyleBit(fsStrikeOut));
  EXPECT_EQ(back.Color(), 0x00FF8000);
  StringToFont("Times,8,clRed", &back);  // no style part: the style stays
  EXPECT_EQ(back.Name(), "Times");
  EXPECT_EQ(back.Style(), FontStyleBit(fsItalic) | FontStyleBit(fsStrikeOut));
  EXPECT_EQ(back.Color(), clRed);
  EXPECT_THROW(StringToFont("Arial,big,0000,clRed", &back), EConvertError);
  EXPECT_THROW(StringToFont("Arial,10,0000,noColour", &back), EConvertError);
  // Without a font to fill the call does nothing, even though the text is incomplete.
  StringToFont("x", nullptr);

  EXPECT_EQ(RectToString(TRect{1, -2, 30, 400}), "1,-2,30,400");
  struct {
    const char* text;
    TRect r;
  } rects[] = {{"1,-2,30,400", {1, -2, 30, 400}}, {"5", {0, 0, 0, 5}}, {"1,2", {1, 0, 0, 2}},
               {"1,2,3,4,5", {1, 2, 3, 0}}};
  // The text after the last comma that is used goes to the bottom edge, and edges without a piece
  // are zero: "5" gives 0,0,0,5 and "1,2" gives 1,0,0,2. With more than four pieces the rest stays
  // together as the bottom edge.
  for (auto& c : rects) {
    if (std::string(c.text) == "1,2,3,4,5") {
      EXPECT_THROW(StringToRect(c.text), EConvertError);  // "4,5" is no number
      continue;
    }
    TRect r = StringToRect(c.text);
    EXPECT_EQ(RectToString(r), RectToString(c.r)) << c.text;
  }
  EXPECT_THROW(StringToRect("a,1,2,3"), EConvertError);
  // Missing pieces count as zero, but the bottom edge has to be a number, so empty text fails.
  EXPECT_THROW(StringToRect(""), EConvertError);

  EXPECT_EQ(UniColorToString(255), "$000000FF");
  EXPECT_EQ(UniColorToString(0xFF000000u), "$FF000000");
  EXPECT_EQ(UniStringToColor("clRed"), clRed);
  EXPECT_EQ(UniStringToColor("$000000FF"), 255);
  // The top bit is set, so both sides are compared as unsigned values.
  EXPECT_EQ(Cardinal(UniStringToColor("$FF000000")), 0xFF000000u);
  EXPECT_EQ(UniStringToColor("123"), 123);
  EXPECT_THROW(UniStringToColor("nope"), EConvertError);
}

TEST(Clipboard, StreamsTextAndComponents) {
  ASSERT_NE(QGuiApplication::clipboard(), nullptr);
  TMemoryStream big;
  for (Integer i = 0; i < 32769; ++i) {
    // The added block number makes each run of 256 bytes differ from the one before, so a block
    // that is repeated or out of place shows up.
    uint8_t b = uint8_t(i * 7 + (i >> 8));
    big.WriteBuffer(&b, 1);
  }
  ClipBoard_CopyStream(&big, 0xC123);
  TMemoryStream back;
  ClipBoard_PasteStream(&back, 0xC123);
  EXPECT_EQ(kt::Bytes(back), kt::Bytes(big));
  TMemoryStream none;
  ClipBoard_PasteStream(&none, 0xC124);  // absent format: nothing
  EXPECT_EQ(none.GetSize(), 0);

  // The literal is split before the "e" because that letter would otherwise be read as part of the
  // hex escape.
  ClipBoard_CopyText("Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_TRUE(ClipBoard_HasText());
  EXPECT_EQ(ClipBoard_PasteText(), "Gr\xC3\xBC\xC3\x9F" "e");
  // The length is given so that the NUL and the text behind it reach the clipboard.
  QGuiApplication::clipboard()->setText(QString::fromUtf16(u"ab\0cd", 5));
  EXPECT_EQ(ClipBoard_PasteText(), "ab");  // up to the first NUL
  EXPECT_FALSE(ClipBoard_HasComponent());
  EXPECT_EQ(ClipBoard_PasteComponent(), nullptr);

  TBaseStreamComponent c(nullptr);
  c.SetName("View1");
  c.Stream()->WriteBuffer("abc", 3);
  ClipBoard_CopyComponent(&c);
  ClipBoard_CopyComponent(nullptr);  // nothing
  // Copying a null component leaves the clipboard as it was, so the component copied before it is
  // still there, while the earlier text is gone.
  EXPECT_TRUE(ClipBoard_HasComponent());
  EXPECT_FALSE(ClipBoard_HasText());
  // The pasted component has no owner, so the caller has to free it.
  std::unique_ptr<TComponent> pasted(ClipBoard_PasteComponent());
  auto* p = dynamic_cast<TBaseStreamComponent*>(pasted.get());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Name(), "View1");
  EXPECT_EQ(p->Owner(), nullptr);
  EXPECT_EQ(kt::Bytes(*p->Stream()), "abc");
}

TEST(Waiting, DelayRunsSynchronizedCallsMeanwhile) {
  Delay(0);
  std::atomic<bool> ran{false};
  // Synchronize holds the worker until the main thread has run the call. If Delay did not run such
  // calls while it waits, the join below would never return.
  std::thread worker([&] { TThread::Synchronize(nullptr, [&] { ran = true; }); });
  auto start = std::chrono::steady_clock::now();
  Delay(40);
  auto waited = std::chrono::steady_clock::now() - start;
  worker.join();
  EXPECT_TRUE(ran);
  EXPECT_GE(waited, std::chrono::milliseconds(40));
}

}  // namespace
