// The call log's tables and how a database of any earlier version is brought
// up to the current one.
//
// The version lives in the database's user_version. Each step of the list
// brings it from one version to the next; all the steps a database needs run
// in one transaction at open, so a database is always at one whole version.
#pragma once

#include <string>

#include "recorder/sqlite_database.h"

namespace trv {

inline constexpr int kCallLogSchemaVersion = 3;

// The SQL of the step that brings a database of version `version` - 1 to
// `version` (1 to kCallLogSchemaVersion).
const char* CallLogMigration(int version);

// Brings the database to kCallLogSchemaVersion and returns the version it
// had. Throws SqliteError when it fails (nothing is then changed) and when
// the database is of a later version than this program knows.
int MigrateCallLog(SqliteDatabase& db);

}  // namespace trv
