// zuvc's compile speed: `zuvc_speed [FUNCTIONS [ROUNDS]]` makes a synthetic Nib source of
// FUNCTIONS functions (2,000 by default: about 61,000 lines) of 32-bit arithmetic, loops,
// branches and array stores, all called from main, compiles it ROUNDS times (5 by default) and
// prints the best time, with source lines and zuv lines a second. `zuvc_speed --source
// [FUNCTIONS]` prints the source instead, to compile with the zuvc command (under perf, say).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zuvc/compiler.h"

namespace {

std::string Source(int functions) {
  std::string s = "var data: u32[256];\nvar total: u32 = 7;\n\n";
  for (int f = 0; f < functions; ++f) {
    const std::string k = std::to_string(f * 2654435761u % 100000);
    const std::string name = "f" + std::to_string(f);
    s += "// mixes a and b, and leaves a trace in data\n";
    s += "fn " + name + "(a: u32, b: u32) -> u32 {\n";
    s += "  var s: u32 = a + " + k + ";\n";
    s += "  var t: u32 = b ^ 0x5bd1e995;\n";
    s += "  var i: u8 = 0;\n";
    s += "  while i < 4 {\n";
    s += "    s = s + (t ^ 0x1234);\n";
    s += "    s = (s << 3) | (s >> 29);\n";
    s += "    data[i] = s & 0xffff;\n";
    s += "    t = t - s;\n";
    s += "    if s > t {\n";
    s += "      t = t + (s >> 7);\n";
    s += "    } else {\n";
    s += "      s = s ^ (t << 5);\n";
    s += "    }\n";
    s += "    i += 1;\n";
    s += "  }\n";
    s += "  var m: u32 = s & t;\n";
    s += "  if m == 0 {\n";
    s += "    m = 0x9e3779b9;\n";
    s += "  }\n";
    s += "  data[u8(m) % 200] = m;\n";
    s += "  total = total + m;\n";
    s += "  s = s - (m | 0x10);\n";
    s += "  t = (t >> 11) ^ s;\n";
    s += "  if t < 1000 && s != t {\n";
    s += "    total = total ^ t;\n";
    s += "  }\n";
    s += "  return s + t + " + k + ";\n";
    s += "}\n\n";
  }
  s += "fn main() {\n  var x: u32 = 1;\n";
  for (int f = 0; f < functions; ++f)
    s += "  x = f" + std::to_string(f) + "(x, " + std::to_string(f) + ");\n";
  s += "  print_hex(x ^ total);\n}\n";
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--source") {
    std::fputs(Source(argc > 2 ? std::atoi(argv[2]) : 2000).c_str(), stdout);
    return 0;
  }
  const int functions = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string source = Source(functions);
  const size_t lines = std::count(source.begin(), source.end(), '\n');
  double best = 1e30;
  size_t zuvLines = 0, bytes = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    nib::CompileOptions o;
    auto c = nib::Compile("speed.nib", source, o);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!c->ok()) {
      std::fputs(c->Report().c_str(), stderr);
      return 1;
    }
    best = std::min(best, s);
    zuvLines = c->lowered->lines.Kept().size();
    bytes = c->zuv.size();
  }
  std::printf(
      "%zu source lines, %zu zuv lines (%zu bytes): best of %d %.3f s, %.0f source lines/s, %.0f zuv "
      "lines/s\n",
      lines, zuvLines, bytes, rounds, best, lines / best, zuvLines / best);
  return 0;
}
