// trvrecord: records every call on the box's lines into a call log and
// serves the log as a web page.
#include <cstdio>
#include <string>

#include "recorder/settings.h"
#include "trvrecord/password_command.h"
#include "trvrecord/record_options.h"
#include "trvrecord/recorder_service.h"

namespace trv {
namespace {

int RunTrvrecord(int argc, char** argv) {
  RecordOptions options;
  std::string error;
  if (!ParseRecordOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "trvrecord: %s\n%s", error.c_str(), RecordUsage());
    return 2;
  }
  if (options.command == RecordCommand::kHelp) {
    std::fputs(RecordUsage(), stdout);
    return 0;
  }
  if (options.command == RecordCommand::kVersion) {
    std::printf("trvrecord %s\n", TRV_VERSION);
    return 0;
  }
  RecorderSettings settings;
  std::string settings_path;
  if (!ResolveRecorderSettings(options, SettingsEnvironment::OfProcess(), settings, settings_path, error)) {
    std::fprintf(stderr, "trvrecord: %s\n", error.c_str());
    return 2;
  }
  if (options.command == RecordCommand::kPasswd) return RunPasswordCommand(settings_path);
  return RunRecorderService(settings);
}

}  // namespace
}  // namespace trv

int main(int argc, char** argv) { return trv::RunTrvrecord(argc, argv); }
