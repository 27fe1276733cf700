/*
 * Supervises both lines on the platform timer: each period TimerProc reads the status byte and
 * hands it to SupervisionTick(card, status). A tick first ages every channel's hook history and
 * DTMF/CID timer. It then compares the status with the previous tick's to find hook changes, and
 * last samples frame energy for ring detection. Hook changes and latched rings go to the card's
 * notification queue. The channel fields are atomics the capture thread also writes, which is why
 * the timer is raised by compare-exchange rather than a plain store.
 */
#include "supervision/supervision_tick.h"

#include <cstdio>

#include "platform/status_driver_protocol.h"
#include "platform/thread.h"
#include "platform/timer.h"
#include "state/card_context.h"
#include "supervision/channel_queries.h"
#include "supervision/status_link.h"

namespace trv {

namespace {

constexpr uint32_t kDtmfCidTimerLimit = 3000;
constexpr uint32_t kStrayDigitTicks = 20;     // more than 400 ms without a further digit
constexpr uint32_t kOnHookSevenTicks = 0xFF;  // low 8 bits of hook_state all ones
constexpr uint32_t kPollCountLimit = 10;
constexpr uint16_t kRingDelayCountLimit = 500;
constexpr uint16_t kTicksPerSecond = 50;
constexpr uint32_t kRingRunMask = 0xFFFF;     // 16 sampled ticks in a row

void TimerProc(uint32_t, uintptr_t) { SupervisionTick(); }

void PostCardMessage(const CardContext& card, uint32_t message, uint32_t channel) {
  if (card.hNotifyWnd == 0) return;
  reinterpret_cast<MessageQueue*>(card.hNotifyWnd)->Post(message, channel, 0);
}

void AgeHookHistory(ChannelState& ch) {
  const uint32_t hook = ch.hook_state.load(std::memory_order_relaxed);
  // An off-hook history of 0 stays 0. Otherwise a 1 is shifted in each tick, so starting from the
  // 1 of a fresh on-hook change, seven ticks reach 0xFF in the low byte.
  if (hook != 0) ch.hook_state.store((hook << 1) | 1u, std::memory_order_relaxed);

  // The capture thread sets the timer to 1 for each key it accepts; a raise
  // computed from the value before that must not overwrite the fresh 1.
  uint32_t timer = ch.DtmfCidTimer.load(std::memory_order_relaxed);
  // The timer stops rising at the limit, and a timer at 0 stays at 0.
  if (timer > 0 && timer < kDtmfCidTimerLimit) {
    ch.DtmfCidTimer.compare_exchange_strong(timer, timer + 1, std::memory_order_relaxed);
  }

  // A single digit heard on hook with nothing after it is noise, not a call.
  if ((ch.hook_state.load(std::memory_order_relaxed) & kOnHookSevenTicks) == kOnHookSevenTicks &&
      ch.DtmfCidTimer.load(std::memory_order_relaxed) > kStrayDigitTicks &&
      ch.DtmfCount.load(std::memory_order_acquire) < 2) {
    EmptyDtmfQueue(ch);
  }
}

void ClearRing(ChannelState& ch) {
  ch.RingFlag.store(0, std::memory_order_relaxed);
  ch.rsignal.store(0, std::memory_order_relaxed);
}

void HandleHookChange(CardContext& card, uint32_t channel, bool off_hook) {
  ChannelState& ch = card.Channel[channel];
  if (off_hook) {
    ch.hook_state.store(0, std::memory_order_relaxed);
    ClearRing(ch);
    PostCardMessage(card, kMsgOffHook, channel);
  } else {
    ch.hook_state.store(1, std::memory_order_relaxed);
    ClearRing(ch);
    PostCardMessage(card, kMsgOnHook, channel);
    ClearDtmf(ch);
    ClearCid(ch);
  }
}

void DetectRingOn(CardContext& card, uint32_t channel) {
  ChannelState& ch = card.Channel[channel];
  // Any state but settled on hook resets the delay count and the ring run, so each new on-hook
  // period waits out its full delay again.
  if (ch.hook_state.load(std::memory_order_relaxed) != kSettledOnHook) {
    ch.RingDelayCount.store(0, std::memory_order_relaxed);
    ClearRing(ch);
    return;
  }
  uint16_t delay_count = ch.RingDelayCount.load(std::memory_order_relaxed);
  if (delay_count < kRingDelayCountLimit) {
    ++delay_count;
    ch.RingDelayCount.store(delay_count, std::memory_order_relaxed);
  }
  // The count is capped at 500, so the quotient never exceeds 10. With RingDetectDelay 2, sampling
  // starts when the count reaches 150 (150 / 50 = 3 > 2), about 3 s after settling.
  if (delay_count / kTicksPerSecond <= ch.RingDetectDelay.load(std::memory_order_relaxed)) return;

  const bool loud = ch.VoiceActiveValue.load(std::memory_order_relaxed) >
                    card.RingThreshold.load(std::memory_order_relaxed);
  const uint32_t rsignal = (ch.rsignal.load(std::memory_order_relaxed) << 1) | (loud ? 1u : 0u);
  ch.rsignal.store(rsignal, std::memory_order_relaxed);
  // The run is not cleared here, so every further loud tick sets the flag and posts another ring
  // message.
  if ((rsignal & kRingRunMask) == kRingRunMask) {
    ch.RingFlag.store(1, std::memory_order_relaxed);
    PostCardMessage(card, kMsgRing, channel);
  }
}

void PollHookState(CardContext& card, uint8_t status) {
  for (ChannelState& ch : card.Channel) AgeHookHistory(ch);

  uint8_t changed;
  if (card.PollCount == 0) {
    // Both lines are then handled by what the status says, even if neither bit is set.
    changed = 0xFF;  // the first poll of the process takes every line as changed
    card.PollCount = 1;
  } else {
    changed = static_cast<uint8_t>(card.LastStatus ^ status);
    if (card.PollCount < kPollCountLimit) ++card.PollCount;
  }
  if ((changed & kStatusLine1OffHook) != 0) {
    HandleHookChange(card, 1, (status & kStatusLine1OffHook) != 0);
  }
  if ((changed & kStatusLine0OffHook) != 0) {
    HandleHookChange(card, 0, (status & kStatusLine0OffHook) != 0);
  }
  // Kept so the next tick compares against this status.
  card.LastStatus = status;
}

}  // namespace

int StartTimer() {
  Card.TimerId = Timer().StartPeriodic(kTickPeriodMs, TimerProc, 0);
  if (Card.TimerId == 0) {
    std::snprintf(Card.ErrorText, sizeof Card.ErrorText, "%s", "\nCannot open Timer");
    return 0;
  }
  return 1;
}

void StopTimer() {
  if (Card.TimerId != 0) {
    Timer().Stop(Card.TimerId);
    Card.TimerId = 0;
  }
}

void SupervisionTick() { SupervisionTick(Card, static_cast<uint8_t>(ReadStatusByte() & 0xFF)); }

void SupervisionTick(CardContext& card, uint8_t status) {
  PollHookState(card, status);
  for (uint32_t channel = 0; channel < kChannelCount; ++channel) DetectRingOn(card, channel);
}

}  // namespace trv
