// What the zuv command does to its own process, around the libraries it links and the platform
// it runs on, so that its behaviour is its own: standard streams that stay what the caller
// left, no configuration through the environment, a profile that never disturbs the run, and
// a report (not a crash) when memory runs out. The reasons are with each piece in process.cc.
#pragma once

#include <string_view>

namespace zuv::driver {

// The first command-line element, kept before any library's initialisers ran.
std::string_view InvocationName();

// The command's report that memory ran out, which ends the process (main.cc). The runtime's
// terminate handler calls it too.
[[noreturn]] void OutOfMemory();

// Creates or empties "cpu.pprof" for the profiler: a descriptor open on it, or -1 with errno.
int OpenProfile();

// From here on standard error refuses every write, as the profiler reports on it while it stops.
void SilenceStandardError();

}  // namespace zuv::driver
