// The virtual box's line audio, checked by the card's own receivers: every
// rendered 20 ms buffer goes through what the capture thread does with it
// (halving, frame energy, line history, DtmfDetect, FskDemodulate, the
// channel queues), then through one real supervision tick that reads the
// scenario's status byte for that moment; the queries read the results.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../support/capture_console.h"
#include "card/card.h"
#include "state/card_context.h"
#include "card/channel_receivers.h"
#include "supervision/status_link.h"
#include "detect/caller_id.h"
#include "detect/dtmf_detector.h"
#include "detect/fsk_demod.h"
#include "platform/device_io.h"
#include "platform/sim/demo_scenario.h"
#include "platform/sim/scenario.h"
#include "platform/sim/scenario_synth.h"
#include "platform/sim/sim_box.h"
#include "platform/sim/synth_noise.h"
#include "platform/sim/synth_oscillator.h"
#include "platform/sim/synth_speech.h"
#include "platform/status_driver_protocol.h"
#include "platform/wav_file.h"
#include "supervision/supervision_tick.h"
#include "tests/support/card_reset.h"

namespace trv {

namespace {

constexpr uint32_t kBufferFrames = 160;  // 20 ms: one capture buffer, one tick
constexpr uint32_t kTicksPerSecond = 50;
constexpr uint16_t kKeyEnergyGate = 250;
constexpr uint16_t kHighestRingThreshold = 2000;

Scenario Parse(const std::string& text, const std::string& source = "test.scn") {
  Scenario scenario;
  std::string error;
  EXPECT_TRUE(ParseScenario(text, source, &scenario, &error)) << error;
  return scenario;
}

std::vector<int16_t> Render(const Scenario& scenario, uint64_t frames) {
  ScenarioSynth synth;
  std::string error;
  EXPECT_TRUE(synth.Load(scenario, &error)) << error;
  std::vector<int16_t> stereo(2 * frames);
  synth.Render(stereo.data(), static_cast<uint32_t>(frames));
  return stereo;
}

// Sample `frame` of `line` in the box's layout (line 1 first).
int16_t LineSample(const std::vector<int16_t>& stereo, uint64_t frame, uint32_t line) {
  return stereo[2 * frame + (line == 0 ? 1 : 0)];
}

// The capture thread's energy of one line of a buffer: the samples halved,
// sum of magnitudes shifted right by 8.
uint16_t HalvedEnergy(const int16_t* stereo, uint32_t line) {
  uint32_t sum = 0;
  for (uint32_t k = 0; k < kBufferFrames; ++k) {
    sum += static_cast<uint32_t>(std::abs(stereo[2 * k + (line == 0 ? 1 : 0)] >> 1));
  }
  return static_cast<uint16_t>(std::min<uint32_t>(sum >> 8, 0xFFFF));
}

// The capture thread's work on one line of one buffer.
void CaptureLine(uint32_t line, const int16_t* stereo) {
  ChannelState& ch = Card.Channel[line];
  int16_t frame[kBufferFrames];
  for (uint32_t k = 0; k < kBufferFrames; ++k) {
    frame[k] = static_cast<int16_t>(stereo[2 * k + (line == 0 ? 1 : 0)] >> 1);
  }
  const uint16_t energy = HalvedEnergy(stereo, line);
  ch.VoiceActiveValue.store(energy);
  ch.LineHistory.store((ch.LineHistory.load() << 1) |
                       (energy > ch.LineEnergyThreshold.load() ? 1u : 0u));
  const uint8_t key = DtmfDetect(static_cast<int16_t>(line), frame, kBufferFrames);
  if (key != kNoDtmfKey && energy > kKeyEnergyGate) {
    ch.DtmfCidTimer.store(1);
    const uint16_t count = ch.DtmfCount.load();
    if (count < kQueueCapacity) {
      ch.DtmfDigits[count].store(key);
      ch.DtmfCount.store(static_cast<uint16_t>(count + 1));
    }
  }
  uint8_t bytes[16];
  const uint8_t received = FskDemodulate(static_cast<int16_t>(line), frame, kBufferFrames, bytes);
  for (uint8_t i = 0; i < received; ++i) {
    const uint16_t count = ch.CidCount.load();
    if (count >= kQueueCapacity) break;
    ch.CidBytes[count].store(bytes[i]);
    ch.CidCount.store(static_cast<uint16_t>(count + 1));
  }
}

// The status driver with the box in its list, answering the status byte the
// test holds.
class StatusDriver final : public DeviceIoService {
 public:
  uint8_t status = 0;

