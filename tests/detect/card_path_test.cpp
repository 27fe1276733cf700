// The shared vectors and generated signals through the card's own path:
// captured samples halved, frame energy, DtmfDetect / FskDemodulate, the
// channel's queues, then GetCallerId and GetDtmfDigit.
#include <string>
#include <vector>

#include "card/card.h"
#include "state/card_context.h"
#include "card/channel_receivers.h"
#include "detect/caller_id.h"
#include "detect_fixture.h"
#include "platform/sim/synth_caller_id.h"
#include "test_signals.h"

namespace trv {

namespace {

struct CallerId {
  int result;
  std::string time, number, name;
};

CallerId ReadCallerId(uint32_t channel) {
  char time[kCidTimeSize], number[kCidNoSize], name[kCidNameSize];
  CallerId id{GetCallerId(channel, time, number, name), "", "", ""};
  if (id.result == 1) {
    id.time = time;
    id.number = number;
    id.name = name;
  }
  return id;
}

// Every queued digit through the digit query, then one more read, which must
// find the queue exhausted.
std::vector<int> ReadAllDigits(uint32_t channel) {
  std::vector<int> digits;
  const int count = Card.Channel[channel].DtmfCount.load();
  for (int i = 0; i < count; ++i) digits.push_back(GetDtmfDigit(channel));
  EXPECT_EQ(0xFF, GetDtmfDigit(channel));
  return digits;
}

// Block k of the detector is filtered over samples 161k..161k+159 and
// evaluated on sample 161k+160 (counted from the detector's reset).
// For a tone starting on sample `start`, the call (160 samples each) in which
// the second block lying wholly inside the tone is evaluated.
size_t FrameOfSecondWholeBlock(size_t start) {
  const size_t first = (start + 160) / 161;  // first block with 161k >= start
  return (161 * (first + 1) + 160) / 160;
}

class CardPathTest : public DetectTest {};

TEST_F(CardPathTest, CallerIdVectorsDecodeExactly) {
  const struct {
    const char* file;
    const char* time;
    const char* number;
    const char* name;
  } kCases[] = {
      {"callerid/bell202-mdmf.pcm", "12151030", "5551234567", "ALICE SMITH"},
      {"callerid/bell202-sdmf.pcm", "03091545", "8005550199", ""},
      {"callerid/v23-mdmf.pcm", "07041200", "01234567890", "BOB"},
  };
  for (const auto& c : kCases) {
    for (uint32_t channel : {0u, 1u}) {
      SetUp();
      const Samples line = LoadPcm(c.file);
      ASSERT_FALSE(line.empty()) << c.file;
      CaptureSignal(channel, line);
      const CallerId id = ReadCallerId(channel);
      EXPECT_EQ(1, id.result) << c.file;
      EXPECT_EQ(c.time, id.time) << c.file;
      EXPECT_EQ(c.number, id.number) << c.file;
      EXPECT_EQ(c.name, id.name) << c.file;
      EXPECT_EQ(0, Card.Channel[channel].CidCount.load());
      EXPECT_EQ(0, Card.Channel[1 - channel].CidCount.load());
      EXPECT_EQ(0, ReadCallerId(channel).result);
    }
  }
}

TEST_F(CardPathTest, GeneratedBurstsDecodeAtLineLevels) {
  // Line peaks from 100 to full scale (50 to 16384 after halving), both tone
  // pairs, SDMF and MDMF.
  const struct {
    FskTones tones;
    double peak;
    bool mdmf;
  } kCases[] = {{kBell202, 100, true}, {kV23, 100, false},      {kBell202, 1000, false},
                {kV23, 9000, true},    {kBell202, 32767, true}, {kV23, 32767, false}};
  for (const auto& c : kCases) {
    SetUp();
    const std::vector<uint8_t> message = c.mdmf ? MdmfMessage("11301745", "4155550100", "CAROL")
                                                : SdmfMessage("11301745", "4155550100");
    Samples line = Silence(2400);
    Append(line, FskBurst(c.tones, c.peak, 300, 180, message));
    Append(line, Silence(4000));
    CaptureSignal(0, line);
    const CallerId id = ReadCallerId(0);
    EXPECT_EQ(1, id.result) << c.peak;
    EXPECT_EQ("11301745", id.time) << c.peak;
    EXPECT_EQ("4155550100", id.number) << c.peak;
    EXPECT_EQ(c.mdmf ? "CAROL" : "", id.name) << c.peak;
  }
}

// all-keys.pcm: the keys 1234567890*#ABCD, 100 ms on and 100 ms off after
// 300 ms of silence, so key i sounds on samples 2400 + 1600i .. 3199 + 1600i.
// Every tone holds four whole blocks and every gap four silent ones, so each
// key is reported once and the detector is re-armed before the next.
//
// Off hook, the partly filled block at a tone's start never passes: the level
// ring still holds silence, so the first samples enter the filters unscaled
// and the step spreads energy into every filter, which the purity test
// rejects. Each key is therefore reported when its second whole block is
// evaluated; that frame lies wholly inside the tone (energy about 1800, above
// 250), so every key is queued. The digit query swallows A to D.
TEST_F(CardPathTest, AllKeysVectorOffHook) {
  const Samples line = LoadPcm("dtmf/all-keys.pcm");
  ASSERT_EQ(32000u, line.size());
  const std::vector<FrameResult> frames = CaptureSignal(0, line);
  const uint8_t kCodes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 14, 15, 10, 11, 12, 13};
  std::vector<std::pair<size_t, int>> want, got;
  for (size_t i = 0; i < 16; ++i)
    want.push_back({FrameOfSecondWholeBlock(2400 + 1600 * i), kCodes[i]});
  for (size_t f = 0; f < frames.size(); ++f) {
    if (frames[f].key != kNoDtmfKey) {
      got.push_back({f, frames[f].key});
      EXPECT_GT(frames[f].energy, 1500) << "frame " << f;
    }
  }
  EXPECT_EQ(want, got);
  EXPECT_EQ(16, Card.Channel[0].DtmfCount.load());
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 14, 15, 0xFF, 0xFF, 0xFF, 0xFF}),
            ReadAllDigits(0));
}

