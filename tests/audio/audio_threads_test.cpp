// The capture and playback threads on fake streams: start, stop, the flow of
// buffers and frames, and the failures of the starts.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "audio/audio_texts.h"
#include "audio/capture_thread.h"
#include "audio/frame_pools.h"
#include "audio/playback_thread.h"
#include "audio/wave_context.h"
#include "audio_test_support.h"
#include "card/card.h"
#include "state/card_context.h"
#include "../support/capture_console.h"
#include "../support/fake_wave_streams.h"
#include "tests/support/card_reset.h"

namespace trv {

namespace {

// Registers itself as the process's wave service while it lives. It offers one input device,
// device 0, and hands every stream it opens to FakeWaveStreams, so tests can drive and inspect
// them.
class FakeWave final : public WaveService {
 public:
  FakeWave() { SetWaveService(this); }
  ~FakeWave() override { SetWaveService(nullptr); }
  uint32_t WaveInDeviceCount() override { return 1; }
  bool WaveInDeviceCapabilities(uint32_t device, WaveInDeviceCaps* caps) override {
    if (device != 0) return false;
    SetProductName(caps, "USB Audio Device");
    return true;
  }
  WaveInStream* OpenWaveIn(int32_t device, MessageQueue* notify) override {
    return streams.OpenIn(device, notify);
  }
  WaveOutStream* OpenWaveOut(MessageQueue* notify) override { return streams.OpenOut(notify); }
  FakeWaveStreams streams;
};

// Members are destroyed in reverse order, so wave_ goes first and card_reset_ last. TearDown runs
// before any of them, so both threads stop while the fake streams and the message box hook still
// exist.
class AudioThreads : public ::testing::Test {
 protected:
  CardReset card_reset_;
  void SetUp() override {
    InitChannelsLikeCardStart();
    Card.AgcMode = 0;
  }
  void TearDown() override {
    PlayThreadClose();
    RecordThreadClose();
    // Resets the fault settings so a failure armed in one test does not carry over into the next.
    ThreadFaultInjection() = ThreadFaults{};
    AudioFaultInjection() = AudioFaults{};
  }

  FakeWaveIn& In() { return *wave_.streams.In(); }
  FakeWaveOut& Out() { return *wave_.streams.Out(); }

  // Hands one buffer of constant lines to the capture thread and waits until
  // the thread has given it back.
  void Deliver(int16_t line0, int16_t line1) {
    StereoBuffer data;
    data.FillConstant(line0, line1);
    ASSERT_TRUE(In().Deliver(data.buffer.Data, kBufferBytes));
    // The capture thread puts the buffer back on the stream when it is done, so a full queue again
    // means it has been handled.
    ASSERT_TRUE(WaitUntil([&] { return In().Queued() == kInBufferCount; }));
  }
  // Waits until the playback thread has handled every queued frame.
  static bool PlaybackIdle() {
    // Idle means nothing is queued and every frame is back in the free list.
    return WaitUntil([] { return QueuedFrameCount() == 0 && FreeFrameCount() == kFrameCount; });
  }

