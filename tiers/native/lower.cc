// A line's code: its values in registers or as constants, the tests of what it assumes, its one
// store, and the bit variables that registers hold from line to line along a straight run.
#include "tiers/native/lower.h"

namespace zuv::native {

// ---- The cache of bit variables in registers

// Memory takes every dirty variable's state byte.
void generator::flushAll() {
  for (cachedVariable& c : cache_) {
    if (c.dirty) storeState(c.var, c.reg);
    c.dirty = false;
  }
}
// v's register holds what memory should (a store that is newer than the register's value
// goes to memory, or the register takes a newer one): the register is dropped unstored.
void generator::forget(uint64_t v) {
  for (size_t i = 0; i < cache_.size(); ++i) {
    if (cache_[i].var == v) {
      free_ |= 1u << cache_[i].reg;
      cache_.erase(cache_.begin() + static_cast<ptrdiff_t>(i));
      return;
    }
  }
}
// v now holds the state byte in register r, which the cache takes over; dirty: memory does
// not have it yet.
void generator::remember(uint64_t v, int r, bool dirty) {
  forget(v);
  if (cache_.size() == kCacheSize) {
    if (cache_.front().dirty) storeState(cache_.front().var, cache_.front().reg);
    free_ |= 1u << cache_.front().reg;
    cache_.erase(cache_.begin());
  }
  cache_.push_back({v, r, dirty});
  free_ &= ~(1u << r);
}

// ---- Registers

int generator::take() {
  if (free_ == 0) dead();
  const int i = __builtin_ctz(free_);
  free_ &= ~(1u << i);
  return i;
}
// o in a register of its own, which may be changed.
operand generator::own(operand o) {
  if (!o.borrowed) return o;
  const int r = take();
  mov(r32(r), r32(o.reg));
  o.reg = r;
  o.borrowed = false;
  return o;
}
void generator::dead() {
  jump(cold());
  throw deadEnd{};
}
// Goes to the cold stub unless the variable in register v is below limit.
void generator::below(const operand& v, uint64_t limit) {
  if (v.constant) {
    if (v.c >= limit) dead();
    return;
  }
  wideImmediate(7, v.reg, static_cast<uint32_t>(limit));  // cmp
  jumpIf(kAboveOrEqual, cold());
}

// ---- Values

// The bit that x denotes, in a register as a state byte or as a constant; not tested yet.
operand generator::valueOf(const operand& x) {
  switch (x.kind) {
    case operand::bit: return x;
    case operand::address: dead();  // the tree walker reports the error
    case operand::variable: break;
  }
  if (x.constant) {
    if (const int c = cachedReg(x.c); c >= 0) {
      operand b = operand::InReg(operand::bit, c);
      b.borrowed = b.known = true;
      return b;
    }
  }
  below(x, nearStates_);
  const int r = x.constant ? take() : x.reg;
  loadState(r, x);
  operand b = operand::InReg(operand::bit, r);
  b.known = x.atTarget || factOf(x) == kIsBit;  // what an address names is a bit variable
  return b;
}

// x NAND y on bits in the form of state bytes. No order is kept among the reads: nothing in
// the fast code has an effect before the line's last step.
operand generator::nand(operand x, operand y) {
  auto inMemory = [&](const operand& v) {
    return v.kind == operand::variable && v.constant && cachedReg(v.c) < 0;
  };
  if (inMemory(x) && !inMemory(y)) std::swap(x, y);
  if (inMemory(y) && x.kind != operand::address) {
    // A named variable goes straight from memory into the AND.
    operand a = valueOf(x);
    if (a.constant) {
      operand b = own(valueOf(y));
      if (a.c == 0) keepKind(b.reg);  // 0 NAND y is 1, but y must be a bit variable
      flip(b.reg);
      return b;
    }
    a = own(a);
    below(y, nearStates_);
    andState(a.reg, y.c);
    flip(a.reg);
    a.known = a.known && factOf(y) == kIsBit;
    return a;
  }
  operand a = valueOf(x), b = valueOf(y);
  if (a.constant && b.constant) return operand::Const(operand::bit, !(a.c && b.c));
  if (a.constant) std::swap(a, b);
  if (b.constant) {
    a = own(a);
    if (b.c == 0) keepKind(a.reg);
    flip(a.reg);
    return a;
  }
  if (a.borrowed && !b.borrowed) std::swap(a, b);
  a = own(a);
  and_(r32(a.reg), r32(b.reg));
  release(b);
  flip(a.reg);
  a.known = a.known && b.known;
  return a;
}

// Goes to the cold stub unless the bit b came from bit variables only.
void generator::check(const operand& b) {
  if (b.constant || b.known) return;
  testBit(b.reg, kIsBit);
  jumpIf(kZero, cold());
}

// The variable whose address x holds (THE VALUE AT, beyond 0), or the one after it (THE
// VALUE BEYOND, beyond 1).
operand generator::pointed(const operand& x, uint64_t beyond) {
  operand p;
  switch (x.kind) {
    case operand::bit: dead();
    case operand::address: p = x; break;
    case operand::variable: {
      if (nearAddresses_ == 0 || (x.constant && cachedReg(x.c) >= 0)) dead();  // a bit variable
      below(x, nearStates_);
      if (factOf(x) != kIsAddr) {
        testState(x, kIsAddr);
        jumpIf(kZero, cold());
      }
      below(x, nearAddresses_);
      const int r = x.constant ? take() : x.reg;
      loadAddress(r, x);
      p = operand::InReg(operand::variable, r);
      break;
    }
  }
  p.kind = operand::variable;
  p.atTarget = beyond == 0;
  if (beyond == 0) return p;
  if (p.constant) return operand::Const(operand::variable, p.c + beyond);
  wideImmediate(0, p.reg, static_cast<uint32_t>(beyond));  // add
  return p;
}

// THE ADDRESS OF x: x must be a bit variable already.
operand generator::addressOfVariable(const operand& x) {
  if (x.kind != operand::variable) dead();
  below(x, nearStates_);
  if (!x.atTarget && !(x.constant && cachedReg(x.c) >= 0) && factOf(x) != kIsBit) {
    testState(x, kIsBit);
    jumpIf(kZero, cold());
  }
  operand a = x;
  a.kind = operand::address;
  a.atTarget = false;
  return a;
}

// In post-order, as the tree walker goes.
operand generator::expr(const Expr& root) {
  std::vector<operand>& values = values_;
  values.clear();
  walkStack_.clear();
  WalkExpr(
      root,
      [&](const Expr& e, WalkStep step) {
        if (step != WalkStep::Leave) return true;
        if (e.kind == ExprKind::BitExpr) {
          values.push_back(operand::Const(operand::bit, static_cast<const BitExpr&>(e).Bit()));
          return true;
        }
        if (e.kind == ExprKind::VarExpr) {
          values.push_back(operand::Const(operand::variable, static_cast<const VarExpr&>(e).Number()));
          return true;
        }
        const operand x = values.back();
        values.pop_back();
        switch (e.kind) {
          case ExprKind::NandExpr: {
            const operand left = values.back();
            values.pop_back();
            values.push_back(nand(left, x));
            break;
          }
          case ExprKind::AddrExpr: values.push_back(addressOfVariable(x)); break;
          case ExprKind::NextExpr: values.push_back(pointed(x, 1)); break;
          case ExprKind::StarExpr: values.push_back(pointed(x, 0)); break;
          default: break;
        }
        return true;
      },
      walkStack_);
  return values.back();
}

// ---- Statements: every test first, then the one store

void generator::statement(const Stmt& s) {
  if (s.kind == StmtKind::JumpRegisterStmt) {
    const operand b = valueOf(expr(static_cast<const JumpRegisterStmt&>(s).Right()));
    if (b.constant) {
      mov(kJump, static_cast<uint32_t>(b.c));
      return;
    }
    check(b);
    mov(kJump, r32(b.reg));
    and_(kJump, 1);
    return;
  }
  const auto& a = static_cast<const AssignStmt&>(s);
  const operand left = expr(a.Left());
  const operand right = expr(a.Right());
  if (left.kind != operand::variable) dead();
  switch (right.kind) {
    case operand::bit: {
      check(right);
      if (left.constant) {
        below(left, nearStates_);
        if (mayBeAddress(left)) {
          testState(left.c, kIsAddr);
          jumpIf(kNotZero, cold());
        }
        if (right.constant || right.borrowed) {
          if (right.constant) {
            storeState(left.c, static_cast<uint8_t>(kIsBit | right.c));
          } else {
            storeState(left.c, right.reg);
          }
          forget(left.c);
        } else if (facts_ && !stubs_[cold_].used) {
          remember(left.c, right.reg, true);  // the store waits in the register
        } else {
          // A line that tests what it reads stores at once, and so does all of the first
          // code, which runs only a stretch: where lines need their cold stubs, the stubs
          // then have little to store.
          storeState(left.c, right.reg);
          remember(left.c, right.reg, false);
        }
        return;
      }
      below(left, nearStates_);
      if (mayBeAddress(left)) {
        testState(left, kIsAddr);
        jumpIf(kNotZero, cold());
      }
      if (right.constant) {
        storeState(left, static_cast<uint8_t>(kIsBit | right.c));
      } else {
        storeState(left, right.reg);
      }
      stored(left, right.constant || right.borrowed ? -1 : right.reg);
      return;
    }
    case operand::address: {
      const Xbyak::Address slot = addressOf(left);
      const Xbyak::Address target = stateOf(left);
      test(target, kIsBit);
      jumpIf(kNotZero, cold());
      if (right.constant) {
        mov(slot, static_cast<uint32_t>(right.c));
      } else {
        mov(slot, r64(right.reg));
      }
      mov(target, static_cast<uint8_t>(kIsAddr));
      stored(left, -1);
      return;
    }
    case operand::variable:
      copy(left, right);
      stored(left, -1);
      return;
  }
}

// After the line's store to v: the cache keeps it in register r (-1: it holds it no more).
// A store through a pointer may have gone to any variable.
void generator::stored(const operand& v, int r) {
  if (!v.constant) {
    cache_.clear();
  } else if (r >= 0) {
    remember(v.c, r, false);
  } else {
    forget(v.c);
  }
}

// VARIABLE vv EQUALS w, where w is a variable: a bit variable's bit into vv (not an address
// variable), or an address variable's address into vv (not a bit variable).
void generator::copy(const operand& vv, const operand& w) {
  const Xbyak::Address target = stateOf(vv);
  const Xbyak::Address source = stateOf(w);
  const int s = take();
  movzx(r32(s), source);
  const uint32_t notBit = forwardLabel(), done = forwardLabel();
  test(r8(s), kIsBit);
  jumpIf(kZero, notBit);
  if (mayBeAddress(vv)) {
    test(target, kIsAddr);
    jumpIf(kNotZero, cold());
  }
  mov(target, r8(s));
  jumpTo(done);
  define(notBit);
  const bool near =
      nearAddresses_ != 0 && (!vv.constant || vv.c < nearAddresses_) && (!w.constant || w.c < nearAddresses_);
  if (near) {
    test(r8(s), kIsAddr);
    jumpIf(kZero, cold());
    if (!vv.constant) {
      cmp(r64(vv.reg), static_cast<uint32_t>(nearAddresses_));
      jumpIf(kAboveOrEqual, cold());
    }
    if (!w.constant) {
      cmp(r64(w.reg), static_cast<uint32_t>(nearAddresses_));
      jumpIf(kAboveOrEqual, cold());
    }
    test(target, kIsBit);
    jumpIf(kNotZero, cold());
    mov(r64(s), w.constant ? qword[kAddresses + w.c * 8] : qword[kAddresses + r64(w.reg) * 8]);
    mov(vv.constant ? qword[kAddresses + vv.c * 8] : qword[kAddresses + r64(vv.reg) * 8], r64(s));
    mov(target, static_cast<uint8_t>(kIsAddr));
  } else {
    jump(cold());
  }
  define(done);
}

bool generator::mayBeAddress(const operand& v) const {
  if (!addresses_ || v.atTarget) return false;
  if (v.constant && (cachedReg(v.c) >= 0 || factOf(v) == kIsBit)) return false;
  if (!v.constant || anyMayHoldAddress_) return true;
  return v.c >= mayHoldAddress_.size() || mayHoldAddress_[v.c];
}

}  // namespace zuv::native