// On hook the twist and purity tests are skipped, so the partly filled block
// at a tone's start passes whenever its level sum exceeds 1500 and becomes
// the candidate; the first whole block then confirms it, one block (here one
// frame) earlier. Key D is the exception: its tone starts on sample 26400,
// only 4 samples before the end of block 163, too little to pass the level test.
TEST_F(CardPathTest, AllKeysVectorOnHook) {
  SetOnHook(0, true);
  const std::vector<FrameResult> frames = CaptureSignal(0, LoadPcm("dtmf/all-keys.pcm"));
  const uint8_t kCodes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 14, 15, 10, 11, 12, 13};
  std::vector<std::pair<size_t, int>> want, got;
  for (size_t i = 0; i < 16; ++i) {
    const size_t off_hook = FrameOfSecondWholeBlock(2400 + 1600 * i);
    want.push_back({i == 15 ? off_hook : off_hook - 1, kCodes[i]});
  }
  for (size_t f = 0; f < frames.size(); ++f) {
    if (frames[f].key != kNoDtmfKey) got.push_back({f, frames[f].key});
  }
  EXPECT_EQ(want, got);
  EXPECT_EQ(16, Card.Channel[0].DtmfCount.load());
}

// short-quiet.pcm: the keys 159#, 50 ms on and 50 ms off after 300 ms of
// silence, key i on samples 2400 + 800i .. 2799 + 800i. Each 400-sample tone
// holds two whole blocks (the one before is too weak to pass, on hook too),
// so the detector reports every key; but the second whole block is evaluated
// in the frame in which the tone stops half way, whose energy (about 160) is
// not above 250. The capture path drops all four keys: nothing is queued.
TEST_F(CardPathTest, ShortQuietVectorIsDetectedButDroppedForItsFrameEnergy) {
  for (bool on_hook : {false, true}) {
    SetUp();
    SetOnHook(0, on_hook);
    const Samples line = LoadPcm("dtmf/short-quiet.pcm");
    ASSERT_EQ(9600u, line.size());
    const std::vector<FrameResult> frames = CaptureSignal(0, line);
    const uint8_t kCodes[4] = {1, 5, 9, 15};
    std::vector<std::pair<size_t, int>> want, got;
    for (size_t i = 0; i < 4; ++i)
      want.push_back({FrameOfSecondWholeBlock(2400 + 800 * i), kCodes[i]});
    for (size_t f = 0; f < frames.size(); ++f) {
      if (frames[f].key == kNoDtmfKey) continue;
      got.push_back({f, frames[f].key});
      EXPECT_LE(frames[f].energy, kKeyEnergyFloor);
    }
    EXPECT_EQ(want, got) << (on_hook ? "on hook" : "off hook");
    EXPECT_EQ(0, Card.Channel[0].DtmfCount.load());
    EXPECT_EQ(0u, Card.Channel[0].DtmfCidTimer.load());
    EXPECT_EQ(0xFF, GetDtmfDigit(0));
  }
}

