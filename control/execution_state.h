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
#include "engine/run_loop.h"
#include "tiers/wasm/tier.h"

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

// The run's state, at namespace scope so that the loop's calls at line boundaries reach it.
struct executionState {
  // fp: prog's flat form, which only Execution may ask for; none for an empty table.
  executionState(const Execution& self, zuv::Program p, std::shared_ptr<const flatProgram> fp, ByteSource& r,
                 ByteSink& w)
      : self(self), prog(std::move(p)), source(r), sink(w), in(source), out(sink) {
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

  // The line of every code position, for observers: one load from an instruction to its line.
  struct lineOf {
    uint64_t number;
    uint32_t row;  // its index among the lines by increasing number
  };
  void makeRows() {
    if (!rowAt.empty() || !m) return;
    const auto& starts = m->fp->lineStarts;
    rowAt.assign(m->fp->code.size(), {});
    for (size_t j = 0; j < starts.size(); ++j) {
      uint32_t row = static_cast<uint32_t>(j);
      if (j >= lines) {  // a stub belongs to the line whose target it is
        auto it = std::lower_bound(starts.begin(), starts.begin() + static_cast<ptrdiff_t>(lines),
                                   starts[j].second, [](const auto& e, uint64_t k) { return e.second < k; });
        row = static_cast<uint32_t>(it - starts.begin());
      }
      const uint32_t to = j + 1 < starts.size() ? starts[j + 1].first : static_cast<uint32_t>(rowAt.size());
      std::fill(rowAt.begin() + starts[j].first, rowAt.begin() + to, lineOf{starts[j].second, row});
    }
  }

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
    const lineOf& at = rowAt[stmt];
    LineEffects fx{at.number, at.row, std::nullopt, std::nullopt, {}, {}, failed};
    if (next) fx.next = rowAt[*next].number;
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

  const Execution& self;
  zuv::Program prog;
  countingSource source;
  countingSink sink;
  bitio::reader in;
  bitio::writer out;
  std::unique_ptr<machine> m;  // none for an empty table
  size_t lines = 0;
  std::vector<uint8_t> breakAt;
  size_t breakpoints = 0;  // the positions set in breakAt
  bool allowTier = false;
  bool tierTried = false;
  std::unique_ptr<wasmTier> tier;  // made by the first slice that may use it
  std::vector<lineOf> rowAt;       // made when an observer is set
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
  std::exception_ptr observerError;
  std::vector<uint64_t> marked, reached;  // the effects of the line being run
};

struct Execution::state : executionState {
  using executionState::executionState;
};

}  // namespace zuv
