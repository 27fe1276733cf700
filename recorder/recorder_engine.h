// The recorder's engine: both lines of the card watched, every call written
// to the call log and recorded to its own file.
//
// The caller drives it: Tick once per 20 ms with the wall-clock time, from
// one thread, while the card runs. On each tick the engine reads both lines
// (card_line_reader.h), feeds each line's CallTracker and acts on its events:
//
// - a call starts: its row is written (open) with the direction and, for an
//   inbound call, the caller ID; the line's record file is opened as
//   "<recordings>/<id>.gsm" and the card's lost-audio count noted;
// - keys are added with their times from the start; an outbound call's
//   dialled number becomes its number;
// - a call ends: the record file is closed and cut back to whole records
//   (and, for a call ended by an unplug, to the moment the line went silent:
//   a presence window before the first tick that found it silent);
//   the row gets the duration, the bytes of the recording and the audio the
//   card lost meanwhile ((lost-audio count at the end - at the start) x 20 ms);
// - a call turns out to have been an unplug: its row and its file go;
// - a missed call is written, finished, without audio.
//
// A recording that cannot be opened leaves its call without audio; the call
// is still logged. Failures of the call log itself throw SqliteError.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "recorder/call_log.h"
#include "recorder/call_tracker.h"

namespace trv {

inline constexpr int kRecorderLines = 2;

class RecorderEngine {
 public:
  // Records into `recordings_folder`, which it makes when missing. `log`
  // must outlive the engine.
  RecorderEngine(CallLog& log, std::string recordings_folder);
  ~RecorderEngine();
  RecorderEngine(const RecorderEngine&) = delete;
  RecorderEngine& operator=(const RecorderEngine&) = delete;

  // At start-up, before the first tick: completes the calls a crash left
  // open with the length their recordings really have (whole records x
  // 20 ms), each recording cut to whole records. Gives their ids.
  std::vector<int64_t> CloseCallsLeftOpen();

  // One tick at `now` (ms since the epoch); ticks come in time order.
  void Tick(TimeMs now);

  // Ends the calls in progress at `now`, as if their lines went on hook, and
  // closes their recordings: for a recorder that stops while the card runs.
  // No tick follows it.
  void Stop(TimeMs now);

  // The lines as the last tick left them; safe from any thread.
  std::array<LineView, kRecorderLines> Lines() const;

 private:
  struct ActiveCall {
    bool open = false;
    uint64_t tracker_call = 0;
    int64_t id = 0;
    TimeMs start = 0;
    uint32_t lost_at_start = 0;
    bool recording = false;
  };

  void Handle(int line, const CallEvent& event, TimeMs now);
  void BeginCall(int line, const CallEvent& event);
  void EndCall(int line, TimeMs end, bool ended_in_the_past);
  void DropCall(int line);

  CallLog& log_;
  const std::string recordings_folder_;
  std::array<CallTracker, kRecorderLines> trackers_;
  std::array<ActiveCall, kRecorderLines> calls_;
  std::array<bool, kRecorderLines> was_on_hook_{true, true};
  std::vector<CallEvent> events_;

  mutable std::mutex lines_mutex_;
  std::array<LineView, kRecorderLines> lines_;
};

}  // namespace trv
