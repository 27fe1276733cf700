// The recorder engine on the virtual box: a scenario plays calls on both
// lines while the test ticks the engine every 20 ms, as trvrecord does; then
// the call log and the recordings are compared with the scenario.
//
// The inbound call's off-hook ties the log's wall-clock times to the
// scenario's, and every other start is compared with the scenario relative to
// it, so the card's hook debounce, which delays every off-hook and on-hook
// alike, cancels out.
#include "recorder/recorder_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "card/card.h"
#include "recorder/recording_file.h"
#include "tests/recorder/recorder_on_sim_box.h"
#include "tests/support/scratch_folder.h"

namespace trv {

namespace {

// Line 0: a call answered after two rings with an MDMF caller ID, keys in
// it; later an outbound call with a dialled number; later still the cable
// pulled from a line on hook, which only looks like an off-hook.
// Line 1: rings with an MDMF caller ID and no answer; an outbound call while
// line 0 is in its own; the cable pulled in the middle of it.
constexpr const char* kScenario = R"(
 2.0  0 ring 1.5
 2.0  1 ring 2
 4.0  0 cid mdmf 12151230 5551234 ALICE SMITH
 4.5  1 cid mdmf 12151231 5559876 BOB
 5.5  0 ring 1.5
 6.0  1 ring 2
 7.5  0 offhook
 8.5  0 dtmf 12
 9.0  0 speech 3
12.5  0 onhook
15.0  0 offhook
15.5  0 dtmf 5550199
19.0  1 offhook
19.5  1 speech 4
22.0  0 speech 3
24.0  1 unplug
26.0  0 onhook
27.0  0 unplug
35.0  1 onhook
36.0  1 plug
38.5  0 onhook
39.0  0 plug
39.5  end
)";
constexpr double kRunSeconds = 40.0;
// The ring detector latches a ring 320 ms after it began: a missed call
// starts there.
constexpr double kRingLatchSeconds = 0.32;
constexpr int64_t kToleranceMs = 100;

struct ExpectedCall {
  int line;
  CallDirection direction;
  double start_s;     // on the scenario's clock
  double duration_s;  // 0 for a missed call
  const char* number;
  const char* name;
  const char* keys;
};

// Oldest first.
const ExpectedCall kExpectedCalls[] = {
    {1, CallDirection::kMissed, 2.0 + kRingLatchSeconds, 0, "5559876", "BOB", ""},
    {0, CallDirection::kInbound, 7.5, 5.0, "5551234", "ALICE SMITH", "12"},
    {0, CallDirection::kOutbound, 15.0, 11.0, "5550199", "", "5550199"},
    // Ends where the line went silent, not when it was found unplugged.
    {1, CallDirection::kOutbound, 19.0, 5.0, "", "", ""},
};
constexpr size_t kReferenceCall = 1;  // ties the wall clock to the scenario's

struct ExpectedView {
  double at_s;
  int line;
  LineActivity activity;
  const char* number;
};

const ExpectedView kExpectedViews[] = {
    {3.0, 0, LineActivity::kRinging, ""},
    {6.0, 0, LineActivity::kRinging, "5551234"},
    {10.0, 0, LineActivity::kInCall, "5551234"},
    {10.0, 1, LineActivity::kRinging, "5559876"},
    {21.0, 0, LineActivity::kInCall, "5550199"},
    {21.0, 1, LineActivity::kInCall, ""},
    {35.5, 1, LineActivity::kUnplugged, ""},
    {38.0, 0, LineActivity::kUnplugged, ""},
    {39.8, 0, LineActivity::kOnHook, ""},
    {39.8, 1, LineActivity::kOnHook, ""},
};

using RecorderEngineTest = RecorderOnSimBoxTest;

TEST_F(RecorderEngineTest, EveryCallOfTheScenarioIsLoggedAndRecorded) {
  std::map<size_t, LineView> views;  // index in kExpectedViews
  {
    RecorderEngine engine(*log_, recordings_);
    EXPECT_TRUE(engine.CloseCallsLeftOpen().empty());
    Play(kScenario, kRunSeconds, engine, [&](double elapsed) {
      for (size_t i = 0; i < std::size(kExpectedViews); ++i) {
        if (!views.count(i) && elapsed >= kExpectedViews[i].at_s) {
          views[i] = engine.Lines()[kExpectedViews[i].line];
        }
      }
    });
  }
  const uint32_t lost_buffers = GetLostAudioCount(0);

  const std::vector<CallRecord> calls = CallsOldestFirst();
  ASSERT_EQ(calls.size(), std::size(kExpectedCalls)) << Describe(calls);
  const double clock_offset_ms =
      static_cast<double>(calls[kReferenceCall].start_ms) -
      kExpectedCalls[kReferenceCall].start_s * 1000.0;

  std::vector<std::string> recordings;
  for (size_t i = 0; i < calls.size(); ++i) {
    const CallRecord& call = calls[i];
    const ExpectedCall& expected = kExpectedCalls[i];
    SCOPED_TRACE("call " + std::to_string(i));
    EXPECT_EQ(call.line, expected.line);
    EXPECT_EQ(call.direction, expected.direction);
    EXPECT_FALSE(call.open);
    EXPECT_NEAR(static_cast<double>(call.start_ms) - clock_offset_ms, expected.start_s * 1000.0,
                kToleranceMs);
    EXPECT_NEAR(static_cast<double>(call.duration_ms), expected.duration_s * 1000.0,
                kToleranceMs);
    EXPECT_EQ(call.number, expected.number);
    EXPECT_EQ(call.name, expected.name);
    EXPECT_EQ(KeysOf(call), expected.keys);
    EXPECT_LE(call.lost_ms, static_cast<int64_t>(lost_buffers) * kRecordMs);
    if (expected.direction == CallDirection::kMissed) {
      EXPECT_EQ(call.recording, "");
      continue;
    }
    // A recording of whole records, as long as the call.
    ASSERT_EQ(call.recording, RecordingPath(recordings_, call.id));
    recordings.push_back(call.recording);
    const int64_t bytes = static_cast<int64_t>(std::filesystem::file_size(call.recording));
    EXPECT_EQ(bytes, call.recording_bytes);
    EXPECT_EQ(bytes % kRecordBytes, 0);
    EXPECT_NEAR(static_cast<double>(bytes / kRecordBytes * kRecordMs),
                static_cast<double>(call.duration_ms), kToleranceMs);
  }
  // The inbound call's keys, at their times in the call.
  ASSERT_EQ(calls[1].keys.size(), 2u);
  EXPECT_NEAR(static_cast<double>(calls[1].keys[0].at_ms), 1000.0, kToleranceMs);
  EXPECT_NEAR(static_cast<double>(calls[1].keys[1].at_ms), 1200.0, kToleranceMs);

  // The unplug on hook left neither a row (above) nor a file.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(recordings_)) {
    files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  std::sort(recordings.begin(), recordings.end());
  EXPECT_EQ(files, recordings);

  // The live view of the lines, as it stood at the scenario's moments.
  for (size_t i = 0; i < std::size(kExpectedViews); ++i) {
    const ExpectedView& expected = kExpectedViews[i];
    SCOPED_TRACE(std::to_string(expected.at_s) + " s, line " + std::to_string(expected.line));
    ASSERT_TRUE(views.count(i));
    EXPECT_EQ(views[i].activity, expected.activity);
    EXPECT_EQ(views[i].caller_id.number, expected.number);
  }
}

// A recording in progress, looked at on every tick of its call, is whole
// records and holds the call up to a moment ago: the card writes each record
// to the file as it is captured, so a crash loses no more than the capture's
// own delay, and whatever the file holds then is whole records to play.
TEST_F(RecorderEngineTest, RecordingInProgressIsWholeRecordsUpToTheMoment) {
  constexpr const char* kCall = "0.5 0 offhook\n1.0 0 speech 3\n4.5 0 onhook\n5.0 end\n";
  // The capture stream's period, the card's buffers and the two ticks.
  constexpr int64_t kMostRecordsBehind = 10;
  int ticks_in_call = 0;
  int64_t last_records = 0;
  RecorderEngine engine(*log_, recordings_);
  Play(kCall, 5.0, engine, [&](double) {
    if (engine.Lines()[0].activity != LineActivity::kInCall) return;
    const int64_t now = WallMs();
    const std::vector<CallRecord> calls = CallsOldestFirst();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_TRUE(calls[0].open);
    std::error_code error;
    const auto bytes = static_cast<int64_t>(std::filesystem::file_size(calls[0].recording, error));
    ASSERT_FALSE(error) << error.message();
    ++ticks_in_call;
    SCOPED_TRACE("tick " + std::to_string(ticks_in_call) + " of the call");
    EXPECT_EQ(bytes % kRecordBytes, 0) << bytes;
    const int64_t records = bytes / kRecordBytes;
    EXPECT_GE(records, last_records);
    last_records = records;
    const int64_t records_since_start = (now - calls[0].start_ms) / kRecordMs;
    EXPECT_LE(records, records_since_start + 1);
    EXPECT_GE(records, records_since_start - kMostRecordsBehind);
  });
  // The call's 4 s on hook and off again, looked at on nearly every tick.
  EXPECT_GT(ticks_in_call, 150);
  EXPECT_GT(last_records, 150);
}

// A crash left three calls open: one with a recording that ends in a part
// record, one whose recording is gone, one that never had one. The next start
// completes them from what is on disk, and leaves the finished call alone.
TEST(RecorderEngineStartUp, CallsLeftOpenGetTheLengthOfTheirRecordings) {
  ScratchFolder folder;
  ASSERT_FALSE(folder.path().empty());
  std::string error;
  std::unique_ptr<CallLog> log = CallLog::Open(folder.path() + "/calls.sqlite", error);
  ASSERT_NE(log, nullptr) << error;
  const std::string recordings = folder.path() + "/recordings";
  std::filesystem::create_directories(recordings);

  auto open_call = [&](int64_t recorded_bytes, bool with_file) {
    NewCall call;
    call.start_ms = 1000;
    const int64_t id = log->BeginCall(call);
    const std::string path = RecordingPath(recordings, id);
    log->SetRecording(id, path);
    if (with_file) std::ofstream(path) << std::string(static_cast<size_t>(recorded_bytes), 'x');
    return id;
  };
  const int64_t partial = open_call(250 * kRecordBytes + 13, true);
  const int64_t gone = open_call(0, false);
  NewCall no_recording;
  const int64_t never = log->BeginCall(no_recording);
  const int64_t finished = open_call(7 * kRecordBytes, true);
  log->FinishCall(finished, 99, 0, 7 * kRecordBytes);

  RecorderEngine engine(*log, recordings);
  EXPECT_EQ(engine.CloseCallsLeftOpen(), (std::vector<int64_t>{partial, gone, never}));

  struct Expected {
    int64_t id;
    int64_t duration_ms;
    int64_t bytes;
    bool audio;
  };
  const Expected expected[] = {
      {partial, 250 * kRecordMs, 250 * kRecordBytes, true},
      {gone, 0, 0, false},
      {never, 0, 0, false},
      {finished, 99, 7 * kRecordBytes, true},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.id);
    const CallRecord call = *log->Get(e.id);
    EXPECT_FALSE(call.open);
    EXPECT_EQ(call.duration_ms, e.duration_ms);
    EXPECT_EQ(call.recording_bytes, e.bytes);
    EXPECT_EQ(!call.recording.empty(), e.audio);
    if (e.audio) {
      EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(call.recording)), e.bytes);
    }
  }
  EXPECT_TRUE(engine.CloseCallsLeftOpen().empty());
}

}  // namespace

}  // namespace trv
