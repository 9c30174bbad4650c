/*
 * Replaces the global operator new and delete with malloc and free plus two counters, and makes
 * requests of at least failFrom bytes throw std::bad_alloc while that threshold is not 0.
 */
#include "allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<uint64_t> allocations{0}, frees{0};
std::atomic<uint64_t> failFrom{0};  // 0: none fails
}  // namespace

namespace zuv::testing {
#if defined(ZUV_SANITIZED)
bool Counted() { return false; }
#else
bool Counted() { return true; }
#endif
uint64_t Allocations() { return allocations.load(); }
uint64_t Frees() { return frees.load(); }
void FailAllocationsFrom(uint64_t bytes) { failFrom.store(bytes); }
}  // namespace zuv::testing

#if !defined(ZUV_SANITIZED)
void* operator new(size_t n) {
  // Counted before either throw, so a failed request counts too.
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (const uint64_t from = failFrom.load(std::memory_order_relaxed); from != 0 && n >= from)
    throw std::bad_alloc();
  // malloc(0) may return null, which would be taken for exhausted memory.
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  if (p) frees.fetch_add(1, std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }
#endif
