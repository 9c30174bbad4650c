// What the native code and the helpers it calls share during a run: the run's machine and
// streams, the frame that the code reads through its frame register, and the helpers (a line
// run the loop's way, PRINT, READ, a missing target, a variable beyond the windows), each called
// from the code with the frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <vector>

#include "ast.h"
#include "engine/context.h"
#include "engine/machine.h"

namespace zuv::native {

struct frame;

struct runState {
  machine* m;
  BitReader* in;
  BitWriter* out;
  error err;                             // the failing line's ProgramError
  std::exception_ptr thrown;             // or what a helper threw (the memory running out)
  uint32_t failLine = 0;                 // the failing line's index
  const uint32_t* lineStarts = nullptr;  // each line's code position in the flat form, by index
  const uint8_t* noBreaks = nullptr;     // for the loop's one line: no breakpoint anywhere
  std::atomic<bool> noInterrupt{false};
  // The variables the code reaches through pins, by pin: states, then addresses.
  const uint64_t* pinned = nullptr;
  uint32_t statePins = 0, addressPins = 0;
  size_t stateFarSlots = 0, addressFarSlots = 0;  // the far maps' sizes when the pins were taken
};

// What the code returns: the run ended, failed (1), or, before line `resume`, paused (code made
// without facts, after its stretch) or stopped (controlled code: a breakpoint, the interrupt
// asked for, or not budget enough for the straight run of lines there).
constexpr uint32_t kEnded = 0, kPaused = 2, kStopped = 3;

// Helpers return the jump register (0 or 1) or kFailed.
constexpr uint32_t kFailed = 2;

// Line `line` run as the run loop runs it, from the jump register `jump`: the exact meaning, for
// the lines the fast code does not cover and for every line whose assumptions failed.
uint32_t runLine(frame* f, uint32_t line, uint32_t jump) noexcept;
uint32_t print(frame* f, uint32_t bit, uint32_t line) noexcept;
uint32_t read(frame* f, uint32_t line) noexcept;
uint32_t missing(frame* f, uint64_t target, uint32_t line) noexcept;
// Where variable v's state byte (or address) lies, for a variable beyond the windows and the
// pages the code reaches itself: made if need be, so that the code may write there. Null when
// memory ran out, and line fails.
cell* farState(frame* f, uint64_t v, uint32_t line) noexcept;
uint64_t* farAddress(frame* f, uint64_t v, uint32_t line) noexcept;

// What the code reads through its frame register: a plain record, at fixed offsets, followed in
// memory by the pins (the places of the variables the program names beyond the windows, cell*
// for states then uint64_t* for addresses). The helpers are called through it, with an
// instruction of a few bytes.
struct frame {
  cell* states;         // the near block of states
  uint64_t* addresses;  // the near block of addresses
  bool* jump;           // where the jump register goes when the run ends
  runState* run;
  uint64_t stretch;  // first code: the backward jumps still to take before it pauses
  uint64_t resume;   // where a paused run goes on: a line index
  // The stores' page tables, how far they reach and their page of zeros, for a variable beyond
  // the windows; brought up to date whenever a helper may have grown them.
  cell* const* statePages;
  uint64_t stateLimit;
  uint64_t* const* addressPages;
  uint64_t addressLimit;
  const cell* zeroStates;
  const uint64_t* zeroAddresses;
  // Controlled code: the lines the slice may still run (taken a straight run at a time), the
  // interrupt's flag, the line counts (by line index), and what the code leaves when it stops:
  // the last line run and the variable its pointer reached, where it assigned one.
  uint64_t budget;
  const std::atomic<bool>* interrupt;
  uint64_t* counts;
  uint64_t lastAssigned;
  uint32_t lastLine;
  // The stack pointer in the lines' code, where a failure deep in code out of line goes back to.
  uint64_t lineStack;
  uint32_t (*line)(frame*, uint32_t, uint32_t) noexcept = runLine;
  uint32_t (*print)(frame*, uint32_t, uint32_t) noexcept = native::print;
  uint32_t (*read)(frame*, uint32_t) noexcept = native::read;
  uint32_t (*missing)(frame*, uint64_t, uint32_t) noexcept = native::missing;
  cell* (*farState)(frame*, uint64_t, uint32_t) noexcept = native::farState;
  uint64_t* (*farAddress)(frame*, uint64_t, uint32_t) noexcept = native::farAddress;

  // The pins, after the record.
  void** pins() { return reinterpret_cast<void**>(this + 1); }
  // Takes the places of the pinned variables, and the stores' tables, from the machine's state:
  // all of them (all), or those that a far map that grew since has moved.
  void refresh(bool all);
};

// A frame with room for its pins.
class frameStore {
 public:
  explicit frameStore(size_t pins)
      : words_((sizeof(frame) + sizeof(uint64_t) - 1) / sizeof(uint64_t) + pins) {
    new (words_.data()) frame{};
  }
  frame* get() { return reinterpret_cast<frame*>(words_.data()); }

 private:
  std::vector<uint64_t> words_;
};
static_assert(sizeof(frame) % sizeof(void*) == 0);

}  // namespace zuv::native