  DeviceHandle Open(const char*) override { return 5; }
  bool Request(DeviceHandle, uint32_t code, const void*, uint32_t, void* out, uint32_t out_size,
               uint32_t* returned) override {
    auto* bytes = static_cast<uint8_t*>(out);
    std::fill_n(bytes, out_size, 0);
    if (code == kDeviceListRequest) {
      bytes[0] = 1;  // one box, id 1
      bytes[4] = 1;
    } else {
      bytes[0] = status;
    }
    *returned = out_size;
    return true;
  }
  void Close(DeviceHandle) override {}
};

struct CallerId {
  std::string time, number, name;
  bool operator==(const CallerId&) const = default;
};

std::ostream& operator<<(std::ostream& out, const CallerId& id) {
  return out << "{" << id.time << "/" << id.number << "/" << id.name << "}";
}

bool ReadCallerId(uint32_t line, CallerId* id) {
  char time[kCidTimeSize], number[kCidNoSize], name[kCidNameSize];
  if (GetCallerId(line, time, number, name) != 1) return false;
  *id = {time, number, name};
  return true;
}

class ScenarioSynthTest : public ::testing::Test {
 protected:
  CardReset card_reset_;
  // Tests call it again to start each case of a table afresh.
  void SetUp() override {
    ResetCardContext();
    for (uint32_t line = 0; line < kChannelCount; ++line) {
      FskDemodReset(static_cast<int16_t>(line));
      DtmfDetectorReset(&Card.Channel[line].DtmfDetector);
      Card.Channel[line].LineEnergyThreshold.store(2);  // as card start sets it
    }
    SetDeviceIoService(&driver_);
  }
  void TearDown() override {
    CloseStatusDevice();
    SetDeviceIoService(nullptr);
  }

  // Plays `ticks` buffers of the scenario into the card, calling `after_tick`
  // with the tick's number (from 0) after each buffer's tick.
  void RunCard(const Scenario& scenario, uint32_t ticks,
               const std::function<void(uint32_t)>& after_tick) {
    ScenarioSynth synth;
    std::string error;
    ASSERT_TRUE(synth.Load(scenario, &error)) << error;
    int16_t buffer[2 * kBufferFrames];
    for (uint32_t tick = 0; tick < ticks; ++tick) {
      synth.Render(buffer, kBufferFrames);
      CaptureLine(0, buffer);
      CaptureLine(1, buffer);
      driver_.status = StatusByteAt(scenario, static_cast<double>(tick) / kTicksPerSecond);
      SupervisionTick();
      after_tick(tick);
    }
  }

