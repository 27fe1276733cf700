// Reading the capability counts out of a HID report descriptor.
//
// The descriptor is a run of items. Global items (report size, count, id,
// push, pop) persist; local items (usages) belong to the next main item.
// Every Input, Output and Feature item adds size x count bits to the report
// of its type and id. Every Input item that carries data gives one capability
// per usage or usage range (at least one): a button capability when it is an
// array or its fields are single bits, a value capability otherwise.
#include <algorithm>
#include <cstdint>

#include "platform/hid.h"

namespace trv {

namespace {

enum ItemType : uint8_t { kMain = 0, kGlobal = 1, kLocal = 2 };
enum MainTag : uint8_t { kInput = 0x8, kOutput = 0x9, kFeature = 0xB };
enum GlobalTag : uint8_t { kReportSize = 0x7, kReportId = 0x8, kReportCount = 0x9, kPush = 0xA, kPop = 0xB };
enum LocalTag : uint8_t { kUsage = 0x0, kUsageMinimum = 0x1, kUsageMaximum = 0x2 };

constexpr uint8_t kLongItemPrefix = 0xFE;
constexpr uint32_t kConstantFlag = 0x01;
constexpr uint32_t kVariableFlag = 0x02;
constexpr int kGlobalStackDepth = 8;
constexpr uint64_t kBitCeiling = uint64_t{1} << 40;  // far above any 16-bit length

enum ReportKind { kInputReport = 0, kOutputReport = 1, kFeatureReport = 2, kReportKinds = 3 };

struct GlobalState {
  uint32_t report_size = 0;
  uint32_t report_count = 0;
  uint32_t report_id = 0;
};

struct LocalState {
  uint32_t usages = 0;
  uint32_t range_minimums = 0;
  uint32_t range_maximums = 0;
};

struct ParseState {
  GlobalState global;
  GlobalState stack[kGlobalStackDepth];
  int stack_depth = 0;
  LocalState local;
  uint64_t report_bits[kReportKinds][256] = {};
  uint32_t button_caps = 0;
  uint32_t value_caps = 0;
};

uint16_t Saturate16(uint64_t value) { return static_cast<uint16_t>(std::min<uint64_t>(value, 0xFFFF)); }

// The byte length of the longest report of one kind, with its report-ID byte;
// 0 when the descriptor has no report of that kind.
uint16_t LongestReport(const uint64_t (&bits)[256]) {
  uint64_t longest = 0;
  for (uint64_t b : bits) longest = std::max(longest, b);
  if (longest == 0) return 0;
  return Saturate16((longest + 7) / 8 + 1);
}

void AddReportBits(ParseState& s, ReportKind kind) {
  uint64_t bits = static_cast<uint64_t>(s.global.report_size) * s.global.report_count;
  uint64_t& total = s.report_bits[kind][s.global.report_id];
  total = std::min(total + std::min(bits, kBitCeiling), kBitCeiling);
}

void CountInputCaps(ParseState& s, uint32_t flags) {
  if ((flags & kConstantFlag) != 0) return;
  uint64_t caps = uint64_t{s.local.usages} + std::max(s.local.range_minimums, s.local.range_maximums);
  caps = std::max<uint64_t>(caps, 1);
  bool button = (flags & kVariableFlag) == 0 || s.global.report_size == 1;
  uint32_t& count = button ? s.button_caps : s.value_caps;
  count = static_cast<uint32_t>(std::min<uint64_t>(count + caps, 0xFFFF));
}

// Applies one short item; false when it makes the descriptor malformed.
bool ApplyItem(ParseState& s, uint8_t type, uint8_t tag, uint32_t data) {
  switch (type) {
    case kMain:
      if (tag == kInput) {
        AddReportBits(s, kInputReport);
        CountInputCaps(s, data);
      } else if (tag == kOutput) {
        AddReportBits(s, kOutputReport);
      } else if (tag == kFeature) {
        AddReportBits(s, kFeatureReport);
      }
      s.local = LocalState{};
      return true;
    case kGlobal:
      switch (tag) {
        case kReportSize: s.global.report_size = data; break;
        case kReportCount: s.global.report_count = data; break;
        case kReportId:
          if (data == 0 || data > 255) return false;
          s.global.report_id = data;
          break;
        case kPush:
          if (s.stack_depth == kGlobalStackDepth) return false;
          s.stack[s.stack_depth++] = s.global;
          break;
        case kPop:
          if (s.stack_depth == 0) return false;
          s.global = s.stack[--s.stack_depth];
          break;
        default: break;
      }
      return true;
    case kLocal:
      if (tag == kUsage) ++s.local.usages;
      if (tag == kUsageMinimum) ++s.local.range_minimums;
      if (tag == kUsageMaximum) ++s.local.range_maximums;
      return true;
    default:
      return true;  // reserved item type: skipped
  }
}

}  // namespace

bool ParseReportDescriptor(const uint8_t* descriptor, size_t size, HidCaps* caps) {
  ParseState s;
  bool well_formed = descriptor != nullptr || size == 0;
  size_t pos = 0;
  while (well_formed && pos < size) {
    const uint8_t prefix = descriptor[pos];
    if (prefix == kLongItemPrefix) {
      // Long items carry nothing we count; skip prefix, size, tag and data.
      if (size - pos < 3) {
        well_formed = false;
        break;
      }
      const size_t data_size = descriptor[pos + 1];
      if (size - pos - 3 < data_size) {
        well_formed = false;
        break;
      }
      pos += 3 + data_size;
      continue;
    }
    const size_t data_size = (prefix & 3) == 3 ? 4 : (prefix & 3);
    if (size - pos - 1 < data_size) {
      well_formed = false;
      break;
    }
    uint32_t data = 0;
    for (size_t i = 0; i < data_size; ++i) data |= uint32_t{descriptor[pos + 1 + i]} << (8 * i);
    const uint8_t type = (prefix >> 2) & 3;
    const uint8_t tag = prefix >> 4;
    if (!ApplyItem(s, type, tag, data)) {
      well_formed = false;
      break;
    }
    pos += 1 + data_size;
  }
  if (caps != nullptr) {
    caps->InputReportByteLength = LongestReport(s.report_bits[kInputReport]);
    caps->FeatureReportByteLength = LongestReport(s.report_bits[kFeatureReport]);
    caps->NumberInputButtonCaps = Saturate16(s.button_caps);
    caps->NumberInputValueCaps = Saturate16(s.value_caps);
  }
  return well_formed;
}

}  // namespace trv
