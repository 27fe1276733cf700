// The recorder at work: the card, the engine on the card's 20 ms rhythm,
// retention, and the web page, until a signal ends it.
#pragma once

#include "recorder/settings.h"

namespace trv {

// Runs the recorder with `settings`; returns the process's exit status: 0
// after SIGINT, SIGTERM or SIGHUP ended it, 1 when it could not start (the
// reason on standard error) or the call log failed while it ran. The page's
// address is printed on standard output, alone on a line, once it listens;
// everything else goes to standard error. Refuses an address other than the
// loopback while no password is set.
int RunRecorderService(const RecorderSettings& settings);

}  // namespace trv
