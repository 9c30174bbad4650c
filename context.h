// The execution state of one run and the values that expressions produce.
//
// Every unsigned 64-bit number names a variable. A variable starts unassigned and becomes,
// once and for all, a bit variable (it holds one bit) or an address variable (it holds the
// number of a bit variable). Values are plain: a kind and a 64-bit number.
//
// The stores keep variables in blocks of 64. Low numbers, the common case, index a region that
// is reserved whole but backed by memory only where a page is first written, so a lookup is an
// index and never moves; higher numbers go to hash maps. Memory thus follows the variables a
// run touches, not the largest number it names.
//
// Ownership: every resource the state holds has a member of its own that releases it, so that
// a constructor failing part way (a reservation refused) gives back what it already holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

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
  static constexpr uint64_t kDenseVariables = uint64_t{1} << 24;
  static constexpr uint64_t kDenseAddresses = uint64_t{1} << 20;

  context();
  context(const context&) = delete;
  context& operator=(const context&) = delete;

  bool jump = false;  // the jump register

  // The state of every variable, in blocks of 64: bit i of each word is variable 64k + i.
  struct block {
    uint64_t bVar = 0;    // 1: a bit variable
    uint64_t memory = 0;  // the bit held by a bit variable
    uint64_t aVar = 0;    // 1: an address variable

    // Makes the variables of mask m bit variables holding b.
    void storeBit(uint64_t m, bool b) {
      bVar |= m;
      memory = b ? memory | m : memory & ~m;
    }
  };
  static uint64_t maskOf(uint64_t v) { return uint64_t{1} << (v & 63); }

  // The block of v, for reading (a block never written reads as all zeros).
  const block& find(uint64_t v) const {
    if (v < kDenseVariables) [[likely]]
      return dense_.get()[v >> 6];
    return findFar(v >> 6);
  }
  // The block of v, for writing. The reference stays valid for the whole run.
  block& at(uint64_t v) {
    if (v < kDenseVariables) [[likely]]
      return dense_.get()[v >> 6];
    return atFar(v >> 6);
  }

  bool isBitVar(uint64_t v) const { return find(v).bVar & maskOf(v); }
  bool isAddrVar(uint64_t v) const { return find(v).aVar & maskOf(v); }
  bool memoryBit(uint64_t v) const { return find(v).memory & maskOf(v); }
  // Makes v a bit variable (if it is not one already).
  void mark(uint64_t v) { at(v).bVar |= maskOf(v); }
  void setMemory(uint64_t v, bool b) {
    block& k = at(v);
    k.memory = b ? k.memory | maskOf(v) : k.memory & ~maskOf(v);
  }

  // The address held by address variable v.
  uint64_t address(uint64_t v) const {
    if (v < kDenseAddresses) [[likely]]
      return denseAddresses_.get()[v];
    return farAddress(v);
  }
  // Makes v an address variable holding a, or gives it a new address.
  void setAddress(uint64_t v, uint64_t a) {
    at(v).aVar |= maskOf(v);
    if (v < kDenseAddresses) [[likely]] {
      denseAddresses_.get()[v] = a;
    } else {
      setFarAddress(v, a);
    }
  }

  // The three operations of a variable value that touch the stores, with one lookup each.
  // The bit of v: marks v, unless v is an address variable, which fails.
  fault readBit(uint64_t v, bool& b) {
    block& k = at(v);
    const uint64_t m = maskOf(v);
    if (k.aVar & m) return &ErrValueOfAddress;
    k.bVar |= m;
    b = k.memory & m;
    return nullptr;
  }
  // Assigns a bit to v: fails if v is an address variable, which cannot hold one.
  fault writeBit(uint64_t v, bool b) {
    block& k = at(v);
    const uint64_t m = maskOf(v);
    if (k.aVar & m) return &ErrDereferenceValue;
    k.storeBit(m, b);
    return nullptr;
  }
  // THE ADDRESS OF v: marks v, unless v is an address variable, which fails.
  fault takeAddress(uint64_t v) {
    block& k = at(v);
    const uint64_t m = maskOf(v);
    if (k.aVar & m) return &ErrAddressOfAddress;
    k.bVar |= m;
    return nullptr;
  }
  // The address v holds, for following it: fails unless v is an address variable.
  fault pointerOf(uint64_t v, uint64_t& p) const {
    const block& k = find(v);
    const uint64_t m = maskOf(v);
    if (k.bVar & m) return &ErrAddressOfValue;
    if (!(k.aVar & m)) return &ErrUnassignedVariable;
    p = address(v);
    return nullptr;
  }

  // The memory the stores actually occupy, in bytes: resident pages of the reserved regions
  // and the entries of the hash maps.
  size_t footprint() const;

 private:
  // The hash-map side, kept out of line so that the common path stays small.
  [[gnu::noinline]] const block& findFar(uint64_t i) const;
  [[gnu::noinline]] block& atFar(uint64_t i);
  [[gnu::noinline]] uint64_t farAddress(uint64_t v) const;
  [[gnu::noinline]] void setFarAddress(uint64_t v, uint64_t a);

  // A region of zero pages reserved whole (see context.cc), unmapped by its owner.
  template <class T, size_t Count>
  struct unmapper {
    void operator()(T* p) const noexcept { releaseZeros(p, Count * sizeof(T)); }
  };
  static void releaseZeros(void* p, size_t bytes) noexcept;
  template <class T, size_t Count>
  using zeroRegion = std::unique_ptr<T, unmapper<T, Count>>;

  zeroRegion<block, kDenseVariables / 64> dense_;
  zeroRegion<uint64_t, kDenseAddresses> denseAddresses_;
  std::unordered_map<uint64_t, block> far_;  // by block number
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
    if (kind == ValKind::addrVal) return &ErrAddressOfAddress;
    if (fault f = ctx.takeAddress(v)) return f;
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
    return ctx.pointerOf(v, p);
  }
  // The bit the value denotes; reading an unassigned variable makes it a bit variable holding 0.
  fault value(context& ctx, bool& b) const {
    if (kind == ValKind::actualVal) {
      b = v != 0;
      return nullptr;
    }
    if (kind == ValKind::addrVal) return &ErrValueOfAddress;
    return ctx.readBit(v, b);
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

// VARIABLE vv EQUALS right, after right has run. The kind of vv is taken after right ran, so
// marks made by right count; every store comes after the last step that can fail.
inline fault assignTo(context& ctx, uint64_t vv, const Val& right) {
  context::block& k = ctx.at(vv);
  const uint64_t m = context::maskOf(vv);
  if ((k.aVar & m) || (!(k.bVar & m) && right.isAddr(ctx))) {
    uint64_t p;
    if (fault f = right.pointer(ctx, p)) return f;
    ctx.setAddress(vv, p);
    return nullptr;
  }
  if (!(k.bVar & m) && !right.isValue(ctx)) return &ErrUnassignedVariable;
  bool b;
  if (fault f = right.value(ctx, b)) return f;
  k.storeBit(m, b);
  return nullptr;
}

// left EQUALS right, after both sides have run.
inline fault assign(context& ctx, const Val& left, const Val& right) {
  if (left.kind != ValKind::varVal) return &ErrNotLValue;
  return assignTo(ctx, left.v, right);
}

// THE JUMP REGISTER EQUALS right
inline fault setJump(context& ctx, const Val& right) {
  bool b;
  if (fault f = right.value(ctx, b)) return f;
  ctx.jump = b;
  return nullptr;
}

}  // namespace zuv
