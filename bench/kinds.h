// Long-running programs for the benchmarks, generated, each with the input it reads and the
// output it must give: the four kinds of compute-bound program that the run loop is tuned for
// (gate arithmetic counting, a 32x32 multiplier made of NAND gates, pointers walking rings of
// cells, a sieve over cells reached by pointers); the same kinds where a fast path would end
// (variables numbered far out, pointers that reach far, long chains of THE VALUE BEYOND, kinds
// that variables get late, long straight runs of gates, programs of more lines than native code
// is made for at once, a filter bound by its input and output); and the plain ripple counter of
// the run and trace benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zuv::bench {

struct generated {
  std::string text;
  std::vector<uint8_t> wantOut;  // what a run of it writes, computed in C++
  std::vector<uint8_t> input;    // what it reads
};

// Counts an n-bit counter from 0 until it overflows, with a ripple carry of logic gates that
// stops at the first bit that takes no carry; then prints its bits (all 0 again) and a 1. Its
// variables are numbered from `base` (the counter) to base + 103 (the carry and scratch).
generated GateCounter(int n, uint64_t base = 0);

// A 32x32-bit multiplier of logic gates, run `rounds` times (a power of two): each round
// multiplies a by b, then b takes a's value and a the XOR of the product's halves. Prints the
// last product, least significant bit first.
generated Multiplier(int rounds, uint32_t a0 = 0x9E3779B9u, uint32_t b0 = 0x7F4A7C15u);

// A ring of n cells in shuffled places (by seed) from variable `base` on, each a data bit, a
// head flag and the address of the next cell's data bit. A pointer walks it for 2^lapBits laps,
// folding each data bit into a running XOR that it stores back; then the data bits are printed
// in ring order.
generated PointerRing(int n, int lapBits, uint32_t seed = 7, uint64_t base = 1000);

// The sieve of Eratosthenes over n cells reached by pointers, the cells from variable `base`
// on; prints the composite bits of cells 2 to n - 1.
generated PointerSieve(int n, uint64_t base = 1000);

// A list of n nodes in shuffled places from variable 100 on, each a "more" bit, a data bit and
// the address of the next node. A pointer walks it from its head 2^lapBits times, folding the
// data bits into a running XOR that it stores back; then prints the XOR and the first 64 data
// bits in list order.
generated ListWalk(int n, int lapBits, uint32_t seed = 11);

// An array of n records of `cells` cells each (a "more" bit, a data bit, then bits nothing
// reads), walked as ListWalk walks its list, the pointer stepping to the next record with one
// assignment of a chain of `cells` THE VALUE BEYOND (THE ADDRESS OF ...).
generated BeyondChain(int n, int cells, int lapBits);

// 64 bit variables set at random, then a straight run of `gates` random logic gates over them
// (VARIABLE a EQUALS VARIABLE b NAND VARIABLE c) run 2^roundBits times; prints the 64 bits.
generated RandomGates(int gates, int roundBits, uint32_t seed = 5);

// A gate counter of n bits whose second half of rounds also walks a ring of `cells` cells,
// built only when the counter's top bit is first set: the ring's cells and the pointer get
// their kinds long after the run began. Prints the running XOR and the ring's data bits.
generated LateKinds(int n, int cells);

// `cold` lines of logic gates over 4096 variables that run once each, then GateCounter(n) (its
// variables from 10,000 on): a program of more lines than native code is made for in one piece,
// whose time goes to a small loop.
generated ColdBulk(int cold, int n);

// Copies `bytes` random bytes of input (none of them 0, then a 0 that ends the copy) to the
// output with bit 5 of each flipped, reading each byte's eight bits into variables and
// printing them back: eight READs and eight PRINTs per byte.
generated StreamFilter(int bytes, uint32_t seed = 3);

// The kinds by name, at the sizes the benchmarks run them: each runs some 10^5 to 10^7 lines.
struct namedKind {
  const char* name;
  generated (*make)();
};
const std::vector<namedKind>& Kinds();

// A binary counter of n bit variables (0 to n - 1) incremented with a NAND ripple carry until
// it overflows, with `pad` more assignments in each round: 2^n rounds of 3n + pad + 2 lines,
// from line 1 on.
std::string RippleCounter(int n, int pad = 0);

}  // namespace zuv::bench
