// trvrecord passwd: the page's password, stored as a salted slow hash.
#pragma once

#include <string>

namespace trv {

// Reads a new password from standard input (on a terminal: asked twice,
// without echo; otherwise the first line) and stores its hash in the settings
// file at `settings_path`; an empty password removes the hash. Returns the
// process's exit status (0, or 1 with the reason on standard error).
int RunPasswordCommand(const std::string& settings_path);

}  // namespace trv
