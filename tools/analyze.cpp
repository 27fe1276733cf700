// trvtool analyze: the card's capture processing and supervision tick over a
// recorded stereo stream, printing the keys, rings and caller IDs it finds.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file_open.h"
#include "platform/wav_file.h"
#include "supervision/channel_queries.h"
#include "tools/analyze_session.h"
#include "tools/tool_commands.h"

namespace trv {

namespace {

constexpr const char* kCommand = "analyze";
constexpr uint32_t kBufferFrames = kFrameSamples;         // stereo frames per 20 ms buffer
constexpr uint64_t kBuffersPerSecond = 50;
constexpr uint64_t kProgressMinFrames = 10 * kBuffersPerSecond;  // inputs of 10 s and more
constexpr auto kProgressInterval = std::chrono::milliseconds(250);

std::atomic<int> interrupted{0};  // set by a signal; read by every run

void OnInterrupt(int) { interrupted = 1; }

std::string ErrnoText() { return std::strerror(errno); }

struct AnalyzeArguments {
  bool on_hook = false;
  unsigned jobs = 0;                  // 0: one per core
  std::string record[kChannelCount];  // empty: the line is not recorded
  std::vector<std::string> inputs;
};

// "-j N", "-jN" or "--jobs N"; N from 1 to 1024.
bool ParseJobs(int argc, char** argv, int* i, unsigned* jobs) {
  const std::string arg = argv[*i];
  std::string value;
  if (arg.size() > 2 && arg.compare(0, 2, "-j") == 0) {
    value = arg.substr(2);
  } else if (*i + 1 < argc) {
    value = argv[++*i];
  }
  char* end = nullptr;
  errno = 0;
  const unsigned long n = value.empty() || value[0] == '-' ? 0 : std::strtoul(value.c_str(), &end, 10);
  if (n == 0 || n > 1024 || errno != 0 || end == nullptr || *end != '\0') {
    ReportFailure(kCommand, "-j needs a number of files to analyse at once, from 1 to 1024");
    return false;
  }
  *jobs = static_cast<unsigned>(n);
  return true;
}

bool ParseArguments(int argc, char** argv, AnalyzeArguments* args) {
  std::vector<std::string> paths;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--onhook") {
      args->on_hook = true;
    } else if (arg == "-j" || arg == "--jobs" || (arg.size() > 2 && arg.compare(0, 2, "-j") == 0)) {
      if (!ParseJobs(argc, argv, &i, &args->jobs)) return false;
    } else if (arg == "--record0" || arg == "--record1") {
      std::string& target = args->record[arg == "--record0" ? 0 : 1];
      if (i + 1 >= argc || *argv[i + 1] == '\0') {
        ReportFailure(kCommand, arg + " needs a file name");
        return false;
      }
      if (!target.empty()) {
        ReportFailure(kCommand, arg + " is given twice");
        return false;
      }
      target = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      ReportFailure(kCommand, "unknown option '" + arg + "'");
      return false;
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.empty()) {
    ReportFailure(kCommand, "needs one input file or more, the box's stereo WAVs (see trvtool --help)");
    return false;
  }
  if (paths.size() > 1 && (!args->record[0].empty() || !args->record[1].empty())) {
    ReportFailure(kCommand, "--record0 and --record1 take one input file");
    return false;
  }
  if (!args->record[0].empty() && !args->record[1].empty() &&
      (args->record[0] == args->record[1] || SameFile(args->record[0], args->record[1]))) {
    ReportFailure(kCommand, "--record0 and --record1 name the same file");
    return false;
  }
  for (const std::string& record : args->record) {
    if (IsStandardStream(record)) {
      ReportFailure(kCommand, "a record file cannot be standard output, which takes the events");
      return false;
    }
  }
  args->inputs = std::move(paths);
  return true;
}

// The folder for the temporaries of outputs that are devices or FIFOs.
std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// A line's record file, written by the card under a temporary name beside
// the target and renamed onto it only when the run has succeeded. A target
// that is a device or FIFO gets its temporary in the temporary folder and is
// written from it at Commit. Destroyed before Commit, it takes its temporary
// away.
class RecordOutput {
 public:
  RecordOutput() = default;
  RecordOutput(const RecordOutput&) = delete;
  RecordOutput& operator=(const RecordOutput&) = delete;
  ~RecordOutput() { Abandon(); }