  CaptureConsole console_;
  MessageBoxRecorder boxes_;
  FakeWave wave_;
};

using Texts = std::vector<std::string>;

TEST_F(AudioThreads, CaptureOpensTheUsbDeviceQueuesTenBuffersAndGivesEachBack) {
  Card.WaveUsbDev[0] = 3;
  ASSERT_EQ(OnRecordThreadStart(), 1);
  EXPECT_TRUE(RecordThreadRunning());
  // The stream is opened on the device number set in Card.WaveUsbDev[0].
  EXPECT_EQ(wave_.streams.opened_device, 3);
  EXPECT_TRUE(In().Started());
  EXPECT_EQ(In().Queued(), kInBufferCount);
  for (int i = 0; i < 25; ++i) Deliver(-32768, 8);
  // The expected values follow half the level times 160 samples, shifted right by 8: 32768 / 2 *
  // 160 >> 8 = 10240, and 8 / 2 * 160 >> 8 = 2 once the half is dropped.
  EXPECT_EQ(Card.Channel[0].VoiceActiveValue, 10240);
  EXPECT_EQ(Card.Channel[1].VoiceActiveValue, 2);
  EXPECT_EQ(boxes_.Texts(), Texts{});

  RecordThreadClose();
  EXPECT_FALSE(RecordThreadRunning());
  EXPECT_EQ(ActiveWaveContext, nullptr);
  EXPECT_EQ(wave_.streams.In(), nullptr);
  // After the close no frame is left in the free list.
  EXPECT_EQ(FreeFrameCount(), 0);
}

// Lost audio: the frames a stream says it lost before a buffer count as
// whole 20 ms buffers (a partial one counts whole), and a buffer given back
// short counts as lost; both lines lose together.
struct LossCase {
  uintptr_t frames_lost_before;
  uint32_t bytes_recorded;
  uint32_t buffers_lost;
};

TEST_F(AudioThreads, LostAudioIsCountedPerLineInWholeBuffers) {
  // Traced cases: 161 lost frames are one full buffer plus one frame, so 2 buffers; 320 lost
  // frames plus a 4-byte buffer give 2 + 1 = 3. A buffer longer than kBufferBytes also counts as
  // one lost.
  const LossCase cases[] = {
      {0, kBufferBytes, 0},    {1, kBufferBytes, 1},      {160, kBufferBytes, 1},
      {161, kBufferBytes, 2},  {1600, kBufferBytes, 10},  {0, kBufferBytes / 2, 1},
      {0, kBufferBytes + 4, 1}, {320, 4, 3},
  };
  ASSERT_EQ(OnRecordThreadStart(), 1);
  StereoBuffer data;
  data.FillConstant(100, 100);
  for (const LossCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames_lost_before << " frames, " << c.bytes_recorded << " bytes");
    // The counter only grows, so each case checks how much it rose.
    const uint32_t before = GetLostAudioCount(0);
    ASSERT_EQ(GetLostAudioCount(1), before);
    ASSERT_TRUE(In().Deliver(data.buffer.Data, c.bytes_recorded, c.frames_lost_before));
    ASSERT_TRUE(WaitUntil([&] { return In().Queued() == kInBufferCount; }));
    EXPECT_EQ(GetLostAudioCount(0) - before, c.buffers_lost);
    EXPECT_EQ(GetLostAudioCount(1) - before, c.buffers_lost);
  }
  // Channels outside 0 and 1 report 0.
  EXPECT_EQ(GetLostAudioCount(kChannelCount), 0u);
  EXPECT_EQ(GetLostAudioCount(0xFFFFFFFF), 0u);

