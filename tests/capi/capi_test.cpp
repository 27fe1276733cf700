// The C interface's contracts: bad channels, caller ID cut to its buffers
// and GBK, the network monitor's descriptor on the virtual box, the error
// text of a failed start.
#include "capi/trvcard.h"

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "card/card.h"
#include "platform/console.h"
#include "platform/sim/sim_box.h"
#include "platform/thread.h"
#include "state/card_context.h"

namespace trv {
namespace {

using Bytes = std::vector<uint8_t>;

// Before each test, console output goes to a silent console, the environment selects the simulated
// box, and the card state and the sim box are reset. After each test, both monitor feeds and the
// card are stopped before the state is reset again, so a test that fails halfway leaves nothing
// running for the next one.
class CapiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetConsoleIo(&console_);
    setenv("TRV_BOX", "sim", 1);
    unsetenv("TRV_SIM_SCENARIO");  // the built-in demo
    // Speaker audio is written to /dev/null, so a started card keeps nothing on disk.
    setenv("TRV_SPEAKER", "/dev/null", 1);
    ResetCardContext();
    RestartSimBox();
  }
  void TearDown() override {
    trv_net_monitor_off(0);
    trv_net_monitor_off(1);
    trv_end_card();
    ResetCardContext();
    unsetenv("TRV_SPEAKER");
    unsetenv("TRV_BOX");
    SetConsoleIo(nullptr);
  }

  SilentConsole console_;
};

// Both real lines hold something to report, so a bad channel that read
// either of them would show it.
void FillBothLines() {
  for (ChannelState& ch : Card.Channel) {
    // With every bit set, the hook query on a real line reports 1, while a bad channel must report
    // 0.
    ch.hook_state.store(0xFFFFFFFFu);
    ch.RingFlag.store(1);
    ch.VoiceActiveValue.store(500);
    ch.LineHistory.store(0xFFFFFFFFu);
    ch.LostAudioBuffers.store(3);
    ch.DtmfDigits[0].store(5);
    ch.DtmfCount.store(1);
    // A 13-byte SDMF message: type byte 0x04, a length of 10, ten digits and a last byte. The real
    // lines' CidCount is later checked against this 13.
    const Bytes sdmf = {0x04, 10, '0', '3', '0', '9', '1', '5', '4', '5', '5', '5', 0x5C};
    for (size_t i = 0; i < sdmf.size(); ++i) ch.CidBytes[i].store(sdmf[i]);
    ch.CidCount.store(static_cast<uint16_t>(sdmf.size()));
  }
}

