/*
 * Saves layers, objects and presenters to files and streams, loads them back, and compares names,
 * counts and often whole byte strings. RichLayer supplies the sample content, the fixture's folder
 * holds the files, and a second TTestView often receives what is loaded. Loads share the global
 * giFileVersion, which an accepted header sets: several tests give it another value first to see
 * the change, and those that end on an older value put 4098 back. Other tests alter bytes at fixed
 * offsets of the 300-byte header, cut streams short or break off a save. The last one runs the
 * separate gis-dump program on saved files.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "GIS_ClassesFiles.h"
#include "GIS_KernelServices.h"
#include "GIS_PresenterImage.h"
#include "GIS_PresenterThematic.h"
#include "GIS_PresentersShapes.h"
#include "GisTestView.h"
#include "ReplaceFaultLoop.h"
#include "SysUtilsOS.h"

namespace fs = std::filesystem;

namespace {

// Copies four bytes out in the machine's own byte order; memcpy works at any offset, aligned or
// not. There is no bounds check, so the caller must make sure that at + 4 does not pass the end of
// the string.
Integer IntAt(const std::string& b, size_t at) {
  Integer v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
// The reverse of IntAt: the four raw bytes of the number, for splicing into a file image.
std::string I32(Integer v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

std::string ReadAll(const fs::path& f) { return terrova::ReadFileBytes(f.string()); }

// Collects the messages reported while it is alive, so a test can count them and check their text
// and kind. The hook is bound to this object's address, so the sink must stay where it was made.
struct MessageSink {
  std::vector<std::pair<std::string, Integer>> got;
  void Msg(TObject*, const AnsiString& text, Integer kind) { got.push_back({text, kind}); }
  // Declared after got on purpose: members are destroyed in reverse order, so the hook goes first
  // and no message can reach a vector that is already gone.
  TMsgToIDEHandlerScope hook{TMsgToIDEEvent::Bind<&MessageSink::Msg>(this)};
};

struct FilesTest : ::testing::Test {
  TTestView view;
  // The process id in the folder name keeps test processes that run at the same time from deleting
  // each other's files.
  fs::path dir = fs::path(TERROVA_TEST_OUTPUT) / ("gis_files_" + std::to_string(::getpid()));
  void SetUp() override {
    // Clears what an earlier run with the same process id may have left, since some tests check
    // that a file does not exist.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Path(const char* name) const { return (dir / name).string(); }

  // A layer with presenters of several families, objects (one with a nested layer) and a nested layer.
  TEarthLayer* RichLayer(TEarthLayerStore* store, const AnsiString& name) {
    // Other tests rely on what is built here: four presenters with the thematic one last, at index
    // 3, and two objects, of which the second has three points and the nested layer. A change here
    // must be followed in their expected counts, in the file offsets' first class names and in the
    // texts DumpTool looks for.
    auto* l = new TEarthLayer(store);
    l->SetName(name);
    l->SetVisibleHeightMax(2500.5f);
    l->SetLayerColorAdjustPercent(25);
    new TPointPresenter(l->Presenters());
    auto* gon = new TPolygon32Presenter(l->Presenters());
    gon->PolyPen()->SetPenWidth(2);
    new TTriangleUpTPresenter(l->Presenters());
    auto* thematic = new TPolygonThematicPresenter(l->Presenters());
    thematic->SetBreakCount(2);
    thematic->Breaks(1)->SetBreakValue(12.5);
    TGeoDataObject* a = view.Object(l->Objects(), {PointLL(GU_DEGREE, GU_DEGREE)}, 1);
    a->SetTitle("a");
    TGeoDataObject* b = view.Object(l->Objects(), {PointLL(0, 0), PointLL(GU_DEGREE, 0), PointLL(0, GU_DEGREE)}, 4);
    b->Value = 7;
    (new TEarthLayer(b->Layers()))->SetName("inside");
    (new TEarthLayer(l->Layers()))->SetName("nested");
    return l;
  }
  // Gives the bytes a file save of the same store should hold, without touching the disk.
  std::string Saved(TEarthLayerStore* s) {
    TMemoryStream m;
    LayersSaveToStream(s, &m);
    return std::string(m.Bytes());
  }
};

TEST_F(FilesTest, KindsAndNames) {
  struct Case {
    bool (*is)(const AnsiString&);
    const char* name;
    bool expect;
  };
  // The kind is judged by the last extension alone, in either letter case: "a/b.Jof" is an object
  // file, while "jof" has no dot and "x.jpf.bak" ends in another extension.
  const Case cases[] = {{&IsLayerFile, "roads.JLF", true},    {&IsLayerFile, "roads.jlf", true},
                        {&IsLayerFile, "roads.jof", false},   {&IsObjectFile, "a/b.Jof", true},
                        {&IsObjectFile, "jof", false},        {&IsPresenterFile, "x.jpf", true},
                        {&IsPresenterFile, "x.jpf.bak", false}};
  for (const Case& c : cases) EXPECT_EQ(c.is(c.name), c.expect) << c.name;

  TEarthLayer* l = RichLayer(view.Layers(), "Roads");
  TEarthObject* o = l->Objects()->GetObject(0);
  TEarthPresenter* p = l->Presenters()->Presenters(0);
  // A layer save replaces a foreign extension, so "roads.dat" becomes "roads.JLF", but leaves
  // "kept.jlf" as it is, lower case included. Object and presenter saves keep whatever name they
  // are given.
  EXPECT_TRUE(LayerSaveToFile(l, Path("roads.dat")));
  EXPECT_TRUE(fs::exists(dir / "roads.JLF"));
  EXPECT_FALSE(fs::exists(dir / "roads.dat"));
  EXPECT_TRUE(LayerSaveToFile(l, Path("kept.jlf")));
  EXPECT_TRUE(fs::exists(dir / "kept.jlf"));
  // This has to come after the check that roads.dat is absent, because the object save creates a
  // file of exactly that name.
  EXPECT_TRUE(ObjectSaveToFile(o, Path("roads.dat")));
  EXPECT_TRUE(fs::exists(dir / "roads.dat"));
  EXPECT_TRUE(PresenterSaveToFile(p, Path("look.bin")));
  EXPECT_TRUE(fs::exists(dir / "look.bin"));
  EXPECT_EQ(LayersSaveToFile(view.Layers(), Path("all.txt")), 1);
  EXPECT_TRUE(fs::exists(dir / "all.JLF"));
  // Nothing for an empty name or a nil argument.
  EXPECT_FALSE(LayerSaveToFile(l, ""));
  EXPECT_FALSE(LayerSaveToFile(nullptr, Path("none")));
  EXPECT_FALSE(ObjectSaveToStream(nullptr, nullptr));
  EXPECT_EQ(LayersListSaveToFile(nullptr, Path("none")), 0);
  EXPECT_EQ(PresentersSaveToFile(l->Presenters(), ""), 0);
  EXPECT_FALSE(fs::exists(dir / "none.JLF"));
  // Missing files load nothing.
  EXPECT_EQ(LayersLoadFromFile(view.Layers(), Path("missing.jlf")), 0);
  EXPECT_EQ(ObjectsLoadFromFile(l->Objects(), Path("missing.jof")), 0);
  EXPECT_EQ(PresentersLoadFromFile(l->Presenters(), Path("missing.jpf")), 0);
}

TEST_F(FilesTest, HeaderLayout) {
  RichLayer(view.Layers(), "one");
  RichLayer(view.Layers(), "two");
  TEarthLayer* l = view.Layers()->Layer(0);
  TMemoryStream layers, objects, presenters;
  EXPECT_EQ(LayersSaveToStream(view.Layers(), &layers), 2);
  EXPECT_EQ(ObjectsSaveToStream(l->Objects(), &objects), 2);
  EXPECT_EQ(PresentersSaveToStream(l->Presenters(), &presenters), 4);
  struct Case {
    std::string bytes;
    std::string title;
    Integer magic, count;
    std::string first;
  };
  const Case cases[] = {{std::string(layers.Bytes()), "Terrova Layer File", 56968, 2, "TEarthLayer"},
                        {std::string(objects.Bytes()), "Terrova GISObject file", 55963, 2, "TGeoDataObject"},
                        {std::string(presenters.Bytes()), "Terrova GISPresenter file", 56964, 4, "TPointPresenter"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string& b = c.bytes;
    // An assertion that stops the test, since the reads below index up to byte 300 and IntAt does
    // not check the length.
    ASSERT_GT(b.size(), 300u);
    EXPECT_EQ(Byte(b[0]), c.title.size());
    EXPECT_EQ(b.substr(1, c.title.size()), c.title);
    // The search starts just past the title text and must first meet a non-zero byte at 72, where
    // the magic begins. That works because the low byte of each magic, stored first on a
    // little-endian machine, is not zero: 56968 is 222 * 256 + 136.
    EXPECT_EQ(b.find_first_not_of('\0', 1 + c.title.size()), 72u);  // the rest of the title field is zero
    EXPECT_EQ(IntAt(b, 72), c.magic);
    EXPECT_EQ(IntAt(b, 76), 1);
    EXPECT_EQ(IntAt(b, 80), 4098);
    EXPECT_EQ(IntAt(b, 84), c.count);
    EXPECT_EQ(b.substr(88, 292 - 88), std::string(292 - 88, '\0'));  // two empty strings and two zero bytes
    // These two numbers fill bytes 292 to 299 and close the header, so the first record starts at
    // 300 with the length byte of its class name.
    EXPECT_EQ(IntAt(b, 292), -9999);
    EXPECT_EQ(IntAt(b, 296), -9999);
    EXPECT_EQ(Byte(b[300]), c.first.size());
    EXPECT_EQ(b.substr(301, c.first.size()), c.first);
  }
  // A list writes its layers in the list's order and skips what is no layer.
  TList list;
  // The order is turned round and a presenter store put in the middle: of three entries two are
  // written, and they load as "two", then "one".
  list.Add(view.Layers()->Layer(1));
  list.Add(l->Presenters());
  list.Add(l);
  TMemoryStream m;
  EXPECT_EQ(LayersListSaveToStream(&list, &m), 2);
  TTestView other;
  m.SetPosition(0);
  ASSERT_EQ(LayersLoadFromStream(other.Layers(), &m), 2);
  EXPECT_EQ(other.Layers()->Layer(0)->Name(), "two");
  EXPECT_EQ(other.Layers()->Layer(1)->Name(), "one");
}

// Files written, read into another view and written again are the same bytes.
TEST_F(FilesTest, WholeFilesRoundTrip) {
  RichLayer(view.Layers(), "Roads");
  RichLayer(view.Layers(), "Rivers");
  TEarthLayer* l = view.Layers()->Layer(1);
  ASSERT_EQ(LayersSaveToFile(view.Layers(), Path("all.jlf")), 2);
  ASSERT_EQ(ObjectsSaveToFile(l->Objects(), Path("objects.jof")), 2);
  ASSERT_EQ(PresentersSaveToFile(l->Presenters(), Path("looks.jpf")), 4);
  std::string layerFile = ReadAll(dir / "all.jlf"), objectFile = ReadAll(dir / "objects.jof"),
              presenterFile = ReadAll(dir / "looks.jpf");
  EXPECT_EQ(layerFile, Saved(view.Layers()));

  TTestView other;
  // Set to an older version first, so that finding 4098 after the load proves the value came from
  // the file's header.
  giFileVersion = 4097;
  ASSERT_EQ(LayersLoadFromFile(other.Layers(), Path("all.jlf")), 2);
  EXPECT_EQ(giFileVersion, 4098);
  TEarthLayer* back = other.Layers()->Layer(1);
  EXPECT_EQ(back->Name(), "Rivers");
  EXPECT_EQ(back->Presenters()->Count(), 4);
  EXPECT_EQ(back->Objects()->Count(), 2);
  EXPECT_EQ(back->Objects()->GetObject(1)->Layers()->Layer(0)->Name(), "inside");
  EXPECT_EQ(back->Layers()->Layer(0)->Name(), "nested");
  // The thematic presenter was the fourth one made, so finding it at index 3 shows that the order
  // survives as well as the class; its second break must still hold 12.5.
  auto* thematic = Cast<TPolygonThematicPresenter>(back->Presenters()->Presenters(3));
  ASSERT_NE(thematic, nullptr);
  EXPECT_EQ(thematic->Breaks(1)->BreakValue(), 12.5);
  ASSERT_EQ(LayersSaveToFile(other.Layers(), Path("again.jlf")), 2);
  EXPECT_EQ(ReadAll(dir / "again.jlf"), layerFile);

  // A fresh layer matters for the byte comparison below: loaded presenters are renumbered from the
  // store's largest id, and only an empty store gives them 1 to 4 again, as in the source. It is
  // added after again.jlf was written, so that file is not affected.
  TEarthLayer* target = other.Layers()->AddNew();
  ASSERT_EQ(ObjectsLoadFromFile(target->Objects(), Path("objects.jof")), 2);
  ObjectsSaveToFile(target->Objects(), Path("objects2.jof"));
  EXPECT_EQ(ReadAll(dir / "objects2.jof"), objectFile);
  ASSERT_EQ(PresentersLoadFromFile(target->Presenters(), Path("looks.jpf")), 4);
  PresentersSaveToFile(target->Presenters(), Path("looks2.jpf"));
  EXPECT_EQ(ReadAll(dir / "looks2.jpf"), presenterFile);
  // Single records.
  TMemoryStream one;
  EXPECT_TRUE(PresenterSaveToStream(thematic, &one));
  // A single presenter is saved with the same header as a whole store, with a count of 1 at offset
  // 84.
  EXPECT_EQ(IntAt(std::string(one.Bytes()), 84), 1);
}

// Loaded presenters follow the store's largest id, whatever ids the file holds.
TEST_F(FilesTest, PresenterIdsRenumbered) {
  TEarthLayer* source = view.Layers()->AddNew();
  auto* five = new TPolyPresenter(source->Presenters(), 5);
  auto* seven = new TPointPresenter(source->Presenters(), 7);
  ASSERT_EQ(five->PresenterID(), 5);
  ASSERT_EQ(seven->PresenterID(), 7);
  TMemoryStream m;
  ASSERT_EQ(PresentersSaveToStream(source->Presenters(), &m), 2);
  struct Case {
    std::vector<Integer> held;
    std::vector<Integer> expect;
  };
  // The stream holds ids 5 and 7, yet neither those values nor the gap between them survives: a
  // store holding 9 gives the new ones 10 and 11, and an empty store gives 1 and 2.
  const Case cases[] = {{{1, 2}, {3, 4}}, {{}, {1, 2}}, {{9}, {10, 11}}};
  for (const Case& c : cases) {
    TEarthLayer* l = view.Layers()->AddNew();
    for (Integer id : c.held) new TPolyPresenter(l->Presenters(), id);
    // The same stream serves every case, so it must be rewound before each load.
    m.SetPosition(0);
    ASSERT_EQ(PresentersLoadFromStream(l->Presenters(), &m), 2);
    // New presenters are appended, so the two just loaded are the last two whatever the store held
    // before.
    Integer n = l->Presenters()->Count();
    EXPECT_EQ(l->Presenters()->Presenters(n - 2)->PresenterID(), c.expect[0]);
    EXPECT_EQ(l->Presenters()->Presenters(n - 1)->PresenterID(), c.expect[1]);
    EXPECT_EQ(l->Presenters()->Presenters(n - 1)->ClassName(), "TPointPresenter");
  }
  // Into the global store (ids -1 and -2): from 1.
  m.SetPosition(0);
  ASSERT_EQ(PresentersLoadFromStream(view.GlobalPresenters(), &m), 2);
  EXPECT_EQ(view.GlobalPresenters()->Presenters(2)->PresenterID(), 1);
  EXPECT_EQ(view.GlobalPresenters()->Presenters(3)->PresenterID(), 2);
}

// Every loader against every kind of file, and streams that end early.
TEST_F(FilesTest, WrongMagicAndShortStreams) {
  TEarthLayer* l = RichLayer(view.Layers(), "x");
  TMemoryStream layers, objects, presenters;
  LayersSaveToStream(view.Layers(), &layers);
  ObjectsSaveToStream(l->Objects(), &objects);
  PresentersSaveToStream(l->Presenters(), &presenters);
  std::string files[] = {std::string(layers.Bytes()), std::string(objects.Bytes()), std::string(presenters.Bytes())};
  TTestView other;
  TEarthLayer* target = other.Layers()->AddNew();
  // Loader numbers match the order of the files array: 0 layers, 1 objects, 2 presenters. Each
  // call reads from a new stream, so no position carries over from the call before.
  auto load = [&](int kind, const std::string& bytes) {
    TStringStream s(bytes);
    switch (kind) {
      case 0: return LayersLoadFromStream(other.Layers(), &s);
      case 1: return ObjectsLoadFromStream(target->Objects(), &s);
      default: return PresentersLoadFromStream(target->Presenters(), &s);
    }
  };
  // The records in one RichLayer store: one layer, two objects, four presenters.
  const Integer counts[] = {1, 2, 4};
  for (int loader = 0; loader < 3; ++loader)
    for (int file = 0; file < 3; ++file) {
      SCOPED_TRACE(testing::Message() << "loader " << loader << " file " << file);
      giFileVersion = 1029;
      // The three counts are added up so that a record landing in any of the stores would show,
      // even when the loader reports zero.
      Integer before = other.Layers()->Count() + target->Objects()->Count() + target->Presenters()->Count();
      Integer n = load(loader, files[file]);
      Integer after = other.Layers()->Count() + target->Objects()->Count() + target->Presenters()->Count();
      EXPECT_EQ(n, loader == file ? counts[file] : 0);
      EXPECT_EQ(after - before, n);
      EXPECT_EQ(giFileVersion, loader == file ? 4098 : 1029);  // a wrong magic leaves it
    }
  // Streams that end before the magic: the layer and object loaders keep the
  // header a writer fills (right magic, 4098, count 0); the presenter loader reads nothing.
  struct Short {
    int loader;
    size_t size;
    Word version;
  };
  // Sizes 50 and 71 end inside the title field, 71 being one byte short of the magic at 72. Size
  // 299 is one byte short of the full header, and the presenter loader still leaves the version at
  // 1029.
  const Short shorts[] = {{0, 0, 4098}, {0, 50, 4098}, {1, 71, 4098}, {2, 0, 1029}, {2, 299, 1029}};
  for (const Short& s : shorts) {
    SCOPED_TRACE(testing::Message() << "loader " << s.loader << " size " << s.size);
    giFileVersion = 1029;
    EXPECT_EQ(load(s.loader, files[s.loader].substr(0, s.size)), 0);
    EXPECT_EQ(giFileVersion, s.version);
  }
  // A stream that ends inside the records: a read error, the records before it stay.
  Integer had = other.Layers()->Count();
  // Only the count at offset 84 is changed, from 1 to 2, while the data still holds one layer. The
  // first record loads and stays; the read of the second runs out of bytes and throws.
  std::string two = files[0].substr(0, 84) + I32(2) + files[0].substr(88);
  EXPECT_THROW(load(0, two), EReadError);
  EXPECT_EQ(other.Layers()->Count(), had + 1);
  // Here the only record is itself cut short by five bytes, so nothing may be added.
  EXPECT_THROW(load(0, files[0].substr(0, files[0].size() - 5)), EReadError);
  EXPECT_EQ(other.Layers()->Count(), had + 1);  // the half-read layer is not kept
  giFileVersion = 4098;
}

// A record of a class that is not registered ends the load with a report.
TEST_F(FilesTest, UnregisteredClassStops) {
  TEarthLayer* l = view.Layers()->AddNew();
  new TPolyPresenter(l->Presenters());
  new TPolyPresenter(l->Presenters());
  TMemoryStream m;
  PresentersSaveToStream(l->Presenters(), &m);
  std::string bytes(m.Bytes());
  // The second record named as an unknown class of the same name length.
  size_t second = bytes.find("TPolyPresenter", 300 + 15);
  ASSERT_NE(second, std::string::npos);
  bytes.replace(second, 14, "TPolyPresentxx");
  MessageSink sink;
  TEarthLayer* target = view.Layers()->AddNew();
  TStringStream s(bytes);
  std::vector<std::string> seen;
  Integer n = terrova::LoadPresenterRecords(target->Presenters(), &s,
                                            [&](const terrova::TGisFileRecord& r) { seen.push_back(r.ClassName + (r.Instance ? "" : "!")); });
  EXPECT_EQ(n, 1);
  EXPECT_EQ(target->Presenters()->Count(), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"TPolyPresenter", "TPolyPresentxx!"}));
  ASSERT_EQ(sink.got.size(), 1u);
  EXPECT_EQ(sink.got[0].second, MSG_KIND_ERROR);
  EXPECT_NE(sink.got[0].first.find("TPolyPresentxx"), std::string::npos);
  // A registered class of another kind in a layer file stops the same way.
  std::string layerFile = bytes.substr(0, 72) + I32(TG_LAYERFILE_MAGIC) + bytes.substr(76);
  TStringStream ls(layerFile);
  EXPECT_EQ(LayersLoadFromStream(view.Layers(), &ls), 0);
  EXPECT_EQ(sink.got.size(), 2u);
}

// A file of version 4097: bodies without their record versions.
TEST_F(FilesTest, OlderVersionBodies) {
  // Starts from the usual layer header and changes only the version and the count, so the body
  // below is read by the rules of 4097.
  terrova::TGisFileHeader h = terrova::GisFileHeaderOf(terrova::TGisFileKind::Layer);
  h.Version = 4097;
  h.Count = 1;
  TMemoryStream m;
  terrova::WriteGisFileHeader(&m, h);
  // The names carry a length byte: 7 for clWhite, 5 for Lakes. The literals are split because a
  // hex escape takes in every hex digit that follows, so "\x07" joined to "clWhite" would swallow
  // the c.
  std::string layer = I32(0) /* presenters */ + I32(0) + I32(0) /* object store: presenters, objects */ + "TFTT" +
                      I32(900) + I32(100) + I32(20) + "\x07" "clWhite" + "\x05" "Lakes";
  std::string record = "\x0BTEarthLayer" + layer;
  m.WriteBuffer(record.data(), Integer(record.size()));
  m.SetPosition(0);
  ASSERT_EQ(LayersLoadFromStream(view.Layers(), &m), 1);
  // Ending exactly at the last byte shows that the loader looked for no record versions in this
  // body; a field too many or too few would move the position.
  EXPECT_EQ(m.Position(), m.Size());
  EXPECT_EQ(giFileVersion, 4097);
  TEarthLayer* l = view.Layers()->Layer(0);
  EXPECT_EQ(l->Name(), "Lakes");
  EXPECT_EQ(l->VisibleHeightMax(), 900);
  EXPECT_EQ(l->LayerColorAdjustTarget(), clWhite);
  giFileVersion = 4098;
}

