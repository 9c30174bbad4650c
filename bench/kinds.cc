// The programs that the benchmarks run, generated: the four kinds, and the plain ripple
// counter of the run and trace benchmarks. The playground's measurements and tests get the
// same texts from tests/kind_programs, which prints them.
#include "kinds.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <numeric>
#include <random>

#include "numerals.h"

namespace zuv::bench {
namespace {

using testing::Numeral;

std::string var(uint64_t n) { return testing::Variable(n); }

// A program under construction: lines numbered from 1 in the order they are added, with jump
// targets named by labels that may be defined later.
class source {
 public:
  // The next line added gets this label.
  void label(const std::string& name) { labels_[name] = lines_.size() + 1; }
  // A line whose successor is `next` whatever the register holds ("" for the following line).
  void line(const std::string& stmt, const std::string& next = "") { lines_.push_back({stmt, next, next}); }
  // A line that goes to `ifZero` or `ifOne` by the register ("" for the following line, "end"
  // for none).
  void branch(const std::string& stmt, const std::string& ifZero, const std::string& ifOne) {
    lines_.push_back({stmt, ifZero, ifOne});
  }

  std::string text() const {
    std::string s;
    for (size_t i = 0; i < lines_.size(); ++i) {
      const entry& e = lines_[i];
      s += "LINE NUMBER " + Numeral(i + 1) + " CODE " + e.stmt;
      const std::string zero = target(e.ifZero, i), one = target(e.ifOne, i);
      if (zero == one) {
        if (!zero.empty()) s += " GOTO " + zero;
      } else {
        if (!zero.empty()) s += " GOTO " + zero + " IF THE JUMP REGISTER IS ZERO";
        if (!one.empty()) s += " GOTO " + one + " IF THE JUMP REGISTER IS ONE";
      }
      s += "\n";
    }
    return s;
  }

