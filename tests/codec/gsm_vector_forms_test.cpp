// The vector forms of the codec's inner loops against their plain forms.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "codec/gsm_lanes.h"
#include "codec/gsm_long_term.h"
#include "codec/gsm_short_term.h"

namespace trv {

namespace {

// u_vector and u_plain carry over across all 2000 frames, so a difference in the state one frame
// leaves behind would show in later frames as well as in s.
TEST(GsmAnalysisLattice, VectorFormMatchesPlainFormBitForBit) {
  std::mt19937 random(11);
  auto uniform = [&random](int low, int high) {
    return static_cast<int16_t>(std::uniform_int_distribution<int>(low, high)(random));
  };
  // Both states start at zero so that the two forms begin from equal state.
  int16_t u_vector[8] = {};
  int16_t u_plain[8] = {};
  for (int frame = 0; frame < 2000; ++frame) {
    // Every fourth frame runs at the limits, where the saturating adds act:
    // coefficients of +-32767 and full-scale samples.
    bool extreme = frame % 4 == 0;
    int16_t rp[4][8];
    for (auto& segment : rp) {
      for (int16_t& coefficient : segment) {
        coefficient = extreme ? (random() & 1 ? 32767 : -32767) : uniform(-32767, 32767);
      }
    }
    int16_t s[160];
    for (int16_t& sample : s) {
      sample = extreme ? (random() & 1 ? 32767 : -32768) : uniform(-32768, 32767);
    }
    int16_t s_vector[160];
    int16_t s_plain[160];
    // Each form rewrites s in place, so each gets its own copy of the same input.
    std::memcpy(s_vector, s, sizeof s);
    std::memcpy(s_plain, s, sizeof s);

    GsmAnalysisLattice(rp, u_vector, s_vector);
    GsmAnalysisLatticePortable(rp, u_plain, s_plain);
    ASSERT_EQ(0, std::memcmp(s_vector, s_plain, sizeof s)) << "frame " << frame;
    ASSERT_EQ(0, std::memcmp(u_vector, u_plain, sizeof u_plain)) << "frame " << frame;
  }
}

// The vector form must give all 81 sums exactly as the plain form does over 2000 rounds. wt spans
// -512..512 (511 or -512 at the limits), and dp spans the full int16 range.
TEST(GsmCrossCorrelations, VectorFormMatchesPlainForm) {
  std::mt19937 random(3);
  auto uniform = [&random](int low, int high) {
    return static_cast<int16_t>(std::uniform_int_distribution<int>(low, high)(random));
  };
  for (int round = 0; round < 2000; ++round) {
    // Every fourth round at the limits of the scaled sub-frame and the history.
    bool extreme = round % 4 == 0;
    int16_t wt[40];
    int16_t dp[120];
    for (int16_t& w : wt) w = extreme ? (random() & 1 ? 511 : -512) : uniform(-512, 512);
    for (int16_t& d : dp) d = extreme ? (random() & 1 ? 32767 : -32768) : uniform(-32768, 32767);
    int32_t vector_sums[81];
    int32_t plain_sums[81];
    GsmCrossCorrelations(wt, dp, vector_sums);
    GsmCrossCorrelationsPlain(wt, dp, plain_sums);
    // The sums are compared as raw bytes, so even a difference in the lowest bit of a 32-bit sum
    // fails the round.
    ASSERT_EQ(0, std::memcmp(vector_sums, plain_sums, sizeof plain_sums)) << "round " << round;
  }
}

// This is the array length for the lane test, a multiple of eight.
constexpr int kCount = 40;

// Scale, add and subtract in lane form are checked against their plain loops. Half of the 4000
// rounds use only the seven corner values, such as -32768 and 32767, where the saturating
// operations clip.
TEST(GsmLanes, MatchThePlainOperatorsIncludingTheLimits) {
  std::mt19937 random(5);
  const int16_t corners[] = {-32768, -32767, -1, 0, 1, 16384, 32767};
  auto value = [&](bool corner) {
    return corner ? corners[random() % 7]
                  : static_cast<int16_t>(static_cast<int32_t>(random() % 65536) - 32768);
  };
  for (int round = 0; round < 4000; ++round) {
    bool corner = round % 2 == 0;
    int16_t a[kCount];
    int16_t b[kCount];
    for (int i = 0; i < kCount; ++i) {
      a[i] = value(corner);
      b[i] = value(corner);
    }
    // The same draw sets the factor, so corner rounds also scale by 32767, -1 or 0.
    int16_t factor = value(corner);
    if (factor == -32768) factor = -32767;  // excluded by the contract

    int16_t lanes[kCount];
    int16_t plain[kCount];
    gsm::ScaleRounded<kCount>(factor, a, lanes);
    gsm::ScaleRoundedPlain<kCount>(factor, a, plain);
    ASSERT_EQ(0, std::memcmp(lanes, plain, sizeof plain)) << "factor " << factor;
    gsm::AddSaturated<kCount>(a, b, lanes);
    gsm::AddSaturatedPlain<kCount>(a, b, plain);
    ASSERT_EQ(0, std::memcmp(lanes, plain, sizeof plain));
    gsm::SubSaturated<kCount>(a, b, lanes);
    gsm::SubSaturatedPlain<kCount>(a, b, plain);
    ASSERT_EQ(0, std::memcmp(lanes, plain, sizeof plain));
  }
}

}  // namespace

}  // namespace trv
