// Run control (execution.h): a run of the flat program that stops between lines and resumes.
// It owns what Program::RunByte keeps on its stack for one call (the bit reader and writer,
// the execution state, the value stack), so that a run can be taken up again where it stopped.
#include "execution.h"

#include <algorithm>
#include <vector>

#include "bitio/reader.h"
#include "bitio/writer.h"
#include "runloop.h"

namespace zuv {
namespace {

// The byte streams of the run, counted for inspection.
class countingSource final : public ByteSource {
 public:
  explicit countingSource(ByteSource& r) : r_(r) {}
  error ReadByte(uint8_t& b) override {
    error err = r_.ReadByte(b);
    if (!err) ++count;
    return err;
  }
  uint64_t count = 0;

 private:
  ByteSource& r_;
};

class countingSink final : public ByteSink {
 public:
  explicit countingSink(ByteSink& w) : w_(w) {}
  error WriteByte(uint8_t b) override {
    error err = w_.WriteByte(b);
    if (!err) ++count;
    return err;
  }
  uint64_t count = 0;

 private:
  ByteSink& w_;
};

}  // namespace

struct Execution::state {
  state(Program p, ByteSource& r, ByteSink& w)
      : prog(std::move(p)), source(r), sink(w), in(source), out(sink) {
    if (prog.Empty()) return;
    std::shared_ptr<const flatProgram> fp = prog.flat();
    if (fp->err) {  // a program too large to run fails before its first line
      err = fp->err;
      over = StopReason::Failed;
      return;
    }
    m = std::make_unique<machine>(std::move(fp));
    breakAt.assign(m->fp->code.size(), 0);
  }

  // The code position where line n begins, if there is such a line.
  std::optional<uint32_t> startOf(uint64_t n) const {
    if (!m) return std::nullopt;
    return m->fp->startOf(n);
  }

  Program prog;
  countingSource source;
  countingSink sink;
  bitio::reader in;
  bitio::writer out;
  std::unique_ptr<machine> m;  // none for an empty table
  std::vector<uint8_t> breakAt;
  control ctl;
  std::optional<StopReason> over;  // Ended or Failed once the run is over
  error err;
  std::optional<uint64_t> failedLine;
};

Execution::Execution(Program prog, ByteSource& r, ByteSink& w)
    : s_(std::make_unique<state>(std::move(prog), r, w)) {}

Execution::~Execution() = default;

StopReason Execution::Continue(uint64_t maxLines) {
  state& s = *s_;
  if (s.over) return *s.over;
  interrupt_.store(false, std::memory_order_relaxed);
  error err;
  if (s.m) {
    s.ctl.budget = maxLines == 0 ? UINT64_MAX : maxLines;
    s.ctl.breakAt = s.breakAt.data();
    s.ctl.interrupt = &interrupt_;
    s.ctl.stopped = pause::none;
    s.ctl.assigned = false;
    err = runLoop<true>(*s.m, s.in, s.out, &s.ctl);
    switch (s.ctl.stopped) {
      case pause::budget: return StopReason::Budget;
      case pause::breakpoint: return StopReason::Breakpoint;
      case pause::interrupt: return StopReason::Interrupt;
      case pause::none: break;
    }
  }
  if (err) {
    s.failedLine = static_cast<const ProgramError&>(*err).Line;
  } else {
    // The normal end: seven 0 bits complete a partly filled last byte.
    for (int i = 0; i < 7 && !err; ++i) err = s.out.WriteBit(false);
  }
  s.err = err;
  s.over = err ? StopReason::Failed : StopReason::Ended;
  return *s.over;
}

void Execution::SetBreakpoint(uint64_t line) {
  if (auto pc = s_->startOf(line)) s_->breakAt[*pc] = 1;
}

void Execution::ClearBreakpoint(uint64_t line) {
  if (auto pc = s_->startOf(line)) s_->breakAt[*pc] = 0;
}

void Execution::ClearBreakpoints() { std::fill(s_->breakAt.begin(), s_->breakAt.end(), 0); }

bool Execution::Done() const { return s_->over.has_value(); }
error Execution::Err() const { return s_->err; }

std::optional<uint64_t> Execution::CurrentLine() const {
  if (s_->over || !s_->m) return std::nullopt;
  return s_->m->fp->lineAt(s_->m->pc);
}

std::optional<uint64_t> Execution::FailedLine() const { return s_->failedLine; }
const Program& Execution::program() const { return s_->prog; }
bool Execution::Jump() const { return s_->m && s_->m->ctx.jump; }
uint64_t Execution::LinesExecuted() const { return s_->ctl.executed; }

VariableState Execution::Variable(uint64_t v) const {
  if (!s_->m) return {};
  const context& ctx = s_->m->ctx;
  if (ctx.isAddrVar(v)) return {VariableState::Address, false, ctx.address(v)};
  if (ctx.isBitVar(v)) return {VariableState::Bit, ctx.memoryBit(v), 0};
  return {};
}

uint64_t Execution::BytesRead() const { return s_->source.count; }
uint64_t Execution::BytesWritten() const { return s_->sink.count; }

uint8_t Execution::PendingOutputBits(unsigned& count) const {
  const bitio::writer& w = s_->out;
  if (w.index >= 8) {  // a finished byte the sink refused
    count = 8;
    return w.bits;
  }
  count = w.index;
  // With index 3 and bits 0b1010, the shift gives 0b101 and the mask 0b111 keeps those three bits,
  // so the result is 5.
  return static_cast<uint8_t>((w.bits >> 1) & ((1u << w.index) - 1));
}

uint8_t Execution::CurrentInputByte(unsigned& bitsRead) const {
  const bitio::reader& r = s_->in;
  // With remain at 5, three bits have been read. Before the first byte arrives the count is 0,
  // whatever remain holds.
  bitsRead = s_->source.count == 0 ? 0 : 8u - r.remain;
  return static_cast<uint8_t>(r.bits & 0xFF);
}

std::optional<uint64_t> Execution::LastAssigned() const {
  if (!s_->ctl.assigned) return std::nullopt;
  return s_->ctl.lastAssigned;
}

}  // namespace zuv
