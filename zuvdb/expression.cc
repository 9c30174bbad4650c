// The expression parser (without recursion: operator and operand stacks) and how values read.
#include "zuvdb/expression.h"

#include <cctype>
#include <vector>

#include "control/describe.h"
#include "engine/runerrors.h"
#include "text/quote.h"
#include "zuvdb/arguments.h"
#include "zuvdb/bytes.h"

namespace zuv::debugger {
namespace {

// Parses what a user types as an expression or condition, evaluates it against a run, and turns
// the result into text or an assignment. The scanner hands tokens one at a time to parseTree,
// which builds the tree that Expression keeps; an Expression without a tree stands for the jump
// register. Evaluation yields a bit, an address or a variable, and a variable is then read through
// its state in the run. Condition compares two such readings as text, while Assign stores the
// right side's value through the run's setters. Parsing and evaluation failures come back as a
// message for the user, with an empty result where there would have been a value.
enum class tok { operand, addr, at, beyond, open, close, postfix, nand, end };

struct token {
  tok kind;
  ExprPtr operand;  // tok::operand
};

// The cast matters: isalpha and isalnum are undefined for negative values, which a plain char may
// hold for bytes above 0x7F.
bool alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Reads the tokens of text one at a time.
class scanner {
 public:
  explicit scanner(std::string_view text) : rest_(text) {}

  // Returns nothing and sets `why` when the text cannot be a token. At the end of the text it
  // gives tok::end, and would give it again if asked again.
  std::optional<token> next(std::string& why) {
    rest_ = Trim(rest_);
    if (rest_.empty()) return token{tok::end, nullptr};
    const char c = rest_[0];
    switch (c) {
      case '&': rest_.remove_prefix(1); return token{tok::addr, nullptr};
      case '*': rest_.remove_prefix(1); return token{tok::at, nullptr};
      case '>': rest_.remove_prefix(1); return token{tok::beyond, nullptr};
      case '(': rest_.remove_prefix(1); return token{tok::open, nullptr};
      case ')': rest_.remove_prefix(1); return token{tok::close, nullptr};
      case '[':
        // The postfix is matched as three adjacent characters, so "[ 1 ]" is refused.
        if (rest_.substr(0, 3) == "[1]") {
          rest_.remove_prefix(3);
          return token{tok::postfix, nullptr};
        }
        why = "after \"[\" only \"1]\" may follow (x[1] is the variable beyond x)";
        return std::nullopt;
      default: break;
    }
    // A word or a number.
    size_t end = 0;
    while (end < rest_.size() && alnum(rest_[end])) ++end;
    if (end == 0) {
      why = "unexpected " + Quote(rest_.substr(0, 1));
      return std::nullopt;
    }
    const std::string_view word = rest_.substr(0, end);
    rest_.remove_prefix(end);
    if (!alpha(word[0])) {  // a number stands for a bit
      std::string ignored;
      // ParseNumber's own message is dropped, because the one below serves both a malformed number
      // and one above 1: "5" is answered with the advice to write v5.
      const auto n = ParseNumber(word, "a bit", ignored);
      if (n && *n <= 1) return token{tok::operand, NewExpr<BitExpr>(*n == 1)};
      why = "a number alone is a bit, 0 or 1: write v" + std::string(word) + " for variable " +
            std::string(word);
      return std::nullopt;
    }
    // Requiring a digit after the v lets VARIABLE, and any other word in v, go on to the keyword
    // tests below.
    if ((word[0] == 'v' || word[0] == 'V') && word.size() > 1 &&
        std::isdigit(static_cast<unsigned char>(word[1]))) {
      const auto n = ParseNumber(word.substr(1), "a variable", why);
      if (!n) return std::nullopt;
      return token{tok::operand, NewExpr<VarExpr>(*n)};
    }
    auto is = [&](const char* k) { return EqualsIgnoringCase(word, k); };
    if (is("NAND")) return token{tok::nand, nullptr};
    if (is("ZERO") || is("ONE")) return token{tok::operand, NewExpr<BitExpr>(is("ONE"))};
    if (is("VARIABLE")) {
      // The numeral's digits, each a word of its own.
      std::string digits;
      for (;;) {
        std::string_view after = Trim(rest_);
        size_t e = 0;
        while (e < after.size() && alpha(after[e])) ++e;
        const std::string_view d = after.substr(0, e);
        // The word that ends the numeral stays unread, since rest_ moves only past accepted
        // digits. In "VARIABLE ONE ZERO NAND v1" the digits are "ONE ZERO " and NAND is the next
        // token.
        if (!EqualsIgnoringCase(d, "ZERO") && !EqualsIgnoringCase(d, "ONE")) break;
        digits += std::string(d) + " ";
        rest_ = after.substr(e);
      }
      const auto n = ParseNumber(digits, "a variable number", why);
      if (!n) return std::nullopt;
      return token{tok::operand, NewExpr<VarExpr>(*n)};
    }
    if (is("THE")) {
      // A failed try takes no words, so VALUE can be tested with AT and then again with BEYOND.
      if (keywords({"ADDRESS", "OF"})) return token{tok::addr, nullptr};
      if (keywords({"VALUE", "AT"})) return token{tok::at, nullptr};
      if (keywords({"VALUE", "BEYOND"})) return token{tok::beyond, nullptr};
    } else if (is("OPEN") && keywords({"PARENTHESIS"})) {
      return token{tok::open, nullptr};
    } else if (is("CLOSE") && keywords({"PARENTHESIS"})) {
      return token{tok::close, nullptr};
    }
    why = "unknown word " + Quote(word) + " (variables are v5 or VARIABLE ONE ZERO ONE)";
    return std::nullopt;
  }

