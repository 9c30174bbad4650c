// Run control's changes to a run between slices (execution.h): a debugger's set var, set jump
// and jump LINE, each only to what the language itself could reach.
#include <string>

#include "control/describe.h"
#include "control/execution.h"
#include "control/execution_state.h"

namespace zuv {

namespace {
const error ErrRunOver = NewError("zuv: the run is over");
}  // namespace

error Execution::SetVariable(uint64_t v, VariableState to) {
  state& s = *s_;
  if (s.over || !s.m) return ErrRunOver;
  context& ctx = s.m->ctx;
  const VariableState now = Variable(v);
  switch (to.kind) {
    case VariableState::Unassigned: return NewError("zuv: a variable never becomes unassigned again");
    case VariableState::Bit:
      if (now.kind == VariableState::Address)
        return NewError("zuv: " + VariableName(v) +
                        " is an address variable: it holds an address, not a bit");
      ctx.mark(v);
      ctx.setMemory(v, to.bit);
      s.rememberWatched(v);
      return nullptr;
    case VariableState::Address: break;
  }
  if (!s.m->fp->facts.takesAddresses)
    return NewError("zuv: the program takes no address, so none of its variables holds one");
  if (now.kind == VariableState::Bit)
    return NewError("zuv: " + VariableName(v) + " is a bit variable: it holds a bit, not an address");
  if (to.address == v)  // THE ADDRESS OF would make it a bit variable first
    return NewError("zuv: " + VariableName(v) + " cannot hold its own address");
  if (Variable(to.address).kind == VariableState::Address)
    return NewError("zuv: " + VariableName(to.address) +
                    " is an address variable, whose address cannot be taken");
  ctx.mark(to.address);  // as THE ADDRESS OF marks it
  ctx.setAddress(v, to.address);
  s.rememberWatched(to.address);
  s.rememberWatched(v);
  return nullptr;
}

error Execution::SetJump(bool bit) {
  state& s = *s_;
  if (s.over || !s.m) return ErrRunOver;
  s.m->ctx.jump = bit;
  return nullptr;
}

error Execution::JumpTo(uint64_t n) {
  state& s = *s_;
  if (s.over || !s.m) return ErrRunOver;
  const auto pc = s.startOf(n);
  if (!pc) return NewError("zuv: the program has no line " + std::to_string(n));
  s.m->pc = *pc;
  return nullptr;
}

}  // namespace zuv
