// The same data set code over memory, SQLite, PostgreSQL and ODBC: navigation,
// bookmarks, field kinds and texts, edits with their events, filters, searches,
// calculated and lookup fields, master-detail, and the state errors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>

#include "DbTestEnv.h"

using terrova::DelegateHolder;
using terrova::TMemDataSet;
using namespace terrova::test;

namespace {

struct PersonRow {
  Integer id;
  const char* name;
  const char* city;  // nullptr: NULL, as the other nullable columns of row 3
  const char* salary;
  double bonus;
  bool active;
  Word year, month, day;
  const char* notes;
  std::string photo;
};

// Row 3 holds NULL in each nullable column, while bob's notes are an empty text, which is not
// NULL. The mixed case of bob and london serves the case-sensitivity checks, and the first photo
// starts with a zero byte, so its length is given by hand.
const PersonRow kPeople[] = {
    {1, "Alice", "Paris", "1234.50", 0.5, true, 1980, 1, 2, "likes maps", std::string("\x00\x01\xff", 3)},
    {2, "bob", "london", "99.99", 1.25, false, 1975, 12, 31, "", "b"},
    {3, "Carol", nullptr, nullptr, 0, false, 0, 0, 0, nullptr, ""},
    {4, "Dave", "Berlin", "0.01", -2.5, true, 2000, 2, 29, "x", "d"},
    {5, "Eve", "london", "-42.00", 1e10, false, 1969, 7, 20, "moon", "e"},
};

// The order of these definitions must match RowValues, which is copied into the fields by
// position. For ftBCD the size is the number of decimals; the precision of 10 digits is set apart,
// on item 3 counted from 0, which is SALARY.
void DefinePeople(TFieldDefs* d) {
  d->Add("ID", ftAutoInc);
  d->Add("NAME", ftString, 20, true);
  d->Add("CITY", ftString, 20);
  d->Add("SALARY", ftBCD, 2);
  d->Items(3)->SetPrecision(10);
  d->Add("BONUS", ftFloat);
  d->Add("ACTIVE", ftBoolean);
  d->Add("BORN", ftDate);
  d->Add("STAMP", ftDateTime);
  d->Add("NOTES", ftMemo);
  d->Add("PHOTO", ftBlob);
}

// Values of one row as the data set takes them.
std::vector<Variant> RowValues(const PersonRow& r) {
  bool nulls = !r.city;
  // or_null suits values that can be built for row 3 as well, since its argument is evaluated
  // before the call. Texts, amounts and dates use the conditional operator instead, which skips
  // building them from a null pointer or from year 0.
  auto or_null = [&](Variant v) { return nulls ? Null() : v; };
  return {Variant(r.id),
          Variant(AnsiString(r.name)),
          nulls ? Null() : Variant(AnsiString(r.city)),
          nulls ? Null() : Variant(StrToCurr(r.salary)),
          or_null(Variant(r.bonus)),
          or_null(Variant(r.active)),
          nulls ? Null() : Variant::FromDate(EncodeDate(r.year, r.month, r.day)),
          nulls ? Null() : Variant::FromDate(EncodeDate(r.year, r.month, r.day) + EncodeTime(7, 8, 9, 0)),
          nulls ? Null() : Variant(AnsiString(r.notes)),
          nulls ? Null() : Variant(r.photo)};
}

// Runs the same tests over each backend. SetUp opens the connection, creates and fills the table
// and opens the data set; the memory backend has no connection, and a null fConn is what marks it.
// Each test starts on the first record, Alice.
class DataSetOver : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    fFolder = DbTestFolder();
    std::string skip;
    fConn = OpenConnection(GetParam(), fFolder, skip);
    // GTEST_SKIP returns from SetUp, so fPeople stays null; TearDown copes with that, since
    // resetting an empty pointer does nothing.
    if (!skip.empty()) GTEST_SKIP() << skip;
    // A table of this test's and this process's own: test programs run side by side on one server.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info->name();
    // The test name includes the backend, so the hash tells apart names that agree in the first 24
    // characters. At most 10 digits of hash, the process id and those 24 characters stay below
    // PostgreSQL's limit of 63 bytes for a name.
    fTable = "p" + std::to_string(std::hash<std::string>()(name) % 1000000007) + "_" + std::to_string(getpid()) + "_" +
             name.substr(0, 24);
    // Lower case letters, digits and underscores make the name read the same quoted and unquoted;
    // pg_get_serial_sequence below folds an unquoted name to lower case.
    for (char& c : fTable) c = std::isalnum((unsigned char)c) ? char(std::tolower((unsigned char)c)) : '_';
    if (fConn) CreateTable();
    fPeople = MakePeople();
    fPeople->Open();
  }

  void CreateTable() {
    bool pg = GetParam() == Backend::PostgreSQL;
    fConn->ExecSQL("DROP TABLE IF EXISTS " + fConn->QuoteTable(fTable));
    fConn->ExecSQL("CREATE TABLE " + fConn->QuoteTable(fTable) + " (id " +
                   (pg ? "SERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY") +
                   ", name VARCHAR(20) NOT NULL, city VARCHAR(20), salary NUMERIC(10,2), bonus DOUBLE PRECISION,"
                   " active BOOLEAN, born DATE, stamp TIMESTAMP, notes TEXT, photo " +
                   (pg ? "BYTEA" : "BLOB") + ")");
    TParams p;
    AnsiString sql = "INSERT INTO " + fConn->QuoteTable(fTable) +
                     " (id, name, city, salary, bonus, active, born, stamp, notes, photo) VALUES "
                     "(:id, :name, :city, :salary, :bonus, :active, :born, :stamp, :notes, :photo)";
    // The parse lists the parameters in the order of the statement, which is the order of types
    // and of RowValues, so one index serves the three.
    p.ParseSQL(sql, true);
    const TFieldType types[] = {ftInteger, ftString, ftString,   ftBCD,  ftFloat,
                                ftBoolean, ftDate,   ftDateTime, ftMemo, ftBlob};
    for (const PersonRow& r : kPeople) {
      std::vector<Variant> v = RowValues(r);
      for (Integer i = 0; i < p.Count(); ++i) {
        // The type is set as well as the value because a NULL does not tell its type.
        p.Items(i)->DataType = types[i];
        p.Items(i)->SetValue(v[size_t(i)]);
      }
      fConn->ExecSQL(sql, &p);
    }
    // Inserting explicit ids does not advance a PostgreSQL sequence. With setval at 5 the next
    // appended row gets 6; without it the sequence would start at 1 and collide with Alice's key.
    if (pg) fConn->ExecSQL("SELECT setval(pg_get_serial_sequence('" + fTable + "', 'id'), 5)");
  }

  std::unique_ptr<TDataSet> MakePeople() {
    if (!fConn) {
      auto m = std::make_unique<TMemDataSet>(nullptr);
      DefinePeople(m->FieldDefs());
      // Opened to be filled and closed again below, so that SetUp can open both kinds of data set
      // in the same way; the records outlast the closing.
      m->Open();
      for (const PersonRow& r : kPeople) {
        m->Append();
        std::vector<Variant> v = RowValues(r);
        for (Integer i = 0; i < m->FieldCount(); ++i) m->Fields()[i]->SetAsVariant(v[size_t(i)]);
        m->Post();
      }
      m->Close();
      return m;
    }
    auto q = std::make_unique<TSQLQuery>(nullptr);
    q->SetConnection(fConn.get());
    // Ordered by id so that the records come in the order of kPeople, as they do in the memory
    // data set.
    q->SetSQL("SELECT * FROM " + fConn->QuoteTable(fTable) + " ORDER BY id");
    q->TableName = fTable;
    // Defined by hand so that a column has the same field kind over each database.
    DefinePeople(q->FieldDefs());
    return q;
  }

  // Closes and opens again: for SQL data sets, what the database holds now.
  void Reopen() {
    fPeople->Close();
    fPeople->Open();
  }

  // Moves the cursor: on return the data set stands at its end, so a test must position it again
  // before it reads a current record.
  std::vector<AnsiString> Names() {
    std::vector<AnsiString> out;
    for (fPeople->First(); !fPeople->Eof(); fPeople->Next()) out.push_back(F("NAME")->AsString());
    return out;
  }

  TField* F(const char* name) { return fPeople->FieldByName(name); }

  void TearDown() override {
    // The data set goes first: a query holds a plain pointer to the connection.
    fPeople.reset();
    fConn.reset();
  }

  std::string fFolder, fTable;
  std::unique_ptr<TSQLConnection> fConn;
  std::unique_ptr<TDataSet> fPeople;
};

