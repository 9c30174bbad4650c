/*
 * Holds the table of calls that map, seal and unmap pages for code, and an atomic pointer to the
 * one in use. A pageAllocator keeps the table it was built with, so its blocks are unmapped by the
 * same calls that mapped them.
 */
#include "tiers/native/code_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>

namespace zuv::native {
namespace {

void* systemMap(size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure as MAP_FAILED, while pageAllocator tests for null.
  return p == MAP_FAILED ? nullptr : p;
}
bool systemSeal(void* p, size_t bytes) { return ::mprotect(p, bytes, PROT_READ | PROT_EXEC) == 0; }
void systemUnmap(void* p, size_t bytes) { ::munmap(p, bytes); }
const memoryCalls kSystemCalls{systemMap, systemSeal, systemUnmap};
std::atomic<const memoryCalls*> currentCalls{&kSystemCalls};

}  // namespace

const memoryCalls* CurrentMemoryCalls() { return currentCalls.load(); }
void SetMemoryCallsForTesting(const memoryCalls* calls) { currentCalls = calls ? calls : &kSystemCalls; }
const memoryCalls& SystemMemoryCalls() { return kSystemCalls; }

}  // namespace zuv::native
