// The lowering of a flat program (compile.h) to a WebAssembly module that runs its lines over
// the run's own state in the memory of the module that made it (the playground's), for the
// WebAssembly tier (tier.h).
//
// The module imports that memory as "e" "m" and exports one function "r"(line, jump, budget):
// it runs from the start of the line whose entry (generated::entries) is `line`, with the
// jump register holding `jump`, at most `budget` lines, and stores in the frame (three 32-bit
// words) where it stands: the code position of the next line (or of the halt or stub that the
// last line led to), the jump register, and the budget left. It leaves at a line's start,
// before the line has done anything, whenever that line is one it does not run itself: I/O,
// variables that are not near (except those that near pointers reach), and any variable whose
// kind is not the one a fast path needs (so the interpreter marks, fails or converts it
// exactly as always).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/compile.h"

namespace zuv::wasm {

// Where the run's state is, as addresses in the memory that the module imports.
struct layout {
  uint32_t states = 0;     // the near variables' state bytes (context::nearStates)
  uint32_t addresses = 0;  // the near pointers' addresses (context::nearAddresses)
  uint32_t frame = 0;      // the frame below
  uint64_t nearVariables = 0;
  uint64_t nearPointers = 0;
};

// The frame, 32-bit words: what the function leaves behind (where the run stands, the jump
// register, the budget left), then what it is given for each call, since the stores' page
// tables move as they grow between calls (the tier itself never makes a page): the page table
// of the states and how many variables it reaches, the same for the addresses.
enum frameWord : uint32_t {
  frameAt,
  frameJump,
  frameBudget,
  frameStatePages,
  frameStateLimit,
  frameAddressPages,
  frameAddressLimit,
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
};

// The module, or none when the program has more lines that the tier runs than kMaxLines, or
// none at all.
generated lower(const flatProgram& fp, const layout& where);

}  // namespace zuv::wasm
