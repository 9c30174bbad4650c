// Run control: a run in slices of lines is the run in one go, whatever the slices; it stops for
// budgets, breakpoints and interrupts between lines, and shows its state in between.
#include "control/execution.h"

#include <gtest/gtest.h>

#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "allocations.h"
#include "bitio/reader.h"
#include "bitio/writer.h"
#include "engine/context.h"
#include "engine/semantics.h"
#include "engine/tree_walker.h"
#include "lex.h"
#include "numerals.h"
#include "parsing.h"
#include "program_maker.h"
#include "reference.h"
#include "streams.h"
#include "text/charsource.h"

namespace zuv {
namespace {

using testing::memorySink;
using testing::memorySource;
using testing::Numeral;
using testing::Variable;

Program parse(std::string_view text) { return testing::MustParse(text); }

std::string message(const error& err) { return testing::Message(err); }

// How one run went, for comparing runs.
struct outcome {
  std::vector<uint8_t> out;
  std::string err;
  int reads = 0;  // calls to the byte source, the one that found its end included
  bool operator==(const outcome&) const = default;
};
std::ostream& operator<<(std::ostream& os, const outcome& o) {
  return os << o.out.size() << " bytes out, " << o.reads << " reads, error \"" << o.err << "\"";
}

// Runs p to its end with Continue calls of the sizes that nextSlice gives.
template <class Slices>
outcome runInSlices(const Program& p, const std::vector<uint8_t>& input, Slices nextSlice, int refuse = -1) {
  memorySource in(input);
  memorySink out(refuse < 0 ? testing::refuseNone() : testing::refuseCalls({refuse}));
  Execution run(p, in, out);
  StopReasons why;
  do {
    why = run.Continue(nextSlice());
  } while (why == StopReason::Budget);
  EXPECT_TRUE(why == StopReason::Ended || why == StopReason::Failed);
  EXPECT_EQ(run.Done(), true);
  EXPECT_EQ(why == StopReason::Failed, run.Err() != nullptr);
  EXPECT_EQ(run.BytesWritten(), out.written.size());
  return {out.written, message(run.Err()), in.calls};
}

outcome runWhole(const Program& p, const std::vector<uint8_t>& input, int refuse = -1) {
  memorySource in(input);
  memorySink out(refuse < 0 ? testing::refuseNone() : testing::refuseCalls({refuse}));
  const error err = p.RunByte(in, out);
  return {out.written, message(err), in.calls};
}

TEST(Slices, AnySlicingGivesTheWholeRun) {
  std::mt19937 rng(7);
  struct slicing {
    const char* name;
    std::function<uint64_t()> next;
  };
  const std::vector<slicing> slicings = {
      {"one line at a time", [] { return 1; }},
      {"two lines", [] { return 2; }},
      {"seven lines", [] { return 7; }},
      {"no limit", [] { return 0; }},
      {"random sizes", [&rng] { return std::uniform_int_distribution<uint64_t>(1, 5)(rng); }},
  };
  for (uint32_t seed = 1; seed <= 1500; ++seed) {
    testing::programMaker maker(seed);
    const std::string source = maker.program();
    SCOPED_TRACE(source);
    const Program p = parse(source);
    const std::vector<uint8_t> input = {static_cast<uint8_t>(seed * 37), static_cast<uint8_t>(seed >> 3)};
    const int refuse = seed % 3 == 0 ? static_cast<int>(seed % 4) : -1;
    const outcome want = runWhole(p, input, refuse);
    for (const slicing& s : slicings) {
      SCOPED_TRACE(s.name);
      ASSERT_EQ(runInSlices(p, input, s.next, refuse), want);
    }
  }
}

TEST(Slices, LoopingProgramsUnderABudgetMatchTheTree) {
  int cutShort = 0;
  for (uint32_t seed = 1; seed <= 1000; ++seed) {
    testing::programMaker maker(seed, /*loops=*/true);
    const std::string source = maker.program();
    SCOPED_TRACE(source);
    const Program p = parse(source);
    const std::vector<uint8_t> input(4, static_cast<uint8_t>(seed * 101));
    const uint64_t budget = 1 + seed % 200;

    memorySource refIn(input);
    memorySink refOut;
    bool spent = false;
    const outcome want{{}, message(testing::ReferenceRunByte(p, refIn, refOut, budget, &spent)), refIn.calls};

    memorySource in(input);
    memorySink out;
    Execution run(p, in, out);
    uint64_t left = budget;
    StopReasons why = StopReason::Budget;
    while (left > 0 && why == StopReason::Budget) {
      const uint64_t slice = std::min<uint64_t>(left, 1 + seed % 3);
      why = run.Continue(slice);
      left -= slice;
    }
    ASSERT_EQ(why == StopReason::Budget, spent);
    if (spent) {
      ASSERT_EQ(run.LinesExecuted(), budget);
      ++cutShort;
    }
    ASSERT_EQ((outcome{refOut.written, want.err, refIn.calls}),
              (outcome{out.written, message(run.Err()), in.calls}));
  }
  EXPECT_GT(cutShort, 50);  // enough of the programs really loop
}

// A loop over lines 0, 1 and 2 that never ends.
constexpr std::string_view kPrintLoop =
    "LINE NUMBER ZERO CODE PRINT ONE GOTO ONE\n"
    "LINE NUMBER ONE CODE PRINT ZERO GOTO ONE ZERO\n"
    "LINE NUMBER ONE ZERO CODE THE JUMP REGISTER EQUALS ONE GOTO ZERO\n";

TEST(Stops, BreakpointsStopBeforeTheirLine) {
  const Program p = parse(kPrintLoop);
  memorySource in;
  memorySink out;
  Execution run(p, in, out);
  EXPECT_EQ(run.CurrentLine(), 0u);
  run.SetBreakpoint(2);
  run.SetBreakpoint(99);  // names no line: never reached
  EXPECT_EQ(run.Continue(), StopReason::Breakpoint);
  EXPECT_EQ(run.CurrentLine(), 2u);
  EXPECT_EQ(run.LinesExecuted(), 2u);
  // The line at the breakpoint runs first when the run goes on.
  EXPECT_EQ(run.Continue(), StopReason::Breakpoint);
  EXPECT_EQ(run.LinesExecuted(), 5u);
  run.ClearBreakpoint(2);
  run.SetBreakpoint(1);
  EXPECT_EQ(run.Continue(), StopReason::Breakpoint);
  EXPECT_EQ(run.CurrentLine(), 1u);
  EXPECT_EQ(run.LinesExecuted(), 7u);
  run.ClearBreakpoints();
  EXPECT_EQ(run.Continue(4), StopReason::Budget);
  EXPECT_EQ(run.LinesExecuted(), 11u);
  EXPECT_EQ(run.CurrentLine(), 2u);  // 1, 2, 0 and 1 ran
}

TEST(Stops, InterruptFromAnotherThread) {
  const Program p = parse(kPrintLoop);
  memorySource in;
  memorySink out;
  Execution run(p, in, out);
  std::thread stopper([&run] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    run.Interrupt();
  });
  EXPECT_EQ(run.Continue(), StopReason::Interrupt);
  stopper.join();
  EXPECT_FALSE(run.Done());
  EXPECT_GT(run.LinesExecuted(), 0u);
  // A later Continue clears the request and goes on.
  EXPECT_EQ(run.Continue(3), StopReason::Budget);
  // A request that no stop took can be dropped before the next slice.
  run.Interrupt();
  run.ForgetInterrupt();
  EXPECT_EQ(run.Continue(3), StopReason::Budget);
  run.Interrupt();
  EXPECT_EQ(run.Continue(3), StopReason::Interrupt);
}

TEST(Stops, TheEndsOfARun) {
  struct endCase {
    const char* name;
    std::string source;
    std::vector<uint8_t> input;
    int refuse;  // the sink refuses this write
    StopReason want;
    std::string wantErr;
    std::optional<uint64_t> failedLine;
    uint64_t executed;
  };
  const std::vector<endCase> cases = {
      {"an empty table ends at once", "", {}, -1, StopReason::Ended, "", std::nullopt, 0},
      {"normal end", "LINE NUMBER ZERO CODE PRINT ONE", {}, -1, StopReason::Ended, "", std::nullopt, 1},
      {"a failing statement",
       "LINE NUMBER ZERO CODE PRINT ONE GOTO ONE\nLINE NUMBER ONE CODE READ",
       {},
       -1,
       StopReason::Failed,
       "zuv: on line 1: EOF",
       1,
       2},
      {"a missing target fails on the line that names it",
       "LINE NUMBER ONE CODE PRINT ONE GOTO ONE ONE",
       {},
       -1,
       StopReason::Failed,
       "zuv: on line 1: goto target 3 does not exist",
       1,
       1},
      {"the completed last byte is refused",
       "LINE NUMBER ZERO CODE PRINT ONE",
       {},
       0,
       StopReason::Failed,
       "refused",
       std::nullopt,
       1},
  };
  for (const endCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Program p = c.source.empty() ? Program() : parse(c.source);
    memorySource in(c.input);
    memorySink out(c.refuse < 0 ? testing::refuseNone() : testing::refuseCalls({c.refuse}));
    Execution run(p, in, out);
    EXPECT_EQ(run.Continue(), c.want);
    EXPECT_EQ(message(run.Err()), c.wantErr);
    EXPECT_EQ(run.FailedLine(), c.failedLine);
    EXPECT_EQ(run.CurrentLine(), std::nullopt);
    EXPECT_EQ(run.LinesExecuted(), c.executed);
    // Over is over: nothing more runs.
    EXPECT_EQ(run.Continue(), c.want);
    EXPECT_EQ(run.LinesExecuted(), c.executed);
  }
}

TEST(Inspection, StateBetweenLines) {
  const std::string v1 = Variable(1), v2 = Variable(2), v3 = Variable(3);
  const Program p = parse("LINE NUMBER ZERO CODE " + v1 + " EQUALS THE ADDRESS OF " + v2 + " GOTO ONE\n" +
                          "LINE NUMBER ONE CODE THE VALUE BEYOND " + v1 + " EQUALS ONE GOTO ONE ZERO\n" +
                          "LINE NUMBER ONE ZERO CODE READ GOTO ONE ONE\n" +
                          "LINE NUMBER ONE ONE CODE PRINT ONE GOTO ONE ZERO ZERO\n" +
                          "LINE NUMBER ONE ZERO ZERO CODE THE JUMP REGISTER EQUALS " + v3 +
                          " GOTO ONE ZERO ONE\n" + "LINE NUMBER ONE ZERO ONE CODE PRINT ONE");
  memorySource in({0xB5, 0x00});
  memorySink out;
  Execution run(p, in, out);
  using K = VariableState;

  EXPECT_EQ(run.Variable(2), (VariableState{}));
  EXPECT_EQ(run.LastAssigned(), std::nullopt);
  EXPECT_EQ(run.Continue(1), StopReason::Budget);  // variable 1 takes the address of variable 2
  EXPECT_EQ(run.Variable(2), (VariableState{K::Bit, false, 0}));
  EXPECT_EQ(run.Variable(1), (VariableState{K::Address, false, 2}));
  EXPECT_EQ(run.LastAssigned(), 1u);
  EXPECT_EQ(run.Continue(1), StopReason::Budget);  // the variable beyond it, 3, becomes 1
  EXPECT_EQ(run.Variable(3), (VariableState{K::Bit, true, 0}));
  EXPECT_EQ(run.LastAssigned(), 3u);
  EXPECT_EQ(run.CurrentLine(), 2u);
  EXPECT_EQ(run.BytesRead(), 0u);
  EXPECT_EQ(run.CurrentInputByte().bits, 0u);

  EXPECT_EQ(run.Continue(1), StopReason::Budget);  // READ: the first bit of 0xB5
  EXPECT_EQ(run.LastAssigned(), std::nullopt);
  EXPECT_TRUE(run.Jump());
  EXPECT_EQ(run.BytesRead(), 1u);
  EXPECT_EQ(run.CurrentInputByte().byte, 0xB5);
  EXPECT_EQ(run.CurrentInputByte().bits, 1u);

  EXPECT_EQ(run.Continue(1), StopReason::Budget);  // PRINT ONE
  EXPECT_EQ(run.PendingOutputBits().byte, 1);
  EXPECT_EQ(run.PendingOutputBits().bits, 1u);
  EXPECT_EQ(run.BytesWritten(), 0u);
  EXPECT_EQ(run.LinesExecuted(), 4u);

  EXPECT_EQ(run.Continue(), StopReason::Ended);
  EXPECT_TRUE(run.Jump());
  EXPECT_EQ(run.LinesExecuted(), 6u);
  EXPECT_EQ(out.written, std::vector<uint8_t>{0xC0});
  EXPECT_EQ(run.BytesWritten(), 1u);
}

TEST(Source, LinesKnowWhereTheyStand) {
  // White space may stand anywhere, even inside a keyword; columns count characters.
  const std::string text =
      "LINE NUMBER ZERO CODE PRINT ONE GOTO ONE  \n"
      "  \xC2\xA0LI NE NUMBER ONE CODE\n READ \n\n";
  const Program p = parse(text);
  struct spanCase {
    uint64_t line;
    SourceSpan want;
    std::string text;
  };
  const std::vector<spanCase> cases = {
      {0, {1, 1, 0, 40}, "LINE NUMBER ZERO CODE PRINT ONE GOTO ONE"},
      {1, {2, 4, 47, 27}, "LI NE NUMBER ONE CODE\n READ"},
  };
  for (const spanCase& c : cases) {
    const SourceSpan got = p.Find(c.line)->where;
    EXPECT_EQ(got, c.want) << got.line << ":" << got.column << " @" << got.offset << "+" << got.length;
    EXPECT_EQ(text.substr(static_cast<size_t>(got.offset), static_cast<size_t>(got.length)), c.text);
  }
}

}  // namespace