TEST_F(CapiTest, BadChannelsGiveTheNeutralResultsAndChangeNothing) {
  FillBothLines();
  for (uint32_t channel : {2u, 3u, 0x8000u, 0xFFFFu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(channel);
    char time[8] = "#", number[8] = "#", name[8] = "#";
    uint8_t packet[TRV_MONITOR_PACKET_SIZE];
    EXPECT_EQ(trv_get_hook_state(channel), 0);
    EXPECT_EQ(trv_get_ring_state(channel), 0);
    EXPECT_EQ(trv_detect_line(channel), 0);
    EXPECT_EQ(trv_get_voice_active_value(channel), 0);
    EXPECT_EQ(trv_get_lost_audio_count(channel), 0u);
    EXPECT_EQ(trv_get_dtmf_digit(channel), TRV_NO_KEY);
    trv_clear_dtmf(channel);
    trv_clear_cid(channel);
    EXPECT_EQ(trv_get_caller_id(channel, time, sizeof time, number, sizeof number, name,
                                sizeof name), 0);
    EXPECT_STREQ(time, "#");
    EXPECT_STREQ(number, "#");
    EXPECT_STREQ(name, "#");
    trv_start_monitor(channel);
    // Starting the monitor on a bad channel must leave the monitored channel unset rather than
    // point it at a line that does not exist.
    EXPECT_EQ(Card.MonitorChannel.load(), kNoMonitorChannel);
    // /dev/null can be opened, so a 0 here comes from the channel check and not from the file.
    EXPECT_EQ(trv_open_record_file(channel, "/dev/null"), 0);
    EXPECT_EQ(trv_net_monitor_on(channel), -1);
    EXPECT_EQ(trv_net_monitor_fd(channel), -1);
    EXPECT_EQ(trv_net_monitor_read(channel, packet), 0);
    trv_net_monitor_off(channel);
    trv_close_record_file(channel);
  }
  // The real lines kept what they held.
  for (uint32_t channel : {0u, 1u}) {
    // Clearing DTMF and caller ID on bad channels must not have reached the real lines: each still
    // holds one digit and the 13-byte message.
    EXPECT_EQ(Card.Channel[channel].DtmfCount.load(), 1);
    EXPECT_EQ(Card.Channel[channel].CidCount.load(), 13);
    EXPECT_EQ(trv_get_hook_state(channel), 1);
    EXPECT_EQ(trv_get_lost_audio_count(channel), 3u);
    EXPECT_EQ(trv_get_dtmf_digit(channel), 5);
  }
}

// An MDMF message: time, number and name parameters, and a checksum.
Bytes Mdmf(const std::string& number, const std::string& name) {
  // Parameters are type 0x01 with length 8 and the time "12151030", type 0x02 with the number, and
  // type 0x07 with the name. Each length is one byte, so a number or name must be under 256 bytes.
  // For example, "5551234" gives 0x02, 7, then its seven digits.
  const std::string data = std::string("\x01\x08") + "12151030" + '\x02' +
                           static_cast<char>(number.size()) + number + '\x07' +
                           static_cast<char>(name.size()) + name;
  // The message is type byte 0x80, one length byte for the data, the data, and a fixed last byte
  // 0x5C.
  const std::string message = std::string("\x80") + static_cast<char>(data.size()) + data + '\x5C';
  return Bytes(message.begin(), message.end());
}

// Copies the message into the channel's byte slots, then stores its length as CidCount, which is
// what the caller-ID read checks for a waiting message.
void PutCid(uint32_t channel, const Bytes& bytes) {
  ChannelState& ch = Card.Channel[channel];
  for (size_t i = 0; i < bytes.size(); ++i) ch.CidBytes[i].store(bytes[i]);
  ch.CidCount.store(static_cast<uint16_t>(bytes.size()));
}

// "Zhang San" in GBK: two characters of two bytes each.
const std::string kZhangSan = "\xD5\xC5\xC8\xFD";
// Two characters whose second bytes lie in the range of first bytes too.
const std::string kSecondBytesHigh = "\x81\x81\x81\x81";

// Each size counts the terminator. The expected strings are what the three buffers must hold after
// one read.
struct CidCutCase {
  const char* what;
  std::string name;
  size_t name_size;
  size_t time_size;
  size_t number_size;
  std::string expected_time;
  std::string expected_number;
  std::string expected_name;
};

TEST_F(CapiTest, CallerIdIsCutToEachBufferWithoutSplittingAGbkCharacter) {
  // With name size 4 there is room for 3 bytes, which would end on a first byte, so only one
  // character is kept. Size 2 leaves room for 1 byte, so the name is empty. In kSecondBytesHigh
  // every byte also looks like a first byte, and the expected results show pairs counted from the
  // start of the name. Time size 5 gives "1215", number size 4 gives "555", and number size 1
  // gives "". "LI " plus one GBK character fills exactly the 5 bytes that size 6 allows.
  const CidCutCase cases[] = {
      {"whole GBK name", kZhangSan, 5, 94, 513, "12151030", "5551234", kZhangSan},
      {"room for one and a half characters", kZhangSan, 4, 94, 513, "12151030", "5551234",
       "\xD5\xC5"},
      {"room for one character", kZhangSan, 3, 94, 513, "12151030", "5551234", "\xD5\xC5"},
      {"room for half a character", kZhangSan, 2, 94, 513, "12151030", "5551234", ""},
      {"second bytes in the first-byte range", kSecondBytesHigh, 4, 94, 513, "12151030", "5551234",
       "\x81\x81"},
      {"second bytes in the first-byte range, cut after one", kSecondBytesHigh, 3, 94, 513,
       "12151030", "5551234", "\x81\x81"},
      {"ASCII cut anywhere", "ALICE SMITH", 6, 5, 4, "1215", "555", "ALICE"},
      {"ASCII then GBK", "LI " + kZhangSan, 6, 94, 1, "12151030", "", "LI \xD5\xC5"},
  };
  for (const CidCutCase& c : cases) {
    SCOPED_TRACE(c.what);
    PutCid(0, Mdmf("5551234", c.name));
    // Filling with '#' makes any byte the call did not write show up.
    std::vector<char> time(c.time_size, '#'), number(c.number_size, '#'), name(c.name_size, '#');
    ASSERT_EQ(trv_get_caller_id(0, time.data(), time.size(), number.data(), number.size(),
                                name.data(), name.size()), 1);
    EXPECT_EQ(std::string(time.data()), c.expected_time);
    EXPECT_EQ(std::string(number.data()), c.expected_number);
    EXPECT_EQ(std::string(name.data()), c.expected_name);
    // A successful read consumes the message, setting CidCount back to zero.
    EXPECT_EQ(Card.Channel[0].CidCount.load(), 0) << "the message is consumed";
  }
}

TEST_F(CapiTest, CallerIdWithoutRoomGivesZeroAndConsumesNothing) {
  const Bytes message = Mdmf("5551234", kZhangSan);
  PutCid(1, message);
  char time[TRV_CID_TIME_SIZE] = "#", number[TRV_CID_NUMBER_SIZE] = "#", name[TRV_CID_NAME_SIZE] = "#";
  // A zero-size time buffer or a null number buffer gives 0 before anything is written. The
  // message stays waiting, so the later call with room still reads it.
  EXPECT_EQ(trv_get_caller_id(1, time, 0, number, sizeof number, name, sizeof name), 0);
  EXPECT_EQ(trv_get_caller_id(1, time, sizeof time, nullptr, sizeof number, name, sizeof name), 0);
  EXPECT_STREQ(time, "#");
  EXPECT_EQ(Card.Channel[1].CidCount.load(), message.size());
  EXPECT_EQ(trv_get_caller_id(1, time, sizeof time, number, sizeof number, name, sizeof name), 1);
  EXPECT_STREQ(name, kZhangSan.c_str());
}

// Waits up to `ms` for the descriptor to become readable.
bool Readable(int fd, int ms) {
  // poll returns 1 when the one descriptor has an event; also requiring POLLIN keeps an error or
  // hang-up alone from counting as readable.
  pollfd waiting = {fd, POLLIN, 0};
  return poll(&waiting, 1, ms) == 1 && (waiting.revents & POLLIN) != 0;
}

TEST_F(CapiTest, MonitorDescriptorGivesOnePacketPerReadAndFallsSilentAfterOff) {
  ASSERT_EQ(trv_begin_card(), 1);
  const int fd = trv_net_monitor_on(0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(trv_net_monitor_fd(0), fd);
  EXPECT_EQ(trv_net_monitor_fd(1), -1) << "line 1's feed was never started";

  // Packets come every 80 ms; a generous wait for each keeps a loaded
  // machine from failing the test.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(Readable(fd, 5000)) << "packet " << i;
    // read asks for exactly one packet's size and must get all of it, so each read returns one
    // whole packet.
    uint8_t packet[TRV_MONITOR_PACKET_SIZE + 1];
    ASSERT_EQ(read(fd, packet, TRV_MONITOR_PACKET_SIZE), TRV_MONITOR_PACKET_SIZE);
    // Line 0 rests on hook for the demo's first seconds: each record's last
    // byte is the hook byte 0xFF.
    for (int record = 0; record < 4; ++record) EXPECT_EQ(packet[34 * record + 33], 0xFF);
  }
  ASSERT_TRUE(Readable(fd, 5000));
  uint8_t packet[TRV_MONITOR_PACKET_SIZE];
  // A packet is already waiting, so the library's own read takes it and returns 1.
  EXPECT_EQ(trv_net_monitor_read(0, packet), 1);

  trv_net_monitor_off(0);
  // Drains every packet queued before the feed was turned off, so the silence check below sees
  // only new arrivals.
  while (trv_net_monitor_read(0, packet) == 1) {
  }
  // Three packets' time with the card still running: nothing more arrives.
  EXPECT_FALSE(Readable(fd, 240));
  EXPECT_EQ(trv_net_monitor_read(0, packet), 0);
  // Turning the feed off keeps the descriptor, and turning it on again returns the same one.
  EXPECT_EQ(trv_net_monitor_fd(0), fd) << "the descriptor stays the channel's";

  // On again: the same descriptor, packets again.
  EXPECT_EQ(trv_net_monitor_on(0), fd);
  EXPECT_TRUE(Readable(fd, 5000));
}

// The size handed to trv_get_error_text, counting the terminator, and the text it must leave.
struct ErrorTextCase {
  size_t size;
  const char* expected;
};

TEST_F(CapiTest, FailedStartLeavesItsReasonInTheErrorText) {
  // Makes the first event creation fail, so the start stops with the decode event's reason.
  ThreadFaultInjection().failEventCreations = 1;
  EXPECT_EQ(trv_begin_card(), 0);
  const std::string reason = "Cannot create hDecodEvent\n";
  // The reason is 26 characters. A size of 27 holds all of it, 26 drops the newline, 7 keeps
  // "Cannot", and 1 leaves only the terminator. The return value is always the full length of 26,
  // whatever the size.
  const ErrorTextCase cases[] = {
      {TRV_ERROR_TEXT_SIZE, "Cannot create hDecodEvent\n"},
      {reason.size() + 1, "Cannot create hDecodEvent\n"},
      {reason.size(), "Cannot create hDecodEvent"},
      {7, "Cannot"},
      {1, ""},
  };
  for (const ErrorTextCase& c : cases) {
    SCOPED_TRACE(c.size);
    // One extra '#' past the given size shows any write beyond it.
    std::vector<char> text(c.size + 1, '#');
    EXPECT_EQ(trv_get_error_text(text.data(), c.size), reason.size());
    EXPECT_STREQ(text.data(), c.expected);
    EXPECT_EQ(text[c.size], '#') << "written past the given size";
  }
  // A null buffer with size 0 still reports the length without writing.
  EXPECT_EQ(trv_get_error_text(nullptr, 0), reason.size());

  // The next start succeeds and says so with one blank.
  ASSERT_EQ(trv_begin_card(), 1);
  // After a successful start the text is a single blank, so its length is 1.
  char text[TRV_ERROR_TEXT_SIZE];
  EXPECT_EQ(trv_get_error_text(text, sizeof text), 1u);
  EXPECT_STREQ(text, " ");
}

// The version word is 0x010000, which the C program checks as version 1.0.0.
TEST(CapiVersion, TheVersionWordIsThisVersion) {
  EXPECT_EQ(trv_version(), 0x010000u);
  EXPECT_EQ(trv_version(), static_cast<uint32_t>(TRV_VERSION));
}

}  // namespace
}  // namespace trv
