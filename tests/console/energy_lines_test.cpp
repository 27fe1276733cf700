// The energy lines of the voice-activity test travel from the capture thread
// to the console through a fixed ring: a console that cannot write holds only
// itself, and what does not fit is dropped and counted.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "audio/capture_thread.h"
#include "audio/wave_buffer.h"
#include "audio/wave_context.h"
#include "state/card_context.h"
#include "console/line_handoff.h"
#include "console/print_bits.h"
#include "platform/console.h"
#include "../support/capture_console.h"
#include "../support/fake_wave_streams.h"
#include "tests/support/card_reset.h"

namespace trv {

namespace {

using Clock = std::chrono::steady_clock;

template <typename Condition>
bool WaitUntil(Condition condition) {
  for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

// A terminal held by XOFF: every write waits until the test lets it go.
class StuckConsole final : public ConsoleIo {
 public:
  StuckConsole() { SetConsoleIo(this); }
  ~StuckConsole() override {
    Release();
    SetConsoleIo(nullptr);
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }
  bool Writing() {
    std::lock_guard<std::mutex> lock(mutex_);
    return writing_;
  }
  std::string Output() {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
  }
  int ReadKey() override { return kKeyEndOfInput; }
  bool KeyWaiting() override { return false; }
  void Write(const char* text, size_t size) override {
    std::unique_lock<std::mutex> lock(mutex_);
    writing_ = true;
    cv_.wait(lock, [this] { return released_; });
    output_.append(text, size);
  }
  void Pause(uint32_t) override {}

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
  bool writing_ = false;
  std::string output_;
};

class FakeWave final : public WaveService {
 public:
  FakeWave() { SetWaveService(this); }
  ~FakeWave() override { SetWaveService(nullptr); }
  uint32_t WaveInDeviceCount() override { return 1; }
  bool WaveInDeviceCapabilities(uint32_t, WaveInDeviceCaps* caps) override {
    SetProductName(caps, "USB Audio Device");
    return true;
  }
  WaveInStream* OpenWaveIn(int32_t device, MessageQueue* notify) override {
    return streams.OpenIn(device, notify);
  }
  WaveOutStream* OpenWaveOut(MessageQueue*) override { return nullptr; }
  FakeWaveStreams streams;
};

std::string EnergyLine(uint16_t value) {
  std::string line = "\n";
  for (int i = 0; i < 16; ++i) line += (value & (0x8000u >> i)) ? '1' : '0';
  return line + "B," + std::to_string(value);
}

TEST(LineHandOff, KeepsLinesInOrderUntilFullThenDropsAndCountsTheRest) {
  CaptureConsole console;
  LineHandOff lines;
  for (size_t i = 0; i < LineHandOff::kSlots; ++i) EXPECT_TRUE(lines.Offer(std::to_string(i) + ","));
  EXPECT_FALSE(lines.Offer("dropped,"));
  EXPECT_FALSE(lines.Offer("dropped,"));
  EXPECT_EQ(lines.Dropped(), 2u);
  EXPECT_EQ(console.Output(), "");

  EXPECT_EQ(lines.PrintPending(), LineHandOff::kSlots);
  std::string expected;
  for (size_t i = 0; i < LineHandOff::kSlots; ++i) expected += std::to_string(i) + ",";
  EXPECT_EQ(console.Output(), expected);

  // Printed slots are free again; a line longer than a slot is cut.
  EXPECT_TRUE(lines.Offer(std::string(LineHandOff::kLineBytes + 5, 'x')));
  EXPECT_EQ(lines.PrintPending(), 1u);
  EXPECT_EQ(console.Output(), expected + std::string(LineHandOff::kLineBytes, 'x'));
  EXPECT_EQ(lines.PrintPending(), 0u);
  EXPECT_EQ(lines.Dropped(), 2u);
}

// The capture thread with the console's energy printer while the console is
// stuck in a write: every buffer is still processed and given back.
TEST(LineHandOff, AConsoleStuckInAWriteDoesNotHoldCapture) {
  CardReset card_reset;
  StuckConsole console;
  FakeWave wave;
  Card.WaveUsbDev[0] = 0;
  Card.TestedChannel = 0;
  Card.PrintEnergy = PrintBits;
  Card.VadPrintOn = 1;
  ASSERT_EQ(OnRecordThreadStart(), 1);
  FakeWaveIn& in = *wave.streams.In();
  const size_t queued = in.Queued();
  ASSERT_GT(queued, 0u);

  // The console side is stuck in its first write for the whole run.
  EnergyLines().PrintPending();  // drops what earlier tests left
  const uint64_t dropped_before = EnergyLines().Dropped();
  ASSERT_TRUE(EnergyLines().Offer(EnergyLine(1)));
  std::thread printer([] { EnergyLines().PrintPending(); });
  ASSERT_TRUE(WaitUntil([&] { return console.Writing(); }));

  constexpr uint32_t kBuffers = 100;
  uint8_t data[kBufferBytes] = {};
  // Line 0 (the second sample of a frame) at 0x4000, halved to 8192: energy 8192 * 160 / 256.
  for (uint32_t k = 0; k < kBufferBytes; k += 4) data[k + 3] = 0x40;
  uint32_t delivered = 0;
  while (delivered < kBuffers && WaitUntil([&] { return in.Queued() > 0; }) && in.Deliver(data, kBufferBytes)) {
    ++delivered;
  }
  const bool all_given_back = WaitUntil([&] { return in.Queued() == queued; });
  const uint64_t dropped = EnergyLines().Dropped() - dropped_before;
  // Let everything go before judging, so a held capture thread ends too.
  console.Release();
  printer.join();
  Card.VadPrintOn = 0;
  RecordThreadClose();
  ASSERT_EQ(delivered, kBuffers) << "capture held";
  EXPECT_TRUE(all_given_back);
  // The ring held its slots (one taken by the stuck line), the rest were counted.
  EXPECT_EQ(dropped, kBuffers - (LineHandOff::kSlots - 1));
  EXPECT_EQ(EnergyLines().PrintPending(), LineHandOff::kSlots - 1);
  std::string expected = EnergyLine(1);
  for (size_t i = 1; i < LineHandOff::kSlots; ++i) expected += EnergyLine(5120);
  EXPECT_EQ(console.Output(), expected);
}

}  // namespace

}  // namespace trv
