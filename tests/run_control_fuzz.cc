// A fuzz target over run control on the tiers: any program and input, run twice, once with
// the generated code allowed (the native tier, where the build has it) and once on the loop
// alone, under the same operations of two bytes each: slices of many sizes, breakpoints set
// and cleared, watches, a line counter, interrupts, and a debugger's changes (set var, set
// jump, jump to a line). After every operation the two runs must be in the same state: the
// reasons of the stop, the lines run, the next and the failed line, the error, the jump
// register, the first variables and those the program names, the bytes read and written, the
// partial bytes, the watch changes and the line counts. (Where no tier serves a controlled
// run, both runs are the loop's, and the target holds the loop to itself across the
// operations.)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bitio/memory.h"
#include "control/execution.h"
#include "lex.h"
#include "walk.h"

namespace {

using namespace zuv;

[[noreturn]] void differ(const std::string& what) {
  std::fprintf(stderr, "the tier and the loop differ on %s\n", what.c_str());
  std::abort();
}

constexpr uint64_t kBudgets[] = {1, 2, 3, 5, 8, 64, 100, 1000, 4096};
constexpr uint64_t kMostLines = 100000;  // in all, so that every input ends soon

struct run {
  run(const Program& prog, std::string_view input, bool tier) : in(input), exec(prog, in, out) {
    exec.AllowTier(tier);
  }
  bitio::MemorySource in;
  bitio::MemorySink out;
  Execution exec;
  std::unique_ptr<LineCounter> counter;
};

// The first variables, those a program names, and the ones beyond them.
std::set<uint64_t> Named(const Program& prog) {
  std::set<uint64_t> out;
  for (uint64_t v = 0; v < 16; ++v) out.insert(v);
  for (const auto& [number, l] : prog.Lines()) {
    for (const Expr* root :
         {l.stmt->kind == StmtKind::AssignStmt ? &static_cast<const AssignStmt&>(*l.stmt).Left() : nullptr,
          l.stmt->kind == StmtKind::AssignStmt ? &static_cast<const AssignStmt&>(*l.stmt).Right()
          : l.stmt->kind == StmtKind::JumpRegisterStmt
              ? &static_cast<const JumpRegisterStmt&>(*l.stmt).Right()
              : nullptr}) {
      if (!root) continue;
      WalkExpr(*root, [&](const Expr& e, WalkStep step) {
        if (step == WalkStep::Enter && e.kind == ExprKind::VarExpr && out.size() < 512) {
          const uint64_t v = static_cast<const VarExpr&>(e).Number();
          out.insert(v);
          if (v + 1 != 0) out.insert(v + 1);
        }
        return true;
      });
    }
  }
  return out;
}

std::string Describe(const VariableState& s) {
  return std::to_string(s.kind) + "/" + std::to_string(s.bit) + "/" + std::to_string(s.address);
}

void Compare(const run& a, const run& b, const std::set<uint64_t>& named) {
  const Execution &x = a.exec, &y = b.exec;
  if (x.Done() != y.Done()) differ("whether the run is over");
  if ((x.Err() == nullptr) != (y.Err() == nullptr) || (x.Err() && x.Err()->Error() != y.Err()->Error()))
    differ("the error: " + (x.Err() ? x.Err()->Error() : "none") + " / " +
           (y.Err() ? y.Err()->Error() : "none"));
  if (x.LinesExecuted() != y.LinesExecuted())
    differ("the lines run: " + std::to_string(x.LinesExecuted()) + " / " + std::to_string(y.LinesExecuted()));
  if (x.CurrentLine() != y.CurrentLine()) differ("the next line");
  if (x.FailedLine() != y.FailedLine()) differ("the failed line");
  if (x.Jump() != y.Jump()) differ("the jump register");
  if (x.BytesRead() != y.BytesRead()) differ("the bytes read");
  if (x.BytesWritten() != y.BytesWritten() || a.out.Text() != b.out.Text()) differ("the output");
  if (x.PendingOutputBits().byte != y.PendingOutputBits().byte ||
      x.PendingOutputBits().bits != y.PendingOutputBits().bits)
    differ("the output byte being built");
  if (x.CurrentInputByte().byte != y.CurrentInputByte().byte ||
      x.CurrentInputByte().bits != y.CurrentInputByte().bits)
    differ("the input byte being read");
  for (uint64_t v : named)
    if (x.Variable(v) != y.Variable(v))
      differ("v" + std::to_string(v) + ": " + Describe(x.Variable(v)) + " / " + Describe(y.Variable(v)));
  const auto cx = x.WatchChanges(), cy = y.WatchChanges();
  if (cx.size() != cy.size()) differ("the watch changes");
  for (size_t i = 0; i < cx.size(); ++i)
    if (cx[i].variable != cy[i].variable || cx[i].before != cy[i].before || cx[i].after != cy[i].after ||
        cx[i].line != cy[i].line)
      differ("a watch change");
  if ((a.counter == nullptr) != (b.counter == nullptr) ||
      (a.counter && a.counter->Counts() != b.counter->Counts()))
    differ("the line counts");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const size_t endText = rest.find('\0');
  const std::string_view text = rest.substr(0, endText);
  rest.remove_prefix(endText == std::string_view::npos ? rest.size() : endText + 1);
  const size_t endInput = rest.find('\0');
  const std::string_view input = rest.substr(0, endInput);
  rest.remove_prefix(endInput == std::string_view::npos ? rest.size() : endInput + 1);

  auto parsed = ParseString(text);
  if (parsed.err) return 0;
  const Program& prog = parsed.program;
  std::vector<uint64_t> numbers;
  for (const auto& [number, l] : prog.Lines()) numbers.push_back(number);
  const std::set<uint64_t> named = Named(prog);
  run tier(prog, input, true), loop(prog, input, false);
  auto both = [&](auto&& f) {
    f(tier);
    f(loop);
  };
  for (size_t op = 0; op + 1 < rest.size() && op / 2 < 64; op += 2) {
    const uint8_t kind = static_cast<uint8_t>(rest[op]), arg = static_cast<uint8_t>(rest[op + 1]);
    const uint64_t line = numbers.empty() ? arg : numbers[arg % numbers.size()];
    switch (kind % 10) {
      case 0:
      case 1:
      case 2: {
        if (loop.exec.LinesExecuted() >= kMostLines) break;
        const uint64_t budget = kBudgets[arg % std::size(kBudgets)];
        const StopReasons why = tier.exec.Continue(budget);
        if (loop.exec.Continue(budget) != why) differ("the reasons of a stop");
        break;
      }
      case 3: both([&](run& r) { r.exec.SetBreakpoint(line); }); break;
      case 4:
        both([&](run& r) {
          if (arg & 1)
            r.exec.ClearBreakpoints();
          else
            r.exec.ClearBreakpoint(line);
        });
        break;
      case 5:
        both([&](run& r) {
          if (arg & 0x80)
            r.exec.Unwatch(arg % 16);
          else
            r.exec.Watch(arg % 16);
        });
        break;
      case 6:
        both([&](run& r) {
          if (arg & 1) {
            r.counter = std::make_unique<LineCounter>(prog);
            if (r.exec.SetObserver(r.counter.get())) std::abort();
          } else {
            (void)r.exec.SetObserver(nullptr);
            r.counter.reset();
          }
        });
        break;
      case 7: both([&](run& r) { r.exec.Interrupt(); }); break;
      case 8: {
        error e1, e2;
        const VariableState to{arg & 0x40 ? VariableState::Address : VariableState::Bit, bool(arg & 1),
                               arg % 8u};
        if (arg & 0x80) {
          e1 = tier.exec.SetVariable(arg % 16, to);
          e2 = loop.exec.SetVariable(arg % 16, to);
        } else {
          e1 = tier.exec.SetJump(arg & 1);
          e2 = loop.exec.SetJump(arg & 1);
        }
        if ((e1 == nullptr) != (e2 == nullptr)) differ("whether a change is allowed");
        break;
      }
      case 9: {
        const error e1 = tier.exec.JumpTo(line), e2 = loop.exec.JumpTo(line);
        if ((e1 == nullptr) != (e2 == nullptr)) differ("whether a jump is allowed");
        break;
      }
    }
    Compare(tier, loop, named);
  }
  return 0;
}
