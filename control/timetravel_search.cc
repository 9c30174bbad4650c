// The time travel's searches back (timetravel.h): a reverse continue, to the latest state at
// which a forward run would have stopped, and the last write of a variable; both run the
// intervals between snapshots again, latest first.
#include <algorithm>
#include <functional>

#include "control/no_observer.h"
#include "control/timetravel.h"

namespace zuv {

template <class Scan>
std::optional<uint64_t> TimeTravel::searchBack(Scan&& scan, bool& interrupted) {
  interrupted = false;
  const uint64_t now = run_->LinesExecuted();
  if (now <= HistoryStart()) return std::nullopt;
  // The latest snapshot before now, and back from it.
  size_t k = static_cast<size_t>(
      std::lower_bound(snapshots_.begin(), snapshots_.end(), now,
                       [](const snapshot& s, uint64_t n) { return s->LinesExecuted() < n; }) -
      snapshots_.begin() - 1);
  uint64_t end = now;
  noObserver quiet(*run_, observer_);
  for (;;) {
    const uint64_t begin = snapshots_[k]->LinesExecuted();
    restoreSnapshot(snapshots_[k]);
    std::optional<uint64_t> found;
    if (!scan(end, found)) {
      interrupted = true;
      reach(now);
      return std::nullopt;
    }
    if (found) return found;
    if (k == 0) return std::nullopt;
    end = begin;
    --k;
  }
}

namespace {

// A reverse continue's breakpoints as one of the caller's that stops at each crossing that
// `accept` takes.
class acceptedCrossings final : public ReverseCrossings {
 public:
  explicit acceptedCrossings(const std::function<bool(const Execution&)>& accept) : accept_(accept) {}
  void Hits(const Execution& run, std::vector<size_t>& hit) override {
    if (!accept_ || accept_(run)) hit.push_back(0);
  }
  uint64_t StopsAt(size_t, uint64_t, uint64_t crossings) const override { return crossings > 0 ? 1 : 0; }
  void Passed(size_t, uint64_t) override {}

