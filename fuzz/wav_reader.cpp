// The WAV reader over any file: the input is written to a scratch file, which
// is opened strictly and then accepting a cut data chunk; each time it is
// read to its end in pieces whose sizes come from the input's bytes. Last the
// whole-file form reads it.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/wav_file.h"

using namespace trv;

namespace {

// Reads `reader` to its end; gives the frames read.
uint64_t ReadToEnd(WavReader& reader, const uint8_t* data, size_t size) {
  const uint16_t channels = reader.Channels();
  std::string error;
  uint64_t total = 0;
  for (size_t piece = 0;; ++piece) {
    const size_t frames = 1 + data[piece % size] * 37u;  // 1 to 9436: some reads span several chunks
    std::unique_ptr<int16_t[]> samples(new int16_t[frames * channels]);
    size_t got = 0;
    FUZZ_CHECK(reader.Read(samples.get(), frames, &got, &error));
    FUZZ_CHECK(got <= frames);
    if (got == 0) return total;
    total += got;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = WriteScratchFile(data, size);
  std::string error;
  WavReader strict;
  const bool whole = strict.Open(path, &error);
  if (whole) {
    FUZZ_CHECK(strict.Channels() == 1 || strict.Channels() == 2);
    FUZZ_CHECK(uint64_t{strict.FrameCount()} * strict.Channels() * 2 <= size);
    FUZZ_CHECK(ReadToEnd(strict, data, size) == strict.FrameCount());
  } else {
    FUZZ_CHECK(!error.empty());
  }

  // Accepting a cut chunk changes nothing for a whole file.
  std::string truncation = "stale";
  WavReader lenient;
  if (lenient.Open(path, &error, &truncation)) {
    FUZZ_CHECK(lenient.Channels() == 1 || lenient.Channels() == 2);
    FUZZ_CHECK(uint64_t{lenient.FrameCount()} * lenient.Channels() * 2 <= size);
    if (whole) {
      FUZZ_CHECK(truncation.empty());
      FUZZ_CHECK(lenient.FrameCount() == strict.FrameCount());
    } else {
      FUZZ_CHECK(!truncation.empty());
    }
    FUZZ_CHECK(ReadToEnd(lenient, data, size) == lenient.FrameCount());
  } else {
    FUZZ_CHECK(!whole);
  }

  WavAudio audio;
  FUZZ_CHECK(ReadWavFile(path, &audio, &error) == whole);
  if (whole) FUZZ_CHECK(audio.samples.size() == uint64_t{strict.FrameCount()} * strict.Channels());
  return 0;
}
