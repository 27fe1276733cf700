/*
 * Implements the file opening, output choice and identity checks of file_open.h on POSIX calls.
 * Inputs and in-place outputs both pass through OpenRegular, which opens without blocking, uses
 * fstat to confirm a regular file was reached, then clears O_NONBLOCK. OutputKindOf sends devices,
 * FIFOs and "-" to OpenDirectOutput. Other outputs are written to a CreateTemporaryBeside file and
 * renamed onto ReplacedName. IdentityOf and SameFile compare device and inode, using the folder
 * plus the last component for a name that does not exist yet.
 */
#include "platform/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace trv {

namespace {

std::string ErrnoText(int number) { return std::strerror(number); }

// Callers pass only modes already found not to be regular, so the last case covers every type not
// named above.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

std::string OpenFailure(const char* verb, int number, FileLinks links) {
  // O_NOFOLLOW reports a link as ELOOP; name the actual reason.
  if (number == ELOOP && links == FileLinks::kRefuse) {
    return std::string(verb) + ": a symbolic link, which is not followed";
  }
  return std::string(verb) + ": " + ErrnoText(number);
}

// Opens with O_NONBLOCK so that a FIFO cannot hold the open, keeps the
// descriptor only for a regular file, then makes its reads and writes
// blocking again.
int OpenRegular(const std::string& path, int flags, FileLinks links, const char* verb,
                std::string* error) {
  // O_NOFOLLOW affects only the last component; links in the folder part are still followed.
  if (links == FileLinks::kRefuse) flags |= O_NOFOLLOW;
  // The mode 0666, less the umask, matters only when O_CREAT is set, which is the output case.
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    // A FIFO without a reader refuses a non-blocking writer with ENXIO.
    struct stat info;
    // stat follows links, so the kind named is that of the link's target.
    if (errno == ENXIO && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      *error = std::string(verb) + ": not a regular file but " + KindOf(info.st_mode);
    } else {
      *error = OpenFailure(verb, errno, links);
    }
    return -1;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    *error = OpenFailure(verb, errno, links);
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = std::string(verb) + ": not a regular file but " + KindOf(info.st_mode);
    ::close(fd);
    // errno is set after close so that callers reading it see EISDIR for a folder and EINVAL for
    // any other kind.
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  const int status = ::fcntl(fd, F_GETFL);
  // Without this step, later reads and writes on the descriptor would stay non-blocking.
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    *error = OpenFailure(verb, errno, links);
    ::close(fd);
    return -1;
  }
  return fd;
}

// The folder part of a name ("." for a bare name) and its last component.
void SplitName(const std::string& path, std::string* folder, std::string* last) {
  // For example, "/a/b" gives "/a" and "b", "/b" gives "/" and "b", and "a/" gives "a" with an
  // empty last component.
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder->assign(1, '.');
    *last = path;
  } else {
    *folder = path.substr(0, slash == 0 ? 1 : slash);
    *last = path.substr(slash + 1);
  }
}

}  // namespace

int OpenRegularInput(const std::string& path, FileLinks links, std::string* error) {
  return OpenRegular(path, O_RDONLY, links, "cannot open", error);
}

int OpenRegularOutputInPlace(const std::string& path, FileLinks links, std::string* error) {
  return OpenRegular(path, O_WRONLY | O_CREAT, links, "cannot create", error);
}

OutputKind OutputKindOf(const std::string& path) {
  if (IsStandardStream(path)) return OutputKind::kDirect;
  struct stat info;
  // A name stat cannot reach, whether missing or failing for another reason, counts as
  // replaceable.
  if (::stat(path.c_str(), &info) != 0) return OutputKind::kReplace;
  return S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || S_ISFIFO(info.st_mode)
             ? OutputKind::kDirect
             : OutputKind::kReplace;
}

std::string ReplacedName(const std::string& path) {
  struct stat info;
  // lstat sees the link itself; a name that is not a link, or cannot be examined, is returned
  // unchanged.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;  // a dangling link: replaced as a name
  std::string target = resolved;
  std::free(resolved);
  return target;
}

int OpenDirectOutput(const std::string& path, std::string* error) {
  // For "-", standard output is duplicated with close-on-exec, so closing the result leaves
  // standard output open.
  const int fd = IsStandardStream(path) ? ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)
                                        : ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) *error = "cannot create: " + ErrnoText(errno);
  return fd;
}

int CreateTemporaryBeside(const std::string& path, std::string* temp_path, std::string* error) {
  // The process id separates processes, and the atomic counter separates calls and threads within
  // one process.
  static std::atomic<uint32_t> counter{0};
  std::string folder;
  std::string last;
  SplitName(path, &folder, &last);
  struct stat target;
  // Only an existing regular target passes on its mode; otherwise the temporary keeps 0666 less
  // the umask.
  const bool keep_mode = ::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode);
  // The temporary sits beside the target so that the final rename stays
  // within one file system.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = folder + "/.trv" + std::to_string(getpid()) + "." +
                       std::to_string(counter.fetch_add(1)) + ".tmp";
    // O_EXCL never reuses an existing name; EEXIST retries with the next counter value, up to 100
    // times.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      *error = "cannot create: " + ErrnoText(errno);
      return -1;
    }
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the type bits.
    if (keep_mode && ::fchmod(fd, target.st_mode & 07777) != 0) {
      *error = "cannot create: " + ErrnoText(errno);
      ::close(fd);
      ::unlink(temp.c_str());
      return -1;
    }
    *temp_path = temp;
    return fd;
  }
  *error = "cannot create: no free temporary name";
  return -1;
}

FileIdentity IdentityOf(const std::string& path) {
  FileIdentity id;
  // "-" and an empty name stay unknown, so SameFile never matches them.
  if (IsStandardStream(path) || path.empty()) return id;
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) {
    id.device = info.st_dev;
    id.inode = info.st_ino;
    id.known = true;
    return id;
  }
  std::string folder;
  std::string last;
  SplitName(path, &folder, &last);
  // For example, a missing "out/new.wav" becomes the identity of "out" plus "new.wav". A name
  // ending in a slash has an empty last component and stays unknown.
  if (last.empty() || ::stat(folder.c_str(), &info) != 0) return id;
  id.device = info.st_dev;
  id.inode = info.st_ino;
  id.missing_name = last;
  id.known = true;
  return id;
}

bool SameFile(const std::string& a, const std::string& b) {
  const FileIdentity first = IdentityOf(a);
  const FileIdentity second = IdentityOf(b);
  return first.known && second.known && first.device == second.device &&
         first.inode == second.inode && first.missing_name == second.missing_name;
}

}  // namespace trv
