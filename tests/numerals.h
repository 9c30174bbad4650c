// Writing numbers as zuv source text, for tests and benchmarks that generate programs.
#pragma once

#include <cstdint>
#include <string>

namespace zuv::testing {

// A number in the language's digits, most significant first: 5 is "ONE ZERO ONE".
inline std::string Numeral(uint64_t n) {
  std::string digits;
  do {
    digits.insert(0, n & 1 ? " ONE" : " ZERO");
    n >>= 1;
  } while (n);
  return digits.substr(1);
}

// VARIABLE n
inline std::string Variable(uint64_t n) { return "VARIABLE " + Numeral(n); }

}  // namespace zuv::testing
