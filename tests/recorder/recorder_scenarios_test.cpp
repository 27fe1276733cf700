// The recorder from end to end: short scenarios, each played by the real card
// on the virtual box while the engine ticks every 20 ms, then the call log
// and the recordings compared with the scenario.
//
// Every time is on the scenario's clock: a call's start in the log is put on
// it through the box's time 0 (recorder_on_sim_box.h), so a start that is
// late by more than the card's detection and the tick shows. Each recording
// is decoded record by record and its frames are searched for the
// scenario's tones: record k of a call holds the audio of 20 k ms after the
// call's start, so a tone has to sound in the frames of its time and in no
// others (and never in the other line's recording).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "card/card.h"
#include "codec/gsm.h"
#include "recorder/recorder_engine.h"
#include "recorder/recording_file.h"
#include "tests/recorder/recorder_on_sim_box.h"

namespace trv {

namespace {

constexpr double kToleranceMs = 100;
// A tone's edges may fall a frame or two off in its recording: the capture
// stream's periods and the engine's ticks are not in step.
constexpr double kEdgeMs = 2 * kRecordMs;
// The ring detector latches a ring 16 ticks after it began: a missed call
// starts there.
constexpr double kRingLatchSeconds = 0.32;
constexpr int kSampleRate = 8000;

struct ExpectedKey {
  double at_s;  // from the call's start
  char key;
};

struct ExpectedCall {
  int line;
  CallDirection direction;
  double start_s;
  double duration_s;  // 0 for a missed call
  const char* number;
  const char* name;
  std::vector<ExpectedKey> keys;
};

// A tone of the scenario, in the recording of call `call`.
struct ExpectedTone {
  size_t call;  // in the scenario's calls, oldest first
  double hz;
  double from_s;
  double to_s;
};

struct ExpectedView {
  double at_s;
  int line;
  LineActivity activity;
  const char* number;
};

struct RecorderScenario {
  const char* name;
  const char* text;
  double run_s;
  std::vector<ExpectedCall> calls;  // oldest first
  std::vector<ExpectedTone> tones;
  std::vector<ExpectedView> views;
};

const RecorderScenario kScenarios[] = {
    {"InboundCallWithMdmfCallerId",
     R"(
 2.0  0 ring 1.5
 4.0  0 cid mdmf 12151230 5551234 ALICE SMITH
 5.5  0 offhook
 6.0  0 tone 1000 1.0
 7.5  0 dtmf 12
 8.0  0 onhook
 8.5  end
)",
     8.8,
     {{0, CallDirection::kInbound, 5.5, 2.5, "5551234", "ALICE SMITH", {{2.0, '1'}, {2.2, '2'}}}},
     {{0, 1000, 6.0, 7.0}},
     {{3.0, 0, LineActivity::kRinging, ""},
      {5.2, 0, LineActivity::kRinging, "5551234"},
      {6.5, 0, LineActivity::kInCall, "5551234"},
      {8.6, 0, LineActivity::kOnHook, ""}}},

    // A caller ID sent as keys before the first ring (A and C frame it).
    {"InboundCallWithDtmfCallerId",
     R"(
 2.0  1 cid dtmf A5552468C
 4.0  1 ring 1.5
 6.0  1 offhook
 6.5  1 tone 500 1.0
 8.0  1 onhook
 8.5  end
)",
     8.8,
     {{1, CallDirection::kInbound, 6.0, 2.0, "5552468", "", {}}},
     {{0, 500, 6.5, 7.5}},
     {{4.8, 1, LineActivity::kRinging, "5552468"}, {7.0, 1, LineActivity::kInCall, "5552468"}}},

