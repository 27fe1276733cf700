// Caller-ID reading as a pure function: ParseCallerId over bytes and key
// codes the test owns. No card context is involved.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/caller_id.h"

namespace trv {

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the characters only, with no terminating zero, so a length byte built from the same
// string counts exactly the text.
Bytes Text(const std::string& s) { return {s.begin(), s.end()}; }

// Appends the parts in the order given.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Builds type byte, length byte (data.size() cut to 8 bits), the data and a closing checksum byte;
// the "without its checksum" case drops that last byte to show that the message is not read before
// it arrives.
Bytes Message(uint8_t type, const Bytes& data) {
  return Concat({{type, static_cast<uint8_t>(data.size())}, data, {0x5C}});
}

// An MDMF parameter: type, length and text, with no checksum of its own.
Bytes Param(uint8_t type, const std::string& text) {
  return Concat({{type, static_cast<uint8_t>(text.size())}, Text(text)});
}

// Collects every character the parser hands to Echo; each test clears it before calling, and only
// SDMF time characters are expected here.
std::string echoed;
void Echo(char c) { echoed += c; }

// Fills each buffer with '#', so any byte the parser writes shows, and a missing terminating zero
// would leave '#' in the compared text.
struct Texts {
  explicit Texts(size_t time_size = kCidTimeSize, size_t no_size = kCidNoSize,
                 size_t name_size = kCidNameSize)
      : time(time_size, '#'), number(no_size, '#'), name(name_size, '#') {}
  // The view points into the vectors, so it stays valid only while this Texts lives and its
  // vectors are not resized.
  CidTexts View() {
    return {time.data(), time.size(), number.data(), number.size(), name.data(), name.size()};
  }
  // True only if no byte of any of the three buffers was written.
  bool Untouched() const {
    for (const std::vector<char>* t : {&time, &number, &name}) {
      for (char c : *t) {
        if (c != '#') return false;
      }
    }
    return true;
  }
  std::vector<char> time, number, name;
};

// Expected-text marker compared by pointer below: when the time field is this null, all three
// buffers must stay unwritten.
const char* const kUntouched = nullptr;

// The keys frame "123" with codes 14 and 15, which add no digit. Quiet is the tick count since the
// last key: 21 reads the keys and 20 does not. Three 0x55 bytes give kNotAMessage and keep the
// keys from being read, while two do not.
TEST(ParseCallerId, Sources) {
  const std::string ten = "8005550199";
  const Bytes sdmf = Message(0x04, Text("03091545" + ten));
  const Bytes mdmf = Message(
      0x80, Concat({Param(1, "12151030"), Param(2, "5551234567"), Param(7, "ALICE SMITH")}));
  const Bytes keys = {14, 1, 2, 3, 15};
  const struct {
    const char* what;
    Bytes message;
    Bytes codes;
    uint32_t quiet;
    CidReading reading;
    const char* time;
    const char* number;
    const char* name;
    const char* echo;
  } kCases[] = {
      {"SDMF", sdmf, {}, 0, CidReading::kFromMessage, "03091545", "8005550199", "", "03091545"},
      {"SDMF without its checksum", Bytes(sdmf.begin(), sdmf.end() - 1), {}, 0,
       CidReading::kNothing, kUntouched, kUntouched, kUntouched, ""},
      {"SDMF, L 40: no number", Message(0x04, Text("01020304" + std::string(32, '7'))), {}, 0,
       CidReading::kFromMessage, "01020304", "", "", "01020304"},
      {"MDMF 1, 2, 7", mdmf, {}, 0, CidReading::kFromMessage, "12151030", "5551234567",
       "ALICE SMITH", ""},
      {"MDMF, long parameter skipped",
       Message(0x80, Concat({Param(1, "01010101"), Param(2, std::string(40, '9')), Param(7, "BOB")})),
       {}, 0, CidReading::kFromMessage, "01010101", "", "BOB", ""},
      {"three bad bytes", {0x55, 0x55, 0x55}, keys, 21, CidReading::kNotAMessage, kUntouched,
       kUntouched, kUntouched, ""},
      {"two bad bytes, keys waiting", {0x55, 0x55}, keys, 21, CidReading::kFromDtmf, "", "123", "",
       ""},
      {"keys quiet for 21 ticks", {}, keys, 21, CidReading::kFromDtmf, "", "123", "", ""},
      {"keys quiet for 20 ticks", {}, keys, 20, CidReading::kNothing, kUntouched, kUntouched,
       kUntouched, ""},
      {"a single key", {}, {7}, 21, CidReading::kNothing, kUntouched, kUntouched, kUntouched, ""},
      {"complete message and keys", mdmf, keys, 21, CidReading::kFromMessage, "12151030",
       "5551234567", "ALICE SMITH", ""},
      {"incomplete message and keys", Bytes(mdmf.begin(), mdmf.begin() + 10), keys, 21,
       CidReading::kFromDtmf, "", "123", "", ""},
      {"nothing at all", {}, {}, 1000, CidReading::kNothing, kUntouched, kUntouched, kUntouched,
       ""},
  };
  // A fresh Texts and an empty echo per case, so nothing leaks from one case into the next.
  for (const auto& c : kCases) {
    Texts texts;
    echoed.clear();
    const CidSources sources{c.message.data(), static_cast<uint32_t>(c.message.size()),
                             c.codes.data(), static_cast<uint32_t>(c.codes.size()), c.quiet};
    // ASSERT stops the whole test at the first wrong reading, so the later cases do not run after
    // it.
    ASSERT_EQ(c.reading, ParseCallerId(sources, texts.View(), Echo)) << c.what;
    if (c.time == kUntouched) {
      EXPECT_TRUE(texts.Untouched()) << c.what;
    } else {
      EXPECT_STREQ(c.time, texts.time.data()) << c.what;
      EXPECT_STREQ(c.number, texts.number.data()) << c.what;
      EXPECT_STREQ(c.name, texts.name.data()) << c.what;
    }
    // Checked for every case, so a reading that finds nothing must also echo nothing.
    EXPECT_EQ(c.echo, echoed) << c.what;
  }
}

// Each text is cut to its buffer, its terminating zero always written; the
// echo still gives every time character.
TEST(ParseCallerId, TextsAreCutToTheirBuffers) {
  const Bytes mdmf = Message(
      0x80, Concat({Param(1, "12151030"), Param(2, "5551234567"), Param(7, "ALICE SMITH")}));
  const Bytes sdmf = Message(0x04, Text("03091545" + std::string("8005550199")));
  // Six keys and no * or # codes; with quiet 30, above the 20 that does not read, the keys case
  // reads all six.
  const Bytes keys = {1, 2, 3, 4, 5, 6};
  const struct {
    const char* what;
    Bytes message;
    size_t sizes[3];
    const char* texts[3];
  } kCases[] = {
      {"MDMF", mdmf, {4, 1, 6}, {"121", "", "ALICE"}},
      {"MDMF, room for exactly the texts", mdmf, {9, 11, 12}, {"12151030", "5551234567", "ALICE SMITH"}},
      {"SDMF", sdmf, {3, 5, 1}, {"03", "8005", ""}},
      {"keys", {}, {1, 4, 1}, {"", "123", ""}},
  };
  // Sizes per case: {4, 1, 6} cuts "12151030" to "121" plus its zero and leaves the number empty.
  for (const auto& c : kCases) {
    Texts texts(c.sizes[0], c.sizes[1], c.sizes[2]);
    echoed.clear();
    const CidSources sources{c.message.data(), static_cast<uint32_t>(c.message.size()),
                             keys.data(), static_cast<uint32_t>(keys.size()), 30};
    ASSERT_NE(CidReading::kNothing, ParseCallerId(sources, texts.View(), Echo)) << c.what;
    EXPECT_STREQ(c.texts[0], texts.time.data()) << c.what;
    EXPECT_STREQ(c.texts[1], texts.number.data()) << c.what;
    EXPECT_STREQ(c.texts[2], texts.name.data()) << c.what;
    // The echo is not cut: SDMF with a 3-byte time buffer still echoes all eight time characters.
    EXPECT_EQ(c.message == sdmf ? "03091545" : "", echoed) << c.what;
  }
}

TEST(ParseCallerId, UnusableBuffersReadNothing) {
  // SDMF with L 8, only a time, so every buffer case below would have text to write.
  const Bytes sdmf = Message(0x04, Text("03091545"));
  const CidSources sources{sdmf.data(), static_cast<uint32_t>(sdmf.size()), nullptr, 0, 0};
  char time[8] = "#", number[8] = "#", name[8] = "#";
  // Each case leaves exactly one buffer unusable, by a null pointer or a zero size.
  const CidTexts kCases[] = {
      {nullptr, 8, number, 8, name, 8}, {time, 8, nullptr, 8, name, 8},
      {time, 8, number, 8, nullptr, 8}, {time, 0, number, 8, name, 8},
      {time, 8, number, 0, name, 8},    {time, 8, number, 8, name, 0},
  };
  echoed.clear();
  for (const CidTexts& texts : kCases) {
    EXPECT_EQ(CidReading::kNothing, ParseCallerId(sources, texts, Echo));
  }
  // None of the six calls wrote a byte or echoed a character.
  EXPECT_STREQ("#", time);
  EXPECT_STREQ("#", number);
  EXPECT_STREQ("#", name);
  EXPECT_EQ("", echoed);
  // Without an echo the reading is the same.
  const CidTexts usable{time, 8, number, 8, name, 8};
  EXPECT_EQ(CidReading::kFromMessage, ParseCallerId(sources, usable, nullptr));
  // An 8-byte buffer holds 7 of the 8 time characters plus the terminating zero.
  EXPECT_STREQ("0309154", time);
}

}  // namespace

}  // namespace trv
