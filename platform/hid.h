// HID interfaces: walk the present ones in order, read an interface's vendor
// and product ids, and read the capabilities of its report descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace trv {

using HidHandle = intptr_t;
constexpr HidHandle kNoHid = -1;
inline bool IsOpenHid(HidHandle handle) { return handle != 0 && handle != kNoHid; }

// The parsed form of one interface's report descriptor, kept by the caller
// until it gives it back with FreePreparsedData.
struct HidPreparsedData {
  std::vector<uint8_t> report_descriptor;
};

// The four counts the card reads. The report lengths count the report-ID
// byte that leads every report, as the host's HID class reports them: a
// descriptor with an input report of 8 data bytes gives 9.
struct HidCaps {
  uint16_t InputReportByteLength = 0;
  uint16_t FeatureReportByteLength = 0;
  uint16_t NumberInputButtonCaps = 0;
  uint16_t NumberInputValueCaps = 0;
};

class HidService {
 public:
  virtual ~HidService() = default;
  // The path of present HID interface `index` (0, 1, 2 ... in a fixed
  // order); false when fewer interfaces are present.
  virtual bool InterfacePath(uint32_t index, std::string* path) = 0;
  // Opens an interface for reading and writing; kNoHid when it cannot.
  virtual HidHandle Open(const std::string& path) = 0;
  virtual bool GetAttributes(HidHandle handle, uint16_t* vendor_id, uint16_t* product_id) = 0;
  // Null when the descriptor cannot be read.
  virtual HidPreparsedData* GetPreparsedData(HidHandle handle) = 0;
  virtual bool GetCaps(const HidPreparsedData* data, HidCaps* caps) = 0;
  virtual void FreePreparsedData(HidPreparsedData* data) = 0;
  virtual void Close(HidHandle handle) = 0;
};

// Installs `service`; null restores the default (the virtual box's
// interfaces under TRV_BOX=sim, the host's hidraw nodes otherwise).
void SetHidService(HidService* service);
HidService& Hid();

// Reads the four counts out of a report descriptor. A malformed or cut-short
// descriptor gives the counts of the items before the fault; nothing past
// `size` is read. Returns false when the descriptor had such a fault.
bool ParseReportDescriptor(const uint8_t* descriptor, size_t size, HidCaps* caps);

}  // namespace trv
