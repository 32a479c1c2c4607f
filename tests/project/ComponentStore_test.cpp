#include <memory>

#include "ClassesFiler.h"
#include "DataAccessStandIns.h"
#include "KernelTest.h"
#include "SGISModule.h"
#include "STVclsLibraryStore.h"
#include "SThreadsObjectsTimers.h"

namespace {

using kt::ReadInto;
using kt::Written;

// The store where the project keeps it: project > GIS engine > store.
struct Project {
  TComponent Root{nullptr};
  TComponent* Engine;
  TVclsLibraryStore* Store;
  Project() {
    Root.SetName("Project");
    Engine = new TComponent(&Root);
    Engine->SetName("GISEngine");
    Store = new TVclsLibraryStore(Engine);
    Store->SetName("VclsLibraryStore");
  }
};

TEST(ComponentStore, FreeNames) {
  Project p;
  auto* q1 = new TADOQuery(nullptr);
  auto* q2 = new TADOQuery(nullptr);
  p.Store->VclAdd(q1);
  p.Store->VclAdd(q2);
  EXPECT_EQ(q1->Name(), "ADOQuery1");
  EXPECT_EQ(q2->Name(), "ADOQuery2");
  EXPECT_EQ(q1->Owner(), p.Store);

  auto* g = new TCDEThreadTimer(nullptr);
  g->SetName("GISEngine");  // the project owns a component of that name
  p.Store->VclAdd(g);
  EXPECT_EQ(g->Name(), "GISEngine1");

  // Free in the store, then taken in its owner, then free in the owner but taken in the store again.
  auto* a = new TQuery(nullptr);
  p.Store->VclAdd(a);
  EXPECT_EQ(a->Name(), "Query1");
  auto* taken = new TComponent(p.Engine);
  taken->SetName("Query2");
  auto* c3 = new TQuery(nullptr);
  c3->SetName("Query3");
  p.Store->VclAdd(c3);
  auto* b = new TQuery(nullptr);
  p.Store->VclAdd(b);
  EXPECT_EQ(b->Name(), "Query4");

  // Taken over from another owner.
  TComponent other(nullptr);
  auto* moved = new TDataSource(&other);
  p.Store->VclAdd(moved);
  EXPECT_EQ(moved->Owner(), p.Store);
  EXPECT_EQ(other.ComponentCount(), 0);
  EXPECT_EQ(p.Store->VclFind("datasource1"), moved);
  p.Store->VclDelete(moved);
  EXPECT_EQ(p.Store->VclFind("DataSource1"), nullptr);
  p.Store->VclSetName(nullptr);
}

// A query as another program writes it: a reference and properties the stand-in does not know.
std::string QueryStream() {
  TMemoryStream s;
  {
    TWriter w(&s, 4096);
    w.WriteSignature();
    w.WriteStr("TADOQuery");
    w.WriteStr("ADOQuery1");
    w.WriteStr("Connection");
    w.WriteIdent("ADOConnection1");
    w.WriteStr("CursorType");
    w.WriteIdent("ctStatic");
    w.WriteStr("Parameters");
    w.WriteValue(vaCollection);
    w.WriteListBegin();
    w.WriteStr("Name");
    w.WriteString("id");
    w.WriteListEnd();
    w.WriteListEnd();
    w.WriteStr("SQL.Strings");
    w.WriteListBegin();
    w.WriteString("select * from towns");
    w.WriteString("where id = :id");
    w.WriteListEnd();
    w.WriteStr("Left");
    w.WriteInteger(40);
    w.WriteStr("Top");
    w.WriteInteger(8);
    w.WriteListEnd();
    w.WriteListEnd();
  }
  return std::string(kt::Bytes(s));
}

TEST(StandIns, KeepAndWriteBackWhatTheyDoNotKnow) {
  std::string bytes = QueryStream();
  TMemoryStream s;
  kt::Fill(s, bytes);
  TReader reader(&s, 4096);
  std::unique_ptr<TComponent> c(terrova::ReadRootComponentKeeping(reader, nullptr));
  auto* q = dynamic_cast<TADOQuery*>(c.get());
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->ReferenceTarget("Connection"), "ADOConnection1");
  EXPECT_EQ(q->Reference("Connection"), nullptr);
  ASSERT_EQ(q->Kept().size(), 5u);
  EXPECT_EQ(q->Kept()[2]->Name, "SQL.Strings");
  EXPECT_EQ(Written(q), bytes);

  // Read plainly, the stand-in does not know them.
  s.SetPosition(0);
  TReader plain(&s, 4096);
  EXPECT_THROW(plain.ReadRootComponent(nullptr), EReadError);
}

