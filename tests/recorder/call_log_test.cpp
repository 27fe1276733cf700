/*
 * Exercises CallLog on a SQLite file in a scratch folder. It begins calls, adds keys, notes,
 * numbers and recordings, finishes them and reads them back. It lists calls with filters and
 * pages, and checks the text search against a LIKE query run over every call. It closes calls a
 * crash left open through a callback that measures recordings, and upgrades schemas from version
 * 1, including one upgrade that fails and is undone. It also covers deletion, unknown ids, and
 * retention that clears recordings by total size or by age while keeping the calls. Fixtures make
 * their calls in SetUp, and Reopen drops the log before opening the file again, as a restart
 * would.
 */
#include "recorder/call_log.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "recorder/call_log_schema.h"
#include "tests/support/scratch_folder.h"

namespace trv {

namespace {

// Builds a NewCall with a fixed UTC offset of 3600 s; number, name and recording default to empty.
NewCall Call(int line, CallDirection direction, int64_t start_ms, std::string number = "",
             std::string name = "", std::string recording = "") {
  NewCall call;
  call.line = line;
  call.direction = direction;
  call.start_ms = start_ms;
  call.utc_offset_s = 3600;
  call.number = std::move(number);
  call.name = std::move(name);
  call.recording = std::move(recording);
  return call;
}

// A call log in a fresh folder of its own.
class CallLogTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    path_ = folder_.path() + "/calls.sqlite";
    Reopen();
  }
  void Reopen() {
    // The old log is destroyed before the file is opened again, so each Reopen starts from what is
    // on disk, as after a restart.
    log_.reset();
    std::string error;
    log_ = CallLog::Open(path_, error);
    ASSERT_NE(log_, nullptr) << error;
  }
  // Runs SQL on the file through a connection of the test's own.
  std::string Raw(const char* sql) {
    SqliteDatabase db(path_);
    // The connection is the test's own, separate from log_, so it sees what the log wrote to the
    // file; foreign keys are switched on for it.
    db.Execute("PRAGMA foreign_keys = ON");
    return db.QueryText(sql);
  }
  std::vector<int64_t> Ids(const CallFilter& filter) {
    std::vector<int64_t> ids;
    // The ids come in the order List returns them, which the tests expect to be newest first.
    for (const CallRecord& call : log_->List(filter).calls) ids.push_back(call.id);
    return ids;
  }

  ScratchFolder folder_;
  std::string path_;
  std::unique_ptr<CallLog> log_;
};

TEST_F(CallLogTest, CallRoundTripsThroughTheDatabase) {
  // A fresh file reports version 0, the version found before the log made its tables.
  EXPECT_EQ(log_->FoundSchemaVersion(), 0);
  NewCall start = Call(1, CallDirection::kInbound, 1700000000123, "5551234", "VIRTUAL BOX",
                       "/rec/1.trv");
  start.cid_time = "03151230";
  const int64_t id = log_->BeginCall(start);
  ASSERT_TRUE(log_->AddKeys(id, {{1000, '1'}, {1100, '2'}}));
  // Keys from two AddKeys calls end up as one list in time order.
  ASSERT_TRUE(log_->AddKeys(id, {{5000, '#'}}));
  // The UTF-8 ü is a literal of its own, because \xBC followed by c would be read as one longer
  // hex escape.
  ASSERT_TRUE(log_->SetNote(id, "R\xC3\xBC" "ckruf morgen"));

  std::optional<CallRecord> open = log_->Get(id);
  ASSERT_TRUE(open);
  EXPECT_TRUE(open->open);

  // Arguments as read back below: a duration of 7020 ms, 40 ms lost and 11934 recording bytes.
  ASSERT_TRUE(log_->FinishCall(id, 7020, 40, 11934));
  Reopen();
  // After Reopen the found version is the current one, since the first open brought the file up to
  // date.
  EXPECT_EQ(log_->FoundSchemaVersion(), kCallLogSchemaVersion);
  // Write-ahead logging is set in the file itself, as a separate connection sees it.
  EXPECT_EQ(Raw("PRAGMA journal_mode"), "wal");

  std::optional<CallRecord> call = log_->Get(id);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->line, 1);
  EXPECT_EQ(call->direction, CallDirection::kInbound);
  EXPECT_EQ(call->start_ms, 1700000000123);
  EXPECT_EQ(call->utc_offset_s, 3600);
  EXPECT_EQ(call->duration_ms, 7020);
  EXPECT_FALSE(call->open);
  EXPECT_EQ(call->number, "5551234");
  EXPECT_EQ(call->name, "VIRTUAL BOX");
  EXPECT_EQ(call->cid_time, "03151230");
  EXPECT_EQ(call->keys, (std::vector<CallKey>{{1000, '1'}, {1100, '2'}, {5000, '#'}}));
  EXPECT_EQ(call->lost_ms, 40);
  EXPECT_EQ(call->recording, "/rec/1.trv");
  EXPECT_EQ(call->recording_bytes, 11934);
  EXPECT_EQ(call->note, "R\xC3\xBC" "ckruf morgen");
}

