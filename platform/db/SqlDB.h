// SqlDB: connections to SQL databases through Qt SQL (SQLite, the embedded
// default; PostgreSQL; ODBC), and a query data set over them. Values always
// travel as bound parameters; names of tables and fields are quoted by the
// driver. A password is never part of an error message.
#pragma once

#include "MemData.h"

class TSQLQuery;

TR_ENUM(TSQLDriverKind, dkSQLite, dkPostgreSQL, dkODBC)

class TSQLConnection : public TComponent {
  TR_CLASS(TSQLConnection, TComponent)
  explicit TSQLConnection(TComponent* AOwner);
  ~TSQLConnection() override;

  // "SQLite" (also "QSQLITE"), "PostgreSQL" ("QPSQL"), "ODBC" ("QODBC").
  TSQLDriverKind Driver = dkSQLite;
  void SetDriverName(const AnsiString& name);  // raises for an unknown name
  AnsiString DriverName() const;
  // The file (SQLite), the database (PostgreSQL) or the connection string or
  // DSN (ODBC).
  AnsiString DatabaseName, HostName, UserName;
  Integer Port = 0;
  // Driver options as Qt SQL takes them ("QSQLITE_OPEN_READONLY", "connect_timeout=5").
  AnsiString ConnectOptions;
  void SetPassword(const AnsiString& p) { fPassword = p; }
  bool HasPassword() const { return !fPassword.empty(); }

  void Open();   // EDatabaseError with the database's text
  void Close();  // closes the data sets on this connection first
  bool Connected() const;
  void SetConnected(bool v) { v ? Open() : Close(); }

  // Runs a statement that returns no rows with the parameters bound; the number of rows changed.
  Integer ExecSQL(const AnsiString& sql, TParams* params = nullptr);
  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const { return fInTransaction; }
  void GetTableNames(std::vector<AnsiString>& names);
  // The driver's quoting of a table or field name.
  AnsiString QuoteTable(const AnsiString& name) const;
  AnsiString QuoteField(const AnsiString& name) const;
  // The name of the Qt connection (for code that uses Qt SQL directly).
  const AnsiString& QtConnectionName() const { return fQtName; }

  TNotifyEvent AfterConnect, AfterDisconnect;

 private:
  friend class TSQLQuery;
  void CheckConnected() const;
  bool Run(class QSqlQuery& q, const AnsiString& sql, TParams& params) const;
  [[noreturn]] void RaiseSqlError(const AnsiString& what, const class QSqlError& e) const;
  AnsiString Scrub(const AnsiString& text) const;
  void AddDataSet(TSQLQuery* q) { fDataSets.push_back(q); }
  void RemoveDataSet(TSQLQuery* q) { std::erase(fDataSets, q); }
  AnsiString fPassword;
  AnsiString fQtName;
  bool fInTransaction = false;
  std::vector<TSQLQuery*> fDataSets;
};

// A query: SQL with ":name" parameters, read as the cursor goes. With
// TableName set, Post and Delete write back with statements of their own,
// finding the row by KeyFields (by default the table's primary key, else
// every field's old value).
class TSQLQuery : public terrova::TMemDataSet {
  TR_CLASS(TSQLQuery, terrova::TMemDataSet)
  explicit TSQLQuery(TComponent* AOwner);
  ~TSQLQuery() override;

  TSQLConnection* Connection() const { return fConnection; }
  void SetConnection(TSQLConnection* c);
  const AnsiString& SQL() const { return fSQL; }
  void SetSQL(const AnsiString& sql);  // parameters kept by name
  TParams* Params() { return &fParams; }
  TParam* ParamByName(const AnsiString& name) { return fParams.ParamByName(name); }
  // The master whose fields give parameters with the same names; the query
  // runs again as the master moves.
  TDataSource* DataSource() const { return fDataSource; }
  void SetDataSource(TDataSource* ds);
  AnsiString TableName, KeyFields;
  // At most this many rows are read (0: no limit); more raise an error.
  Integer MaxRows = 0;

  // Runs the SQL as a statement without rows; the number of rows changed.
  Integer ExecSQL();
  bool CanModify() const override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  void InternalRefresh() override;
  bool FetchRows() override;
  void WriteInsert(TRow& row) override;
  void WriteUpdate(const TRow& before, TRow& after) override;
  void WriteDelete(const TRow& row) override;

 private:
  friend class TSQLConnection;
  struct Impl;
  void Run(class QSqlQuery& q, const AnsiString& sql, TParams& params) const;
  std::unique_ptr<class QSqlQuery> RunSelect();
  void BindMasterParams();
  std::vector<TField*> WhereFields();
  AnsiString WhereClause(const std::vector<TField*>& keys, const std::vector<Variant>& values, TParams& params) const;
  void CheckAffected(Integer n);
  AnsiString QuotedColumn(const TField* f) const;
  TSQLConnection* fConnection = nullptr;
  AnsiString fSQL;
  TParams fParams;
  TDataSource* fDataSource = nullptr;
  std::unique_ptr<TDataLink> fParamLink;
  std::unique_ptr<Impl> fImpl;
};