TEST_P(DataSetOver, NavigatesAndCounts) {
  TDataSet& ds = *fPeople;
  EXPECT_EQ(ds.RecordCount(), 5);
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(F("NAME")->AsString(), "Alice");
  ds.Prior();
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(F("NAME")->AsString(), "Alice");
  ds.Next();
  EXPECT_FALSE(ds.Bof());
  EXPECT_EQ(F("NAME")->AsString(), "bob");
  EXPECT_EQ(ds.MoveBy(2), 2);
  EXPECT_EQ(F("NAME")->AsString(), "Dave");
  // MoveBy returns the steps really made: from Dave one record is left, so 10 gives 1, and running
  // into the end sets Eof.
  EXPECT_EQ(ds.MoveBy(10), 1);
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(F("NAME")->AsString(), "Eve");
  ds.Last();
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.MoveBy(-3), -3);
  EXPECT_EQ(F("NAME")->AsString(), "bob");
  EXPECT_EQ(ds.RecNo(), 2);
  ds.SetRecNo(4);
  EXPECT_EQ(F("NAME")->AsString(), "Dave");
  ds.SetRecNo(0);  // ignored
  EXPECT_EQ(F("NAME")->AsString(), "Dave");
  EXPECT_EQ(Names(), (std::vector<AnsiString>{"Alice", "bob", "Carol", "Dave", "Eve"}));
}

