/*
 * Holds the virtual box's single shared state behind one mutex and starts it lazily. Whichever of
 * SimBoxPresent, SimBoxStatusByte, SimBoxRender or RestartSimBox runs first reads the scenario,
 * loads the synth and sets the clock's time 0. The status byte is read against that clock. The
 * first render after a start or a capture restart rewinds the synth and resets time 0, so hook
 * states and line audio share one timeline.
 */
#include "platform/sim/sim_box.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "platform/console.h"
#include "platform/sim/demo_scenario.h"
#include "platform/sim/scenario.h"
#include "platform/sim/scenario_synth.h"

namespace trv {

namespace {

struct SimBoxState {
  std::mutex mutex;
  bool started = false;
  bool present = false;
  std::string error;
  Scenario scenario;
  ScenarioSynth synth;
  bool audio_started = false;  // the capture stream has rendered since the start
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
  // An empty variable counts as unset and falls back to the built-in demo.
  if (path != nullptr && *path != '\0') {
    box.present = LoadScenarioFile(path, &box.scenario, &box.error);
  } else {
    box.present = ParseScenario(DemoScenarioText(), kDemoScenarioName, &box.scenario, &box.error);
  }
  // The synth is loaded only after a successful parse. If it fails, the synth keeps its old
  // signals, but present is false, so SimBoxRender outputs silence instead.
  if (box.present) box.present = box.synth.Load(box.scenario, &box.error);
  // Until the next SimBoxRender, the status byte follows the wall clock from here.
  box.audio_started = false;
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

double SimBoxSeconds() {
  SimBoxState& box = Box();
  std::lock_guard<std::mutex> lock(box.mutex);
  // Unlike the other entry points, this one never starts the box.
  if (!box.started) return 0;
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - box.time_zero;
  return elapsed.count();
}

void RestartSimBox() {
  SimBoxState& box = Box();
  std::lock_guard<std::mutex> lock(box.mutex);
  StartLocked(box);
}

void SimBoxRender(int16_t* stereo, uint32_t frames) {
  SimBoxState& box = Box();
  std::lock_guard<std::mutex> lock(box.mutex);
  if (!box.started) StartLocked(box);
  if (!box.present) {
    // The count is widened to size_t before doubling, so a large frame count cannot overflow 32
    // bits.
    std::fill_n(stereo, 2 * static_cast<size_t>(frames), 0);
    return;
  }
  // The rewind and the time 0 reset happen together under the lock. From then on, the elapsed time
  // in SimBoxStatusByte matches the synth's frame position.
  if (!box.audio_started) {
    box.audio_started = true;
    box.synth.Rewind();
    box.time_zero = std::chrono::steady_clock::now();
  }
  box.synth.Render(stereo, frames);
}

void SimBoxCaptureStarts() {
  SimBoxState& box = Box();
  std::lock_guard<std::mutex> lock(box.mutex);
  // This only sets a flag. The rewind waits for the next render, so time 0 is the first frame
  // actually rendered.
  box.audio_started = false;
}

}  // namespace trv
