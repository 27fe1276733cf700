// The file layer: inputs are regular files opened without waiting, outputs
// replace regular files (keeping their mode) and write devices and FIFOs in
// place, and aliases are told by device and inode.
#include "platform/file_open.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/wav_file.h"
#include "tests/platform/wave_test_support.h"

namespace trv {

namespace {

std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A folder with one file of each kind an outside name can lead to.
class FileKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.Made());
    std::ofstream(Path("plain")) << "plain";
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink(Path("plain").c_str(), Path("link").c_str()), 0);
  }
  std::string Path(const std::string& name) const { return scratch_.File(name); }

  ScratchDir scratch_;
};

TEST_F(FileKinds, InputsAreRegularFilesOnlyAndNeverWait) {
  struct Case {
    std::string name;
    FileLinks links;
    const char* problem;  // nullptr: opens
  };
  const Case cases[] = {
      {Path("plain"), FileLinks::kRefuse, nullptr},
      {Path("link"), FileLinks::kFollow, nullptr},
      {Path("link"), FileLinks::kRefuse, "cannot open: a symbolic link, which is not followed"},
      {Path("folder"), FileLinks::kFollow, "cannot open: not a regular file but a folder"},
      {Path("fifo"), FileLinks::kFollow, "cannot open: not a regular file but a FIFO"},
      {"/dev/zero", FileLinks::kFollow, "cannot open: not a regular file but a device"},
      {Path("missing"), FileLinks::kFollow, "cannot open: No such file or directory"},
  };
  for (const Case& c : cases) {
    std::string error;
    const int fd = OpenRegularInput(c.name, c.links, &error);
    if (c.problem == nullptr) {
      ASSERT_GE(fd, 0) << c.name << ": " << error;
      // Reads block again, as a regular file's always do.
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << c.name;
      char text[6] = {};
      EXPECT_EQ(read(fd, text, 5), 5);
      EXPECT_STREQ(text, "plain");
      close(fd);
    } else {
      EXPECT_EQ(fd, -1) << c.name;
      EXPECT_EQ(error, c.problem) << c.name;
    }
  }
}

TEST_F(FileKinds, InPlaceOutputsCreateRegularFilesAndNeverTruncate) {
  struct Case {
    std::string name;
    FileLinks links;
    const char* problem;
  };
  const Case cases[] = {
      {Path("plain"), FileLinks::kRefuse, nullptr},
      {Path("new"), FileLinks::kRefuse, nullptr},
      {Path("link"), FileLinks::kRefuse, "cannot create: a symbolic link, which is not followed"},
      {Path("folder"), FileLinks::kRefuse, "cannot create: Is a directory"},
      {Path("fifo"), FileLinks::kRefuse, "cannot create: not a regular file but a FIFO"},
      {"/dev/null", FileLinks::kFollow, "cannot create: not a regular file but a device"},
  };
  for (const Case& c : cases) {
    std::string error;
    const int fd = OpenRegularOutputInPlace(c.name, c.links, &error);
    if (c.problem == nullptr) {
      EXPECT_GE(fd, 0) << c.name << ": " << error;
      close(fd);
    } else {
      EXPECT_EQ(fd, -1) << c.name;
      EXPECT_EQ(error, c.problem) << c.name;
    }
  }
  EXPECT_EQ(Contents(Path("plain")), "plain");
  struct stat info;
  ASSERT_EQ(lstat(Path("link").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST_F(FileKinds, OutputsReplaceRegularFilesAndWriteDevicesAndFifosInPlace) {
  // A reader keeps the FIFO open, so that writing to it does not wait.
  const int fifo_reader = open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fifo_reader, 0);
  ASSERT_EQ(chmod(Path("plain").c_str(), 0600), 0);
  const std::string long_name(250, 'n');

  struct Case {
    std::string name;
    mode_t type;  // what the name is after the commit
    mode_t permissions;  // 0: not checked
  };
  const mode_t old_umask = umask(022);
  const Case cases[] = {
      {Path("plain"), S_IFREG, 0600},
      {Path("fresh"), S_IFREG, 0644},
      {Path(long_name), S_IFREG, 0644},
      {Path("link"), S_IFLNK, 0},  // the file it leads to is replaced
      {Path("fifo"), S_IFIFO, 0},
      {"/dev/null", S_IFCHR, 0},
  };
  for (const Case& c : cases) {
    SafeOutputFile file;
    std::string error;
    ASSERT_TRUE(file.Create(c.name, &error)) << c.name << ": " << error;
    ASSERT_TRUE(file.Write("new", 3, &error)) << c.name << ": " << error;
    ASSERT_TRUE(file.Commit(&error)) << c.name << ": " << error;
    struct stat info;
    ASSERT_EQ(lstat(c.name.c_str(), &info), 0) << c.name;
    EXPECT_EQ(info.st_mode & S_IFMT, c.type) << c.name;
    if (c.permissions != 0) {
      EXPECT_EQ(info.st_mode & 07777, c.permissions) << c.name;
      EXPECT_EQ(Contents(c.name), "new") << c.name;
    }
  }
  umask(old_umask);
  EXPECT_EQ(Contents(Path("plain")), "new");
  char got[8] = {};
  EXPECT_EQ(read(fifo_reader, got, sizeof got), 3);
  EXPECT_STREQ(got, "new");
  close(fifo_reader);
  // Nothing but the named files: no temporary left behind.
  const auto entries = std::filesystem::directory_iterator(scratch_.File(""));
  EXPECT_EQ(std::distance(begin(entries), end(entries)), 6);  // the four made, fresh, long
}

TEST_F(FileKinds, AliasesAreFoundByDeviceAndInode) {
  ASSERT_EQ(link(Path("plain").c_str(), Path("hard").c_str()), 0);
  const std::string folder = scratch_.File("");
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  const Case cases[] = {
      {Path("plain"), folder + "./plain", true},
      {Path("plain"), Path("link"), true},
      {Path("plain"), Path("hard"), true},
      {Path("plain"), Path("folder/../plain"), true},
      {Path("absent"), folder + "./absent", true},   // not there yet: the folder and the name
      {Path("absent"), Path("folder/../absent"), true},
      {Path("absent"), Path("other"), false},
      {Path("absent"), Path("folder/absent"), false},
      {Path("plain"), Path("fifo"), false},
      {"-", "-", false},
      {Path("none/x"), Path("none/x"), false},  // the folder cannot be reached
  };
  for (const Case& c : cases) EXPECT_EQ(SameFile(c.a, c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace

}  // namespace trv