void PrintTo(const StopReasons& why, std::ostream* os) {
  static const char* const names[] = {"Budget",   "Breakpoint", "Interrupt", "Watch",
                                      "Observer", "Ended",      "Failed"};
  *os << "{";
  for (StopReason r : why) *os << " " << names[static_cast<int>(r)];
  *os << " }";
}

namespace {

// ---- Stop reasons ------------------------------------------------------------------------

TEST(Stops, EveryReasonThatHoldsIsReported) {
  const Program p = parse(kPrintLoop);
  memorySource in;
  memorySink out;
  Execution run(p, in, out);
  run.SetBreakpoint(2);
  run.SetBreakpoint(0);
  run.SetBreakpoint(99);  // names no line: not listed
  EXPECT_EQ(run.Breakpoints(), (std::vector<uint64_t>{0, 2}));
  // Two lines run, and the third has a breakpoint: both reasons.
  const StopReasons why = run.Continue(2);
  EXPECT_EQ(why, (StopReasons{StopReason::Budget, StopReason::Breakpoint}));
  EXPECT_TRUE(why.Has(StopReason::Budget) && why.Has(StopReason::Breakpoint));
  EXPECT_FALSE(why.Has(StopReason::Interrupt) || why.Over() || why.Empty());
  std::vector<StopReason> listed(why.begin(), why.end());
  EXPECT_EQ(listed, (std::vector<StopReason>{StopReason::Budget, StopReason::Breakpoint}));
  // The interrupt that waits is reported with the budget.
  run.ClearBreakpoint(0);
  EXPECT_EQ(run.Breakpoints(), std::vector<uint64_t>{2});
  run.Interrupt();
  EXPECT_EQ(run.Continue(1), (StopReasons{StopReason::Budget, StopReason::Interrupt}));
  EXPECT_TRUE(StopReasons(StopReason::Failed).Over());
  EXPECT_TRUE(StopReasons().Empty());
}

TEST(Stops, AnInterruptBetweenSlicesStopsTheNextOne) {
  const Program p = parse(kPrintLoop);
  memorySource in;
  memorySink out;
  Execution run(p, in, out);
  EXPECT_EQ(run.Continue(5), StopReason::Budget);
  run.Interrupt();  // while no slice runs
  EXPECT_EQ(run.Continue(1000), StopReason::Interrupt);
  EXPECT_EQ(run.LinesExecuted(), 6u);  // the line it started at ran
  // That stop took the request.
  EXPECT_EQ(run.Continue(3), StopReason::Budget);
  EXPECT_EQ(run.LinesExecuted(), 9u);
}

// ---- Exceptions --------------------------------------------------------------------------

// A sink that throws on one write, as a sink over a failing resource may.
template <class E>
class throwingSink final : public ByteSink {
 public:
  explicit throwingSink(int at) : at_(at) {}
  error WriteByte(uint8_t b) override {
    if (calls++ == at_) throw E("sink trouble");
    written.push_back(b);
    return nullptr;
  }
  std::vector<uint8_t> written;
  int calls = 0;

