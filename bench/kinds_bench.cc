// The four kinds of long-running program that the run loop is tuned for (kinds.h): gate
// arithmetic counting, a 32x32 multiplier made of NAND gates, pointers walking rings of cells,
// and a sieve over cells reached by pointers. Each benchmark checks the program's output
// against the same computation done in C++, and reports the time per executed line (time/line),
// with the executed lines counted once by walking the tree; each runs in one go, under run
// control, and translated to C (translate_c.h), the yardstick of the run loop's speed.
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
#include "text/charsource.h"
#include "engine/context.h"
#include "control/execution.h"
#include "kinds.h"
#include "lex.h"
#include "translate_c.h"
#include "engine/tree_walker.h"
#if ZUV_NATIVE
#include "tiers/native/tier.h"
#endif

namespace {

using namespace zuv;
using bench::generated;

using noInput = bitio::MemorySource;  // of no bytes
using recorder = bitio::MemorySink;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "kinds_bench: %s\n", what.c_str());
  std::abort();
}

// Walks the tree of a program that ends normally, counting the lines it executes.
int64_t countLines(const Program& p) {
  noInput none;
  recorder sink;
  bitio::reader in(none);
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
    if (int code = run(nullptr, 0, out.data(), out.size(), &written, &line))
      fail("the translation failed with code " + std::to_string(code) + " on line " + std::to_string(line));
    if (std::vector<uint8_t>(out.begin(), out.begin() + static_cast<ptrdiff_t>(written)) != g.wantOut)
      fail("wrong output from the translation");
  }
}

// Runs g's program over and over in the given way.
void runKind(benchmark::State& state, const generated& g, how mode = how::plain) {
  auto [prog, err] = ParseString(g.text);
  if (err) fail(err->Error());
  const int64_t lines = countLines(prog);
  noInput in;
  if (mode == how::translated) {
    runTranslated(state, prog, g);
  } else {
    for (auto _ : state) {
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
      if (out.bytes() != g.wantOut) fail("wrong output");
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

generated GateCounterProgram() { return bench::GateCounter(16); }
generated MultiplierProgram() { return bench::Multiplier(64, 0x9E3779B9u, 0x7F4A7C15u); }
generated PointerRingProgram() { return bench::PointerRing(1024, 6, 7); }
generated PointerSieveProgram() { return bench::PointerSieve(1024); }

// The four kinds, each benchmarked in one go, under run control (alone, with a watch, with a
// line counter), and translated to C.
#define ZUV_KIND_MODES(X) \
  X(GateCounter)          \
  X(Multiplier)           \
  X(PointerRing)          \
  X(PointerSieve)
#define ZUV_PLAIN(kind)                                                        \
  void BM_##kind(benchmark::State& state) { runKind(state, kind##Program()); } \
  BENCHMARK(BM_##kind)->Unit(benchmark::kMillisecond);
ZUV_KIND_MODES(ZUV_PLAIN)

#define ZUV_KIND_MODE(kind, suffix, mode)                                                    \
  void BM_##kind##suffix(benchmark::State& state) { runKind(state, kind##Program(), mode); } \
  BENCHMARK(BM_##kind##suffix)->Unit(benchmark::kMillisecond);
#define ZUV_CONTROLLED(kind) ZUV_KIND_MODE(kind, Controlled, how::controlled)
#define ZUV_TRANSLATED(kind) ZUV_KIND_MODE(kind, Translated, how::translated)
#define ZUV_WATCHED(kind) ZUV_KIND_MODE(kind, Watched, how::watched)
#define ZUV_COUNTED(kind) ZUV_KIND_MODE(kind, Counted, how::counted)
ZUV_KIND_MODES(ZUV_CONTROLLED)
ZUV_KIND_MODES(ZUV_WATCHED)
ZUV_KIND_MODES(ZUV_COUNTED)
ZUV_KIND_MODES(ZUV_TRANSLATED)

}  // namespace
