/* trvcard.h - the TRV8100 card library for C programs.
 *
 * One card per process, two telephone lines: channel 0 and channel 1. Start
 * the card with trv_begin_card(), ask the channel queries as often as you
 * like (none of them waits), and stop it with trv_end_card(). Every name here
 * starts with trv_ (types and macros with trv_ or TRV_).
 *
 * Threads: the card runs its own threads (capture, playback, supervision
 * tick). Start and stop the card from one thread of yours; the queries may be
 * called from any thread, but two threads calling the same query on the same
 * channel (for instance both reading keys) share one queue between them.
 *
 * Bad channels: a channel other than 0 and 1 changes nothing and gives the
 * neutral result listed with each function (0, 0xFF for a key, -1 for a
 * file descriptor).
 *
 * Texts are zero-terminated. Caller-ID texts are the bytes the line sent:
 * ASCII digits, and for a name usually ASCII or GBK (Chinese exchanges).
 *
 * Environment: TRV_BOX=sim replaces the box by the virtual box (it plays a
 * demo when TRV_SIM_SCENARIO names no scenario file); TRV_CAPTURE_DEVICE and
 * TRV_OUTPUT_DEVICE choose the ALSA devices of the real box.
 *
 * Link with `pkg-config --cflags --libs trvcard` or, in CMake,
 * find_package(trvcard) and the target trvcard::trvcard.
 */
#ifndef TRVCARD_H
#define TRVCARD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Version --------------------------------------------------------- */

/* The library's version, 1.0.0, as one word: (major << 16) | (minor << 8) |
 * patch. TRV_VERSION is the version this header came with; trv_version()
 * the one of the library actually loaded. Any thread, any time. */
#define TRV_VERSION_MAJOR 1
#define TRV_VERSION_MINOR 0
#define TRV_VERSION_PATCH 0
#define TRV_VERSION \
  ((TRV_VERSION_MAJOR << 16) | (TRV_VERSION_MINOR << 8) | TRV_VERSION_PATCH)
uint32_t trv_version(void);

/* ---- Card start and stop --------------------------------------------- */

/* Brings the whole card up: finds the box (HID node, status node, USB sound
 * device), reads CARD_CFG.TXT from the current folder, starts the capture,
 * playback and supervision. Returns 1 on success (also when the card is
 * already running) and 0 on failure; the reason is then in the error text.
 * A failed start may be tried again. */
int trv_begin_card(void);

/* Stops the card's threads and closes the box. Always returns 1, also when
 * the card is not running. Open play and record files stay open. */
int trv_end_card(void);

/* Copies the error text of the last card start (at most `size` bytes with
 * the terminating zero; a longer text is cut) into `dest`. Returns the length
 * of the whole text, as snprintf does, so a result >= `size` tells that it
 * was cut. A null `dest` or a `size` of 0 writes nothing. A text of one blank
 * means the last start succeeded. */
size_t trv_get_error_text(char *dest, size_t size);

#define TRV_ERROR_TEXT_SIZE 1024 /* room for any error text */

/* ---- Device counts (found at card start) ------------------------------ */

uint32_t trv_get_all_sound_device_num(void); /* every capture device found      */
uint32_t trv_get_sys_sound_device_num(void); /* those whose name lacks "USB"    */
uint32_t trv_get_usb_sound_device_num(void); /* those whose name holds "USB"    */

/* ---- Channel queries: none of them waits ------------------------------ */

/* 1 = on hook, 0 = off hook (a bad channel gives 0). */
int trv_get_hook_state(uint32_t channel);

/* 1 when a ring was detected since the last call, which clears it; 0
 * otherwise and for a bad channel. */
int trv_get_ring_state(uint32_t channel);

/* 1 = line present, 0 = line open (unplugged) or bad channel. */
int trv_detect_line(uint32_t channel);

/* The energy of the line's latest 20 ms frame (0 for a bad channel). */
uint16_t trv_get_voice_active_value(uint32_t channel);

/* 20 ms buffers of the line's audio lost since the card started (the capture
 * device overran or gave a buffer back short); both lines lose together.
 * 0 for a bad channel. */
uint32_t trv_get_lost_audio_count(uint32_t channel);

/* Takes the next key pressed on the line: 0-9 for the digits, 10-13 for
 * A-D, 14 for '*', 15 for '#'; TRV_NO_KEY (0xFF) when no key is waiting or
 * for a bad channel. */
#define TRV_NO_KEY 0xFF
int trv_get_dtmf_digit(uint32_t channel);

