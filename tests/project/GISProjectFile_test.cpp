/*
 * Saves projects to an image in memory, patches bytes of it and loads it again, which pins both
 * the layout of the project file and what a load does with damaged input. Fill gives a project its
 * contents, ImageOf saves it and copies the bytes, and small helpers read or change 32-bit fields
 * at fixed offsets. An image is a header, the element streams from byte 1280, the layer block, the
 * full-screen block, the element table and a trailer whose fields point back to these parts. A
 * refused load must leave the open project as it was, including the globals giFileVersion and
 * ProjectFileHeader that projects share.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

#include "ByteOrder.h"
#include "ClassesFiler.h"
#include "DataAccessStandIns.h"
#include "DialogService.h"
#include "GIS_ClassesLayers.h"
#include "GIS_ClassesProjection.h"
#include "GIS_Earth.h"
#include "GIS_EarthObjects.h"
#include "GIS_EarthStreams.h"
#include "GIS_KernelServices.h"
#include "KernelTest.h"
#include "ProjectTest.h"
#include "ReplaceFaultLoop.h"
#include "SBaseStreamComponent.h"
#include "SGISEngine.h"
#include "SGISFilesLibrary.h"
#include "SGISProjectFile.h"
#include "SGTimeEventsEngine.h"
#include "SQJFullScreenStore.h"
#include "SScenarioEngine.h"
#include "STETimeEngine.h"
#include "STVclsLibraryStore.h"

namespace {

namespace fs = std::filesystem;

// A manager whose property cannot be read: its store cannot be written.
class TFailingManager : public TComponent {
  TR_CLASS(TFailingManager, TComponent)
  explicit TFailingManager(TComponent* AOwner) : TComponent(AOwner) {}
  // Streaming a component reads its properties, so the exception comes up in the middle of a save.
  Integer Value() const { throw EWriteError("the device is gone"); }
  void SetValue(Integer) {}
};
}  // namespace
// Registering Value as a property is what makes the writer call the getter above.
TR_CLASS_IMPL(TFailingManager) { c.prop("Value", &T::Value, &T::SetValue); }
namespace {

struct TRunCounter {
  Integer Runs = 0, Errors = 0;
  // An error value of -1 means that the run ended without an error; any other value is counted as
  // a failure.
  void After(TObject*, Integer error, Integer, Integer, const AnsiString&) { ++(error == -1 ? Runs : Errors); }
};

// Saving rewrites the project's own stream. The returned string is a copy, so it stays valid when
// the project is saved or loaded again.
std::string ImageOf(TGISProject& p) {
  p.SaveToMemory();
  return std::string(kt::Bytes(*p.Stream()));
}

int32_t I32(const std::string& image, size_t at) { return terrova::LoadLE<int32_t>(image.data() + at); }
// Copying bytes works at any offset, aligned or not. The string must already be long enough, since
// nothing is appended.
void PutI32(std::string& image, size_t at, int32_t v) { std::memcpy(image.data() + at, &v, 4); }
size_t TrailerAt(const std::string& image) { return image.size() - ProjectTrailerSize; }
// A Pascal short string: one length byte, then the characters. What follows in the fixed field is
// ignored.
AnsiString ShortAt(const std::string& image, size_t at) { return image.substr(at + 1, uint8_t(image[at])); }

// The element records of an image: class name and position.
std::vector<std::pair<AnsiString, int32_t>> Elements(const std::string& image) {
  size_t table = size_t(I32(image, TrailerAt(image) + 8));
  std::vector<std::pair<AnsiString, int32_t>> out;
  for (int32_t i = 0; i < I32(image, table + 4); ++i) {
    size_t rec = table + 12 + size_t(i) * ProjectElementSize;
    out.emplace_back(ShortAt(image, rec + 1), I32(image, rec + 52));
  }
  return out;
}

class ProjectFile : public ProjectTestBase {
 protected:
  TProjectTestEarth Earth;
  // The project is built on the address of Earth. Declared after it, it is also destroyed before
  // it.
  std::unique_ptr<TGISProject> P = std::make_unique<TGISProject>(nullptr, &Earth, XTerrova);

  std::string Dir() { return kt::OutputDir("project_" + std::to_string(getpid())); }

  // A project with something in every part.
  void Fill(TGISProject& p) {
    TGProject* d = p.Project();
    d->SetaTitle("Demo world");
    d->SetAuthor("The survey");
    d->SetDescription("Rivers, roads and a first scenario");
    d->SetVersion(107);
    TGISEngine* g = p.GISEngine();
    TxFile* f = g->FilesLibrary()->Files()->Add();
    f->SetName("notes.txt");
    kt::Fill(f->Data(), "field notes");
    auto* query = new TADOQuery(nullptr);
    query->SetName("ADOQuery1");
    g->ManagerAdd(query);
    p.ScenarioEngine()->SetFirstScenario("var n: Integer;\r\nbegin\r\n  n := 1 + 2;\r\nend.\r\n");
    TProjectTimeEvents* events = p.TimeEventsEngine()->TimeEvents();
    // Creating an event with the collection as its argument adds it there; later tests count
    // three.
    for (Double start : {0.5, 2.0, 4.5}) {
      auto* e = new TTETimeEngineGotoBegin(events);
      e->SetStartTime(start);
    }
    p.TimeEventsEngine()->SetHMaxTime(8.0);
    // Both settings are the opposite of what a project shows when the full-screen block is not
    // read, so a skipped block can be told from a loaded one.
    p.FullScreenStore()->SetHideTaskBar(true);
    p.FullScreenStore()->SetStayOnTop(false);
    TEarthLayer* layer = p.Earth()->Layers()->AddNew();
    layer->SetName("Cities");
    auto* o = new TGeoDataObject(layer->Objects());
    TPointStore* group = o->PointsGroups()->AddNew();
    group->Add(PointLL(12 * GU_DEGREE, 41 * GU_DEGREE));
    group->Add(PointLL(2 * GU_DEGREE, 48 * GU_DEGREE));
    // Only a project on an earth without a window has this kind of view stream. On the real
    // control the cast gives null and the control's own settings are streamed.
    if (auto* view = dynamic_cast<TOpaqueViewStreams*>(p.ViewStreams()))
      view->Environment = "<TEarth Altitude=\"3000\"/>";
  }
};

TEST_F(ProjectFile, ANewProjectIsAWholeImage) {
  std::string image = ImageOf(*P);
  size_t t = TrailerAt(image);
  EXPECT_EQ(ShortAt(image, 0), "Terrova Project File");
  EXPECT_EQ(I32(image, 52), ProjectFileMagic);
  EXPECT_EQ(I32(image, 56), ProjectFileVersion);
  EXPECT_EQ(I32(image, 1000), 4098);
  for (size_t at = 1004; at < 1024; at += 4) EXPECT_EQ(I32(image, at), -9999);
  EXPECT_EQ(I32(image, t), ProjectFileMagic);
  EXPECT_EQ(I32(image, t + 4), ProjectFileVersion);
  EXPECT_EQ(I32(image, t + 64), ProjectFileVersion);
  EXPECT_EQ(I32(image, t + 44), 1280);
  EXPECT_EQ(I32(image, t + 60), TargetNone);
  // The trailer holds the size of the whole image, itself included. LoadFromExe needs it to find
  // where an appended image begins.
  EXPECT_EQ(size_t(I32(image, t + 68)), image.size());
  for (size_t at : {20u, 24u, 28u, 32u, 36u, 40u, 52u, 56u}) EXPECT_EQ(I32(image, t + at), -9999) << at;
  EXPECT_EQ(I32(image, t + 48), I32(image, t + 12));  // the components end where the layers begin
  // The table ends exactly at the trailer: 12 bytes of table head and eight records of 56 make 460
  // bytes.
  EXPECT_EQ(size_t(I32(image, t + 8)) + 12 + 8 * 56, t);

  // Other tests reach into the table by index, for example 5 for the earth and 6 for the timeline,
  // so a change of this order has to be carried over to them.
  const char* order[] = {"TEarthViewsLibrary", "TEarthLayersLibrary", "TEarthFilesLibrary", "TVclsLibraryStore",
                         "TGScenarioEngine",   "TEarth",              "TGTimeEventsEngine", "TBaseStreamComponent"};
  auto elements = Elements(image);
  ASSERT_EQ(elements.size(), 8u);
  // One less than the first position, so that the same strict comparison serves the first element
  // too.
  int32_t last = 1279;
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(elements[i].first, order[i]);
    EXPECT_GT(elements[i].second, last);
    // TPF0 is the signature that opens a Delphi binary component stream.
    EXPECT_EQ(image.substr(size_t(elements[i].second), 4), "TPF0") << order[i];
    last = elements[i].second;
  }
  EXPECT_EQ(elements[0].second, 1280);
}

TEST_F(ProjectFile, EveryModeReadsTheSameProjectAndStartsWhatItSays) {
  Fill(*P);
  std::string saved = ImageOf(*P);
  // The mode works as two bits: 1 holds back the first scenario and 2 the timeline. With 3 nothing
  // starts, which is why tests that only look at loaded data use it.
  struct Case {
    Integer mode;
    bool timeline, scenario;
  } cases[] = {{0, true, true}, {1, true, false}, {2, false, true}, {3, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    kt::MessageSink messages;
    TProjectTestEarth earth;
    TGISProject q(nullptr, &earth, XPlayer);
    TRunCounter counter;
    // Hooked before the load, because the scenario runs inside LoadFromStream.
    q.ScenarioEngine()->OnAfterRunScenario = MakeMethod<&TRunCounter::After>(&counter);
    TMemoryStream source;
    kt::Fill(source, saved);
    q.LoadFromStream(&source, Int64(saved.size()), c.mode);

    // A stream has no name to take over, so the project stays untitled.
    EXPECT_EQ(q.FileName(), "Untitled");
    EXPECT_EQ(q.TimeEventsEngine()->Enabled(), c.timeline);
    EXPECT_EQ(counter.Runs, c.scenario ? 2 : 0);  // the first scenario's run reports twice
    EXPECT_EQ(counter.Errors, 0);
    bool ok = false;
    for (auto& m : messages.Messages) ok |= m.Text == "Execute \"First Scenario\" --> OK";
    EXPECT_EQ(ok, c.scenario);

    EXPECT_EQ(q.Project()->aTitle(), "Demo world");
    EXPECT_EQ(q.Project()->Author(), "The survey");
    EXPECT_EQ(q.Project()->Version(), 107);
    EXPECT_NE(q.GISEngine()->ManagerFind("ADOQuery1"), nullptr);
    EXPECT_EQ(q.GISEngine()->FilesLibrary()->Files()->Count(), 1);
    EXPECT_EQ(q.TimeEventsEngine()->TimeEvents()->Count(), 3);
    EXPECT_EQ(q.TimeEventsEngine()->HMaxTime(), 8.0);
    EXPECT_TRUE(q.FullScreenStore()->HideTaskBar());
    EXPECT_FALSE(q.FullScreenStore()->StayOnTop());
    ASSERT_EQ(earth.Layers()->Count(), 1);
    EXPECT_EQ(earth.Layers()->Layer(0)->Name(), "Cities");
    EXPECT_EQ(earth.Layers()->Layer(0)->Objects()->Count(), 1);
    EXPECT_EQ(static_cast<TOpaqueViewStreams*>(q.ViewStreams())->Environment, "<TEarth Altitude=\"3000\"/>");
    EXPECT_EQ(q.ProjectFirstView1()->Size(), 0);  // applied, then emptied

    // Saved again, the image is the same: the run state of the timeline is
    // the one thing the open mode changes.
    q.TimeEventsEngine()->SetEnabled(false);
    // Comparing whole images also covers the parts that the checks above do not look at.
    EXPECT_EQ(ImageOf(q), saved);
  }
}

TEST_F(ProjectFile, FilesRoundTripThroughATemporaryName) {
  Fill(*P);
  std::string path = Dir() + "/demo.jpj";
  P->SaveToFile(path);
  EXPECT_EQ(P->FileName(), path);
  std::string saved(kt::Bytes(*P->Stream()));
  std::ifstream f(path, std::ios::binary);
  std::string onDisk((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(onDisk, saved);
  // The folder holds nothing else after the save, so the temporary file has been renamed and not
  // copied.
  for (auto& e : fs::directory_iterator(Dir())) EXPECT_EQ(e.path().filename(), "demo.jpj");

  TProjectTestEarth earth;
  TGISProject q(nullptr, &earth, XTerrova);
  q.LoadFromFile(path, 3);
  EXPECT_EQ(q.FileName(), path);
  EXPECT_EQ(q.Project()->Description(), "Rivers, roads and a first scenario");
  q.LoadFromFile(Dir() + "/missing.jpj", 3);  // nothing happens
  EXPECT_EQ(q.FileName(), path);
  EXPECT_EQ(earth.Layers()->Count(), 1);
  fs::remove_all(Dir());
}

// The blocks below change the version at header offset 56 and leave the version numbers in the
// trailer as they are, so the header's number is the one that decides. 100029, 100019 and 100009
// each lie one below a gate.
TEST_F(ProjectFile, VersionGates) {
  auto load = [](const std::string& image, TGISProject& q) {
    TMemoryStream s;
    kt::Fill(s, image);
    q.LoadFromStream(&s, Int64(image.size()), 3);
  };
  Fill(*P);
  std::string saved = ImageOf(*P);
  {  // before 100030 the full-screen block is not read
    std::string old = saved;
    PutI32(old, 56, 100029);
    TProjectTestEarth earth;
    TGISProject q(nullptr, &earth, XTerrova);
    load(old, q);
    EXPECT_FALSE(q.FullScreenStore()->HideTaskBar());
    EXPECT_TRUE(q.FullScreenStore()->StayOnTop());
    EXPECT_EQ(earth.Layers()->Count(), 1);
  }
  {  // from 100020 the header names the layer stream version (its low 16 bits)
    std::string v = saved;
    // 0x10000 + 4098 is 69634. Its low 16 bits are 4098 again, so the upper half must be masked
    // off before the value is used.
    PutI32(v, 1000, 0x10000 + 4098);
    TProjectTestEarth earth;
    TGISProject q(nullptr, &earth, XTerrova);
    // This is a global that earlier loads may have set, so it is cleared to show that the load
    // itself writes 4098.
    giFileVersion = 0;
    load(v, q);
    EXPECT_EQ(giFileVersion, 4098);
    EXPECT_EQ(earth.Layers()->Count(), 1);
  }
  // Older layer blocks are in the 4097 form: an empty one is a zero count.
  Earth.Layers()->clear();
  saved = ImageOf(*P);
  // The layers are gone, so later parts have moved and the positions must be read from the new
  // image.
  size_t t = TrailerAt(saved);
  size_t layersAt = size_t(I32(saved, t + 12)), fullAt = size_t(I32(saved, t + 16));
  ASSERT_EQ(fullAt - layersAt, 8u);  // the 4098 form: record version 1, count 0
  {  // from 100010 the block is where the trailer says
    std::string old = saved;
    PutI32(old, 56, 100019);
    // The first four bytes held the record version 1. Read in the older form, the same place is
    // the layer count, now zero, and no layers are read from the four bytes after it.
    PutI32(old, int32_t(layersAt), 0);
    TProjectTestEarth earth;
    TGISProject q(nullptr, &earth, XTerrova);
    load(old, q);
    EXPECT_EQ(giFileVersion, 4097);
    EXPECT_EQ(q.TimeEventsEngine()->TimeEvents()->Count(), 3);
    // 100019 is also below 100030, so the full-screen block is skipped here as well.
    EXPECT_FALSE(q.FullScreenStore()->HideTaskBar());
  }
  {  // before 100010 it follows the Earth's component, wherever the trailer points
    auto e = Elements(saved);
    size_t timeAt = size_t(e[6].second);
    std::string block(4, '\0');
    // Rebuilds the image in the older order: four zero bytes, a layer count of zero, go in before
    // the timeline's element, and the separate layer block of eight bytes is left out.
    std::string old = saved.substr(0, timeAt) + block + saved.substr(timeAt, layersAt - timeAt) + saved.substr(fullAt);
    // Four bytes were added and eight taken away ahead of the table, so it lies four bytes earlier
    // than before.
    size_t table = size_t(I32(saved, t + 8)) + 4 - 8;
    // Only the timeline and the first view lie behind the inserted count, so only their two
    // positions move, by four bytes each.
    for (size_t i = 6; i < 8; ++i) PutI32(old, table + 12 + i * 56 + 52, e[i].second + 4);
    size_t ot = TrailerAt(old);
    PutI32(old, ot + 8, int32_t(table));
    PutI32(old, ot + 12, -9999);  // not consulted
    PutI32(old, 56, 100009);
    TProjectTestEarth earth;
    TGISProject q(nullptr, &earth, XTerrova);
    load(old, q);
    EXPECT_EQ(giFileVersion, 4097);
    EXPECT_EQ(earth.Layers()->Count(), 0);
    EXPECT_EQ(q.TimeEventsEngine()->TimeEvents()->Count(), 3);
    EXPECT_EQ(q.Project()->aTitle(), "Demo world");
  }
}

// What an open project holds besides Fill's parts, to see that a load that
// fails leaves it as it was.
void MarkOpen(TGISProject& q) {
  q.Project()->SetaTitle("The open world");
  q.Earth()->Layers()->AddNew()->SetName("Open");
  q.ScenarioEngine()->SetFirstScenario("begin end.");
  q.TimeEventsEngine()->SetEnabled(true);
  q.FullScreenStore()->SetStayOnTop(true);
}

// Expects a mixture of values from Fill and MarkOpen. A load that has replaced, cleared or added
// to even one of these parts shows up here.
void ExpectOpen(TGISProject& q) {
  EXPECT_EQ(q.Project()->aTitle(), "The open world");
  ASSERT_EQ(q.Earth()->Layers()->Count(), 2);
  EXPECT_EQ(q.Earth()->Layers()->Layer(0)->Name(), "Cities");
  EXPECT_EQ(q.Earth()->Layers()->Layer(0)->Objects()->Count(), 1);
  EXPECT_EQ(q.Earth()->Layers()->Layer(1)->Name(), "Open");
  EXPECT_EQ(q.ScenarioEngine()->FirstScenario(), "begin end.");
  EXPECT_TRUE(q.TimeEventsEngine()->Enabled());
  EXPECT_EQ(q.TimeEventsEngine()->TimeEvents()->Count(), 3);
  EXPECT_NE(q.GISEngine()->ManagerFind("ADOQuery1"), nullptr);
  EXPECT_EQ(q.GISEngine()->FilesLibrary()->Files()->Count(), 1);
  EXPECT_TRUE(q.FullScreenStore()->HideTaskBar());
  EXPECT_TRUE(q.FullScreenStore()->StayOnTop());
  EXPECT_EQ(static_cast<TOpaqueViewStreams*>(q.ViewStreams())->Environment, "<TEarth Altitude=\"3000\"/>");
}

TEST_F(ProjectFile, BadImagesAreRefusedAndTheOpenProjectStays) {
  Fill(*P);
  std::string saved = ImageOf(*P);
  size_t t = TrailerAt(saved);
  size_t table = size_t(I32(saved, t + 8));
  // Gives a patched copy and leaves the good image whole, so each case has one damaged field only.
  auto withInt = [&](size_t at, int32_t v) {
    std::string s = saved;
    PutI32(s, at, v);
    return s;
  };
  // Faults in the table's position or count are reported in a box and then raised. Later ones are
  // only raised, so their list of boxes is empty.
  const char* refused = "Error: Can Not Load Project File Elements Rec.\rLoad GIS Project Cancel...";
  // With a count of 10 over eight real records, the message names record 8: counted from zero, it
  // is the first that would begin at table + 12 + 8 * 56, where the trailer already stands.
  struct Case {
    const char* what;
    std::string image;
    std::vector<const char*> boxes;  // error boxes, in order
    const char* error;               // the exception's first line
  } cases[] = {
      {"51 elements",
       withInt(table + 4, 51),
       {"Error: Terrova Project Elements Count>MaxElements. ReadElementsRec Canceled...", refused},
       refused},
      {"no elements", withInt(table + 4, 0), {refused}, refused},
      {"a table past the image", withInt(t + 8, 1 << 30), {refused}, refused},
      {"a negative table position", withInt(t + 8, -12), {refused}, refused},
      {"records past the table", withInt(table + 4, 10), {}, "Error: Can NOT load Project ElementRec No: 8"},
      {"an element past the image",
       withInt(table + 12 + 52, int32_t(saved.size()) + 100),
       {},
       "Error: Can not load Object : ViewsLibrary"},
      {"a layer block past the image", withInt(t + 12, int32_t(saved.size())), {}, "The layer block position"},
      {"a full-screen block before the header's end", withInt(t + 16, 12), {}, "The full-screen block position"},
      {"a cut image", saved.substr(0, 1300), {}, "A project image holds at least 1352 bytes"},
      {"another magic", withInt(52, 51166), {}, "This is no project file: its header's magic is 51166"},
      {"a newer version", withInt(56, 100031), {}, "The project file's version 100031 is not one"},
      {"no version", withInt(56, 0), {}, "The project file's version 0 is not one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Stands in for message boxes, so that the load does not wait for an answer and the texts can
    // be compared afterwards.
    TScriptedDialogs dialogs;
    TProjectTestEarth earth;
    TGISProject q(nullptr, &earth, XTerrova);
    Fill(q);
    // Starts the timeline and adds its own layer, so the refused load meets a project in use and
    // not a fresh one.
    MarkOpen(q);
    std::string open = ImageOf(q);
    // The load sets this global while it reads. A refused load has to put it back, or the open
    // project's layers would be taken for another stream version.
    giFileVersion = TG_FILEVERSION1001;  // the open project's
    TMemoryStream s;
    kt::Fill(s, c.image);
    AnsiString error;
    try {
      q.LoadFromStream(&s, Int64(c.image.size()), 0);
    } catch (const Exception& e) {
      error = e.Message;
    }
    // Compares the beginning only, since a message may go on with further details. If nothing was
    // thrown, error is empty and the check fails.
    EXPECT_EQ(error.substr(0, std::strlen(c.error)), c.error) << error;
    // Must stop the test on a mismatch, because the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(dialogs.Questions().size(), c.boxes.size());
    for (size_t i = 0; i < c.boxes.size(); ++i) {
      EXPECT_EQ(dialogs.Questions()[i].Text, c.boxes[i]);
      EXPECT_EQ(dialogs.Questions()[i].Type, mtError);
    }
    ExpectOpen(q);
    EXPECT_EQ(giFileVersion, TG_FILEVERSION1001);
    EXPECT_EQ(ImageOf(q), open);  // header and all

    // The same through the image in memory: the image stays too.
    kt::Fill(*q.Stream(), c.image);
    // LoadFromMemory reads the project's own stream, so here the source of the load is also
    // something that must survive it.
    EXPECT_THROW(q.LoadFromMemory(0), EReadError);
    EXPECT_EQ(std::string(kt::Bytes(*q.Stream())), c.image);
    ExpectOpen(q);
  }
}

TEST_F(ProjectFile, AFileThatFailsToOpenKeepsTheOpenFileAndItsName) {
  Fill(*P);
  std::string good = Dir() + "/good.jpj", bad = Dir() + "/bad.jpj";
  P->SaveToFile(good);
  std::string image(kt::Bytes(*P->Stream()));
  std::string broken = image;
  // The layer block now claims to begin at the end of the image. The table and the elements are
  // still good, so this is not refused for its table.
  PutI32(broken, TrailerAt(broken) + 12, int32_t(broken.size()));
  // The temporary stream is closed at the end of the statement, so the file is complete before it
  // is opened for reading.
  std::ofstream(bad, std::ios::binary) << broken;

  TProjectTestEarth earth;
  TGISProject q(nullptr, &earth, XTerrova);
  q.LoadFromFile(good, 3);
  EXPECT_THROW(q.LoadFromFile(bad, 3), EReadError);
  EXPECT_EQ(q.FileName(), good);
  EXPECT_EQ(earth.Layers()->Count(), 1);
  q.SaveToFile(q.FileName());  // the open project, not an empty one
  std::ifstream f(good, std::ios::binary);
  // Saved under the kept name, the project must give back the first image byte for byte.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()), image);
  fs::remove_all(Dir());
}

// A load that stops between the component store's two stages, then good
// projects with data-access components, persistent fields among them.
TEST_F(ProjectFile, DataAccessComponentsOpenAfterAFailedOpen) {
  Fill(*P);
  {
    TMemoryStream s;
    {
      // The writer is buffered. The inner block ends its life, which flushes the rest to the
      // stream before that is read.
      TWriter w(&s, 4096);
      w.WriteSignature();
      w.WriteStr("TADOTable");
      w.WriteStr("Towns");
      // Closes the table's properties; what follows is its list of children.
      w.WriteListEnd();
      w.WriteStr("TWideStringField");
      w.WriteStr("TownsName");
      w.WriteStr("FieldName");
      w.WriteString("Name");
      // Of these three ends, the first closes the field's properties, the second its empty list of
      // children and the third the table's children. One too few and the reader would run past the
      // end of the stream.
      w.WriteListEnd();
      w.WriteListEnd();
      w.WriteListEnd();
    }
    s.SetPosition(0);
    TReader r(&s, 4096);
    P->GISEngine()->ManagerAdd(terrova::ReadRootComponentKeeping(r, nullptr));
  }
  std::string good = ImageOf(*P);
  std::string broken = good;
  // Damages only the layer position, so the component store has begun its own load when the
  // project is refused.
  PutI32(broken, TrailerAt(broken) + 12, int32_t(broken.size()));
  TProjectTestEarth earth;
  TGISProject q(nullptr, &earth, XTerrova);
  auto load = [&](const std::string& image) {
    TMemoryStream s;
    kt::Fill(s, image);
    q.LoadFromStream(&s, Int64(image.size()), 3);
  };
  EXPECT_THROW(load(broken), EReadError);
  // The store has to be back at stage 0. Left in between, it would carry the broken load over into
  // the next one.
  EXPECT_EQ(q.GISEngine()->VclsLibraryStore()->LoadStage(), 0);
  // The second round loads over a store that is already filled, and must neither double its
  // components nor lose any.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    load(good);
    EXPECT_NE(q.GISEngine()->ManagerFind("ADOQuery1"), nullptr);
    auto* table = dynamic_cast<TADOTable*>(q.GISEngine()->ManagerFind("Towns"));
    ASSERT_NE(table, nullptr);
    // The field is not a component of its own here: the table keeps it among its kept children and
    // writes it out again on a save.
    EXPECT_NE(table->KeptChildren().find("TownsName"), std::string::npos);
    EXPECT_EQ(q.GISEngine()->VclsLibraryStore()->LoadStage(), 0);
    EXPECT_EQ(ImageOf(q), good);
  }
}

TEST_F(ProjectFile, ASaveSurvivesAFailureAtEveryWrite) {
  Fill(*P);
  std::string path = Dir() + "/keep.jpj";
  P->SaveToFile(path);
  std::string before(kt::Bytes(*P->Stream()));
  // The new contents differ from the file on disk, so an old file that was kept can be told from a
  // new one that was written.
  P->Project()->SetaTitle("Changed");
  P->Earth()->Layers()->AddNew();
  // Repeats the save with a full disk simulated at one step after another and returns the number
  // of steps.
  int steps = terrova::test::EveryReplacementFault(path, [&] { P->SaveToFile(path); }, {ENOSPC, 512});
  // More steps than the old image has pieces of 512 bytes: the faults fell on the writing of the
  // data too, not only on opening and renaming.
  EXPECT_GT(steps, int(before.size() / 512));
  TProjectTestEarth earth;
  TGISProject q(nullptr, &earth, XTerrova);
  q.LoadFromFile(path, 3);
  EXPECT_EQ(q.Project()->aTitle(), "Changed");
  EXPECT_EQ(earth.Layers()->Count(), 2);
  fs::remove_all(Dir());
}

TEST_F(ProjectFile, AnElementMissingFromTheTableLeavesItsComponentCleared) {
  Fill(*P);
  std::string image = ImageOf(*P);
  size_t table = size_t(I32(image, TrailerAt(image) + 8));
  // One changed letter in the third record's class name is enough for the load not to find the
  // files library. That is not an error: the component is just left empty.
  image[table + 12 + 2 * 56 + 2] = 'X';  // "TXarthFilesLibrary"
  TProjectTestEarth earth;
  TGISProject q(nullptr, &earth, XTerrova);
  // Filled beforehand, so that a count of zero means cleared and not merely never loaded.
  Fill(q);
  TMemoryStream s;
  kt::Fill(s, image);
  q.LoadFromStream(&s, Int64(image.size()), 3);
  EXPECT_EQ(q.GISEngine()->FilesLibrary()->Files()->Count(), 0);
  EXPECT_NE(q.GISEngine()->ManagerFind("ADOQuery1"), nullptr);
  EXPECT_EQ(earth.Layers()->Count(), 1);
}

TEST_F(ProjectFile, HeaderFieldsAreCutAndTheTargetStaysUntilAReset) {
  P->Project()->SetaTitle(AnsiString(130, 't'));
  P->Project()->SetDescription(AnsiString(300, 'd'));
  P->SetBuildWithVersion("2.350.7");
  // The target setter returns the project, so it can be passed straight on to be saved.
  std::string image = ImageOf(*P->SetTargetPresentation());
  // Each field holds a limited number of characters: 130 are cut to 100 here, 300 to 255 below,
  // and "2.350.7" to the five of "2.350".
  EXPECT_EQ(ShortAt(image, 60), AnsiString(100, 't'));
  EXPECT_EQ(ShortAt(image, 262), AnsiString(255, 'd'));
  EXPECT_EQ(ShortAt(image, 524), "2.350");
  EXPECT_EQ(I32(image, 520), 100);
  EXPECT_EQ(I32(image, TrailerAt(image) + 60), TargetPresentation);
  EXPECT_EQ(P->Project()->BuildWithVersion(), "2.350");  // the project callback answers code 100

  // A load keeps the file's target; a reset sets none.
  TProjectTestEarth earth;
  TGISProject q(nullptr, &earth, XTerrova);
  TMemoryStream s;
  kt::Fill(s, image);
  q.LoadFromStream(&s, Int64(image.size()), 3);
  EXPECT_EQ(q.Trailer().TargetKind, TargetPresentation);
  EXPECT_EQ(q.Project()->aTitle(), AnsiString(100, 't'));
  q.Clear();
  EXPECT_EQ(q.Trailer().TargetKind, TargetNone);
  // Clear resets the shared header as well. The 101 bytes are one for the length and 100 for the
  // title.
  EXPECT_EQ(terrova::GetShortString(ProjectFileHeader.ProjectTitle, 101), "None");
  EXPECT_EQ(CurrentGISProject(), &q);
}

TEST_F(ProjectFile, AShorterViewLeavesNoOldBytes) {
  auto* view = static_cast<TOpaqueViewStreams*>(P->ViewStreams());
  view->Environment = AnsiString(5000, 'x');
  // Called for its effect only: the save leaves the long view in the project's stream, which the
  // shorter one must then replace entirely.
  ImageOf(*P);
  view->Environment = "<short/>";
  std::string image = ImageOf(*P);
  TProjectTestEarth earth;
  TGISProject q(nullptr, &earth, XTerrova);
  TMemoryStream s;
  kt::Fill(s, image);
  q.LoadFromStream(&s, Int64(image.size()), 3);
  EXPECT_EQ(static_cast<TOpaqueViewStreams*>(q.ViewStreams())->Environment, "<short/>");
}

// A project on the view control: the control streams itself and its view file,
// and a load gives the view its settings back.
TEST_F(ProjectFile, TheViewControlComesBackWithItsSettings) {
  TEarth a;
  a.SetName("Earth1");
  a.SetSize(320, 200);
  TGISProject p(nullptr, &a, XTerrova);
  Fill(p);
  a.Projection()->SetAltitude(4000);
  a.Rotate(10, 20);
  a.SetSurfaceColor(TColor(0x123456));
  a.SetColor(TColor(0x654321));
  a.Grid()->SetLatitudeStep(30);
  a.ScaleShower()->SetVisible(true);
  a.SetMinTextHeight(9);
  a.SetHint("the demo's view");
  std::string saved = ImageOf(p);
  auto elements = Elements(saved);
  ASSERT_EQ(elements[5].first, "TEarth");
  // Cuts out the earth's own stream, up to where the timeline's begins, so that the searches below
  // cannot find their text in another element.
  std::string view = saved.substr(size_t(elements[5].second), size_t(elements[6].second - elements[5].second));
  EXPECT_NE(view.find("Earth1"), std::string::npos);
  EXPECT_NE(view.find("the demo's view"), std::string::npos);  // a published property of the control

  for (Integer mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(mode);
    kt::MessageSink messages;
    TEarth b;
    // A name other than the saved one, to see that the load does not rename the control.
    b.SetName("PlayerEarth");
    b.SetSize(320, 200);
    TGISProject q(nullptr, &b, XPlayer);
    TMemoryStream s;
    kt::Fill(s, saved);
    q.LoadFromStream(&s, Int64(saved.size()), mode);
    EXPECT_EQ(b.Name(), "PlayerEarth");  // the window's name stays
    EXPECT_EQ(b.Hint(), "the demo's view");
    EXPECT_EQ(b.Projection()->Altitude(), 4000);
    EXPECT_NEAR(b.Projection()->XRotation(), a.Projection()->XRotation(), 1e-9);
    EXPECT_EQ(b.SurfaceColor(), TColor(0x123456));
    EXPECT_EQ(b.Color(), TColor(0x654321));
    EXPECT_EQ(b.Grid()->LatitudeStep(), 30);
    EXPECT_TRUE(b.ScaleShower()->Visible());
    EXPECT_EQ(b.GetMinTextHeight(), 9);
    ASSERT_EQ(b.Layers()->Count(), 1);
    EXPECT_EQ(b.Layers()->Layer(0)->Name(), "Cities");
    q.TimeEventsEngine()->SetEnabled(false);
    // The control's name is part of its stream, so the images can only match under the name used
    // for the first save. The timeline is switched off above for the same reason.
    b.SetName("Earth1");
    EXPECT_EQ(ImageOf(q), saved);
  }

  // A project saved without a view control opens on one and leaves its settings.
  Fill(*P);
  // An empty view stream means that there are no settings to apply; the colour set below must then
  // survive the load.
  static_cast<TOpaqueViewStreams*>(P->ViewStreams())->Environment.clear();
  std::string plain = ImageOf(*P);
  TEarth c;
  c.SetSurfaceColor(TColor(0x0000FF));
  TGISProject q(nullptr, &c, XPlayer);
  TMemoryStream s;
  kt::Fill(s, plain);
  q.LoadFromStream(&s, Int64(plain.size()), 3);
  EXPECT_EQ(c.SurfaceColor(), TColor(0x0000FF));
  EXPECT_EQ(c.Layers()->Count(), 1);
}

TEST_F(ProjectFile, DottedReferencesFindTheStoreComponent) {
  Fill(*P);
  TComponent* found = nullptr;
  // The name after the dot is the one looked up in the component store; no Form1 exists here.
  P->FindComponentInstance(nullptr, "Form1.ADOQuery1", found);
  EXPECT_EQ(found, P->GISEngine()->ManagerFind("ADOQuery1"));
  found = nullptr;
  P->FindComponentInstance(nullptr, "ScenarioEngine", found);
  EXPECT_EQ(found, P->ScenarioEngine());
  P->FindComponentInstance(nullptr, "Nobody", found);
  EXPECT_EQ(found, P->ScenarioEngine());  // left unchanged
}

TEST_F(ProjectFile, AnExecutableWithAnAppendedImagePlaysIt) {
  Fill(*P);
  std::string image = ImageOf(*P->SetTargetPlayer());
  std::string exe = Dir() + "/player";
  // The running test program serves as the player. /proc/self/exe is Linux's link to it.
  fs::copy_file("/proc/self/exe", exe, fs::copy_options::overwrite_existing);
  // Taken before anything is appended, because the cases below cut the file back to this length.
  size_t exeSize = fs::file_size(exe);
  {
    std::ofstream(exe, std::ios::binary | std::ios::app) << image;
  }
  {
    kt::MessageSink messages;
    TProjectTestEarth earth;
    TGISProject q(nullptr, &earth, XPlayer);
    // The loader starts from the trailer at the end of the file and goes back by the size held
    // there. The positions inside the image count from the image's own start, so appending it
    // needs no change to them.
    q.LoadFromExe(exe);
    EXPECT_EQ(q.Project()->aTitle(), "Demo world");
    EXPECT_EQ(q.Trailer().TargetKind, TargetPlayer);
    EXPECT_TRUE(q.TimeEventsEngine()->Enabled());  // mode 0
    EXPECT_EQ(earth.Layers()->Count(), 1);
  }
  // Nothing loads from a program without a trailer, or whose trailer names
  // more bytes than the file holds.
  std::string tooLong = image;
  // One byte more than program and image together, so the image would have to begin before the
  // file does.
  PutI32(tooLong, TrailerAt(tooLong) + 68, int32_t(exeSize + image.size() + 1));
  std::string noMarker = image;
  // Without the magic number the end of the file does not count as a trailer, as with a plain
  // program.
  PutI32(noMarker, TrailerAt(noMarker), 0);
  std::string zero = image;
  PutI32(zero, TrailerAt(zero) + 68, 0);
  for (const std::string* tail : {&tooLong, &noMarker, &zero}) {
    // Removes the tail of the round before; otherwise the images would pile up and the sizes would
    // no longer fit.
    fs::resize_file(exe, exeSize);
    {
      std::ofstream(exe, std::ios::binary | std::ios::app) << *tail;
    }
    TProjectTestEarth earth;
    TGISProject q(nullptr, &earth, XPlayer);
    q.Project()->SetaTitle("kept");
    q.LoadFromExe(exe);
    EXPECT_EQ(q.Project()->aTitle(), "kept");
    EXPECT_EQ(q.FileName(), "Untitled");
  }
  fs::remove_all(Dir());
}

TEST_F(ProjectFile, AFailedSaveLeavesTheFileAsItWas) {
  std::string path = Dir() + "/keep.jpj";
  P->SaveToFile(path);
  std::string before(kt::Bytes(*P->Stream()));
  // From here on a save fails at the component store, the fourth element, when others have already
  // been written.
  P->GISEngine()->ManagerAdd(new TFailingManager(nullptr));
  AnsiString error;
  try {
    P->SaveToFile(path);
  } catch (const Exception& e) {
    error = e.Message;
  }
  std::ifstream f(path, std::ios::binary);
  std::string onDisk((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(onDisk, before);
  // The message names the element that failed and then, on a new line, the reason given by the
  // exception underneath.
  EXPECT_EQ(error, "Error: Can not Save Object : VclsLibraryStore\r\nthe device is gone");
  fs::remove_all(Dir());
}

// Free Pascal's classes unit reads each element stream, cut out of the image
// at its table position. The oracle program is built once per build folder
// (each process in a folder of its own, then renamed into place).
std::string FilerOracle() {
  static std::string exe = [] {
    if (std::system("fpc -iV >/dev/null 2>&1") != 0) return std::string();
    fs::path dir = fs::path(TERROVA_BINARY_DIR) / "oracle";
    fs::create_directories(dir);
    fs::path src = fs::path(TERROVA_TEST_DATA) / "oracle" / "filer_oracle.pas";
    fs::path out = dir / "filer_oracle";
    std::error_code ec;
    // An earlier build is used again unless the source is newer.
    if (fs::exists(out) && fs::last_write_time(out, ec) >= fs::last_write_time(src, ec)) return out.string();
    fs::path work = dir / ("build-project-" + std::to_string(getpid()));
    fs::create_directories(work);
    std::string cmd = "fpc -Mdelphi -O1 -FE" + work.string() + " -o" + (work / "filer_oracle").string() + " " +
                      src.string() + " >/dev/null 2>&1";
    bool ok = std::system(cmd.c_str()) == 0;
    // The rename puts the finished program in place in one step, so another process does not meet
    // a half-written one.
    if (ok) fs::rename(work / "filer_oracle", out, ec);
    fs::remove_all(work, ec);
    return ok && fs::exists(out) ? out.string() : std::string();
  }();
  return exe;
}

// Returns what the command prints and ignores its exit code. If it cannot be started the result is
// empty, and the text checks then fail.
std::string RunCommand(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

TEST_F(ProjectFile, FreePascalReadsEveryElementStream) {
  if (FilerOracle().empty()) GTEST_SKIP() << "fpc is not installed";
  // Once on an Earth without a window, once on the view control.
  TEarth view;
  view.SetName("Earth");
  view.SetSize(320, 200);
  view.SetHint("the demo's view");
  TGISProject onView(nullptr, &view, XTerrova);
  for (TGISProject* p : {P.get(), &onView}) {
    SCOPED_TRACE(p == &onView ? "view control" : "no window");
    Fill(*p);
    std::string image = ImageOf(*p);
    auto elements = Elements(image);
    // The last element has no successor to mark its end, so the trailer's end of the components is
    // used for it.
    size_t end = size_t(I32(image, TrailerAt(image) + 48));
    // The instance names, in the same order as the table's class names; each pair makes up the
    // heading the oracle must print.
    const char* names[] = {"ViewsLibrary",   "LayersLibrary", "FilesLibrary",     "VclsLibraryStore",
                           "ScenarioEngine", "Earth",         "TimeEventsEngine", "ProjectFirstView1"};
    ASSERT_EQ(elements.size(), 8u);
    for (size_t i = 0; i < elements.size(); ++i) {
      SCOPED_TRACE(elements[i].first);
      size_t from = size_t(elements[i].second), to = i + 1 < elements.size() ? size_t(elements[i + 1].second) : end;
      std::string file = Dir() + "/element" + std::to_string(i) + ".bin";
      std::ofstream(file, std::ios::binary) << image.substr(from, to - from);
      // Error output is joined in, so that a failing check shows the oracle's own complaint.
      std::string text = RunCommand(FilerOracle() + " text " + file + " 2>&1");
      std::string head = "object " + std::string(names[i]) + ": " + elements[i].first;
      EXPECT_EQ(text.substr(0, head.size()), head) << text;
      EXPECT_NE(text.find("\nend"), std::string::npos) << text;
    }
    std::string text = RunCommand(FilerOracle() + " text " + Dir() + "/element4.bin");
    EXPECT_NE(text.find("FirstScenario = "), std::string::npos) << text;
    text = RunCommand(FilerOracle() + " text " + Dir() + "/element6.bin");
    EXPECT_NE(text.find("HMaxTime = "), std::string::npos) << text;
    // The braces show that the events are stored as a block of binary data and not as separate
    // properties.
    EXPECT_NE(text.find("xTimeEvents = {"), std::string::npos) << text;
    // These properties belong to the control, so they are looked for only on the project with a
    // view control. Pascal text doubles the quote inside a string.
    if (p == &onView) {
      text = RunCommand(FilerOracle() + " text " + Dir() + "/element5.bin");
      EXPECT_NE(text.find("Width = 320"), std::string::npos) << text;
      EXPECT_NE(text.find("Hint = 'the demo''s view'"), std::string::npos) << text;
    }
  }
  fs::remove_all(Dir());
}

}  // namespace
