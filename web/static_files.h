// The files the pages load besides themselves: the style sheet and the
// script of "Lines now". Built into the program, so nothing is read from
// disk and no page needs the outside network.
#pragma once

#include <string_view>

namespace trv {

struct StaticFile {
  std::string_view content_type;
  std::string_view body;
};

// The file served at /static/<name>; nothing for any other name.
const StaticFile* FindStaticFile(std::string_view name);

}  // namespace trv
