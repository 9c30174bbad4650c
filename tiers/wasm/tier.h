// The WebAssembly tier: plain runs in the playground's module go through a WebAssembly module
// generated for the program (lower.h) and instantiated by the engine that runs the playground,
// over the run's own state. Whenever the generated code leaves (a line it does not run, a
// variable of another kind than its fast paths need, the halt, a missing target), the
// interpreter's controlled loop runs from exactly that line, so every mark, error and message
// stays the interpreter's. Only the WebAssembly build has the tier (ZUV_WASM_TIER); elsewhere
// make() gives none.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/run_loop.h"
#include "engine/tier.h"
#include "tiers/wasm/lower.h"

namespace zuv {

class wasmTier final : public tier {
 public:
  // The tier for the run m, or none where there is no tier, the program is one it does not
  // take, or the engine refused the generated module.
  static std::unique_ptr<wasmTier> make(machine& m);
  ~wasmTier() override;
  wasmTier(const wasmTier&) = delete;
  wasmTier& operator=(const wasmTier&) = delete;

  // Runs m as runLoop<loopMode::controlled> would with ctl, the generated code and the
  // interpreter taking turns, with every count and the state at the stop exactly the loop's.
  error run(machine& m, BitReader& in, BitWriter& out, control* ctl) override;
  // Every slice but those with watches; no plain runs.
  bool serves(const control* ctl) const override { return ctl && !ctl->watchSieve; }
  uint64_t lines() const override { return lines_; }
  void restored() override { restored_ = true; }

 private:
  wasmTier() = default;
  // The index of the line that begins at code position pc, if one does.
  bool lineIndex(const flatProgram& fp, uint32_t pc, uint32_t& k) const;

  // The engine's handle of the module made for slices that count (kCounting) or have
  // breakpoints (kBreaking), and without the tests of the kinds in kinds_ (kKnowing), made when
  // one first asks for it: 0 not yet, -1 refused.
  static constexpr unsigned kCounting = 1, kBreaking = 2, kKnowing = 4;
  int module(unsigned variant);
  // After this many lines in the tier, the kinds that the near variables have then hold for
  // the rest of the run, unless it goes back: modules made from then on do not test them.
  static constexpr uint64_t kKindsAfter = uint64_t{1} << 14;
  // Learns the kinds, or, after a restore, forgets them if the state no longer has them.
  void learnKinds(const machine& m);
  void forgetKinds();

  // What the generated code is given and leaves (unused in a build without the tier).
  [[maybe_unused]] uint32_t frame_[wasm::frameWords] = {};
  int handles_[8] = {};
  std::vector<uint8_t> kinds_;      // by near variable (wasm::layout::kinds), or none
  uint64_t kindsAt_ = kKindsAfter;  // the lines in the tier at which to learn them
  bool restored_ = false;
  wasm::layout where_;
  std::shared_ptr<const flatProgram> fp_;
  std::vector<uint32_t> entries_;  // by line index (wasm::generated)
  // By line index: how many lines the interpreter runs from there before the code can be
  // entered (wasm::generated::enterable), or leaves the line's straight run.
  // For the module of each variant, which has its own.
  std::vector<uint32_t> toEntry_[8];
  straightRuns runs_;
  std::optional<runCounts> counts_;  // what the code counted by run, not yet given out
  uint64_t lines_ = 0;
  uint64_t stint_ = 1;  // how many lines the interpreter runs after the tier leaves
};

}  // namespace zuv
