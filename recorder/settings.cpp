/*
 * Reads the recorder's settings: defaults come from the XDG and home variables, and a settings
 * file, read whole, is then parsed line by line over them. LoadRecorderSettings joins the steps.
 * ReadSettingsText tells a missing file from one that is not a regular file or cannot be read.
 * ParseRecorderSettings applies each key in turn and resolves relative paths against the file's
 * folder. Every value must pass a strict check (Number, ByteCount, IsIpAddress) before it is
 * stored, and the first bad line stops the parse with a message naming the file and line.
 */
#include "recorder/settings.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>

#include "recorder/listen_address.h"

namespace trv {

namespace {

// Even the largest allowed value, times kMsPerDay, is about 3.2e12 ms, far inside int64_t.
constexpr int64_t kMaxRetentionDays = 36500;

// An unset variable and one set to nothing both give an empty string, and the callers treat empty
// as absent.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Only a leading slash counts, so "~/data" and "./data" are both relative here.
bool IsAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// Carriage returns are trimmed so a file with CRLF line ends parses. Newlines need no trimming
// because lines are split at '\n' first.
std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A whole decimal number from `min` to `max`, nothing else around it.
std::optional<int64_t> Number(std::string_view text, int64_t min, int64_t max) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, result] = std::from_chars(text.data(), end, value);
  // stop != end rejects trailing text such as "90d" or "80 # comment". A value beyond int64_t
  // gives result_out_of_range, and an empty view is rejected before anything else is read.
  if (text.empty() || text[0] == '+' || result != std::errc() || stop != end) return std::nullopt;
  // "-1" parses but fails here, since every caller passes a min of 0.
  if (value < min || value > max) return std::nullopt;
  return value;
}

// A byte count, with an optional K, M, G or T for binary thousands.
std::optional<int64_t> ByteCount(std::string_view text) {
  int shift = 0;
  if (!text.empty()) {
    const char* units = "KMGT";
    // The *unit != 0 test is needed because strchr also finds the string's terminator when the
    // last character is '\0'. Only upper-case units count, so "20g" falls through to Number and
    // fails.
    if (const char* unit = std::strchr(units, text.back()); unit != nullptr && *unit != 0) {
      // For "20G": 'G' is at index 2, so shift = 10 * 3 = 30 and the text left is "20".
      shift = 10 * static_cast<int>(unit - units + 1);
      text.remove_suffix(1);
    }
  }
  const std::optional<int64_t> count =
      Number(text, 0, std::numeric_limits<int64_t>::max() >> shift);
  if (!count) return std::nullopt;
  // "20G" gives 20 << 30 = 21474836480 bytes.
  return *count << shift;
}

std::string Resolve(std::string_view path, const std::string& relative_to) {
  std::string text(path);
  // An empty relative_to leaves a relative path as it is, so it counts from the current folder.
  if (IsAbsolute(text) || relative_to.empty()) return text;
  return (std::filesystem::path(relative_to) / text).string();
}

}  // namespace

SettingsEnvironment SettingsEnvironment::OfProcess() {
  SettingsEnvironment env{Env("XDG_DATA_HOME"), Env("XDG_CONFIG_HOME"), Env("HOME")};
  if (env.home.empty()) {
    // The password database is asked only when HOME is empty or unset.
    if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr) {
      env.home = user->pw_dir;
    }
  }
  return env;
}

RecorderSettings DefaultRecorderSettings(const SettingsEnvironment& env) {
  std::string folder = "trvrecord";
  // A relative XDG_DATA_HOME is ignored, the same as an unset one.
  if (IsAbsolute(env.xdg_data_home)) {
    folder = env.xdg_data_home + "/trvrecord";
  } else if (!env.home.empty()) {
    folder = env.home + "/.local/share/trvrecord";
  }
  RecorderSettings settings;
  settings.database = folder + "/calls.sqlite";
  settings.recordings = folder + "/recordings";
  return settings;
}

std::string DefaultSettingsPath(const SettingsEnvironment& env) {
  std::string folder = ".";
  if (IsAbsolute(env.xdg_config_home)) {
    folder = env.xdg_config_home;
  } else if (!env.home.empty()) {
    folder = env.home + "/.config";
  }
  return folder + "/trvrecord/trvrecord.conf";
}

