// Scratch directories, file helpers and hand-made WAV images for the trvtool
// and WAV tests.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace trv {

// A fresh directory under the temporary directory, removed with its files.
class ScratchDir {
 public:
  // mkdtemp replaces the X's in pattern in place with a unique suffix and creates the directory
  // with mode 0700. If it fails, path_ stays empty.
  ScratchDir() {
    char pattern[] = "/tmp/trvtool_test_XXXXXX";
    path_ = mkdtemp(pattern) != nullptr ? pattern : "";
  }
  ~ScratchDir() {
    // Entries are removed first because rmdir removes only an empty directory.
    for (const std::string& name : Names()) std::remove((path_ + "/" + name).c_str());
    rmdir(path_.c_str());
  }
  // Only joins the name to the path; the file need not exist.
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

  // Every entry but . and ..
  std::vector<std::string> Names() const {
    // Entries come in readdir's order, unsorted. A directory that cannot be opened gives an empty
    // list.
    std::vector<std::string> names;
    if (DIR* dir = opendir(path_.c_str())) {
      while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(dir);
    }
    return names;
  }

 private:
  std::string path_;
};

// A missing or unreadable file gives an empty vector, the same as an empty file. Data is read in 8
// KiB chunks until fread returns 0.
inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[8192];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
      bytes.insert(bytes.end(), buffer, buffer + got);
    }
    std::fclose(file);
  }
  return bytes;
}

// Creates or truncates path. It is true only when every byte was written and fclose succeeded,
// since buffered data is flushed at fclose and can fail there.
inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// access follows symbolic links, so a dangling link reports false.
inline bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// TRV_TEST_DATA_DIR is a compile-time macro. Missing data reads as an empty vector.
inline std::vector<uint8_t> TestData(const std::string& relative) {
  return ReadBytes(std::string(TRV_TEST_DATA_DIR) + "/" + relative);
}

// Joins little-endian byte pairs into samples and drops an odd final byte. E.g. {0x34, 0x12, 0xFF,
// 0xFF} gives {0x1234, -1}.
inline std::vector<int16_t> ToSamples(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return samples;
}

// The fields of a hand-made WAV image.
struct WavImage {
  // 1 is PCM; with `extensible` it moves into the sub-format.
  uint16_t format_tag = 1;
  uint16_t channels = 1;
  uint32_t rate = 8000;
  uint16_t bits = 16;
  // The data chunk's bytes, written as they are.
  std::vector<uint8_t> data;
  // A size above data.size() makes a truncated image, e.g. 6400 declared over 640 present.
  int64_t declared_data_size = -1;  // -1: the real size
  bool list_chunk_first = false;    // an odd-sized LIST chunk before fmt
  bool extensible = false;          // format 0xFFFE with `format_tag` as sub-format
};

// Appends the low `bytes` bytes of value, least significant first. With bytes = 2 the upper half
// is dropped.
inline void PutLe(std::vector<uint8_t>* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline std::vector<uint8_t> MakeWav(const WavImage& image) {
  // The body is everything after the RIFF size field. It is built first so that size is known when
  // the header is written.
  std::vector<uint8_t> body;
  auto tag = [&body](const char* id) {
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(id[i]));
  };
  tag("WAVE");
  if (image.list_chunk_first) {
    tag("LIST");
    // An odd size of 3. RIFF pads chunks to even length, so a reader has to skip 4 bytes here, not
    // 3.
    PutLe(&body, 3, 4);
    body.insert(body.end(), {'a', 'b', 'c', 0});  // three bytes and the pad byte
  }
  tag("fmt ");
  // The 16 bytes of basic fields. The extensible form adds a 2-byte extension size and 22
  // extension bytes, 40 in all.
  PutLe(&body, image.extensible ? 40 : 16, 4);
  PutLe(&body, image.extensible ? 0xFFFE : image.format_tag, 2);
  PutLe(&body, image.channels, 2);
  PutLe(&body, image.rate, 4);
  // Byte rate. For the default mono image it is 8000 × 1 × 16 / 8 = 16000.
  PutLe(&body, image.rate * image.channels * image.bits / 8, 4);
  // Block align: bytes per frame, e.g. 2 × 16 / 8 = 4 for stereo.
  PutLe(&body, image.channels * image.bits / 8, 2);
  PutLe(&body, image.bits, 2);
  if (image.extensible) {
    // 22 extension bytes: valid bits (2), channel mask (4) and the 16-byte sub-format GUID.
    PutLe(&body, 22, 2);
    PutLe(&body, image.bits, 2);
    PutLe(&body, 0, 4);
    // The GUID is format_tag in two bytes, then the fixed 14 bytes below.
    PutLe(&body, image.format_tag, 2);
    const uint8_t guid_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    body.insert(body.end(), guid_tail, guid_tail + 14);
  }
  tag("data");
  // The declared size is written as given, and no pad byte follows odd data.
  PutLe(&body,
        image.declared_data_size < 0 ? static_cast<uint32_t>(image.data.size())
                                     : static_cast<uint32_t>(image.declared_data_size),
        4);
  body.insert(body.end(), image.data.begin(), image.data.end());

  std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
  // The RIFF size excludes "RIFF" and the size field itself.
  PutLe(&file, static_cast<uint32_t>(body.size()), 4);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

}  // namespace trv
