// The card context: all state of the one card of the process.
//
// Two ChannelState records (one per telephone line) and the card-wide values.
// Fields shared between threads are atomics of their own width: the console
// thread, the 20 ms supervision tick and the capture thread use them without
// locks. Relaxed order is enough everywhere except the two queue counts, which
// are stored with release after the byte they cover and loaded with acquire.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "detect/dtmf_detector.h"
#include "detect/fsk_demod.h"
#include "platform/file_slot.h"

namespace trv {

class AutoResetEvent;

constexpr uint32_t kChannelCount = 2;
constexpr uint32_t kQueueCapacity = 512;     // DTMF digits and caller-ID bytes per channel
constexpr uint32_t kQueueStorage = 516;
constexpr uint32_t kNoMonitorChannel = 0xFFFF;
constexpr uint32_t kSettledOnHook = 0xFFFFFFFFu;
constexpr uint32_t kMonitorPacketBytes = 136;
constexpr uint32_t kLineRecordBytes = 34;
constexpr uint32_t kErrorTextBytes = 1024;

// The network-monitor feed of one line: records are staged four at a time and
// each full 136-byte packet is copied to Dest, then hEvent is signalled.
struct NetMonitorBlock {
  std::atomic<int32_t> Active{0};
  std::atomic<int32_t> Bank{0};                  // 0 = Stage[0], otherwise Stage[1]
  std::atomic<uint32_t> Offset{0};               // 0, 34, 68 or 102
  std::atomic<uint8_t*> Dest{nullptr};
  uint8_t Stage[2][256] = {};                    // capture thread only
  std::atomic<AutoResetEvent*> hEvent{nullptr};
};

struct ChannelState {
  // Line supervision.
  std::atomic<uint32_t> hook_state{0};           // bit 0: 1 = on hook; 0xFFFFFFFF = settled on hook
  std::atomic<uint16_t> RingDelayCount{0};
  std::atomic<uint8_t> RingDetectDelay{0};
  std::atomic<uint32_t> rsignal{0};
  std::atomic<uint16_t> RingFlag{0};
  std::atomic<uint16_t> VoiceActiveValue{0};
  std::atomic<uint32_t> LineHistory{0};
  std::atomic<uint8_t> LineEnergyThreshold{0};

  // DTMF digit queue.
  std::atomic<uint8_t> DtmfDigits[kQueueStorage] = {};
  std::atomic<uint16_t> DtmfCount{0};
  std::atomic<uint16_t> DtmfReadIndex{0};
  std::atomic<uint32_t> DtmfCidTimer{0};
  // Emptyings of the queue: the high half counts those begun, the low half
  // those under way, so that GetDtmfDigit can tell a queue emptied (and
  // refilled) under it from the one it read.
  std::atomic<uint32_t> DtmfResets{0};
  DtmfDetectorState DtmfDetector{};              // capture thread only

  // Caller-ID bytes.
  std::atomic<uint8_t> CidBytes[kQueueStorage] = {};
  std::atomic<uint16_t> CidCount{0};
  FskDemodState FskDemod{};                      // capture thread only

  // 20 ms buffers of this line's audio lost since the capture stream was
  // opened (the device's overruns, buffers it gave back short).
  std::atomic<uint32_t> LostAudioBuffers{0};

  // Recording and monitor feed.
  FileSlot hRecordFile;
  NetMonitorBlock NetMonitor;
};

struct WaveInCapsRecord {
  char szPname[32];                              // product name, at most 31 characters
};

constexpr uint32_t kWaveInCapsRoom = 9;
constexpr uint32_t kWaveUsbDevRoom = 4;

struct CardContext {
  ChannelState Channel[kChannelCount];

  // Card start and stop (console thread only).
  bool CardStarted = false;
  char ErrorText[kErrorTextBytes] = {};
  AutoResetEvent* hDecodEvent = nullptr;
  std::thread hDecodThread;

  // Speaker feed and play file.
  std::atomic<uint32_t> MonitorChannel{kNoMonitorChannel};
  FileSlot hPlayFile;

  // Settings (changed by the configuration file before any thread runs).
  std::atomic<uint16_t> RingThreshold{600};
  std::atomic<uint8_t> AgcMode{1};
  std::atomic<uint8_t> RingDetectDelayTime{0};
  std::atomic<uint8_t> PlayDevice{1};

  // Status driver link (card start, then the timer thread only).
  intptr_t hStatusDevice = 0;                    // 0 or -1: not open
  uint32_t StatusDeviceId = 0;

  // Supervision timer and status-poll memory (timer thread only once running).
  uint32_t TimerId = 0;
  uint8_t LastStatus = 0;
  uint32_t PollCount = 0;
  uintptr_t hNotifyWnd = 0;                      // nothing sets it: no message is posted

  // Device discovery results.
  float CountPerUs = 0.0f;
  intptr_t hHidDevice = 0;
  void* HidPreparsedData = nullptr;
  uint16_t HidInputReportByteLength = 0;
  uint16_t HidFeatureReportByteLength = 0;
  uint16_t HidNumberInputButtonCaps = 0;
  uint16_t HidNumberInputValueCaps = 0;
  WaveInCapsRecord WaveInCaps[kWaveInCapsRoom] = {};
  int32_t WaveUsbDev[kWaveUsbDevRoom] = {1, 0, 0, 0};
  uint32_t AllSoundDeviceNum = 0;
  uint32_t UsbSoundDeviceNum = 0;

  // Flags the console sets for the capture thread.
  std::atomic<uint8_t> TestedChannel{0};
  std::atomic<uint32_t> VadPrintOn{0};
  std::atomic<uint32_t> PcmDumpOn{0};
  FileSlot PcmDumpFile;
  // Prints one frame energy while VadPrintOn is set; the console installs its
  // PrintBits here (the card does not depend on the console).
  std::atomic<void (*)(uint16_t)> PrintEnergy{nullptr};
};

extern CardContext Card;

// Puts every value of the card context back to its process-start value and
// closes any file it holds. For tests, between cases; never while the card runs.
void ResetCardContext();

// Sets up one channel of `card` as card start does: hook history settled on
// hook, queues empty, detectors reset, ring delay from the card's settings.
// Starts nothing.
void InitChannel(CardContext& card, uint32_t channel);

// Forgets the status byte of an earlier run, so that the first poll after a
// start takes every line's hook bit as changed and sees the line as it is.
void ResetStatusHistory(CardContext& card);

// Channel lookup that gives null for a channel number other than 0 and 1.
inline ChannelState* ChannelOrNull(uint32_t channel) {
  return channel < kChannelCount ? &Card.Channel[channel] : nullptr;
}

constexpr uint32_t kDtmfResetBegun = 0x10000;
constexpr uint32_t kDtmfResetsUnderWay = 0xFFFF;

// Empties a channel's DTMF queue (count and read position to 0), marked in
// DtmfResets before and after, so that a reader racing it notices.
inline void EmptyDtmfQueue(ChannelState& ch) {
  ch.DtmfResets.fetch_add(kDtmfResetBegun + 1, std::memory_order_acq_rel);
  ch.DtmfCount.store(0, std::memory_order_release);
  ch.DtmfReadIndex.store(0, std::memory_order_release);
  ch.DtmfResets.fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace trv
