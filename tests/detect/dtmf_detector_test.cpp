// The DTMF detector on signals at its own input (already halved), fed in
// calls of 160 samples as the capture thread feeds it.
#include "detect/dtmf_detector.h"

#include <cstring>
#include <string>
#include <vector>

#include "state/card_context.h"
#include "card/channel_receivers.h"
#include "detect_fixture.h"
#include "test_signals.h"

namespace trv {

namespace {

struct Report {
  size_t call;
  uint8_t key;
};

// Every key reported, with the number of the 160-sample call that reported it.
std::vector<Report> Detect(uint32_t channel, const Samples& input) {
  std::vector<Report> reports;
  for (size_t start = 0, call = 0; start < input.size(); start += 160, ++call) {
    int16_t frame[160] = {};
    std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(start),
                std::min<size_t>(160, input.size() - start), frame);
    const uint8_t key = DtmfDetect(static_cast<int16_t>(channel), frame, 160);
    if (key != kNoDtmfKey) reports.push_back({call, key});
  }
  return reports;
}

std::vector<uint8_t> KeysOf(const std::vector<Report>& reports) {
  std::vector<uint8_t> keys;
  for (const Report& r : reports) keys.push_back(r.key);
  return keys;
}

Samples Key(int code, double peak, int samples) {
  const KeyTones t = TonesOfKey(code);
  return DualTone(t.row, peak, t.column, peak, samples);
}

class DtmfDetectorTest : public DetectTest {};

// 100 ms (800 samples) of each key after 40 ms of silence: the tone fills at
// least four whole 160-sample blocks, so two passing blocks confirm it.
TEST_F(DtmfDetectorTest, EachDualToneGivesItsCodeOnce) {
  const struct {
    double row, column;
    uint8_t code;
  } kCases[] = {
      {941, 1336, 0},  {697, 1209, 1},  {697, 1336, 2},  {697, 1477, 3},
      {770, 1209, 4},  {770, 1336, 5},  {770, 1477, 6},  {852, 1209, 7},
      {852, 1336, 8},  {852, 1477, 9},  {697, 1633, 10}, {770, 1633, 11},
      {852, 1633, 12}, {941, 1633, 13}, {941, 1209, 14}, {941, 1477, 15},
  };
  for (const auto& c : kCases) {
    SetUp();
    Samples input = Silence(320);
    Append(input, DualTone(c.row, 3000, c.column, 3000, 800));
    Append(input, Silence(800));
    EXPECT_EQ(std::vector<uint8_t>{c.code}, KeysOf(Detect(0, input)))
        << c.row << " + " << c.column << " Hz";
  }
}

TEST_F(DtmfDetectorTest, ReportsInTheCallThatEvaluatesTheSecondPassingBlock) {
  // Block k is filtered over samples 161k..161k+159 and evaluated on sample
  // 161k+160. A tone from sample 0 fills blocks 0 and 1; block 1 is evaluated
  // on sample 321, which lies in call 2. On hook, so that the first block
  // passes although the level ring starts empty: its first samples enter the
  // filters unscaled, and the step spreads energy into every filter, which
  // the off-hook purity test rejects (off hook the report comes a block later).
  SetOnHook(0, true);
  std::vector<Report> reports = Detect(0, Key(5, 3000, 640));
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(2u, reports[0].call);
  EXPECT_EQ(5, reports[0].key);

  SetUp();
  reports = Detect(0, Key(5, 3000, 640));
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(3u, reports[0].call);  // block 2, evaluated on sample 482
}

TEST_F(DtmfDetectorTest, ToneWithinOneBlockIsNeverReported) {
  // 160 samples from sample 0 fill block 0 only; block 1 is silent.
  Samples input = Key(5, 3000, 160);
  Append(input, Silence(1600));
  EXPECT_TRUE(Detect(0, input).empty());
}

TEST_F(DtmfDetectorTest, HeldKeyIsReportedOnceAndAgainOnlyAfterAQuietBlock) {
  Samples held = Key(8, 3000, 8000);  // one second
  EXPECT_EQ(std::vector<uint8_t>{8}, KeysOf(Detect(0, held)));

  // Released for 60 ms (at least two quiet blocks), then pressed again.
  Samples again = Silence(480);
  Append(again, Key(8, 3000, 800));
  EXPECT_EQ(std::vector<uint8_t>{8}, KeysOf(Detect(0, again)));
}

TEST_F(DtmfDetectorTest, SecondKeyWithoutAQuietBlockBetweenIsNotReported) {
  Samples input = Key(1, 3000, 800);
  Append(input, Key(2, 3000, 800));
  EXPECT_EQ(std::vector<uint8_t>{1}, KeysOf(Detect(0, input)));
}

// Block-aligned signals: block k is samples 161k..161k+160 (the last one only
// enters the level ring). Off hook, a lone row tone passes the level test but
// fails the twist test; each signal starts with one such block, which takes
// the start of the level ring and leaves no candidate.
Samples Blocks(const std::vector<Samples>& blocks) {
  Samples out;
  for (const Samples& b : blocks) Append(out, b);
  return out;
}

Samples RowOnly() { return DualTone(770, 3000, 1336, 0, 161); }

TEST_F(DtmfDetectorTest, LoneRowToneBlocksPassTheLevelTestButNoCandidate) {
  Detect(0, Blocks({RowOnly(), RowOnly()}));
  const DtmfDetectorState& d = Card.Channel[0].DtmfDetector;
  EXPECT_GT(d.energy[1] + d.energy[5], 1500);
  EXPECT_EQ(16, d.lastCode);
  EXPECT_EQ(1, d.armed);
}

TEST_F(DtmfDetectorTest, FailingBlockBetweenTwoPassingBlocksKeepsTheCandidate) {
  const Samples input =
      Blocks({RowOnly(), Key(5, 3000, 161), RowOnly(), Key(5, 3000, 161), Silence(161 * 3)});
  EXPECT_EQ(std::vector<uint8_t>{5}, KeysOf(Detect(0, input)));
}

TEST_F(DtmfDetectorTest, PassingBlockWithAnotherKeyRestartsConfirmation) {
  const Samples replaced = Blocks(
      {RowOnly(), Key(5, 3000, 161), Key(9, 3000, 161), Key(5, 3000, 161), Silence(161 * 3)});
  EXPECT_TRUE(Detect(0, replaced).empty());

  SetUp();
  const Samples confirmed = Blocks({RowOnly(), Key(5, 3000, 161), Key(9, 3000, 161),
                                    Key(5, 3000, 161), Key(5, 3000, 161), Silence(161 * 3)});
  EXPECT_EQ(std::vector<uint8_t>{5}, KeysOf(Detect(0, confirmed)));
}

TEST_F(DtmfDetectorTest, TwistAndPurityAreTestedOffHookOnly) {
  const struct {
    const char* what;
    Samples signal;
    uint8_t onHookKey;
  } kCases[] = {
      // Row tone 20 times the column tone in energy (amplitude ratio sqrt(20)).
      {"strong row", DualTone(852, 4000, 1336, 4000 / 4.472, 800), 8},
      // Column tone 20 times the row tone in energy.
      {"strong column", DualTone(852, 4000 / 4.472, 1336, 4000, 800), 8},
      // A second row tone at 60% of the first: the row group is impure.
      {"two rows",
       [] {
         Samples s = DualTone(697, 3000, 1477, 3000, 800);
         const Samples extra = DualTone(941, 1800, 1477, 0, 800);
         for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(s[i] + extra[i]);
         return s;
       }(),
       3},
  };
  for (const auto& c : kCases) {
    SetUp();
    SetOnHook(0, false);
    EXPECT_TRUE(Detect(0, c.signal).empty()) << c.what << " off hook";
    SetUp();
    SetOnHook(0, true);
    EXPECT_EQ(std::vector<uint8_t>{c.onHookKey}, KeysOf(Detect(0, c.signal)))
        << c.what << " on hook";
  }
}

// 100 ms key tones at the detector's input, starting at several places in a
// block: both components peaking at 80 or more are reported, at 60 not.
TEST_F(DtmfDetectorTest, LevelLimits) {
  const struct {
    double peak;
    bool reported;
  } kCases[] = {{60, false}, {80, true}, {100, true}, {1000, true}, {8191, true}};
  for (const auto& c : kCases) {
    for (int code = 0; code < 16; ++code) {
      for (int lead : {0, 57, 130}) {
        SetUp();
        Samples input = Silence(lead);
        Append(input, Key(code, c.peak, 800));
        Append(input, Silence(800));
        const std::vector<uint8_t> want =
            c.reported ? std::vector<uint8_t>{static_cast<uint8_t>(code)} : std::vector<uint8_t>{};
        EXPECT_EQ(want, KeysOf(Detect(0, input)))
            << "peak " << c.peak << " key " << code << " lead " << lead;
      }
    }
  }
}

TEST_F(DtmfDetectorTest, FirstEvaluationIsOnThe161stSampleAndOneCallIn161HasNone) {
  DtmfDetectorState& d = Card.Channel[0].DtmfDetector;
  const Samples tone = Key(5, 3000, 161);
  ASSERT_EQ(kNoDtmfKey, DtmfDetect(0, tone.data(), 160));
  EXPECT_EQ(0, d.samplesLeft);
  EXPECT_EQ(0, d.energy[1]);  // nothing evaluated yet
  ASSERT_EQ(kNoDtmfKey, DtmfDetect(0, &tone[160], 1));
  EXPECT_EQ(kDtmfBlockSamples, d.samplesLeft);
  EXPECT_GT(d.energy[1], 0);  // 770 Hz

  // With calls of 160 samples the evaluation moves one sample later per call.
  SetUp();
  const Samples silence = Silence(160);
  int calls_without_evaluation = 0;
  for (int call = 0; call < 161 * 3; ++call) {
    const int32_t before = d.samplesLeft;
    DtmfDetect(0, silence.data(), 160);
    // An evaluation restarts the block; without one the call filters all 160.
    if (d.samplesLeft == before - 160) ++calls_without_evaluation;
  }
  EXPECT_EQ(3, calls_without_evaluation);
}

TEST_F(DtmfDetectorTest, ResetGivesTheResetValues) {
  DtmfDetectorState& d = Card.Channel[1].DtmfDetector;
  std::memset(&d, 0x5A, sizeof d);
  DtmfDetectorReset(&d);
  EXPECT_EQ(160, d.samplesLeft);
  EXPECT_EQ(16, d.lastCode);
  EXPECT_EQ(1, d.armed);
  EXPECT_EQ(0, d.levelPos);
  EXPECT_EQ(0, d.levelSum);
  for (int16_t v : d.levelRing) EXPECT_EQ(0, v);
  for (auto& g : d.goertzel) EXPECT_TRUE(g[0] == 0 && g[1] == 0);
  for (int16_t e : d.energy) EXPECT_EQ(0, e);
  DtmfDetectorReset(nullptr);  // ignored
}

TEST_F(DtmfDetectorTest, ChannelsAreIndependent) {
  Samples input = Key(3, 3000, 800);
  EXPECT_EQ(std::vector<uint8_t>{3}, KeysOf(Detect(1, input)));
  EXPECT_TRUE(Detect(0, Silence(800)).empty());
  EXPECT_EQ(16, Card.Channel[0].DtmfDetector.lastCode);
}

TEST_F(DtmfDetectorTest, BadArgumentsPrintTheirMessageAndLeaveTheDetectorAlone) {
  const Samples tone = Key(5, 3000, 241);
  const struct {
    int16_t channel;
    const int16_t* samples;
    int16_t length;
    const char* message;
  } kCases[] = {
      {2, tone.data(), 160, "sChannelNo exceed 2\n"},
      {-1, tone.data(), 160, "sChannelNo exceed 2\n"},
      {2, nullptr, 241, "sChannelNo exceed 2\n"},  // the channel is checked first
      {0, tone.data(), 241, "sLength exceed 240\n"},
      {1, nullptr, 241, "sLength exceed 240\n"},  // then the length
      {0, nullptr, 160, "NULL pointer!\n"},
      {0, nullptr, 0, "NULL pointer!\n"},
      {0, tone.data(), 0, ""},
      {1, tone.data(), -5, ""},
  };
  // Both channels part way into a block, so that any change would show.
  DtmfDetect(0, tone.data(), 100);
  DtmfDetect(1, tone.data(), 100);
  const DtmfDetectorState saved[2] = {Card.Channel[0].DtmfDetector, Card.Channel[1].DtmfDetector};
  for (const auto& c : kCases) {
    console_.Clear();
    EXPECT_EQ(kNoDtmfKey, DtmfDetect(c.channel, c.samples, c.length));
    EXPECT_EQ(c.message, console_.Text()) << c.channel << " " << c.length;
    for (int ch = 0; ch < 2; ++ch) {
      EXPECT_EQ(0, std::memcmp(&saved[ch], &Card.Channel[ch].DtmfDetector, sizeof saved[ch]));
    }
  }
  // 240 samples are accepted.
  console_.Clear();
  DtmfDetect(0, tone.data(), 240);
  EXPECT_EQ("", console_.Text());
}

}  // namespace

}  // namespace trv
