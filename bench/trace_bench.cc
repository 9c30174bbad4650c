// zuvdb --trace of a run of about ten million lines into a file: the whole command as a user
// runs it (parse, run control, formatting, buffered writes); reports trace lines written per
// second. And a session's continue over the same run, with and without breakpoints and a watch.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "kinds.h"
#include "numerals.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using zuv::testing::Numeral;

using zuv::bench::RippleCounter;

void BM_TraceToFile(benchmark::State& state) {
  const int n = 17, pad = 23;
  const int64_t lines = (int64_t{1} << n) * (3 * n + pad + 2);  // 9,961,472
  std::string pattern = (fs::temp_directory_path() / "zuvdb-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    state.SkipWithError("mkdtemp");
    return;
  }
  const fs::path dir = pattern;
  const std::string program = (dir / "counter.zuv").string(), trace = (dir / "trace.txt").string();
  std::ofstream(program) << RippleCounter(n, pad);

  std::string argvText[] = {"zuvdb", "--trace", "--trace-file", trace, "--output", "/dev/null", program};
  char* argv[] = {argvText[0].data(), argvText[1].data(), argvText[2].data(), argvText[3].data(),
                  argvText[4].data(), argvText[5].data(), argvText[6].data(), nullptr};
  for (auto _ : state) {
    pid_t pid;
    int status = 0;
    if (posix_spawn(&pid, ZUVDB_BINARY, nullptr, nullptr, argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("zuvdb --trace failed");
      break;
    }
  }
  std::error_code ec;
  if (fs::file_size(trace, ec) == 0) state.SkipWithError("no trace");
  fs::remove_all(dir, ec);
  state.SetItemsProcessed(state.iterations() * lines);
  state.counters["trace lines/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TraceToFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A session's continue over the same run to its end: plainly (argument 0), and with two
// breakpoints that are never reached and a watch on a variable that never changes (1), which
// must cost little beside it.
void BM_SessionContinue(benchmark::State& state) {
  const int n = 17, pad = 23;
  const int64_t lines = (int64_t{1} << n) * (3 * n + pad + 2);
  std::string pattern = (fs::temp_directory_path() / "zuvdb-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    state.SkipWithError("mkdtemp");
    return;
  }
  const fs::path dir = pattern;
  const std::string program = (dir / "counter.zuv").string(), script = (dir / "script").string();
  // Two lines that nothing leads to, for the breakpoints.
  std::ofstream(program) << RippleCounter(n, pad) << "LINE NUMBER " << Numeral(1000) << " CODE PRINT ONE\n"
                         << "LINE NUMBER " << Numeral(1001) << " CODE PRINT ZERO\n";
  std::ofstream(script) << (state.range(0) ? "b 1000\nb 1001 if v5 == 1\nwatch v500\nc\n" : "c\n");

  std::string argvText[] = {"zuvdb", "--output", "/dev/null", program};
  char* argv[] = {argvText[0].data(), argvText[1].data(), argvText[2].data(), argvText[3].data(), nullptr};
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, script.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid;
    int status = 0;
    if (posix_spawn(&pid, ZUVDB_BINARY, &files, nullptr, argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("zuvdb failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&files);
  std::error_code ec;
  fs::remove_all(dir, ec);
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SessionContinue)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
