// Packing and unpacking of the 33-byte frame.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "codec/gsm.h"

namespace trv {

namespace {

// These are the bit widths of the eight LARc fields in order, 36 bits in all.
constexpr int kLarBits[8] = {6, 6, 5, 5, 4, 4, 3, 3};

// Every parameter at (1 << width) - 1, or 0 when `fill` is false.
GsmFrameParams Uniform(bool fill) {
  GsmFrameParams params;
  // top(width) is the largest value a field of that width can hold, for example top(6) = 63 and
  // top(2) = 3; with fill false every field is 0.
  auto top = [fill](int width) { return static_cast<int16_t>(fill ? (1 << width) - 1 : 0); };
  for (int i = 0; i < 8; ++i) params.LARc[i] = top(kLarBits[i]);
  for (int j = 0; j < 4; ++j) {
    params.Nc[j] = top(7);
    params.bc[j] = top(2);
    params.Mc[j] = top(2);
    params.xmaxc[j] = top(6);
  }
  for (int16_t& pulse : params.xMc) pulse = top(3);
  return params;
}

// These parameters pack to the same bytes the encoder writes for silence; bc, Mc and xmaxc stay 0
// from Uniform(false).
GsmFrameParams ZeroInputParams() {
  GsmFrameParams params = Uniform(false);
  const int16_t lar[8] = {32, 32, 20, 11, 8, 5, 3, 2};
  std::memcpy(params.LARc, lar, sizeof lar);
  for (int j = 0; j < 4; ++j) params.Nc[j] = 40;
  for (int16_t& pulse : params.xMc) pulse = 4;
  return params;
}

// Each parameter array is compared bytewise, and the signature is not part of the parameters, so
// it takes no part in the comparison.
void ExpectSameParams(const GsmFrameParams& a, const GsmFrameParams& b) {
  EXPECT_EQ(0, std::memcmp(a.LARc, b.LARc, sizeof a.LARc));
  EXPECT_EQ(0, std::memcmp(a.Nc, b.Nc, sizeof a.Nc));
  EXPECT_EQ(0, std::memcmp(a.bc, b.bc, sizeof a.bc));
  EXPECT_EQ(0, std::memcmp(a.Mc, b.Mc, sizeof a.Mc));
  EXPECT_EQ(0, std::memcmp(a.xmaxc, b.xmaxc, sizeof a.xmaxc));
  EXPECT_EQ(0, std::memcmp(a.xMc, b.xMc, sizeof a.xMc));
}

// Packing fixed parameters by hand must give exactly the encoder's silent frame, which ties the
// bit layout to the encoder test.
TEST(GsmFrame, ZeroInputParametersPackToKnownBytes) {
  const uint8_t expected[33] = {0xD8, 0x20, 0xA2, 0xE1, 0x5A,
                                0x50, 0x00, 0x49, 0x24, 0x92, 0x49, 0x24,
                                0x50, 0x00, 0x49, 0x24, 0x92, 0x49, 0x24,
                                0x50, 0x00, 0x49, 0x24, 0x92, 0x49, 0x24,
                                0x50, 0x00, 0x49, 0x24, 0x92, 0x49, 0x24};
  uint8_t frame[33];
  GsmPackFrame(ZeroInputParams(), frame);
  EXPECT_EQ(0, std::memcmp(frame, expected, sizeof frame));
}

TEST(GsmFrame, RandomParametersSurviveRoundTrip) {
  std::mt19937 random(4);
  for (int round = 0; round < 500; ++round) {
    GsmFrameParams params;
    // Masking the draw to width bits makes every value fit its field, so the round trip must
    // return it unchanged.
    auto pick = [&random](int width) {
      return static_cast<int16_t>(random() & ((1u << width) - 1));
    };
    for (int i = 0; i < 8; ++i) params.LARc[i] = pick(kLarBits[i]);
    for (int j = 0; j < 4; ++j) {
      params.Nc[j] = pick(7);
      params.bc[j] = pick(2);
      params.Mc[j] = pick(2);
      params.xmaxc[j] = pick(6);
    }
    for (int16_t& pulse : params.xMc) pulse = pick(3);

    uint8_t frame[33];
    GsmPackFrame(params, frame);
    // The high nibble of byte 0 is 0xD whatever the parameters are.
    EXPECT_EQ(0xD, frame[0] >> 4);
    GsmFrameParams back;
    GsmUnpackFrame(frame, &back);
    ExpectSameParams(params, back);
  }
}

// With every field full, all bits after the signature are 1, and with every field 0 they are all
// 0. So the signature nibble and the fields together cover all 264 bits with no gap; byte 0 reads
// 0xDF and then 0xD0.
TEST(GsmFrame, EveryBitBelongsToTheSignatureOrAParameter) {
  uint8_t frame[33];
  GsmPackFrame(Uniform(true), frame);
  EXPECT_EQ(0xDF, frame[0]);
  for (int i = 1; i < 33; ++i) EXPECT_EQ(0xFF, frame[i]) << "byte " << i;

  GsmPackFrame(Uniform(false), frame);
  EXPECT_EQ(0xD0, frame[0]);
  for (int i = 1; i < 33; ++i) EXPECT_EQ(0x00, frame[i]) << "byte " << i;
}

// A value wider than its field keeps only its low bits and does not spill into its neighbours: 130
// & 127 = 2.
TEST(GsmFrame, OversizedParameterIsCutToItsField) {
  GsmFrameParams params = Uniform(true);
  params.Nc[1] = 130;  // 7-bit field: written as 2
  uint8_t frame[33];
  GsmPackFrame(params, frame);
  GsmFrameParams back;
  GsmUnpackFrame(frame, &back);
  EXPECT_EQ(2, back.Nc[1]);
  params.Nc[1] = 2;
  ExpectSameParams(params, back);  // the neighbours kept all their bits

  params = Uniform(false);
  // As an int16_t, -1 has every bit set, so the three low bits give 7.
  params.xMc[20] = -1;  // only its three low bits reach the frame
  GsmPackFrame(params, frame);
  GsmUnpackFrame(frame, &back);
  params.xMc[20] = 7;
  ExpectSameParams(params, back);
}

// An all-zero buffer must unpack to all-zero parameters. The loop then tries each of the 16 high
// nibbles on a real frame and expects the same parameters every time.
TEST(GsmFrame, SignatureIsIgnoredWhenUnpacking) {
  uint8_t zeros[33] = {};
  GsmFrameParams params;
  GsmUnpackFrame(zeros, &params);
  ExpectSameParams(Uniform(false), params);

  uint8_t frame[33];
  GsmPackFrame(ZeroInputParams(), frame);
  for (uint8_t signature = 0; signature < 16; ++signature) {
    // The low nibble of byte 0 holds parameter bits, so it is kept while the signature is swapped.
    frame[0] = static_cast<uint8_t>((signature << 4) | (frame[0] & 0x0F));
    GsmUnpackFrame(frame, &params);
    ExpectSameParams(ZeroInputParams(), params);
  }
}

}  // namespace

}  // namespace trv
