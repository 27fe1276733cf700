// The WAV reader over any file: the input is written to a scratch file, which
// is opened and read to its end in pieces whose sizes come from the header
// bytes, then read again whole.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/wav_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = WriteScratchFile(data, size);
  std::string error;
  WavReader reader;
  if (!reader.Open(path, &error)) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  const uint16_t channels = reader.Channels();
  FUZZ_CHECK(channels == 1 || channels == 2);
  // The data chunk was checked against the file's size.
  FUZZ_CHECK(uint64_t{reader.FrameCount()} * channels * 2 <= size);

  uint64_t total = 0;
  for (size_t piece = 0;; ++piece) {
    const size_t frames = 1 + data[piece % size] * 37u;  // 1 to 9436: some reads span several chunks
    std::unique_ptr<int16_t[]> samples(new int16_t[frames * channels]);
    size_t got = 0;
    FUZZ_CHECK(reader.Read(samples.get(), frames, &got, &error));
    FUZZ_CHECK(got <= frames);
    if (got == 0) break;
    total += got;
  }
  FUZZ_CHECK(total == reader.FrameCount());

  WavAudio audio;
  FUZZ_CHECK(ReadWavFile(path, &audio, &error));
  FUZZ_CHECK(audio.channels == channels);
  FUZZ_CHECK(audio.samples.size() == total * channels);
  return 0;
}