  // Reserves a temporary name and has the card open it as the line's record file.
  bool Open(ChannelState& line, const std::string& path, std::string* error) {
    // A directory in the way would only show at the final rename, after the
    // other line's file may already have been given its name.
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      *error = "cannot create: " + std::string(std::strerror(EISDIR));
      return false;
    }
    direct_ = OutputKindOf(path) == OutputKind::kDirect;
    path_ = direct_ ? path : ReplacedName(path);
    const int fd = CreateTemporaryBeside(direct_ ? TemporaryFolder() + "/record" : path_, &temp_,
                                         error);
    if (fd < 0) return false;
    close(fd);
    line_ = &line;
    if (OpenRecordFile(line, temp_.c_str()) != 1) {
      *error = "cannot create: " + ErrnoText();
      Abandon();
      return false;
    }
    return true;
  }

  // Closes the record file and checks that it holds one record per analysed
  // buffer; a failed check takes the temporary away.
  bool Finish(uint64_t frames, std::string* error) {
    CloseRecordFile(*line_);
    struct stat info;
    const uint64_t expected = frames * kLineRecordBytes;
    if (stat(temp_.c_str(), &info) != 0) {
      *error = "cannot write: " + ErrnoText();
      Abandon();
      return false;
    }
    if (static_cast<uint64_t>(info.st_size) != expected) {
      *error = "cannot write: " + std::to_string(info.st_size) + " of " + std::to_string(expected) +
               " bytes reached the file (disk full?)";
      Abandon();
      return false;
    }
    return true;
  }

  // Renames the finished file onto the target.
  bool Commit(std::string* error) {
    if (direct_) return CopyToDirect(error);
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
      *error = "cannot write: " + ErrnoText();
      Abandon();
      return false;
    }
    temp_.clear();
    return true;
  }

  void Abandon() {
    if (temp_.empty()) return;
    if (line_ != nullptr) CloseRecordFile(*line_);
    unlink(temp_.c_str());
    temp_.clear();
  }

 private:
  bool CopyToDirect(std::string* error) {
    error->clear();
    const int in = open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = in < 0 ? -1 : OpenDirectOutput(path_, error);
    bool ok = in >= 0 && out >= 0;
    if (in < 0) *error = "cannot write: " + ErrnoText();
    char buffer[8192];
    while (ok) {
      const ssize_t got = read(in, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ok = got == 0;
        break;
      }
      for (ssize_t done = 0; ok && done < got;) {
        const ssize_t n = write(out, buffer + done, static_cast<size_t>(got - done));
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += n;
      }
    }
    if (!ok && error->empty()) *error = "cannot write: " + ErrnoText();
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    Abandon();
    return ok;
  }

  ChannelState* line_ = nullptr;
  bool direct_ = false;
  std::string path_;
  std::string temp_;
};

// "analysed of total" on one line of a terminal's standard error, redrawn a
// few times a second; shown only for inputs long enough to wait for.
class ProgressLine {
 public:
  explicit ProgressLine(uint64_t total_frames)
      : shown_(isatty(STDERR_FILENO) == 1 && total_frames >= kProgressMinFrames),
        total_(total_frames),
        next_(std::chrono::steady_clock::now() + kProgressInterval) {}
  ~ProgressLine() { Clear(); }

  // Called for every buffer; redraws on whole seconds only.
  void Update(uint64_t frames) {
    if (frames % kBuffersPerSecond == 0) Draw(frames);
  }

  void Draw(uint64_t frames) {
    if (!shown_) return;
    auto now = std::chrono::steady_clock::now();
    if (now < next_) return;
    next_ = now + kProgressInterval;
    drawn_ = true;
    std::fprintf(stderr, "\rtrvtool: analyze: %llu of %llu s (%d%%) ",
                 static_cast<unsigned long long>(frames / kBuffersPerSecond),
                 static_cast<unsigned long long>(total_ / kBuffersPerSecond),
                 static_cast<int>(frames * 100 / total_));
  }

  // Takes the line away, before an event is printed to the same terminal.
  void Clear() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r%60s\r", "");
    drawn_ = false;
  }

 private:
  bool shown_;
  bool drawn_ = false;
  uint64_t total_;
  std::chrono::steady_clock::time_point next_;
};

bool StdoutFailed() { return std::ferror(stdout) != 0; }

// What one input's run leaves for its block when several inputs are analysed.
struct FileReport {
  std::string events;  // the event lines
  std::vector<std::pair<std::string, std::string>> messages;  // subject and text, in order
  int status = kExitOk;
  uint64_t audio_frames = 0;
};

// Where one input's run sends its events and messages: straight to standard
// output and standard error (one input), or into its report (several).
class RunOutput {
 public:
  explicit RunOutput(FileReport* kept) : kept_(kept) {}

