// A WAV download decoded ahead of the socket: a thread of the download's own
// decodes the next pieces while the server sends the ones before, so the
// GSM decoding and the sending share the time instead of taking turns.
//
// At most kPrefetchPieces pieces wait at once, so a slow listener holds only
// that much memory, and the decoding waits for it. Destroying the object
// (the download finished or was dropped) stops the thread and waits for it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "web/recording_wav.h"

namespace trv {

inline constexpr size_t kPrefetchPieces = 4;

class WavPrefetch {
 public:
  // Decodes bytes [first, end) of `stream`'s WAV in pieces of `piece_bytes`;
  // the stream is the thread's alone from here on.
  WavPrefetch(std::unique_ptr<RecordingWavStream> stream, uint64_t first, uint64_t end,
              size_t piece_bytes);
  ~WavPrefetch();
  WavPrefetch(const WavPrefetch&) = delete;
  WavPrefetch& operator=(const WavPrefetch&) = delete;

  // The offset of the next piece Next gives.
  uint64_t NextOffset() const { return next_offset_; }
  // The next piece, in order, waiting for it when it is not decoded yet.
  // False at the end and when the recording could not be read.
  bool Next(std::string& piece);

 private:
  void Decode(uint64_t first, uint64_t end, size_t piece_bytes);

  std::unique_ptr<RecordingWavStream> stream_;
  uint64_t next_offset_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> pieces_;
  bool finished_ = false;  // the thread made its last piece (or failed)
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace trv