  StatusDriver driver_;
  CaptureConsole console_;
};

TEST_F(ScenarioSynthTest, KeysOfADtmfEventAreQueuedInOrderWhileTheySound) {
  struct Case {
    const char* text;
    uint32_t line;
    const char* keys;
    double start;
    uint32_t on_ms, off_ms;
  } cases[] = {
      {"0 0 offhook\n0.3 0 dtmf 123456789*0#ABCD\n", 0, "123456789*0#ABCD", 0.3, 100, 100},
      {"0.25 1 dtmf 0#*9D 70 50\n", 1, "0#*9D", 0.25, 70, 50},  // on hook
  };
  const std::string codes = "0123456789ABCD*#";
  for (const Case& c : cases) {
    SetUp();
    const Scenario scenario = Parse(c.text);
    std::vector<std::pair<uint32_t, uint8_t>> queued;  // tick, code
    RunCard(scenario, 4 * kTicksPerSecond, [&](uint32_t tick) {
      const ChannelState& ch = Card.Channel[c.line];
      while (queued.size() < ch.DtmfCount.load()) {
        queued.push_back({tick, ch.DtmfDigits[queued.size()].load()});
      }
    });
    ASSERT_EQ(queued.size(), std::string(c.keys).size()) << c.text;
    for (size_t i = 0; i < queued.size(); ++i) {
      EXPECT_EQ(codes[queued[i].second], c.keys[i]) << c.text << " key " << i;
      // Found within the key's tone, or in the buffer right after it.
      const double key_start = c.start + i * (c.on_ms + c.off_ms) / 1000.0;
      const double found = (queued[i].first + 1.0) / kTicksPerSecond;
      EXPECT_GT(found, key_start) << c.text << " key " << i;
      EXPECT_LE(found, key_start + c.on_ms / 1000.0 + 0.02) << c.text << " key " << i;
    }
    EXPECT_EQ(Card.Channel[1 - c.line].DtmfCount.load(), 0) << c.text;
  }
}

TEST_F(ScenarioSynthTest, CallerIdOfEveryKindIsRead) {
  struct Case {
    const char* text;
    uint32_t line;
    CallerId expected;
  } cases[] = {
      {"0.5 0 cid mdmf 03151230 5551234 VIRTUAL BOX\n", 0, {"03151230", "5551234", "VIRTUAL BOX"}},
      {"0.5 1 cid mdmf 12312359 4155550100\n", 1, {"12312359", "4155550100", ""}},
      {"0.5 1 cid sdmf 07041200 01234567890\n", 1, {"07041200", "01234567890", ""}},
      {"0.5 0 cid dtmf A5551234C\n", 0, {"", "5551234", ""}},
  };
  for (const Case& c : cases) {
    SetUp();
    std::vector<CallerId> read;
    // Polled once a second, as the console's caller-ID test does.
    RunCard(Parse(c.text), 4 * kTicksPerSecond, [&](uint32_t tick) {
      CallerId id;
      if (tick % kTicksPerSecond == kTicksPerSecond - 1 && ReadCallerId(c.line, &id)) {
        read.push_back(id);
      }
    });
    EXPECT_EQ(read, std::vector<CallerId>{c.expected}) << c.text;
    // An FSK burst is neither a key nor a ring to the card.
    EXPECT_EQ(Card.Channel[c.line].DtmfCount.load(), 0) << c.text;
    EXPECT_EQ(GetRingState(c.line), 0) << c.text;
    CallerId other;
    EXPECT_FALSE(ReadCallerId(1 - c.line, &other)) << c.text;
  }
}

TEST_F(ScenarioSynthTest, RingLatchesAtTheHighestThresholdOnItsSixteenthLoudTick) {
  // Sampling starts 80 ticks after the first tick finds the line on hook;
  // the latch comes with the 16th sampled tick above the threshold.
  struct Case {
    const char* text;
    uint32_t line;
    uint32_t first_loud_tick, last_loud_tick, latch_tick;
  } cases[] = {
      {"2 0 ring 1\n", 0, 100, 149, 115},
      {"1 1 ring 2\n", 1, 50, 149, 95},
  };
  for (const Case& c : cases) {
    SetUp();
    Card.RingThreshold.store(kHighestRingThreshold);
    uint32_t latched_at = 0;
    bool latched = false;
    RunCard(Parse(c.text), 6 * kTicksPerSecond, [&](uint32_t tick) {
      const uint16_t energy = Card.Channel[c.line].VoiceActiveValue.load();
      if (tick >= c.first_loud_tick && tick <= c.last_loud_tick) {
        EXPECT_GT(energy, kHighestRingThreshold * 2) << c.text << " tick " << tick;
      } else {
        EXPECT_LT(energy, 20) << c.text << " tick " << tick;
      }
      EXPECT_LT(Card.Channel[1 - c.line].VoiceActiveValue.load(), 20) << c.text;
      if (!latched && Card.Channel[c.line].RingFlag.load() == 1) {
        latched = true;
        latched_at = tick;
      }
    });
    EXPECT_TRUE(latched) << c.text;
    EXPECT_EQ(latched_at, c.latch_tick) << c.text;
    EXPECT_EQ(GetRingState(1 - c.line), 0) << c.text;
  }
}

TEST_F(ScenarioSynthTest, UnpluggedLineIsSilentAndPluggedLinesShowTheirFloor) {
  // An unplugged line reads as off hook, as a cut line does.
  const Scenario scenario = Parse("1 1 offhook\n1 1 unplug\n2 1 plug\n3 end\n");
  RunCard(scenario, 3 * kTicksPerSecond, [&](uint32_t tick) {
    const uint16_t energy0 = Card.Channel[0].VoiceActiveValue.load();
    const uint16_t energy1 = Card.Channel[1].VoiceActiveValue.load();
    EXPECT_GE(energy0, 3) << tick;
    EXPECT_LE(energy0, 10) << tick;
    EXPECT_EQ(DetectLine(0), 1) << tick;
    const bool unplugged = tick >= 50 && tick < 100;
    if (unplugged) {
      EXPECT_EQ(energy1, 0) << tick;
    } else {
      EXPECT_GE(energy1, 3) << tick;
    }
    // Eight silent buffers empty the line history's window.
    EXPECT_EQ(DetectLine(1), tick >= 57 && tick < 100 ? 0 : 1) << tick;
  });
  // Digital silence means every sample 0, not merely a quiet frame.
  const std::vector<int16_t> stereo = Render(scenario, 3 * kSynthRate);
  for (uint64_t f = kSynthRate; f < 2 * kSynthRate; ++f) ASSERT_EQ(LineSample(stereo, f, 1), 0) << f;
  int16_t floor_peak = 0;
  for (uint64_t f = 0; f < 3 * kSynthRate; ++f) {
    floor_peak = std::max<int16_t>(floor_peak, static_cast<int16_t>(std::abs(LineSample(stereo, f, 0))));
  }
  EXPECT_LE(floor_peak, kNoiseFloorPeak);
}

// Without line voltage the hook detector reads off hook, so the line test
// finds an unplugged line OPEN whether its phone is on or off hook; plugged
// again it reads EXIST.
TEST_F(ScenarioSynthTest, UnpluggedLineReadsOpenOnHookAndOffHook) {
  for (const char* hook : {"onhook", "offhook"}) {
    const Scenario scenario = Parse(std::string("0.5 1 ") + hook + "\n1 1 unplug\n2 1 plug\n3 end\n");
    RunCard(scenario, 3 * kTicksPerSecond, [&](uint32_t tick) {
      // Eight silent buffers empty the line history's window.
      const bool open = tick >= 57 && tick < 100;
      EXPECT_EQ(DetectLine(1), open ? 0 : 1) << hook << " tick " << tick;
      if (tick >= 60 && tick < 100) {
        EXPECT_EQ(GetHookState(1), 0) << hook << " tick " << tick;  // 0: off hook
      }
    });
  }
}

TEST_F(ScenarioSynthTest, SpeechIsVoicedAndPitchVaryingWithoutKeysOrCallerId) {
  const Scenario scenario = Parse("0 0 offhook\n0 1 offhook\n0 0 speech 20\n20 end\n");
  uint32_t loud = 0, quiet = 0;
  RunCard(scenario, 20 * kTicksPerSecond, [&](uint32_t) {
    const uint16_t energy = Card.Channel[0].VoiceActiveValue.load();
    if (energy > 300) ++loud;
    if (energy < 30) ++quiet;
    EXPECT_EQ(DetectLine(0), 1);
  });
  EXPECT_EQ(Card.Channel[0].DtmfCount.load(), 0);
  EXPECT_EQ(Card.Channel[0].CidCount.load(), 0);
  // Syllables and pauses: both loud and quiet stretches.
  EXPECT_GT(loud, 200u);
  EXPECT_GT(quiet, 50u);

  // The pitch of loud frames, from the autocorrelation peak at lags of
  // 2.5 to 12.5 ms, stays within a voice's range and moves.
  const std::vector<int16_t> stereo = Render(scenario, 20 * kSynthRate);
  int16_t peak = 0;
  for (uint64_t f = 0; f < 20 * kSynthRate; ++f) {
    peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(LineSample(stereo, f, 0))));
  }
  EXPECT_LE(peak, kSpeechLimit + kNoiseFloorPeak);
  EXPECT_GT(peak, 8000);
  std::vector<uint32_t> lags;
  constexpr uint32_t kWindow = 320;
  for (uint64_t start = 0; start + 2 * kWindow < 20 * kSynthRate; start += kWindow) {
    double power = 0;
    for (uint32_t k = 0; k < kWindow; ++k) power += std::abs(LineSample(stereo, start + k, 0));
    if (power / kWindow < 1500) continue;
    double best = 0;
    uint32_t best_lag = 0;
    for (uint32_t lag = 20; lag <= 100; ++lag) {
      double sum = 0;
      for (uint32_t k = 0; k < kWindow; ++k) {
        sum += static_cast<double>(LineSample(stereo, start + k, 0)) *
               LineSample(stereo, start + k + lag, 0);
      }
      if (sum > best) {
        best = sum;
        best_lag = lag;
      }
    }
    lags.push_back(best_lag);
  }
  ASSERT_GT(lags.size(), 20u);
  std::sort(lags.begin(), lags.end());
  const uint32_t low = lags[lags.size() / 10], high = lags[lags.size() * 9 / 10];
  EXPECT_GE(low, 25u);    // at most 320 Hz
  EXPECT_LE(high, 90u);   // at least 89 Hz
  EXPECT_GE(high - low, 6u);
}

