// A variable's state as the interpreter's tests compare it: "unassigned", "bit 0", "bit 1" or
// "address N".
#pragma once

#include <cstdint>
#include <string>

#include "engine/context.h"

namespace zuv::testing {

inline std::string state(const context& ctx, uint64_t v) {
  if (ctx.isAddrVar(v)) return "address " + std::to_string(ctx.address(v));
  if (ctx.isBitVar(v)) return ctx.memoryBit(v) ? "bit 1" : "bit 0";
  return "unassigned";
}

}  // namespace zuv::testing
