// The plan of a program's native code: its lines in increasing number, where each goes after its
// statement, which of them the tier compiles, and what the program's text says of the variables
// they name; made once, for both codes of a program (the first one, and the one made with kinds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "ast.h"
#include "engine/compile.h"
#include "walk.h"

namespace zuv::native {

// Variables below kNearStates that a program names are reached with one index into the near
// block (64 KiB of states); the first kNearAddresses of them keep their addresses there too
// (64 KiB). A line that names a variable beyond runs through the tree walker.
constexpr uint64_t kNearStates = kMaxNearStates;
// Lines of more operators and operands than this run through the tree walker, so that the code
// of a line stays within a fixed size.
constexpr int kMaxNodes = 48;
// Where the lines' code outgrows the processor's second-level cache, fetching it costs more
// than the run loop's dispatch: such a program gets code for its lines on cycles of gotos alone,
// and the loop, which reads its compact instructions as data, runs the others. (A 32x32 multiplier of NAND
// gates, some 6,000 lines run over and over, takes about 250 KiB and still runs faster as native code.)
constexpr size_t kMaxHotBytes = size_t{512} << 10;
// The least code a line takes: a constant bit stored into variable 0, falling through.
constexpr size_t kMinHotBytesPerLine = 3;

// Where a line goes after its statement, by the jump register: line indices, found once for
// both codes of a program.
struct lineFlow {
  static constexpr uint32_t kEnd = UINT32_MAX;          // no target: the run ends
  static constexpr uint32_t kMissing = UINT32_MAX - 1;  // a target that names no line
  const line* source;
  uint32_t to[2];
};

// A chain of `steps` layers of THE VALUE BEYOND (THE ADDRESS OF ...) over `inner`: the variable
// inner names, marked and stepped past `steps` times, which the code takes in a loop.
struct chain {
  const Expr* top;  // the outermost THE VALUE BEYOND
  const Expr* inner;
  uint32_t steps;
};
// The fewest steps of a chain that the code takes in a loop.
inline constexpr uint32_t kMinChain = 4;

// What the code of a program is made from, kept for making it again with facts.
struct programPlan {
  std::vector<std::pair<uint64_t, const line*>> lines;  // in increasing number
  std::vector<lineFlow> flows;                          // by line index
  std::vector<bool> fast;                               // lines the tier compiles
  std::vector<bool> holders;                            // programFacts::mayHoldAddress
  bool anyHolder = false, addresses = false;
  uint32_t start = 0;  // the first line's index
  // The near blocks the code reaches: the windows every engine of a run shares.
  uint64_t nearStates = 0, nearAddresses = 0;
  // The named variables beyond them that the code reaches through pins (the places of their
  // state bytes, and of the addresses of those that may hold one), each in increasing order.
  std::vector<uint64_t> statePins, addressPins;
  // The named variables within them, in increasing order: those whose kinds code made with
  // facts may take for granted.
  std::vector<uint64_t> namedNear;
  // programFacts::assignment, assigned and io: what each line assigns, and whether it reads
  // or prints.
  using assigns = programFacts::assigns;
  std::vector<assigns> assignment;
  std::vector<uint64_t> assigned;
  std::vector<bool> io;
  // Where a program's lines would make too much code: the lines that code is made for (those
  // on cycles of gotos, by line index), the others left to the loop; empty: all of them.
  std::vector<bool> region;
  // The chains of the lines the tier compiles: line i's from chainsOf[i] to chainsOf[i + 1].
  std::vector<chain> chains;
  std::vector<uint32_t> chainsOf;
};

// The most pages of the stores that a program's pins may make before its run needs them, for
// each store; a named variable past them is reached as a pointer's target is.
inline constexpr size_t kMaxPinnedPages = 256;
// The most pins in the far maps, which cost a few words each.
inline constexpr size_t kMaxFarPins = size_t{1} << 16;

// The plan of the code of prog, whose flat form is fp.
std::unique_ptr<programPlan> MakePlan(const Program& prog, const flatProgram& fp);

// A line of logic gates: THE JUMP REGISTER or a named variable EQUALS a NAND of named variables
// and bits (or a bit). Its code reads memory only for the variables it names.
bool gateLine(const Stmt& s, std::vector<WalkFrame>& stack);

// Every line a jump can reach begins with an empty cache.
std::vector<bool> joins(const std::vector<lineFlow>& flows, uint32_t entry);

}  // namespace zuv::native
