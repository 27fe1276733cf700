// The temporary files the process has under way, kept where a signal handler
// can reach them: a program that ends on a signal removes them first, so no
// half-written temporary outlives it.
#pragma once

#include <string>

namespace trv {

// Notes `path` as a temporary to remove on a signal. Returns a ticket for
// ForgetTemporary, or -1 when the table is full (the file is then not removed
// on a signal, and nothing else changes).
int NoteTemporary(const std::string& path);
// Forgets a noted temporary (renamed into place, or removed by its owner).
void ForgetTemporary(int ticket);
// Removes every noted temporary. Safe to call from a signal handler.
void RemoveNotedTemporaries();

// Installs handlers for SIGINT, SIGTERM and SIGHUP that remove the noted
// temporaries and end the process with status 128 + the signal's number.
void RemoveTemporariesOnSignals();

}  // namespace trv
