// Reading a caller ID out of the caller-ID bytes or the queued DTMF keys.
#include "detect/caller_id.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "card/card.h"
#include "state/card_context.h"
#include "detect_fixture.h"
#include "test_signals.h"

namespace trv {

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& s) { return {s.begin(), s.end()}; }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Type, length L, the data, and a checksum byte (value not tested).
Bytes Message(uint8_t type, const Bytes& data, uint8_t checksum = 0x5C) {
  // L is data.size() cut to 8 bits; every message built here stays below 256 bytes.
  return Concat({{type, static_cast<uint8_t>(data.size())}, data, {checksum}});
}

Bytes Param(uint8_t type, const std::string& text) {
  return Concat({{type, static_cast<uint8_t>(text.size())}, Text(text)});
}

// Writes the bytes and sets CidCount; a count below bytes.size() shows a message still arriving,
// e.g. 20 of the 21 SDMF bytes leaves out the checksum. Bytes beyond those given keep their
// earlier values.
void PutCid(uint32_t channel, const Bytes& bytes, int count = -1) {
  ChannelState& ch = Card.Channel[channel];
  for (size_t i = 0; i < bytes.size(); ++i) ch.CidBytes[i].store(bytes[i]);
  ch.CidCount.store(static_cast<uint16_t>(count < 0 ? static_cast<int>(bytes.size()) : count));
}

// Sets digits, count and the quiet-tick timer but leaves DtmfReadIndex as it is.
void PutDtmf(uint32_t channel, const Bytes& codes, uint32_t timer) {
  ChannelState& ch = Card.Channel[channel];
  for (size_t i = 0; i < codes.size(); ++i) ch.DtmfDigits[i].store(codes[i]);
  ch.DtmfCount.store(static_cast<uint16_t>(codes.size()));
  ch.DtmfCidTimer.store(timer);
}

// One row of MessageCases; the "after" counts show what the call consumed, 0 when a source was
// used up.
struct CidCase {
  const char* what;
  Bytes cid;
  int cidCount;  // -1: all of cid
  Bytes dtmf;
  uint32_t dtmfTimer;
  // 1 when a caller ID was read, 0 otherwise; on 0 the buffers must stay untouched.
  int result;
  const char* time;
  const char* number;
  const char* name;
  uint16_t cidCountAfter;
  uint16_t dtmfCountAfter;
  // Expected console output: each echoed time character followed by two spaces, empty for MDMF.
  const char* printed;
};

const std::string kTen = "8005550199";

