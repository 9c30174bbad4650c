// Going back in a run (timetravel.h): what running forward under it costs beside a plain
// controlled run, what its snapshots hold after a long run, and what a step back costs then.
// The counters: snapshots, their MiB now and at most, the lines between them, and the lines
// run again for one step back.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bitio/memory.h"
#include "control/execution.h"
#include "lex.h"
#include "tests/numerals.h"
#include "control/timetravel.h"

namespace zuv {
namespace {

Program parse(const std::string& text) {
  ParseResult r = ParseString(text);
  if (r.err) throw std::runtime_error(r.err->Error());
  return r.program;
}

// Few variables: a bit flips and is printed, for ever.
const char* const kFlipper =
    "LINE NUMBER ZERO CODE VARIABLE ONE EQUALS VARIABLE ONE NAND ONE GOTO ONE\n"
    "LINE NUMBER ONE CODE THE JUMP REGISTER EQUALS VARIABLE ONE GOTO ONE ZERO\n"
    "LINE NUMBER ONE ZERO CODE PRINT ONE GOTO ZERO\n";

// Many variables: a pointer walks on, setting each cell it passes.
const char* const kWalker =
    "LINE NUMBER ZERO CODE VARIABLE ZERO EQUALS THE ADDRESS OF VARIABLE ONE GOTO ONE\n"
    "LINE NUMBER ONE CODE THE VALUE AT VARIABLE ZERO EQUALS ONE GOTO ONE ZERO\n"
    "LINE NUMBER ONE ZERO CODE VARIABLE ZERO EQUALS THE ADDRESS OF THE VALUE BEYOND VARIABLE ZERO GOTO ONE\n";

// Far variables (2^40 and on, beyond the paged range) set once, 100,000 of them, and then a
// loop that flips a near one for ever: the far ones stay as they are between snapshots.
const std::string& farKept() {
  static const std::string text = [] {
    constexpr uint64_t kFar = 100'000, kBase = uint64_t{1} << 40;
    std::string t;
    for (uint64_t i = 0; i < kFar; ++i)
      t += "LINE NUMBER " + testing::Numeral(i) + " CODE " + testing::Variable(kBase + 3 * i) +
           " EQUALS ONE GOTO " + testing::Numeral(i + 1) + "\n";
    return t + "LINE NUMBER " + testing::Numeral(kFar) +
           " CODE VARIABLE ONE EQUALS VARIABLE ONE NAND ONE GOTO " + testing::Numeral(kFar) + "\n";
  }();
  return text;
}

// The walker beyond the paged range: a new far variable on every other line.
const std::string& farWalker() {
  static const std::string text = "LINE NUMBER ZERO CODE VARIABLE ZERO EQUALS THE ADDRESS OF " +
                                  testing::Variable(uint64_t{1} << 40) + " GOTO ONE\n" +
                                  std::string(kWalker).substr(std::string(kWalker).find('\n') + 1);
  return text;
}

constexpr uint64_t kSlice = uint64_t{1} << 20;

void report(benchmark::State& state, TimeTravel& tt) {
  const TimeTravelFigures f = tt.Figures();
  state.counters["snapshots"] = static_cast<double>(f.snapshots);
  state.counters["MiB"] = static_cast<double>(f.snapshotBytes) / (1 << 20);
  state.counters["peak_MiB"] = static_cast<double>(f.peakSnapshotBytes) / (1 << 20);
  state.counters["spacing"] = static_cast<double>(f.spacing);
  const auto start = std::chrono::steady_clock::now();
  tt.StepBack(1);
  const auto took = std::chrono::steady_clock::now() - start;
  state.counters["back_lines"] = static_cast<double>(tt.Figures().linesReplayed - f.linesReplayed);
  state.counters["back_ms"] = std::chrono::duration<double, std::milli>(took).count();
}

// A run of `lines` lines under time travel, in the slices a debugger's continue makes.
void BM_TimeTravelRun(benchmark::State& state, const std::string& program) {
  const Program prog = parse(program);
  const uint64_t lines = static_cast<uint64_t>(state.range(0));
  for (auto _ : state) {
    bitio::MemorySource in;
    bitio::CountingSink out;  // the output of a billion lines is not what is measured
    TimeTravel tt(prog, in, out);
    while (tt.Run().LinesExecuted() < lines) tt.Continue(std::min(kSlice, lines - tt.Run().LinesExecuted()));
    state.PauseTiming();
    report(state, tt);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(lines) * state.iterations());
}
BENCHMARK_CAPTURE(BM_TimeTravelRun, few_variables, kFlipper)
    ->Arg(1'000'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
// 15 million variables: the paged range, below the far ones.
BENCHMARK_CAPTURE(BM_TimeTravelRun, many_variables, kWalker)
    ->Arg(30'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
// 15 million far variables, each new.
BENCHMARK_CAPTURE(BM_TimeTravelRun, far_variables, farWalker())
    ->Arg(30'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_TimeTravelRun, far_variables_kept, farKept())
    ->Arg(300'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The same run under plain run control, for the cost of the snapshots.
void BM_PlainRun(benchmark::State& state, const std::string& program) {
  const Program prog = parse(program);
  const uint64_t lines = static_cast<uint64_t>(state.range(0));
  for (auto _ : state) {
    bitio::MemorySource in;
    bitio::CountingSink out;  // the output of a billion lines is not what is measured
    Execution run(prog, in, out);
    while (run.LinesExecuted() < lines) run.Continue(std::min(kSlice, lines - run.LinesExecuted()));
  }
  state.SetItemsProcessed(static_cast<int64_t>(lines) * state.iterations());
}
BENCHMARK_CAPTURE(BM_PlainRun, few_variables, kFlipper)
    ->Arg(1'000'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_PlainRun, many_variables, kWalker)
    ->Arg(30'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace zuv