TEST(ScenarioSynth, OverlappingEventsAddAndSaturate) {
  // Each render holds the same noise floor once; the mix holds both tones
  // over it, cut to 16 bits where they add up beyond.
  const std::vector<int16_t> noise = Render(Parse("1 end\n"), kSynthRate);
  const std::vector<int16_t> a = Render(Parse("0.25 0 tone 440 0.5 20000\n1 end\n"), kSynthRate);
  const std::vector<int16_t> b = Render(Parse("0 0 tone 450 0.5 20000\n1 end\n"), kSynthRate);
  const std::vector<int16_t> both =
      Render(Parse("0 0 tone 450 0.5 20000\n0.25 0 tone 440 0.5 20000\n1 end\n"), kSynthRate);
  int saturated = 0;
  for (uint64_t f = 0; f < kSynthRate; ++f) {
    const int32_t sum = LineSample(a, f, 0) + LineSample(b, f, 0) - LineSample(noise, f, 0);
    const int32_t expected = std::clamp(sum, -32768, 32767);
    ASSERT_EQ(LineSample(both, f, 0), expected) << f;
    if (expected != sum) ++saturated;
    ASSERT_EQ(LineSample(both, f, 1), LineSample(noise, f, 1)) << f;
  }
  EXPECT_GT(saturated, 100);
}

