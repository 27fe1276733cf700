// The speaker written to a WAV file under its own name from the start. The
// header's two sizes are brought up to date after every block, so the file
// is a whole WAV at any moment: readable while it grows, and left complete
// up to the last block by a program that is killed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "platform/console.h"
#include "platform/speaker_output.h"
#include "platform/speaker_volume.h"
#include "platform/thread.h"
#include "platform/wav_file.h"
#include "platform/wave.h"

namespace trv {

namespace {

// The most sample data a WAV header can describe, whole frames only; later
// blocks are still posted done but not written.
constexpr uint64_t kMaxDataBytes = (0xFFFFFFFFull - 36) / kWaveFrameBytes * kWaveFrameBytes;
constexpr uint32_t kChunkFrames = 160;
constexpr uint16_t kStereo = 2;

bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAllAt(int fd, const uint8_t* bytes, size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd, bytes, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

class SpeakerWavFile final : public WaveOutStream {
 public:
  SpeakerWavFile(const std::string& path, MessageQueue* notify) : path_(path), notify_(notify) {}
  ~SpeakerWavFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // A regular file (new or existing) is truncated and written from its start;
  // an existing device or FIFO is written as it is, never replaced, with the
  // streaming form of the header since it cannot be rewritten.
  bool Open() {
    // No blocking on a FIFO without a reader: that is an error here.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd_ < 0) return Fail("cannot create");
    struct stat info = {};
    if (::fstat(fd_, &info) != 0) return Fail("cannot examine");
    if (S_ISDIR(info.st_mode)) return Fail("is a folder");
    seekable_ = S_ISREG(info.st_mode);
    if (seekable_ && ::ftruncate(fd_, 0) != 0) return Fail("cannot empty");
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) return Fail("cannot set up");
    uint8_t header[kWavHeaderBytes];
    FillWavHeader(header, kStereo, seekable_ ? 0 : kWavUnknownSize);
    if (!WriteAll(fd_, header, sizeof header)) return Fail("cannot write");
    return true;
  }

  bool SetVolume(uint32_t volume) override {
    volume_.store(volume, std::memory_order_relaxed);
    return true;
  }

  bool Write(WaveHeader* header) override {
    if (header == nullptr) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t frames = header->dwBufferLength / kWaveFrameBytes;
    for (uint32_t done = 0; done < frames && writable_;) {
      const uint32_t now = std::min(kChunkFrames, frames - done);
      if (data_bytes_ + now * kWaveFrameBytes > kMaxDataBytes) break;
      ApplyWaveVolume(header->lpData + done * kWaveFrameBytes, scaled_, now,
                      volume_.load(std::memory_order_relaxed));
      if (!WriteAll(fd_, scaled_, now * kWaveFrameBytes)) {
        writable_ = false;
        Fail("cannot write");
        break;
      }
      data_bytes_ += now * kWaveFrameBytes;
      done += now;
    }
    if (writable_ && !UpdateSizes()) {
      writable_ = false;
      Fail("cannot write");
    }
    notify_->Post(kMsgWaveOutDone, reinterpret_cast<uintptr_t>(static_cast<WaveOutStream*>(this)),
                  reinterpret_cast<uintptr_t>(header));
    return true;
  }

  // Blocks are done when written, so none is ever queued.
  void Reset() override {}

  // The file is complete after every block; closing only lets it go.
  void Close() override { delete this; }

 private:
  // Brings the header's sizes up to date with the samples written so far.
  bool UpdateSizes() {
    if (!seekable_) return true;
    uint8_t header[kWavHeaderBytes];
    FillWavHeader(header, kStereo, static_cast<uint32_t>(data_bytes_));
    return WriteAllAt(fd_, header, sizeof header, 0);
  }

  bool Fail(const char* what) {
    const int error = errno;
    ConsolePrintf("\nTRV_SPEAKER %s: %s: %s", path_.c_str(), what, std::strerror(error));
    return false;
  }

  const std::string path_;
  MessageQueue* notify_;
  std::mutex mutex_;
  int fd_ = -1;
  bool seekable_ = true;
  bool writable_ = true;
  uint64_t data_bytes_ = 0;
  std::atomic<uint32_t> volume_{kFullWaveVolume};
  uint8_t scaled_[kChunkFrames * kWaveFrameBytes] = {};
};

}  // namespace

WaveOutStream* OpenSpeakerWavFile(const std::string& path, MessageQueue* notify) {
  if (notify == nullptr) return nullptr;
  auto* stream = new (std::nothrow) SpeakerWavFile(path, notify);
  if (stream == nullptr) return nullptr;
  if (!stream->Open()) {
    delete stream;
    return nullptr;
  }
  return stream;
}

}  // namespace trv
