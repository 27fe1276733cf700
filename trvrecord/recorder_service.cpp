#include "trvrecord/recorder_service.h"

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "card/card.h"
#include "platform/console.h"
#include "recorder/call_log.h"
#include "recorder/listen_address.h"
#include "recorder/recorder_engine.h"
#include "recorder/retention.h"
#include "recorder/sqlite_database.h"
#include "web/recorder_web_server.h"

namespace trv {

namespace {

constexpr auto kTick = std::chrono::milliseconds(20);
// Retention runs at start and then this often; its queries are cheap.
constexpr auto kRetentionEvery = std::chrono::minutes(1);
// Behind by more than this (the machine was suspended, the process stopped),
// the rhythm starts afresh instead of catching up tick after tick.
constexpr auto kLateness = std::chrono::milliseconds(500);

std::atomic<int> stop_signal{0};

void OnStopSignal(int signal_number) { stop_signal.store(signal_number); }

void InstallStopSignals() {
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a browser that goes away mid-answer is no reason to stop
}

// The card's messages are for whoever runs the recorder, not for its output,
// which carries the page's address alone.
class StderrConsole final : public ConsoleIo {
 public:
  int ReadKey() override { return kKeyEndOfInput; }
  bool KeyWaiting() override { return true; }
  void Write(const char* text, size_t size) override { std::fwrite(text, 1, size, stderr); }
  void Pause(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

int64_t WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "trvrecord: %s\n", message.c_str());
  return 1;
}

// Makes the folder that holds `path`, private to its owner when new.
bool MakeFolderOf(const std::string& path, std::string& error) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) return true;
  std::error_code code;
  if (std::filesystem::create_directories(folder, code)) chmod(folder.c_str(), 0700);
  if (code) {
    error = folder.string() + ": cannot be made: " + code.message();
    return false;
  }
  return true;
}

void RunRetention(CallLog& log, const RecorderSettings& settings) {
  if (settings.retention_days == 0 && settings.retention_bytes == 0) return;
  const RetentionResult result = ApplyRetention(log, settings, WallMs());
  if (result.calls > 0) {
    std::fprintf(stderr, "trvrecord: retention took the recordings of %lld calls\n",
                 static_cast<long long>(result.calls));
  }
}

// The engine on the 20 ms rhythm until a stop signal; false when the call
// log failed.
bool TickUntilStopped(RecorderEngine& engine, CallLog& log, const RecorderSettings& settings) {
  using Clock = std::chrono::steady_clock;
  auto next = Clock::now();
  auto next_retention = next + kRetentionEvery;
  try {
    while (stop_signal.load() == 0) {
      next += kTick;
      std::this_thread::sleep_until(next);
      const auto now = Clock::now();
      if (now - next > kLateness) next = now;
      engine.Tick(WallMs());
      if (now >= next_retention) {
        RunRetention(log, settings);
        next_retention = now + kRetentionEvery;
      }
    }
    engine.Stop(WallMs());
  } catch (const SqliteError& error) {
    Fail(std::string("the call log failed: ") + error.what());
    return false;
  }
  return true;
}

}  // namespace

int RunRecorderService(const RecorderSettings& settings) {
  if (settings.password_hash.empty() && !IsLoopbackAddress(settings.listen_address)) {
    return Fail("will not listen on " + settings.listen_address +
                " without a password: set one with \"trvrecord passwd\", or listen on 127.0.0.1");
  }
  InstallStopSignals();
  std::string error;
  if (!MakeFolderOf(settings.database, error)) return Fail(error);
  // The engine and the page each have their own connection: SQLite's WAL
  // lets the page read while the engine writes.
  std::unique_ptr<CallLog> engine_log = CallLog::Open(settings.database, error);
  if (!engine_log) return Fail(error);
  std::unique_ptr<CallLog> page_log = CallLog::Open(settings.database, error);
  if (!page_log) return Fail(error);

  StderrConsole console;
  SetConsoleIo(&console);
  if (!BeginCard()) {
    char text[1024] = {};
    GetErrorText(text);
    SetConsoleIo(nullptr);
    return Fail(std::string("the card did not start: ") + text);
  }

  int status = 0;
  try {
    RecorderEngine engine(*engine_log, settings.recordings);
    const std::vector<int64_t> closed = engine.CloseCallsLeftOpen();
    if (!closed.empty()) {
      std::fprintf(stderr, "trvrecord: closed %zu calls left open by the last run\n", closed.size());
    }
    RunRetention(*engine_log, settings);

    WebServerOptions options;
    options.address = settings.listen_address;
    options.port = settings.port;
    options.password_hash = settings.password_hash;
    options.recordings_folder = settings.recordings;
    RecorderWebServer server(*page_log, [&engine] { return engine.Lines(); }, options);
    if (!server.Listen(error)) {
      status = Fail("cannot listen on " + PageAddress(settings.listen_address, settings.port) + ": " + error);
    } else if (!server.Start()) {
      status = Fail("the web server did not start");
    } else {
      std::printf("%s\n", PageAddress(settings.listen_address, server.Port()).c_str());
      std::fflush(stdout);
      if (!TickUntilStopped(engine, *engine_log, settings)) status = 1;
      server.Stop();
    }
  } catch (const SqliteError& failure) {
    status = Fail(std::string("the call log failed: ") + failure.what());
  }
  EndCard();
  SetConsoleIo(nullptr);
  return status;
}

}  // namespace trv
