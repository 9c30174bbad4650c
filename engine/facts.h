// What a program's text tells about every run of it, worked out once when its flat form is
// made (compile.h) and read by every engine: the run loop, the native and WebAssembly tiers,
// and the translation to C. A fact here holds for the whole run, whatever the input.
#pragma once

#include <cstdint>
#include <vector>

#include "ast.h"

namespace zuv {

struct programFacts {
  // The smallest and the largest variable number that the program names (VARIABLE n), both 0
  // when it names none.
  uint64_t smallestNamed = 0;
  uint64_t largestNamed = 0;
  bool namesVariables = false;
  // THE ADDRESS OF somewhere: only then can any variable become an address variable.
  bool takesAddresses = false;
  // THE VALUE AT or THE VALUE BEYOND somewhere: the program reaches variables it does not name.
  bool followsPointers = false;
  bool reads = false;   // a READ somewhere
  bool prints = false;  // a PRINT somewhere

  // The near windows of every run (context::makeNear), one layout for every engine so that a
  // run can go from one to another between any two lines: the states of variables below
  // nearStates lie in one block, and the addresses of the first nearAddresses of them too.
  uint64_t nearStates = 0;
  uint64_t nearAddresses = 0;

  // Which variables below nearStates can ever hold an address. Only an assignment makes an
  // address variable: of THE ADDRESS OF, of THE VALUE BEYOND (which reaches any variable), or
  // of a variable that can hold one (THE VALUE AT reaches only bit variables). When such an
  // assignment goes to a variable that a pointer reaches, any variable can: anyMayHoldAddress.
  std::vector<bool> mayHoldAddress;
  bool anyMayHoldAddress = false;

  // By line index (the lines in increasing number): whether the line lies on a cycle of
  // gotos, and so may run more than once in a run. A line on no cycle runs at most once.
  std::vector<bool> onCycle;

  // By line index: what the line assigns when it succeeds (control::lastAssigned): nothing (a
  // PRINT, a READ, THE JUMP REGISTER EQUALS), the variable it names, or the variable that a
  // pointer reaches, known only as it runs.
  enum class assigns : uint8_t { nothing, named, reached };
  std::vector<assigns> assignment;
  std::vector<uint64_t> assigned;  // the variable named, where assignment is named
  std::vector<bool> io;            // a READ or a PRINT

  // Whether variable v can ever be an address variable in a run of the program.
  bool mayHoldAnAddress(uint64_t v) const {
    if (!takesAddresses) return false;
    if (anyMayHoldAddress || v >= mayHoldAddress.size()) return true;
    return mayHoldAddress[v];
  }
};

// The windows' limits: states of at most 2^16 variables (64 KiB), addresses of at most 2^13
// (64 KiB); where a program follows pointers, the states reach a margin past its largest
// named variable, where THE VALUE BEYOND the last named cell goes.
inline constexpr uint64_t kMaxNearStates = uint64_t{1} << 16;
inline constexpr uint64_t kMaxNearAddresses = uint64_t{1} << 13;
inline constexpr uint64_t kNearPointerMargin = 4096;

// The facts of prog, with windows at least as large as the flat form's fused instructions need
// (fusedStates variables from 0, of which the first fusedAddresses are pointers followed by name).
programFacts factsOf(const Program& prog, uint64_t fusedStates, uint64_t fusedAddresses);

}  // namespace zuv
