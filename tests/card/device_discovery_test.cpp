/*
 * Drives the card's HID and wave-input discovery through fakes installed as the console, timer,
 * HID and wave services, and checks the counts, tables and console text it leaves behind. Each
 * test fills the fake interface list or the wave device names and calls FindHidDevice or
 * EnumWaveInDevices. It then compares what the fakes counted (opens, closes, descriptor
 * allocations and frees) with the card state. The fixture installs the fakes before each test and
 * removes them afterwards, closing any held HID descriptor first. A second fixture removes the HID
 * and wave fakes and selects the simulated box through environment variables.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "card/card.h"
#include "state/card_context.h"
#include "card/device_discovery.h"
#include "supervision/status_link.h"
#include "platform/console.h"
#include "platform/hid.h"
#include "platform/sim/sim_box.h"
#include "platform/timer.h"
#include "platform/wave.h"
#include "tests/support/card_reset.h"

namespace trv {

namespace {

// Console that keeps everything written in text so tests can compare it whole; any read reports
// end of input, no key is ever waiting, and pausing returns at once.
class CapturedConsole final : public ConsoleIo {
 public:
  std::string text;
  int ReadKey() override { return kKeyEndOfInput; }
  bool KeyWaiting() override { return false; }
  void Write(const char* t, size_t size) override { text.append(t, size); }
  void Pause(uint32_t) override {}
};

// Timer service with no real timers; its fixed frequency of 3579545 per second is what makes
// CountPerUs come out as 3.579545 in every expected console text.
class FixedCounter final : public TimerService {
 public:
  uint32_t StartPeriodic(uint32_t, TimerCallback, uintptr_t) override { return 0; }
  void Stop(uint32_t) override {}
  uint64_t CounterFrequency() override { return 3579545; }
};

// opens and has_attributes default to true, so a two-value initialiser such as kBox describes an
// interface that opens and reports its ids.
struct FakeInterface {
  uint16_t vendor_id;
  uint16_t product_id;
  bool opens = true;
  bool has_attributes = true;
};

// The vendor and product pair discovery accepts; the NoBox cases show that changing either id, to
// 0x08BC or to 0x2900, is rejected.
constexpr FakeInterface kBox{0x08BB, 0x2901};

// HID interfaces that the test lays out; it counts opens, closes and frees.
class FakeHid final : public HidService {
 public:
  std::vector<FakeInterface> interfaces;
  // Printed by discovery as InputReportByteLength=a and FeatureReportByteLength=9 in hex, then
  // button and value cap counts 1 and 2.
  HidCaps caps{0x0A, 0x09, 1, 2};
  // Counters the tests compare; a failed open adds to none of them.
  int opened = 0;
  int closed = 0;
  int freed = 0;
  int preparsed = 0;

  // Gives the path fake:N for each index in the list and false past its end, which is how the walk
  // learns there are no more interfaces.
  bool InterfacePath(uint32_t index, std::string* path) override {
    if (index >= interfaces.size()) return false;
    *path = "fake:" + std::to_string(index);
    return true;
  }
  HidHandle Open(const std::string& path) override {
    // Reads the index back from the digits after the five-character fake: prefix.
    size_t index = std::stoul(path.substr(5));
    if (!interfaces[index].opens) return kNoHid;
    ++opened;
    // Handles are index plus one, so GetAttributes maps a handle back with handle minus one.
    return static_cast<HidHandle>(index + 1);
  }
  bool GetAttributes(HidHandle handle, uint16_t* vendor_id, uint16_t* product_id) override {
    const FakeInterface& i = interfaces[static_cast<size_t>(handle - 1)];
    if (!i.has_attributes) return false;
    *vendor_id = i.vendor_id;
    *product_id = i.product_id;
    return true;
  }
  HidPreparsedData* GetPreparsedData(HidHandle) override {
    ++preparsed;
    // Each allocation belongs to the caller until FreePreparsedData deletes it; preparsed and
    // freed together show whether the card releases what it took.
    return new HidPreparsedData;
  }
  bool GetCaps(const HidPreparsedData*, HidCaps* out) override {
    *out = caps;
    return true;
  }
  void FreePreparsedData(HidPreparsedData* data) override {
    ++freed;
    delete data;
  }
  void Close(HidHandle) override { ++closed; }
};

class FakeWave final : public WaveService {
 public:
  std::vector<std::string> names;
  // Count and names come straight from names, so a name's position is its wave device number.
  uint32_t WaveInDeviceCount() override { return static_cast<uint32_t>(names.size()); }
  bool WaveInDeviceCapabilities(uint32_t device, WaveInDeviceCaps* caps) override {
    if (device >= names.size()) return false;
    SetProductName(caps, names[device].c_str());
    return true;
  }
  WaveInStream* OpenWaveIn(int32_t, MessageQueue*) override { return nullptr; }
  WaveOutStream* OpenWaveOut(MessageQueue*) override { return nullptr; }
};

class DeviceDiscoveryTest : public testing::Test {
 protected:
  CardReset card_reset_;
  void SetUp() override {
    SetConsoleIo(&console_);
    SetTimerService(&counter_);
    SetHidService(&hid_);
    SetWaveService(&wave_);
  }
  void TearDown() override {
    // Runs while the fake HID service is still installed, so a descriptor a test left held is
    // freed through it before the services are removed.
    CloseHidDevice();
    SetHidService(nullptr);
    SetWaveService(nullptr);
    SetTimerService(nullptr);
    SetConsoleIo(nullptr);
  }
  CapturedConsole console_;
  FixedCounter counter_;
  FakeHid hid_;
  FakeWave wave_;
};

TEST_F(DeviceDiscoveryTest, CountPerUsIsTheCounterFrequencyPerMicrosecond) {
  InitCountPerUs();
  // 3579545 per second divided by one million gives 3.579545 counts per microsecond.
  EXPECT_FLOAT_EQ(Card.CountPerUs, 3.579545f);
  EXPECT_EQ(console_.text, "\nCountPerUs=3.579545");
}

TEST_F(DeviceDiscoveryTest, BoxAtIndexThreeAfterThreeOthersWereExamined) {
  // Indices 0 to 2 differ from kBox in vendor, product or both; the box at index 3 ends the walk,
  // so the second box at index 4 is never opened.
  hid_.interfaces = {{0x046D, 0xC31C}, {0x08BB, 0x2900}, {0x1234, 0x2901}, kBox, kBox};
  EXPECT_EQ(FindHidDevice(), 1);
  // The expected text shows discovery printing the CountPerUs line itself before the member index
  // and the capabilities.
  EXPECT_EQ(console_.text,
            "\nCountPerUs=3.579545"
            "\nget a USB8100 device,MemberIndex=3\n"
            "\nUSB8100 InputReportByteLength=a"
            "\nUSB8100 FeatureReportByteLength=9"
            "\nUSB8100 NumberInputButtonCaps=1"
            "\nUSB8100 NumberInputValueCaps=2");
  // Four opens for indices 0 to 3 and four closes: every examined interface is closed.
  EXPECT_EQ(hid_.opened, 4);
  EXPECT_EQ(hid_.closed, 4);  // the box's handle too, at the end of discovery
  // Discovery leaves no open handle but keeps the preparsed descriptor.
  EXPECT_EQ(Card.hHidDevice, 0);
  EXPECT_NE(Card.HidPreparsedData, nullptr);

  // The second close has nothing left to free: the descriptor is freed once and the pointer stays
  // null.
  CloseHidDevice();
  CloseHidDevice();
  EXPECT_EQ(hid_.freed, 1);
  EXPECT_EQ(Card.HidPreparsedData, nullptr);
}

struct NotTheBox {
  const char* name;
  std::vector<FakeInterface> interfaces;
};

void PrintTo(const NotTheBox& c, std::ostream* os) { *os << c.name; }

class NoBox : public DeviceDiscoveryTest, public testing::WithParamInterface<NotTheBox> {};

// Without a box nothing stays open and no descriptor is taken; in box_cannot_be_opened opened and
// closed both stay 0, so a failed open is not closed.
TEST_P(NoBox, EveryInterfaceIsExaminedAndClosed) {
  hid_.interfaces = GetParam().interfaces;
  EXPECT_EQ(FindHidDevice(), 0);
  EXPECT_EQ(console_.text, "\nCountPerUs=3.579545\nNot Find USB8100 PHONE RECORDER  \n");
  EXPECT_EQ(hid_.opened, hid_.closed);
  EXPECT_EQ(hid_.preparsed, 0);
  EXPECT_EQ(Card.HidPreparsedData, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    DeviceDiscovery, NoBox,
    testing::Values(NotTheBox{"none_present", {}},
                    NotTheBox{"product_2900", {{0x08BB, 0x2900}}},
                    NotTheBox{"other_vendor", {{0x08BC, 0x2901}}},
                    NotTheBox{"box_cannot_be_opened", {{0x08BB, 0x2901, false, true}}},
                    NotTheBox{"box_without_attributes", {{0x08BB, 0x2901, true, false}}}),
    [](const testing::TestParamInfo<NotTheBox>& info) { return std::string(info.param.name); });

// Twelve other interfaces come first, so the box is found at member index 12, beyond eight.
TEST_F(DeviceDiscoveryTest, WalkGoesPastEightInterfaces) {
  hid_.interfaces.assign(12, FakeInterface{0x046D, 0xC077});
  hid_.interfaces.push_back(kBox);
  EXPECT_EQ(FindHidDevice(), 1);
  EXPECT_NE(console_.text.find("\nget a USB8100 device,MemberIndex=12\n"), std::string::npos);
}

// Each discovery takes a descriptor; the second frees the first, leaving one held that TearDown
// releases.
TEST_F(DeviceDiscoveryTest, SecondDiscoveryReleasesTheFirstDescriptor) {
  hid_.interfaces = {kBox};
  EXPECT_EQ(FindHidDevice(), 1);
  EXPECT_EQ(FindHidDevice(), 1);
  EXPECT_EQ(hid_.freed, 1);
  EXPECT_EQ(hid_.preparsed, 2);
}

// all and usb are the expected device counts, usb_dev the first four entries of the USB table,
// last_line the tail the console text must end with.
struct WaveCase {
  const char* name;
  std::vector<std::string> names;
  uint32_t all;
  uint32_t usb;
  int32_t usb_dev[4];
  const char* last_line;
};

void PrintTo(const WaveCase& c, std::ostream* os) { *os << c.name; }

class WaveTables : public DeviceDiscoveryTest, public testing::WithParamInterface<WaveCase> {};

TEST_P(WaveTables, FillTheCountsAndTheUsbTable) {
  const WaveCase& c = GetParam();
  wave_.names = c.names;
  // The return value is the number of devices the service reports, even beyond the table room.
  EXPECT_EQ(EnumWaveInDevices(), static_cast<int>(c.names.size()));
  EXPECT_EQ(GetAllSoundDeviceNum(), c.all);
  EXPECT_EQ(GetUsbSoundDeviceNum(), c.usb);
  EXPECT_EQ(GetSysSoundDeviceNum(), c.all - c.usb);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Card.WaveUsbDev[k], c.usb_dev[k]) << k;
  const std::string& out = console_.text;
  ASSERT_GE(out.size(), std::strlen(c.last_line));
  EXPECT_EQ(out.substr(out.size() - std::strlen(c.last_line)), c.last_line);
  // Only names within kWaveInCapsRoom are stored, each cut to its first 31 characters.
  for (size_t i = 0; i < c.names.size() && i < kWaveInCapsRoom; ++i) {
    EXPECT_EQ(std::string(Card.WaveInCaps[i].szPname), c.names[i].substr(0, 31)) << i;
  }
}

std::vector<std::string> Numbered(const char* base, int n) {
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back(std::string(base) + " " + std::to_string(i));
  return names;
}

// Ten Line In names and then one USB name, putting the USB device at index 10.
std::vector<std::string> NineThenUsb() {
  std::vector<std::string> names = Numbered("Line In", 10);
  names.push_back("USB Audio Device");
  return names;
}

// In lower_case_usb, usb audio at index 0 is not counted and Mic (USB) at index 1 is, giving
// WaveUsbDev[0]=1: the USB match is case-sensitive. Unused table entries read -1, and a
// 51-character name is stored as its first 31.
INSTANTIATE_TEST_SUITE_P(
    DeviceDiscovery, WaveTables,
    testing::Values(
        WaveCase{"line_in_and_two_usb",
                 {"Line In", "USB Audio Device", "USB Audio Device 2"}, 3, 2, {1, 2, -1, -1},
                 "\n WaveInCaps[2].szPname=USB Audio Device 2\nWaveUsbDev[0]=1,WaveUsbDev[1]=2"},
        WaveCase{"lower_case_usb", {"usb audio", "Mic (USB)"}, 2, 1, {1, -1, -1, -1},
                 "\n WaveInCaps[0].szPname=usb audio\n WaveInCaps[1].szPname=Mic (USB)"
                 "\nWaveUsbDev[0]=1,WaveUsbDev[1]=-1"},
        WaveCase{"no_usb", {"Line In"}, 1, 0, {-1, -1, -1, -1}, "\nWaveUsbDev[0]=-1,WaveUsbDev[1]=-1"},
        // Six USB devices: the table keeps four, the others count as devices only.
        WaveCase{"more_usb_than_room", Numbered("USB", 6), 6, 4, {0, 1, 2, 3},
                 "\n WaveInCaps[5].szPname=USB 5\nWaveUsbDev[0]=0,WaveUsbDev[1]=1"},
        // Eleven devices: names past the ninth are read into scratch, still listed.
        WaveCase{"more_devices_than_room", NineThenUsb(), 11, 1, {10, -1, -1, -1},
                 "\n WaveInCaps[10].szPname=USB Audio Device\nWaveUsbDev[0]=10,WaveUsbDev[1]=-1"},
        WaveCase{"long_name_cut_to_31",
                 {"USB Audio Device with a name longer than thirty-one"}, 1, 1, {0, -1, -1, -1},
                 "\n WaveInCaps[0].szPname=USB Audio Device with a name lo\nWaveUsbDev[0]=0,WaveUsbDev[1]=-1"},
        // Names come from the sound system in UTF-8: printed as they are, not
        // taken for GBK; a control byte in one is shown, not obeyed.
        WaveCase{"utf8_name_printed_as_is", {"Jabra\xc2\xae USB"}, 1, 1, {0, -1, -1, -1},
                 "\n WaveInCaps[0].szPname=Jabra\xc2\xae USB\nWaveUsbDev[0]=0,WaveUsbDev[1]=-1"},
        WaveCase{"control_bytes_in_a_name", {"Mic\x1b[2J"}, 1, 0, {-1, -1, -1, -1},
                 "\n WaveInCaps[0].szPname=Mic\\x1B[2J\nWaveUsbDev[0]=-1,WaveUsbDev[1]=-1"}),
    [](const testing::TestParamInfo<WaveCase>& info) { return std::string(info.param.name); });

// With no devices nothing is printed and WaveUsbDev keeps the entries 1 and 0 it held before the
// call, so an empty enumeration does not clear the table.
TEST_F(DeviceDiscoveryTest, NoWaveDeviceLeavesTheTablesAsTheyWere) {
  Card.UsbSoundDeviceNum = 0;
  EXPECT_EQ(EnumWaveInDevices(), 0);
  EXPECT_EQ(GetAllSoundDeviceNum(), 0u);
  EXPECT_EQ(Card.WaveUsbDev[0], 1);
  EXPECT_EQ(Card.WaveUsbDev[1], 0);
  EXPECT_EQ(console_.text, "");

  // A later empty enumeration keeps the earlier USB results.
  wave_.names = {"USB Audio Device"};
  // One USB device at index 0 sets the count to 1 and WaveUsbDev[0] to 0; the empty enumeration
  // after it leaves both as they are.
  EXPECT_EQ(EnumWaveInDevices(), 1);
  wave_.names.clear();
  EXPECT_EQ(EnumWaveInDevices(), 0);
  EXPECT_EQ(GetUsbSoundDeviceNum(), 1u);
  EXPECT_EQ(Card.WaveUsbDev[0], 0);
}

// The virtual box seen through the card's own discovery.
class VirtualBoxDiscovery : public DeviceDiscoveryTest {
 protected:
  void SetUp() override {
    DeviceDiscoveryTest::SetUp();
    // With the HID and wave fakes removed and TRV_BOX set to sim, discovery runs against the
    // simulated box.
    SetHidService(nullptr);
    SetWaveService(nullptr);
    setenv("TRV_BOX", "sim", 1);
  }
  // Restarting the box after clearing both variables lets the next test start from the default
  // scenario.
  void TearDown() override {
    CloseStatusDevice();
    unsetenv("TRV_BOX");
    unsetenv("TRV_SIM_SCENARIO");
    RestartSimBox();
    DeviceDiscoveryTest::TearDown();
  }
};

// With no scenario file the box sits at HID member index 2 and offers two capture devices, the
// second USB, so one USB and one system device.
TEST_F(VirtualBoxDiscovery, FindsTheBoxAndItsCaptureDevice) {
  unsetenv("TRV_SIM_SCENARIO");
  RestartSimBox();
  EXPECT_EQ(FindHidDevice(), 1);
  EXPECT_EQ(EnumWaveInDevices(), 2);
  EXPECT_EQ(console_.text,
            "\nCountPerUs=3.579545"
            "\nget a USB8100 device,MemberIndex=2\n"
            "\nUSB8100 InputReportByteLength=a"
            "\nUSB8100 FeatureReportByteLength=9"
            "\nUSB8100 NumberInputButtonCaps=1"
            "\nUSB8100 NumberInputValueCaps=1"
            "\n WaveInCaps[0].szPname=Line In (virtual)"
            "\n WaveInCaps[1].szPname=USB Audio Device (virtual box)"
            "\nWaveUsbDev[0]=1,WaveUsbDev[1]=-1");
  EXPECT_EQ(GetUsbSoundDeviceNum(), 1u);
  EXPECT_EQ(GetSysSoundDeviceNum(), 1u);
}

// The scenario's second line has 3 where 0 or 1 is required; the box records the error with file
// and line, prints it, and stays unplugged: the status read gives -1, no HID box is found, and
// only the non-USB capture device is listed.
TEST_F(VirtualBoxDiscovery, BadScenarioLeavesTheBoxUnpluggedAndSaysWhy) {
  const std::string path = testing::TempDir() + "discovery_bad.scn";
  std::ofstream(path) << "0 0 offhook\n1 3 onhook\n";
  setenv("TRV_SIM_SCENARIO", path.c_str(), 1);
  RestartSimBox();
  const std::string error = path + ":2: bad line \"3\" (0 or 1 expected)";
  EXPECT_EQ(SimBoxError(), error);
  EXPECT_EQ(console_.text, "\n" + error + "\n");
  EXPECT_EQ(ReadStatusByte(), -1);
  EXPECT_EQ(FindHidDevice(), 0);
  EXPECT_EQ(EnumWaveInDevices(), 1);
  EXPECT_EQ(GetUsbSoundDeviceNum(), 0u);
  std::remove(path.c_str());
}

}  // namespace

}  // namespace trv
