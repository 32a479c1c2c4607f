// The databases the data set tests run on: memory, SQLite in a file,
// PostgreSQL (the server the test fixture started) and ODBC (the SQLite ODBC
// driver set up in a temporary driver list), each with the same table.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "MemData.h"
#include "SqlDB.h"
#include "TestFiles.h"

namespace terrova::test {

// What the PostgreSQL fixture wrote to the file TERROVA_PG_STATE names: socket
// folder, port, user, password.
inline std::map<std::string, std::string> PgServerState(const char* path) {
  std::map<std::string, std::string> out;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line))
    if (auto eq = line.find('='); eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  return out;
}

// The SQLite ODBC driver library, or "" when it is not installed.
inline std::string SqliteOdbcDriver() {
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc", "/usr/lib/odbc",
                          "/usr/local/lib/odbc", "/usr/lib64/odbc"}) {
    std::filesystem::path p = std::filesystem::path(dir) / "libsqlite3odbc.so";
    if (std::filesystem::exists(p)) return p.string();
  }
  return {};
}

// Points unixODBC at a driver list of our own (ODBCSYSINI, ODBCINI); returns the
// connection string for a SQLite file, or "" without the driver.
inline std::string OdbcConnectionString(const std::string& folder, const std::string& dbFile) {
  std::string driver = SqliteOdbcDriver();
  if (driver.empty()) return {};
  WriteTestFile(folder + "/odbcinst.ini", "[TerrovaSQLite3]\nDescription=SQLite 3\nDriver=" + driver + "\n");
  WriteTestFile(folder + "/odbc.ini", "");
  setenv("ODBCSYSINI", folder.c_str(), 1);
  setenv("ODBCINI", (folder + "/odbc.ini").c_str(), 1);
  return "DRIVER={TerrovaSQLite3};DATABASE=" + dbFile + ";";
}

// The running test's own folder. db.PostgreSQL runs the PostgreSQL cases
// again, in one process beside their skipped selves: its folders are apart.
inline std::string DbTestFolder() { return FreshTestFolder(std::getenv("TERROVA_PG_STATE") ? "db-postgresql" : "db"); }

enum class Backend { Memory, SQLite, PostgreSQL, ODBC };

inline const char* BackendName(Backend b) {
  switch (b) {
    case Backend::Memory: return "Memory";
    case Backend::SQLite: return "SQLite";
    case Backend::PostgreSQL: return "PostgreSQL";
    case Backend::ODBC: return "ODBC";
  }
  return "?";
}

// A connection of the kind, opened; nullptr with skip text when the kind is
// not available here.
inline std::unique_ptr<TSQLConnection> OpenConnection(Backend b, const std::string& folder, std::string& skip) {
  auto c = std::make_unique<TSQLConnection>(nullptr);
  switch (b) {
    case Backend::Memory: return nullptr;
    case Backend::SQLite:
      c->Driver = dkSQLite;
      c->DatabaseName = folder + "/test.db";
      break;
    case Backend::ODBC: {
      std::string cs = OdbcConnectionString(folder, folder + "/odbc.db");
      if (cs.empty()) {
        ADD_FAILURE() << "the SQLite ODBC driver is not installed (package libsqliteodbc)";
        skip = "no ODBC driver";
        return nullptr;
      }
      c->Driver = dkODBC;
      c->DatabaseName = cs;
      break;
    }
    case Backend::PostgreSQL: {
      // These cases run together in db.PostgreSQL, on the server its fixture starts.
      const char* path = std::getenv("TERROVA_PG_STATE");
      if (!path) {
        skip = "PostgreSQL cases run in db.PostgreSQL";
        return nullptr;
      }
      auto st = PgServerState(path);
      if (st.empty()) {
        skip = "the PostgreSQL server is not installed (package postgresql)";
        return nullptr;
      }
      c->Driver = dkPostgreSQL;
      c->DatabaseName = "postgres";
      c->HostName = st["dir"];
      c->Port = std::stoi(st["port"]);
      c->UserName = st["user"];
      c->SetPassword(st["password"]);
      break;
    }
  }
  c->Open();
  return c;
}

}  // namespace terrova::test
