/*
 * Wraps SQLite's C calls so that any result other than success, a row or done throws SqliteError
 * with SQLite's message. SqliteDatabase owns the connection and SqliteStatement one prepared
 * statement on it. SqliteTransaction starts a BEGIN IMMEDIATE that its destructor rolls back
 * unless Commit succeeded. Statements and transactions keep a raw handle or a reference to the
 * database, so they must not outlive it.
 */
#include "recorder/sqlite_database.h"

namespace trv {

namespace {

// A null db means no connection handle exists to ask for a message.
[[noreturn]] void Fail(sqlite3* db, std::string_view what) {
  throw SqliteError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) : db_(db) {
  // Passing the byte length lets sql be a view that need not end in a terminator.
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) !=
      SQLITE_OK) {
    Fail(db, "preparing a statement");
  }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement_); }

SqliteStatement& SqliteStatement::Bind(int index, int64_t value) {
  if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) Fail(db_, "binding a value");
  return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text when it is bound, so the view need not outlive the
  // call.
  if (sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8) != SQLITE_OK) {
    Fail(db_, "binding a text");
  }
  return *this;
}

SqliteStatement& SqliteStatement::BindNull(int index) {
  if (sqlite3_bind_null(statement_, index) != SQLITE_OK) Fail(db_, "binding a null");
  return *this;
}

bool SqliteStatement::Step() {
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  // Fail never returns, so no return is needed after it.
  Fail(db_, "running a statement");
}

void SqliteStatement::Run() {
  while (Step()) {
  }
}

int64_t SqliteStatement::Int(int column) const { return sqlite3_column_int64(statement_, column); }

std::string SqliteStatement::Text(int column) const {
  // The text is asked for before its byte count, so the count is that of the UTF-8 form returned.
  // A NULL column gives the same empty string as empty text; IsNull tells them apart.
  const auto* text = sqlite3_column_text(statement_, column);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
}

bool SqliteStatement::IsNull(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

void SqliteStatement::Reset() {
  // Resetting keeps the bound values, so clear_bindings is needed to make them all NULL again. The
  // result of reset is not checked.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

SqliteDatabase::SqliteDatabase(const std::string& path) {
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  // On failure SQLite may still hand back a handle, so the message is taken from it before it is
  // closed.
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string message = "cannot open " + path + ": " +
                          (db_ ? sqlite3_errmsg(db_) : std::string("out of memory"));
    sqlite3_close(db_);
    db_ = nullptr;
    throw SqliteError(message);
  }
  // Extended result codes make SQLite report finer-grained error codes.
  sqlite3_extended_result_codes(db_, 1);
}

SqliteDatabase::~SqliteDatabase() { sqlite3_close(db_); }

void SqliteDatabase::Execute(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // SQLite may give no message of its own, and then the connection's last error is used.
    std::string text = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    throw SqliteError(text);
  }
}

std::string SqliteDatabase::QueryText(const char* sql) {
  SqliteStatement statement(db_, sql);
  // Only the first column of the first row is read, and no row gives an empty string.
  return statement.Step() ? statement.Text(0) : std::string();
}

SqliteTransaction::SqliteTransaction(SqliteDatabase& db) : db_(db) {
  db_.Execute("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction() {
  if (done_) return;
  try {
    // Errors are swallowed because a destructor must not throw.
    db_.Execute("ROLLBACK");
  } catch (const SqliteError&) {
    // Nothing is left to undo when SQLite already rolled the transaction back.
  }
}

void SqliteTransaction::Commit() {
  db_.Execute("COMMIT");
  // done_ is set only after COMMIT succeeds, so a Commit that throws leaves the destructor to try
  // ROLLBACK.
  done_ = true;
}

}  // namespace trv
