// Replaces the program's global allocation functions with ones that count.
// Include it in exactly one source file of a test program.
//
// NewCalls counts allocations while CountingNewCalls is set; LiveBlocks and
// LiveBytes always hold what the program has through new and not yet deleted.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

inline std::atomic<bool> CountingNewCalls{false};
inline std::atomic<long> NewCalls{0};
inline std::atomic<int64_t> LiveBlocks{0};
inline std::atomic<int64_t> LiveBytes{0};

namespace counted_new {

inline void* Allocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) return nullptr;
  if (CountingNewCalls.load(std::memory_order_relaxed)) NewCalls.fetch_add(1, std::memory_order_relaxed);
  LiveBlocks.fetch_add(1, std::memory_order_relaxed);
  LiveBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}

// Kept out of line: seen inlined into a delete operator, free() looks to the
// compiler like a mismatch with new.
[[gnu::noinline]] inline void Release(void* p) noexcept {
  if (p == nullptr) return;
  LiveBlocks.fetch_sub(1, std::memory_order_relaxed);
  LiveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace counted_new

void* operator new(std::size_t size) {
  if (void* p = counted_new::Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = counted_new::Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_new::Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_new::Allocate(size); }
void operator delete(void* p) noexcept { counted_new::Release(p); }
void operator delete[](void* p) noexcept { counted_new::Release(p); }
void operator delete(void* p, std::size_t) noexcept { counted_new::Release(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_new::Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_new::Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_new::Release(p); }
