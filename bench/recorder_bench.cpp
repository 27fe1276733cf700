// The recorder's cost on two busy lines, as a share of one core: the goal is
// under 1 %.
//
// The card runs on the virtual box with a call on each line (both off hook,
// speech on both), and the recorder records both calls.
// - EngineTick: one RecorderEngine::Tick (both lines read through the card's
//   queries, tracked, the live view updated); "core_ppm" is its CPU time over
//   20 ms, the tick's period, in millionths of one core (10000 = 1 %).
// - TrackerTick: the two lines' CallTrackers alone on one tick of a call,
//   "core_ppm" the same way.
// - ProcessCpu/0 and /1: "core_percent" is the whole process's CPU time over
//   the wall time while the card runs for a few seconds, without (0) and with
//   (1) the recorder ticking every 20 ms; the difference is what recording
//   both lines adds, the card's encoding and writing of the records included.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "card/card.h"
#include "platform/console.h"
#include "recorder/call_log.h"
#include "recorder/call_tracker.h"
#include "recorder/recorder_engine.h"

namespace trv {

namespace {

constexpr TimeMs kTickMs = 20;
constexpr double kTickSeconds = 0.020;
// Both lines off hook from half a second on, speech on both for an hour.
constexpr const char* kBusyLines =
    "0.5 0 offhook\n"
    "0.5 1 offhook\n"
    "1.0 0 speech 3600\n"
    "1.0 1 speech 3600\n";
// Long enough for both calls to have started and passed the unplug grace.
constexpr int kSettleTicks = 100;

int64_t WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The card on the virtual box playing the two calls, with a call log and a
// recordings folder in a fresh folder; started at the first benchmark that
// needs it, ended and removed at exit.
class BusyCard {
 public:
  BusyCard() {
    char folder[] = "/tmp/trvbenchXXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    const std::string scenario = folder_ + "/busy.scenario";
    std::ofstream(scenario) << kBusyLines;
    SetConsoleIo(&console_);
    setenv("TRV_BOX", "sim", 1);
    setenv("TRV_SPEAKER", "/dev/null", 1);
    setenv("TRV_SIM_SCENARIO", scenario.c_str(), 1);
    std::string error;
    log_ = CallLog::Open(folder_ + "/calls.sqlite", error);
    started_ = log_ != nullptr && BeginCard() == 1;
  }
  ~BusyCard() {
    if (started_) EndCard();
    SetConsoleIo(nullptr);
    log_.reset();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  bool started() const { return started_; }
  CallLog& log() { return *log_; }
  std::string recordings() const { return folder_ + "/recordings"; }

 private:
  SilentConsole console_;
  std::string folder_;
  std::unique_ptr<CallLog> log_;
  bool started_ = false;
};

BusyCard* Card() {
  static BusyCard card;
  return card.started() ? &card : nullptr;
}

// Ticks `engine` in real time until both lines are in their calls.
bool SettleInCalls(RecorderEngine& engine) {
  auto next = std::chrono::steady_clock::now();
  for (int i = 0; i < kSettleTicks; ++i) {
    next += std::chrono::milliseconds(kTickMs);
    std::this_thread::sleep_until(next);
    engine.Tick(WallMs());
  }
  for (const LineView& line : engine.Lines()) {
    if (line.activity != LineActivity::kInCall) return false;
  }
  return true;
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// "core_ppm": `cpu_s` spent on the state's iterations, each one of
// `period_s`, in millionths of the time they stand for.
void ReportCoreShare(benchmark::State& state, double cpu_s, double period_s) {
  const double iterations = static_cast<double>(state.iterations());
  state.counters["core_ppm"] = iterations > 0 ? 1e6 * cpu_s / (iterations * period_s) : 0;
}

void BM_EngineTick(benchmark::State& state) {
  BusyCard* card = Card();
  if (card == nullptr) {
    state.SkipWithError("the card did not start on the virtual box");
    return;
  }
  RecorderEngine engine(card->log(), card->recordings());
  if (!SettleInCalls(engine)) {
    state.SkipWithError("the lines are not in calls");
    return;
  }
  // The engine only compares the times it is given, so they may run ahead
  // of the wall clock: each tick is one in the middle of both calls.
  TimeMs now = WallMs();
  const double cpu_before = ThreadCpuSeconds();
  for (auto _ : state) {
    now += kTickMs;
    engine.Tick(now);
  }
  const double cpu_s = ThreadCpuSeconds() - cpu_before;
  const bool still_in_calls = engine.Lines()[0].activity == LineActivity::kInCall &&
                              engine.Lines()[1].activity == LineActivity::kInCall;
  engine.Stop(now);
  if (!still_in_calls) state.SkipWithError("a call ended while measured");
  ReportCoreShare(state, cpu_s, kTickSeconds);
}
BENCHMARK(BM_EngineTick)->Repetitions(10)->DisplayAggregatesOnly(true);

void BM_TrackerTick(benchmark::State& state) {
  std::array<CallTracker, 2> trackers;
  std::vector<CallEvent> events;
  LineTick tick;
  tick.now = WallMs();
  tick.on_hook = false;
  tick.line_present = true;
  for (int i = 0; i < kSettleTicks; ++i) {
    tick.now += kTickMs;
    for (CallTracker& tracker : trackers) tracker.Tick(tick, events);
  }
  const double cpu_before = ThreadCpuSeconds();
  for (auto _ : state) {
    tick.now += kTickMs;
    for (CallTracker& tracker : trackers) {
      events.clear();
      tracker.Tick(tick, events);
      benchmark::DoNotOptimize(tracker.View());
    }
  }
  ReportCoreShare(state, ThreadCpuSeconds() - cpu_before, kTickSeconds);
}
BENCHMARK(BM_TrackerTick)->Repetitions(10)->DisplayAggregatesOnly(true);

// Each iteration: 2 s of the card running, with the recorder when the
// argument is 1. The counter is the process's CPU time over the wall time.
void BM_ProcessCpu(benchmark::State& state) {
  BusyCard* card = Card();
  if (card == nullptr) {
    state.SkipWithError("the card did not start on the virtual box");
    return;
  }
  const bool recording = state.range(0) == 1;
  std::unique_ptr<RecorderEngine> engine;
  if (recording) {
    engine = std::make_unique<RecorderEngine>(card->log(), card->recordings());
    if (!SettleInCalls(*engine)) {
      state.SkipWithError("the lines are not in calls");
      return;
    }
  }
  constexpr int kTicksPerIteration = 100;
  double cpu_s = 0;
  double wall_s = 0;
  for (auto _ : state) {
    const double cpu_before = ProcessCpuSeconds();
    const auto wall_before = std::chrono::steady_clock::now();
    auto next = wall_before;
    for (int i = 0; i < kTicksPerIteration; ++i) {
      next += std::chrono::milliseconds(kTickMs);
      std::this_thread::sleep_until(next);
      if (engine) engine->Tick(WallMs());
    }
    cpu_s += ProcessCpuSeconds() - cpu_before;
    wall_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  }
  if (engine) engine->Stop(WallMs());
  state.counters["core_percent"] = wall_s > 0 ? 100.0 * cpu_s / wall_s : 0;
}
BENCHMARK(BM_ProcessCpu)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace trv
