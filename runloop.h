// The run loop's interface inside the interpreter: the state of one run of a flat program
// (compile.h), kept between the slices of a controlled run, and the loop itself in two
// instantiations. The plain one (Program::Run) does nothing at line boundaries but branch; the
// controlled one (Execution) also counts lines and stops for a budget, a breakpoint or an
// interrupt, between two lines, where the value stack is empty.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "ast.h"
#include "compile.h"
#include "values.h"

namespace zuv {

// One run of a flat program: its execution state and where it stands.
struct machine {
  explicit machine(std::shared_ptr<const flatProgram> program)
      : fp(std::move(program)), stack(fp->maxDepth + size_t{1}), pc(fp->entry) {
    ctx.makeNear(fp->nearVariables, fp->nearPointers);
  }

  std::shared_ptr<const flatProgram> fp;
  context ctx;
  std::vector<Val> stack;  // empty between lines
  uint32_t pc;             // the code position where the next line begins
};

// Why a controlled slice stopped, for the loop's caller.
enum class pause : uint8_t { none, budget, breakpoint, interrupt };

// What a controlled slice is told and what it reports.
struct control {
  uint64_t budget = 0;               // lines that may still run, at least 1
  const uint8_t* breakAt = nullptr;  // by code position: 1 where a breakpoint's line begins
  const std::atomic<bool>* interrupt = nullptr;
  uint64_t executed = 0;  // lines run so far, a failing one included
  bool assigned = false;  // the last line run assigned lastAssigned
  uint64_t lastAssigned = 0;
  pause stopped = pause::none;  // set when the slice stopped before a line
};

// Runs m from m.pc until the program ends (no error, and ctl->stopped is none), a statement
// fails (its ProgramError), or, when Controlled, the slice stops before a line (ctl->stopped;
// m.pc is that line's code).
template <bool Controlled>
error runLoop(machine& m, BitReader& in, BitWriter& out, control* ctl);

extern template error runLoop<false>(machine&, BitReader&, BitWriter&, control*);
extern template error runLoop<true>(machine&, BitReader&, BitWriter&, control*);

}  // namespace zuv
