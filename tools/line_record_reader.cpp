#include "tools/line_record_reader.h"

RecordRead ReadLineRecord(std::FILE* input, size_t record_bytes, uint8_t* record, size_t* got) {
  *got = std::fread(record, 1, record_bytes, input);
  if (*got == record_bytes) return RecordRead::kRecord;
  if (std::ferror(input)) return RecordRead::kError;
  return *got > 0 ? RecordRead::kShortEnd : RecordRead::kEnd;
}
