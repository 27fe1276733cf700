// The real trv2test binary, run as a script would run it: keys on a pipe.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace trv {

namespace {

// Filled by RunConsole: status stays -1 when the scratch folder or the pipe could not be made, or
// when the shell did not exit normally; otherwise it is the pipeline's exit code.
struct RunResult {
  std::string output;
  int status = -1;
};

// Runs trv2test in a scratch folder with `keys` on its standard input.
RunResult RunConsole(const std::string& environment, const std::string& keys) {
  char folder[] = "/tmp/trvrunXXXXXX";
  RunResult result;
  if (mkdtemp(folder) == nullptr) return result;
  // The keys become printf's quoted format, so they must hold no single quote and any % or
  // backslash in them is interpreted; env -u drops an inherited TRV_BOX so an empty environment
  // means no box, and timeout bounds a console that never ends.
  std::string command = "cd " + std::string(folder) + " && printf '" + keys + "' | env -u TRV_BOX " + environment +
                        " timeout 30 " TRV_BINARY_DIR "/trv2test";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::string cleanup = "rm -rf " + std::string(folder);
  if (std::system(cleanup.c_str()) != 0) ADD_FAILURE() << "cannot remove " << folder;
  return result;
}

TEST(ConsoleProcess, WithoutTheBoxReportsTheFailedStartAndExitsZero) {
  // No keys, so the console meets end of input at once.
  RunResult run = RunConsole("", "");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("\nNot Find USB8100 PHONE RECORDER  \n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\nBeginCard ERROR:\n can't find TRV8100 BOX\n"), std::string::npos) << run.output;
}

TEST(ConsoleProcess, OnTheVirtualBoxShowsTheMenuAndEndsWhenInputEnds) {
  // Key b switches the tested channel to 1, then end of input ends the console.
  RunResult run = RunConsole("TRV_BOX=sim", "b");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("\nBeginCard OK!!!\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("UsbSoundDeviceNum =1\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Change TesTed channel 1\n"), std::string::npos) << run.output;
}

}  // namespace

}  // namespace trv