TEST_P(DataSetOver, BookmarksReturnToTheirRecord) {
  TDataSet& ds = *fPeople;
  ds.MoveBy(3);
  TBookmark dave = ds.GetBookmark();
  ds.First();
  TBookmark alice = ds.GetBookmark();
  EXPECT_LT(ds.CompareBookmarks(alice, dave), 0);
  EXPECT_GT(ds.CompareBookmarks(dave, alice), 0);
  EXPECT_EQ(ds.CompareBookmarks(alice, ds.GetBookmark()), 0);
  ds.GotoBookmark(dave);
  EXPECT_EQ(F("NAME")->AsString(), "Dave");
  // A bookmark of a deleted record is no longer valid.
  ds.GotoBookmark(alice);
  ds.Delete();
  EXPECT_FALSE(ds.BookmarkValid(alice));
  EXPECT_THROW(ds.GotoBookmark(alice), EDatabaseError);
  // Deleting Alice shifted the positions, yet Dave's bookmark still leads to Dave: it names a
  // record, not a row number.
  ds.GotoBookmark(dave);
  EXPECT_EQ(F("NAME")->AsString(), "Dave");
}

TEST_P(DataSetOver, ReadsEveryFieldKindAndNulls) {
  EXPECT_EQ(F("ID")->AsInteger(), 1);
  EXPECT_EQ(F("ID")->DataType(), ftAutoInc);
  EXPECT_EQ(F("CITY")->AsString(), "Paris");
  EXPECT_EQ(F("SALARY")->GetAsCurrency(), StrToCurr("1234.5"));
  EXPECT_DOUBLE_EQ(F("BONUS")->AsFloat(), 0.5);
  EXPECT_TRUE(F("ACTIVE")->AsBoolean());
  EXPECT_DOUBLE_EQ(F("BORN")->GetAsDateTime(), EncodeDate(1980, 1, 2));
  // Compared with a tolerance of 1e-8 days, a little under a millisecond, because the time of day
  // is a fraction that need not pass a database unchanged.
  EXPECT_NEAR(F("STAMP")->GetAsDateTime(), EncodeDate(1980, 1, 2) + EncodeTime(7, 8, 9, 0), 1e-8);
  EXPECT_EQ(F("NOTES")->AsString(), "likes maps");
  EXPECT_EQ(F("PHOTO")->AsString(), std::string("\x00\x01\xff", 3));
  EXPECT_EQ(Cast<TBlobField>(F("PHOTO"))->BlobSize(), 3);
  // Two steps on from Alice is Carol, whose NULLs must read as empty text and as 0.
  fPeople->MoveBy(2);
  for (const char* n : {"CITY", "SALARY", "BONUS", "ACTIVE", "BORN", "STAMP", "NOTES", "PHOTO"}) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(F(n)->IsNull());
    EXPECT_EQ(F(n)->DisplayText(), "");
    EXPECT_EQ(F(n)->AsInteger(), 0);
  }
  EXPECT_FALSE(F("ACTIVE")->AsBoolean());
}

TEST_P(DataSetOver, FormatsDisplayAndEditText) {
  auto* salary = Cast<TBCDField>(F("SALARY"));
  ASSERT_TRUE(salary);
  salary->DisplayFormat = "#,##0.00";
  auto* bonus = Cast<TFloatField>(F("BONUS"));
  bonus->DisplayFormat = "0.000";
  // Without an EditFormat the display format serves for editing too, as salary shows in the table;
  // bonus gets both and must keep them apart. For born the edit text ignores the display format.
  bonus->EditFormat = "0.0";
  auto* active = Cast<TBooleanField>(F("ACTIVE"));
  active->SetDisplayValues("Yes;No");
  auto* born = Cast<TDateTimeField>(F("BORN"));
  born->DisplayFormat = "yyyy-mm-dd";
  struct Case {
    TField* field;
    const char* display;
    const char* edit;
  } cases[] = {
      {salary, "1,234.50", "1,234.50"},
      {bonus, "0.500", "0.5"},
      {active, "Yes", "Yes"},
      {born, "1980-01-02", "1/2/1980"},
      {F("NOTES"), "(MEMO)", "likes maps"},
      {F("PHOTO"), "(BLOB)", nullptr},
      {F("ID"), "1", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field->FieldName());
    EXPECT_EQ(c.field->DisplayText(), c.display);
    if (c.edit) {
      EXPECT_EQ(c.field->Text(), c.edit);
    }
  }
  // Text typed back goes through the same rules.
  fPeople->Edit();
  // A beginning of one of the two display texts is enough, whatever its case: n stands for No.
  active->SetText("n");
  EXPECT_FALSE(active->AsBoolean());
  salary->SetText("7.125");  // halves to even at two decimals
  EXPECT_EQ(salary->GetAsCurrency(), StrToCurr("7.12"));
  EXPECT_THROW(F("ID")->SetText("twelve"), EDatabaseError);
  EXPECT_THROW(bonus->SetText("1.5.2"), EDatabaseError);
  fPeople->Cancel();
  EXPECT_TRUE(active->AsBoolean());
}

