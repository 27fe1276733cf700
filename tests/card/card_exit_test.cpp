// A program that ends with the card still started: returning from main (or
// calling exit) must stop the card cleanly instead of aborting the process.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <ctime>
#include <vector>

#include "card/card.h"
#include "../support/scratch_folder.h"

namespace trv {

namespace {

uint32_t LittleEndian32(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
         (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// Starts the card, listens to line 0 until its audio flows, and leaves as a
// main function returning `status` would.
void StartTheCardAndExit(int status) {
  if (BeginCard() != 1) std::_Exit(10);
  StartMonitor(0);
  for (int i = 0; i < 40 && GetVoiceActiveValue(0) == 0; ++i) {
    struct timespec pause = {0, 50 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  std::exit(status);
}

TEST(CardExit, ExitWithTheCardStartedStopsItAndEndsWithTheProgramsStatus) {
  ScratchFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string speaker = folder.path() + "/speaker.wav";
  setenv("TRV_BOX", "sim", 1);
  setenv("TRV_SPEAKER", speaker.c_str(), 1);
  EXPECT_EXIT(StartTheCardAndExit(3),
      testing::ExitedWithCode(3), "");
  unsetenv("TRV_BOX");
  unsetenv("TRV_SPEAKER");

  // The card's stop finished the speaker file: its header counts its audio.
  std::ifstream file(speaker, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 44u);
  EXPECT_EQ(LittleEndian32(bytes, 40), bytes.size() - 44);
}

}  // namespace

}  // namespace trv
