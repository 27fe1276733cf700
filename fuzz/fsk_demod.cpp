// The FSK demodulator over any samples. Byte 0: bit 0 the channel. Byte 1:
// the length of each call, 1 to 255 (0 means 160; above 240 is refused). The
// rest is little-endian 16-bit samples, fed call by call to one demodulator;
// the last call takes what is left. Each call's character buffer has exactly
// the room the demodulator asks for.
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
  const int16_t channel = in.Byte() & 1;
  const uint8_t length_byte = in.Byte();
  const size_t length = length_byte == 0 ? 160 : length_byte;
  FskDemodReset(channel);

  while (in.Left() >= 2) {
    const size_t count = std::min(length, in.Left() / 2);
    auto samples = std::make_unique<int16_t[]>(count);
    size_t taken = 0;
    SamplesFromLittleEndian(in.Bytes(count * 2, &taken), count, samples.get());
    const size_t room = 1 + (count - 1) / 40;
    auto bytes = std::make_unique<uint8_t[]>(room);
    const uint8_t written =
        FskDemodulate(channel, samples.get(), static_cast<int16_t>(count), bytes.get());
    FUZZ_CHECK(written <= room);
    if (count > static_cast<size_t>(kFskMaxLength)) FUZZ_CHECK(written == 0);
  }
  return 0;
}
