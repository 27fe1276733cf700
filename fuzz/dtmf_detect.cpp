// The DTMF detector over any samples. Byte 0: bit 0 the channel, bit 1 the
// line's hook bit (the detector's tests differ on and off hook). Byte 1: the
// length of each call, 1 to 255 (0 means 160; above 240 is refused). The rest
// is little-endian 16-bit samples, fed call by call to one detector; the last
// call takes what is left.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "state/card_context.h"
#include "card/channel_receivers.h"
#include "fuzz/fuzz_support.h"
#include "platform/wav_file.h"

using namespace trv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietConsole();
  ResetCardContext();
  FuzzInput in(data, size);
  const uint8_t flags = in.Byte();
  const int16_t channel = flags & 1;
  const uint8_t length_byte = in.Byte();
  const size_t length = length_byte == 0 ? kDtmfBlockSamples : length_byte;
  Card.Channel[channel].hook_state.store((flags >> 1) & 1, std::memory_order_relaxed);
  DtmfDetectorReset(&Card.Channel[channel].DtmfDetector);

  while (in.Left() >= 2) {
    const size_t count = std::min(length, in.Left() / 2);
    auto samples = std::make_unique<int16_t[]>(count);
    size_t taken = 0;
    SamplesFromLittleEndian(in.Bytes(count * 2, &taken), count, samples.get());
    const uint8_t code = DtmfDetect(channel, samples.get(), static_cast<int16_t>(count));
    FUZZ_CHECK(code <= 15 || code == kNoDtmfKey);
    if (count > static_cast<size_t>(kDtmfMaxLength)) FUZZ_CHECK(code == kNoDtmfKey);
  }
  return 0;
}
