// The DTMF detector as a component: DtmfDetectBlock on states the test owns,
// with the hook bit passed in. No card context is involved.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "detect/dtmf_detector.h"
#include "test_signals.h"

namespace trv {

namespace {

struct Report {
  size_t sample;  // the end of the block call that reported it
  uint8_t key;
};

// Feeds `input` in calls of `length` samples (the last call takes the rest)
// and lists every key with the end of the call that reported it.
std::vector<Report> DetectInCalls(DtmfDetectorState* d, const Samples& input, int32_t length,
                                  bool on_hook) {
  std::vector<Report> reports;
  for (size_t start = 0; start < input.size(); start += static_cast<size_t>(length)) {
    const int32_t n =
        static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(length), input.size() - start));
    const uint8_t key = DtmfDetectBlock(d, &input[start], n, on_hook);
    if (key != kNoDtmfKey) reports.push_back({start + static_cast<size_t>(n), key});
  }
  return reports;
}

std::vector<uint8_t> KeysOf(const std::vector<Report>& reports) {
  std::vector<uint8_t> keys;
  for (const Report& r : reports) keys.push_back(r.key);
  return keys;
}

DtmfDetectorState Fresh() {
  DtmfDetectorState d;
  DtmfDetectorReset(&d);
  return d;
}

// Field by field: the record has padding that no reset writes.
bool SameState(const DtmfDetectorState& a, const DtmfDetectorState& b) {
  return a.samplesLeft == b.samplesLeft && a.lastCode == b.lastCode && a.armed == b.armed &&
         a.levelPos == b.levelPos && a.levelSum == b.levelSum &&
         std::memcmp(a.levelRing, b.levelRing, sizeof a.levelRing) == 0 &&
         std::memcmp(a.goertzel, b.goertzel, sizeof a.goertzel) == 0 &&
         std::memcmp(a.energy, b.energy, sizeof a.energy) == 0;
}

// Keys 1, 5, 9 and # of 100 ms with 60 ms pauses, in a little noise.
Samples KeySequence(double peak) {
  Samples out = Silence(200);
  for (int code : {1, 5, 9, 15}) {
    const KeyTones t = TonesOfKey(code);
    Append(out, DualTone(t.row, peak, t.column, peak, 800));
    Append(out, Silence(480));
  }
  return out;
}

// Two detectors fed two different lines in turn give what each gives alone.
TEST(DtmfBlock, TwoDetectorsInTurnMatchEachAlone) {
  const Samples line_a = KeySequence(3000);
  Samples line_b = Silence(333);
  Append(line_b, DualTone(941, 2000, 1336, 2000, 1600));  // key 0, held
  Append(line_b, Silence(800));
  Append(line_b, DualTone(852, 500, 1633, 500, 800));  // key C
  line_b.resize(line_a.size());

  DtmfDetectorState alone_a = Fresh(), alone_b = Fresh();
  const std::vector<Report> want_a = DetectInCalls(&alone_a, line_a, 160, false);
  const std::vector<Report> want_b = DetectInCalls(&alone_b, line_b, 160, true);
  ASSERT_EQ((std::vector<uint8_t>{1, 5, 9, 15}), KeysOf(want_a));
  ASSERT_EQ((std::vector<uint8_t>{0, 12}), KeysOf(want_b));

  DtmfDetectorState a = Fresh(), b = Fresh();
  std::vector<Report> got_a, got_b;
  for (size_t start = 0; start < line_a.size(); start += 160) {
    const auto n = static_cast<int32_t>(std::min<size_t>(160, line_a.size() - start));
    const uint8_t key_a = DtmfDetectBlock(&a, &line_a[start], n, false);
    const uint8_t key_b = DtmfDetectBlock(&b, &line_b[start], n, true);
    if (key_a != kNoDtmfKey) got_a.push_back({start + static_cast<size_t>(n), key_a});
    if (key_b != kNoDtmfKey) got_b.push_back({start + static_cast<size_t>(n), key_b});
  }
  ASSERT_EQ(want_a.size(), got_a.size());
  for (size_t i = 0; i < want_a.size(); ++i) {
    EXPECT_EQ(want_a[i].sample, got_a[i].sample);
    EXPECT_EQ(want_a[i].key, got_a[i].key);
  }
  ASSERT_EQ(want_b.size(), got_b.size());
  for (size_t i = 0; i < want_b.size(); ++i) {
    EXPECT_EQ(want_b[i].sample, got_b[i].sample);
    EXPECT_EQ(want_b[i].key, got_b[i].key);
  }
  EXPECT_TRUE(SameState(alone_a, a));
  EXPECT_TRUE(SameState(alone_b, b));
}