 private:
  int at_;
};

template <class E>
void exceptionFailsTheRun(const std::string& wantErr) {
  // Line 0 prints the eight bits of one byte, then line 1 counts; line 0 goes on nine times.
  const Program p = parse(kPrintLoop);
  memorySource in;
  throwingSink<E> out(1);  // the second byte
  Execution run(p, in, out);
  // 0, 1, 2 print 1, 0 and set jump: a byte every eight PRINTs, two PRINTs per pass of three.
  EXPECT_EQ(run.Continue(3), StopReason::Budget);
  EXPECT_THROW(run.Continue(100), E);
  // The second byte is completed by the 16th PRINT, on line 1 in the 8th pass.
  EXPECT_TRUE(run.Done());
  EXPECT_EQ(run.FailedLine(), 1u);
  EXPECT_EQ(run.LinesExecuted(), 23u);
  EXPECT_EQ(run.CurrentLine(), std::nullopt);
  EXPECT_EQ(message(run.Err()), wantErr);
  // Nothing runs again: no byte goes out twice.
  EXPECT_EQ(run.Continue(100), StopReason::Failed);
  EXPECT_EQ(out.calls, 2);
  EXPECT_EQ(out.written.size(), 1u);
  EXPECT_EQ(run.LinesExecuted(), 23u);
}

TEST(Exceptions, AThrowingSinkFailsTheRunOnItsLine) {
  exceptionFailsTheRun<std::runtime_error>("sink trouble");
}

struct badAlloc : std::bad_alloc {
  explicit badAlloc(const char*) {}
};
TEST(Exceptions, RunningOutOfMemoryFailsTheRun) { exceptionFailsTheRun<badAlloc>("zuv: out of memory"); }

TEST(Exceptions, ASinkThatThrowsOnTheLastByteFailsTheRun) {
  const Program p = parse("LINE NUMBER ZERO CODE PRINT ONE");
  memorySource in;
  throwingSink<std::runtime_error> out(0);
  Execution run(p, in, out);
  EXPECT_THROW(run.Continue(), std::runtime_error);
  EXPECT_TRUE(run.Done());
  EXPECT_EQ(run.LinesExecuted(), 1u);
  EXPECT_EQ(run.FailedLine(), std::nullopt);
  EXPECT_EQ(run.Continue(), StopReason::Failed);
  EXPECT_EQ(out.calls, 1);
}

// A page of variables that cannot be had: the run fails on the line that needed it.
TEST(Exceptions, APageThatCannotBeAllocatedFailsTheRun) {
  if (!testing::Counted()) GTEST_SKIP() << "the sanitizers bring their own allocator";
  // Line 0 prints, line 1 writes a variable far from the others, which needs a page of its own.
  const Program p = parse("LINE NUMBER ZERO CODE PRINT ONE GOTO ONE\nLINE NUMBER ONE CODE " +
                          Variable(uint64_t{1} << 20) + " EQUALS ONE GOTO ZERO");
  memorySource in;
  memorySink out;
  Execution run(p, in, out);
  EXPECT_EQ(run.Continue(1), StopReason::Budget);
  testing::FailAllocationsFrom(1024);  // a page of states is 4 KiB
  EXPECT_THROW(run.Continue(5), std::bad_alloc);
  testing::FailAllocationsFrom(0);
  EXPECT_TRUE(run.Done());
  EXPECT_EQ(run.FailedLine(), 1u);
  EXPECT_EQ(run.LinesExecuted(), 2u);
  EXPECT_EQ(message(run.Err()), "zuv: out of memory");
  EXPECT_EQ(run.Continue(5), StopReason::Failed);
  EXPECT_EQ(run.LinesExecuted(), 2u);
}

// ---- What the last line assigned ---------------------------------------------------------

TEST(Inspection, LastAssignedIsTheLastLines) {
  const std::string v1 = Variable(1);
  // 0 and 1 assign, 2 prints, 3 assigns, and the program ends.
  const Program p =
      parse("LINE NUMBER ZERO CODE " + v1 + " EQUALS ONE GOTO ONE\n" + "LINE NUMBER ONE CODE " + Variable(2) +
            " EQUALS ZERO GOTO ONE ZERO\n" + "LINE NUMBER ONE ZERO CODE PRINT ONE GOTO ONE ONE\n" +
            "LINE NUMBER ONE ONE CODE " + Variable(3) + " EQUALS " + v1);
  struct sliceCase {
    std::vector<uint64_t> slices;
    std::optional<uint64_t> want;  // after the last slice
  };
  const std::vector<sliceCase> cases = {
      {{1}, 1}, {{2}, 2},    {{3}, std::nullopt},       {{1, 2}, std::nullopt}, {{2, 1}, std::nullopt},
      {{0}, 3}, {{3, 1}, 3}, {{1, 1, 1}, std::nullopt},
  };
  for (const sliceCase& c : cases) {
    memorySource in;
    memorySink out;
    Execution run(p, in, out);
    for (uint64_t n : c.slices) run.Continue(n);
    EXPECT_EQ(run.LastAssigned(), c.want) << ::testing::PrintToString(c.slices);
  }
}

// ---- The observer ------------------------------------------------------------------------

// One line as an observer, or the tree walker, sees it.
struct seenLine {
  uint64_t line = 0;
  std::optional<uint64_t> next, assigned;
  std::vector<uint64_t> marked, reached;
  bool failed = false;
  friend bool operator==(const seenLine&, const seenLine&) = default;
};
std::ostream& operator<<(std::ostream& os, const seenLine& s) {
  os << "line " << s.line << " next " << (s.next ? std::to_string(*s.next) : "-") << " assigned "
     << (s.assigned ? std::to_string(*s.assigned) : "-") << " marked";
  for (uint64_t v : s.marked) os << " " << v;
  os << " reached";
  for (uint64_t v : s.reached) os << " " << v;
  return os << (s.failed ? " failed" : "");
}

// The tree walker's view: each line run by the tree walker, with the state's records
// of marks and reached variables on, at most maxLines lines.
std::vector<seenLine> treeView(const Program& p, const std::vector<uint8_t>& input, uint64_t maxLines) {
  std::vector<seenLine> seen;
  if (p.Empty()) return seen;
  context ctx;
  std::vector<uint64_t> marked, reached;
  ctx.marked = &marked;
  ctx.reached = &reached;
  memorySource source(input);
  memorySink sink;
  bitio::reader in(source);
  bitio::writer out(sink);
  for (uint64_t pc = p.Start(); seen.size() < maxLines;) {
    const line& l = *p.Find(pc);
    seenLine s;
    s.line = pc;
    error err;
    if (l.stmt->kind == StmtKind::AssignStmt) {  // as runStatement does, keeping the left side
      const auto& a = static_cast<const AssignStmt&>(*l.stmt);
      Val left, right;
      err = evaluate(a.Left(), ctx, left);
      if (!err) err = evaluate(a.Right(), ctx, right);
      if (!err) {
        if (fault f = assign(ctx, left, right)) {
          err = *f;
        } else {
          s.assigned = left.v;
        }
      }
    } else {
      err = runStatement(*l.stmt, in, out, ctx);
    }
    s.marked = std::exchange(marked, {});
    s.reached = std::exchange(reached, {});
    const auto& target = ctx.jump ? l.goto1 : l.goto0;
    s.failed = err || (target && !p.Find(*target));
    if (!s.failed) s.next = target;
    seen.push_back(s);
    if (!s.next) break;
    pc = *s.next;
  }
  return seen;
}

class recorder final : public Observer {
 public:
  explicit recorder(bool effects = true) : effects_(effects) {}
  bool AfterLine(const Execution& run, const LineEffects& fx) override {
    seen.push_back({fx.line,
                    fx.next,
                    fx.assigned,
                    {fx.marked.begin(), fx.marked.end()},
                    {fx.reached.begin(), fx.reached.end()},
                    fx.failed});
    // Between lines, as between slices.
    EXPECT_EQ(run.CurrentLine(), fx.next);
    EXPECT_EQ(run.LastAssigned(), fx.assigned);
    EXPECT_EQ(run.LinesExecuted(), seen.size());
    EXPECT_EQ(fx.failed, run.FailedLine().has_value());
    EXPECT_EQ(run.Program().Find(fx.line) != nullptr, true);
    return false;
  }
  bool WantsEffects() const override { return effects_; }
  std::vector<seenLine> seen;

