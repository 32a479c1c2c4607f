// Connections and queries on real databases: errors with the database's text,
// refused and lost connections, damaged files, values that stay values, and
// queries with parameters that follow a master.
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include <set>

#include "DbTestEnv.h"

using terrova::TMemDataSet;
using namespace terrova::test;

namespace {

// The message of the EDatabaseError that f raises ("" when none).
template <class F> std::string ErrorOf(F f) {
  // Only EDatabaseError is caught; another exception leaves the helper and fails the test. A call
  // that raises nothing gives "", so comparing the result with an expected message also proves
  // that the error was raised.
  try {
    f();
  } catch (const EDatabaseError& e) {
    return e.Message;
  }
  return {};
}

// Runs its tests once for each database in the suite's list. SetUp opens a connection and fills a
// table with four rows, ids 1 to 4, two in Paris and two in london; the tests rely on these
// counts. Queries made by Query borrow the connection, so they must not outlive the fixture.
class SqlOver : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    fFolder = DbTestFolder();
    std::string skip;
    fConn = OpenConnection(GetParam(), fFolder, skip);
    // Skipping in SetUp also keeps the test body from running, so the tests can use fConn without
    // checking it for null.
    if (!fConn) GTEST_SKIP() << skip;
    // The process id and a hash of the test's name keep tables apart when several processes or
    // tests use the same PostgreSQL server. The remainder holds the hash to five digits at most.
    fTable = "t" + std::to_string(getpid()) + "_" +
             std::to_string(std::hash<std::string>()(::testing::UnitTest::GetInstance()->current_test_info()->name()) %
                            100000);
    Recreate("id INTEGER PRIMARY KEY, name VARCHAR(40), city VARCHAR(20)");
    TParams p;
    p.CreateParam(ftInteger, "id");
    p.CreateParam(ftString, "name");
    p.CreateParam(ftString, "city");
    const std::tuple<Integer, const char*, const char*> rows[] = {
        {1, "Alice", "Paris"}, {2, "bob", "london"}, {3, "Carol", "Paris"}, {4, "Eve", "london"}};
    for (auto [id, name, city] : rows) {
      p.ParamByName("id")->SetAsInteger(id);
      p.ParamByName("name")->SetAsString(name);
      p.ParamByName("city")->SetAsString(city);
      fConn->ExecSQL("INSERT INTO " + T() + " (id, name, city) VALUES (:id, :name, :city)", &p);
    }
  }

  // For use inside SQL text. fTable itself stays unquoted, the form that TableName is given.
  AnsiString T() const { return fConn->QuoteTable(fTable); }

  void Recreate(const AnsiString& columns) {
    // Nothing in the fixture drops the table at the end, so one of the same name may be left from
    // before. TextsKeepTheirBytes also comes here to replace the table that SetUp made.
    fConn->ExecSQL("DROP TABLE IF EXISTS " + T());
    fConn->ExecSQL("CREATE TABLE " + T() + " (" + columns + ")");
  }

  std::unique_ptr<TSQLQuery> Query(const AnsiString& sql, bool editable = true) {
    auto q = std::make_unique<TSQLQuery>(nullptr);
    q->SetConnection(fConn.get());
    q->SetSQL(sql);
    // The table name is what makes the query's records editable; without it Edit raises an error.
    if (editable) q->TableName = fTable;
    return q;
  }

  std::string fFolder, fTable;
  std::unique_ptr<TSQLConnection> fConn;
};

TEST_P(SqlOver, ReportsSqlErrorsWithTheDatabaseText) {
  auto q = Query("SELEC name FROM " + T());
  std::string e = ErrorOf([&] { q->Open(); });
  // rfind with position 0 matches only at the start, so this checks the prefix. The prefix has 11
  // characters, and a size above 12 asks for at least two more after it.
  EXPECT_EQ(e.rfind("SQL error: ", 0), 0u) << e;
  EXPECT_GT(e.size(), 12u) << "the database's own text follows";
  EXPECT_FALSE(q->Active());
  auto missing = Query("SELECT * FROM no_such_table_here");
  EXPECT_NE(ErrorOf([&] { missing->Open(); }).find("no_such_table_here"), std::string::npos);
}

