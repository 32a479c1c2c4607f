// Script procedures linked to the Earth view's events of the six event types,
// fired by the view.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "Classes.h"
#include "EarthViewTest.h"
#include "GIS_Earth.h"
#include "GIS_EarthObjects.h"
#include "QuillScript.h"

namespace {

using kt::gNotes;

// Links seven view events to six script procedures, each of which notes its own number (1 to 6) in
// gNotes, so a test fires events from C++ and reads there which handlers ran. The handlers also
// change their var parameters, which shows that values travel back from the script to the view.
class EarthViewEventsTest : public EarthViewTest {
 protected:
  void SetUp() override {
    EarthViewTest::SetUp();
    // gNotes lives outside the fixture, so notes of an earlier test in the same process would
    // spoil the counts.
    gNotes.clear();
    Earth.SetSize(64, 48);
  }
  void TearDown() override {
    // The layers a test added go while the base fixture is still set up; the base is torn down
    // only afterwards.
    Earth.TEarthHost::Layers()->clear();
    EarthViewTest::TearDown();
  }
  // Runs the script after linking each event to its procedure: through the
  // scenario's event list, or by the script's own statements.
  void Link(std::initializer_list<std::pair<const char*, const char*>> links, bool byStatement) {
    AnsiString body;
    // With byStatement the main block gets one line for each link, such as Earth.OnProgress :=
    // 'Progress'; the procedure is named by a string. Otherwise the block stays empty and
    // EventCreate makes the links below.
    if (byStatement)
      for (const auto& [event, proc] : links) body += AnsiString("Earth.") + event + " := '" + proc + "';\r\n";
    SE->SetScriptText(
        "procedure DirMissing(Sender: TObject; var DirectoryName: string);\r\n"
        "begin Note(1); DirectoryName := DirectoryName + 'Other'; end;\r\n"
        "procedure Environment(Sender: TObject; Document: TObject);\r\n"
        "begin if Sender = Earth then Note(2); end;\r\n"
        "procedure FileMissing(Sender: TObject; var Filename: string; var TryFilename: Boolean);\r\n"
        "begin Note(3); Filename := 'found.txt'; TryFilename := True; end;\r\n"
        "procedure Rendered(Sender: TObject; EarthObject: TObject; State: Integer);\r\n"
        "begin if EarthObject <> nil then Note(4); end;\r\n"
        "procedure Progress(Sender: TObject; MsgType: Integer; const MsgText: string; var Abort: Boolean);\r\n"
        "begin Note(5); Abort := MsgText = 'stop'; end;\r\n"
        "procedure Source(Sender: TObject; ObjectSource: TObject);\r\n"
        "begin if ObjectSource <> nil then Note(6); end;\r\n"
        "begin\r\n" +
        body + "end.\r\n");
    if (!byStatement)
      for (const auto& [event, proc] : links) SE->EventCreate(&Earth, event, proc);
    SE->Run();
    // An error code of -1 means that the script ran without an error. In the statement form the
    // links exist only once this run has passed through the main block.
    ASSERT_EQ(TQuillScripter::GetErrorCode(), -1) << TQuillScripter::GetErrorMessage();
  }
};

class EarthViewEventLinks : public EarthViewEventsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EarthViewEventLinks, TheViewFiresTheScriptsHandlers) {
  Link({{"OnDirectoryNotFound", "DirMissing"},
        {"OnSaveEnvironment", "Environment"},
        {"OnLoadEnvironment", "Environment"},
        {"OnFileNotFound", "FileMissing"},
        {"OnObjectRender", "Rendered"},
        {"OnProgress", "Progress"},
        {"OnObjectSourceCreate", "Source"}},
       GetParam());
  // Linking must fire nothing by itself, or the counts below would not start from zero.
  ASSERT_TRUE(gNotes.empty());

  Earth.SetDataDirectory("no-such-directory-here");
  // The handler appends just 'Other', so the backslash before it does not come from the script.
  EXPECT_EQ(Earth.DataDirectory(), "no-such-directory-here\\Other");
  EXPECT_EQ(gNotes, std::vector<Integer>{1});

  TMemoryStream stream;
  Earth.SaveEnvironmentToStream(&stream);
  // Saving leaves the stream at its end; without going back to the start the load would find
  // nothing to read.
  stream.SetPosition(0);
  Earth.LoadEnvironmentFromStream(&stream);

  AnsiString name = "missing.txt";
  bool tryIt = false;
  Earth.OnFileNotFound(&Earth, name, tryIt);  // the view only passes this event on
  EXPECT_EQ(name, "found.txt");
  EXPECT_TRUE(tryIt);

  TEarthLayer* layer = Earth.TEarthHost::Layers()->AddNew();
  // Rendered notes 4 only for an object that is not nil, so the frame needs one to draw.
  auto* obj = new TGeoDataObject(layer->Objects());
  obj->SetCenter(0, 0);
  Earth.RenderFrame();

  // Progress sets Abort to MsgText = 'stop', and ProgressMessage hands that back: true for the
  // first text, false for the second.
  EXPECT_TRUE(Earth.ProgressMessage(TGISProgressMessage(0), "stop"));
  EXPECT_FALSE(Earth.ProgressMessage(TGISProgressMessage(0), "go on"));

  // Exact counts stand where the test knows the number of firings: one save and one load share
  // Environment (2), and two messages reach Progress (2). The others are lower bounds, since the
  // view may fire those events more often.
  auto count = [](Integer n) { return std::count(gNotes.begin(), gNotes.end(), n); };
  EXPECT_GE(count(1), 1);  // loading the environment sets the missing directory again
  EXPECT_EQ(count(2), 2);
  EXPECT_EQ(count(3), 1);
  EXPECT_GE(count(4), 1);
  EXPECT_EQ(count(5), 2);
  EXPECT_GE(count(6), 1);
}
INSTANTIATE_TEST_SUITE_P(EventList, EarthViewEventLinks, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(ScriptStatements, EarthViewEventLinks, ::testing::Values(true));

// The six types are known by their names; the render event shares its type with the presenters' user event.
TEST_F(EarthViewEventsTest, EveryEventTypeIsRegistered) {
  for (const char* type : {"TEarthDirectoryNotFound", "TEarthEnvironmentEvent", "TEarthFileNotFound",
                           "TEarthProgressEvent", "TEarthSourceNotifyEvent"})
    EXPECT_NE(FindEventType(std::string_view(type)), nullptr) << type;
  EXPECT_NE(FindEventType(typeid(TEarthObjectRenderEvent)), nullptr);
}

}  // namespace
