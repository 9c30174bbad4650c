// The execution state of one run and the values that expressions produce.
//
// Every unsigned 64-bit number names a variable. A variable starts unassigned and becomes,
// once and for all, a bit variable (it holds one bit) or an address variable (it holds the
// number of a bit variable). Values are plain: a kind and a 64-bit number.
//
// Each variable's state is one byte of its own (is it a bit variable, an address variable,
// and its bit), so that reading one variable never waits on a store to a neighbour, and the
// run loop tests a mark before it stores one. Low numbers, the common case, live in pages of
// a page table that grows as variables are first written; a page that was never written reads
// through one shared page of zeros. Higher numbers go to hash maps. Memory thus follows the
// variables a run touches, not the largest number it names, on every platform: nothing relies
// on the operating system backing a large reservation lazily. The one exception is small and
// bounded: the variables that a program's fused instructions name, all below kNear, are "near",
// made one block at the start of a run (at most 64 KiB of states and 32 KiB of addresses), so
// that those instructions reach them with one index.
//
// Ownership: every page is owned by a member that frees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

// A table from variable number to T, every entry T{} until written: numbers below kDense in
// pages of 2^PageBits entries, reached through a page table, the others in a hash map.
template <class T, unsigned PageBits>
class pagedStore {
 public:
  static constexpr uint64_t kDense = uint64_t{1} << 24;
  static constexpr uint64_t kPageSize = uint64_t{1} << PageBits;

  pagedStore() = default;
  pagedStore(const pagedStore&) = delete;
  pagedStore& operator=(const pagedStore&) = delete;

  T get(uint64_t i) const {
    if (i < limit_) [[likely]]
      return pages_[i >> PageBits][i & (kPageSize - 1)];
    return getFar(i);
  }
  // The entry of i, for writing; it stays where it is for the life of the store.
  T& ref(uint64_t i) {
    if (i < limit_) [[likely]] {
      T* page = pages_[i >> PageBits];
      if (page != zeros()) [[likely]]
        return page[i & (kPageSize - 1)];
    }
    return refSlow(i);
  }
  // Makes entries 0 to count - 1 (at most kDense) one block, in pages of the table, and gives
  // it; on a store that has no pages yet.
  T* front(uint64_t count);
  size_t footprint() const;

 private:
  static T* zeros() {
    alignas(64) static const T none[kPageSize] = {};
    return const_cast<T*>(none);  // never written: ref allocates a page first
  }
  [[gnu::noinline]] T getFar(uint64_t i) const;
  [[gnu::noinline]] T& refSlow(uint64_t i);

  std::vector<T*> pages_;  // zeros() where no page was written
  std::vector<std::unique_ptr<T[]>> owned_;
  std::unique_ptr<T[]> front_;  // the first pages as one block, if front made them
  uint64_t frontPages_ = 0;
  uint64_t limit_ = 0;  // pages_.size() << PageBits
  std::unordered_map<uint64_t, T> far_;
};

// A variable's state byte, as a type of its own: stores to it cannot alias anything else the
// run loop holds (as stores of a character type could), so nothing is reloaded after them.
enum class cell : uint8_t {};

class context {
 public:
  // A variable's state byte.
  static constexpr uint8_t kBitValue = 1;  // the bit of a bit variable
  static constexpr uint8_t kIsBit = 2;     // a bit variable
  static constexpr uint8_t kIsAddr = 4;    // an address variable

  bool jump = false;  // the jump register

  uint8_t state(uint64_t v) const { return static_cast<uint8_t>(states_.get(v)); }
  void setState(uint64_t v, uint8_t s) { states_.ref(v) = cell{s}; }

  bool isBitVar(uint64_t v) const { return state(v) & kIsBit; }
  bool isAddrVar(uint64_t v) const { return state(v) & kIsAddr; }
  bool memoryBit(uint64_t v) const { return state(v) & kBitValue; }
  // Makes v a bit variable (if it is not one already).
  void mark(uint64_t v) {
    if (!(state(v) & kIsBit)) setState(v, state(v) | kIsBit);
  }
  void setMemory(uint64_t v, bool b) { setState(v, static_cast<uint8_t>((state(v) & ~kBitValue) | b)); }

  // The address held by address variable v.
  uint64_t address(uint64_t v) const { return addresses_.get(v); }
  // Makes v an address variable holding a, or gives it a new address.
  [[gnu::always_inline]] void setAddress(uint64_t v, uint64_t a) {
    addresses_.ref(v) = a;
    if (state(v) != kIsAddr) setState(v, kIsAddr);
  }

  // The operations of a variable value that touch the stores. Marks are tested before they
  // are stored, so that reading a bit variable stores nothing.
  // The bit of v: marks v, unless v is an address variable, which fails.
  fault readBit(uint64_t v, bool& b) {
    const uint8_t s = state(v);
    if ((s >> 1) == 1) [[likely]] {  // a bit variable
      b = s & kBitValue;
      return nullptr;
    }
    if (s & kIsAddr) return &ErrValueOfAddress;
    setState(v, kIsBit);
    b = false;
    return nullptr;
  }
  // Assigns a bit to v: fails if v is an address variable, which cannot hold one.
  fault writeBit(uint64_t v, bool b) {
    cell& s = states_.ref(v);
    if (static_cast<uint8_t>(s) & kIsAddr) [[unlikely]]
      return &ErrDereferenceValue;
    s = cell{static_cast<uint8_t>(kIsBit | b)};
    return nullptr;
  }
  // THE ADDRESS OF v: marks v, unless v is an address variable, which fails.
  fault takeAddress(uint64_t v) {
    const uint8_t s = state(v);
    if (s & kIsBit) [[likely]]
      return nullptr;
    if (s & kIsAddr) return &ErrAddressOfAddress;
    setState(v, kIsBit);
    return nullptr;
  }
  // The address v holds, for following it: fails unless v is an address variable.
  fault pointerOf(uint64_t v, uint64_t& p) const {
    const uint8_t s = state(v);
    if (s & kIsAddr) [[likely]] {
      p = address(v);
      return nullptr;
    }
    return s & kIsBit ? &ErrAddressOfValue : &ErrUnassignedVariable;
  }

