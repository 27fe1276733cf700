// The non-blocking operations on one channel's state.
#include "supervision/channel_queries.h"

#include "state/card_context.h"

namespace trv {

namespace {

constexpr int kNoDigit = 0xFF;

}  // namespace

int GetHookState(const ChannelState& ch) {
  return static_cast<int>(ch.hook_state.load(std::memory_order_relaxed) & 1u);
}

int GetHookState(uint32_t channel) {
  ChannelState* ch = ChannelOrNull(channel);
  return ch == nullptr ? 0 : GetHookState(*ch);
}

int GetRingState(ChannelState& ch) {
  if (ch.hook_state.load(std::memory_order_relaxed) == kSettledOnHook) {
    if (ch.RingFlag.load(std::memory_order_relaxed) != 0) {
      ch.RingFlag.store(0, std::memory_order_relaxed);
      return 1;
    }
    return 0;
  }
  ch.RingFlag.store(0, std::memory_order_relaxed);
  return 0;
}

int GetRingState(uint32_t channel) {
  ChannelState* ch = ChannelOrNull(channel);
  return ch == nullptr ? 0 : GetRingState(*ch);
}

int DetectLine(uint32_t channel) {
  ChannelState* ch = ChannelOrNull(channel);
  if (ch == nullptr) return 0;
  bool energy_seen = (ch->LineHistory.load(std::memory_order_relaxed) & 0xFFu) != 0;
  bool on_hook = (ch->hook_state.load(std::memory_order_relaxed) & 1u) != 0;
  return (energy_seen || on_hook) ? 1 : 0;
}

uint16_t GetVoiceActiveValue(uint32_t channel) {
  ChannelState* ch = ChannelOrNull(channel);
  if (ch == nullptr) return 0;
  return ch->VoiceActiveValue.load(std::memory_order_relaxed);
}

uint32_t GetLostAudioCount(uint32_t channel) {
  ChannelState* ch = ChannelOrNull(channel);
  if (ch == nullptr) return 0;
  return ch->LostAudioBuffers.load(std::memory_order_relaxed);
}

int GetDtmfDigit(ChannelState& ch) {
  // The tick and ClearDtmf may empty the queue at any moment, and the capture
  // thread may refill it. The read position moves on only from the value the
  // digit was read at, and only if the queue was not emptied meanwhile;
  // otherwise the digit read is gone and the queue is read afresh.
  int code = 0;
  for (;;) {
    const uint32_t resets = ch.DtmfResets.load(std::memory_order_acquire);
    if ((resets & kDtmfResetsUnderWay) != 0) continue;  // read the queue once it is empty
    uint16_t read_index = ch.DtmfReadIndex.load(std::memory_order_acquire);
    const uint16_t count = ch.DtmfCount.load(std::memory_order_acquire);
    if (read_index >= count || read_index >= kQueueStorage) return kNoDigit;
    code = ch.DtmfDigits[read_index].load(std::memory_order_relaxed) & 0x0F;
    const auto next = static_cast<uint16_t>(read_index + 1);
    if (!ch.DtmfReadIndex.compare_exchange_strong(read_index, next, std::memory_order_acq_rel)) {
      continue;
    }
    if (ch.DtmfResets.load(std::memory_order_acquire) == resets) break;
    // Emptied and refilled between the read and the move: the move belongs to
    // the new queue, so it is taken back.
    uint16_t moved = next;
    ch.DtmfReadIndex.compare_exchange_strong(moved, read_index, std::memory_order_acq_rel);
  }
  // Keys A to D are consumed without being reported.
  if (code >= 10 && code <= 13) return kNoDigit;
  return code;
}

int GetDtmfDigit(uint32_t channel) {
  ChannelState* ch = ChannelOrNull(channel);
  return ch == nullptr ? kNoDigit : GetDtmfDigit(*ch);
}

void ClearDtmf(ChannelState& ch) {
  EmptyDtmfQueue(ch);
  ch.DtmfCidTimer.store(0, std::memory_order_relaxed);
}

void ClearDtmf(uint32_t channel) {
  if (ChannelState* ch = ChannelOrNull(channel)) ClearDtmf(*ch);
}

void ClearCid(ChannelState& ch) { ch.CidCount.store(0, std::memory_order_release); }

void ClearCid(uint32_t channel) {
  if (ChannelState* ch = ChannelOrNull(channel)) ClearCid(*ch);
}

void StartMonitor(uint32_t channel) {
  if (channel >= kChannelCount) return;
  ClosePlayFile();
  Card.MonitorChannel.store(channel, std::memory_order_relaxed);
}

void StopMonitor() { Card.MonitorChannel.store(kNoMonitorChannel, std::memory_order_relaxed); }

int OpenPlayFile(const char* name, int32_t offset, FileLinks links) {
  ClosePlayFile();
  if (name == nullptr || !Card.hPlayFile.OpenForReading(name, offset, links)) return 0;
  // Playing a file ends listening to a line.
  Card.MonitorChannel.store(kNoMonitorChannel, std::memory_order_relaxed);
  return 1;
}

void ClosePlayFile() { Card.hPlayFile.Close(); }

int IsPlayFileEnd() { return Card.hPlayFile.IsOpen() ? 0 : 1; }

int OpenRecordFile(ChannelState& ch, const char* name, FileLinks links) {
  CloseRecordFile(ch);
  if (name == nullptr) return 0;
  return ch.hRecordFile.CreateForWriting(name, links) ? 1 : 0;
}

int OpenRecordFile(uint32_t channel, const char* name, FileLinks links) {
  ChannelState* ch = ChannelOrNull(channel);
  return ch == nullptr ? 0 : OpenRecordFile(*ch, name, links);
}

void CloseRecordFile(ChannelState& ch) { ch.hRecordFile.Close(); }

void CloseRecordFile(uint32_t channel) {
  if (ChannelState* ch = ChannelOrNull(channel)) CloseRecordFile(*ch);
}

void NetMonitorOn(uint32_t channel, uint8_t* dest, AutoResetEvent* event) {
  ChannelState* ch = ChannelOrNull(channel);
  if (ch == nullptr) return;
  NetMonitorBlock& block = ch->NetMonitor;
  block.Bank.store(0, std::memory_order_relaxed);
  block.Offset.store(0, std::memory_order_relaxed);
  block.Dest.store(dest, std::memory_order_relaxed);
  block.hEvent.store(event, std::memory_order_relaxed);
  // Set last, so the capture thread never sees an active block with an old destination.
  block.Active.store(1, std::memory_order_release);
}

void NetMonitorOff(uint32_t channel) {
  ChannelState* ch = ChannelOrNull(channel);
  if (ch == nullptr) return;
  ch->NetMonitor.Active.store(0, std::memory_order_release);
}

}  // namespace trv
