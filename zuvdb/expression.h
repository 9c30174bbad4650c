// Expressions as zuvdb's commands take them (print, display, set var, breakpoint conditions),
// in the short form that zuvdb prints statements in, and as the language writes them:
//
//   v5 (VARIABLE ONE ZERO ONE)   0 1 (ZERO ONE)     x NAND y
//   &x (THE ADDRESS OF x)        *x (THE VALUE AT x)
//   x[1] or >x (THE VALUE BEYOND x)                 (x) (OPEN PARENTHESIS x CLOSE PARENTHESIS)
//
// and `jump`, the jump register, as a whole expression. They are evaluated against a run
// without changing it (zuv::Evaluate). The debug adapter evaluates the same texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ast.h"
#include "control/evaluate.h"
#include "control/execution.h"

namespace zuv::debugger {

// How print writes numbers: in decimal, in hex after 0x (print/x), or in binary digits (print/t).
enum class NumberBase : uint8_t { decimal, hex, binary };
std::string NumberIn(uint64_t n, NumberBase base);

class Expression {
 public:
  // The parsed text, or nothing with the reason in `why`.
  static std::optional<Expression> Parse(std::string_view text, std::string& why);

  bool IsJump() const { return !tree_; }
  const Expr& Tree() const { return *tree_; }        // when not IsJump
  const std::string& Text() const { return text_; }  // as typed, trimmed

  // The expression's value now; for the jump register a bit.
  Evaluation Evaluate(const Execution& run) const;

  // What the expression reads as, as zuvdb prints values: "1", "0", "&v7", "unassigned";
  // a variable reads as its state. Empty, with the error's text in `why`, when it fails.
  std::optional<std::string> Reading(const Execution& run, std::string& why) const;

  // "TEXT = VALUE" for print and display: a variable shows its name and state, and an address
  // variable the state of the variable it points to ("*v0 = v2 = &v7 (v7 = 1)").
  // Variable numbers, addresses and bits in `base`: print/x, print/t.
  std::optional<std::string> Show(const Execution& run, std::string& why,
                                  NumberBase base = NumberBase::decimal) const;

 private:
  std::string text_;
  ExprPtr tree_;  // none: the jump register
};

// A library message (a refused change of the run) without its "zuv: ", which zuvdb's own
// prefix replaces.
std::string WithoutPrefix(const error& err);

// What `set var TARGET = VALUE` and `set jump = VALUE` do, and an editor's change of a value
// in its variables view: the target (a variable, or the jump register) takes the value as an
// assignment of the language would give it (an unassigned variable copied into a bit variable
// is read as 0), within what Execution::SetVariable and SetJump allow. Empty on success, with
// the variable that changed in `variable` (none for the jump register); otherwise why not, and
// the run is as it was.
std::optional<std::string> Assign(Execution& run, const Expression& target, const Expression& value,
                                  std::optional<uint64_t>& variable);

// A breakpoint's condition: an expression that reads as 1, or two readings compared with ==
// or != (v5 == 1, *v0 != unassigned, v3 == &v7, v1 == v2).
class Condition {
 public:
  static std::optional<Condition> Parse(std::string_view text, std::string& why);

  // Whether it holds now; empty, with the reason, when an operand fails to evaluate.
  std::optional<bool> Holds(const Execution& run, std::string& why) const;
  const std::string& Text() const { return text_; }

 private:
  enum class op { truth, equal, notEqual };
  std::string text_;
  op op_ = op::truth;
  std::optional<Expression> left_, right_;  // right_ empty with op truth, or for a literal
  std::string literal_;                     // "unassigned" on the right
};

}  // namespace zuv::debugger
