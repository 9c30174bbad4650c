// What a plain run pays before its first line: the native tier's compile against the parse of
// the same text, for programs of 10^3 to 10^6 lines of three shapes (straight logic gates, gates
// among conditional jumps forward and back, pointers), each led by a small loop that takes
// enough backward jumps for the code to be made again with kinds. Each round times the parse,
// then the first compile, then a run (which makes the second code), in turns, and the counters
// give the best of the rounds: parse, compile and recompile in milliseconds, compile/parse (both
// compiles together), and bytes of code per line.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bitio/memory.h"
#include "bitio/reader.h"
#include "bitio/writer.h"
#include "engine/context.h"
#include "lex.h"
#include "tests/numerals.h"
#if ZUV_NATIVE
#include "tiers/native/tier.h"
#endif

namespace {

using namespace zuv;
using testing::Numeral;
using testing::Variable;

enum class shape { gates, jumps, pointers };

#if ZUV_NATIVE

constexpr uint64_t kCells = 256;        // bit variables 0 .. 255
constexpr uint64_t kPointers = kCells;  // pointers 256 .. 256 + 63 to cells
constexpr uint64_t kPointerCount = 64;

// Line 0 reads bits and goes back to itself while they are 1: the input 0xFF 0x00 takes it
// round eight times, as many backward jumps as the first stretch of a run.
std::string program(shape s, uint64_t lines) {
  std::string text =
      "LINE NUMBER ZERO CODE READ GOTO ZERO IF THE JUMP REGISTER IS ONE GOTO ONE IF THE JUMP "
      "REGISTER IS ZERO\n";
  uint64_t n = 1;
  auto next = [&] { return " GOTO " + Numeral(n + 1); };
  if (s == shape::pointers) {
    for (uint64_t k = 0; k < kPointerCount; ++k, ++n)
      text += "LINE NUMBER " + Numeral(n) + " CODE " + Variable(kPointers + k) + " EQUALS THE ADDRESS OF " +
              Variable(k * 3) + next() + "\n";
  }
  uint64_t seed = 0x9E3779B97F4A7C15u;
  auto random = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (; n < lines; ++n) {
    const uint64_t r = random();
    std::string stmt;
    std::string targets = n + 1 < lines ? next() : "";
    switch (s) {
      case shape::gates:
        stmt =
            Variable(r % kCells) + " EQUALS " + Variable(r >> 8 & 255) + " NAND " + Variable(r >> 16 & 255);
        break;
      case shape::jumps:
        if (r % 3 == 0 && n + 2 < lines) {
          // The register is 0 here: the jump back is compiled but never taken.
          stmt = "THE JUMP REGISTER EQUALS ONE NAND ONE";
          targets = " GOTO " + Numeral(n + 1 + (r >> 8) % std::min<uint64_t>(lines - n - 1, 16)) +
                    " IF THE JUMP REGISTER IS ZERO GOTO " + Numeral(1 + (r >> 16) % n) +
                    " IF THE JUMP REGISTER IS ONE";
        } else {
          stmt =
              Variable(r % kCells) + " EQUALS " + Variable(r >> 8 & 255) + " NAND " + Variable(r >> 16 & 255);
        }
        break;
      case shape::pointers:
        stmt = "THE VALUE AT " + Variable(kPointers + r % kPointerCount) + " EQUALS THE VALUE AT " +
               Variable(kPointers + (r >> 8) % kPointerCount) + " NAND THE VALUE BEYOND " +
               Variable(kPointers + (r >> 16) % kPointerCount);
        break;
    }
    text += "LINE NUMBER " + Numeral(n) + " CODE " + stmt + targets + "\n";
  }
  return text;
}

[[noreturn]] void fail(const std::string& why) {
  fprintf(stderr, "%s\n", why.c_str());
  abort();
}

double since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}
#endif

void compileCost(benchmark::State& state, shape s) {
#if ZUV_NATIVE
  const uint64_t lines = static_cast<uint64_t>(state.range(0));
  const std::string text = program(s, lines);
  double parse = 1e300, first = 1e300, run = 0, both = 1e300, bytes = 0;
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    auto [prog, err] = ParseString(text);
    const double p = since(t);
    if (err) fail(err->Error());
    t = std::chrono::steady_clock::now();
    auto code = native::code::Compile(prog);
    const double c = since(t);
    if (!code) {  // too large for the tier: the run goes to the loop
      parse = std::min(parse, p);
      first = std::min(first, c);
      both = std::min(both, c);
      continue;
    }
    const uint8_t input[] = {0xFF, 0x00};
    bitio::MemorySource source(std::span<const uint8_t>(input, 2));
    bitio::CountingSink sink;
    bitio::reader in(source);
    bitio::writer out(sink);
    machine m(programForms::flat(prog));
    t = std::chrono::steady_clock::now();
    if (error e = code->Run(m, in, out)) fail(e->Error());
    const double r = since(t);
    parse = std::min(parse, p);
    first = std::min(first, c);
    run = run == 0 ? r : std::min(run, r);
    both = std::min(both, c + r);
    bytes = static_cast<double>(code->Bytes()) / static_cast<double>(prog.Size());
  }
  state.counters["parse_ms"] = parse;
  state.counters["compile_ms"] = first;
  state.counters["run_ms"] = run;  // the second compile and the run of every line once
  state.counters["compile/parse"] = both / parse;
  state.counters["code/line"] = bytes;  // 0: no code
#else
  state.SkipWithError("built without the native tier");
  (void)s;
#endif
}

// The first compile alone, of one parsed program, over and over.
void BM_CompileOnly(benchmark::State& state) {
#if ZUV_NATIVE
  auto [prog, err] = ParseString(program(shape::gates, static_cast<uint64_t>(state.range(0))));
  if (err) fail(err->Error());
  for (auto _ : state) benchmark::DoNotOptimize(native::code::Compile(prog));
  state.counters["time/line"] =
      benchmark::Counter(static_cast<double>(prog.Size()),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
#else
  state.SkipWithError("built without the native tier");
#endif
}
BENCHMARK(BM_CompileOnly)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_CompileGates(benchmark::State& state) { compileCost(state, shape::gates); }
void BM_CompileJumps(benchmark::State& state) { compileCost(state, shape::jumps); }
void BM_CompilePointers(benchmark::State& state) { compileCost(state, shape::pointers); }
BENCHMARK(BM_CompileGates)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileJumps)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompilePointers)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

}  // namespace
