/*
 * Reads and writes 16-bit PCM WAV at 8000 Hz. Output goes through SafeOutputFile, which either
 * writes a direct stream or fills a temporary beside the target and renames it over the target on
 * Commit. WavWriter writes a header with placeholder sizes, streams samples in chunks of 4096, and
 * then Finish rewrites the header at offset 0 and commits. WavReader walks the RIFF chunks to fmt
 * and data, checks the format, and leaves the file at the first sample so that Read can stream
 * frames. Samples are converted byte by byte, so the host's byte order never matters.
 */
#include "platform/wav_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/file_open.h"
#include "platform/temporary_files.h"

namespace trv {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint32_t kHeaderBytes = kWavHeaderBytes;
constexpr uint32_t kUnknownSize = kWavUnknownSize;
// Samples per conversion pass; Read and Write each use a stack buffer twice this many bytes long.
constexpr size_t kSampleChunk = 4096;

// Built from single bytes, so the value is read as little-endian on any host.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void PutLe16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}
void PutLe32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

std::string ErrnoText() { return std::strerror(errno); }

// Reads exactly `size` bytes; false at a short read.
bool ReadExactly(std::FILE* file, void* buffer, size_t size) {
  // A short read at end of file and one at an error both return false here; Read tells them apart
  // with ferror.
  return std::fread(buffer, 1, size, file) == size;
}

}  // namespace

void SamplesToLittleEndian(const int16_t* samples, size_t count, uint8_t* bytes) {
  for (size_t i = 0; i < count; ++i) PutLe16(bytes + 2 * i, static_cast<uint16_t>(samples[i]));
}

void SamplesFromLittleEndian(const uint8_t* bytes, size_t count, int16_t* samples) {
  for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(Le16(bytes + 2 * i));
}

// ---- SafeOutputFile ----

bool SafeOutputFile::Fail(const char* what, std::string* error) {
  *error = std::string(what) + ": " + ErrnoText();
  // The message already holds errno before Abandon runs, whose close and unlink could change it;
  // Abandon then drops the stream and any temporary.
  Abandon();
  return false;
}

bool SafeOutputFile::Create(const std::string& path, std::string* error) {
  // An object can be reused: any earlier stream and temporary are dropped first.
  Abandon();
  direct_ = OutputKindOf(path) == OutputKind::kDirect;
  const std::string target = direct_ ? path : ReplacedName(path);
  std::string temp;
  int fd = -1;
  if (direct_) {
    fd = OpenDirectOutput(path, error);
  } else {
    // No signal may come between the temporary's creation and its noting.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    // Blocking every signal keeps a handler from running between creation and noting, when the
    // temporary exists but RemoveNotedTemporaries would not know it.
    pthread_sigmask(SIG_BLOCK, &all, &before);
    fd = CreateTemporaryBeside(target, &temp, error);
    // A full table gives ticket -1: the file is still written, it is only not removed on a signal,
    // and ForgetTemporary ignores -1.
    if (fd >= 0) temp_ticket_ = NoteTemporary(temp);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  if (fd < 0) return false;
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    *error = "cannot create: " + ErrnoText();
    close(fd);
    // temp is empty for a direct output, so only a temporary is ever unlinked here.
    if (!temp.empty()) unlink(temp.c_str());
    ForgetTemporary(temp_ticket_);
    temp_ticket_ = -1;
    return false;
  }
  path_ = target;
  temp_path_ = temp;
  // A direct output may be a pipe or terminal, or a file at an offset of
  // someone else's: it is never written anywhere but at its end.
  seekable_ = !direct_;
  return true;
}

bool SafeOutputFile::Write(const void* bytes, size_t size, std::string* error) {
  if (file_ == nullptr) {
    *error = "write to a file that is not open";
    return false;
  }
  if (std::fwrite(bytes, 1, size, file_) != size) return Fail("cannot write", error);
  return true;
}

bool SafeOutputFile::WriteAt(uint64_t offset, const void* bytes, size_t size,
                             std::string* error) {
  if (file_ == nullptr) {
    *error = "write to a file that is not open";
    return false;
  }
  // After the overwrite, the stream seeks back to the end so that later Writes append instead of
  // overwriting.
  if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0 ||
      std::fwrite(bytes, 1, size, file_) != size || fseeko(file_, 0, SEEK_END) != 0) {
    return Fail("cannot write", error);
  }
  return true;
}

