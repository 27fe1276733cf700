// The C interface: each function a thin wrapper over the card's own
// operation, with the caller's buffer sizes and the network monitor's
// descriptor added.
#include "capi/trvcard.h"

#include <cstdio>

#include "capi/gbk_text.h"
#include "capi/monitor_feed.h"
#include "card/card.h"
#include "supervision/channel_queries.h"

// These keep the sizes in the C header equal to the library's own limits. A caller who sizes
// buffers with the TRV_ macros then receives each caller-ID text whole and each packet complete.
static_assert(TRV_CID_TIME_SIZE == trv::kCidTimeSize);
static_assert(TRV_CID_NUMBER_SIZE == trv::kCidNoSize);
static_assert(TRV_CID_NAME_SIZE == trv::kCidNameSize);
static_assert(TRV_MONITOR_PACKET_SIZE == trv::capi::kPacketBytes);

extern "C" {

// This is the version compiled into the loaded library, which can differ from the TRV_VERSION
// macro the caller compiled against.
uint32_t trv_version(void) { return TRV_VERSION; }

int trv_begin_card(void) { return trv::BeginCard(); }

int trv_end_card(void) { return trv::EndCard(); }

size_t trv_get_error_text(char* dest, size_t size) {
  // GetErrorText needs a buffer of at least 1024 bytes, and TRV_ERROR_TEXT_SIZE provides exactly
  // that.
  char text[TRV_ERROR_TEXT_SIZE];
  const int length = trv::GetErrorText(text);
  // GetErrorText counts the terminating zero.
  const size_t text_length = length > 0 ? static_cast<size_t>(length) - 1 : 0;
  // snprintf copies at most size - 1 bytes and always terminates, so a long text is cut but stays
  // a valid string.
  if (dest != nullptr && size > 0) std::snprintf(dest, size, "%s", text);
  return text_length;
}

uint32_t trv_get_all_sound_device_num(void) { return trv::GetAllSoundDeviceNum(); }
uint32_t trv_get_sys_sound_device_num(void) { return trv::GetSysSoundDeviceNum(); }
uint32_t trv_get_usb_sound_device_num(void) { return trv::GetUsbSoundDeviceNum(); }

int trv_get_hook_state(uint32_t channel) { return trv::GetHookState(channel); }
int trv_get_ring_state(uint32_t channel) { return trv::GetRingState(channel); }
int trv_detect_line(uint32_t channel) { return trv::DetectLine(channel); }
uint16_t trv_get_voice_active_value(uint32_t channel) { return trv::GetVoiceActiveValue(channel); }
uint32_t trv_get_lost_audio_count(uint32_t channel) { return trv::GetLostAudioCount(channel); }
int trv_get_dtmf_digit(uint32_t channel) { return trv::GetDtmfDigit(channel); }
void trv_clear_dtmf(uint32_t channel) { trv::ClearDtmf(channel); }
void trv_clear_cid(uint32_t channel) { trv::ClearCid(channel); }

int trv_get_caller_id(uint32_t channel, char* time, size_t time_size, char* number,
                      size_t number_size, char* name, size_t name_size) {
  // When this fails, nothing was consumed and the buffers are untouched, so they are not trimmed
  // either.
  if (trv::GetCallerIdSized(channel, time, time_size, number, number_size, name, name_size) != 1) {
    return 0;
  }
  // The sized copy may cut a text in the middle of a two-byte GBK character. TrimCutGbk acts only
  // on a text that fills its whole buffer and drops the lone first byte.
  trv::capi::TrimCutGbk(time, time_size);
  trv::capi::TrimCutGbk(number, number_size);
  trv::capi::TrimCutGbk(name, name_size);
  return 1;
}

void trv_start_monitor(uint32_t channel) { trv::StartMonitor(channel); }
void trv_stop_monitor(void) { trv::StopMonitor(); }

int trv_open_play_file(const char* name, int32_t offset) { return trv::OpenPlayFile(name, offset); }
void trv_close_play_file(void) { trv::ClosePlayFile(); }
int trv_is_play_file_end(void) { return trv::IsPlayFileEnd(); }

int trv_open_record_file(uint32_t channel, const char* name) {
  return trv::OpenRecordFile(channel, name);
}
void trv_close_record_file(uint32_t channel) { trv::CloseRecordFile(channel); }

int trv_net_monitor_on(uint32_t channel) {
  trv::capi::MonitorFeed* feed = trv::capi::FeedOf(channel);
  // FeedOf is null for any channel other than 0 and 1, which gives the -1 promised for a bad
  // channel.
  return feed == nullptr ? -1 : feed->Start(channel);
}

void trv_net_monitor_off(uint32_t channel) {
  if (trv::capi::MonitorFeed* feed = trv::capi::FeedOf(channel)) feed->Stop(channel);
}

int trv_net_monitor_fd(uint32_t channel) {
  trv::capi::MonitorFeed* feed = trv::capi::FeedOf(channel);
  return feed == nullptr ? -1 : feed->ReadEnd();
}

int trv_net_monitor_read(uint32_t channel, uint8_t* packet) {
  trv::capi::MonitorFeed* feed = trv::capi::FeedOf(channel);
  // A null packet buffer is refused here before any read, giving 0 like an empty pipe.
  return feed != nullptr && packet != nullptr && feed->Read(packet) ? 1 : 0;
}

}  // extern "C"
