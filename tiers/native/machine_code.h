// A program's native code as mapped memory, with what the code was made for, and the making of
// it (tier.cc).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tiers/native/code_memory.h"
#include "tiers/native/lower.h"
#include "tiers/native/plan.h"
#include "tiers/native/runtime.h"

namespace zuv::native {

struct machineCode {
  explicit machineCode(const memoryCalls* calls) : memory(calls) {}
  pageAllocator memory;
  std::unique_ptr<generator> gen;
  uint32_t (*entry)(frame*, uint32_t line, uint32_t jump) = nullptr;
  // By line index: where a run of lines begins, and the lines of the run from there on.
  std::vector<bool> runStarts;
  std::vector<uint32_t> rests;
  // Controlled code: the bit variables that a line entered midway expects in registers
  // (generator::EntryCached).
  std::vector<uint32_t> entryCached;
  std::vector<uint64_t> entryVariables;
  // Whether the code may be entered at line k with ctx's state.
  bool enterable(uint32_t k, const context& ctx) const {
    if (entryCached.empty()) return true;
    for (uint32_t i = entryCached[k]; i < entryCached[k + 1]; ++i)
      if (!ctx.isBitVar(entryVariables[i])) return false;
    return true;
  }
};

// The machine code of the plan made for `options`; null when memory for it is refused or it
// would be too large (then tooBig, if given, is set).
std::unique_ptr<machineCode> Generate(const programPlan& plan, const codeOptions& options,
                                      bool* tooBig = nullptr);

}  // namespace zuv::native
