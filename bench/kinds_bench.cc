// The kinds of long-running program (kinds.h): the four that the run loop is tuned for (gate
// arithmetic counting, a 32x32 multiplier made of NAND gates, pointers walking rings of cells, a
// sieve over cells reached by pointers) and those where a fast path would end (variables far
// out, pointers reaching far, long chains, late kinds, long straight runs, programs past the
// native code's size, input and output). Each benchmark checks the program's output against the
// same computation done in C++, and reports the time per executed line (time/line), with the
// executed lines counted once by walking the tree; each runs in one go, under run control, and
// translated to C (translate_c.h), the yardstick of the engines' speed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bitio/memory.h"
#include "bitio/reader.h"
#include "bitio/writer.h"
#include "control/execution.h"
#include "engine/context.h"
#include "engine/tree_walker.h"
#include "kinds.h"
#include "lex.h"
#include "text/charsource.h"
#include "translate_c.h"
#if ZUV_NATIVE
#include "tiers/native/tier.h"
#endif

namespace {

using namespace zuv;
using bench::generated;

using recorder = bitio::MemorySink;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "kinds_bench: %s\n", what.c_str());
  std::abort();
}

// Walks the tree of a program that ends normally, counting the lines it executes.
int64_t countLines(const Program& p, const std::vector<uint8_t>& input) {
  bitio::MemorySource bytes{std::span<const uint8_t>(input)};
  recorder sink;
  bitio::reader in(bytes);
  bitio::writer out(sink);
  context ctx;
  int64_t lines = 0;
  for (uint64_t pc = p.Start();; ++lines) {
    const line* l = p.Find(pc);
    if (error err = runStatement(*l->stmt, in, out, ctx)) fail(err->Error());
    const auto& target = ctx.jump ? l->goto1 : l->goto0;
    if (!target) return lines + 1;
    pc = *target;
  }
}

enum class how {
  plain,       // in one go (RunByte)
  controlled,  // under run control in slices of 2^20 lines, as a debugger would run it
  watched,     // the same with a watch on a variable that never changes
  counted,     // the same with a LineCounter observing every line
  translated,  // translated to C
};

// Runs g's translation to C over and over.
void runTranslated(benchmark::State& state, const Program& prog, const generated& g) {
  // Google Benchmark calls a benchmark several times; the C compiler runs once per program.
  static std::map<std::string, bench::translatedRun> compiled;
  bench::translatedRun& run = compiled[g.text];
  if (!run) {
    std::string why;
    run = bench::CompileTranslation(bench::TranslateToC(prog), why);
    if (!run) fail(why);
  }
  std::vector<uint8_t> out(g.wantOut.size() + 1);
  for (auto _ : state) {
    size_t written = 0;
    uint64_t line = 0;
    if (int code = run(g.input.data(), g.input.size(), out.data(), out.size(), &written, &line))
      fail("the translation failed with code " + std::to_string(code) + " on line " + std::to_string(line));
    if (std::vector<uint8_t>(out.begin(), out.begin() + static_cast<ptrdiff_t>(written)) != g.wantOut)
      fail("wrong output from the translation");
  }
}

// A kind's program, parsed, with the lines a run executes; made once for all its benchmarks.
struct prepared {
  generated g;
  Program prog;
  int64_t lines = 0;
};
const prepared& prepare(const std::string& name, generated (*program)()) {
  static std::map<std::string, prepared> made;
  auto [it, added] = made.try_emplace(name);
  if (added) {
    it->second.g = program();
    auto [prog, err] = ParseString(it->second.g.text);
    if (err) fail(err->Error());
    it->second.prog = prog;
    it->second.lines = countLines(prog, it->second.g.input);
  }
  return it->second;
}

// Runs a kind's program over and over in the given way.
void runKind(benchmark::State& state, const prepared& p, how mode) {
  const generated& g = p.g;
  const Program& prog = p.prog;
  const int64_t lines = p.lines;
  if (mode == how::translated) {
    runTranslated(state, prog, g);
  } else {
    for (auto _ : state) {
      bitio::MemorySource in{std::span<const uint8_t>(g.input)};
      recorder out;
      if (mode != how::plain) {
        Execution run(prog, in, out);
        // A variable that none of the programs uses: the cost of a watch that never fires.
        if (mode == how::watched) run.Watch((uint64_t{1} << 40) + 1);
        std::optional<LineCounter> counter;
        if (mode == how::counted) run.SetObserver(&counter.emplace(prog));
        while (!run.Continue(uint64_t{1} << 20).Over()) {
        }
        if (error e = run.Err()) fail(e->Error());
        if (counter && counter->Total() != static_cast<uint64_t>(lines)) fail("wrong count");
      } else if (error e = prog.RunByte(in, out)) {
        fail(e->Error());
      }
      if (out.Bytes() != g.wantOut) fail("wrong output");
    }
  }
  state.counters["lines"] = static_cast<double>(lines);
#if ZUV_NATIVE
  if (mode == how::plain) {
    if (auto code = native::code::Compile(prog))
      state.counters["code/line"] = static_cast<double>(code->Bytes()) / static_cast<double>(prog.Size());
  }
#endif
  state.counters["time/line"] =
      benchmark::Counter(static_cast<double>(lines),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Each kind benchmarked in one go, under run control (alone, with a watch, with a line
// counter), and translated to C.
const int kRegistered = [] {
  const struct {
    const char* suffix;
    how mode;
  } modes[] = {{"", how::plain},
               {"Controlled", how::controlled},
               {"Watched", how::watched},
               {"Counted", how::counted},
               {"Translated", how::translated}};
  for (const auto& m : modes) {
    for (const bench::namedKind& k : bench::Kinds()) {
      const how mode = m.mode;
      const bench::namedKind* of = &k;
      benchmark::RegisterBenchmark(
          (std::string("BM_") + k.name + m.suffix).c_str(),
          [=](benchmark::State& state) { runKind(state, prepare(of->name, of->make), mode); })
          ->Unit(benchmark::kMillisecond);
    }
  }
  return 0;
}();

}  // namespace
