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
namespace {

#if ZUV_NATIVE
// The native code of a program, for plain runs from a fresh machine.
class nativeTier final : public tier {
 public:
  explicit nativeTier(std::shared_ptr<const native::code> code) : code_(std::move(code)) {}
  error run(machine& m, BitReader& in, BitWriter& out, control*) override {
    return code_->Run(m, in, out);
  }
  bool serves(const control* ctl) const override { return ctl == nullptr; }
  uint64_t lines() const override { return 0; }

 private:
  std::shared_ptr<const native::code> code_;
};
#endif

}  // namespace

std::unique_ptr<tier> makeTier([[maybe_unused]] const Program& prog, machine& m) {
#if ZUV_NATIVE
  // Made once for the program and kept for its later runs; null where the system refuses
  // memory for code.
  std::shared_ptr<const tierCode> made =
      programForms::code(prog, *m.fp, [&] { return native::code::Compile(prog, *m.fp); });
  if (made) return std::make_unique<nativeTier>(std::static_pointer_cast<const native::code>(made));
  return nullptr;
#else
  return wasmTier::make(m);
#endif
}

}  // namespace zuv
