/*
 * Finds the box's HID interface by its vendor and product ids and lists the wave-in devices,
 * marking those whose names contain "USB". FindHidDevice tries each interface path in turn through
 * InterfaceIsBox, which leaves a matching handle in Card.hHidDevice. ReadBoxCapabilities reads the
 * descriptor and report sizes through that handle, and FindHidDevice then closes it, so only the
 * parsed descriptor outlives the search. CloseHidDevice frees that descriptor, both before a fresh
 * read and when the card is torn down.
 */
#include "card/device_discovery.h"

#include <cstring>
#include <string>

#include "state/card_context.h"
#include "platform/console.h"
#include "platform/text_escape.h"
#include "platform/hid.h"
#include "platform/timer.h"
#include "platform/wave.h"

namespace trv {

namespace {

constexpr uint16_t kBoxVendorId = 0x08BB;
constexpr uint16_t kBoxProductId = 0x2901;
constexpr char kUsbMark[] = "USB";

// Opens the interface at `path` and tells whether it is the box; the handle stays
// in Card.hHidDevice when it is, and is closed otherwise.
bool InterfaceIsBox(HidService& hid, const std::string& path) {
  // Each candidate is opened straight into Card.hHidDevice, so a match needs no extra copy; a
  // failed open is reset to 0.
  Card.hHidDevice = hid.Open(path);
  if (!IsOpenHid(Card.hHidDevice)) {
    Card.hHidDevice = 0;
    return false;
  }
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  // A failed attribute read counts as not the box, just like mismatched ids; the handle is then
  // closed and cleared.
  if (hid.GetAttributes(Card.hHidDevice, &vendor_id, &product_id) && vendor_id == kBoxVendorId &&
      product_id == kBoxProductId) {
    return true;
  }
  hid.Close(Card.hHidDevice);
  Card.hHidDevice = 0;
  return false;
}

void ReadBoxCapabilities(HidService& hid) {
  CloseHidDevice();  // a second discovery replaces the first one's descriptor
  HidCaps caps;
  // The descriptor is read through the handle InterfaceIsBox left open; when it comes back null,
  // GetCaps is skipped and the stored lengths come from a caps that was never filled.
  HidPreparsedData* data = hid.GetPreparsedData(Card.hHidDevice);
  Card.HidPreparsedData = data;
  if (data != nullptr) hid.GetCaps(data, &caps);
  Card.HidInputReportByteLength = caps.InputReportByteLength;
  Card.HidFeatureReportByteLength = caps.FeatureReportByteLength;
  Card.HidNumberInputButtonCaps = caps.NumberInputButtonCaps;
  Card.HidNumberInputValueCaps = caps.NumberInputValueCaps;
}

// The product name of device `device`: its WaveInCaps record while the table
// has room, a scratch record beyond it.
void ReadProductName(WaveService& wave, uint32_t device, WaveInCapsRecord* record) {
  WaveInDeviceCaps caps;  // stays empty when the platform has no record
  wave.WaveInDeviceCapabilities(device, &caps);
  // The whole fixed-size name is copied, and the last byte is forced to a terminator, so a name
  // that fills the field loses one character instead of running on unterminated.
  static_assert(sizeof record->szPname == sizeof caps.szPname);
  std::memcpy(record->szPname, caps.szPname, sizeof record->szPname);
  record->szPname[sizeof record->szPname - 1] = '\0';
}

}  // namespace

void InitCountPerUs() {
  // Counts per second times 1e-6 gives counts per microsecond; for example, a 10,000,000 Hz
  // counter gives 10.0.
  Card.CountPerUs = static_cast<float>(static_cast<double>(Timer().CounterFrequency()) * 1e-6);
  ConsolePrintf("\nCountPerUs=%f", static_cast<double>(Card.CountPerUs));
}

int FindHidDevice() {
  InitCountPerUs();
  HidService& hid = Hid();
  std::string path;
  // The walk ends when InterfacePath returns false; the first matching interface wins, and later
  // ones are never opened.
  for (uint32_t index = 0; hid.InterfacePath(index, &path); ++index) {
    if (!InterfaceIsBox(hid, path)) continue;
    ConsolePrintf("\nget a USB8100 device,MemberIndex=%d\n", static_cast<int>(index));
    ReadBoxCapabilities(hid);
    ConsolePrintf("\nUSB8100 InputReportByteLength=%x", unsigned{Card.HidInputReportByteLength});
    ConsolePrintf("\nUSB8100 FeatureReportByteLength=%x", unsigned{Card.HidFeatureReportByteLength});
    ConsolePrintf("\nUSB8100 NumberInputButtonCaps=%x", unsigned{Card.HidNumberInputButtonCaps});
    ConsolePrintf("\nUSB8100 NumberInputValueCaps=%x", unsigned{Card.HidNumberInputValueCaps});
    // The handle is closed as soon as the capabilities are read; only Card.HidPreparsedData stays
    // until CloseHidDevice.
    hid.Close(Card.hHidDevice);
    Card.hHidDevice = 0;
    return 1;
  }
  ConsolePrintf("\nNot Find USB8100 PHONE RECORDER  \n");
  return 0;
}

void CloseHidDevice() {
  if (Card.HidPreparsedData != nullptr) {
    Hid().FreePreparsedData(static_cast<HidPreparsedData*>(Card.HidPreparsedData));
    Card.HidPreparsedData = nullptr;
  }
}

int EnumWaveInDevices() {
  WaveService& wave = Wave();
  const uint32_t count = wave.WaveInDeviceCount();
  Card.AllSoundDeviceNum = count;
  // With no devices, the name table, the USB list and the USB count keep whatever values they held
  // before.
  if (count == 0) return 0;
  // Names are stored only for the first kWaveInCapsRoom devices; the second loop reads any later
  // device into a scratch record that is dropped after printing.
  for (uint32_t i = 0; i < count && i < kWaveInCapsRoom; ++i) {
    ReadProductName(wave, i, &Card.WaveInCaps[i]);
  }
  Card.UsbSoundDeviceNum = 0;
  // Every USB slot starts at -1, so an unused slot reads as -1, as the print below shows for slots
  // 0 and 1.
  for (uint32_t i = 0; i < kWaveUsbDevRoom; ++i) Card.WaveUsbDev[i] = -1;
  for (uint32_t i = 0; i < count; ++i) {
    WaveInCapsRecord scratch;
    const WaveInCapsRecord* record = &scratch;
    if (i < kWaveInCapsRoom) {
      record = &Card.WaveInCaps[i];
    } else {
      ReadProductName(wave, i, &scratch);
    }
    // Device names come from the sound system in UTF-8, not in the program's GBK.
    ConsolePrintf("\n WaveInCaps[%d].szPname=", static_cast<int>(i));
    ConsoleWriteUtf8(record->szPname);
    // A device counts as USB when "USB" appears anywhere in its name; once kWaveUsbDevRoom are
    // recorded, further matches are printed but neither listed nor counted.
    if (std::strstr(record->szPname, kUsbMark) != nullptr && Card.UsbSoundDeviceNum < kWaveUsbDevRoom) {
      Card.WaveUsbDev[Card.UsbSoundDeviceNum] = static_cast<int32_t>(i);
      ++Card.UsbSoundDeviceNum;
    }
  }
  ConsolePrintf("\nWaveUsbDev[0]=%d,WaveUsbDev[1]=%d", Card.WaveUsbDev[0], Card.WaveUsbDev[1]);
  return static_cast<int>(count);
}

}  // namespace trv
