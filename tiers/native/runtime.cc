#include "tiers/native/runtime.h"

#include <utility>

#include "engine/runerrors.h"
#include "engine/tree_walker.h"

namespace zuv::native {
namespace {

uint32_t failWith(runState* r, uint32_t line, error err) {
  r->err = std::move(err);
  r->failLine = line;
  return kFailed;
}

}  // namespace

uint32_t runStatement(runState* r, const Stmt* s, uint32_t jump, uint32_t line) noexcept {
  try {
    r->ctx->jump = jump != 0;
    if (error err = runStatement(*s, *r->in, *r->out, *r->ctx)) return failWith(r, line, std::move(err));
    return r->ctx->jump ? 1 : 0;
  } catch (...) {
    r->thrown = std::current_exception();
    r->failLine = line;
    return kFailed;
  }
}

uint32_t print(runState* r, uint32_t bit, uint32_t line) noexcept {
  try {
    if (error err = r->out->WriteBit(bit != 0)) return failWith(r, line, std::move(err));
    return 0;
  } catch (...) {
    r->thrown = std::current_exception();
    return kFailed;
  }
}

uint32_t read(runState* r, uint32_t line) noexcept {
  try {
    bool bit = false;
    if (error err = r->in->ReadBit(bit)) return failWith(r, line, std::move(err));
    return bit ? 1 : 0;
  } catch (...) {
    r->thrown = std::current_exception();
    return kFailed;
  }
}

uint32_t missing(runState* r, uint64_t target, uint32_t line) noexcept {
  try {
    return failWith(r, line, NewMissingTargetError(target));
  } catch (...) {
    r->thrown = std::current_exception();
    return kFailed;
  }
}

}  // namespace zuv::native
