// Speed of the GSM 06.10 encoder and decoder, one frame per iteration, on the
// shared speech vector. Each benchmark first checks its whole run against the
// reference frames, so a speed-up that changes a bit shows as an error here.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codec/gsm.h"

namespace trv {

namespace {

// Missing files give an empty vector, which the callers turn into a skip.
std::vector<uint8_t> LoadFile(const std::string& name) {
  std::vector<uint8_t> bytes;
  std::string path = std::string(TRV_TEST_DATA_DIR) + "/gsm/" + name;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
      bytes.insert(bytes.end(), buffer, buffer + got);
    }
    std::fclose(file);
  }
  return bytes;
}

void BM_GsmEncodeFrame(benchmark::State& bench) {
  std::vector<uint8_t> pcm_bytes = LoadFile("speech.pcm");
  std::vector<uint8_t> expected = LoadFile("speech.gsm");
  // The frame count comes from the reference frames, and the PCM must cover 160 two-byte samples
  // for each of them.
  size_t frames = expected.size() / kGsmFrameBytes;
  if (frames == 0 || pcm_bytes.size() < frames * kGsmFrameSamples * 2) {
    bench.SkipWithError("speech vector missing");
    return;
  }
  std::vector<int16_t> pcm(frames * kGsmFrameSamples);
  // The bytes are copied as they are, so the samples take the host's byte order.
  std::memcpy(pcm.data(), pcm_bytes.data(), pcm.size() * 2);

  GsmState state;
  GsmStateInit(&state);
  uint8_t frame[kGsmFrameBytes];
  // Every frame is checked before any timing; a single differing frame skips the whole benchmark.
  for (size_t f = 0; f < frames; ++f) {
    GsmEncodeFrame(&pcm[f * kGsmFrameSamples], frame, &state);
    if (std::memcmp(frame, &expected[f * kGsmFrameBytes], kGsmFrameBytes) != 0) {
      bench.SkipWithError("encoder output differs from the reference");
      return;
    }
  }

  // The timed loop continues with the state the check left behind and cycles through the frames
  // again, wrapping to frame 0.
  size_t f = 0;
  for (auto _ : bench) {
    GsmEncodeFrame(&pcm[f * kGsmFrameSamples], frame, &state);
    benchmark::DoNotOptimize(frame);
    if (++f == frames) f = 0;
  }
  // Items are frames, so the reported rate is frames per second.
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_GsmEncodeFrame);

void BM_GsmDecodeFrame(benchmark::State& bench) {
  std::vector<uint8_t> gsm = LoadFile("speech.gsm");
  std::vector<uint8_t> expected = LoadFile("speech.decoded.pcm");
  size_t frames = gsm.size() / kGsmFrameBytes;
  // The decoded reference must be exactly 320 bytes per GSM frame, no more and no less.
  if (frames == 0 || expected.size() != frames * kGsmFrameSamples * 2) {
    bench.SkipWithError("speech vector missing");
    return;
  }
  GsmState state;
  GsmStateInit(&state);
  int16_t pcm[kGsmFrameSamples];
  for (size_t f = 0; f < frames; ++f) {
    GsmDecodeFrame(&gsm[f * kGsmFrameBytes], pcm, &state);
    // The offset f times sizeof pcm equals f times 320 bytes, the start of frame f's decoded
    // samples.
    if (std::memcmp(pcm, &expected[f * sizeof pcm], sizeof pcm) != 0) {
      bench.SkipWithError("decoder output differs from the reference");
      return;
    }
  }

  // Decoding goes on from the state left by the check, so each timed frame is decoded with the
  // history it would normally have.
  size_t f = 0;
  for (auto _ : bench) {
    GsmDecodeFrame(&gsm[f * kGsmFrameBytes], pcm, &state);
    benchmark::DoNotOptimize(pcm);
    if (++f == frames) f = 0;
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_GsmDecodeFrame);

}  // namespace

}  // namespace trv