TEST_F(CallLogTest, OutboundNumberAndMissedCalls) {
  const int64_t out = log_->BeginCall(Call(0, CallDirection::kOutbound, 1000, "", "", "a.trv"));
  ASSERT_TRUE(log_->SetNumber(out, "0123456"));
  const int64_t missed =
      log_->AddMissedCall(Call(1, CallDirection::kInbound, 2000, "5551234", "", "ignored.trv"));
  EXPECT_EQ(log_->Get(out)->number, "0123456");
  const CallRecord call = *log_->Get(missed);
  EXPECT_EQ(call.direction, CallDirection::kMissed);
  EXPECT_FALSE(call.open);
  EXPECT_EQ(call.recording, "");
}

TEST_F(CallLogTest, ARecordingNamedAfterTheRowIsWritten) {
  const int64_t id = log_->BeginCall(Call(0, CallDirection::kOutbound, 1000, "", "", ""));
  EXPECT_EQ(log_->Get(id)->recording, "");
  ASSERT_TRUE(log_->SetRecording(id, "/rec/7.gsm"));
  EXPECT_EQ(log_->Get(id)->recording, "/rec/7.gsm");
  ASSERT_TRUE(log_->SetRecording(id, ""));
  EXPECT_EQ(log_->Get(id)->recording, "");
  // An empty recording is stored as NULL, and Get gives it back as an empty string.
  EXPECT_EQ(Raw("SELECT count(*) FROM calls WHERE recording IS NULL"), "1");
}

class CallLogFilterTest : public CallLogTest {
 protected:
  void SetUp() override {
    CallLogTest::SetUp();
    // Five calls one second apart, from 1000 to 5000 ms. ids_ keeps them in the order made, so
    // position 1 is the oldest.
    ids_ = {
        log_->BeginCall(Call(0, CallDirection::kInbound, 1000, "5551234", "VIRTUAL BOX")),
        log_->BeginCall(Call(1, CallDirection::kOutbound, 2000, "0123456")),
        log_->AddMissedCall(Call(0, CallDirection::kMissed, 3000, "5559876", "Ann O'Brien")),
        log_->BeginCall(Call(1, CallDirection::kInbound, 4000)),
        log_->BeginCall(Call(0, CallDirection::kOutbound, 5000, "100%_x")),
    };
  }
  std::vector<int64_t> ids_;
};

