// The flat form of a program, built once per table: every line's expressions in postfix order,
// then its statement, which also takes the line's branch, with the targets resolved to code
// positions. Lines follow each other in increasing number, so that the usual successor of a
// line (the next one) is simply the following instruction. The run loop (run.cc) executes it
// with one dispatch per instruction and a value stack sized in advance, so executing a line
// allocates nothing and looks nothing up.
//
// An operand that is a plain VARIABLE n or a literal has no effect of its own when it runs, so
// it is folded into the instruction that consumes it (the "...Var" and "...Bit" forms), and the
// hot shapes of whole statements run as one instruction ("fused"): the order in which effects
// happen, and so which error a failing line reports, stays exactly that of the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ast.h"
#include "engine/facts.h"
#include "engine/runerrors.h"

namespace zuv {

// An instruction's fields, each with one meaning wherever an instruction uses it:
//   t         the variable a statement assigns, when the statement names it
//   n, m      operands: a variable number, a bit (0 or 1), or a count, as the op says
//   n2, m2    nand4To: the operands of its second NAND (near variables)
//   beyond    where a walk from a pointer lands: 0 THE VALUE AT it, 1 THE VALUE BEYOND it
//   flow, goto0, goto1   statements: how the line goes on (Flow), and to which code positions
//
// The instruction set, in one list from which the enum and the run loop's dispatch table are
// both made; the run loop has one case for each, in this order. Each entry says what the
// instruction does with its fields and with the value stack.
#define ZUV_OPS(X)                                                                               \
  /* Expressions: push and pop values. */                                                        \
  X(bit)        /* push the bit n */                                                             \
  X(var)        /* push VARIABLE n */                                                            \
  X(nand)       /* pop y, pop x; push x NAND y */                                                \
  X(nandVar)    /* pop x; push x NAND VARIABLE n */                                              \
  X(nandBit)    /* pop x; push x NAND the bit n */                                               \
  X(nandVV)     /* push VARIABLE n NAND VARIABLE m */                                            \
  X(addr)       /* pop x; push THE ADDRESS OF x */                                               \
  X(addrVar)    /* push THE ADDRESS OF VARIABLE n */                                             \
  X(beyond)     /* pop x; push THE VALUE BEYOND x */                                             \
  X(beyondVar)  /* push THE VALUE BEYOND VARIABLE n */                                           \
  X(at)         /* pop x; push THE VALUE AT x */                                                 \
  X(atVar)      /* push THE VALUE AT VARIABLE n */                                               \
  X(addrBeyond) /* pop x; push THE VALUE BEYOND (THE ADDRESS OF x) */                            \
  X(walk)       /* push the variable a walk reaches: THE VALUE AT/BEYOND (beyond) VARIABLE n, */ \
                /* then m steps of THE VALUE BEYOND (THE ADDRESS OF it) over cells */            \
  X(atNandVar)  /* push THE VALUE AT VARIABLE n NAND VARIABLE m */                               \
  /* Statements: leave the stack empty, then go on as flow says. */                              \
  X(assign)        /* pop right, pop left; left EQUALS right */                                  \
  X(assignVar)     /* pop left; left EQUALS VARIABLE n */                                        \
  X(assignLit)     /* pop left; left EQUALS the bit n */                                         \
  X(assignWalkVar) /* THE VALUE AT or BEYOND VARIABLE n (beyond) EQUALS VARIABLE m */            \
  X(assignWalkLit) /* THE VALUE AT or BEYOND VARIABLE n (beyond) EQUALS the bit m */             \
  X(walkTo)        /* VARIABLE t EQUALS the variable that walk (beyond, n, m) reaches */         \
  X(nandTo)        /* pop y, pop x; VARIABLE t EQUALS x NAND y */                                \
  X(assignTo)      /* pop right; VARIABLE t EQUALS right */                                      \
  X(assignBit)     /* pop a bit value; VARIABLE t EQUALS it */                                   \
  X(assignAddrTo)  /* pop x; VARIABLE t EQUALS THE ADDRESS OF x */                               \
  X(nandVVTo)      /* VARIABLE t EQUALS VARIABLE n NAND VARIABLE m, all near */                  \
  X(nand4To)       /* VARIABLE t EQUALS (VARIABLE n NAND VARIABLE m) NAND */                     \
                   /* (VARIABLE n2 NAND VARIABLE m2), all near */                                \
  X(nandVVToBits)  /* nandVVTo and nand4To in a program that takes no address, and so */         \
  X(nand4ToBits)   /* has no address variables: they test for none */                            \
  X(setJump)       /* pop right; THE JUMP REGISTER EQUALS right */                               \
  X(setJumpVar)    /* THE JUMP REGISTER EQUALS VARIABLE n */                                     \
  X(setJumpAt)     /* THE JUMP REGISTER EQUALS THE VALUE AT VARIABLE n */                        \
  X(setJumpBeyond) /* THE JUMP REGISTER EQUALS THE VALUE BEYOND VARIABLE n */                    \
  X(print)         /* write the bit n */                                                         \
  X(read)          /* read a bit into the jump register */                                       \
  /* Where branches lead besides lines. */                                                       \
  X(halt)    /* the run has ended normally (an absent target) */                                 \
  X(missing) /* a target that names no line; n is the number it names */

enum class Op : uint8_t {
#define ZUV_OP_ENUM(name) name,
  ZUV_OPS(ZUV_OP_ENUM)
#undef ZUV_OP_ENUM
};

// How a statement goes on to the next line.
enum class Flow : uint8_t {
  next,    // to the following instruction, which begins the next line (both targets)
  jump,    // to goto0 (both targets are the same line, elsewhere)
  branch,  // to goto1 if the jump register holds 1, else to goto0
};

struct instr {
  Op op;
  Flow flow = Flow::next;
  uint8_t beyond = 0;
  uint32_t goto0 = 0, goto1 = 0;  // 0 is the halt
  uint16_t n2 = 0, m2 = 0;
  uint64_t t = 0;
  uint64_t n = 0, m = 0;