TEST_P(DataSetOver, PostRunsItsEventsInOrderAndPersists) {
  std::vector<std::string> log;
  // log is captured by reference and shared by the handlers, so it shows their order; what is
  // copied, being a pointer to a string literal that outlives the handler.
  auto note = [&](const char* what) {
    return DelegateHolder<void(TDataSet*)>([&log, what](TDataSet*) { log.push_back(what); });
  };
  auto be = note("BeforeEdit"), ae = note("AfterEdit"), bp = note("BeforePost"), ap = note("AfterPost"),
       bc = note("BeforeCancel"), ac = note("AfterCancel"), bd = note("BeforeDelete"), ad = note("AfterDelete");
  TDataSet& ds = *fPeople;
  ds.BeforeEdit = be;
  ds.AfterEdit = ae;
  ds.BeforePost = bp;
  ds.AfterPost = ap;
  ds.BeforeCancel = bc;
  ds.AfterCancel = ac;
  ds.BeforeDelete = bd;
  ds.AfterDelete = ad;
  DelegateHolder<void(TField*)> changed([&](TField* f) { log.push_back("Change " + f->FieldName()); });
  F("CITY")->OnChange = changed;

  ds.Next();
  ds.Edit();
  EXPECT_EQ(ds.State(), dsEdit);
  F("CITY")->SetAsString("Rome");
  EXPECT_TRUE(ds.Modified());
  // Until the post, OldValue still gives what the record held before the edit.
  EXPECT_EQ(F("CITY")->OldValue().AsString(), "london");
  ds.Post();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeEdit", "AfterEdit", "Change CITY", "BeforePost", "AfterPost"}));
  log.clear();

  ds.Edit();
  F("CITY")->SetAsString("Oslo");
  ds.Cancel();
  // Cancel goes back to the last posted value, Rome, not to the london the test began with.
  EXPECT_EQ(F("CITY")->AsString(), "Rome");
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeEdit", "AfterEdit", "Change CITY", "BeforeCancel", "AfterCancel"}));
  log.clear();

  ds.Last();
  ds.Delete();
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeDelete", "AfterDelete"}));
  // With the last record gone the cursor falls back to the one before it.
  EXPECT_EQ(F("NAME")->AsString(), "Dave");

  ds.Append();
  EXPECT_EQ(ds.State(), dsInsert);
  F("NAME")->SetAsString("Zoe");
  // Ten digits with two decimals fill the column's precision completely.
  F("SALARY")->SetAsString("12345678.91");
  ds.Post();
  EXPECT_EQ(F("NAME")->AsString(), "Zoe");

  // Over a database, reading again shows what was stored and not what the data set had in memory.
  // Zoe, appended without an ID, gets one above the others and so comes last.
  Reopen();
  EXPECT_EQ(Names(), (std::vector<AnsiString>{"Alice", "bob", "Carol", "Dave", "Zoe"}));
  ASSERT_TRUE(ds.Locate("NAME", Variant("bob"), {}));
  EXPECT_EQ(F("CITY")->AsString(), "Rome");
  ASSERT_TRUE(ds.Locate("NAME", Variant("Zoe"), {}));
  EXPECT_EQ(F("SALARY")->GetAsCurrency(), StrToCurr("12345678.91"));  // exact through each database
  EXPECT_TRUE(F("CITY")->IsNull());
}

TEST_P(DataSetOver, InsertGoesBeforeTheActiveRecordAndCancelLeavesNothing) {
  TDataSet& ds = *fPeople;
  ds.Next();
  ds.Insert();
  F("NAME")->SetAsString("Ann");
  ds.Cancel();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(F("NAME")->AsString(), "bob");
  EXPECT_EQ(ds.RecordCount(), 5);
  ds.Insert();
  F("NAME")->SetAsString("Ann");
  ds.Post();
  EXPECT_EQ(F("NAME")->AsString(), "Ann");
  // Over SQL, Ann's place between Alice and bob belongs to the open data set: ORDER BY id would
  // put her new, higher id behind Eve, so the test does not reopen.
  ds.Prior();
  EXPECT_EQ(F("NAME")->AsString(), "Alice");
  EXPECT_EQ(ds.RecordCount(), 6);
}

