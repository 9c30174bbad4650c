// What the native code and the helpers it calls share during a run: the run's state and
// streams, the frame that the code reads through its frame register, and the helpers (the tree
// walker for a line, PRINT, READ, a missing target), each called from the code with the frame's
// run state and returning the jump register or kFailed.
#pragma once

#include <cstdint>
#include <exception>

#include "ast.h"
#include "engine/context.h"

namespace zuv::native {

struct runState {
  context* ctx;
  BitReader* in;
  BitWriter* out;
  error err;                  // the failing line's error
  std::exception_ptr thrown;  // or what a helper threw (the memory running out)
  uint32_t failLine = 0;      // the failing line's index
};

// What the code returns: the run ended, failed, or (first code) paused before line `resume`.
constexpr uint32_t kEnded = 0, kPaused = 2;

// Helpers return the jump register (0 or 1) or kFailed.
constexpr uint32_t kFailed = 2;

// A whole line's statement through the tree walker: the exact meaning, for the lines the fast
// code does not cover and for every line whose assumptions failed.
uint32_t runStatement(runState* r, const Stmt* s, uint32_t jump, uint32_t line) noexcept;
uint32_t print(runState* r, uint32_t bit, uint32_t line) noexcept;
uint32_t read(runState* r, uint32_t line) noexcept;
uint32_t missing(runState* r, uint64_t target, uint32_t line) noexcept;

// What the code reads through its frame register: a plain record, at fixed offsets. The helpers
// are called through it, with an instruction of a few bytes.
struct frame {
  cell* states;         // the near block of states
  uint64_t* addresses;  // the near block of addresses
  bool* jump;           // where the jump register goes when the run ends
  runState* run;
  uint64_t stretch;          // first code: the backward jumps still to take before it pauses
  uint64_t resume;           // where a paused run goes on: a line index
  const Stmt* const* stmts;  // the statements by line index, for the tree walker
  uint32_t (*walk)(runState*, const Stmt*, uint32_t, uint32_t) noexcept = runStatement;
  uint32_t (*print)(runState*, uint32_t, uint32_t) noexcept = native::print;
  uint32_t (*read)(runState*, uint32_t) noexcept = native::read;
  uint32_t (*missing)(runState*, uint64_t, uint32_t) noexcept = native::missing;
};

}  // namespace zuv::native
