// The flat form of a program, built once before a run: every line's expressions in postfix
// order, then its statement, which also takes the line's branch, with the targets resolved to
// code positions. The run loop (run.cc) executes it with one dispatch per instruction and a
// value stack sized in advance, so executing a line allocates nothing and looks nothing up.
//
// An operand that is a plain VARIABLE n or a literal has no effect of its own when it runs, so
// it is folded into the instruction that consumes it (the "...Var" and "...Bit" forms): the
// order in which effects happen stays exactly that of the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "ast.h"

namespace zuv {

// The instruction set, in one list from which the enum and the run loop's dispatch table are
// both made; the run loop has one case for each, in this order.
#define ZUV_OPS(X)                                                                        \
  /* Expressions: push and pop values. */                                                 \
  X(bit)       /* push the bit value n */                                                 \
  X(var)       /* push the variable value n */                                            \
  X(nand)      /* pop y, pop x; push x NAND y */                                          \
  X(nandVar)   /* pop x; push x NAND VARIABLE n */                                        \
  X(nandBit)   /* pop x; push x NAND the bit n */                                         \
  X(nandVV)    /* push VARIABLE n NAND VARIABLE m */                                      \
  X(addr)      /* pop x; push THE ADDRESS OF x */                                         \
  X(addrVar)   /* push THE ADDRESS OF VARIABLE n */                                       \
  X(beyond)    /* pop x; push THE VALUE BEYOND x */                                       \
  X(beyondVar) /* push THE VALUE BEYOND VARIABLE n */                                     \
  X(at)        /* pop x; push THE VALUE AT x */                                           \
  X(atVar)     /* push THE VALUE AT VARIABLE n */                                         \
  /* Statements: leave the stack empty, then branch to goto0 or goto1 by the register. */ \
  X(assign)     /* pop right, pop left; left EQUALS right */                              \
  X(assignTo)   /* pop right; VARIABLE n EQUALS right */                                  \
  X(assignBit)  /* pop a bit value; VARIABLE n EQUALS it */                               \
  X(nandVVTo)   /* VARIABLE n NAND VARIABLE m, assigned as the next instruction says */   \
  X(setJump)    /* pop right; THE JUMP REGISTER EQUALS right */                           \
  X(setJumpVar) /* THE JUMP REGISTER EQUALS VARIABLE n */                                 \
  X(print)      /* write the bit n */                                                     \
  X(read)       /* read a bit into the jump register */                                   \
  /* Where branches lead besides lines. */                                                \
  X(halt)    /* the run has ended normally (an absent target) */                          \
  X(missing) /* a target that names no line; n is the number it names */

enum class Op : uint8_t {
#define ZUV_OP_ENUM(name) name,
  ZUV_OPS(ZUV_OP_ENUM)
#undef ZUV_OP_ENUM
};

struct instr {
  Op op;
  uint32_t goto0 = 0, goto1 = 0;  // statements: where to go next; 0 is the halt
  uint64_t n = 0, m = 0;          // operands
};

// "zuv: program too large": the flat form of the program would need more instructions than
// its 32-bit code positions can tell apart.
extern const error ErrProgramTooLarge;

// The most instructions a flat form holds. Code positions are 32-bit, and so is the stack depth
// a statement needs, which is below its number of instructions; the value stack has one slot
// more than that depth.
inline constexpr size_t kMaxInstructions = UINT32_MAX;

struct flatProgram {
  error err;                // ErrProgramTooLarge, or none; a form with an error must not run
  std::vector<instr> code;  // code[0] is the halt that absent targets lead to
  uint32_t entry = 0;       // where the lowest line begins
  uint32_t maxDepth = 0;    // the deepest value stack any statement needs
  // Where each line's code begins, in increasing order, with the line's number.
  std::vector<std::pair<uint32_t, uint64_t>> lineStarts;

  // The number of the line whose code holds position pc.
  uint64_t lineAt(uint32_t pc) const;
};

// The flat form of prog. If it would hold more than maxInstructions instructions, the result
// has the error ErrProgramTooLarge and no code. (Tests lower the limit to reach that case.)
flatProgram compile(const Program& prog, size_t maxInstructions = kMaxInstructions);

}  // namespace zuv
