// The host's HID service on nodes that cannot be opened.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/hid.h"
#include "platform/linux/host_services.h"

namespace trv {

namespace {

// A node that exists but cannot be opened names itself and the reason on
// standard error, once; one that is not there says nothing. (A folder stands
// for the node: it cannot be opened for writing, even by root.)
TEST(HostHid, NodeThatCannotBeOpenedIsNamedOnceWithItsReason) {
  const std::string folder = testing::TempDir() + "hid_host_test_node";
  ::mkdir(folder.c_str(), 0700);
  const std::string missing = testing::TempDir() + "hid_host_test_missing";
  const std::string reported = "cannot open " + folder + " (" + std::strerror(EISDIR) +
                               "); if it is the TRV8100, see \"The real box\" in README.md\n";
  struct Case {
    std::string path;
    std::string stderr_text;
  } cases[] = {
      {folder, reported},
      {folder, ""},  // once per node
      {missing, ""},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(HostHid().Open(c.path), kNoHid) << c.path;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text) << c.path;
  }
  ::rmdir(folder.c_str());
}

}  // namespace

}  // namespace trv
