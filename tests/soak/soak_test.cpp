// Long runs of the whole card on the virtual box, as the console drives it.
//
// The soak keeps both lines recorded and fed to the network monitor, the
// speaker alternating between a line and a file played in a loop, and stops
// and starts the card every few seconds, for TRV_SOAK_SECONDS (180 unless
// set). The virtual box counts every buffer it delivers, gets back and
// drops; no buffer may be dropped, and each record file holds one record for
// each buffer the card processed while the file was open, within one record
// at each end. After every stop no card thread is left, and the memory the
// program holds through new is the same at every stop.
//
// The loop test starts and stops the card a few hundred times in a row; run
// under AddressSanitizer it shows that nothing leaks.
#include <dirent.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "card/card.h"
#include "state/card_context.h"
#include "codec/gsm.h"
#include "platform/console.h"
#include "platform/sim/sim_box.h"
#include "platform/sim/sim_capture.h"
#include "platform/thread.h"
#include "tests/support/counted_new.h"
#include "tests/support/scratch_folder.h"
#include "tools/analyze_session.h"
#include "tests/support/card_reset.h"

namespace trv {

namespace {

constexpr const char* kRecordNames[kChannelCount] = {"line0.gsm", "line1.gsm"};
constexpr const char* kPlayName = "play.gsm";
// Seconds the card runs in each cycle, taken in turn.
constexpr int kRunSeconds[] = {3, 2, 5, 4, 3};

int ThreadCount() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int count = 0;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
}

// True once the process is back to `count` threads. A joined thread can stay
// listed for a moment while the kernel finishes its exit, so this waits up to
// two seconds; a thread left running stays listed.
bool ThreadsBackTo(int count) {
  for (int wait = 0; wait < 400; ++wait) {
    if (ThreadCount() == count) return true;
    SleepMs(5);
  }
  return ThreadCount() == count;
}

// The thread count once it has held still for 50 ms (at most two seconds):
// a thread just joined can still be listed, so a count taken at once may
// include it.
int SettledThreadCount() {
  int count = ThreadCount();
  int steady = 0;
  for (int wait = 0; wait < 400 && steady < 10; ++wait) {
    SleepMs(5);
    const int now = ThreadCount();
    steady = now == count ? steady + 1 : 0;
    count = now;
  }
  return count;
}

// Resident memory in KiB, from /proc/self/statm.
long ResidentKib() {
  long pages = 0;
  long resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
  std::fclose(statm);
  return read == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

long FileBytes(const char* name) {
  std::ifstream file(name, std::ios::binary | std::ios::ate);
  return file ? static_cast<long>(file.tellg()) : -1;
}

uint64_t BuffersAdded() { return SimBoxCaptureCounts().buffers_added; }

// Writes `frames` records of a 440 Hz tone on an off-hook line.
bool WritePlayFile(const char* name, int frames) {
  std::ofstream file(name, std::ios::binary);
  GsmState encoder;
  GsmStateInit(&encoder);
  int16_t pcm[kGsmFrameSamples];
  uint8_t record[kLineRecordBytes];
  for (int frame = 0; frame < frames; ++frame) {
    for (size_t k = 0; k < kGsmFrameSamples; ++k) {
      const double t = static_cast<double>(frame * kGsmFrameSamples + k) / 8000.0;
      pcm[k] = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * 440.0 * t));
    }
    GsmEncodeFrame(pcm, record, &encoder);
    record[kGsmFrameBytes] = 0x00;
    file.write(reinterpret_cast<const char*>(record), sizeof record);
  }
  return static_cast<bool>(file);
}

// Takes the network monitor's packets of one line as the console's printer
// does: woken by the card's event, reading the bytes as they stand.
class PacketTaker {
 public:
  explicit PacketTaker(uint32_t channel) : channel_(channel) {
    thread_ = std::thread([this] { Run(); });
  }
  ~PacketTaker() {
    stop_.store(true);
    event_.Set();
    thread_.join();
  }

  void On() { NetMonitorOn(channel_, packet_, &event_); }
  void Off() { NetMonitorOff(channel_); }
  uint64_t Packets() const { return packets_.load(); }
  // Packets whose four status bytes were not all 0x00 or 0xFF.
  uint64_t BadPackets() const { return bad_packets_.load(); }

 private:
  void Run() {
    for (;;) {
      event_.Wait();
      if (stop_.load()) return;
      bool good = true;
      for (uint32_t record = 0; record < kMonitorPacketBytes / kLineRecordBytes; ++record) {
        uint8_t& status = packet_[record * kLineRecordBytes + kGsmFrameBytes];
        const uint8_t value = std::atomic_ref<uint8_t>(status).load(std::memory_order_relaxed);
        good = good && (value == 0x00 || value == 0xFF);
      }
      packets_.fetch_add(1);
      if (!good) bad_packets_.fetch_add(1);
    }
  }

  const uint32_t channel_;
  AutoResetEvent event_;
  uint8_t packet_[kMonitorPacketBytes] = {};
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> packets_{0};
  std::atomic<uint64_t> bad_packets_{0};
  std::thread thread_;
};

