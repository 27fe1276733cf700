#include "platform/file_slot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

void FileSlot::CloseLocked() {
  int fd = fd_.exchange(-1, std::memory_order_acq_rel);
  if (fd >= 0) ::close(fd);
}

bool FileSlot::OpenForReading(const char* path, int32_t offset) {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseLocked();
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  ::lseek(fd, offset, SEEK_SET);
  fd_.store(fd, std::memory_order_release);
  return true;
}

bool FileSlot::CreateForWriting(const char* path) {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseLocked();
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  fd_.store(fd, std::memory_order_release);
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