TEST_P(SqlOver, ValuesNeverChangeTheStatement) {
  auto q = Query("SELECT * FROM " + T() + " WHERE name = :name ORDER BY id");
  // Pasted into the statement, this would read name = 'x' OR '1'='1' and match all four rows.
  // Bound as a value, it is a name that nobody has, so the result must be empty.
  const AnsiString hostile = "x' OR '1'='1";
  q->ParamByName("name")->SetAsString(hostile);
  q->Open();
  EXPECT_TRUE(q->IsEmpty());
  q->Close();
  q->SetSQL("SELECT * FROM " + T() + " ORDER BY id");
  q->Open();
  q->Edit();
  // Has to fit the 40 characters of the name column: 16 before the table name, 4 after it and 14
  // for the name itself with a seven-digit process id make 34.
  const AnsiString payload = "a'); DROP TABLE " + fTable + "; --";
  q->FieldByName("NAME")->SetAsString(payload);
  q->Post();
  q->Close();
  q->Open();
  EXPECT_EQ(q->FieldByName("NAME")->AsString(), payload);
  // Four rows after reopening show that the table is still there and that the text was stored as a
  // plain value.
  EXPECT_EQ(q->RecordCount(), 4);
  // A name with a quote in it is quoted by the driver.
  EXPECT_NE(fConn->QuoteField("we\"ird").find("\"\""), AnsiString::npos);
}

TEST_P(SqlOver, WritesBackAndNoticesChangesByOthers) {
  auto q = Query("SELECT * FROM " + T() + " ORDER BY id");
  q->Open();
  q->Edit();
  q->FieldByName("CITY")->SetAsString("Rome");
  // Another statement removes the row first.
  fConn->ExecSQL("DELETE FROM " + T() + " WHERE id = 1");
  EXPECT_EQ(ErrorOf([&] { q->Post(); }), "Record not found or changed by another user");
  // The failed Post keeps the record in edit state with the user's values, so Cancel has to come
  // before the move to the next record.
  EXPECT_EQ(q->State(), dsEdit);
  q->Cancel();
  q->Next();
  q->Delete();
  q->Close();
  q->Open();
  // Four rows, less id 1 removed by the other statement and id 2 removed through the query.
  EXPECT_EQ(q->RecordCount(), 2);
  // Without a table name the query is read-only.
  auto ro = Query("SELECT * FROM " + T(), false);
  ro->Open();
  EXPECT_EQ(ErrorOf([&] { ro->Edit(); }), "Cannot modify a read-only dataset");
}

TEST_P(SqlOver, ChecksSizesAndCountsFromTheDatabase) {
  auto q = Query("SELECT id, name FROM " + T() + " ORDER BY id");
  q->FieldDefs()->Add("ID", ftInteger);
  // A size of 3 is declared before Open, while the first name, Alice, has five characters. Open
  // must fail rather than cut the text, and leave the query closed.
  q->FieldDefs()->Add("NAME", ftString, 3);
  EXPECT_EQ(ErrorOf([&] { q->Open(); }), "Value too long for field 'NAME'");
  EXPECT_FALSE(q->Active());
  auto bounded = Query("SELECT * FROM " + T());
  bounded->MaxRows = 3;
  EXPECT_EQ(ErrorOf([&] { bounded->Open(); }), "The query returns more than 3 rows");
  EXPECT_FALSE(bounded->Active());
  // The limit itself is allowed: four rows pass with MaxRows 4, while 3 made Open fail instead of
  // returning a shortened result.
  bounded->MaxRows = 4;
  bounded->Open();
  EXPECT_EQ(bounded->RecordCount(), 4);
}