TEST_P(DataSetOver, StateErrorsUseThePlatformMessages) {
  TDataSet& ds = *fPeople;
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* message;
  } cases[] = {
      {"Post in browse", [&] { ds.Post(); }, "Dataset not in edit or insert mode"},
      {"write in browse", [&] { F("CITY")->SetAsString("x"); }, "Dataset not in edit or insert mode"},
      {"unknown field", [&] { ds.FieldByName("NOPE"); }, "Field 'NOPE' not found"},
      {"Edit closed",
       [&] {
         // Comes last in the table because the data set stays closed afterwards.
         ds.Close();
         ds.Edit();
       },
       "Cannot perform this operation on a closed dataset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.run();
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message, c.message);
    }
  }
}

TEST_P(DataSetOver, BadValuesAreRefusedAndLoseNothing) {
  TDataSet& ds = *fPeople;
  ds.Edit();
  try {
    F("NAME")->SetAsString("a name of more than twenty characters");
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message, "Value too long for field 'NAME'");
  }
  EXPECT_THROW(F("SALARY")->SetAsString("123456789.00"), EDatabaseError);  // more than 10 digits
  ds.Cancel();
  EXPECT_EQ(F("NAME")->AsString(), "Alice");
  // A required field left empty.
  ds.Append();
  try {
    ds.Post();
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message, "Field 'NAME' must have a value");
  }
  // A refused post leaves the data set in insert state, so the record can be completed or
  // cancelled.
  EXPECT_EQ(ds.State(), dsInsert);
  ds.Cancel();
  Reopen();
  EXPECT_EQ(ds.RecordCount(), 5);
}

TEST_P(DataSetOver, FiltersWithOnFilterRecord) {
  TDataSet& ds = *fPeople;
  DelegateHolder<void(TDataSet*, bool&)> london(
      [&](TDataSet* d, bool& accept) { accept = AnsiSameText(d->FieldByName("CITY")->AsString(), "London"); });
  ds.SetOnFilterRecord(london);
  ds.SetFiltered(true);
  EXPECT_EQ(Names(), (std::vector<AnsiString>{"bob", "Eve"}));
  EXPECT_EQ(ds.RecordCount(), 2);
  ds.Last();
  EXPECT_EQ(F("NAME")->AsString(), "Eve");
  // An edit that takes a record out of the filter moves to the next one.
  ds.First();
  ds.Edit();
  F("CITY")->SetAsString("Paris");
  // The filter is applied again when the record is posted: bob, now in Paris, drops out and Eve
  // takes his place.
  ds.Post();
  EXPECT_EQ(F("NAME")->AsString(), "Eve");
  ds.SetFiltered(false);
  EXPECT_EQ(ds.RecordCount(), 5);
}

