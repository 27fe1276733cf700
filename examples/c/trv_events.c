/* Prints the box's hook changes, keys, rings and caller IDs as they come,
 * for the number of seconds given (default 15), then how many
 * network-monitor packets of line 0 arrived. Waits with poll() on the
 * monitor descriptor.
 *
 *   cc -o trv_events trv_events.c $(pkg-config --cflags --libs trvcard)
 *   TRV_BOX=sim ./trv_events 16
 */
#define _POSIX_C_SOURCE 200809L
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <trvcard.h>

static double now_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* What was last seen of a line: its hook state and when it last rang. */
struct line_seen {
  int hook;
  double last_ring; /* seconds, or a negative value before the first ring */
};

/* The ring latch reads 1 on and off while the bell signal lasts; a pause of
 * this long between readings of 1 starts a new ring. */
static const double kRingPause = 1.0;

static void print_line_events(uint32_t line, struct line_seen *seen) {
  static const char key_names[] = "0123456789ABCD*#";
  char time[TRV_CID_TIME_SIZE], number[TRV_CID_NUMBER_SIZE], name[TRV_CID_NAME_SIZE];
  int key;
  const int on_hook = trv_get_hook_state(line);

  double now;

  if (on_hook != seen->hook) {
    seen->hook = on_hook;
    printf("line %u: %s\n", (unsigned)line, on_hook ? "on hook" : "off hook");
  }
  if (trv_get_ring_state(line)) {
    now = now_seconds();
    if (seen->last_ring < 0 || now - seen->last_ring > kRingPause) {
      printf("line %u: ring\n", (unsigned)line);
    }
    seen->last_ring = now;
  }
  while ((key = trv_get_dtmf_digit(line)) != TRV_NO_KEY) {
    printf("line %u: key %c\n", (unsigned)line, key_names[key & 0x0F]);
  }
  if (trv_get_caller_id(line, time, sizeof time, number, sizeof number, name, sizeof name)) {
    printf("line %u: caller ID time=%s number=%s name=%s\n", (unsigned)line, time, number, name);
  }
  fflush(stdout);
}

int main(int argc, char **argv) {
  const double seconds = argc > 1 ? atof(argv[1]) : 15.0;
  struct line_seen seen[2] = {{-1, -1.0}, {-1, -1.0}};
  unsigned long packets = 0;
  struct pollfd monitor;
  double end;
  uint32_t line;

  if (!trv_begin_card()) {
    char text[TRV_ERROR_TEXT_SIZE];
    trv_get_error_text(text, sizeof text);
    fprintf(stderr, "the card did not start: %s\n", text);
    return 1;
  }
  /* The card's start messages may leave a line unfinished. */
  printf("\ntrvcard %u.%u.%u\n", (unsigned)(trv_version() >> 16), (unsigned)(trv_version() >> 8 & 0xFF),
         (unsigned)(trv_version() & 0xFF));
  monitor.fd = trv_net_monitor_on(0);
  monitor.events = POLLIN;
  end = now_seconds() + seconds;
  while (now_seconds() < end) {
    uint8_t packet[TRV_MONITOR_PACKET_SIZE];
    /* The monitor packets pace the loop: one every 80 ms. */
    if (poll(&monitor, 1, 80) == 1 && trv_net_monitor_read(0, packet)) ++packets;
    for (line = 0; line < 2; ++line) print_line_events(line, &seen[line]);
  }
  trv_net_monitor_off(0);
  printf("monitor packets: %lu\n", packets);
  fflush(stdout); /* before the card's stop messages */
  trv_end_card();
  return 0;
}
