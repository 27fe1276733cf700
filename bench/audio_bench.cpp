// Speed of the whole processing of one 20 ms capture buffer, in the busiest
// case: both lines recorded and monitored, a file playing and gain control
// on. The goal is 30 us a buffer (over 600 times real time) on one core.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/capture_pipeline.h"
#include "audio/frame_pools.h"
#include "card/card.h"
#include "state/card_context.h"
#include "detect/dtmf_detector.h"
#include "detect/fsk_demod.h"
#include "platform/thread.h"

namespace trv {

namespace {

// Reads the whole file in 4096-byte chunks. A file that cannot be opened gives an empty vector,
// which the caller's size check turns into a skip.
std::vector<uint8_t> LoadFile(const std::string& name) {
  std::vector<uint8_t> bytes;
  std::string path = std::string(TRV_TEST_DATA_DIR) + "/" + name;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    uint8_t chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
  }
  return bytes;
}

// Stereo buffers of the speech vector: line 0 the speech, line 1 the same
// speech one second later.
std::vector<WaveBuffer> SpeechBuffers(const std::vector<uint8_t>& pcm) {
  // Only whole 160-sample frames are kept; any trailing partial frame is dropped.
  size_t samples = pcm.size() / 2;
  size_t frames = samples / kFrameSamples;
  std::vector<WaveBuffer> buffers(frames);
  for (size_t f = 0; f < frames; ++f) {
    WaveBuffer& b = buffers[f];
    b.Header = WaveHeader{};
    b.Header.lpData = b.Data;
    b.Header.dwBufferLength = kBufferBytes;
    b.Header.dwBytesRecorded = kBufferBytes;
    // Fifty 20 ms frames is one second. The index wraps at the end: with 200 frames, frame 170
    // pairs with frame 20.
    size_t later = (f + 50) % frames;
    for (uint32_t k = 0; k < kFrameSamples; ++k) {
      // The first two bytes of each 4-byte stereo frame take the later sample and the last two
      // take the current one. The bytes are copied as stored, without conversion.
      std::memcpy(&b.Data[4 * k], &pcm[2 * (later * kFrameSamples + k)], 2);
      std::memcpy(&b.Data[4 * k + 2], &pcm[2 * (f * kFrameSamples + k)], 2);
    }
  }
  return buffers;
}

void BM_ProcessCaptureBuffer(benchmark::State& bench) {
  std::vector<uint8_t> pcm = LoadFile("gsm/speech.pcm");
  std::vector<uint8_t> gsm = LoadFile("gsm/speech.gsm");
  // At least 100 frames are needed: 32000 PCM bytes, and 100 records of GSM for the play file.
  if (pcm.size() < 2 * 100 * kFrameSamples || gsm.size() < 100 * kLineRecordBytes) {
    bench.SkipWithError("speech vector missing");
    return;
  }
  std::vector<WaveBuffer> buffers = SpeechBuffers(pcm);

  char folder[] = "/tmp/trvaudiobenchXXXXXX";
  if (mkdtemp(folder) == nullptr) {
    bench.SkipWithError("no scratch folder");
    return;
  }
  std::string play_path = std::string(folder) + "/play.gsm";
  std::string record_paths[2] = {std::string(folder) + "/line0.gsm", std::string(folder) + "/line1.gsm"};
  if (std::FILE* file = std::fopen(play_path.c_str(), "wb")) {
    std::fwrite(gsm.data(), 1, gsm.size(), file);
    std::fclose(file);
  }

  // The card state is reset before the channels are set up, so nothing from an earlier run carries
  // into the measure.
  ResetCardContext();
  for (uint32_t n = 0; n < kChannelCount; ++n) {
    ChannelState& ch = Card.Channel[n];
    ch.hook_state = 0;
    ch.LineEnergyThreshold = 2;
    FskDemodInit(&ch.FskDemod);
    DtmfDetectorReset(&ch.DtmfDetector);
  }
  Card.AgcMode = 1;
  // These buffers and events sit on this stack frame until the function returns, past the loop and
  // the cleanup.
  uint8_t dest[2][kMonitorPacketBytes];
  AutoResetEvent sent[2];
  for (uint32_t n = 0; n < kChannelCount; ++n) {
    Card.Channel[n].hRecordFile.CreateForWriting(record_paths[n].c_str());
    NetMonitorOn(n, dest[n], &sent[n]);
  }
  Card.hPlayFile.OpenForReading(play_path.c_str(), 0);
  // Ten free frames are seeded so that a processed buffer can queue a frame. Each iteration hands
  // at most one queued frame back, so the pool is refilled as it is used.
  for (int i = 0; i < 10; ++i) ReturnFreeFrame(new CLineData);

  CaptureState state;
  CaptureStateInit(&state);
  size_t next = 0;
  for (auto _ : bench) {
    // The capture state persists across iterations, as it would across real buffers.
    bool queued = ProcessCaptureBuffer(state, buffers[next].Header);
    benchmark::DoNotOptimize(queued);
    // The queued frame goes back to the free pool in place of the playback side.
    if (CLineData* frame = TakeQueuedFrame()) ReturnFreeFrame(frame);
    next = next + 1 == buffers.size() ? 0 : next + 1;
    // Once the play file is no longer open it is reopened, and both record files are created
    // afresh at the same time.
    if (!Card.hPlayFile.IsOpen()) {
      // Keep a file playing; the reopen is rare and outside the measure.
      bench.PauseTiming();
      Card.hPlayFile.OpenForReading(play_path.c_str(), 0);
      for (uint32_t n = 0; n < kChannelCount; ++n) {
        Card.Channel[n].hRecordFile.CreateForWriting(record_paths[n].c_str());
      }
      bench.ResumeTiming();
    }
  }
  // The rate counter divides the iteration count by the elapsed time, giving buffers per second.
  bench.counters["buffers/s"] = benchmark::Counter(static_cast<double>(bench.iterations()),
                                                   benchmark::Counter::kIsRate);

  while (CLineData* frame = TakeFreeFrame()) delete frame;
  while (CLineData* frame = TakeQueuedFrame()) delete frame;
  // Every frame is deleted before the context is reset. The files are removed before the folder,
  // because rmdir only removes an empty folder.
  ResetCardContext();
  std::remove(play_path.c_str());
  for (const std::string& path : record_paths) std::remove(path.c_str());
  rmdir(folder);
}
BENCHMARK(BM_ProcessCaptureBuffer)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace trv