 private:
  struct entry {
    std::string stmt, ifZero, ifOne;
  };
  std::string target(const std::string& name, size_t i) const {
    if (name == "end") return "";
    if (name.empty()) return Numeral(i + 2);
    auto it = labels_.find(name);
    if (it == labels_.end()) abort();
    return Numeral(it->second);
  }
  std::vector<entry> lines_;
  std::map<std::string, uint64_t> labels_;
};

std::string bitText(bool b) { return b ? "ONE" : "ZERO"; }
std::string nand(const std::string& a, const std::string& b) { return a + " NAND " + b; }
std::string paren(const std::string& x) { return "OPEN PARENTHESIS " + x + " CLOSE PARENTHESIS"; }
std::string at(uint64_t p) { return "THE VALUE AT " + var(p); }
std::string beyond(uint64_t p) { return "THE VALUE BEYOND " + var(p); }

// t EQUALS x XOR y in four logic gates, through the scratch variables t0, t0 + 1 and t0 + 2.
void xorGates(source& s, uint64_t t, uint64_t x, uint64_t y, uint64_t t0) {
  s.line(var(t0) + " EQUALS " + nand(var(x), var(y)));
  s.line(var(t0 + 1) + " EQUALS " + nand(var(x), var(t0)));
  s.line(var(t0 + 2) + " EQUALS " + nand(var(y), var(t0)));
  s.line(var(t) + " EQUALS " + nand(var(t0 + 1), var(t0 + 2)));
}

// Adds one to the n-bit counter in variables first .. first + n - 1 with a ripple carry of logic
// gates, stopping at the first bit that takes no carry: then it goes to `done`, and on overflow
// to the line after it. Uses variables scratch .. scratch + 3.
void increment(source& s, uint64_t first, int n, uint64_t scratch, const std::string& done) {
  const uint64_t carry = scratch, t = scratch + 1, u = scratch + 2, w = scratch + 3;
  s.line(var(carry) + " EQUALS ONE");
  for (int i = 0; i < n; ++i) {
    const uint64_t b = first + static_cast<uint64_t>(i);
    s.line(var(t) + " EQUALS " + nand(var(b), var(carry)));
    s.line(var(u) + " EQUALS " + nand(var(b), var(t)));
    s.line(var(w) + " EQUALS " + nand(var(carry), var(t)));
    s.line(var(b) + " EQUALS " + nand(var(u), var(w)));
    s.line(var(carry) + " EQUALS " + nand(var(t), var(t)));
    s.branch("THE JUMP REGISTER EQUALS " + var(carry), done, "");
  }
}

// Prints bit variable v and goes on with the following line.
void printVar(source& s, const std::string& v, const std::string& name) {
  s.branch("THE JUMP REGISTER EQUALS " + v, name + ":0", name + ":1");
  s.label(name + ":1");
  s.line("PRINT ONE", name + ":done");
  s.label(name + ":0");
  s.line("PRINT ZERO");
  s.label(name + ":done");
}

// Packs bits into bytes as the program's output does: most significant first, zero-filled.
std::vector<uint8_t> packBits(const std::vector<bool>& bits) {
  std::vector<uint8_t> out((bits.size() + 7) / 8);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return out;
}

}  // namespace

// Counts an n-bit counter from 0 until it overflows, then prints its bits (all 0 again) and a 1.
generated GateCounter(int n) {
  source s;
  s.label("top");
  increment(s, 0, n, 100, "top");
  std::vector<bool> bits;
  for (int i = 0; i < n; ++i) {
    printVar(s, var(static_cast<uint64_t>(i)), std::string("p").append(std::to_string(i)));
    bits.push_back(false);
  }
  s.line("PRINT ONE", "end");
  bits.push_back(true);
  return {s.text(), packBits(bits)};
}

// A 32x32-bit multiplier of logic gates, run `rounds` times: each round multiplies a by b, then
// b takes a's value and a the XOR of the product's halves. The last product is printed, least
// significant bit first.
generated Multiplier(int rounds, uint32_t a0, uint32_t b0) {
  constexpr uint64_t A = 1000, B = 1100, S = 1200, PP = 1300, C = 2, T = 3;  // T .. T+5 scratch
  constexpr uint64_t counter = 20, counterScratch = 40;
  int roundBits = 0;
  while ((1 << roundBits) < rounds) ++roundBits;
  if ((1 << roundBits) != rounds) abort();
  source s;
  for (int i = 0; i < 32; ++i) {
    s.line(var(A + i) + " EQUALS " + bitText(a0 >> i & 1));
    s.line(var(B + i) + " EQUALS " + bitText(b0 >> i & 1));
  }
  for (int i = 0; i < roundBits; ++i) s.line(var(counter + i) + " EQUALS ZERO");
  s.label("round");
  // The partial products a_i AND b_j, each a NAND and its inversion.
  for (int j = 0; j < 32; ++j) {
    for (int i = 0; i < 32; ++i) {
      const uint64_t pp = PP + 32 * j + i;
      s.line(var(pp) + " EQUALS " + nand(var(A + i), var(B + j)));
      s.line(var(pp) + " EQUALS " + nand(var(pp), var(pp)));
    }
  }
  // Row 0 starts the sum; row j is added at positions j .. j + 31 with full adders, its carry
  // out going to position j + 32.
  for (int i = 0; i < 32; ++i) s.line(var(S + i) + " EQUALS " + var(PP + i));
  s.line(var(S + 32) + " EQUALS ZERO");
  for (int j = 1; j < 32; ++j) {
    s.line(var(C) + " EQUALS ZERO");
    for (int i = 0; i < 32; ++i) {
      const uint64_t x = S + j + i, y = PP + 32 * j + i;
      const uint64_t n1 = T, s1 = T + 1, n4 = T + 2, n5 = T + 3, n6 = T + 4;
      s.line(var(n1) + " EQUALS " + nand(var(x), var(y)));
      s.line(var(s1) + " EQUALS " + nand(paren(nand(var(x), var(n1))), paren(nand(var(y), var(n1)))));
      s.line(var(n4) + " EQUALS " + nand(var(s1), var(C)));
      s.line(var(n5) + " EQUALS " + nand(var(s1), var(n4)));
      s.line(var(n6) + " EQUALS " + nand(var(C), var(n4)));
      s.line(var(x) + " EQUALS " + nand(var(n5), var(n6)));
      s.line(var(C) + " EQUALS " + nand(var(n4), var(n1)));
    }
    s.line(var(S + j + 32) + " EQUALS " + var(C));
  }
  for (int i = 0; i < 32; ++i) {
    s.line(var(B + i) + " EQUALS " + var(A + i));
    xorGates(s, A + i, S + i, S + 32 + i, T);
  }
  increment(s, counter, roundBits, counterScratch, "round");
  uint32_t a = a0, b = b0;
  uint64_t product = 0;
  for (int r = 0; r < rounds; ++r) {
    product = uint64_t{a} * b;
    b = a;
    a = static_cast<uint32_t>(product) ^ static_cast<uint32_t>(product >> 32);
  }
  std::vector<bool> bits;
  for (int i = 0; i < 64; ++i) {
    printVar(s, var(S + i), "p" + std::to_string(i));
    bits.push_back(product >> i & 1);
  }
  s.line("PRINT ONE", "end");
  bits.push_back(true);
  return {s.text(), packBits(bits)};
}

// A ring of n cells in shuffled places, each a data bit, a head flag and the address of the
// next cell's data bit. A pointer walks it for 2^lapBits laps; at every cell it folds the data
// bit into a running XOR and stores the XOR back. Then the data bits are printed in ring order.
generated PointerRing(int n, int lapBits, uint32_t seed) {
  constexpr uint64_t P = 1, X = 2, counter = 10, counterScratch = 30, base = 1000;
  std::mt19937 rng(seed);
  std::vector<uint64_t> place(static_cast<size_t>(n));  // ring position -> cell slot
  std::iota(place.begin(), place.end(), 0);
  std::shuffle(place.begin() + 1, place.end(), rng);
  std::vector<bool> data(static_cast<size_t>(n));
  source s;
  for (int k = 0; k < n; ++k) {
    const uint64_t cell = base + 3 * place[k], next = base + 3 * place[(k + 1) % n];
    data[k] = rng() & 1;
    s.line(var(cell) + " EQUALS " + bitText(data[k]));
    s.line(var(cell + 1) + " EQUALS " + bitText(k == 0));
    s.line(var(cell + 2) + " EQUALS THE ADDRESS OF " + var(next));
  }
  for (int i = 0; i < lapBits; ++i) s.line(var(counter + i) + " EQUALS ZERO");
  s.line(var(X) + " EQUALS ZERO");
  s.line(var(P) + " EQUALS THE ADDRESS OF " + var(base + 3 * place[0]));
  const std::string step = var(P) + " EQUALS THE VALUE BEYOND " + paren("THE ADDRESS OF " + beyond(P));
  s.label("visit");
  const std::string d = at(P), x = var(X);
  s.line(x + " EQUALS " + nand(paren(nand(d, paren(nand(d, x)))), paren(nand(x, paren(nand(d, x))))));
  s.line(at(P) + " EQUALS " + x);
  s.branch("THE JUMP REGISTER EQUALS " + beyond(P), "", "lap");
  s.label("step");
  s.line(step, "visit");
  s.label("lap");
  increment(s, counter, lapBits, counterScratch, "step");
  s.label("print");
  printVar(s, at(P), "p");
  s.line(step);
  s.branch("THE JUMP REGISTER EQUALS " + beyond(P), "print", "end");

  // The walk ends at the head, on its 2^lapBits-th visit.
  bool running = false;
  for (int k = 0, heads = 0;; k = (k + 1) % n) {
    running = running != data[k];
    data[k] = running;
    if (k == 0 && ++heads == 1 << lapBits) break;
  }
  return {s.text(), packBits(data)};
}

// The sieve of Eratosthenes over n cells, each a "composite" bit, a marker bit and an "end" bit
// (set in cell n alone). The candidate pointer P marks its cell; to strike out the multiples of
// a prime, Q walks from it while R walks from cell 0 in step, and each time R reaches the
// marked cell, Q's cell is struck and R starts again. Every step to the next cell is one
// assignment of a chain of THE ADDRESS OF and THE VALUE BEYOND. Prints the composite bits of
// cells 2 to n - 1.
generated PointerSieve(int n) {
  constexpr uint64_t P = 1, Q = 2, R = 3, base = 1000;
  auto cell = [](int k) { return base + 3 * static_cast<uint64_t>(k); };
  auto stepOf = [](uint64_t p) {
    return var(p) + " EQUALS THE ADDRESS OF THE VALUE BEYOND " +
           paren("THE ADDRESS OF THE VALUE BEYOND " + paren("THE ADDRESS OF " + beyond(p)));
  };
  auto endOf = [](uint64_t p) {
    return "THE JUMP REGISTER EQUALS THE VALUE BEYOND " + paren("THE ADDRESS OF " + beyond(p));
  };
  source s;
  for (int k = 0; k <= n; ++k) {
    s.line(var(cell(k)) + " EQUALS ZERO");
    s.line(var(cell(k) + 1) + " EQUALS ZERO");
    s.line(var(cell(k) + 2) + " EQUALS " + bitText(k == n));
  }
  s.line(var(P) + " EQUALS THE ADDRESS OF " + var(cell(2)));
  s.label("candidate");
  s.branch(endOf(P), "", "print");
  s.branch("THE JUMP REGISTER EQUALS " + at(P), "", "advance");
  s.line(beyond(P) + " EQUALS ONE");
  s.line(var(Q) + " EQUALS " + var(P));
  s.label("restart");
  s.line(var(R) + " EQUALS THE ADDRESS OF " + var(cell(0)));
  s.label("inner");
  s.line(stepOf(Q));
  s.line(stepOf(R));
  s.branch(endOf(Q), "", "struck");
  s.branch("THE JUMP REGISTER EQUALS " + beyond(R), "inner", "");
  s.line(at(Q) + " EQUALS ONE", "restart");
  s.label("struck");
  s.line(beyond(P) + " EQUALS ZERO");
  s.label("advance");
  s.line(stepOf(P), "candidate");
  s.label("print");
  s.line(var(P) + " EQUALS THE ADDRESS OF " + var(cell(2)));
  s.label("next");
  s.branch(endOf(P), "", "end");
  printVar(s, at(P), "p");
  s.line(stepOf(P), "next");

  std::vector<bool> composite(static_cast<size_t>(n));
  for (int p = 2; p < n; ++p) {
    if (composite[p]) continue;
    for (int q = 2 * p; q < n; q += p) composite[q] = true;
  }
  return {s.text(), packBits(std::vector<bool>(composite.begin() + 2, composite.end()))};
}

std::string RippleCounter(int n, int pad) {
  const uint64_t carry = 100, t = 101, scratch = 102;
  source s;
  s.label("top");
  s.line(var(carry) + " EQUALS ONE");
  for (int i = 0; i < n; ++i) {
    const std::string b = var(static_cast<uint64_t>(i));
    s.line(var(t) + " EQUALS " + nand(b, var(carry)));
    // b XOR carry, from the old carry
    s.line(b + " EQUALS " + nand(paren(nand(b, var(t))), paren(nand(var(carry), var(t)))));
    s.line(var(carry) + " EQUALS " + nand(var(t), var(t)));
  }
  for (int i = 0; i < pad; ++i) s.line(var(scratch) + " EQUALS " + nand(var(carry), "ONE"));
  // Overflow (carry out) ends the run; otherwise count again.
  s.branch("THE JUMP REGISTER EQUALS " + var(carry), "top", "end");
  return s.text();
}

}  // namespace zuv::bench
