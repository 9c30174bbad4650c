// The run loop's interface inside the interpreter: the state of one run of a flat program
// (compile.h), kept between the slices of a controlled run, and the loop itself in three
// instantiations. The plain one (Program::Run) does nothing at line boundaries but branch; the
// controlled one (Execution) also counts lines and stops for a budget, a breakpoint, an
// interrupt or a watch, between two lines, where the value stack is empty; the observed one
// also tells an observer about every line and what it did.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "ast.h"
#include "engine/compile.h"
#include "engine/values.h"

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

enum class loopMode : uint8_t { plain, controlled, observed };

// Reasons for a controlled slice to stop before a line, as bits (the order of StopReason).
enum : uint8_t {
  kStopBudget = 1,
  kStopBreakpoint = 2,
  kStopInterrupt = 4,
  kStopWatch = 8,
  kStopObserver = 16,
};

struct control;

// What the controlled loops call at a line boundary, outside the loop (execution.cc). Each
// gets the code position of the line's statement (the line just run) and may add stop reasons
// to ctl.stopped; true asks the loop to stop.
// A line touched a watched variable: compares the watched states.
bool checkWatches(control& ctl, machine& m, uint32_t stmt);
// The observed loop, after every line that is not the last; the run's state is written back.
bool observeLine(control& ctl, machine& m, uint32_t stmt);

// What a controlled slice is told and what it reports.
struct control {
  uint64_t budget = 0;               // lines that may still run, at least 1
  const uint8_t* breakAt = nullptr;  // by code position: 1 where a breakpoint's line begins
  std::atomic<bool>* interrupt = nullptr;
  // The watched variables as a sieve of 4096 bits (bit watchSlot(v) for each watched v), or
  // none when nothing is watched: an assignment to a variable whose bit is clear changes no
  // watch.
  const uint64_t* watchSieve = nullptr;
  void* owner = nullptr;  // the Execution's state, for the calls above
  uint64_t executed = 0;  // lines run so far, a failing one included
  bool assigned = false;  // the last line run assigned lastAssigned
  uint64_t lastAssigned = 0;
  uint32_t lastStmt = 0;  // the statement of the last line run (an instruction in that line)
  uint8_t stopped = 0;    // kStop... bits, set when the slice stopped before a line
  bool again = false;     // the slice stopped for nothing, and goes on from m.pc
};

// The bit of variable v in a watch sieve: its number mixed, so that the variables a program
// uses together rarely share a bit with a watched one.
inline constexpr size_t kWatchSieveWords = 64;
inline uint32_t watchSlot(uint64_t v) { return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15u) >> 52); }
inline bool inSieve(const uint64_t* sieve, uint64_t v) {
  const uint32_t k = watchSlot(v);
  return (sieve[k >> 6] >> (k & 63)) & 1;
}

// The seven 0 bits that complete a partly filled last byte after a normal end (and start no
// byte that would be sent).
error completeLastByte(BitWriter& out);

// Runs m from m.pc until the program ends (no error, and ctl->stopped is 0), a statement
// fails (its ProgramError), or, when controlled, the slice stops before a line (ctl->stopped;
// m.pc is that line's code). In a controlled run an exception leaves with the counts and the
// jump register written back and ctl->lastStmt at the instruction it came from.
template <loopMode M>
error runLoop(machine& m, BitReader& in, BitWriter& out, control* ctl);

extern template error runLoop<loopMode::plain>(machine&, BitReader&, BitWriter&, control*);
extern template error runLoop<loopMode::controlled>(machine&, BitReader&, BitWriter&, control*);
extern template error runLoop<loopMode::observed>(machine&, BitReader&, BitWriter&, control*);

}  // namespace zuv
