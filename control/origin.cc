// The origin of a value (origin.h): breadth first from the value asked about, each step the
// latest write of a value before the moment it was read, with the line that wrote it read
// again against the state of that moment.
#include "control/origin.h"

#include <algorithm>
#include <map>
#include <utility>

#include "control/evaluate.h"
#include "walk.h"

namespace zuv {
namespace {

// The state of a past moment, as the latest writes before it make it: for reading a line
// again as it ran then.
class pastState final : public VariableReader {
 public:
  pastState(History& history, uint64_t at) : h_(history), at_(at) {}

  VariableState Variable(uint64_t v) const override {
    const auto known = values_.find(v);
    if (known != values_.end()) return known->second;
    VariableState s;
    if (const auto w = h_.Latest(Subject::Variable(v), at_)) {
      s = w->after;
    } else if (!h_.Travel().HistoryFromTheStart()) {
      h_.Travel().GoTo(h_.Travel().HistoryStart());  // as the history's start has it
      s = h_.Travel().Run().Variable(v);
    }
    values_.emplace(v, s);
    return s;
  }

 private:
  History& h_;
  uint64_t at_;
  mutable std::map<uint64_t, VariableState> values_;
};

const Expr* rightSide(const Stmt& s) {
  if (s.kind == StmtKind::AssignStmt) return &static_cast<const AssignStmt&>(s).Right();
  if (s.kind == StmtKind::JumpRegisterStmt) return &static_cast<const JumpRegisterStmt&>(s).Right();
  return nullptr;
}

}  // namespace

std::vector<OperandRead> ReadsOf(const Execution& run, const line& l) {
  std::vector<OperandRead> reads;
  const Expr* right = rightSide(*l.stmt);
  if (!right) return reads;
  std::optional<uint64_t> target;  // the variable an assignment writes
  if (l.stmt->kind == StmtKind::AssignStmt) {
    const Evaluation left = Evaluate(run, static_cast<const AssignStmt&>(*l.stmt).Left(), &reads);
    if (left.err || left.value.kind != Value::Variable) return {};
    target = left.value.number;
  }
  const Evaluation e = Evaluate(run, *right, &reads);
  if (e.err) return {};
  if (e.value.kind == Value::Variable) {
    // The copy itself: an address into an address variable (or into an unassigned one from an
    // address variable), else the bit.
    const VariableState from = run.Variable(e.value.number);
    const VariableState to = target ? run.Variable(*target) : VariableState{VariableState::Bit, false, 0};
    const bool address = to.kind == VariableState::Address ||
                         (to.kind == VariableState::Unassigned && from.kind == VariableState::Address);
    reads.push_back({address ? OperandRead::Pointer : OperandRead::Bit, e.value.number,
                     from.kind == VariableState::Bit && from.bit});
  }
  return reads;
}

std::vector<uint64_t> LinesThatMayRead(const Program& prog, uint64_t v) {
  std::vector<uint64_t> lines;
  for (const auto& [n, l] : prog.Lines()) {
    bool may = false;
    auto scan = [&](const Expr& root) {
      WalkExpr(root, [&](const Expr& e, WalkStep step) {
        if (step == WalkStep::Enter &&
            ((e.kind == ExprKind::VarExpr && static_cast<const VarExpr&>(e).Number() == v) ||
             e.kind == ExprKind::StarExpr || e.kind == ExprKind::NextExpr))
          may = true;
        return !may;
      });
    };
    if (l.stmt->kind == StmtKind::AssignStmt) {
      scan(static_cast<const AssignStmt&>(*l.stmt).Left());
      if (!may) scan(static_cast<const AssignStmt&>(*l.stmt).Right());
    } else if (l.stmt->kind == StmtKind::JumpRegisterStmt) {
      scan(static_cast<const JumpRegisterStmt&>(*l.stmt).Right());
    }
    if (may) lines.push_back(n);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

Origin FindOrigin(History& history, Subject subject, uint64_t at, OriginLimits limits) {
  TimeTravel& tt = history.Travel();
  const uint64_t now = tt.Run().LinesExecuted();
  const Program& prog = tt.Run().Program();
  Origin origin;
  OriginStep root;
  root.subject = subject;
  root.at = at;
  origin.steps.push_back(root);
  std::vector<OperandRead> reads;
  // A step under step i, for something its last write's line read at moment t.
  auto under = [&](size_t i, OriginStep::Role role, uint64_t t) -> OriginStep& {
    OriginStep step;
    step.role = role;
    step.at = t;
    step.parent = i;
    step.depth = origin.steps[i].depth + 1;
    origin.steps.push_back(std::move(step));
    return origin.steps.back();
  };
  for (size_t i = 0; i < origin.steps.size(); ++i) {
    if (origin.steps[i].kind == OriginStep::Literal) continue;
    if (origin.steps[i].depth > limits.depth || i >= limits.most) {
      origin.steps[i].kind = OriginStep::NotFollowed;
      origin.complete = false;
      continue;
    }
    Subject held = origin.steps[i].subject;
    uint64_t t = origin.steps[i].at;
    for (;;) {
      const std::optional<Write> w = history.Latest(held, t);
      OriginStep& step = origin.steps[i];
      if (history.Interrupted()) {
        step.kind = OriginStep::Interrupted;
        origin.complete = false;
        break;
      }
      if (!w) {
        step.kind = tt.HistoryFromTheStart() ? OriginStep::Unassigned : OriginStep::BeforeHistory;
        step.source = held;
        break;
      }
      step.writes.push_back({held, *w});
      if (w->kind == Write::Marked) break;
      if (w->kind == Write::Read) {
        step.kind = OriginStep::Input;
        break;
      }
      const line* l = prog.Find(w->line);
      const Expr* right = l ? rightSide(*l->stmt) : nullptr;
      if (!right) break;
      reads.clear();
      const Evaluation e = Evaluate(pastState(history, w->time), *right, &reads);
      if (e.err) break;  // it ran without failing then: nothing to follow
      const bool copy = e.value.kind == Value::Variable;
      for (const OperandRead& r : reads) {
        switch (r.use) {
          case OperandRead::Pointer:
            under(i, OriginStep::Pointer, w->time).subject = Subject::Variable(r.number);
            break;
          case OperandRead::Bit:
            under(i, OriginStep::Operand, w->time).subject = Subject::Variable(r.number);
            break;
          case OperandRead::Literal: {
            OriginStep& lit = under(i, OriginStep::Operand, w->time);
            lit.kind = OriginStep::Literal;
            lit.value = {VariableState::Bit, r.bit, 0};
            break;
          }
          case OperandRead::AddressOf: {
            // The address itself is the value written (the outermost operator, read last), or a
            // step on the way to a variable.
            const bool written = e.value.kind == Value::Address && &r == &reads.back();
            OriginStep& lit = under(i, written ? OriginStep::Value : OriginStep::Pointer, w->time);
            lit.kind = OriginStep::Literal;
            lit.value = {VariableState::Address, false, r.number};
            break;
          }
        }
      }
      if (e.value.kind == Value::Bit && reads.size() == 1 && reads[0].use == OperandRead::Literal) {
        origin.steps.back().role = OriginStep::Value;  // a literal written as it is
      }
      if (!copy) break;
      // A copy: on to where the variable copied got its value, within the same step.
      if (origin.steps[i].writes.size() > limits.copies) {
        under(i, OriginStep::Value, w->time).subject = Subject::Variable(e.value.number);
        break;
      }
      held = Subject::Variable(e.value.number);
      t = w->time;
    }
    OriginStep& step = origin.steps[i];
    if (!step.writes.empty()) {
      step.value = step.writes.front().write.after;
    } else if (step.subject.jump) {
      step.value = {VariableState::Bit, false, 0};
    }
    if (step.kind == OriginStep::BeforeHistory) {
      tt.GoTo(tt.HistoryStart());
      const VariableState then = step.source.jump ? VariableState{VariableState::Bit, tt.Run().Jump(), 0}
                                                  : tt.Run().Variable(step.source.variable);
      // No write makes a variable unassigned again: one that was at the start never was written.
      if (then.kind == VariableState::Unassigned) step.kind = OriginStep::Unassigned;
      // The copies keep the value their last write gave, which a line copying a variable that
      // it reads while unassigned (and so makes a bit 0) gets from no write before it.
      if (step.writes.empty()) step.value = then;
    }
  }
  tt.GoTo(now);
  return origin;
}

}  // namespace zuv
