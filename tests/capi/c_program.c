/* A C99 program over libtrvcard.so: every function of trvcard.h called, the
 * results a bad channel must give checked, the card never started. Exits 0
 * when every check holds; prints each one that does not. */
#include <stdio.h>
#include <string.h>

#include "trvcard.h"

/* Counts the checks that did not hold; main's exit status and its closing message depend on it
   alone. */
static int failures = 0;

/* Prints the failed check and counts it, but never stops, so one run reports every check that
   fails and not just the first. */
static void check(int holds, const char *what) {
  if (!holds) {
    printf("failed: %s\n", what);
    ++failures;
  }
}

int main(void) {
  static const uint32_t bad_channels[] = {2u, 3u, 0xFFFFu, 0xFFFFFFFFu};
  size_t i;
  char text[8];
  /* Each caller-ID buffer holds "#" before the loop, so the strcmp after each call shows whether a
     bad channel wrote anything into it. */
  char time[TRV_CID_TIME_SIZE] = "#", number[TRV_CID_NUMBER_SIZE] = "#", name[TRV_CID_NAME_SIZE] = "#";
  uint8_t packet[TRV_MONITOR_PACKET_SIZE];

  check(trv_version() == TRV_VERSION, "trv_version() == TRV_VERSION");
  check(TRV_VERSION == 0x010000, "TRV_VERSION is 1.0.0");
  check(trv_get_error_text(NULL, 0) < TRV_ERROR_TEXT_SIZE, "error text length");
  /* With no zero byte in the buffer beforehand, the memchr that follows can only succeed if the
     call itself wrote a terminator within the 8 bytes it was given. */
  memset(text, '#', sizeof text);
  trv_get_error_text(text, sizeof text);
  check(memchr(text, '\0', sizeof text) != NULL, "error text terminated within its buffer");
  (void)trv_get_all_sound_device_num();
  (void)trv_get_sys_sound_device_num();
  (void)trv_get_usb_sound_device_num();

  for (i = 0; i < sizeof bad_channels / sizeof bad_channels[0]; ++i) {
    const uint32_t channel = bad_channels[i];
    check(trv_get_hook_state(channel) == 0, "hook state of a bad channel");
    check(trv_get_ring_state(channel) == 0, "ring state of a bad channel");
    check(trv_detect_line(channel) == 0, "line detection of a bad channel");
    check(trv_get_voice_active_value(channel) == 0, "voice value of a bad channel");
    check(trv_get_lost_audio_count(channel) == 0, "lost audio of a bad channel");
    check(trv_get_dtmf_digit(channel) == TRV_NO_KEY, "key of a bad channel");
    trv_clear_dtmf(channel);
    trv_clear_cid(channel);
    check(trv_get_caller_id(channel, time, sizeof time, number, sizeof number, name,
                            sizeof name) == 0, "caller ID of a bad channel");
    check(strcmp(time, "#") == 0 && strcmp(number, "#") == 0 && strcmp(name, "#") == 0,
          "caller-ID buffers of a bad channel untouched");
    trv_start_monitor(channel);
    /* This name is used only here and by the fopen after the loop, which must fail because no bad
       channel may create the file. */
    check(trv_open_record_file(channel, "trv-capi-never-made.gsm") == 0,
          "record file of a bad channel");
    trv_close_record_file(channel);
    check(trv_net_monitor_on(channel) == -1, "monitor feed of a bad channel");
    check(trv_net_monitor_fd(channel) == -1, "monitor descriptor of a bad channel");
    check(trv_net_monitor_read(channel, packet) == 0, "monitor packet of a bad channel");
    trv_net_monitor_off(channel);
  }
  check(fopen("trv-capi-never-made.gsm", "rb") == NULL, "no record file made for a bad channel");
  trv_stop_monitor();

  /* The card is never started in this program, so neither line can have a monitor descriptor or a
     packet waiting. */
  check(trv_net_monitor_fd(0) == -1 && trv_net_monitor_fd(1) == -1,
        "no monitor descriptor before a feed is started");
  check(trv_net_monitor_read(0, packet) == 0, "no monitor packet before a feed is started");
  check(trv_open_play_file(NULL, 0) == 0, "no play file without a name");
  check(trv_is_play_file_end() == 1, "no play file open");
  trv_close_play_file();
  /* Stopping a card that was never started still gives 1. */
  check(trv_end_card() == 1, "stopping a card that was never started");
  /* trv_begin_card is covered by the C-API tests on the virtual box. */
  (void)&trv_begin_card;

  /* Exit status 0 only when every check held; a failure count of one or more gives 1. */
  if (failures == 0) printf("all checks hold\n");
  return failures == 0 ? 0 : 1;
}