// The twist and purity tests follow the hook bit given with each call.
TEST(DtmfBlock, TwistAndPurityOnlyOffHook) {
  Samples two_rows = DualTone(697, 3000, 1477, 3000, 800);
  const Samples extra = DualTone(941, 1800, 1477, 0, 800);
  for (size_t i = 0; i < two_rows.size(); ++i)
    two_rows[i] = static_cast<int16_t>(two_rows[i] + extra[i]);
  const struct {
    const char* what;
    Samples signal;
    std::vector<uint8_t> off_hook;
    std::vector<uint8_t> on_hook;
  } kCases[] = {
      {"strong row (20 times in energy)", DualTone(852, 4000, 1336, 4000 / 4.472, 800), {}, {8}},
      {"strong column (20 times in energy)", DualTone(852, 4000 / 4.472, 1336, 4000, 800), {}, {8}},
      {"second row tone at 60%", two_rows, {}, {3}},
      {"balanced key", DualTone(852, 3000, 1336, 3000, 800), {8}, {8}},
  };
  for (const auto& c : kCases) {
    Samples input = Silence(320);
    Append(input, c.signal);
    Append(input, Silence(800));
    DtmfDetectorState off = Fresh(), on = Fresh();
    EXPECT_EQ(c.off_hook, KeysOf(DetectInCalls(&off, input, 160, false))) << c.what;
    EXPECT_EQ(c.on_hook, KeysOf(DetectInCalls(&on, input, 160, true))) << c.what;
  }
}

// However the samples are cut into calls, the keys come at the same samples
// and the detector ends in the same state; a call of 0 samples changes nothing.
TEST(DtmfBlock, BlockLengthDoesNotChangeTheResult) {
  const Samples input = KeySequence(2500);
  DtmfDetectorState one_by_one = Fresh();
  std::vector<uint8_t> want;
  std::vector<size_t> want_at;
  for (size_t i = 0; i < input.size(); ++i) {
    const uint8_t key = DtmfDetectBlock(&one_by_one, &input[i], 1, false);
    if (key != kNoDtmfKey) {
      want.push_back(key);
      want_at.push_back(i + 1);
    }
  }
  ASSERT_EQ((std::vector<uint8_t>{1, 5, 9, 15}), want);

  for (int32_t length : {160, 161, 240, 241, 1000}) {
    DtmfDetectorState d = Fresh();
    const std::vector<Report> got = DetectInCalls(&d, input, length, false);
    EXPECT_EQ(want, KeysOf(got)) << "calls of " << length;
    // A report comes in the call that holds its sample.
    for (size_t i = 0; i < got.size() && i < want_at.size(); ++i) {
      EXPECT_GE(got[i].sample, want_at[i]) << "calls of " << length;
      EXPECT_LT(got[i].sample - want_at[i], static_cast<size_t>(length)) << "calls of " << length;
    }
    EXPECT_TRUE(SameState(one_by_one, d)) << "calls of " << length;
  }
  // One call over everything reports the last key of the call.
  DtmfDetectorState whole = Fresh();
  EXPECT_EQ(15, DtmfDetectBlock(&whole, input.data(), static_cast<int32_t>(input.size()), false));
  EXPECT_TRUE(SameState(one_by_one, whole));
}

TEST(DtmfBlock, EmptyOrMissingInputLeavesTheStateAlone) {
  const Samples tone = DualTone(770, 3000, 1336, 3000, 100);
  DtmfDetectorState d = Fresh();
  ASSERT_EQ(kNoDtmfKey, DtmfDetectBlock(&d, tone.data(), 100, false));
  const DtmfDetectorState saved = d;
  const struct {
    const int16_t* samples;
    int32_t length;
  } kCases[] = {{tone.data(), 0}, {tone.data(), -1}, {tone.data(), -70000}, {nullptr, 100}};
  for (const auto& c : kCases) {
    EXPECT_EQ(kNoDtmfKey, DtmfDetectBlock(&d, c.samples, c.length, false)) << c.length;
    EXPECT_TRUE(SameState(saved, d)) << c.length;
  }
  EXPECT_EQ(kNoDtmfKey, DtmfDetectBlock(nullptr, tone.data(), 100, false));
}

}  // namespace

}  // namespace trv
