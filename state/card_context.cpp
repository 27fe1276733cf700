/*
 * Defines the process's one CardContext and the routines that put all of it, or one channel of it,
 * into a known state. ResetCardContext gives back the values of the header's initializers and
 * closes the file in each FileSlot. InitChannel and ResetStatusHistory set only the values that
 * card start needs.
 */
#include "state/card_context.h"

#include <cstring>

namespace trv {

CardContext Card;

namespace {

void ResetNetMonitor(NetMonitorBlock& block) {
  block.Active = 0;
  block.Bank = 0;
  block.Offset = 0;
  block.Dest = nullptr;
  std::memset(block.Stage, 0, sizeof block.Stage);
  block.hEvent = nullptr;
}

void ResetChannel(ChannelState& ch) {
  ch.hook_state = 0;
  ch.RingDelayCount = 0;
  ch.RingDetectDelay = 0;
  ch.rsignal = 0;
  ch.RingFlag = 0;
  ch.VoiceActiveValue = 0;
  ch.LineHistory = 0;
  ch.LineEnergyThreshold = 0;
  // Atomics cannot be cleared with memset, so each element is stored one by one.
  for (auto& b : ch.DtmfDigits) b.store(0, std::memory_order_relaxed);
  ch.DtmfCount = 0;
  ch.DtmfReadIndex = 0;
  ch.DtmfCidTimer = 0;
  ch.DtmfResets = 0;
  // Value-initializes the detector; InitChannel calls DtmfDetectorReset instead.
  ch.DtmfDetector = DtmfDetectorState{};
  for (auto& b : ch.CidBytes) b.store(0, std::memory_order_relaxed);
  ch.CidCount = 0;
  ch.FskDemod = FskDemodState{};
  ch.LostAudioBuffers = 0;
  ch.hRecordFile.Close();
  ResetNetMonitor(ch.NetMonitor);
}

}  // namespace

void ResetCardContext() {
  for (auto& ch : Card.Channel) ResetChannel(ch);
  Card.CardStarted = false;
  std::memset(Card.ErrorText, 0, sizeof Card.ErrorText);
  Card.hDecodEvent = nullptr;
  // No channel is fed to the speaker.
  Card.MonitorChannel = kNoMonitorChannel;
  Card.hPlayFile.Close();
  Card.RingThreshold = 600;
  Card.AgcMode = 1;
  Card.RingDetectDelayTime = 0;
  Card.PlayDevice = 1;
  Card.hStatusDevice = 0;
  Card.StatusDeviceId = 0;
  Card.TimerId = 0;
  Card.LastStatus = 0;
  Card.PollCount = 0;
  Card.hNotifyWnd = 0;
  Card.CountPerUs = 0.0f;
  Card.hHidDevice = 0;
  Card.HidPreparsedData = nullptr;
  Card.HidInputReportByteLength = 0;
  Card.HidFeatureReportByteLength = 0;
  Card.HidNumberInputButtonCaps = 0;
  Card.HidNumberInputValueCaps = 0;
  std::memset(Card.WaveInCaps, 0, sizeof Card.WaveInCaps);
  Card.WaveUsbDev[0] = 1;
  Card.WaveUsbDev[1] = Card.WaveUsbDev[2] = Card.WaveUsbDev[3] = 0;
  Card.AllSoundDeviceNum = 0;
  Card.UsbSoundDeviceNum = 0;
  Card.TestedChannel = 0;
  Card.VadPrintOn = 0;
  Card.PcmDumpOn = 0;
  Card.PcmDumpFile.Close();
  Card.PrintEnergy = nullptr;
}

// channel must be below kChannelCount. It is not checked here, unlike in ChannelOrNull.
void InitChannel(CardContext& card, uint32_t channel) {
  ChannelState& ch = card.Channel[channel];
  // Bit 0 of kSettledOnHook is set, so GetHookState reads 1 (on hook) and GetRingState may report
  // a ring.
  ch.hook_state = kSettledOnHook;
  ch.hRecordFile.Close();
  ch.DtmfCount = 0;
  for (uint32_t i = 0; i < kQueueCapacity; ++i) ch.CidBytes[i].store(0, std::memory_order_relaxed);
  ch.DtmfReadIndex = 0;
  ch.CidCount = 0;
  ch.RingFlag = 0;
  ch.rsignal = 0x000000F0u;
  ch.NetMonitor.Active = 0;
  FskDemodInit(&ch.FskDemod);
  DtmfDetectorReset(&ch.DtmfDetector);
  // The delay is copied from the card setting, so the setting must be in place before this call.
  ch.RingDetectDelay = card.RingDetectDelayTime.load();
  ch.DtmfCidTimer = 0;
  ch.LineEnergyThreshold = 2;
  // The low byte is nonzero, so DetectLine reports a line until the history is changed elsewhere.
  ch.LineHistory = 1;
  ch.RingDelayCount = 0;
}

void ResetStatusHistory(CardContext& card) {
  card.LastStatus = 0;
  card.PollCount = 0;
}

}  // namespace trv
