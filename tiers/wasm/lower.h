// The lowering of a flat program (compile.h) to a WebAssembly module that runs its lines over
// the run's own state in the memory of the module that made it (the playground's), for the
// WebAssembly tier (tier.h).
//
// The module imports that memory as "e" "m" and exports one function "r"(line, jump, budget):
// it runs from the start of the line whose entry (generated::entries) is `line`, with the
// jump register holding `jump`, at most `budget` lines, and stores in the frame where it
// stands (below). It leaves
// - at a line's start, before the line has done anything, whenever that line is one it does
//   not run itself: I/O, variables that are not near (except those that near pointers reach),
//   and any variable whose kind is not the one a fast path needs (so the interpreter marks,
//   fails or converts it exactly as always);
// - after a line, on its way to the next: to the halt or a missing target's stub; to a line
//   that it has no code for; or to stop there, when the budget is spent, the next line has a
//   breakpoint (a module made for breakpoints), or, on a jump backwards, the interrupt is
//   asked for. Then the frame says which line ran last.
// A module made for counts adds one to the counter of a straight run of lines
// (tiers/straight_runs.h) as the run's first line runs.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/compile.h"
#include "tiers/straight_runs.h"

namespace zuv::wasm {

// Where the run's state is, as addresses in the memory that the module imports, and what the
// module is made to do besides running lines.
struct layout {
  uint32_t states = 0;     // the near variables' state bytes (context::nearStates)
  uint32_t addresses = 0;  // the near pointers' addresses (context::nearAddresses)
  uint32_t frame = 0;      // the frame below
  uint64_t nearVariables = 0;
  uint64_t nearPointers = 0;
  bool counts = false;       // counts each line run (control::counts)
  bool breakpoints = false;  // stops before a line whose breakpoint flag is set
  // By near variable, the kind bits (kIsBit, kIsAddr) that it has for the rest of the run, since
  // kinds only move forward: the module does not test them. Null: none known.
  const uint8_t* kinds = nullptr;
};

// The frame, 32-bit words: what the function leaves behind (where the run stands, the jump
// register, the budget left, the last line it ran, plus one, or 0 when it left at a line's
// start; the variable that line assigned through a pointer), then what it is given for each
// call, since the stores' page tables move as they grow between calls (the tier itself never
// makes a page): the page table of the states and how many variables it reaches, the same for
// the addresses; the counts of the straight runs, the breakpoint flags by code position, the
// interrupt's flag.
enum frameWord : uint32_t {
  frameAt,
  frameJump,
  frameBudget,
  frameLast,
  frameTarget,
  frameStatePages,
  frameStateLimit,
  frameAddressPages,
  frameAddressLimit,
  frameCounts,
  frameBreakAt,
  frameInterrupt,
  frameWords
};

// The most lines a generated module holds: its br_table has an entry per line, and engines
// take at most 65,520 (V8); a larger program runs in the interpreter.
inline constexpr size_t kMaxLines = 65000;

// A line that the module does not run: the interpreter runs it, wherever it is reached.
inline constexpr uint32_t kNoEntry = UINT32_MAX;

struct generated {
  std::vector<uint8_t> bytes;
  // By line index: what the function's `line` parameter is to start there, or kNoEntry.
  std::vector<uint32_t> entries;
  // By line index: whether the code may be entered at the line. It keeps the state bytes of
  // variables in locals along a straight run, from its first line and from each line after
  // one that can leave (where the interpreter runs a line and the code goes on at the next).
  std::vector<bool> enterable;
  // The straight runs of the lines with entries, whose counters the frame's count word points
  // to.
  straightRuns runs;
};

// The module, or none when the program has more lines that the tier runs than kMaxLines, or
// none at all.
generated lower(const flatProgram& fp, const layout& where);

}  // namespace zuv::wasm
