// Bringing the whole card up and down.
#include "card/card_start.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/capture_thread.h"
#include "audio/playback_thread.h"
#include "card/card.h"
#include "card/card_config.h"
#include "card/channel_receivers.h"
#include "card/device_discovery.h"
#include "codec/gsm.h"
#include "detect/dtmf_detector.h"
#include "detect/fsk_demod.h"
#include "platform/box_choice.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/sim/sim_box.h"
#include "platform/thread.h"
#include "state/card_context.h"
#include "supervision/status_link.h"
#include "supervision/supervision_tick.h"

namespace trv {

namespace {

constexpr const char* kDriverInstaller = "AutoSetupVorn.exe";
constexpr uint32_t kOldSystemBit = 0x80000000u;

std::atomic<bool> decode_thread_stop{false};

void SetErrorText(const char* text) {
  std::snprintf(Card.ErrorText, sizeof Card.ErrorText, "%s", text);
}


// Waits for wake-ups that nothing in the card sends; it holds a decoder of
// its own, gain control included, for programs that feed it frames, and ends
// when the card stops.
void DecodThread(AutoResetEvent* event) {
  GsmGainDecoderState decoder;
  GsmGainDecoderInit(&decoder);
  uint8_t frame[33] = {};
  int16_t scratch[160];
  int wake_count = 0;
  for (;;) {
    event->Wait();
    if (decode_thread_stop.load()) return;
    CardDecodeFrame(frame, scratch, &decoder);
    ConsolePrintf("\nDecodEvent count =%d", wake_count);
    ++wake_count;
  }
}

void StopDecodeThread() {
  if (Card.hDecodThread.joinable()) {
    decode_thread_stop.store(true);
    Card.hDecodEvent->Set();
    Card.hDecodThread.join();
  }
  delete Card.hDecodEvent;
  Card.hDecodEvent = nullptr;
}

// Stops whatever has been started, users before what they use; each step
// skips a piece that was never started.
void TearDownCard() {
  StopTimer();
  CloseStatusDevice();
  CloseHidDevice();
  PlayThreadClose();
  RecordThreadClose();
  StopDecodeThread();
}

// A failed start takes down what it had started, so that the next BeginCard
// starts afresh instead of reporting a card that does not run.
int FailCardStart(const char* text) {
  if (text != nullptr) SetErrorText(text);
  TearDownCard();
  Card.CardStarted = false;
  return 0;
}

// The box's HID device was not found: on the virtual box, also say why it
// is absent when its scenario could not be read.
int FailBoxNotFound() {
  SetErrorText("\n can't find TRV8100 BOX");
  if (VirtualBoxSelected()) {
    std::string reason = SimBoxError();
    if (!reason.empty()) {
      size_t used = std::strlen(Card.ErrorText);
      std::snprintf(Card.ErrorText + used, sizeof Card.ErrorText - used, "\n%s", reason.c_str());
    }
  }
  return FailCardStart(nullptr);
}

// A program that returns from main with the card running must still end
// cleanly: the card's threads are stopped before the process's own objects
// go away. Registered after the first successful start, so every service the
// stop uses was set up before it and is destroyed after it.
void StopCardAtExit() {
  static bool registered = false;
  if (registered) return;
  registered = std::atexit([] { EndCard(); }) == 0;
}

}  // namespace

bool DecodeThreadRunning() { return Card.hDecodThread.joinable(); }

int BeginCard() {
  if (Card.CardStarted) return 1;
  Card.CardStarted = true;
  SetErrorText(" ");

  // The first status read also opens the driver link; a negative result means
  // the driver is missing, so its installer is started (and not waited for).
  int status = ReadStatusByte();
  uint32_t version = Processes().VersionWord();
  if (status < 0) {
    Processes().StartHidden(kDriverInstaller);
    if ((version & kOldSystemBit) != 0) {
      return FailCardStart("\nWindows98 Need reboot for install driver");
    }
  }

  if (!FindHidDevice()) return FailBoxNotFound();
  EnumWaveInDevices();

  LoadCardConfig();
  for (uint32_t channel = 0; channel < kChannelCount; ++channel) InitChannel(Card, channel);
  // The hook histories start afresh, so the status history does too: a line
  // left off hook by an earlier run must not read as on hook now.
  ResetStatusHistory(Card);
  Card.MonitorChannel = kNoMonitorChannel;
  Card.hPlayFile.Close();

  Card.hDecodEvent = CreateAutoResetEvent();
  if (Card.hDecodEvent == nullptr) return FailCardStart("Cannot create hDecodEvent\n");
  decode_thread_stop.store(false);
  AutoResetEvent* event = Card.hDecodEvent;
  StartThread(Card.hDecodThread, [event] { DecodThread(event); });

  if (!OnRecordThreadStart()) {
    ConsolePrintf("OnRecordThreadStart() err =%s", Card.ErrorText);
    return FailCardStart(nullptr);
  }
  if (!PlayThreadStart()) {
    ConsolePrintf("OnPlayThreadStart() err =%s", Card.ErrorText);
    return FailCardStart(nullptr);
  }

  if (!StartTimer()) return FailCardStart(nullptr);
  StopCardAtExit();
  return 1;
}

int EndCard() {
  if (!Card.CardStarted) return 1;
  Card.CardStarted = false;
  TearDownCard();
  return 1;
}

int GetErrorText(char* dest) {
  size_t length = std::strlen(Card.ErrorText);
  std::memcpy(dest, Card.ErrorText, length + 1);
  return static_cast<int>(length + 1);
}

}  // namespace trv
