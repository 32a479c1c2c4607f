// Walking a SQLite table of 1,000,000 rows through the query data set, beside a
// plain Qt SQL query loop over the same rows, and Locate on the key column.
#include <benchmark/benchmark.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <filesystem>

#include "SqlDB.h"

namespace {

constexpr int kRows = 1000000;

// The table, made once in the temporary folder (again when its row count differs).
std::string BenchDatabase() {
  static const std::string path = [] {
    std::string p = (std::filesystem::temp_directory_path() / "terrova-db-bench.db").string();
    TSQLConnection c(nullptr);
    c.DatabaseName = p;
    c.Open();
    {
      QSqlDatabase db = QSqlDatabase::database(QString::fromStdString(c.QtConnectionName()));
      QSqlQuery count(db);
      if (count.exec("SELECT COUNT(*) FROM walk") && count.next() && count.value(0).toInt() == kRows) return p;
      count.finish();
      QSqlQuery q(db);
      q.exec("DROP TABLE IF EXISTS walk");
      q.exec("CREATE TABLE walk (id INTEGER PRIMARY KEY, name VARCHAR(20), value DOUBLE, qty INTEGER)");
      db.transaction();
      q.prepare("INSERT INTO walk VALUES (?, ?, ?, ?)");
      for (int i = 0; i < kRows; ++i) {
        q.addBindValue(i + 1);
        q.addBindValue(QString("name %1").arg(i % 9973));
        q.addBindValue(i * 0.25);
        q.addBindValue(i % 1000);
        q.exec();
      }
      db.commit();
    }
    c.Close();
    return p;
  }();
  return path;
}

void DefineWalk(TFieldDefs* d) {
  d->Add("id", ftInteger);
  d->Add("name", ftString, 20);
  d->Add("value", ftFloat);
  d->Add("qty", ftInteger);
}

void BM_DataSetWalk(benchmark::State& state) {
  TSQLConnection c(nullptr);
  c.DatabaseName = BenchDatabase();
  c.Open();
  for (auto _ : state) {
    TSQLQuery q(nullptr);
    q.SetConnection(&c);
    q.SetSQL("SELECT id, name, value, qty FROM walk ORDER BY id");
    DefineWalk(q.FieldDefs());
    q.Open();
    TField *id = q.FieldByName("id"), *name = q.FieldByName("name"), *value = q.FieldByName("value"),
           *qty = q.FieldByName("qty");
    Int64 sum = 0;
    size_t text = 0;
    double total = 0;
    for (; !q.Eof(); q.Next()) {
      sum += id->AsInteger() + qty->AsInteger();
      text += name->AsString().size();
      total += value->AsFloat();
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DataSetWalk)->Unit(benchmark::kMillisecond);

// The peer: a forward-only Qt SQL query over the same rows, the values read the same way.
void BM_QtSqlQueryWalk(benchmark::State& state) {
  TSQLConnection c(nullptr);
  c.DatabaseName = BenchDatabase();
  c.Open();
  QSqlDatabase db = QSqlDatabase::database(QString::fromStdString(c.QtConnectionName()));
  for (auto _ : state) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.exec("SELECT id, name, value, qty FROM walk ORDER BY id");
    Int64 sum = 0;
    size_t text = 0;
    double total = 0;
    while (q.next()) {
      sum += q.value(0).toInt() + q.value(3).toInt();
      text += q.value(1).toString().toStdString().size();
      total += q.value(2).toDouble();
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_QtSqlQueryWalk)->Unit(benchmark::kMillisecond);

// Locate on the key column of an open query of 100,000 rows.
void BM_LocateKey(benchmark::State& state) {
  TSQLConnection c(nullptr);
  c.DatabaseName = BenchDatabase();
  c.Open();
  TSQLQuery q(nullptr);
  q.SetConnection(&c);
  q.SetSQL("SELECT id, name, value, qty FROM walk WHERE id <= 100000 ORDER BY id");
  DefineWalk(q.FieldDefs());
  q.Open();
  q.Last();
  Integer key = 1;
  for (auto _ : state) {
    key = key * 7919 % 100000 + 1;
    benchmark::DoNotOptimize(q.Locate("id", Variant(key), {}));
  }
}
BENCHMARK(BM_LocateKey)->Unit(benchmark::kMillisecond);

}  // namespace
