/*
 * Checks that copied data pastes back with the same content for six kinds, within one program and
 * between two. CopyFixture puts a known sample of a kind on the clipboard and PasteDescription
 * turns a paste into text, so one table of expected texts serves the in-process tests and the
 * probe processes alike. Each fixture test has its own clipboard object, while the system
 * clipboard behind it is shared. Foreign or cut data is put there through Qt under a kind's MIME
 * name.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <memory>
#include <string>
#include <vector>

#include "ChildProgram.h"
#include "ClassesStreams.h"
#include "ClipFixture.h"
#include "CommonWinFunctions.h"
#include "GIS_ClassesLayers.h"
#include "GIS_WindowlessEarth.h"
#include "Probe.h"
#include "ProgramSettings.h"
#include "ShellTest.h"
#include "TerrovaClipboard.h"

namespace {
// clang-format off
const std::pair<const char*, const char*> kExpected[] = {
  {"objects",    "2: first[5400000,-5400000 16200017,2700000] second[10800000,-5400000 16200017,2700000]"},
  {"presenters", "2: TPointPresenter TPointPresenter"},
  {"layers",     "Rivers 2: first[5400000,-5400000 16200017,2700000] second[10800000,-5400000 16200017,2700000] presenters 2"},
  {"groups",     "2: [1,2] [-30,40 -30,40 h500]"},
  {"points",     "5400000,7 -966600000,480600000"},
  {"component",  "TTimer Ticker 250"},
};
// clang-format on

class Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    st::StartUp();
    clipboard = std::make_unique<TTerrovaClipboard>();
  }
  // Freeing the object clears the system clipboard, so the next test does not start with this
  // one's data.
  void TearDown() override { clipboard.reset(); }
  // Puts data of another program on the system clipboard.
  static void PutForeign(const char* mime, const QByteArray& bytes) {
    // The Qt clipboard takes ownership in setMimeData, so this object must not be deleted here.
    auto* data = new QMimeData();
    data->setData(mime, bytes);
    QGuiApplication::clipboard()->setMimeData(data);
  }
  std::unique_ptr<TTerrovaClipboard> clipboard;
};
}  // namespace

TEST_F(Clipboard, EveryKindRoundTripsAndPastesAgain) {
  for (const auto& [kind, expected] : kExpected) {
    SCOPED_TRACE(kind);
    // Kinds copied in earlier turns are still on the clipboard, yet this one must read as absent
    // until its own copy.
    EXPECT_EQ(st::PasteDescription(clipboard.get(), kind), "");
    st::CopyFixture(clipboard.get(), kind);
    EXPECT_EQ(st::PasteDescription(clipboard.get(), kind), expected);
    EXPECT_EQ(st::PasteDescription(clipboard.get(), kind), expected);  // a paste never consumes
  }
  // Each copy replaced its own kind only.
  for (const auto& [kind, expected] : kExpected)
    EXPECT_EQ(st::PasteDescription(clipboard.get(), kind), expected) << kind;
  clipboard->Clear();
  for (const auto& [kind, expected] : kExpected) EXPECT_EQ(st::PasteDescription(clipboard.get(), kind), "") << kind;
}

TEST_F(Clipboard, PastingObjectsTwiceAddsThemTwice) {
  st::CopyFixture(clipboard.get(), "objects");
  TWindowlessEarth earth;
  TEarthLayer* layer = earth.Layers()->AddNew();
  clipboard->PasteObjects(layer->Objects());
  clipboard->PasteObjects(layer->Objects());
  // The fixture holds two objects, so two pastes into the same layer give 2 + 2 = 4; a paste adds
  // and does not replace.
  EXPECT_EQ(layer->Objects()->Count(), 4);
  // A paste without a target must return quietly, here with objects still on the clipboard.
  clipboard->PasteObjects(nullptr);
  clipboard->PastePresenters(nullptr);
  clipboard->PasteGroups(nullptr);
  clipboard->PastePoints(nullptr);
}

TEST_F(Clipboard, ClearBeforeAnyCopyAndTextOnTheClipboard) {
  clipboard->Clear();
  EXPECT_FALSE(clipboard->HasObjects());
  EXPECT_FALSE(clipboard->HasGroups());
  EXPECT_FALSE(clipboard->HasPoints());
  // Plain text replaces the clipboard content, so no component is found, and asking for one must
  // leave the text in place.
  ClipBoard_CopyText("just text");
  EXPECT_EQ(clipboard->PasteComponent(), nullptr);
  EXPECT_FALSE(clipboard->HasComponent());
  EXPECT_EQ(ClipBoard_PasteText(), "just text");
}

TEST_F(Clipboard, TheToolsFillTheStoresDirectly) {
  // No copy is made here: what is added to the stores must count as clipboard content at once.
  clipboard->PointStore()->Add(PointLL(5, 6));
  clipboard->GroupsStore()->AddNew()->Add(PointLL(7, 8));
  EXPECT_TRUE(clipboard->HasPoints());
  EXPECT_EQ(st::PasteDescription(clipboard.get(), "points"), "5,6");
  EXPECT_EQ(st::PasteDescription(clipboard.get(), "groups"), "1: [7,8]");
}

TEST_F(Clipboard, DataOfAnotherProgramOrCutStreamsIsRefused) {
  // Not a file image: nothing pasted.
  PutForeign(terrova::kObjectsMime, QByteArray("MZ\x90\x00 not an object file", 24));
  EXPECT_EQ(st::PasteDescription(clipboard.get(), "objects"), "0:");
  PutForeign(terrova::kLayersMime, QByteArray(400, '\xff'));
  EXPECT_EQ(st::PasteDescription(clipboard.get(), "layers"), "layers: 0");

  // A cut object file: the reader's error, and the store keeps what it had.
  st::CopyFixture(clipboard.get(), "objects");
  // Cutting a valid copy means that the refused data differs from good data only by its missing
  // last 5 bytes.
  QByteArray whole = QGuiApplication::clipboard()->mimeData()->data(terrova::kObjectsMime);
  TWindowlessEarth earth;
  TEarthLayer* layer = earth.Layers()->AddNew();
  clipboard->PasteObjects(layer->Objects());
  PutForeign(terrova::kObjectsMime, whole.left(whole.size() - 5));
  EXPECT_ANY_THROW(clipboard->PasteObjects(layer->Objects()));
  // The two objects of the good paste must survive; the check leaves room for objects read before
  // the error.
  EXPECT_GE(layer->Objects()->Count(), 2);

  // Groups and points of another program that do not read: refused whole.
  st::CopyFixture(clipboard.get(), "groups");
  QByteArray groups = QGuiApplication::clipboard()->mimeData()->data(terrova::kGroupsMime);
  for (const QByteArray& bad : {groups.left(groups.size() - 3), QByteArray("TPRG\xff\xff\xff\x7f", 8), QByteArray()}) {
    PutForeign(terrova::kGroupsMime, bad);
    TGroupsStore target;
    target.AddNew()->Add(PointLL(9, 9));
    // The query must stay quiet on all three bad inputs, even on those where the paste itself
    // throws.
    EXPECT_NO_THROW(clipboard->HasGroups());
    if (!bad.isEmpty()) {
      EXPECT_THROW(clipboard->PasteGroups(&target), EReadError);
    }
    // The group added beforehand must be the only one left, so a failed read may not add part of
    // its data.
    EXPECT_EQ(target.Count(), 1);
  }
  PutForeign(terrova::kPointsMime, QByteArray("\x40\x00\xff\xff\xff\x0f", 6));  // a count far past the end
  EXPECT_FALSE(clipboard->HasPoints());
  TPointStore points;
  EXPECT_THROW(clipboard->PastePoints(&points), EReadError);
  EXPECT_EQ(points.Count(), 0);

  PutForeign("application/x-terrova-component", QByteArray("TPF0\x06garbage", 12));
  // If the paste should return a component instead of throwing, delete frees it; deleting null
  // does nothing.
  EXPECT_ANY_THROW(delete clipboard->PasteComponent());
}

TEST_F(Clipboard, TheSettingsOwnTheClipboard) {
  terrova::SetSettingsProgramDir(st::TestFolder());
  FreeProgramSettings();
  ASSERT_NE(GetProgramSettings()->Clipboard, nullptr);
  st::CopyFixture(GetProgramSettings()->Clipboard, "points");
  FreeProgramSettings();  // cleared with the settings
  // This is another clipboard object, so finding nothing shows that the system clipboard was
  // cleared too.
  EXPECT_EQ(st::PasteDescription(clipboard.get(), "points"), "");
  terrova::SetSettingsProgramDir("");
}

// Two programs on one display: what one copies, the other pastes.
TEST(ClipboardBetweenProcesses, EveryKind) {
  terrova::test::TXServer server(st::TestFolder());
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb (package xvfb)";
  // Both probes use Qt's X11 platform on this one display, so the data has to pass through the X
  // clipboard.
  const std::vector<std::string> display = {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + server.Display()};
  for (const auto& [kind, expected] : kExpected) {
    SCOPED_TRACE(kind);
    st::TProbe copier({"clip-copy", kind}, display);
    // The copier prints this once it owns the clipboard, so the paster must not start earlier. It
    // then keeps running, because an X clipboard owner has to serve the data itself.
    ASSERT_EQ(copier.ReadLine(terrova::test::kHangMs), "copied") << server.Errors();
    st::TProbe paster({"clip-paste", kind}, display);
    EXPECT_EQ(paster.ReadLine(terrova::test::kHangMs), std::string("pasted ") + expected);
    EXPECT_EQ(paster.Wait(terrova::test::kHangMs), 0);
  }
}
