// The tree side of the records: freeing trees without recursion, and the program table.
#include "ast.h"

#include <stdexcept>
#include <string>

#include "walk.h"

namespace zuv {

// ---- Freeing trees -----------------------------------------------------------------------

// The walk's stack while a tree is freed, kept in the tree itself so that freeing allocates
// nothing (it may run while an allocation failure unwinds). The top frame is held here; each
// frame below it is a node whose slot for the operand being walked holds, instead of that
// operand, the node of the frame below it (the root, for none). A slot is emptied when its
// operand's frame is popped, so a node whose Leave comes has empty slots, and the visitor
// frees it alone; and a NAND whose left slot is empty is walking its right operand.
class ExprDeleter::unlinking {
 public:
  bool empty() const { return top_.e == nullptr; }
  WalkFrame& back() { return top_; }
  void push_back(WalkFrame f) {
    if (top_.e == nullptr) {
      root_ = const_cast<Expr*>(f.e);
    } else {
      Expr* at = const_cast<Expr*>(top_.e);
      slot(*at, top_.entered - 1).release();  // the operand, which f now holds
      slot(*at, top_.entered - 1).reset(below_ ? below_ : root_);
      below_ = at;
    }
    top_ = f;
  }
  void pop_back() {
    if (below_ == nullptr) {
      top_.e = nullptr;
      return;
    }
    Expr* at = below_;
    const unsigned entered = at->kind == ExprKind::NandExpr && !static_cast<NandExpr*>(at)->left_ ? 2 : 1;
    // The root's slot holds root_ for "no node below"; any other node's slot holds the node
    // below it, which may be the root itself.
    Expr* link = slot(*at, entered - 1).release();
    below_ = at == root_ ? nullptr : link;
    top_ = {at, entered};
  }

 private:
  static ExprPtr& slot(Expr& e, unsigned i) {
    switch (e.kind) {
      case ExprKind::NandExpr: {
        auto& n = static_cast<NandExpr&>(e);
        return i == 0 ? n.left_ : n.right_;
      }
      case ExprKind::AddrExpr: return static_cast<AddrExpr&>(e).x_;
      case ExprKind::NextExpr: return static_cast<NextExpr&>(e).x_;
      default: return static_cast<StarExpr&>(e).x_;
    }
  }

  WalkFrame top_{nullptr, 0};
  Expr* below_ = nullptr;  // the node of the frame below the top one
  Expr* root_ = nullptr;
};

// Frees a tree of any depth in constant stack and without allocating: each node once its
// operands are freed.
void ExprDeleter::operator()(Expr* root) const noexcept {
  unlinking stack;
  WalkExpr(
      *root,
      [](const Expr& node, WalkStep step) {
        if (step != WalkStep::Leave) return true;
        Expr* e = const_cast<Expr*>(&node);  // the tree is ours to free
        switch (e->kind) {
          case ExprKind::NandExpr: delete static_cast<NandExpr*>(e); break;
          case ExprKind::VarExpr: delete static_cast<VarExpr*>(e); break;
          case ExprKind::AddrExpr: delete static_cast<AddrExpr*>(e); break;
          case ExprKind::NextExpr: delete static_cast<NextExpr*>(e); break;
          case ExprKind::StarExpr: delete static_cast<StarExpr*>(e); break;
          case ExprKind::BitExpr: delete static_cast<BitExpr*>(e); break;
        }
        return true;
      },
      stack);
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

error NewDuplicateLineError(uint64_t n) {
  return NewError("zuv: duplicate line number " + std::to_string(n));
}

error Program::AddLine(uint64_t n, StmtPtr stmt, std::optional<uint64_t> goto0, std::optional<uint64_t> goto1,
                       SourceSpan where) {
  if (!stmt) return NewError("zuv: line " + std::to_string(n) + " has no statement");
  if (!table_) table_ = std::make_shared<shared>();
  auto [it, added] = table_->lines.try_emplace(n);
  if (!added) return NewDuplicateLineError(n);
  it->second = line{std::move(stmt), goto0, goto1, where};
  outdate(*table_->made);
  return nullptr;
}

const line* Program::Find(uint64_t n) const {
  if (!table_) return nullptr;
  auto it = table_->lines.find(n);
  return it == table_->lines.end() ? nullptr : &it->second;
}

const Program::Table& Program::Lines() const {
  static const Table none;
  return table_ ? table_->lines : none;
}

uint64_t Program::Start() const { return Empty() ? 0 : table_->lines.begin()->first; }

std::string ProgramError::Error() const {
  return "zuv: on line " + std::to_string(Line) + ": " + Err->Error();
}

}  // namespace zuv
