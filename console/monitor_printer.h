// The console's network-monitor printer: a thread that prints each 136-byte
// monitor packet the card copies into NetMonitorData.
#pragma once

#include <cstdint>

namespace trv {

class AutoResetEvent;

extern uint8_t NetMonitorData[136];
extern AutoResetEvent* hMonotorEvent;

// Creates hMonotorEvent and starts the printer thread. A failure prints its
// message and waits for one key; the console goes on without the printer.
void StartNetMonitorPrinter();
// Ends the printer thread (when the console ends) and releases its event.
void StopNetMonitorPrinter();

}  // namespace trv