// A save that fails while writing leaves the old file whole: a failing step
// of the replacement and a process killed in the middle of the write.
TEST_F(FilesTest, FailedSaveKeepsTheOldFile) {
  TEarthLayer* l = RichLayer(view.Layers(), "Old");
  std::string file = Path("keep.jlf");
  ASSERT_TRUE(LayerSaveToFile(l, file));
  std::string old = ReadAll(file);
  // Grows the layer in memory only; the file still holds the version with two objects. That
  // difference lets reloads tell the old content from the new.
  for (Integer i = 0; i < 2000; ++i) view.Object(l->Objects(), {PointLL(i, i), PointLL(i + 5, i)}, 2);
  std::string bigger = [&] {
    TMemoryStream m;
    LayerSaveToStream(l, &m);
    return std::string(m.Bytes());
  }();
  // Enough room for the old file plus 100 bytes. The new content must be over twice that, so a
  // write is sure to hit the limit well before its end.
  rlim_t limit = rlim_t(old.size() + 100);
  ASSERT_GT(bigger.size(), size_t(limit) * 2);
  auto reloads = [&] {
    TTestView other;
    EXPECT_EQ(LayersLoadFromFile(other.Layers(), file), 1);
    EXPECT_EQ(other.Layers()->Layer(0)->Objects()->Count(), 2);
  };

  // A failure at any step of the replacement.
  EXPECT_GT(terrova::test::EveryReplacementFault(file, [&] { return LayerSaveToFile(l, file); }), 3);
  // The fault run ends with the big layer in the file. The next save puts a two-object layer back,
  // as reloads expects, while l keeps its 2002 objects for the child process.
  EXPECT_EQ(ReadAll(file), bigger);
  ASSERT_TRUE(LayerSaveToFile(RichLayer(view.Layers(), "Old"), file));
  old = ReadAll(file);
  reloads();

  struct rlimit small;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &small), 0);
  // Lowers the soft limit and keeps the hard limit that was read, so setrlimit needs no extra
  // rights.
  small.rlim_cur = limit;
  // The limit and the killing signal must hit a separate process, or the test program itself would
  // die.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    // An ignored signal is inherited through fork, and the write would then merely fail with an
    // error. The default action makes sure the process is killed.
    std::signal(SIGXFSZ, SIG_DFL);
    setrlimit(RLIMIT_FSIZE, &small);
    LayerSaveToFile(l, file);  // killed by the signal in the middle of the write
    // Reached only if the save returns. _exit skips destructors and exit handlers, so the child
    // does not clean up the parent's files, and the normal exit makes the WIFSIGNALED check fail.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(ReadAll(file), old);
  reloads();
}

}  // namespace