TEST_P(SqlOver, DetailQueryFollowsItsMaster) {
  TMemDataSet cities(nullptr);
  cities.FieldDefs()->Add("CITY", ftString, 20);
  cities.Open();
  // Oslo has no rows in the table, so the last step checks that the detail becomes empty and does
  // not keep the rows of london.
  for (const char* c : {"Paris", "london", "Oslo"}) {
    cities.Append();
    cities.FieldByName("CITY")->SetAsString(c);
    cities.Post();
  }
  TDataSource source(nullptr);
  source.SetDataSet(&cities);
  auto q = Query("SELECT name FROM " + T() + " WHERE city = :CITY ORDER BY id", false);
  q->SetDataSource(&source);
  // The parameter :CITY takes its value from the master's current record, so the master must stand
  // on Paris before the query opens.
  cities.First();
  q->Open();
  auto names = [&] {
    std::vector<AnsiString> out;
    for (q->First(); !q->Eof(); q->Next()) out.push_back(q->FieldByName("NAME")->AsString());
    return out;
  };
  EXPECT_EQ(names(), (std::vector<AnsiString>{"Alice", "Carol"}));
  // Moving the master is enough: the query is not reopened here, yet it must now show the rows of
  // the new city.
  cities.Next();
  EXPECT_EQ(names(), (std::vector<AnsiString>{"bob", "Eve"}));
  cities.Next();
  EXPECT_TRUE(q->IsEmpty());
  q->SetDataSource(nullptr);
}

TEST_P(SqlOver, ClosingTheConnectionClosesItsDataSets) {
  auto q = Query("SELECT * FROM " + T());
  q->Open();
  fConn->Close();
  EXPECT_FALSE(q->Active());
  EXPECT_FALSE(fConn->Connected());
  q->Open();  // connects again
  EXPECT_TRUE(fConn->Connected());
  EXPECT_EQ(q->RecordCount(), 4);
}

// More rows than one fetch reads: posting an insert fetches the rest first, and
// every record, fetched or inserted, keeps a bookmark of its own.
TEST_P(SqlOver, InsertBeforeTheLastRowsArriveKeepsEveryRecordApart) {
  fConn->StartTransaction();
  TParams p;
  p.CreateParam(ftInteger, "id");
  p.CreateParam(ftString, "name");
  // Ids 10 to 309 make 300 rows, 304 with those from SetUp. Ids 5 to 9 stay free for the record
  // inserted below.
  for (Integer id = 10; id < 310; ++id) {
    p.ParamByName("id")->SetAsInteger(id);
    p.ParamByName("name")->SetAsString("row " + std::to_string(id));
    fConn->ExecSQL("INSERT INTO " + T() + " (id, name) VALUES (:id, :name)", &p);
  }
  fConn->Commit();
  auto q = Query("SELECT id, name FROM " + T() + " ORDER BY id");
  q->Open();
  // Leaves the first record, so that the insert lands among rows already read while later ones are
  // still to come.
  q->Next();
  q->Insert();
  q->FieldByName("ID")->SetAsInteger(5);
  q->FieldByName("NAME")->SetAsString("inserted");
  q->Post();
  std::vector<std::pair<TBookmark, Integer>> marks;
  for (q->First(); !q->Eof(); q->Next()) marks.emplace_back(q->GetBookmark(), q->FieldByName("ID")->AsInteger());
  ASSERT_EQ(marks.size(), 305u);
  // In an order that jumps about (not from each record to its neighbour).
  for (size_t k = 0; k < marks.size(); ++k) {
    // 7 has no common factor with 305, so the steps reach every index once: 0, 7, 14 up to 301,
    // then 308 % 305 = 3 and so on. With another row count that shares a factor with 7, some
    // records would be left out.
    const auto& [mark, id] = marks[k * 7 % marks.size()];
    q->GotoBookmark(mark);
    ASSERT_EQ(q->FieldByName("ID")->AsInteger(), id) << "record " << k * 7 % marks.size() + 1;
  }
  ASSERT_TRUE(q->Locate("ID", Variant(Integer(5)), {}));
  EXPECT_EQ(q->FieldByName("NAME")->AsString(), "inserted");
  EXPECT_EQ(q->RecordCount(), 305);
}

