// The call list's first page (50 calls, newest first, with the total the
// page shows) in a call log of 200,000 calls: unfiltered, by each filter and
// by searches for part of a number or a name.
//
// The log is filled once, in one transaction, with two years of calls on two
// lines: numbers and names drawn from a few thousand correspondents, as a
// busy office would see them, dialled keys on the outbound calls.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "recorder/call_log.h"

namespace trv {

namespace {

constexpr int kCalls = 200000;
constexpr int kCorrespondents = 4000;
constexpr int64_t kFirstStartMs = 1704067200000;       // 2024-01-01 00:00 UTC
constexpr int64_t kSpanMs = 2LL * 365 * 86400 * 1000;  // two years
constexpr int64_t kDayMs = 86400 * 1000;

struct Correspondent {
  std::string number;
  std::string name;  // empty for a number that sends no name
};

class Random {
 public:
  uint32_t Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state_ >> 33);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }

 private:
  uint64_t state_ = 20261215;
};

std::vector<Correspondent> MakeCorrespondents(Random& random) {
  const char* first[] = {"Anna",  "Bernd", "Clara", "David", "Elena", "Frank", "Greta",
                         "Hugo",  "Ines",  "Jonas", "Karin", "Lukas", "Maria", "Nils",
                         "Olga",  "Paul",  "Rita",  "Stefan", "Tina", "Uwe"};
  const char* last[] = {"Miller",  "Schmidt", "Fischer", "Weber", "Meyer",  "Wagner",
                        "Becker",  "Schulz",  "Hoffmann", "Koch", "Richter", "Klein",
                        "Wolf",    "O'Brien", "Neumann", "Braun", "Zimmermann", "Hartmann"};
  std::vector<Correspondent> people;
  for (int i = 0; i < kCorrespondents; ++i) {
    Correspondent person;
    person.number = random.Below(4) == 0 ? "01" : "0";
    const int digits = 9 + random.Below(3);
    for (int d = 0; d < digits; ++d) person.number += static_cast<char>('0' + random.Below(10));
    if (random.Below(10) < 6) {
      person.name = std::string(first[random.Below(std::size(first))]) + " " +
                    last[random.Below(std::size(last))];
    }
    people.push_back(std::move(person));
  }
  return people;
}

// Writes the calls straight into the log's tables in one transaction: the
// log's own writes commit each call on its own, which would take minutes.
void FillCalls(const std::string& path) {
  Random random;
  const std::vector<Correspondent> people = MakeCorrespondents(random);
  SqliteDatabase db(path);
  db.Execute("BEGIN");
  auto insert = db.Prepare(
      "INSERT INTO calls (line, direction, start_ms, utc_offset_s, duration_ms, open, number, "
      "name, lost_ms, recording, recording_bytes) "
      "VALUES (?1, ?2, ?3, 3600, ?4, 0, ?5, ?6, 0, ?7, ?8)");
  auto key = db.Prepare("INSERT INTO call_keys (call_id, at_ms, key) VALUES (?1, ?2, ?3)");
  for (int i = 0; i < kCalls; ++i) {
    const Correspondent& person = people[random.Below(kCorrespondents)];
    const int kind = random.Below(20);
    const CallDirection direction = kind < 10   ? CallDirection::kInbound
                                    : kind < 17 ? CallDirection::kOutbound
                                                : CallDirection::kMissed;
    const int64_t start = kFirstStartMs + kSpanMs * i / kCalls + random.Below(60000);
    const bool answered = direction != CallDirection::kMissed;
    const int64_t duration = answered ? 5000 + random.Below(600000) : 0;
    insert.Bind(1, random.Below(2))
        .Bind(2, CallDirectionName(direction))
        .Bind(3, start)
        .Bind(4, duration)
        .Bind(5, person.number)
        .Bind(6, direction == CallDirection::kOutbound ? std::string() : person.name)
        .Bind(8, duration / 20 * 34);
    if (answered) {
      insert.Bind(7, "recordings/" + std::to_string(i) + ".trv");
    } else {
      insert.BindNull(7);
    }
    insert.Run();
    insert.Reset();
    if (direction != CallDirection::kOutbound) continue;
    const int64_t id = db.LastInsertedId();
    for (size_t k = 0; k < person.number.size(); ++k) {
      key.Bind(1, id)
          .Bind(2, static_cast<int64_t>(k) * 250)
          .Bind(3, std::string_view(&person.number[k], 1));
      key.Run();
      key.Reset();
    }
  }
  db.Execute("COMMIT");
}

