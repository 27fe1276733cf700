/*
 * Runs Decode on its own thread as the producer and Next as the consumer, over a bounded deque
 * under one mutex and condition variable. finished_ ends the consumer's wait, and stopping_ ends
 * the producer's.
 */
#include "web/wav_prefetch.h"

#include <algorithm>

namespace trv {

WavPrefetch::WavPrefetch(std::unique_ptr<RecordingWavStream> stream, uint64_t first, uint64_t end,
                         size_t piece_bytes)
    : stream_(std::move(stream)), next_offset_(first) {
  thread_ = std::thread([this, first, end, piece_bytes] { Decode(first, end, piece_bytes); });
}

WavPrefetch::~WavPrefetch() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void WavPrefetch::Decode(uint64_t first, uint64_t end, size_t piece_bytes) {
  uint64_t offset = first;
  while (offset < end) {
    std::string piece;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(piece_bytes, end - offset));
    // A piece shorter than asked for counts as a failure, so Next never hands out fewer bytes than
    // the offsets assume.
    const bool read = stream_->Read(offset, want, piece) && piece.size() == want;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!read) break;
    // Waits while kPrefetchPieces pieces are queued, so a slow listener stalls the decoding. The
    // destructor's stopping_ ends this wait.
    changed_.wait(lock, [this] { return stopping_ || pieces_.size() < kPrefetchPieces; });
    if (stopping_) break;
    pieces_.push_back(std::move(piece));
    offset += want;
    changed_.notify_all();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  changed_.notify_all();
}

bool WavPrefetch::Next(std::string& piece) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !pieces_.empty() || finished_; });
  if (pieces_.empty()) return false;
  piece = std::move(pieces_.front());
  pieces_.pop_front();
  next_offset_ += piece.size();
  changed_.notify_all();
  return true;
}

}  // namespace trv
