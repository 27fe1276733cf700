#include "recorder/call_log_schema.h"

#include <cstdlib>
#include <iterator>
#include <string>

namespace trv {

namespace {

// Version 1: the calls and their keys. Times are milliseconds since the
// epoch (UTC), with the local offset of the call's start kept beside it so
// that the start can be shown as the recorder saw it. `recording` is null
// for a call without audio (missed, never recorded, or removed by retention).
// `open` is 1 from the call's start until it has been finished.
constexpr const char* kVersion1 = R"sql(
CREATE TABLE calls (
  id INTEGER PRIMARY KEY,
  line INTEGER NOT NULL,
  direction TEXT NOT NULL CHECK (direction IN ('in', 'out', 'missed')),
  start_ms INTEGER NOT NULL,
  utc_offset_s INTEGER NOT NULL DEFAULT 0,
  duration_ms INTEGER NOT NULL DEFAULT 0,
  open INTEGER NOT NULL DEFAULT 1,
  number TEXT NOT NULL DEFAULT '',
  name TEXT NOT NULL DEFAULT '',
  cid_time TEXT NOT NULL DEFAULT '',
  lost_ms INTEGER NOT NULL DEFAULT 0,
  recording TEXT,
  recording_bytes INTEGER NOT NULL DEFAULT 0,
  note TEXT NOT NULL DEFAULT ''
);
CREATE TABLE call_keys (
  call_id INTEGER NOT NULL REFERENCES calls (id) ON DELETE CASCADE,
  at_ms INTEGER NOT NULL,
  key TEXT NOT NULL
);
CREATE INDEX call_keys_by_call ON call_keys (call_id);
)sql";

// Version 2: indexes for the call list (newest first, alone or by line or
// direction, within a date range; line and direction together also count
// their calls from the index alone), for the calls left open and for
// retention (oldest recordings first).
constexpr const char* kVersion2 = R"sql(
CREATE INDEX calls_by_start ON calls (start_ms, id);
CREATE INDEX calls_by_line ON calls (line, start_ms, id);
CREATE INDEX calls_by_direction ON calls (direction, start_ms, id);
CREATE INDEX calls_by_line_and_direction ON calls (line, direction, start_ms, id);
CREATE INDEX calls_open ON calls (id) WHERE open = 1;
CREATE INDEX calls_with_audio ON calls (start_ms, id) WHERE recording IS NOT NULL;
)sql";

// Version 3: a trigram index of the numbers and names, so that a search for
// part of either reads the index instead of every call. The index keeps no
// text of its own (it reads it from `calls`); the triggers keep it in step
// with every insert, change and delete, and the rebuild indexes the calls an
// older database already holds. A search too short for trigrams reads every
// call's number and name: the last index holds only those, so that reading
// them all (to count the calls found) takes a fraction of the table.
constexpr const char* kVersion3 = R"sql(
CREATE VIRTUAL TABLE calls_text USING fts5 (
  number, name, content = 'calls', content_rowid = 'id', tokenize = 'trigram'
);
INSERT INTO calls_text (calls_text) VALUES ('rebuild');
CREATE TRIGGER calls_text_after_insert AFTER INSERT ON calls BEGIN
  INSERT INTO calls_text (rowid, number, name) VALUES (new.id, new.number, new.name);
END;
CREATE TRIGGER calls_text_after_delete AFTER DELETE ON calls BEGIN
  INSERT INTO calls_text (calls_text, rowid, number, name)
    VALUES ('delete', old.id, old.number, old.name);
END;
CREATE TRIGGER calls_text_after_update AFTER UPDATE OF id, number, name ON calls BEGIN
  INSERT INTO calls_text (calls_text, rowid, number, name)
    VALUES ('delete', old.id, old.number, old.name);
  INSERT INTO calls_text (rowid, number, name) VALUES (new.id, new.number, new.name);
END;
CREATE INDEX calls_by_number_and_name ON calls (number, name);
)sql";

constexpr const char* kMigrations[] = {kVersion1, kVersion2, kVersion3};
static_assert(std::size(kMigrations) == kCallLogSchemaVersion);

// user_version takes no bound parameter; the texts are the program's own.
constexpr const char* kSetVersion[] = {"PRAGMA user_version = 1", "PRAGMA user_version = 2",
                                       "PRAGMA user_version = 3"};
static_assert(std::size(kSetVersion) == kCallLogSchemaVersion);

}  // namespace

const char* CallLogMigration(int version) {
  if (version < 1 || version > kCallLogSchemaVersion) return nullptr;
  return kMigrations[version - 1];
}

int MigrateCallLog(SqliteDatabase& db) {
  SqliteTransaction transaction(db);
  const int found = std::atoi(db.QueryText("PRAGMA user_version").c_str());
  if (found > kCallLogSchemaVersion) {
    throw SqliteError("the call log is of schema version " + std::to_string(found) +
                      ", newer than this program's " + std::to_string(kCallLogSchemaVersion));
  }
  for (int version = found + 1; version <= kCallLogSchemaVersion; ++version) {
    db.Execute(kMigrations[version - 1]);
    db.Execute(kSetVersion[version - 1]);
  }
  transaction.Commit();
  return found;
}

}  // namespace trv
