// Prints a digest of what zuvc writes for random programs, a line for each block of seeds, to
// be compared with tests/zuvc_output.digest. zuvc must write the same program whichever C++
// compiler and standard library built it; the examples hold a few programs to that, this many
// more, reaching code that they do not. `cmake --build BUILD --target update-examples` records
// the digest anew when a change of the output is meant. `nib_digest SEED` prints that seed's
// program and what zuvc writes for it, to compare two builds where the digests differ.
#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/nib_programs.h"
#include "zuvc/compiler.h"

namespace {

void Mix(uint64_t& h, const std::string& s) {
  for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
  h = (h ^ 0xff) * 0x100000001b3ull;  // the end of a text
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::string program = nibtest::RandomProgram(std::stoull(argv[1]));
    nib::CompileOptions o;
    auto c = nib::Compile("r.nib", program, o);
    std::printf("%s----\n%s----\n%s", program.c_str(), c->Report().c_str(), c->zuv.c_str());
    return 0;
  }
  constexpr uint64_t kBlocks = 8, kPerBlock = 40;
  for (uint64_t block = 0; block < kBlocks; ++block) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint64_t seed = block * kPerBlock + 1; seed <= (block + 1) * kPerBlock; ++seed) {
      nib::CompileOptions o;
      auto c = nib::Compile("r.nib", nibtest::RandomProgram(seed), o);
      Mix(h, c->Report());
      if (c->ok()) Mix(h, c->zuv), Mix(h, nib::SourceMap(*c, "r.zuv"));
    }
    std::printf("seeds %llu to %llu: %016llx\n", static_cast<unsigned long long>(block * kPerBlock + 1),
                static_cast<unsigned long long>((block + 1) * kPerBlock), static_cast<unsigned long long>(h));
  }
  return 0;
}