bool SafeOutputFile::Commit(std::string* error) {
  if (file_ == nullptr) {
    *error = "commit of a file that is not open";
    return false;
  }
  bool ok = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  // errno is captured before fclose, which can change it.
  std::string why = ok ? std::string() : ErrnoText();
  // fclose runs even after a failed flush, so the stream is always released; its error is reported
  // only when nothing failed before.
  if (std::fclose(file_) != 0 && ok) {
    ok = false;
    why = ErrnoText();
  }
  file_ = nullptr;
  if (!ok) {
    *error = "cannot write: " + why;
    Abandon();
    return false;
  }
  // A direct output has no temporary, so committing it is only closing it.
  if (direct_) return true;
  // The temporary sits beside the target, so rename replaces the target in one step. On failure,
  // Fail removes the temporary and leaves the target as it was.
  if (std::rename(temp_path_.c_str(), path_.c_str()) != 0) return Fail("cannot write", error);
  temp_path_.clear();
  ForgetTemporary(temp_ticket_);
  temp_ticket_ = -1;
  return true;
}

void SafeOutputFile::Abandon() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_path_.empty()) {
    unlink(temp_path_.c_str());
    temp_path_.clear();
  }
  ForgetTemporary(temp_ticket_);
  temp_ticket_ = -1;
}

// ---- WavReader ----

