// The call log: every call the recorder noticed, kept in an SQLite database.
//
// A call's row is written when it starts (open) and completed when it ends,
// so a crash loses at most the end of the calls in progress; CloseOpenCalls
// completes those at the next start from what their recordings hold. The
// database runs in WAL mode with full syncs: a finished transaction survives
// a power cut. Every value reaches SQLite as a bound parameter.
//
// Times are milliseconds since the epoch (UTC); key times are milliseconds
// from the call's start. Ids are the database's row ids (1 and up); an id
// that names no call is answered like any unknown id (nothing, false).
// Failures of the database itself (a full disk, a damaged file) throw
// SqliteError. One CallLog is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recorder/call_direction.h"
#include "recorder/sqlite_database.h"

namespace trv {

struct CallKey {
  int64_t at_ms = 0;  // from the call's start
  char key = 0;
  bool operator==(const CallKey&) const = default;
};

// What is known of a call when it starts (or, for a missed call, when it is
// decided).
struct NewCall {
  int line = 0;
  CallDirection direction = CallDirection::kOutbound;
  int64_t start_ms = 0;
  int32_t utc_offset_s = 0;  // local time = UTC + offset, at the start
  std::string number;
  std::string name;
  std::string cid_time;      // the caller ID's own time text
  std::string recording;     // the recording's path; empty for none
};

struct CallRecord {
  int64_t id = 0;
  int line = 0;
  CallDirection direction = CallDirection::kOutbound;
  int64_t start_ms = 0;
  int32_t utc_offset_s = 0;
  int64_t duration_ms = 0;
  bool open = false;          // started and not finished yet
  std::string number;
  std::string name;
  std::string cid_time;
  std::vector<CallKey> keys;  // in the order they were pressed
  int64_t lost_ms = 0;        // audio the card lost during the call
  std::string recording;      // empty: the call has no audio
  int64_t recording_bytes = 0;
  std::string note;
};

// The call list's filters. Unset ones let every call through.
struct CallFilter {
  std::optional<int> line;
  std::optional<CallDirection> direction;
  std::string text;                // part of the number or the name (ASCII letters in any case)
  std::optional<int64_t> from_ms;  // start at or after
  std::optional<int64_t> to_ms;    // start before
  int64_t limit = 50;              // 1 to kMaxCallPage
  int64_t offset = 0;              // 0 and up
};

inline constexpr int64_t kMaxCallPage = 1000;

struct CallPage {
  int64_t total = 0;  // calls that pass the filters, all pages together
  std::vector<CallRecord> calls;
};

// A recording as found on disk: how much audio and how many bytes.
struct RecordingSize {
  int64_t duration_ms = 0;
  int64_t bytes = 0;
};

// A recording that retention took from its call: the caller removes the file.
struct RemovedRecording {
  int64_t id = 0;
  std::string recording;
};

class CallLog {
 public:
  // Opens the database at `path` (created when missing) and brings its schema
  // up to date. Nothing, with the reason in `error`, when it cannot.
  static std::unique_ptr<CallLog> Open(const std::string& path, std::string& error);

  // The schema version the database had before it was opened (0 for new).
  int FoundSchemaVersion() const { return found_version_; }

  // Writes an open call and returns its id.
  int64_t BeginCall(const NewCall& call);
  // Writes a missed call, finished as it is written (no duration, no audio).
  int64_t AddMissedCall(const NewCall& call);
  // Appends keys to a call, after those it has. False for an unknown id.
  bool AddKeys(int64_t id, const std::vector<CallKey>& keys);
  // Sets the number of a call (an outbound call's dialled number). False for
  // an unknown id.
  bool SetNumber(int64_t id, const std::string& number);
  // Names the recording of a call (empty: none), for a recording whose name
  // is made from the call's id after the row exists. False for an unknown id.
  bool SetRecording(int64_t id, const std::string& recording);
  // Completes a call. False for an unknown id.
  bool FinishCall(int64_t id, int64_t duration_ms, int64_t lost_ms, int64_t recording_bytes);
  // Completes every open call with what `measure` finds of its recording
  // (nothing: the recording is gone, the call is left without audio);
  // open calls without a recording get a duration of 0. Returns the ids.
  std::vector<int64_t> CloseOpenCalls(
      const std::function<std::optional<RecordingSize>(const std::string& recording)>& measure);

  std::optional<CallRecord> Get(int64_t id);
  // Newest first (by start, then by id). Throws std::invalid_argument for a
  // limit or offset outside their ranges.
  // The text filter keeps the calls whose number or name holds the text:
  // ASCII letters in any case, every other character (% _ \ included)
  // exactly. A text of three characters or more is first looked up in the
  // trigram index of numbers and names, which keeps the search quick in a
  // large log; a shorter one reads every call's number and name. Both find
  // the same calls.
  CallPage List(const CallFilter& filter);
  bool SetNote(int64_t id, const std::string& note);
  // Deletes a call with its keys and gives its recording's path (empty when
  // it had none) for the caller to remove; nothing for an unknown id.
  std::optional<std::string> Delete(int64_t id);

  // Retention. Only finished calls lose their recordings, oldest first; each
  // such call stays in the log, marked as without audio. The rows are changed
  // before the caller removes the files, so no call ever names a missing file.
  // Bytes of all the recordings of finished calls.
  int64_t RecordingBytes();
  // Takes the recordings of calls that started before `cutoff_ms`.
  std::vector<RemovedRecording> RemoveRecordingsBefore(int64_t cutoff_ms);
  // Takes the oldest recordings until those left hold `max_bytes` or fewer.
  std::vector<RemovedRecording> RemoveRecordingsOver(int64_t max_bytes);

 private:
  explicit CallLog(const std::string& path);
  int64_t InsertCall(const NewCall& call, bool open);
  std::vector<CallKey> KeysOf(int64_t id);
  CallRecord ReadCall(const SqliteStatement& row);
  void MarkWithoutAudio(int64_t id);

  SqliteDatabase db_;
  int found_version_ = 0;
};

}  // namespace trv