// The filled log, made at the first benchmark and removed at exit.
class FilledLog {
 public:
  FilledLog() {
    char folder[] = "/tmp/trvbenchXXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    const std::string path = folder_ + "/calls.sqlite";
    std::string error;
    if (!CallLog::Open(path, error)) return;  // makes the tables
    FillCalls(path);
    log_ = CallLog::Open(path, error);
  }
  ~FilledLog() {
    log_.reset();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  CallLog* log() { return log_.get(); }

 private:
  std::string folder_;
  std::unique_ptr<CallLog> log_;
};

CallLog* Log() {
  static FilledLog filled;
  return filled.log();
}

void RunFirstPage(benchmark::State& state, const CallFilter& filter) {
  CallLog* log = Log();
  if (log == nullptr) {
    state.SkipWithError("the call log could not be made");
    return;
  }
  int64_t total = 0;
  for (auto _ : state) {
    CallPage page = log->List(filter);
    total = page.total;
    benchmark::DoNotOptimize(page);
  }
  state.counters["total"] = static_cast<double>(total);
}

CallFilter Filter(void (*set)(CallFilter&)) {
  CallFilter filter;
  set(filter);
  return filter;
}

void BM_FirstPage(benchmark::State& state) { RunFirstPage(state, CallFilter{}); }
void BM_FirstPageByLine(benchmark::State& state) {
  RunFirstPage(state, Filter([](CallFilter& f) { f.line = 1; }));
}
void BM_FirstPageByDirection(benchmark::State& state) {
  RunFirstPage(state, Filter([](CallFilter& f) { f.direction = CallDirection::kMissed; }));
}
void BM_FirstPageByLineAndDirection(benchmark::State& state) {
  RunFirstPage(state, Filter([](CallFilter& f) {
                 f.line = 0;
                 f.direction = CallDirection::kInbound;
               }));
}
// A month in the middle of the two years.
void BM_FirstPageByDateRange(benchmark::State& state) {
  RunFirstPage(state, Filter([](CallFilter& f) {
                 f.from_ms = kFirstStartMs + 300 * kDayMs;
                 f.to_ms = kFirstStartMs + 330 * kDayMs;
               }));
}
// Parts of a number and of a name as they would be typed into the filter.
void BM_NumberSearch(benchmark::State& state) {
  RunFirstPage(state, Filter([](CallFilter& f) { f.text = "4711"; }));
}
void BM_NumberSearchThreeDigits(benchmark::State& state) {
  RunFirstPage(state, Filter([](CallFilter& f) { f.text = "471"; }));
}
void BM_NumberSearchTwoDigits(benchmark::State& state) {
  RunFirstPage(state, Filter([](CallFilter& f) { f.text = "47"; }));
}
void BM_NameSearch(benchmark::State& state) {
  RunFirstPage(state, Filter([](CallFilter& f) { f.text = "schm"; }));
}
void BM_NumberSearchOnLineInbound(benchmark::State& state) {
  RunFirstPage(state, Filter([](CallFilter& f) {
                 f.line = 1;
                 f.direction = CallDirection::kInbound;
                 f.text = "4711";
               }));
}

BENCHMARK(BM_FirstPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPageByLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPageByDirection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPageByLineAndDirection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPageByDateRange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumberSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumberSearchThreeDigits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumberSearchTwoDigits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NameSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumberSearchOnLineInbound)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace trv
