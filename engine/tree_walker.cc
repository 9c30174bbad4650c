// The tree walker: the plain reading of the language, which every other engine is held to. It
// keeps no state of its own between calls, and a line's values and the walk's frames live in
// small stacks on the call stack, which only an expression nested deeper than they hold takes
// to the heap: evaluating an ordinary line allocates nothing.
#include "engine/tree_walker.h"

#include <cstddef>
#include <vector>

#include "engine/semantics.h"
#include "walk.h"

namespace zuv {
namespace {

// A stack of T with room for N in place; past that, on the heap.
template <class T, size_t N>
class smallStack {
 public:
  bool empty() const { return size_ == 0; }
  T& back() { return size_ <= N ? inPlace_[size_ - 1] : spilled_.back(); }
  void push_back(const T& t) {
    if (size_ < N) {
      inPlace_[size_] = t;
    } else {
      spilled_.push_back(t);
    }
    ++size_;
  }
  void pop_back() {
    if (size_ > N) spilled_.pop_back();
    --size_;
  }

 private:
  T inPlace_[N];
  std::vector<T> spilled_;  // the entries past the first N
  size_t size_ = 0;
};

}  // namespace

// In post-order: an operator's operands are evaluated, left to right, before the operator's
// own step runs on their values.
error evaluate(const Expr& root, context& ctx, Val& result) {
  smallStack<Val, 32> values;
  smallStack<WalkFrame, 32> frames;
  fault failed = nullptr;
  WalkExpr(
      root,
      [&](const Expr& e, WalkStep step) {
        if (step != WalkStep::Leave) return true;
        Val out;
        switch (e.kind) {
          case ExprKind::BitExpr: out = Val::Bit(static_cast<const BitExpr&>(e).Bit()); break;
          case ExprKind::VarExpr: out = Val::Variable(static_cast<const VarExpr&>(e).Number()); break;
          case ExprKind::NandExpr: {
            const Val right = values.back();
            values.pop_back();
            failed = nand(ctx, values.back(), right, out);
            values.pop_back();
            break;
          }
          case ExprKind::AddrExpr:
            failed = values.back().addr(ctx, out);
            values.pop_back();
            break;
          case ExprKind::NextExpr:
            failed = valueBeyond(ctx, values.back(), out);
            values.pop_back();
            break;
          case ExprKind::StarExpr:
            failed = valueAt(ctx, values.back(), out);
            values.pop_back();
            break;
        }
        if (failed) return false;
        if (e.kind == ExprKind::NextExpr || e.kind == ExprKind::StarExpr) ctx.noteReached(out.v);
        values.push_back(out);
        return true;
      },
      frames);
  if (failed) return *failed;
  result = values.back();
  return nullptr;
}

error runStatement(const Stmt& stmt, BitReader& in, BitWriter& out, context& ctx) {
  switch (stmt.kind) {
    case StmtKind::AssignStmt: {
      const auto* s = static_cast<const AssignStmt*>(&stmt);
      Val left, right;
      if (error err = evaluate(s->Left(), ctx, left)) return err;
      if (error err = evaluate(s->Right(), ctx, right)) return err;
      fault f = assign(ctx, left, right);
      return f ? *f : nullptr;
    }
    case StmtKind::JumpRegisterStmt: {
      Val right;
      if (error err = evaluate(static_cast<const JumpRegisterStmt&>(stmt).Right(), ctx, right)) return err;
      fault f = setJump(ctx, right);
      return f ? *f : nullptr;
    }
    case StmtKind::PrintStmt: return out.WriteBit(static_cast<const PrintStmt&>(stmt).Bit());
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
