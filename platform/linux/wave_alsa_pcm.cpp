#include "platform/linux/wave_alsa_pcm.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/wave.h"

namespace trv {

namespace {

// ALSA reports what it cannot find (no card, an unknown PCM) on standard
// error; the streams' callers report a failed open in their own words.
void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// Keeps the first failure of a chain of ALSA calls: each Step is false from
// the first negative result on, and Error() gives that result.
class FirstAlsaError {
 public:
  bool Step(int result) {
    if (error_ >= 0 && result < 0) error_ = result;
    return error_ >= 0;
  }
  int Error() const { return error_; }

 private:
  int error_ = 0;
};

// 0, or the ALSA error of the first setting the PCM refused.
int SetHardware(snd_pcm_t* pcm, snd_pcm_uframes_t ring_frames) {
  snd_pcm_hw_params_t* hw = nullptr;
  FirstAlsaError chain;
  if (!chain.Step(snd_pcm_hw_params_malloc(&hw))) return chain.Error();
  snd_pcm_uframes_t period = kAlsaPeriodFrames;
  snd_pcm_uframes_t ring = ring_frames;
  const bool set = chain.Step(snd_pcm_hw_params_any(pcm, hw)) &&
                   chain.Step(snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) &&
                   chain.Step(snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE)) &&
                   chain.Step(snd_pcm_hw_params_set_channels(pcm, hw, 2)) &&
                   chain.Step(snd_pcm_hw_params_set_rate_resample(pcm, hw, 1)) &&
                   chain.Step(snd_pcm_hw_params_set_rate(pcm, hw, kWaveFramesPerSecond, 0)) &&
                   chain.Step(snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr)) &&
                   chain.Step(snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &ring)) &&
                   chain.Step(snd_pcm_hw_params(pcm, hw));
  snd_pcm_hw_params_free(hw);
  return set ? 0 : chain.Error();
}

// 0, or the ALSA error of the first setting the PCM refused.
int SetSoftware(snd_pcm_t* pcm, snd_pcm_stream_t direction, snd_pcm_uframes_t start_frames) {
  snd_pcm_sw_params_t* sw = nullptr;
  FirstAlsaError chain;
  if (!chain.Step(snd_pcm_sw_params_malloc(&sw))) return chain.Error();
  bool ok = chain.Step(snd_pcm_sw_params_current(pcm, sw)) &&
            chain.Step(snd_pcm_sw_params_set_avail_min(pcm, sw, kAlsaPeriodFrames));
  if (ok && direction == SND_PCM_STREAM_PLAYBACK) {
    // A short cushion before the first sound, so that the second block
    // arriving a little late does not underrun at once.
    ok = chain.Step(snd_pcm_sw_params_set_start_threshold(pcm, sw, start_frames));
  }
  ok = ok && chain.Step(snd_pcm_sw_params(pcm, sw));
  snd_pcm_sw_params_free(sw);
  return ok ? 0 : chain.Error();
}

std::string Reason(const char* what, int error) { return std::string(what) + ": " + snd_strerror(error); }

}  // namespace

AlsaWavePcm::~AlsaWavePcm() {
  if (pcm_ != nullptr) snd_pcm_close(pcm_);
  if (wake_fd_ >= 0) close(wake_fd_);
}

bool AlsaWavePcm::Open(const char* name, snd_config_t* config, snd_pcm_stream_t direction,
                       snd_pcm_uframes_t ring_frames, snd_pcm_uframes_t start_frames) {
  static const bool quiet = snd_lib_error_set_handler(IgnoreAlsaMessage) == 0;
  static_cast<void>(quiet);
  problem_.clear();
  direction_ = direction;
  int opened = config != nullptr
                   ? snd_pcm_open_lconf(&pcm_, name, direction, SND_PCM_NONBLOCK, config)
                   : snd_pcm_open(&pcm_, name, direction, SND_PCM_NONBLOCK);
  if (opened < 0) {
    pcm_ = nullptr;
    problem_ = Reason("cannot open", opened);
    return false;
  }
  if (int refused = SetHardware(pcm_, ring_frames); refused < 0) {
    problem_ = Reason("cannot take 8000 Hz stereo 16-bit", refused);
    return false;
  }
  if (int refused = SetSoftware(pcm_, direction, start_frames); refused < 0) {
    problem_ = Reason("cannot be set up", refused);
    return false;
  }
  pcm_descriptors_ = snd_pcm_poll_descriptors_count(pcm_);
  if (pcm_descriptors_ <= 0 || pcm_descriptors_ > kMaxPcmDescriptors ||
      snd_pcm_poll_descriptors(pcm_, fds_.data() + 1, static_cast<unsigned int>(pcm_descriptors_)) !=
          pcm_descriptors_) {
    problem_ = "cannot be waited on";
    return false;
  }
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) {
    problem_ = std::string("cannot be waited on: ") + std::strerror(errno);
    return false;
  }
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

}  // namespace trv
