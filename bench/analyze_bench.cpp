// Speed of trvtool analyze's loop: per 20 ms buffer the card's capture
// processing, one supervision tick and the console's queries, with both lines
// recorded to files. The goal is 500 times real time on one core, that is at
// most 40 us a buffer.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "card/card.h"
#include "platform/wav_file.h"
#include "tools/analyze_session.h"

namespace trv {

namespace {

constexpr double kSecondsPerBuffer = 0.02;

std::vector<int16_t> LoadSamples(const std::string& name) {
  std::vector<int16_t> samples;
  std::string path = std::string(TRV_TEST_DATA_DIR) + "/" + name;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    uint8_t bytes[4096];
    size_t got;
    while ((got = std::fread(bytes, 1, sizeof bytes, file)) > 1) {
      size_t old = samples.size();
      samples.resize(old + got / 2);
      SamplesFromLittleEndian(bytes, got / 2, &samples[old]);
    }
    std::fclose(file);
  }
  return samples;
}

// A busy stereo stream of whole buffers from the shared vectors: speech, keys
// and caller IDs on both lines, in different orders.
std::vector<int16_t> BusyStream() {
  const std::vector<int16_t> speech = LoadSamples("gsm/speech.pcm");
  const std::vector<int16_t> keys = LoadSamples("dtmf/all-keys.pcm");
  const std::vector<int16_t> mdmf = LoadSamples("callerid/bell202-mdmf.pcm");
  const std::vector<int16_t> sdmf = LoadSamples("callerid/v23-mdmf.pcm");
  if (speech.empty() || keys.empty() || mdmf.empty() || sdmf.empty()) return {};
  std::vector<int16_t> line[2];
  for (const auto* part : {&mdmf, &speech, &keys, &speech, &speech}) {
    line[0].insert(line[0].end(), part->begin(), part->end());
  }
  for (const auto* part : {&speech, &keys, &sdmf, &speech, &speech}) {
    line[1].insert(line[1].end(), part->begin(), part->end());
  }
  size_t frames = std::min(line[0].size(), line[1].size()) / kFrameSamples * kFrameSamples;
  std::vector<int16_t> stereo(2 * frames);
  for (size_t k = 0; k < frames; ++k) {
    stereo[2 * k] = line[1][k];
    stereo[2 * k + 1] = line[0][k];
  }
  return stereo;
}

struct ScratchFiles {
  ScratchFiles() {
    char pattern[] = "/tmp/trvanalyzebenchXXXXXX";
    if (mkdtemp(pattern) != nullptr) folder = pattern;
  }
  ~ScratchFiles() {
    for (const std::string& path : paths) std::remove(path.c_str());
    if (!folder.empty()) rmdir(folder.c_str());
  }
  std::string Add(const std::string& name) {
    paths.push_back(folder + "/" + name);
    return paths.back();
  }
  std::string folder;
  std::vector<std::string> paths;
};

// Record files of both lines, created afresh (so that the disk use stays small).
bool OpenRecordings(const std::string paths[2]) {
  return OpenRecordFile(0, paths[0].c_str()) == 1 && OpenRecordFile(1, paths[1].c_str()) == 1;
}

// One iteration: one 20 ms buffer through the session.
void BM_AnalyzeBuffer(benchmark::State& bench) {
  const std::vector<int16_t> stream = BusyStream();
  ScratchFiles scratch;
  if (stream.empty() || scratch.folder.empty()) {
    bench.SkipWithError("vectors or scratch folder missing");
    return;
  }
  const std::string records[2] = {scratch.Add("line0.rec"), scratch.Add("line1.rec")};
  const size_t buffers = stream.size() / kAnalysisBufferSamples;

  AnalysisSession session(false);
  if (!OpenRecordings(records)) {
    bench.SkipWithError("record files cannot be created");
    return;
  }
  std::vector<AnalysisEvent> events;
  events.reserve(64);
  size_t next = 0;
  for (auto _ : bench) {
    events.clear();
    session.Analyze(&stream[next * kAnalysisBufferSamples], &events);
    benchmark::DoNotOptimize(events.data());
    if (++next == buffers) {
      next = 0;
      bench.PauseTiming();
      OpenRecordings(records);
      bench.ResumeTiming();
    }
  }
  bench.counters["x_real_time"] = benchmark::Counter(
      kSecondsPerBuffer * static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AnalyzeBuffer)->Unit(benchmark::kMicrosecond);

// One iteration: the tool's whole loop over a WAV file of the busy stream
// (read, analyse, format the events), both lines recorded.
void BM_AnalyzeWavFile(benchmark::State& bench) {
  const std::vector<int16_t> stream = BusyStream();
  ScratchFiles scratch;
  if (stream.empty() || scratch.folder.empty()) {
    bench.SkipWithError("vectors or scratch folder missing");
    return;
  }
  const std::string wav = scratch.Add("busy.wav");
  const std::string records[2] = {scratch.Add("line0.rec"), scratch.Add("line1.rec")};
  std::string error;
  if (!WriteWavFile(wav, 2, stream.data(), stream.size() / 2, &error)) {
    bench.SkipWithError(error.c_str());
    return;
  }

  size_t buffers = 0;
  size_t characters = 0;
  for (auto _ : bench) {
    WavReader reader;
    AnalysisSession session(false);
    if (!reader.Open(wav, &error) || !OpenRecordings(records)) {
      bench.SkipWithError("input or record files cannot be opened");
      return;
    }
    std::vector<AnalysisEvent> events;
    int16_t samples[kAnalysisBufferSamples];
    size_t got = 0;
    while (reader.Read(samples, kFrameSamples, &got, &error) && got == kFrameSamples) {
      events.clear();
      session.Analyze(samples, &events);
      for (const AnalysisEvent& event : events) characters += FormatAnalysisEvent(event).size();
      ++buffers;
    }
  }
  benchmark::DoNotOptimize(characters);
  bench.counters["x_real_time"] = benchmark::Counter(kSecondsPerBuffer * static_cast<double>(buffers),
                                                     benchmark::Counter::kIsRate);
  bench.counters["s_per_buffer"] = benchmark::Counter(
      static_cast<double>(buffers), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AnalyzeWavFile)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace trv
