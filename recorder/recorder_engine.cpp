#include "recorder/recorder_engine.h"

#include <time.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "card/card.h"
#include "recorder/card_line_reader.h"
#include "recorder/recording_file.h"

namespace trv {

namespace {

// Local time = UTC + this, at `at`, so the page can show the call's start as
// the clock on the wall showed it, even after a change of summer time.
int32_t UtcOffsetSeconds(TimeMs at) {
  const time_t seconds = static_cast<time_t>(at / 1000);
  struct tm local {};
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  return static_cast<int32_t>(local.tm_gmtoff);
}

NewCall CallAt(int line, const CallEvent& event) {
  NewCall call;
  call.line = line;
  call.direction = event.direction;
  call.start_ms = event.at;
  call.utc_offset_s = UtcOffsetSeconds(event.at);
  call.number = event.caller_id.number;
  call.name = event.caller_id.name;
  call.cid_time = event.caller_id.time;
  return call;
}

void RemoveFile(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace

RecorderEngine::RecorderEngine(CallLog& log, std::string recordings_folder)
    : log_(log), recordings_folder_(std::move(recordings_folder)) {
  // A folder that cannot be made shows as calls without audio: the calls
  // themselves are still worth logging.
  std::error_code ignored;
  std::filesystem::create_directories(recordings_folder_, ignored);
}

RecorderEngine::~RecorderEngine() {
  // Rows of calls still in progress stay open: the next start completes them
  // from their recordings.
  for (int line = 0; line < kRecorderLines; ++line) {
    if (calls_[line].open && calls_[line].recording) CloseRecordFile(static_cast<uint32_t>(line));
  }
}

std::vector<int64_t> RecorderEngine::CloseCallsLeftOpen() {
  return log_.CloseOpenCalls([](const std::string& recording) { return TrimRecording(recording); });
}

void RecorderEngine::Tick(TimeMs now) {
  std::array<LineView, kRecorderLines> views;
  for (int line = 0; line < kRecorderLines; ++line) {
    const LineTick tick = ReadLineTick(static_cast<uint32_t>(line), now, was_on_hook_[line]);
    was_on_hook_[line] = tick.on_hook;
    events_.clear();
    trackers_[line].Tick(tick, events_);
    for (const CallEvent& event : events_) Handle(line, event, now);
    views[line] = trackers_[line].View();
  }
  const std::lock_guard<std::mutex> lock(lines_mutex_);
  lines_ = std::move(views);
}

void RecorderEngine::Stop(TimeMs now) {
  for (int line = 0; line < kRecorderLines; ++line) {
    if (calls_[line].open) EndCall(line, now, false);
  }
}

std::array<LineView, kRecorderLines> RecorderEngine::Lines() const {
  const std::lock_guard<std::mutex> lock(lines_mutex_);
  return lines_;
}

void RecorderEngine::Handle(int line, const CallEvent& event, TimeMs now) {
  ActiveCall& call = calls_[line];
  // Events of a call the engine is not recording (it started before a failed
  // write, say) have no row to go to.
  const bool ours = call.open && call.tracker_call == event.call;
  switch (event.kind) {
    case CallEventKind::kCallStarted:
      BeginCall(line, event);
      break;
    case CallEventKind::kKey:
      if (ours) log_.AddKeys(call.id, {CallKey{event.at - call.start, event.key}});
      break;
    case CallEventKind::kDialledNumber:
      if (ours) log_.SetNumber(call.id, event.caller_id.number);
      break;
    case CallEventKind::kCallEnded:
      if (!ours) break;
      if (event.at < now) {
        // Ended by an unplug, dated from the first tick that found the line
        // silent: the silence itself began a presence window before.
        EndCall(line, std::max(call.start, event.at - kLinePresenceWindowMs), true);
      } else {
        EndCall(line, event.at, false);
      }
      break;
    case CallEventKind::kCallDropped:
      if (ours) DropCall(line);
      break;
    case CallEventKind::kMissedCall:
      log_.AddMissedCall(CallAt(line, event));
      break;
    case CallEventKind::kCallConfirmed:
    case CallEventKind::kLineUnplugged:
    case CallEventKind::kLinePluggedIn:
      break;  // seen in the line's view
  }
}

void RecorderEngine::BeginCall(int line, const CallEvent& event) {
  const uint32_t channel = static_cast<uint32_t>(line);
  ActiveCall& call = calls_[line];
  call = ActiveCall{};
  call.tracker_call = event.call;
  call.start = event.at;
  // The row first, so a crash from here on leaves a call to complete; the
  // file's name comes from the row's id.
  call.id = log_.BeginCall(CallAt(line, event));
  call.open = true;
  call.lost_at_start = GetLostAudioCount(channel);
  const std::string path = RecordingPath(recordings_folder_, call.id);
  log_.SetRecording(call.id, path);
  call.recording = OpenRecordFile(channel, path.c_str(), FileLinks::kRefuse) == 1;
  if (!call.recording) log_.SetRecording(call.id, "");
}

void RecorderEngine::EndCall(int line, TimeMs end, bool ended_in_the_past) {
  const uint32_t channel = static_cast<uint32_t>(line);
  ActiveCall& call = calls_[line];
  const int64_t duration = end - call.start;
  int64_t bytes = 0;
  if (call.recording) {
    CloseRecordFile(channel);
    // A call that ended in the past (its line went silent, then was found
    // unplugged) keeps only the records up to the silence.
    std::optional<int64_t> max_records;
    if (ended_in_the_past) max_records = (duration + kRecordMs / 2) / kRecordMs;
    const std::optional<RecordingSize> size =
        TrimRecording(RecordingPath(recordings_folder_, call.id), max_records);
    if (size) {
      bytes = size->bytes;
    } else {
      log_.SetRecording(call.id, "");
    }
  }
  const int64_t lost_ms =
      static_cast<int64_t>(GetLostAudioCount(channel) - call.lost_at_start) * kRecordMs;
  log_.FinishCall(call.id, duration, lost_ms, bytes);
  call.open = false;
}

void RecorderEngine::DropCall(int line) {
  ActiveCall& call = calls_[line];
  if (call.recording) CloseRecordFile(static_cast<uint32_t>(line));
  if (const std::optional<std::string> recording = log_.Delete(call.id)) {
    if (!recording->empty()) RemoveFile(*recording);
  }
  call.open = false;
}

}  // namespace trv
