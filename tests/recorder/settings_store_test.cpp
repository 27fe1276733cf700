/*
 * These tests check StoreSetting, which writes one key into a settings file while leaving every
 * other line as it was, and then check the address helpers. Each store case seeds a file or leaves
 * none, stores password_hash, and compares the exact bytes on disk. It then reads the file back
 * through LoadRecorderSettings, so the writer and the parser must agree on the stored text. The
 * remaining tests cover the permissions of new and existing files, a folder where the file should
 * be, and a table for IsIpAddress, IsLoopbackAddress and PageAddress.
 */
#include "recorder/settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "recorder/listen_address.h"
#include "recorder/settings.h"
#include "tests/support/scratch_folder.h"

namespace trv {

namespace {

// Binary mode keeps every line end exactly as StoreSetting wrote it, so the comparisons below are
// byte for byte.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the next call reads it.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(SettingsStore, OneKeyChangesAndEveryOtherLineStays) {
  struct StoreCase {
    const char* name;
    std::string before;  // "<none>": no file yet
    std::string value;
    std::string after;
  };
  // The value contains '=', ',' and '$', so each case also shows that such characters survive the
  // write and the read back unchanged.
  const std::string hash = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA";
  // The cases cover these rules: the line is appended at the end; an existing line is replaced
  // where it stands; a comment that merely names the key is left alone; an empty value deletes the
  // line, even when it is indented and has no spaces around '='; and a missing final line end is
  // added before the appended line.
  const StoreCase cases[] = {
      {"new file", "<none>", hash, "password_hash = " + hash + "\n"},
      {"appended", "# mine\nport = 9000\n", hash, "# mine\nport = 9000\npassword_hash = " + hash + "\n"},
      {"replaced in place", "port = 9000\npassword_hash = old\n# end\n", hash,
       "port = 9000\npassword_hash = " + hash + "\n# end\n"},
      {"a comment naming the key stays", "# password_hash = old\n", hash,
       "# password_hash = old\npassword_hash = " + hash + "\n"},
      {"removed", "port = 9000\n  password_hash=old\n", "", "port = 9000\n"},
      {"last line without a line end", "port = 9000", hash, "port = 9000\npassword_hash = " + hash + "\n"},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const std::string path = "conf/trvrecord.conf";
    if (c.before != "<none>") {
      ASSERT_EQ(mkdir("conf", 0700), 0);
      WriteFile(path, c.before);
    }
    std::string error;
    ASSERT_TRUE(StoreSetting(path, "password_hash", c.value, error)) << error;
    EXPECT_EQ(ReadFile(path), c.after);
    // What was stored reads back through the settings parser.
    RecorderSettings settings;
    // Passing true makes a missing file an error; in the removed case, the value read back must be
    // empty.
    ASSERT_TRUE(LoadRecorderSettings(path, true, settings, error)) << error;
    EXPECT_EQ(settings.password_hash, c.value);
  }
}

// A new file must come out as 0600, and a file rewritten in place must keep its 0640 rather than
// being reset.
TEST(SettingsStore, ANewFileIsPrivateAndAnOldOneKeepsItsPermissions) {
  ScratchFolder folder;
  std::string error;
  ASSERT_TRUE(StoreSetting("fresh.conf", "password_hash", "x", error)) << error;
  struct stat status = {};
  ASSERT_EQ(stat("fresh.conf", &status), 0);
  // The 0777 mask drops the file type bits so that only the permission bits are compared.
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  WriteFile("shared.conf", "port = 9000\n");
  ASSERT_EQ(chmod("shared.conf", 0640), 0);
  ASSERT_TRUE(StoreSetting("shared.conf", "password_hash", "x", error)) << error;
  ASSERT_EQ(stat("shared.conf", &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

// Only part of the message is checked, so any path prefix in front of it may change.
TEST(SettingsStore, AFolderInPlaceOfTheFileIsRefusedAndLeftAlone) {
  ScratchFolder folder;
  ASSERT_EQ(mkdir("trvrecord.conf", 0700), 0);
  std::string error;
  EXPECT_FALSE(StoreSetting("trvrecord.conf", "password_hash", "x", error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

TEST(ListenAddress, LoopbackAndPageAddress) {
  struct AddressCase {
    const char* address;
    bool ip;
    bool loopback;
    const char* page;  // at port 8100
  };
  const AddressCase cases[] = {
      {"127.0.0.1", true, true, "http://127.0.0.1:8100/"},
      {"127.1.2.3", true, true, "http://127.1.2.3:8100/"},
      {"::1", true, true, "http://[::1]:8100/"},
      {"::ffff:127.0.0.1", true, true, "http://[::ffff:127.0.0.1]:8100/"},
      {"0.0.0.0", true, false, "http://0.0.0.0:8100/"},
      {"::", true, false, "http://[::]:8100/"},
      {"192.168.1.20", true, false, "http://192.168.1.20:8100/"},
      {"128.0.0.1", true, false, "http://128.0.0.1:8100/"},
      {"localhost", false, false, nullptr},
      {"127.0.0.1:80", false, false, nullptr},
      {"", false, false, nullptr},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(IsIpAddress(c.address), c.ip);
    EXPECT_EQ(IsLoopbackAddress(c.address), c.loopback);
    // Rows without a page only check the two predicates, and PageAddress is called here only on
    // addresses it accepts.
    if (c.page) {
      EXPECT_EQ(PageAddress(c.address, 8100), c.page);
    }
  }
}

}  // namespace

}  // namespace trv
