// Shared pieces of the fuzz targets: reading an input from its front, a
// console that keeps what the card prints, a scratch file for readers that
// take a path, and the check that turns a broken promise into a crash.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console.h"

namespace trv {

// Takes values from the front of a fuzz input, little-endian; past its end
// every value is 0, so a target can read a fixed layout from any input.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return pos_ >= size_; }
  size_t Left() const { return size_ - pos_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t Word() {
    uint16_t low = Byte();
    return static_cast<uint16_t>(low | (Byte() << 8));
  }
  // Up to `count` bytes (fewer at the end of the input); `*taken` says how many.
  const uint8_t* Bytes(size_t count, size_t* taken) {
    *taken = count < Left() ? count : Left();
    const uint8_t* at = data_ + pos_;
    pos_ += *taken;
    return at;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Keeps the card's console output instead of printing it; no keys, no pauses.
class KeptConsole final : public ConsoleIo {
 public:
  int ReadKey() override { return kKeyEndOfInput; }
  bool KeyWaiting() override { return true; }
  void Write(const char* text, size_t size) override { output.append(text, size); }
  void Pause(uint32_t) override {}
  std::string output;
};

// Installs the process's KeptConsole on first use; returns it emptied.
inline KeptConsole& QuietConsole() {
  static KeptConsole* console = [] {
    auto* io = new KeptConsole;
    SetConsoleIo(io);
    return io;
  }();
  console->output.clear();
  return *console;
}

// Makes `size` bytes the whole content of this process's scratch file and
// returns a path that opens it. The file lives in memory (memfd), so that
// inputs do not wear the disk, and it vanishes with the process.
inline const std::string& WriteScratchFile(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("trv-fuzz-input", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0 ||
      (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) {
    std::perror("scratch file");
    std::abort();
  }
  return path;
}

// A promise of the code under test that the input broke: report and crash,
// so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                      \
  do {                                                                             \
    if (!(condition)) {                                                            \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                \
    }                                                                              \
  } while (0)

}  // namespace trv
