// The programs that the benchmarks run, generated: the kinds, and the plain ripple counter of
// the run and trace benchmarks. The playground's measurements and tests get the
// same texts from tests/kind_programs, which prints them.
#include "kinds.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <numeric>
#include <random>

#include "tests/numerals.h"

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

// The gate counter's lines, appended to s, and the bits it prints.
void gateCounter(source& s, int n, uint64_t base, std::vector<bool>& bits) {
  s.label("top");
  increment(s, base, n, base + 100, "top");
  for (int i = 0; i < n; ++i) {
    printVar(s, var(base + static_cast<uint64_t>(i)), std::string("p").append(std::to_string(i)));
    bits.push_back(false);
  }
  s.line("PRINT ONE", "end");
  bits.push_back(true);
}

// x XOR y in one expression of NANDs (x and y each read twice).
std::string xorOf(const std::string& x, const std::string& y) {
  return nand(paren(nand(x, paren(nand(x, y)))), paren(nand(y, paren(nand(x, y)))));
}

// The step of pointer p from a cell (a bit, a bit, the next cell's address) to the next cell.
std::string stepOf(uint64_t p) {
  return var(p) + " EQUALS THE VALUE BEYOND " + paren("THE ADDRESS OF " + beyond(p));
}

// One visit of the walks: the data bit beyond p folded into the running XOR in x, which is
// stored back; then to `last` when the bit at p (more) is 0.
void visit(source& s, uint64_t p, uint64_t x, const std::string& last) {
  s.line(var(x) + " EQUALS " + xorOf(beyond(p), var(x)));
  s.line(beyond(p) + " EQUALS " + var(x));
  s.branch("THE JUMP REGISTER EQUALS " + at(p), last, "");
}

// The walks' fold over their data bits, lap after lap, as the programs do it.
bool foldLaps(std::vector<bool>& data, int laps) {
  bool x = false;
  for (int lap = 0; lap < laps; ++lap) {
    for (size_t k = 0; k < data.size(); ++k) {
      x = x != data[k];
      data[k] = x;
    }
  }
  return x;
}

}  // namespace

// Counts an n-bit counter from 0 until it overflows, then prints its bits (all 0 again) and a 1.
generated GateCounter(int n, uint64_t base) {
  source s;
  std::vector<bool> bits;
  gateCounter(s, n, base, bits);
  return {s.text(), packBits(bits), {}};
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
    printVar(s, var(S + i), std::string("p").append(std::to_string(i)));
    bits.push_back(product >> i & 1);
  }
  s.line("PRINT ONE", "end");
  bits.push_back(true);
  return {s.text(), packBits(bits), {}};
}

// A ring of n cells in shuffled places, each a data bit, a head flag and the address of the
// next cell's data bit. A pointer walks it for 2^lapBits laps; at every cell it folds the data
// bit into a running XOR and stores the XOR back. Then the data bits are printed in ring order.
generated PointerRing(int n, int lapBits, uint32_t seed, uint64_t base) {
  constexpr uint64_t P = 1, X = 2, counter = 10, counterScratch = 30;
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
  return {s.text(), packBits(data), {}};
}

// The sieve of Eratosthenes over n cells, each a "composite" bit, a marker bit and an "end" bit
// (set in cell n alone). The candidate pointer P marks its cell; to strike out the multiples of
// a prime, Q walks from it while R walks from cell 0 in step, and each time R reaches the
// marked cell, Q's cell is struck and R starts again. Every step to the next cell is one
// assignment of a chain of THE ADDRESS OF and THE VALUE BEYOND. Prints the composite bits of
// cells 2 to n - 1.
generated PointerSieve(int n, uint64_t base) {
  constexpr uint64_t P = 1, Q = 2, R = 3;
  auto cell = [base](int k) { return base + 3 * static_cast<uint64_t>(k); };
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
  return {s.text(), packBits(std::vector<bool>(composite.begin() + 2, composite.end())), {}};
}

