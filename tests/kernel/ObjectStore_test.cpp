/*
 * Exercises the store that holds earth objects: its slots and numbering, its streamed body,
 * loading on demand under a memory limit, metadata records with their cache files, and the layers
 * that subscribe to it. An object joins a store when it is constructed with it, and the store
 * renumbers its objects as they leave. Stores are compared through the bytes they write. In a lazy
 * store a slot holds a record until it is fetched, becomes an object, and can turn back into a
 * record when it is unloaded. The test earth counts cache memory and collects notifications, so it
 * is declared before the stores that use it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "GIS_ClassesLayers.h"
#include "GIS_KernelServices.h"
#include "GisTestEarth.h"

namespace {

constexpr Integer DEG = GU_DEGREE;

// Two stores with equal bodies hold the same streamed properties in the same order, which saves
// comparing them object by object.
std::string StoreBody(TEarthObjectStore* s) {
  TMemoryStream m;
  TEarthStreamWriter w(&m);
  s->WriteProperties(&w);
  return BytesOf(m);
}

TEST(ObjectStore, EmptyStoreAndPlainSlots) {
  TTestEarth earth;
  std::unique_ptr<TEarthObjectStore> s(NewStore(earth));
  // An empty store does not answer with an empty rectangle but with one of width and height 1 at
  // the origin.
  EXPECT_TRUE(s->GetObjectsMER() == MER(0, 0, 1, 1));
  // This makes slots without objects. They have a state, but fetching one raises, because a plain
  // store has nothing to load from.
  s->SetCount(3);
  EXPECT_EQ(s->Capacity(), 258);
  EXPECT_TRUE(HasState(s->GetState(1), osNew));
  try {
    s->GetObject(1);
    FAIL();
  } catch (const EEarthException& e) {
    EXPECT_STREQ(e.what(), "TEarthReader returned nil object");
  }
  // Valid indexes run from 0 to 2, so 3 is the first one past the end.
  EXPECT_THROW(s->GetObjectData(3), EAssertionFailed);
  try {
    s->SetObjectData(-1, nullptr);
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "GIS_Classes-> SetObjectData: Invalid Index -1");
  }
  s->clear();
  EXPECT_EQ(s->Count(), 0);
  // A store needs a layer or an earth to belong to; with neither, the constructor raises.
  EXPECT_THROW(TEarthObjectStore(nullptr, nullptr), EAssertionFailed);
}

TEST(ObjectStore, DeleteRenumbers) {
  TTestEarth earth;
  std::unique_ptr<TEarthObjectStore> s(NewStore(earth));
  auto* a = new TGeoDataObject(s.get());
  auto* b = new TGeoDataObject(s.get());
  auto* c = new TGeoDataObject(s.get());
  EXPECT_EQ(c->Title(), "NewObject3");
  s->Delete(b);
  // The object behind the deleted one moves up from 2 to 1, so an index kept from before a Delete
  // may name another object.
  EXPECT_EQ(c->Index(), 1);
  EXPECT_EQ(a->Index(), 0);
  EXPECT_EQ(s->Count(), 2);
  EXPECT_EQ(b->Index(), -1);
  EXPECT_EQ(b->State(), OSS(osDeleted));
  EXPECT_TRUE(s->Modified());
  delete b;  // the caller's now; freeing it leaves the store alone
  EXPECT_EQ(s->Count(), 2);
  s->Move(0, 1);
  EXPECT_EQ(a->Index(), 1);
  EXPECT_EQ(s->GetObject(0), c);
  // Here the object is still in the store when it is freed. Its destructor takes it out, and the
  // remaining object moves from 1 to 0.
  delete c;
  EXPECT_EQ(s->Count(), 1);
  EXPECT_EQ(a->Index(), 0);
  // A lone object has no neighbour to change places with in either direction.
  EXPECT_TRUE(a->CanMoveMinus() == false && a->CanMovePlus() == false);
}

TEST(ObjectStore, BodyRoundTripIsByteIdentical) {
  TTestEarth earth;
  std::unique_ptr<TEarthObjectStore> s(NewStore(earth));
  for (Integer i = 0; i < 3; ++i) {
    auto* o = new TGeoDataObject(s.get());
    TPointStore* g = o->PointsGroups()->AddNew();
    // The objects get 2, 3 and 4 points and only the middle one is closed, so a reader that lost
    // its place or mixed up the objects would not give the same bytes.
    for (Integer k = 0; k <= i + 1; ++k) g->Add(PointLL(i * DEG + k * 1000, k * 90000));
    o->SetClosed(i == 1);
  }
  std::string body = StoreBody(s.get());
  std::unique_ptr<TEarthObjectStore> t(NewStore(earth));
  TStringStream in(body);
  TEarthStreamReader r(&in);
  t->ReadProperties(&r);
  ASSERT_EQ(t->Count(), 3);
  EXPECT_TRUE(t->GetObject(1)->Closed());
  EXPECT_EQ(StoreBody(t.get()), body);

  std::unique_ptr<TEarthObjectStore> u(NewStore(earth));
  // Assign has to arrive at the same content as the trip through a stream.
  u->Assign(s.get());
  EXPECT_EQ(StoreBody(u.get()), body);
  EXPECT_TRUE(u->GetObjectsMER() == s->GetObjectsMER());
}

TEST(ObjectStore, BadBodiesRaiseAndKeepWhatWasRead) {
  TTestEarth earth;
  std::unique_ptr<TEarthObjectStore> s(NewStore(earth));
  new TGeoDataObject(s.get());
  std::string body = StoreBody(s.get());
  // Eight bytes come first and then the Int32 count, so substr(0, 8) plus four bytes replaces the
  // count with 0x7FFFFFFF or -1. The last entry gives its length of 20 explicitly, because its
  // zero bytes would end a plain literal early.
  struct {
    const char* what;
    std::string bytes;
  } cases[] = {{"cut", body.substr(0, body.size() - 3)},
               {"huge count", body.substr(0, 8) + std::string("\xFF\xFF\xFF\x7F", 4)},
               {"negative count", body.substr(0, 8) + std::string("\xFF\xFF\xFF\xFF", 4)},
               {"presenters", std::string("\1\0\0\0\1\0\0\0\x0BTNoSuchPres", 20)}};
  for (auto& c : cases) {
    std::unique_ptr<TEarthObjectStore> t(NewStore(earth));
    TStringStream in(c.bytes);
    TEarthStreamReader r(&in);
    EXPECT_ANY_THROW(t->ReadProperties(&r)) << c.what;
  }
  // Byte 12 is the length of the first class name and 14 is the length of TGeoDataObject. Both are
  // cut out and replaced by a five-letter name with its own length byte.
  std::string unknown = body.substr(0, 12) + "\x05TNope" + body.substr(12 + 1 + 14);
  std::unique_ptr<TEarthObjectStore> t(NewStore(earth));
  TStringStream in(unknown);
  TEarthStreamReader r(&in);
  EXPECT_THROW(t->ReadProperties(&r), EClassNotFound);
}

TEST(ObjectStore, LazyLoadingMRUAndCache) {
  TTestEarth earth;
  auto* s = new TLazyStore(nullptr, &earth);
  // The store is owned through its base class, while s keeps the lazy type within reach for its
  // load counter.
  std::unique_ptr<TEarthObjectStore> owner(s);
  s->SetCount(20);
  EXPECT_EQ(s->loads, 0);
  TEarthObject* o = s->GetObject(3);
  EXPECT_EQ(s->loads, 1);
  EXPECT_EQ(o->Index(), 3);
  EXPECT_TRUE(o->HasState(osDiscardable));
  EXPECT_EQ(earth.CacheMemoryUsed(), o->ObjectInstanceSize());
  EXPECT_EQ(s->GetObject(3), o);  // loaded once
  EXPECT_EQ(s->loads, 1);
  Integer stamp = o->MRU();
  s->GetObject(4);
  // Fetching an object that is already loaded gives it a newer stamp, and that stamp decides what
  // is unloaded first.
  EXPECT_GT(s->GetObject(3)->MRU(), stamp);

  // A small cache: loading all objects unloads the least recently used ones.
  Integer one = o->ObjectInstanceSize();
  // The capacity is in units of 1024 bytes. Since the division rounds down, the added 1 ensures
  // room for five objects: at 400 bytes each, 2000 / 1024 is 1, and the limit becomes 2048.
  earth.SetCacheCapacity(1 + one * 5 / 1024);
  for (Integer i = 0; i < 20; ++i) s->GetObject(i);
  EXPECT_GT(earth.reductions, 0);
  EXPECT_LE(earth.CacheMemoryUsed(), earth.CacheCapacity() * 1024);
  // GetObjectData shows what the slot holds without loading it, so the cast tells an object from a
  // record. GetObject would load it and spoil the check.
  EXPECT_TRUE(Cast<TEarthObject>(s->GetObjectData(19)) != nullptr);  // the newest stays
  EXPECT_TRUE(Cast<TEarthObject>(s->GetObjectData(0)) == nullptr);   // the oldest went back to a record
  EXPECT_EQ(s->GetObjectData(0)->Index(), 0);

  // Unloading keeps the record's state; the next fetch reads it again.
  earth.SetCacheCapacity(0);
  s->GetObject(0)->SetClosed(true);
  s->UnloadObjects();
  EXPECT_TRUE(HasState(s->GetState(0), osClosed));
  EXPECT_TRUE(s->GetObject(0)->Closed());
  TList active;
  s->ListActiveObjects(&active);
  // Everything was unloaded and then only object 0 was fetched again, so the list must hold that
  // one.
  EXPECT_EQ(active.Count(), 1);

  // NoCache: loaded objects are not counted.
  s->UnloadObjects();
  // The total is worked out afresh after unloading, so that before is a sound base for the
  // comparison below.
  earth.UpdateTotalMemoryInUse();
  Integer before = earth.CacheMemoryUsed();
  s->NoCache = true;
  TEarthObject* q = s->GetObject(5);
  EXPECT_FALSE(q->HasState(osDiscardable));
  EXPECT_EQ(earth.CacheMemoryUsed(), before);
}

TEST(ObjectStore, MetaDataRecords) {
  TTestEarth earth;
  std::unique_ptr<TEarthObjectStore> s(NewStore(earth));
  for (Integer i = 0; i < 2; ++i) {
    auto* o = new TGeoDataObject(s.get());
    o->SetCentroid(PointLL(i * DEG, DEG));
    o->SetClosed(i == 1);
  }
  TMemoryStream m;
  TEarthStreamWriter w(&m);
  s->WriteMetaData(&w);
  // Writer and reader share one stream, so it has to be wound back to the start.
  m.SetPosition(0);
  auto* t = new TLazyStore(nullptr, &earth);
  std::unique_ptr<TEarthObjectStore> owner(t);
  TEarthStreamReader r(&m);
  t->ReadMetaData(&r);
  ASSERT_EQ(t->Count(), 2);
  EXPECT_EQ(t->GetState(0), OSS(osValidMER));
  EXPECT_EQ(t->GetState(1), OSS(osValidMER) | OSS(osClosed));
  EXPECT_TRUE(t->GetMER(1) == s->GetMER(1));
  // Count, states and rectangles were all answered from the records, without loading a single
  // object.
  EXPECT_EQ(t->loads, 0);
  TEarthObject* o = t->GetObject(1);
  EXPECT_TRUE(o->Closed());  // the record's state goes to the loaded object
  EXPECT_EQ(t->loads, 1);
}

TEST(ObjectStore, MetaDataFileNames) {
  TTestEarth earth;
  std::unique_ptr<TEarthObjectStore> s(NewStore(earth));
  EXPECT_EQ(s->MetaDataFilename("   "), "");
  earth.location = smdWithDataFile;
  EXPECT_EQ(s->MetaDataFilename("C:\\data\\roads.shp"), "C:\\data\\roads.shp.md");
  // In a folder that caches files of many folders, the name tells files of one name apart.
  struct Case {
    TSaveMetaDataLocation where;
    AnsiString dataDirectory, folder;
  } shared[] = {
      {smdWithExeFile, "", terrova::UserCacheFolder()},
      {smdInDataDirectory, "/cache/", "/cache/"},
      {smdInDataDirectory, "", terrova::UserCacheFolder()},  // not the current folder
  };
  for (const Case& c : shared) {
    earth.location = c.where;
    earth.SetDataDirectory(c.dataDirectory);
    AnsiString a = s->MetaDataFilename("/data/a/roads.shp"), b = s->MetaDataFilename("/data/b/roads.shp");
    // Finding the text at position 0 means that the name starts with it; the part that varies lies
    // between this prefix and the ending.
    EXPECT_EQ(a.rfind(c.folder + "roads.shp.", 0), 0u) << a;
    EXPECT_EQ(a.substr(a.size() - 3), ".md") << a;
    EXPECT_EQ(ExtractFilePath(a), c.folder) << a;
    EXPECT_NE(a, b);
    // The same path has to give the same name each time, or a cache written earlier would not be
    // found again.
    EXPECT_EQ(s->MetaDataFilename("/data/a/roads.shp"), a);
  }
  earth.location = smdDiscard;
  EXPECT_EQ(s->MetaDataFilename("C:\\data\\roads.shp"), "");
}

struct Messages {
  std::vector<Integer> kinds;
  void Msg(TObject*, const AnsiString&, Integer k) { kinds.push_back(k); }
};

TEST(ObjectStore, MetaDataCacheFilesAreGuarded) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(TERROVA_TEST_OUTPUT) / "gis_md";
  fs::create_directories(dir);
  std::string cache = (dir / "a.shp.md").string(), other = (dir / "notes.txt.md").string();
  // A file whose name looks like a cache but whose content is not one. The temporary stream closes
  // at the end of the statement, so the text is on disk before the calls below.
  std::ofstream(other) << "my notes";
  Messages msgs;
  // Held in an optional so that the handler can be removed by reset() before the messages are
  // counted.
  std::optional<TMsgToIDEHandlerScope> hook(std::in_place, MakeMethod<&Messages::Msg>(&msgs));
  // The length 9 is two control bytes and the seven letters after them.
  std::string bytes("\x03\x01payload", 9);
  std::string data = (dir / "a.shp").string(), another = (dir / "b.shp").string();
  std::ofstream(data) << "data";
  std::ofstream(another) << "data";
  EXPECT_TRUE(terrova::WriteMetaDataCache(cache, bytes, data, nullptr));
  EXPECT_TRUE(terrova::IsMetaDataCache(cache));
  // Read back for its own data file only.
  AnsiString body;
  EXPECT_TRUE(terrova::ReadMetaDataCache(cache, data, body));
  EXPECT_EQ(body, bytes);
  EXPECT_TRUE(terrova::MetaDataCacheMatches(cache, data));
  EXPECT_FALSE(terrova::ReadMetaDataCache(cache, another, body));
  // The string still held the bytes of the earlier successful read, so a refused read has to empty
  // it.
  EXPECT_EQ(body, "");
  EXPECT_FALSE(terrova::MetaDataCacheMatches(cache, another));
  EXPECT_TRUE(terrova::WriteMetaDataCache(cache, bytes, data, nullptr));   // a cache may be replaced
  EXPECT_FALSE(terrova::WriteMetaDataCache(other, bytes, data, nullptr));  // not a cache: left alone
  EXPECT_FALSE(terrova::ReadMetaDataCache(other, data, body));
  EXPECT_FALSE(terrova::DeleteMetaDataCache(other));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_FALSE(terrova::WriteMetaDataCache("/proc/no/such/dir/x.md", bytes, data, nullptr));
  EXPECT_TRUE(terrova::DeleteMetaDataCache(cache));
  EXPECT_FALSE(fs::exists(cache));
  hook.reset();
  // Six calls above are refused, but there are two messages, as many as there are failed writes. A
  // cache that does not match is an ordinary case and not an error.
  ASSERT_EQ(msgs.kinds.size(), 2u);
  EXPECT_EQ(msgs.kinds[0], 1);
  EXPECT_EQ(msgs.kinds[1], 1);
}

TEST(ObjectStore, SubscribersAndNotifications) {
  TTestEarth earth;
  std::unique_ptr<TEarthLayerStore> layers(TEarthLayerStore::NewOfEarth(&earth));
  auto* layer = new TEarthLayer(layers.get());
  TEarthObjectStore* s = layer->Objects();  // made for the layer, which subscribes
  EXPECT_EQ(s->SubscriberCount(), 1);
  // The layer already subscribes, so subscribing again leaves the count at 1. A double entry would
  // keep the store alive after the layer lets go.
  EXPECT_EQ(s->Subscribe(layer), 1);
  auto* o = new TGeoDataObject(s);
  // Creating the object may have left notes of its own; they are cleared so that the count below
  // belongs to the selection alone.
  earth.notes.clear();
  o->SetSelected(true);
  EXPECT_EQ(std::count(earth.notes.begin(), earth.notes.end(), gnObjectSelectChange), 1);
  layer->SetVisible(false);
  s->Open();
  EXPECT_TRUE(s->Active());
  EXPECT_FALSE(s->Modified());
  EXPECT_EQ(earth.sources.size(), 1u);
  layer->SetObjects(nullptr);  // the last subscriber: the store frees itself
  EXPECT_EQ(earth.sources.size(), 0u);
  // The selected object went with its store, and the earth's count has to follow. Neither s nor o
  // may be used after this point.
  EXPECT_EQ(earth.SelectedObjectsCount(), 0);
  delete layer;
  EXPECT_EQ(layers->Count(), 0);
}

}  // namespace
