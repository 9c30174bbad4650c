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
#include "lex.h"
#include "numerals.h"
#include "parsing.h"
#include "program_maker.h"
#include "reference.h"
#include "run_fixtures.h"
#include "streams.h"
#include "text/charsource.h"

namespace zuv {
namespace {

using testing::kPrintLoop;
using testing::memorySink;
using testing::memorySource;
using testing::Numeral;
using testing::Variable;

// A source that does not parse is a mistake in the test itself, so the error never comes back to
// the caller.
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
  // The source and the sink are declared before the run that uses them, so they are destroyed
  // after it. Both are new for each call, so the reads and bytes of one run never mix with those
  // of another.
  memorySource in(input);
  memorySink out(refuse < 0 ? testing::refuseNone() : testing::refuseCalls({refuse}));
  Execution run(p, in, out);
  StopReasons why;
  do {
    // A slice of 0 means no limit, so nextSlice may return it to finish the run in one call. The
    // loop goes on only while Budget is the sole reason; no breakpoint, watch or interrupt is set
    // here.
    why = run.Continue(nextSlice());
  } while (why == StopReason::Budget);
  EXPECT_TRUE(why == StopReason::Ended || why == StopReason::Failed);
  EXPECT_EQ(run.Done(), true);
  // Err and the stop reason have to agree: an error exactly when the run failed, none when it
  // ended.
  EXPECT_EQ(why == StopReason::Failed, run.Err() != nullptr);
  // Only bytes that the sink took count as written; the refused write must not show up in the
  // total.
  EXPECT_EQ(run.BytesWritten(), out.written.size());
  return {out.written, message(run.Err()), in.calls};
}

// The yardstick for runInSlices: the same input and the same refused write, run by RunByte without
// any Execution. Both helpers fill an outcome in the same way, so that == compares like with like.
outcome runWhole(const Program& p, const std::vector<uint8_t>& input, int refuse = -1) {
  memorySource in(input);
  memorySink out(refuse < 0 ? testing::refuseNone() : testing::refuseCalls({refuse}));
  const error err = p.RunByte(in, out);
  return {out.written, message(err), in.calls};
}

TEST(Slices, AnySlicingGivesTheWholeRun) {
  // The fixed seed makes the random slice sizes the same in each run of the test, so that a
  // failure can be repeated.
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
  // The maker is not asked for loops here, because runWhole has no budget and would not come back
  // from a program that loops forever.
  for (uint32_t seed = 1; seed <= 1500; ++seed) {
    testing::programMaker maker(seed);
    const std::string source = maker.program();
    SCOPED_TRACE(source);
    const Program p = parse(source);
    // Two input bytes that vary with the seed, cut to eight bits: seed 7 gives 259 - 256 = 3 and 7
    // >> 3 = 0.
    const std::vector<uint8_t> input = {static_cast<uint8_t>(seed * 37), static_cast<uint8_t>(seed >> 3)};
    // Every third seed has the sink refuse one write, counted from zero: seed 9 refuses write 1,
    // the second byte, and seed 12 write 0. The other seeds refuse none. A program that writes
    // fewer bytes never meets its refusal.
    const int refuse = seed % 3 == 0 ? static_cast<int>(seed % 4) : -1;
    const outcome want = runWhole(p, input, refuse);
    for (const slicing& s : slicings) {
      SCOPED_TRACE(s.name);
      // The refused write is passed on as well, so that errors, and not just output, must fall in
      // the same place whatever the slices. The first mismatch ends the test, with the source and
      // the slicing in its trace.
      ASSERT_EQ(runInSlices(p, input, s.next, refuse), want);
    }
  }
}

TEST(Slices, LoopingProgramsUnderABudgetMatchTheTree) {
  // Counts the programs that the budget stopped. If nearly all of them ended by themselves, the
  // test would pass without trying the budget at all.
  int cutShort = 0;
  for (uint32_t seed = 1; seed <= 1000; ++seed) {
    testing::programMaker maker(seed, /*loops=*/true);
    const std::string source = maker.program();
    SCOPED_TRACE(source);
    const Program p = parse(source);
    const std::vector<uint8_t> input(4, static_cast<uint8_t>(seed * 101));
    // Between 1 and 200 lines, and never 0, which Continue would take as no limit.
    const uint64_t budget = 1 + seed % 200;

    memorySource refIn(input);
    memorySink refOut;
    bool spent = false;
    // Braced initializers are evaluated from left to right, so the reference run is over before
    // refIn.calls is read. The bytes are left empty here and taken from refOut in the comparison
    // below.
    const outcome want{{}, message(testing::ReferenceRunByte(p, refIn, refOut, budget, &spent)), refIn.calls};

    memorySource in(input);
    memorySink out;
    Execution run(p, in, out);
    uint64_t left = budget;
    StopReasons why = StopReason::Budget;
    while (left > 0 && why == StopReason::Budget) {
      // Slices of one to three lines, the last one cut to what is left of the budget: seed 4 has a
      // budget of 5 and runs 2, 2 and 1. The loop condition keeps left above 0, so the slice never
      // becomes the 0 that lifts the limit.
      const uint64_t slice = std::min<uint64_t>(left, 1 + seed % 3);
      why = run.Continue(slice);
      // The whole slice is taken off even if the run stopped early within it. That does no harm,
      // since any other stop reason ends the loop.
      left -= slice;
    }
    // Both runs must agree on whether the budget cut the program short or the program came to its
    // own end first.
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

TEST(Stops, BreakpointsStopBeforeTheirLine) {
  const Program p = parse(kPrintLoop);
  memorySource in;
  memorySink out;
  Execution run(p, in, out);
  // Before the first Continue the current line is the one that the program starts at.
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
    // The pause gives the main thread time to enter Continue, so that the request normally arrives
    // while lines are running. The test does not depend on it: a request made earlier would stop
    // that Continue too.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    run.Interrupt();
  });
  // The program has no end and the call no limit, so only the request from the other thread can
  // bring this call back.
  EXPECT_EQ(run.Continue(), StopReason::Interrupt);
  // The thread holds a reference to run, so it must be finished before run goes out of scope.
  stopper.join();
  EXPECT_FALSE(run.Done());
  // The line that a Continue starts at runs before a waiting request is honoured, so at least one
  // line has run even if the request came first.
  EXPECT_GT(run.LinesExecuted(), 0u);
  // A later Continue clears the request and goes on.
  EXPECT_EQ(run.Continue(3), StopReason::Budget);
  // A request that no stop took can be dropped before the next slice.
  run.Interrupt();
  // Without this call the next slice would stop with Interrupt instead of using up its budget, as
  // the last two lines of the test show.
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
    // Counted from zero; -1 refuses nothing.
    int refuse;  // the sink refuses this write
    StopReason want;
    std::string wantErr;
    // Empty when the run ended well, and also when it failed outside any line: the refused last
    // byte goes out only after the last line has run.
    std::optional<uint64_t> failedLine;
    // The line that fails counts as executed, whether its statement or its goto target was at
    // fault. The empty table runs none.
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
    // A default-made Program stands for the empty table, so the empty string never goes through
    // the parser.
    const Program p = c.source.empty() ? Program() : parse(c.source);
    memorySource in(c.input);
    memorySink out(c.refuse < 0 ? testing::refuseNone() : testing::refuseCalls({c.refuse}));
    Execution run(p, in, out);
    EXPECT_EQ(run.Continue(), c.want);
    EXPECT_EQ(message(run.Err()), c.wantErr);
    EXPECT_EQ(run.FailedLine(), c.failedLine);
    // No line is current once a run is over, even when it failed on a known line; that line is
    // told by FailedLine alone.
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
    // Line, column, offset and length: the first two count from 1, the offset from 0, and the last
    // two are in bytes. On the second line two spaces and a no-break space put the text at column
    // 4, but the no-break space takes two bytes, so the offset is 43 + 4 = 47.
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
    // Cuts the span out of the source by bytes. It must leave out the white space around the line
    // but keep what stands inside it, such as the split keyword and the line break before READ.
    EXPECT_EQ(text.substr(static_cast<size_t>(got.offset), static_cast<size_t>(got.length)), c.text);
  }
}

}  // namespace

