// trvtool render: a virtual-box scenario rendered to the box's stereo stream
// as a WAV file, as fast as the machine goes.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_open.h"
#include "platform/sim/scenario.h"
#include "platform/sim/scenario_synth.h"
#include "platform/sim/synth_oscillator.h"
#include "platform/wav_file.h"
#include "tools/tool_commands.h"

namespace trv {

namespace {

constexpr const char* kCommand = "render";
constexpr uint32_t kChunkFrames = kSynthRate;            // one second per write
constexpr uint64_t kProgressFromFrames = 5 * kSynthRate;  // shorter renders show none
constexpr uint16_t kStereo = 2;
// A WAV file counts its bytes in 32 bits, the 36 header bytes before the
// data included: this many 16-bit stereo frames fill it.
constexpr uint64_t kMaxWavFrames = (0xFFFFFFFFull - 36) / (2 * kStereo);

double Seconds(uint64_t frames) { return static_cast<double>(frames) / kSynthRate; }

// "\r<done> / <total> s (<percent>%)" on standard error, which is a terminal.
void ShowProgress(uint64_t done, uint64_t total) {
  std::fprintf(stderr, "\rtrvtool: render: %.0f / %.0f s (%.0f%%)", Seconds(done), Seconds(total),
               100.0 * static_cast<double>(done) / static_cast<double>(total));
  std::fflush(stderr);
}

void ClearProgress() { std::fputs("\r\033[K", stderr); }

}  // namespace

int RunRender(int argc, char** argv) {
  std::vector<std::string> paths;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.size() > 1 && arg[0] == '-') return ReportFailure(kCommand, "unknown option '" + arg + "'");
    paths.push_back(arg);
  }
  if (paths.size() != 2) {
    return ReportFailure(kCommand, "needs a scenario file and an output WAV (see trvtool --help)");
  }
  const std::string& scenario_path = paths[0];
  const std::string& out_path = paths[1];
  if (SameFile(scenario_path, out_path)) return ReportFailure(out_path, "is the scenario file");

  Scenario scenario;
  std::string error;
  if (!LoadScenarioFile(scenario_path, &scenario, &error)) return ReportFailure(kCommand, error);
  ScenarioSynth synth;
  if (!synth.Load(scenario, &error)) return ReportFailure(kCommand, error);
  // Refused before anything is written: a render that could not be finished
  // would fill the disk for nothing.
  if (synth.LengthFrames() > kMaxWavFrames) {
    return ReportFailure(kCommand, scenario_path + ": lasts " + std::to_string(synth.LengthFrames() / kSynthRate) +
                                       " s, longer than one WAV file holds (" +
                                       std::to_string(kMaxWavFrames / kSynthRate) + " s)");
  }

  WavWriter writer;
  if (!writer.Open(out_path, kStereo, &error)) return ReportFailure(out_path, error);

  const auto started = std::chrono::steady_clock::now();
  const uint64_t total = synth.LengthFrames();
  const bool progress = total > kProgressFromFrames && isatty(STDERR_FILENO) == 1;
  std::vector<int16_t> chunk(2 * static_cast<size_t>(kChunkFrames));
  int last_percent = -1;
  for (uint64_t done = 0; done < total;) {
    const uint32_t frames = static_cast<uint32_t>(std::min<uint64_t>(kChunkFrames, total - done));
    synth.Render(chunk.data(), frames);
    if (!writer.Write(chunk.data(), frames, &error)) {
      if (progress) ClearProgress();
      writer.Abandon();
      return ReportFailure(out_path, error);
    }
    done += frames;
    const int percent = static_cast<int>(100 * done / total);
    if (progress && percent != last_percent) {
      ShowProgress(done, total);
      last_percent = percent;
    }
  }
  if (progress) ClearProgress();
  if (!writer.Finish(&error)) return ReportFailure(out_path, error);

  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  const double audio = Seconds(total);
  std::fprintf(stderr,
               "trvtool: render: %s: %llu frames, %zu events, %.2f s of audio in %.3f s",
               out_path.c_str(), static_cast<unsigned long long>(total), scenario.events.size(),
               audio, took.count());
  if (took.count() > 0) std::fprintf(stderr, " (%.0f times real time)", audio / took.count());
  std::fputc('\n', stderr);
  return kExitOk;
}

}  // namespace trv
