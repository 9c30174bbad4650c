// Writes random programs and their inputs into a folder, for the tests that compare another
// build of the library with the zuv command: random_programs DIR FIRST_SEED COUNT writes
// DIR/SEED.zuv and DIR/SEED.in for each seed. The input is the one the flat loop's comparison
// with the tree uses.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "program_maker.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: random_programs DIR FIRST_SEED COUNT\n";
    return 2;
  }
  const std::string dir = argv[1];
  const uint32_t first = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const uint32_t count = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  for (uint32_t seed = first; seed < first + count; ++seed) {
    zuv::testing::programMaker maker(seed);
    const std::string base = dir + "/" + std::to_string(seed);
    std::ofstream program(base + ".zuv", std::ios::binary);
    program << maker.program();
    std::ofstream input(base + ".in", std::ios::binary);
    input << static_cast<char>(static_cast<uint8_t>(seed * 37))
          << static_cast<char>(static_cast<uint8_t>(seed >> 3));
    if (!program.flush() || !input.flush()) {
      std::cerr << "random_programs: cannot write " << base << "\n";
      return 1;
    }
  }
  return 0;
}
