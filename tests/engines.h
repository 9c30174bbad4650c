// The engines of a plain run (Program::Run): the native tier, in builds that have it, and the
// run loop, which runs wherever the tier has no code. A test runs a program through each of
// them and holds them to the same results.
#pragma once

#include <vector>

#if ZUV_NATIVE
#include "tiers/native/tier.h"
#endif

namespace zuv::testing {

enum class engine { native, loop };

inline std::vector<engine> Engines() {
#if ZUV_NATIVE
  return {engine::native, engine::loop};
#else
  return {engine::loop};
#endif
}

inline const char* Name(engine e) { return e == engine::native ? "the native tier" : "the run loop"; }

#if ZUV_NATIVE
// Memory for code that is never given: the tier has no code, and the run loop runs.
inline void* refuseMap(size_t) { return nullptr; }
inline bool refuseSeal(void*, size_t) { return false; }
inline void noUnmap(void*, size_t) {}
inline const native::memoryCalls kNoCodeMemory{refuseMap, refuseSeal, noUnmap};
#endif

// While it lives, programs that run for the first time (their code is made then, and kept) run
// through e.
class useEngine {
 public:
  explicit useEngine(engine e) {
#if ZUV_NATIVE
    if (e == engine::loop) native::SetMemoryCallsForTesting(&kNoCodeMemory);
#else
    (void)e;
#endif
  }
  ~useEngine() {
#if ZUV_NATIVE
    native::SetMemoryCallsForTesting(nullptr);
#endif
  }
  useEngine(const useEngine&) = delete;
  useEngine& operator=(const useEngine&) = delete;
};

}  // namespace zuv::testing
