// The one walk over expression trees: every piece of zuv that goes through an expression (the
// tree walker, the compiler, the short forms, the deleter) is a visitor of it. It keeps its own
// stack of nodes, so that an expression nested a million levels deep needs no deeper call stack
// than a flat one.
#pragma once

#include <cstdint>
#include <vector>

#include <zuv/ast.h>

namespace zuv {

// The operands of e: two for a NAND, one for a prefix operator, none for a variable or a bit.
inline unsigned OperandCount(const Expr& e) {
  switch (e.kind) {
    case ExprKind::NandExpr: return 2;
    case ExprKind::AddrExpr:
    case ExprKind::NextExpr:
    case ExprKind::StarExpr: return 1;
    case ExprKind::VarExpr:
    case ExprKind::BitExpr: break;
  }
  return 0;
}

// Operand i of e, below OperandCount(e): 0 is a NAND's left operand or a prefix operator's X.
inline const Expr& Operand(const Expr& e, unsigned i) {
  if (e.kind == ExprKind::NandExpr) {
    const auto& n = static_cast<const NandExpr&>(e);
    return i == 0 ? n.Left() : n.Right();
  }
  return OperandOf(e);
}

// When a walk shows a visitor a node.
enum class WalkStep : uint8_t {
  Enter,    // before the node's operands
  Between,  // a NAND, after its left operand and before its right one
  Leave,    // after the node's operands: in post-order
};

// A node on the walk's stack, and how many of its operands the walk has gone into.
struct WalkFrame {
  const Expr* e;
  unsigned entered;
};

// Walks the tree under root, operands left to right, calling visit(node, step) at each node's
// Enter, at a NAND's Between and at each node's Leave; an operand's whole walk comes between
// its parent's Enter and Leave. The walk stops as soon as visit returns false, and then
// returns false; true when it went through.
//
// `stack` holds the frames: a std::vector<WalkFrame>, or anything with its push_back, back,
// pop_back and empty (the deleter's keeps its frames in the nodes it frees). A node's frame
// is gone before its Leave.
template <class Visit, class Stack>
bool WalkExpr(const Expr& root, Visit&& visit, Stack& stack) {
  if (!visit(root, WalkStep::Enter)) return false;
  stack.push_back(WalkFrame{&root, 0});
  while (!stack.empty()) {
    WalkFrame& f = stack.back();
    const Expr& e = *f.e;
    if (f.entered < OperandCount(e)) {
      if (f.entered == 1 && !visit(e, WalkStep::Between)) return false;
      const Expr& x = Operand(e, f.entered++);
      if (!visit(x, WalkStep::Enter)) return false;
      stack.push_back(WalkFrame{&x, 0});
      continue;
    }
    stack.pop_back();
    if (!visit(e, WalkStep::Leave)) return false;
  }
  return true;
}

template <class Visit>
bool WalkExpr(const Expr& root, Visit&& visit) {
  std::vector<WalkFrame> stack;
  return WalkExpr(root, visit, stack);
}

}  // namespace zuv