bool ParseRecorderSettings(std::string_view text, const std::string& source,
                           const std::string& relative_to, RecorderSettings& settings,
                           std::string& error) {
  std::map<std::string, int, std::less<>> seen;  // key -> line it was set on
  int line_number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    // A last line without '\n' is still read. The loop ends once nothing is left after the final
    // newline.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Blank and comment lines are counted too, so the numbers match what an editor shows.
    ++line_number;
    // '#' starts a comment only at the start of the trimmed line. A trailing "# note" stays part
    // of the value and makes most checks fail.
    if (line.empty() || line[0] == '#') continue;

    const auto fail = [&](const std::string& what) {
      error = source + ":" + std::to_string(line_number) + ": " + what;
      return false;
    };
    // The split is at the first '=', so a value such as a password hash may itself contain '='.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return fail("expected \"key = value\"");
    const std::string key(Trim(line.substr(0, equals)));
    const std::string_view value = Trim(line.substr(equals + 1));
    if (const auto it = seen.find(key); it != seen.end()) {
      return fail(key + " is set twice (first on line " + std::to_string(it->second) + ")");
    }
    seen.emplace(key, line_number);

    if (key == "listen_address") {
      const std::string address(value);
      if (!IsIpAddress(address)) {
        return fail("listen_address must be an IPv4 or IPv6 address, not \"" + address + "\"");
      }
      settings.listen_address = address;
    } else if (key == "port") {
      const std::optional<int64_t> port = Number(value, 0, 65535);
      if (!port) return fail("port must be a number from 0 to 65535");
      settings.port = static_cast<uint16_t>(*port);
    } else if (key == "database" || key == "recordings") {
      // An empty value is refused rather than being resolved to the folder itself.
      if (value.empty()) return fail(key + " must name a path");
      (key == "database" ? settings.database : settings.recordings) = Resolve(value, relative_to);
    } else if (key == "retention_days") {
      const std::optional<int64_t> days = Number(value, 0, kMaxRetentionDays);
      if (!days) {
        return fail("retention_days must be a number from 0 (no limit) to " +
                    std::to_string(kMaxRetentionDays));
      }
      settings.retention_days = *days;
    } else if (key == "retention_bytes") {
      const std::optional<int64_t> bytes = ByteCount(value);
      if (!bytes) {
        return fail("retention_bytes must be a byte count (0 for no limit), with K, M, G or T "
                    "after it for KiB to TiB");
      }
      settings.retention_bytes = *bytes;
    } else if (key == "password_hash") {
      // Stored as written, with no check, so "password_hash =" with nothing after it sets an empty
      // hash.
      settings.password_hash = std::string(value);
    } else {
      return fail("unknown setting \"" + key + "\"");
    }
  }
  return true;
}

bool ReadSettingsText(const std::string& path, bool& found, std::string& text, std::string& error) {
  std::error_code status_error;
  // The error_code form never throws. A path that does not exist gives a status for which exists()
  // is false.
  const auto status = std::filesystem::status(path, status_error);
  found = std::filesystem::exists(status);
  if (!found) return true;
  if (!std::filesystem::is_regular_file(status)) {
    error = path + ": not a regular file";
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  std::ostringstream contents;
  // Reads the whole file through its buffer in one step.
  contents << file.rdbuf();
  if (!file) {
    error = path + ": cannot be read: " + std::strerror(errno);
    return false;
  }
  text = contents.str();
  return true;
}

bool LoadRecorderSettings(const std::string& path, bool must_exist, RecorderSettings& settings,
                          std::string& error) {
  bool found = false;
  std::string text;
  if (!ReadSettingsText(path, found, text, error)) return false;
  if (!found) {
    if (!must_exist) return true;
    error = path + ": no such file";
    return false;
  }
  // A bare name such as "trvrecord.conf" has an empty parent path, so "." is passed to the parser
  // instead.
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return ParseRecorderSettings(text, path, folder.empty() ? "." : folder, settings, error);
}

}  // namespace trv
