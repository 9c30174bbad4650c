// Compute-bound zuv programs run from memory; reports zuv lines executed per second.
#include <benchmark/benchmark.h>

#include <string>

#include "bitio/memory.h"
#include "kinds.h"
#include "lex.h"
#include "tests/numerals.h"

namespace {

using namespace zuv;

std::string var(uint64_t n) { return testing::Variable(n); }

Program parse(const std::string& text) {
  auto [prog, err] = ParseString(text);
  if (err) abort();
  return prog;
}

void runLines(benchmark::State& state, const Program& p, int64_t linesPerRun) {
  bitio::MemorySource in;  // of no bytes
  bitio::MemorySink out;
  for (auto _ : state) {
    out.Clear();
    if (error err = p.RunByte(in, out)) state.SkipWithError(err->Error().c_str());
  }
  state.SetItemsProcessed(state.iterations() * linesPerRun);
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * linesPerRun), benchmark::Counter::kIsRate);
}

// A binary counter of n bit variables, incremented with a ripple carry built from NAND until it
// overflows (kinds.h): 2^n increments of 3n + 2 lines each.
void BM_NandCounter(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  runLines(state, parse(bench::RippleCounter(n)), (int64_t{1} << n) * (3 * n + 2));
}
BENCHMARK(BM_NandCounter)->Arg(12)->Unit(benchmark::kMillisecond);

// Walks a pointer along n bit variables until it finds the one set to 1 at the end: two lines
// per step, each following an address variable.
void BM_PointerWalk(benchmark::State& state) {
  const uint64_t n = static_cast<uint64_t>(state.range(0));
  const uint64_t p = 1, base = 1000;
  std::string s;
  s += "LINE NUMBER ONE CODE " + var(p) + " EQUALS THE ADDRESS OF " + var(base) + " GOTO ONE ZERO\n";
  s += "LINE NUMBER ONE ZERO CODE " + var(base + n) + " EQUALS ONE GOTO ONE ONE\n";
  s += "LINE NUMBER ONE ONE CODE THE JUMP REGISTER EQUALS THE VALUE AT " + var(p) +
       " GOTO ONE ZERO ZERO IF THE JUMP REGISTER IS ZERO\n";
  s += "LINE NUMBER ONE ZERO ZERO CODE " + var(p) + " EQUALS THE ADDRESS OF THE VALUE BEYOND " + var(p) +
       " GOTO ONE ONE\n";
  runLines(state, parse(s), 2 + 2 * static_cast<int64_t>(n) + 1);
}
BENCHMARK(BM_PointerWalk)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
