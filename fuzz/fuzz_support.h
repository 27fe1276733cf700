// Shared pieces of the fuzz targets: reading an input from its front, a
// console that keeps what the card prints, a scratch file for readers that
// take a path, and the check that turns a broken promise into a crash.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console.h"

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

// Writes `size` bytes to this process's scratch file (in TMPDIR, else /tmp;
// removed at exit) and returns its path.
inline const std::string& WriteScratchFile(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string name = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/trv-fuzz-" +
                       std::to_string(getpid()) + ".bin";
    static std::string at_exit_name;
    at_exit_name = name;
    std::atexit([] { std::remove(at_exit_name.c_str()); });
    return name;
  }();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
    std::perror(path.c_str());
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
