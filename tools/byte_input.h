// An input that trvtool reads from front to back: a regular file opened
// through the file layer, or standard input for "-". Its first bytes can be
// looked at before reading, to tell its format by its content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace trv {

class ByteInput {
 public:
  ByteInput() = default;
  ByteInput(const ByteInput&) = delete;
  ByteInput& operator=(const ByteInput&) = delete;
  ~ByteInput() { Close(); }

  // Opens `path` ("-": standard input, left open at Close). A name that is not
  // a regular file is refused with `*error` set.
  bool Open(const std::string& path, std::string* error);
  void Close();
  bool IsStandardInput() const { return standard_input_; }
  // The file's size; 0 for standard input.
  uint64_t FileSize() const { return file_size_; }

  // Copies up to `size` (at most kPeekBytes) of the first bytes into `bytes`
  // without consuming them; gives the count. Only before the first Read.
  static constexpr size_t kPeekBytes = 12;
  size_t Peek(uint8_t* bytes, size_t size);
  // Reads up to `size` bytes; fewer only at the end or on an error.
  size_t Read(void* bytes, size_t size);
  // True once a read has failed (errno tells why).
  bool Failed() const;

 private:
  std::FILE* file_ = nullptr;
  bool standard_input_ = false;
  uint64_t file_size_ = 0;
  uint8_t head_[kPeekBytes] = {};
  size_t head_size_ = 0;
  size_t head_used_ = 0;
  bool peeked_ = false;
};

// True when `bytes` (`size` of them) begin a RIFF file.
bool StartsAsRiff(const uint8_t* bytes, size_t size);

}  // namespace trv