// Filter texts over the five people (Carol's row holds NULLs).
TEST_P(DataSetOver, FiltersWithExpressions) {
  TDataSet& ds = *fPeople;
  // Each filter is tested by the names it lets through. A trailing * in a text compares the
  // beginning unless foNoPartialCompare is set. The division is not an integer one: (ID + 1) / 2
  // is 2 for Carol but 2.5 for Dave, who would be let in otherwise. BONUS * 2 >= 2.5 includes its
  // limit, which bob's 1.25 meets exactly.
  struct Case {
    const char* filter;
    TFilterOptions options;
    std::vector<AnsiString> names;
  } cases[] = {
      {"CITY = 'london'", {}, {"bob", "Eve"}},
      {"CITY = 'London'", {}, {}},
      {"CITY = 'London'", {foCaseInsensitive}, {"bob", "Eve"}},
      {"NAME = 'Ca*'", {}, {"Carol"}},
      {"NAME = 'Ca*'", {foNoPartialCompare}, {}},
      {"NAME <> 'Ca*'", {}, {"Alice", "bob", "Dave", "Eve"}},
      {"CITY is null", {}, {"Carol"}},
      {"CITY = NULL", {}, {"Carol"}},
      {"not (CITY is not null)", {}, {"Carol"}},
      {"CITY <> 'Paris'", {}, {"bob", "Dave", "Eve"}},  // NULL compares as neither
      {"BONUS > 1 and BONUS < 100", {}, {"bob"}},
      {"BONUS * 2 >= 2.5 or ID = 1", {}, {"Alice", "bob", "Eve"}},
      {"(ID + 1) / 2 = 2", {}, {"Carol"}},
      {"-BONUS > 0", {}, {"Dave"}},
      {"ACTIVE = TRUE", {}, {"Alice", "Dave"}},
      {"ACTIVE", {}, {"Alice", "Dave"}},
      {"ID in (2, 4, 99)", {}, {"bob", "Dave"}},
      {"ID not in (2, 4)", {}, {"Alice", "Carol", "Eve"}},
      {"NAME like '%a%'", {}, {"Carol", "Dave"}},
      {"NAME like '_ve'", {}, {"Eve"}},
      {"NAME not like '%e'", {foCaseInsensitive}, {"bob", "Carol"}},
      {"upper(NAME) = 'BOB'", {}, {"bob"}},
      {"substring(NAME, 2, 2) = 'ar'", {}, {"Carol"}},
      {"year(BORN) < 1976", {}, {"bob", "Eve"}},
      {"BORN > '1/1/1990'", {}, {"Dave"}},
      {"[NAME] = 'Dave' or \"NAME\" = 'Eve'", {}, {"Dave", "Eve"}},
      {"NAME = 'O''Brien'", {}, {}},
      {"", {}, {"Alice", "bob", "Carol", "Dave", "Eve"}},
  };
  ds.SetFiltered(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    ds.SetFilterOptions(c.options);
    ds.SetFilter(c.filter);
    EXPECT_EQ(Names(), c.names);
  }
  // The expression and OnFilterRecord both apply.
  ds.SetFilterOptions({});
  ds.SetFilter("CITY = 'london'");
  DelegateHolder<void(TDataSet*, bool&)> notBob(
      [&](TDataSet* d, bool& accept) { accept = d->FieldByName("NAME")->AsString() != "bob"; });
  ds.SetOnFilterRecord(notBob);
  EXPECT_EQ(Names(), (std::vector<AnsiString>{"Eve"}));
  ds.SetOnFilterRecord({});
  // A filter set while closed applies when the data set opens; off, it does nothing.
  ds.Close();
  // Filtered is still on from above, so the stored text takes effect in Open and leaves IDs 4 and
  // 5.
  ds.SetFilter("ID >= 4");
  ds.Open();
  EXPECT_EQ(Names(), (std::vector<AnsiString>{"Dave", "Eve"}));
  ds.SetFiltered(false);
  EXPECT_EQ(ds.RecordCount(), 5);
}

TEST_P(DataSetOver, BadFilterExpressionsAreRefusedAndKeepTheOldOne) {
  TDataSet& ds = *fPeople;
  // A working filter that leaves one record, so that each refusal below can be checked to have
  // kept both its text and its effect.
  ds.SetFilter("ID = 2");
  ds.SetFiltered(true);
  struct Case {
    const char* filter;
    const char* message;
  } cases[] = {
      {"NOPE = 1", "Field 'NOPE' not found"},
      {"NAME = 'x", "Unterminated string constant"},
      {"[NAME = 1", "Unterminated field name"},
      {"ID = 1)", "Filter expression incorrectly terminated"},
      {"(ID = 1", "')' expected but nothing found"},
      {"ID = ", "Expression expected but nothing found"},
      {"ID # 2", "Invalid filter expression character: '#'"},
      {"ID > NULL", "NULL only allowed with '=' and '<>'"},
      {"ID in ()", "IN predicate list may not be empty"},
      {"frob(ID) = 1", "Unknown function 'frob'"},
      {"upper(NAME, 1) = 'x'", "Wrong number of arguments for 'UPPER'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    try {
      ds.SetFilter(c.filter);
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      // Searched for and not compared whole, because the message may hold more than this text.
      EXPECT_NE(e.Message.find(c.message), AnsiString::npos) << e.Message;
    }
    EXPECT_EQ(ds.Filter(), "ID = 2");
    EXPECT_EQ(Names(), (std::vector<AnsiString>{"bob"}));
  }
  // Nesting past the bound is an error, not a deep recursion; so is a long chain.
  EXPECT_THROW(ds.SetFilter(AnsiString(5000, '(') + "ID = 1" + AnsiString(5000, ')')), EDatabaseError);
  // No brackets here, but 5000 additions in a row can still build an expression as deep as the
  // chain is long.
  AnsiString chain = "ID";
  for (int i = 0; i < 5000; ++i) chain += " + 1";
  EXPECT_THROW(ds.SetFilter(chain + " = 0"), EDatabaseError);
  // Kinds that do not compare: refused when parsed, or when a record shows them.
  for (const char* bad : {"NAME > 3", "ID = 'x'", "ACTIVE = 'yes'"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ds.SetFilter(bad), EDatabaseError);
  }
  EXPECT_THROW(ds.SetFilter("upper(NAME) > 3"), EDatabaseError);  // the first read shows it
  ds.SetFilter("");
  EXPECT_EQ(Names().size(), 5u);
  // A bad filter set while closed makes the open fail and leaves the data set closed.
  ds.Close();
  // While closed, SetFilter takes the text without complaint; Open is where the error appears.
  ds.SetFilter("NOPE = 1");
  EXPECT_THROW(ds.Open(), EDatabaseError);
  EXPECT_FALSE(ds.Active());
  ds.SetFilter("");
  ds.Open();
  EXPECT_EQ(ds.RecordCount(), 5);
}

