// An hour-long call's recording served as a WAV by the recorder's web server
// over loopback: the whole body, the first bytes of it, and a seek to its
// last second (which decodes every frame before it).
//
// The recording is made once: 180,000 records of a gliding tone encoded with
// the GSM encoder, as the card would have written them.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "codec/gsm.h"
#include "codec/gsm_state.h"
#include "recorder/call_log.h"
#include "recorder/recording_file.h"
#include "web/recorder_web_server.h"

namespace trv {

namespace {

// An hour of records: 3,600,000 ms divided by the length of one record.
constexpr int64_t kHourRecords = 3600 * 1000 / kRecordMs;

class HourCall {
 public:
  // Any failed step returns early and leaves server_ null, so ready() is false and every benchmark
  // skips instead of timing a broken setup. mkdtemp rewrites the XXXXXX in place, which is why the
  // name is a writable array.
  HourCall() {
    char folder[] = "/tmp/trvwebbenchXXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    const std::string recording = folder_ + "/1.gsm";
    WriteRecording(recording);
    std::string error;
    log_ = CallLog::Open(folder_ + "/calls.sqlite", error);
    if (!log_) return;
    NewCall call;
    call.direction = CallDirection::kInbound;
    call.start_ms = 1781528587000;
    call.recording = recording;
    id_ = log_->BeginCall(call);
    // The duration and byte count given to the log match the file that WriteRecording just wrote.
    log_->FinishCall(id_, kHourRecords * kRecordMs, 0, kHourRecords * kRecordBytes);
    WebServerOptions options;
    // Port 0 lets the system choose a free port; port() reads back the one it chose.
    options.port = 0;
    server_ = std::make_unique<RecorderWebServer>(
        *log_, [] { return std::array<LineView, 2>{}; }, options);
    // A server that fails to listen or to start is dropped here, so a half-started server is never
    // used.
    if (!server_->Listen(error) || !server_->Start()) server_.reset();
  }
  // The server is stopped and destroyed before log_, because it was built holding a reference to
  // that log.
  ~HourCall() {
    if (server_) server_->Stop();
    server_.reset();
    log_.reset();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  bool ready() const { return server_ != nullptr; }
  // Valid only when ready() is true; with no server this would dereference null.
  uint16_t port() const { return server_->Port(); }
  std::string path() const { return "/api/calls/" + std::to_string(id_) + "/audio.wav"; }

 private:
  static void WriteRecording(const std::string& path) {
    GsmState encoder;
    GsmStateInit(&encoder);
    std::vector<uint8_t> bytes(static_cast<size_t>(kHourRecords * kRecordBytes));
    double phase = 0;
    for (int64_t r = 0; r < kHourRecords; ++r) {
      int16_t pcm[kGsmFrameSamples];
      for (size_t i = 0; i < kGsmFrameSamples; ++i) {
        // The tone moves 1 Hz per record and wraps every 500 records: record 499 plays at 799 Hz
        // and record 500 at 300 Hz again. Because the phase keeps accumulating across records, the
        // wave has no jump between frames.
        phase += 2 * M_PI * (300.0 + static_cast<double>(r % 500)) / 8000.0;
        pcm[i] = static_cast<int16_t>(std::sin(phase) * 6000);
      }
      uint8_t* record = bytes.data() + r * kRecordBytes;
      GsmEncodeFrame(pcm, record, &encoder);
      // The byte after the GSM frame is the hook byte. It is set to 0, not the 0xFF that marks on
      // hook.
      record[kGsmFrameBytes] = 0;
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::string folder_;
  std::unique_ptr<CallLog> log_;
  std::unique_ptr<RecorderWebServer> server_;
  int64_t id_ = 0;
};

// A function-local static builds the recording and server once, on first use, and all three
// benchmarks share it.
HourCall& Call() {
  static HourCall call;
  return call;
}

void BM_HourWavWhole(benchmark::State& state) {
  HourCall& call = Call();
  if (!call.ready()) return state.SkipWithError("the server did not start");
  httplib::Client client("127.0.0.1", call.port());
  for (auto _ : state) {
    // Counted as it arrives, as a player takes it, not kept.
    size_t got = 0;
    auto result = client.Get(call.path(), [&got](const char*, size_t length) {
      got += length;
      return true;
    });
    // The WAV body is a 44-byte header plus 320 bytes per record, which is 160 16-bit samples per
    // record.
    if (!result || result->status != 200 || got != 44 + static_cast<size_t>(kHourRecords) * 320) {
      return state.SkipWithError("the WAV did not come whole");
    }
  }
}

void BM_HourWavFirstBytes(benchmark::State& state) {
  HourCall& call = Call();
  if (!call.ready()) return state.SkipWithError("the server did not start");
  for (auto _ : state) {
    // A new client is made each pass, so no pass reuses the connection of a download that was cut
    // short.
    httplib::Client client("127.0.0.1", call.port());
    size_t got = 0;
    // The receiver stops the download at its first piece.
    client.Get(call.path(), [&got](const char*, size_t length) {
      got += length;
      // Returning false from the receiver makes httplib cancel the transfer.
      return false;
    });
    // The result is not checked, since a cancelled request reports an error. Only the arrival of
    // bytes is tested.
    if (got == 0) return state.SkipWithError("no bytes came");
  }
}

void BM_HourWavLastSecond(benchmark::State& state) {
  HourCall& call = Call();
  if (!call.ready()) return state.SkipWithError("the server did not start");
  httplib::Client client("127.0.0.1", call.port());
  const size_t size = 44 + static_cast<size_t>(kHourRecords) * 320;
  for (auto _ : state) {
    // 16,000 bytes is one second at 8,000 16-bit samples per second. The open-ended range runs to
    // the end of the body.
    auto result = client.Get(call.path(), {{"Range", "bytes=" + std::to_string(size - 16000) + "-"}});
    if (!result || result->status != 206 || result->body.size() != 16000) {
      return state.SkipWithError("the range did not come");
    }
  }
}

}  // namespace

// Real time is used because most of the work runs on the server's threads rather than the
// benchmark thread.
BENCHMARK(BM_HourWavWhole)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_HourWavFirstBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_HourWavLastSecond)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

}  // namespace trv
