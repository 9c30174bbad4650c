// The meaning of each operator and statement once its operands have run, in terms of the
// values (values.h) and the execution state (context.h). The tree walker (ast.cc) and the
// flat run loop (run.cc) share these steps, so the two engines cannot drift apart.
#pragma once

#include <cstdint>

#include "engine/context.h"
#include "engine/values.h"

namespace zuv {

// x NAND y: both values are read, left first. Always inlined: clang, which builds the
// WebAssembly module, otherwise leaves it a call in the run loop.
[[gnu::always_inline]] inline fault nand(context& ctx, const Val& x, const Val& y, Val& result) {
  bool a, b;
  if (fault f = x.value(ctx, a)) return f;
  if (fault f = y.value(ctx, b)) return f;
  result = Val::Bit(!(a && b));
  return nullptr;
}

// THE VALUE AT x: the variable whose number the address x holds.
inline fault valueAt(const context& ctx, const Val& x, Val& result) {
  uint64_t p;
  if (fault f = x.pointer(ctx, p)) return f;
  result = Val::Variable(p);
  return nullptr;
}

// THE VALUE BEYOND x: the variable after that one, wrapping past 2^64 - 1.
inline fault valueBeyond(const context& ctx, const Val& x, Val& result) {
  uint64_t p;
  if (fault f = x.pointer(ctx, p)) return f;
  result = Val::Variable(p + 1);
  return nullptr;
}

// VARIABLE vv EQUALS VARIABLE w, after both sides have run: the assignment's cells for a
// variable on the right, with both states read once.
[[gnu::always_inline]] inline fault copyVariable(context& ctx, uint64_t vv, uint64_t w) {
  const uint8_t s = ctx.state(vv), sw = ctx.state(w);
  if (s & kIsBit) {
    // The bit of w: reading an unassigned w makes it a bit variable holding 0.
    if (sw & kIsAddr) return &ErrValueOfAddress;
    if (!(sw & kIsBit)) {
      ctx.setState(w, kIsBit);
      ctx.noteMarked(w);
    }
    ctx.setState(vv, static_cast<uint8_t>(kIsBit | (sw & kBitValue)));
    return nullptr;
  }
  // vv is an address variable or unassigned.
  if (sw & kIsAddr) {
    ctx.setAddress(vv, ctx.address(w));
    return nullptr;
  }
  if (s & kIsAddr) return sw & kIsBit ? &ErrAddressOfValue : &ErrUnassignedVariable;
  if (!(sw & kIsBit)) return &ErrUnassignedVariable;
  ctx.setState(vv, static_cast<uint8_t>(kIsBit | (sw & kBitValue)));
  return nullptr;
}

// VARIABLE vv EQUALS right, after right has run. The kind of vv is taken after right ran, so
// marks made by right count; every store comes after the last step that can fail.
inline fault assignTo(context& ctx, uint64_t vv, const Val& right) {
  if (right.kind == ValKind::varVal) return copyVariable(ctx, vv, right.v);
  const uint8_t s = ctx.state(vv);
  if ((s & kIsAddr) || (!(s & kIsBit) && right.isAddr(ctx))) {
    uint64_t p;
    if (fault f = right.pointer(ctx, p)) return f;
    ctx.setAddress(vv, p);
    return nullptr;
  }
  if (!(s & kIsBit) && !right.isValue(ctx)) return &ErrUnassignedVariable;
  bool b;
  if (fault f = right.value(ctx, b)) return f;
  ctx.setState(vv, static_cast<uint8_t>(kIsBit | b));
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
