// A thin owner of an SQLite connection and its prepared statements.
//
// Every failure of SQLite becomes a SqliteError carrying SQLite's message, so
// the code above reads straight through. Statements take their values through
// bound parameters only; the SQL texts given here are the program's own.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace trv {

class SqliteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, std::string_view sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // Parameters are numbered from 1, as in SQLite.
  SqliteStatement& Bind(int index, int64_t value);
  SqliteStatement& Bind(int index, std::string_view text);
  SqliteStatement& BindNull(int index);
  // Runs to the next row: true when a row is there to be read, false when
  // the statement is done.
  bool Step();
  // Runs a statement that gives no rows.
  void Run();
  int64_t Int(int column) const;
  std::string Text(int column) const;
  bool IsNull(int column) const;
  // Makes the statement ready to run again with new values.
  void Reset();

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

class SqliteDatabase {
 public:
  // Opens or creates the database file; throws SqliteError when it cannot.
  explicit SqliteDatabase(const std::string& path);
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // Runs one or more statements that take no parameters.
  void Execute(const char* sql);
  // Runs a statement giving one value (a pragma, a count) and returns it as text.
  std::string QueryText(const char* sql);
  SqliteStatement Prepare(std::string_view sql) { return SqliteStatement(db_, sql); }
  int64_t LastInsertedId() const { return sqlite3_last_insert_rowid(db_); }
  int64_t RowsChanged() const { return sqlite3_changes64(db_); }
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// A transaction that rolls back unless Commit is called. BEGIN IMMEDIATE
// takes the write lock at once, so a read inside it sees what it will change.
class SqliteTransaction {
 public:
  explicit SqliteTransaction(SqliteDatabase& db);
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;
  void Commit();

 private:
  SqliteDatabase& db_;
  bool done_ = false;
};

}  // namespace trv