 private:
  const std::function<bool(const Execution&)>& accept_;
};

}  // namespace

ReverseStop TimeTravel::ReverseContinue(const std::function<bool(const Execution&)>& accept) {
  acceptedCrossings crossings(accept);
  return ReverseContinue(crossings);
}

// Interval by interval, latest first, as searchBack goes: a first run through the interval
// counts each breakpoint's crossings and finds the latest watch hit; if something stops the
// run in it, a second run (needed only when a breakpoint passes over some of its crossings
// here) finds which crossing stops each breakpoint, and a last one goes to the latest of those
// stops, counting the crossings before it, so that those from it on count as met.
ReverseStop TimeTravel::ReverseContinue(ReverseCrossings& crossings) {
  Execution& run = *run_;
  reverseChanges_.clear();
  reverseBreakpoints_.clear();
  interrupted_ = false;
  const uint64_t now = run.LinesExecuted();
  const std::vector<uint64_t> lines = run.Breakpoints();
  std::vector<size_t> hit;
  // Runs from snapshot k to `end` lines: at each crossing before `end`, crossing(position)
  // with `hit` filled; at each watch hit, watch(position before the line that changed it).
  // False if interrupted.
  auto pass = [&](size_t k, uint64_t end, auto&& crossing, auto&& watch) {
    restoreSnapshot(snapshots_[k]);
    auto cross = [&] {
      hit.clear();
      crossings.Hits(run, hit);
      crossing(run.LinesExecuted());
    };
    if (const auto line = run.CurrentLine();
        run.LinesExecuted() < end && line && std::binary_search(lines.begin(), lines.end(), *line))
      cross();
    while (run.LinesExecuted() < end) {
      const uint64_t at = run.LinesExecuted();
      const StopReasons why = run.Continue(end - at);
      noteProgress(at);
      if (why.Has(StopReason::Interrupt)) return false;
      if (why.Has(StopReason::Watch)) watch(run.LinesExecuted() - 1);
      if (why.Over()) break;
      if (why.Has(StopReason::Breakpoint) && run.LinesExecuted() < end) cross();
    }
    return true;
  };
  auto grown = [](std::vector<uint64_t>& v, size_t i) -> uint64_t& {
    if (v.size() <= i) v.resize(i + 1);
    return v[i];
  };
  auto interrupted = [&] {
    interrupted_ = true;
    reach(now);
    return ReverseStop::Interrupted;
  };
  auto commit = [&](const std::vector<uint64_t>& met) {
    for (size_t i = 0; i < met.size(); ++i)
      if (met[i] > 0) crossings.Passed(i, met[i]);
  };

  std::vector<uint64_t> passed;  // each breakpoint's crossings met in the intervals after this one
  if (now > HistoryStart()) {
    // The latest snapshot before now, and back from it.
    size_t k = static_cast<size_t>(
        std::lower_bound(snapshots_.begin(), snapshots_.end(), now,
                         [](const snapshot& s, uint64_t n) { return s->LinesExecuted() < n; }) -
        snapshots_.begin() - 1);
    uint64_t end = now;
    noObserver quiet(run, observer_);
    for (;; end = snapshots_[k--]->LinesExecuted()) {
      std::vector<uint64_t> count, last;
      std::optional<uint64_t> watched;
      std::vector<WatchChange> changes;
      const bool ran = pass(
          k, end,
          [&](uint64_t at) {
            for (size_t i : hit) {
              ++grown(count, i);
              grown(last, i) = at;
            }
          },
          [&](uint64_t at) {
            watched = at;
            changes.assign(run.WatchChanges().begin(), run.WatchChanges().end());
          });
      if (!ran) return interrupted();
      // Where each breakpoint stops, as the nth of its crossings here in the run's order.
      std::vector<uint64_t> nth(count.size()), stop(count.size());
      bool again = false, any = watched.has_value();
      for (size_t i = 0; i < count.size(); ++i) {
        if (count[i] == 0) continue;
        const uint64_t latest = crossings.StopsAt(i, i < passed.size() ? passed[i] : 0, count[i]);
        if (latest == 0 || latest > count[i]) continue;
        any = true;
        nth[i] = count[i] - latest + 1;
        if (latest == 1) {
          stop[i] = last[i] + 1;  // positions from 1, so that 0 is none
        } else {
          again = true;
        }
      }
      if (!any) {
        for (size_t i = 0; i < count.size(); ++i) grown(passed, i) += count[i];
        if (k == 0) break;
        continue;
      }
      if (again) {
        std::vector<uint64_t> seen(count.size());
        const bool ran2 = pass(
            k, end,
            [&](uint64_t at) {
              for (size_t i : hit)
                if (++seen[i] == nth[i]) stop[i] = at + 1;
            },
            [](uint64_t) {});
        if (!ran2) return interrupted();
      }
      uint64_t to = watched.value_or(0);
      for (uint64_t s : stop)
        if (s > 0) to = std::max(to, s - 1);
      std::vector<uint64_t> before(count.size());
      if (!pass(
              k, to,
              [&](uint64_t) {
                for (size_t i : hit) ++before[i];
              },
              [](uint64_t) {}))
        return interrupted();
      for (size_t i = 0; i < count.size(); ++i) {
        grown(passed, i) += count[i] - before[i];
        if (stop[i] == to + 1) reverseBreakpoints_.push_back(i);
      }
      commit(passed);
      if (watched == to) {
        reverseChanges_ = std::move(changes);
        return ReverseStop::Watch;
      }
      return ReverseStop::Breakpoint;
    }
  }
  commit(passed);
  reach(HistoryStart());
  return ReverseStop::Start;
}

namespace {

// Finds the lines that write one variable: an assignment to it, or its first mark by a read.
class writeFinder final : public Observer {
 public:
  explicit writeFinder(uint64_t v) : v_(v) {}
  bool AfterLine(const Execution& run, const LineEffects& fx) override {
    if ((fx.assigned && *fx.assigned == v_) ||
        std::find(fx.marked.begin(), fx.marked.end(), v_) != fx.marked.end())
      found = run.LinesExecuted() - 1;  // the state before the line
    return false;
  }
  std::optional<uint64_t> found;

 private:
  uint64_t v_;
};

}  // namespace

std::optional<uint64_t> TimeTravel::LastWrite(uint64_t v) {
  Execution& run = *run_;
  const uint64_t now = run.LinesExecuted();
  writeFinder finder(v);
  auto scan = [&](uint64_t end, std::optional<uint64_t>& found) {
    finder.found.reset();
    run.SetObserver(&finder);
    bool ok = true;
    while (run.LinesExecuted() < end) {
      const uint64_t at = run.LinesExecuted();
      const StopReasons why = run.Continue(end - at);
      noteProgress(at);
      if (why.Has(StopReason::Interrupt)) {
        ok = false;
        break;
      }
      if (why.Over()) break;
    }
    run.SetObserver(nullptr);
    found = finder.found;
    return ok;
  };
  bool interrupted;
  const std::optional<uint64_t> found = searchBack(scan, interrupted);
  interrupted_ = interrupted;
  if (!found) {
    if (!interrupted) reach(now);
    return std::nullopt;
  }
  reach(*found);
  return run.CurrentLine();
}

}  // namespace zuv