TEST(ScenarioSynth, ManyFullScaleTonesAtOnceSaturate) {
  // 2000 Hz from phase 0: the second sample of each tone is its positive
  // peak, the fourth its negative one. Enough of them overflow 32 bits.
  for (const int tones : {2, 40, 70000}) {
    std::string text;
    for (int i = 0; i < tones; ++i) text += "0 0 tone 2000 0.01 32767\n";
    const std::vector<int16_t> stereo = Render(Parse(text + "0.01 end\n"), 8);
    EXPECT_EQ(LineSample(stereo, 1, 0), 32767) << tones;
    EXPECT_EQ(LineSample(stereo, 3, 0), -32768) << tones;
    EXPECT_EQ(LineSample(stereo, 5, 0), 32767) << tones;
    EXPECT_LE(std::abs(LineSample(stereo, 1, 1)), kNoiseFloorPeak) << tones;
  }
}

TEST(ScenarioSynth, LoopRepeatsEveryPassAndBlocksDoNotMatter) {
  const Scenario scenario = Parse(
      "0.1 0 dtmf 5\n0.2 1 cid sdmf 01020304 123\n0.4 1 ring 0.3\n0.5 0 speech 0.6\n1 loop\n");
  const std::vector<int16_t> whole = Render(scenario, 3 * kSynthRate + 100);
  // The same frames rendered in uneven pieces.
  ScenarioSynth synth;
  std::string error;
  ASSERT_TRUE(synth.Load(scenario, &error)) << error;
  EXPECT_EQ(synth.LengthFrames(), kSynthRate);
  std::vector<int16_t> pieces(whole.size());
  const uint32_t sizes[] = {1, 7, 159, 160, 161, 1000, 3999, 2};
  uint64_t done = 0;
  for (size_t i = 0; done < whole.size() / 2; ++i) {
    const uint32_t n = static_cast<uint32_t>(
        std::min<uint64_t>(sizes[i % std::size(sizes)], whole.size() / 2 - done));
    synth.Render(pieces.data() + 2 * done, n);
    done += n;
  }
  EXPECT_EQ(pieces, whole);
  EXPECT_EQ(synth.Position(), 100u);
  // Every pass the same, noise included.
  for (uint64_t f = kSynthRate; f < 3 * kSynthRate + 100; ++f) {
    ASSERT_EQ(whole[2 * f], whole[2 * (f % kSynthRate)]) << f;
    ASSERT_EQ(whole[2 * f + 1], whole[2 * (f % kSynthRate) + 1]) << f;
  }
  // Rewind starts over.
  synth.Rewind();
  std::vector<int16_t> again(2 * 500);
  synth.Render(again.data(), 500);
  EXPECT_TRUE(std::equal(again.begin(), again.end(), whole.begin()));
}

