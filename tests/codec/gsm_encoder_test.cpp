// Encoder behaviour beyond the shared vectors.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "codec/gsm.h"
#include "tests/codec/gsm_test_files.h"

namespace trv {

namespace {

// Compares only the encoder-side fields dp, z1, L_z2, mp, LARpp and u; the arrays go through
// memcmp, so they must match element for element, while the scalars are compared by value.
void ExpectSameEncoderState(const GsmState& a, const GsmState& b) {
  EXPECT_EQ(0, std::memcmp(a.dp, b.dp, sizeof a.dp));
  EXPECT_EQ(a.z1, b.z1);
  EXPECT_EQ(a.L_z2, b.L_z2);
  EXPECT_EQ(a.mp, b.mp);
  EXPECT_EQ(0, std::memcmp(a.LARpp, b.LARpp, sizeof a.LARpp));
  EXPECT_EQ(0, std::memcmp(a.u, b.u, sizeof a.u));
}

// Silence on a fresh state must give the same 33 bytes on each of three frames, so whatever the
// state carries between frames does not change the output under zero input; these bytes equal the
// packing of ZeroInputParams in gsm_frame_test.cpp.
TEST(GsmEncoder, ZeroFramesGiveTheKnownFrameEveryTime) {
  const uint8_t expected[33] = {0xD8, 0x20, 0xA2, 0xE1, 0x5A,
                                0x50, 0x00, 0x49, 0x24, 0x92, 0x49, 0x24,
                                0x50, 0x00, 0x49, 0x24, 0x92, 0x49, 0x24,
                                0x50, 0x00, 0x49, 0x24, 0x92, 0x49, 0x24,
                                0x50, 0x00, 0x49, 0x24, 0x92, 0x49, 0x24};
  GsmState state;
  GsmStateInit(&state);
  const int16_t silence[160] = {};
  for (int f = 0; f < 3; ++f) {
    uint8_t frame[33];
    GsmEncodeFrame(silence, frame, &state);
    EXPECT_EQ(0, std::memcmp(frame, expected, sizeof frame)) << "frame " << f;
  }
}

// Two encoders are fed samples that differ only in bits 0 to 2. They must write identical frames
// and end in identical encoder state, so nothing the encoder keeps depends on those bits.
TEST(GsmEncoder, ThreeLowestInputBitsDoNotMatter) {
  std::mt19937 random(7);
  GsmState plain;
  GsmState noisy;
  GsmStateInit(&plain);
  GsmStateInit(&noisy);
  for (int f = 0; f < 50; ++f) {
    int16_t a[160];
    int16_t b[160];
    for (int k = 0; k < 160; ++k) {
      // Mostly loud random samples, with runs at the extremes.
      int32_t value = (f % 5 == 0) ? ((k & 1) ? 32767 : -32768)
                                   : static_cast<int32_t>(random() % 65536) - 32768;
      // Clearing the three low bits leaves a multiple of 8: 32767 becomes 32760, and -32768 stays
      // -32768.
      a[k] = static_cast<int16_t>(value & ~7);
      // a[k] is at most 32760, so OR-ing in a value from 0 to 7 keeps b[k] between a[k] and a[k] +
      // 7, inside the int16 range.
      b[k] = static_cast<int16_t>(a[k] | static_cast<int16_t>(random() & 7));
    }
    uint8_t frame_a[33];
    uint8_t frame_b[33];
    GsmEncodeFrame(a, frame_a, &plain);
    GsmEncodeFrame(b, frame_b, &noisy);
    // ASSERT stops at the first frame that differs, because each later frame would carry the
    // difference through the state.
    ASSERT_EQ(0, std::memcmp(frame_a, frame_b, sizeof frame_a)) << "frame " << f;
  }
  ExpectSameEncoderState(plain, noisy);
}

// The encoder must read its input without writing to it. It must also leave the decoder's fields
// drp, nrp, LARrpp, msr and v as GsmStateInit set them.
TEST(GsmEncoder, InputIsLeftUnchangedAndDecoderFieldsUntouched) {
  std::vector<int16_t> pcm = LoadGsmSamples("extremes.pcm");
  ASSERT_GE(pcm.size(), 160u * 20);
  std::vector<int16_t> copy = pcm;
  GsmState state;
  GsmStateInit(&state);
  // This copy is taken right after init and is the reference for the decoder fields after twenty
  // frames.
  GsmState fresh = state;
  for (size_t f = 0; f < 20; ++f) {
    uint8_t frame[33];
    GsmEncodeFrame(&pcm[f * 160], frame, &state);
  }
  EXPECT_EQ(pcm, copy);
  EXPECT_EQ(0, std::memcmp(state.drp, fresh.drp, sizeof state.drp));
  // nrp is checked against the literal 40 rather than against fresh, so GsmStateInit must set it
  // to 40.
  EXPECT_EQ(40, state.nrp);
  EXPECT_EQ(0, std::memcmp(state.LARrpp, fresh.LARrpp, sizeof state.LARrpp));
  EXPECT_EQ(0, state.msr);
  EXPECT_EQ(0, std::memcmp(state.v, fresh.v, sizeof state.v));
}

// Every lag Nc the encoder chooses, read back out of the packed frame, lies in 40..120 for each of
// the three sample files.
TEST(GsmEncoder, LagsStayWithin40To120) {
  for (const char* name : {"speech.pcm", "noise.pcm", "extremes.pcm"}) {
    std::vector<int16_t> pcm = LoadGsmSamples(name);
    ASSERT_FALSE(pcm.empty()) << name;
    GsmState state;
    GsmStateInit(&state);
    // Only whole 160-sample frames are encoded; a partial tail at the end of a file is skipped.
    for (size_t f = 0; f + 1 <= pcm.size() / 160; ++f) {
      uint8_t frame[33];
      GsmEncodeFrame(&pcm[f * 160], frame, &state);
      GsmFrameParams params;
      GsmUnpackFrame(frame, &params);
      for (int j = 0; j < 4; ++j) {
        ASSERT_GE(params.Nc[j], 40) << name << " frame " << f;
        ASSERT_LE(params.Nc[j], 120) << name << " frame " << f;
      }
    }
  }
}

}  // namespace

}  // namespace trv