// Texts come back as they were stored: long ones, other scripts, empty ones.
TEST_P(SqlOver, TextsKeepTheirBytes) {
  // The first text has 303 bytes. The second mixes UTF-8 characters of two, three and four bytes,
  // which a conversion to a narrower character set would damage.
  const std::string texts[] = {std::string(300, 'x') + "end", "Z\xc3\xbcrich \xe2\x9c\x93 \xf0\x9f\x8c\x8d", ""};
  Recreate("id INTEGER PRIMARY KEY, name VARCHAR(400), notes TEXT");
  TParams p;
  AnsiString insert = "INSERT INTO " + T() + " (id, name, notes) VALUES (:id, :name, :notes)";
  p.ParseSQL(insert, true);
  for (Integer i = 0; i < 3; ++i) {
    p.ParamByName("id")->SetAsInteger(i);
    p.ParamByName("name")->SetAsString(texts[i]);
    // Takes the texts in reverse, so the long and the empty one each pass through both column
    // types: record 0 has the long name and empty notes, record 2 the opposite.
    p.ParamByName("notes")->SetAsMemo(texts[2 - i]);
    fConn->ExecSQL(insert, &p);
  }
  auto q = Query("SELECT id, name, notes FROM " + T() + " ORDER BY id");
  q->Open();
  for (Integer i = 0; i < 3; ++i, q->Next()) {
    SCOPED_TRACE(i);
    EXPECT_EQ(q->FieldByName("NAME")->AsString(), texts[i]);
    EXPECT_EQ(q->FieldByName("NOTES")->AsString(), texts[2 - i]);
  }
}

// Memory is left out because OpenConnection has no SQL connection for it and returns nullptr.
INSTANTIATE_TEST_SUITE_P(All, SqlOver, ::testing::Values(Backend::SQLite, Backend::PostgreSQL, Backend::ODBC),
                         [](const auto& info) { return std::string(BackendName(info.param)); });

TEST(SqlConnection, RefusedConnectionsSayWhy) {
  std::string folder = DbTestFolder();
  TSQLConnection c(nullptr);
  // SQLite can create a missing file but not the folders above it, so this open has to fail. No
  // driver is set, and the message shows that SQLite is the default.
  c.DatabaseName = folder + "/missing/folder/x.db";
  std::string e = ErrorOf([&] { c.Open(); });
  EXPECT_EQ(e.rfind("Unable to connect to SQLite database '", 0), 0u) << e;
  EXPECT_FALSE(c.Connected());
  EXPECT_EQ(ErrorOf([&] { c.SetDriverName("Paradox"); }), "Unknown database driver 'Paradox'");
  // QPSQL is accepted as another name for the PostgreSQL driver.
  c.SetDriverName("QPSQL");
  EXPECT_EQ(c.Driver, dkPostgreSQL);
  TSQLQuery q(nullptr);
  q.SetSQL("SELECT 1");
  EXPECT_EQ(ErrorOf([&] { q.Open(); }), "Missing Connection property");
}

TEST(SqlConnection, PostgreSQLNeverShowsThePassword) {
  const char* path = std::getenv("TERROVA_PG_STATE");
  if (!path) GTEST_SKIP() << "PostgreSQL cases run in db.PostgreSQL";
  auto st = PgServerState(path);
  if (st.empty()) GTEST_SKIP() << "the PostgreSQL server is not installed (package postgresql)";
  TSQLConnection c(nullptr);
  c.SetDriverName("PostgreSQL");
  c.DatabaseName = "postgres";
  c.HostName = st["dir"];
  c.Port = std::stoi(st["port"]);
  c.UserName = st["user"];
  // Contains the real password, so the login fails and a message that quoted the attempt would
  // show both texts searched for below.
  const AnsiString wrong = "Wrong-" + st["password"];
  c.SetPassword(wrong);
  std::string e = ErrorOf([&] { c.Open(); });
  EXPECT_EQ(e.rfind("Unable to connect to PostgreSQL database 'postgres'", 0), 0u) << e;
  EXPECT_EQ(e.find(wrong), std::string::npos);
  EXPECT_EQ(e.find(st["password"]), std::string::npos);
  // No server at that place.
  c.HostName = st["dir"] + "/nowhere";
  EXPECT_FALSE(ErrorOf([&] { c.Open(); }).empty());
}

