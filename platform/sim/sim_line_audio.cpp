// For now the lines carry only their noise floor: plugged, quiet lines, each
// with its own small random noise, never digital silence.
#include "platform/sim/sim_line_audio.h"

#include <atomic>

namespace {

constexpr int32_t kNoiseFloorPeak = 3;  // the noise spans -3 .. 3

// One generator per line, so the lines' noise is independent.
std::atomic<uint32_t> line_noise_state[2] = {0x2545F491u, 0x9E3779B9u};

int16_t NextNoise(uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return static_cast<int16_t>(static_cast<int32_t>(state % (2 * kNoiseFloorPeak + 1)) -
                              kNoiseFloorPeak);
}

}  // namespace

void SimRenderBlock(int16_t* stereo, uint32_t frames) {
  uint32_t line0 = line_noise_state[0].load(std::memory_order_relaxed);
  uint32_t line1 = line_noise_state[1].load(std::memory_order_relaxed);
  for (uint32_t k = 0; k < frames; ++k) {
    stereo[2 * k] = NextNoise(line1);
    stereo[2 * k + 1] = NextNoise(line0);
  }
  line_noise_state[0].store(line0, std::memory_order_relaxed);
  line_noise_state[1].store(line1, std::memory_order_relaxed);
}
