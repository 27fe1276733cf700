// The file shared between the console and the capture thread: reading to the
// end closes it once, and a write that falls short leaves nothing of itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file_slot.h"
#include "tests/platform/wave_test_support.h"

namespace {

long FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  return file ? static_cast<long>(file.tellg()) : -1;
}

TEST(FileSlotTest, ReadsFromTheOffsetAndClosesAtTheShortRead) {
  ScratchDir scratch;
  ASSERT_TRUE(scratch.Made());
  const std::string path = scratch.File("play.gsm");
  std::ofstream(path, std::ios::binary) << "0123456789";
  FileSlot slot;
  ASSERT_TRUE(slot.OpenForReading(path.c_str(), 2));
  char buffer[4] = {};
  EXPECT_EQ(slot.ReadOrClose(buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "2345");
  EXPECT_EQ(slot.ReadOrClose(buffer, 4), 4u);
  EXPECT_TRUE(slot.IsOpen());
  EXPECT_EQ(slot.ReadOrClose(buffer, 4), 0u);  // the end closes the file
  EXPECT_FALSE(slot.IsOpen());
  EXPECT_EQ(slot.ReadOrClose(buffer, 4), 0u);
  EXPECT_FALSE(slot.Write("x", 1));
  EXPECT_FALSE(slot.OpenForReading(scratch.File("missing.gsm").c_str(), 0));
}

// A file size limit stands in for a full disk: the write that crosses it
// gets some of its bytes written, then fails.
TEST(FileSlotTest, AShortWriteLeavesTheFileAWholeNumberOfRecords) {
  ScratchDir scratch;
  ASSERT_TRUE(scratch.Made());
  const std::string path = scratch.File("line.gsm");
  FileSlot slot;
  ASSERT_TRUE(slot.CreateForWriting(path.c_str()));
  const std::vector<uint8_t> record(34, 0x5A);

  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old_limit;
  limit.rlim_cur = 50;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const bool first = slot.Write(record.data(), 34);
  const bool second = slot.Write(record.data(), 34);  // 16 bytes fit, then the limit
  const long after_failure = FileBytes(path);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);

  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
  EXPECT_EQ(after_failure, 34);
  // With room again, the next record lands whole after the first.
  EXPECT_TRUE(slot.Write(record.data(), 34));
  slot.Close();
  EXPECT_EQ(FileBytes(path), 68);
}

}  // namespace
