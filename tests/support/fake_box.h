// A scripted box for card-start tests: every platform service the card start
// uses, recording each call in one log so tests can check the order.
#pragma once

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/device_io.h"
#include "platform/hid.h"
#include "platform/process.h"
#include "platform/status_driver_protocol.h"
#include "platform/timer.h"
#include "platform/wave.h"
#include "fake_wave_streams.h"

namespace trv {

// Implements the wave, timer and process services itself and owns the status-driver and HID fakes.
// Installing all five on construction and removing them on destruction means one FakeBox serves
// one test at a time.
class FakeBox final : public WaveService,
                      public TimerService,
                      public ProcessService {
 public:
  // What the box answers; tests change these before BeginCard.
  bool driver_present = true;
  // Chooses which of two product ids GetAttributes reports.
  bool box_present = true;
  bool timer_works = true;
  uint32_t version_word = 6;
  // Read on every status request, so a test can change it between ticks.
  uint8_t status_byte = 0;
  // Sets both the wave-in device count and the name of each device.
  std::vector<std::string> wave_in_names = {"Line In", "USB Audio Device"};

  class StatusDriver final : public DeviceIoService {
   public:
    explicit StatusDriver(FakeBox* box) : box_(box) {}
  DeviceHandle Open(const char* name) override {
    box_->Record(std::string("status open ") + name);
    // Logs every open, even when it fails; handle 7 stands for an open driver.
    return box_->driver_present ? 7 : kNoDevice;
  }
  bool Request(DeviceHandle, uint32_t code, const void*, uint32_t, void* out, uint32_t out_size,
               uint32_t* returned) override {
    if (code == kDeviceListRequest) {
      box_->Record("status list");
      // Zeroes the whole buffer and then writes a count of 1 and id 42 as 32-bit words; every
      // answer claims the full out_size as returned.
      std::memset(out, 0, out_size);
      uint32_t one = 1, id = 42;
      std::memcpy(out, &one, 4);
      std::memcpy(static_cast<uint8_t*>(out) + 4, &id, 4);
    } else {
      // The status request runs on every tick: not logged.
      static_cast<uint8_t*>(out)[0] = box_->status_byte;
    }
    *returned = out_size;
    return true;
  }
  void Close(DeviceHandle) override { box_->Record("status close"); }

   private:
    FakeBox* box_;
  };

  class HidInterfaces final : public HidService {
   public:
    explicit HidInterfaces(FakeBox* box) : box_(box) {}
  bool InterfacePath(uint32_t index, std::string* path) override {
    // Only one interface exists, at index 0.
    if (index > 0) return false;
    *path = "hid0";
    return true;
  }
  HidHandle Open(const std::string&) override {
    box_->Record("hid open");
    return 5;
  }
  bool GetAttributes(HidHandle, uint16_t* vendor, uint16_t* product) override {
    *vendor = 0x08BB;
    *product = box_->box_present ? 0x2901 : 0x2900;
    return true;
  }
  // Hands back the same preparsed object on every call, so freeing it only logs.
  HidPreparsedData* GetPreparsedData(HidHandle) override { return &box_->preparsed_; }
  bool GetCaps(const HidPreparsedData*, HidCaps* caps) override {
    *caps = HidCaps{};
    return true;
  }
  void FreePreparsedData(HidPreparsedData*) override { box_->Record("hid free"); }
  void Close(HidHandle) override { box_->Record("hid close"); }

   private:
    FakeBox* box_;
  };

  FakeBox() {
    // Stream events go into the same log, so tests can check their order against the other calls.
    streams.log = [this](const std::string& entry) { Record(entry); };
    Install(this);
  }

  // The answers of a box that works, for resetting a fake in a test.
  struct Answers {
    bool driver_present, box_present, timer_works;
    uint32_t version_word;
  };
  static Answers Healthy() { return Answers{true, true, true, 6}; }
  // Resets only the four healthy answers; status_byte and wave_in_names keep their values.
  FakeBox& operator=(const Answers& a) {
    driver_present = a.driver_present;
    box_present = a.box_present;
    timer_works = a.timer_works;
    version_word = a.version_word;
    return *this;
  }
  ~FakeBox() override { Install(nullptr); }

  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  void ClearLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
  }
  uint32_t ticks_started = 0;

  // Wave-in devices.
  uint32_t WaveInDeviceCount() override {
    Record("wave count");
    return static_cast<uint32_t>(wave_in_names.size());
  }
  bool WaveInDeviceCapabilities(uint32_t device, WaveInDeviceCaps* caps) override {
    if (device >= wave_in_names.size()) return false;
    SetProductName(caps, wave_in_names[device].c_str());
    return true;
  }

  // Sound streams that a test drives by hand (streams.In(), streams.Out()).
  FakeWaveStreams streams;
  WaveInStream* OpenWaveIn(int32_t device, MessageQueue* notify) override {
    return streams.OpenIn(device, notify);
  }
  WaveOutStream* OpenWaveOut(MessageQueue* notify) override { return streams.OpenOut(notify); }

  // Timer: never ticks by itself.
  uint32_t StartPeriodic(uint32_t period_ms, TimerCallback, uintptr_t) override {
    Record("timer start " + std::to_string(period_ms));
    // Logs the start in either case, and returns id 0 when the timer should fail.
    return timer_works ? 3 : 0;
  }
  void Stop(uint32_t) override { Record("timer stop"); }
  uint64_t CounterFrequency() override { return 1000000; }

  // Processes.
  bool StartHidden(const char* name) override {
    Record(std::string("start ") + name);
    return true;
  }
  uint32_t VersionWord() override { return version_word; }

 private:
  // A null box removes every service that a non-null box installs.
  static void Install(FakeBox* box) {
    SetDeviceIoService(box ? &box->status_driver_ : nullptr);
    SetHidService(box ? &box->hid_ : nullptr);
    SetWaveService(box);
    SetTimerService(box);
    SetProcessService(box);
  }
  // Log, ClearLog and Record share mutex_, so entries can be added from other threads while a test
  // reads the log.
  void Record(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(entry);
  }

  std::mutex mutex_;
  std::vector<std::string> log_;
  HidPreparsedData preparsed_{};
  StatusDriver status_driver_{this};
  HidInterfaces hid_{this};
};

}  // namespace trv
