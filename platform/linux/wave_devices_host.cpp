// Wave-in devices on the host: every ALSA PCM of every sound card that can
// capture, in card order and device order within a card, each named by its
// card's name. A device is opened through the plug layer, which converts to
// the streams' format whatever the card's own; -1 opens ALSA's "default".
// TRV_CAPTURE_DEVICE, when set, names the PCM opened instead.
#include <alsa/asoundlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/alsa_device_choice.h"
#include "platform/linux/host_services.h"
#include "platform/linux/wave_alsa.h"
#include "platform/speaker_output.h"
#include "platform/wave.h"

namespace trv {

namespace {

struct CaptureDevice {
  int card = 0;
  int device = 0;
  std::string card_name;
};

bool CanCapture(snd_ctl_t* ctl, snd_pcm_info_t* info, int device) {
  snd_pcm_info_set_device(info, static_cast<unsigned int>(device));
  snd_pcm_info_set_subdevice(info, 0);
  snd_pcm_info_set_stream(info, SND_PCM_STREAM_CAPTURE);
  return snd_ctl_pcm_info(ctl, info) >= 0;
}

void AddCardCaptureDevices(int card, std::vector<CaptureDevice>* devices) {
  std::string ctl_name = "hw:" + std::to_string(card);
  snd_ctl_t* ctl = nullptr;
  if (snd_ctl_open(&ctl, ctl_name.c_str(), 0) < 0) return;
  snd_ctl_card_info_t* card_info = nullptr;
  snd_pcm_info_t* pcm_info = nullptr;
  if (snd_ctl_card_info_malloc(&card_info) == 0 && snd_pcm_info_malloc(&pcm_info) == 0 &&
      snd_ctl_card_info(ctl, card_info) >= 0) {
    const char* name = snd_ctl_card_info_get_name(card_info);
    int device = -1;
    while (snd_ctl_pcm_next_device(ctl, &device) >= 0 && device >= 0) {
      if (CanCapture(ctl, pcm_info, device)) {
        devices->push_back(CaptureDevice{card, device, name != nullptr ? name : ""});
      }
    }
  }
  if (pcm_info != nullptr) snd_pcm_info_free(pcm_info);
  if (card_info != nullptr) snd_ctl_card_info_free(card_info);
  snd_ctl_close(ctl);
}

std::vector<CaptureDevice> ListCaptureDevices() {
  std::vector<CaptureDevice> devices;
  int card = -1;
  while (snd_card_next(&card) >= 0 && card >= 0) AddCardCaptureDevices(card, &devices);
  return devices;
}

// The list is read afresh when the count is asked, and device records come
// from that reading, so a count and the records that follow it agree.
class HostWaveService final : public WaveService {
 public:
  uint32_t WaveInDeviceCount() override {
    devices_ = ListCaptureDevices();
    listed_ = true;
    return static_cast<uint32_t>(devices_.size());
  }

  bool WaveInDeviceCapabilities(uint32_t device, WaveInDeviceCaps* caps) override {
    if (!listed_) WaveInDeviceCount();
    if (device >= devices_.size() || caps == nullptr) return false;
    SetProductName(caps, devices_[device].card_name.c_str());
    return true;
  }

  WaveInStream* OpenWaveIn(int32_t device, MessageQueue* notify) override {
    // A device the user names stands for the box's, whichever one the card
    // picked from the list (its name may well not say USB).
    if (const char* named = std::getenv(kCaptureDeviceVariable)) {
      return OpenNamedCaptureDevice(named, nullptr, notify);
    }
    if (device == -1) return OpenAlsaWaveIn("default", nullptr, notify);
    if (!listed_) WaveInDeviceCount();
    if (device < 0 || static_cast<uint32_t>(device) >= devices_.size()) return nullptr;
    const CaptureDevice& chosen = devices_[static_cast<uint32_t>(device)];
    std::string name = "plughw:" + std::to_string(chosen.card) + "," + std::to_string(chosen.device);
    return OpenAlsaWaveIn(name.c_str(), nullptr, notify);
  }

  WaveOutStream* OpenWaveOut(MessageQueue* notify) override { return OpenSpeaker(notify); }

 private:
  bool listed_ = false;
  std::vector<CaptureDevice> devices_;
};

}  // namespace

WaveService& HostWave() {
  static HostWaveService service;
  return service;
}

}  // namespace trv
