// The FSK demodulator on signals at its own input (already halved), fed in
// calls of 160 samples as the capture thread feeds it.
#include "detect/fsk_demod.h"

#include <cstring>
#include <string>
#include <vector>

#include "state/card_context.h"
#include "card/channel_receivers.h"
#include "detect_fixture.h"
#include "platform/sim/synth_caller_id.h"
#include "test_signals.h"

namespace trv {

namespace {

// Splits the input into 160-sample calls and zero-pads the last one, so the demodulator always
// sees whole frames. It appends only the first `count` bytes of each call's 16-byte output. The
// channel is narrowed to int16_t because that is what FskDemodulate takes.
std::vector<uint8_t> Demodulate(uint32_t channel, const Samples& input) {
  std::vector<uint8_t> out;
  for (size_t start = 0; start < input.size(); start += 160) {
    int16_t frame[160] = {};
    std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(start),
                std::min<size_t>(160, input.size() - start), frame);
    uint8_t bytes[16];
    const uint8_t count = FskDemodulate(static_cast<int16_t>(channel), frame, 160, bytes);
    out.insert(out.end(), bytes, bytes + count);
  }
  return out;
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A burst between 300 ms and 500 ms of silence, as a line carries it.
Samples OnLine(const Samples& burst) {
  // At 8000 samples per second, 2400 samples are the 300 ms before the burst and 4000 the 500 ms
  // after it. The trailing silence lets the carrier sum fall, so a channel that reached data ends
  // in its reset state.
  Samples out = Silence(2400);
  Append(out, burst);
  Append(out, Silence(4000));
  return out;
}

// After a carrier loss the channel starts again from its reset state; the
// silence that follows moves only the filters and the bit clock.
bool SearchesOpen(uint32_t channel) {
  // Checks only the search and character fields. The filter lines, bit clock and level ring are
  // left out, because the trailing silence still moves them after the reset.
  const FskDemodState& s = Card.Channel[channel].FskDemod;
  return s.seizureSeen == 0 && s.markSeen == 0 && s.dataStarted == 0 && s.seizureCount == 0 &&
         s.markCount == 0 && s.byteCount == 0 && s.bitPos == 1 && s.shiftReg == 0;
}

class FskDemodTest : public DetectTest {};

// Each level is run with both tone pairs. The 300 seizure bits and 180 marks are well past both
// search thresholds, so only the level and the tones vary.
TEST_F(FskDemodTest, CleanBurstGivesItsCharactersAtAnyLevel) {
  const std::vector<uint8_t> message = MdmfMessage("12151030", "5551234567", "ALICE SMITH");
  const struct {
    const char* name;
    FskTones tones;
  } kPairs[] = {{"Bell 202", kBell202}, {"V.23", kV23}};
  for (const auto& pair : kPairs) {
    for (double peak : {50.0, 120.0, 700.0, 2275.0, 8000.0, 16384.0}) {
      // SetUp is rerun before each case.
      SetUp();
      const Samples input = OnLine(FskBurst(pair.tones, peak, 300, 180, message));
      EXPECT_EQ(message, Demodulate(0, input)) << pair.name << " peak " << peak;
    }
  }
}

TEST_F(FskDemodTest, SeizureAndMarkRunMustBothBeLongEnough) {
  const std::vector<uint8_t> message = Bytes("0123456789");
  const struct {
    int seizure;
    int marks;
    bool received;
  } kCases[] = {
      {300, 180, true}, {100, 180, false}, {140, 180, false}, {300, 30, false}, {300, 45, false}};
  for (const auto& c : kCases) {
    SetUp();
    const std::vector<uint8_t> want = c.received ? message : std::vector<uint8_t>{};
    EXPECT_EQ(want, Demodulate(0, OnLine(FskBurst(kBell202, 2000, c.seizure, c.marks, message))))
        << c.seizure << " seizure bits, " << c.marks << " marks";
  }
}

TEST_F(FskDemodTest, MarksBetweenCharactersAreSkipped) {
  const std::vector<uint8_t> message = Bytes("HELLO\x01\xFF");
  // The last argument gives each character 7 stop bits, so extra marks separate the characters.
  // 0x01 and 0xFF test a lone set bit and a byte with no space bits.
  EXPECT_EQ(message, Demodulate(0, OnLine(FskBurst(kV23, 3000, 300, 180, message, 7))));
}

TEST_F(FskDemodTest, StopBitValueIsNotLookedAt) {
  std::vector<int> bits;
  for (int i = 0; i < 300; ++i) bits.push_back(i & 1);
  for (int i = 0; i < 180; ++i) bits.push_back(1);
  // Builds one character by hand: a start space, eight data bits least significant first, then
  // whatever stop value is given.
  auto frame = [&bits](uint8_t byte, int stop) {
    bits.push_back(0);
    for (int i = 0; i < 8; ++i) bits.push_back((byte >> i) & 1);
    bits.push_back(stop);
  };
  frame('A', 0);  // a space where the stop bit belongs: 'A' is still delivered
  // An idle mark between the characters. With the bit position back at 0, a mark keeps the
  // receiver waiting and the next space is taken as the start bit.
  bits.push_back(1);
  frame('B', 1);
  bits.push_back(1);
  EXPECT_EQ(Bytes("AB"), Demodulate(0, OnLine(FskBits(kBell202, 3000, bits))));
}

TEST_F(FskDemodTest, CarrierLossResetsTheChannelAndTheNextBurstNeedsItsOwnSeizure) {
  Samples first = FskBurst(kBell202, 3000, 300, 180, Bytes("ABC"));
  // 30 samples are about 4.5 bit times at 8000/1200 samples per bit.
  first.resize(first.size() - 30);  // 'C' is cut off before its last data bits
  EXPECT_EQ(Bytes("AB"), Demodulate(0, OnLine(first)));
  EXPECT_TRUE(SearchesOpen(0));

  // No seizure: the mark search never starts.
  EXPECT_TRUE(Demodulate(0, OnLine(FskBurst(kBell202, 3000, 0, 180, Bytes("XYZ")))).empty());
  EXPECT_EQ(Bytes("XYZ"), Demodulate(0, OnLine(FskBurst(kBell202, 3000, 300, 180, Bytes("XYZ")))));
}

TEST_F(FskDemodTest, SearchesAreNotResetByAMissingCarrier) {
  // A seizure, then a pause without carrier, then the marks and characters:
  // only the character stage is ended by a carrier loss.
  Samples input = FskBurst(kBell202, 3000, 300, 0, {});
  Append(input, Silence(4000));
  Append(input, FskBurst(kBell202, 3000, 0, 180, Bytes("OK")));
  Append(input, Silence(4000));
  EXPECT_EQ(Bytes("OK"), Demodulate(0, input));
}

TEST_F(FskDemodTest, StrongSignalOnTheOtherChannelDoesNotKeepTheCarrier) {
  const Samples burst = OnLine(FskBurst(kBell202, 3000, 300, 180, Bytes("12")));
  // The second tone has peak 0, so channel 1 gets a single 1200 Hz tone at 16000. Only whole
  // 160-sample frames are fed, and the two channels are called alternately on the same frame.
  const Samples tone = DualTone(1200, 16000, 2200, 0, static_cast<int>(burst.size()));
  std::vector<uint8_t> line0;
  for (size_t start = 0; start + 160 <= burst.size(); start += 160) {
    uint8_t bytes[16];
    const uint8_t count = FskDemodulate(0, &burst[start], 160, bytes);
    line0.insert(line0.end(), bytes, bytes + count);
    FskDemodulate(1, &tone[start], 160, bytes);
  }
  EXPECT_EQ(Bytes("12"), line0);
  EXPECT_TRUE(SearchesOpen(0));
  // Channel 1 keeps its carrier sum at or above the 140 reset threshold while channel 0 resets.
  // This shows each channel's carrier is judged from its own samples only.
  EXPECT_GE(Card.Channel[1].FskDemod.carrierSum, 140);
}

// The newest normalised sample is the newest entry of the band-pass line.
TEST_F(FskDemodTest, LevelNormalisation) {
  const struct {
    const char* what;
    int zerosFirst;  // samples of silence fed after the reset
    int16_t x;
    int16_t normalised;
  } kCases[] = {
      {"mean 2054 after reset: unchanged", 0, 2000, 2000},
      {"mean 2023 after reset: 62 / 2023 in Q15", 0, 1000, 1004},
      {"mean 2023 after reset, negative", 0, -1000, -1004},
      {"|x| >> 4 reaches the mean: saturates", 32, 16, 32767},
      {"|x| >> 4 reaches the mean, negative", 32, -16, -32767},
      {"|x| >> 4 is 0", 32, 15, 0},
      {"mean 9, 300 >> 4 = 18", 32, 300, 32767},
      {"mean 2047 from 65535 / 32", 32, 32767, 32767},
  };
  for (const auto& c : kCases) {
    SetUp();
    const Samples zeros = Silence(c.zerosFirst);
    uint8_t bytes[16];
    // 32 zeros fill the level ring, so the mean after the next sample is |x| >> 5. A mean of 0 is
    // then treated as 1: for x = 16, 16 >> 4 = 1 reaches it and the result saturates.
    if (c.zerosFirst > 0) FskDemodulate(0, zeros.data(), static_cast<int16_t>(zeros.size()), bytes);
    FskDemodulate(0, &c.x, 1, bytes);
    EXPECT_EQ(c.normalised, Card.Channel[0].FskDemod.bpfLine[0]) << c.what;
  }

  // A square wave of mean level 3000 is never scaled.
  SetUp();
  Samples square;
  // The ring starts at 2056 and rises toward 3000, so the mean never drops below 2048 and every
  // sample passes unscaled.
  for (int i = 0; i < 480; ++i) square.push_back(static_cast<int16_t>((i / 10) % 2 ? 3000 : -3000));
  uint8_t bytes[16];
  for (size_t start = 0; start < square.size(); start += 160) {
    FskDemodulate(0, &square[start], 160, bytes);
    // bpfLine holds the newest sample at index 0. After each frame, entry k must therefore be the
    // frame's sample 159 - k.
    for (int k = 0; k < 31; ++k)
      ASSERT_EQ(square[start + 159 - k], Card.Channel[0].FskDemod.bpfLine[k]);
  }
}

TEST_F(FskDemodTest, ResetGivesTheResetValues) {
  FskDemodState& s = Card.Channel[0].FskDemod;
  // Filling the state with 0x5A first means every field checked below must really be written by
  // the reset.
  std::memset(&s, 0x5A, sizeof s);
  FskDemodReset(0);
  EXPECT_EQ(0, s.lastByte);
  for (int16_t v : s.carrierHist) EXPECT_EQ(0, v);
  EXPECT_EQ(0, s.carrierSum);
  for (int16_t v : s.bpfLine) EXPECT_EQ(0, v);
  for (int16_t v : s.apIn) EXPECT_EQ(0, v);
  for (int16_t v : s.apOut) EXPECT_EQ(0, v);
  for (int16_t v : s.lpfLine) EXPECT_EQ(0, v);
  EXPECT_EQ(0, s.seizureSeen + s.markSeen + s.dataStarted);
  EXPECT_EQ(0, s.lastSeizureBit + s.seizureCount + s.markCount + s.byteCount + s.sinceCross);
  EXPECT_EQ(4, s.bitCountdown);
  EXPECT_EQ(1, s.bitIndex);
  EXPECT_EQ(1, s.bitPos);
  EXPECT_EQ(0, s.prevOut);
  EXPECT_EQ(0, s.shiftReg);
  EXPECT_EQ(0, s.levelPos);
  for (int16_t v : s.levelRing) EXPECT_EQ(2056, v);
  // 32 entries of 2056 give a level sum of 65792, which needs more than 16 bits.
  EXPECT_EQ(2056 * 32, s.levelSum);

  const FskDemodState other = Card.Channel[1].FskDemod;
  FskDemodReset(2);
  // Channel numbers outside 0-1 are ignored; channel 1 must come through byte for byte.
  FskDemodReset(-1);
  EXPECT_EQ(0, std::memcmp(&other, &Card.Channel[1].FskDemod, sizeof other));
}

TEST_F(FskDemodTest, BadArgumentsPrintTheirMessageAndLeaveTheDemodulatorAlone) {
  const Samples burst = FskBurst(kBell202, 3000, 40, 0, {});
  uint8_t bytes[16];
  const struct {
    int16_t channel;
    const int16_t* samples;
    int16_t length;
    uint8_t* out;
    const char* message;
  } kCases[] = {
      {2, burst.data(), 160, bytes, "sChannelNo exceed 2\n"},
      {-3, nullptr, 241, nullptr, "sChannelNo exceed 2\n"},
      {0, burst.data(), 241, bytes, "sLength exceed 240\n"},
      {1, nullptr, 241, bytes, "sLength exceed 240\n"},
      {0, nullptr, 160, bytes, "NULL pointer!\n"},
      {0, burst.data(), 160, nullptr, "NULL pointer!\n"},
      {1, burst.data(), 0, nullptr, "NULL pointer!\n"},
      {0, burst.data(), 0, bytes, ""},
      {1, burst.data(), -1, bytes, ""},
  };
  // Both channels are first moved away from their reset state, so any change by a rejected call
  // would show in the memcmp.
  FskDemodulate(0, burst.data(), 100, bytes);
  FskDemodulate(1, burst.data(), 77, bytes);
  const FskDemodState saved[2] = {Card.Channel[0].FskDemod, Card.Channel[1].FskDemod};
  for (const auto& c : kCases) {
    console_.Clear();
    EXPECT_EQ(0, FskDemodulate(c.channel, c.samples, c.length, c.out));
    EXPECT_EQ(c.message, console_.Text()) << c.channel << " " << c.length;
    for (int ch = 0; ch < 2; ++ch) {
      EXPECT_EQ(0, std::memcmp(&saved[ch], &Card.Channel[ch].FskDemod, sizeof saved[ch]));
    }
  }
  console_.Clear();
  // 240 is the largest length accepted without a message.
  FskDemodulate(0, burst.data(), 240, bytes);
  EXPECT_EQ("", console_.Text());
}

}  // namespace

}  // namespace trv
