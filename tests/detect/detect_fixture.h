// Common start for the detector tests: the card context at its process-start
// values, both channels' detectors reset as card start does, and the console
// captured.
#pragma once

#include <gtest/gtest.h>

#include "capture_path.h"
#include "state/card_context.h"
#include "console_capture.h"
#include "tests/support/card_reset.h"

namespace trv {

class DetectTest : public ::testing::Test {
 protected:
  CardReset card_reset_;
  // Tests call it again to start each case of a table afresh.
  void SetUp() override {
    ResetCardContext();
    ResetDetectors();
  }

  static void SetOnHook(uint32_t channel, bool onHook) {
    Card.Channel[channel].hook_state.store(onHook ? kSettledOnHook : 0u);
  }

  ConsoleCapture console_;
};

}  // namespace trv
