/*
 * Carries out what native code hands over to C++: whole lines, input and output, missing targets
 * and far variables. A helper that fails leaves the error or exception and the line index in the
 * run's state, then returns kFailed or a null pointer. Exceptions are caught here because the
 * helpers are noexcept. Helpers that may grow the stores call refresh, so that the frame's tables
 * and pins hold good when the code goes on.
 */
#include "tiers/native/runtime.h"

#include <utility>

#include "engine/run_loop.h"
#include "engine/runerrors.h"

namespace zuv::native {
namespace {

uint32_t failWith(frame* f, uint32_t line, error err) {
  // The error needs a source line, found from the line's position in the flat form. The allocation
  // may throw, so callers stay inside their try blocks.
  f->run->err =
      std::make_shared<const ProgramError>(std::move(err), f->run->m->fp->lineAt(f->run->lineStarts[line]));
  f->run->failLine = line;
  return kFailed;
}

// Call it only from a catch block: elsewhere there is no current exception to keep.
uint32_t thrown(frame* f, uint32_t line) {
  f->run->thrown = std::current_exception();
  f->run->failLine = line;
  return kFailed;
}

}  // namespace

void frame::refresh(bool all) {
  context& ctx = run->m->ctx;
  statePages = ctx.states().pageTable();
  stateLimit = ctx.states().limit();
  addressPages = ctx.addresses().pageTable();
  addressLimit = ctx.addresses().limit();
  const bool states = all || ctx.states().farSlots() != run->stateFarSlots;
  const bool addresses = all || ctx.addresses().farSlots() != run->addressFarSlots;
  if (!states && !addresses) return;
  void** pin = pins();
  const uint64_t* v = run->pinned;
  const uint32_t end = run->statePins + run->addressPins;
  // Every entry is made first: making one may move the far map's others. A pin below the dense
  // limit is a page's, which never moves; only the far maps' entries do.
  for (int pass = all ? 0 : 1; pass < 2; ++pass) {
    for (uint32_t k = 0; k < end; ++k) {
      const bool state = k < run->statePins;
      if (!(state ? states : addresses)) continue;
      // A partial refresh leaves pins on dense pages as they are.
      if (!all && v[k] < (state ? pagedStore<cell, 12>::kDense : pagedStore<uint64_t, 9>::kDense)) continue;
      void* place =
          state ? static_cast<void*>(ctx.stateCell(v[k])) : static_cast<void*>(ctx.addressCell(v[k]));
      if (pass == 1) pin[k] = place;
    }
  }
  statePages = ctx.states().pageTable();  // the first pass may have grown them
  stateLimit = ctx.states().limit();
  addressPages = ctx.addresses().pageTable();
  addressLimit = ctx.addresses().limit();
  // Noted last, after the passes have made their entries; otherwise the next refresh would take
  // that growth for a new one.
  run->stateFarSlots = ctx.states().farSlots();
  run->addressFarSlots = ctx.addresses().farSlots();
}

uint32_t runLine(frame* f, uint32_t line, uint32_t jump) noexcept {
  runState& r = *f->run;
  machine& m = *r.m;
  try {
    m.ctx.jump = jump != 0;
    m.pc = r.lineStarts[line];
    control one;
    // A budget of one line makes the loop hand control back after this line.
    one.budget = 1;
    one.breakAt = r.noBreaks;
    one.interrupt = &r.noInterrupt;
    error err = runLoop<loopMode::controlled>(m, *r.in, *r.out, &one);
    f->lastAssigned = one.lastAssigned;
    // Comes before the error check, since even a failing line may have grown the stores.
    f->refresh(false);
    if (err) {
      r.err = std::move(err);  // the loop's ProgramError, of this line
      r.failLine = line;
      return kFailed;
    }
    return m.ctx.jump ? 1 : 0;
  } catch (...) {
    f->refresh(false);
    return thrown(f, line);
  }
}

uint32_t print(frame* f, uint32_t bit, uint32_t line) noexcept {
  try {
    if (error err = f->run->out->WriteBit(bit != 0)) return failWith(f, line, std::move(err));
    return 0;
  } catch (...) {
    return thrown(f, line);
  }
}

uint32_t read(frame* f, uint32_t line) noexcept {
  try {
    bool bit = false;
    if (error err = f->run->in->ReadBit(bit)) return failWith(f, line, std::move(err));
    // The bit is 0 or 1, so it can't be confused with kFailed, which is 2.
    return bit ? 1 : 0;
  } catch (...) {
    return thrown(f, line);
  }
}

uint32_t missing(frame* f, uint64_t target, uint32_t line) noexcept {
  try {
    // Here target is a line number from the program, while line is an index.
    return failWith(f, line, NewMissingTargetError(target));
  } catch (...) {
    return thrown(f, line);
  }
}

cell* farState(frame* f, uint64_t v, uint32_t line) noexcept {
  try {
    cell* c = f->run->m->ctx.stateCell(v);
    // Making the cell may have moved pinned far entries, so their places are taken again before
    // the code continues.
    f->refresh(false);
    return c;
  } catch (...) {
    thrown(f, line);
    return nullptr;
  }
}

uint64_t* farAddress(frame* f, uint64_t v, uint32_t line) noexcept {
  try {
    uint64_t* a = f->run->m->ctx.addressCell(v);
    f->refresh(false);
    return a;
  } catch (...) {
    // The kFailed result is dropped: a null pointer tells the code of the failure.
    thrown(f, line);
    return nullptr;
  }
}

}  // namespace zuv::native
