// Cutting caller-ID texts without splitting a character.
//
// Caller-ID names from Chinese exchanges come in GBK, where a byte from 0x81
// to 0xFE starts a two-byte character. A text cut to fit a buffer may end
// with such a starting byte alone, which no decoder accepts.
#pragma once

#include <cstddef>

namespace trv::capi {

// The length of the longest beginning of `text` (`length` bytes) that does
// not end with the first byte of a two-byte GBK character whose second byte
// is missing: `length` itself, or `length` - 1.
size_t WholeGbkLength(const char* text, size_t length);

// When the zero-terminated `text` fills its buffer of `size` bytes (so it may
// have been cut), drops a last byte that starts a character alone.
void TrimCutGbk(char* text, size_t size);

}  // namespace trv::capi