  // The variables below kNear that the fused logic gates of a program name are near: the run
  // loop makes the first of them one block (nearVariables, as many as the gates need), which
  // they then read and write with one index, testing neither page nor reach.
  static constexpr uint64_t kNear = uint64_t{1} << 16;
  static constexpr uint64_t kNearPointers = uint64_t{1} << 12;  // 32 KiB of addresses at most
  // The first nearPointers of them (at most nearVariables) also keep their addresses in one block:
  // the pointers that the program follows by name.
  void makeNear(uint64_t nearVariables, uint64_t nearPointers) {
    near_ = states_.front(nearVariables);
    nearAddresses_ = addresses_.front(nearPointers);
    nearPointers_ = nearAddresses_ ? nearPointers : 0;
  }

  // pointerOf for a variable that the program names (a pointer it follows): one index for a near
  // one.
  fault pointerOfNamed(uint64_t v, uint64_t& p) const {
    if (v < nearPointers_) [[likely]] {
      const uint8_t s = static_cast<uint8_t>(near_[v]);
      if (s & kIsAddr) [[likely]] {
        p = nearAddresses_[v];
        return nullptr;
      }
      return s & kIsBit ? &ErrAddressOfValue : &ErrUnassignedVariable;
    }
    return pointerOf(v, p);
  }

  // readBit and writeBit for a near variable. Without address variables, which a program that
  // never takes an address cannot make, neither needs to test for one.
  template <bool Addresses>
  fault readBitNear(uint64_t v, bool& b) {
    const uint8_t s = static_cast<uint8_t>(near_[v]);
    if ((s >> 1) == 1) [[likely]] {
      b = s & kBitValue;
      return nullptr;
    }
    if (Addresses && (s & kIsAddr)) return &ErrValueOfAddress;
    near_[v] = cell{kIsBit};
    b = false;
    return nullptr;
  }
  template <bool Addresses>
  fault writeBitNear(uint64_t v, bool b) {
    if (Addresses && (static_cast<uint8_t>(near_[v]) & kIsAddr)) [[unlikely]]
      return &ErrDereferenceValue;
    near_[v] = cell{static_cast<uint8_t>(kIsBit | b)};
    return nullptr;
  }

  // The memory the stores actually occupy, in bytes: pages, page tables and hash-map entries.
  size_t footprint() const { return states_.footprint() + addresses_.footprint(); }

 private:
  pagedStore<cell, 12> states_;        // 4 KiB pages
  cell* near_ = nullptr;               // the near variables' states, within states_
  uint64_t* nearAddresses_ = nullptr;  // the near pointers' addresses, within addresses_
  uint64_t nearPointers_ = 0;
  pagedStore<uint64_t, 9> addresses_;  // 4 KiB pages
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

// x NAND y: both values are read, left first. Always inlined: clang, which builds the
// WebAssembly module, otherwise leaves it a call in the run loop.
[[gnu::always_inline]] inline fault nand(context& ctx, const Val& x, const Val& y, Val& result) {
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

// VARIABLE vv EQUALS VARIABLE w, after both sides have run: the assignment's cells for a
// variable on the right, with both states read once.
[[gnu::always_inline]] inline fault copyVariable(context& ctx, uint64_t vv, uint64_t w) {
  const uint8_t s = ctx.state(vv), sw = ctx.state(w);
  if (s & context::kIsBit) {
    // The bit of w: reading an unassigned w makes it a bit variable holding 0.
    if (sw & context::kIsAddr) return &ErrValueOfAddress;
    if (!(sw & context::kIsBit)) ctx.setState(w, context::kIsBit);
    ctx.setState(vv, static_cast<uint8_t>(context::kIsBit | (sw & context::kBitValue)));
    return nullptr;
  }
  // vv is an address variable or unassigned.
  if (sw & context::kIsAddr) {
    ctx.setAddress(vv, ctx.address(w));
    return nullptr;
  }
  if (s & context::kIsAddr) return sw & context::kIsBit ? &ErrAddressOfValue : &ErrUnassignedVariable;
  if (!(sw & context::kIsBit)) return &ErrUnassignedVariable;
  ctx.setState(vv, static_cast<uint8_t>(context::kIsBit | (sw & context::kBitValue)));
  return nullptr;
}

// VARIABLE vv EQUALS right, after right has run. The kind of vv is taken after right ran, so
// marks made by right count; every store comes after the last step that can fail.
inline fault assignTo(context& ctx, uint64_t vv, const Val& right) {
  if (right.kind == ValKind::varVal) return copyVariable(ctx, vv, right.v);
  const uint8_t s = ctx.state(vv);
  if ((s & context::kIsAddr) || (!(s & context::kIsBit) && right.isAddr(ctx))) {
    uint64_t p;
    if (fault f = right.pointer(ctx, p)) return f;
    ctx.setAddress(vv, p);
    return nullptr;
  }
  if (!(s & context::kIsBit) && !right.isValue(ctx)) return &ErrUnassignedVariable;
  bool b;
  if (fault f = right.value(ctx, b)) return f;
  ctx.setState(vv, static_cast<uint8_t>(context::kIsBit | b));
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
