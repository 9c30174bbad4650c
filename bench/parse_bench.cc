// Front-end throughput: parsing a large generated program held in memory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "text/charsource.h"
#include "lex.h"

namespace zuv {
namespace {

// A number in ZERO and ONE digits, most significant first.
void appendNumber(std::string& out, uint64_t n) {
  int top = 63;
  while (top > 0 && !(n >> top & 1)) --top;
  for (int i = top; i >= 0; --i) out += (n >> i & 1) ? "ONE " : "ZERO ";
}

// An operand: a variable, a bit, a prefix chain or a parenthesised NAND, to a bounded depth.
// Prefix operators nest only as THE VALUE BEYOND over THE VALUE AT, so `prefix` says which of
// them may still come: 2 both, 1 only THE VALUE AT.
void appendOperand(std::string& out, std::mt19937_64& rng, int depth, int prefix = 2) {
  switch (rng() % (depth > 0 ? 6 : 3)) {
    case 0:
    case 1:
      out += "VARIABLE ";
      appendNumber(out, rng() % 64);
      break;
    case 2: out += (rng() & 1) ? "ONE " : "ZERO "; break;
    case 3:
      out += "THE VALUE AT ";
      appendOperand(out, rng, depth - 1, 1);
      break;
    case 4:
      out += prefix == 2 ? "THE VALUE BEYOND " : "THE VALUE AT ";
      appendOperand(out, rng, depth - 1, prefix);
      break;
    case 5:
      out += "OPEN PARENTHESIS ";
      appendOperand(out, rng, depth - 1);
      out += "NAND ";
      appendOperand(out, rng, depth - 1);
      out += "CLOSE PARENTHESIS ";
      break;
  }
}

// A program of numbered lines in the shape that real zuv programs have: mostly assignments of
// NAND expressions to variables and to the jump register, some input and output, and jumps
// that depend on the jump register.
std::string generateProgram(size_t bytes) {
  std::mt19937_64 rng(20240611);
  std::string out;
  out.reserve(bytes + 1024);
  for (uint64_t n = 0; out.size() < bytes; ++n) {
    out += "LINE NUMBER ";
    appendNumber(out, n);
    out += "CODE ";
    switch (rng() % 8) {
      case 0: out += "READ "; break;
      case 1: out += (rng() & 1) ? "PRINT ONE " : "PRINT ZERO "; break;
      case 2:
        out += "THE JUMP REGISTER EQUALS ";
        appendOperand(out, rng, 2);
        out += "NAND ";
        appendOperand(out, rng, 2);
        break;
      case 3:
        out += "THE VALUE AT VARIABLE ";
        appendNumber(out, rng() % 64);
        out += "EQUALS THE ADDRESS OF VARIABLE ";
        appendNumber(out, rng() % 64);
        break;
      default:
        // Something that can be assigned to: a variable, or the variable beyond or at one.
        if (rng() % 4 == 0) out += (rng() & 1) ? "THE VALUE BEYOND " : "THE VALUE AT ";
        out += "VARIABLE ";
        appendNumber(out, rng() % 64);
        out += "EQUALS ";
        appendOperand(out, rng, 2);
        out += "NAND ";
        appendOperand(out, rng, 2);
        break;
    }
    switch (rng() % 3) {
      case 0:
        out += "GOTO ";
        appendNumber(out, n + 1);
        break;
      case 1:
        out += "GOTO ";
        appendNumber(out, rng() % (n + 1));
        out += "IF THE JUMP REGISTER IS ZERO GOTO ";
        appendNumber(out, n + 1);
        out += "IF THE JUMP REGISTER IS ONE";
        break;
      case 2:
        out += "GOTO ";
        appendNumber(out, n + 1);
        out += "IF THE JUMP REGISTER IS ONE";
        break;
    }
    out += '\n';
  }
  return out;
}

void BM_Parse(benchmark::State& state) {
  const std::string source = generateProgram(static_cast<size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    StringStream bytes(source);
    BufferedCharReader reader(bytes);
    auto [prog, err] = Parse(reader);
    if (err) {
      state.SkipWithError(err->Error().c_str());
      break;
    }
    benchmark::DoNotOptimize(prog.Size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_Parse)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zuv
