// GSM frames from any bytes. The first byte picks the decoder's gain-control
// passes (its low two bits; 255 for 0xFF); the rest is a stream of 33-byte
// frames, each unpacked, packed again and decoded by one decoder in order.
#include <cstdint>
#include <cstring>
#include <memory>

#include "codec/gsm.h"
#include "codec/gsm_gain_decoder.h"
#include "fuzz/fuzz_support.h"

using namespace trv;

namespace {

constexpr uint8_t kSignatureNibble = 0xD0;

bool SameParams(const GsmFrameParams& a, const GsmFrameParams& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const uint8_t agc = in.Byte();
  const uint8_t passes = agc == 0xFF ? 255 : agc & 3;
  GsmGainDecoderState decoder;
  GsmGainDecoderInit(&decoder);

  // Exact sizes on the heap, so that AddressSanitizer sees any overrun.
  auto frame = std::make_unique<uint8_t[]>(kGsmFrameBytes);
  auto repacked = std::make_unique<uint8_t[]>(kGsmFrameBytes);
  auto pcm = std::make_unique<int16_t[]>(kGsmFrameSamples);
  while (in.Left() >= kGsmFrameBytes) {
    size_t taken = 0;
    std::memcpy(frame.get(), in.Bytes(kGsmFrameBytes, &taken), kGsmFrameBytes);

    // Every field survives the round trip; only the signature is rewritten.
    GsmFrameParams params{}, again{};
    GsmUnpackFrame(frame.get(), &params);
    GsmPackFrame(params, repacked.get());
    FUZZ_CHECK((repacked[0] & 0xF0) == kSignatureNibble);
    FUZZ_CHECK((repacked[0] & 0x0F) == (frame[0] & 0x0F));
    FUZZ_CHECK(std::memcmp(repacked.get() + 1, frame.get() + 1, kGsmFrameBytes - 1) == 0);
    GsmUnpackFrame(repacked.get(), &again);
    FUZZ_CHECK(SameParams(params, again));

    GsmGainDecodeFrame(frame.get(), pcm.get(), passes, &decoder);
  }
  return 0;
}
