#include "detect/divide_q15.h"

#include "platform/console.h"

namespace trv {

int16_t DivideQ15(int16_t num, int16_t den) {
  if (den == 0) {
    ConsolePrintf("Division by 0, Fatal error!\n");
    return 0;
  }
  if (num == 0) return 0;
  if (num >= den) return 32767;
  // Here num < den. For num > 0 the 15 doubling steps leave exactly the
  // quotient floor(num * 2^15 / den); one integer division gives the same.
  // A negative remainder only grows more negative, so no step ever subtracts.
  if (num < 0) return 0;
  return static_cast<int16_t>((static_cast<int32_t>(num) << 15) / den);
}

}  // namespace trv