// clang-format off
std::vector<CidCase> Cases() {
  // Type, L 18 (8 time characters and 10 digits) and checksum make 21 bytes, the count used by the
  // tests below.
  const Bytes sdmf18 = Message(0x04, Text("03091545" + kTen));
  const Bytes mdmf3 = Message(
      0x80, Concat({Param(1, "12151030"), Param(2, "5551234567"), Param(7, "ALICE SMITH")}));
  const Bytes keys = {14, 1, 2, 3, 15};
  const char* const kNone = nullptr;
  // Static because the table keeps n31.c_str(), which must outlive the function.
  static const std::string n31(31, '7'), n32(32, '7'), n40(40, '9');
  // A wrong checksum is still read; L 39 keeps a 31-digit number but L 40 drops its 32; MDMF
  // parameters longer than 31 are skipped, types other than 1, 2 and 7 ignored, a repeated type
  // appended, and at most three read; a parameter running past the data is cut at its end; only
  // the low four bits of a DTMF entry count, and code 10 (0x0A) adds no digit.
  return {
      // what, CidBytes, CidCount (-1 all), DTMF codes, DtmfCidTimer,
      //   result, time, number, name, CidCount after, DtmfCount after, printed
      {"SDMF, L 18", sdmf18, -1, {}, 0,
       1, "03091545", "8005550199", "", 0, 0, "0  3  0  9  1  5  4  5  "},
      {"SDMF without its checksum yet", sdmf18, 20, {}, 0,
       0, kNone, kNone, kNone, 20, 0, ""},
      {"SDMF, wrong checksum", Message(0x04, Text("03091545" + kTen), 0x00), -1, {}, 0,
       1, "03091545", "8005550199", "", 0, 0, "0  3  0  9  1  5  4  5  "},
      {"SDMF, L 8", Message(0x04, Text("11111111")), -1, {}, 0,
       1, "11111111", "", "", 0, 0, "1  1  1  1  1  1  1  1  "},
      {"SDMF, L 39", Message(0x04, Text("01020304" + n31)), -1, {}, 0,
       1, "01020304", n31.c_str(), "", 0, 0, "0  1  0  2  0  3  0  4  "},
      {"SDMF, L 40", Message(0x04, Text("01020304" + n32)), -1, {}, 0,
       1, "01020304", "", "", 0, 0, "0  1  0  2  0  3  0  4  "},
      {"SDMF, L 5", Message(0x04, Text("12345")), -1, {}, 0,
       1, "12345", "", "", 0, 0, "1  2  3  4  5  "},
      {"MDMF 1, 2, 7", mdmf3, -1, {}, 0,
       1, "12151030", "5551234567", "ALICE SMITH", 0, 0, ""},
      {"MDMF 1, 2; the checksum and later bytes are no parameter",
       Concat({Message(0x80, Concat({Param(1, "12151030"), Param(2, "555")}), 0x07), {0x03},
               Text("XYZ")}), -1, {}, 0,
       1, "12151030", "555", "", 0, 0, ""},
      {"MDMF, second parameter 40 long is skipped",
       Message(0x80, Concat({Param(1, "01010101"), Param(2, n40), Param(7, "BOB")})), -1, {}, 0,
       1, "01010101", "", "BOB", 0, 0, ""},
      {"MDMF, types 4 and 8 skipped",
       Message(0x80, Concat({Param(4, "abc"), Param(8, "P"), Param(2, "123")})), -1, {}, 0,
       1, "", "123", "", 0, 0, ""},
      {"MDMF, two numbers joined",
       Message(0x80, Concat({Param(2, "123"), Param(2, "456")})), -1, {}, 0,
       1, "", "123456", "", 0, 0, ""},
      {"MDMF, at most three parameters",
       Message(0x80, Concat({Param(7, "A"), Param(7, "B"), Param(7, "C"), Param(7, "D")})),
       -1, {}, 0,
       1, "", "", "ABC", 0, 0, ""},
      {"MDMF, parameter running past the data",
       Concat({Message(0x80, Concat({Param(1, "12"), {2, 20}, Text("3456")})), Text("ZZZZZZZZ")}),
       -1, {}, 0,
       1, "12", "3456", "", 0, 0, ""},
      {"MDMF, length byte outside the data", Message(0x80, {2}), -1, {}, 0,
       1, "", "", "", 0, 0, ""},
      {"MDMF, L 0", Message(0x80, {}), -1, {}, 0,
       1, "", "", "", 0, 0, ""},
      {"three 0x55", {0x55, 0x55, 0x55}, -1, {}, 0,
       0, kNone, kNone, kNone, 0, 0, ""},
      {"two 0x55", {0x55, 0x55}, -1, {}, 0,
       0, kNone, kNone, kNone, 2, 0, ""},
      {"three 0x55 with DTMF keys waiting", {0x55, 0x55, 0x55}, -1, keys, 21,
       0, kNone, kNone, kNone, 0, 5, ""},
      {"DTMF keys, quiet for 21 ticks", {}, -1, keys, 21,
       1, "", "123", "", 0, 0, ""},
      {"DTMF keys, quiet for 20 ticks", {}, -1, keys, 20,
       0, kNone, kNone, kNone, 0, 5, ""},
      {"a single DTMF key", {}, -1, {7}, 21,
       0, kNone, kNone, kNone, 0, 1, ""},
      {"DTMF keys, high bits of the entries ignored", {}, -1, {0x31, 0xF2, 0x0A, 0x09}, 3000,
       1, "", "129", "", 0, 0, ""},
      {"FSK message and DTMF keys", mdmf3, -1, keys, 21,
       1, "12151030", "5551234567", "ALICE SMITH", 0, 5, ""},
      {"incomplete FSK message and DTMF keys", mdmf3, 10, keys, 21,
       1, "", "123", "", 10, 0, ""},
  };
}
// clang-format on

class CallerIdTest : public DetectTest {};

// SetUp is called again for each row so that every case starts from a fresh card and detector
// state.
TEST_F(CallerIdTest, MessageCases) {
  for (const CidCase& c : Cases()) {
    SetUp();
    console_.Clear();
    PutCid(0, c.cid, c.cidCount);
    PutDtmf(0, c.dtmf, c.dtmfTimer);
    // Buffers of exactly the listed sizes filled with '#', so an unread case can be told by its
    // first bytes.
    std::vector<char> time(kCidTimeSize, '#'), number(kCidNoSize, '#'), name(kCidNameSize, '#');
    ASSERT_EQ(c.result, GetCallerId(0, time.data(), number.data(), name.data())) << c.what;
    if (c.result == 1) {
      EXPECT_STREQ(c.time, time.data()) << c.what;
      EXPECT_STREQ(c.number, number.data()) << c.what;
      EXPECT_STREQ(c.name, name.data()) << c.what;
    } else {
      EXPECT_TRUE(time[0] == '#' && number[0] == '#' && name[0] == '#')
          << c.what << ": buffers touched";
    }
    // A consumed message resets CidCount to 0, an unread one keeps its count.
    EXPECT_EQ(c.cidCountAfter, Card.Channel[0].CidCount.load()) << c.what;
    EXPECT_EQ(c.dtmfCountAfter, Card.Channel[0].DtmfCount.load()) << c.what;
    EXPECT_EQ(c.printed, console_.Text()) << c.what;
  }
}

