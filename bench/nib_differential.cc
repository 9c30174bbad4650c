// The random-program differential of zuvc at scale: `nib_differential [COUNT [FIRST_SEED]]`
// compiles COUNT random Nib programs (seeds FIRST_SEED, FIRST_SEED+1, ...), runs each under the
// zuv library on two random inputs and compares with the reference evaluator. Each failure is
// reduced and printed; the exit status is 1 when there was one.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>

#include "tests/nib_programs.h"

int main(int argc, char** argv) {
  uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  uint64_t first = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  uint64_t compared = 0, skipped = 0, failed = 0;
  for (uint64_t seed = first; seed < first + count; ++seed) {
    std::string program = nibtest::RandomProgram(seed);
    if (const char* keep = std::getenv("NIB_KEEP")) std::ofstream(keep) << program;
    std::mt19937_64 rng(seed * 7919);
    for (int run = 0; run < 2; ++run) {
      std::string input(rng() % 12, '\0');
      for (char& c : input) c = static_cast<char>(rng());
      nibtest::Verdict v = nibtest::Differ(program, input);
      if (v.skipped) {
        ++skipped;
        continue;
      }
      ++compared;
      if (!v.same) {
        ++failed;
        std::cout << "seed " << seed << " run " << run << ":\n"
                  << v.detail << "reduced:\n"
                  << nibtest::Reduce(program, input) << "\n";
        break;
      }
    }
    if (failed >= 5) break;
  }
  std::cout << "programs " << count << ", runs compared " << compared << ", skipped " << skipped
            << ", failed " << failed << "\n";
  return failed ? 1 : 0;
}
