// The shared GSM 06.10 vectors: every X.pcm encodes to exactly X.gsm and
// every .gsm decodes to exactly X.decoded.pcm (gain control off).
#include <gtest/gtest.h>

#include <cstring>

#include "state/card_context.h"
#include "codec/gsm.h"
#include "tests/codec/gsm_test_files.h"
#include "tests/support/card_reset.h"

namespace trv {

namespace {

class GsmVectors : public ::testing::TestWithParam<const char*> {
 protected:
  CardReset card_reset_;
  void SetUp() override {
    Card.AgcMode.store(0);
  }
};

TEST_P(GsmVectors, EncodesToReferenceFrames) {
  std::string name = GetParam();
  std::vector<int16_t> pcm = LoadGsmSamples(name + ".pcm");
  std::vector<uint8_t> expected = LoadGsmData(name + ".gsm");
  size_t frames = expected.size() / kGsmFrameBytes;
  ASSERT_GT(frames, 0u);
  ASSERT_EQ(pcm.size() / kGsmFrameSamples, frames);  // a partial tail frame is not encoded

  GsmState state;
  GsmStateInit(&state);
  for (size_t f = 0; f < frames; ++f) {
    uint8_t frame[kGsmFrameBytes];
    GsmEncodeFrame(&pcm[f * kGsmFrameSamples], frame, &state);
    ASSERT_EQ(0, std::memcmp(frame, &expected[f * kGsmFrameBytes], kGsmFrameBytes))
        << name << " frame " << f;
  }
}

TEST_P(GsmVectors, DecodesToReferenceSamples) {
  std::string name = GetParam();
  std::vector<uint8_t> gsm = LoadGsmData(name + ".gsm");
  std::vector<int16_t> expected = LoadGsmSamples(name + ".decoded.pcm");
  size_t frames = gsm.size() / kGsmFrameBytes;
  ASSERT_GT(frames, 0u);
  ASSERT_EQ(expected.size(), frames * kGsmFrameSamples);

  GsmState state;
  GsmStateInit(&state);
  for (size_t f = 0; f < frames; ++f) {
    int16_t pcm[kGsmFrameSamples];
    GsmDecodeFrame(&gsm[f * kGsmFrameBytes], pcm, &state);
    ASSERT_EQ(0, std::memcmp(pcm, &expected[f * kGsmFrameSamples], sizeof pcm))
        << name << " frame " << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Shared, GsmVectors, ::testing::Values("speech", "noise", "extremes"));

// The reference decoder behind random-frames.decoded.pcm refuses a frame
// whose signature nibble is not 0xD: it leaves its state alone and its output
// buffer as the previous frame left it. Our decoder ignores the signature, as
// the frame layout requires, so it is compared on the frames the reference
// did decode, fed in the same order.
TEST(GsmRandomFrames, DecodeLikeTheReferenceOnEveryFrameItAccepted) {
  CardReset card_reset;
  Card.AgcMode.store(0);
  std::vector<uint8_t> gsm = LoadGsmData("random-frames.gsm");
  std::vector<int16_t> expected = LoadGsmSamples("random-frames.decoded.pcm");
  size_t frames = gsm.size() / kGsmFrameBytes;
  ASSERT_EQ(frames, 2000u);
  ASSERT_EQ(expected.size(), frames * kGsmFrameSamples);

  GsmState state;
  GsmStateInit(&state);
  int16_t previous[kGsmFrameSamples] = {};
  size_t compared = 0;
  size_t fallback_lags = 0;
  for (size_t f = 0; f < frames; ++f) {
    const uint8_t* frame = &gsm[f * kGsmFrameBytes];
    const int16_t* reference = &expected[f * kGsmFrameSamples];
    if ((frame[0] >> 4) != 0xD) {
      ASSERT_EQ(0, std::memcmp(reference, previous, sizeof previous))
          << "the reference decoded frame " << f << "; compare every frame instead";
      continue;
    }
    GsmFrameParams params;
    GsmUnpackFrame(frame, &params);
    for (int16_t lag : params.Nc) fallback_lags += (lag < 40 || lag > 120) ? 1 : 0;

    int16_t pcm[kGsmFrameSamples];
    GsmDecodeFrame(frame, pcm, &state);
    ASSERT_EQ(0, std::memcmp(pcm, reference, sizeof pcm)) << "frame " << f;
    std::memcpy(previous, pcm, sizeof previous);
    ++compared;
  }
  EXPECT_GT(compared, 100u);
  EXPECT_GT(fallback_lags, 10u);  // the lag fallback was checked against the reference
}

}  // namespace

}  // namespace trv