class SoakTest : public ::testing::Test {
 protected:
  CardReset card_reset_;
  void SetUp() override {
    SetConsoleIo(&console_);
    ASSERT_FALSE(scratch_.path().empty());
    setenv("TRV_BOX", "sim", 1);
    unsetenv("TRV_SIM_SCENARIO");  // the built-in demo: rings, caller IDs, keys, speech
    const std::string speaker = scratch_.path() + "/speaker.wav";
    setenv("TRV_SPEAKER", speaker.c_str(), 1);
    RestartSimBox();
  }
  void TearDown() override {
    EndCard();
    unsetenv("TRV_SPEAKER");
    unsetenv("TRV_BOX");
    SetConsoleIo(nullptr);
  }

  bool StartCard() {
    if (BeginCard() == 1) return true;
    char text[kErrorTextBytes];
    GetErrorText(text);
    ADD_FAILURE() << "BeginCard failed: " << text;
    return false;
  }

  SilentConsole console_;  // the card's start and stop texts go nowhere
  ScratchFolder scratch_;
};

int SoakSeconds() {
  const char* text = std::getenv("TRV_SOAK_SECONDS");
  const int seconds = text != nullptr ? std::atoi(text) : 0;
  return seconds > 0 ? seconds : 180;
}

// What the console's tests do while the card runs: poll every query.
void PollQueries() {
  for (uint32_t channel = 0; channel < kChannelCount; ++channel) {
    GetHookState(channel);
    GetRingState(channel);
    DetectLine(channel);
    GetVoiceActiveValue(channel);
    while (GetDtmfDigit(channel) != 0xFF) {  // 0xFF: no key queued
    }
    char time[kCidTimeSize];
    char number[kCidNoSize];
    char name[kCidNameSize];
    GetCallerIdSized(channel, time, sizeof time, number, sizeof number, name, sizeof name);
  }
}

