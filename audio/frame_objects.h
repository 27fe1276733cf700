// The objects that travel between the audio threads.
//
// CLineData: one 20 ms stereo frame on its way from the capture thread to the
// playback thread. COutWaveHdr: the playback thread's handle on one output
// block; the block's header points back at its COutWaveHdr through the user
// word, so a block the device hands back leads to its owner.
#pragma once

#include <cstdint>

#include "audio/wave_buffer.h"
#include "platform/object_list.h"

namespace trv {

// Both classes keep CObject's Serialize and diagnostic operations, which do
// nothing: frames are neither stored nor dumped.

class CLineData : public CObject {
 public:
  static const CRuntimeClass classCLineData;

  // The words hold no defined value until the capture thread fills them.
  CLineData() {}
  const CRuntimeClass* GetRuntimeClass() const override;
  ~CLineData() override = default;

  // Word k is stereo frame k: low 16 bits the first output channel, high 16
  // bits the second.
  uint32_t Words[kFrameSamples];
};

class COutWaveHdr : public CObject {
 public:
  static const CRuntimeClass classCOutWaveHdr;

  COutWaveHdr() = default;
  const CRuntimeClass* GetRuntimeClass() const override;
  // Does not free the block: its owner frees it with FreeOutputBlock first.
  ~COutWaveHdr() override = default;

  WaveBuffer* Block = nullptr;
};

// Makes a COutWaveHdr with its block (user word = the object); null, with
// nothing left allocated, when the block cannot be had.
COutWaveHdr* NewOutputBlock();
// Frees the block of `header` and then the object.
void DeleteOutputBlock(COutWaveHdr* header);

}  // namespace trv
