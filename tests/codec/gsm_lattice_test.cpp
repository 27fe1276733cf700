// The vector form of the analysis lattice against its plain form.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "codec/gsm_short_term.h"

namespace {

TEST(GsmAnalysisLattice, VectorFormMatchesPlainFormBitForBit) {
  std::mt19937 random(11);
  auto uniform = [&random](int low, int high) {
    return static_cast<int16_t>(std::uniform_int_distribution<int>(low, high)(random));
  };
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
    std::memcpy(s_vector, s, sizeof s);
    std::memcpy(s_plain, s, sizeof s);

    GsmAnalysisLattice(rp, u_vector, s_vector);
    GsmAnalysisLatticePortable(rp, u_plain, s_plain);
    ASSERT_EQ(0, std::memcmp(s_vector, s_plain, sizeof s)) << "frame " << frame;
    ASSERT_EQ(0, std::memcmp(u_vector, u_plain, sizeof u_plain)) << "frame " << frame;
  }
}

}  // namespace
