#include "audio/playback_thread.h"

#include <bit>
#include <cstring>

#include "audio/audio_errors.h"
#include "audio/audio_texts.h"
#include "audio/frame_pools.h"
#include "audio/wave_context.h"
#include "platform/console.h"
#include "platform/message_box.h"

namespace trv {

static_assert(std::endian::native == std::endian::little,
              "stereo words are copied to the output blocks as little-endian bytes");

namespace {

uint32_t PlayThreadOn = 0;  // console thread only

void DeleteBlocks(CObList& blocks) {
  while (auto* block = static_cast<COutWaveHdr*>(blocks.RemoveHead())) DeleteOutputBlock(block);
}

// Copies the next queued frame into a free block and writes the block. With
// every block at the device the frame is dropped; the frame always goes
// straight back to the pool, since the capture thread may need it at once.
void PlayQueuedFrame(WaveContext* context, CObList& free_blocks) {
  CLineData* frame = TakeQueuedFrame();
  if (frame == nullptr) return;
  auto* block = static_cast<COutWaveHdr*>(free_blocks.RemoveHead());
  if (block != nullptr) std::memcpy(block->Block->Data, frame->Words, kBufferBytes);
  ReturnFreeFrame(frame);
  if (block == nullptr) return;
  // A block the device does not take stays free instead of being lost.
  WaveOutStream* stream = context->hWaveOut.load(std::memory_order_acquire);
  if (stream == nullptr || !stream->Write(&block->Block->Header)) free_blocks.AddTail(block);
}

// Blocks that were at the device when the thread ended come back through the
// reset as messages nobody reads any more; they are freed here.
void FreeReturnedBlocks(MessageQueue& queue) {
  ThreadMessage message;
  while (queue.Peek(&message)) {
    if (message.message != kMsgWaveOutDone) continue;
    auto* header = reinterpret_cast<WaveHeader*>(message.lParam);
    if (header != nullptr && header->dwUser != 0) {
      DeleteOutputBlock(reinterpret_cast<COutWaveHdr*>(header->dwUser));
    }
  }
}

}  // namespace

bool PlayThreadRunning() { return PlayThreadOn != 0; }

int PlayThread(WaveContext* context) {
  CObList free_blocks(kListBlockSize);
  for (uint32_t i = 0; i < kOutBlockCount; ++i) {
    COutWaveHdr* block = NewOutputBlock();
    if (block == nullptr) {
      ShowMessageBox(kTextBufferAllocBox);
      continue;
    }
    if (!free_blocks.AddTail(block)) DeleteOutputBlock(block);
  }

  for (;;) {
    ThreadMessage message = context->PlayThreadQueue.Get();
    if (message.message == kMsgQuit) break;
    if (message.message == kMsgWaveOutDone) {
      auto* header = reinterpret_cast<WaveHeader*>(message.lParam);
      if (header != nullptr && header->dwUser != 0) {
        free_blocks.AddTail(reinterpret_cast<COutWaveHdr*>(header->dwUser));
      }
    } else if (message.message == kMsgPlayFrame) {
      PlayQueuedFrame(context, free_blocks);
    }
  }

  DeleteBlocks(free_blocks);
  while (CLineData* frame = TakeQueuedFrame()) delete frame;
  return 0;
}

int PlayThreadStart() {
  if (PlayThreadOn != 0) return 0;
  PlayThreadOn = 1;
  WaveContext* context = ActiveWaveContext;
  bool running = context != nullptr && context->hPlayThread.joinable();
  if (!running && context != nullptr) {
    running = StartThread(context->hPlayThread, [context] { PlayThread(context); });
  }
  if (!running) {
    ShowMessageBox(kTextPlayThreadBox);
    ConsoleWrite(kTextPlayThreadConsole);
    SetAudioErrorText(kTextPlayThread);
    return 0;
  }

  WaveOutStream* stream = Wave().OpenWaveOut(&context->PlayThreadQueue);
  if (stream == nullptr) {
    ReportAudioFailure(kTextNoSoundCardBox, kTextNoSoundCard);
  } else {
    stream->SetVolume(kOutputVolume);
    context->hWaveOut.store(stream, std::memory_order_release);
  }
  ConsoleWrite(kTextPlayStarted);
  return 1;
}

void PlayThreadClose() {
  if (PlayThreadOn == 0) return;
  PlayThreadOn = 0;
  if (WaveContext* context = ActiveWaveContext) {
    context->PlayThreadQueue.Post(kMsgQuit);
    if (context->hPlayThread.joinable()) context->hPlayThread.join();
    if (WaveOutStream* stream = context->hWaveOut.exchange(nullptr)) {
      stream->Reset();
      stream->Close();
    }
    FreeReturnedBlocks(context->PlayThreadQueue);
  }
  ConsoleWrite(kTextPlayClosed);
}

}  // namespace trv
