// One capture buffer at a time through ProcessCaptureBuffer: the split, the
// energy measure, the key and caller-ID queues, the line records and the
// frames handed to the playback side.
#include "audio/capture_pipeline.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "audio/frame_pools.h"
#include "audio/line_record.h"
#include "audio_test_support.h"
#include "state/card_context.h"
#include "card/channel_receivers.h"
#include "detect/dtmf_detector.h"
#include "detect/fsk_demod.h"
#include "tests/support/card_reset.h"

namespace trv {

namespace {

using Frame = std::vector<int16_t>;  // 160 captured (not yet halved) samples of one line

const Frame kSilence(kFrameSamples, 0);

Frame Constant(int16_t value) { return Frame(kFrameSamples, value); }

// Keeps only whole frames and drops any tail shorter than kFrameSamples. For example, 400 samples
// with 160 per frame give two frames, samples 0-159 and 160-319, and the last 80 are dropped.
std::vector<Frame> SplitIntoFrames(const std::vector<int16_t>& samples) {
  std::vector<Frame> frames;
  for (size_t start = 0; start + kFrameSamples <= samples.size(); start += kFrameSamples) {
    frames.emplace_back(samples.begin() + static_cast<std::ptrdiff_t>(start),
                        samples.begin() + static_cast<std::ptrdiff_t>(start + kFrameSamples));
  }
  return frames;
}

// Halves each sample by an arithmetic shift, the same halving the expected values assume for the
// pipeline's line frames. For example, -32768 becomes -16384 and 32767 becomes 16383.
Frame Halved(const Frame& captured) {
  Frame out(captured.size());
  for (size_t k = 0; k < captured.size(); ++k) out[k] = static_cast<int16_t>(captured[k] >> 1);
  return out;
}

// Puts the sample's 16-bit pattern into both halves of a 32-bit word, the form each played word is
// checked against. For example, -2 is 0xFFFE, and 0xFFFE * 0x10001 = 0xFFFEFFFE.
uint32_t BothHalves(int16_t sample) { return static_cast<uint16_t>(sample) * 0x10001u; }

// Line records as a fresh encoder makes them from `frames` of captured samples.
std::vector<uint8_t> EncodeRecords(const std::vector<Frame>& frames, uint8_t status) {
  // The encoder is fresh on each call, so the records match a pipeline whose line encoder starts
  // from its initial state.
  GsmState encoder;
  GsmStateInit(&encoder);
  std::vector<uint8_t> records;
  for (const Frame& frame : frames) {
    Frame halved = Halved(frame);
    uint8_t record[kLineRecordBytes];
    GsmEncodeFrame(halved.data(), record, &encoder);
    // The status byte follows the encoded frame, filling the record out to kLineRecordBytes; three
    // records make the 102 bytes checked below.
    record[kGsmFrameBytes] = status;
    records.insert(records.end(), record, record + kLineRecordBytes);
  }
  return records;
}

// The pipeline with its own capture state, a stereo buffer and scratch files.
struct Pipeline {
  // The capture state must be initialised before the first Feed, since the pipeline keeps
  // per-state data such as MonitorCopy and LineFrame across buffers.
  Pipeline() { CaptureStateInit(&state); }

  // Fills the stereo buffer from the two lines with `recorded` as its byte count, a full buffer
  // unless given. The cases treat the result of ProcessCaptureBuffer as whether a frame was queued
  // for playback.
  bool Feed(const Frame& line0, const Frame& line1, uint32_t recorded = kBufferBytes) {
    buffer.Fill(line0.data(), line1.data(), recorded);
    return ProcessCaptureBuffer(state, buffer.buffer.Header);
  }
  // Takes every queued frame off PlayQueue (as the playback thread does) and
  // gives back its words.
  std::vector<std::vector<uint32_t>> TakeQueued() {
    std::vector<std::vector<uint32_t>> words;
    // Loops until the queue gives null, then returns each frame to the free pool, so
    // FreeFrameCount is back to its starting value once the queue is drained.
    while (CLineData* frame = TakeQueuedFrame()) {
      words.emplace_back(frame->Words, frame->Words + kFrameSamples);
      ReturnFreeFrame(frame);
    }
    return words;
  }

