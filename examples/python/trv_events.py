#!/usr/bin/env python3
"""Prints the box's hook changes, keys, rings and caller IDs as they come,
for the number of seconds given (default 15), then how many network-monitor
packets of line 0 arrived. Waits with select() on the monitor descriptor.

    TRV_BOX=sim python3 trv_events.py 16
"""
import select
import sys
import time

import trvcard

# The ring latch reads True on and off while the bell signal lasts; a pause
# of this many seconds between readings of True starts a new ring.
RING_PAUSE = 1.0


def print_events(card: trvcard.Card, seconds: float) -> None:
    # The card's start messages may leave a line unfinished.
    print(f"\ntrvcard {trvcard.library_version()}")
    monitor = card.net_monitor_on(0)
    packets = 0
    hooks = {}
    last_ring = {0: None, 1: None}
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        # The monitor packets pace the loop: one every 80 ms.
        readable, _, _ = select.select([monitor], [], [], 0.08)
        if readable and card.read_monitor_packet(0) is not None:
            packets += 1
        for line in (0, 1):
            on_hook = card.on_hook(line)
            if hooks.get(line) != on_hook:
                hooks[line] = on_hook
                print(f"line {line}: {'on hook' if on_hook else 'off hook'}", flush=True)
            if card.ringing(line):
                now = time.monotonic()
                if last_ring[line] is None or now - last_ring[line] > RING_PAUSE:
                    print(f"line {line}: ring", flush=True)
                last_ring[line] = now
            while (key := card.key(line)) is not None:
                print(f"line {line}: key {key}", flush=True)
            cid = card.caller_id(line)
            if cid is not None:
                print(f"line {line}: caller ID time={cid.time} number={cid.number} "
                      f"name={cid.name}", flush=True)
    card.net_monitor_off(0)
    print(f"monitor packets: {packets}", flush=True)


def main() -> int:
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 15.0
    try:
        with trvcard.Card() as card:
            print_events(card, seconds)
    except trvcard.CardError as error:
        print(f"the card did not start: {error.text.strip()}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
