#include "platform/linux/wave_alsa_pcm.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "platform/wave.h"

namespace {

// ALSA reports what it cannot find (no card, an unknown PCM) on standard
// error; the streams' callers report a failed open in their own words.
void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

bool SetHardware(snd_pcm_t* pcm, snd_pcm_uframes_t ring_frames) {
  snd_pcm_hw_params_t* hw = nullptr;
  if (snd_pcm_hw_params_malloc(&hw) < 0) return false;
  snd_pcm_uframes_t period = kAlsaPeriodFrames;
  snd_pcm_uframes_t ring = ring_frames;
  bool ok = snd_pcm_hw_params_any(pcm, hw) >= 0 &&
            snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
            snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE) >= 0 &&
            snd_pcm_hw_params_set_channels(pcm, hw, 2) >= 0 &&
            snd_pcm_hw_params_set_rate_resample(pcm, hw, 1) >= 0 &&
            snd_pcm_hw_params_set_rate(pcm, hw, kWaveFramesPerSecond, 0) >= 0 &&
            snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr) >= 0 &&
            snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &ring) >= 0 &&
            snd_pcm_hw_params(pcm, hw) >= 0;
  snd_pcm_hw_params_free(hw);
  return ok;
}

bool SetSoftware(snd_pcm_t* pcm, snd_pcm_stream_t direction, snd_pcm_uframes_t start_frames) {
  snd_pcm_sw_params_t* sw = nullptr;
  if (snd_pcm_sw_params_malloc(&sw) < 0) return false;
  bool ok = snd_pcm_sw_params_current(pcm, sw) >= 0 &&
            snd_pcm_sw_params_set_avail_min(pcm, sw, kAlsaPeriodFrames) >= 0;
  if (ok && direction == SND_PCM_STREAM_PLAYBACK) {
    // A short cushion before the first sound, so that the second block
    // arriving a little late does not underrun at once.
    ok = snd_pcm_sw_params_set_start_threshold(pcm, sw, start_frames) >= 0;
  }
  ok = ok && snd_pcm_sw_params(pcm, sw) >= 0;
  snd_pcm_sw_params_free(sw);
  return ok;
}

}  // namespace

AlsaWavePcm::~AlsaWavePcm() {
  if (pcm_ != nullptr) snd_pcm_close(pcm_);
  if (wake_fd_ >= 0) close(wake_fd_);
}

bool AlsaWavePcm::Open(const char* name, snd_config_t* config, snd_pcm_stream_t direction,
                       snd_pcm_uframes_t ring_frames, snd_pcm_uframes_t start_frames) {
  static const bool quiet = snd_lib_error_set_handler(IgnoreAlsaMessage) == 0;
  static_cast<void>(quiet);
  direction_ = direction;
  int opened = config != nullptr
                   ? snd_pcm_open_lconf(&pcm_, name, direction, SND_PCM_NONBLOCK, config)
                   : snd_pcm_open(&pcm_, name, direction, SND_PCM_NONBLOCK);
  if (opened < 0) {
    pcm_ = nullptr;
    return false;
  }
  if (!SetHardware(pcm_, ring_frames) || !SetSoftware(pcm_, direction, start_frames)) return false;
  pcm_descriptors_ = snd_pcm_poll_descriptors_count(pcm_);
  if (pcm_descriptors_ <= 0 || pcm_descriptors_ > kMaxPcmDescriptors) return false;
  if (snd_pcm_poll_descriptors(pcm_, fds_.data() + 1, static_cast<unsigned int>(pcm_descriptors_)) !=
      pcm_descriptors_) {
    return false;
  }
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) return false;
  fds_[0].fd = wake_fd_;
  fds_[0].events = POLLIN;
  return true;
}

void AlsaWavePcm::Wait(bool watch_pcm) {
  const nfds_t count = 1 + (watch_pcm ? static_cast<nfds_t>(pcm_descriptors_) : 0);
  for (nfds_t i = 0; i < count; ++i) fds_[i].revents = 0;
  int ready = 0;
  do {
    ready = poll(fds_.data(), count, -1);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return;
  if ((fds_[0].revents & POLLIN) != 0) {
    uint64_t wakes = 0;
    // Drains the counter; a Wake racing with this read leaves it readable.
    [[maybe_unused]] ssize_t got = read(wake_fd_, &wakes, sizeof wakes);
  }
  if (watch_pcm) {
    // Lets plugins whose descriptors need acknowledging (pulse, dmix) clear
    // them; the transfer that follows finds out what is ready.
    unsigned short events = 0;
    snd_pcm_poll_descriptors_revents(pcm_, fds_.data() + 1,
                                     static_cast<unsigned int>(pcm_descriptors_), &events);
  }
}

void AlsaWavePcm::Wake() {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t put = write(wake_fd_, &one, sizeof one);
}

bool AlsaWavePcm::Recover(int error) {
  if (snd_pcm_recover(pcm_, error, 1) < 0) return false;
  if (direction_ == SND_PCM_STREAM_CAPTURE) return snd_pcm_start(pcm_) >= 0;
  return true;
}