generated ListWalk(int n, int lapBits, uint32_t seed) {
  constexpr uint64_t P = 1, X = 2, counter = 10, counterScratch = 30, base = 100;
  std::mt19937 rng(seed);
  std::vector<uint64_t> place(static_cast<size_t>(n));  // list position -> node slot
  std::iota(place.begin(), place.end(), 0);
  std::shuffle(place.begin() + 1, place.end(), rng);
  auto node = [&](int k) { return base + 3 * place[static_cast<size_t>(k)]; };
  std::vector<bool> data(static_cast<size_t>(n));
  source s;
  for (int k = 0; k < n; ++k) {
    data[k] = rng() & 1;
    s.line(var(node(k)) + " EQUALS " + bitText(k + 1 < n));
    s.line(var(node(k) + 1) + " EQUALS " + bitText(data[k]));
    s.line(var(node(k) + 2) + " EQUALS THE ADDRESS OF " + var(node((k + 1) % n)));
  }
  for (int i = 0; i < lapBits; ++i) s.line(var(counter + i) + " EQUALS ZERO");
  s.line(var(X) + " EQUALS ZERO");
  s.label("lap");
  s.line(var(P) + " EQUALS THE ADDRESS OF " + var(node(0)));
  s.label("visit");
  visit(s, P, X, "laps");
  s.line(stepOf(P), "visit");
  s.label("laps");
  increment(s, counter, lapBits, counterScratch, "lap");
  const bool x = foldLaps(data, 1 << lapBits);
  std::vector<bool> bits{x};
  printVar(s, var(X), "x");
  s.line(var(P) + " EQUALS THE ADDRESS OF " + var(node(0)));
  for (int k = 0; k < std::min(n, 64); ++k) {
    printVar(s, beyond(P), std::string("p").append(std::to_string(k)));
    s.line(stepOf(P));
    bits.push_back(data[k]);
  }
  s.line("PRINT ONE", "end");
  bits.push_back(true);
  return {s.text(), packBits(bits), {}};
}

generated BeyondChain(int n, int cells, int lapBits) {
  constexpr uint64_t P = 1, X = 2, counter = 10, counterScratch = 30, base = 100;
  std::mt19937 rng(13);
  auto record = [&](int r) { return base + static_cast<uint64_t>(cells) * static_cast<uint64_t>(r); };
  std::string chain = beyond(P);  // the variable p + 1, then p + cells
  for (int i = 1; i < cells; ++i) chain = "THE VALUE BEYOND " + paren("THE ADDRESS OF " + chain);
  const std::string step = var(P) + " EQUALS THE ADDRESS OF " + chain;
  std::vector<bool> data(static_cast<size_t>(n));
  source s;
  for (int r = 0; r < n; ++r) {
    data[r] = rng() & 1;
    s.line(var(record(r)) + " EQUALS " + bitText(r + 1 < n));
    s.line(var(record(r) + 1) + " EQUALS " + bitText(data[r]));
  }
  for (int i = 0; i < lapBits; ++i) s.line(var(counter + i) + " EQUALS ZERO");
  s.line(var(X) + " EQUALS ZERO");
  s.label("lap");
  s.line(var(P) + " EQUALS THE ADDRESS OF " + var(record(0)));
  s.label("visit");
  visit(s, P, X, "laps");
  s.line(step, "visit");
  s.label("laps");
  increment(s, counter, lapBits, counterScratch, "lap");
  const bool x = foldLaps(data, 1 << lapBits);
  std::vector<bool> bits{x};
  printVar(s, var(X), "x");
  s.line(var(P) + " EQUALS THE ADDRESS OF " + var(record(0)));
  for (int r = 0; r < std::min(n, 64); ++r) {
    printVar(s, beyond(P), std::string("p").append(std::to_string(r)));
    s.line(step);
    bits.push_back(data[r]);
  }
  s.line("PRINT ONE", "end");
  bits.push_back(true);
  return {s.text(), packBits(bits), {}};
}