TEST(ScenarioSynth, EndCutsSignalsAndKeepsThePlugStates) {
  const Scenario scenario = Parse("0 0 tone 440 5\n0.5 1 offhook\n0.5 1 unplug\n1 end\n");
  const std::vector<int16_t> stereo = Render(scenario, 3 * kSynthRate);
  int16_t before = 0, after = 0;
  for (uint64_t f = 0; f < 3 * kSynthRate; ++f) {
    int16_t& peak = f < kSynthRate ? before : after;
    peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(LineSample(stereo, f, 0))));
    if (f >= kSynthRate / 2) {
      ASSERT_EQ(LineSample(stereo, f, 1), 0) << f;
    }
  }
  EXPECT_GT(before, 7900);
  EXPECT_LE(after, kNoiseFloorPeak);
  EXPECT_GT(after, 0);

  struct Length {
    const char* text;
    uint64_t frames;
  } lengths[] = {
      {"0 0 offhook\n2.5 end\n", 20000},
      {"0.5 0 dtmf 12\n", 4000 + 2 * 1600 + 8000},
      {"1 0 cid sdmf 01020304 5\n", 8000 + 4000 + 8000},  // 480 + 12 * 10 bits
      {"0 0 ring 1\n3 1 onhook\n", 3 * 8000 + 8000},
  };
  for (const Length& l : lengths) {
    ScenarioSynth synth;
    std::string error;
    ASSERT_TRUE(synth.Load(Parse(l.text), &error)) << error;
    EXPECT_EQ(synth.LengthFrames(), l.frames) << l.text;
  }
}

class ScenarioSynthWavTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder per test process: ctest runs tests side by side.
    folder_ = testing::TempDir() + "synth_wav_" + std::to_string(getpid()) + "/";
    std::system(("mkdir -p '" + folder_ + "'").c_str());
    for (int i = 0; i < 300; ++i) clip_.push_back(static_cast<int16_t>(100 * i - 15000));
    std::string error;
    ASSERT_TRUE(WriteWavFile(folder_ + "clip.wav", 1, clip_.data(), clip_.size(), &error)) << error;
    const int16_t stereo[4] = {1, 2, 3, 4};
    ASSERT_TRUE(WriteWavFile(folder_ + "stereo.wav", 2, stereo, 2, &error)) << error;
    // A mono WAV one second longer than an hour, holey so it costs no disk.
    ASSERT_TRUE(WriteWavFile(folder_ + "long.wav", 1, stereo, 0, &error)) << error;
    const uint32_t long_bytes = 3601 * kSynthRate * 2;
    std::fstream header(folder_ + "long.wav", std::ios::in | std::ios::out | std::ios::binary);
    for (uint32_t at : {4u, 40u}) {
      const uint32_t size = at == 4 ? long_bytes + 36 : long_bytes;
      const char bytes[4] = {static_cast<char>(size), static_cast<char>(size >> 8),
                             static_cast<char>(size >> 16), static_cast<char>(size >> 24)};
      header.seekp(at);
      header.write(bytes, 4);
    }
    header.close();
    ASSERT_EQ(truncate((folder_ + "long.wav").c_str(), 44 + long_bytes), 0);
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

  std::string folder_;
  std::vector<int16_t> clip_;
};

