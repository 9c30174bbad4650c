// The allocations and frees of the test program, counted by replacements of the global operator
// new and delete (allocations.cc); not under the sanitizers, which bring their own allocator,
// and where Counted() is false.
#pragma once

#include <cstdint>

namespace zuv::testing {

bool Counted();
uint64_t Allocations();
uint64_t Frees();

}  // namespace zuv::testing