TEST_F(CallLogFilterTest, EachFilterPicksItsCallsNewestFirst) {
  struct FilterCase {
    const char* name;
    CallFilter filter;
    std::vector<int> expected;  // positions in ids_, 1-based
  };
  // Makes a default CallFilter and lets the given lambda set the fields of one case.
  const auto with = [](auto set) {
    CallFilter filter;
    set(filter);
    return filter;
  };
  // The percent and underscore cases match call 5's number 100%_x only literally. The date range
  // 2000 to 4000 yields calls 3 and 2 but not call 4 at exactly 4000, so from_ms is inclusive and
  // to_ms exclusive; from 4001 leaves only call 5.
  const FilterCase cases[] = {
      {"none", CallFilter{}, {5, 4, 3, 2, 1}},
      {"line 0", with([](CallFilter& f) { f.line = 0; }), {5, 3, 1}},
      {"line 1", with([](CallFilter& f) { f.line = 1; }), {4, 2}},
      {"line 7", with([](CallFilter& f) { f.line = 7; }), {}},
      {"in", with([](CallFilter& f) { f.direction = CallDirection::kInbound; }), {4, 1}},
      {"out", with([](CallFilter& f) { f.direction = CallDirection::kOutbound; }), {5, 2}},
      {"missed", with([](CallFilter& f) { f.direction = CallDirection::kMissed; }), {3}},
      {"number part", with([](CallFilter& f) { f.text = "555"; }), {3, 1}},
      {"name in other case", with([](CallFilter& f) { f.text = "virtual"; }), {1}},
      {"name with quote", with([](CallFilter& f) { f.text = "O'Bri"; }), {3}},
      {"percent literally", with([](CallFilter& f) { f.text = "%"; }), {5}},
      {"underscore literally", with([](CallFilter& f) { f.text = "0%_"; }), {5}},
      {"backslash literally", with([](CallFilter& f) { f.text = "\\"; }), {}},
      {"injection is text", with([](CallFilter& f) { f.text = "' OR 1=1 --"; }), {}},
      {"date range", with([](CallFilter& f) { f.from_ms = 2000; f.to_ms = 4000; }), {3, 2}},
      {"from only", with([](CallFilter& f) { f.from_ms = 4001; }), {5}},
      {"line and direction", with([](CallFilter& f) {
         f.line = 0;
         f.direction = CallDirection::kInbound;
       }), {1}},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int64_t> expected;
    for (int position : c.expected) expected.push_back(ids_[position - 1]);
    EXPECT_EQ(Ids(c.filter), expected);
    // No case limits the page, so the total equals the length of the list.
    EXPECT_EQ(log_->List(c.filter).total, static_cast<int64_t>(expected.size()));
  }
}

TEST_F(CallLogFilterTest, PagesSplitTheListAndKeepTheTotal) {
  struct PageCase {
    int64_t limit;
    int64_t offset;
    std::vector<int> expected;
  };
  // Limit 2 walks the five calls newest first: offset 4 leaves one call and offset 5 an empty
  // page, while limit 1000 takes all five.
  const PageCase cases[] = {{2, 0, {5, 4}}, {2, 2, {3, 2}}, {2, 4, {1}}, {2, 5, {}},
                            {1000, 0, {5, 4, 3, 2, 1}}};
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.offset);
    CallFilter filter;
    filter.limit = c.limit;
    filter.offset = c.offset;
    std::vector<int64_t> expected;
    for (int position : c.expected) expected.push_back(ids_[position - 1]);
    const CallPage page = log_->List(filter);
    // The total stays 5 on every page, whatever part of the list the page shows.
    EXPECT_EQ(page.total, 5);
    std::vector<int64_t> ids;
    for (const CallRecord& call : page.calls) ids.push_back(call.id);
    EXPECT_EQ(ids, expected);
  }
}

TEST_F(CallLogFilterTest, PageBoundsOutsideTheirRangesAreRefused) {
  // Limit 0, a negative limit, one above kMaxCallPage and a negative offset each make List throw
  // invalid_argument rather than return an empty page.
  const std::pair<int64_t, int64_t> bad[] = {{0, 0}, {-1, 0}, {kMaxCallPage + 1, 0}, {10, -1}};
  for (const auto& [limit, offset] : bad) {
    CallFilter filter;
    filter.limit = limit;
    filter.offset = offset;
    EXPECT_THROW(log_->List(filter), std::invalid_argument) << limit << " " << offset;
  }
}