  // A new start counts from 0 again.
  RecordThreadClose();
  ASSERT_EQ(OnRecordThreadStart(), 1);
  EXPECT_EQ(GetLostAudioCount(0), 0u);
  EXPECT_EQ(GetLostAudioCount(1), 0u);
}

TEST_F(AudioThreads, StartWhileTheStreamRunsChangesNothing) {
  ASSERT_EQ(OnRecordThreadStart(), 1);
  FakeWaveIn* stream = wave_.streams.In();
  WaveContext* context = ActiveWaveContext;
  // A second start while running returns 1 and keeps the same stream and context.
  EXPECT_EQ(OnRecordThreadStart(), 1);
  EXPECT_EQ(wave_.streams.In(), stream);
  EXPECT_EQ(ActiveWaveContext, context);
  EXPECT_EQ(In().Queued(), kInBufferCount);
  Deliver(4000, 0);
  // 4000 / 2 * 160 >> 8 = 1250, which shows the running stream still measures.
  EXPECT_EQ(Card.Channel[0].VoiceActiveValue, 2000u * 160u >> 8);
}

TEST_F(AudioThreads, PoolRunsDryWhileThePlaybackThreadIsStopped) {
  ASSERT_EQ(OnRecordThreadStart(), 1);
  Card.MonitorChannel = 0;
  // With no playback thread, nothing takes frames off the queue: after 10 buffers all frames are
  // queued and the pool is empty.
  for (int i = 0; i < 12; ++i) Deliver(1000, 0);
  EXPECT_EQ(QueuedFrameCount(), kFrameCount);
  EXPECT_EQ(FreeFrameCount(), 0);
  RecordThreadClose();  // deletes the frames still queued
  EXPECT_EQ(QueuedFrameCount(), 0);
}

TEST_F(AudioThreads, PlaybackWritesTheMonitoredLineInOrderAtItsVolume) {
  ASSERT_EQ(OnRecordThreadStart(), 1);
  ASSERT_EQ(PlayThreadStart(), 1);
  EXPECT_EQ(Out().Volume(), kOutputVolume);
  EXPECT_EQ(console_.Output(), "\nPlayThreadStart: OK");
  Card.MonitorChannel = 0;
  const int16_t levels[] = {200, -400, 600};
  for (int16_t level : levels) {
    Deliver(level, 0);
    ASSERT_TRUE(PlaybackIdle());
  }
  std::vector<uint8_t> written = Out().Written();
  ASSERT_EQ(written.size(), 3u * kBufferBytes);
  for (size_t i = 0; i < 3; ++i) {
    // Each written sample is half the level, in both stereo slots. -400 becomes -200, read back as
    // 0xFF38.
    auto half = static_cast<uint16_t>(levels[i] >> 1);
    for (size_t k = 0; k < kFrameSamples; ++k) {
      const uint8_t* word = &written[i * kBufferBytes + k * 4];
      ASSERT_EQ(word[0] | (word[1] << 8), half);
      ASSERT_EQ(word[2] | (word[3] << 8), half);
    }
  }
}

TEST_F(AudioThreads, PlaybackDropsFramesWhileAllTenBlocksAreOut) {
  ASSERT_EQ(OnRecordThreadStart(), 1);
  ASSERT_EQ(PlayThreadStart(), 1);
  Card.MonitorChannel = 0;
  for (int i = 0; i < 12; ++i) {
    Deliver(static_cast<int16_t>(100 * (i + 1)), 0);
    ASSERT_TRUE(PlaybackIdle());
  }
  // All ten output blocks are out after ten writes, and none comes back until FinishOldest.
  EXPECT_EQ(Out().Writes(), 10);  // frames 11 and 12 went back unplayed
  EXPECT_EQ(Out().Holding(), kOutBlockCount);

  ASSERT_TRUE(Out().FinishOldest());  // one block comes back
  Deliver(5000, 0);
  ASSERT_TRUE(PlaybackIdle());
  EXPECT_EQ(Out().Writes(), 11);
  std::vector<uint8_t> written = Out().Written();
  // The 11th write is the 5000 frame, halved to 2500.
  EXPECT_EQ(written[10 * kBufferBytes] | (written[10 * kBufferBytes + 1] << 8), 2500);
}

TEST_F(AudioThreads, PlayMessageWithAnEmptyQueueChangesNothing) {
  ASSERT_EQ(OnRecordThreadStart(), 1);
  ASSERT_EQ(PlayThreadStart(), 1);
  // A play message arriving with no frame queued must not write anything, nor upset the frame that
  // follows.
  ActiveWaveContext->PlayThreadQueue.Post(kMsgPlayFrame);
  Card.MonitorChannel = 0;
  Deliver(700, 0);
  ASSERT_TRUE(PlaybackIdle());
  EXPECT_EQ(Out().Writes(), 1);
  // 700 halved is 350, and only its low byte is checked.
  EXPECT_EQ(Out().Written()[0], 350 & 0xFF);
}

TEST_F(AudioThreads, NoSoundOutputIsReportedAndCaptureGoesOn) {
  wave_.streams.speaker_works = false;
  ASSERT_EQ(OnRecordThreadStart(), 1);
  // A speaker that cannot be opened still gives 1, with a box and the error text.
  EXPECT_EQ(PlayThreadStart(), 1);
  EXPECT_EQ(boxes_.Texts(), Texts{kTextNoSoundCardBox});
  EXPECT_STREQ(Card.ErrorText, kTextNoSoundCard);
  EXPECT_EQ(console_.Output(), "\nPlayThreadStart: OK");
  Card.MonitorChannel = 0;
  for (int i = 0; i < 15; ++i) {
    Deliver(static_cast<int16_t>(1000 + i), 0);
    ASSERT_TRUE(PlaybackIdle());
  }
  // The energy of the last buffer, level 1014, shows capture kept running.
  EXPECT_EQ(Card.Channel[0].VoiceActiveValue, 1014 / 2 * 160 / 256);
}

TEST_F(AudioThreads, SecondStartReturns0AndSecondCloseDoesNothing) {
  ASSERT_EQ(OnRecordThreadStart(), 1);
  ASSERT_EQ(PlayThreadStart(), 1);
  // A second start while playback runs returns 0.
  EXPECT_EQ(PlayThreadStart(), 0);
  PlayThreadClose();
  PlayThreadClose();
  EXPECT_EQ(console_.Output(), "\nPlayThreadStart: OK\nPlayThreadClose: OK");
  EXPECT_EQ(wave_.streams.Out(), nullptr);
}

TEST_F(AudioThreads, PlaybackThreadRefusedIsReportedAndStillClosedOnce) {
  ASSERT_EQ(OnRecordThreadStart(), 1);
  // Only the first thread start fails. The second PlayThreadStart returns 0 without a new box
  // because the thread is still marked as started, and the close is reported once.
  ThreadFaultInjection().failThreadStarts = 1;
  EXPECT_EQ(PlayThreadStart(), 0);
  EXPECT_EQ(boxes_.Texts(), Texts{kTextPlayThreadBox});
  EXPECT_STREQ(Card.ErrorText, kTextPlayThread);
  EXPECT_EQ(wave_.streams.Out(), nullptr);
  EXPECT_EQ(PlayThreadStart(), 0);  // still marked started
  EXPECT_EQ(boxes_.Texts().size(), 1u);
  PlayThreadClose();
  PlayThreadClose();
  EXPECT_EQ(console_.Output(), "\nPlayThreadStart: error\nPlayThreadClose: OK");
}

TEST_F(AudioThreads, PlaybackRunsWithFewerBlocksWhenOneCannotBeAllocated) {
  ASSERT_EQ(OnRecordThreadStart(), 1);
  // One output block fails to allocate, so only 9 of the 12 frames can be written before all
  // blocks are out.
  AudioFaultInjection().failBufferAllocations = 1;
  ASSERT_EQ(PlayThreadStart(), 1);
  ASSERT_TRUE(WaitUntil([&] { return boxes_.Texts().size() == 1; }));
  EXPECT_EQ(boxes_.Texts(), Texts{kTextBufferAllocBox});
  Card.MonitorChannel = 0;
  for (int i = 0; i < 12; ++i) {
    Deliver(800, 0);
    ASSERT_TRUE(PlaybackIdle());
  }
  EXPECT_EQ(Out().Writes(), 9);
}

// One start failure: how to arrange it, and the result, box, error text and capture queue length
// the start should leave.
struct StartFailure {
  const char* name;
  void (*arrange)(FakeWaveStreams&);
  int result;
  const char* box;
  const char* error_text;
  uint32_t buffers_queued;  // at the capture stream after the start
};

// Makes gtest print the case by its name.
void PrintTo(const StartFailure& c, std::ostream* os) { *os << c.name; }

class CaptureStartFailures : public AudioThreads, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(CaptureStartFailures, ShowsItsTextsAndIsUndoneByTheClose) {
  const StartFailure& c = GetParam();
  c.arrange(wave_.streams);
  EXPECT_EQ(OnRecordThreadStart(), c.result);
  EXPECT_EQ(boxes_.Texts(), Texts{c.box});
  EXPECT_STREQ(Card.ErrorText, c.error_text);
  FakeWaveIn* in = wave_.streams.In();
  // Not every failure case leaves an input stream, and a missing stream counts as 0 queued
  // buffers.
  EXPECT_EQ(in == nullptr ? 0u : in->Queued(), c.buffers_queued);
  RecordThreadClose();
  EXPECT_EQ(ActiveWaveContext, nullptr);
  EXPECT_EQ(wave_.streams.In(), nullptr);
  EXPECT_EQ(FreeFrameCount(), 0);
}

// A refused thread and a missing capture device both make the start fail with no buffers queued.
// One buffer failing to allocate still starts, with one buffer fewer.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureStartFailures,
    ::testing::Values(
        StartFailure{"CaptureThreadRefused", [](FakeWaveStreams&) { ThreadFaultInjection().failThreadStarts = 1; },
                     0, kTextCaptureThreadBox, kTextCaptureThread, 0},
        StartFailure{"NoCaptureDevice", [](FakeWaveStreams& s) { s.capture_works = false; }, 0,
                     kTextNoCaptureDevice, kTextNoCaptureDevice, 0},
        StartFailure{"OneBufferNotAllocated",
                     [](FakeWaveStreams&) { AudioFaultInjection().failBufferAllocations = 1; }, 1,
                     kTextBufferAllocBox, kTextBufferAlloc, kInBufferCount - 1}),
    [](const ::testing::TestParamInfo<StartFailure>& info) { return info.param.name; });

