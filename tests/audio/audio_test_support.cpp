/*
 * Gives the audio tests their shared helpers: file and sample loading, stereo capture buffers laid
 * out like the card's stream, the channel fields card start sets, the frame pool, a scratch folder
 * and a recorder of message box texts. Several helpers write the global Card and the frame lists,
 * so each test that uses them must reset that state.
 */
#include "audio_test_support.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "audio/frame_pools.h"
#include "state/card_context.h"
#include "card/channel_receivers.h"
#include "detect/dtmf_detector.h"
#include "detect/fsk_demod.h"
#include "platform/message_box.h"

namespace trv {

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  // A file that cannot be opened yields an empty vector. Otherwise the file is read in 4096-byte
  // chunks until fread returns 0.
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    uint8_t chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
  }
  return bytes;
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
}

std::vector<uint8_t> LoadTestData(const std::string& relative) {
  return ReadWholeFile(std::string(TRV_TEST_DATA_DIR) + "/" + relative);
}

std::vector<int16_t> LoadTestSamples(const std::string& relative) {
  std::vector<uint8_t> bytes = LoadTestData(relative);
  // An odd trailing byte is dropped. The bytes 0x34 0x12 become the sample 0x1234.
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  }
  return samples;
}

StereoBuffer::StereoBuffer() {
  buffer.Header = WaveHeader{};
  buffer.Header.lpData = buffer.Data;
  buffer.Header.dwBufferLength = kBufferBytes;
}

void StereoBuffer::Fill(const int16_t* line0, const int16_t* line1, uint32_t recorded) {
  for (uint32_t k = 0; k < kFrameSamples; ++k) {
    auto first = static_cast<uint16_t>(line1[k]);
    auto second = static_cast<uint16_t>(line0[k]);
    buffer.Data[4 * k] = static_cast<uint8_t>(first & 0xFF);
    buffer.Data[4 * k + 1] = static_cast<uint8_t>(first >> 8);
    buffer.Data[4 * k + 2] = static_cast<uint8_t>(second & 0xFF);
    buffer.Data[4 * k + 3] = static_cast<uint8_t>(second >> 8);
  }
  buffer.Header.dwBytesRecorded = recorded;
}

void StereoBuffer::FillConstant(int16_t line0, int16_t line1, uint32_t recorded) {
  std::vector<int16_t> a(kFrameSamples, line0), b(kFrameSamples, line1);
  Fill(a.data(), b.data(), recorded);
}

void InitChannelsLikeCardStart() {
  for (uint32_t n = 0; n < kChannelCount; ++n) {
    ChannelState& ch = Card.Channel[n];
    // hook_state starts settled on hook, so ring detection can begin after the ring delay.
    ch.hook_state = kSettledOnHook;
    ch.LineEnergyThreshold = 2;
    ch.LineHistory = 1;
    ch.DtmfCount = 0;
    ch.CidCount = 0;
    ch.DtmfCidTimer = 0;
    ch.NetMonitor.Active = 0;
    FskDemodReset(static_cast<int16_t>(n));
    DtmfDetectorReset(&ch.DtmfDetector);
  }
  Card.MonitorChannel = kNoMonitorChannel;
}

void FillFramePool() {
  // Allocates kFrameCount frames. DeleteAllFrames frees only frames found on the free or queued
  // list, so a frame still held elsewhere is not reached.
  for (int32_t i = 0; i < kFrameCount; ++i) ReturnFreeFrame(new CLineData);
}

void DeleteAllFrames() {
  while (CLineData* frame = TakeFreeFrame()) delete frame;
  while (CLineData* frame = TakeQueuedFrame()) delete frame;
}

ScratchFolder::ScratchFolder() {
  char pattern[] = "/tmp/trvaudioXXXXXX";
  // If mkdtemp fails, folder_ stays empty, the destructor does nothing, and Path gives names under
  // the root.
  if (mkdtemp(pattern) != nullptr) folder_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  if (folder_.empty()) return;
  if (DIR* dir = opendir(folder_.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      // Skips the "." and ".." entries so only the files put in the folder are removed before
      // rmdir.
      if (name != "." && name != "..") std::remove(Path(name).c_str());
    }
    closedir(dir);
  }
  rmdir(folder_.c_str());
}

// The texts are static because Hook is a plain function pointer with no object, so the recorder
// has to reach them this way.
std::mutex MessageBoxRecorder::mutex_;
std::vector<std::string> MessageBoxRecorder::texts_;

MessageBoxRecorder::MessageBoxRecorder() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Each new recorder drops texts left by an earlier one.
    texts_.clear();
  }
  SetMessageBoxHook(&MessageBoxRecorder::Hook);
}

// Unhooking here means texts shown after the recorder is gone are not recorded.
MessageBoxRecorder::~MessageBoxRecorder() { SetMessageBoxHook(nullptr); }

std::vector<std::string> MessageBoxRecorder::Texts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return texts_;
}

void MessageBoxRecorder::Hook(const char* text) {
  std::lock_guard<std::mutex> lock(mutex_);
  texts_.emplace_back(text);
}

}  // namespace trv