bool WavReader::Open(const std::string& path, std::string* error, std::string* truncation) {
  Close();
  if (truncation != nullptr) truncation->clear();
  const int fd = OpenRegularInput(path, FileLinks::kFollow, error);
  if (fd < 0) return false;
  file_ = fdopen(fd, "rb");
  if (file_ == nullptr) {
    *error = "cannot open: " + ErrnoText();
    close(fd);
    return false;
  }
  auto fail = [&](const std::string& text) {
    *error = text;
    Close();
    return false;
  };

  // The file's size comes from the end offset before rewinding; data sizes are checked against it
  // to detect truncation.
  if (fseeko(file_, 0, SEEK_END) != 0) return fail("cannot read: " + ErrnoText());
  uint64_t file_size = static_cast<uint64_t>(ftello(file_));
  std::rewind(file_);

  uint8_t riff[12];
  if (!ReadExactly(file_, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0) {
    return fail("not a WAV file (no RIFF/WAVE header)");
  }

  bool have_format = false;
  // position follows the offset of the next unread byte by hand, in step with every read and seek
  // below.
  uint64_t position = 12;
  for (;;) {
    uint8_t chunk[8];
    if (!ReadExactly(file_, chunk, sizeof chunk)) {
      return fail(have_format ? "no data chunk" : "no fmt chunk");
    }
    position += 8;
    uint32_t size = Le32(chunk + 4);

    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // The fields used lie in the first 40 bytes; any extension is skipped.
      uint8_t format[40] = {};
      // Example: a 16-byte chunk reads 16 bytes and seeks 0, while a 60-byte extensible chunk
      // reads 40 bytes and seeks past the remaining 20.
      uint32_t used = size < sizeof format ? size : static_cast<uint32_t>(sizeof format);
      if (size < 16 || !ReadExactly(file_, format, used) ||
          fseeko(file_, static_cast<off_t>(size - used), SEEK_CUR) != 0) {
        return fail("damaged fmt chunk");
      }
      uint16_t tag = Le16(format);
      // In the extensible format the sub-format starts at byte 24, and its first two bytes hold
      // the encoding tag that the PCM check uses.
      if (tag == kFormatExtensible && size >= 26) tag = Le16(format + 24);  // sub-format
      uint16_t channels = Le16(format + 2);
      uint32_t rate = Le32(format + 4);
      uint16_t block_align = Le16(format + 12);
      uint16_t bits = Le16(format + 14);
      if (tag != kFormatPcm) {
        return fail("encoding " + std::to_string(tag) + " is not PCM; only 16-bit PCM is read");
      }
      if (bits != 16) {
        return fail(std::to_string(bits) + "-bit samples; only 16-bit samples are read");
      }
      if (rate != kWavSampleRate) {
        return fail("sample rate " + std::to_string(rate) + " Hz; only 8000 Hz is read");
      }
      if (channels != 1 && channels != 2) {
        return fail(std::to_string(channels) + " channels; only mono and stereo are read");
      }
      // Each frame holds one 2-byte sample per channel: 2 bytes for mono, 4 for stereo.
      if (block_align != channels * 2) return fail("damaged fmt chunk (block alignment)");
      channels_ = channels;
      have_format = true;
      position += size;
      // Chunks are padded to an even length, so an odd-sized fmt chunk is followed by one pad
      // byte.
      if (size % 2 != 0 && std::fseek(file_, 1, SEEK_CUR) == 0) ++position;
      continue;
    }

    if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_format) return fail("data chunk before the fmt chunk");
      // Bytes from just after the data chunk's header to the end of the file.
      uint64_t available = file_size - position;
      // The unknown-size marker, as written to a pipe, means everything up to the end of the file.
      uint64_t bytes = size == kUnknownSize ? available : size;
      if (bytes > available) {
        std::string text = "truncated: the data chunk declares " + std::to_string(bytes) +
                           " bytes but " + std::to_string(available) + " follow";
        if (truncation == nullptr) return fail(text);
        *truncation = text;
        bytes = available;
      }
      // Example: stereo gives 4 bytes per frame, so 10 available bytes yield 2 frames and a
      // truncation note for the 2 bytes left over.
      uint32_t frame_bytes = channels_ * 2u;
      // Frames are counted in 32 bits; a stream of unknown size may hold more.
      if (bytes / frame_bytes > UINT32_MAX) {
        return fail("the data chunk of unknown size holds more than " +
                    std::to_string(UINT32_MAX) + " sample frames, more than a WAV can count");
      }
      if (bytes % frame_bytes != 0) {
        const char* text = "truncated: the data chunk ends inside a sample frame";
        if (truncation == nullptr) return fail(text);
        // When a short chunk has already been described, that text stays; the note about a partial
        // frame only fills an empty one.
        if (truncation->empty()) *truncation = text;
        bytes -= bytes % frame_bytes;
      }
      frame_count_ = static_cast<uint32_t>(bytes / frame_bytes);
      frames_left_ = frame_count_;
      // The stream now stands at the first sample, which is where Read begins.
      return true;
    }

    // Any other chunk (LIST, fact, ...) is skipped, with its pad byte.
    uint64_t skip = uint64_t{size} + (size % 2);
    // Comparing with file_size catches a chunk size that runs past the end before any seek there.
    if (position + skip > file_size || fseeko(file_, static_cast<off_t>(skip), SEEK_CUR) != 0) {
      return fail(have_format ? "no data chunk" : "no fmt chunk");
    }
    position += skip;
  }
}

bool WavReader::Read(int16_t* samples, size_t frames, size_t* frames_read, std::string* error) {
  *frames_read = 0;
  if (file_ == nullptr) {
    *error = "read from a file that is not open";
    return false;
  }
  // Reading stops at the end of the data chunk even when more bytes follow in the file; with no
  // frames left, the result is 0 frames and true.
  size_t wanted = frames < frames_left_ ? frames : frames_left_;
  uint8_t bytes[kSampleChunk * 2];
  size_t done = 0;
  while (done < wanted) {
    // Each pass converts whole frames only: 4096 frames for mono, 2048 for stereo.
    size_t frames_now = kSampleChunk / channels_;
    if (frames_now > wanted - done) frames_now = wanted - done;
    size_t count = frames_now * channels_;
    if (!ReadExactly(file_, bytes, count * 2)) {
      *error = std::ferror(file_) ? "cannot read: " + ErrnoText() : "truncated sample data";
      return false;
    }
    SamplesFromLittleEndian(bytes, count, samples + done * channels_);
    done += frames_now;
  }
  // done never exceeds frames_left_, so the subtraction cannot wrap.
  frames_left_ -= static_cast<uint32_t>(done);
  *frames_read = done;
  return true;
}

