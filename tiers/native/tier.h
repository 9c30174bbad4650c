// The native tier: a program's lines as x86-64 machine code, for plain runs (Program::Run) and
// for the slices of a controlled run (Execution, through the tier of engine/tier.h).
//
// Each line becomes a short stretch of code that assumes what is usual (every variable it reads
// is a bit variable, every pointer it follows an address variable) and tests those assumptions
// before the line's one store. Every variable is reached in the code itself: near ones with one
// index, named ones beyond the near blocks through pins, others through the stores' page table.
// When an assumption fails, the line runs instead the way the run loop runs it (runLine,
// runtime.h), out of line in a cold stub, which gives the exact result of the language, marks and
// errors included; so the fast code never has to. Gotos are direct jumps, the jump register lives
// in a register, PRINT and READ call the bit streams. The code is written into memory mapped
// read-write, which is then made read-execute, never both at once; where the system refuses
// either, there is no code and the run goes to the interpreter, with the same results.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ast.h"
#include "engine/compile.h"
#include "engine/context.h"
#include "engine/machine.h"
#include "engine/program_forms.h"
#include "engine/tier.h"

namespace zuv::native {

struct machineCode;  // the mapped code, in tier.cc
struct programPlan;  // what the code is made from
struct sliceCode;    // code for slices, in slices.cc
struct runState;
struct frame;

// The backward jumps a run takes before the tier makes its code again with the kinds that
// variables have then: a variable's kind only moves forward, so what is a bit variable or an
// address variable then stays one, and the new code tests it no more.
inline constexpr uint64_t kFirstStretch = 8;

class code final : public tierCode {
 public:
  // The native code of prog, whose flat form is fp (its windows are those of fp.facts), or null
  // when memory for code is refused. Where all its lines would make too much code, the code is
  // for the lines on cycles of gotos alone (Regional), made when the first run needs it.
  static std::shared_ptr<const code> Compile(const Program& prog, const flatProgram& fp);
  // The same with prog's own flat form (made once, and kept with the program).
  static std::shared_ptr<const code> Compile(const Program& prog) {
    const std::shared_ptr<const flatProgram> fp = programForms::flat(prog);
    return fp ? Compile(prog, *fp) : nullptr;
  }
  ~code() override;

  // Runs the program from its lowest line on m (fresh): no error, or the ProgramError of the
  // failing line. m holds the state the run left, as the interpreter's would. After `stretch`
  // backward jumps (0: never) the run goes on in code made with the kinds the variables have
  // then, kept for later runs that reach the same kinds.
  error Run(machine& m, BitReader& in, BitWriter& out, uint64_t stretch = kFirstStretch) const;

  size_t Bytes() const;  // the size of the machine code (none yet for a regional one)
  // Whether the code is for the lines on cycles alone, the others left to the loop: for programs
  // whose lines would make too much code.
  bool Regional() const;
  uint64_t NearStates() const { return nearStates_; }

  // The code for the slices of one controlled run (engine/tier.h), and the lines it ran.
  struct sliceRun {
    std::shared_ptr<const sliceCode> current;
    uint64_t breakEpoch = UINT64_MAX;  // of breaks
    std::vector<uint32_t> breaks;      // the lines with breakpoints, by index, increasing
    uint64_t lines = 0;
    // Counted code's counters: by line index, each run of lines as it begins, then each line
    // that leaves its run before its end; taken into the counts of lines at every return.
    std::vector<uint64_t> counters;
    // Regional code: where the loop stops, by flat position (a line of the region, or a
    // breakpoint), made for breakEpoch stopsEpoch.
    std::vector<uint8_t> stops;
    uint64_t stopsEpoch = UINT64_MAX;
    void countInto(uint64_t* counts, const machineCode& mc, uint32_t last);
  };
  // Runs a slice of m's run under ctl, as runLoop<loopMode::controlled> (or counted) would,
  // leaving m and ctl as it would at every return; parts that its code does not take (the
  // start of a straight run of lines entered midway, a budget shorter than a straight run)
  // run in the loop.
  error Slice(machine& m, BitReader& in, BitWriter& out, control& ctl, sliceRun& run) const;

 private:
  code() = default;
  std::shared_ptr<const machineCode> withFacts(const context& ctx) const;
  // Code for slices that count (or not) and stop before the lines `breaks`: made with the kinds m's
  // variables have now (facts) or without.
  std::shared_ptr<const sliceCode> sliceCodeFor(const machine& m, bool counted,
                                                const std::vector<uint32_t>& breaks, bool facts,
                                                bool make) const;
  uint32_t enter(const machineCode& mc, machine& m, BitReader& in, BitWriter& out, runState& r, frame& f,
                 uint32_t line) const;

  std::unique_ptr<machineCode> machine_;
  std::unique_ptr<programPlan> plan_;
  std::vector<uint32_t> lineStarts_;   // each line's code position in the flat form, by line index
  std::vector<uint8_t> noBreaks_;      // a breakpoint flag for every position of the flat form
  std::vector<uint64_t> pins_;         // the pinned variables: states, then addresses
  std::vector<uint8_t> regionStarts_;  // by flat position: 1 where a line of the region begins
  uint64_t nearStates_ = 0, nearAddresses_ = 0;
  // The code made with facts, and the kinds it was made with.
  mutable std::mutex secondLock_;
  mutable std::shared_ptr<const machineCode> second_;
  mutable std::vector<uint8_t> secondFacts_;
  mutable std::vector<std::shared_ptr<const sliceCode>> slices_;  // under secondLock_
};

// The tier (engine/tier.h) that runs a program's native code: plain runs, and every slice of a
// controlled run but those with a watch.
std::unique_ptr<tier> MakeTier(std::shared_ptr<const code> made);

// The system calls that give memory for code, which a test may replace to refuse it.
struct memoryCalls {
  void* (*map)(size_t bytes);           // read-write, or null when refused
  bool (*seal)(void* p, size_t bytes);  // makes it read-execute; false when refused
  void (*unmap)(void* p, size_t bytes);
};
// For tests: the calls to use from now on (null: the system's own).
void SetMemoryCallsForTesting(const memoryCalls* calls);
const memoryCalls& SystemMemoryCalls();

// The most bytes of code one line takes, its cold stub included: a line of more operators and
// operands than the tier compiles runs the loop's way, with a call of fixed size.
inline constexpr size_t kMaxBytesPerLine = 2048;

}  // namespace zuv::native
