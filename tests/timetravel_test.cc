// Going back in a run: every state reached by going back and forward again is the state that
// going forward alone reaches, with the output sent once and the input read once.
#include "control/timetravel.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "numerals.h"
#include "parsing.h"
#include "program_maker.h"
#include "streams.h"

namespace zuv {
namespace {

using testing::memorySink;
using testing::memorySource;

// Every variable the random programs name, and the ones beyond them.
const uint64_t kVariables[] = {0,
                               1,
                               2,
                               3,
                               4,
                               5,
                               6,
                               (uint64_t{1} << 63) - 1,
                               uint64_t{1} << 63,
                               uint64_t{1} << 40,
                               (uint64_t{1} << 40) + 1};

// What a run shows between two lines.
struct look {
  uint64_t lines;
  std::optional<uint64_t> next;
  bool done, jump;
  std::vector<VariableState> variables;
  uint64_t bytesRead, bytesWritten;
  uint8_t pending, inputByte;
  unsigned pendingCount, inputBits;
  std::string err;
  bool operator==(const look&) const = default;
};
std::ostream& operator<<(std::ostream& os, const look& l) {
  return os << "after " << l.lines << " lines, next " << (l.next ? std::to_string(*l.next) : "none")
            << ", jump " << l.jump << ", read " << l.bytesRead << ", written " << l.bytesWritten
            << ", error \"" << l.err << "\"";
}

look lookAt(const Execution& run) {
  look l{run.LinesExecuted(),
         run.CurrentLine(),
         run.Done(),
         run.Jump(),
         {},
         run.BytesRead(),
         run.BytesWritten(),
         0,
         0,
         0,
         0,
         testing::Message(run.Err())};
  for (uint64_t v : kVariables) l.variables.push_back(run.Variable(v));
  const PartialByte pending = run.PendingOutputBits(), input = run.CurrentInputByte();
  l.pending = pending.byte;
  l.pendingCount = pending.bits;
  l.inputByte = input.byte;
  l.inputBits = input.bits;
  return l;
}

// A run forward alone, one line at a time: its state after each count of lines.
struct reference {
  std::vector<look> states;
  std::vector<uint8_t> output;
};
reference forwardAlone(const Program& prog, const std::vector<uint8_t>& input, uint64_t most) {
  memorySource in(input);
  memorySink out;
  Execution run(prog, in, out);
  reference r;
  r.states.push_back(lookAt(run));
  while (!run.Done() && run.LinesExecuted() < most) {
    run.Continue(1);
    r.states.push_back(lookAt(run));
  }
  r.output = out.written;
  return r;
}

// Small limits, so that snapshots are taken, thinned and spaced out within a few hundred lines.
constexpr TimeTravelLimits kTight{size_t{1} << 20, 4, 3};

// A random program with loops, its input, and its run forward alone for up to kMost lines.
struct randomRun {
  static constexpr uint64_t kMost = 300;
  explicit randomRun(uint32_t seed)
      : text(testing::programMaker(seed, /*loops=*/true).program()),
        prog(testing::MustParse(text)),
        input(testing::RandomInput(seed)),
        ref(forwardAlone(prog, input, kMost)),
        last(ref.states.back().lines) {}
  std::string text;
  Program prog;
  std::vector<uint8_t> input;
  reference ref;
  uint64_t last;  // lines run forward
};

TEST(TimeTravel, BackAndForwardAgainIsForwardAlone) {
  constexpr uint64_t kMost = randomRun::kMost;
  for (uint32_t seed = 1; seed <= 600; ++seed) {
    const randomRun r(seed);
    const std::string& text = r.text;
    const Program& prog = r.prog;
    const std::vector<uint8_t>& input = r.input;
    const reference& ref = r.ref;
    const uint64_t last = r.last;

    memorySource in(input);
    memorySink out;
    TimeTravel tt(prog, in, out, kTight);
    std::mt19937 rng(seed);
    uint64_t frontier = 0;
    for (int move = 0; move < 24; ++move) {
      const uint64_t at = tt.Run().LinesExecuted();
      const uint64_t k = std::uniform_int_distribution<uint64_t>(1, 40)(rng);
      if (move % 3 == 0 && at < last) {
        // Forward K, back K: where it started.
        tt.Continue(std::min(k, last - at));
        const uint64_t there = tt.Run().LinesExecuted();
        if (there <= kMost) {
          ASSERT_EQ(lookAt(tt.Run()), ref.states[there]) << "forward to " << there << "\n" << text;
        }
        tt.StepBack(there - at);
      } else if (move % 3 == 1) {
        tt.StepBack(k);
      } else {
        tt.GoTo(std::uniform_int_distribution<uint64_t>(0, last)(rng));
      }
      const uint64_t now = tt.Run().LinesExecuted();
      frontier = std::max(frontier, now);
      ASSERT_LE(now, kMost);
      ASSERT_EQ(lookAt(tt.Run()), ref.states[now]) << "seed " << seed << ", move " << move << "\n" << text;
    }
    // Forward to the end of what was compared: the output went out once, the input was read once.
    tt.GoTo(last);
    ASSERT_EQ(lookAt(tt.Run()), ref.states[last]) << text;
    if (ref.states.back().done) {
      EXPECT_EQ(out.written, ref.output) << text;
    } else {
      EXPECT_EQ(out.written.size(), ref.states.back().bytesWritten) << text;
    }
    EXPECT_EQ(tt.Figures().inputBytesKept, ref.states.back().bytesRead) << "what was read is kept, once";
  }
}

// A program that goes round a loop for ever, printing: reading only, so its output would grow
// without end if it were kept.
Program printingLoop() {
  return testing::MustParse(
      "LINE NUMBER ZERO CODE VARIABLE ONE EQUALS VARIABLE ONE NAND ONE GOTO ONE\n"
      "LINE NUMBER ONE CODE THE JUMP REGISTER EQUALS VARIABLE ONE GOTO ONE ZERO\n"
      "LINE NUMBER ONE ZERO CODE PRINT ONE GOTO ZERO\n");
}

TEST(TimeTravel, SnapshotsStayWithinTheirLimits) {
  struct limitCase {
    const char* name;
    TimeTravelLimits limits;
  };
  const limitCase cases[] = {
      {"count", {size_t{256} << 20, 16, 64}},
      {"memory", {size_t{64} << 10, 1024, 64}},
  };
  for (const limitCase& c : cases) {
    memorySource in;
    memorySink out;
    TimeTravel tt(printingLoop(), in, out, c.limits);
    for (int i = 0; i < 200; ++i) tt.Continue(5000);
    const TimeTravelFigures f = tt.Figures();
    EXPECT_LE(f.snapshots, c.limits.maxSnapshots) << c.name;
    EXPECT_LE(f.snapshotBytes, c.limits.memoryBudget) << c.name;
    EXPECT_GT(f.spacing, c.limits.firstSpacing) << c.name << ": the spacing grew";
    // Going back is one interval at most.
    const uint64_t before = f.linesReplayed;
    ASSERT_TRUE(tt.StepBack(1));
    EXPECT_LE(tt.Figures().linesReplayed - before, f.spacing) << c.name;
    EXPECT_EQ(tt.Run().LinesExecuted(), 200u * 5000 - 1);
    EXPECT_EQ(out.written.size(), 200u * 5000 / 3 / 8) << "each byte once";
  }
}

// A run that writes a new variable on each pass: pages change between snapshots, so the
// memory budget, not the count, thins them.
TEST(TimeTravel, ManyVariablesStayWithinTheBudget) {
  const Program prog = testing::MustParse(
      "LINE NUMBER ZERO CODE VARIABLE ZERO EQUALS THE ADDRESS OF VARIABLE ONE GOTO ONE\n"
      "LINE NUMBER ONE CODE THE VALUE AT VARIABLE ZERO EQUALS ONE GOTO ONE ZERO\n"
      "LINE NUMBER ONE ZERO CODE VARIABLE ZERO EQUALS THE ADDRESS OF THE VALUE BEYOND VARIABLE ZERO GOTO "
      "ONE\n");
  memorySource in;
  memorySink out;
  const TimeTravelLimits limits{size_t{4} << 20, 1024, 256};
  TimeTravel tt(prog, in, out, limits);
  for (int i = 0; i < 100; ++i) tt.Continue(30000);
  const TimeTravelFigures f = tt.Figures();
  EXPECT_LE(f.snapshotBytes, limits.memoryBudget);
  EXPECT_GT(f.snapshots, 1u);
  // Line 1 runs after 1, 3, 5 ... lines and sets v1, v2, v3 ... to 1, and line 2 takes the
  // address of (so marks) the next: after 2999993 lines line 1 has run 1499996 times.
  ASSERT_TRUE(tt.StepBack(7));
  EXPECT_EQ(tt.Run().Variable(1499996), (VariableState{VariableState::Bit, true, 0}));
  EXPECT_EQ(tt.Run().Variable(1499997), (VariableState{VariableState::Bit, false, 0}));
  EXPECT_EQ(tt.Run().Variable(1499998).kind, VariableState::Unassigned);
}

// Far variables (beyond the paged range) that a run sets once and then leaves: the snapshots
// share them, as they share pages, instead of each holding a copy.
TEST(TimeTravel, FarVariablesThatStayAreShared) {
  constexpr uint64_t kFar = 3000, kBase = uint64_t{1} << 40;
  std::string text;
  for (uint64_t i = 0; i < kFar; ++i)
    text += "LINE NUMBER " + testing::Numeral(i) + " CODE " + testing::Variable(kBase + 7 * i) +
            " EQUALS ONE GOTO " + testing::Numeral(i + 1) + "\n";
  text += "LINE NUMBER " + testing::Numeral(kFar) + " CODE VARIABLE ONE EQUALS VARIABLE ONE NAND ONE GOTO " +
          testing::Numeral(kFar) + "\n";
  memorySource in;
  memorySink out;
  TimeTravel tt(testing::MustParse(text), in, out, {size_t{256} << 20, 1024, 4096});
  for (int i = 0; i < 100; ++i) tt.Continue(20000);
  const TimeTravelFigures f = tt.Figures();
  ASSERT_GE(f.snapshots, 20u);
  // A copy in each would be at least 16 bytes a variable in each snapshot.
  EXPECT_LT(f.snapshotBytes, f.snapshots * kFar * 16 / 8) << f.snapshots << " snapshots";
  // And they are the run's own, back and forth.
  ASSERT_TRUE(tt.GoTo(1500));
  EXPECT_EQ(tt.Run().Variable(kBase + 7 * 1499), (VariableState{VariableState::Bit, true, 0}));
  EXPECT_EQ(tt.Run().Variable(kBase + 7 * 1500).kind, VariableState::Unassigned);
  ASSERT_TRUE(tt.GoTo(1999999));
  EXPECT_EQ(tt.Run().Variable(kBase + 7 * (kFar - 1)), (VariableState{VariableState::Bit, true, 0}));
  // The loop flips v1 (0 when first read) on each line after the first kFar.
  EXPECT_EQ(tt.Run().Variable(1), (VariableState{VariableState::Bit, (1999999 - kFar) % 2 == 1, 0}));
}

TEST(TimeTravel, GoingBackFromTheEndAndFailure) {
  struct endCase {
    const char* name;
    const char* program;
    std::vector<uint8_t> input;
  };
  const endCase cases[] = {
      {"normal end completes the byte once",
       "LINE NUMBER ZERO CODE PRINT ONE GOTO ONE\nLINE NUMBER ONE CODE PRINT ZERO\n",
       {}},
      {"a failed READ", "LINE NUMBER ZERO CODE READ GOTO ZERO\n", {0xA5}},
  };
  for (const endCase& c : cases) {
    const Program prog = testing::MustParse(c.program);
    const reference ref = forwardAlone(prog, c.input, 1000);
    memorySource in(c.input);
    memorySink out;
    TimeTravel tt(prog, in, out, kTight);
    EXPECT_TRUE(tt.Continue().Over()) << c.name;
    EXPECT_FALSE(tt.GoTo(ref.states.back().lines + 5)) << c.name << ": no such state";
    for (uint64_t back = 1; back <= ref.states.back().lines; ++back) {
      tt.GoTo(ref.states.back().lines);
      ASSERT_TRUE(tt.StepBack(back));
      EXPECT_EQ(lookAt(tt.Run()), ref.states[ref.states.back().lines - back]) << c.name;
      EXPECT_TRUE(tt.Continue().Over());
      EXPECT_EQ(lookAt(tt.Run()), ref.states.back()) << c.name;
    }
    EXPECT_EQ(out.written, ref.output) << c.name;
    EXPECT_FALSE(tt.GoTo(0) && tt.StepBack(1)) << c.name << ": nothing before the start";
  }
}

// v1 is assigned on lines 0 and 2, v2 on line 1; v3 is first read (and so marked) on line 3,
// then flipped on every pass of the loop of lines 4 and 5. Line 4 runs after 4, 6, 8 ... lines.
const char* const kWrites =
    "LINE NUMBER ZERO CODE VARIABLE ONE EQUALS ONE GOTO ONE\n"
    "LINE NUMBER ONE CODE VARIABLE ONE ZERO EQUALS ZERO GOTO ONE ZERO\n"
    "LINE NUMBER ONE ZERO CODE VARIABLE ONE EQUALS ZERO GOTO ONE ONE\n"
    "LINE NUMBER ONE ONE CODE THE JUMP REGISTER EQUALS VARIABLE ONE ONE GOTO ONE ZERO ZERO\n"
    "LINE NUMBER ONE ZERO ZERO CODE VARIABLE ONE ONE EQUALS VARIABLE ONE ONE NAND ONE GOTO ONE ZERO ONE\n"
    "LINE NUMBER ONE ZERO ONE CODE PRINT ONE GOTO ONE ZERO ZERO\n";

TEST(TimeTravel, LastWriteStopsBeforeTheLineThatWrote) {
  struct writeCase {
    uint64_t variable;
    uint64_t runFor;
    std::optional<uint64_t> line;  // the line that runs next afterwards
    uint64_t lines;                // lines executed then
  };
  const writeCase cases[] = {
      {1, 3, 2, 2},               // assigned on line 2 after line 0
      {1, 2, 0, 0},               // before line 2 ran, line 0 was the last
      {2, 10, 1, 1},              // assigned on line 1
      {3, 4, 3, 3},               // first marked by a read on line 3
      {3, 40, 4, 38},             // the loop's latest write
      {9, 40, std::nullopt, 40},  // never written: the run stays
  };
  for (const writeCase& c : cases) {
    memorySource in;
    memorySink out;
    TimeTravel tt(testing::MustParse(kWrites), in, out, kTight);
    tt.Continue(c.runFor);
    EXPECT_EQ(tt.LastWrite(c.variable), c.line) << "v" << c.variable << " after " << c.runFor;
    EXPECT_EQ(tt.Run().LinesExecuted(), c.lines) << "v" << c.variable << " after " << c.runFor;
    EXPECT_EQ(tt.Run().CurrentLine(), c.line ? c.line : std::optional<uint64_t>(4)) << "v" << c.variable;
  }
}

TEST(TimeTravel, ReverseContinueFindsBreakpointsAndWatches) {
  memorySource in;
  memorySink out;
  TimeTravel tt(testing::MustParse(kWrites), in, out, kTight);
  tt.Continue(30);
  tt.Run().SetBreakpoint(1);
  EXPECT_EQ(tt.ReverseContinue(), ReverseStop::Breakpoint);
  EXPECT_EQ(tt.Run().LinesExecuted(), 1u);
  EXPECT_EQ(tt.ReverseContinue(), ReverseStop::Start);
  EXPECT_EQ(tt.Run().LinesExecuted(), 0u);

  tt.Run().ClearBreakpoints();
  tt.GoTo(30);
  tt.Run().Watch(3);
  EXPECT_EQ(tt.ReverseContinue(), ReverseStop::Watch);
  EXPECT_EQ(tt.Run().LinesExecuted(), 28u);  // line 4 runs next and flips v3
  EXPECT_EQ(tt.Run().CurrentLine(), 4u);
  ASSERT_EQ(tt.ReverseWatchChanges().size(), 1u);
  EXPECT_EQ(tt.ReverseWatchChanges()[0].variable, 3u);
  // Forward again, the watch stops after that line.
  const StopReasons why = tt.Continue();
  EXPECT_TRUE(why.Has(StopReason::Watch));
  EXPECT_EQ(tt.Run().LinesExecuted(), 29u);

  // A breakpoint that the caller's test turns down is passed by.
  tt.Run().Unwatch(3);
  tt.Run().SetBreakpoint(5);
  EXPECT_EQ(tt.ReverseContinue([](const Execution& run) { return run.LinesExecuted() < 20; }),
            ReverseStop::Breakpoint);
  EXPECT_LT(tt.Run().LinesExecuted(), 20u);
  EXPECT_EQ(tt.Run().CurrentLine(), 5u);
}

// A debugger's breakpoints with ignore counts, which pass over the next `ignore` crossings
// met in either direction; one may stop only while the jump register holds 1.
struct ignoringBreakpoints final : ReverseCrossings {
  struct breakpoint {
    uint64_t line;
    bool whenJump;
    uint64_t ignore, hits;
    bool operator==(const breakpoint&) const = default;
  };
  std::vector<breakpoint> all;