TEST_F(ScenarioSynthWavTest, FilePlaysFromTheScenarioFolderRepeatedForItsSeconds) {
  const std::string source = folder_ + "play.scn";
  const Scenario scenario =
      Parse("0.5 0 wav clip.wav 0.1\n0.7 1 wav " + folder_ + "clip.wav\n1 end\n", source);
  const std::vector<int16_t> stereo = Render(scenario, kSynthRate);
  const std::vector<int16_t> noise = Render(Parse("1 end\n"), kSynthRate);
  for (uint64_t f = 0; f < kSynthRate; ++f) {
    const int32_t line0 = LineSample(stereo, f, 0) - LineSample(noise, f, 0);
    const int32_t line1 = LineSample(stereo, f, 1) - LineSample(noise, f, 1);
    const bool in0 = f >= 4000 && f < 4800;  // 0.1 s: the clip two and a half times
    const bool in1 = f >= 5600 && f < 5900;  // once through
    ASSERT_EQ(line0, in0 ? clip_[(f - 4000) % clip_.size()] : 0) << f;
    ASSERT_EQ(line1, in1 ? clip_[f - 5600] : 0) << f;
  }
}

TEST_F(ScenarioSynthWavTest, UnusableFileIsNamedWithTheScenarioLine) {
  struct Case {
    const char* file;
    const char* problem;
  } cases[] = {{"missing.wav", "cannot open"},
               {"stereo.wav", "stereo"},
               {"long.wav", "3601 s of audio; a scenario's WAV holds at most 3600 s"},
               {".", "not a regular file but a folder"}};
  for (const Case& c : cases) {
    const std::string source = folder_ + "bad.scn";
    const Scenario scenario = Parse(std::string("0 0 offhook\n0.5 0 wav ") + c.file + "\n", source);
    ScenarioSynth synth;
    std::string error;
    EXPECT_FALSE(synth.Load(scenario, &error));
    const std::string prefix = source + ":2: wav \"" + folder_ + c.file + "\": ";
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
    EXPECT_NE(error.find(c.problem, prefix.size()), std::string::npos) << error;
  }
}

TEST_F(ScenarioSynthTest, DemoShowsEveryTestOnEachPass) {
  Scenario demo;
  std::string error;
  ASSERT_TRUE(ParseScenario(DemoScenarioText(), kDemoScenarioName, &demo, &error)) << error;
  ASSERT_EQ(demo.ending, ScenarioEnding::kLoop);
  const uint32_t pass_ticks = static_cast<uint32_t>(demo.ending_seconds * kTicksPerSecond);
  ASSERT_LE(pass_ticks, 30 * kTicksPerSecond);

  struct Seen {
    std::vector<double> rings[2];  // when each burst was first seen
    double last_ring[2] = {-1, -1};
    std::vector<CallerId> caller_ids[2];
    std::string keys0;
    uint16_t loudest[2] = {};
    double open_from = -1, open_to = -1;
  } seen[2];
  RunCard(demo, 2 * pass_ticks, [&](uint32_t tick) {
    Seen& s = seen[tick / pass_ticks];
    const double t = static_cast<double>(tick % pass_ticks) / kTicksPerSecond;
    for (uint32_t line = 0; line < 2; ++line) {
      if (GetRingState(line) == 1) {
        if (s.last_ring[line] < 0 || t - s.last_ring[line] > 0.5) s.rings[line].push_back(t);
        s.last_ring[line] = t;
      }
      // Off hook the keys of the call would read as a DTMF caller ID.
      CallerId id;
      if (tick % kTicksPerSecond == 0 && GetHookState(line) == 1 && ReadCallerId(line, &id)) {
        s.caller_ids[line].push_back(id);
      }
      s.loudest[line] = std::max(s.loudest[line], Card.Channel[line].VoiceActiveValue.load());
    }
    const int digit = GetDtmfDigit(0);
    if (digit != 0xFF) s.keys0 += "0123456789ABCD*#"[digit];
    if (DetectLine(1) == 0) {
      if (s.open_from < 0) s.open_from = t;
      s.open_to = t;
    }
  });
  for (const Seen& s : seen) {
    ASSERT_EQ(s.rings[0].size(), 2u);
    EXPECT_NEAR(s.rings[0][0], 2.3, 0.05);
    EXPECT_NEAR(s.rings[0][1], 5.8, 0.05);
    ASSERT_EQ(s.rings[1].size(), 1u);
    EXPECT_NEAR(s.rings[1][0], 11.8, 0.05);
    EXPECT_EQ(s.caller_ids[0], (std::vector<CallerId>{{"03151230", "5551234", "VIRTUAL BOX"}}));
    EXPECT_EQ(s.caller_ids[1], (std::vector<CallerId>{{"", "5551234", ""}}));
    EXPECT_EQ(s.keys0, "123#");
    EXPECT_GT(s.loudest[0], 4000);  // the rings
    EXPECT_GT(s.loudest[1], 4000);
    EXPECT_NEAR(s.open_from, 20.16, 0.03);
    EXPECT_NEAR(s.open_to, 25.98, 0.03);
  }
}