TEST_F(CallerIdTest, MessageIsReadOnceItsChecksumHasCome) {
  const Bytes sdmf = Message(0x04, Text("03091545" + kTen));
  char time[kCidTimeSize], number[kCidNoSize], name[kCidNameSize];
  // One byte short: the checksum has not come, so nothing is read and the count stays.
  PutCid(1, sdmf, static_cast<int>(sdmf.size()) - 1);
  EXPECT_EQ(0, GetCallerId(1, time, number, name));
  PutCid(1, sdmf);
  ASSERT_EQ(1, GetCallerId(1, time, number, name));
  EXPECT_STREQ("8005550199", number);
  // The read reset CidCount, so a second call finds neither message nor keys.
  EXPECT_EQ(0, GetCallerId(1, time, number, name));  // nothing new has arrived
}

// The read index is set to 1, yet the number holds both digits: the keys are read from the start
// and the count, read index and timer all return to 0.
TEST_F(CallerIdTest, DtmfQueueEmptiedOnUse) {
  PutDtmf(1, {1, 2}, 25);
  Card.Channel[1].DtmfReadIndex.store(1);
  char time[kCidTimeSize], number[kCidNoSize], name[kCidNameSize];
  ASSERT_EQ(1, GetCallerId(1, time, number, name));
  EXPECT_STREQ("12", number);
  EXPECT_EQ(0, Card.Channel[1].DtmfCount.load());
  EXPECT_EQ(0, Card.Channel[1].DtmfReadIndex.load());
  EXPECT_EQ(0u, Card.Channel[1].DtmfCidTimer.load());
}

// 512 nines fill the number buffer, so kCidNoSize must be at least 513.
TEST_F(CallerIdTest, LongestContentsFitTheListedSizes) {
  // 512 queued digits.
  PutDtmf(0, Bytes(512, 9), 100);
  std::vector<char> time(kCidTimeSize), number(kCidNoSize), name(kCidNameSize);
  ASSERT_EQ(1, GetCallerId(0, time.data(), number.data(), name.data()));
  EXPECT_EQ(std::string(512, '9'), number.data());

  // Three MDMF parameters of 31 characters, each type in turn.
  for (uint8_t type : {1, 2, 7}) {
    const std::string part(31, 'x');
    // Three 31-character parameters of one type are joined, 93 characters; the message is 99 bytes
    // long, below the 256 an L byte can hold.
    PutCid(0, Message(0x80, Concat({Param(type, part), Param(type, part), Param(type, part)})));
    ASSERT_EQ(1, GetCallerId(0, time.data(), number.data(), name.data()));
    const char* filled = type == 1 ? time.data() : type == 2 ? number.data() : name.data();
    EXPECT_EQ(93u, std::strlen(filled));
  }
}

// Channels 2, 3 and the largest uint32_t are all refused; channel 0 keeps its 21 bytes and the
// buffer its "#".
TEST_F(CallerIdTest, BadChannelGivesZeroAndTouchesNothing) {
  PutCid(0, Message(0x04, Text("03091545" + kTen)));
  char time[4] = "#", number[4] = "#", name[4] = "#";
  for (uint32_t channel : {2u, 3u, 0xFFFFFFFFu}) {
    EXPECT_EQ(0, GetCallerId(channel, time, number, name));
    EXPECT_EQ(0, GetCallerIdSized(channel, time, 4, number, 4, name, 4));
  }
  EXPECT_STREQ("#", time);
  EXPECT_EQ(21, Card.Channel[0].CidCount.load());
}

TEST_F(CallerIdTest, SizedVariantCutsEachTextToItsBuffer) {
  PutCid(0, Message(0x80, Concat({Param(1, "12151030"), Param(2, "5551234567"),
                                  Param(7, "ALICE SMITH")})));
  std::vector<char> time(4, '#'), number(1, '#'), name(6, '#');
  ASSERT_EQ(1, GetCallerIdSized(0, time.data(), time.size(), number.data(), number.size(),
                                name.data(), name.size()));
  EXPECT_STREQ("121", time.data());
  EXPECT_STREQ("", number.data());
  EXPECT_STREQ("ALICE", name.data());
  // The message is consumed even though the texts were cut.
  EXPECT_EQ(0, Card.Channel[0].CidCount.load());

  // With the message gone, the keys are read; a 4-byte buffer keeps "123".
  PutDtmf(0, {1, 2, 3, 4, 5, 6}, 30);
  std::vector<char> digits(4, '#');
  ASSERT_EQ(1, GetCallerIdSized(0, time.data(), time.size(), digits.data(), digits.size(),
                                name.data(), name.size()));
  EXPECT_STREQ("123", digits.data());
}