TEST_F(AudioThreads, StartAndStopJoinCleanlyManyTimesWhileAudioFlows) {
  // Each cycle alternates the monitored line and delivers six buffers without waiting. Every third
  // cycle one output block is returned before both threads are stopped mid-flow.
  for (int cycle = 0; cycle < 40; ++cycle) {
    ASSERT_EQ(OnRecordThreadStart(), 1);
    ASSERT_EQ(PlayThreadStart(), 1);
    Card.MonitorChannel = static_cast<uint32_t>(cycle % 2);
    StereoBuffer data;
    data.FillConstant(static_cast<int16_t>(cycle * 10), 300);
    // Buffers and frames are still in flight when the stop comes.
    for (int i = 0; i < 6; ++i) In().Deliver(data.buffer.Data, kBufferBytes);
    // Returning one block here means some stops happen with an output block back and others with
    // all blocks still out.
    if (cycle % 3 == 0) Out().FinishOldest();
    PlayThreadClose();
    RecordThreadClose();
    ASSERT_EQ(ActiveWaveContext, nullptr);
    ASSERT_EQ(wave_.streams.In(), nullptr);
    ASSERT_EQ(wave_.streams.Out(), nullptr);
    ASSERT_EQ(FreeFrameCount(), 0);
    ASSERT_EQ(QueuedFrameCount(), 0);
  }
  EXPECT_FALSE(RecordThreadRunning());
  EXPECT_FALSE(PlayThreadRunning());
}

}  // namespace

}  // namespace trv