/* Empties the line's key queue / caller-ID bytes. Nothing for a bad channel. */
void trv_clear_dtmf(uint32_t channel);
void trv_clear_cid(uint32_t channel);

/* ---- Caller ID -------------------------------------------------------- */

/* Room that holds any caller-ID text whole, terminating zero included. */
#define TRV_CID_TIME_SIZE 94
#define TRV_CID_NUMBER_SIZE 513
#define TRV_CID_NAME_SIZE 94

/* Returns 1 and fills the three texts when a caller ID has arrived on the
 * line: an FSK message (time "MMDDhhmm", number, name) or, failing that, a
 * number sent as DTMF keys once the keys have stopped (time and name empty).
 * What was read is consumed. Each text is written with at most its buffer's
 * size in bytes, terminating zero included; a longer text is cut, and never
 * in the middle of a two-byte GBK character. Returns 0 and leaves the buffers
 * as they were when no caller ID is waiting, for a bad channel, and when a
 * buffer is null or its size is 0 (then nothing is consumed either). */
int trv_get_caller_id(uint32_t channel, char *time, size_t time_size, char *number,
                      size_t number_size, char *name, size_t name_size);

/* ---- Speaker monitor, play and record files ----------------------------- */

/* Loops the line's audio to the computer's sound output, closing the play
 * file if one is open. One line at a time: starting another moves the
 * speaker to it. Nothing for a bad channel. */
void trv_start_monitor(uint32_t channel);
void trv_stop_monitor(void);

/* Plays a line recording file (34-byte records, as the record file writes)
 * from byte `offset` on the sound output, in place of a line on the speaker.
 * The play file open before is closed first. Returns 1, or 0 when the file
 * cannot be opened (also when it is open as a record file) or is null. */
int trv_open_play_file(const char *name, int32_t offset);
void trv_close_play_file(void);
/* 1 when no play file is open (never opened, closed, or played to its end). */
int trv_is_play_file_end(void);

/* Records the line into `name` (created or emptied), 34 bytes per 20 ms
 * frame: a GSM 06.10 frame and the hook byte (0xFF on hook). The line's
 * record file open before is closed first. Returns 1, or 0 when the file
 * cannot be opened (also when it is open as the play file or another line's
 * record file), is null, or for a bad channel. Closing a line that records
 * nothing, or a bad channel, does nothing. */
int trv_open_record_file(uint32_t channel, const char *name);
void trv_close_record_file(uint32_t channel);

/* ---- Network monitor: the line's records, 136 bytes at a time ------------ */

/* A monitor packet: four line records of 34 bytes (GSM frame and hook byte),
 * the oldest first, 80 ms of the line's audio. */
#define TRV_MONITOR_PACKET_SIZE 136

/* Starts the line's monitor feed and returns a file descriptor that becomes
 * readable once per packet: each packet is written to it whole as 136 bytes,
 * so read(fd, buf, 136) (or trv_net_monitor_read) takes exactly one packet.
 * Wait on it with poll()/select() in C or select.select() in Python, beside
 * your own descriptors. A descriptor rather than a callback: the card's
 * capture thread never runs your code, so a slow consumer (or a Python one
 * waiting for its interpreter lock) cannot hold up the capture; a relay
 * thread of the library writes the packets. The descriptor is
 * non-blocking, belongs to the library (do not close it) and stays the same
 * for the channel for the life of the process; packets that were not read
 * before trv_net_monitor_off are still there to read. When about 480 unread
 * packets (38 s) pile up, newer packets are dropped until you read again.
 * Starting a feed that is on restarts its packet boundary. Start feeds after
 * trv_begin_card: card start switches both off. Returns -1 for a bad
 * channel or when the descriptor or the feed's thread cannot be made. */
int trv_net_monitor_on(uint32_t channel);

/* Stops the line's feed: once it returns no further packet is written to the
 * descriptor. Nothing for a bad channel or a feed that is off. */
void trv_net_monitor_off(uint32_t channel);

/* The channel's monitor descriptor, or -1 when the feed was never started or
 * for a bad channel. */
int trv_net_monitor_fd(uint32_t channel);

/* Reads one waiting packet into `packet` (TRV_MONITOR_PACKET_SIZE bytes).
 * Returns 1, or 0 when no packet is waiting, the feed was never started, or
 * for a bad channel. Does not wait. */
int trv_net_monitor_read(uint32_t channel, uint8_t *packet);

#ifdef __cplusplus
}
#endif

#endif /* TRVCARD_H */
