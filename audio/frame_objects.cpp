#include "audio/frame_objects.h"

#include <new>

namespace trv {

// Each record names its class and gives its size, no schema and no creation function, with
// CObject's record as its base.
const CRuntimeClass CLineData::classCLineData = {"CLineData", sizeof(CLineData), kNoSchema, nullptr,
                                                 &CObject::classCObject};
const CRuntimeClass COutWaveHdr::classCOutWaveHdr = {"COutWaveHdr", sizeof(COutWaveHdr), kNoSchema,
                                                     nullptr, &CObject::classCObject};

const CRuntimeClass* CLineData::GetRuntimeClass() const { return &classCLineData; }

const CRuntimeClass* COutWaveHdr::GetRuntimeClass() const { return &classCOutWaveHdr; }

COutWaveHdr* NewOutputBlock() {
  auto* header = new (std::nothrow) COutWaveHdr;
  if (header == nullptr) return nullptr;
  // The header's own address becomes the block's user word.
  header->Block = AllocateWaveBuffer(reinterpret_cast<uintptr_t>(header));
  if (header->Block == nullptr) {
    delete header;
    return nullptr;
  }
  return header;
}

void DeleteOutputBlock(COutWaveHdr* header) {
  // A null header is ignored.
  if (header == nullptr) return;
  FreeWaveBuffer(header->Block);
  // The pointer is cleared before the object is deleted, so the object never holds a freed block.
  header->Block = nullptr;
  delete header;
}

}  // namespace trv
