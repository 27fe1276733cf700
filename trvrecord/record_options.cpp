/*
 * Turns trvrecord's arguments into RecordOptions and then lays them over the settings.
 * ParseRecordOptions checks only syntax and the port's range, and leaves each option that was not
 * given unset. ResolveRecorderSettings starts from the defaults, loads the settings file, checks
 * the listen address, and then overwrites only the fields the command line set. The passwd command
 * must be the first argument and accepts only --config.
 */
#include "trvrecord/record_options.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "recorder/listen_address.h"

namespace trv {

namespace {

// The whole text must be a number in range. from_chars refuses a sign or empty text, the end check
// refuses trailing characters as in "80x", and the 65535 limit makes "70000" fail instead of
// wrapping.
bool ParsePort(std::string_view text, uint16_t& port) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

const char* RecordUsage() {
  return "usage: trvrecord [OPTIONS]\n"
         "       trvrecord passwd [--config FILE]\n"
         "Records every call on the box's two lines into a call log, and serves the log\n"
         "as a web page; prints the page's address once it listens.\n"
         "\n"
         "  --config FILE        settings file (default: $XDG_CONFIG_HOME/trvrecord/trvrecord.conf)\n"
         "  --listen ADDRESS     address to listen on (default 127.0.0.1); any other than\n"
         "                       the loopback needs a password (trvrecord passwd)\n"
         "  --port N             port to listen on (default 8100; 0: any free port)\n"
         "  --database FILE      the call log (default: $XDG_DATA_HOME/trvrecord/calls.sqlite)\n"
         "  --recordings FOLDER  the recordings (default: $XDG_DATA_HOME/trvrecord/recordings)\n"
         "  --help               this text\n"
         "  --version            the version\n"
         "\n"
         "  passwd               asks for a new password for the page and stores its salted\n"
         "                       hash in the settings file (read from standard input; an\n"
         "                       empty password removes it)\n"
         "\n"
         "Environment: TRV_BOX=sim runs the virtual box (TRV_SIM_SCENARIO: its scenario).\n"
         "Stops on SIGINT or SIGTERM, ending the calls in progress.\n";
}

bool ParseRecordOptions(int argc, const char* const* argv, RecordOptions& options, std::string& error) {
  // Index 0 is the program's name. passwd is recognised only as the first argument, so "trvrecord
  // --port 1 passwd" fails with passwd as an unexpected argument.
  int i = 1;
  if (i < argc && std::strcmp(argv[i], "passwd") == 0) {
    options.command = RecordCommand::kPasswd;
    ++i;
  }
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Help and version return at once and ignore everything after them. Arguments before them have
    // already been checked, and an error there would have returned first.
    if (arg == "--help" || arg == "-h") {
      options.command = RecordCommand::kHelp;
      return true;
    }
    if (arg == "--version") {
      options.command = RecordCommand::kVersion;
      return true;
    }
    // Every other option takes a value: "--name VALUE" or "--name=VALUE".
    std::string_view name = arg;
    std::optional<std::string_view> value;
    // Only an argument that begins with "--" is split, and at its first '='. "--port=8100" gives
    // name "--port" and value "8100", while "--config=a=b" keeps "a=b" as the value.
    if (const size_t equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != std::string_view::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    const bool known = name == "--config" || name == "--listen" || name == "--port" ||
                       name == "--database" || name == "--recordings";
    // Anything that does not begin with '-' is reported as an argument rather than an option.
    if (!known) {
      error = arg.rfind("-", 0) == 0 ? "unknown option \"" + std::string(arg) + "\""
                                     : "unexpected argument \"" + std::string(arg) + "\"";
      return false;
    }
    // This is checked before any value is taken, so "passwd --port" fails on the option rather
    // than on its missing value.
    if (options.command == RecordCommand::kPasswd && name != "--config") {
      error = "passwd takes only --config";
      return false;
    }
    if (!value) {
      if (i + 1 >= argc) {
        error = std::string(name) + " needs a value";
        return false;
      }
      // The next argument becomes the value even when it begins with "--", so "--config --port"
      // makes "--port" the settings path.
      value = argv[++i];
    }
    // An empty value, from "--port=" or from an empty next argument, is refused here, which keeps
    // an empty config_path meaning the default file.
    if (value->empty()) {
      error = std::string(name) + " needs a value";
      return false;
    }
    if (name == "--config") {
      options.config_path = std::string(*value);
    } else if (name == "--listen") {
      options.listen_address = std::string(*value);
    } else if (name == "--port") {
      uint16_t port = 0;
      if (!ParsePort(*value, port)) {
        error = "--port takes a number from 0 to 65535, not \"" + std::string(*value) + "\"";
        return false;
      }
      // A repeated option overwrites the earlier value, so the last one wins.
      options.port = port;
    } else if (name == "--database") {
      options.database = std::string(*value);
    } else {
      options.recordings = std::string(*value);
    }
  }
  return true;
}

bool ResolveRecorderSettings(const RecordOptions& options, const SettingsEnvironment& env,
                             RecorderSettings& settings, std::string& settings_path,
                             std::string& error) {
  settings = DefaultRecorderSettings(env);
  const bool named = !options.config_path.empty();
  // `named` is passed on, so the loader can tell a file the user named from the default path.
  settings_path = named ? options.config_path : DefaultSettingsPath(env);
  if (!LoadRecorderSettings(settings_path, named, settings, error)) return false;
  if (options.listen_address) {
    // The address is checked only after the settings file has loaded, so a file error is reported
    // before a bad --listen.
    if (!IsIpAddress(*options.listen_address)) {
      error = "--listen takes an IPv4 or IPv6 address, not \"" + *options.listen_address + "\"";
      return false;
    }
    settings.listen_address = *options.listen_address;
  }
  // A field is replaced only when its optional holds a value, so an explicit --port 0 still
  // overrides the file's port.
  if (options.port) settings.port = *options.port;
  if (options.database) settings.database = *options.database;
  if (options.recordings) settings.recordings = *options.recordings;
  return true;
}

}  // namespace trv
