// The one interface of the engines that run a flat program (compile.h) on a machine
// (machine.h): the run loop (run_loop.h) and the tiers, which run it as generated code (the
// native tier, tiers/native/; the WebAssembly tier, tiers/wasm/). A run asks an engine for a
// slice of lines under a control: a line budget, breakpoints, the interrupt, line counts and
// watches; the engine runs until the program ends, a line fails or the slice stops before a
// line, and leaves the machine exactly as the tree walker would have it there, so that a run
// can be inspected, changed, snapshotted and taken up again by any engine.
//
// Run control (control/execution.h) is the interface's one caller besides Program::Run: it
// gives a slice to the tier whenever one exists and serves what the slice asks, and to the
// loop otherwise.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "ast.h"
#include "engine/machine.h"

namespace zuv {

// Reasons for a slice to stop before a line, as bits (in the order of StopReason).
enum : uint8_t {
  kStopBudget = 1,
  kStopBreakpoint = 2,
  kStopInterrupt = 4,
  kStopWatch = 8,
  kStopObserver = 16,
};

// What the run loop calls at a line boundary, outside the loop: the run's owner, which keeps
// the watches and the observer (control/execution.cc). Each call gets the code position of the
// statement of the line just run, with the machine's state written back, and may add stop
// reasons to the control; true asks the loop to stop before the next line.
class lineHooks {
 public:
  // A line touched a watched variable (controlled loop): compares the watched states.
  virtual bool checkWatches(machine& m, uint32_t stmt) = 0;
  // After every line that is not the last (observed loop).
  virtual bool observeLine(machine& m, uint32_t stmt) = 0;

 protected:
  ~lineHooks() = default;
};

// What a slice is asked to do, and what the engine that ran it reports. The fields marked
// "kept" carry over from slice to slice and are the engine's to bring up to date.
struct control {
  // ---- Asked ----
  // Lines that may still run, at least 1: the engine stops before a line once budget lines
  // have run in the slice (and counts them down as it goes).
  uint64_t budget = 0;
  // By code position: nonzero where a line with a breakpoint begins, never null in a
  // controlled run. The first line of a slice runs whatever its flag. `breakpoints` says how
  // many are set (0: none, so an engine may run code without the tests), and `breakEpoch`
  // changes whenever a flag does (an engine that patches its code needs to look only then).
  const uint8_t* breakAt = nullptr;
  size_t breakpoints = 0;
  uint64_t breakEpoch = 0;
  // Asked for from anywhere (another thread, a signal handler); never null in a controlled run.
  // Polled at least on every backward jump and at every READ and PRINT, so that no cycle of
  // lines runs unpolled. A stop for it takes the request (exchange(false)).
  std::atomic<bool>* interrupt = nullptr;
  // By line index (the lines in increasing number, from 0): one more each time a line starts
  // to run, a line that fails included; null when the run does not count. indexAt gives the
  // line index of every code position, for the loop.
  uint64_t* counts = nullptr;
  const uint32_t* indexAt = nullptr;
  // The watched variables as a sieve of 4096 bits (watchSlot), or none: an assignment to a
  // variable whose bit is clear changes no watch. Only engines that serve watches see it.
  const uint64_t* watchSieve = nullptr;
  lineHooks* hooks = nullptr;  // the run loop's calls at line boundaries

  // ---- Kept ----
  uint64_t executed = 0;  // lines run so far, a failing one included
  // The statement of the last line run: the code position of an instruction of that line (its
  // last one), so that flatProgram::lineAt names it.
  uint32_t lastStmt = 0;
  bool assigned = false;  // the last line run assigned to lastAssigned
  uint64_t lastAssigned = 0;

  // ---- Reported ----
  uint8_t stopped = 0;  // kStop... bits: the slice stopped before the line at m.pc
  bool again = false;   // the loop stopped for nothing (a watch that kept its state): go on
};

// The reasons to stop before the line at code position pc that hold there, for a tier that
// stops there: the budget spent, a breakpoint, the interrupt (which the stop takes).
inline uint8_t stopsBefore(control& ctl, uint32_t pc) {
  uint8_t why = 0;
  if (ctl.budget == 0) why |= kStopBudget;
  if (ctl.breakAt[pc]) why |= kStopBreakpoint;
  if (ctl.interrupt->load(std::memory_order_relaxed) && ctl.interrupt->exchange(false)) why |= kStopInterrupt;
  return why;
}

// The bit of variable v in a watch sieve: its number mixed, so that the variables a program
// uses together rarely share a bit with a watched one.
inline constexpr size_t kWatchSieveWords = 64;
inline uint32_t watchSlot(uint64_t v) { return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15u) >> 52); }
inline bool inSieve(const uint64_t* sieve, uint64_t v) {
  const uint32_t k = watchSlot(v);
  return (sieve[k >> 6] >> (k & 63)) & 1;
}

// A tier: generated code for one run's program, made from its flat form and the machine's
// layout (the near windows of flatProgram::facts, which every engine shares).
//
// run(m, in, out, ctl) runs m from m.pc, as runLoop<loopMode::controlled> would with ctl,
// until one of:
// - the program ends: returns no error with ctl.stopped 0;
// - a line fails: returns its ProgramError (the line by number, the first error exactly the
//   language's), the line counted in ctl.executed;
// - the slice stops before a line (ctl.stopped nonzero, m.pc that line's code position): for
//   the budget, a breakpoint, or the interrupt, with every one of those that holds there
//   among the bits.
// At every return ctl.executed, ctl.budget, ctl.lastStmt, ctl.assigned/lastAssigned, the counts
// and m.ctx (the jump register, every variable's state) are exactly what the loop would
// leave. An exception (a byte stream's, memory running out) leaves the same way, with the line
// it came from counted and in ctl.lastStmt.
//
// With ctl null the run is plain (Program::Run): from the entry on a fresh machine to the end
// or the first failure, with nothing to stop for, count or report.
class tier {
 public:
  virtual ~tier() = default;
  virtual error run(machine& m, BitReader& in, BitWriter& out, control* ctl) = 0;
  // Whether it runs a slice with what ctl asks (breakpoints, counts, a watch sieve); a slice it
  // does not serve goes to the loop. Plain runs (ctl null) are asked too.
  virtual bool serves(const control* ctl) const = 0;
  // The lines its own code ran, as against those it left to the loop: for figures and tests.
  virtual uint64_t lines() const = 0;
  // The machine was put back into an earlier state (Execution::Restore, for going back in a
  // run): what the tier learned of the state since (the kinds that variables have, for code
  // made without their tests) may no longer hold. Variables' kinds otherwise only move forward.
  virtual void restored() {}
};

// The tier for the run m of prog: the native tier in builds that have it (ZUV_NATIVE) where it
// made code for the program, the WebAssembly tier in the WebAssembly build (ZUV_WASM_TIER)
// where the engine took its module; otherwise none, and the loop runs everything.
// (Defined in tiers/tiers.cc, which knows them.)
std::unique_ptr<tier> makeTier(const Program& prog, machine& m);

}  // namespace zuv