TEST_F(CardPathTest, KeyFoundAtAnEnergyOf250IsDroppedAndAt251Queued) {
  // Feed the detector directly until it is one frame from a report, then
  // finish through the path with frames of chosen energy. A constant frame of
  // value v has energy 160 * |v| / 2 >> 8 after halving.
  for (uint16_t energy : {250, 251}) {
    SetUp();
    SetOnHook(0, true);
    const Samples tone = DualTone(770, 3000, 1336, 3000, 480);
    ASSERT_EQ(kNoDtmfKey, DtmfDetect(0, tone.data(), 160));
    ASSERT_EQ(kNoDtmfKey, DtmfDetect(0, &tone[160], 160));
    // The report comes on sample 321, the second sample of the next frame.
    std::vector<int16_t> frame(160);
    frame[0] = tone[320];
    frame[1] = tone[321];
    // Fill the rest so that the halved frame's sum is energy * 256 .. +255.
    const int32_t halved_head = std::abs(tone[320] >> 1) + std::abs(tone[321] >> 1);
    int32_t rest = energy * 256 + 128 - halved_head;
    for (size_t i = 2; i < 160; ++i) {
      const int32_t take = std::min<int32_t>(rest, 16000);
      frame[i] = static_cast<int16_t>(take * 2);
      rest -= take;
    }
    const FrameResult r = CaptureLineFrame(0, frame.data());
    ASSERT_EQ(5, r.key);
    ASSERT_EQ(energy, r.energy);
    EXPECT_EQ(energy > 250 ? 1 : 0, Card.Channel[0].DtmfCount.load()) << energy;
    EXPECT_EQ(energy > 250 ? 1u : 0u, Card.Channel[0].DtmfCidTimer.load()) << energy;
  }
}

// A caller's number sent as DTMF while the line rests on hook: *0123456789#
// with 70 ms tones and 70 ms gaps at line level. The supervision tick raises
// DtmfCidTimer by one every 20 ms once a key has come; the number is read
// once more than 20 ticks have passed without a new key.
TEST_F(CardPathTest, DtmfCallerIdReadsTheDigitsOnly) {
  SetOnHook(0, true);
  const int kKeys[] = {14, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15};
  Samples line = Silence(800);
  for (int key : kKeys) {
    const KeyTones t = TonesOfKey(key);
    Append(line, DualTone(t.row, 4000, t.column, 4000, 560));
    Append(line, Silence(560));
  }
  CaptureSignal(0, line);
  ASSERT_EQ(12, Card.Channel[0].DtmfCount.load());
  ASSERT_EQ(1u, Card.Channel[0].DtmfCidTimer.load());

  auto tick = [] {
    std::atomic<uint32_t>& timer = Card.Channel[0].DtmfCidTimer;
    const uint32_t t = timer.load();
    if (t > 0 && t < 3000) timer.store(t + 1);
  };
  for (int i = 0; i < 19; ++i) tick();
  EXPECT_EQ(0, ReadCallerId(0).result);  // 20: not yet
  tick();
  const CallerId id = ReadCallerId(0);
  EXPECT_EQ(1, id.result);
  EXPECT_EQ("", id.time);
  EXPECT_EQ("0123456789", id.number);
  EXPECT_EQ("", id.name);
  EXPECT_EQ(0, Card.Channel[0].DtmfCount.load());
  EXPECT_EQ(0, ReadCallerId(0).result);
}

// Off hook: on hook, where twist and purity are not tested, the Bell 202
// seizure of the burst itself passes as key 4 in one frame (frame 30 of the
// vector alone) and would be queued as a third key.
TEST_F(CardPathTest, FskMessageWinsOverWaitingDtmfKeys) {
  Samples line = Silence(800);
  for (int key : {1, 2}) {
    const KeyTones t = TonesOfKey(key);
    Append(line, DualTone(t.row, 4000, t.column, 4000, 800));
    Append(line, Silence(800));
  }
  Append(line, LoadPcm("callerid/bell202-sdmf.pcm"));
  CaptureSignal(1, line);
  Card.Channel[1].DtmfCidTimer.store(50);
  const CallerId id = ReadCallerId(1);
  EXPECT_EQ("8005550199", id.number);
  EXPECT_EQ(2, Card.Channel[1].DtmfCount.load());
  EXPECT_EQ("12", ReadCallerId(1).number);
}

}  // namespace

}  // namespace trv