generated RandomGates(int gates, int roundBits, uint32_t seed) {
  constexpr uint64_t counter = 100, counterScratch = 130;
  std::mt19937 rng(seed);
  std::vector<bool> v(64);
  source s;
  for (uint64_t i = 0; i < 64; ++i) {
    v[i] = rng() & 1;
    s.line(var(i) + " EQUALS " + bitText(v[i]));
  }
  for (int i = 0; i < roundBits; ++i) s.line(var(counter + i) + " EQUALS ZERO");
  struct gate {
    uint32_t t, a, b;
  };
  std::vector<gate> run(static_cast<size_t>(gates));
  s.label("round");
  for (gate& g : run) {
    g = {static_cast<uint32_t>(rng() % 64), static_cast<uint32_t>(rng() % 64),
         static_cast<uint32_t>(rng() % 64)};
    s.line(var(g.t) + " EQUALS " + nand(var(g.a), var(g.b)));
  }
  increment(s, counter, roundBits, counterScratch, "round");
  for (int r = 0; r < 1 << roundBits; ++r)
    for (const gate& g : run) v[g.t] = !(v[g.a] && v[g.b]);
  for (uint64_t i = 0; i < 64; ++i) printVar(s, var(i), std::string("p").append(std::to_string(i)));
  s.line("PRINT ONE", "end");
  v.push_back(true);
  return {s.text(), packBits(v), {}};
}

generated LateKinds(int n, int cells) {
  constexpr uint64_t scratch = 100, F = 200, P = 201, X = 202, base = 1000;
  std::mt19937 rng(7);
  std::vector<uint64_t> place(static_cast<size_t>(cells));  // ring position -> cell slot
  std::iota(place.begin(), place.end(), 0);
  std::shuffle(place.begin() + 1, place.end(), rng);
  auto cell = [&](int k) { return base + 3 * place[static_cast<size_t>(k % cells)]; };
  std::vector<bool> data(static_cast<size_t>(cells));
  for (int k = 0; k < cells; ++k) data[k] = rng() & 1;
  source s;
  s.line(var(X) + " EQUALS ZERO");
  s.label("top");
  increment(s, 0, n, scratch, "check");
  // Overflow: the ring's data bits in ring order.
  s.line(var(P) + " EQUALS THE ADDRESS OF " + var(cell(0)));
  printVar(s, var(X), "x");
  for (int k = 0; k < cells; ++k) {
    printVar(s, at(P), std::string("p").append(std::to_string(k)));
    s.line(stepOf(P));
  }
  s.line("PRINT ONE", "end");
  s.label("check");
  s.branch("THE JUMP REGISTER EQUALS " + var(static_cast<uint64_t>(n - 1)), "top", "");
  s.branch("THE JUMP REGISTER EQUALS " + var(F), "", "visit");
  for (int k = 0; k < cells; ++k) {
    s.line(var(cell(k)) + " EQUALS " + bitText(data[k]));
    s.line(var(cell(k) + 1) + " EQUALS ZERO");
    s.line(var(cell(k) + 2) + " EQUALS THE ADDRESS OF " + var(cell(k + 1)));
  }
  s.line(var(F) + " EQUALS ONE");
  s.line(var(P) + " EQUALS THE ADDRESS OF " + var(cell(0)));
  s.label("visit");
  s.line(var(X) + " EQUALS " + xorOf(at(P), var(X)));
  s.line(at(P) + " EQUALS " + var(X));
  s.line(stepOf(P), "top");
  // The second half of the rounds visits one cell each, round the ring.
  bool x = false;
  for (uint64_t k = 0; k < uint64_t{1} << (n - 1); ++k) {
    const size_t c = k % static_cast<size_t>(cells);
    x = x != data[c];
    data[c] = x;
  }
  std::vector<bool> bits{x};
  bits.insert(bits.end(), data.begin(), data.end());
  bits.push_back(true);
  return {s.text(), packBits(bits), {}};
}

