// The values that expressions produce: a kind and a 64-bit number, and the five operations
// through which everything else reads them. Values are small and immutable and hold no
// reference to the execution state: a variable value holds only its number and consults the
// state passed to each operation.
#pragma once

#include <cstdint>

#include "engine/context.h"

namespace zuv {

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
  [[gnu::always_inline]] fault value(context& ctx, bool& b) const {
    if (kind == ValKind::actualVal) {
      b = v != 0;
      return nullptr;
    }
    if (kind == ValKind::addrVal) return &ErrValueOfAddress;
    return ctx.readBit(v, b);
  }
};

}  // namespace zuv
