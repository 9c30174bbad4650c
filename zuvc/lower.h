// Lowering: the checked tree becomes zuv lines. Words are runs of bit variables, least
// significant bit first; straight code goes through the NAND network (network.h); every jump,
// call, input and output ends a network. Calls set a return number in bit variables and jump;
// the return tests those bits through the jump register. A function in a cycle of calls saves
// its variables in a frame of its own stack before such a call: the frames are a free list in
// variables, linked by address variables. An array element indexed by a variable is reached
// through the array's routine, which tests the index bits and leaves address variables that
// name the element's bits (THE VALUE AT, THE VALUE BEYOND).
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "zuvc/lines.h"
#include "zuvc/network.h"
#include "zuvc/syntax.h"

namespace nib {

struct LowerOptions {
  int stackDepth = 128;  // frames of each recursive function's stack
  // Every statement makes its stores before the next one starts, so that a debugger stopped
  // at a statement sees each variable as the source says (the network otherwise lets a store
  // wait, or drops it when nothing reads the value).
  bool statementStores = true;
};

// Where a source variable lives, for the source map.
struct VarPlace {
  std::string name;
  std::string scope;   // the function, or empty for a global
  uint64_t first = 0;  // zuv variable of bit 0
  int width = 0;
  uint64_t length = 0;  // arrays: elements, each `width` bits after the one before
  Pos pos;
};

struct Lowered {
  Lines lines;
  uint64_t junk = 0;
  std::vector<std::string> scopes;  // function names by scope number
  std::vector<VarPlace> vars;
  size_t nands = 0;
};

std::unique_ptr<Lowered> Lower(const Program& prog, const LowerOptions& options);

}  // namespace nib
