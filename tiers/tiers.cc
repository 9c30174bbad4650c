// Which tier runs a program (engine/tier.h): the native one where the build has it, the
// WebAssembly one in the WebAssembly build, or none.
#include <memory>

#include "engine/program_forms.h"
#include "engine/tier.h"
#if ZUV_NATIVE
#include "tiers/native/tier.h"
#endif
#include "tiers/wasm/tier.h"

namespace zuv {
namespace {}  // namespace

std::unique_ptr<tier> makeTier([[maybe_unused]] const Program& prog, machine& m) {
#if ZUV_NATIVE
  // Made once for the program and kept for its later runs; null where the system refuses
  // memory for code.
  std::shared_ptr<const tierCode> made =
      programForms::code(prog, *m.fp, [&] { return native::code::Compile(prog, *m.fp); });
  if (made) return native::MakeTier(std::static_pointer_cast<const native::code>(made));
  return nullptr;
#else
  return wasmTier::make(m);
#endif
}

}  // namespace zuv
