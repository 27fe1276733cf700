// The levelled decoder as a component: each instance is its codec state and
// its gain state, with the number of passes given per frame, and nothing else.
#include "codec/gsm_gain_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "tests/codec/gsm_test_files.h"

namespace trv {

namespace {

struct Stream {
  const char* file;
  uint8_t passes;
};

// Decodes every whole frame of `frames` with one fresh decoder.
std::vector<int16_t> DecodeAll(const std::vector<uint8_t>& frames, uint8_t passes) {
  GsmGainDecoderState decoder;
  GsmGainDecoderInit(&decoder);
  const size_t count = frames.size() / kGsmFrameBytes;
  std::vector<int16_t> pcm(count * kGsmFrameSamples);
  for (size_t f = 0; f < count; ++f) {
    GsmGainDecodeFrame(&frames[f * kGsmFrameBytes], &pcm[f * kGsmFrameSamples], passes, &decoder);
  }
  return pcm;
}

TEST(GsmGainDecoder, InitGivesAFreshCodecAndTheStartingGain) {
  GsmGainDecoderState decoder;
  std::memset(&decoder.Codec, 0x5A, sizeof decoder.Codec);
  decoder.Gain = AgcState{3.0f, 0.5f, 0.25f};
  GsmGainDecoderInit(&decoder);
  GsmState fresh;
  GsmStateInit(&fresh);
  EXPECT_EQ(0, std::memcmp(&fresh, &decoder.Codec, sizeof fresh));
  EXPECT_EQ(1.0f, decoder.Gain.Gain);
  EXPECT_EQ(0.0f, decoder.Gain.Power);
  EXPECT_EQ(0.0f, decoder.Gain.Level);
}

// Two decoders fed frame by frame in turn on one thread give what each gives alone.
TEST(GsmGainDecoder, InterleavedDecodersDoNotShareGain) {
  const std::vector<uint8_t> speech = LoadGsmData("speech.gsm");
  const std::vector<uint8_t> random = LoadGsmData("random-frames.gsm");
  ASSERT_GE(speech.size(), 33u * 100);
  ASSERT_GE(random.size(), 33u * 100);
  const struct {
    uint8_t passes_a;
    uint8_t passes_b;
  } kCases[] = {{1, 1}, {1, 2}, {2, 0}, {3, 1}};
  for (const auto& c : kCases) {
    const std::vector<int16_t> alone_a = DecodeAll(speech, c.passes_a);
    const std::vector<int16_t> alone_b = DecodeAll(random, c.passes_b);
    GsmGainDecoderState a, b;
    GsmGainDecoderInit(&a);
    GsmGainDecoderInit(&b);
    for (size_t f = 0; f < 100; ++f) {
      int16_t pcm_a[kGsmFrameSamples], pcm_b[kGsmFrameSamples];
      GsmGainDecodeFrame(&speech[f * kGsmFrameBytes], pcm_a, c.passes_a, &a);
      GsmGainDecodeFrame(&random[f * kGsmFrameBytes], pcm_b, c.passes_b, &b);
      ASSERT_EQ(0, std::memcmp(pcm_a, &alone_a[f * kGsmFrameSamples], sizeof pcm_a))
          << "passes " << int{c.passes_a} << "/" << int{c.passes_b} << " frame " << f;
      ASSERT_EQ(0, std::memcmp(pcm_b, &alone_b[f * kGsmFrameSamples], sizeof pcm_b))
          << "passes " << int{c.passes_a} << "/" << int{c.passes_b} << " frame " << f;
    }
  }
}

// Two levelled decoders on two threads at once, each over its own stream,
// give exactly what each gives on one thread (and, under ThreadSanitizer,
// touch nothing in common).
TEST(GsmGainDecoder, TwoDecodersOnTwoThreadsMatchSingleThreadedRuns) {
  const Stream kStreams[2] = {{"speech.gsm", 1}, {"random-frames.gsm", 2}};
  std::vector<uint8_t> frames[2];
  std::vector<int16_t> alone[2];
  for (int i = 0; i < 2; ++i) {
    frames[i] = LoadGsmData(kStreams[i].file);
    ASSERT_GE(frames[i].size(), 33u * 100) << kStreams[i].file;
    alone[i] = DecodeAll(frames[i], kStreams[i].passes);
  }

  std::vector<int16_t> together[2];
  std::thread threads[2];
  for (int i = 0; i < 2; ++i) {
    threads[i] = std::thread(
        [&, i] { together[i] = DecodeAll(frames[i], kStreams[i].passes); });
  }
  for (std::thread& t : threads) t.join();

  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(alone[i].size(), together[i].size()) << kStreams[i].file;
    EXPECT_TRUE(alone[i] == together[i]) << kStreams[i].file;
  }
  // The two streams were levelled: the gain ran, so the comparison is not of
  // plain decodes alone.
  EXPECT_NE(alone[0], DecodeAll(frames[0], 0));
}

}  // namespace

}  // namespace trv