// GoogleTest finds this function by argument-dependent lookup in the namespace of StopReasons.
// That lookup does not search an unnamed namespace, which is why the unnamed one is closed before
// it and opened again after it.
void PrintTo(const StopReasons& why, std::ostream* os) {
  // Indexed by the numeric value of StopReason, so the names must stand in the order of the
  // enumerators, and a new reason needs its name here.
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
  // Iterating gives each reason that holds once, Budget before Breakpoint.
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
  // The waiting request wins over the 1000 lines of budget, but not before one line has run: 5 + 1
  // = 6.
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
    // The call is counted before the throw, so a run that tried the same byte again would show in
    // calls. The position at_ counts from zero.
    if (calls++ == at_) throw E("sink trouble");
    written.push_back(b);
    return nullptr;
  }
  std::vector<uint8_t> written;
  int calls = 0;

 private:
  int at_;
};

// Shared by the exception tests. E is the type that the sink throws, and wantErr is the message
// that the run must keep once the exception has left Continue.
template <class E>
void exceptionFailsTheRun(const std::string& wantErr) {
  // Line 0 prints the eight bits of one byte, then line 1 counts; line 0 goes on nine times.
  const Program p = parse(kPrintLoop);
  memorySource in;
  throwingSink<E> out(1);  // the second byte
  Execution run(p, in, out);
  // 0, 1, 2 print 1, 0 and set jump: a byte every eight PRINTs, two PRINTs per pass of three.
  EXPECT_EQ(run.Continue(3), StopReason::Budget);
  // The sink's exception comes out of Continue with its own type, and the run records the failure
  // as well, so a caller that catches it can still ask the run what happened.
  EXPECT_THROW(run.Continue(100), E);
  // The second byte is completed by the 16th PRINT, on line 1 in the 8th pass.
  EXPECT_TRUE(run.Done());
  EXPECT_EQ(run.FailedLine(), 1u);
  EXPECT_EQ(run.LinesExecuted(), 23u);
  EXPECT_EQ(run.CurrentLine(), std::nullopt);
  EXPECT_EQ(message(run.Err()), wantErr);
  // Nothing runs again: no byte goes out twice.
  EXPECT_EQ(run.Continue(100), StopReason::Failed);
  // One write that was taken and one that threw. A third call would mean that the run had sent a
  // byte after its failure.
  EXPECT_EQ(out.calls, 2);
  EXPECT_EQ(out.written.size(), 1u);
  EXPECT_EQ(run.LinesExecuted(), 23u);
}

