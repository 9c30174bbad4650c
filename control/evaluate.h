// Looking into a run: what an expression of the language denotes in a run's present state,
// found without changing that state. Debuggers print expressions and test breakpoint
// conditions with it; a line of the program evaluating the same expression would also mark
// the variables it reads, which this leaves as they are.
#pragma once

#include <cstdint>
#include <vector>

#include <zuv/ast.h>
#include <zuv/errors/error.h>
#include <zuv/execution.h>

namespace zuv {

// The three kinds of value that expressions denote.
struct Value {
  enum Kind : uint8_t {
    Bit,       // a bit that is no variable: a literal or the result of NAND
    Address,   // THE ADDRESS OF a variable: `number` is the address
    Variable,  // a variable itself: `number` is its number
  };
  Kind kind = Bit;
  bool bit = false;
  uint64_t number = 0;

  friend bool operator==(const Value&, const Value&) = default;
};

struct Evaluation {
  Value value;  // meaningless when err is set
  error err;    // the run-time error the expression would fail with (ErrValueOfAddress, ...)
};

// What an evaluation took from the state, in the order it took it: for front ends that show
// where a value came from.
struct OperandRead {
  enum Use : uint8_t {
    Bit,        // the bit of variable `number` was read (a NAND's operand)
    Pointer,    // the address that variable `number` holds was followed (THE VALUE AT, BEYOND)
    Literal,    // ZERO or ONE: `bit`
    AddressOf,  // THE ADDRESS OF variable `number`: an address written in the line
  };
  Use use = Bit;
  uint64_t number = 0;
  bool bit = false;
  friend bool operator==(const OperandRead&, const OperandRead&) = default;
};

// The state an evaluation reads: a run's, or one known some other way (a past moment).
class VariableReader {
 public:
  virtual ~VariableReader() = default;
  virtual VariableState Variable(uint64_t v) const = 0;
};

// Evaluates e as a line of the program would at this moment, operands left to right and each
// completely before a value is read, with the same results and the same errors, except that no
// variable is marked: an unassigned variable read as a bit gives 0 and stays unassigned (within
// the one evaluation it counts as marked, so that the result is the language's own). Needs no
// deep stack, however deeply e nests. With `operands`, what it read is appended there.
Evaluation Evaluate(const Execution& run, const Expr& e, std::vector<OperandRead>* operands = nullptr);
Evaluation Evaluate(const VariableReader& state, const Expr& e, std::vector<OperandRead>* operands = nullptr);

}  // namespace zuv