 private:
  bool effects_;
};

TEST(Observer, SeesEveryLineAsTheTreeWalkerDoes) {
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    const bool loops = seed % 2 == 0;
    testing::programMaker maker(seed, loops);
    const std::string source = maker.program();
    SCOPED_TRACE(source);
    const Program p = parse(source);
    const std::vector<uint8_t> input = {static_cast<uint8_t>(seed * 37), static_cast<uint8_t>(seed >> 3)};
    const uint64_t budget = loops ? 1 + seed % 300 : 0;
    const std::vector<seenLine> want = treeView(p, input, budget == 0 ? UINT64_MAX : budget);

    memorySource in(input);
    memorySink out;
    Execution run(p, in, out);
    recorder r;
    run.SetObserver(&r);
    const uint64_t slice = 1 + seed % 5;
    for (uint64_t left = budget == 0 ? UINT64_MAX : budget; left > 0 && !run.Done();) {
      const uint64_t n = std::min(left, slice);
      run.Continue(n);
      left -= n;
    }
    ASSERT_EQ(r.seen, want);
  }
}

// A counter or a tracer asks for no effects: it gets the lines alone.
TEST(Observer, WithoutEffectsSeesTheLinesAlone) {
  const std::string v1 = Variable(1), v2 = Variable(2);
  const Program p = parse("LINE NUMBER ZERO CODE " + v1 + " EQUALS THE ADDRESS OF " + v2 + " GOTO ONE\n" +
                          "LINE NUMBER ONE CODE THE JUMP REGISTER EQUALS THE VALUE AT " + v1);
  memorySource in;
  memorySink out;
  Execution run(p, in, out);
  recorder r(false);
  run.SetObserver(&r);
  EXPECT_EQ(run.Continue(), StopReason::Ended);
  EXPECT_EQ(r.seen, (std::vector<seenLine>{{0, 1, 1, {}, {}, false},
                                           {1, std::nullopt, std::nullopt, {}, {}, false}}));
}

