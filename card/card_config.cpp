#include "card/card_config.h"

#include <unistd.h>

#include <string>

#include "state/card_context.h"
#include "platform/console.h"
#include "platform/file_open.h"

namespace trv {

namespace {

constexpr const char* kConfigFileName = "CARD_CFG.TXT";
constexpr size_t kConfigBytesRead = 1000;
constexpr size_t kMaxBlanksSkipped = 8;

// The number of the first occurrence of `key` in `text`, or false when the key
// is absent or has no equals sign anywhere after it.
bool FindKeyNumber(std::string_view text, std::string_view key, int32_t* number) {
  size_t at = text.find(key);
  if (at == std::string_view::npos) return false;
  size_t equals = text.find('=', at);
  if (equals == std::string_view::npos) return false;
  size_t value = equals + 1;
  for (size_t skipped = 0; skipped < kMaxBlanksSkipped && value < text.size() && text[value] == ' ';
       ++skipped) {
    ++value;
  }
  *number = ParseCfgNumber(text.substr(value));
  return true;
}

uint16_t LimitRingThreshold(int32_t number) {
  uint16_t low = static_cast<uint16_t>(number);
  if (low > 2000) return 2000;
  if (low < 400) return 200;
  return low;
}

}  // namespace

int32_t ParseCfgNumber(std::string_view value) {
  if (value.empty()) return -1;
  uint32_t number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') break;
    number = number * 10u + static_cast<uint32_t>(c - '0');
  }
  return static_cast<int32_t>(number);
}

void ApplyCardConfigText(std::string_view raw) {
  std::string text(raw);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }

  int32_t number = 0;
  if (!FindKeyNumber(text, "use_cfg", &number) || (number & 0xFF) == 0) return;

  if (FindKeyNumber(text, "agc_mode", &number)) {
    Card.AgcMode = static_cast<uint8_t>(number);
  }
  if (FindKeyNumber(text, "ring_threshold", &number)) {
    Card.RingThreshold = LimitRingThreshold(number);
  }
  if (FindKeyNumber(text, "play_device", &number)) {
    Card.PlayDevice = static_cast<uint8_t>(number & 3);
  }
  if (FindKeyNumber(text, "ring_detect_delay_time", &number)) {
    Card.RingDetectDelayTime = static_cast<uint8_t>(number & 3);
  }

  ConsolePrintf("\nAGC_MODE=%u", static_cast<unsigned>(Card.AgcMode.load()));
  ConsolePrintf("\nPLAY_DEVICE=%u", static_cast<unsigned>(Card.PlayDevice.load()));
  ConsolePrintf("\nRING_DETECT_DELAY_TIME=%u", static_cast<unsigned>(Card.RingDetectDelayTime.load()));
}

void LoadCardConfig() {
  // Only a regular file under this very name counts: a link is not followed,
  // and a folder or FIFO reads as no settings file (and never holds card start).
  std::string error;
  int fd = OpenRegularInput(kConfigFileName, FileLinks::kRefuse, &error);
  if (fd < 0) return;
  char buffer[kConfigBytesRead];
  size_t got = 0;
  while (got < sizeof buffer) {
    ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  ApplyCardConfigText(std::string_view(buffer, got));
}

}  // namespace trv