TEST_P(DataSetOver, LocatesAndLooksUpWithOptions) {
  TDataSet& ds = *fPeople;
  // With several fields the values are matched one by one and the first record that fits is taken:
  // london and false fit both bob and Eve. A text is converted for an integer field, and quotes
  // within a value are plain characters.
  struct Case {
    const char* fields;
    std::vector<Variant> values;
    TLocateOptions options;
    const char* found;  // nullptr: not found, the cursor stays
  } cases[] = {
      {"NAME", {Variant("bob")}, {}, "bob"},
      {"NAME", {Variant("BOB")}, {}, nullptr},
      {"NAME", {Variant("BOB")}, {loCaseInsensitive}, "bob"},
      {"NAME", {Variant("Ca")}, {loPartialKey}, "Carol"},
      {"NAME", {Variant("ca")}, {loPartialKey, loCaseInsensitive}, "Carol"},
      {"NAME", {Variant("Car")}, {}, nullptr},
      {"CITY;ACTIVE", {Variant("london"), Variant(false)}, {}, "bob"},
      {"ID", {Variant(4)}, {}, "Dave"},
      {"ID", {Variant("5")}, {}, "Eve"},
      {"CITY", {Null()}, {}, "Carol"},
      {"NAME", {Variant("x' OR '1'='1")}, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fields) + " " + VarToStr(c.values[0]));
    // Starts on bob, so that a failed search can be seen to leave the cursor where it was.
    ds.SetRecNo(2);
    EXPECT_EQ(ds.Locate(c.fields, c.values, c.options), c.found != nullptr);
    EXPECT_EQ(F("NAME")->AsString(), c.found ? c.found : "bob");
  }
  ds.First();
  EXPECT_EQ(VarToStr(ds.Lookup("NAME", Variant("Dave"), "CITY")), "Berlin");
  EXPECT_EQ(F("NAME")->AsString(), "Alice") << "Lookup does not move";
  EXPECT_TRUE(ds.Lookup("NAME", Variant("Nobody"), "CITY").IsNull());
  // Several result fields come back as an array counted from 0, so index 1 is CITY.
  Variant both = ds.Lookup("ID", Variant(2), "NAME;CITY");
  EXPECT_EQ(VarToStr(VarArrayGetOne(both, 1)), "london");
  // What a search found before follows the records' changes.
  ASSERT_TRUE(ds.Locate("NAME", Variant("Dave"), {}));
  ds.Edit();
  F("NAME")->SetAsString("Dan");
  ds.Post();
  EXPECT_FALSE(ds.Locate("NAME", Variant("Dave"), {}));
  EXPECT_TRUE(ds.Locate("NAME", Variant("Dan"), {}));
  EXPECT_EQ(F("ID")->AsInteger(), 4);
  ds.Delete();
  EXPECT_FALSE(ds.Locate("ID", Variant(4), {}));
  EXPECT_TRUE(ds.Locate("ID", Variant(5), {}));
}

