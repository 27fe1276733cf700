// The recorder's settings: one small text file of "key = value" lines.
//
//   # lines starting with # are comments; blank lines are ignored
//   listen_address = 127.0.0.1
//   port = 8100
//   database = /var/lib/trvrecord/calls.sqlite
//   recordings = /var/lib/trvrecord/recordings
//   retention_days = 90
//   retention_bytes = 20G
//   password_hash = ...
//
// Every key is optional and may appear once; a missing file gives the
// defaults, which work as they are: the page on the loopback address only,
// the data under the user's data folder. A bad line is an error that names
// the file and the line, never a silent default.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trv {

struct RecorderSettings {
  std::string listen_address = "127.0.0.1";  // an IPv4 or IPv6 address
  uint16_t port = 8100;                        // 0: any free port
  std::string database;                        // the call log's file
  std::string recordings;                      // the folder of the recordings
  int64_t retention_days = 0;                  // 0: no limit by age
  int64_t retention_bytes = 0;                 // 0: no limit by size
  std::string password_hash;                   // empty: no password set
};

// The parts of the environment the defaults depend on.
struct SettingsEnvironment {
  std::string xdg_data_home;
  std::string xdg_config_home;
  std::string home;
  // Reads XDG_DATA_HOME, XDG_CONFIG_HOME and HOME (the password database's
  // home folder when HOME is unset).
  static SettingsEnvironment OfProcess();
};

// The defaults: the data folder is $XDG_DATA_HOME/trvrecord, or
// $HOME/.local/share/trvrecord when XDG_DATA_HOME is unset or not an absolute
// path (as the XDG base directory rules say); with no home either, the folder
// "trvrecord" under the current one. The database is calls.sqlite in it, the
// recordings the folder recordings in it.
RecorderSettings DefaultRecorderSettings(const SettingsEnvironment& env);
// Where the settings file is looked for: trvrecord/trvrecord.conf under
// $XDG_CONFIG_HOME, or under $HOME/.config.
std::string DefaultSettingsPath(const SettingsEnvironment& env);

// Reads settings from `text` over those in `settings`. Relative paths count
// from `relative_to` (a folder; empty: the current folder). On a bad line
// returns false with "<source>:<line>: <what is wrong>" in `error`; `settings`
// may then hold some of the file's values.
bool ParseRecorderSettings(std::string_view text, const std::string& source,
                           const std::string& relative_to, RecorderSettings& settings,
                           std::string& error);

// Reads the whole settings file at `path` into `text`. A missing file gives
// true with `found` false; a path that is not a regular file, or a file that
// cannot be read, gives false with "<path>: <reason>" in `error`.
bool ReadSettingsText(const std::string& path, bool& found, std::string& text, std::string& error);

// Reads the settings file at `path` over `settings`; relative paths in it
// count from the file's folder. A missing file changes nothing and is an
// error only when `must_exist` (a file named by the user).
bool LoadRecorderSettings(const std::string& path, bool must_exist, RecorderSettings& settings,
                          std::string& error);

}  // namespace trv
