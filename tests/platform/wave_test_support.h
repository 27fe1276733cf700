// Helpers of the wave stream tests: a scratch directory, a set of buffers
// with their headers, and the messages a stream posts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "platform/wave.h"

namespace trv {

// A new directory under the system's temporary directory, removed with its
// contents at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trv_wave_XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  bool Made() const { return !path_.empty(); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// `count` buffers of `bytes` bytes each, headers set up as a caller would.
struct WaveBuffers {
  WaveBuffers(uint32_t count, uint32_t bytes) : data(count, std::vector<uint8_t>(bytes)), headers(count) {
    for (uint32_t i = 0; i < count; ++i) {
      headers[i].lpData = data[i].data();
      headers[i].dwBufferLength = bytes;
    }
  }
  uintptr_t Address(uint32_t i) { return reinterpret_cast<uintptr_t>(&headers[i]); }
  // Copies `bytes` into buffer i, whose storage stays where its header points.
  void Fill(uint32_t i, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(bytes.size(), data[i].size());
    std::copy(bytes.begin(), bytes.end(), data[i].begin());
  }

  std::vector<std::vector<uint8_t>> data;
  std::vector<WaveHeader> headers;
};

// Takes the next `count` messages of `queue`, blocking for each.
inline std::vector<ThreadMessage> TakeMessages(MessageQueue& queue, size_t count) {
  std::vector<ThreadMessage> messages;
  for (size_t i = 0; i < count; ++i) messages.push_back(queue.Get());
  return messages;
}

// Every message still queued, without blocking.
inline std::vector<ThreadMessage> DrainMessages(MessageQueue& queue) {
  std::vector<ThreadMessage> messages;
  ThreadMessage message;
  while (queue.Peek(&message)) messages.push_back(message);
  return messages;
}

// A stereo test signal as 16-bit little-endian bytes: frame k carries k in
// its first sample and -k - 1 in its second (both wrapping at 16 bits), so
// every frame of a run, and its channel order, can be told apart.
inline std::vector<uint8_t> CountingFrames(uint32_t first, uint32_t frames) {
  std::vector<uint8_t> bytes;
  for (uint32_t k = first; k < first + frames; ++k) {
    const uint16_t a = static_cast<uint16_t>(k);
    const uint16_t b = static_cast<uint16_t>(~k);
    bytes.insert(bytes.end(), {static_cast<uint8_t>(a & 0xFF), static_cast<uint8_t>(a >> 8),
                               static_cast<uint8_t>(b & 0xFF), static_cast<uint8_t>(b >> 8)});
  }
  return bytes;
}

}  // namespace trv
