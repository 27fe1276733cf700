#include "web/sodium_init.h"

#include <sodium.h>

namespace trv {

bool EnsureSodium() {
  // sodium_init is itself safe to call from several threads and more than
  // once; the static keeps the answer so later calls cost nothing.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace trv
