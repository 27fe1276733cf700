// Cost of one 20 ms frame (160 samples) through each detector on one channel.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "detect/dtmf_detector.h"
#include "detect/fsk_demod.h"

namespace trv {

namespace {

constexpr int kFrame = 160;
constexpr int kFrames = 200;  // 4 s of line signal, cycled

// A key tone of moderate level with a little noise: the level normaliser
// divides on every sample and the filters see real work.
std::vector<int16_t> KeySignal() {
  std::vector<int16_t> out(kFrame * kFrames);
  uint32_t noise = 12345;
  for (size_t n = 0; n < out.size(); ++n) {
    noise = noise * 1664525u + 1013904223u;
    const double t = static_cast<double>(n) / 8000.0;
    const double v = 3000.0 * std::sin(6.283185307 * 770.0 * t) +
                     3000.0 * std::sin(6.283185307 * 1336.0 * t) +
                     static_cast<double>(static_cast<int32_t>(noise >> 24) - 128);
    out[n] = static_cast<int16_t>(v);
  }
  return out;
}

// Continuous alternating 1200/2200 Hz at 1200 bit/s (a channel seizure) at a
// level that is normalised on every sample.
std::vector<int16_t> SeizureSignal() {
  std::vector<int16_t> out(kFrame * kFrames);
  double phase = 0.0;
  for (size_t n = 0; n < out.size(); ++n) {
    const int bit = static_cast<int>(static_cast<double>(n) * 1200.0 / 8000.0) & 1;
    out[n] = static_cast<int16_t>(1500.0 * std::sin(phase));
    phase += 6.283185307 * (bit ? 1200.0 : 2200.0) / 8000.0;
  }
  return out;
}

void BM_DtmfDetect(benchmark::State& state) {
  const std::vector<int16_t> signal = KeySignal();
  DtmfDetectorState detector;
  DtmfDetectorReset(&detector);
  size_t frame = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DtmfDetectBlock(&detector, &signal[frame * kFrame], kFrame, false));
    frame = (frame + 1) % kFrames;
  }
}
BENCHMARK(BM_DtmfDetect);

void BM_FskDemodulate(benchmark::State& state) {
  const std::vector<int16_t> signal = SeizureSignal();
  FskDemodState demod;
  FskDemodInit(&demod);
  uint8_t bytes[16];
  size_t frame = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FskDemodulateBlock(&demod, &signal[frame * kFrame], kFrame, bytes));
    frame = (frame + 1) % kFrames;
  }
}
BENCHMARK(BM_FskDemodulate);

}  // namespace

}  // namespace trv
