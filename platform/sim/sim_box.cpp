#include "platform/sim/sim_box.h"

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "platform/console.h"
#include "platform/sim/demo_scenario.h"
#include "platform/sim/scenario.h"

namespace {

struct SimBoxState {
  std::mutex mutex;
  bool started = false;
  bool present = false;
  std::string error;
  Scenario scenario;
  std::chrono::steady_clock::time_point time_zero;
};

SimBoxState& Box() {
  static SimBoxState* box = new SimBoxState;  // used by the timer thread up to process exit
  return *box;
}

void StartLocked(SimBoxState& box) {
  box.started = true;
  box.error.clear();
  box.scenario = Scenario{};
  const char* path = std::getenv("TRV_SIM_SCENARIO");
  if (path != nullptr && *path != '\0') {
    box.present = LoadScenarioFile(path, &box.scenario, &box.error);
  } else {
    box.present = ParseScenario(DemoScenarioText(), kDemoScenarioName, &box.scenario, &box.error);
  }
  box.time_zero = std::chrono::steady_clock::now();
  if (!box.present) ConsolePrintf("\n%s\n", box.error.c_str());
}

}  // namespace

bool SimBoxPresent() {
  SimBoxState& box = Box();
  std::lock_guard<std::mutex> lock(box.mutex);
  if (!box.started) StartLocked(box);
  return box.present;
}

uint8_t SimBoxStatusByte() {
  SimBoxState& box = Box();
  std::lock_guard<std::mutex> lock(box.mutex);
  if (!box.started) StartLocked(box);
  if (!box.present) return 0;
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - box.time_zero;
  return StatusByteAt(box.scenario, elapsed.count());
}

std::string SimBoxError() {
  SimBoxState& box = Box();
  std::lock_guard<std::mutex> lock(box.mutex);
  return box.error;
}

void RestartSimBox() {
  SimBoxState& box = Box();
  std::lock_guard<std::mutex> lock(box.mutex);
  StartLocked(box);
}
