// Reading a line recording (34-byte records) or a file of bare 33-byte GSM
// frames, one record at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/byte_input.h"

namespace trv {

enum class RecordRead {
  kRecord,    // a whole record was read
  kEnd,       // the file ended on a record boundary
  kShortEnd,  // the file ended inside a record; its bytes are not a record
  kError,     // the read failed (errno tells why)
};

// Reads the next `record_bytes` bytes of `input` into `record` (which has room
// for them). `*got` is the number of bytes read, record_bytes for kRecord and
// fewer otherwise.
RecordRead ReadLineRecord(ByteInput& input, size_t record_bytes, uint8_t* record, size_t* got);

}  // namespace trv
