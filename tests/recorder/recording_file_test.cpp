/*
 * Tests of RecordingPath and TrimRecording. A recording's path is the folder, a slash, the call id
 * and ".gsm". Trimming cuts a file to whole records and to an optional record limit, and returns
 * the kept bytes and duration. For the missing file, symlink, fifo and folder tried here, it
 * returns nothing.
 */
#include "recorder/recording_file.h"

#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/scratch_folder.h"

namespace trv {

namespace {

// Truncates whatever the path held before, so each case starts from exactly its own length.
void WriteBytes(const std::string& path, int64_t bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << std::string(static_cast<size_t>(bytes), '\x5a');
}

int64_t FileBytes(const std::string& path) {
  return static_cast<int64_t>(std::filesystem::file_size(path));
}

TEST(RecordingFile, NamedFromTheCallIdInTheFolder) {
  EXPECT_EQ(RecordingPath("/var/lib/trvrecord/recordings", 17),
            "/var/lib/trvrecord/recordings/17.gsm");
  EXPECT_EQ(RecordingPath("rec", 1), "rec/1.gsm");
}

TEST(RecordingFile, CutToWholeRecordsAndToTheLimit) {
  struct Case {
    const char* what;
    int64_t bytes;
    std::optional<int64_t> max_records;
    int64_t kept_bytes;
  };
  // Kept bytes are whole records, at most max_records of them; a limit of zero or below keeps
  // none. For example, 10 records plus 5 bytes with a limit of 4 keeps 4 * kRecordBytes.
  const Case cases[] = {
      {"empty", 0, std::nullopt, 0},
      {"whole records stay", 3 * kRecordBytes, std::nullopt, 3 * kRecordBytes},
      {"a part record goes", 3 * kRecordBytes + 20, std::nullopt, 3 * kRecordBytes},
      {"less than one record", kRecordBytes - 1, std::nullopt, 0},
      {"cut to the limit", 10 * kRecordBytes + 5, 4, 4 * kRecordBytes},
      {"a limit above the length", 2 * kRecordBytes + 1, 9, 2 * kRecordBytes},
      {"a limit of none", 2 * kRecordBytes, 0, 0},
      {"a negative limit", 2 * kRecordBytes, -3, 0},
  };
  ScratchFolder folder;
  ASSERT_FALSE(folder.path().empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder.path() + "/1.gsm";
    WriteBytes(path, c.bytes);
    const std::optional<RecordingSize> size = TrimRecording(path, c.max_records);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->bytes, c.kept_bytes);
    // The duration follows the kept bytes: whole records times kRecordMs.
    EXPECT_EQ(size->duration_ms, c.kept_bytes / kRecordBytes * kRecordMs);
    EXPECT_EQ(FileBytes(path), c.kept_bytes);
  }
}

TEST(RecordingFile, OnlyARegularFileOfItsOwnIsCut) {
  ScratchFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string target = folder.path() + "/other.dat";
  WriteBytes(target, kRecordBytes + 7);
  const std::string link = folder.path() + "/2.gsm";
  // A link named like a recording; the size check on its target shows that trimming did not go
  // through it.
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const std::string fifo = folder.path() + "/3.gsm";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  EXPECT_FALSE(TrimRecording(folder.path() + "/missing.gsm"));
  EXPECT_FALSE(TrimRecording(link));
  EXPECT_EQ(FileBytes(target), kRecordBytes + 7);
  EXPECT_FALSE(TrimRecording(fifo));
  EXPECT_FALSE(TrimRecording(folder.path()));
}

}  // namespace

}  // namespace trv
