// Our own small WAV support: 16-bit PCM at 8000 Hz, mono or stereo, and
// output files that appear under their name only when complete.
//
// Every failure returns false with a one-line description of the problem in
// `*error` (without the file name, which the caller adds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace trv {

constexpr uint32_t kWavSampleRate = 8000;
constexpr uint32_t kWavHeaderBytes = 44;
// Both header sizes at this value mean "until the end of the stream", for a
// writer that cannot go back to its header.
constexpr uint32_t kWavUnknownSize = 0xFFFFFFFFu;

// The 44-byte header of a 16-bit PCM WAV at 8000 Hz holding `data_bytes` of
// samples; kWavUnknownSize marks both sizes as unknown.
void FillWavHeader(uint8_t header[kWavHeaderBytes], uint16_t channels, uint32_t data_bytes);

// A file written under a temporary name in the target's directory and renamed
// over the target by Commit, keeping an existing target's mode. Until then
// nothing exists under the target's name; a writer destroyed or abandoned
// before Commit removes its temporary, and so does a signal handled by
// RemoveTemporariesOnSignals. "-" (standard output) and an existing
// device or FIFO are written directly instead: there is nothing to replace,
// and what was written before a failure stays written.
class SafeOutputFile {
 public:
  SafeOutputFile() = default;
  SafeOutputFile(const SafeOutputFile&) = delete;
  SafeOutputFile& operator=(const SafeOutputFile&) = delete;
  ~SafeOutputFile() { Abandon(); }

  bool Create(const std::string& path, std::string* error);
  bool Write(const void* bytes, size_t size, std::string* error);
  // Overwrites bytes already written, at `offset` from the start.
  bool WriteAt(uint64_t offset, const void* bytes, size_t size, std::string* error);
  // Flushes, closes and renames onto the target. On failure the temporary is
  // removed and the target is left as it was.
  bool Commit(std::string* error);
  // Closes and removes the temporary; nothing happens to the target.
  void Abandon();
  // False for a direct output that cannot go back (a pipe, a terminal):
  // WriteAt then fails.
  bool Seekable() const { return seekable_; }

 private:
  bool Fail(const char* what, std::string* error);

  std::FILE* file_ = nullptr;
  bool direct_ = false;
  bool seekable_ = true;
  int temp_ticket_ = -1;  // the temporary as noted for removal on a signal
  std::string path_;
  std::string temp_path_;
};

// Streams the samples of a WAV file. Open accepts 16-bit PCM (plain or
// extensible format) at 8000 Hz with 1 or 2 channels and refuses any other
// rate, width, channel count or encoding, a damaged header and a data chunk
// that is cut short or ends inside a sample frame.
class WavReader {
 public:
  WavReader() = default;
  WavReader(const WavReader&) = delete;
  WavReader& operator=(const WavReader&) = delete;
  ~WavReader() { Close(); }

  // With `truncation` given, a data chunk cut short or ending inside a sample
  // frame is accepted instead: the whole frames present are read and
  // *truncation describes the loss (empty when the chunk is whole).
  bool Open(const std::string& path, std::string* error, std::string* truncation = nullptr);
  uint16_t Channels() const { return channels_; }
  // Sample frames (one sample per channel) in the data chunk.
  uint32_t FrameCount() const { return frame_count_; }
  // Reads up to `frames` frames of interleaved samples; returns the frames
  // read, 0 at the end. A read error returns false.
  bool Read(int16_t* samples, size_t frames, size_t* frames_read, std::string* error);
  void Close();

 private:
  std::FILE* file_ = nullptr;
  uint16_t channels_ = 0;
  uint32_t frame_count_ = 0;
  uint32_t frames_left_ = 0;
};

// Writes a 16-bit PCM WAV at 8000 Hz through a SafeOutputFile: the header's
// sizes are filled in by Finish, and only then does the file get its name.
// An output that cannot go back (a pipe, a terminal) gets the unknown-size
// marker in its header instead.
class WavWriter {
 public:
  bool Open(const std::string& path, uint16_t channels, std::string* error);
  // `frames` frames of interleaved samples.
  bool Write(const int16_t* samples, size_t frames, std::string* error);
  bool Finish(std::string* error);
  void Abandon() { file_.Abandon(); }

 private:
  SafeOutputFile file_;
  uint16_t channels_ = 0;
  uint64_t data_bytes_ = 0;
};

struct WavAudio {
  uint16_t channels = 0;
  std::vector<int16_t> samples;  // interleaved
};

// Whole-file forms of the reader and writer.
bool ReadWavFile(const std::string& path, WavAudio* audio, std::string* error);
bool WriteWavFile(const std::string& path, uint16_t channels, const int16_t* samples,
                  size_t frames, std::string* error);

// Byte order of stored samples: little-endian, whatever the host's.
void SamplesToLittleEndian(const int16_t* samples, size_t count, uint8_t* bytes);
void SamplesFromLittleEndian(const uint8_t* bytes, size_t count, int16_t* samples);

}  // namespace trv
