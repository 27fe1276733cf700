#include "platform/file_slot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace trv {

namespace {

// The files held by the process's slots. A fixed table: releasing an entry
// happens on the capture thread at the end of a play file, where nothing may
// allocate.
struct HeldFile {
  const FileSlot* owner = nullptr;
  dev_t device = 0;
  ino_t inode = 0;
};
constexpr size_t kMaxHeldFiles = 32;

// Both are constant-initialised, so they outlive every slot of static
// lifetime (the card's), which may still close a file when the process ends.
std::mutex held_mutex;
HeldFile held_files[kMaxHeldFiles];

std::mutex& HeldMutex() { return held_mutex; }
HeldFile* HeldFiles() { return held_files; }

void Release(const FileSlot* owner) {
  std::lock_guard<std::mutex> lock(HeldMutex());
  for (size_t i = 0; i < kMaxHeldFiles; ++i) {
    if (HeldFiles()[i].owner == owner) HeldFiles()[i] = HeldFile{};
  }
}

}  // namespace

bool FileSlot::HoldLocked(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return false;
  }
  std::lock_guard<std::mutex> lock(HeldMutex());
  HeldFile* free_entry = nullptr;
  for (size_t i = 0; i < kMaxHeldFiles; ++i) {
    HeldFile& held = HeldFiles()[i];
    if (held.owner == nullptr) {
      if (free_entry == nullptr) free_entry = &held;
    } else if (held.device == info.st_dev && held.inode == info.st_ino) {
      ::close(fd);
      errno = EBUSY;
      return false;
    }
  }
  if (free_entry == nullptr) {
    ::close(fd);
    errno = EMFILE;
    return false;
  }
  *free_entry = HeldFile{this, info.st_dev, info.st_ino};
  fd_.store(fd, std::memory_order_release);
  return true;
}

void FileSlot::CloseLocked() {
  int fd = fd_.exchange(-1, std::memory_order_acq_rel);
  if (fd < 0) return;
  Release(this);
  ::close(fd);
}

bool FileSlot::OpenForReading(const char* path, int32_t offset, FileLinks links) {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseLocked();
  std::string error;
  int fd = OpenRegularInput(path, links, &error);
  if (fd < 0) return false;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  ::lseek(fd, offset, SEEK_SET);
  return HoldLocked(fd);
}

bool FileSlot::CreateForWriting(const char* path, FileLinks links) {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseLocked();
  std::string error;
  // Opened without truncating: a file another slot holds (the one being
  // played, say) must come out of the refusal as it was.
  int fd = OpenRegularOutputInPlace(path, links, &error);
  if (fd < 0 || !HoldLocked(fd)) return false;
  if (::ftruncate(fd, 0) != 0) {
    const int why = errno;
    CloseLocked();
    errno = why;
    return false;
  }
  return true;
}

void FileSlot::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseLocked();
}

uint32_t FileSlot::ReadOrClose(void* buffer, uint32_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  int fd = fd_.load(std::memory_order_relaxed);
  if (fd < 0) return 0;
  uint32_t got = 0;
  auto* bytes = static_cast<char*>(buffer);
  while (got < size) {
    ssize_t n = ::read(fd, bytes + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<uint32_t>(n);
  }
  if (got < size) CloseLocked();
  return got;
}

bool FileSlot::Write(const void* buffer, uint32_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  int fd = fd_.load(std::memory_order_relaxed);
  if (fd < 0) return false;
  uint32_t done = 0;
  const auto* bytes = static_cast<const char*>(buffer);
  while (done < size) {
    ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A piece of a record would shift every later one: cut it off again.
      // When that fails too, there is nothing better to do.
      const off_t start = done > 0 ? ::lseek(fd, -static_cast<off_t>(done), SEEK_CUR) : -1;
      if (start >= 0) {
        const int cut = ::ftruncate(fd, start);
        static_cast<void>(cut);
      }
      return false;
    }
    done += static_cast<uint32_t>(n);
  }
  return true;
}

}  // namespace trv
