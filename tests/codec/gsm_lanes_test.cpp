// The eight-lane array operations against the plain operators.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "codec/gsm_lanes.h"

namespace {

// With 40 elements the arrays span five groups of eight lanes.
constexpr int kCount = 40;

// Each lane operation must match its Plain form byte for byte over 4000 rounds. Even rounds draw
// only corner values, where saturation and rounding are reached.
TEST(GsmLanes, MatchThePlainOperatorsIncludingTheLimits) {
  std::mt19937 random(5);
  const int16_t corners[] = {-32768, -32767, -1, 0, 1, 16384, 32767};
  // value(true) picks one of seven corner values; value(false) maps random() % 65536 onto
  // -32768..32767.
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
