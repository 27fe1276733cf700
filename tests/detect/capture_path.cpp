/*
 * Runs test audio through the capture steps for one line. Each 160-sample frame is halved and its
 * energy stored in VoiceActiveValue, then passed to DtmfDetect and FskDemodulate. A key is queued
 * only above kKeyEnergyFloor, and bytes are appended to CidBytes; both queues drop entries once
 * full. Detector state carries from frame to frame until ResetDetectors.
 */
#include "capture_path.h"

#include <algorithm>

#include "state/card_context.h"
#include "card/channel_receivers.h"
#include "detect/dtmf_detector.h"
#include "detect/fsk_demod.h"

namespace trv {

// 160 samples of at most 32768 sum below 2^23, so the uint32_t cannot overflow; a constant 1000
// gives 160000 >> 8 = 625.
uint16_t FrameEnergy(const int16_t* samples, int count) {
  uint32_t sum = 0;
  for (int i = 0; i < count; ++i) {
    sum += samples[i] < 0 ? static_cast<uint32_t>(-static_cast<int32_t>(samples[i])) : samples[i];
  }
  sum >>= 8;
  return static_cast<uint16_t>(std::min<uint32_t>(sum, 0xFFFF));
}

FrameResult CaptureLineFrame(uint32_t channel, const int16_t* captured) {
  ChannelState& ch = Card.Channel[channel];
  int16_t frame[kFrameSamples];
  for (int i = 0; i < kFrameSamples; ++i) frame[i] = static_cast<int16_t>(captured[i] >> 1);

  FrameResult result{};
  result.energy = FrameEnergy(frame, kFrameSamples);
  ch.VoiceActiveValue.store(result.energy, std::memory_order_relaxed);

  result.key = DtmfDetect(static_cast<int16_t>(channel), frame, kFrameSamples);
  if (result.key != kNoDtmfKey && result.energy > kKeyEnergyFloor) {
    // Setting the timer to 1 restarts the quiet-tick count after every queued key.
    ch.DtmfCidTimer.store(1, std::memory_order_relaxed);
    uint16_t count = ch.DtmfCount.load(std::memory_order_relaxed);
    if (count < kQueueCapacity) {
      ch.DtmfDigits[count].store(result.key, std::memory_order_relaxed);
      // Released after the digit is stored, so a reader that sees the new count also sees the
      // digit.
      ch.DtmfCount.store(static_cast<uint16_t>(count + 1), std::memory_order_release);
    }
  }

  uint8_t bytes[16];
  result.cidBytes = FskDemodulate(static_cast<int16_t>(channel), frame, kFrameSamples, bytes);
  for (int i = 0; i < result.cidBytes; ++i) {
    uint16_t count = ch.CidCount.load(std::memory_order_relaxed);
    if (count >= kQueueCapacity) continue;
    ch.CidBytes[count].store(bytes[i], std::memory_order_relaxed);
    ch.CidCount.store(static_cast<uint16_t>(count + 1), std::memory_order_release);
  }
  return result;
}

std::vector<FrameResult> CaptureSignal(uint32_t channel, const Samples& captured) {
  std::vector<FrameResult> results;
  for (size_t start = 0; start < captured.size(); start += kFrameSamples) {
    int16_t frame[kFrameSamples] = {};
    // A last partial frame is padded with zeros.
    size_t take = std::min<size_t>(kFrameSamples, captured.size() - start);
    std::copy_n(captured.begin() + static_cast<std::ptrdiff_t>(start), take, frame);
    results.push_back(CaptureLineFrame(channel, frame));
  }
  return results;
}

void ResetDetectors() {
  for (uint32_t ch = 0; ch < kChannelCount; ++ch) {
    FskDemodReset(static_cast<int16_t>(ch));
    DtmfDetectorReset(&Card.Channel[ch].DtmfDetector);
  }
}

}  // namespace trv
