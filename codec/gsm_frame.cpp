// Packing of the 76 parameters into the 33-byte frame of RFC 3551 section
// 4.5.8 and back: a 4-bit signature, then the fields in the order of GSM 06.10,
// each most significant bit first.
#include <cstring>

#include "codec/gsm.h"

namespace trv {

namespace {

constexpr uint8_t kSignature = 0xD;
constexpr int kLarBits[8] = {6, 6, 5, 5, 4, 4, 3, 3};

// Collects fields into bytes, most significant bit first.
struct BitWriter {
  uint8_t* out;
  uint32_t pending = 0;  // bits not yet stored, right-aligned
  int pendingBits = 0;

  void Put(int16_t value, int width) {
    pending = (pending << width) | (static_cast<uint32_t>(value) & ((1u << width) - 1));
    pendingBits += width;
    while (pendingBits >= 8) {
      pendingBits -= 8;
      *out++ = static_cast<uint8_t>(pending >> pendingBits);
    }
  }
};

struct BitReader {
  const uint8_t* in;
  uint32_t pending = 0;
  int pendingBits = 0;

  int16_t Get(int width) {
    while (pendingBits < width) {
      pending = (pending << 8) | *in++;
      pendingBits += 8;
    }
    pendingBits -= width;
    return static_cast<int16_t>((pending >> pendingBits) & ((1u << width) - 1));
  }
};

}  // namespace

void GsmPackFrame(const GsmFrameParams& params, uint8_t frame[33]) {
  uint8_t bytes[kGsmFrameBytes];
  BitWriter writer{bytes};
  writer.Put(kSignature, 4);
  for (int i = 0; i < 8; ++i) writer.Put(params.LARc[i], kLarBits[i]);
  for (int j = 0; j < 4; ++j) {
    writer.Put(params.Nc[j], 7);
    writer.Put(params.bc[j], 2);
    writer.Put(params.Mc[j], 2);
    writer.Put(params.xmaxc[j], 6);
    for (int i = 0; i < 13; ++i) writer.Put(params.xMc[13 * j + i], 3);
  }
  std::memcpy(frame, bytes, sizeof bytes);
}

void GsmUnpackFrame(const uint8_t frame[33], GsmFrameParams* params) {
  BitReader reader{frame};
  reader.Get(4);  // the signature is not checked: every frame is accepted
  for (int i = 0; i < 8; ++i) params->LARc[i] = reader.Get(kLarBits[i]);
  for (int j = 0; j < 4; ++j) {
    params->Nc[j] = reader.Get(7);
    params->bc[j] = reader.Get(2);
    params->Mc[j] = reader.Get(2);
    params->xmaxc[j] = reader.Get(6);
    for (int i = 0; i < 13; ++i) params->xMc[13 * j + i] = reader.Get(3);
  }
}

}  // namespace trv
