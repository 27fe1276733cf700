// A call's recording served as a WAV: 8 kHz 16-bit mono, decoded from the
// recording's GSM frames as the bytes are asked for.
//
// A recording is a sequence of 34-byte records (a 33-byte GSM frame and a
// status byte); a part of a record at its end is left out. The WAV's size
// follows from the file's size alone (a 44-byte header, then 320 bytes for
// each whole record), so it is known before any frame is decoded and any
// range of it can be asked for. Each frame is decoded with the plain decoder,
// one decoder state from the first frame on and no gain control: a frame's
// samples depend on every frame before it, so the bytes before a range are
// decoded too, only not given out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/gsm.h"
#include "codec/gsm_state.h"

namespace trv {

inline constexpr uint64_t kWavBytesPerRecord = kGsmFrameSamples * 2;

// The WAV's size for a recording file of `file_bytes` bytes.
uint64_t RecordingWavSize(int64_t file_bytes);

class RecordingWavStream {
 public:
  RecordingWavStream() = default;
  RecordingWavStream(const RecordingWavStream&) = delete;
  RecordingWavStream& operator=(const RecordingWavStream&) = delete;
  ~RecordingWavStream();

  // Opens the recording at `path` (a regular file only) and takes its size at
  // this moment: a file still growing gives the WAV of what it holds now.
  // False when it cannot be opened.
  bool Open(const std::string& path);
  uint64_t Size() const { return size_; }

  // Appends to `out` the WAV's bytes from `offset` on, at most `max_bytes`
  // and never past Size(). Reading on from where the last read ended costs
  // only the new frames; an offset before that decodes again from the first
  // frame. False when the file can no longer be read (it was cut short or
  // removed meanwhile); `out` then holds the bytes made before that.
  bool Read(uint64_t offset, size_t max_bytes, std::string& out);

 private:
  // Makes frame `frame` the decoded one in pcm_bytes_.
  bool DecodeUpTo(uint64_t frame);
  bool ReadRecord(uint64_t record, const uint8_t*& bytes);
  void Restart();

  int fd_ = -1;
  uint64_t records_ = 0;
  uint64_t size_ = 0;
  uint8_t header_[44] = {};
  GsmState state_{};
  uint64_t next_frame_ = 0;         // the next frame the decoder takes
  bool have_frame_ = false;         // pcm_bytes_ holds frame next_frame_ - 1
  uint8_t pcm_bytes_[kWavBytesPerRecord] = {};
  std::vector<uint8_t> buffer_;     // records read ahead of the decoder
  uint64_t buffer_first_ = 0;       // the record at buffer_[0]
  uint64_t buffer_records_ = 0;
};

}  // namespace trv
