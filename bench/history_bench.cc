// Questions about the past of a long run (history.h, origin.h), and going to any moment of it
// (timetravel.h): a ring of 1,000 lines that flips v1 on 999 of them and copies it into v5 on
// the last, run for ZUV_BENCH_HISTORY_LINES lines (10^9 unless set), so that v5 has a million
// writes among a billion of v1's. The counters, in milliseconds:
//   forward_s       the run forward, with its snapshots (seconds)
//   first_ms        the first screen (50 writes) of v5's history, oldest first
//   list_s          all of v5's writes, in pieces (seconds)
//   near_ms         previous and next write of v5, after the listing, at random moments (worst)
//   far_ms          the previous write of v1 at random moments before the listed ones (worst)
//   origin_ms       the origin of v5 to depth 8 at random moments (worst)
//   jump_p99_ms     GoTo to random moments, the 99th percentile of 1,000
//   interrupt_ms    from Interrupt() to the end of a reverse continue that finds nothing
//   rss_mib         the process's peak memory
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bitio/memory.h"
#include "control/history.h"
#include "control/origin.h"
#include "control/timetravel.h"
#include "lex.h"
#include "tests/numerals.h"

namespace zuv {
namespace {

using clock = std::chrono::steady_clock;
double ms(clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string ring() {
  std::string t;
  for (uint64_t i = 0; i < 999; ++i)
    t += "LINE NUMBER " + testing::Numeral(i) + " CODE VARIABLE ONE EQUALS VARIABLE ONE NAND ONE GOTO " +
         testing::Numeral(i + 1) + "\n";
  return t + "LINE NUMBER " + testing::Numeral(999) +
         " CODE VARIABLE ONE ZERO ONE EQUALS VARIABLE ONE GOTO ZERO\n";
}

uint64_t linesToRun() {
  const char* set = std::getenv("ZUV_BENCH_HISTORY_LINES");
  return set ? std::strtoull(set, nullptr, 10) : 1'000'000'000;
}

void BM_HistoryOfALongRun(benchmark::State& state) {
  ParseResult parsed = ParseString(ring());
  if (parsed.err) throw std::runtime_error(parsed.err->Error());
  const uint64_t lines = linesToRun();
  for (auto _ : state) {
    bitio::MemorySource in;
    bitio::CountingSink out;
    TimeTravel tt(parsed.program, in, out);
    auto start = clock::now();
    while (tt.Run().LinesExecuted() < lines)
      tt.Continue(std::min<uint64_t>(1 << 24, lines - tt.Run().LinesExecuted()));
    state.counters["forward_s"] = ms(clock::now() - start) / 1000;
    History history(tt);
    const Subject v5 = Subject::Variable(5), v1 = Subject::Variable(1);

    HistoryScan scan(history, v5, {0, lines});
    start = clock::now();
    while (!scan.Done() && scan.Count() < 50) scan.More(1 << 16);
    state.counters["first_ms"] = ms(clock::now() - start);
    start = clock::now();
    while (!scan.Done()) scan.More(1 << 24);
    state.counters["list_s"] = ms(clock::now() - start) / 1000;
    state.counters["writes"] = static_cast<double>(scan.Count());

    std::mt19937_64 rng(1);
    auto worst = [&](uint64_t from, uint64_t to, int times, auto&& question) {
      double most = 0;
      for (int i = 0; i < times; ++i) {
        const uint64_t t = std::uniform_int_distribution<uint64_t>(from, to)(rng);
        const auto begin = clock::now();
        question(t);
        most = std::max(most, ms(clock::now() - begin));
      }
      return most;
    };
    // The listing keeps the latest of its writes: the end of the run.
    state.counters["near_ms"] = worst(lines - lines / 8, lines, 200, [&](uint64_t t) {
      benchmark::DoNotOptimize(history.Previous(v5, t));
      benchmark::DoNotOptimize(history.Next(v5, t));
    });
    state.counters["far_ms"] =
        worst(0, lines / 2, 20, [&](uint64_t t) { benchmark::DoNotOptimize(history.Previous(v1, t)); });
    state.counters["origin_ms"] = worst(0, lines, 20, [&](uint64_t t) {
      benchmark::DoNotOptimize(FindOrigin(history, v5, t, {8, 256, 64}));
    });

    std::vector<double> jumps;
    for (int i = 0; i < 1000; ++i) {
      const uint64_t t = std::uniform_int_distribution<uint64_t>(0, lines)(rng);
      const auto begin = clock::now();
      tt.GoTo(t);
      jumps.push_back(ms(clock::now() - begin));
    }
    std::sort(jumps.begin(), jumps.end());
    state.counters["jump_p99_ms"] = jumps[jumps.size() * 99 / 100];

    // A reverse continue from the end for a breakpoint that no line reaches goes back through
    // the whole run, unless interrupted.
    tt.GoTo(lines);
    tt.Run().SetBreakpoint(5000);
    clock::time_point asked;
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      asked = clock::now();
      tt.Interrupt();
    });
    tt.ReverseContinue();
    const auto stopped = clock::now();
    stopper.join();
    state.counters["interrupt_ms"] = ms(stopped - asked);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024;
    state.counters["snapshot_mib"] = static_cast<double>(tt.Figures().snapshotBytes) / (1 << 20);
  }
}
BENCHMARK(BM_HistoryOfALongRun)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace zuv