class SimBoxAudio : public ScenarioSynthWavTest {
 protected:
  void TearDown() override {
    unsetenv("TRV_SIM_SCENARIO");
    RestartSimBox();
    ScenarioSynthWavTest::TearDown();
  }
  CaptureConsole console_;
};

TEST_F(SimBoxAudio, CaptureStreamPlaysTheScenarioFromTimeZero) {
  const std::string path = folder_ + "box.scn";
  std::ofstream(path) << "0.01 0 wav clip.wav\n0.02 1 dtmf 5\n0.5 0 offhook\n";
  setenv("TRV_SIM_SCENARIO", path.c_str(), 1);
  RestartSimBox();
  ASSERT_TRUE(SimBoxPresent()) << SimBoxError();
  const std::vector<int16_t> expected = Render(Parse(
      "0.01 0 wav clip.wav\n0.02 1 dtmf 5\n0.5 0 offhook\n", path), 1000);

  std::vector<int16_t> stream(2 * 1000);
  SimBoxRender(stream.data(), 300);
  SimBoxRender(stream.data() + 600, 700);
  EXPECT_EQ(stream, expected);
  // A new capture stream starts the scenario again.
  SimBoxCaptureStarts();
  SimBoxRender(stream.data(), 1000);
  EXPECT_EQ(stream, expected);
}

// The box's time runs from its start, then from the stream's first frames
// on, as the hook states do.
TEST_F(SimBoxAudio, ClockRunsFromTheStartThenFromTheFirstFrames) {
  const std::string path = folder_ + "box.scn";
  std::ofstream(path) << "1 0 offhook\n";
  setenv("TRV_SIM_SCENARIO", path.c_str(), 1);
  RestartSimBox();
  ASSERT_TRUE(SimBoxPresent()) << SimBoxError();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const double before_the_stream = SimBoxSeconds();
  EXPECT_GE(before_the_stream, 0.03);
  std::vector<int16_t> stream(2 * 160);
  SimBoxRender(stream.data(), 160);
  const double after_the_first_frames = SimBoxSeconds();
  EXPECT_GE(after_the_first_frames, 0.0);
  EXPECT_LT(after_the_first_frames, before_the_stream);
}

TEST_F(SimBoxAudio, UnreadableWavKeepsTheBoxUnpluggedAndSilent) {
  const std::string path = folder_ + "box.scn";
  std::ofstream(path) << "# a call\n0 0 offhook\n1 0 wav stereo.wav\n";
  setenv("TRV_SIM_SCENARIO", path.c_str(), 1);
  RestartSimBox();
  EXPECT_FALSE(SimBoxPresent());
  const std::string error = SimBoxError();
  EXPECT_EQ(error.rfind(path + ":3: wav \"" + folder_ + "stereo.wav\": stereo", 0), 0u) << error;
  EXPECT_EQ(console_.Output(), "\n" + error + "\n");
  std::vector<int16_t> stream(2 * 160, 7);
  SimBoxRender(stream.data(), 160);
  EXPECT_EQ(stream, std::vector<int16_t>(2 * 160, 0));
}

}  // namespace

}  // namespace trv
