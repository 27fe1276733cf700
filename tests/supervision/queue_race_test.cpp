// Two threads updating one queue field at the same moment: the update of the
// thread that came second must not be lost. Each round lines both threads up
// on a start flag, so the two updates meet as closely as the machine allows;
// many rounds make a lost update show with near certainty.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "card/card.h"
#include "state/card_context.h"
#include "supervision/status_link.h"
#include "platform/device_io.h"
#include "platform/status_driver_protocol.h"
#include "supervision/supervision_tick.h"
#include "tests/support/card_reset.h"

namespace trv {

namespace {

constexpr int kRounds = 30000;

// Both lines off hook, so no hook change or stray-digit rule takes part.
class OffHookDriver final : public DeviceIoService {
 public:
  DeviceHandle Open(const char*) override { return 0x40; }
  bool Request(DeviceHandle, uint32_t code, const void*, uint32_t, void* out, uint32_t,
               uint32_t* returned) override {
    auto* bytes = static_cast<uint8_t*>(out);
    if (code == kDeviceListRequest) {
      bytes[0] = 1;
      bytes[4] = 0x11;
      *returned = kDeviceListBytes;
    } else {
      bytes[0] = kStatusLine0OffHook | kStatusLine1OffHook;
      *returned = 1;
    }
    return true;
  }
  void Close(DeviceHandle) override {}
};

// Spins, so that both threads leave the start line together; yields after a
// while, so that a busy machine still gets on.
void WaitFor(const std::atomic<int>& flag, int value) {
  for (int spins = 0; flag.load(std::memory_order_acquire) != value; ++spins) {
    if (spins > 4000) std::this_thread::yield();
  }
}

// Runs `other` on a second thread and `mine` here, once per round, both
// released together; `prepare` runs before and `check` after each round.
template <typename Prepare, typename Mine, typename Other, typename Check>
void RaceRounds(Prepare prepare, Mine mine, Other other, Check check) {
  std::atomic<int> round{-1};
  std::atomic<int> done{-1};
  std::thread second([&] {
    for (int r = 0; r < kRounds; ++r) {
      WaitFor(round, r);
      other();
      done.store(r, std::memory_order_release);
    }
  });
  for (int r = 0; r < kRounds; ++r) {
    prepare();
    round.store(r, std::memory_order_release);
    mine();
    WaitFor(done, r);
    check();
  }
  second.join();
}

class QueueRace : public testing::Test {
 protected:
  CardReset card_reset_;
  void SetUp() override {
    SetDeviceIoService(&driver_);
    SupervisionTick();  // first poll: both lines off hook
  }
  void TearDown() override {
    CloseStatusDevice();
    SetDeviceIoService(nullptr);
  }
  OffHookDriver driver_;
};

// The tick raises the key timer while the capture thread accepts a key and
// sets it to 1: afterwards the timer counts from that key (1 or 2), never
// from the older value.
TEST_F(QueueRace, TickDoesNotOverwriteAFreshKeyTimer) {
  ChannelState& ch = Card.Channel[0];
  int lost = 0;
  RaceRounds([&] { ch.DtmfCidTimer.store(2000); }, [] { SupervisionTick(); },
             [&] { ch.DtmfCidTimer.store(1, std::memory_order_relaxed); },
             [&] { lost += ch.DtmfCidTimer.load() > 2 ? 1 : 0; });
  EXPECT_EQ(lost, 0) << "of " << kRounds << " rounds";
}

// The console reads the only queued key while the queue is emptied and a new
// key arrives: the new key is read next (or was the one read), never skipped.
TEST_F(QueueRace, ReadingAKeyDoesNotSkipTheKeyAfterAClear) {
  ChannelState& ch = Card.Channel[0];
  constexpr int kOldKey = 3;
  constexpr int kNewKey = 7;
  int first = 0;
  int skipped = 0;
  RaceRounds(
      [&] {
        ClearDtmf(0);
        ch.DtmfDigits[0].store(kOldKey);
        ch.DtmfCount.store(1, std::memory_order_release);
      },
      [&] { first = GetDtmfDigit(0); },
      [&] {
        ClearDtmf(0);
        ch.DtmfDigits[0].store(kNewKey, std::memory_order_relaxed);
        ch.DtmfCount.store(1, std::memory_order_release);
      },
      [&] {
        const bool seen = first == kNewKey || GetDtmfDigit(0) == kNewKey;
        skipped += seen ? 0 : 1;
      });
  EXPECT_EQ(skipped, 0) << "of " << kRounds << " rounds";
}

}  // namespace

}  // namespace trv
