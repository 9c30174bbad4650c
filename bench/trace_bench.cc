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
#include <iterator>
#include <string>
#include <vector>

#include "kinds.h"
#include "tests/numerals.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using zuv::testing::Numeral;

// The run of both benchmarks: a ripple counter of 17 bits with 23 more lines a round, 2^17
// rounds of 3 * 17 + 23 + 2 lines.
constexpr int kBits = 17, kPad = 23;
constexpr int64_t kLines = (int64_t{1} << kBits) * (3 * kBits + kPad + 2);  // 9,961,472
const std::string kCounter = zuv::bench::RippleCounter(kBits, kPad);

// A folder of its own for a benchmark's files, removed with everything in it at the end; an
// empty path when none could be made.
class scratch {
 public:
  scratch() {
    std::string pattern = (fs::temp_directory_path() / "zuvdb-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data())) dir_ = pattern;
  }
  ~scratch() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  bool made() const { return !dir_.empty(); }
  std::string path(const char* name) const { return (dir_ / name).string(); }

 private:
  fs::path dir_;
};

// Runs the built zuvdb with these arguments (and descriptors) to its end: whether it exited
// with status 0.
bool runZuvdb(std::string* args, size_t count, const posix_spawn_file_actions_t* files) {
  std::vector<char*> argv;
  for (size_t i = 0; i < count; ++i) argv.push_back(args[i].data());
  argv.push_back(nullptr);
  pid_t pid;
  int status = 0;
  return posix_spawn(&pid, ZUVDB_BINARY, files, nullptr, argv.data(), environ) == 0 &&
         waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_TraceToFile(benchmark::State& state) {
  const scratch dir;
  if (!dir.made()) {
    state.SkipWithError("mkdtemp");
    return;
  }
  const std::string program = dir.path("counter.zuv"), trace = dir.path("trace.txt");
  std::ofstream(program) << kCounter;

  std::string args[] = {"zuvdb", "--trace", "--trace-file", trace, "--output", "/dev/null", program};
  for (auto _ : state) {
    if (!runZuvdb(args, std::size(args), nullptr)) {
      state.SkipWithError("zuvdb --trace failed");
      break;
    }
  }
  std::error_code ec;
  if (fs::file_size(trace, ec) == 0) state.SkipWithError("no trace");
  state.SetItemsProcessed(state.iterations() * kLines);
  state.counters["trace lines/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kLines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TraceToFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A session's continue over the same run to its end: plainly (argument 0), and with two
// breakpoints that are never reached and a watch on a variable that never changes (1), which
// must cost little beside it.
void BM_SessionContinue(benchmark::State& state) {
  const scratch dir;
  if (!dir.made()) {
    state.SkipWithError("mkdtemp");
    return;
  }
  const std::string program = dir.path("counter.zuv"), script = dir.path("script");
  // Two lines that nothing leads to, for the breakpoints.
  std::ofstream(program) << kCounter << "LINE NUMBER " << Numeral(1000) << " CODE PRINT ONE\n"
                         << "LINE NUMBER " << Numeral(1001) << " CODE PRINT ZERO\n";
  std::ofstream(script) << (state.range(0) ? "b 1000\nb 1001 if v5 == 1\nwatch v500\nc\n" : "c\n");

  std::string args[] = {"zuvdb", "--output", "/dev/null", program};
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, script.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    if (!runZuvdb(args, std::size(args), &files)) {
      state.SkipWithError("zuvdb failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&files);
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kLines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SessionContinue)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
