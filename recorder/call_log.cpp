#include "recorder/call_log.h"

#include <optional>
#include <stdexcept>
#include <string_view>

#include "recorder/call_log_schema.h"

namespace trv {

namespace {

constexpr std::string_view kCallColumns =
    "id, line, direction, start_ms, utc_offset_s, duration_ms, open, number, name, cid_time, "
    "lost_ms, recording, recording_bytes, note";

// `text` as a LIKE pattern that matches it anywhere, its own % _ and \ taken
// literally.
std::string ContainsPattern(const std::string& text) {
  std::string pattern = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + "%";
}

// The trigram index finds only texts of three characters or more.
constexpr int kShortestIndexedSearch = 3;

// `text` as a full-text phrase for the trigram index: every character taken
// literally (a double quote doubled inside the quotes). Nothing for a text
// the index cannot search: fewer than three characters (counted as UTF-8
// characters, as the tokenizer counts them) or one holding a NUL byte.
std::optional<std::string> TrigramPhrase(const std::string& text) {
  int characters = 0;
  for (char c : text) {
    if (c == '\0') return std::nullopt;
    // A UTF-8 continuation byte belongs to the character before it.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  }
  if (characters < kShortestIndexedSearch) return std::nullopt;
  std::string phrase = "\"";
  for (char c : text) {
    if (c == '"') phrase += '"';
    phrase += c;
  }
  return phrase + "\"";
}

}  // namespace

std::unique_ptr<CallLog> CallLog::Open(const std::string& path, std::string& error) {
  try {
    return std::unique_ptr<CallLog>(new CallLog(path));
  } catch (const SqliteError& e) {
    error = "call log " + path + ": " + e.what();
    return nullptr;
  }
}

CallLog::CallLog(const std::string& path) : db_(path) {
  db_.Execute("PRAGMA busy_timeout = 5000");
  // Up to 64 MiB of pages kept in memory (2 MiB by default): a search reads
  // the calls the text index found one by one, scattered over a file of some
  // 70 MB for 200,000 calls, and fetching each page from the system again
  // made searches two to four times slower.
  db_.Execute("PRAGMA cache_size = -65536");
  if (db_.QueryText("PRAGMA journal_mode = WAL") != "wal") {
    throw SqliteError("the database cannot use write-ahead logging");
  }
  // FULL: a transaction that returned is on the disk, power cut or not.
  db_.Execute("PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON");
  found_version_ = MigrateCallLog(db_);
}

int64_t CallLog::InsertCall(const NewCall& call, bool open) {
  auto insert = db_.Prepare(
      "INSERT INTO calls (line, direction, start_ms, utc_offset_s, open, number, name, cid_time, "
      "recording) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  insert.Bind(1, call.line)
      .Bind(2, CallDirectionName(call.direction))
      .Bind(3, call.start_ms)
      .Bind(4, call.utc_offset_s)
      .Bind(5, open ? 1 : 0)
      .Bind(6, call.number)
      .Bind(7, call.name)
      .Bind(8, call.cid_time);
  if (call.recording.empty()) {
    insert.BindNull(9);
  } else {
    insert.Bind(9, call.recording);
  }
  insert.Run();
  return db_.LastInsertedId();
}

int64_t CallLog::BeginCall(const NewCall& call) { return InsertCall(call, true); }

int64_t CallLog::AddMissedCall(const NewCall& call) {
  NewCall missed = call;
  missed.direction = CallDirection::kMissed;
  missed.recording.clear();
  return InsertCall(missed, false);
}

bool CallLog::AddKeys(int64_t id, const std::vector<CallKey>& keys) {
  SqliteTransaction transaction(db_);
  auto exists = db_.Prepare("SELECT 1 FROM calls WHERE id = ?1");
  if (!exists.Bind(1, id).Step()) return false;
  auto insert = db_.Prepare("INSERT INTO call_keys (call_id, at_ms, key) VALUES (?1, ?2, ?3)");
  for (const CallKey& key : keys) {
    insert.Bind(1, id).Bind(2, key.at_ms).Bind(3, std::string_view(&key.key, 1));
    insert.Run();
    insert.Reset();
  }
  transaction.Commit();
  return true;
}

bool CallLog::SetNumber(int64_t id, const std::string& number) {
  db_.Prepare("UPDATE calls SET number = ?2 WHERE id = ?1").Bind(1, id).Bind(2, number).Run();
  return db_.RowsChanged() == 1;
}

bool CallLog::SetRecording(int64_t id, const std::string& recording) {
  auto update = db_.Prepare("UPDATE calls SET recording = ?2 WHERE id = ?1");
  update.Bind(1, id);
  if (recording.empty()) {
    update.BindNull(2);
  } else {
    update.Bind(2, recording);
  }
  update.Run();
  return db_.RowsChanged() == 1;
}

bool CallLog::FinishCall(int64_t id, int64_t duration_ms, int64_t lost_ms,
                         int64_t recording_bytes) {
  db_.Prepare(
         "UPDATE calls SET open = 0, duration_ms = ?2, lost_ms = ?3, recording_bytes = ?4 "
         "WHERE id = ?1")
      .Bind(1, id)
      .Bind(2, duration_ms)
      .Bind(3, lost_ms)
      .Bind(4, recording_bytes)
      .Run();
  return db_.RowsChanged() == 1;
}

std::vector<int64_t> CallLog::CloseOpenCalls(
    const std::function<std::optional<RecordingSize>(const std::string& recording)>& measure) {
  SqliteTransaction transaction(db_);
  std::vector<std::pair<int64_t, std::string>> open;
  auto select = db_.Prepare("SELECT id, recording FROM calls WHERE open = 1 ORDER BY id");
  while (select.Step()) open.emplace_back(select.Int(0), select.Text(1));
  std::vector<int64_t> closed;
  for (const auto& [id, recording] : open) {
    std::optional<RecordingSize> size;
    if (!recording.empty()) size = measure(recording);
    if (!recording.empty() && !size) MarkWithoutAudio(id);
    const RecordingSize found = size.value_or(RecordingSize{});
    FinishCall(id, found.duration_ms, 0, found.bytes);
    closed.push_back(id);
  }
  transaction.Commit();
  return closed;
}

std::vector<CallKey> CallLog::KeysOf(int64_t id) {
  std::vector<CallKey> keys;
  auto select = db_.Prepare("SELECT at_ms, key FROM call_keys WHERE call_id = ?1 ORDER BY rowid");
  select.Bind(1, id);
  while (select.Step()) {
    const std::string key = select.Text(1);
    keys.push_back({select.Int(0), key.empty() ? '\0' : key[0]});
  }
  return keys;
}

CallRecord CallLog::ReadCall(const SqliteStatement& row) {
  CallRecord call;
  call.id = row.Int(0);
  call.line = static_cast<int>(row.Int(1));
  call.direction = CallDirectionFromName(row.Text(2)).value_or(CallDirection::kOutbound);
  call.start_ms = row.Int(3);
  call.utc_offset_s = static_cast<int32_t>(row.Int(4));
  call.duration_ms = row.Int(5);
  call.open = row.Int(6) != 0;
  call.number = row.Text(7);
  call.name = row.Text(8);
  call.cid_time = row.Text(9);
  call.lost_ms = row.Int(10);
  call.recording = row.Text(11);
  call.recording_bytes = row.Int(12);
  call.note = row.Text(13);
  call.keys = KeysOf(call.id);
  return call;
}

std::optional<CallRecord> CallLog::Get(int64_t id) {
  auto select = db_.Prepare("SELECT " + std::string(kCallColumns) + " FROM calls WHERE id = ?1");
  if (!select.Bind(1, id).Step()) return std::nullopt;
  return ReadCall(select);
}

CallPage CallLog::List(const CallFilter& filter) {
  if (filter.limit < 1 || filter.limit > kMaxCallPage) {
    throw std::invalid_argument("the page size must be from 1 to " +
                                std::to_string(kMaxCallPage));
  }
  if (filter.offset < 0) throw std::invalid_argument("the offset must not be negative");
  // The conditions are the program's own texts, chosen by which filters are
  // set; the values go in as parameters ?1 to ?5 and ?8.
  //
  // The text filter is always decided by LIKE (ASCII letters in any case,
  // everything else exactly). LIKE alone reads every call, so a text the
  // trigram index can search first narrows the calls to those the index
  // finds. The index folds the case of all letters, not only ASCII ones, so
  // it finds every call LIKE keeps and perhaps a few more, which LIKE then
  // drops: the result is the same either way.
  const std::optional<std::string> phrase = TrigramPhrase(filter.text);
  //
  // With a text for the index, the calls it finds are where the search
  // starts: the + keeps SQLite from starting at the line or direction
  // indexes instead, which hold a half or a third of all calls.
  std::string where = " WHERE 1";
  if (filter.line) where += phrase ? " AND +line = ?1" : " AND line = ?1";
  if (filter.direction) where += phrase ? " AND +direction = ?2" : " AND direction = ?2";
  if (phrase) where += " AND id IN (SELECT rowid FROM calls_text WHERE calls_text MATCH ?8)";
  if (!filter.text.empty()) where += " AND (number LIKE ?3 ESCAPE '\\' OR name LIKE ?3 ESCAPE '\\')";
  if (filter.from_ms) where += " AND start_ms >= ?4";
  if (filter.to_ms) where += " AND start_ms < ?5";
  const auto bind = [&](SqliteStatement& statement) {
    if (filter.line) statement.Bind(1, *filter.line);
    if (filter.direction) statement.Bind(2, CallDirectionName(*filter.direction));
    if (!filter.text.empty()) statement.Bind(3, ContainsPattern(filter.text));
    if (filter.from_ms) statement.Bind(4, *filter.from_ms);
    if (filter.to_ms) statement.Bind(5, *filter.to_ms);
    if (phrase) statement.Bind(8, *phrase);
  };

  CallPage page;
  auto count = db_.Prepare("SELECT count(*) FROM calls" + where);
  bind(count);
  if (count.Step()) page.total = count.Int(0);
  auto select = db_.Prepare("SELECT " + std::string(kCallColumns) + " FROM calls" + where +
                            " ORDER BY start_ms DESC, id DESC LIMIT ?6 OFFSET ?7");
  bind(select);
  select.Bind(6, filter.limit).Bind(7, filter.offset);
  while (select.Step()) page.calls.push_back(ReadCall(select));
  return page;
}

bool CallLog::SetNote(int64_t id, const std::string& note) {
  db_.Prepare("UPDATE calls SET note = ?2 WHERE id = ?1").Bind(1, id).Bind(2, note).Run();
  return db_.RowsChanged() == 1;
}

std::optional<std::string> CallLog::Delete(int64_t id) {
  SqliteTransaction transaction(db_);
  auto select = db_.Prepare("SELECT recording FROM calls WHERE id = ?1");
  if (!select.Bind(1, id).Step()) return std::nullopt;
  std::string recording = select.Text(0);
  db_.Prepare("DELETE FROM calls WHERE id = ?1").Bind(1, id).Run();
  transaction.Commit();
  return recording;
}

void CallLog::MarkWithoutAudio(int64_t id) {
  db_.Prepare("UPDATE calls SET recording = NULL, recording_bytes = 0 WHERE id = ?1")
      .Bind(1, id)
      .Run();
}

int64_t CallLog::RecordingBytes() {
  auto sum = db_.Prepare(
      "SELECT coalesce(sum(recording_bytes), 0) FROM calls "
      "WHERE recording IS NOT NULL AND open = 0");
  return sum.Step() ? sum.Int(0) : 0;
}

std::vector<RemovedRecording> CallLog::RemoveRecordingsBefore(int64_t cutoff_ms) {
  SqliteTransaction transaction(db_);
  std::vector<RemovedRecording> removed;
  auto select = db_.Prepare(
      "SELECT id, recording FROM calls WHERE recording IS NOT NULL AND open = 0 "
      "AND start_ms < ?1 ORDER BY start_ms, id");
  select.Bind(1, cutoff_ms);
  while (select.Step()) removed.push_back({select.Int(0), select.Text(1)});
  for (const RemovedRecording& r : removed) MarkWithoutAudio(r.id);
  transaction.Commit();
  return removed;
}

std::vector<RemovedRecording> CallLog::RemoveRecordingsOver(int64_t max_bytes) {
  SqliteTransaction transaction(db_);
  std::vector<RemovedRecording> removed;
  int64_t bytes = RecordingBytes();
  auto select = db_.Prepare(
      "SELECT id, recording, recording_bytes FROM calls WHERE recording IS NOT NULL AND open = 0 "
      "ORDER BY start_ms, id");
  while (bytes > max_bytes && select.Step()) {
    removed.push_back({select.Int(0), select.Text(1)});
    bytes -= select.Int(2);
  }
  select.Reset();
  for (const RemovedRecording& r : removed) MarkWithoutAudio(r.id);
  transaction.Commit();
  return removed;
}

}  // namespace trv
