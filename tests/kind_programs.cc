// Prints one of the benchmarks' generated programs (bench/kinds.h), for the playground's tests
// and measurements, which run the same texts as the native benchmarks:
//   kind_programs gate-counter BITS | multiplier ROUNDS | pointer-ring CELLS LAP_BITS [SEED]
//                 | pointer-sieve CELLS
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "kinds.h"

namespace {

// A whole number from lowest to highest, or nothing.
std::optional<uint32_t> whole(const char* text, uint32_t lowest, uint32_t highest) {
  char* end = nullptr;
  const unsigned long n = std::strtoul(text, &end, 10);
  if (*text < '0' || *text > '9' || *end != '\0' || n < lowest || n > highest) return std::nullopt;
  return static_cast<uint32_t>(n);
}

int usage() {
  std::cerr
      << "usage: kind_programs gate-counter BITS | multiplier ROUNDS | pointer-ring CELLS LAP_BITS [SEED]"
         " | pointer-sieve CELLS\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string_view kind = argv[1];
  std::optional<uint32_t> a = whole(argv[2], 1, 1u << 30), b, seed = 7;
  std::string text;
  if (kind == "gate-counter" && argc == 3 && (a = whole(argv[2], 1, 62))) {
    text = zuv::bench::GateCounter(static_cast<int>(*a)).text;
  } else if (kind == "multiplier" && argc == 3 && a && (*a & (*a - 1)) == 0) {
    text = zuv::bench::Multiplier(static_cast<int>(*a)).text;
  } else if (kind == "pointer-ring" && (argc == 4 || argc == 5) && a && *a >= 2 &&
             (b = whole(argv[3], 0, 62)) && (argc == 4 || (seed = whole(argv[4], 0, UINT32_MAX)))) {
    text = zuv::bench::PointerRing(static_cast<int>(*a), static_cast<int>(*b), *seed).text;
  } else if (kind == "pointer-sieve" && argc == 3 && a && *a >= 3) {
    text = zuv::bench::PointerSieve(static_cast<int>(*a)).text;
  } else {
    return usage();
  }
  std::cout << text;
  return std::cout.flush() ? 0 : 1;
}
