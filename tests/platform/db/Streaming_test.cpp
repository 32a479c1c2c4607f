// Data sets and data sources in component streams: their published properties
// and events are written and read back, references to data sets in other
// roots included.
#include <gtest/gtest.h>

#include "ClassesFiler.h"
#include "ClassesStreams.h"
#include "DbTestEnv.h"

using terrova::TMemDataSet;

namespace {

// The module that receives the events under test. Each handler appends a short word to Heard, so a
// test reads from the instance's own list which events reached it and in what order.
class TPeopleModule : public TDataModule {
  TR_CLASS(TPeopleModule, TDataModule)
  using TDataModule::TDataModule;
  std::vector<std::string> Heard;
  void PeopleAfterOpen(TDataSet* ds) { Heard.push_back("open " + ds->Name()); }
  // Accepts the record whatever it holds, so that filtering leaves the data in place and only the
  // call itself is recorded.
  void PeopleFilter(TDataSet*, bool& accept) {
    Heard.push_back("filter");
    accept = true;
  }
  // A null field means that the record as a whole changed and gives "data"; a change to a single
  // field gives "field".
  void SourceDataChange(TObject*, TField* field) { Heard.push_back(field ? "field" : "data"); }
  void SourceStateChange(TObject*) { Heard.push_back("state"); }
};

class TStoreModule : public TDataModule {
  TR_CLASS(TStoreModule, TDataModule)
  using TDataModule::TDataModule;
};

}  // namespace

// A stream holds an event as the name of its handler, such as PeopleAfterOpen, so each handler is
// registered here for the writer to find its name and the reader to find the method again.
TR_CLASS_IMPL(TPeopleModule) {
  TR_METHOD(PeopleAfterOpen);
  TR_METHOD(PeopleFilter);
  TR_METHOD(SourceDataChange);
  TR_METHOD(SourceStateChange);
}
TR_CLASS_IMPL(TStoreModule) {}

namespace {

// Roots that FindRoot can see. The pointers are not owned; SetUp adds the fixture's store and
// TearDown empties the list before that store is destroyed.
std::vector<TComponent*> gRoots;
// Finds the root for the first part of a reference such as Store.Archive, ignoring case. Returns
// null when no listed root has that name.
TComponent* FindRoot(const AnsiString& name) {
  for (TComponent* r : gRoots)
    if (AnsiSameText(r->Name(), name)) return r;
  return nullptr;
}

class DataStreaming : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reader creates components from the class names in the stream, so each class that occurs
    // there has to be registered first.
    RegisterClasses({TPeopleModule::StaticClass(), TStoreModule::StaticClass(), TMemDataSet::StaticClass(),
                     TDataSource::StaticClass()});
    RegisterFindGlobalComponentProc(&FindRoot);
    fStore.SetName("Store");
    // The store owns the data set and frees it, which is why nothing here deletes it.
    auto* archive = new TMemDataSet(&fStore);
    archive->SetName("Archive");
    gRoots.push_back(&fStore);
  }
  void TearDown() override {
    UnRegisterFindGlobalComponentProc(&FindRoot);
    gRoots.clear();
  }

  // People with two events, Source on it with three, Other on the store's data set.
  std::unique_ptr<TPeopleModule> MakeModule() {
    // The data set and both sources are owned by the module, so the caller's unique_ptr frees them
    // all. Archive stays with the fixture.
    auto m = std::make_unique<TPeopleModule>(nullptr);
    m->SetName("Module1");
    auto* people = new TMemDataSet(m.get());
    people->SetName("People");
    people->AfterOpen = MakeMethod<&TPeopleModule::PeopleAfterOpen>(m.get());
    people->SetOnFilterRecord(MakeMethod<&TPeopleModule::PeopleFilter>(m.get()));
    auto* source = new TDataSource(m.get());
    source->SetName("Source");
    source->SetDataSet(people);
    source->AutoEdit = false;
    source->OnDataChange = MakeMethod<&TPeopleModule::SourceDataChange>(m.get());
    source->OnStateChange = MakeMethod<&TPeopleModule::SourceStateChange>(m.get());
    auto* other = new TDataSource(m.get());
    other->SetName("Other");
    // This data set belongs to another root, so its reference must be written with the root's name
    // in front, while People needs none.
    other->SetDataSet(static_cast<TDataSet*>(fStore.FindComponent("Archive")));
    other->SetEnabled(false);
    return m;
  }

  static AnsiString Text(TStringStream& bin) {
    // Writing leaves the position at the end, so the stream is rewound before the conversion reads
    // it.
    bin.SetPosition(0);
    TStringStream text;
    ObjectBinaryToText(&bin, &text);
    return text.DataString();
  }

  TStoreModule fStore{nullptr};
};