TEST(SqlConnection, PostgreSQLConnectionLostWhileEditingPostsNothing) {
  std::string skip, folder = DbTestFolder();
  auto a = OpenConnection(Backend::PostgreSQL, folder, skip);
  if (!a) GTEST_SKIP() << skip;
  auto b = OpenConnection(Backend::PostgreSQL, folder, skip);
  std::string table = "lost" + std::to_string(getpid());
  b->ExecSQL("DROP TABLE IF EXISTS " + table);
  b->ExecSQL("CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, name VARCHAR(20))");
  b->ExecSQL("INSERT INTO " + table + " VALUES (1, 'kept')");
  TSQLQuery pid(nullptr);
  pid.SetConnection(a.get());
  pid.SetSQL("SELECT pg_backend_pid() AS pid");
  pid.Open();
  // The session's own process id must be read on connection a, since that is the session b ends
  // later.
  Integer backend = pid.FieldByName("pid")->AsInteger();
  pid.Close();
  TSQLQuery q(nullptr);
  q.SetConnection(a.get());
  q.SetSQL("SELECT * FROM " + table);
  q.TableName = table;
  q.Open();
  q.Edit();
  q.FieldByName("name")->SetAsString("changed");
  TParams p;
  p.CreateParam(ftInteger, "pid")->SetAsInteger(backend);
  // The server lets a role end its own sessions, and both connections log in as the same user.
  b->ExecSQL("SELECT pg_terminate_backend(:pid)", &p);
  std::string e = ErrorOf([&] { q.Post(); });
  // The loss can show up as an error from the statement or as a connection already known to be
  // gone, so both messages are accepted.
  EXPECT_TRUE(e.rfind("SQL error: ", 0) == 0 || e == "The connection to the database was lost") << e;
  EXPECT_EQ(q.State(), dsEdit);
  q.Cancel();
  q.Close();
  TSQLQuery check(nullptr);
  check.SetConnection(b.get());
  check.SetSQL("SELECT name FROM " + table);
  // Reads through b, because a has lost its session. The old name proves that the failed Post
  // wrote nothing.
  check.Open();
  EXPECT_EQ(check.FieldByName("name")->AsString(), "kept");
  check.Close();
  b->ExecSQL("DROP TABLE " + table);
}

TEST(SqlConnection, DamagedSQLiteFileIsAClearErrorAndStaysAsItWas) {
  std::string folder = DbTestFolder();
  std::string path = folder + "/damaged.db";
  std::string bytes(8192, 'x');
  // Replaces exactly the 16 bytes where a SQLite file has its signature, so the size stays 8192.
  bytes.replace(0, 16, "not a database!!");
  WriteTestFile(path, bytes);
  TSQLConnection c(nullptr);
  c.DatabaseName = path;
  TSQLQuery q(nullptr);
  q.SetConnection(&c);
  q.SetSQL("SELECT * FROM anything");
  // SQLite may open a file without reading its header, so the error can come from either call and
  // both run inside one ErrorOf.
  std::string e = ErrorOf([&] {
    c.Open();
    q.Open();
  });
  EXPECT_NE(e.find("not a database"), std::string::npos) << e;
  EXPECT_EQ(ReadTestFile(path), bytes);
}

TEST(SqlParams, ParseSqlFindsMarkersOutsideQuotesAndComments) {
  struct Case {
    const char* sql;
    const char* text;
    std::vector<AnsiString> names;
  } cases[] = {
      {"select * from t where a = :a and b = :b_2", "select * from t where a = ? and b = ?", {"a", "b_2"}},
      {"select ':x', \":y\" from t where c = :c", "select ':x', \":y\" from t where c = ?", {"c"}},
      {"select a::text from t -- :no\nwhere d = :d", "select a::text from t -- :no\nwhere d = ?", {"d"}},
      {"select /* :no */ 1 where 'it''s :no' = :e", "select /* :no */ 1 where 'it''s :no' = ?", {"e"}},
      {"select :a, :a", "select ?, ?", {"a", "a"}},
      {"select 'unterminated :x", "select 'unterminated :x", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    TParams p;
    std::vector<AnsiString> names;
    // The names list has one entry for each marker in order, repeats included, while the
    // parameters are kept once per name: ":a, :a" gives two names but a Count of 1. A double colon
    // is a cast, not a marker, and an open quote runs to the end of the text.
    EXPECT_EQ(p.ParseSQL(c.sql, true, &names), c.text);
    EXPECT_EQ(names, c.names);
    std::set<AnsiString> distinct(c.names.begin(), c.names.end());
    EXPECT_EQ(size_t(p.Count()), distinct.size());
  }
  TParams p;
  EXPECT_EQ(ErrorOf([&] { p.ParamByName("nope"); }), "Parameter 'nope' not found");
}

}  // namespace
