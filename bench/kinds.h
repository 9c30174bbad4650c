// Long-running programs for the benchmarks, generated: the four kinds of compute-bound program
// that the run loop is tuned for (gate arithmetic counting, a 32x32 multiplier made of NAND
// gates, pointers walking rings of cells, a sieve over cells reached by pointers), each with
// the output it must give, and the plain ripple counter of the run and trace benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zuv::bench {

struct generated {
  std::string text;
  std::vector<uint8_t> wantOut;  // what a run of it writes, computed in C++
};

// Counts an n-bit counter from 0 until it overflows, with a ripple carry of logic gates that
// stops at the first bit that takes no carry; then prints its bits (all 0 again) and a 1.
generated GateCounter(int n);

// A 32x32-bit multiplier of logic gates, run `rounds` times (a power of two): each round
// multiplies a by b, then b takes a's value and a the XOR of the product's halves. Prints the
// last product, least significant bit first.
generated Multiplier(int rounds, uint32_t a0 = 0x9E3779B9u, uint32_t b0 = 0x7F4A7C15u);

// A ring of n cells in shuffled places (by seed), each a data bit, a head flag and the address
// of the next cell's data bit. A pointer walks it for 2^lapBits laps, folding each data bit into
// a running XOR that it stores back; then the data bits are printed in ring order.
generated PointerRing(int n, int lapBits, uint32_t seed = 7);

// The sieve of Eratosthenes over n cells reached by pointers; prints the composite bits of
// cells 2 to n - 1.
generated PointerSieve(int n);

// A binary counter of n bit variables (0 to n - 1) incremented with a NAND ripple carry until
// it overflows, with `pad` more assignments in each round: 2^n rounds of 3n + pad + 2 lines,
// from line 1 on.
std::string RippleCounter(int n, int pad = 0);

}  // namespace zuv::bench