TEST(Exceptions, AThrowingSinkFailsTheRunOnItsLine) {
  exceptionFailsTheRun<std::runtime_error>("sink trouble");
}

// Lets throwingSink construct it with a text like any other exception and drops that text. The run
// reports its own words for std::bad_alloc, which this type is caught as.
struct badAlloc : std::bad_alloc {
  explicit badAlloc(const char*) {}
};
TEST(Exceptions, RunningOutOfMemoryFailsTheRun) { exceptionFailsTheRun<badAlloc>("zuv: out of memory"); }

TEST(Exceptions, ASinkThatThrowsOnTheLastByteFailsTheRun) {
  const Program p = parse("LINE NUMBER ZERO CODE PRINT ONE");
  memorySource in;
  // The single printed bit becomes a byte only when the run ends, so the first write happens after
  // the last line. The failure therefore belongs to no line, though that line counts as executed.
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
  // The test needs allocations that fail on request, which works only where the test's own
  // counting allocator is in use.
  if (!testing::Counted()) GTEST_SKIP() << "the sanitizers bring their own allocator";
  // Line 0 prints, line 1 writes a variable far from the others, which needs a page of its own.
  const Program p = parse("LINE NUMBER ZERO CODE PRINT ONE GOTO ONE\nLINE NUMBER ONE CODE " +
                          Variable(uint64_t{1} << 20) + " EQUALS ONE GOTO ZERO");
  memorySource in;
  memorySink out;
  Execution run(p, in, out);
  EXPECT_EQ(run.Continue(1), StopReason::Budget);
  // The limit lies below the 4096 bytes of a page, so the page is refused while small requests
  // still succeed.
  testing::FailAllocationsFrom(1024);  // a page of states is 4 KiB
  EXPECT_THROW(run.Continue(5), std::bad_alloc);
  // Switched off before the checks, because GoogleTest and the message strings allocate memory
  // too.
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
    // The arguments of successive Continue calls; 0 runs to the end. The slices {3} and {2, 1}
    // both stop after the PRINT and must both give nothing: an assignment made earlier, in the
    // same slice or the one before, must not linger.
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

}  // namespace
}  // namespace zuv
