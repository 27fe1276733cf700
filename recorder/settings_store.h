// Changing one value in the recorder's settings file, the rest kept.
#pragma once

#include <string>

namespace trv {

// Sets `key = value` in the settings file at `path`: the line of that key is
// replaced in place, or appended when the file has none; an empty `value`
// removes the line. Every other line, comments included, stays as it was. A
// missing file (and its folder) is created. The new text replaces the old in
// one rename, so a crash leaves the old file or the new one, never a mix. A
// new file is readable by its owner only, as it may hold a password's hash;
// an existing one keeps its permissions and group.
// False with the reason in `error` when it cannot.
bool StoreSetting(const std::string& path, const std::string& key, const std::string& value,
                  std::string& error);

}  // namespace trv
