// The recorder on the virtual box: a scenario played by the real card while
// the test ticks a RecorderEngine every 20 ms with the wall-clock time, as
// trvrecord does; afterwards the call log and the recordings are there to be
// compared with the scenario.
//
// Times in the log are wall-clock times; the scenario's are from the virtual
// box's time 0. Play notes where that time 0 lies on the wall clock, so a
// call's start can be put on the scenario's clock.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "card/card.h"
#include "platform/console.h"
#include "platform/sim/sim_box.h"
#include "recorder/call_log.h"
#include "recorder/recorder_engine.h"
#include "tests/support/card_reset.h"
#include "tests/support/scratch_folder.h"

namespace trv {

inline int64_t WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class RecorderOnSimBoxTest : public testing::Test {
 protected:
  CardReset card_reset_;

  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    SetConsoleIo(&console_);
    setenv("TRV_BOX", "sim", 1);
    setenv("TRV_SPEAKER", "/dev/null", 1);
    recordings_ = folder_.path() + "/recordings";
    std::string error;
    log_ = CallLog::Open(folder_.path() + "/calls.sqlite", error);
    ASSERT_NE(log_, nullptr) << error;
  }
  void TearDown() override {
    EndCard();
    unsetenv("TRV_SIM_SCENARIO");
    unsetenv("TRV_SPEAKER");
    unsetenv("TRV_BOX");
    SetConsoleIo(nullptr);
  }

  // Plays `scenario` until the box's clock reaches `seconds`, ticking
  // `engine` every 20 ms; `watch` sees the engine after every tick with the
  // box's time (the scenario's clock). Then stops the engine and the card.
  template <typename Watch>
  void Play(const std::string& scenario, double seconds, RecorderEngine& engine, Watch watch) {
    const std::string path = folder_.path() + "/test.scenario";
    std::ofstream(path) << scenario;
    setenv("TRV_SIM_SCENARIO", path.c_str(), 1);
    RestartSimBox();
    ASSERT_EQ(BeginCard(), 1);
    auto next = std::chrono::steady_clock::now();
    for (;;) {
      next += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(next);
      const TimeMs now = WallMs();
      const double box_seconds = SimBoxSeconds();
      engine.Tick(now);
      // The box's time 0 moves to the capture stream's start once, near the
      // beginning; the last tick's reading is the one the calls went by.
      scenario_zero_ms_ = static_cast<double>(now) - box_seconds * 1000.0;
      watch(box_seconds);
      if (box_seconds >= seconds) break;
    }
    engine.Stop(WallMs());
    EndCard();
  }
  void Play(const std::string& scenario, double seconds, RecorderEngine& engine) {
    Play(scenario, seconds, engine, [](double) {});
  }

  // A wall-clock time of the last Play on the scenario's clock, in ms.
  double ScenarioMs(int64_t wall_ms) const {
    return static_cast<double>(wall_ms) - scenario_zero_ms_;
  }

  // The log's calls, oldest first.
  std::vector<CallRecord> CallsOldestFirst() {
    CallFilter all;
    all.limit = kMaxCallPage;
    std::vector<CallRecord> calls = log_->List(all).calls;
    return {calls.rbegin(), calls.rend()};
  }

  SilentConsole console_;
  ScratchFolder folder_;
  std::string recordings_;
  std::unique_ptr<CallLog> log_;
  double scenario_zero_ms_ = 0;
};

inline std::string KeysOf(const CallRecord& call) {
  std::string keys;
  for (const CallKey& key : call.keys) keys.push_back(key.key);
  return keys;
}

// The log's calls, one a line, for a failure message.
inline std::string Describe(const std::vector<CallRecord>& calls) {
  std::string text;
  for (const CallRecord& call : calls) {
    text += "line " + std::to_string(call.line) + " " +
            std::string(CallDirectionName(call.direction)) + " start " +
            std::to_string(call.start_ms) + " duration " + std::to_string(call.duration_ms) +
            " number '" + call.number + "' name '" + call.name + "' keys '" + KeysOf(call) +
            "'\n";
  }
  return text;
}

}  // namespace trv
