// A clean card for every test that uses the process's card.
#pragma once

#include <gtest/gtest.h>

#include "state/card_context.h"

namespace trv {

// Puts the process's card context back to its process-start state when made,
// and again when destroyed. A fixture holds one as its first member, so that
// each of its tests starts on a clean card and leaves one behind, also when it
// stops at a failed assertion; a test body of no fixture holds one as its
// first local.
class CardReset {
 public:
  CardReset() { ResetCardContext(); }
  ~CardReset() { ResetCardContext(); }
  CardReset(const CardReset&) = delete;
  CardReset& operator=(const CardReset&) = delete;
};

// The fixture of tests that need nothing but a clean card.
class CardTest : public ::testing::Test {
 private:
  CardReset card_reset_;
};

}  // namespace trv
