// Loading the GSM vectors of tests/data/gsm for the codec tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace trv {

inline std::vector<uint8_t> LoadGsmData(const std::string& name) {
  std::vector<uint8_t> bytes;
  std::string path = std::string(TRV_TEST_DATA_DIR) + "/gsm/" + name;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  uint8_t buffer[8192];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  std::fclose(file);
  return bytes;
}

// Little-endian 16-bit samples; a trailing odd byte is dropped.
inline std::vector<int16_t> LoadGsmSamples(const std::string& name) {
  std::vector<uint8_t> bytes = LoadGsmData(name);
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return samples;
}

}  // namespace trv
