#include "audio/capture_pipeline.h"

#include <algorithm>
#include <cstring>

#include "audio/frame_pools.h"
#include "audio/line_record.h"
#include "detect/dtmf_detector.h"
#include "detect/fsk_demod.h"

namespace trv {

namespace {

// The line's hook bit (1 = on hook), as the supervision tick last wrote it.
bool LineOnHook(const ChannelState& ch) {
  return (ch.hook_state.load(std::memory_order_relaxed) & 1u) != 0;
}

constexpr int16_t kFrameLength = static_cast<int16_t>(kFrameSamples);

int16_t LittleEndianSample(const uint8_t* bytes) {
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

// Both halves of a stereo word carry the same sample.
uint32_t BothChannels(int16_t sample) { return static_cast<uint16_t>(sample) * 0x00010001u; }

// Each stereo frame holds line 1 first and line 0 second; every sample is
// halved with an arithmetic shift. The monitor copy follows the listened-to
// line and is left as it was while no line is listened to.
void SplitBuffer(CaptureState& s, const uint8_t* data, uint32_t monitor_channel) {
  for (uint32_t k = 0; k < kFrameSamples; ++k) {
    const uint8_t* frame = data + k * kWaveFrameBytes;
    s.LineFrame[1][k] = static_cast<int16_t>(LittleEndianSample(frame) >> 1);
    s.LineFrame[0][k] = static_cast<int16_t>(LittleEndianSample(frame + 2) >> 1);
  }
  if (monitor_channel < kChannelCount) {
    std::memcpy(s.MonitorCopy, s.LineFrame[monitor_channel], sizeof s.MonitorCopy);
  }
}

void WritePcmDump(CardContext& card, const int16_t* frame) {
  uint8_t bytes[kFrameSamples * 2];
  for (uint32_t k = 0; k < kFrameSamples; ++k) {
    auto value = static_cast<uint16_t>(frame[k]);
    bytes[2 * k] = static_cast<uint8_t>(value & 0xFF);
    bytes[2 * k + 1] = static_cast<uint8_t>(value >> 8);
  }
  card.PcmDumpFile.Write(bytes, sizeof bytes);
}

// Appends to a queue of 512 entries; the count is stored after the entry it
// covers, so a reader that sees the count sees the entry.
void AppendToQueue(std::atomic<uint8_t>* entries, std::atomic<uint16_t>& count, uint8_t value) {
  uint16_t used = count.load(std::memory_order_acquire);
  if (used >= kQueueCapacity) return;
  entries[used].store(value, std::memory_order_relaxed);
  count.store(static_cast<uint16_t>(used + 1), std::memory_order_release);
}

void MeasureEnergy(CardContext& card, ChannelState& ch, uint32_t line, const int16_t* frame) {
  uint16_t energy = FrameEnergy(frame, kFrameLength);
  ch.VoiceActiveValue.store(energy, std::memory_order_relaxed);
  uint32_t active = energy > ch.LineEnergyThreshold.load(std::memory_order_relaxed) ? 1u : 0u;
  ch.LineHistory.store((ch.LineHistory.load(std::memory_order_relaxed) << 1) | active,
                       std::memory_order_relaxed);

  bool tested = card.TestedChannel.load(std::memory_order_relaxed) == line;
  if (tested && card.VadPrintOn.load(std::memory_order_relaxed) == 1) {
    if (auto print = card.PrintEnergy.load(std::memory_order_relaxed)) print(energy);
  }
  if (tested && card.PcmDumpOn.load(std::memory_order_relaxed) == 1) WritePcmDump(card, frame);
}

void DetectKeysAndCallerId(CaptureState& s, ChannelState& ch, uint32_t line, const int16_t* frame) {
  uint8_t key = DtmfDetectBlock(&ch.DtmfDetector, frame, kFrameLength, LineOnHook(ch));
  // A key heard on a quiet line is dropped; a loud one arms the timer even
  // when the queue is full.
  if (key != kNoDtmfKey && ch.VoiceActiveValue.load(std::memory_order_relaxed) > kDtmfEnergyFloor) {
    ch.DtmfCidTimer.store(1, std::memory_order_relaxed);
    AppendToQueue(ch.DtmfDigits, ch.DtmfCount, key);
  }

  int32_t completed = FskDemodulateBlock(&ch.FskDemod, frame, kFrameLength, s.FskOut[line]);
  completed = std::min<int32_t>(completed, kFskOutBytes);
  for (int32_t i = 0; i < completed; ++i) AppendToQueue(ch.CidBytes, ch.CidCount, s.FskOut[line][i]);
}

// A line that is recorded or monitored is encoded every frame; otherwise its
// encoder rests and its state does not advance.
void RecordLine(CaptureState& s, ChannelState& ch, uint32_t line, const int16_t* frame) {
  bool recording = ch.hRecordFile.IsOpen();
  bool monitoring = ch.NetMonitor.Active.load(std::memory_order_acquire) != 0;
  if (!recording && !monitoring) return;
  uint8_t* record = s.LineRecord[line];
  GsmEncodeFrame(frame, record, &s.Encoder[line]);
  record[kGsmFrameBytes] = LineOnHook(ch) ? kStatusOnHook : kStatusOffHook;
  // A record the file does not take is lost; capture goes on.
  if (recording) ch.hRecordFile.Write(record, kLineRecordBytes);
  if (monitoring) StageMonitorRecord(ch.NetMonitor, record);
}

// One frame for the speaker: the next record of the play file, or else the
// listened-to line. Nothing is queued when the pool is empty.
bool FeedPlayback(CardContext& card, CaptureState& s) {
  bool playing = card.hPlayFile.IsOpen();
  if (!playing && card.MonitorChannel.load(std::memory_order_relaxed) == kNoMonitorChannel) return false;
  CLineData* frame = TakeFreeFrame();
  if (frame == nullptr) return false;
  if (playing) {
    // A short read closes the file; the record is decoded as it now stands,
    // the bytes read followed by the rest of the previous record.
    card.hPlayFile.ReadOrClose(s.PlayRecord, kLineRecordBytes);
    int16_t decoded[kFrameSamples];
    GsmGainDecodeFrame(s.PlayRecord, decoded, card.AgcMode.load(std::memory_order_relaxed),
                       &s.PlayDecoder);
    for (uint32_t k = 0; k < kFrameSamples; ++k) frame->Words[k] = BothChannels(decoded[k]);
  } else {
    std::memcpy(frame->Words, s.MonitorFrame, sizeof frame->Words);
  }
  QueueFrame(frame);
  return true;
}

}  // namespace

void CaptureStateInit(CaptureState* state) {
  *state = CaptureState{};  // zero throughout, the gain controls at their starting values
  for (GsmState& encoder : state->Encoder) GsmStateInit(&encoder);
  GsmGainDecoderInit(&state->PlayDecoder);
}

uint16_t FrameEnergy(const int16_t* samples, int16_t count) {
  if (samples == nullptr || count <= 0) return 0;
  uint32_t sum = 0;
  for (int16_t k = 0; k < count; ++k) {
    int32_t value = samples[k];
    sum += static_cast<uint32_t>(value < 0 ? -value : value);
  }
  return static_cast<uint16_t>(std::min<uint32_t>(sum >> 8, 0xFFFF));
}

bool ProcessCaptureBuffer(CaptureState& s, const WaveHeader& header) {
  return ProcessCaptureBuffer(Card, s, header);
}

bool ProcessCaptureBuffer(CardContext& card, CaptureState& s, const WaveHeader& header) {
  if (header.dwBytesRecorded != kBufferBytes || header.lpData == nullptr ||
      header.dwBufferLength < kBufferBytes) {
    return false;
  }
  SplitBuffer(s, header.lpData, card.MonitorChannel.load(std::memory_order_relaxed));
  ApplyAgc(s.MonitorGain, card.AgcMode.load(std::memory_order_relaxed), s.MonitorCopy);
  for (uint32_t k = 0; k < kFrameSamples; ++k) s.MonitorFrame[k] = BothChannels(s.MonitorCopy[k]);

  for (uint32_t line = 0; line < kChannelCount; ++line) {
    ChannelState& ch = card.Channel[line];
    const int16_t* frame = s.LineFrame[line];
    MeasureEnergy(card, ch, line, frame);
    DetectKeysAndCallerId(s, ch, line, frame);
    RecordLine(s, ch, line, frame);
  }
  return FeedPlayback(card, s);
}

}  // namespace trv
