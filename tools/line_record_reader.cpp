/*
 * Reads one fixed-size record and sorts the outcome into full record, read error, short tail or
 * clean end.
 */
#include "tools/line_record_reader.h"

namespace trv {

RecordRead ReadLineRecord(ByteInput& input, size_t record_bytes, uint8_t* record, size_t* got) {
  *got = input.Read(record, record_bytes);
  if (*got == record_bytes) return RecordRead::kRecord;
  if (input.Failed()) return RecordRead::kError;
  return *got > 0 ? RecordRead::kShortEnd : RecordRead::kEnd;
}

}  // namespace trv
