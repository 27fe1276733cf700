/*
 * Runs a printer thread that waits on an auto-reset event and, each time it wakes, formats all 136
 * bytes of NetMonitorData as one hex line for the console. StartNetMonitorPrinter creates the
 * event and the thread, and does nothing while the event exists. StopNetMonitorPrinter sets
 * printer_stop before signalling, so the woken thread returns instead of printing; it then joins
 * the thread and deletes the event.
 */
#include "console/monitor_printer.h"

#include <atomic>
#include <cstdio>
#include <string_view>
#include <thread>

#include "platform/console.h"
#include "platform/thread.h"

namespace trv {

uint8_t NetMonitorData[136];
AutoResetEvent* hMonotorEvent = nullptr;

namespace {

std::thread hNetMonitorThread;
std::atomic<bool> printer_stop{false};

void NetMonitorPrintThread(AutoResetEvent* event) {
  for (;;) {
    event->Wait();
    if (printer_stop.load()) return;
    // One line for the whole packet: its bytes are taken as they stand now,
    // since the capture side overwrites them every 80 ms without waiting.
    char text[sizeof "\n The 4*34 Monitor Data:\n" + 4 * sizeof NetMonitorData];
    int used = std::snprintf(text, sizeof text, "\n The 4*34 Monitor Data:\n");
    // "%4x" of a byte is exactly four characters, which is the room the buffer reserves per byte.
    for (uint8_t& byte : NetMonitorData) {
      unsigned value = std::atomic_ref<uint8_t>(byte).load(std::memory_order_relaxed);
      used += std::snprintf(text + used, sizeof text - static_cast<size_t>(used), "%4x", value);
    }
    ConsoleWrite(std::string_view(text, static_cast<size_t>(used)));
  }
}

}  // namespace

void StartNetMonitorPrinter() {
  if (hMonotorEvent != nullptr) return;
  hMonotorEvent = CreateAutoResetEvent();
  if (hMonotorEvent == nullptr) {
    ConsolePrintf("Cannot create hMonotorEvent\n");
    Console().ReadKey();
    return;
  }
  printer_stop.store(false);
  AutoResetEvent* event = hMonotorEvent;
  if (!StartThread(hNetMonitorThread, [event] { NetMonitorPrintThread(event); })) {
    ConsolePrintf("Cannot create hNetMonitorThread\n");
    Console().ReadKey();
  }
}

void StopNetMonitorPrinter() {
  if (hNetMonitorThread.joinable()) {
    printer_stop.store(true);
    hMonotorEvent->Set();
    hNetMonitorThread.join();
  }
  // Reached also when no thread was started; clearing the pointer lets a later start create a
  // fresh event.
  delete hMonotorEvent;
  hMonotorEvent = nullptr;
}

}  // namespace trv
