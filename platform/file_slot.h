// A file shared between the console thread and the capture thread.
//
// The console opens and closes it; the capture thread reads or writes it once
// per 20 ms. A small lock is held around each of these, so a file is never
// closed while it is in use and never closed twice. Whether a file is open can
// be asked without the lock.
//
// Only regular files are opened, without ever waiting on a FIFO, and each
// file is held by one slot at a time: opening a file that another slot of the
// process holds (same device and inode) fails, and changes nothing in it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/file_open.h"

namespace trv {

class FileSlot {
 public:
  FileSlot() = default;
  FileSlot(const FileSlot&) = delete;
  FileSlot& operator=(const FileSlot&) = delete;
  ~FileSlot() { Close(); }

  // Closes any open file, then opens an existing regular file for reading and
  // moves to byte `offset`. True when the file was opened.
  bool OpenForReading(const char* path, int32_t offset, FileLinks links = FileLinks::kFollow);
  // Closes any open file, then creates (or truncates) a regular file for
  // writing. A file held by another slot is refused before it is truncated.
  bool CreateForWriting(const char* path, FileLinks links = FileLinks::kFollow);
  // Closes the file if one is open; does nothing otherwise.
  void Close();
  bool IsOpen() const { return fd_.load(std::memory_order_acquire) >= 0; }

  // Reads up to `size` bytes; returns the count read (0 at the end or when
  // nothing is open). When fewer than `size` bytes arrive the file is closed
  // in the same locked step, so that the end of a file closes it exactly once.
  uint32_t ReadOrClose(void* buffer, uint32_t size);
  // Writes `size` bytes when a file is open; false when nothing is open or the
  // write fell short (a full disk, the file size limit). A short write leaves
  // none of its bytes in the file, so the file stays a whole number of writes.
  bool Write(const void* buffer, uint32_t size);

 private:
  void CloseLocked();
  // Takes the file open on `fd` into this slot unless another slot holds it;
  // closes `fd` and gives false otherwise.
  bool HoldLocked(int fd);

  mutable std::mutex mutex_;
  std::atomic<int> fd_{-1};
};

}  // namespace trv