  void Hits(const Execution& run, std::vector<size_t>& hit) override {
    for (size_t i = 0; i < all.size(); ++i)
      if (run.CurrentLine() == all[i].line && (!all[i].whenJump || run.Jump())) hit.push_back(i);
  }
  uint64_t StopsAt(size_t i, uint64_t passed, uint64_t crossings) const override {
    const uint64_t left = all[i].ignore > passed ? all[i].ignore - passed : 0;
    return left < crossings ? left + 1 : 0;
  }
  void Passed(size_t i, uint64_t crossings) override {
    all[i].hits += crossings;
    all[i].ignore -= std::min(all[i].ignore, crossings);
  }
};

// Reverse continues from a random place in random programs, with breakpoints that ignore some
// crossings and a watch, against the forward run's states taken one line at a time: going back
// from position x, the first earlier position where a watched variable changes with the next
// line, or where a breakpoint with nothing left to ignore stands, is the stop; every crossing
// met on the way counts.
TEST(TimeTravel, ReverseContinueCountsCrossingsAsTheForwardRunMeetsThem) {
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    const randomRun r(seed);
    const std::string& text = r.text;
    const Program& prog = r.prog;
    const reference& ref = r.ref;
    const uint64_t last = r.last;
    std::mt19937 rng(seed);
    auto pick = [&](uint64_t from, uint64_t to) {
      return std::uniform_int_distribution<uint64_t>(from, to)(rng);
    };

    std::vector<uint64_t> numbers;
    for (const auto& [n, l] : prog.Lines()) numbers.push_back(n);
    ignoringBreakpoints bps;
    const uint64_t breakpoints = pick(1, 3);
    for (uint64_t i = 0; i < breakpoints; ++i)
      bps.all.push_back({numbers[pick(0, numbers.size() - 1)], pick(0, 2) == 0, pick(0, 3), 0});
    const bool watching = pick(0, 1) == 1;
    const size_t watched = static_cast<size_t>(pick(0, 6));

    memorySource in(r.input);
    memorySink out;
    TimeTravel tt(prog, in, out, kTight);
    for (const auto& b : bps.all) tt.Run().SetBreakpoint(b.line);
    if (watching) tt.Run().Watch(kVariables[watched]);
    ASSERT_TRUE(tt.GoTo(last));
    ASSERT_TRUE(tt.GoTo(pick(0, last)));

    std::vector<ignoringBreakpoints::breakpoint> model = bps.all;
    for (int round = 0; round < 40; ++round) {
      const uint64_t from = tt.Run().LinesExecuted();
      // What the forward states say.
      std::optional<uint64_t> expected;
      bool byWatch = false;
      std::vector<size_t> stoppedBy;
      for (uint64_t x = from; x-- > 0 && !expected;) {
        const look& here = ref.states[x];
        byWatch = watching && here.variables[watched] != ref.states[x + 1].variables[watched];
        for (size_t i = 0; i < model.size(); ++i) {
          if (here.next != model[i].line || (model[i].whenJump && !here.jump)) continue;
          ++model[i].hits;
          if (model[i].ignore == 0) {
            stoppedBy.push_back(i);
          } else {
            --model[i].ignore;
          }
        }
        if (byWatch || !stoppedBy.empty()) expected = x;
      }
      const ReverseStop why = tt.ReverseContinue(bps);
      const std::string where = "seed " + std::to_string(seed) + ", round " + std::to_string(round) +
                                ", back from " + std::to_string(from) + "\n" + text;
      if (!expected) {
        ASSERT_EQ(why, ReverseStop::Start) << where;
        ASSERT_EQ(tt.Run().LinesExecuted(), 0u) << where;
        ASSERT_EQ(bps.all, model) << where;
        break;
      }
      ASSERT_EQ(why, byWatch ? ReverseStop::Watch : ReverseStop::Breakpoint) << where;
      ASSERT_EQ(tt.Run().LinesExecuted(), *expected) << where;
      ASSERT_EQ(lookAt(tt.Run()), ref.states[*expected]) << where;
      ASSERT_EQ(std::vector<size_t>(tt.ReverseBreakpoints().begin(), tt.ReverseBreakpoints().end()),
                stoppedBy)
          << where;
      ASSERT_EQ(bps.all, model) << where;
    }
  }
}

// A state changed by the caller (a debugger's set var) starts the history again: going back
// stops there, and the output the old history wrote beyond it is not held back.
TEST(TimeTravel, ChangedStartsTheHistoryAgain) {
  memorySource in;
  memorySink out;
  TimeTravel tt(printingLoop(), in, out, kTight);
  tt.Continue(240);  // 80 bits: 10 bytes
  ASSERT_EQ(out.written.size(), 10u);
  ASSERT_TRUE(tt.GoTo(120));
  tt.Changed();
  EXPECT_EQ(tt.HistoryStart(), 120u);
  EXPECT_FALSE(tt.StepBack(1));
  EXPECT_FALSE(tt.GoTo(119));
  EXPECT_EQ(tt.Run().LinesExecuted(), 120u);
  tt.Continue(120);
  EXPECT_EQ(out.written.size(), 15u) << "the 5 bytes after the change went out again";
  ASSERT_TRUE(tt.StepBack(60));
  EXPECT_EQ(tt.Run().LinesExecuted(), 180u);
  EXPECT_EQ(tt.ReverseContinue(), ReverseStop::Start);
  EXPECT_EQ(tt.Run().LinesExecuted(), 120u);
}

// A run that reads much keeps no more input than its budget: the oldest part of the history
// goes with the input before it, and what is left goes back and forth as before.
TEST(TimeTravel, InputStaysWithinItsBudget) {
  // Echoes its input bit by bit, until the READ at its end fails.
  const Program prog = testing::MustParse(
      "LINE NUMBER ZERO CODE READ GOTO ONE IF THE JUMP REGISTER IS ONE GOTO ONE ZERO IF THE JUMP REGISTER IS "
      "ZERO\n"
      "LINE NUMBER ONE CODE PRINT ONE GOTO ZERO\n"
      "LINE NUMBER ONE ZERO CODE PRINT ZERO GOTO ZERO\n");
  std::vector<uint8_t> input(1000);
  std::mt19937 rng(3);
  for (uint8_t& b : input) b = static_cast<uint8_t>(rng());
  const reference ref = forwardAlone(prog, input, 100000);
  const uint64_t last = ref.states.back().lines;
  TimeTravelLimits limits = kTight;
  limits.inputBudget = 64;
  memorySource in(input);
  memorySink out;
  TimeTravel tt(prog, in, out, limits);
  EXPECT_TRUE(tt.Continue().Over());
  EXPECT_EQ(out.written, ref.output);
  EXPECT_LE(tt.Figures().inputBytesKept, 64u + 8u);
  const uint64_t start = tt.HistoryStart();
  EXPECT_GT(start, 0u);
  EXPECT_GE(last - start, 300u) << "history left to go back in";
  EXPECT_FALSE(tt.GoTo(start - 1));
  for (uint64_t back : {1u, 7u, 100u, 300u}) {
    if (back > last - start) break;
    ASSERT_TRUE(tt.StepBack(back));
    EXPECT_EQ(lookAt(tt.Run()), ref.states[last - back]) << back;
    // The bytes kept for replaying are the input's own, however much of its front went.
    const uint64_t read = tt.Run().BytesRead();
    const size_t shown = static_cast<size_t>(std::min<uint64_t>(16, read));
    EXPECT_EQ(tt.InputTail(16), std::string(input.begin() + static_cast<std::ptrdiff_t>(read - shown),
                                            input.begin() + static_cast<std::ptrdiff_t>(read)))
        << back;
    EXPECT_TRUE(tt.Continue().Over());
    EXPECT_EQ(lookAt(tt.Run()), ref.states[last]);
  }
  EXPECT_EQ(out.written, ref.output) << "each byte once";
}

// Why the history starts where it does, for the tools' messages: the last change, until the
// input read past the budget moves the start again.
TEST(TimeTravel, SaysWhyTheHistoryStartsWhereItDoes) {
  const Program prog = testing::MustParse(
      "LINE NUMBER ZERO CODE READ GOTO ONE IF THE JUMP REGISTER IS ONE GOTO ONE ZERO IF THE JUMP REGISTER IS "
      "ZERO\n"
      "LINE NUMBER ONE CODE PRINT ONE GOTO ZERO\n"
      "LINE NUMBER ONE ZERO CODE PRINT ZERO GOTO ZERO\n");
  const std::vector<uint8_t> input(1000, 0x5a);
  TimeTravelLimits limits = kTight;
  limits.inputBudget = 64;
  memorySource in(input);
  memorySink out;
  TimeTravel tt(prog, in, out, limits);
  tt.Continue(100);
  EXPECT_EQ(tt.WhyTheHistoryStarts("the last change"), "");
  tt.Changed();
  EXPECT_EQ(tt.WhyTheHistoryStarts("the last change"), "the last change");
  EXPECT_EQ(tt.HistoryStart(), 100u);
  EXPECT_TRUE(tt.Continue().Over());
  EXPECT_GT(tt.HistoryStart(), 100u);
  EXPECT_EQ(tt.WhyTheHistoryStarts("the last change"), "the input kept is at most 64 bytes");
  EXPECT_FALSE(tt.HistoryFromTheStart());
}

// An interrupt stops a step back where it got to, and a search where it began.
TEST(TimeTravel, AnInterruptStopsGoingBack) {
  memorySource in;
  memorySink out;
  TimeTravel tt(printingLoop(), in, out, kTight);
  tt.Continue(100000);
  tt.Interrupt();
  EXPECT_FALSE(tt.StepBack(1));
  EXPECT_TRUE(tt.Interrupted());
  ASSERT_TRUE(tt.GoTo(100000));
  EXPECT_FALSE(tt.Interrupted());
  tt.Interrupt();
  EXPECT_EQ(tt.LastWrite(1), std::nullopt);
  EXPECT_TRUE(tt.Interrupted());
  EXPECT_EQ(tt.Run().LinesExecuted(), 100000u);
  ASSERT_TRUE(tt.StepBack(1));
  EXPECT_EQ(tt.Run().LinesExecuted(), 99999u);
  EXPECT_EQ(tt.LastWrite(1), 0u);
}

}  // namespace
}  // namespace zuv
