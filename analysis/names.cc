/*
 * Walks both sides of assignments and the right side of jump register statements, gathering
 * variable numbers into one list that is put in order at the end.
 */
#include "analysis/names.h"

#include <algorithm>

#include "walk.h"

namespace zuv {

std::vector<uint64_t> NamedVariables(const Program& prog) {
  std::vector<uint64_t> names;
  std::vector<WalkFrame> stack;
  auto visit = [&](const Expr& e, WalkStep step) {
    if (step == WalkStep::Enter && e.kind == ExprKind::VarExpr)
      names.push_back(static_cast<const VarExpr&>(e).Number());
    return true;
  };
  for (const auto& [number, l] : prog.Lines()) {
    const Stmt& s = *l.stmt;
    // Statements of other kinds add no names.
    if (s.kind == StmtKind::AssignStmt) {
      WalkExpr(static_cast<const AssignStmt&>(s).Left(), visit, stack);
      WalkExpr(static_cast<const AssignStmt&>(s).Right(), visit, stack);
    } else if (s.kind == StmtKind::JumpRegisterStmt) {
      WalkExpr(static_cast<const JumpRegisterStmt&>(s).Right(), visit, stack);
    }
  }
  // unique drops only adjacent repeats, so sorting comes first: 5, 2, 5 becomes 2, 5, 5, then 2,
  // 5.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace zuv