    // The keys of the first seconds are the dialled number; a key after a
    // longer pause is only kept with its time.
    {"OutboundCallWithDialledNumber",
     R"(
 1.0  1 offhook
 1.5  1 dtmf 5550199
 3.5  1 tone 500 1.0
 7.5  1 dtmf #
 8.0  1 onhook
 8.5  end
)",
     8.8,
     {{1,
       CallDirection::kOutbound,
       1.0,
       7.0,
       "5550199",
       "",
       {{0.5, '5'},
        {0.7, '5'},
        {0.9, '5'},
        {1.1, '0'},
        {1.3, '1'},
        {1.5, '9'},
        {1.7, '9'},
        {6.5, '#'}}}},
     {{0, 500, 3.5, 4.5}},
     {{1.3, 1, LineActivity::kInCall, ""},
      {7.2, 1, LineActivity::kInCall, "5550199"},
      {8.6, 1, LineActivity::kOnHook, ""}}},

    // Known to be missed once the ringing has been over for the ringing
    // spell: a little over 8 s after the caller ID.
    {"MissedCall",
     R"(
 2.0  0 ring 1.5
 4.0  0 cid mdmf 12151245 5550111 CAROL
13.5  end
)",
     13.5,
     {{0, CallDirection::kMissed, 2.0 + kRingLatchSeconds, 0, "5550111", "CAROL", {}}},
     {},
     {{3.0, 0, LineActivity::kRinging, ""},
      {6.0, 0, LineActivity::kRinging, "5550111"},
      {13.4, 0, LineActivity::kOnHook, ""}}},

    // Two calls at once, their keys and tones overlapping in time: each
    // line's keys, number and sound go to its own call.
    {"CallsOnBothLinesAtOnce",
     R"(
 1.0  0 offhook
 1.4  1 offhook
 1.5  0 dtmf 123
 1.7  1 dtmf 456
 2.5  0 tone 1000 1.0
 3.0  1 tone 500 1.0
 4.0  0 onhook
 4.5  1 onhook
 5.0  end
)",
     5.2,
     {{0, CallDirection::kOutbound, 1.0, 3.0, "123", "", {{0.5, '1'}, {0.7, '2'}, {0.9, '3'}}},
      {1, CallDirection::kOutbound, 1.4, 3.1, "456", "", {{0.3, '4'}, {0.5, '5'}, {0.7, '6'}}}},
     {{0, 1000, 2.5, 3.5}, {1, 500, 3.0, 4.0}},
     {{3.2, 0, LineActivity::kInCall, "123"}, {3.2, 1, LineActivity::kInCall, "456"}}},

    // The call ends where its line went silent; the ten seconds of silence
    // that make the line unplugged are neither in the call nor in its
    // recording, and the cable plugged back into the line on hook makes no
    // call.
    {"LineUnpluggedInACall",
     R"(
 1.0  1 offhook
 1.5  1 tone 1000 1.0
 3.0  1 unplug
14.0  1 onhook
14.2  1 plug
14.8  end
)",
     15.0,
     {{1, CallDirection::kOutbound, 1.0, 2.0, "", "", {}}},
     {{0, 1000, 1.5, 2.5}},
     {{2.0, 1, LineActivity::kInCall, ""},
      {13.8, 1, LineActivity::kUnplugged, ""},
      {14.9, 1, LineActivity::kOnHook, ""}}},
};

void PrintTo(const RecorderScenario& scenario, std::ostream* out) { *out << scenario.name; }

// How much of the frame's energy is in the frequency `hz` (Goertzel): 1 for a
// pure tone at a multiple of 50 Hz, near 0 for other sounds.
double ToneShare(const int16_t* frame, double hz) {
  const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hz / kSampleRate);
  double previous = 0;
  double before_previous = 0;
  double energy = 0;
  for (size_t i = 0; i < kGsmFrameSamples; ++i) {
    const double sample = frame[i];
    const double next = sample + coefficient * previous - before_previous;
    before_previous = previous;
    previous = next;
    energy += sample * sample;
  }
  if (energy == 0) return 0;
  const double power = previous * previous + before_previous * before_previous -
                       coefficient * previous * before_previous;
  return 2.0 * power / (static_cast<double>(kGsmFrameSamples) * energy);
}

double RootMeanSquare(const int16_t* frame) {
  double energy = 0;
  for (size_t i = 0; i < kGsmFrameSamples; ++i) energy += static_cast<double>(frame[i]) * frame[i];
  return std::sqrt(energy / kGsmFrameSamples);
}

// A frame carries a tone when it is loud and most of it is that tone (the
// scenario's tones are far above the lines' noise floor).
bool CarriesTone(const int16_t* frame, double hz) {
  return RootMeanSquare(frame) > 1000 && ToneShare(frame, hz) > 0.5;
}

double FirstOr0(const std::vector<double>& values) { return values.empty() ? 0 : values.front(); }

// The recording's frames, each record's GSM frame decoded in turn.
std::vector<std::vector<int16_t>> DecodeRecording(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>()};
  GsmState state;
  GsmStateInit(&state);
  std::vector<std::vector<int16_t>> frames;
  for (size_t at = 0; at + kRecordBytes <= bytes.size(); at += kRecordBytes) {
    std::vector<int16_t> pcm(kGsmFrameSamples);
    GsmDecodeFrame(reinterpret_cast<const uint8_t*>(bytes.data() + at), pcm.data(), &state);
    frames.push_back(std::move(pcm));
  }
  return frames;
}

