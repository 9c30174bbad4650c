// Random zuv programs for the tests that compare engines: a few variables that start in every
// state, every expression and statement form, and jumps that only go forward, so that every
// run ends; or, when asked, jumps that also go back, so that runs loop (run those under a
// line budget).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "numerals.h"

namespace zuv::testing {

class programMaker {
 public:
  // The eight variable numbers that programs name, by default a few near ones and two far.
  static constexpr uint64_t kNumbers[8] = {0, 1, 2, 3, 4, 5, (uint64_t{1} << 63) - 1, uint64_t{1} << 40};

  explicit programMaker(uint32_t seed, bool loops = false, const uint64_t (&numbers)[8] = kNumbers)
      : rng_(seed), loops_(loops), numbers_(numbers) {}

  std::string program() {
    const int lines = pick(1, 12);
    std::string s;
    for (int i = 0; i < lines; ++i) {
      s += "LINE NUMBER " + Numeral(static_cast<uint64_t>(i) * 2) + " CODE " + stmt();
      const int kind = pick(0, 3);
      auto target = [&] {
        if (pick(0, 9) == 0) return 99;  // no such line
        if (loops_ && pick(0, 2) == 0) return 2 * pick(0, i);
        return i * 2 + 2 * pick(1, 3);
      };
      if (kind == 1) s += " GOTO " + Numeral(static_cast<uint64_t>(target()));
      if (kind >= 2)
        s += " GOTO " + Numeral(static_cast<uint64_t>(target())) + " IF THE JUMP REGISTER IS ONE";
      if (kind == 3)
        s += " GOTO " + Numeral(static_cast<uint64_t>(target())) + " IF THE JUMP REGISTER IS ZERO";
      s += "\n";
    }
    return s;
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  std::string variable() { return Variable(numbers_[pick(0, 7)]); }

  std::string expr(int depth) {
    const int k = depth > 3 ? pick(0, 1) : pick(0, 6);
    switch (k) {
      case 0: return variable();
      case 1: return pick(0, 1) ? "ONE" : "ZERO";
      case 2: return expr(depth + 1) + " NAND " + operand(depth + 1);
      default: return operand(depth + 1);
    }
  }

  std::string operand(int depth) {
    switch (depth > 3 ? 3 : pick(0, 4)) {
      case 0: return "THE ADDRESS OF " + operand(depth + 1);
      case 1: return "THE VALUE BEYOND " + beyond(depth + 1);
      case 2: return "THE VALUE AT " + at(depth + 1);
      case 3: return pick(0, 1) ? variable() : (pick(0, 1) ? "ONE" : "ZERO");
      default: return "OPEN PARENTHESIS " + expr(depth + 1) + " CLOSE PARENTHESIS";
    }
  }
  std::string beyond(int depth) {
    return pick(0, 2) == 0 ? "THE VALUE BEYOND " + beyond(depth + 1) : at(depth);
  }
  std::string at(int depth) {
    if (depth < 5 && pick(0, 2) == 0) return "THE VALUE AT " + at(depth + 1);
    switch (depth < 5 ? pick(0, 5) : 5) {
      case 0: return "OPEN PARENTHESIS " + expr(depth + 1) + " CLOSE PARENTHESIS";
      case 1: return "OPEN PARENTHESIS THE ADDRESS OF " + variable() + " CLOSE PARENTHESIS";
      default: return variable();
    }
  }

  std::string stmt() {
    // Address variables are what THE VALUE AT and THE VALUE BEYOND need to get anywhere, so
    // a good share of statements makes or moves them.
    switch (pick(0, 14)) {
      case 0: return "READ";
      case 1: return pick(0, 1) ? "PRINT ONE" : "PRINT ZERO";
      case 2:
      case 3: return "THE JUMP REGISTER EQUALS " + expr(0);
      case 4:
      case 5: return variable() + " EQUALS THE ADDRESS OF " + variable();
      case 6: return variable() + " EQUALS THE ADDRESS OF THE VALUE BEYOND " + variable();
      case 7: return variable() + " EQUALS " + variable() + " NAND " + variable();  // a logic gate
      case 8:  // a gate of two gates, as XOR and multiplexers are built
        return variable() + " EQUALS OPEN PARENTHESIS " + variable() + " NAND " + variable() +
               " CLOSE PARENTHESIS NAND OPEN PARENTHESIS " + variable() + " NAND " + variable() +
               " CLOSE PARENTHESIS";
      case 9: {  // a pointer stepping over cells of one or more variables
        std::string step = (pick(0, 1) ? "THE VALUE BEYOND " : "THE VALUE AT ") + variable();
        for (int k = pick(1, 3); k > 0; --k)
          step = "THE VALUE BEYOND OPEN PARENTHESIS THE ADDRESS OF " + step + " CLOSE PARENTHESIS";
        return variable() + " EQUALS " + (pick(0, 1) ? "THE ADDRESS OF " : "") + step;
      }
      default: return expr(0) + " EQUALS " + expr(0);
    }
  }

  std::mt19937 rng_;
  bool loops_;
  const uint64_t (&numbers_)[8];
};

// Input for a random program: six bytes of the seed, 48 bits for its READs.
inline std::vector<uint8_t> RandomInput(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> input(6);
  for (uint8_t& b : input) b = static_cast<uint8_t>(rng());
  return input;
}

}  // namespace zuv::testing
