// libsodium must be set up once before its first use; every part of the web
// side that uses it calls this first.
#pragma once

namespace trv {

// Sets libsodium up (once for the process; safe from any thread). False when
// the library cannot work on this machine.
bool EnsureSodium();

}  // namespace trv
