// trvtool's record reader over any file. Byte 0 says the layout: bit 0 set
// for bare 33-byte frames, else 34-byte line records. The rest is written to
// a scratch file and read to its end as `trvtool decode` reads it, each record
// decoded in order.
#include <cstdint>
#include <memory>
#include <string>

#include "codec/gsm.h"
#include "fuzz/fuzz_support.h"
#include "tools/line_record_reader.h"

using namespace trv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t record_bytes = (data[0] & 1) != 0 ? kGsmFrameBytes : kGsmFrameBytes + 1;
  const size_t file_bytes = size - 1;
  ByteInput input;
  std::string error;
  FUZZ_CHECK(input.Open(WriteScratchFile(data + 1, file_bytes), &error));
  FUZZ_CHECK(input.FileSize() == file_bytes);

  GsmState state;
  GsmStateInit(&state);
  auto record = std::make_unique<uint8_t[]>(record_bytes);
  auto pcm = std::make_unique<int16_t[]>(kGsmFrameSamples);
  size_t consumed = 0;
  for (;;) {
    size_t got = 0;
    const RecordRead read = ReadLineRecord(input, record_bytes, record.get(), &got);
    FUZZ_CHECK(read != RecordRead::kError);
    consumed += got;
    if (read == RecordRead::kRecord) {
      FUZZ_CHECK(got == record_bytes);
      GsmDecodeFrame(record.get(), pcm.get(), &state);
      continue;
    }
    FUZZ_CHECK(read == RecordRead::kShortEnd ? got > 0 && got < record_bytes : got == 0);
    break;
  }
  // Every byte of the file was seen once: whole records, then the short rest.
  FUZZ_CHECK(consumed == file_bytes);
  return 0;
}
