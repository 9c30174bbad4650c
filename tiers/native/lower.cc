// A line's code: its values in registers or as constants, the tests of what it assumes, its one
// store, and the bit variables that registers hold from line to line along a straight run.
#include "tiers/native/lower.h"

#include <algorithm>
#include <cstring>

#include "tiers/native/runtime.h"

namespace zuv::native {

uint32_t generator::later(std::function<void(uint32_t)> emit) {
  later_.push_back({std::move(emit), cold_, pushed_});
  laterStarts_.push_back(0);
  laterBacks_.push_back(0);
  return static_cast<uint32_t>(later_.size() - 1);
}

// ---- The cache of bit variables in registers

void generator::flushAll() {
  for (cachedVariable& c : cache_) {
    if (c.dirty) storeState(c.var, c.reg);
    c.dirty = false;
  }
}

void generator::forget(uint64_t v) {
  for (size_t i = 0; i < cache_.size(); ++i) {
    if (cache_[i].var == v) {
      free_ |= 1u << cache_[i].reg;
      cache_.erase(cache_.begin() + static_cast<ptrdiff_t>(i));
      return;
    }
  }
}

void generator::remember(uint64_t v, int r, bool dirty) {
  forget(v);
  if (v >= nearStates_) {  // reached through a pin: memory has it, and the register goes
    free_ |= 1u << r;
    return;
  }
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

// ---- Where variables are

namespace {

int pinOf(const std::vector<uint64_t>& pins, uint64_t v) {
  auto it = std::lower_bound(pins.begin(), pins.end(), v);
  return it != pins.end() && *it == v ? static_cast<int>(it - pins.begin()) : -1;
}

constexpr uint32_t bitOf(int machineReg) { return 1u << machineReg; }

// Registers the code out of line may borrow: every one but the stack, the pinned ones and those
// it is told to keep.
int spareRegister(uint32_t keep) {
  constexpr uint32_t kNever = bitOf(4) | bitOf(3) | bitOf(5) | bitOf(12) | bitOf(13);  // rsp rbx rbp r12 r13
  for (int r = 0; r < 16; ++r)
    if (!((kNever | keep) & bitOf(r))) return r;
  return -1;
}

}  // namespace

int generator::statePin(uint64_t v) const { return pinOf(plan_.statePins, v); }
int generator::addressPin(uint64_t v) const {
  const int k = pinOf(plan_.addressPins, v);
  return k < 0 ? -1 : static_cast<int>(plan_.statePins.size()) + k;
}

void generator::access(const operand& v, bool slot, bool write, uint32_t keep, const memOp& op) {
  if (v.constant) {
    if (slot ? nearSlot(v) : nearState(v)) {
      op(slot ? qword[kAddresses + v.c * 8] : byte[kStates + v.c]);
      return;
    }
    const int pin = slot ? addressPin(v.c) : statePin(v.c);
    const int t = borrow(keep);
    if (pin >= 0) {
      mov(r64(t), qword[kFrame + sizeof(frame) + 8 * static_cast<uint32_t>(pin)]);
      op(slot ? qword[r64(t)] : byte[r64(t)]);
    } else {  // a named variable past the pins: as a variable in a register
      mov(r64(t), v.c);
      access(operand::InReg(operand::variable, t), slot, write, keep, op);
    }
    giveBack(t);
    return;
  }
  const int r = kPool[v.reg];
  const uint64_t near = slot ? nearAddresses_ : nearStates_;
  const uint32_t k =
      later([this, r, slot, write, keep, op](uint32_t k) { farAccess(r, slot, write, keep, op, k); });
  if (near == 0) {
    jump({place::later, k});
  } else {
    wideImmediate(7, v.reg, static_cast<uint32_t>(near));  // cmp
    jumpIf(kAboveOrEqual, {place::later, k});
    op(slot ? qword[kAddresses + Reg64(r) * 8] : byte[kStates + Reg64(r)]);
  }
  backTo(k);
}

// Out of line: variable r beyond the near block, through the page table where a page holds it
// (a page that is all zeros only for reading); otherwise through code that the accesses with
// the same registers share, which calls the store.
void generator::farAccess(int r, bool slot, bool write, uint32_t keep, const memOp& op, uint32_t back) {
  const int a = spareRegister(keep | bitOf(r));
  const int b = spareRegister(keep | bitOf(r) | bitOf(a));
  const farPlaceCode key{static_cast<uint8_t>(r), static_cast<uint8_t>(a), static_cast<uint8_t>(b), slot};
  uint32_t k = 0;
  while (k < farPlaces_.size() && !farPlaces_[k].same(key)) ++k;
  if (k == farPlaces_.size()) farPlaces_.push_back(key);
  const Reg64 R(r), A(a), B(b);
  const int pageBits = slot ? 9 : 12;
  const uint32_t callStore = forwardLabel();
  // The lookup up to the access is the same for the same registers: its bytes, once written,
  // are copied for the next such access, which xbyak would take longer to encode again.
  const uint8_t shape = static_cast<uint8_t>(slot << 1 | write);
  const uint32_t start = here();
  auto same = [&](const farLookup& l) { return l.r == r && l.a == a && l.b == b && l.shape == shape; };
  if (auto it = std::find_if(farLookups_.begin(), farLookups_.end(), same); it != farLookups_.end()) {
    put(it->bytes, it->n);
    for (uint8_t j = 0; j < it->jumps; ++j)
      fixups_.push_back({start + it->at[j], {place::forward, callStore}});
  } else {
    const size_t fixupsBefore = fixups_.size();
    push(A);
    push(B);
    cmp(R, qword[kFrame + (slot ? offsetof(frame, addressLimit) : offsetof(frame, stateLimit))]);
    jumpIf(kAboveOrEqual, callStore);
    mov(A, R);
    shr(A, pageBits);
    mov(B, qword[kFrame + (slot ? offsetof(frame, addressPages) : offsetof(frame, statePages))]);
    mov(A, qword[B + A * 8]);
    if (write) {
      cmp(A, qword[kFrame + (slot ? offsetof(frame, zeroAddresses) : offsetof(frame, zeroStates))]);
      jumpIf(kZero, callStore);
    }
    mov(Reg32(b), Reg32(r));
    and_(Reg32(b), (1u << pageBits) - 1);
    farLookup l{static_cast<uint8_t>(r), static_cast<uint8_t>(a), static_cast<uint8_t>(b), shape};
    l.n = static_cast<uint8_t>(here() - start);
    std::memcpy(l.bytes, getCode() + start, l.n);
    for (size_t j = fixupsBefore; j < fixups_.size(); ++j)
      l.at[l.jumps++] = static_cast<uint8_t>(fixups_[j].at - start);
    farLookups_.push_back(l);
  }
  op(slot ? qword[A + B * 8] : byte[A + B]);
  pop(B);
  pop(A);
  jump({place::back, back});
  define(callStore);
  mov(Reg32(b), stubs_[cold_].line);
  uint8_t call[5] = {0xE8};
  displaced(call, 5, {place::farPlace, k});
  op(slot ? qword[A] : byte[A]);
  pop(B);
  pop(A);
  jump({place::back, back});
}

void generator::farPlace(const farPlaceCode& c) {
  const Reg64 R(c.r), A(c.a), B(c.b);
  // The registers a call may change are saved but for A and B, which the access saved, and the
  // stack is aligned to 16 bytes for the call, whatever the code out of line pushed before.
  static constexpr int kCallerSaved[] = {0, 1, 2, 6, 7, 8, 9, 10, 11};
  for (const int s : kCallerSaved)
    if (s != c.a && s != c.b) push(Reg64(s));
  push(R);
  push(B);
  pop(rdx);  // the line
  pop(rsi);  // the variable
  mov(rdi, kFrame);
  mov(rax, rsp);
  and_(rsp, -16);
  sub(rsp, 8);
  push(rax);
  call(qword[kFrame + (c.slot ? offsetof(frame, farAddress) : offsetof(frame, farState))]);
  pop(rsp);
  const uint32_t made = forwardLabel();
  test(rax, rax);
  jumpIf(kNotZero, made);
  mov(rsp, qword[kFrame + offsetof(frame, lineStack)]);
  jump({place::failed});
  define(made);
  mov(A, rax);
  for (int i = static_cast<int>(std::size(kCallerSaved)) - 1; i >= 0; --i)
    if (kCallerSaved[i] != c.a && kCallerSaved[i] != c.b) pop(Reg64(kCallerSaved[i]));
  ret();
}

int generator::borrow(uint32_t keep) {
  if (!emittingLater_) return take();
  const int r = spareRegister(keep);
  push(Reg64(r));
  ++pushed_;
  int i = 0;
  while (kPool[i] != r) ++i;
  return i;
}

void generator::giveBack(int t) {
  if (!emittingLater_) {
    free_ |= 1u << t;
    return;
  }
  pop(r64(t));
  --pushed_;
}

void generator::loadStateOf(int reg, const operand& v) {
  if (nearState(v)) return loadState(reg, v);
  access(v, false, false, bitOf(kPool[reg]), [this, reg](const Xbyak::Address& m) { movzx(r32(reg), m); });
}
void generator::testStateOf(const operand& v, uint8_t bits) {
  if (nearState(v)) return testState(v, bits);
  access(v, false, false, 0, [this, bits](const Xbyak::Address& m) { test(m, bits); });
}
void generator::storeStateOf(const operand& v, int reg) {
  if (nearState(v)) return storeState(v, reg);
  access(v, false, true, bitOf(kPool[reg]), [this, reg](const Xbyak::Address& m) { mov(m, r8(reg)); });
}
void generator::storeStateOf(const operand& v, uint8_t imm) {
  if (nearState(v)) return storeState(v, imm);
  access(v, false, true, 0, [this, imm](const Xbyak::Address& m) { mov(m, imm); });
}
void generator::andStateOf(int reg, const operand& v) {
  if (nearState(v)) return andState(reg, v.c);
  access(v, false, false, bitOf(kPool[reg]), [this, reg](const Xbyak::Address& m) { and_(r8(reg), m); });
}
void generator::loadAddressOf(int reg, const operand& v) {
  if (nearSlot(v)) return loadAddress(reg, v);
  access(v, true, false, bitOf(kPool[reg]), [this, reg](const Xbyak::Address& m) { mov(r64(reg), m); });
}
void generator::storeAddressOf(const operand& v, int reg) {
  access(v, true, true, bitOf(kPool[reg]), [this, reg](const Xbyak::Address& m) { mov(m, r64(reg)); });
}
void generator::storeAddressOf(const operand& v, uint32_t imm) {
  access(v, true, true, 0, [this, imm](const Xbyak::Address& m) { mov(m, imm); });
}

// ---- Values

operand generator::valueOf(const operand& x) {
  switch (x.kind) {
    case operand::bit: return x;
    case operand::address: dead();  // the line fails, which the loop's way reports
    case operand::variable: break;
  }
  if (x.constant) {
    if (const int c = cachedReg(x.c); c >= 0) {
      operand b = operand::InReg(operand::bit, c);
      b.borrowed = b.known = true;
      return b;
    }
  }
  // A variable a pointer reaches beyond (not at) its address may be unassigned, every time the
  // pointer moves on to fresh variables: it is marked here, in its place among the line's steps.
  const bool marks = !x.constant && !x.atTarget;
  const int r = x.constant || marks ? take() : x.reg;
  loadStateOf(r, x);
  if (marks) {
    const uint32_t pending = pending_, stub = cold_, xr = static_cast<uint32_t>(x.reg);
    testBit(r, kIsBit | kIsAddr);
    const uint32_t k = later([this, pending, stub, xr, r](uint32_t k) {
      testPending(pending, stub);
      storeStateOf(operand::InReg(operand::variable, static_cast<int>(xr)), kIsBit);
      mov(r32(r), kIsBit);
      jump({place::back, k});
    });
    jumpIf(kZero, {place::later, k});
    backTo(k);
    release(x);
  }
  operand b = operand::InReg(operand::bit, r);
  b.known = x.atTarget || factOf(x) == kIsBit;  // what an address names is a bit variable
  if (!b.known) pending_ |= 1u << r;
  return b;
}

operand generator::nand(operand x, operand y) {
  auto inMemory = [&](const operand& v) {
    return v.kind == operand::variable && v.constant && cachedReg(v.c) < 0;
  };
  auto marks = [](const operand& v) { return v.kind == operand::variable && !v.constant && !v.atTarget; };
  // The reads may come in any order, but a mark must come after every read before it.
  if (inMemory(x) && !inMemory(y) && !marks(y)) std::swap(x, y);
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
    andStateOf(a.reg, y);
    flip(a.reg);
    a.known = a.known && factOf(y) == kIsBit;
    if (!a.known) pending_ |= 1u << a.reg;
    return a;
  }
  operand a = valueOf(x), b = valueOf(y);
  if (a.constant && b.constant) return operand::Const(operand::bit, !(a.c && b.c));
  if (a.constant) std::swap(a, b);
  if (b.constant) {
    a = own(a);
    if (b.c == 0) keepKind(a.reg);
    flip(a.reg);
    if (!a.known) pending_ |= 1u << a.reg;
    return a;
  }
  if (a.borrowed && !b.borrowed) std::swap(a, b);
  a = own(a);
  and_(r32(a.reg), r32(b.reg));
  release(b);
  flip(a.reg);
  a.known = a.known && b.known;
  if (!a.known) pending_ |= 1u << a.reg;
  return a;
}

void generator::check(const operand& b) {
  if (b.constant || b.known) return;
  testBit(b.reg, kIsBit);
  jumpIf(kZero, cold());
  pending_ &= ~(1u << b.reg);
}

void generator::testPending(uint32_t pending, uint32_t stub) {
  for (int r = 0; r < kPoolSize; ++r) {
    if (!(pending & (1u << r))) continue;
    testBit(r, kIsBit);
    jumpIf(kZero, coldOf(stub));
  }
}

operand generator::pointed(const operand& x, uint64_t beyond) {
  operand p;
  switch (x.kind) {
    case operand::bit: dead();
    case operand::address: p = x; break;
    case operand::variable: {
      // Without THE ADDRESS OF there is no address variable to follow; a cached one is a bit.
      if (!addresses_ || (x.constant && cachedReg(x.c) >= 0)) dead();
      if (factOf(x) != kIsAddr) {
        testStateOf(x, kIsAddr);
        jumpIf(kZero, cold());
      }
      const int r = x.constant ? take() : x.reg;
      loadAddressOf(r, x);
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

operand generator::addressOfVariable(const operand& x) {
  if (x.kind != operand::variable) dead();
  if (!x.atTarget && !(x.constant && cachedReg(x.c) >= 0) && factOf(x) != kIsBit) {
    // Unassigned, it becomes a bit variable here, in its place among the line's steps.
    testStateOf(x, kIsBit);
    const uint32_t pending = pending_, stub = cold_;
    const uint32_t k = later([this, pending, stub, x](uint32_t k) {
      testPending(pending, stub);
      testStateOf(x, kIsAddr);
      jumpIf(kNotZero, coldOf(stub));
      storeStateOf(x, kIsBit);
      jump({place::back, k});
    });
    jumpIf(kZero, {place::later, k});
    backTo(k);
  }
  operand a = x;
  a.kind = operand::address;
  a.atTarget = false;
  return a;
}

operand generator::chainOf(const operand& x, uint32_t steps) {
  if (x.kind != operand::variable) dead();
  operand v = x;
  if (v.constant) {
    v = operand::InReg(operand::variable, take());
    mov(r64(v.reg), x.c);
  }
  const int count = take();
  mov(r32(count), steps);
  const uint32_t loop = here();
  // THE ADDRESS OF v: a bit variable, or unassigned and marked here.
  testStateOf(v, kIsBit);
  const uint32_t pending = pending_, stub = cold_;
  const uint32_t k = later([this, pending, stub, v](uint32_t k) {
    testPending(pending, stub);
    testStateOf(v, kIsAddr);
    jumpIf(kNotZero, coldOf(stub));
    storeStateOf(v, kIsBit);
    jump({place::back, k});
  });
  jumpIf(kZero, {place::later, k});
  backTo(k);
  wideImmediate(0, v.reg, 1);  // THE VALUE BEYOND it: add 1
  sub(r32(count), 1);
  jumpIf(kNotZero, {place::to, loop});
  free_ |= 1u << count;
  v.atTarget = false;
  return v;
}

void generator::chainsOfLine(uint32_t i) {
  chains_ = plan_.chains.data() + plan_.chainsOf[i];
  chainCount_ = plan_.chainsOf[i + 1] - plan_.chainsOf[i];
  chainLayers_.clear();
  for (uint32_t c = 0; c < chainCount_; ++c)
    for (const Expr* e = &Operand(*chains_[c].top, 0); e != chains_[c].inner; e = &Operand(*e, 0))
      chainLayers_.push_back(e);
  std::sort(chainLayers_.begin(), chainLayers_.end());
}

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
        if (chainCount_ != 0) {
          if (std::binary_search(chainLayers_.begin(), chainLayers_.end(), &e)) return true;
          for (uint32_t c = 0; c < chainCount_; ++c) {
            if (chains_[c].top != &e) continue;
            const operand x = values.back();
            values.pop_back();
            values.push_back(chainOf(x, chains_[c].steps));
            return true;
          }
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
  // A slice that stops after this line tells which variable it assigned.
  if (options_.controlled && !left.constant)
    mov(qword[kFrame + offsetof(frame, lastAssigned)], r64(left.reg));
  switch (right.kind) {
    case operand::bit: {
      check(right);
      if (mayBeAddress(left)) {
        testStateOf(left, kIsAddr);
        jumpIf(kNotZero, cold());
      }
      if (nearState(left)) {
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
      if (right.constant) {
        storeStateOf(left, static_cast<uint8_t>(kIsBit | right.c));
      } else {
        storeStateOf(left, right.reg);
      }
      stored(left, -1);
      return;
    }
    case operand::address: {
      testStateOf(left, kIsBit);
      jumpIf(kNotZero, cold());
      if (right.constant && right.c <= INT32_MAX) {
        storeAddressOf(left, static_cast<uint32_t>(right.c));
      } else if (right.constant) {
        const int t = take();
        mov(r64(t), right.c);
        storeAddressOf(left, t);
      } else {
        storeAddressOf(left, right.reg);
      }
      storeStateOf(left, static_cast<uint8_t>(kIsAddr));
      stored(left, -1);
      return;
    }
    case operand::variable:
      copy(left, right);
      stored(left, -1);
      return;
  }
}

void generator::stored(const operand& v, int r) {
  if (!v.constant) {
    cache_.clear();
  } else if (r >= 0) {
    remember(v.c, r, false);
  } else {
    forget(v.c);
  }
}

void generator::copy(const operand& vv, const operand& w) {
  const int s = take();
  loadStateOf(s, w);
  const uint32_t notBit = forwardLabel(), done = forwardLabel();
  testBit(s, kIsBit);
  jumpIf(kZero, notBit);
  if (mayBeAddress(vv)) {
    testStateOf(vv, kIsAddr);
    jumpIf(kNotZero, cold());
  }
  storeStateOf(vv, s);
  jumpTo(done);
  define(notBit);
  if (addresses_) {
    // An address variable's address, into a variable that is no bit variable; an unassigned w
    // runs the loop's way (an error, or a mark where vv is a bit variable).
    testBit(s, kIsAddr);
    jumpIf(kZero, cold());
    testStateOf(vv, kIsBit);
    jumpIf(kNotZero, cold());
    loadAddressOf(s, w);
    storeAddressOf(vv, s);
    storeStateOf(vv, static_cast<uint8_t>(kIsAddr));
  } else {
    jump(cold());
  }
  define(done);
}

bool generator::mayBeAddress(const operand& v) const {
  if (!addresses_ || v.atTarget) return false;
  if (v.constant && (cachedReg(v.c) >= 0 || factOf(v) == kIsBit)) return false;
  if (!v.constant || plan_.anyHolder) return true;
  return v.c >= plan_.holders.size() || plan_.holders[v.c];
}

}  // namespace zuv::native
