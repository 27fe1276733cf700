// Ending the console from anywhere: a signal (Ctrl-C, SIGTERM, SIGHUP) or an
// output that can no longer be written asks the console to end as key 0
// does. The request is kept, and a descriptor becomes readable, so that a
// key wait or a pause polling it wakes at once and every later one returns
// at once too.
#pragma once

namespace trv {

// Installs the handlers: SIGINT, SIGTERM and SIGHUP request the end with
// status 128 + the signal's number; SIGPIPE is ignored (a failed write is
// seen by the writer); SIGTSTP puts the terminal's settings back before the
// program stops, and SIGCONT applies the key mode again. Once per process.
void InstallConsoleQuitSignals();

// Requests the end with `exit_status`; the first request wins. Safe inside a
// signal handler.
void RequestConsoleQuit(int exit_status);

// The requested exit status, or 0 while no end was requested.
int ConsoleQuitStatus();

// Readable from the first request on; -1 when it could not be made (the
// handlers are then not installed).
int ConsoleQuitFd();

}  // namespace trv