// Stops the run after a given line.
class stopAfter final : public Observer {
 public:
  explicit stopAfter(uint64_t line) : line_(line) {}
  bool AfterLine(const Execution&, const LineEffects& fx) override {
    if (throws && fx.line == line_) throw std::runtime_error("observer trouble");
    return fx.line == line_;
  }
  bool throws = false;

 private:
  uint64_t line_;
};

TEST(Observer, AsksToStopOrThrowsAndTheRunStaysExact) {
  const Program p = parse(kPrintLoop);
  memorySource in;
  memorySink out;
  Execution run(p, in, out);
  stopAfter o(1);
  run.SetObserver(&o);
  run.SetBreakpoint(2);
  EXPECT_EQ(run.Continue(), (StopReasons{StopReason::Breakpoint, StopReason::Observer}));
  EXPECT_EQ(run.CurrentLine(), 2u);
  EXPECT_EQ(run.LinesExecuted(), 2u);
  run.ClearBreakpoints();
  o.throws = true;
  EXPECT_THROW(run.Continue(), std::runtime_error);
  // The line ran whole: the run goes on from the next one.
  EXPECT_FALSE(run.Done());
  EXPECT_EQ(run.CurrentLine(), 2u);
  EXPECT_EQ(run.LinesExecuted(), 5u);
  run.SetObserver(nullptr);
  EXPECT_EQ(run.Continue(3), StopReason::Budget);
  EXPECT_EQ(run.LinesExecuted(), 8u);
}

