// One ALSA PCM set up for a wave stream, and the waits of the stream's thread
// on it: the PCM is non-blocking, and the thread sleeps in poll on the PCM's
// descriptors and on a wake-up descriptor that other threads signal.
#pragma once

#include <alsa/asoundlib.h>
#include <poll.h>

#include <array>
#include <cstdint>
#include <string>

namespace trv {

constexpr snd_pcm_uframes_t kAlsaPeriodFrames = 160;

class AlsaWavePcm {
 public:
  AlsaWavePcm() = default;
  AlsaWavePcm(const AlsaWavePcm&) = delete;
  AlsaWavePcm& operator=(const AlsaWavePcm&) = delete;
  ~AlsaWavePcm();

  // Opens `name` (in `config`, or ALSA's own configuration when null) for
  // `direction` at 8000 Hz, 2 channels, S16_LE, interleaved, with 160-frame
  // periods and a ring of about `ring_frames`; resampling and conversion are
  // allowed. Playback starts once `start_frames` are queued. False on failure,
  // with the reason in Problem().
  bool Open(const char* name, snd_config_t* config, snd_pcm_stream_t direction,
            snd_pcm_uframes_t ring_frames, snd_pcm_uframes_t start_frames);
  snd_pcm_t* Pcm() const { return pcm_; }
  // Why the last Open failed, in a few words for the user ("cannot open: No
  // such file or directory"); empty after a successful one.
  const std::string& Problem() const { return problem_; }

  // Blocks until Wake is called or, when `watch_pcm`, until the PCM is ready
  // for a transfer or in error. A Wake before the wait is not lost.
  void Wait(bool watch_pcm);
  // Ends the stream thread's current or next Wait; any thread.
  void Wake();
  // After a failed transfer: recovers from an overrun, underrun or suspend
  // and restarts a capture. False when the PCM cannot be recovered.
  bool Recover(int error);

 private:
  static constexpr int kMaxPcmDescriptors = 8;

  snd_pcm_t* pcm_ = nullptr;
  snd_pcm_stream_t direction_ = SND_PCM_STREAM_PLAYBACK;
  int wake_fd_ = -1;
  std::string problem_;
  int pcm_descriptors_ = 0;
  std::array<pollfd, kMaxPcmDescriptors + 1> fds_{};
};

}  // namespace trv
