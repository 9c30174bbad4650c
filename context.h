// The execution state of one run and the values that expressions produce.
//
// Every unsigned 64-bit number names a variable. A variable starts unassigned and becomes,
// once and for all, a bit variable (it holds one bit) or an address variable (it holds the
// number of a bit variable). Values are plain: a kind and a 64-bit number.
//
// The stores keep variables in blocks of 64: for low numbers, the common case, a vector indexed
// directly; above kDenseVariables a hash map of blocks, so that memory follows the number of
// variables a run touches rather than the largest number it names.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "errors/error.h"

namespace zuv {

// The six run-time errors.
extern const error ErrNotLValue;           // "cannot assign to non-lvalue"
extern const error ErrUnassignedVariable;  // "cannot read from unassigned variable"
extern const error ErrAddressOfValue;      // "cannot take address of value"
extern const error ErrAddressOfAddress;    // "cannot take address of address"
extern const error ErrDereferenceValue;    // "cannot dereference value"
extern const error ErrValueOfAddress;      // "cannot take value of address-of-bit variable"

// The result of a value operation: nullptr on success, else one of the six errors above.
using fault = const error*;

class context {
 public:
  static constexpr uint64_t kDenseVariables = uint64_t{1} << 20;
  static constexpr uint64_t kDenseAddresses = uint64_t{1} << 16;

  bool jump = false;  // the jump register

  bool isBitVar(uint64_t v) const { return (find(v).bVar >> (v & 63)) & 1; }
  bool isAddrVar(uint64_t v) const { return (find(v).aVar >> (v & 63)) & 1; }
  bool memoryBit(uint64_t v) const { return (find(v).memory >> (v & 63)) & 1; }
  // Makes v a bit variable (if it is not one already).
  void mark(uint64_t v) { at(v).bVar |= uint64_t{1} << (v & 63); }
  void setMemory(uint64_t v, bool b) {
    block& k = at(v);
    const uint64_t m = uint64_t{1} << (v & 63);
    k.memory = b ? k.memory | m : k.memory & ~m;
  }
  // The address held by address variable v (which must be one).
  uint64_t address(uint64_t v) const;
  // Makes v an address variable holding a, or gives it a new address.
  void setAddress(uint64_t v, uint64_t a);

  // Roughly the heap memory the stores hold, in bytes.
  size_t footprint() const;

 private:
  // Bit i of each word is variable 64 * (block number) + i.
  struct block {
    uint64_t bVar = 0;    // 1: a bit variable
    uint64_t memory = 0;  // the bit held by a bit variable
    uint64_t aVar = 0;    // 1: an address variable
  };

  const block& find(uint64_t v) const {
    const uint64_t i = v >> 6;
    if (i < dense_.size()) return dense_[i];
    return v < kDenseVariables ? kEmpty : findFar(i);
  }
  block& at(uint64_t v) {
    const uint64_t i = v >> 6;
    if (i < dense_.size()) return dense_[i];
    return grow(v);
  }
  const block& findFar(uint64_t i) const;
  block& grow(uint64_t v);

  static const block kEmpty;
  std::vector<block> dense_;
  std::unordered_map<uint64_t, block> far_;
  std::vector<uint64_t> denseAddresses_;
  std::unordered_map<uint64_t, uint64_t> farAddresses_;
};

enum class ValKind : uint8_t {
  actualVal,  // a bit that is no variable: ZERO, ONE, the result of NAND
  addrVal,    // the address of a bit variable: THE ADDRESS OF
  varVal,     // a variable itself: VARIABLE n, THE VALUE AT, THE VALUE BEYOND
};

struct Val {
  ValKind kind;
  uint64_t v;  // the bit, the address or the variable number

  static Val Bit(bool b) { return {ValKind::actualVal, b}; }
  static Val Address(uint64_t a) { return {ValKind::addrVal, a}; }
  static Val Variable(uint64_t n) { return {ValKind::varVal, n}; }

  // The address of what the value denotes; marks a variable that is not an address variable.
  fault addr(context& ctx, Val& result) const {
    if (kind == ValKind::actualVal) return &ErrAddressOfValue;
    if (kind == ValKind::addrVal || ctx.isAddrVar(v)) return &ErrAddressOfAddress;
    ctx.mark(v);
    result = Address(v);
    return nullptr;
  }
  bool isAddr(const context& ctx) const {
    return kind == ValKind::addrVal || (kind == ValKind::varVal && ctx.isAddrVar(v));
  }
  bool isValue(const context& ctx) const {
    return kind == ValKind::actualVal || (kind == ValKind::varVal && ctx.isBitVar(v));
  }
  // The address the value holds, for following it. Marks nothing.
  fault pointer(const context& ctx, uint64_t& p) const {
    switch (kind) {
      case ValKind::actualVal: return &ErrDereferenceValue;
      case ValKind::addrVal: p = v; return nullptr;
      case ValKind::varVal: break;
    }
    if (ctx.isBitVar(v)) return &ErrAddressOfValue;
    if (!ctx.isAddrVar(v)) return &ErrUnassignedVariable;
    p = ctx.address(v);
    return nullptr;
  }
  // The bit the value denotes; reading an unassigned variable makes it a bit variable holding 0.
  fault value(context& ctx, bool& b) const {
    if (kind == ValKind::actualVal) {
      b = v != 0;
      return nullptr;
    }
    if (kind == ValKind::addrVal || ctx.isAddrVar(v)) return &ErrValueOfAddress;
    ctx.mark(v);
    b = ctx.memoryBit(v);
    return nullptr;
  }
};

// The steps that give each operator and statement its meaning once its operands have run.
// The tree walker and the flat run loop share them.

// x NAND y: both values are read, left first.
inline fault nand(context& ctx, const Val& x, const Val& y, Val& result) {
  bool a, b;
  if (fault f = x.value(ctx, a)) return f;
  if (fault f = y.value(ctx, b)) return f;
  result = Val::Bit(!(a && b));
  return nullptr;
}

// THE VALUE AT x (offset 0) and THE VALUE BEYOND x (offset 1, wrapping past 2^64 - 1).
inline fault follow(const context& ctx, const Val& x, uint64_t offset, Val& result) {
  uint64_t p;
  if (fault f = x.pointer(ctx, p)) return f;
  result = Val::Variable(p + offset);
  return nullptr;
}

// left EQUALS right, after both sides have run. Stores come last, so a failure stores nothing.
inline fault assign(context& ctx, const Val& left, const Val& right) {
  if (left.kind != ValKind::varVal) return &ErrNotLValue;
  const uint64_t vv = left.v;
  if (ctx.isAddrVar(vv)) {
    uint64_t p;
    if (fault f = right.pointer(ctx, p)) return f;
    ctx.setAddress(vv, p);
    return nullptr;
  }
  if (ctx.isBitVar(vv)) {
    bool b;
    if (fault f = right.value(ctx, b)) return f;
    ctx.setMemory(vv, b);
    return nullptr;
  }
  if (right.isAddr(ctx)) {
    uint64_t p;
    if (fault f = right.pointer(ctx, p)) return f;
    ctx.setAddress(vv, p);
    return nullptr;
  }
  if (right.isValue(ctx)) {
    bool b;
    if (fault f = right.value(ctx, b)) return f;
    ctx.mark(vv);
    ctx.setMemory(vv, b);
    return nullptr;
  }
  return &ErrUnassignedVariable;
}

// THE JUMP REGISTER EQUALS right
inline fault setJump(context& ctx, const Val& right) {
  bool b;
  if (fault f = right.value(ctx, b)) return f;
  ctx.jump = b;
  return nullptr;
}

}  // namespace zuv