// Numbers and names with the characters a search must take literally (LIKE's
// % _ and \, the index's " * ( and : ), letters outside ASCII in both cases
// and texts shorter than the index's three characters.
class CallLogSearchTest : public CallLogTest {
 protected:
  void SetUp() override {
    CallLogTest::SetUp();
    // Twelve calls, the last with neither number nor name.
    const std::pair<const char*, const char*> calls[] = {
        {"5551234", "VIRTUAL BOX"},     {"0123456", ""},
        {"5559876", "Ann O'Brien"},     {"100%_x", "50% off_sale"},
        {"a\\b\\c", "back\\slash"},     {"", "M\u00fcller Stra\u00dfe"},
        {"", "M\u00dcLLER STRASSE"},    {"+49 (30) 1234", "Ann \"Nan\" Lee"},
        {"4711", "K\u00f6lnisch Wasser"}, {"12", "\u00c4\u00d6\u00dc"},
        {"*42*", "NEAR(a b) OR c:d"},   {"", ""},
    };
    int64_t start_ms = 1000;
    for (const auto& [number, name] : calls) {
      log_->BeginCall(Call(static_cast<int>(start_ms / 1000 % 2), CallDirection::kInbound,
                           start_ms, number, name));
      start_ms += 1000;
    }
  }
  // The calls whose number or name holds `text`, by LIKE on every call, as
  // the list is defined to find them; newest first.
  std::vector<int64_t> LikeIds(const std::string& text) {
    std::string pattern = "%";
    for (char c : text) {
      // Each LIKE wildcard and the escape character itself get a backslash, so 0%_ becomes the
      // pattern %0\%\_%.
      if (c == '%' || c == '_' || c == '\\') pattern += '\\';
      pattern += c;
    }
    pattern += '%';
    // A separate connection queries the calls table directly, without the log's search index.
    SqliteDatabase db(path_);
    // Sorted as List sorts calls, by start time and then id, both descending, so the two lists can
    // be compared element by element.
    auto select = db.Prepare(
        "SELECT id FROM calls WHERE number LIKE ?1 ESCAPE '\\' OR name LIKE ?1 ESCAPE '\\' "
        "ORDER BY start_ms DESC, id DESC");
    select.Bind(1, pattern);
    std::vector<int64_t> ids;
    while (select.Step()) ids.push_back(select.Int(0));
    return ids;
  }
};

TEST_F(CallLogSearchTest, SearchFindsWhatLikeFindsOnEveryCall) {
  // Queries of one and two characters, shorter than the index's three, ASCII and non-ASCII case
  // variants, quotes, brackets, index operators, SQL text, and texts found nowhere.
  const char* queries[] = {
      "5", "55", "555", "5551234", "55512345", "12", "123", "1234", "virtual", "VIRT", "vi",
      "o'b", "O'BRIEN", "%", "0%", "0%_", "%_x", "_", "__", "___", "\\", "a\\b", "\\b\\",
      "k\\s", "m\u00fcll", "M\u00dcLL", "M\u00fcll", "\u00fc", "\u00fcll", "stra\u00dfe",
      "STRASSE", "\u00c4\u00d6", "\u00c4\u00d6\u00dc", "\u00e4\u00f6\u00fc", "\"", "\"Nan\"",
      "n \"n", "o\"", "(30)", "+49", "9 (", "*", "*42", "*42*", "NEAR(a b)", "a b) OR",
      "c:d", "' OR 1=1 --", "Ann", "ann o", "e ", "   ", "nothing here", "4711", "\u00f6ln",
  };
  for (const char* query : queries) {
    SCOPED_TRACE(query);
    CallFilter filter;
    filter.text = query;
    const std::vector<int64_t> expected = LikeIds(query);
    // Both the calls found and the total must equal what LIKE finds.
    EXPECT_EQ(Ids(filter), expected);
    EXPECT_EQ(log_->List(filter).total, static_cast<int64_t>(expected.size()));
  }
  // The index finds both spellings of the umlaut; LIKE, and so the list,
  // keeps only the one of the same case.
  CallFilter umlaut;
  umlaut.text = "m\u00fcll";
  EXPECT_EQ(log_->List(umlaut).total, 1);  // not the capital one: LIKE folds ASCII only
}

