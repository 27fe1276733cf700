// The virtual box's HID side: a keyboard, a mouse, the box and a headset's
// buttons, in that order. The box is missing while it is unplugged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/hid.h"
#include "platform/sim/sim_box.h"

namespace trv {

namespace {

const uint8_t kKeyboardDescriptor[] = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,                          // desktop keyboard
    0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,  // modifier keys
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02,                          //   8 x 1 bit
    0x95, 0x01, 0x75, 0x08, 0x81, 0x01,                          // reserved byte
    0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05,  // LEDs
    0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01,              //   and their padding
    0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65,              // 6 key codes
    0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00,              //   as an array
    0xC0,
};

const uint8_t kMouseDescriptor[] = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00,  // desktop mouse, pointer
    0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01,  // 3 buttons
    0x95, 0x03, 0x75, 0x01, 0x81, 0x02,                          //   3 x 1 bit
    0x95, 0x01, 0x75, 0x05, 0x81, 0x01,                          // padding
    0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x81, 0x25, 0x7F,  // X, Y
    0x75, 0x08, 0x95, 0x02, 0x81, 0x06,                          //   relative bytes
    0xC0, 0xC0,
};

// The box's own descriptor, on a vendor page: two hook keys, eight bytes of
// line data, eight bytes of settings each way.
const uint8_t kBoxDescriptor[] = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,                    // vendor collection
    0x05, 0x09, 0x19, 0x01, 0x29, 0x02, 0x15, 0x00, 0x25, 0x01,  // hook keys 1 and 2
    0x75, 0x01, 0x95, 0x02, 0x81, 0x02,                          //   2 x 1 bit
    0x75, 0x06, 0x95, 0x01, 0x81, 0x03,                          // padding
    0x06, 0x00, 0xFF, 0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00,  // line data
    0x75, 0x08, 0x95, 0x08, 0x81, 0x02,                          //   8 bytes in
    0x09, 0x03, 0x75, 0x08, 0x95, 0x08, 0xB1, 0x02,              // settings, feature
    0x09, 0x04, 0x75, 0x08, 0x95, 0x08, 0x91, 0x02,              // settings, output
    0xC0,
};

const uint8_t kHeadsetDescriptor[] = {
    0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01,              // consumer control, report 1
    0x15, 0x00, 0x25, 0x01, 0x09, 0xE9, 0x09, 0xEA, 0x09, 0xE2,  // volume up, down, mute
    0x75, 0x01, 0x95, 0x03, 0x81, 0x02,
    0x75, 0x05, 0x95, 0x01, 0x81, 0x03,                          // padding
    0xC0,
};

struct SimInterface {
  const char* path;
  uint16_t vendor_id;
  uint16_t product_id;
  const uint8_t* descriptor;
  size_t descriptor_size;
  bool is_box;
};

const SimInterface kInterfaces[] = {
    {"sim:hid/keyboard", 0x046D, 0xC31C, kKeyboardDescriptor, sizeof kKeyboardDescriptor, false},
    {"sim:hid/mouse", 0x046D, 0xC077, kMouseDescriptor, sizeof kMouseDescriptor, false},
    {"sim:hid/trv8100", kSimBoxVendorId, kSimBoxProductId, kBoxDescriptor, sizeof kBoxDescriptor, true},
    {"sim:hid/headset", 0x0D8C, 0x000C, kHeadsetDescriptor, sizeof kHeadsetDescriptor, false},
};
constexpr size_t kInterfaceCount = sizeof kInterfaces / sizeof kInterfaces[0];

// The interfaces present now, in walk order.
std::vector<const SimInterface*> PresentInterfaces() {
  const bool box_present = SimBoxPresent();
  std::vector<const SimInterface*> present;
  for (const SimInterface& i : kInterfaces) {
    if (!i.is_box || box_present) present.push_back(&i);
  }
  return present;
}

// A handle is the interface's position in kInterfaces plus one.
const SimInterface* InterfaceOf(HidHandle handle) {
  if (handle < 1 || static_cast<size_t>(handle) > kInterfaceCount) return nullptr;
  return &kInterfaces[handle - 1];
}

class SimHidService final : public HidService {
 public:
  bool InterfacePath(uint32_t index, std::string* path) override {
    std::vector<const SimInterface*> present = PresentInterfaces();
    if (index >= present.size()) return false;
    if (path != nullptr) *path = present[index]->path;
    return true;
  }

  HidHandle Open(const std::string& path) override {
    for (const SimInterface* i : PresentInterfaces()) {
      if (path == i->path) return static_cast<HidHandle>(i - kInterfaces) + 1;
    }
    return kNoHid;
  }

  bool GetAttributes(HidHandle handle, uint16_t* vendor_id, uint16_t* product_id) override {
    const SimInterface* i = InterfaceOf(handle);
    if (i == nullptr) return false;
    if (vendor_id != nullptr) *vendor_id = i->vendor_id;
    if (product_id != nullptr) *product_id = i->product_id;
    return true;
  }

  HidPreparsedData* GetPreparsedData(HidHandle handle) override {
    const SimInterface* i = InterfaceOf(handle);
    if (i == nullptr) return nullptr;
    auto* data = new HidPreparsedData;
    data->report_descriptor.assign(i->descriptor, i->descriptor + i->descriptor_size);
    return data;
  }

  bool GetCaps(const HidPreparsedData* data, HidCaps* caps) override {
    if (data == nullptr || caps == nullptr) return false;
    ParseReportDescriptor(data->report_descriptor.data(), data->report_descriptor.size(), caps);
    return true;
  }

  void FreePreparsedData(HidPreparsedData* data) override { delete data; }

  void Close(HidHandle) override {}
};

}  // namespace

HidService& SimHid() {
  static SimHidService service;
  return service;
}

}  // namespace trv