  // False when standard output failed.
  bool Events(const std::vector<AnalysisEvent>& events) {
    for (const AnalysisEvent& event : events) {
      std::string line = FormatAnalysisEvent(event);
      line.push_back('\n');
      if (kept_ != nullptr) {
        kept_->events += line;
      } else {
        std::fputs(line.c_str(), stdout);
      }
    }
    return kept_ != nullptr || !StdoutFailed();
  }

  int Failure(const std::string& subject, const std::string& problem) {
    if (kept_ == nullptr) return ReportFailure(subject, problem);
    kept_->messages.emplace_back(subject, problem);
    kept_->status = kExitFailure;
    return kExitFailure;
  }

  void Note(const std::string& subject, const std::string& note) {
    if (kept_ == nullptr) {
      ReportNote(subject, note);
    } else {
      kept_->messages.emplace_back(subject, note);
    }
  }

 private:
  FileReport* kept_;
};

// Analyses one input with a session of its own. `frames_done`, when given,
// counts the buffers analysed, for a progress line over several inputs.
int AnalyzeFile(const std::string& in, const AnalyzeArguments& args, bool show_progress,
                RunOutput& out, std::atomic<uint64_t>* frames_done, uint64_t* audio_frames) {
  std::string error;
  std::string truncation;
  WavReader reader;
  if (!reader.Open(in, &error, &truncation)) return out.Failure(in, error);
  if (reader.Channels() != 2) {
    return out.Failure(in,
                       "mono WAV; analyze takes the box's stereo stream (2 channels, 8 kHz, "
                       "16-bit: line 1 in the first channel, line 0 in the second)");
  }
  const uint64_t total_frames = reader.FrameCount() / kBufferFrames;
  const uint32_t tail_frames = reader.FrameCount() % kBufferFrames;
  if (!truncation.empty()) {
    out.Note(in, truncation + "; analysed up to the last whole 20 ms buffer");
  } else if (tail_frames != 0) {
    out.Note(in, "the last " + std::to_string(tail_frames) +
                     " sample frames do not fill a 20 ms buffer and are not analysed");
  }
  for (uint32_t line = 0; line < kChannelCount; ++line) {
    if (!args.record[line].empty() && SameFile(args.record[line], in)) {
      return out.Failure(args.record[line], "is the input file");
    }
  }

  AnalysisSession session(args.on_hook);
  RecordOutput outputs[kChannelCount];
  for (uint32_t line = 0; line < kChannelCount; ++line) {
    if (args.record[line].empty()) continue;
    if (!outputs[line].Open(session.Line(line), args.record[line], &error)) {
      return out.Failure(args.record[line], error);
    }
  }

  const auto started = std::chrono::steady_clock::now();
  ProgressLine progress(show_progress ? total_frames : 0);
  std::vector<AnalysisEvent> events;
  events.reserve(16);
  uint64_t event_count = 0;
  int16_t samples[kAnalysisBufferSamples];
  for (uint64_t frame = 0; frame < total_frames; ++frame) {
    size_t got = 0;
    if (!reader.Read(samples, kBufferFrames, &got, &error)) return out.Failure(in, error);
    if (got != kBufferFrames) return out.Failure(in, "truncated sample data");
    events.clear();
    session.Analyze(samples, &events);
    if (!events.empty()) {
      progress.Clear();
      event_count += events.size();
      if (!out.Events(events)) {
        return out.Failure("standard output", "cannot write: " + ErrnoText());
      }
    }
    if (interrupted != 0) {
      progress.Clear();
      const bool recording = !args.record[0].empty() || !args.record[1].empty();
      return out.Failure(in, recording ? "interrupted; no record file is kept" : "interrupted");
    }
    progress.Update(frame + 1);
    if (frames_done != nullptr) frames_done->fetch_add(1, std::memory_order_relaxed);
  }
  progress.Clear();
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  if (frames_done == nullptr && (std::fflush(stdout) != 0 || StdoutFailed())) {
    return out.Failure("standard output", "cannot write: " + ErrnoText());
  }
  // Both record files are checked before either gets its name.
  for (uint32_t line = 0; line < kChannelCount; ++line) {
    if (args.record[line].empty()) continue;
    if (!outputs[line].Finish(total_frames, &error)) return out.Failure(args.record[line], error);
  }
  for (uint32_t line = 0; line < kChannelCount; ++line) {
    if (args.record[line].empty()) continue;
    if (!outputs[line].Commit(&error)) return out.Failure(args.record[line], error);
  }

  const double audio_seconds =
      static_cast<double>(total_frames) / static_cast<double>(kBuffersPerSecond);
  char summary[160];
  std::snprintf(summary, sizeof summary,
                "%llu frames of 20 ms, %llu event%s, %.2f s of audio in %.3f s, %.0f times real time",
                static_cast<unsigned long long>(total_frames),
                static_cast<unsigned long long>(event_count), event_count == 1 ? "" : "s",
                audio_seconds, elapsed,
                elapsed > 0 ? audio_seconds / elapsed : 0.0);
  out.Note(in, summary);
  *audio_frames = total_frames;
  return kExitOk;
}

