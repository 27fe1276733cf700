#include "recorder/settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/scratch_folder.h"

namespace trv {

namespace {

TEST(RecorderSettings, DefaultsFollowTheDataAndConfigFolders) {
  struct DefaultsCase {
    SettingsEnvironment env;
    std::string data_folder;
    std::string settings_file;
  };
  // The environment fields are data, config and home, in that order. With both XDG folders unset
  // or relative, home supplies .local/share and .config. With all three empty, the data folder is
  // the bare "trvrecord", but the settings path gains a leading "./".
  const DefaultsCase cases[] = {
      {{"/xdg/data", "/xdg/config", "/home/ann"}, "/xdg/data/trvrecord",
       "/xdg/config/trvrecord/trvrecord.conf"},
      {{"", "", "/home/ann"}, "/home/ann/.local/share/trvrecord",
       "/home/ann/.config/trvrecord/trvrecord.conf"},
      // Relative XDG folders are ignored, as the XDG rules ask.
      {{"data", "config", "/home/ann"}, "/home/ann/.local/share/trvrecord",
       "/home/ann/.config/trvrecord/trvrecord.conf"},
      {{"", "", ""}, "trvrecord", "./trvrecord/trvrecord.conf"},
  };
  for (const DefaultsCase& c : cases) {
    SCOPED_TRACE(c.data_folder);
    const RecorderSettings settings = DefaultRecorderSettings(c.env);
    // Both paths hang off the data folder; in the second case the database is
    // "/home/ann/.local/share/trvrecord/calls.sqlite".
    EXPECT_EQ(settings.database, c.data_folder + "/calls.sqlite");
    EXPECT_EQ(settings.recordings, c.data_folder + "/recordings");
    EXPECT_EQ(settings.listen_address, "127.0.0.1");
    EXPECT_EQ(settings.port, 8100);
    // A retention of zero means no limit, as the error texts in the test below spell out.
    EXPECT_EQ(settings.retention_days, 0);
    EXPECT_EQ(settings.retention_bytes, 0);
    EXPECT_EQ(settings.password_hash, "");
    EXPECT_EQ(DefaultSettingsPath(c.env), c.settings_file);
  }
}

TEST(RecorderSettings, EveryKeyIsRead) {
  RecorderSettings settings = DefaultRecorderSettings({"", "", "/home/ann"});
  std::string error;
  // The text mixes the layouts the parser must accept: comment and blank lines, leading spaces and
  // tabs, spaces around '=', a trailing "\r\n" and a last line without a line end. "/etc/trv" is
  // the base for relative paths.
  ASSERT_TRUE(ParseRecorderSettings(
      "# the recorder in the office\n"
      "\n"
      "  listen_address =  ::1 \r\n"
      "port=0\n"
      "database = /var/lib/trv/calls.sqlite\n"
      "recordings = audio\n"
      "\tretention_days = 90\n"
      "retention_bytes = 20G\n"
      "password_hash = $argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA",
      "trvrecord.conf", "/etc/trv", settings, error))
      << error;
  EXPECT_EQ(settings.listen_address, "::1");
  EXPECT_EQ(settings.port, 0);
  EXPECT_EQ(settings.database, "/var/lib/trv/calls.sqlite");
  // "audio" is relative, so it is joined to the base folder, while the absolute database path
  // stays as given.
  EXPECT_EQ(settings.recordings, "/etc/trv/audio");
  EXPECT_EQ(settings.retention_days, 90);
  // G scales by 2^30, so 20G is 21474836480 bytes.
  EXPECT_EQ(settings.retention_bytes, int64_t{20} << 30);
  EXPECT_EQ(settings.password_hash, "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA");
}

TEST(RecorderSettings, ValuesAtTheirLimits) {
  struct ValueCase {
    const char* line;
    int64_t RecorderSettings::*field;
    int64_t expected;
  };
  // K, M and T scale by 2^10, 2^20 and 2^40: 3K is 3072 bytes, and 2M is 2097152 bytes.
  const ValueCase cases[] = {
      {"retention_days = 0", &RecorderSettings::retention_days, 0},
      {"retention_days = 36500", &RecorderSettings::retention_days, 36500},
      {"retention_bytes = 0", &RecorderSettings::retention_bytes, 0},
      {"retention_bytes = 1500", &RecorderSettings::retention_bytes, 1500},
      {"retention_bytes = 3K", &RecorderSettings::retention_bytes, 3072},
      {"retention_bytes = 2M", &RecorderSettings::retention_bytes, 2 << 20},
      {"retention_bytes = 1T", &RecorderSettings::retention_bytes, int64_t{1} << 40},
  };
  for (const ValueCase& c : cases) {
    RecorderSettings settings;
    std::string error;
    // No value here is a path, so an empty base folder is enough.
    ASSERT_TRUE(ParseRecorderSettings(c.line, "f", "", settings, error)) << c.line << ": " << error;
    EXPECT_EQ(settings.*c.field, c.expected) << c.line;
  }
  RecorderSettings settings;
  std::string error;
  // The port limit is checked on its own, outside the table.
  ASSERT_TRUE(ParseRecorderSettings("port = 65535", "f", "", settings, error)) << error;
  EXPECT_EQ(settings.port, 65535);
}

TEST(RecorderSettings, BadLinesAreNamedWithTheirReason) {
  struct ErrorCase {
    const char* text;
    const char* error;
  };
  const ErrorCase cases[] = {
      {"port = 8100\nlisten address 0.0.0.0", "my.conf:2: expected \"key = value\""},
      {"listen_address = localhost",
       "my.conf:1: listen_address must be an IPv4 or IPv6 address, not \"localhost\""},
      {"listen_address = 127.0.0.256",
       "my.conf:1: listen_address must be an IPv4 or IPv6 address, not \"127.0.0.256\""},
      {"port = 65536", "my.conf:1: port must be a number from 0 to 65535"},
      {"port = -1", "my.conf:1: port must be a number from 0 to 65535"},
      {"port = 80x", "my.conf:1: port must be a number from 0 to 65535"},
      {"port = +80", "my.conf:1: port must be a number from 0 to 65535"},
      {"port =", "my.conf:1: port must be a number from 0 to 65535"},
      {"# comment\n\ndatabase = ", "my.conf:3: database must name a path"},
      {"recordings=", "my.conf:1: recordings must name a path"},
      {"retention_days = 36501",
       "my.conf:1: retention_days must be a number from 0 (no limit) to 36500"},
      {"retention_days = 1.5",
       "my.conf:1: retention_days must be a number from 0 (no limit) to 36500"},
      {"retention_bytes = 20GB",
       "my.conf:1: retention_bytes must be a byte count (0 for no limit), with K, M, G or T "
       "after it for KiB to TiB"},
      {"retention_bytes = 9000000000T",
       "my.conf:1: retention_bytes must be a byte count (0 for no limit), with K, M, G or T "
       "after it for KiB to TiB"},
      {"retention_bytes = G",
       "my.conf:1: retention_bytes must be a byte count (0 for no limit), with K, M, G or T "
       "after it for KiB to TiB"},
      {"Port = 80", "my.conf:1: unknown setting \"Port\""},
      {"port = 80\nport = 81", "my.conf:2: port is set twice (first on line 1)"},
  };
  for (const ErrorCase& c : cases) {
    RecorderSettings settings;
    std::string error;
    EXPECT_FALSE(ParseRecorderSettings(c.text, "my.conf", "", settings, error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

// This helper lives in an unnamed namespace, so it does not clash with the one of the same name in
// the store test.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Only the keys in the file change: database resolves against the file's folder, and recordings
// keeps the home-based default.
TEST(RecorderSettings, FileIsReadWithPathsFromItsFolder) {
  ScratchFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string path = folder.path() + "/trvrecord.conf";
  WriteFile(path, "database = data/calls.sqlite\nport = 9000\n");
  RecorderSettings settings = DefaultRecorderSettings({"", "", "/home/ann"});
  std::string error;
  ASSERT_TRUE(LoadRecorderSettings(path, true, settings, error)) << error;
  EXPECT_EQ(settings.database, folder.path() + "/data/calls.sqlite");
  EXPECT_EQ(settings.port, 9000);
  EXPECT_EQ(settings.recordings, "/home/ann/.local/share/trvrecord/recordings");
}

// With false, a missing file succeeds, leaves the settings untouched and leaves error empty; with
// true, the same file fails with "no such file".
TEST(RecorderSettings, MissingFileKeepsTheDefaultsUnlessItWasNamed) {
  ScratchFolder folder;
  const std::string path = folder.path() + "/none.conf";
  const RecorderSettings defaults = DefaultRecorderSettings({"", "", "/home/ann"});
  RecorderSettings settings = defaults;
  std::string error;
  EXPECT_TRUE(LoadRecorderSettings(path, false, settings, error));
  EXPECT_EQ(settings.database, defaults.database);
  EXPECT_EQ(error, "");
  EXPECT_FALSE(LoadRecorderSettings(path, true, settings, error));
  EXPECT_EQ(error, path + ": no such file");
}

// Even when the file is not named, a folder or a bad line is still an error, and the message
// carries the full path and the line number.
TEST(RecorderSettings, FilesThatCannotBeReadAreErrors) {
  ScratchFolder folder;
  RecorderSettings settings;
  std::string error;
  EXPECT_FALSE(LoadRecorderSettings(folder.path(), false, settings, error));
  EXPECT_EQ(error, folder.path() + ": not a regular file");

  const std::string bad = folder.path() + "/bad.conf";
  WriteFile(bad, "retention_days = 1\nport = x\n");
  EXPECT_FALSE(LoadRecorderSettings(bad, false, settings, error));
  EXPECT_EQ(error, bad + ":2: port must be a number from 0 to 65535");
}

}  // namespace

}  // namespace trv
