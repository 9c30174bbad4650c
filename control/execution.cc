// Run control (execution.h): a run of the flat program that stops between lines and resumes.
// It owns what Program::RunByte keeps on its stack for one call (the bit reader and writer,
// the execution state, the value stack), so that a run can be taken up again where it stopped,
// and what observers and watches need between lines.
#include "control/execution.h"

#include <algorithm>
#include <exception>
#include <new>
#include <stdexcept>
#include <vector>

#include "bitio/reader.h"
#include "bitio/writer.h"
#include "control/execution_state.h"
#include "engine/program_forms.h"
#include "engine/run_loop.h"
#include "engine/runerrors.h"

namespace zuv {
namespace {

// The shortest slice for which a run makes its tier: steps of a few lines are the loop's.
constexpr uint64_t kTierSlice = 64;
// Continue loads this while a run has not yet tried to make its tier; a bounded slice below it
// leaves the attempt open for a later, longer slice.
std::atomic<uint64_t> tierSlice{kTierSlice};

const error ErrCounterOfAnotherProgram = NewError("zuv: the line counter was made for another program");
const error ErrCounterOfOtherLines =
    NewError("zuv: the program's lines have changed since the line counter was made");

// What an exception that left a run says, as the run's error.
error describe(const std::exception_ptr& thrown) {
  // Rethrowing is the way to learn the type behind an exception_ptr. bad_alloc derives from
  // std::exception, so its handler has to come first or ErrOutOfMemory would never be returned.
  try {
    std::rethrow_exception(thrown);
  } catch (const std::bad_alloc&) {
    return ErrOutOfMemory;
  } catch (const std::exception& e) {
    return NewError(e.what());
  } catch (...) {
  }
  return NewError("zuv: unknown exception");
}

}  // namespace

// Passing 0 restores the default of 64 lines.
void SetTierSliceForTesting(uint64_t lines) { tierSlice = lines == 0 ? kTierSlice : lines; }

bool executionState::checkWatches(machine&, uint32_t stmt) {
  const bool changed = compareWatches(stmt);
  marked.clear();
  return changed;
}

// Called between two lines: run.pc already points at the next line, which effects takes as its
// second argument. The lists are emptied last, so that the next line starts with none of this
// line's entries.
bool executionState::observeLine(machine& run, uint32_t stmt) {
  bool stop = false;
  if (!watched.empty()) stop = compareWatches(stmt);
  // The observer is told even when a watch has already asked for the stop, so it misses no line.
  if (observer) stop |= tell(effects(stmt, run.pc, false));
  marked.clear();
  reached.clear();
  return stop;
}

Execution::Execution(zuv::Program prog, ByteSource& r, ByteSink& w) {
  // The flat form is fetched before prog is moved into the state on the next line.
  std::shared_ptr<const flatProgram> fp = prog.Empty() ? nullptr : programForms::flat(prog);
  s_ = std::make_unique<state>(*this, std::move(prog), std::move(fp), r, w);
  s_->ctl.hooks = s_.get();
}

// Defined here because unique_ptr needs the complete type of state to delete it.
Execution::~Execution() = default;

StopReasons Execution::Continue(uint64_t maxLines) {
  state& s = *s_;
  // over holds only Ended or Failed, so a repeated call does not report again a Watch that the
  // final stop added. Returning before changes is cleared also keeps the last line's changes
  // readable.
  if (s.over) return *s.over;
  s.changes.clear();
  error err;
  // Without a machine there is no line to run: control falls through to the completion of the last
  // byte.
  if (s.m) {
    control& ctl = s.ctl;
    ctl.budget = maxLines == 0 ? UINT64_MAX : maxLines;
    ctl.breakAt = s.breakAt.data();
    ctl.breakpoints = s.breakpoints;
    ctl.breakEpoch = s.breakEpoch;
    ctl.interrupt = &interrupt_;
    ctl.stopped = 0;
    ctl.assigned = false;
    // Rebuilt for each slice because Watch and Unwatch may have altered the set in between. The
    // upper part of a slot picks the word and its low six bits the bit: slot 70 is bit 6 of word
    // 1.
    s.watchSieve.fill(0);
    for (uint64_t v : s.watched) s.watchSieve[watchSlot(v) >> 6] |= uint64_t{1} << (watchSlot(v) & 63);
    ctl.watchSieve = s.watched.empty() ? nullptr : s.watchSieve.data();
    // The engine increments the counter's own array through this pointer, so AfterLine is not
    // called for a LineCounter accepted here.
    ctl.counts = s.counter ? s.counter->counts_.data() : nullptr;
    ctl.indexAt = s.indexAt.data();
    const bool observed = s.observer && !s.counter;
    context& ctx = s.m->ctx;
    s.marked.clear();
    s.reached.clear();
    // Watches need the marks as well as observers do: a variable that is only read can turn from
    // unassigned into a bit variable, which is a change of its state.
    ctx.marked = !s.watched.empty() || (observed && s.wantsEffects) ? &s.marked : nullptr;
    ctx.reached = observed && s.wantsEffects ? &s.reached : nullptr;
    // Generated code, made for the first slice long enough to be worth it, runs every slice
    // that it serves; an observer sees each line through the loop, and a request to stop that
    // waits already stops the slice after its first line, in the loop.
    if (s.allowTier && !s.tierTried && !observed && (maxLines == 0 || maxLines >= tierSlice.load())) {
      // Set before the call, so that a run asks for a tier at most once, whatever comes of it.
      s.tierTried = true;
      s.generated = makeTier(s.prog, *s.m);
    }
    tier* const engine = s.allowTier && !observed && s.generated && s.generated->serves(&ctl) &&
                                 !interrupt_.load(std::memory_order_relaxed)
                             ? s.generated.get()
                             : nullptr;
    try {
      do {
        // Cleared before every pass, so that one request leads to one more call, made with the
        // same machine and control.
        ctl.again = false;
        if (engine) {
          err = engine->run(*s.m, s.in, s.out, &ctl);
        } else if (observed) {
          err = runLoop<loopMode::observed>(*s.m, s.in, s.out, &ctl);
        } else if (ctl.counts) {
          err = runLoop<loopMode::counted>(*s.m, s.in, s.out, &ctl);
        } else {
          err = runLoop<loopMode::controlled>(*s.m, s.in, s.out, &ctl);
        }
      } while (ctl.again);
    } catch (...) {
      // Partway through a line nothing can be taken back: the run fails on that line.
      s.err = describe(std::current_exception());
      // No ProgramError carries the line here, so it is found from the last statement recorded in
      // the control.
      s.failedLine = s.m->fp->lineAt(ctl.lastStmt);
      s.over = StopReason::Failed;
      throw;
    }
    // exchange empties the slot, so the exception is thrown once. over stays unset, and the next
    // Continue can go on.
    if (s.observerError) std::rethrow_exception(std::exchange(s.observerError, nullptr));
    if (ctl.stopped) {
      StopReasons why;
      // Several bits may be set together: Continue(1) before a line with a breakpoint gives both
      // Budget and Breakpoint.
      static constexpr std::pair<uint8_t, StopReason> kReasons[] = {
          {kStopBudget, StopReason::Budget},       {kStopBreakpoint, StopReason::Breakpoint},
          {kStopInterrupt, StopReason::Interrupt}, {kStopWatch, StopReason::Watch},
          {kStopObserver, StopReason::Observer},
      };
      for (const auto& [bit, reason] : kReasons)
        if (ctl.stopped & bit) why.Add(reason);
      return why;
    }
  }
  // The run is over.
  if (err) {
    // The downcast is unchecked: an error returned by an engine must be a ProgramError.
    s.failedLine = static_cast<const ProgramError&>(*err).Line;
  } else {
    try {
      // Reached only after a normal end. An error from here makes the run Failed but leaves
      // failedLine empty, since no line caused it.
      err = completeLastByte(s.out);
    } catch (...) {
      s.err = describe(std::current_exception());
      s.over = StopReason::Failed;
      throw;
    }
  }
  s.err = err;
  s.over = err ? StopReason::Failed : StopReason::Ended;
  StopReasons why = *s.over;
  if (s.m) {  // the last line, seen after the end
    const uint32_t stmt = s.ctl.lastStmt;
    if (!s.watched.empty() && s.compareWatches(stmt)) why.Add(StopReason::Watch);
    if (s.observer && !s.counter) {
      // err and over are set by now, so Done() and Err() already answer for the finished run
      // inside AfterLine. The result is ignored because no line is left to stop before.
      s.tell(s.effects(stmt, std::nullopt, s.failedLine.has_value()));
      if (s.observerError) std::rethrow_exception(std::exchange(s.observerError, nullptr));
    }
    s.marked.clear();
    s.reached.clear();
  }
  return why;
}

void Execution::SetBreakpoint(uint64_t line) {
  // Testing the flag first makes a second call for the same line do nothing, which keeps
  // breakpoints equal to the number of flags set. The epoch moves only when a flag does.
  if (auto pc = s_->startOf(line); pc && !s_->breakAt[*pc]) {
    s_->breakAt[*pc] = 1;
    ++s_->breakpoints;
    ++s_->breakEpoch;
  }
}

void Execution::ClearBreakpoint(uint64_t line) {
  if (auto pc = s_->startOf(line); pc && s_->breakAt[*pc]) {
    s_->breakAt[*pc] = 0;
    --s_->breakpoints;
    ++s_->breakEpoch;
  }
}

void Execution::ClearBreakpoints() {
  if (s_->breakpoints == 0) return;
  std::fill(s_->breakAt.begin(), s_->breakAt.end(), 0);
  s_->breakpoints = 0;
  ++s_->breakEpoch;
}

void Execution::AllowTier(bool on) { s_->allowTier = on; }
uint64_t Execution::LinesInTier() const { return s_->generated ? s_->generated->lines() : 0; }

std::vector<uint64_t> Execution::Breakpoints() const {
  std::vector<uint64_t> lines;
  if (!s_->m) return lines;
  const auto& starts = s_->m->fp->lineStarts;
  // Each entry of lineStarts pairs a start position, which indexes breakAt, with the line's
  // number.
  for (size_t j = 0; j < s_->lines; ++j)
    if (s_->breakAt[starts[j].first]) lines.push_back(starts[j].second);
  return lines;
}

void Execution::Watch(uint64_t variable) {
  state& s = *s_;
  auto it = std::lower_bound(s.watched.begin(), s.watched.end(), variable);
  if (it != s.watched.end() && *it == variable) return;
  // watchedLast runs parallel to watched, index by index, and takes the present state as the
  // baseline for later comparisons. It is updated first because inserting into watched invalidates
  // it.
  s.watchedLast.insert(s.watchedLast.begin() + (it - s.watched.begin()), Variable(variable));
  s.watched.insert(it, variable);
  s.changes.reserve(s.watched.size());  // a line changes each at most once
}

void Execution::Unwatch(uint64_t variable) {
  state& s = *s_;
  auto it = std::lower_bound(s.watched.begin(), s.watched.end(), variable);
  if (it == s.watched.end() || *it != variable) return;
  s.watchedLast.erase(s.watchedLast.begin() + (it - s.watched.begin()));
  s.watched.erase(it);
}

void Execution::ClearWatches() {
  s_->watched.clear();
  s_->watchedLast.clear();
}

std::vector<uint64_t> Execution::Watches() const { return s_->watched; }
// The span views changes itself: the next Continue of an unfinished run clears it, and Watch may
// reallocate it.
std::span<const WatchChange> Execution::WatchChanges() const { return s_->changes; }

error Observer::Accept(const Execution&) const { return nullptr; }

error Execution::SetObserver(Observer* observer) {
  // Acceptance is asked before anything is stored, so a refusal leaves the previous observer in
  // place.
  if (observer)
    if (error err = observer->Accept(*this)) return err;
  state& s = *s_;
  s.observer = observer;
  s.wantsEffects = observer && observer->WantsEffects();
  auto* counter = dynamic_cast<LineCounter*>(observer);
  // The engines index counts_ by line, so direct counting requires one entry per line of this run;
  // otherwise the counter is treated as an ordinary observer.
  s.counter = counter && counter->counts_.size() == s.lines ? counter : nullptr;
  if (observer) s.makeIndex();
  return nullptr;
}

bool Execution::Done() const { return s_->over.has_value(); }
error Execution::Err() const { return s_->err; }

std::optional<uint64_t> Execution::CurrentLine() const {
  if (s_->over || !s_->m) return std::nullopt;
  return s_->m->fp->lineAt(s_->m->pc);
}

std::optional<uint64_t> Execution::FailedLine() const { return s_->failedLine; }
const zuv::Program& Execution::Program() const { return s_->prog; }
bool Execution::Jump() const { return s_->m && s_->m->ctx.jump; }
uint64_t Execution::LinesExecuted() const { return s_->ctl.executed; }

VariableState Execution::Variable(uint64_t v) const {
  if (!s_->m) return {};
  return stateOf(s_->m->ctx, v);
}

uint64_t Execution::BytesRead() const { return s_->source.count; }
uint64_t Execution::BytesWritten() const { return s_->sink.count; }

PartialByte Execution::PendingOutputBits() const {
  const bitio::writer& w = s_->out;
  if (w.index >= 8) return {w.bits, 8};  // a finished byte the sink refused
  // The printed bits sit one position up in the writer. With index 3 and bits 1010 in binary, the
  // shift gives 101 and the mask 111 keeps it: byte 5 with 3 bits.
  return {static_cast<uint8_t>((w.bits >> 1) & ((1u << w.index) - 1)), w.index};
}

PartialByte Execution::CurrentInputByte() const {
  const bitio::reader& r = s_->in;
  // remain counts the unread bits, so 5 remaining means 3 read. Before the first byte arrives the
  // answer is 0 bits.
  return {static_cast<uint8_t>(r.bits & 0xFF), s_->source.count == 0 ? 0 : 8u - r.remain};
}

std::optional<uint64_t> Execution::LastAssigned() const {
  if (!s_->ctl.assigned) return std::nullopt;
  return s_->ctl.lastAssigned;
}

LineCounter::LineCounter(const zuv::Program& prog) : prog_(prog) {
  numbers_.reserve(prog.Size());
  if (!prog.Empty())
    for (const auto& [number, l] : prog.Lines()) numbers_.push_back(number);
  // Sorting gives each line the index that AfterLine receives as fx.index; counts_ uses the same
  // order.
  std::sort(numbers_.begin(), numbers_.end());
  counts_.assign(numbers_.size(), 0);
}

std::vector<std::pair<uint64_t, uint64_t>> LineCounter::Counts() const {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  out.reserve(numbers_.size());
  for (size_t i = 0; i < numbers_.size(); ++i) out.emplace_back(numbers_[i], counts_[i]);
  return out;
}

error LineCounter::Accept(const Execution& run) const {
  // Lines() is the table itself (or one shared empty table): the same table, the same program.
  if (&run.Program().Lines() != &prog_.Lines()) return ErrCounterOfAnotherProgram;
  // Sharing the table is not enough, since lines may have been added to it after the counter was
  // made; the size shows that.
  if (run.Program().Size() != numbers_.size()) return ErrCounterOfOtherLines;
  return nullptr;
}

void LineCounter::throwUnknownLine() { throw std::logic_error(ErrCounterOfOtherLines->Error()); }

uint64_t LineCounter::Total() const {
  uint64_t total = 0;
  for (uint64_t c : counts_) total += c;
  return total;
}

}  // namespace zuv
