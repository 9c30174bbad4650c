/*
 * Flattens a program into one instruction vector in two passes. The first emits each line's
 * statement in postfix order followed by a branch, noting where every line starts and tracking the
 * deepest value stack. The second fills in the branches, which has to wait because a line may jump
 * to one further on. The start positions are kept in increasing order, so a position can later be
 * mapped back to its line by binary search.
 */
#include "compile.h"

#include <algorithm>
#include <unordered_map>

namespace zuv {
namespace {

// Appends the postfix code of e: operands left to right, then the operator. Iterative, so
// that nesting depth costs heap, not stack.
void emitExpr(const Expr* root, std::vector<instr>& code, uint32_t& depth, uint32_t& maxDepth) {
  // A node with operands is visited twice: first to schedule them, then, with operandsDone set, to
  // emit its operator.
  struct frame {
    const Expr* e;
    bool operandsDone;
  };
  std::vector<frame> work{{root, false}};
  while (!work.empty()) {
    const frame f = work.back();
    work.pop_back();
    const Expr* e = f.e;
    switch (e->kind) {
      case ExprKind::BitExpr:
        code.push_back({Op::bit, 0, static_cast<const BitExpr*>(e)->Bit});
        maxDepth = std::max(maxDepth, ++depth);
        continue;
      case ExprKind::VarExpr:
        code.push_back({Op::var, 0, static_cast<const VarExpr*>(e)->Number});
        maxDepth = std::max(maxDepth, ++depth);
        continue;
      default:
        break;
    }
    if (f.operandsDone) {
      switch (e->kind) {
        // NAND pops two values and pushes one, a net loss of one; the unary operators replace the
        // top value, so depth stays put.
        case ExprKind::NandExpr: code.push_back({Op::nand}); --depth; break;
        case ExprKind::AddrExpr: code.push_back({Op::addr}); break;
        case ExprKind::NextExpr: code.push_back({Op::beyond}); break;
        case ExprKind::StarExpr: code.push_back({Op::at}); break;
        default: break;
      }
      continue;
    }
    work.push_back({e, true});
    switch (e->kind) {
      case ExprKind::NandExpr:
        // The work list is last in, first out, so Right goes in first for Left's code to come out
        // first.
        work.push_back({static_cast<const NandExpr*>(e)->Right.get(), false});
        work.push_back({static_cast<const NandExpr*>(e)->Left.get(), false});
        break;
      case ExprKind::AddrExpr: work.push_back({static_cast<const AddrExpr*>(e)->X.get(), false}); break;
      case ExprKind::NextExpr: work.push_back({static_cast<const NextExpr*>(e)->X.get(), false}); break;
      case ExprKind::StarExpr: work.push_back({static_cast<const StarExpr*>(e)->X.get(), false}); break;
      default: break;
    }
  }
}

void emitStmt(const Stmt* s, std::vector<instr>& code, uint32_t& maxDepth) {
  uint32_t depth = 0;
  switch (s->kind) {
    case StmtKind::AssignStmt:
      // The left value stays on the stack while the right side runs, so both share one depth
      // count: VARIABLE 1 EQUALS VARIABLE 2 NAND VARIABLE 3 needs 3 slots.
      emitExpr(static_cast<const AssignStmt*>(s)->Left.get(), code, depth, maxDepth);
      emitExpr(static_cast<const AssignStmt*>(s)->Right.get(), code, depth, maxDepth);
      code.push_back({Op::assign});
      break;
    case StmtKind::JumpRegisterStmt:
      emitExpr(static_cast<const JumpRegisterStmt*>(s)->Right.get(), code, depth, maxDepth);
      code.push_back({Op::setJump});
      break;
    case StmtKind::PrintStmt:
      code.push_back({Op::print, 0, static_cast<const PrintStmt*>(s)->Bit});
      break;
    case StmtKind::ReadStmt:
      code.push_back({Op::read});
      break;
  }
}

}  // namespace

uint64_t flatProgram::lineAt(uint32_t pc) const {
  auto it = std::upper_bound(lineStarts.begin(), lineStarts.end(), std::pair{pc, UINT64_MAX});
  return std::prev(it)->second;
}

flatProgram compile(const Program& prog) {
  flatProgram fp;
  fp.code.push_back({Op::halt});
  std::unordered_map<uint64_t, uint32_t> startOf;
  startOf.reserve(prog.Size());
  std::vector<uint32_t> branches;
  for (const auto& [number, l] : prog.Lines()) {
    const auto start = static_cast<uint32_t>(fp.code.size());
    startOf.emplace(number, start);
    fp.lineStarts.emplace_back(start, number);
    emitStmt(l.stmt.get(), fp.code, fp.maxDepth);
    branches.push_back(static_cast<uint32_t>(fp.code.size()));
    fp.code.push_back({Op::branch});
  }
  // Resolve the targets. One that names no line leads to a stub of its own, placed after the
  // code of all lines and recorded in lineStarts under the line whose target it is, so that
  // the failure is reported on that line.
  auto resolve = [&](const std::optional<uint64_t>& target) -> uint32_t {
    if (!target) return 0;
    if (auto it = startOf.find(*target); it != startOf.end()) return it->second;
    fp.code.push_back({Op::missing, 0, *target});
    return static_cast<uint32_t>(fp.code.size() - 1);
  };
  size_t i = 0;
  for (const auto& [number, l] : prog.Lines()) {
    // Relies on both passes visiting the lines in the same order.
    const uint32_t at = branches[i++];
    const auto stubs = static_cast<uint32_t>(fp.code.size());
    // The right side of an assignment is evaluated first, so fp.code is indexed only after resolve
    // may have reallocated it.
    fp.code[at].a = resolve(l.goto0);
    fp.code[at].n = resolve(l.goto1);
    if (fp.code.size() > stubs) fp.lineStarts.emplace_back(stubs, number);
  }
  // An empty program starts at the halt in position 0.
  fp.entry = prog.Empty() ? 0 : startOf.at(prog.Start());
  return fp;
}

}  // namespace zuv
