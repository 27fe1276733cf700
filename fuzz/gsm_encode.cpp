// The GSM encoder over any samples: the input is little-endian 16-bit
// samples, encoded 160 at a time by one encoder in order.
#include <cstdint>
#include <memory>

#include "codec/gsm.h"
#include "fuzz/fuzz_support.h"
#include "platform/wav_file.h"

using namespace trv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  GsmState state;
  GsmStateInit(&state);
  auto pcm = std::make_unique<int16_t[]>(kGsmFrameSamples);
  auto frame = std::make_unique<uint8_t[]>(kGsmFrameBytes);
  while (in.Left() >= kGsmFrameSamples * 2) {
    size_t taken = 0;
    SamplesFromLittleEndian(in.Bytes(kGsmFrameSamples * 2, &taken), kGsmFrameSamples, pcm.get());
    GsmEncodeFrame(pcm.get(), frame.get(), &state);
    FUZZ_CHECK((frame[0] & 0xF0) == 0xD0);
  }
  return 0;
}
