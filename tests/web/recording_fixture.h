// Small recordings for the web tests: GSM frames of a made-up signal written
// as the card writes them, and the WAV their plain decoding gives.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "codec/gsm.h"
#include "codec/gsm_state.h"
#include "platform/wav_file.h"
#include "recorder/recording_file.h"

namespace trv {

// Writes `frames` records (a tone gliding in pitch and loudness, so that no
// two frames are alike) and then `tail_bytes` of a cut-off record; gives the
// WAV that the whole records decode to, frame by frame with one decoder.
inline std::string WriteRecording(const std::string& path, int frames, int tail_bytes = 0) {
  GsmState encoder;
  GsmStateInit(&encoder);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  std::vector<uint8_t> records;
  double phase = 0;
  for (int f = 0; f < frames; ++f) {
    int16_t pcm[kGsmFrameSamples];
    for (size_t i = 0; i < kGsmFrameSamples; ++i) {
      const double hz = 300.0 + 7.0 * f;
      phase += 2 * M_PI * hz / 8000.0;
      pcm[i] = static_cast<int16_t>(std::sin(phase) * (2000 + 150 * (f % 40)));
    }
    uint8_t record[kRecordBytes];
    GsmEncodeFrame(pcm, record, &encoder);
    record[kGsmFrameBytes] = 0;
    records.insert(records.end(), record, record + kRecordBytes);
  }
  for (int i = 0; i < tail_bytes; ++i) records.push_back(0xD5);
  file.write(reinterpret_cast<const char*>(records.data()), static_cast<std::streamsize>(records.size()));
  file.close();

  GsmState decoder;
  GsmStateInit(&decoder);
  std::string wav(kWavHeaderBytes, '\0');
  FillWavHeader(reinterpret_cast<uint8_t*>(wav.data()), 1,
                static_cast<uint32_t>(frames * kGsmFrameSamples * 2));
  for (int f = 0; f < frames; ++f) {
    int16_t pcm[kGsmFrameSamples];
    GsmDecodeFrame(records.data() + f * kRecordBytes, pcm, &decoder);
    uint8_t bytes[kGsmFrameSamples * 2];
    SamplesToLittleEndian(pcm, kGsmFrameSamples, bytes);
    wav.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  return wav;
}

}  // namespace trv
