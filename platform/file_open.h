// Opening files whose names come from outside the program: the user, a
// settings or scenario file, or the console's fixed names.
//
// Inputs are regular files only, opened without ever waiting on a FIFO.
// Outputs that are regular files (or do not exist yet) are replaced through a
// temporary beside them; an existing device or FIFO is written in place.
// Whether two names are one file is decided by device and inode.
//
// Every failure returns false (or -1) with a one-line description in `*error`,
// without the file name, which the caller adds.
#pragma once

#include <sys/types.h>

#include <string>

namespace trv {

// Whether the last component of a name may be a symbolic link.
enum class FileLinks {
  kFollow,
  kRefuse,  // a link fails with "a symbolic link, which is not followed"
};

// "-": standard input for an input, standard output for an output.
inline bool IsStandardStream(const std::string& path) { return path == "-"; }

// Opens an existing regular file for reading and returns its descriptor
// (close-on-exec, blocking reads). A folder, FIFO, device or socket is refused
// with its kind named, and a FIFO never makes the open wait for a writer.
int OpenRegularInput(const std::string& path, FileLinks links, std::string* error);

// Opens (creating it with mode 0666 less the umask when missing) a regular
// file for writing in place, without truncating it: the caller truncates once
// it has checked the file. Refuses what is not a regular file as
// OpenRegularInput does, and never waits on a FIFO.
int OpenRegularOutputInPlace(const std::string& path, FileLinks links, std::string* error);

// How an output name is written.
enum class OutputKind {
  kReplace,  // missing or a regular file: temporary beside it, then a rename
  kDirect,   // "-", or an existing device or FIFO: written where it is
};
OutputKind OutputKindOf(const std::string& path);

// The name a kReplace output is finally renamed onto: for a symbolic link the
// file it leads to (so the link stays a link, and a name like /dev/stdout
// never gets replaced), else `path` itself.
std::string ReplacedName(const std::string& path);

// Opens a kDirect output for writing: standard output (duplicated) for "-",
// else the device or FIFO itself (waiting for a FIFO's reader, as a shell's
// redirection does).
int OpenDirectOutput(const std::string& path, std::string* error);

// Creates an empty temporary file in the folder of `path` for replacing it,
// with a short name of its own (so a target name of any legal length works)
// and the mode of the existing target when there is one. `*temp_path` gets
// its name.
int CreateTemporaryBeside(const std::string& path, std::string* temp_path, std::string* error);

// What a name refers to, for alias checks: an existing file's device and
// inode, or for a name that does not exist yet its folder's device and inode
// with the last component.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string missing_name;  // the last component, for a name not yet existing
  bool known = false;        // false when even the folder cannot be reached
};
FileIdentity IdentityOf(const std::string& path);
// True when both names are known and refer to one file ("-" is no file).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace trv