TEST_F(SoakTest, CardRunsRecordsAndMonitorsThroughStopsAndStarts) {
  ASSERT_TRUE(WritePlayFile(kPlayName, 20));  // 0.4 s: it ends and starts again twice a turn
  PacketTaker takers[kChannelCount] = {PacketTaker(0), PacketTaker(1)};
  const int threads_at_rest = SettledThreadCount();
  ASSERT_GT(threads_at_rest, 0);

  const SimCaptureCounts first = SimBoxCaptureCounts();
  const auto soak_end = std::chrono::steady_clock::now() + std::chrono::seconds(SoakSeconds());
  int cycles = 0;
  int plays = 0;
  uint64_t records[kChannelCount] = {};
  uint64_t packets_expected[kChannelCount] = {};
  int64_t blocks_at_stop = 0;
  int64_t bytes_at_stop = 0;
  long resident_at_second_stop = 0;
  long resident_most = 0;

  while (std::chrono::steady_clock::now() < soak_end) {
    SCOPED_TRACE(cycles);
    const int seconds = kRunSeconds[cycles % std::size(kRunSeconds)];
    const SimCaptureCounts at_start = SimBoxCaptureCounts();
    ASSERT_TRUE(StartCard());

    uint64_t added_at_open[kChannelCount];
    for (uint32_t channel = 0; channel < kChannelCount; ++channel) {
      added_at_open[channel] = BuffersAdded();
      ASSERT_EQ(OpenRecordFile(channel, kRecordNames[channel]), 1);
    }
    const uint64_t added_at_monitor_on = BuffersAdded();
    for (PacketTaker& taker : takers) taker.On();
    const uint64_t packets_before[kChannelCount] = {takers[0].Packets(), takers[1].Packets()};

    // The speaker takes each line in turn and the play file, a second each.
    const auto cycle_end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    auto next_switch = std::chrono::steady_clock::now();
    int speaker_turn = cycles;
    while (std::chrono::steady_clock::now() < cycle_end) {
      if (std::chrono::steady_clock::now() >= next_switch) {
        next_switch += std::chrono::seconds(1);
        if (++speaker_turn % 3 == 2) {
          ASSERT_EQ(OpenPlayFile(kPlayName, 0), 1);
          ++plays;
        } else {
          StartMonitor(static_cast<uint32_t>(speaker_turn % 3));
        }
      }
      if (speaker_turn % 3 == 2 && IsPlayFileEnd()) {
        ASSERT_EQ(OpenPlayFile(kPlayName, 0), 1);
        ++plays;
      }
      PollQueries();
      SleepMs(10);
    }

    for (uint32_t channel = 0; channel < kChannelCount; ++channel) {
      CloseRecordFile(channel);
      const uint64_t processed = BuffersAdded() - added_at_open[channel];
      const long bytes = FileBytes(kRecordNames[channel]);
      ASSERT_GE(bytes, 0);
      EXPECT_EQ(bytes % kLineRecordBytes, 0) << "channel " << channel;
      // A buffer in the card's hands when the file opens or closes may fall
      // either side; every other one is in the file exactly once.
      const auto held = static_cast<uint64_t>(bytes / kLineRecordBytes);
      EXPECT_GE(held + 1, processed) << "channel " << channel;
      EXPECT_LE(held, processed + 1) << "channel " << channel;
      EXPECT_GE(held, static_cast<uint64_t>(seconds) * 45) << "channel " << channel;  // 50 a second
      records[channel] += held;
    }
    for (PacketTaker& taker : takers) taker.Off();
    const uint64_t monitored = BuffersAdded() - added_at_monitor_on;
    ClosePlayFile();
    StopMonitor();
    // The card's own count of lost line audio, read before the stop.
    for (uint32_t channel = 0; channel < kChannelCount; ++channel) {
      EXPECT_EQ(GetLostAudioCount(channel), 0u) << "buffers of line audio lost, channel " << channel;
    }
    ASSERT_EQ(EndCard(), 1);

    const SimCaptureCounts at_stop = SimBoxCaptureCounts();
    EXPECT_EQ(at_stop.periods_dropped, at_start.periods_dropped) << "buffers dropped";
    EXPECT_EQ(at_stop.periods_skipped, at_start.periods_skipped) << "periods skipped";
    EXPECT_TRUE(ThreadsBackTo(threads_at_rest)) << ThreadCount() << " threads after the stop, " << threads_at_rest
                                                 << " before the start";
    // An event that comes while its taker is still busy wakes it once for
    // two packets, so a packet or two may go uncounted, never one too many.
    for (uint32_t channel = 0; channel < kChannelCount; ++channel) {
      const uint64_t taken = takers[channel].Packets() - packets_before[channel];
      packets_expected[channel] += monitored / 4;
      EXPECT_LE(taken, monitored / 4 + 1) << "channel " << channel;
      EXPECT_GE(taken + 2, monitored / 4) << "channel " << channel;
    }

    ++cycles;
    if (cycles == 2) {
      blocks_at_stop = LiveBlocks.load();
      bytes_at_stop = LiveBytes.load();
      resident_at_second_stop = ResidentKib();
    } else if (cycles > 2) {
      EXPECT_EQ(LiveBlocks.load(), blocks_at_stop) << "blocks held through new";
      EXPECT_EQ(LiveBytes.load(), bytes_at_stop) << "bytes held through new";
      resident_most = std::max(resident_most, ResidentKib());
    }
    if (HasFatalFailure() || HasNonfatalFailure()) break;
  }

  const SimCaptureCounts last = SimBoxCaptureCounts();
  for (const PacketTaker& taker : takers) EXPECT_EQ(taker.BadPackets(), 0u);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The sanitizers hold freed memory back, so resident memory only says
  // something in a plain build.
  if (cycles > 2) {
    EXPECT_LE(resident_most - resident_at_second_stop, 2048) << "KiB grown";
  }
#endif
  std::printf(
      "soak: %d s, %d cycles; buffers delivered %llu, dropped %llu, skipped %llu; records line 0 %llu, "
      "line 1 %llu; monitor packets %llu and %llu of %llu and %llu; play file started %d times; "
      "resident %ld KiB after the second stop, %ld KiB at most later\n",
      SoakSeconds(), cycles, static_cast<unsigned long long>(last.buffers_delivered - first.buffers_delivered),
      static_cast<unsigned long long>(last.periods_dropped - first.periods_dropped),
      static_cast<unsigned long long>(last.periods_skipped - first.periods_skipped),
      static_cast<unsigned long long>(records[0]), static_cast<unsigned long long>(records[1]),
      static_cast<unsigned long long>(takers[0].Packets()), static_cast<unsigned long long>(takers[1].Packets()),
      static_cast<unsigned long long>(packets_expected[0]), static_cast<unsigned long long>(packets_expected[1]),
      plays, resident_at_second_stop, resident_most);
  EXPECT_EQ(last.periods_dropped, first.periods_dropped);
  EXPECT_EQ(last.periods_skipped, first.periods_skipped);
}

TEST_F(SoakTest, CardStartsAndStopsThreeHundredTimes) {
  // ThreadSanitizer starts a helper thread of its own at the first thread
  // the program makes; it must be running before the count at rest.
  std::thread([] {}).join();
  const int threads_at_rest = SettledThreadCount();
  ASSERT_GT(threads_at_rest, 0);
  int64_t blocks_after_first = 0;
  int64_t bytes_after_first = 0;
  for (int cycle = 0; cycle < 300; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_TRUE(StartCard());
    // Every other cycle records a line, so its file is opened and closed too.
    if (cycle % 2 == 1) {
      ASSERT_EQ(OpenRecordFile(cycle % 4 / 2, kRecordNames[0]), 1);
    }
    ASSERT_EQ(EndCard(), 1);
    ASSERT_TRUE(ThreadsBackTo(threads_at_rest)) << ThreadCount() << " threads after the stop, " << threads_at_rest
                                                 << " before the start";
    if (cycle == 0) {
      blocks_after_first = LiveBlocks.load();
      bytes_after_first = LiveBytes.load();
    } else {
      ASSERT_EQ(LiveBlocks.load(), blocks_after_first);
      ASSERT_EQ(LiveBytes.load(), bytes_after_first);
    }
  }
}

}  // namespace

}  // namespace trv