TEST(Observer, LineCounterCountsEveryLine) {
  const Program p = parse(kPrintLoop);
  memorySource in;
  memorySink out;
  Execution run(p, in, out);
  LineCounter counter(p);
  run.SetObserver(&counter);
  EXPECT_EQ(run.Continue(10), StopReason::Budget);  // 0 1 2 0 1 2 0 1 2 0
  using counts = std::vector<std::pair<uint64_t, uint64_t>>;
  EXPECT_EQ(counter.Counts(), (counts{{0, 4}, {1, 3}, {2, 3}}));
  EXPECT_EQ(counter.Total(), 10u);
}

// A program of n lines that print ZERO, one after the other.
std::string printLines(uint64_t n) {
  std::string text;
  for (uint64_t i = 0; i < n; ++i)
    text += "LINE NUMBER " + Numeral(i) + " CODE PRINT ZERO" + (i + 1 < n ? " GOTO " + Numeral(i + 1) : "") +
            "\n";
  return text;
}

TEST(Observer, ALineCounterCountsOnlyTheProgramItWasMadeFor) {
  const Program counted = parse(kPrintLoop);
  const Program other = parse(kPrintLoop);  // the same text, another program
  Program grown = parse("LINE NUMBER ONE CODE PRINT ONE GOTO ONE ZERO\nLINE NUMBER ONE ZERO CODE PRINT ZERO");
  const std::string wrongProgram = "zuv: the line counter was made for another program";
  const std::string changed = "zuv: the program's lines have changed since the line counter was made";
  struct refusal {
    const char* name;
    Program run;
    std::string why;
  };
  LineCounter counter(counted);
  const Program empty;
  LineCounter beforeTheTable(grown);
  for (const refusal& c : std::vector<refusal>{{"another program", other, wrongProgram},
                                               {"a much longer one", parse(printLines(5000)), wrongProgram},
                                               {"no program", empty, wrongProgram}}) {
    memorySource in;
    memorySink out;
    Execution run(c.run, in, out);
    EXPECT_EQ(message(run.SetObserver(&counter)), c.why) << c.name;
    run.Continue(100);  // unobserved
  }
  EXPECT_EQ(counter.Total(), 0u);

  // The counter's own program after a line was added to it.
  memorySource in;
  memorySink out;
  Execution before(grown, in, out);  // runs the two lines that the table had
  ASSERT_EQ(grown.AddLine(0, NewStmt<PrintStmt>(true), 1, 1), nullptr);
  EXPECT_EQ(message(before.SetObserver(&beforeTheTable)), changed);
  // A counter made now knows the line that the run does not: it stops the run at the first
  // line whose place differs, and counts nothing wrong.
  LineCounter late(grown);
  ASSERT_EQ(before.SetObserver(&late), nullptr);
  EXPECT_THROW(
      {
        try {
          before.Continue();
        } catch (const std::logic_error& e) {
          EXPECT_EQ(std::string(e.what()), changed);
          throw;
        }
      },
      std::logic_error);
  EXPECT_EQ(late.Total(), 0u);

  // Its own program, and runs of it: accepted.
  Execution mine(counted, in, out);
  ASSERT_EQ(mine.SetObserver(&counter), nullptr);
  EXPECT_EQ(mine.Continue(4), StopReason::Budget);
  EXPECT_EQ(counter.Total(), 4u);
}

