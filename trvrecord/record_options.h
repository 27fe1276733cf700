// trvrecord's command line.
//
//   trvrecord [--config FILE] [--listen ADDRESS] [--port N] [--database FILE]
//             [--recordings FOLDER]
//   trvrecord passwd [--config FILE]
//   trvrecord --help | --version
//
// Options given on the command line win over the settings file; the file is
// the default one unless --config names another (which must then exist).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "recorder/settings.h"

namespace trv {

enum class RecordCommand { kRun, kPasswd, kHelp, kVersion };

struct RecordOptions {
  RecordCommand command = RecordCommand::kRun;
  std::string config_path;  // empty: the default settings file
  std::optional<std::string> listen_address;
  std::optional<uint16_t> port;
  std::optional<std::string> database;
  std::optional<std::string> recordings;
};

// Parses argv[1..argc). False with the reason in `error` for an unknown
// option, a missing or bad value, or an option the command does not take.
bool ParseRecordOptions(int argc, const char* const* argv, RecordOptions& options, std::string& error);

// The usage text that --help prints.
const char* RecordUsage();

// The settings the recorder runs with: the defaults, then the settings file,
// then the command line's options. False with the reason in `error` when the
// file cannot be read or holds a bad line. `settings_path` gets the file used.
bool ResolveRecorderSettings(const RecordOptions& options, const SettingsEnvironment& env,
                             RecorderSettings& settings, std::string& settings_path,
                             std::string& error);

}  // namespace trv