// The cores this process may run on.
unsigned CoreCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

// The frames of all inputs, read from their headers, for the progress line;
// an input that cannot be read counts 0 here and fails in its own run.
uint64_t TotalFrames(const std::vector<std::string>& inputs) {
  uint64_t total = 0;
  for (const std::string& in : inputs) {
    WavReader reader;
    std::string error, truncation;
    if (reader.Open(in, &error, &truncation)) total += reader.FrameCount() / kBufferFrames;
  }
  return total;
}

// Several inputs: `jobs` threads take the next input in turn, each with a
// session of its own; the blocks are printed in the order of the inputs, each
// as soon as it and every block before it are done.
int AnalyzeSeveral(const AnalyzeArguments& args) {
  const size_t count = args.inputs.size();
  const unsigned jobs = std::min<size_t>(args.jobs != 0 ? args.jobs : CoreCount(), count);
  std::vector<FileReport> reports(count);
  std::vector<char> done(count, 0);
  std::mutex lock;
  std::condition_variable changed;
  std::atomic<size_t> next{0};
  std::atomic<uint64_t> frames_done{0};

  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (unsigned j = 0; j < jobs; ++j) {
    workers.emplace_back([&] {
      for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
        FileReport report;
        RunOutput out(&report);
        uint64_t audio_frames = 0;
        if (interrupted != 0) {
          out.Failure(args.inputs[i], "interrupted");
        } else {
          AnalyzeFile(args.inputs[i], args, false, out, &frames_done, &audio_frames);
        }
        report.audio_frames = audio_frames;
        std::lock_guard<std::mutex> hold(lock);
        reports[i] = std::move(report);
        done[i] = 1;
        changed.notify_all();
      }
    });
  }

  ProgressLine progress(TotalFrames(args.inputs));
  int status = kExitOk;
  bool output_failed = false;
  uint64_t audio_frames = 0;
  for (size_t i = 0; i < count; ++i) {
    {
      std::unique_lock<std::mutex> hold(lock);
      while (done[i] == 0) {
        changed.wait_for(hold, kProgressInterval);
        if (done[i] == 0) progress.Draw(frames_done.load(std::memory_order_relaxed));
      }
    }
    progress.Clear();
    const FileReport& report = reports[i];
    if (!output_failed) {
      std::printf("%s==> %s <==\n", i == 0 ? "" : "\n", args.inputs[i].c_str());
      std::fputs(report.events.c_str(), stdout);
      if (std::fflush(stdout) != 0 || StdoutFailed()) {
        output_failed = true;
        interrupted = 1;  // the other runs stop: nothing can take their events
        status = ReportFailure("standard output", "cannot write: " + ErrnoText());
      }
    }
    for (const auto& [subject, text] : report.messages) ReportNote(subject, text);
    if (report.status != kExitOk) status = report.status;
    audio_frames += report.audio_frames;
  }
  for (std::thread& worker : workers) worker.join();

  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double audio_seconds =
      static_cast<double>(audio_frames) / static_cast<double>(kBuffersPerSecond);
  char summary[160];
  std::snprintf(summary, sizeof summary,
                "%zu files, %u at a time: %.2f s of audio in %.3f s, %.0f times real time", count,
                jobs, audio_seconds, elapsed, elapsed > 0 ? audio_seconds / elapsed : 0.0);
  ReportNote(kCommand, summary);
  return status;
}

}  // namespace

int RunAnalyze(int argc, char** argv) {
  AnalyzeArguments args;
  if (!ParseArguments(argc, argv, &args)) return kExitFailure;

  // A closed pipe or an interrupt ends the run through the cleanup below
  // instead of killing the process with temporaries still on disk.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  std::signal(SIGHUP, OnInterrupt);

  if (args.inputs.size() > 1) return AnalyzeSeveral(args);
  RunOutput out(nullptr);
  uint64_t audio_frames = 0;
  return AnalyzeFile(args.inputs[0], args, true, out, nullptr, &audio_frames);
}

}  // namespace trv
