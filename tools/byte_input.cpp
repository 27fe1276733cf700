/*
 * Gives trvtool one forward-only byte stream: standard input for "-", or a regular file opened
 * through the file layer. Peek reads the first kPeekBytes once into head_, and Read hands those
 * bytes back before reading on from the file, so looking at the format consumes nothing.
 */
#include "tools/byte_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_open.h"

namespace trv {

bool ByteInput::Open(const std::string& path, std::string* error) {
  // Closing first lets one object be reopened without leaking the previous file or keeping its
  // peeked bytes.
  Close();
  if (IsStandardStream(path)) {
    file_ = stdin;
    standard_input_ = true;
    return true;
  }
  const int fd = OpenRegularInput(path, FileLinks::kFollow, error);
  if (fd < 0) return false;
  struct stat info;
  // If fstat or fdopen fails, no FILE owns the descriptor, so it is closed below.
  file_ = ::fstat(fd, &info) == 0 ? ::fdopen(fd, "rb") : nullptr;
  if (file_ == nullptr) {
    *error = "cannot open: " + std::string(std::strerror(errno));
    ::close(fd);
    return false;
  }
  file_size_ = static_cast<uint64_t>(info.st_size);
  return true;
}

void ByteInput::Close() {
  if (file_ != nullptr && !standard_input_) std::fclose(file_);
  file_ = nullptr;
  standard_input_ = false;
  file_size_ = 0;
  head_size_ = 0;
  head_used_ = 0;
  peeked_ = false;
}

size_t ByteInput::Peek(uint8_t* bytes, size_t size) {
  if (!peeked_ && file_ != nullptr) {
    head_size_ = std::fread(head_, 1, kPeekBytes, file_);
    peeked_ = true;
  }
  // Clamped to what was actually read: on a 5-byte file, Peek with size 12 gives 5.
  const size_t count = size < head_size_ ? size : head_size_;
  std::memcpy(bytes, head_, count);
  return count;
}

size_t ByteInput::Read(void* bytes, size_t size) {
  if (file_ == nullptr) return 0;
  auto* out = static_cast<uint8_t*>(bytes);
  size_t done = 0;
  // What Peek took from the file comes first.
  while (done < size && head_used_ < head_size_) out[done++] = head_[head_used_++];
  if (done < size) done += std::fread(out + done, 1, size - done, file_);
  return done;
}

bool ByteInput::Failed() const { return file_ != nullptr && std::ferror(file_) != 0; }

bool StartsAsRiff(const uint8_t* bytes, size_t size) {
  return size >= 4 && std::memcmp(bytes, "RIFF", 4) == 0;
}

}  // namespace trv
