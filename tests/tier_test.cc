// Every engine of a controlled run held to the tree walker: random programs with loops, run in
// slices of every size with breakpoints, interrupts, line counts and watches, through the loop
// and through the tier (where the build has one and it serves the slice), with the whole state
// compared at every stop and every stop checked to come exactly where the first reason for it
// holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bitio/reader.h"
#include "bitio/writer.h"
#include "control/execution.h"
#include "control/execution_state.h"
#include "control/timetravel.h"
#include "engine/context.h"
#include "engine/runerrors.h"
#include "engine/tree_walker.h"
#include "numerals.h"
#include "parsing.h"
#include "program_maker.h"
#include "streams.h"

namespace zuv {
namespace {

using testing::memorySink;
using testing::memorySource;

// The variables that the random programs name, and those that their pointers reach a few
// steps beyond.
std::vector<uint64_t> variablesToCompare() {
  std::vector<uint64_t> vs;
  for (uint64_t v = 0; v <= 9; ++v) vs.push_back(v);
  for (uint64_t base : {uint64_t{1} << 40, (uint64_t{1} << 63) - 1})
    for (uint64_t k = 0; k <= 4; ++k) vs.push_back(base + k);
  return vs;
}

std::string message(const error& err) { return err ? err->Error() : ""; }

// The tree walker, one line at a time, with what a stop is compared against.
class referenceRun {
 public:
  referenceRun(const Program& p, const std::vector<uint8_t>& input, testing::refusal refuses)
      : p_(p), source_(input), sink_(std::move(refuses)), in_(source_), out_(sink_) {
    for (const auto& [number, l] : p.Lines()) numbers_.push_back(number);
    counts_.assign(numbers_.size(), 0);
    pc_ = p.Start();
    over_ = p.Empty();
    if (over_) end();
  }

  // Runs the next line; false once the run is over.
  bool step() {
    if (over_) return false;
    const line& l = *p_.Find(pc_);
    ++counts_[indexOf(pc_)];
    ++executed_;
    if (error e = runStatement(*l.stmt, in_, out_, ctx_)) {
      err_ = std::make_shared<const ProgramError>(e, pc_);
      failed_ = pc_;
      over_ = true;
      return false;
    }
    const auto& target = ctx_.jump ? l.goto1 : l.goto0;
    if (!target) {
      over_ = true;
      end();
      return false;
    }
    if (!p_.Find(*target)) {
      err_ = std::make_shared<const ProgramError>(NewMissingTargetError(*target), pc_);
      failed_ = pc_;
      over_ = true;
      return false;
    }
    pc_ = *target;
    return true;
  }

  bool over() const { return over_; }
  uint64_t executed() const { return executed_; }
  uint64_t pc() const { return pc_; }
  const context& ctx() const { return ctx_; }
  const std::string err() const { return message(err_); }
  std::optional<uint64_t> failed() const { return failed_; }
  const std::vector<uint8_t>& output() const { return sink_.written; }
  int reads() const { return source_.calls; }
  std::vector<std::pair<uint64_t, uint64_t>> counts() const {
    std::vector<std::pair<uint64_t, uint64_t>> c;
    for (size_t i = 0; i < numbers_.size(); ++i) c.emplace_back(numbers_[i], counts_[i]);
    return c;
  }

 private:
  size_t indexOf(uint64_t n) const {
    return static_cast<size_t>(std::lower_bound(numbers_.begin(), numbers_.end(), n) - numbers_.begin());
  }
  void end() {
    for (int i = 0; i < 7; ++i)
      if (error e = out_.WriteBit(false)) {
        err_ = e;
        return;
      }
  }