TEST_F(CallLogSearchTest, SearchFollowsChangedNumbersAndDeletedCalls) {
  const auto found = [&](const char* text) {
    CallFilter filter;
    filter.text = text;
    return Ids(filter);
  };
  const int64_t id = log_->BeginCall(Call(0, CallDirection::kOutbound, 99000, "", "", "a.trv"));
  EXPECT_EQ(found("0301234"), std::vector<int64_t>{});
  // Changing the number changes what search finds: the old digits stop matching and the new ones
  // match.
  ASSERT_TRUE(log_->SetNumber(id, "0301234567"));
  EXPECT_EQ(found("0301234"), std::vector<int64_t>{id});
  ASSERT_TRUE(log_->SetNumber(id, "0409998887"));
  EXPECT_EQ(found("0301234"), std::vector<int64_t>{});
  EXPECT_EQ(found("99988"), std::vector<int64_t>{id});
  // A deleted call no longer turns up in search.
  ASSERT_TRUE(log_->Delete(id));
  EXPECT_EQ(found("99988"), std::vector<int64_t>{});
  // The index agrees with the calls it was built from.
  SqliteDatabase db(path_);
  // The full-text index's integrity-check command fails, and Execute throws, if calls_text
  // disagrees with the calls it indexes after the changes and the deletion above.
  EXPECT_NO_THROW(db.Execute("INSERT INTO calls_text (calls_text) VALUES ('integrity-check')"));
}

TEST_F(CallLogTest, OpenCallsAreClosedWithTheirRecordingsLength) {
  const int64_t recorded = log_->BeginCall(Call(0, CallDirection::kInbound, 1000, "", "", "a.trv"));
  const int64_t gone = log_->BeginCall(Call(1, CallDirection::kOutbound, 2000, "", "", "gone.trv"));
  const int64_t unrecorded = log_->BeginCall(Call(1, CallDirection::kOutbound, 3000));
  const int64_t finished = log_->BeginCall(Call(0, CallDirection::kOutbound, 500, "", "", "f.trv"));
  // Only this call is finished before the restart.
  ASSERT_TRUE(log_->FinishCall(finished, 9000, 20, 15300));
  Reopen();  // as after a crash: the calls are still open

  std::map<std::string, RecordingSize> disk{{"a.trv", {1500, 2550}}, {"f.trv", {1, 1}}};
  std::vector<std::string> measured;
  const std::vector<int64_t> closed =
      log_->CloseOpenCalls([&](const std::string& path) -> std::optional<RecordingSize> {
        measured.push_back(path);
        auto it = disk.find(path);
        if (it == disk.end()) return std::nullopt;
        return it->second;
      });
  // The three open calls are closed, in the order they began; the finished one is left alone.
  EXPECT_EQ(closed, (std::vector<int64_t>{recorded, gone, unrecorded}));
  // unrecorded has no recording and finished is not open, so neither is measured.
  EXPECT_EQ(measured, (std::vector<std::string>{"a.trv", "gone.trv"}));

  struct Expected {
    int64_t id;
    int64_t duration_ms;
    int64_t bytes;
    std::string recording;
  };
  // a.trv takes its measured 1500 ms and 2550 bytes. gone.trv's missing file clears the recording
  // and leaves zeros. finished keeps 9000 ms and 15300 bytes, not the 1 and 1 listed for f.trv.
  const Expected expected[] = {{recorded, 1500, 2550, "a.trv"},
                               {gone, 0, 0, ""},
                               {unrecorded, 0, 0, ""},
                               {finished, 9000, 15300, "f.trv"}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.id);
    const CallRecord call = *log_->Get(e.id);
    EXPECT_FALSE(call.open);
    EXPECT_EQ(call.duration_ms, e.duration_ms);
    EXPECT_EQ(call.recording_bytes, e.bytes);
    EXPECT_EQ(call.recording, e.recording);
  }
  // A second pass finds nothing open and closes nothing.
  EXPECT_TRUE(log_->CloseOpenCalls([](const std::string&) { return std::nullopt; }).empty());
}

