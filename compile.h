// The flat form of a program, built once before a run: every line's expressions in postfix
// order, its statement, and a branch whose targets are already resolved to code positions.
// The run loop (run.cc) executes it with one dispatch per instruction and a value stack sized
// in advance, so executing a line allocates nothing and looks nothing up.
#pragma once

#include <cstdint>
#include <vector>

#include "ast.h"

namespace zuv {

// The instruction set. Expression instructions push and pop values; statement instructions
// leave the value stack empty; every line ends with a branch.
enum class Op : uint8_t {
  bit,      // push the bit value n
  var,      // push the variable value n
  nand,     // pop y, pop x; push x NAND y
  addr,     // pop x; push THE ADDRESS OF x
  beyond,   // pop x; push THE VALUE BEYOND x
  at,       // pop x; push THE VALUE AT x
  assign,   // pop right, pop left; left EQUALS right
  setJump,  // pop right; THE JUMP REGISTER EQUALS right
  print,    // write the bit n
  read,     // read a bit into the jump register
  branch,   // go to a when the jump register holds 0, to n when it holds 1
  halt,     // the run has ended normally
  missing,  // a target that names no line; n is the number it names
};

struct instr {
  Op op;
  uint32_t a = 0;
  uint64_t n = 0;
};

struct flatProgram {
  std::vector<instr> code;  // code[0] is the halt that absent targets lead to
  uint32_t entry = 0;       // where the lowest line begins
  uint32_t maxDepth = 0;    // the deepest value stack any expression needs
  // Where each line's code begins, in increasing order, with the line's number.
  std::vector<std::pair<uint32_t, uint64_t>> lineStarts;

  // The number of the line whose code holds position pc.
  uint64_t lineAt(uint32_t pc) const;
};

flatProgram compile(const Program& prog);

}  // namespace zuv