  const Program& p_;
  memorySource source_;
  memorySink sink_;
  bitio::reader in_;
  bitio::writer out_;
  context ctx_;
  uint64_t pc_ = 0, executed_ = 0;
  bool over_ = false;
  error err_;
  std::optional<uint64_t> failed_;
  std::vector<uint64_t> numbers_;
  std::vector<uint64_t> counts_;
};

enum class engineKind { loop, tier };
const char* name(engineKind e) { return e == engineKind::loop ? "the loop" : "the tier"; }

// What one random scenario does besides running slices.
struct scenario {
  bool breakpoints, interrupts, counts, watches, refusing;
  bool travel;  // under time travel, going back now and then (no counts then)
};

// While it lives, every slice that a tier serves goes through it.
class everySliceInTier {
 public:
  everySliceInTier() { SetTierSliceForTesting(1); }
  ~everySliceInTier() { SetTierSliceForTesting(0); }
  everySliceInTier(const everySliceInTier&) = delete;
  everySliceInTier& operator=(const everySliceInTier&) = delete;
};

// Runs the program of `seed` through engine e as the scenario says, at most maxLines lines,
// checking every stop against the tree walker. Adds the lines the tier ran to tierLines.
void runScenario(uint32_t seed, engineKind e, const scenario& sc, uint64_t maxLines, uint64_t& tierLines) {
  testing::programMaker maker(seed, /*loops=*/seed % 4 != 0);
  const std::string source = maker.program();
  SCOPED_TRACE(source);
  SCOPED_TRACE(name(e));
  const Program p = testing::MustParse(source);
  std::mt19937 rng(seed * 7919);
  auto pick = [&](uint64_t lo, uint64_t hi) { return std::uniform_int_distribution<uint64_t>(lo, hi)(rng); };
  const std::vector<uint8_t> input = {static_cast<uint8_t>(seed * 37), static_cast<uint8_t>(seed >> 3),
                                      static_cast<uint8_t>(seed * 101)};
  const int refuse = sc.refusing ? static_cast<int>(seed % 3) : -1;
  auto refusal = [refuse] { return refuse < 0 ? testing::refuseNone() : testing::refuseCalls({refuse}); };

  std::optional<referenceRun> ref;
  ref.emplace(p, input, refusal());
  referenceRun frontier(p, input, refusal());  // as far as the run has ever gone
  memorySource in(input);
  memorySink out(refusal());
  // Snapshots close together, so that going back restores one and runs on from it.
  std::optional<TimeTravel> tt;
  std::optional<Execution> alone;
  if (sc.travel) tt.emplace(p, in, out, TimeTravelLimits{size_t{1} << 20, 16, 50});
  Execution& run = sc.travel ? tt->Run() : alone.emplace(p, in, out);
  run.AllowTier(e == engineKind::tier);
  std::optional<LineCounter> counter;
  if (sc.counts) run.SetObserver(&counter.emplace(p));

  std::vector<uint64_t> lines;
  for (const auto& [number, l] : p.Lines()) lines.push_back(number);
  const std::vector<uint64_t> compared = variablesToCompare();
  std::vector<uint64_t> watched;
  std::vector<VariableState> watchedLast;
  auto stateOfRef = [&](uint64_t v) { return stateOf(ref->ctx(), v); };
  auto hasBreakpoint = [&](uint64_t line) {
    const std::vector<uint64_t> b = run.Breakpoints();
    return std::binary_search(b.begin(), b.end(), line);
  };

  int backs = 0;  // times gone back, from the end of the run too
  while (!ref->over() || !run.Done() || (sc.travel && backs < 6)) {
    // Between slices: change the breakpoints, the watches, ask for an interrupt.
    if (sc.breakpoints && !lines.empty() && pick(0, 2) == 0) {
      const uint64_t line = lines[pick(0, lines.size() - 1)];
      if (hasBreakpoint(line))
        run.ClearBreakpoint(line);
      else
        run.SetBreakpoint(line);
      if (pick(0, 9) == 0) run.ClearBreakpoints();
    }
    if (sc.watches && pick(0, 3) == 0) {
      const uint64_t v = compared[pick(0, compared.size() - 1)];
      if (std::find(watched.begin(), watched.end(), v) == watched.end()) {
        run.Watch(v);
        watched.push_back(v);
        watchedLast.push_back(stateOfRef(v));
      }
    }
    const bool interrupted = sc.interrupts && pick(0, 4) == 0;
    if (interrupted) run.Interrupt();

    const uint64_t before = run.LinesExecuted();
    // Slices of every size: single lines, a few, many, and no limit for programs that end.
    uint64_t slice;
    switch (pick(0, 4)) {
      case 0: slice = 1; break;
      case 1: slice = pick(2, 7); break;
      case 2: slice = pick(8, 200); break;
      case 3: slice = pick(64, 5000); break;
      default: slice = seed % 4 == 0 ? 0 : 1000; break;
    }
    const StopReasons why = sc.travel ? tt->Continue(slice) : run.Continue(slice);
    const uint64_t now = run.LinesExecuted();
    ASSERT_GE(now, before);

    // The tree walker goes as far, and no stop was passed on the way.
    std::vector<WatchChange> changes;
    while (ref->executed() < now) {
      ASSERT_FALSE(ref->over()) << "the run went on past the end";
      ref->step();
      changes.clear();
      for (size_t i = 0; i < watched.size(); ++i) {
        const VariableState s = stateOfRef(watched[i]);
        if (s != watchedLast[i]) {
          changes.push_back({watched[i], watchedLast[i], s, 0});
          watchedLast[i] = s;
        }
      }
      if (ref->executed() < now) {
        ASSERT_TRUE(changes.empty()) << "a watch passed at " << ref->executed();
        ASSERT_FALSE(!ref->over() && hasBreakpoint(ref->pc()))
            << "a breakpoint passed at " << ref->executed();
      }
    }
    ASSERT_EQ(run.Done(), ref->over()) << "at " << now;

    // The reasons, each where it holds.
    if (run.Done()) {
      ASSERT_EQ(message(run.Err()), ref->err());
      ASSERT_EQ(run.FailedLine(), ref->failed());
      ASSERT_EQ(why.Has(StopReason::Failed), !ref->err().empty());
    } else {
      ASSERT_GT(now, before) << "a slice runs its first line";
      ASSERT_EQ(run.CurrentLine(), ref->pc());
      ASSERT_EQ(why.Has(StopReason::Budget), slice != 0 && now - before == slice) << now;
      ASSERT_EQ(why.Has(StopReason::Breakpoint), hasBreakpoint(ref->pc())) << now;
      if (interrupted) {
        ASSERT_EQ(now - before, 1u) << "a waiting interrupt stops after the first line";
      }
      ASSERT_EQ(why.Has(StopReason::Interrupt), interrupted) << now;
    }
    ASSERT_EQ(why.Has(StopReason::Watch), !changes.empty()) << now;
    if (!changes.empty()) {
      const auto got = run.WatchChanges();
      ASSERT_EQ(got.size(), changes.size());
      std::sort(changes.begin(), changes.end(), [](auto& a, auto& b) { return a.variable < b.variable; });
      for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].variable, changes[i].variable);
        ASSERT_EQ(got[i].before, changes[i].before);
        ASSERT_EQ(got[i].after, changes[i].after);
      }
    }
    // The state, exact.
    ASSERT_EQ(run.Jump(), ref->ctx().jump);
    for (uint64_t v : compared)
      ASSERT_EQ(run.Variable(v), stateOfRef(v)) << "variable " << v << " at " << now;
    while (frontier.executed() < now && frontier.step()) {
    }
    // Under time travel the streams see each byte once, however often the run passes it.
    ASSERT_EQ(out.written, frontier.output()) << now;
    if (!sc.travel) {
      ASSERT_EQ(in.calls, ref->reads()) << now;
    }
    if (counter) {
      ASSERT_EQ(counter->Counts(), ref->counts()) << now;
    }
    if (now >= maxLines && !run.Done()) break;
    // Back to a moment of the run, restored from a snapshot and run on from there.
    if (sc.travel && (run.Done() || pick(0, 2) == 0)) {
      ++backs;
      const uint64_t back = pick(0, now);
      ASSERT_TRUE(tt->GoTo(back));
      ref.emplace(p, input, refusal());
      while (ref->executed() < back) ref->step();
      for (size_t i = 0; i < watched.size(); ++i) watchedLast[i] = stateOfRef(watched[i]);
      ASSERT_EQ(run.LinesExecuted(), back);
      ASSERT_EQ(run.Done(), ref->over());
      if (!run.Done()) {
        ASSERT_EQ(run.CurrentLine(), ref->pc());
      }
      ASSERT_EQ(run.Jump(), ref->ctx().jump);
      for (uint64_t v : compared)
        ASSERT_EQ(run.Variable(v), stateOfRef(v)) << "variable " << v << " back at " << back;
    }
  }
  tierLines += run.LinesInTier();
}

