// The tree side of the records: freeing trees without recursion, the program table, and the
// tree-walking meaning of expressions and statements (the run loop uses a flat form instead;
// both apply the same steps from context.h).
#include "ast.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "compile.h"
#include "semantics.h"

namespace zuv {

// ---- Freeing trees -----------------------------------------------------------------------

// Frees a prefix operator and gives its operand, which the caller frees next.
template <class Prefix>
Expr* ExprDeleter::release(Prefix* e) noexcept {
  Expr* x = e->x_.release();
  delete e;
  return x;
}

// Frees a tree of any depth in constant stack and without allocating (it may run while an
// allocation failure unwinds). A prefix operator is freed and its operand taken next; a NAND
// waits on a list of pending NANDs, threaded through their Left slots, until its left operand
// is freed, and then its right operand is taken.
void ExprDeleter::operator()(Expr* root) const noexcept {
  NandExpr* waiting = nullptr;
  Expr* e = root;
  for (;;) {
    if (e == nullptr) {
      if (waiting == nullptr) return;
      NandExpr* n = waiting;
      waiting = static_cast<NandExpr*>(n->left_.release());
      e = n->right_.release();
      delete n;
      continue;
    }
    switch (e->kind) {
      case ExprKind::NandExpr: {
        auto* n = static_cast<NandExpr*>(e);
        e = n->left_.release();
        n->left_.reset(waiting);
        waiting = n;
        break;
      }
      case ExprKind::AddrExpr: e = release(static_cast<AddrExpr*>(e)); break;
      case ExprKind::NextExpr: e = release(static_cast<NextExpr*>(e)); break;
      case ExprKind::StarExpr: e = release(static_cast<StarExpr*>(e)); break;
      case ExprKind::VarExpr:
        delete static_cast<VarExpr*>(e);
        e = nullptr;
        break;
      case ExprKind::BitExpr:
        delete static_cast<BitExpr*>(e);
        e = nullptr;
        break;
    }
  }
}

void throwNullOperand(const char* node) {
  throw std::invalid_argument(std::string("zuv: ") + node + " has a null operand");
}

void StmtDeleter::operator()(Stmt* s) const noexcept {
  switch (s->kind) {
    case StmtKind::AssignStmt: delete static_cast<AssignStmt*>(s); break;
    case StmtKind::JumpRegisterStmt: delete static_cast<JumpRegisterStmt*>(s); break;
    case StmtKind::PrintStmt: delete static_cast<PrintStmt*>(s); break;
    case StmtKind::ReadStmt: delete static_cast<ReadStmt*>(s); break;
  }
}

// ---- The program table -------------------------------------------------------------------

Program Program::New() {
  Program p;
  p.table_ = std::make_shared<shared>();
  return p;
}

error Program::AddLine(uint64_t n, StmtPtr stmt, std::optional<uint64_t> goto0, std::optional<uint64_t> goto1,
                       SourceSpan where) {
  if (!stmt) return NewError("zuv: line " + std::to_string(n) + " has no statement");
  if (!table_) table_ = std::make_shared<shared>();
  auto [it, added] = table_->lines.try_emplace(n);
  if (!added) return NewError("zuv: duplicate line number " + std::to_string(n));
  it->second = line{std::move(stmt), goto0, goto1, where};
  if (table_->flat) {  // a table is filled before it runs: only a later addition pays for this
    const std::lock_guard<std::mutex> hold(table_->flatLock);
    table_->flat.reset();
  }
  return nullptr;
}

std::shared_ptr<const flatProgram> Program::flat() const {
  if (!table_) return nullptr;
  const std::lock_guard<std::mutex> hold(table_->flatLock);
  if (!table_->flat) table_->flat = std::make_shared<const flatProgram>(compile(*this));
  return table_->flat;
}

const line* Program::Find(uint64_t n) const {
  if (!table_) return nullptr;
  auto it = table_->lines.find(n);
  return it == table_->lines.end() ? nullptr : &it->second;
}

const Program::table& Program::Lines() const {
  static const table none;
  return table_ ? table_->lines : none;
}

uint64_t Program::Start() const { return Empty() ? 0 : table_->lines.begin()->first; }

std::string ProgramError::Error() const {
  return "zuv: on line " + std::to_string(Line) + ": " + Err->Error();
}

// ---- Walking the tree --------------------------------------------------------------------

// Post-order over an explicit stack: an operator's operands are evaluated, left to right,
// before the operator's own step runs on their values.
error Expr::run(context& ctx, Val& result) const {
  struct frame {
    const Expr* e;
    bool operandsDone;
  };
  std::vector<frame> work{{this, false}};
  std::vector<Val> values;
  while (!work.empty()) {
    const frame f = work.back();
    work.pop_back();
    const Expr* e = f.e;
    if (e->kind == ExprKind::BitExpr) {
      values.push_back(Val::Bit(static_cast<const BitExpr*>(e)->Bit()));
      continue;
    }
    if (e->kind == ExprKind::VarExpr) {
      values.push_back(Val::Variable(static_cast<const VarExpr*>(e)->Number()));
      continue;
    }
    if (!f.operandsDone) {
      work.push_back({e, true});
      if (e->kind == ExprKind::NandExpr) {
        work.push_back({&static_cast<const NandExpr*>(e)->Right(), false});
        work.push_back({&static_cast<const NandExpr*>(e)->Left(), false});
      } else {
        work.push_back({&operandOf(*e), false});
      }
      continue;
    }
    Val out;
    fault f2 = nullptr;
    const Val x = values.back();
    values.pop_back();
    switch (e->kind) {
      case ExprKind::NandExpr: {
        const Val left = values.back();
        values.pop_back();
        f2 = nand(ctx, left, x, out);
        break;
      }
      case ExprKind::AddrExpr: f2 = x.addr(ctx, out); break;
      case ExprKind::NextExpr: f2 = follow(ctx, x, 1, out); break;
      case ExprKind::StarExpr: f2 = follow(ctx, x, 0, out); break;
      case ExprKind::VarExpr:
      case ExprKind::BitExpr: break;
    }
    if (f2) return *f2;
    values.push_back(out);
  }
  result = values.back();
  return nullptr;
}

error Stmt::run(BitReader& in, BitWriter& out, context& ctx) const {
  switch (kind) {
    case StmtKind::AssignStmt: {
      const auto* s = static_cast<const AssignStmt*>(this);
      Val left, right;
      if (error err = s->Left().run(ctx, left)) return err;
      if (error err = s->Right().run(ctx, right)) return err;
      fault f = assign(ctx, left, right);
      return f ? *f : nullptr;
    }
    case StmtKind::JumpRegisterStmt: {
      Val right;
      if (error err = static_cast<const JumpRegisterStmt*>(this)->Right().run(ctx, right)) return err;
      fault f = setJump(ctx, right);
      return f ? *f : nullptr;
    }
    case StmtKind::PrintStmt: return out.WriteBit(static_cast<const PrintStmt*>(this)->Bit());
    case StmtKind::ReadStmt: {
      bool bit;
      if (error err = in.ReadBit(bit)) return err;  // the jump register keeps its value
      ctx.jump = bit;
      return nullptr;
    }
  }
  return nullptr;
}

}  // namespace zuv
