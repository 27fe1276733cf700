// The volume word on stereo samples: low half to the first sample of each
// frame, high half to the second, 0xFFFF unity, truncation toward zero.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/speaker_volume.h"

namespace trv {

namespace {

std::vector<uint8_t> Bytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes;
  for (int16_t s : samples) {
    const auto bits = static_cast<uint16_t>(s);
    bytes.push_back(static_cast<uint8_t>(bits & 0xFF));
    bytes.push_back(static_cast<uint8_t>(bits >> 8));
  }
  return bytes;
}

struct VolumeCase {
  uint32_t volume;
  std::vector<int16_t> in;        // interleaved frames
  std::vector<int16_t> expected;
};

class WaveVolumeTest : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(WaveVolumeTest, ScalesEachChannelByItsHalf) {
  const VolumeCase& c = GetParam();
  const std::vector<uint8_t> in = Bytes(c.in);
  std::vector<uint8_t> out(in.size(), 0xAA);
  ApplyWaveVolume(in.data(), out.data(), static_cast<uint32_t>(in.size() / 4), c.volume);
  EXPECT_EQ(out, Bytes(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Words, WaveVolumeTest,
    ::testing::Values(
        // Unity on both channels, extremes included.
        VolumeCase{0xFFFFFFFF, {32767, -32768, 1000, -1000, 1, -1}, {32767, -32768, 1000, -1000, 1, -1}},
        // The playback side's word: first channel at 30000 / 65535, second silent.
        VolumeCase{0x00007530, {32767, 32767, -32768, -32768, 1000, 1000, -1000, -1000, 1, -1},
                   {14999, 0, -15000, 0, 457, 0, -457, 0, 0, 0}},
        // Halves swapped: the high half goes to the second sample.
        VolumeCase{0x75300000, {32767, 32767, -1000, -1000}, {0, 14999, 0, -457}},
        // Half volume on the second channel, unity on the first.
        VolumeCase{0x8000FFFF, {32767, 32767, -32768, -32768, 1000, -1000}, {32767, 16383, -32768, -16384, 1000, -500}},
        // The smallest non-zero volume rounds everything to silence.
        VolumeCase{0x00010001, {32767, -32768}, {0, 0}},
        VolumeCase{0x00000000, {5, -5, 32767, -32768}, {0, 0, 0, 0}}));

TEST(WaveVolume, ScalesInPlace) {
  std::vector<uint8_t> bytes = Bytes({1000, -1000, 32767, -32768});
  ApplyWaveVolume(bytes.data(), bytes.data(), 2, 0x80007530);
  EXPECT_EQ(bytes, Bytes({457, -500, 14999, -16384}));
}

}  // namespace

}  // namespace trv
