/*
 * Checks that the process service starts a program only when it lies beside the test executable,
 * and that its version word keeps the top bit clear. Each probe is a shell script that touches a
 * marker file, so a test learns whether a start happened by looking for that file, not by trusting
 * the return value alone.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace trv {

namespace {

std::string OwnFolder() {
  char path[PATH_MAX];
  // One byte is held back because readlink does not add a terminator; on failure the folder is
  // empty and the probe path becomes "/name".
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  path[n] = '\0';
  std::string full(path);
  // Cutting at the last slash drops the executable's name, so "/build/tests/t" gives
  // "/build/tests".
  return full.substr(0, full.rfind('/'));
}

bool WaitForFile(const std::string& path) {
  // The started program runs on its own, so this polls 500 times at 10 ms, about five seconds,
  // before giving up.
  for (int i = 0; i < 500; ++i) {
    if (access(path.c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Writes an executable script that leaves a marker file when it runs.
void WriteProbe(const std::string& path, const std::string& marker) {
  std::ofstream script(path);
  script << "#!/bin/sh\ntouch '" << marker << "'\necho noise\n";
  script.close();
  chmod(path.c_str(), 0755);
}

TEST(StartHidden, RunsTheProgramBesideOurExecutable) {
  // The process id keeps probes of test processes run side by side apart.
  std::string name = "trv_probe_" + std::to_string(getpid());
  std::string probe = OwnFolder() + "/" + name;
  std::string marker = std::string(::testing::TempDir()) + name + ".ran";
  WriteProbe(probe, marker);
  EXPECT_TRUE(Processes().StartHidden(name.c_str()));
  EXPECT_TRUE(WaitForFile(marker));
  std::remove(probe.c_str());
  std::remove(marker.c_str());
}

TEST(StartHidden, NeverRunsAProgramFromTheCurrentDirectoryOrAPath) {
  char folder[] = "/tmp/trvprocXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  char old_cwd[PATH_MAX];
  ASSERT_EQ(getcwd(old_cwd, sizeof old_cwd), old_cwd);
  ASSERT_EQ(chdir(folder), 0);
  std::string name = "trv_cwd_probe_" + std::to_string(getpid());
  std::string marker = std::string(folder) + "/ran";
  WriteProbe(std::string(folder) + "/" + name, marker);

  EXPECT_FALSE(Processes().StartHidden(name.c_str()));
  EXPECT_FALSE(Processes().StartHidden(("./" + name).c_str()));
  EXPECT_FALSE(Processes().StartHidden((std::string(folder) + "/" + name).c_str()));
  EXPECT_FALSE(Processes().StartHidden(""));
  // The pause gives a wrongly started probe time to leave its marker before its absence is
  // checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(access(marker.c_str(), F_OK), 0);

  ASSERT_EQ(chdir(old_cwd), 0);
  std::remove((std::string(folder) + "/" + name).c_str());
  rmdir(folder);
}

TEST(VersionWord, NeverMarksAnOldSystem) { EXPECT_EQ(Processes().VersionWord() & 0x80000000u, 0u); }

}  // namespace

}  // namespace trv