// A database as the first version of the schema left it, with one call.
void WriteVersion1Database(const std::string& path, const char* extra_sql = "") {
  SqliteDatabase db(path);
  // Makes the version 1 tables, adds call 1 with one key and sets user_version to 1; extra_sql
  // runs last, against that state.
  db.Execute(CallLogMigration(1));
  db.Execute(
      "INSERT INTO calls (line, direction, start_ms, open, number, recording) "
      "VALUES (1, 'in', 1234, 0, '5551234', 'old.trv');"
      "INSERT INTO call_keys (call_id, at_ms, key) VALUES (1, 300, '9');"
      "PRAGMA user_version = 1");
  db.Execute(extra_sql);
}

TEST(CallLogMigration, OlderDatabaseIsBroughtUpToDateWithItsCalls) {
  ScratchFolder folder;
  const std::string path = folder.path() + "/old.sqlite";
  WriteVersion1Database(path);
  std::string error;
  std::unique_ptr<CallLog> log = CallLog::Open(path, error);
  ASSERT_NE(log, nullptr) << error;
  // Reports the version found on disk, 1, even though Open upgraded the file.
  EXPECT_EQ(log->FoundSchemaVersion(), 1);
  const std::optional<CallRecord> call = log->Get(1);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->number, "5551234");
  EXPECT_EQ(call->keys, (std::vector<CallKey>{{300, '9'}}));
  log.reset();

  SqliteDatabase db(path);
  // After closing, the file carries the current version and the calls_by_start index that the
  // upgrade adds.
  EXPECT_EQ(db.QueryText("PRAGMA user_version"), std::to_string(kCallLogSchemaVersion));
  EXPECT_EQ(db.QueryText("SELECT count(*) FROM sqlite_master WHERE name = 'calls_by_start'"), "1");
}

TEST(CallLogMigration, OlderDatabasesCallsAreFoundBySearch) {
  ScratchFolder folder;
  const std::string path = folder.path() + "/old.sqlite";
  WriteVersion1Database(path);
  std::string error;
  std::unique_ptr<CallLog> log = CallLog::Open(path, error);
  ASSERT_NE(log, nullptr) << error;
  CallFilter filter;
  // Part of the number of a call written before the search index existed.
  filter.text = "51234";
  const CallPage page = log->List(filter);
  EXPECT_EQ(page.total, 1);
  ASSERT_EQ(page.calls.size(), 1u);
  EXPECT_EQ(page.calls[0].id, 1);
}

TEST(CallLogMigration, FailedStepLeavesTheDatabaseAsItWas) {
  ScratchFolder folder;
  const std::string path = folder.path() + "/old.sqlite";
  // An index of the second step already there makes that step fail after
  // some of its indexes were made.
  WriteVersion1Database(path, "CREATE INDEX calls_open ON calls (line)");
  std::string error;
  EXPECT_EQ(CallLog::Open(path, error), nullptr);
  // The error names the index that made the step fail.
  EXPECT_NE(error.find("calls_open"), std::string::npos) << error;

  SqliteDatabase db(path);
  EXPECT_EQ(db.QueryText("PRAGMA user_version"), "1");
  // calls_by_start, which a successful upgrade adds, is absent, so nothing of the failed upgrade
  // stayed in the file.
  EXPECT_EQ(db.QueryText("SELECT count(*) FROM sqlite_master WHERE name = 'calls_by_start'"), "0");
}