namespace {

// The dump tool prints the header and each record, and fails on what it cannot frame.
TEST_F(FilesTest, DumpTool) {
  fs::path tool = fs::path(TERROVA_BINARY_DIR) / "bin" / "gis-dump";
  if (!fs::exists(tool)) GTEST_SKIP() << "gis-dump is not built";
  TEarthLayer* l = RichLayer(view.Layers(), "Roads");
  LayersSaveToFile(view.Layers(), Path("roads.jlf"));
  ObjectsSaveToFile(l->Objects(), Path("roads.dat"));  // found by its magic
  PresentersSaveToFile(l->Presenters(), Path("looks.jpf"));
  std::string broken = ReadAll(dir / "looks.jpf");
  // Losing three bytes cuts into the fourth record, so the tool should still list records 0 to 2
  // and then report an error.
  broken.resize(broken.size() - 3);
  terrova::WriteFileAtomic(Path("broken.jpf"), broken);
  auto run = [&](const char* name, int& rc) {
    // Error output is merged into the captured text, because the expected lines include error
    // messages.
    std::string cmd = tool.string() + " '" + Path(name) + "' 2>&1";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int status = pclose(p);
    // A tool that died from a signal gives -1, which no case expects, so a crash cannot pass for
    // an ordinary failure with code 1.
    rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
  };
  struct Case {
    const char* file;
    int rc;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"roads.jlf", 0, {"  magic    56968", "  count    1", "record 0 at 300..", "TEarthLayer \"Roads\": 4 presenters, 2 objects, 1 nested layers"}},
      {"roads.dat", 0, {"  magic    55963", "record 1 at ", "TGeoDataObject id 0 \"NewObject2\": presenter 4, 1 groups, 3 points, 1 nested layers"}},
      {"looks.jpf", 0, {"record 3 at ", "TPolygonThematicPresenter \"TPolygonThematicPresenter\", id 4 in the file", "4 records read"}},
      {"broken.jpf", 1, {"record 2 at ", "error at "}},
      {"none.jlf", 1, {"no such file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    int rc = 0;
    std::string out = run(c.file, rc);
    EXPECT_EQ(rc, c.rc) << out;
    for (const std::string& line : c.lines) EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
}

}  // namespace
