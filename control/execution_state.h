// The state of one controlled run (execution.h), inside the library: what Execution keeps
// between slices and what the run loop's calls at line boundaries reach. The pieces of run
// control share it: execution.cc (slices, breakpoints, watches, observers, inspection) and
// execution_edit.cc (changes between slices).
#pragma once

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "bitio/reader.h"
#include "bitio/writer.h"
#include "control/execution.h"
#include "engine/machine.h"
#include "engine/tier.h"

namespace zuv {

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

inline VariableState stateOf(const context& ctx, uint64_t v) {
  if (ctx.isAddrVar(v)) return {VariableState::Address, false, ctx.address(v)};
  if (ctx.isBitVar(v)) return {VariableState::Bit, ctx.memoryBit(v), 0};
  return {};
}

// The run's state, which the loop's calls at line boundaries reach (lineHooks).
struct executionState : lineHooks {
  // fp: prog's flat form, which only Execution may ask for; none for an empty table.
  executionState(const Execution& self, zuv::Program p, std::shared_ptr<const flatProgram> fp, ByteSource& r,
                 ByteSink& w)
      : self(self), prog(std::move(p)), form(fp), source(r), sink(w), in(source), out(sink) {
    if (!fp) return;
    if (fp->err) {  // a program too large to run fails before its first line
      err = fp->err;
      over = StopReason::Failed;
      return;
    }
    m = std::make_unique<machine>(std::move(fp));
    breakAt.assign(m->fp->code.size(), 0);
    lines = m->fp->lineCount;
  }

  // The code position where line n begins, if there is such a line.
  std::optional<uint32_t> startOf(uint64_t n) const {
    if (!m) return std::nullopt;
    return m->fp->startOf(n);
  }

  // The line index of every code position (a stub's is that of the line whose target it is),
  // for observers and counts: one load from an instruction to its line.
  void makeIndex() {
    if (!indexAt.empty() || !m) return;
    const auto& starts = m->fp->lineStarts;
    indexAt.assign(m->fp->code.size(), 0);
    for (size_t j = 0; j < starts.size(); ++j) {
      auto row = static_cast<uint32_t>(j);
      if (j >= lines) {  // a stub belongs to the line whose target it is
        auto it = std::lower_bound(starts.begin(), starts.begin() + static_cast<ptrdiff_t>(lines),
                                   starts[j].second, [](const auto& e, uint64_t k) { return e.second < k; });
        row = static_cast<uint32_t>(it - starts.begin());
      }
      const uint32_t to = j + 1 < starts.size() ? starts[j + 1].first : static_cast<uint32_t>(indexAt.size());
      std::fill(indexAt.begin() + starts[j].first, indexAt.begin() + to, row);
    }
  }
  uint64_t numberAt(uint32_t pc) const { return m->fp->lineStarts[indexAt[pc]].second; }

  // A watched variable's state as a watch last saw it, after a change that no line made (a
  // debugger's): no line should be taken to have changed it.
  void rememberWatched(uint64_t v) {
    auto it = std::lower_bound(watched.begin(), watched.end(), v);
    if (it != watched.end() && *it == v)
      watchedLast[static_cast<size_t>(it - watched.begin())] = stateOf(m->ctx, v);
  }

  // Compares the watched variables that the last line touched with what they were.
  bool compareWatches(uint32_t stmt) {
    bool changed = false;
    auto look = [&](uint64_t v) {
      auto it = std::lower_bound(watched.begin(), watched.end(), v);
      if (it == watched.end() || *it != v) return;
      VariableState& last = watchedLast[static_cast<size_t>(it - watched.begin())];
      const VariableState now = stateOf(m->ctx, v);
      if (now == last) return;
      changes.push_back({v, last, now, m->fp->lineAt(stmt)});  // room reserved by Watch
      last = now;
      changed = true;
    };
    if (ctl.assigned) look(ctl.lastAssigned);
    for (uint64_t v : marked) look(v);
    if (!changed) return false;
    std::sort(changes.begin(), changes.end(),
              [](const WatchChange& a, const WatchChange& b) { return a.variable < b.variable; });
    ctl.stopped |= kStopWatch;
    return true;
  }

  // What observers see of the last line run; next is its successor's code, or none.
  LineEffects effects(uint32_t stmt, std::optional<uint32_t> next, bool failed) const {
    LineEffects fx{numberAt(stmt), indexAt[stmt], std::nullopt, std::nullopt, {}, {}, failed};
    if (next) fx.next = numberAt(*next);
    if (ctl.assigned) fx.assigned = ctl.lastAssigned;
    if (wantsEffects) {
      fx.marked = marked;
      fx.reached = reached;
    }
    return fx;
  }

  // Tells the observer about the last line; an exception from it waits in observerError.
  bool tell(const LineEffects& fx) {
    try {
      if (observer->AfterLine(self, fx)) {
        ctl.stopped |= kStopObserver;
        return true;
      }
    } catch (...) {
      observerError = std::current_exception();  // Continue throws it once the slice stopped
      ctl.stopped |= kStopObserver;
      return true;
    }
    return false;
  }

  // The loop's calls at line boundaries (execution.cc).
  bool checkWatches(machine& m, uint32_t stmt) override;
  bool observeLine(machine& m, uint32_t stmt) override;

  const Execution& self;
  zuv::Program prog;
  std::shared_ptr<const flatProgram> form;  // the form the run runs, also one too large to run
  countingSource source;
  countingSink sink;
  bitio::reader in;
  bitio::writer out;
  std::unique_ptr<machine> m;  // none for an empty table
  size_t lines = 0;
  std::vector<uint8_t> breakAt;
  size_t breakpoints = 0;  // the positions set in breakAt
  uint64_t breakEpoch = 0;
  bool allowTier = true;
  bool tierTried = false;
  std::unique_ptr<tier> generated;  // made by the first long slice that may use it
  std::vector<uint32_t> indexAt;    // made when an observer is set
  control ctl;
  std::optional<StopReason> over;  // Ended or Failed once the run is over
  error err;
  std::optional<uint64_t> failedLine;

  std::vector<uint64_t> watched;  // in increasing order
  std::vector<VariableState> watchedLast;
  std::vector<WatchChange> changes;
  std::array<uint64_t, kWatchSieveWords> watchSieve{};  // for the loop (control::watchSieve)

  Observer* observer = nullptr;
  bool wantsEffects = false;
  // The observer when it is a line counter of this program: the engines count into it
  // themselves (control::counts), with no call per line.
  LineCounter* counter = nullptr;
  std::exception_ptr observerError;
  std::vector<uint64_t> marked, reached;  // the effects of the line being run
};

// For tests: the shortest slice that makes a run's tier, for the runs made from now on (0: the
// usual 64 lines); 1 sends every slice that the tier serves through it.
void SetTierSliceForTesting(uint64_t lines);

struct Execution::state final : executionState {
  using executionState::executionState;
};

}  // namespace zuv