TEST(CallLogMigration, NewerDatabaseIsRefused) {
  ScratchFolder folder;
  const std::string path = folder.path() + "/new.sqlite";
  // The temporary connection closes at the end of this statement, before Open.
  SqliteDatabase(path).Execute("PRAGMA user_version = 99");
  std::string error;
  EXPECT_EQ(CallLog::Open(path, error), nullptr);
  EXPECT_NE(error.find("99"), std::string::npos) << error;
}

TEST(CallLogOpen, UnopenableFileGivesAReason) {
  ScratchFolder folder;
  std::string error;
  EXPECT_EQ(CallLog::Open(folder.path() + "/no/such/folder/calls.sqlite", error), nullptr);
  // The error names the missing folder.
  EXPECT_NE(error.find("no/such/folder"), std::string::npos) << error;
}

TEST_F(CallLogTest, DeleteGivesTheRecordingAndRemovesTheKeys) {
  const int64_t recorded = log_->BeginCall(Call(0, CallDirection::kInbound, 1000, "", "", "a.trv"));
  const int64_t missed = log_->AddMissedCall(Call(1, CallDirection::kMissed, 2000));
  ASSERT_TRUE(log_->AddKeys(recorded, {{10, '5'}}));

  // Delete gives back the recording path so the caller can remove the file. A call without a
  // recording gives an empty string, and an unknown or already deleted id gives nullopt.
  EXPECT_EQ(log_->Delete(recorded), std::optional<std::string>("a.trv"));
  EXPECT_EQ(log_->Delete(missed), std::optional<std::string>(""));
  EXPECT_EQ(log_->Delete(recorded), std::nullopt);
  EXPECT_FALSE(log_->Get(recorded));
  // The deleted call's keys are gone too.
  EXPECT_EQ(Raw("SELECT count(*) FROM call_keys"), "0");
  EXPECT_EQ(log_->List(CallFilter{}).total, 0);
}

TEST_F(CallLogTest, UnknownIdsChangeNothing) {
  const int64_t id = log_->BeginCall(Call(0, CallDirection::kInbound, 1000, "1", "", "a.trv"));
  ASSERT_TRUE(log_->SetNote(id, "kept"));
  // Zero, a negative id, the next unused id and the int64 extremes.
  for (int64_t bad : {int64_t{0}, int64_t{-1}, id + 1, std::numeric_limits<int64_t>::max(),
                      std::numeric_limits<int64_t>::min()}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(log_->Get(bad));
    EXPECT_FALSE(log_->SetNote(bad, "x"));
    EXPECT_FALSE(log_->SetNumber(bad, "x"));
    EXPECT_FALSE(log_->SetRecording(bad, "x.gsm"));
    EXPECT_FALSE(log_->AddKeys(bad, {{1, '1'}}));
    EXPECT_FALSE(log_->FinishCall(bad, 1, 1, 1));
    EXPECT_EQ(log_->Delete(bad), std::nullopt);
  }
  // None of the refused calls touched the one real call.
  const CallRecord call = *log_->Get(id);
  EXPECT_EQ(call.note, "kept");
  EXPECT_EQ(call.number, "1");
  EXPECT_TRUE(call.open);
  EXPECT_TRUE(call.keys.empty());
  EXPECT_EQ(Raw("SELECT count(*) FROM call_keys"), "0");
  EXPECT_EQ(log_->List(CallFilter{}).total, 1);
}

