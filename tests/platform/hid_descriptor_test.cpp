#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/hid.h"

namespace trv {

namespace {

using Bytes = std::vector<uint8_t>;

// The boot keyboard: 8 modifier bits, a reserved byte, 5 LED bits out, 6 key
// codes as an array.
const Bytes kKeyboard = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25,
    0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05,
    0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91,
    0x01, 0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65,
    0x81, 0x00, 0xC0};

// Three buttons, padding, X and Y as relative bytes.
const Bytes kMouse = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09,
                      0x19, 0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01,
                      0x81, 0x02, 0x95, 0x01, 0x75, 0x05, 0x81, 0x01, 0x05, 0x01, 0x09, 0x30,
                      0x09, 0x31, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06,
                      0xC0, 0xC0};

// Two feature reports with ids: 2 bytes (id 1) and 8 bytes (id 2); one
// 4-byte input report (id 1) with a 16-bit value pushed and popped around.
const Bytes kReportIds = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
                          0x85, 0x01, 0x75, 0x08, 0x95, 0x02, 0xB1, 0x02,  // id 1: feature 16 bits
                          0xA4,                                            // push (size 8)
                          0x75, 0x10, 0x95, 0x02, 0x09, 0x05, 0x81, 0x02,  // id 1: input 2 x 16 bits
                          0xB4,                                            // pop: size 8, count 2
                          0x85, 0x02, 0x95, 0x08, 0xB1, 0x02,              // id 2: feature 64 bits
                          0xC0};

struct KnownDescriptor {
  const char* name;
  Bytes bytes;
  bool well_formed;
  HidCaps expected;
};

void PrintTo(const KnownDescriptor& c, std::ostream* os) { *os << c.name; }

class KnownDescriptors : public testing::TestWithParam<KnownDescriptor> {};

TEST_P(KnownDescriptors, GiveTheirCounts) {
  const KnownDescriptor& c = GetParam();
  HidCaps caps;
  caps.InputReportByteLength = 0x5555;  // must be overwritten
  EXPECT_EQ(ParseReportDescriptor(c.bytes.data(), c.bytes.size(), &caps), c.well_formed);
  EXPECT_EQ(caps.InputReportByteLength, c.expected.InputReportByteLength);
  EXPECT_EQ(caps.FeatureReportByteLength, c.expected.FeatureReportByteLength);
  EXPECT_EQ(caps.NumberInputButtonCaps, c.expected.NumberInputButtonCaps);
  EXPECT_EQ(caps.NumberInputValueCaps, c.expected.NumberInputValueCaps);
}

Bytes Prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + n); }
Bytes Joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, KnownDescriptors,
    testing::Values(
        KnownDescriptor{"keyboard", kKeyboard, true, {9, 0, 2, 0}},
        KnownDescriptor{"mouse", kMouse, true, {4, 0, 1, 2}},
        KnownDescriptor{"report_ids_push_pop", kReportIds, true, {5, 9, 0, 1}},
        KnownDescriptor{"empty", {}, true, {0, 0, 0, 0}},
        // Cut right after the modifiers' Input item: only it has been seen.
        KnownDescriptor{"cut_at_item_boundary", Prefix(kKeyboard, 22), true, {2, 0, 1, 0}},
        // Cut inside the reserved byte's Report Count item: the same counts, and a fault.
        KnownDescriptor{"cut_inside_item", Prefix(kKeyboard, 23), false, {2, 0, 1, 0}},
        KnownDescriptor{"four_byte_item_cut", Bytes{0x75, 0x08, 0x97, 0x01, 0x00}, false, {0, 0, 0, 0}},
        KnownDescriptor{"pop_without_push", Joined(Prefix(kKeyboard, 22), Bytes{0xB4, 0x81, 0x02}),
                        false, {2, 0, 1, 0}},
        KnownDescriptor{"report_id_zero", Joined(Prefix(kKeyboard, 22), Bytes{0x85, 0x00, 0x81, 0x02}),
                        false, {2, 0, 1, 0}},
        // A long item is skipped whole; its data byte 0x81 is not an Input item.
        KnownDescriptor{"long_item_skipped",
                        Joined(Bytes{0xFE, 0x02, 0x10, 0x81, 0x02}, Prefix(kKeyboard, 22)), true,
                        {2, 0, 1, 0}},
        KnownDescriptor{"long_item_past_end", Joined(Prefix(kKeyboard, 22), Bytes{0xFE, 0x05, 0x10, 0x81}),
                        false, {2, 0, 1, 0}},
        // 255 x 65535 bits: lengths saturate instead of wrapping.
        KnownDescriptor{"huge_report", Bytes{0x75, 0xFF, 0x96, 0xFF, 0xFF, 0x09, 0x01, 0x81, 0x02}, true,
                        {0xFFFF, 0, 0, 1}}),
    [](const testing::TestParamInfo<KnownDescriptor>& info) { return std::string(info.param.name); });

TEST(ReportDescriptor, EveryPrefixParsesWithinItsBytes) {
  // Each prefix is copied to a buffer of exactly its size, so a read past
  // the end shows up under the address sanitizer; the counts never shrink.
  HidCaps previous;
  for (size_t n = 0; n <= kKeyboard.size(); ++n) {
    std::vector<uint8_t> exact(kKeyboard.begin(), kKeyboard.begin() + n);
    HidCaps caps;
    ParseReportDescriptor(exact.empty() ? nullptr : exact.data(), exact.size(), &caps);
    EXPECT_GE(caps.InputReportByteLength, previous.InputReportByteLength) << n;
    EXPECT_GE(caps.NumberInputButtonCaps, previous.NumberInputButtonCaps) << n;
    previous = caps;
  }
  EXPECT_EQ(previous.InputReportByteLength, 9);
}

}  // namespace

}  // namespace trv
