// Prints one of the benchmarks' generated programs (bench/kinds.h), for the playground's tests
// and measurements, which run the same texts as the native benchmarks:
//   kind_programs gate-counter BITS | multiplier ROUNDS | pointer-ring CELLS LAP_BITS [SEED]
//                 | pointer-sieve CELLS
// or writes a kind of the benchmarks, at its size there, into a folder as NAME.zuv, with the
// input it reads (NAME.in) and the output it must give (NAME.out), for runs of the commands:
//   kind_programs kind NAME FOLDER | kind_programs kinds (their names, one a line)
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "bench/kinds.h"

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
         " | pointer-sieve CELLS | kind NAME FOLDER | kinds\n";
  return 2;
}

bool writeFile(const std::string& path, const void* bytes, size_t size) {
  std::ofstream f(path, std::ios::binary);
  f.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  return static_cast<bool>(f.flush());
}

// Writes the kind called name into folder: false if there is no such kind or a write failed.
bool writeKind(std::string_view name, const std::string& folder) {
  for (const zuv::bench::namedKind& k : zuv::bench::Kinds()) {
    if (name != k.name) continue;
    const zuv::bench::generated g = k.make();
    const std::string stem = folder + "/" + k.name;
    if (writeFile(stem + ".zuv", g.text.data(), g.text.size()) &&
        writeFile(stem + ".in", g.input.data(), g.input.size()) &&
        writeFile(stem + ".out", g.wantOut.data(), g.wantOut.size()))
      return true;
    std::cerr << "kind_programs: cannot write " << stem << ".*\n";
    return false;
  }
  std::cerr << "kind_programs: no kind " << name << "\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "kinds") {
    for (const zuv::bench::namedKind& k : zuv::bench::Kinds()) std::cout << k.name << "\n";
    return std::cout.flush() ? 0 : 1;
  }
  if (argc == 4 && std::string_view(argv[1]) == "kind") return writeKind(argv[2], argv[3]) ? 0 : 1;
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