class RecorderScenarioTest : public RecorderOnSimBoxTest,
                             public testing::WithParamInterface<RecorderScenario> {
 protected:
  // Every tone of the scenario, searched in every frame of the recording of
  // call `index` that started at `start_ms` on the scenario's clock.
  void CheckTones(const RecorderScenario& scenario, size_t index, const CallRecord& call,
                  double start_ms) {
    const std::vector<std::vector<int16_t>> frames = DecodeRecording(call.recording);
    std::set<double> frequencies;
    for (const ExpectedTone& tone : scenario.tones) frequencies.insert(tone.hz);
    for (const double hz : frequencies) {
      std::vector<const ExpectedTone*> own;
      for (const ExpectedTone& tone : scenario.tones) {
        if (tone.call == index && tone.hz == hz) own.push_back(&tone);
      }
      int frames_with_tone = 0;
      std::vector<double> missing_at_ms;  // frames that should carry the tone and do not
      std::vector<double> stray_at_ms;    // frames that carry it and should not
      for (size_t k = 0; k < frames.size(); ++k) {
        const double from_ms = start_ms + static_cast<double>(k) * kRecordMs;
        const double to_ms = from_ms + kRecordMs;
        bool surely_on = false;
        bool maybe_on = false;
        for (const ExpectedTone* tone : own) {
          surely_on |=
              from_ms >= tone->from_s * 1000 + kEdgeMs && to_ms <= tone->to_s * 1000 - kEdgeMs;
          maybe_on |=
              to_ms > tone->from_s * 1000 - kEdgeMs && from_ms < tone->to_s * 1000 + kEdgeMs;
        }
        const bool carries = CarriesTone(frames[k].data(), hz);
        frames_with_tone += carries ? 1 : 0;
        if (surely_on && !carries) missing_at_ms.push_back(from_ms);
        if (!maybe_on && carries) stray_at_ms.push_back(from_ms);
      }
      EXPECT_TRUE(missing_at_ms.empty())
          << hz << " Hz missing from " << missing_at_ms.size() << " frames, the first at "
          << FirstOr0(missing_at_ms) << " ms";
      EXPECT_TRUE(stray_at_ms.empty())
          << hz << " Hz in " << stray_at_ms.size() << " frames outside its times, the first at "
          << FirstOr0(stray_at_ms) << " ms";
      // Not a check that could pass on a recording of silence.
      if (!own.empty()) {
        EXPECT_GT(frames_with_tone, 0) << hz << " Hz";
      }
    }
  }
};

TEST_P(RecorderScenarioTest, LogAndRecordingsMatchTheScenario) {
  const RecorderScenario& scenario = GetParam();
  std::map<size_t, LineView> views;  // index in scenario.views
  {
    RecorderEngine engine(*log_, recordings_);
    Play(scenario.text, scenario.run_s, engine, [&](double box_seconds) {
      for (size_t i = 0; i < scenario.views.size(); ++i) {
        if (!views.count(i) && box_seconds >= scenario.views[i].at_s) {
          views[i] = engine.Lines()[scenario.views[i].line];
        }
      }
    });
  }
  const uint32_t lost_buffers = GetLostAudioCount(0);

  const std::vector<CallRecord> calls = CallsOldestFirst();
  ASSERT_EQ(calls.size(), scenario.calls.size()) << Describe(calls);
  std::set<std::string> recordings;
  for (size_t i = 0; i < calls.size(); ++i) {
    const CallRecord& call = calls[i];
    const ExpectedCall& expected = scenario.calls[i];
    SCOPED_TRACE("call " + std::to_string(i));
    EXPECT_EQ(call.line, expected.line);
    EXPECT_EQ(call.direction, expected.direction);
    EXPECT_FALSE(call.open);
    const double start_ms = ScenarioMs(call.start_ms);
    EXPECT_NEAR(start_ms, expected.start_s * 1000, kToleranceMs);
    EXPECT_NEAR(static_cast<double>(call.duration_ms), expected.duration_s * 1000, kToleranceMs);
    EXPECT_EQ(call.number, expected.number);
    EXPECT_EQ(call.name, expected.name);
    ASSERT_EQ(call.keys.size(), expected.keys.size()) << KeysOf(call);
    for (size_t k = 0; k < call.keys.size(); ++k) {
      EXPECT_EQ(call.keys[k].key, expected.keys[k].key) << "key " << k;
      EXPECT_NEAR(static_cast<double>(call.keys[k].at_ms), expected.keys[k].at_s * 1000,
                  kToleranceMs)
          << "key " << k;
    }
    EXPECT_LE(call.lost_ms, static_cast<int64_t>(lost_buffers) * kRecordMs);

    if (expected.direction == CallDirection::kMissed) {
      EXPECT_EQ(call.recording, "");
      continue;
    }
    // A recording of whole records, as long as the call, holding its sound.
    ASSERT_EQ(call.recording, RecordingPath(recordings_, call.id));
    recordings.insert(call.recording);
    const int64_t bytes = static_cast<int64_t>(std::filesystem::file_size(call.recording));
    EXPECT_EQ(bytes, call.recording_bytes);
    EXPECT_EQ(bytes % kRecordBytes, 0);
    EXPECT_NEAR(static_cast<double>(bytes / kRecordBytes * kRecordMs),
                static_cast<double>(call.duration_ms), kToleranceMs);
    CheckTones(scenario, i, call, start_ms);
  }

  // No file but the recordings of the calls.
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(recordings_)) {
    files.insert(entry.path().string());
  }
  EXPECT_EQ(files, recordings);

  for (size_t i = 0; i < scenario.views.size(); ++i) {
    const ExpectedView& expected = scenario.views[i];
    SCOPED_TRACE(std::to_string(expected.at_s) + " s, line " + std::to_string(expected.line));
    ASSERT_TRUE(views.count(i));
    EXPECT_EQ(views[i].activity, expected.activity);
    EXPECT_EQ(views[i].caller_id.number, expected.number);
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, RecorderScenarioTest, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<RecorderScenario>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

}  // namespace trv
