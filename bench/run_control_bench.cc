// Run control against a plain run, on the kinds of program of kinds.h: what a debugger's
// ways of running cost beside `zuv` itself (Program::RunByte, which the native tier runs). Each
// benchmark reports the time per line run (time/line); bench/run_control.sh prints each way
// as a share of the plain run's speed.
//   Plain          Program::RunByte, as zuv runs a program
//   Continue       Execution::Continue() to the end (a debugger's continue with nothing set)
//   FarBreakpoint  the same with a breakpoint on a line the run never reaches, so that every
//                  line is tested for one and the run still goes to its end
//   Counted        with a LineCounter (zuvdb --count, the playground's heat map)
//   TimeTravel     TimeTravel::Continue() to the end, snapshots taken on the way (zuvdb run,
//                  the debug adapter's continue)
//   Replay         after such a run, going back to 64 moments spread over it (GoTo), which
//                  runs forward again from a snapshot each time: the time per line run again
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bitio/memory.h"
#include "control/execution.h"
#include "control/timetravel.h"
#include "kinds.h"
#include "lex.h"

namespace {

using namespace zuv;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "run_control_bench: %s\n", what.c_str());
  std::abort();
}

// The line that the far breakpoint stands on: one past every line of the kinds, and never
// reached.
constexpr uint64_t kNeverReached = uint64_t{1} << 62;

enum class way { plain, continued, farBreakpoint, counted, timeTravel, replay };

struct prepared {
  Program prog;
  bench::generated g;
  uint64_t lines = 0;
};

// The kind's program with a line that nothing goes to, and the lines a run of it executes.
prepared prepare(const bench::namedKind& k) {
  prepared p;
  p.g = k.make();
  std::string text = p.g.text + "LINE NUMBER ONE";
  for (int i = 0; i < 62; ++i) text += " ZERO";
  text += " CODE PRINT ONE\n";
  auto [prog, err] = ParseString(text);
  if (err) fail(err->Error());
  p.prog = prog;
  bitio::MemorySource in(p.g.input);
  bitio::MemorySink out;
  Execution run(p.prog, in, out);
  if (run.Continue().Has(StopReason::Failed)) fail(run.Err()->Error());
  p.lines = run.LinesExecuted();
  return p;
}

// Each kind made once, whatever the ways that run it.
const prepared& preparedOf(const bench::namedKind& k) {
  static std::map<std::string, prepared> made;
  auto it = made.find(k.name);
  if (it == made.end()) it = made.emplace(k.name, prepare(k)).first;
  return it->second;
}

void runWay(benchmark::State& state, const prepared& p, way w) {
  uint64_t measured = 0;  // lines run in the timed part
  for (auto _ : state) {
    bitio::MemorySource in(p.g.input);
    bitio::MemorySink out;
    switch (w) {
      case way::plain:
        if (error e = p.prog.RunByte(in, out)) fail(e->Error());
        measured += p.lines;
        break;
      case way::continued:
      case way::farBreakpoint:
      case way::counted: {
        Execution run(p.prog, in, out);
        std::optional<LineCounter> counter;  // made only where it counts: it walks every line
        if (w == way::farBreakpoint) run.SetBreakpoint(kNeverReached);
        if (w == way::counted && run.SetObserver(&counter.emplace(p.prog))) fail("the counter was refused");
        if (!run.Continue().Has(StopReason::Ended)) fail("the run did not end");
        if (w == way::counted && counter->Total() != p.lines) fail("wrong count");
        measured += p.lines;
        break;
      }
      case way::timeTravel:
      case way::replay: {
        if (w == way::replay) state.PauseTiming();
        TimeTravel tt(p.prog, in, out);
        if (!tt.Continue().Has(StopReason::Ended)) fail("the run did not end");
        if (w == way::timeTravel) {
          measured += p.lines;
          break;
        }
        const uint64_t before = tt.Figures().linesReplayed;
        state.ResumeTiming();
        for (uint64_t k = 1; k <= 64; ++k) tt.GoTo(p.lines * (65 - k) / 65);
        state.PauseTiming();
        measured += tt.Figures().linesReplayed - before;
        state.ResumeTiming();
        break;
      }
    }
    if (w != way::replay && out.Bytes() != p.g.wantOut) fail("wrong output");
  }
  state.counters["lines"] = static_cast<double>(p.lines);
  state.counters["time/line"] = benchmark::Counter(static_cast<double>(measured),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const int kRegistered = [] {
  const struct {
    const char* suffix;
    way w;
  } ways[] = {
      {"Plain", way::plain},     {"Continue", way::continued},    {"FarBreakpoint", way::farBreakpoint},
      {"Counted", way::counted}, {"TimeTravel", way::timeTravel}, {"Replay", way::replay}};
  for (const bench::namedKind& k : bench::Kinds()) {
    for (const auto& m : ways) {
      const bench::namedKind* of = &k;
      const way w = m.w;
      benchmark::RegisterBenchmark((std::string("BM_RunControl_") + k.name + "_" + m.suffix).c_str(),
                                   [=](benchmark::State& state) { runWay(state, preparedOf(*of), w); })
          ->Unit(benchmark::kMillisecond);
    }
  }
  return 0;
}();

}  // namespace