 private:
  // Takes the words that follow if they are these keywords.
  bool keywords(std::initializer_list<const char*> words) {
    // Works on a copy of rest_, which is written back only once the whole sequence has matched.
    std::string_view at = rest_;
    for (const char* k : words) {
      at = Trim(at);
      size_t e = 0;
      while (e < at.size() && alpha(at[e])) ++e;
      if (!EqualsIgnoringCase(at.substr(0, e), k)) return false;
      at.remove_prefix(e);
    }
    rest_ = at;
    return true;
  }

  // What is still unread: a view into the caller's text, which must outlive the scanner.
  std::string_view rest_;
};

// Parses with an operator stack: prefix operators bind tighter than NAND, which groups to the
// left; the postfix [1] binds tightest.
ExprPtr parseTree(std::string_view text, std::string& why) {
  scanner in(text);
  std::vector<tok> ops;  // addr, at, beyond, open, nand
  // While an operand is wanted there are as many operands here as NANDs in ops; once one has been
  // read there is one more. That is why reduce can take its operands without checking the stack.
  std::vector<ExprPtr> operands;
  auto reduce = [&](tok op) {
    if (op == tok::nand) {
      // The right operand is on top, so it is taken off first; the result then replaces the left
      // one. Popping the operator is left to the caller.
      ExprPtr right = std::move(operands.back());
      operands.pop_back();
      operands.back() = NewExpr<NandExpr>(std::move(operands.back()), std::move(right));
    } else if (op == tok::addr) {
      operands.back() = NewExpr<AddrExpr>(std::move(operands.back()));
    } else if (op == tok::at) {
      operands.back() = NewExpr<StarExpr>(std::move(operands.back()));
    } else {
      operands.back() = NewExpr<NextExpr>(std::move(operands.back()));
    }
  };
  // Applies the operators above the innermost open parenthesis, down to a NAND when `nands`.
  auto reducePrefixes = [&] {
    while (!ops.empty() && (ops.back() == tok::addr || ops.back() == tok::at || ops.back() == tok::beyond)) {
      reduce(ops.back());
      ops.pop_back();
    }
  };
  // Tells a place where an operand must start from one where an operand has just ended. Prefix
  // operators and "(" are accepted only in the first, [1], NAND and ")" only in the second.
  bool wantOperand = true;
  for (;;) {
    std::optional<token> t = in.next(why);
    if (!t) return nullptr;
    if (wantOperand) {
      switch (t->kind) {
        case tok::operand:
          operands.push_back(std::move(t->operand));
          wantOperand = false;
          continue;
        case tok::addr:
        case tok::at:
        case tok::beyond:
        case tok::open: ops.push_back(t->kind); continue;
        case tok::end:
          why = text.empty() ? "an expression is missing" : "the expression ends too soon";
          return nullptr;
        default:
          why = "an operand is missing before " + std::string(t->kind == tok::nand    ? "NAND"
                                                              : t->kind == tok::close ? "\")\""
                                                                                      : "\"[1]\"");
          return nullptr;
      }
    }
    switch (t->kind) {
      // Applied at once, ahead of any prefix still waiting in ops: *v1[1] is *(v1[1]). It builds
      // the same node as the prefix >.
      case tok::postfix: reduce(tok::beyond); continue;
      case tok::nand:
        reducePrefixes();
        // Reducing the earlier NAND before pushing this one groups to the left: v1 NAND v2 NAND v3
        // becomes (v1 NAND v2) NAND v3. So at most one NAND waits at each parenthesis level.
        if (!ops.empty() && ops.back() == tok::nand) {
          reduce(tok::nand);
          ops.pop_back();
        }
        ops.push_back(tok::nand);
        wantOperand = true;
        continue;
      case tok::close:
      case tok::end:
        for (;;) {
          reducePrefixes();
          if (!ops.empty() && ops.back() == tok::nand) {
            reduce(tok::nand);
            ops.pop_back();
            continue;
          }
          break;
        }
        if (t->kind == tok::end) {
          // After the loop above only an open parenthesis can be on top, so anything left in ops
          // is an unclosed one.
          if (!ops.empty()) {
            why = "a \")\" is missing";
            return nullptr;
          }
          return std::move(operands.back());
        }
        if (ops.empty()) {
          why = "a \")\" has no \"(\"";
          return nullptr;
        }
        // A prefix before the parenthesis stays pending, so *(v1)[1] applies [1] to the group
        // first and * last.
        ops.pop_back();  // the open parenthesis; what follows may be [1] or NAND
        continue;
      default: why = "an operator is missing between two operands (NAND?)"; return nullptr;
    }
  }
}

// A variable reads as its state, so v1 holding address 7 gives "&v7", the same text as the
// expression &v7. Condition relies on this when it compares readings.
std::string readingOf(const Execution& run, const Value& v) {
  switch (v.kind) {
    case Value::Bit: return v.bit ? "1" : "0";
    case Value::Address: {
      std::string out = "&";
      return out += VariableName(v.number);
    }
    case Value::Variable: break;
  }
  return StateForm(run.Variable(v.number));
}

}  // namespace

std::optional<Expression> Expression::Parse(std::string_view text, std::string& why) {
  Expression e;
  text = Trim(text);
  e.text_ = std::string(text);
  // The jump register is known only as the whole expression; the scanner has no such word, so
  // "jump NAND v1" is refused.
  if (EqualsIgnoringCase(text, "jump")) return e;
  e.tree_ = parseTree(text, why);
  if (!e.tree_) return std::nullopt;
  return e;
}

Evaluation Expression::Evaluate(const Execution& run) const {
  if (!tree_) return {{Value::Bit, run.Jump(), 0}, nullptr};
  // The qualification is needed: an unqualified name would find this member instead of the
  // library's function.
  return zuv::Evaluate(run, *tree_);
}

std::optional<std::string> Expression::Reading(const Execution& run, std::string& why) const {
  const Evaluation r = Evaluate(run);
  if (r.err) {
    why = r.err->Error();
    return std::nullopt;
  }
  return readingOf(run, r.value);
}

// Lets a caller put its own prefix before the message, as goTo does with "zuvdb: ". The error must
// not be null.
std::string WithoutPrefix(const error& err) {
  std::string text = err->Error();
  if (text.compare(0, 5, "zuv: ") == 0) text.erase(0, 5);
  return text;
}

// Returns nothing on success and the message on failure. `variable` is set only when a variable
// was written, so it stays empty for the jump register and after a failure.
std::optional<std::string> Assign(Execution& run, const Expression& target, const Expression& value,
                                  std::optional<uint64_t>& variable) {
  variable.reset();
  // The value is evaluated before the target, so when both fail the value's error is the one
  // reported.
  const Evaluation right = value.Evaluate(run);
  if (right.err) return value.Text() + ": " + right.err->Error();
  // The value as a variable's state: a bit, an address, or what a variable holds.
  VariableState to;
  switch (right.value.kind) {
    case Value::Bit: to = {VariableState::Bit, right.value.bit, 0}; break;
    case Value::Address: to = {VariableState::Address, false, right.value.number}; break;
    case Value::Variable: to = run.Variable(right.value.number); break;
  }
  const Evaluation left = target.IsJump() ? Evaluation{} : target.Evaluate(run);
  if (left.err) return target.Text() + ": " + left.err->Error();
  if (!target.IsJump() && left.value.kind != Value::Variable) return target.Text() + " is no variable";
  if (to.kind == VariableState::Unassigned) {
    // As an assignment copies it: read as a bit into a bit variable, and no value otherwise.
    const bool intoBit = target.IsJump() || run.Variable(left.value.number).kind == VariableState::Bit;
    if (!intoBit) return value.Text() + ": " + ErrUnassignedVariable->Error();
    to = {VariableState::Bit, false, 0};
  }
  error err;
  if (target.IsJump()) {
    if (to.kind != VariableState::Bit) return "the jump register holds a bit, not " + StateForm(to);
    err = run.SetJump(to.bit);
  } else {
    err = run.SetVariable(left.value.number, to);
  }
  if (err) return WithoutPrefix(err);
  if (!target.IsJump()) variable = left.value.number;
  return std::nullopt;
}

std::string NumberIn(uint64_t n, NumberBase base) {
  if (base == NumberBase::decimal) return Decimal(n);
  std::string digits;
  const unsigned bits = base == NumberBase::hex ? 4 : 1;
  // Digits come out lowest first and are put in front; testing after the first round makes 0 give
  // one digit. 10 becomes "0xa" in hex and "1010" in binary, which has no prefix.
  do {
    digits.insert(digits.begin(), "0123456789abcdef"[n & ((1u << bits) - 1)]);
    n >>= bits;
  } while (n != 0);
  return base == NumberBase::hex ? "0x" + digits : digits;
}

std::optional<std::string> Expression::Show(const Execution& run, std::string& why, NumberBase base) const {
  const Evaluation r = Evaluate(run);
  if (r.err) {
    why = r.err->Error();
    return std::nullopt;
  }
  // Variable numbers, addresses and bits in the base asked for.
  auto name = [&](uint64_t v) { return "v" + NumberIn(v, base); };
  auto state = [&](const VariableState& s) {
    switch (s.kind) {
      case VariableState::Unassigned: return std::string("unassigned");
      case VariableState::Bit: return NumberIn(s.bit ? 1 : 0, base);
      case VariableState::Address: return "&" + name(s.address);
    }
    return std::string();
  };
  std::string out = text_ + " = ";
  switch (r.value.kind) {
    case Value::Bit: return out + NumberIn(r.value.bit ? 1 : 0, base);
    case Value::Address: return out + "&" + name(r.value.number);
    case Value::Variable: break;
  }
  // Avoids naming a variable twice: "v5" shows as "v5 = 1", while "*v5" leading to variable 7
  // shows as "*v5 = v7 = 1".
  if (text_ == VariableName(r.value.number)) out.clear();
  out += name(r.value.number) + " = ";
  const VariableState s = run.Variable(r.value.number);
  out += state(s);
  // An address is followed one step only, for example "v5 = &v7 (v7 = 1)".
  if (s.kind == VariableState::Address)
    out += " (" + name(s.address) + " = " + state(run.Variable(s.address)) + ")";
  return out;
}

std::optional<Condition> Condition::Parse(std::string_view text, std::string& why) {
  Condition c;
  text = Trim(text);
  c.text_ = std::string(text);
  // No expression token contains "=" or "!", so the first match is where the two sides part.
  // Without either operator the whole text is a truth test.
  size_t at = text.find("==");
  if (at != std::string_view::npos) {
    c.op_ = op::equal;
  } else if ((at = text.find("!=")) != std::string_view::npos) {
    c.op_ = op::notEqual;
  }
  const std::string_view left = c.op_ == op::truth ? text : text.substr(0, at);
  c.left_ = Expression::Parse(left, why);
  if (!c.left_) return std::nullopt;
  if (c.op_ == op::truth) return c;
  const std::string_view right = Trim(text.substr(at + 2));
  // This word is no expression, so it is kept as text to match the reading of an unassigned
  // variable. It is accepted only on the right side.
  if (EqualsIgnoringCase(right, "unassigned")) {
    c.literal_ = "unassigned";
    return c;
  }
  c.right_ = Expression::Parse(right, why);
  if (!c.right_) return std::nullopt;
  return c;
}

std::optional<bool> Condition::Holds(const Execution& run, std::string& why) const {
  const auto left = left_->Reading(run, why);
  if (!left) return std::nullopt;
  // An address or an unassigned variable does not hold, and is no error either.
  if (op_ == op::truth) return *left == "1";
  std::optional<std::string> right = literal_;
  if (right_) right = right_->Reading(run, why);
  if (!right) return std::nullopt;
  // Readings are compared as text, so an unassigned variable does not equal 0. For != the result
  // flips: with 1 and 0 both comparisons are false, and false == false holds.
  return (*left == *right) == (op_ == op::equal);
}

}  // namespace zuv::debugger