// A zero size or a null pointer in any buffer returns 0 before anything is consumed or echoed; the
// final full call proves the message was still queued.
TEST_F(CallerIdTest, SizedVariantWithoutRoomConsumesNothing) {
  const Bytes sdmf = Message(0x04, Text("03091545" + kTen));
  PutCid(0, sdmf);
  char time[kCidTimeSize] = "#", number[kCidNoSize] = "#", name[kCidNameSize] = "#";
  EXPECT_EQ(0, GetCallerIdSized(0, time, 0, number, kCidNoSize, name, kCidNameSize));
  EXPECT_EQ(0, GetCallerIdSized(0, time, kCidTimeSize, number, 0, name, kCidNameSize));
  EXPECT_EQ(0, GetCallerIdSized(0, time, kCidTimeSize, number, kCidNoSize, name, 0));
  EXPECT_EQ(0, GetCallerIdSized(0, nullptr, kCidTimeSize, number, kCidNoSize, name, kCidNameSize));
  EXPECT_EQ(0, GetCallerId(0, time, nullptr, name));
  EXPECT_STREQ("#", time);
  EXPECT_EQ(sdmf.size(), Card.Channel[0].CidCount.load());
  EXPECT_EQ("", console_.Text());
  EXPECT_EQ(1, GetCallerId(0, time, number, name));
}

// Buffers of exactly the listed sizes on the heap (the address sanitizer
// build catches a byte written or read beyond them); any bytes and any count.
TEST_F(CallerIdTest, AnyBytesAndCountsStayInsideTheBuffers) {
  // A fixed seed makes every round repeat exactly.
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> byte(0, 255);
  // Small counts, counts around 256 and 512, and up to 65535, the largest a uint16_t holds.
  const int kCounts[] = {0, 1, 2, 3, 4, 40, 258, 259, 511, 512, 513, 600, 65535};
  int read = 0;
  for (int round = 0; round < 3000; ++round) {
    SetUp();
    ChannelState& ch = Card.Channel[0];
    for (auto& b : ch.CidBytes) b.store(static_cast<uint8_t>(byte(rng)));
    // Mostly plausible starts, so that every parsing path is taken.
    const int head = byte(rng);
    // About 100 in 256 heads are SDMF types, 130 MDMF, the rest any byte.
    ch.CidBytes[0].store(head < 100 ? 0x04 : head < 230 ? 0x80 : static_cast<uint8_t>(byte(rng)));
    // Half the rounds get an L of 0 to 47, around the 31- and 40-character limits.
    if (byte(rng) < 128) ch.CidBytes[1].store(static_cast<uint8_t>(byte(rng) % 48));
    // Odd rounds cycle through kCounts, even rounds take an even count from 0 to 510.
    const int count =
        round % 2 ? kCounts[static_cast<size_t>(round / 2) % std::size(kCounts)] : byte(rng) * 2;
    ch.CidCount.store(static_cast<uint16_t>(count));
    for (auto& d : ch.DtmfDigits) d.store(static_cast<uint8_t>(byte(rng)));
    ch.DtmfCount.store(
        static_cast<uint16_t>(kCounts[static_cast<size_t>(byte(rng)) % std::size(kCounts)]));
    ch.DtmfCidTimer.store(static_cast<uint32_t>(byte(rng)));

    // Every third round uses the sized call with buffers of 1 to 10 bytes.
    const bool sized = round % 3 == 0;
    const size_t time_size = sized ? 1 + static_cast<size_t>(byte(rng)) % 10 : kCidTimeSize;
    const size_t no_size = sized ? 1 + static_cast<size_t>(byte(rng)) % 10 : kCidNoSize;
    const size_t name_size = sized ? 1 + static_cast<size_t>(byte(rng)) % 10 : kCidNameSize;
    std::vector<char> time(time_size), number(no_size), name(name_size);
    const int result = sized ? GetCallerIdSized(0, time.data(), time_size, number.data(), no_size,
                                                name.data(), name_size)
                             : GetCallerId(0, time.data(), number.data(), name.data());
    if (result == 1) {
      ++read;
      // strnlen below the size means a terminating zero lies inside the buffer.
      EXPECT_LT(strnlen(time.data(), time_size), time_size);
      EXPECT_LT(strnlen(number.data(), no_size), no_size);
      EXPECT_LT(strnlen(name.data(), name_size), name_size);
    }
  }
  // More than 1000 of the 3000 rounds must read a caller ID, so the checks above run often.
  EXPECT_GT(read, 1000);
}

}  // namespace

}  // namespace trv
