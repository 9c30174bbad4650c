// Random well-typed Nib programs, and the differential check that holds zuvc's output to the
// reference evaluator: a program compiled and run under zuv must print what the evaluator
// prints, and stop the same way, on the same input. A failing program is reduced to a small one.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace nibtest {

// A program of loops, calls (recursion included), arrays, input and output; terminating, and
// deterministic for a given seed.
std::string RandomProgram(uint64_t seed);

struct Verdict {
  bool same = true;
  bool skipped = false;  // the evaluator gave up (step limit): nothing to compare
  std::string detail;    // what differed
};

// Compiles `source` and compares the zuv run with the evaluator on `input`.
Verdict Differ(const std::string& source, const std::string& input);

// Removes lines of `source` while the program still compiles and Differ still fails.
std::string Reduce(const std::string& source, const std::string& input);

}  // namespace nibtest