TEST_P(DataSetOver, CalculatedAndLookupFields) {
  TDataSet& ds = *fPeople;
  ds.Close();
  // Persistent fields: the data fields, one calculated and one lookup.
  for (Integer i = 0; i < ds.FieldDefs()->Count(); ++i) ds.FieldDefs()->Items(i)->CreateField(&ds, &ds);
  auto* label = new TStringField(&ds);
  label->SetFieldName("LABEL");
  label->SetSize(50);
  label->SetFieldKind(fkCalculated);
  label->SetDataSet(&ds);

  TMemDataSet cities(nullptr);
  cities.FieldDefs()->Add("CITY", ftString, 20);
  cities.FieldDefs()->Add("COUNTRY", ftString, 20);
  cities.Open();
  for (auto [c, n] : {std::pair{"Paris", "France"}, {"london", "England"}, {"Berlin", "Germany"}}) {
    cities.Append();
    cities.FieldByName("CITY")->SetAsString(c);
    cities.FieldByName("COUNTRY")->SetAsString(n);
    cities.Post();
  }
  auto* country = new TStringField(&ds);
  country->SetFieldName("COUNTRY");
  country->SetFieldKind(fkLookup);
  country->SetLookupDataSet(&cities);
  // CITY of the current person is searched for in CITY of cities, and COUNTRY of the record found
  // becomes the value.
  country->KeyFields = "CITY";
  country->LookupKeyFields = "CITY";
  country->LookupResultField = "COUNTRY";
  country->SetDataSet(&ds);

  Integer calcs = 0;
  // Reads COUNTRY, so the lookup has to be worked out before this handler runs.
  DelegateHolder<void(TDataSet*)> calc([&](TDataSet* d) {
    ++calcs;
    d->FieldByName("LABEL")->SetAsString(d->FieldByName("NAME")->AsString() + " of " +
                                         d->FieldByName("COUNTRY")->AsString());
  });
  ds.OnCalcFields = calc;
  ds.Open();
  EXPECT_EQ(label->AsString(), "Alice of France");
  ds.Next();
  EXPECT_EQ(label->AsString(), "bob of England");
  ds.Next();
  // Carol has no city, so the lookup finds nothing and adds an empty text.
  EXPECT_EQ(label->AsString(), "Carol of ");
  EXPECT_TRUE(country->IsNull());
  EXPECT_GT(calcs, 0);
  // Calculated fields follow an edit; they cannot be written outside the calculation.
  ds.Edit();
  ds.FieldByName("CITY")->SetAsString("Berlin");
  // The new city shows in both derived fields at once, before the post.
  EXPECT_EQ(label->AsString(), "Carol of Germany");
  EXPECT_THROW(country->SetAsString("Spain"), EDatabaseError);
  ds.Post();
  EXPECT_EQ(label->AsString(), "Carol of Germany");
  // COUNTRY is no column of the table, yet Locate can search it.
  EXPECT_TRUE(ds.Locate("COUNTRY", Variant("England"), {}));
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "bob");
  ds.Close();
  // Drops the persistent fields, among them the one that points to cities, which is about to be
  // destroyed while ds lives on in the fixture.
  ds.ClearFields();
}

TEST_P(DataSetOver, DetailFollowsItsMaster) {
  TMemDataSet cities(nullptr);
  cities.FieldDefs()->Add("CITY", ftString, 20);
  cities.Open();
  for (const char* c : {"Paris", "london", "Rome"}) {
    cities.Append();
    cities.FieldByName("CITY")->SetAsString(c);
    cities.Post();
  }
  TDataSource source(nullptr);
  source.SetDataSet(&cities);
  TDataSet& ds = *fPeople;
  ds.SetMasterFields("CITY", "CITY");
  ds.SetMasterSource(&source);
  cities.First();
  EXPECT_EQ(Names(), (std::vector<AnsiString>{"Alice"}));
  cities.Next();
  EXPECT_EQ(Names(), (std::vector<AnsiString>{"bob", "Eve"}));
  cities.Next();
  // Nobody lives in Rome: an empty data set is at its beginning and its end at once, and there is
  // no record to delete.
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Eof() && ds.Bof());
  EXPECT_THROW(ds.Delete(), EDatabaseError);
  // A detail cannot be its own master's master.
  TDataSource back(nullptr);
  back.SetDataSet(&ds);
  EXPECT_THROW(cities.SetMasterSource(&back), EDatabaseError);
  // Cuts the link before source and cities go out of scope, and brings the five people back.
  ds.SetMasterSource(nullptr);
  EXPECT_EQ(ds.RecordCount(), 5);
}

TEST_P(DataSetOver, DisabledControlsHearOneChangeAtTheEnd) {
  // Counts the two notices a data set sends to its links, a change of the whole and a move of the
  // cursor.
  struct Counter : TDataLink {
    Integer changes = 0, scrolls = 0;
    void DataSetChanged() override { ++changes; }
    void DataSetScrolled(Integer) override { ++scrolls; }
  } link;
  TDataSource source(nullptr);
  source.SetDataSet(fPeople.get());
  link.SetDataSource(&source);
  EXPECT_TRUE(link.Active());
  fPeople->DisableControls();
  // Visits the five records with no notice sent; EnableControls then sends a single change in
  // place of them.
  for (fPeople->First(); !fPeople->Eof(); fPeople->Next()) {}
  EXPECT_EQ(link.changes + link.scrolls, 0);
  fPeople->EnableControls();
  EXPECT_EQ(link.changes, 1);
  fPeople->Next();
  fPeople->Prior();
  EXPECT_EQ(link.scrolls, 1) << "Next at the end does not move";
  fPeople->Close();
  EXPECT_FALSE(link.Active());
}

// The backend's name becomes the end of each test's name, so it has to be made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(All, DataSetOver,
                         ::testing::Values(Backend::Memory, Backend::SQLite, Backend::PostgreSQL, Backend::ODBC),
                         [](const auto& info) { return std::string(BackendName(info.param)); });

}  // namespace