  CaptureState state;
  StereoBuffer buffer;
  // Holds the record and play files a case creates, named through Path.
  ScratchFolder scratch;
};

class CapturePipeline : public ::testing::Test {
 protected:
  // As a fixture member it is constructed before SetUp runs, and gtest builds a fresh fixture for
  // each test.
  CardReset card_reset_;
  void SetUp() override {
    // Channels are initialised before the pool is filled, so each test starts from the card's
    // starting values with kFrameCount free frames.
    InitChannelsLikeCardStart();
    FillFramePool();
  }
  void TearDown() override {
    // Deleting every frame keeps pooled frames from one test out of the counts checked by the
    // next.
    DeleteAllFrames();
  }
};

// ---------------------------------------------------------------------------
// Key and caller-ID signals whose report frame is known.

// Line-0 frames of the first key of all-keys.pcm: the detector reports the key
// while the last frame is processed, and that frame's energy is `energy`
// exactly. Its samples up to the detector's evaluation point are the
// recording's; the rest only set the energy.
struct KeyFrames {
  std::vector<Frame> frames;
  // Stays kNoDtmfKey, with `frames` empty, when the recording never yields a key.
  uint8_t key = kNoDtmfKey;
};

// Runs the detector alone over halved frames until it reports a key. It resets the shared line-0
// detector before and after, so the later pipeline run starts fresh. It then rebuilds the report
// frame's tail so that FrameEnergy, the sum of halved magnitudes shifted right by 8, comes out as
// exactly `energy`.
KeyFrames FirstKeyWithReportEnergy(uint16_t energy) {
  std::vector<Frame> recording = SplitIntoFrames(LoadTestSamples("dtmf/all-keys.pcm"));
  KeyFrames result;
  DtmfDetectorReset(&Card.Channel[0].DtmfDetector);
  size_t report = 0;
  for (; report < recording.size(); ++report) {
    Frame halved = Halved(recording[report]);
    // The detector is given halved samples, as the pipeline gives it.
    result.key = DtmfDetect(0, halved.data(), kFrameSamples);
    if (result.key != kNoDtmfKey) break;
  }
  DtmfDetectorReset(&Card.Channel[0].DtmfDetector);
  if (result.key == kNoDtmfKey) return result;

  // Blocks are 160 filtered samples and one evaluating sample, so frame r is
  // evaluated at its sample r - 1; two more are kept as a margin.
  size_t keep = std::min<size_t>(report + 2, kFrameSamples - 40);
  Frame last = recording[report];
  Frame halved = Halved(last);
  uint32_t kept_sum = 0;
  for (size_t k = 0; k < keep; ++k) kept_sum += static_cast<uint32_t>(std::abs(halved[k]));
  // Aims at the middle of the window that shifts down to `energy`. For example, 250 * 256 + 128 =
  // 64128, and 64128 >> 8 = 250.
  uint32_t wanted = energy * 256u + 128u;
  uint32_t rest = wanted > kept_sum ? wanted - kept_sum : 0;
  size_t tail = kFrameSamples - keep;
  for (size_t k = keep; k < kFrameSamples; ++k) {
    // Shares differ by at most 1 and add up to `rest`. For example, with rest 1000 and tail 118,
    // the first 56 samples get 9 and the other 62 get 8: 504 + 496 = 1000.
    uint32_t share = rest / tail + ((k - keep) < rest % tail ? 1u : 0u);
    // Doubling the share means halving gives it back exactly.
    last[k] = static_cast<int16_t>(2 * share);
  }
  // Frames before the report frame are the recording's own.
  result.frames.assign(recording.begin(), recording.begin() + static_cast<std::ptrdiff_t>(report));
  result.frames.push_back(last);
  return result;
}

// The caller-ID recording up to the first frame in which the demodulator
// completes three characters, and those characters.
struct CallerIdFrames {
  std::vector<Frame> frames;  // the last one completes `bytes`
  std::vector<uint8_t> bytes;
};

// Resets the line-0 demodulator before and after, so the pipeline later demodulates from a fresh
// state. If no frame yields three or more characters, the result is empty.
CallerIdFrames FirstFrameWithThreeCharacters() {
  std::vector<Frame> recording = SplitIntoFrames(LoadTestSamples("callerid/bell202-sdmf.pcm"));
  CallerIdFrames result;
  FskDemodReset(0);
  for (size_t f = 0; f < recording.size(); ++f) {
    Frame halved = Halved(recording[f]);
    // The output buffer is zeroed for each frame, so `bytes` holds only what that frame produced.
    uint8_t out[kFskOutBytes] = {};
    uint8_t count = FskDemodulate(0, halved.data(), kFrameSamples, out);
    // The first frame giving three or more characters ends the search; with more than three, the
    // size check in the test fails.
    if (count >= 3) {
      result.frames.assign(recording.begin(), recording.begin() + static_cast<std::ptrdiff_t>(f + 1));
      result.bytes.assign(out, out + count);
      break;
    }
  }
  FskDemodReset(0);
  return result;
}

// ---------------------------------------------------------------------------
// The buffer cases: each row arranges the card, feeds buffers and checks.

struct BufferCase {
  const char* name;
  void (*run)(Pipeline& p);
};

// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const BufferCase& c, std::ostream* os) { *os << c.name; }

class CaptureBufferCases : public CapturePipeline, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(CaptureBufferCases, Run) {
  // The pipeline is built inside the test body, after SetUp has initialised the channels and the
  // pool.
  Pipeline pipeline;
  GetParam().run(pipeline);
}

void UnfilledBufferChangesNothing(Pipeline& p, uint32_t recorded) {
  Card.MonitorChannel = 0;
  Card.Channel[0].VoiceActiveValue = 77;
  Card.Channel[0].LineHistory = 5;
  Card.Channel[1].LineHistory = 6;
  EXPECT_FALSE(p.Feed(Constant(-20000), Constant(20000), recorded));
  EXPECT_EQ(Card.Channel[0].VoiceActiveValue, 77);
  EXPECT_EQ(Card.Channel[1].VoiceActiveValue, 0);
  EXPECT_EQ(Card.Channel[0].LineHistory, 5u);
  EXPECT_EQ(Card.Channel[1].LineHistory, 6u);
  EXPECT_EQ(QueuedFrameCount(), 0);
  EXPECT_EQ(FreeFrameCount(), kFrameCount);
  EXPECT_TRUE(std::all_of(std::begin(p.state.MonitorCopy), std::end(p.state.MonitorCopy),
                          [](int16_t s) { return s == 0; }));
}

// After the card starts, LineHistory is 1, so one buffer leaves 3 when the energy passes the
// threshold. The energy of a constant frame is 160 * |halved| >> 8.
void BothLinesConstant(Pipeline& p, int16_t captured, int16_t halved, uint16_t energy) {
  ASSERT_FALSE(p.Feed(Constant(captured), Constant(captured)));
  for (uint32_t n = 0; n < kChannelCount; ++n) {
    EXPECT_EQ(Card.Channel[n].VoiceActiveValue, energy) << "line " << n;
    EXPECT_EQ(Card.Channel[n].LineHistory, 3u) << "line " << n;  // 1, then a 1 shifted in
    EXPECT_TRUE(std::all_of(std::begin(p.state.LineFrame[n]), std::end(p.state.LineFrame[n]),
                            [halved](int16_t s) { return s == halved; }));
  }
}

void KeyAtEnergy(uint16_t energy, bool stored) {
  Pipeline p;
  KeyFrames input = FirstKeyWithReportEnergy(energy);
  ASSERT_NE(input.key, kNoDtmfKey) << "no key in dtmf/all-keys.pcm";
  // The detector itself reports the key in the last frame as built.
  uint8_t seen = kNoDtmfKey;
  for (const Frame& frame : input.frames) {
    Frame halved = Halved(frame);
    seen = DtmfDetect(0, halved.data(), kFrameSamples);
  }
  ASSERT_EQ(seen, input.key);
  DtmfDetectorReset(&Card.Channel[0].DtmfDetector);

  for (const Frame& frame : input.frames) p.Feed(frame, kSilence);
  EXPECT_EQ(Card.Channel[0].VoiceActiveValue, energy);
  EXPECT_EQ(Card.Channel[0].DtmfCount, stored ? 1 : 0);
  EXPECT_EQ(Card.Channel[0].DtmfCidTimer, stored ? 1u : 0u);
  if (stored) {
    EXPECT_EQ(Card.Channel[0].DtmfDigits[0], input.key);
  }
  EXPECT_EQ(Card.Channel[1].DtmfCount, 0);
}

void PlayFileCase(Pipeline& p, const std::vector<uint8_t>& file_bytes,
                  const std::vector<std::vector<uint8_t>>& expected_records) {
  // The file is written by a plain encoder with status byte 0.
  Card.AgcMode = 0;  // the decoded samples are then the decoder's own
  std::string path = p.scratch.Path("play.gsm");
  WriteWholeFile(path, file_bytes);
  ASSERT_TRUE(Card.hPlayFile.OpenForReading(path.c_str(), 0));

  std::vector<std::vector<uint32_t>> played;
  // Two buffers past the expected frames show that nothing more is queued once the file is closed.
  for (size_t i = 0; i < expected_records.size() + 2; ++i) {
    bool queued = p.Feed(Constant(1000), Constant(-1000));
    EXPECT_EQ(queued, i < expected_records.size()) << "buffer " << i;
    for (auto& words : p.TakeQueued()) played.push_back(words);
    // The file stays open until the buffer that plays the last expected record.
    EXPECT_EQ(Card.hPlayFile.IsOpen(), i + 1 < expected_records.size()) << "buffer " << i;
  }
  ASSERT_EQ(played.size(), expected_records.size());
  GsmState decoder;
  GsmStateInit(&decoder);
  // A fresh decoder decodes the expected records in order, so its state matches the pipeline's
  // play decoder frame by frame.
  for (size_t i = 0; i < played.size(); ++i) {
    int16_t pcm[kFrameSamples];
    GsmDecodeFrame(expected_records[i].data(), pcm, &decoder);
    for (uint32_t k = 0; k < kFrameSamples; ++k) {
      ASSERT_EQ(played[i][k], BothHalves(pcm[k])) << "frame " << i << " word " << k;
    }
  }
}

// Copies bytes [from, from + count).
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                              bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

std::vector<Frame> SpeechFrames(size_t count) {
  std::vector<Frame> frames = SplitIntoFrames(LoadTestSamples("gsm/speech.pcm"));
  // Gives fewer than `count` frames if the recording is shorter.
  frames.resize(std::min(frames.size(), count));
  return frames;
}

const BufferCase kBufferCases[] = {
    {"Recorded639BytesIsGivenBackUntouched", [](Pipeline& p) { UnfilledBufferChangesNothing(p, 639); }},
    {"Recorded0BytesAfterResetIsGivenBackUntouched",
     [](Pipeline& p) { UnfilledBufferChangesNothing(p, 0); }},
    {"SilenceHasEnergy0AndShiftsIn0",
     [](Pipeline& p) {
       // Energy 0 does not pass the threshold, so 0 is shifted into the starting history of 1,
       // which gives 2.
       ASSERT_FALSE(p.Feed(kSilence, kSilence));
       for (const ChannelState& ch : Card.Channel) {
         EXPECT_EQ(ch.VoiceActiveValue, 0);
         EXPECT_EQ(ch.LineHistory, 2u);
       }
     }},
    {"AllMinus32768HalvesTo16384WithEnergy10240",
     [](Pipeline& p) { BothLinesConstant(p, -32768, -16384, 10240); }},
    {"All32767HalvesTo16383WithEnergy10239", [](Pipeline& p) { BothLinesConstant(p, 32767, 16383, 10239); }},
    {"EnergyEqualToThresholdShifts0AndAboveShifts1",
     [](Pipeline& p) {
       Card.Channel[0].LineEnergyThreshold = 2;  // energy 2 equals it
       Card.Channel[1].LineEnergyThreshold = 1;  // energy 2 is above it
       ASSERT_FALSE(p.Feed(Constant(8), Constant(8)));  // 160 * 4 >> 8 = 2
       EXPECT_EQ(Card.Channel[0].VoiceActiveValue, 2);
       EXPECT_EQ(Card.Channel[0].LineHistory, 2u);
       EXPECT_EQ(Card.Channel[1].LineHistory, 3u);
     }},
    {"KeyAtEnergy250IsDroppedAndLeavesTheTimer", [](Pipeline&) { KeyAtEnergy(250, false); }},
    {"KeyAtEnergy251IsStoredAndSetsTheTimer", [](Pipeline&) { KeyAtEnergy(251, true); }},
    {"KeyWithFullQueueIsDroppedButSetsTheTimer",
     [](Pipeline& p) {
       // Energy 400 is well above the 250 limit, so only the full queue decides whether the key is
       // kept.
       KeyFrames input = FirstKeyWithReportEnergy(400);
       ASSERT_NE(input.key, kNoDtmfKey);
       Card.Channel[0].DtmfCount = kQueueCapacity;
       for (const Frame& frame : input.frames) p.Feed(frame, kSilence);
       EXPECT_EQ(Card.Channel[0].DtmfCount, kQueueCapacity);
       EXPECT_EQ(Card.Channel[0].DtmfCidTimer, 1u);
       // The slot just past the queue's capacity stays 0, so the dropped key was not written
       // there.
       EXPECT_EQ(Card.Channel[0].DtmfDigits[kQueueCapacity], 0);
     }},
    {"CidCount511KeepsOnlyTheFirstOfThreeNewBytes",
     [](Pipeline& p) {
       CallerIdFrames input = FirstFrameWithThreeCharacters();
       ASSERT_EQ(input.bytes.size(), 3u) << "no frame of three characters in callerid/bell202-sdmf.pcm";
       // All frames but the last build up the demodulator's state before the count is changed.
       for (size_t f = 0; f + 1 < input.frames.size(); ++f) p.Feed(input.frames[f], kSilence);
       // With one free place left, only the first of the three new bytes fits.
       Card.Channel[0].CidCount = kQueueCapacity - 1;
       p.Feed(input.frames.back(), kSilence);
       EXPECT_EQ(Card.Channel[0].CidCount, kQueueCapacity);
       EXPECT_EQ(Card.Channel[0].CidBytes[kQueueCapacity - 1], input.bytes[0]);
       for (uint32_t i = kQueueCapacity; i < kQueueStorage; ++i) EXPECT_EQ(Card.Channel[0].CidBytes[i], 0);
       EXPECT_EQ(Card.Channel[1].CidCount, 0);
     }},
    {"RecordsCarryFFOnHookAnd00OffHook",
     [](Pipeline& p) {
       // kSettledOnHook gives records ending in kStatusOnHook, and hook state 0 gives
       // kStatusOffHook.
       Card.Channel[0].hook_state = kSettledOnHook;
       Card.Channel[1].hook_state = 0;
       std::string on_hook = p.scratch.Path("line0.gsm"), off_hook = p.scratch.Path("line1.gsm");
       ASSERT_TRUE(Card.Channel[0].hRecordFile.CreateForWriting(on_hook.c_str()));
       ASSERT_TRUE(Card.Channel[1].hRecordFile.CreateForWriting(off_hook.c_str()));
       std::vector<Frame> line0 = SpeechFrames(3), line1 = SpeechFrames(6);
       line1.erase(line1.begin(), line1.begin() + 3);
       for (int i = 0; i < 3; ++i) p.Feed(line0[i], line1[i]);
       Card.Channel[0].hRecordFile.Close();
       Card.Channel[1].hRecordFile.Close();
       EXPECT_EQ(ReadWholeFile(on_hook), EncodeRecords(line0, kStatusOnHook));
       EXPECT_EQ(ReadWholeFile(off_hook), EncodeRecords(line1, kStatusOffHook));
       EXPECT_EQ(ReadWholeFile(on_hook).size(), 102u);
     }},
    {"MonitorChannel1PlaysLine1TheFirstValueOfEachFrame",
     [](Pipeline& p) {
       Card.AgcMode = 0;
       Card.MonitorChannel = 1;
       Frame line1(kFrameSamples);
       // Ramps from -24000 at k = 0 to 23700 at k = 159, inside int16 range.
       for (uint32_t k = 0; k < kFrameSamples; ++k) line1[k] = static_cast<int16_t>(k * 300 - 24000);
       ASSERT_TRUE(p.Feed(Constant(1234), line1));
       auto played = p.TakeQueued();
       ASSERT_EQ(played.size(), 1u);
       for (uint32_t k = 0; k < kFrameSamples; ++k) EXPECT_EQ(played[0][k], BothHalves(line1[k] >> 1));
     }},
    {"NoPlayFileAndNoMonitoredLineQueuesNothing",
     [](Pipeline& p) {
       // After the card starts there is no play file and no monitored line, so no free frame is
       // taken.
       EXPECT_FALSE(p.Feed(Constant(1000), Constant(1000)));
       EXPECT_EQ(QueuedFrameCount(), 0);
       EXPECT_EQ(FreeFrameCount(), kFrameCount);
     }},
    {"PlayFileOfThreeRecordsGivesFourFrames",
     [](Pipeline& p) {
       std::vector<uint8_t> file = EncodeRecords(SpeechFrames(3), 0);
       // Three records give four frames: after the last read, the third record is played once
       // more.
       std::vector<std::vector<uint8_t>> records = {Slice(file, 0, 34), Slice(file, 34, 34),
                                                    Slice(file, 68, 34), Slice(file, 68, 34)};
       PlayFileCase(p, file, records);
     }},
    {"PlayFileOf50BytesDecodesTheTailOverTheFirstRecord",
     [](Pipeline& p) {
       std::vector<uint8_t> two = EncodeRecords(SpeechFrames(2), 0);
       std::vector<uint8_t> file = Slice(two, 0, 50);
       // The 16-byte partial read is expected to overwrite the start of the 34-byte record, and
       // bytes 16-33 of the first record remain after it.
       std::vector<uint8_t> second = Slice(two, 34, 16);
       std::vector<uint8_t> first_rest = Slice(two, 16, 18);
       second.insert(second.end(), first_rest.begin(), first_rest.end());
       PlayFileCase(p, file, {Slice(two, 0, 34), second});
     }},
};

// Row names become test names, so each must be unique and made of letters, digits and underscores
// only.
INSTANTIATE_TEST_SUITE_P(Buffers, CaptureBufferCases, ::testing::ValuesIn(kBufferCases),
                         [](const ::testing::TestParamInfo<BufferCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------

TEST_F(CapturePipeline, FrameEnergyLimitsAndEmptyCounts) {
  int16_t loud[240];
  std::fill(std::begin(loud), std::end(loud), static_cast<int16_t>(-32768));
  // No wrap of |-32768|: 240 * 32768 = 7864320, and 7864320 >> 8 = 30720.
  EXPECT_EQ(FrameEnergy(loud, 240), 240u * 32768u >> 8);  // 30720, no wrap of |-32768|
  std::vector<int16_t> huge(2100, -32768);
  // 2100 * 32768 >> 8 = 268800, which exceeds 16 bits and is clamped to 0xFFFF.
  EXPECT_EQ(FrameEnergy(huge.data(), static_cast<int16_t>(huge.size())), 0xFFFF);
  // A zero or negative count gives 0.
  EXPECT_EQ(FrameEnergy(loud, 0), 0);
  EXPECT_EQ(FrameEnergy(loud, -5), 0);
}

TEST_F(CapturePipeline, GainControlChangesOnlyTheMonitorCopy) {
  std::vector<Frame> line0 = SpeechFrames(8);
  auto run = [&](uint8_t agc_mode, std::vector<uint8_t>* records, std::vector<std::vector<uint32_t>>* played) {
    // Channels are reset for each run, so both runs start from the same line state.
    InitChannelsLikeCardStart();
    Card.AgcMode = agc_mode;
    Card.MonitorChannel = 0;
    Pipeline p;
    std::string path = p.scratch.Path("line0.gsm");
    ASSERT_TRUE(Card.Channel[0].hRecordFile.CreateForWriting(path.c_str()));
    for (const Frame& frame : line0) {
      p.Feed(frame, kSilence);
      for (auto& words : p.TakeQueued()) played->push_back(words);
    }
    Card.Channel[0].hRecordFile.Close();
    *records = ReadWholeFile(path);
  };
  std::vector<uint8_t> plain_records, levelled_records;
  std::vector<std::vector<uint32_t>> plain_played, levelled_played;
  // The same eight frames are run with gain mode 0 and then mode 2. Record files must match each
  // other and a plain encoding of the halved input; only the played frames may differ.
  run(0, &plain_records, &plain_played);
  run(2, &levelled_records, &levelled_played);
  EXPECT_EQ(plain_records, levelled_records);
  EXPECT_EQ(plain_records, EncodeRecords(line0, kStatusOnHook));
  ASSERT_EQ(plain_played.size(), line0.size());
  for (size_t i = 0; i < line0.size(); ++i) {
    for (uint32_t k = 0; k < kFrameSamples; ++k) {
      // In mode 0 the monitor plays the halved captured samples unchanged.
      ASSERT_EQ(plain_played[i][k], BothHalves(line0[i][k] >> 1));
    }
  }
  EXPECT_NE(plain_played, levelled_played);
}

// The monitor's gain control belongs to the capture state: a second capture
// state starts from the starting gain whatever the first has been through.
TEST_F(CapturePipeline, EachCaptureStateLevelsTheMonitorWithAGainOfItsOwn) {
  Card.AgcMode = 1;
  Card.MonitorChannel = 0;
  const std::vector<Frame> line0 = SpeechFrames(8);
  // A new Pipeline means a new capture state on each call.
  auto played_by_a_fresh_state = [&] {
    Pipeline p;
    std::vector<std::vector<uint32_t>> played;
    for (const Frame& frame : line0) {
      p.Feed(frame, kSilence);
      for (auto& words : p.TakeQueued()) played.push_back(words);
    }
    return played;
  };
  const std::vector<std::vector<uint32_t>> first = played_by_a_fresh_state();
  ASSERT_EQ(first.size(), line0.size());
  // Equal output from two fresh states shows that no gain carries over from the first run.
  EXPECT_EQ(first, played_by_a_fresh_state());
}

// The play file is decoded and levelled with the card's gain mode by the
// capture state's own decoder, from its starting gain.
TEST_F(CapturePipeline, PlayFileIsLevelledByThePlayDecodersOwnGainControl) {
  Card.AgcMode = 2;
  Pipeline p;
  const std::vector<uint8_t> file = EncodeRecords(SpeechFrames(6), 0);
  const std::string path = p.scratch.Path("play.gsm");
  WriteWholeFile(path, file);
  ASSERT_TRUE(Card.hPlayFile.OpenForReading(path.c_str(), 0));
  // An independent decoder in mode 2 decodes the file in step with the pipeline, giving the
  // expected played samples.
  GsmGainDecoderState expected_decoder;
  GsmGainDecoderInit(&expected_decoder);
  // Five of the six records are checked, each starting at i * kLineRecordBytes in the file.
  for (size_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(p.Feed(Constant(1000), Constant(-1000))) << "buffer " << i;
    const auto played = p.TakeQueued();
    ASSERT_EQ(played.size(), 1u);
    int16_t pcm[kFrameSamples];
    GsmGainDecodeFrame(&file[i * kLineRecordBytes], pcm, 2, &expected_decoder);
    for (uint32_t k = 0; k < kFrameSamples; ++k) {
      ASSERT_EQ(played[0][k], BothHalves(pcm[k])) << "frame " << i << " word " << k;
    }
  }
  // The gain has moved off 1.0, so the comparison covered levelled output and not only plain
  // decoding.
  EXPECT_NE(expected_decoder.Gain.Gain, 1.0f);
}

TEST_F(CapturePipeline, MonitorCopyKeepsItsLastLineWhileNoLineIsListenedTo) {
  Card.AgcMode = 0;
  Pipeline p;
  Card.MonitorChannel = 0;
  // With gain mode 0, MonitorCopy now holds 600 >> 1 = 300 in every sample.
  p.Feed(Constant(600), Constant(0));
  p.TakeQueued();
  // A play file now: its frames come from the file, the copy stays as it was.
  Card.MonitorChannel = kNoMonitorChannel;
  // Nothing is monitored, so the -900 buffer must not overwrite the copy.
  p.Feed(Constant(-900), Constant(0));
  EXPECT_TRUE(std::all_of(std::begin(p.state.MonitorCopy), std::end(p.state.MonitorCopy),
                          [](int16_t s) { return s == 300; }));
}

TEST_F(CapturePipeline, EnergyPrintAndPcmDumpFollowTheTestedChannel) {
  // A captureless lambda, as PrintEnergy takes, can reach a static local but not a captured one.
  static std::vector<uint16_t> printed;
  printed.clear();
  Card.PrintEnergy = [](uint16_t energy) { printed.push_back(energy); };
  Card.VadPrintOn = 1;
  Card.PcmDumpOn = 1;
  Card.TestedChannel = 1;
  Pipeline p;
  std::string path = p.scratch.Path("t01.pcm");
  ASSERT_TRUE(Card.PcmDumpFile.CreateForWriting(path.c_str()));
  Frame line1(kFrameSamples);
  // Ramps from -32000 at k = 0 to 31600 at k = 159.
  for (uint32_t k = 0; k < kFrameSamples; ++k) line1[k] = static_cast<int16_t>(k * 400 - 32000);
  p.Feed(Constant(5000), line1);
  p.Feed(Constant(5000), line1);
  Card.PcmDumpOn = 0;
  Card.PcmDumpFile.Close();

  uint16_t energy1 = Card.Channel[1].VoiceActiveValue;
  EXPECT_EQ(printed, (std::vector<uint16_t>{energy1, energy1}));
  std::vector<uint8_t> dump = ReadWholeFile(path);
  // Two buffers of 160 samples at 2 bytes each give 640 bytes, stored low byte first.
  ASSERT_EQ(dump.size(), 2u * 320u);
  for (uint32_t k = 0; k < kFrameSamples; ++k) {
    auto sample = static_cast<int16_t>(static_cast<uint16_t>(dump[2 * k] | (dump[2 * k + 1] << 8)));
    EXPECT_EQ(sample, line1[k] >> 1);
  }

  // Without a printer installed the energy is simply not printed.
  Card.PrintEnergy = nullptr;
  p.Feed(Constant(5000), line1);
  // The count stays at the two values printed earlier.
  EXPECT_EQ(printed.size(), 2u);
}

// A file size limit of 0 makes every write to the record file fail, as a
// full disk would.
TEST_F(CapturePipeline, UnwritableRecordFileLosesRecordsButCaptureGoesOn) {
  ScratchFolder scratch;
  const std::string path = scratch.Path("full.gsm");
  ASSERT_TRUE(Card.Channel[0].hRecordFile.CreateForWriting(path.c_str()));
  uint8_t dest[kMonitorPacketBytes] = {};
  AutoResetEvent packet;
  // The monitor block is set up by hand, so a packet is sent after four records.
  Card.Channel[0].NetMonitor.Dest = dest;
  Card.Channel[0].NetMonitor.hEvent = &packet;
  Card.Channel[0].NetMonitor.Active = 1;
  Card.MonitorChannel = 0;
  Pipeline p;
  std::vector<Frame> speech = SpeechFrames(4);
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // SIGXFSZ is ignored, so an over-limit write fails with an error instead of ending the test
  // process.
  const sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old_limit;
  limit.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  bool fed = true;
  for (const Frame& frame : speech) {
    // Feed comes first in the expression, so it runs on every buffer even after one returns false.
    fed = p.Feed(frame, kSilence) && fed;
    p.TakeQueued();
  }
  // The old limit and handler are restored before any check, so a failed check does not leave the
  // process unable to write.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(fed);
  EXPECT_EQ(ReadWholeFile(path).size(), 0u);
  EXPECT_GT(Card.Channel[0].VoiceActiveValue, 0);
  // Four records filled one packet even though every file write failed.
  EXPECT_TRUE(packet.WaitFor(0));
  std::vector<uint8_t> expected = EncodeRecords(speech, kStatusOnHook);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), dest));
}

}  // namespace

}  // namespace trv