TEST_F(DataStreaming, WritesTheEventsAndLinksOfDataSetsAndSources) {
  TStringStream bin;
  // The temporary module lives until the end of this statement, long enough to be written.
  WriteComponent(&bin, MakeModule().get());
  // Properties that still hold their default are left out: Enabled appears for Other, where it was
  // cleared, but not for Source. The order of the properties does not follow the order of the
  // calls in MakeModule.
  EXPECT_EQ(Text(bin),
            "object Module1: TPeopleModule\r\n"
            "  object People: TMemDataSet\r\n"
            "    AfterOpen = PeopleAfterOpen\r\n"
            "    OnFilterRecord = PeopleFilter\r\n"
            "  end\r\n"
            "  object Source: TDataSource\r\n"
            "    AutoEdit = False\r\n"
            "    DataSet = People\r\n"
            "    OnStateChange = SourceStateChange\r\n"
            "    OnDataChange = SourceDataChange\r\n"
            "  end\r\n"
            "  object Other: TDataSource\r\n"
            "    DataSet = Store.Archive\r\n"
            "    Enabled = False\r\n"
            "  end\r\n"
            "end\r\n");
}

TEST_F(DataStreaming, ReadsThemBackWorking) {
  TStringStream bin;
  WriteComponent(&bin, MakeModule().get());
  bin.SetPosition(0);
  // With no root passed in, the reader creates the module itself, and the caller owns the result.
  std::unique_ptr<TComponent> root(ReadComponent(&bin, nullptr));
  auto* m = As<TPeopleModule>(root.get());
  ASSERT_NE(m, nullptr);
  auto* people = As<TMemDataSet>(m->FindComponent("People"));
  auto* source = As<TDataSource>(m->FindComponent("Source"));
  auto* other = As<TDataSource>(m->FindComponent("Other"));
  ASSERT_TRUE(people && source && other);
  EXPECT_EQ(source->DataSet(), people);
  EXPECT_FALSE(source->AutoEdit);
  EXPECT_TRUE(source->Enabled());
  // The link leads to the live data set in fStore, found through FindRoot, not to a copy made
  // while reading.
  EXPECT_EQ(other->DataSet(), fStore.FindComponent("Archive"));
  EXPECT_FALSE(other->Enabled());
  // The events reach the module that was read.
  people->FieldDefs()->Add("NAME", ftString, 10);
  // OnFilterRecord is consulted only while filtering is on, so it is switched on before any record
  // is added.
  people->SetFiltered(true);
  people->Open();
  people->Append();
  people->FieldByName("NAME")->SetAsString("Ann");
  people->Post();
  // Opening changes the source's state before the data set reports AfterOpen. The loop below asks
  // only that the other events occur, in any order.
  EXPECT_EQ(m->Heard.front(), "state");
  for (const char* event : {"open People", "filter", "data", "field"})
    EXPECT_NE(std::find(m->Heard.begin(), m->Heard.end(), event), m->Heard.end()) << event;
}

// A source being destroyed tells its links, never its events: with its
// owner, the methods they name are going too.
TEST(DataSourceEvents, NoneWhileTheSourceIsDestroyed) {
  TPeopleModule listener(nullptr);
  TMemDataSet people(nullptr);
  people.FieldDefs()->Add("NAME", ftString, 10);
  people.Open();
  auto* source = new TDataSource(nullptr);
  source->OnStateChange = MakeMethod<&TPeopleModule::SourceStateChange>(&listener);
  // The data set is already open, so linking to it takes the source out of its inactive state and
  // fires the one event expected here.
  source->SetDataSet(&people);
  ASSERT_EQ(listener.Heard, std::vector<std::string>{"state"});
  // Letting go of the data set ends the source's active state, which would add a second "state" if
  // events still fired.
  source->Free();
  EXPECT_EQ(listener.Heard, std::vector<std::string>{"state"});
}

}  // namespace
