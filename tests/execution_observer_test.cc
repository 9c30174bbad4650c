// Run control line by line: an observer sees every line as the tree walker runs it, and can
// stop the run; a line counter and a snapshot belong to their program; watches stop after the
// line that changes a watched variable.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bitio/reader.h"
#include "bitio/writer.h"
#include "control/execution.h"
#include "engine/context.h"
#include "engine/semantics.h"
#include "engine/tree_walker.h"
#include "numerals.h"
#include "parsing.h"
#include "program_maker.h"
#include "run_fixtures.h"
#include "streams.h"

namespace zuv {
namespace {

using testing::kPrintLoop;
using testing::memorySink;
using testing::memorySource;
using testing::Numeral;
using testing::Variable;

Program parse(std::string_view text) { return testing::MustParse(text); }

std::string message(const error& err) { return testing::Message(err); }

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