// A query with persistent fields, as another program writes it: child
// components of classes that do not exist here, one with a child of its own.
std::string QueryWithFieldsStream(bool withProperty = true) {
  TMemoryStream s;
  {
    TWriter w(&s, 4096);
    w.WriteSignature();
    w.WriteStr("TADOQuery");
    w.WriteStr("ADOQuery1");
    if (withProperty) {
      w.WriteStr("CursorType");
      w.WriteIdent("ctStatic");
    }
    w.WriteListEnd();
    for (const char* field : {"ADOQuery1Name", "ADOQuery1Town"}) {
      w.WriteStr("TWideStringField");
      w.WriteStr(field);
      w.WriteStr("FieldName");
      w.WriteString(field + 9);
      w.WriteStr("Size");
      w.WriteInteger(80);
      w.WriteListEnd();
      if (field[9] == 'T') {
        w.WritePrefix(ffInline, 0);
        w.WriteStr("TFieldLookup");
        w.WriteStr("");
        w.WriteListEnd();
        w.WriteListEnd();
      }
      w.WriteListEnd();
    }
    w.WriteListEnd();
  }
  return std::string(kt::Bytes(s));
}

TEST(StandIns, KeepTheirChildComponentsAsBytes) {
  std::string bytes = QueryWithFieldsStream();
  {  // read plainly, the children's class is missing
    TMemoryStream s;
    kt::Fill(s, QueryWithFieldsStream(false));
    TReader plain(&s, 4096);
    EXPECT_THROW(plain.ReadRootComponent(nullptr), EClassNotFound);
  }
  Project p;
  {
    TMemoryStream s;
    kt::Fill(s, bytes + "after");
    TReader reader(&s, 4096);
    TComponent* c = terrova::ReadRootComponentKeeping(reader, nullptr);
    EXPECT_EQ(reader.Position(), Int64(bytes.size()));  // the reader goes on after the component
    p.Store->VclAdd(c);
  }
  auto* q = static_cast<TADOQuery*>(p.Store->VclFind("ADOQuery1"));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->ComponentCount(), 0);
  size_t children = bytes.find("TWideStringField") - 1;
  EXPECT_EQ(q->KeptChildren(), bytes.substr(children, bytes.size() - 1 - children));
  std::string stored = Written(p.Store);
  EXPECT_NE(stored.find(bytes), std::string::npos);  // written back as it was read

  // Both stages keep them, and the store writes the same bytes again.
  Project r;
  ReadInto(r.Store, stored);
  ReadInto(r.Store, stored);
  auto* q2 = static_cast<TADOQuery*>(r.Store->VclFind("ADOQuery1"));
  ASSERT_NE(q2, nullptr);
  EXPECT_EQ(q2->KeptChildren(), q->KeptChildren());
  ASSERT_EQ(q2->Kept().size(), 1u);
  EXPECT_EQ(Written(r.Store), stored);
}

TEST(ComponentStore, TwoStagesResolveReferences) {
  Project p;
  auto* conn = new TADOConnection(nullptr);
  p.Store->VclAdd(conn);
  {
    TMemoryStream s;
    kt::Fill(s, QueryStream());
    TReader reader(&s, 4096);
    p.Store->VclAdd(terrova::ReadRootComponentKeeping(reader, nullptr));
  }
  auto* query = static_cast<TADOQuery*>(p.Store->VclFind("ADOQuery1"));
  ASSERT_NE(query, nullptr);
  auto* source = new TDataSource(nullptr);
  p.Store->VclAdd(source);
  source->SetReference("DataSet", query);
  query->SetReference("Connection", conn);
  auto* timer = new TCDEThreadTimer(nullptr);
  timer->SetDelay(250);
  p.Store->VclAdd(timer);
  std::string bytes = Written(p.Store);
  EXPECT_NE(bytes.find("xVcls"), std::string::npos);

  Project q;
  ReadInto(q.Store, bytes);  // first stage
  EXPECT_EQ(q.Store->LoadStage(), 1);
  ASSERT_EQ(q.Store->ComponentCount(), 4);
  auto* source2 = static_cast<TDataSource*>(q.Store->VclFind("DataSource1"));
  auto* query2 = static_cast<TADOQuery*>(q.Store->VclFind("ADOQuery1"));
  ASSERT_NE(source2, nullptr);
  ASSERT_NE(query2, nullptr);
  EXPECT_EQ(source2->Reference("DataSet"), nullptr);
  EXPECT_EQ(source2->ReferenceTarget("DataSet"), "VclsLibraryStore.ADOQuery1");  // as the platform writes it
  ReadInto(q.Store, bytes);  // second stage
  EXPECT_EQ(q.Store->LoadStage(), 0);
  EXPECT_EQ(q.Store->ComponentCount(), 4);
  EXPECT_EQ(q.Store->VclFind("DataSource1"), source2);
  EXPECT_EQ(source2->Reference("DataSet"), query2);
  EXPECT_EQ(query2->Reference("Connection"), q.Store->VclFind("ADOConnection1"));
  EXPECT_EQ(static_cast<TCDEThreadTimer*>(q.Store->VclFind("CDEThreadTimer1"))->Delay(), 250);
  EXPECT_EQ(query2->Kept().size(), 5u);
  EXPECT_EQ(Written(q.Store), bytes);

  query2->Free();  // the data source lets go
  EXPECT_EQ(source2->Reference("DataSet"), nullptr);
  EXPECT_EQ(source2->ReferenceTarget("DataSet"), "");
}