  static instr of(Op op, uint64_t n = 0, uint64_t m = 0) {
    instr i{op};
    i.n = n;
    i.m = m;
    return i;
  }
  // A statement that assigns VARIABLE t.
  static instr to(Op op, uint64_t t) {
    instr i{op};
    i.t = t;
    return i;
  }
};

// ErrProgramTooLarge (runerrors.h): the flat form of the program would need more instructions
// than its 32-bit code positions can tell apart.

// The most instructions a flat form holds. Code positions are 32-bit, and so is the stack depth
// a statement needs, which is below its number of instructions; the value stack has one slot
// more than that depth.
inline constexpr size_t kMaxInstructions = UINT32_MAX;

struct flatProgram {
  error err;                // ErrProgramTooLarge, or none; a form with an error must not run
  std::vector<instr> code;  // code[0] is the halt that absent targets lead to
  uint32_t entry = 0;       // where the lowest line begins
  uint32_t maxDepth = 0;    // the deepest value stack any statement needs
  // What the program's text tells about its runs (facts.h). The fused logic gates name only
  // variables below facts.nearStates, and the pointers that instructions follow by name below
  // context::kNearPointers lie below facts.nearAddresses.
  programFacts facts;
  // Where each line's code begins, with the line's number: first the lines, in increasing
  // number (and so position), then the stubs of their missing targets, in increasing position.
  std::vector<std::pair<uint32_t, uint64_t>> lineStarts;
  size_t lineCount = 0;  // the lines in lineStarts, before the stubs

  // The number of the line whose code holds position pc.
  uint64_t lineAt(uint32_t pc) const;
  // Where line n's code begins, if the program has a line n.
  std::optional<uint32_t> startOf(uint64_t n) const;
};

// The flat form of prog. If it would hold more than maxInstructions instructions, the result
// has the error ErrProgramTooLarge and no code. (Tests lower the limit to reach that case.)
flatProgram compile(const Program& prog, size_t maxInstructions = kMaxInstructions);

}  // namespace zuv
