// The allocations and frees of the test program, counted by replacements of the global operator
// new and delete (allocations.cc); not under the sanitizers, which bring their own allocator,
// and where Counted() is false.
#pragma once

#include <cstdint>

namespace zuv::testing {

bool Counted();
uint64_t Allocations();
uint64_t Frees();

// While set (above 0), every allocation of at least `bytes` fails with std::bad_alloc, as when
// memory runs out; 0 ends it. Not under the sanitizers (Counted() is false there).
void FailAllocationsFrom(uint64_t bytes);

}  // namespace zuv::testing