TEST(ComponentStore, DottedNamesAndUnresolvedReferences) {
  Project p;
  auto* source = new TDataSource(nullptr);
  p.Store->VclAdd(source);
  source->SetReference("DataSet", nullptr);
  TComponent found(nullptr);
  TComponent* instance = &found;
  p.Store->FindComponentInstance(nullptr, "Form1.DataSource1", instance);
  EXPECT_EQ(instance, source);
  p.Store->FindComponentInstance(nullptr, "Form1.Nothing", instance);
  EXPECT_EQ(instance, source);  // left unchanged

  // A reference to a component the reader cannot find stays as written.
  auto* layer = new TEarthLayerDS(nullptr);
  p.Store->VclAdd(layer);
  {
    TComponent earth(nullptr);
    earth.SetName("Earth1");
    layer->SetReference("Earth", &earth);
    EXPECT_EQ(layer->Reference("Earth"), &earth);
    std::string bytes = Written(p.Store);
    Project q;
    ReadInto(q.Store, bytes);
    ReadInto(q.Store, bytes);
    auto* layer2 = static_cast<TEarthLayerDS*>(q.Store->VclFind("EarthLayerDS1"));
    ASSERT_NE(layer2, nullptr);
    EXPECT_EQ(layer2->Reference("Earth"), nullptr);
    EXPECT_EQ(layer2->ReferenceTarget("Earth"), "Earth1");
    EXPECT_EQ(Written(q.Store), bytes);
  }
  EXPECT_EQ(layer->Reference("Earth"), nullptr);  // the view went
  EXPECT_EQ(layer->ReferenceNames(), std::vector<AnsiString>{"Earth"});
  EXPECT_THROW(layer->SetReference("Nope", nullptr), EPropertyError);
}

TEST(ComponentStore, EmptyAndFaultyStreams) {
  Project p;
  std::string empty = Written(p.Store);
  EXPECT_EQ(empty.find("xVcls"), std::string::npos);
  Project q;
  ReadInto(q.Store, empty);
  EXPECT_EQ(q.Store->ComponentCount(), 0);
  EXPECT_EQ(q.Store->LoadStage(), 0);

  p.Store->VclAdd(new TADOConnection(nullptr));
  p.Store->VclAdd(new TADOTable(nullptr));
  std::string bytes = Written(p.Store);
  // A class that is not registered.
  std::string unknown = bytes;
  size_t at = unknown.find("TADOTable");
  unknown.replace(at, 9, "TADOTab_e");
  Project r;
  EXPECT_THROW(ReadInto(r.Store, unknown), EClassNotFound);
  EXPECT_EQ(r.Store->ComponentCount(), 1);  // what was read before stays
  EXPECT_EQ(r.Store->LoadStage(), 0);

  // A second stage with fewer components than the data.
  Project s;
  ReadInto(s.Store, bytes);
  s.Store->VclDelete(s.Store->Components(1));
  EXPECT_THROW(ReadInto(s.Store, bytes), EListError);

  // A store cleared between the stages (a load that failed there) reads a first stage again.
  Project c;
  ReadInto(c.Store, bytes);
  ASSERT_EQ(c.Store->LoadStage(), 1);
  c.Store->Clear();
  EXPECT_EQ(c.Store->LoadStage(), 0);
  ReadInto(c.Store, bytes);
  EXPECT_EQ(c.Store->ComponentCount(), 2);
  EXPECT_EQ(c.Store->LoadStage(), 1);

  // A count the data cannot hold.
  std::string counted = bytes;
  at = counted.find("xVcls") + 5 + 5;
  counted[at + 3] = 0x40;
  Project t;
  EXPECT_THROW(ReadInto(t.Store, counted), EReadError);
}

TEST(GISModule, RegistersTheDataAccessClassesInOrder) {
  const auto& classes = DataAccessStandInClasses();
  ASSERT_EQ(classes.size(), 48u);
  EXPECT_STREQ(classes.front()->Name, "TTable");
  EXPECT_STREQ(classes[8]->Name, "TDataSource");
  EXPECT_STREQ(classes[21]->Name, "TADOQuery");
  EXPECT_STREQ(classes.back()->Name, "TEarthLayerDS");
  for (TClass c : classes) EXPECT_EQ(GetClass(c->Name), c) << c->Name;
  EXPECT_NE(GetClass("TVclsLibraryStore"), nullptr);
  TGISModule module(nullptr);
  EXPECT_EQ(module.ComponentCount(), 0);
}

}  // namespace