void WavReader::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  // Resetting the counts makes FrameCount, and any Read of a closed reader, report nothing.
  channels_ = 0;
  frame_count_ = 0;
  frames_left_ = 0;
}

// ---- WavWriter ----

void FillWavHeader(uint8_t header[kWavHeaderBytes], uint16_t channels, uint32_t data_bytes) {
  std::memcpy(header, "RIFF", 4);
  // The RIFF size counts everything after its own field, that is 36 header bytes plus the data;
  // the unknown marker is kept as it is instead of having 36 added.
  PutLe32(header + 4, data_bytes == kUnknownSize ? kUnknownSize : 36 + data_bytes);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  PutLe32(header + 16, 16);
  PutLe16(header + 20, kFormatPcm);
  PutLe16(header + 22, channels);
  PutLe32(header + 24, kWavSampleRate);
  // Byte rate is 8000 × channels × 2, for example 32000 for stereo.
  PutLe32(header + 28, kWavSampleRate * channels * 2u);
  PutLe16(header + 32, static_cast<uint16_t>(channels * 2));
  PutLe16(header + 34, 16);
  std::memcpy(header + 36, "data", 4);
  PutLe32(header + 40, data_bytes);
}

bool WavWriter::Open(const std::string& path, uint16_t channels, std::string* error) {
  // The counts restart, so a reused writer does not carry over an earlier file's size.
  channels_ = channels;
  data_bytes_ = 0;
  if (!file_.Create(path, error)) return false;
  uint8_t header[kHeaderBytes];
  // A seekable file gets 0 now and its real sizes in Finish; a stream cannot be revisited, so it
  // gets the unknown-size marker.
  FillWavHeader(header, channels, file_.Seekable() ? 0 : kUnknownSize);
  return file_.Write(header, sizeof header, error);
}

bool WavWriter::Write(const int16_t* samples, size_t frames, std::string* error) {
  uint8_t bytes[kSampleChunk * 2];
  // count is in samples, not frames: frames × channels.
  size_t count = frames * channels_;
  for (size_t done = 0; done < count;) {
    size_t now = count - done < kSampleChunk ? count - done : kSampleChunk;
    SamplesToLittleEndian(samples + done, now, bytes);
    if (!file_.Write(bytes, now * 2, error)) return false;
    done += now;
  }
  // Counting in 64 bits lets Finish catch an overlong recording instead of having the count wrap.
  data_bytes_ += count * 2;
  return true;
}

bool WavWriter::Finish(std::string* error) {
  // A stream keeps its unknown-size header, so only closing is left to do.
  if (!file_.Seekable()) return file_.Commit(error);
  // The RIFF size, 36 plus the data, must fit in 32 bits, so the data is limited to 0xFFFFFFFF −
  // 36 bytes.
  if (data_bytes_ > 0xFFFFFFFFull - 36) {
    file_.Abandon();
    *error = "too much audio for one WAV file";
    return false;
  }
  uint8_t header[kHeaderBytes];
  FillWavHeader(header, channels_, static_cast<uint32_t>(data_bytes_));
  // The header is patched before Commit, so the file gets its name only once its sizes are
  // correct.
  return file_.WriteAt(0, header, sizeof header, error) && file_.Commit(error);
}

bool ReadWavFile(const std::string& path, WavAudio* audio, std::string* error) {
  WavReader reader;
  if (!reader.Open(path, error)) return false;
  audio->channels = reader.Channels();
  // The product is computed in size_t, so FrameCount × channels cannot overflow 32 bits.
  audio->samples.assign(size_t{reader.FrameCount()} * reader.Channels(), 0);
  size_t frames_read = 0;
  // Read is asked for exactly FrameCount frames and fills the whole buffer in one call.
  return reader.Read(audio->samples.data(), reader.FrameCount(), &frames_read, error);
}

bool WriteWavFile(const std::string& path, uint16_t channels, const int16_t* samples,
                  size_t frames, std::string* error) {
  WavWriter writer;
  return writer.Open(path, channels, error) && writer.Write(samples, frames, error) &&
         writer.Finish(error);
}

}  // namespace trv
