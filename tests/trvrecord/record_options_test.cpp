/*
 * Tests the recorder's command-line parsing and how its settings are resolved. Parse adds the
 * program name in front, so each case lists only its own arguments. The first two tests check
 * which command and values a command line gives, and the exact error text for bad ones. The third
 * builds a config file and a SettingsEnvironment, then checks that ResolveRecorderSettings puts
 * the command line over the file and the file over the defaults derived from the environment.
 */
#include "trvrecord/record_options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace trv {

namespace {

// Takes args by value so the program name can go in front without touching the caller's list,
// matching a real argv.
bool Parse(std::vector<const char*> args, RecordOptions& options, std::string& error) {
  args.insert(args.begin(), "trvrecord");
  return ParseRecordOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(RecordOptions, CommandLinesThatParse) {
  RecordOptions options;
  std::string error;
  // Accepts both "--name value" and "--name=value", and port 0 is a valid value.
  ASSERT_TRUE(Parse({"--listen", "::1", "--port=0", "--database", "d.sqlite", "--recordings=r",
                     "--config", "c.conf"},
                    options, error))
      << error;
  EXPECT_EQ(options.command, RecordCommand::kRun);
  EXPECT_EQ(options.listen_address, "::1");
  EXPECT_EQ(options.port, 0);
  EXPECT_EQ(options.database, "d.sqlite");
  EXPECT_EQ(options.recordings, "r");
  EXPECT_EQ(options.config_path, "c.conf");

  struct CommandCase {
    std::vector<const char*> args;
    RecordCommand command;
  };
  const CommandCase commands[] = {
      {{}, RecordCommand::kRun},
      {{"passwd"}, RecordCommand::kPasswd},
      {{"passwd", "--config", "c.conf"}, RecordCommand::kPasswd},
      {{"--help"}, RecordCommand::kHelp},
      {{"-h"}, RecordCommand::kHelp},
      {{"passwd", "--help"}, RecordCommand::kHelp},
      {{"--version"}, RecordCommand::kVersion},
  };
  for (const CommandCase& c : commands) {
    // Tags failures with the case's last argument, or "(none)" for the empty command line.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
    RecordOptions parsed;
    ASSERT_TRUE(Parse(c.args, parsed, error)) << error;
    EXPECT_EQ(parsed.command, c.command);
  }
}

TEST(RecordOptions, BadCommandLinesSayWhatIsWrong) {
  struct BadCase {
    std::vector<const char*> args;
    const char* error;
  };
  const BadCase cases[] = {
      {{"--port", "65536"}, "--port takes a number from 0 to 65535, not \"65536\""},
      {{"--port", "-1"}, "--port takes a number from 0 to 65535, not \"-1\""},
      {{"--port=80x"}, "--port takes a number from 0 to 65535, not \"80x\""},
      {{"--port"}, "--port needs a value"},
      {{"--port", "x", "--help"}, "--port takes a number from 0 to 65535, not \"x\""},
      {{"--database="}, "--database needs a value"},
      {{"--verbose"}, "unknown option \"--verbose\""},
      {{"record"}, "unexpected argument \"record\""},
      {{"passwd", "--port", "80"}, "passwd takes only --config"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.error);
    RecordOptions options;
    std::string error;
    EXPECT_FALSE(Parse(c.args, options, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(RecordOptions, TheCommandLineWinsOverTheFileAndTheFileOverTheDefaults) {
  ScratchFolder folder;
  std::ofstream("mine.conf") << "port = 9000\nlisten_address = ::1\nretention_days = 30\n";
  const SettingsEnvironment env{"/data", "/config", "/home/ann"};
  RecordOptions options;
  options.config_path = "mine.conf";
  // The port is set in the file (9000) and on the command line (9100), so 9100 shows the command
  // line wins. listen_address and retention_days come only from the file, and database comes from
  // the default under the environment's data folder.
  options.port = 9100;
  RecorderSettings settings;
  std::string path;
  std::string error;
  ASSERT_TRUE(ResolveRecorderSettings(options, env, settings, path, error)) << error;
  EXPECT_EQ(path, "mine.conf");
  EXPECT_EQ(settings.port, 9100);
  EXPECT_EQ(settings.listen_address, "::1");
  EXPECT_EQ(settings.retention_days, 30);
  EXPECT_EQ(settings.database, "/data/trvrecord/calls.sqlite");

  // A named file must exist; the default one need not; a bad --listen is refused.
  options.config_path = "missing.conf";
  EXPECT_FALSE(ResolveRecorderSettings(options, env, settings, path, error));
  EXPECT_EQ(error, "missing.conf: no such file");
  options.config_path.clear();
  // With no --config, the default path under the config folder is reported and accepted even
  // though nothing exists there.
  EXPECT_TRUE(ResolveRecorderSettings(options, {"/nowhere/data", "/nowhere/config", ""}, settings, path, error));
  EXPECT_EQ(path, "/nowhere/config/trvrecord/trvrecord.conf");
  // A host name is refused because --listen takes only a literal address.
  options.listen_address = "localhost";
  EXPECT_FALSE(ResolveRecorderSettings(options, env, settings, path, error));
  EXPECT_EQ(error, "--listen takes an IPv4 or IPv6 address, not \"localhost\"");
}

}  // namespace

}  // namespace trv
