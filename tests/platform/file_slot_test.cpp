// The file shared between the console and the capture thread: reading to the
// end closes it once, and a write that falls short leaves nothing of itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file_slot.h"
#include "tests/platform/wave_test_support.h"

namespace trv {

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


// Names that lead to anything but a regular file are refused, for reading and
// for writing, without waiting on a FIFO and without touching what a refused
// link points to.
TEST(FileSlotTest, OpensRegularFilesOnly) {
  ScratchDir scratch;
  ASSERT_TRUE(scratch.Made());
  std::ofstream(scratch.File("target")) << "keep";
  ASSERT_EQ(mkdir(scratch.File("folder").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(scratch.File("fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink(scratch.File("target").c_str(), scratch.File("link").c_str()), 0);
  struct Case {
    std::string name;
    FileLinks links;
    bool opens;
  };
  const Case cases[] = {
      {scratch.File("target"), FileLinks::kRefuse, true},
      {scratch.File("link"), FileLinks::kFollow, true},
      {scratch.File("link"), FileLinks::kRefuse, false},
      {scratch.File("folder"), FileLinks::kFollow, false},
      {scratch.File("fifo"), FileLinks::kFollow, false},
      {"/dev/zero", FileLinks::kFollow, false},
  };
  for (const Case& c : cases) {
    FileSlot slot;
    EXPECT_EQ(slot.OpenForReading(c.name.c_str(), 0, c.links), c.opens) << c.name;
    EXPECT_EQ(slot.IsOpen(), c.opens) << c.name;
    slot.Close();
    if (c.name == "/dev/zero") continue;  // not to be written
    // A FIFO with a reader too: writing must not go into it.
    const int reader = open(c.name.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_EQ(slot.CreateForWriting(c.name.c_str(), c.links), c.opens) << c.name;
    if (reader >= 0) close(reader);
    if (c.opens) {
      ASSERT_TRUE(slot.Write("new", 3));
      slot.Close();
      std::ofstream(scratch.File("target")) << "keep";
    }
  }
  EXPECT_EQ(FileBytes(scratch.File("target")), 4);
}

// One file is held by one slot: the play file cannot be recorded over, and two
// record slots cannot share a file, whatever name reaches it. A refusal leaves
// the held file as it was; once it is closed, the file can be taken again.
TEST(FileSlotTest, AFileHeldByOneSlotIsRefusedToAnother) {
  ScratchDir scratch;
  ASSERT_TRUE(scratch.Made());
  const std::string path = scratch.File("line.gsm");
  const std::string alias = scratch.File("alias.gsm");
  std::ofstream(path) << "0123456789";
  ASSERT_EQ(link(path.c_str(), alias.c_str()), 0);
  const std::string dotted = scratch.File("./line.gsm");

  enum class Use { kPlay, kRecord };
  struct Case {
    Use first;
    Use second;
    std::string second_name;
  };
  const Case cases[] = {
      {Use::kPlay, Use::kRecord, path},    {Use::kPlay, Use::kRecord, alias},
      {Use::kRecord, Use::kRecord, dotted}, {Use::kRecord, Use::kPlay, alias},
      {Use::kPlay, Use::kPlay, dotted},
  };
  auto open_as = [](FileSlot& slot, Use use, const std::string& name) {
    return use == Use::kPlay ? slot.OpenForReading(name.c_str(), 0)
                             : slot.CreateForWriting(name.c_str());
  };
  for (const Case& c : cases) {
    std::ofstream(path) << "0123456789";
    FileSlot holder;
    FileSlot other;
    ASSERT_TRUE(open_as(holder, c.first, path));
    if (c.first == Use::kRecord) {
      ASSERT_TRUE(holder.Write("held", 4));
    }
    const long held_bytes = FileBytes(path);
    EXPECT_FALSE(open_as(other, c.second, c.second_name)) << c.second_name;
    EXPECT_FALSE(other.IsOpen());
    EXPECT_EQ(FileBytes(path), held_bytes) << c.second_name;
    EXPECT_TRUE(holder.IsOpen());
    holder.Close();
    EXPECT_TRUE(open_as(other, c.second, c.second_name)) << c.second_name;
  }
}

}  // namespace

}  // namespace trv
