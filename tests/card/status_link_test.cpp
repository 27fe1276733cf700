/*
 * Checks how the card finds its status device through the driver's device list and how
 * ReadStatusByte opens, keeps and drops the link to it. ScriptedDriver stands in for the device
 * I/O service: it answers list and status requests from fields the tests set, fails chosen opens
 * or status requests, and logs every open, request and close. Tests compare that exact call
 * sequence. A lookup is open, list, close; a first read does a lookup, then opens the device and
 * keeps the handle until a failure or CloseStatusDevice. The last test swaps the driver for the
 * simulated box.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "state/card_context.h"
#include "supervision/status_link.h"
#include "platform/device_io.h"
#include "platform/sim/sim_box.h"
#include "platform/status_driver_protocol.h"
#include "tests/support/card_reset.h"

namespace trv {

namespace {

// The only handle the scripted driver hands out; every request and close checks it.
constexpr DeviceHandle kHandle = 0x40;

// A status driver whose answers the test scripts; it logs every call.
class ScriptedDriver final : public DeviceIoService {
 public:
  std::vector<std::string> calls;
  std::set<int> failing_opens;    // numbers of the opens that fail, counted from 1
  int opens = 0;
  // The list reply: a count and ids to write, a switch to fail the request, and the byte count to
  // report, by default the full buffer.
  uint32_t list_count = 1;
  std::vector<uint32_t> list_ids = {9};
  bool list_fails = false;
  uint32_t list_returned = kDeviceListBytes;
  uint8_t status = 0;
  int status_fails = 0;           // that many status requests fail
  uint32_t status_returned = 1;
  // Id carried by the last status request, so tests can check the read asks for the id the lookup
  // found.
  uint32_t last_status_id = 0;

  DeviceHandle Open(const char* name) override {
    calls.push_back("open");
    EXPECT_STREQ(name, "\\\\.\\VornBd");
    // Opens are numbered from 1 before the check, so failing_opens {2} fails the second open only.
    return failing_opens.count(++opens) != 0 ? kNoDevice : kHandle;
  }

  bool Request(DeviceHandle handle, uint32_t code, const void* in, uint32_t in_size, void* out,
               uint32_t out_size, uint32_t* returned) override {
    EXPECT_EQ(handle, kHandle);
    *returned = 0;
    if (code == kDeviceListRequest) {
      calls.push_back("list");
      EXPECT_EQ(in_size, kDeviceListBytes);
      EXPECT_EQ(out_size, kDeviceListBytes);
      if (list_fails) return false;
      auto* bytes = static_cast<uint8_t*>(out);
      // The count goes at offset 0, then each id at 4 plus its index times kDeviceListEntryBytes,
      // up to kDeviceListEntries; the count is written as given, even past the ids supplied.
      std::memcpy(bytes, &list_count, 4);
      for (size_t k = 0; k < list_ids.size() && k < kDeviceListEntries; ++k) {
        std::memcpy(bytes + 4 + k * kDeviceListEntryBytes, &list_ids[k], 4);
      }
      *returned = list_returned;
      return true;
    }
    if (code == kStatusRequest) {
      calls.push_back("status");
      EXPECT_EQ(in_size, 4u);
      EXPECT_EQ(out_size, 1u);
      std::memcpy(&last_status_id, in, 4);
      // Fails status_fails requests in a row, then answers again.
      if (status_fails > 0) {
        --status_fails;
        return false;
      }
      *static_cast<uint8_t*>(out) = status;
      *returned = status_returned;
      return true;
    }
    ADD_FAILURE() << "unexpected request code " << code;
    return false;
  }

  void Close(DeviceHandle handle) override {
    EXPECT_EQ(handle, kHandle);
    calls.push_back("close");
  }
};

using Calls = std::vector<std::string>;

class StatusLinkTest : public testing::Test {
 protected:
  CardReset card_reset_;
  void SetUp() override {
    SetDeviceIoService(&driver_);
  }
  void TearDown() override {
    SetDeviceIoService(nullptr);
  }
  ScriptedDriver driver_;
};

struct ListCase {
  const char* name;
  uint32_t count;
  std::vector<uint32_t> ids;
  int expected_result;
  uint32_t expected_id;  // the caller's id starts at 42
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class DeviceLists : public StatusLinkTest, public testing::WithParamInterface<ListCase> {};

// FindStatusDevice takes the last listed id that is not the skip marker, returns 1 and writes it;
// with none it returns 0 and leaves the caller's 42. Every lookup is one open, one list and one
// close.
TEST_P(DeviceLists, LastUsableEntryIsTheBox) {
  const ListCase& c = GetParam();
  driver_.list_count = c.count;
  driver_.list_ids = c.ids;
  uint32_t id = 42;
  EXPECT_EQ(FindStatusDevice(&id), c.expected_result);
  EXPECT_EQ(id, c.expected_id);
  EXPECT_EQ(driver_.calls, (Calls{"open", "list", "close"}));
}

std::vector<uint32_t> Ids(uint32_t n) {
  std::vector<uint32_t> ids;
  for (uint32_t k = 0; k < n; ++k) ids.push_back(100 + k);
  return ids;
}

// In skip_marker_last the marker is the final entry, so the 7 before it is chosen;
// count_past_room's count of 1000 still walks only ids 100 to 131, giving 131; empty lists 5 but
// its count of 0 wins.
INSTANTIATE_TEST_SUITE_P(
    StatusLink, DeviceLists,
    testing::Values(ListCase{"skip_marker_between", 3, {5, 0xDEADBABE, 7}, 1, 7},
                    ListCase{"skip_marker_last", 3, {5, 7, 0xDEADBABE}, 1, 7},
                    ListCase{"all_skipped", 2, {0xDEADBABE, 0xDEADBABE}, 0, 42},
                    ListCase{"empty", 0, {5}, 0, 42},
                    ListCase{"full", 32, Ids(32), 1, 131},
                    // The buffer holds 32 entries; a larger count walks those.
                    ListCase{"count_past_room", 1000, Ids(32), 1, 131}),
    [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

// A failed open means no list and no close; a failed list, or a reply one byte short of
// kDeviceListBytes, gives no id, and the handle is still closed.
TEST_F(StatusLinkTest, ListThatCannotBeHadGivesNoId) {
  uint32_t id = 42;
  driver_.failing_opens = {1};
  EXPECT_EQ(FindStatusDevice(&id), 0);
  EXPECT_EQ(driver_.calls, (Calls{"open"}));

  driver_.calls.clear();
  driver_.list_fails = true;
  EXPECT_EQ(FindStatusDevice(&id), 0);
  EXPECT_EQ(driver_.calls, (Calls{"open", "list", "close"}));

  driver_.list_fails = false;
  driver_.list_returned = kDeviceListBytes - 1;  // a short answer is a failed request
  EXPECT_EQ(FindStatusDevice(&id), 0);
  EXPECT_EQ(id, 42u);
}

struct StatusCase {
  uint8_t status;
  int expected;
};

class StatusBytes : public StatusLinkTest, public testing::WithParamInterface<StatusCase> {};

// The byte is read as signed: 0x7F gives 127, 0x80 gives -128 and 0xFE gives -2.
TEST_P(StatusBytes, AreSignExtended) {
  driver_.status = GetParam().status;
  EXPECT_EQ(ReadStatusByte(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(StatusLink, StatusBytes,
                         testing::Values(StatusCase{0x00, 0}, StatusCase{0x04, 4}, StatusCase{0x06, 6},
                                         StatusCase{0x7F, 127}, StatusCase{0x80, -128},
                                         StatusCase{0xFE, -2}));

// The first read does a lookup, then opens the device again and keeps that handle; the second read
// only sends a status request carrying the id 0x1234 from the list.
TEST_F(StatusLinkTest, FirstReadOpensTheLinkAndKeepsItOpen) {
  driver_.list_ids = {0x1234};
  driver_.status = 0x04;
  EXPECT_EQ(ReadStatusByte(), 4);
  EXPECT_EQ(ReadStatusByte(), 4);
  EXPECT_EQ(driver_.calls, (Calls{"open", "list", "close", "open", "status", "status"}));
  EXPECT_EQ(Card.StatusDeviceId, 0x1234u);
  EXPECT_EQ(driver_.last_status_id, 0x1234u);
  EXPECT_EQ(Card.hStatusDevice, kHandle);
}

// A failed first open gives -1; a list holding only the skip marker also gives -1 and leaves the
// stored StatusDeviceId at 3. Neither leaves a handle open.
TEST_F(StatusLinkTest, MissingDriverOrBoxGivesMinusOneAndStaysClosed) {
  driver_.failing_opens = {1};
  EXPECT_EQ(ReadStatusByte(), -1);
  EXPECT_FALSE(IsOpenDevice(Card.hStatusDevice));

  driver_.list_ids = {0xDEADBABE};
  Card.StatusDeviceId = 3;
  EXPECT_EQ(ReadStatusByte(), -1);
  EXPECT_EQ(Card.StatusDeviceId, 3u);
  EXPECT_FALSE(IsOpenDevice(Card.hStatusDevice));
}

// A box that is listed but fails to open gives -2, not the -1 of a missing box.
TEST_F(StatusLinkTest, DeviceThatFailsToOpenAfterTheListGivesMinusTwo) {
  driver_.failing_opens = {2};  // the open for the list succeeds, the one to keep fails
  EXPECT_EQ(ReadStatusByte(), -2);
  EXPECT_EQ(driver_.calls, (Calls{"open", "list", "close", "open"}));
  EXPECT_FALSE(IsOpenDevice(Card.hStatusDevice));
}

// A failed status request gives -1 and closes the handle, so the next read repeats the whole
// lookup before its status request.
TEST_F(StatusLinkTest, FailedStatusRequestClosesAndTheNextReadOpensTwice) {
  driver_.status = 0x02;
  EXPECT_EQ(ReadStatusByte(), 2);
  driver_.calls.clear();

  driver_.status_fails = 1;
  EXPECT_EQ(ReadStatusByte(), -1);
  EXPECT_EQ(driver_.calls, (Calls{"status", "close"}));
  EXPECT_FALSE(IsOpenDevice(Card.hStatusDevice));

  driver_.calls.clear();
  EXPECT_EQ(ReadStatusByte(), 2);
  EXPECT_EQ(driver_.calls, (Calls{"open", "list", "close", "open", "status"}));
}

// A reply of zero bytes counts as a failure: -1, and the link is closed.
TEST_F(StatusLinkTest, ShortStatusAnswerIsAFailedRequest) {
  driver_.status = 0x04;
  driver_.status_returned = 0;
  EXPECT_EQ(ReadStatusByte(), -1);
  EXPECT_FALSE(IsOpenDevice(Card.hStatusDevice));
  EXPECT_EQ(driver_.calls.back(), "close");
}

// Two closes make one driver close and leave the handle 0; the next read reopens through a full
// lookup.
TEST_F(StatusLinkTest, CloseStatusDeviceClosesOnceAndANewReadReopens) {
  EXPECT_EQ(ReadStatusByte(), 0);
  driver_.calls.clear();
  CloseStatusDevice();
  CloseStatusDevice();
  EXPECT_EQ(driver_.calls, (Calls{"close"}));
  EXPECT_EQ(Card.hStatusDevice, 0);
  EXPECT_EQ(ReadStatusByte(), 0);
  EXPECT_EQ(driver_.calls, (Calls{"close", "open", "list", "close", "open", "status"}));
}

// With no scripted driver and TRV_BOX set to sim, the lookup finds kSimBoxStatusId and the read
// keeps the link open.
TEST_F(StatusLinkTest, VirtualBoxDriverListsTheBoxAndAnswersItsStatus) {
  SetDeviceIoService(nullptr);
  setenv("TRV_BOX", "sim", 1);
  unsetenv("TRV_SIM_SCENARIO");
  RestartSimBox();
  uint32_t id = 0;
  EXPECT_EQ(FindStatusDevice(&id), 1);
  EXPECT_EQ(id, kSimBoxStatusId);
  // The built-in demo starts with both lines on hook.
  EXPECT_EQ(ReadStatusByte(), 0);
  EXPECT_TRUE(IsOpenDevice(Card.hStatusDevice));
  CloseStatusDevice();
  unsetenv("TRV_BOX");
}

}  // namespace

}  // namespace trv
