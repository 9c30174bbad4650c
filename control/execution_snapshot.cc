// Run control's snapshots (execution.h): the whole state of a run between two lines, taken
// and put back, for going back in a run (timetravel.h).
#include "control/execution.h"
#include "control/execution_state.h"

namespace zuv {

struct ExecutionSnapshot::data {
  context::image variables;
  bool jump = false;
  uint32_t pc = 0;
  uint64_t executed = 0, lastAssigned = 0;
  bool assigned = false;
  uint16_t inBits = 0;
  uint8_t inRemain = 0, outBits = 0, outIndex = 0;
  bool inUnread = true;
  uint64_t bytesRead = 0, bytesWritten = 0;
  std::optional<StopReason> over;
  error err;
  std::optional<uint64_t> failedLine;
  size_t newBytes = 0;
};

ExecutionSnapshot::ExecutionSnapshot(std::unique_ptr<data> d) : d_(std::move(d)) {}
ExecutionSnapshot::~ExecutionSnapshot() = default;
uint64_t ExecutionSnapshot::LinesExecuted() const { return d_->executed; }
uint64_t ExecutionSnapshot::BytesRead() const { return d_->bytesRead; }
size_t ExecutionSnapshot::NewBytes() const { return d_->newBytes; }
size_t ExecutionSnapshot::OwnBytes() const {
  return sizeof(*this) + sizeof(data) + d_->variables.states.ownBytes() + d_->variables.addresses.ownBytes();
}

size_t ExecutionSnapshot::Bytes() const {
  return sizeof(*this) + sizeof(data) + d_->variables.states.bytes() + d_->variables.addresses.bytes();
}

std::shared_ptr<const ExecutionSnapshot> Execution::Snapshot(const ExecutionSnapshot* previous) const {
  const state& s = *s_;
  auto d = std::make_unique<ExecutionSnapshot::data>();
  if (s.m) {
    d->newBytes = sizeof(ExecutionSnapshot) + sizeof(ExecutionSnapshot::data);
    d->variables = s.m->ctx.capture(previous ? &previous->d_->variables : nullptr, d->newBytes);
    d->jump = s.m->ctx.jump;
    d->pc = s.m->pc;
  }
  d->executed = s.ctl.executed;
  d->assigned = s.ctl.assigned;
  d->lastAssigned = s.ctl.lastAssigned;
  d->inBits = s.in.bits;
  d->inRemain = s.in.remain;
  d->inUnread = s.in.unread;
  d->outBits = s.out.bits;
  d->outIndex = s.out.index;
  d->bytesRead = s.source.count;
  d->bytesWritten = s.sink.count;
  d->over = s.over;
  d->err = s.err;
  d->failedLine = s.failedLine;
  return std::shared_ptr<const ExecutionSnapshot>(new ExecutionSnapshot(std::move(d)));
}

void Execution::Restore(const ExecutionSnapshot& snapshot) {
  state& s = *s_;
  const ExecutionSnapshot::data& d = *snapshot.d_;
  if (s.m) {
    s.m->ctx.restore(d.variables);
    s.m->ctx.jump = d.jump;
    s.m->pc = d.pc;
  }
  s.ctl.executed = d.executed;
  s.ctl.assigned = d.assigned;
  s.ctl.lastAssigned = d.lastAssigned;
  s.in.bits = d.inBits;
  s.in.remain = d.inRemain;
  s.in.unread = d.inUnread;
  s.out.bits = d.outBits;
  s.out.index = d.outIndex;
  s.source.count = d.bytesRead;
  s.sink.count = d.bytesWritten;
  s.over = d.over;
  s.err = d.err;
  s.failedLine = d.failedLine;
  // Watches compare with what the variables are now.
  for (size_t i = 0; i < s.watched.size(); ++i) s.watchedLast[i] = Variable(s.watched[i]);
  s.changes.clear();
}

}  // namespace zuv