class CallLogRetentionTest : public CallLogTest {
 protected:
  // Finished calls written out of their time order, one missed call and one
  // call still in progress (the oldest of all).
  void SetUp() override {
    CallLogTest::SetUp();
    // c4 is made first though it starts last, so order by start time and order by id differ.
    c4_ = Finished(4000, "c4.trv", 300);
    c1_ = Finished(1000, "c1.trv", 100);
    log_->AddMissedCall(Call(0, CallDirection::kMissed, 3000));
    c2_ = Finished(2000, "c2.trv", 200);
    // Starting at 500 ms, the open call is the oldest of all, yet it is never picked for removal
    // below.
    open_ = log_->BeginCall(Call(1, CallDirection::kOutbound, 500, "", "", "open.trv"));
  }
  int64_t Finished(int64_t start_ms, const char* recording, int64_t bytes) {
    const int64_t id = log_->BeginCall(Call(0, CallDirection::kInbound, start_ms, "", "", recording));
    // A duration of 1000 ms, no loss, and the given size as recording bytes.
    log_->FinishCall(id, 1000, 0, bytes);
    return id;
  }
  static std::vector<int64_t> IdsOf(const std::vector<RemovedRecording>& removed) {
    std::vector<int64_t> ids;
    for (const RemovedRecording& r : removed) ids.push_back(r.id);
    return ids;
  }
  int64_t c1_ = 0, c2_ = 0, c4_ = 0, open_ = 0;
};

TEST_F(CallLogRetentionTest, OldestRecordingsGoFirstUntilUnderTheBytes) {
  // 600 = 100 + 200 + 300, from the three finished calls.
  EXPECT_EQ(log_->RecordingBytes(), 600);
  // Oldest first: removing c1 leaves 500, still over 350; removing c2 leaves 300, so removal stops
  // there.
  const std::vector<RemovedRecording> removed = log_->RemoveRecordingsOver(350);
  EXPECT_EQ(IdsOf(removed), (std::vector<int64_t>{c1_, c2_}));
  ASSERT_EQ(removed.size(), 2u);
  EXPECT_EQ(removed[0].recording, "c1.trv");
  EXPECT_EQ(log_->RecordingBytes(), 300);
  // 300 is not over 300, so nothing goes.
  EXPECT_TRUE(log_->RemoveRecordingsOver(300).empty());

  const CallRecord c1 = *log_->Get(c1_);
  EXPECT_EQ(c1.recording, "");
  EXPECT_EQ(c1.recording_bytes, 0);
  EXPECT_EQ(c1.duration_ms, 1000);  // the call itself stays in the log
  EXPECT_EQ(log_->Get(c4_)->recording, "c4.trv");
  EXPECT_EQ(log_->Get(open_)->recording, "open.trv");

  // A limit of 0 takes the last finished recording; the open call keeps its own.
  EXPECT_EQ(IdsOf(log_->RemoveRecordingsOver(0)), (std::vector<int64_t>{c4_}));
  EXPECT_EQ(log_->Get(open_)->recording, "open.trv");
}

TEST_F(CallLogRetentionTest, RecordingsOlderThanTheCutoffGo) {
  // Nothing finished starts before 1000: c1 at exactly 1000 stays, and the open call at 500 is
  // passed over.
  EXPECT_EQ(IdsOf(log_->RemoveRecordingsBefore(1000)), std::vector<int64_t>{});
  // 2001 takes c1 at 1000 and c2 at 2000, oldest first.
  EXPECT_EQ(IdsOf(log_->RemoveRecordingsBefore(2001)), (std::vector<int64_t>{c1_, c2_}));
  EXPECT_EQ(IdsOf(log_->RemoveRecordingsBefore(2001)), std::vector<int64_t>{});
  EXPECT_EQ(IdsOf(log_->RemoveRecordingsBefore(1'000'000)), (std::vector<int64_t>{c4_}));
  EXPECT_EQ(log_->Get(open_)->recording, "open.trv");
  // The recordings go, but all five calls stay listed.
  EXPECT_EQ(log_->List(CallFilter{}).total, 5);
}

}  // namespace

}  // namespace trv
