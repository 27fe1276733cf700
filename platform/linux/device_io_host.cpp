// Device requests on the host. "\\.\Name" is the device node /dev/name (lower
// case); a request code is the ioctl number and its argument is one buffer
// that carries the input on the way in and the output on the way back.
//
// A driver answers with the ioctl result: 0 means it filled the whole output,
// a positive number is the count of output bytes it wrote, a negative one is
// a failure.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/device_io.h"
#include "platform/linux/host_services.h"

namespace trv {

namespace {

constexpr char kDevicePrefix[] = "\\\\.\\";

// The device node for a "\\.\Name" name; empty for any other name.
std::string NodeForName(const char* name) {
  const size_t prefix = std::strlen(kDevicePrefix);
  if (name == nullptr || std::strncmp(name, kDevicePrefix, prefix) != 0) return {};
  std::string node = "/dev/";
  const char* rest = name + prefix;
  if (*rest == '\0') return {};
  for (const char* c = rest; *c != '\0'; ++c) {
    unsigned char u = static_cast<unsigned char>(*c);
    // Only plain names: no path separators or dots can lead out of /dev.
    if (!std::isalnum(u) && u != '_' && u != '-') return {};
    node.push_back(static_cast<char>(std::tolower(u)));
  }
  return node;
}

class HostDeviceIoService final : public DeviceIoService {
 public:
  DeviceHandle Open(const char* name) override {
    std::string node = NodeForName(name);
    if (node.empty()) return kNoDevice;
    int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return kNoDevice;
    if (fd == 0) {
      // Handle 0 means "none" to callers; move the node off descriptor 0.
      int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
      ::close(fd);
      if (moved < 0) return kNoDevice;
      fd = moved;
    }
    return static_cast<DeviceHandle>(fd);
  }

  bool Request(DeviceHandle handle, uint32_t code, const void* in, uint32_t in_size, void* out,
               uint32_t out_size, uint32_t* returned) override {
    if (returned != nullptr) *returned = 0;
    if (!IsOpenDevice(handle)) return false;
    if ((in_size > 0 && in == nullptr) || (out_size > 0 && out == nullptr)) return false;
    // The status request, every tick, fits the small buffer; only the
    // device list needs memory of its own.
    unsigned char small[64] = {};
    std::vector<unsigned char> large;
    const uint32_t size = std::max(in_size, out_size);
    unsigned char* buffer = small;
    if (size > sizeof small) {
      large.assign(size, 0);
      buffer = large.data();
    }
    if (in_size > 0) std::memcpy(buffer, in, in_size);
    int result;
    do {
      result = ::ioctl(static_cast<int>(handle), static_cast<unsigned long>(code), buffer);
    } while (result < 0 && errno == EINTR);
    if (result < 0) return false;
    uint32_t written = result == 0 ? out_size : std::min(static_cast<uint32_t>(result), out_size);
    if (written > 0) std::memcpy(out, buffer, written);
    if (returned != nullptr) *returned = written;
    return true;
  }

  void Close(DeviceHandle handle) override {
    if (IsOpenDevice(handle)) ::close(static_cast<int>(handle));
  }
};

}  // namespace

DeviceIoService& HostDeviceIo() {
  static HostDeviceIoService service;
  return service;
}

}  // namespace trv