TEST(Snapshots, ARunTakesOnlyItsOwnProgramsSnapshots) {
  const std::string refused =
      "zuv: the snapshot is of a run of another program, or of this one before it changed";
  const Program longer = parse(printLines(5000));
  memorySource in;
  memorySink out;
  Execution far(longer, in, out);
  ASSERT_EQ(far.Continue(4000), StopReason::Budget);
  const auto farState = far.Snapshot();

  Program small = parse("LINE NUMBER ZERO CODE PRINT ONE");
  Execution one(small, in, out);
  const auto smallState = one.Snapshot();
  EXPECT_EQ(message(one.Restore(*farState)), refused);
  EXPECT_EQ(one.CurrentLine(), 0u);  // as it was
  EXPECT_EQ(one.LinesExecuted(), 0u);
  EXPECT_EQ(one.Continue(), StopReason::Ended);
  EXPECT_EQ(message(far.Restore(*smallState)), refused);
  EXPECT_EQ(far.LinesExecuted(), 4000u);

  // The same program once it has another line is another form of it, whose code the
  // snapshot's place does not fit.
  ASSERT_EQ(small.AddLine(1, NewStmt<PrintStmt>(false), std::nullopt, std::nullopt), nullptr);
  Execution grown(small, in, out);
  EXPECT_EQ(message(grown.Restore(*smallState)), refused);
  const Program empty;
  Execution nothing(empty, in, out);
  EXPECT_EQ(message(nothing.Restore(*smallState)), refused);
  EXPECT_EQ(message(one.Restore(*nothing.Snapshot())), refused);

  // Another run of the same program takes it, and goes on from there.
  Execution again(longer, in, out);
  ASSERT_EQ(again.Restore(*farState), nullptr);
  EXPECT_EQ(again.LinesExecuted(), 4000u);
  EXPECT_EQ(again.CurrentLine(), 4000u);
  EXPECT_EQ(again.Continue(), StopReason::Ended);
  EXPECT_EQ(again.LinesExecuted(), 5000u);
}

