// Evaluating an expression against a run's state from the outside (evaluate.h): the value
// operations of the language over Execution::Variable, with the marks that an evaluation makes
// kept aside instead of in the run.
#include "control/evaluate.h"

#include <algorithm>
#include <vector>

#include "engine/runerrors.h"
#include "walk.h"

namespace zuv {
namespace {

// The state of the run as this evaluation sees it: the run's, plus the variables it marked.
class view {
 public:
  view(const VariableReader& run, std::vector<OperandRead>* operands) : run_(run), operands_(operands) {}

  VariableState variable(uint64_t v) const {
    VariableState s = run_.Variable(v);
    if (s.kind == VariableState::Unassigned && std::find(marked_.begin(), marked_.end(), v) != marked_.end())
      s.kind = VariableState::Bit;  // holding 0, as a marked, never assigned variable does
    return s;
  }
  void mark(uint64_t v) {
    if (run_.Variable(v).kind == VariableState::Unassigned) marked_.push_back(v);
  }

  // The value operations `value`, `addr` and `pointer` of the language.
  error value(const Value& x, bool& bit) {
    switch (x.kind) {
      case Value::Bit: bit = x.bit; return nullptr;
      case Value::Address: return ErrValueOfAddress;
      case Value::Variable: break;
    }
    const VariableState s = variable(x.number);
    if (s.kind == VariableState::Address) return ErrValueOfAddress;
    mark(x.number);
    bit = s.kind == VariableState::Bit && s.bit;
    note({OperandRead::Bit, x.number, bit});
    return nullptr;
  }
  error addr(const Value& x, Value& result) {
    switch (x.kind) {
      case Value::Bit: return ErrAddressOfValue;
      case Value::Address: return ErrAddressOfAddress;
      case Value::Variable: break;
    }
    if (variable(x.number).kind == VariableState::Address) return ErrAddressOfAddress;
    mark(x.number);
    note({OperandRead::AddressOf, x.number, false});
    result = {Value::Address, false, x.number};
    return nullptr;
  }
  error pointer(const Value& x, uint64_t& address) const {
    switch (x.kind) {
      case Value::Bit: return ErrDereferenceValue;
      case Value::Address: address = x.number; return nullptr;
      case Value::Variable: break;
    }
    const VariableState s = variable(x.number);
    if (s.kind == VariableState::Bit) return ErrAddressOfValue;
    if (s.kind == VariableState::Unassigned) return ErrUnassignedVariable;
    address = s.address;
    note({OperandRead::Pointer, x.number, false});
    return nullptr;
  }
  void note(const OperandRead& o) const {
    if (operands_) operands_->push_back(o);
  }

 private:
  const VariableReader& run_;
  std::vector<OperandRead>* operands_;
  std::vector<uint64_t> marked_;  // few: the variables one typed expression reads
};

class runReader final : public VariableReader {
 public:
  explicit runReader(const Execution& run) : run_(run) {}
  VariableState Variable(uint64_t v) const override { return run_.Variable(v); }

 private:
  const Execution& run_;
};

}  // namespace

Evaluation Evaluate(const Execution& run, const Expr& e, std::vector<OperandRead>* operands) {
  return Evaluate(runReader(run), e, operands);
}

Evaluation Evaluate(const VariableReader& run, const Expr& root, std::vector<OperandRead>* operands) {
  view state(run, operands);
  std::vector<Value> values;  // the values of the operands walked so far
  Evaluation r;
  // In post-order: a node's operands' values are on top when the walk leaves it.
  WalkExpr(root, [&](const Expr& e, WalkStep step) {
    if (step != WalkStep::Leave) return true;
    switch (e.kind) {
      case ExprKind::BitExpr:
        values.push_back({Value::Bit, static_cast<const BitExpr&>(e).Bit(), 0});
        state.note({OperandRead::Literal, 0, values.back().bit});
        break;
      case ExprKind::VarExpr:
        values.push_back({Value::Variable, false, static_cast<const VarExpr&>(e).Number()});
        break;
      case ExprKind::NandExpr: {
        const Value right = values.back();
        values.pop_back();
        bool a = false, b = false;
        if ((r.err = state.value(values.back(), a)) || (r.err = state.value(right, b))) return false;
        values.back() = {Value::Bit, !(a && b), 0};
        break;
      }
      case ExprKind::AddrExpr:
        if ((r.err = state.addr(values.back(), values.back()))) return false;
        break;
      case ExprKind::NextExpr:
      case ExprKind::StarExpr: {
        uint64_t p = 0;
        if ((r.err = state.pointer(values.back(), p))) return false;
        values.back() = {Value::Variable, false, e.kind == ExprKind::NextExpr ? p + 1 : p};
        break;
      }
    }
    return true;
  });
  if (!r.err) r.value = values.back();
  return r;
}

}  // namespace zuv
