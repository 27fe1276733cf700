#include "recorder/retention.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "recorder/recording_file.h"
#include "tests/support/scratch_folder.h"

namespace trv {

namespace {

constexpr TimeMs kDay = kMsPerDay;
constexpr TimeMs kEpoch = 1'700'000'000'000;  // any fixed day will do

// A call log with finished calls, one a day, each with a recording of its own
// in the recordings folder; the test moves the clock it passes.
class RetentionTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    settings_.recordings = folder_.path() + "/recordings";
    std::filesystem::create_directories(settings_.recordings);
    std::string error;
    log_ = CallLog::Open(folder_.path() + "/calls.sqlite", error);
    ASSERT_NE(log_, nullptr) << error;
  }

  // A finished call started `day` days after kEpoch with `records` records.
  int64_t AddCall(int day, int64_t records, const std::string& recording = "") {
    NewCall call;
    call.start_ms = kEpoch + day * kDay;
    const int64_t id = log_->BeginCall(call);
    const std::string path =
        recording.empty() ? RecordingPath(settings_.recordings, id) : recording;
    std::ofstream(path, std::ios::binary) << std::string(records * kRecordBytes, '\0');
    log_->SetRecording(id, path);
    log_->FinishCall(id, records * kRecordMs, 0, records * kRecordBytes);
    return id;
  }

  // Which of `ids` still have their recording, in the log and on disk.
  std::vector<bool> WithAudio(const std::vector<int64_t>& ids) {
    std::vector<bool> audio;
    for (int64_t id : ids) {
      const std::string recording = log_->Get(id)->recording;
      const bool on_disk = std::filesystem::exists(RecordingPath(settings_.recordings, id));
      EXPECT_EQ(!recording.empty(), on_disk) << "call " << id;
      audio.push_back(!recording.empty());
    }
    return audio;
  }

  ScratchFolder folder_;
  RecorderSettings settings_;
  std::unique_ptr<CallLog> log_;
};

TEST_F(RetentionTest, DaysCountFromTheClockPassedIn) {
  settings_.retention_days = 2;
  const std::vector<int64_t> ids = {AddCall(0, 5), AddCall(1, 5), AddCall(2, 5)};
  struct Step {
    TimeMs now;
    std::vector<bool> with_audio;
    int64_t removed;
  };
  const Step steps[] = {
      {kEpoch + 2 * kDay, {true, true, true}, 0},      // nothing older than two days
      {kEpoch + 2 * kDay + 1, {false, true, true}, 1}, // the first call is just over
      {kEpoch + 3 * kDay + 1, {false, false, true}, 1},
      {kEpoch + 3 * kDay + 2, {false, false, true}, 0}, // nothing left to take
      {kEpoch + 9 * kDay, {false, false, false}, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.now - kEpoch);
    const RetentionResult result = ApplyRetention(*log_, settings_, step.now);
    EXPECT_EQ(result.calls, step.removed);
    EXPECT_EQ(result.files_removed, step.removed);
    EXPECT_EQ(WithAudio(ids), step.with_audio);
  }
  EXPECT_EQ(log_->List(CallFilter{}).total, 3);  // the calls stay in the log
}

TEST_F(RetentionTest, BytesTakeTheOldestFirst) {
  settings_.retention_bytes = 10 * kRecordBytes;
  const std::vector<int64_t> ids = {AddCall(0, 4), AddCall(1, 4), AddCall(2, 4)};
  const RetentionResult result = ApplyRetention(*log_, settings_, kEpoch);
  EXPECT_EQ(result.calls, 1);
  EXPECT_EQ(WithAudio(ids), (std::vector<bool>{false, true, true}));
  EXPECT_EQ(log_->RecordingBytes(), 8 * kRecordBytes);
}

TEST_F(RetentionTest, NoLimitsTakeNothing) {
  const std::vector<int64_t> ids = {AddCall(0, 4), AddCall(1, 4)};
  EXPECT_EQ(ApplyRetention(*log_, settings_, kEpoch + 1000 * kDay).calls, 0);
  EXPECT_EQ(WithAudio(ids), (std::vector<bool>{true, true}));
}

TEST_F(RetentionTest, AFileOutsideTheRecordingsFolderIsNeverRemoved) {
  settings_.retention_days = 1;
  const std::string outside = folder_.path() + "/precious.dat";
  const int64_t id = AddCall(0, 3, outside);
  const std::string inside_by_dots = settings_.recordings + "/../precious2.dat";
  const int64_t dotted = AddCall(0, 3, inside_by_dots);
  const RetentionResult result = ApplyRetention(*log_, settings_, kEpoch + 5 * kDay);
  EXPECT_EQ(result.calls, 2);
  EXPECT_EQ(result.files_removed, 0);
  EXPECT_TRUE(std::filesystem::exists(outside));
  EXPECT_TRUE(std::filesystem::exists(folder_.path() + "/precious2.dat"));
  EXPECT_EQ(log_->Get(id)->recording, "");
  EXPECT_EQ(log_->Get(dotted)->recording, "");
}

// The folder as a user may write it in the settings: the files the engine
// put there are still found to be in it.
TEST_F(RetentionTest, TheFolderIsTheSameFolderHoweverItIsWritten) {
  settings_.retention_days = 1;
  const std::string plain = settings_.recordings;
  for (const std::string& spelling : {plain + "/", plain + "//", folder_.path() + "/./recordings"}) {
    SCOPED_TRACE(spelling);
    settings_.recordings = spelling;
    const int64_t id = AddCall(0, 3);
    const RetentionResult result = ApplyRetention(*log_, settings_, kEpoch + 5 * kDay);
    EXPECT_EQ(result.files_removed, 1);
    EXPECT_FALSE(std::filesystem::exists(RecordingPath(spelling, id)));
  }
}

}  // namespace

}  // namespace trv