const scenario kScenarios[] = {
    {false, false, false, false, false, false},  // slices alone
    {true, false, false, false, false, false},   // breakpoints
    {false, true, false, false, false, false},   // interrupts between slices
    {false, false, true, false, true, false},    // counts, with a sink that refuses a write
    {false, false, false, true, false, false},   // watches
    {true, true, true, true, false, false},      // all at once
    {true, false, false, true, false, true},     // going back, with breakpoints and watches
};

TEST(Engines, EverySliceIsTheTreeWalkersRun) {
  everySliceInTier tiered;
  uint64_t tierLines = 0;
  for (engineKind e : {engineKind::loop, engineKind::tier}) {
    for (size_t k = 0; k < std::size(kScenarios); ++k) {
      SCOPED_TRACE("scenario " + std::to_string(k));
      for (uint32_t seed = 1; seed <= 150; ++seed) {
        runScenario(seed, e, kScenarios[k], 4000, tierLines);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
  std::printf("lines run in the tier: %llu\n", static_cast<unsigned long long>(tierLines));
}

// An interrupt from another thread stops a run that never ends, between two lines and with the
// state exact; the run goes on from there as if it had not stopped.
TEST(Engines, AnInterruptFromAnotherThreadLeavesAnExactState) {
  everySliceInTier tiered;
  const Program p =
      testing::MustParse("LINE NUMBER ZERO CODE " + testing::Variable(1) + " EQUALS " + testing::Variable(1) +
                         " NAND ONE GOTO ONE\n" + "LINE NUMBER ONE CODE THE JUMP REGISTER EQUALS " +
                         testing::Variable(1) + " GOTO ZERO\n");
  for (engineKind e : {engineKind::loop, engineKind::tier}) {
    SCOPED_TRACE(name(e));
    memorySource in;
    memorySink out;
    Execution run(p, in, out);
    run.AllowTier(e == engineKind::tier);
    std::thread stopper([&run] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      run.Interrupt();
    });
    const StopReasons why = run.Continue();
    stopper.join();
    ASSERT_EQ(why, StopReason::Interrupt);
    // Variable 1 flips on line 0, so the lines run tell what it holds and where the run stands.
    const uint64_t n = run.LinesExecuted();
    ASSERT_GT(n, 0u);
    EXPECT_EQ(run.CurrentLine(), n % 2);
    EXPECT_EQ(run.Variable(1), (VariableState{VariableState::Bit, ((n + 1) / 2) % 2 == 1, 0}));
    EXPECT_EQ(run.Continue(3), StopReason::Budget);
    EXPECT_EQ(run.LinesExecuted(), n + 3);
  }
}

}  // namespace
}  // namespace zuv
