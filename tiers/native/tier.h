// The native tier: a program's lines as x86-64 machine code, for plain runs (Program::Run).
//
// Each line becomes a short stretch of code that assumes what is usual (every variable it reads
// is a bit variable, every pointer it follows an address variable, each near enough to reach
// with one index) and tests those assumptions before the line changes anything. When one
// fails, the line runs instead through the tree walker (runStatement, tree_walker.h), out of line in a cold
// stub, which gives the exact result of the language, marks and errors included; so the fast code never has
// to. Gotos are direct jumps, the jump register lives in a register, PRINT and READ call the bit streams. The
// code is written into memory mapped read-write, which is then made read-execute, never both at once; where
// the system refuses either, there is no code and the run goes to the interpreter, with the same results.
#pragma once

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

namespace zuv::native {

struct machineCode;  // the mapped code, in tier.cc
struct programPlan;  // what the code is made from

// The backward jumps a run takes before the tier makes its code again with the kinds that
// variables have then: a variable's kind only moves forward, so what is a bit variable or an
// address variable then stays one, and the new code tests it no more.
inline constexpr uint64_t kFirstStretch = 8;

class code final : public tierCode {
 public:
  // The native code of prog, whose flat form is fp (its windows are those of fp.facts), or null
  // when memory for code is refused.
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

  size_t Bytes() const;  // the size of the machine code
  uint64_t NearStates() const { return nearStates_; }

 private:
  code() = default;
  std::shared_ptr<const machineCode> withFacts(const context& ctx) const;

  std::unique_ptr<machineCode> machine_;
  std::unique_ptr<programPlan> plan_;
  std::vector<uint32_t> lineStarts_;  // each line's code position in the flat form, by line index
  std::vector<uint8_t> noBreaks_;     // a breakpoint flag for every position of the flat form
  std::vector<uint64_t> pins_;        // the pinned variables: states, then addresses
  uint64_t nearStates_ = 0, nearAddresses_ = 0;
  // The code made with facts, and the kinds it was made with.
  mutable std::mutex secondLock_;
  mutable std::shared_ptr<const machineCode> second_;
  mutable std::vector<uint8_t> secondFacts_;
};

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
// operands than the tier compiles runs through the tree walker, with a call of fixed size.
inline constexpr size_t kMaxBytesPerLine = 2048;

}  // namespace zuv::native
