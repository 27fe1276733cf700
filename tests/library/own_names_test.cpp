// A program of a library user, with names of its own that the library also
// uses inside: they must neither clash at link time nor be called in place
// of the library's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "card/card.h"
#include "platform/console.h"
#include "platform/sim/sim_box.h"
#include "state/card_context.h"
#include "tests/support/card_reset.h"

int Timer() { return 7; }
int Console() { return 8; }
int Wave() { return 9; }
int Hid() { return 10; }
int SleepMs(int ms) { return ms; }
int Card = 11;

namespace {

TEST(OwnNames, AProgramWithItsOwnTimerAndConsoleRunsTheCardOnTheVirtualBox) {
  trv::SilentConsole console;
  trv::SetConsoleIo(&console);
  setenv("TRV_BOX", "sim", 1);
  unsetenv("TRV_SIM_SCENARIO");  // the built-in demo
  setenv("TRV_SPEAKER", "/dev/null", 1);
  trv::CardReset card_reset;
  trv::RestartSimBox();

  ASSERT_EQ(trv::BeginCard(), 1);
  // The card's own supervision timer ticks: the first tick takes both lines
  // as on hook (hook history 1), and each later one shifts a 1 into it.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(trv::GetHookState(0), 1);
  EXPECT_EQ(trv::GetHookState(1), 1);
  EXPECT_EQ(trv::DetectLine(0), 1);
  EXPECT_GE(trv::Card.Channel[0].hook_state.load(), 0x7u);
  EXPECT_EQ(trv::EndCard(), 1);

  // The program's own names are still its own.
  EXPECT_EQ(::Timer(), 7);
  EXPECT_EQ(::Console(), 8);
  EXPECT_EQ(::Wave(), 9);
  EXPECT_EQ(::Hid(), 10);
  EXPECT_EQ(::SleepMs(5), 5);
  EXPECT_EQ(::Card, 11);

  unsetenv("TRV_SPEAKER");
  unsetenv("TRV_BOX");
  trv::SetConsoleIo(nullptr);
}

}  // namespace
