#include "audio/capture_thread.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "audio/audio_errors.h"
#include "audio/audio_texts.h"
#include "audio/capture_pipeline.h"
#include "audio/frame_pools.h"
#include "audio/playback_thread.h"
#include "audio/wave_context.h"
#include "state/card_context.h"

namespace trv {

namespace {

uint32_t RecordThreadOn = 0;  // console thread only

void DeleteFrames(CLineData* (*take)()) {
  while (CLineData* frame = take()) delete frame;
}

// Counts, on both lines, the buffers lost before this one (a partly lost
// buffer counts whole: its 20 ms are broken) and this one when it came back
// with other than a whole buffer, which processing leaves alone.
void CountLostAudio(uintptr_t frames_lost_before, uint32_t bytes_recorded) {
  uint64_t lost = (static_cast<uint64_t>(frames_lost_before) + kFrameSamples - 1) / kFrameSamples;
  if (bytes_recorded != kBufferBytes) ++lost;
  if (lost == 0) return;
  for (ChannelState& ch : Card.Channel) {
    const uint32_t now = ch.LostAudioBuffers.load(std::memory_order_relaxed);
    const uint64_t total = std::min<uint64_t>(now + lost, UINT32_MAX);
    ch.LostAudioBuffers.store(static_cast<uint32_t>(total), std::memory_order_relaxed);
  }
}

}  // namespace

bool RecordThreadRunning() { return RecordThreadOn != 0; }

int RecordThread(WaveContext* context) {
  CaptureState state;
  CaptureStateInit(&state);
  for (int32_t i = 0; i < kFrameCount; ++i) {
    if (auto* frame = new (std::nothrow) CLineData) ReturnFreeFrame(frame);
  }

  for (;;) {
    ThreadMessage message = context->RecordThreadQueue.Get();
    if (message.message == kMsgQuit) break;
    if (message.message != kMsgWaveInData) continue;
    auto* header = reinterpret_cast<WaveHeader*>(message.lParam);
    if (header == nullptr) continue;
    CountLostAudio(message.wParam, header->dwBytesRecorded);
    if (ProcessCaptureBuffer(state, *header)) context->PlayThreadQueue.Post(kMsgPlayFrame);
    if (WaveInStream* stream = context->hWaveIn.load(std::memory_order_acquire)) stream->AddBuffer(header);
  }

  DeleteFrames(TakeFreeFrame);
  return 0;
}

int OnRecordThreadStart() {
  RecordThreadOn = 1;
  if (ActiveWaveContext == nullptr) ActiveWaveContext = new (std::nothrow) WaveContext;
  if (ActiveWaveContext == nullptr) {
    ReportAudioFailure(kTextBufferAllocBox, kTextBufferAlloc);
    return 0;
  }
  WaveContext& context = *ActiveWaveContext;
  // A start while the stream runs changes nothing; one that follows a failed
  // start without a close reuses what that one made.
  if (context.hWaveIn.load(std::memory_order_relaxed) != nullptr) return 1;
  context.BufferSize = kBufferBytes;

  for (WaveBuffer*& buffer : context.InHeaders) {
    if (buffer != nullptr) continue;
    buffer = AllocateWaveBuffer(0);
    if (buffer == nullptr) ReportAudioFailure(kTextBufferAllocBox, kTextBufferAlloc);
  }

  if (!context.hRecordThread.joinable()) {
    WaveContext* argument = &context;
    if (!StartThread(context.hRecordThread, [argument] { RecordThread(argument); })) {
      ReportAudioFailure(kTextCaptureThreadBox, kTextCaptureThread);
      return 0;
    }
  }

  WaveInStream* stream = Wave().OpenWaveIn(Card.WaveUsbDev[0], &context.RecordThreadQueue);
  if (stream == nullptr) {
    ReportAudioFailure(kTextNoCaptureDevice, kTextNoCaptureDevice);
    return 0;
  }
  // A new stream: the lines' losses count from here.
  for (ChannelState& ch : Card.Channel) ch.LostAudioBuffers.store(0, std::memory_order_relaxed);
  context.hWaveIn.store(stream, std::memory_order_release);
  for (WaveBuffer* buffer : context.InHeaders) {
    if (buffer != nullptr) stream->AddBuffer(&buffer->Header);
  }
  stream->Start();
  return 1;
}

void RecordThreadClose() {
  if (RecordThreadOn == 0) return;
  RecordThreadOn = 0;
  WaveContext* context = ActiveWaveContext;
  if (context == nullptr) return;

  // The playback thread takes the frame locks; it ends first.
  PlayThreadClose();
  context->RecordThreadQueue.Post(kMsgQuit);
  if (context->hRecordThread.joinable()) context->hRecordThread.join();

  // With the thread gone nothing gives buffers back; the reset returns the
  // queued ones, and after it the stream writes no buffer any more.
  if (WaveInStream* stream = context->hWaveIn.exchange(nullptr)) {
    stream->Reset();
    stream->Close();
  }
  for (WaveBuffer*& buffer : context->InHeaders) {
    FreeWaveBuffer(buffer);
    buffer = nullptr;
  }
  // Frames queued after the playback thread had ended.
  DeleteFrames(TakeQueuedFrame);

  delete context;
  ActiveWaveContext = nullptr;
}

}  // namespace trv
