/*
 * Turns a GSM recording file into WAV bytes on demand. Open fixes the record count and the header
 * from the file's size at that moment. Read hands out header bytes straight from header_ and data
 * bytes by decoding frames in order. DecodeUpTo keeps one decoder state moving forward and starts
 * again from the first frame only when asked to go back. ReadRecord feeds it from a read-ahead
 * buffer filled with pread.
 */
#include "web/recording_wav.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/wav_file.h"
#include "recorder/recording_file.h"

namespace trv {

namespace {

// Records read from the file at once: 64 KiB or so, few system calls for an
// hour's recording yet little memory for each listener.
constexpr uint64_t kRecordsPerRead = 2000;

// The WAV header's sizes are 32-bit: a longer recording (more than 74 hours)
// is served up to the last record that fits.
constexpr uint64_t kMaxRecords = (0xFFFFFFFFull - 36) / kWavBytesPerRecord;

// A partial record at the end counts for nothing: 100 bytes hold two 34-byte records, and the 32
// bytes left over are dropped. A size of zero or below gives no records.
uint64_t WholeRecords(int64_t file_bytes) {
  if (file_bytes <= 0) return 0;
  return std::min<uint64_t>(static_cast<uint64_t>(file_bytes) / kRecordBytes, kMaxRecords);
}

}  // namespace

// Two whole records give 44 + 2 × 320 = 684 bytes.
uint64_t RecordingWavSize(int64_t file_bytes) {
  return kWavHeaderBytes + WholeRecords(file_bytes) * kWavBytesPerRecord;
}

RecordingWavStream::~RecordingWavStream() {
  if (fd_ >= 0) close(fd_);
}

bool RecordingWavStream::Open(const std::string& path) {
  if (fd_ >= 0) close(fd_);
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) return false;
  struct stat info {};
  if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd_);
    fd_ = -1;
    return false;
  }
  records_ = WholeRecords(info.st_size);
  size_ = kWavHeaderBytes + records_ * kWavBytesPerRecord;
  // The cast cannot cut the data size short, because records_ never exceeds kMaxRecords.
  FillWavHeader(header_, 1, static_cast<uint32_t>(records_ * kWavBytesPerRecord));
  buffer_.resize(kRecordsPerRead * kRecordBytes);
  Restart();
  return true;
}

void RecordingWavStream::Restart() {
  GsmStateInit(&state_);
  next_frame_ = 0;
  have_frame_ = false;
}

bool RecordingWavStream::ReadRecord(uint64_t record, const uint8_t*& bytes) {
  if (record < buffer_first_ || record >= buffer_first_ + buffer_records_) {
    // Read never asks for a record at or past records_, so this subtraction does not underflow.
    // With 2500 records, a miss at record 2000 reads 500 records.
    const uint64_t count = std::min(kRecordsPerRead, records_ - record);
    const size_t want = static_cast<size_t>(count * kRecordBytes);
    size_t got = 0;
    while (got < want) {
      const ssize_t n = pread(fd_, buffer_.data() + got, want - got,
                              static_cast<off_t>(record * kRecordBytes + got));
      if (n < 0 && errno == EINTR) continue;
      // Zero means the file ended early, because it was cut short since Open. The whole records
      // read so far are still kept.
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    buffer_first_ = record;
    buffer_records_ = got / kRecordBytes;
    if (buffer_records_ == 0) return false;
  }
  bytes = buffer_.data() + (record - buffer_first_) * kRecordBytes;
  return true;
}

bool RecordingWavStream::DecodeUpTo(uint64_t frame) {
  // Asking again for the frame decoded last costs nothing, as when a range piece ends inside a
  // frame.
  if (have_frame_ && next_frame_ == frame + 1) return true;
  if (next_frame_ > frame) Restart();
  int16_t pcm[kGsmFrameSamples];
  while (next_frame_ <= frame) {
    const uint8_t* record = nullptr;
    if (!ReadRecord(next_frame_, record)) return false;
    GsmDecodeFrame(record, pcm, &state_);
    ++next_frame_;
  }
  SamplesToLittleEndian(pcm, kGsmFrameSamples, pcm_bytes_);
  have_frame_ = true;
  return true;
}

bool RecordingWavStream::Read(uint64_t offset, size_t max_bytes, std::string& out) {
  if (fd_ < 0) return false;
  const uint64_t end = std::min<uint64_t>(size_, offset + max_bytes);
  while (offset < end) {
    if (offset < kWavHeaderBytes) {
      const uint64_t stop = std::min<uint64_t>(end, kWavHeaderBytes);
      out.append(reinterpret_cast<const char*>(header_ + offset), stop - offset);
      offset = stop;
      continue;
    }
    const uint64_t data_offset = offset - kWavHeaderBytes;
    // Offset 694 is data byte 650, which lies 10 bytes into frame 2.
    const uint64_t frame = data_offset / kWavBytesPerRecord;
    if (!DecodeUpTo(frame)) return false;
    const uint64_t within = data_offset % kWavBytesPerRecord;
    const uint64_t take = std::min(kWavBytesPerRecord - within, end - offset);
    out.append(reinterpret_cast<const char*>(pcm_bytes_ + within), take);
    offset += take;
  }
  return true;
}

}  // namespace trv
