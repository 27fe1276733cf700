// Decoder behaviour beyond the shared vectors.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codec/gain_control.h"
#include "codec/gsm.h"
#include "codec/gsm_gain_decoder.h"
#include "tests/codec/gsm_test_files.h"

namespace trv {

namespace {

class GsmDecoder : public ::testing::Test {
 protected:
  void SetUp() override {
    frames_ = LoadGsmData("speech.gsm");
    ASSERT_GE(frames_.size(), 33u * 40);
  }
  // Frame f of the speech vector with sub-frame j's lag replaced.
  std::vector<uint8_t> WithLag(size_t f, int j, int16_t lag) const {
    GsmFrameParams params;
    GsmUnpackFrame(&frames_[f * 33], &params);
    params.Nc[j] = lag;
    std::vector<uint8_t> frame(33);
    GsmPackFrame(params, frame.data());
    return frame;
  }

  std::vector<uint8_t> frames_;
};

TEST_F(GsmDecoder, OutputIsAMultipleOf8WithinRange) {
  std::vector<uint8_t> random = LoadGsmData("random-frames.gsm");
  ASSERT_EQ(random.size(), 33u * 2000);
  GsmState state;
  GsmStateInit(&state);
  bool reached_top = false;
  for (size_t f = 0; f < 2000; ++f) {
    int16_t pcm[160];
    GsmDecodeFrame(&random[f * 33], pcm, &state);
    for (int16_t sample : pcm) {
      ASSERT_EQ(0, sample % 8);
      ASSERT_LE(sample, 32760);
      reached_top = reached_top || sample == 32760;
    }
  }
  EXPECT_TRUE(reached_top);  // random frames drive the output into its limits
}

TEST_F(GsmDecoder, LagOutsideRangeReusesLastValidLag) {
  struct Case {
    int16_t bad_lag;
    int16_t valid_lag_before;  // last valid lag before the frame; 0: none since init
  };
  const Case cases[] = {{30, 0}, {125, 0}, {0, 0}, {127, 0}, {30, 119}, {125, 77}};
  for (const Case& c : cases) {
    // Thirty frames fill the residual history, every lag out of range except
    // the last sub-frame's when a valid lag is wanted, so the last valid lag
    // is 40 (from initialisation) or valid_lag_before.
    GsmState warm;
    GsmStateInit(&warm);
    int16_t pcm[160];
    for (size_t f = 0; f < 30; ++f) {
      GsmFrameParams params;
      GsmUnpackFrame(&frames_[f * 33], &params);
      for (int16_t& lag : params.Nc) lag = 0;
      if (f == 29 && c.valid_lag_before != 0) params.Nc[3] = c.valid_lag_before;
      uint8_t frame[33];
      GsmPackFrame(params, frame);
      GsmDecodeFrame(frame, pcm, &warm);
    }
    int16_t expected_lag = c.valid_lag_before != 0 ? c.valid_lag_before : 40;
    ASSERT_EQ(expected_lag, warm.nrp);

    // Frames that differ in the lag of sub-frame 0 only.
    std::vector<uint8_t> bad = WithLag(30, 0, c.bad_lag);
    std::vector<uint8_t> good = WithLag(30, 0, expected_lag);
    std::vector<uint8_t> other = WithLag(30, 0, static_cast<int16_t>(expected_lag + 1));
    GsmState with_bad = warm;
    GsmState with_good = warm;
    GsmState with_other = warm;
    int16_t bad_pcm[160];
    int16_t good_pcm[160];
    int16_t other_pcm[160];
    GsmDecodeFrame(bad.data(), bad_pcm, &with_bad);
    GsmDecodeFrame(good.data(), good_pcm, &with_good);
    GsmDecodeFrame(other.data(), other_pcm, &with_other);
    EXPECT_EQ(0, std::memcmp(bad_pcm, good_pcm, sizeof bad_pcm)) << "lag " << c.bad_lag;
    // The lag matters here: a neighbouring lag gives other samples.
    EXPECT_NE(0, std::memcmp(other_pcm, good_pcm, sizeof good_pcm)) << "lag " << c.bad_lag;

    // A frame whose every lag is out of range leaves the last valid lag alone.
    GsmFrameParams params;
    GsmUnpackFrame(bad.data(), &params);
    for (int16_t& lag : params.Nc) lag = c.bad_lag;
    uint8_t all_bad[33];
    GsmPackFrame(params, all_bad);
    GsmState probe = warm;
    GsmDecodeFrame(all_bad, pcm, &probe);
    EXPECT_EQ(expected_lag, probe.nrp) << "lag " << c.bad_lag;
  }
}

TEST_F(GsmDecoder, LagOf120IsValidAndRemembered) {
  std::vector<uint8_t> frame = WithLag(30, 3, 120);
  GsmState state;
  GsmStateInit(&state);
  int16_t pcm[160];
  GsmDecodeFrame(frame.data(), pcm, &state);
  EXPECT_EQ(120, state.nrp);
}

TEST_F(GsmDecoder, SignatureBitsDoNotChangeTheSamples) {
  GsmState reference;
  GsmStateInit(&reference);
  GsmState other;
  GsmStateInit(&other);
  for (size_t f = 0; f < 40; ++f) {
    std::vector<uint8_t> frame(&frames_[f * 33], &frames_[f * 33] + 33);
    int16_t expected[160];
    GsmDecodeFrame(frame.data(), expected, &reference);
    frame[0] = static_cast<uint8_t>((f % 16) << 4 | (frame[0] & 0x0F));
    int16_t pcm[160];
    GsmDecodeFrame(frame.data(), pcm, &other);
    ASSERT_EQ(0, std::memcmp(pcm, expected, sizeof pcm)) << "frame " << f;
  }
}

TEST_F(GsmDecoder, ReadsExactly33BytesOfALineRecord) {
  GsmState a;
  GsmState b;
  GsmStateInit(&a);
  GsmStateInit(&b);
  for (size_t f = 0; f < 10; ++f) {
    std::vector<uint8_t> on_hook(&frames_[f * 33], &frames_[f * 33] + 33);
    on_hook.push_back(0xFF);
    // Exactly 33 bytes on the heap: a read past them shows under the address sanitizer.
    std::vector<uint8_t> bare(&frames_[f * 33], &frames_[f * 33] + 33);
    int16_t from_record[160];
    int16_t from_bare[160];
    GsmDecodeFrame(on_hook.data(), from_record, &a);
    GsmDecodeFrame(bare.data(), from_bare, &b);
    ASSERT_EQ(0, std::memcmp(from_record, from_bare, sizeof from_bare));
  }
}

TEST_F(GsmDecoder, EncoderFieldsStayUntouched) {
  GsmState state;
  GsmStateInit(&state);
  GsmState fresh = state;
  int16_t pcm[160];
  for (size_t f = 0; f < 20; ++f) GsmDecodeFrame(&frames_[f * 33], pcm, &state);
  EXPECT_EQ(0, std::memcmp(state.dp, fresh.dp, sizeof state.dp));
  EXPECT_EQ(0, std::memcmp(state.LARpp, fresh.LARpp, sizeof state.LARpp));
  EXPECT_EQ(0, std::memcmp(state.u, fresh.u, sizeof state.u));
  EXPECT_EQ(0, state.z1);
  EXPECT_EQ(0, state.L_z2);
  EXPECT_EQ(0, state.mp);
}

TEST_F(GsmDecoder, GainControlRunsOnTheOutputWhenSwitchedOn) {
  for (uint8_t mode : {0, 1, 2}) {
    AgcState expected_agc;  // a private instance fed the plain decoder's output
    GsmState plain;
    GsmStateInit(&plain);
    GsmGainDecoderState levelled;
    GsmGainDecoderInit(&levelled);
    for (size_t f = 0; f < 40; ++f) {
      int16_t expected[160];
      GsmDecodeFrame(&frames_[f * 33], expected, &plain);
      ApplyAgc(expected_agc, mode, expected);

      int16_t pcm[160];
      GsmGainDecodeFrame(&frames_[f * 33], pcm, mode, &levelled);
      ASSERT_EQ(0, std::memcmp(pcm, expected, sizeof pcm))
          << "mode " << int{mode} << " frame " << f;
    }
    EXPECT_EQ(0, std::memcmp(&plain, &levelled.Codec, sizeof plain)) << "mode " << int{mode};
    if (mode == 0) {
      EXPECT_EQ(1.0f, levelled.Gain.Gain);  // no pass: the gain state stays as it started
      EXPECT_EQ(0.0f, levelled.Gain.Power);
    } else {
      EXPECT_NE(1.0f, levelled.Gain.Gain) << "mode " << int{mode};
    }
  }
}

}  // namespace

}  // namespace trv
