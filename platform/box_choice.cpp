#include "platform/box_choice.h"

#include <cstdlib>
#include <cstring>

bool VirtualBoxSelected() {
  const char* box = std::getenv("TRV_BOX");
  return box != nullptr && std::strcmp(box, "sim") == 0;
}
