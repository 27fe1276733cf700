// HID interfaces on the host: the hidraw nodes /dev/hidraw0, 1, 2 ... in
// numeric order. The ids come from HIDIOCGRAWINFO, the report descriptor
// from HIDIOCGRDESC.
#include <dirent.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/hid.h"
#include "platform/linux/host_services.h"

namespace trv {

namespace {

constexpr char kDevDir[] = "/dev";
constexpr char kHidrawPrefix[] = "hidraw";

// The numbers N of the /dev/hidrawN nodes present now, in increasing order.
std::vector<unsigned long> PresentHidrawNumbers() {
  std::vector<unsigned long> numbers;
  DIR* dir = ::opendir(kDevDir);
  if (dir == nullptr) return numbers;
  const size_t prefix = std::strlen(kHidrawPrefix);
  while (dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strncmp(name, kHidrawPrefix, prefix) != 0) continue;
    const char* digits = name + prefix;
    if (*digits == '\0' || std::strspn(digits, "0123456789") != std::strlen(digits)) continue;
    numbers.push_back(std::strtoul(digits, nullptr, 10));
  }
  ::closedir(dir);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

int Ioctl(int fd, unsigned long request, void* arg) {
  int result;
  do {
    result = ::ioctl(fd, request, arg);
  } while (result < 0 && errno == EINTR);
  return result;
}

class HostHidService final : public HidService {
 public:
  bool InterfacePath(uint32_t index, std::string* path) override {
    std::vector<unsigned long> numbers = PresentHidrawNumbers();
    if (index >= numbers.size()) return false;
    if (path != nullptr) {
      *path = std::string(kDevDir) + "/" + kHidrawPrefix + std::to_string(numbers[index]);
    }
    return true;
  }

  HidHandle Open(const std::string& path) override {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      ReportOpenFailure(path, errno);
      return kNoHid;
    }
    if (fd == 0) {
      int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
      ::close(fd);
      if (moved < 0) return kNoHid;
      fd = moved;
    }
    return static_cast<HidHandle>(fd);
  }

  bool GetAttributes(HidHandle handle, uint16_t* vendor_id, uint16_t* product_id) override {
    if (!IsOpenHid(handle)) return false;
    hidraw_devinfo info{};
    if (Ioctl(static_cast<int>(handle), HIDIOCGRAWINFO, &info) < 0) return false;
    if (vendor_id != nullptr) *vendor_id = static_cast<uint16_t>(info.vendor);
    if (product_id != nullptr) *product_id = static_cast<uint16_t>(info.product);
    return true;
  }

  HidPreparsedData* GetPreparsedData(HidHandle handle) override {
    if (!IsOpenHid(handle)) return nullptr;
    const int fd = static_cast<int>(handle);
    int size = 0;
    if (Ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size < 0 || size > HID_MAX_DESCRIPTOR_SIZE) {
      return nullptr;
    }
    hidraw_report_descriptor descriptor{};
    descriptor.size = static_cast<uint32_t>(size);
    if (Ioctl(fd, HIDIOCGRDESC, &descriptor) < 0) return nullptr;
    auto* data = new HidPreparsedData;
    data->report_descriptor.assign(descriptor.value, descriptor.value + descriptor.size);
    return data;
  }

  bool GetCaps(const HidPreparsedData* data, HidCaps* caps) override {
    if (data == nullptr || caps == nullptr) return false;
    ParseReportDescriptor(data->report_descriptor.data(), data->report_descriptor.size(), caps);
    return true;
  }

  void FreePreparsedData(HidPreparsedData* data) override { delete data; }

  void Close(HidHandle handle) override {
    if (IsOpenHid(handle)) ::close(static_cast<int>(handle));
  }

 private:
  // A node that exists but cannot be opened (most often its permissions)
  // would otherwise look exactly like no box at all: say which node and why,
  // once per node while the program runs. A node gone since the scan is not
  // worth a word.
  void ReportOpenFailure(const std::string& path, int error) {
    if (error == ENOENT || error == ENODEV || error == ENXIO) return;
    {
      std::lock_guard<std::mutex> lock(reported_mutex_);
      if (!reported_.insert(path).second) return;
    }
    std::fprintf(stderr, "cannot open %s (%s); if it is the TRV8100, see \"The real box\" in README.md\n",
                 path.c_str(), std::strerror(error));
  }

  std::mutex reported_mutex_;
  std::set<std::string> reported_;
};

}  // namespace

HidService& HostHid() {
  static HostHidService service;
  return service;
}

}  // namespace trv
