// The automatic gain control's documented figures.
#include <gtest/gtest.h>

#include <vector>

#include "codec/gain_control.h"

namespace trv {

namespace {

class Agc : public ::testing::Test {
 protected:
  // Runs one frame whose first `count` samples are `value` and the rest 0
  // through `state` in one pass; returns the first `count` outputs.
  static std::vector<int16_t> Run(AgcState& state, int16_t value, int count) {
    // Zeros past count, so only the leading samples carry the value.
    int16_t frame[160] = {};
    for (int k = 0; k < count; ++k) frame[k] = value;
    ApplyAgc(state, 1, frame);
    return std::vector<int16_t>(frame, frame + count);
  }
};

// From the starting state of Gain 1, Power 0 and Level 0, mode 0 runs no pass: the ramp from
// -16000 in steps of 200 comes back unchanged.
TEST_F(Agc, ModeZeroChangesNeitherSamplesNorState) {
  AgcState state;
  int16_t frame[160];
  for (int k = 0; k < 160; ++k) frame[k] = static_cast<int16_t>(k * 200 - 16000);
  int16_t before[160];
  std::copy(frame, frame + 160, before);
  ApplyAgc(state, 0, frame);
  EXPECT_TRUE(std::equal(frame, frame + 160, before));
  EXPECT_EQ(1.0f, state.Gain);
  EXPECT_EQ(0.0f, state.Power);
  EXPECT_EQ(0.0f, state.Level);
}

TEST_F(Agc, SilenceFromTheInitialStateStaysSilentAndKeepsTheState) {
  AgcState state;
  std::vector<int16_t> out = Run(state, 0, 160);
  for (int16_t sample : out) EXPECT_EQ(0, sample);
  EXPECT_EQ(1.0f, state.Gain);
  EXPECT_EQ(0.0f, state.Power);
  EXPECT_EQ(0.0f, state.Level);
}

// One sample of 16384 from the starting state comes out as 13736 and leaves Gain about 1.048,
// Power 0.2 and Level 0.21966; -16384 gives -13736 and the same state.
TEST_F(Agc, SingleLoudSampleFromTheInitialState) {
  struct Case {
    int16_t input;
    int16_t output;
  };
  for (Case c : {Case{16384, 13736}, Case{-16384, -13736}}) {
    AgcState state;
    EXPECT_EQ(c.output, AgcSample(state, c.input));
    EXPECT_NEAR(1.048, state.Gain, 5e-6);
    EXPECT_NEAR(0.2, state.Power, 5e-6);
    EXPECT_NEAR(0.21966, state.Level, 5e-6);
  }
}

// Held at 16384, the output climbs from 13736 to 14358 by the 160th sample while the state nears
// Power 0.25, Level 0.3 and Gain 1.0954.
TEST_F(Agc, ConstantInputSettlesAtTheTargetLevel) {
  AgcState state;
  std::vector<int16_t> out = Run(state, 16384, 160);
  const int16_t start[] = {13736, 13948, 14026, 14071};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(start[k], out[k]) << "sample " << k;
  EXPECT_EQ(14358, out[159]);
  EXPECT_NEAR(1.0954, state.Gain, 5e-4);
  EXPECT_NEAR(0.25, state.Power, 5e-5);
  EXPECT_NEAR(0.3, state.Level, 5e-5);
}

// A gain of 20 against a small Power, so a loud input overdrives the output.
AgcState OverdrivenState() {
  AgcState state;
  state.Gain = 20.0f;
  state.Power = 0.0005f;
  state.Level = 0.2f;
  return state;
}

// The first full-scale sample clips to 32767; the gain then swings to about -129, so the next
// full-scale sample clips to -32768.
TEST_F(Agc, OverdriveTurnsTheGainNegative) {
  AgcState state = OverdrivenState();
  EXPECT_EQ(32767, AgcSample(state, 32767));
  EXPECT_EQ(-32768, AgcSample(state, 32767));
  EXPECT_NEAR(-129.0, state.Gain, 0.5);
}

TEST_F(Agc, OverdrivenGainSwingsThenSettlesNegative) {
  AgcState state = OverdrivenState();
  // Twenty outputs alternate between the limits while |G| falls; the figures
  // for G are given to two decimals.
  struct Check {
    int index;  // 1-based count of samples
    double gain;
  };
  // Gain after samples 2, 19 and 20, checked to within 0.005.
  const Check checks[] = {{2, -17.25}, {19, 5.72}, {20, -3.29}};
  for (int n = 1; n <= 20; ++n) {
    int16_t out = AgcSample(state, 16384);
    EXPECT_EQ(n % 2 == 1 ? 32767 : -32768, out) << "sample " << n;
    for (const Check& check : checks) {
      if (check.index == n) {
        EXPECT_NEAR(check.gain, state.Gain, 0.005) << "sample " << n;
      }
    }
  }
  // From the twenty-first on the gain stays negative and the output settles
  // near -14358 for the positive input.
  int16_t out = 0;
  // 380 more samples: the output stays above the negative limit and ends within 2 of -14358, the
  // mirror of the positive settling value.
  for (int n = 21; n <= 400; ++n) {
    out = AgcSample(state, 16384);
    ASSERT_LT(state.Gain, 0.0f) << "sample " << n;
    ASSERT_GT(out, -32768) << "sample " << n;
  }
  EXPECT_NEAR(-14358, out, 2);
}

// Mode 2 runs two passes: the same samples and state as two mode-1 calls, the second taking the
// first one's output and state. The input repeats a ramp from 0 to 17100 in steps of 900.
TEST_F(Agc, TwoPassesContinueFromTheFirstPassState) {
  AgcState twice;
  AgcState once;
  int16_t frame[160];
  int16_t expected[160];
  for (int k = 0; k < 160; ++k) frame[k] = expected[k] = static_cast<int16_t>((k % 20) * 900);
  ApplyAgc(twice, 2, frame);
  ApplyAgc(once, 1, expected);
  ApplyAgc(once, 1, expected);
  EXPECT_TRUE(std::equal(frame, frame + 160, expected));
  EXPECT_EQ(once.Gain, twice.Gain);
  EXPECT_EQ(once.Power, twice.Power);
  EXPECT_EQ(once.Level, twice.Level);
}

TEST_F(Agc, ResetRestoresTheStartingValues) {
  AgcState state;
  // 160 samples of 20000 move the gain away from 1, so the reset has something to undo.
  Run(state, 20000, 160);
  ASSERT_NE(1.0f, state.Gain);
  ResetAgcState(state);
  EXPECT_EQ(1.0f, state.Gain);
  EXPECT_EQ(0.0f, state.Power);
  EXPECT_EQ(0.0f, state.Level);
}

}  // namespace

}  // namespace trv
