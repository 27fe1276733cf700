// The FSK demodulator as a component: FskDemodulateBlock on states the test
// owns. No card context is involved.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "detect/fsk_demod.h"
#include "platform/sim/synth_caller_id.h"
#include "test_signals.h"

namespace trv {

namespace {

FskDemodState Fresh() {
  FskDemodState s;
  FskDemodInit(&s);
  return s;
}

// Field by field: the record has padding that no reset is bound to write.
bool SameState(const FskDemodState& a, const FskDemodState& b) {
  auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  return a.lastByte == b.lastByte && same(a.carrierHist, b.carrierHist) &&
         a.carrierSum == b.carrierSum && same(a.bpfLine, b.bpfLine) && same(a.apIn, b.apIn) &&
         same(a.apOut, b.apOut) && same(a.lpfLine, b.lpfLine) && a.seizureSeen == b.seizureSeen &&
         a.markSeen == b.markSeen && a.dataStarted == b.dataStarted &&
         a.lastSeizureBit == b.lastSeizureBit && a.seizureCount == b.seizureCount &&
         a.markCount == b.markCount && a.byteCount == b.byteCount &&
         a.sinceCross == b.sinceCross && a.bitCountdown == b.bitCountdown &&
         a.bitIndex == b.bitIndex && a.bitPos == b.bitPos && a.prevOut == b.prevOut &&
         a.shiftReg == b.shiftReg && a.levelPos == b.levelPos && same(a.levelRing, b.levelRing) &&
         a.levelSum == b.levelSum;
}

// Feeds `input` in calls of `length` samples (the last call takes the rest)
// and gives every character, checking each call's count against its limit.
std::vector<uint8_t> DemodulateInCalls(FskDemodState* s, const Samples& input, int32_t length) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> bytes(1 + static_cast<size_t>(length - 1) / 40);
  for (size_t start = 0; start < input.size(); start += static_cast<size_t>(length)) {
    const auto n =
        static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(length), input.size() - start));
    const int32_t count = FskDemodulateBlock(s, &input[start], n, bytes.data());
    EXPECT_LE(count, 1 + (n - 1) / 40);
    out.insert(out.end(), bytes.begin(), bytes.begin() + count);
  }
  return out;
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

Samples OnLine(const Samples& burst) {
  Samples out = Silence(2400);
  Append(out, burst);
  Append(out, Silence(4000));
  return out;
}

TEST(FskBlock, InitGivesTheResetValues) {
  FskDemodState s;
  std::memset(&s, 0x5A, sizeof s);
  FskDemodInit(&s);
  FskDemodState want{};
  want.bitCountdown = 4;
  want.bitIndex = 1;
  want.bitPos = 1;
  for (int16_t& v : want.levelRing) v = 2056;
  want.levelSum = 2056 * 32;
  EXPECT_TRUE(SameState(want, s));
  FskDemodInit(nullptr);  // ignored
}

// However the samples are cut into calls, the same characters come out and
// the demodulator ends in the same state.
TEST(FskBlock, BlockLengthDoesNotChangeTheResult) {
  const std::vector<uint8_t> message = MdmfMessage("12151030", "5551234567", "ALICE SMITH");
  const Samples input = OnLine(FskBurst(kBell202, 1500, 300, 180, message));
  FskDemodState one_by_one = Fresh();
  const std::vector<uint8_t> want = DemodulateInCalls(&one_by_one, input, 1);
  ASSERT_EQ(message, want);
  for (int32_t length : {160, 240, 241, 4000, static_cast<int32_t>(input.size())}) {
    FskDemodState s = Fresh();
    EXPECT_EQ(want, DemodulateInCalls(&s, input, length)) << "calls of " << length;
    EXPECT_TRUE(SameState(one_by_one, s)) << "calls of " << length;
  }
}