generated ColdBulk(int cold, int n) {
  std::mt19937 rng(17);
  source s;
  for (int i = 0; i < cold; ++i)
    s.line(var(1000 + rng() % 4096) + " EQUALS " + nand(var(1000 + rng() % 4096), var(1000 + rng() % 4096)));
  std::vector<bool> bits;
  gateCounter(s, n, 10000, bits);
  return {s.text(), packBits(bits), {}};
}

generated StreamFilter(int bytes, uint32_t seed) {
  constexpr uint64_t any = 20;
  std::mt19937 rng(seed);
  generated g;
  for (int i = 0; i < bytes; ++i) {
    const uint8_t b = static_cast<uint8_t>(1 + rng() % 255);
    g.input.push_back(b);
    g.wantOut.push_back(b ^ 0x20);
  }
  g.input.push_back(0);
  source s;
  s.label("top");
  for (uint64_t b = 0; b < 8; ++b) {
    const std::string name = std::string("r").append(std::to_string(b));
    s.branch("READ", name + ":0", name + ":1");
    s.label(name + ":1");
    s.line(var(b) + " EQUALS ONE", name + ":done");
    s.label(name + ":0");
    s.line(var(b) + " EQUALS ZERO");
    s.label(name + ":done");
  }
  auto notOf = [](const std::string& v) { return paren(nand(v, v)); };
  s.line(var(any) + " EQUALS " + nand(notOf(var(0)), notOf(var(1))));
  for (uint64_t b = 2; b < 8; ++b) s.line(var(any) + " EQUALS " + nand(notOf(var(any)), notOf(var(b))));
  s.branch("THE JUMP REGISTER EQUALS " + var(any), "end", "");
  for (uint64_t b = 0; b < 8; ++b) {
    // Bit 5 of the byte is the third to come.
    const std::string name = std::string("w").append(std::to_string(b)),
                      after = b == 7 ? "top" : name + ":done";
    s.branch("THE JUMP REGISTER EQUALS " + (b == 2 ? nand(var(b), "ONE") : var(b)), name + ":0", name + ":1");
    s.label(name + ":1");
    s.line("PRINT ONE", after);
    s.label(name + ":0");
    s.line("PRINT ZERO", after);
    if (b != 7) s.label(name + ":done");
  }
  g.text = s.text();
  return g;
}

const std::vector<namedKind>& Kinds() {
  static const std::vector<namedKind> kinds = {
      {"GateCounter", [] { return GateCounter(16); }},
      {"Multiplier", [] { return Multiplier(64, 0x9E3779B9u, 0x7F4A7C15u); }},
      {"PointerRing", [] { return PointerRing(1024, 6, 7); }},
      {"PointerSieve", [] { return PointerSieve(1024); }},
      // The gate counter with its variables from 70,000, about 2^32 and below 2^63.
      {"FarGates70k", [] { return GateCounter(16, 70000); }},
      {"FarGates2e32", [] { return GateCounter(16, (uint64_t{1} << 32) - 50); }},
      {"FarGates2e63", [] { return GateCounter(16, (uint64_t{1} << 63) - 200); }},
      {"ListWalk2500", [] { return ListWalk(2500, 6); }},
      {"ListWalk5000", [] { return ListWalk(5000, 5); }},
      // A ring whose cells reach past variable 10,000, and a sieve over cells from 2^20 on.
      {"FarRing", [] { return PointerRing(3000, 5, 7); }},
      {"HighSieve", [] { return PointerSieve(1024, uint64_t{1} << 20); }},
      {"BeyondChain", [] { return BeyondChain(256, 32, 9); }},
      {"LateKinds", [] { return LateKinds(16, 512); }},
      {"Gates2000", [] { return RandomGates(2000, 12); }},
      {"Gates20000", [] { return RandomGates(20000, 9); }},
      {"ColdBulk", [] { return ColdBulk(200000, 20); }},
      {"StreamFilter", [] { return StreamFilter(65536); }},
  };
  return kinds;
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
