// The receivers against the plain models of reference_detectors.h, over long
// random, tonal and burst inputs fed in calls of every length, each receiver
// on a state of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "detect/divide_q15.h"
#include "detect/dtmf_detector.h"
#include "detect/fsk_demod.h"
#include "reference_detectors.h"
#include "test_signals.h"

namespace trv {

namespace {

using Rng = std::mt19937;

// A long mixture: silence, white noise of many levels, extremes, dual tones
// with noise, and runs of -32768 (the only input that drives the mean level
// to 32768).
Samples MixedSignal(Rng& rng, int sections) {
  Samples out;
  // Seven section kinds are drawn; cases 3 and 4 share the dual-tone code, so keys get twice the
  // weight of each other kind.
  std::uniform_int_distribution<int> kind(0, 6);
  std::uniform_int_distribution<int> length(50, 2000);
  std::uniform_int_distribution<int> key(0, 15);
  std::uniform_real_distribution<double> level(0.0, 1.0);
  for (int s = 0; s < sections; ++s) {
    const int n = length(rng);
    switch (kind(rng)) {
      case 0:
        Append(out, Silence(n));
        break;
      case 1: {
        // Peaks are powers of two from 1 to 32768. The noise range -peak..peak-1 stays within
        // int16_t even at 32768.
        const int peak = 1 << std::uniform_int_distribution<int>(0, 15)(rng);
        std::uniform_int_distribution<int> noise(-peak, peak - 1);
        for (int i = 0; i < n; ++i) out.push_back(static_cast<int16_t>(noise(rng)));
        break;
      }
      case 2: {
        std::uniform_int_distribution<int> extreme(0, 2);
        for (int i = 0; i < n; ++i) {
          const int e = extreme(rng);
          out.push_back(e == 0 ? int16_t{-32768} : e == 1 ? int16_t{32767} : int16_t{0});
        }
        break;
      }
      case 3:
      case 4: {
        const KeyTones t = TonesOfKey(key(rng));
        // A product of two uniform draws favours low levels, so quiet keys near the thresholds
        // occur often.
        const double a = 16384.0 * level(rng) * level(rng);
        const double b = 16384.0 * level(rng) * level(rng);
        Samples tone = DualTone(t.row, a, t.column, b, n, 6.28 * level(rng));
        std::uniform_int_distribution<int> noise(-64, 63);
        for (auto& x : tone) x = static_cast<int16_t>(std::clamp(x + noise(rng), -32768, 32767));
        Append(out, tone);
        break;
      }
      case 5:
        Append(out, Samples(static_cast<size_t>(n), -32768));
        break;
      default: {
        const double peak = 30000.0 * level(rng);
        // FSK-band tones with a random pair of levels, so the FSK comparison also sees carrier
        // that is not a burst.
        Append(out, DualTone(1200.0, peak, 2200.0, peak * level(rng), n));
        break;
      }
    }
  }
  return out;
}

// Caller-ID bursts of random levels, tone pairs and lengths, with noise and
// silences, cut at random places: characters, carrier losses mid-call and
// the searches starting over all occur.
Samples BurstSignal(Rng& rng, int bursts) {
  Samples out;
  std::uniform_real_distribution<double> level(0.0, 1.0);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int b = 0; b < bursts; ++b) {
    std::vector<uint8_t> bytes(static_cast<size_t>(std::uniform_int_distribution<int>(1, 30)(rng)));
    for (auto& x : bytes) x = static_cast<uint8_t>(byte(rng));
    const FskTones tones = level(rng) < 0.5 ? kBell202 : kV23;
    const double peak = 20.0 + 16000.0 * level(rng) * level(rng);
    // 160 to 415 seizure bits and 60 to 187 marks lie just above the 150 and 50 needed. Stop bits
    // run from 1 to 4.
    Samples burst = FskBurst(tones, peak, 160 + byte(rng), 60 + byte(rng) / 2, bytes,
                             1 + std::uniform_int_distribution<int>(0, 3)(rng));
    // Three in ten bursts lose their last quarter, which usually cuts a character and forces a
    // carrier-loss reset.
    if (level(rng) < 0.3) burst.resize(burst.size() * 3 / 4);
    // The noise is about a twentieth of the peak, plus one, so even the quietest burst carries
    // some noise.
    std::uniform_int_distribution<int> noise(-static_cast<int>(peak / 20) - 1,
                                             static_cast<int>(peak / 20) + 1);
    for (auto& x : burst) x = static_cast<int16_t>(std::clamp(x + noise(rng), -32768, 32767));
    Append(out, burst);
    Append(out, Silence(std::uniform_int_distribution<int>(1, 1500)(rng)));
  }
  return out;
}

// Compares every field of the model with the detector, arrays byte for byte.
void ExpectSameDtmfState(const reference::Dtmf& want, const DtmfDetectorState& got) {
  EXPECT_EQ(want.samplesLeft, got.samplesLeft);
  EXPECT_EQ(want.lastCode, got.lastCode);
  EXPECT_EQ(want.armed, got.armed);
  EXPECT_EQ(want.levelPos, got.levelPos);
  EXPECT_EQ(0, std::memcmp(want.levelRing, got.levelRing, sizeof want.levelRing));
  EXPECT_EQ(0, std::memcmp(want.goertzel, got.goertzel, sizeof want.goertzel));
  EXPECT_EQ(0, std::memcmp(want.energy, got.energy, sizeof want.energy));
}

// lastSeizureBit, byteCount, sinceCross, bitCountdown and bitIndex are not among the compared
// fields.
void ExpectSameFskState(const reference::Fsk& want, const FskDemodState& got) {
  EXPECT_EQ(want.lastByte, got.lastByte);
  EXPECT_EQ(0, std::memcmp(want.carrierHist, got.carrierHist, sizeof want.carrierHist));
  EXPECT_EQ(0, std::memcmp(want.bpfLine, got.bpfLine, sizeof want.bpfLine));
  EXPECT_EQ(0, std::memcmp(want.apIn, got.apIn, sizeof want.apIn));
  EXPECT_EQ(0, std::memcmp(want.apOut, got.apOut, sizeof want.apOut));
  EXPECT_EQ(0, std::memcmp(want.lpfLine, got.lpfLine, sizeof want.lpfLine));
  EXPECT_EQ(want.seizureSeen, got.seizureSeen);
  EXPECT_EQ(want.markSeen, got.markSeen);
  EXPECT_EQ(want.dataStarted, got.dataStarted);
  EXPECT_EQ(want.seizureCount, got.seizureCount);
  EXPECT_EQ(want.markCount, got.markCount);
  EXPECT_EQ(want.bitPos, got.bitPos);
  EXPECT_EQ(want.prevOut, got.prevOut);
  EXPECT_EQ(want.shiftReg, got.shiftReg);
  EXPECT_EQ(want.levelPos, got.levelPos);
  EXPECT_EQ(0, std::memcmp(want.levelRing, got.levelRing, sizeof want.levelRing));
}

class ReferenceCompareTest : public ::testing::Test {};

TEST_F(ReferenceCompareTest, DivideQ15MatchesShiftAndSubtractOnEveryDetectorInput) {
  // The DTMF level factor: 96 over every mean level above 96.
  for (int den = 97; den <= 32767; ++den) {
    ASSERT_EQ(reference::DivideQ15(96, static_cast<int16_t>(den)),
              DivideQ15(96, static_cast<int16_t>(den)))
        << den;
  }
  // The FSK normalisation: |x| >> 4 (0..2048) over mean levels 1..2047.
  for (int den = 1; den < 2048; ++den) {
    for (int num = 0; num <= 2048; ++num) {
      ASSERT_EQ(reference::DivideQ15(static_cast<int16_t>(num), static_cast<int16_t>(den)),
                DivideQ15(static_cast<int16_t>(num), static_cast<int16_t>(den)))
          << num << "/" << den;
    }
  }
}

TEST_F(ReferenceCompareTest, DivideQ15MatchesShiftAndSubtractOnRandomPairs) {
  Rng rng(7);
  std::uniform_int_distribution<int> any(-32768, 32767);
  for (int i = 0; i < 2000000; ++i) {
    const auto num = static_cast<int16_t>(any(rng));
    const auto den = static_cast<int16_t>(any(rng));
    // A zero denominator is skipped, as neither divider is called with one by the detectors.
    if (den == 0) continue;
    ASSERT_EQ(reference::DivideQ15(num, den), DivideQ15(num, den)) << num << "/" << den;
  }
}

TEST_F(ReferenceCompareTest, DtmfDetectGivesTheSameKeysAtTheSameSamplesAndTheSameState) {
  Rng rng(11);
  std::uniform_int_distribution<int> call_length(1, kDtmfMaxLength);
  std::bernoulli_distribution hook_flip(0.01);
  int reports = 0;
  for (int line = 0; line < 2; ++line) {
    reference::Dtmf model;
    DtmfDetectorState detector;
    DtmfDetectorReset(&detector);
    const Samples input = MixedSignal(rng, 600);
    bool on_hook = false;
    size_t pos = 0;
    while (pos < input.size()) {
      // Each call has a 1% chance of toggling the hook bit, so both the on-hook and off-hook
      // checks are exercised within one line.
      if (hook_flip(rng)) on_hook = !on_hook;
      const size_t n = std::min<size_t>(static_cast<size_t>(call_length(rng)), input.size() - pos);
      uint8_t want = kNoDtmfKey;
      for (size_t i = 0; i < n; ++i) {
        const uint8_t key = reference::DtmfStep(model, input[pos + i], on_hook);
        // If a call covers more than one report, the later key is the one expected, matching a
        // block call that returns a single key.
        if (key != kNoDtmfKey) want = key;
      }
      const uint8_t got =
          DtmfDetectBlock(&detector, &input[pos], static_cast<int32_t>(n), on_hook);
      ASSERT_EQ(want, got) << "line " << line << " at sample " << pos;
      if (got != kNoDtmfKey) ++reports;
      pos += n;
    }
    ExpectSameDtmfState(model, detector);
  }
  EXPECT_GT(reports, 100);  // the input is worth comparing: it holds many keys
}

TEST_F(ReferenceCompareTest, FskDemodulateGivesTheSameCharactersAndTheSameState) {
  Rng rng(13);
  std::uniform_int_distribution<int> call_length(1, kFskMaxLength);
  int characters = 0;
  int resets = 0;
  for (int line = 0; line < 2; ++line) {
    reference::Fsk model;
    FskDemodState demod;
    // The demodulator runs on a state of its own rather than a card channel, so FskDemodInit must
    // come first.
    FskDemodInit(&demod);
    Samples input = BurstSignal(rng, 60);
    Append(input, MixedSignal(rng, 200));
    size_t pos = 0;
    while (pos < input.size()) {
      const size_t n = std::min<size_t>(static_cast<size_t>(call_length(rng)), input.size() - pos);
      std::vector<uint8_t> want;
      for (size_t i = 0; i < n; ++i) {
        const bool started = model.dataStarted != 0;
        if (reference::FskStep(model, input[pos + i])) want.push_back(model.lastByte);
        // A reset is counted when the data stage ends, that is when dataStarted falls from 1 to 0
        // during a step.
        if (started && model.dataStarted == 0) ++resets;
      }
      uint8_t bytes[8] = {};
      const int32_t count =
          FskDemodulateBlock(&demod, &input[pos], static_cast<int32_t>(n), bytes);
      // The bound allows one character per 40 samples, rounded up: for n = 160 at most 4, which
      // fits the 8-byte buffer.
      ASSERT_LE(static_cast<size_t>(count), 1 + (n - 1) / 40);
      ASSERT_EQ(want, std::vector<uint8_t>(bytes, bytes + count))
          << "line " << line << " at sample " << pos;
      characters += count;
      pos += n;
    }
    ExpectSameFskState(model, demod);
  }
  EXPECT_GT(characters, 500);
  EXPECT_GT(resets, 50);
}

}  // namespace

}  // namespace trv