// ---- Watches -----------------------------------------------------------------------------

TEST(Watches, StopAfterTheLineThatChangesAWatchedVariable) {
  const std::string v1 = Variable(1), v2 = Variable(2), v3 = Variable(3);
  // 0 marks v2 by reading it (unassigned -> 0), 1 assigns 0 again (no change), 2 sets v2 to 1,
  // 3 points v1 at v2, 4 writes through it (v2 1 -> 0), 5 ends the run changing v3.
  const Program p =
      parse("LINE NUMBER ZERO CODE THE JUMP REGISTER EQUALS " + v2 + " GOTO ONE\n" + "LINE NUMBER ONE CODE " +
            v2 + " EQUALS ZERO GOTO ONE ZERO\n" + "LINE NUMBER ONE ZERO CODE " + v2 +
            " EQUALS ONE GOTO ONE ONE\n" + "LINE NUMBER ONE ONE CODE " + v1 + " EQUALS THE ADDRESS OF " + v2 +
            " GOTO ONE ZERO ZERO\n" + "LINE NUMBER ONE ZERO ZERO CODE THE VALUE AT " + v1 +
            " EQUALS ZERO GOTO ONE ZERO ONE\n" + "LINE NUMBER ONE ZERO ONE CODE " + v3 + " EQUALS ONE");
  using K = VariableState;
  const VariableState unassigned{}, zero{K::Bit, false, 0}, one{K::Bit, true, 0};
  struct stopCase {
    StopReasons why;
    std::vector<WatchChange> changes;
    uint64_t executed;
  };
  const std::vector<stopCase> stops = {
      {StopReason::Watch, {{2, unassigned, zero, 0}}, 1},
      {StopReason::Watch, {{2, zero, one, 2}}, 3},
      {StopReason::Watch, {{1, unassigned, {K::Address, false, 2}, 3}}, 4},
      {StopReason::Watch, {{2, one, zero, 4}}, 5},
      {{StopReason::Ended, StopReason::Watch}, {{3, unassigned, one, 5}}, 6},
  };
  for (int lineByLine = 0; lineByLine < 2; ++lineByLine) {
    SCOPED_TRACE(lineByLine ? "with an observer" : "without");
    memorySource in;
    memorySink out;
    Execution run(p, in, out);
    recorder r(false);
    if (lineByLine) run.SetObserver(&r);
    run.Watch(2);
    run.Watch(1);
    run.Watch(3);
    run.Watch(2);
    EXPECT_EQ(run.Watches(), (std::vector<uint64_t>{1, 2, 3}));
    for (const stopCase& s : stops) {
      EXPECT_EQ(run.Continue(), s.why);
      const auto got = run.WatchChanges();
      ASSERT_EQ(got.size(), s.changes.size());
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].variable, s.changes[i].variable);
        EXPECT_EQ(got[i].before, s.changes[i].before);
        EXPECT_EQ(got[i].after, s.changes[i].after);
        EXPECT_EQ(got[i].line, s.changes[i].line);
      }
      EXPECT_EQ(run.LinesExecuted(), s.executed);
    }
  }
  // Unwatched, it stops nothing.
  memorySource in;
  memorySink out;
  Execution run(p, in, out);
  run.Watch(2);
  run.Unwatch(2);
  run.Watch(3);
  run.ClearWatches();
  EXPECT_EQ(run.Continue(), StopReason::Ended);
  EXPECT_TRUE(run.WatchChanges().empty());
}

}  // namespace
}  // namespace zuv
