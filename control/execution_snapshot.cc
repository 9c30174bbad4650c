// Run control's snapshots (execution.h): the whole state of a run between two lines, taken
// and put back, for going back in a run (timetravel.h).
#include "control/execution.h"
#include "control/execution_state.h"

namespace zuv {
namespace {

const error ErrSnapshotOfAnotherRun =
    NewError("zuv: the snapshot is of a run of another program, or of this one before it changed");

}  // namespace

// The fields are ordered to pack: the spacing of snapshots follows their size.
struct ExecutionSnapshot::data {
  context::image variables;
  // The form the run ran (none for an empty table), to which pc and the variables belong: a
  // snapshot fits only a run of the same form, so of the same table as it was then.
  std::shared_ptr<const flatProgram> form;
  uint64_t executed = 0, lastAssigned = 0;
  uint64_t bytesRead = 0, bytesWritten = 0;
  uint64_t failedLine = 0;  // when failed
  error err;
  size_t newBytes = 0;
  uint32_t pc = 0;
  uint16_t inBits = 0;
  std::optional<StopReason> over;
  uint8_t inRemain = 0, outBits = 0, outIndex = 0;
  bool jump = false, assigned = false, inUnread = true, failed = false;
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
  d->form = s.form;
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
  d->failed = s.failedLine.has_value();
  d->failedLine = s.failedLine.value_or(0);
  return std::shared_ptr<const ExecutionSnapshot>(new ExecutionSnapshot(std::move(d)));
}

error Execution::Restore(const ExecutionSnapshot& snapshot) {
  state& s = *s_;
  const ExecutionSnapshot::data& d = *snapshot.d_;
  if (d.form != s.form) return ErrSnapshotOfAnotherRun;
  if (s.m) {
    s.m->ctx.restore(d.variables);
    s.m->ctx.jump = d.jump;
    s.m->pc = d.pc;
    if (s.generated) s.generated->restored();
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
  s.failedLine = d.failed ? std::optional(d.failedLine) : std::nullopt;
  // Watches compare with what the variables are now.
  for (size_t i = 0; i < s.watched.size(); ++i) s.watchedLast[i] = Variable(s.watched[i]);
  s.changes.clear();
  return nullptr;
}

}  // namespace zuv