// Two demodulators fed two different lines in turn give what each gives alone.
TEST(FskBlock, TwoDemodulatorsInTurnMatchEachAlone) {
  const Samples line_a = OnLine(FskBurst(kBell202, 3000, 300, 180, Bytes("FIRST LINE")));
  Samples line_b = OnLine(FskBurst(kV23, 400, 250, 100, Bytes("second")));
  line_b.resize(line_a.size());
  FskDemodState alone_a = Fresh(), alone_b = Fresh();
  ASSERT_EQ(Bytes("FIRST LINE"), DemodulateInCalls(&alone_a, line_a, 160));
  ASSERT_EQ(Bytes("second"), DemodulateInCalls(&alone_b, line_b, 160));

  FskDemodState a = Fresh(), b = Fresh();
  std::vector<uint8_t> got_a, got_b;
  for (size_t start = 0; start < line_a.size(); start += 160) {
    const auto n = static_cast<int32_t>(std::min<size_t>(160, line_a.size() - start));
    uint8_t bytes[4];
    int32_t count = FskDemodulateBlock(&a, &line_a[start], n, bytes);
    got_a.insert(got_a.end(), bytes, bytes + count);
    count = FskDemodulateBlock(&b, &line_b[start], n, bytes);
    got_b.insert(got_b.end(), bytes, bytes + count);
  }
  EXPECT_EQ(Bytes("FIRST LINE"), got_a);
  EXPECT_EQ(Bytes("second"), got_b);
  EXPECT_TRUE(SameState(alone_a, a));
  EXPECT_TRUE(SameState(alone_b, b));
}

// A carrier lost after characters have begun resets the state within the
// call; what follows in the same call starts from the reset state.
TEST(FskBlock, CarrierLossResetsTheStateMidCall) {
  Samples cut = FskBurst(kBell202, 3000, 300, 180, Bytes("ABC"));
  cut.resize(cut.size() - 30);  // 'C' is cut off before its last data bits
  const struct {
    const char* what;
    Samples after;  // fed in the same call as the cut burst's end
    std::vector<uint8_t> more;
  } kCases[] = {
      {"silence", Silence(400), {}},
      {"a burst without a seizure", FskBurst(kBell202, 3000, 0, 180, Bytes("XY")), {}},
  };
  for (const auto& c : kCases) {
    FskDemodState s = Fresh();
    Samples input = cut;
    Append(input, Silence(200));
    Append(input, c.after);
    std::vector<uint8_t> got =
        DemodulateInCalls(&s, input, static_cast<int32_t>(input.size()));
    std::vector<uint8_t> want = Bytes("AB");
    want.insert(want.end(), c.more.begin(), c.more.end());
    EXPECT_EQ(want, got) << c.what;
    EXPECT_TRUE(s.seizureSeen == 0 && s.markSeen == 0 && s.dataStarted == 0) << c.what;
  }
  // After the reset a burst with its own seizure is read again.
  FskDemodState s = Fresh();
  Samples input = cut;
  Append(input, Silence(400));
  Append(input, FskBurst(kBell202, 3000, 300, 180, Bytes("XY")));
  Append(input, Silence(400));
  EXPECT_EQ(Bytes("ABXY"), DemodulateInCalls(&s, input, static_cast<int32_t>(input.size())));
}

TEST(FskBlock, EmptyOrMissingInputLeavesTheStateAlone) {
  const Samples burst = FskBurst(kBell202, 3000, 40, 0, {});
  FskDemodState s = Fresh();
  uint8_t bytes[8];
  ASSERT_EQ(0, FskDemodulateBlock(&s, burst.data(), 100, bytes));
  const FskDemodState saved = s;
  const struct {
    const int16_t* samples;
    int32_t length;
    uint8_t* out;
  } kCases[] = {{burst.data(), 0, bytes},
                {burst.data(), -1, bytes},
                {nullptr, 100, bytes},
                {burst.data(), 100, nullptr}};
  for (const auto& c : kCases) {
    EXPECT_EQ(0, FskDemodulateBlock(&s, c.samples, c.length, c.out)) << c.length;
    EXPECT_TRUE(SameState(saved, s)) << c.length;
  }
  EXPECT_EQ(0, FskDemodulateBlock(nullptr, burst.data(), 100, bytes));
}

}  // namespace

}  // namespace trv
