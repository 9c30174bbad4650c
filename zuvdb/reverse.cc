// The session's commands that go backwards in the run, on the library's time travel
// (timetravel.h): reverse-step and reverse-continue (last-write is with the history, past.cc). Each stop says
// where the run now stands, as the forward stops do; the state is the one the run had there, so print,
// display and x show it, and going forward again runs on from it.
#include <algorithm>

#include "control/describe.h"
#include "zuvdb/arguments.h"
#include "zuvdb/bytes.h"
#include "zuvdb/session.h"

namespace zuv::debugger {

void Session::showBackStop(const std::string& text) {
  say(text);
  showDisplays();
}

std::string Session::whereNow() const {
  const Execution& run = *run_;
  if (const auto line = run.CurrentLine()) return where(*line);
  return "the end, after " + Counted(run.LinesExecuted(), "line");
}

void Session::reverseStepCommand(std::string_view arg) {
  if (map_) return sourceStep(arg, true);  // a statement of the source
  reverseStepLines(arg);
}

void Session::reverseStepLines(std::string_view arg) {
  if (!started()) return;
  uint64_t lines = 1;
  if (arg.find_first_not_of(" \t") != std::string_view::npos) {
    std::string why;
    const auto n = ParseNumber(arg, "a count of lines", why);
    if (!n) return complain(why);
    lines = *n;
  }
  if (!interruptible([&] { return tt_->StepBack(lines); })) {
    if (tt_->Interrupted()) return showBackStop("Interrupted at " + whereNow());
    return showBackStop("No more history: the run is at its start, " + whereNow());
  }
  showBackStop("Stepped back to " + whereNow());
}

void Session::reverseContinueCommand(std::string_view arg) {
  if (!started()) return;
  if (arg.find_first_not_of(" \t") != std::string_view::npos)
    return complain("reverse-continue takes no argument");
  // Going back counts as going forward does, and as gdb counts: each crossing of an enabled
  // breakpoint whose condition holds (or cannot be tested) is a hit, and passes over one of
  // the crossings that `ignore` asked to pass over.
  struct counts final : ReverseCrossings {
    explicit counts(std::vector<stopPoint>& points) : points(points) {}
    void Hits(const Execution& run, std::vector<size_t>& hit) override {
      const auto line = run.CurrentLine();
      for (size_t i = 0; i < points.size(); ++i) {
        const stopPoint& p = points[i];
        if (p.watch || !p.enabled || p.where != *line) continue;
        if (p.condition) {
          std::string failure;
          const auto holds = p.condition->Holds(run, failure);
          if (holds && !*holds) continue;
        }
        hit.push_back(i);
      }
    }
    uint64_t StopsAt(size_t i, uint64_t passed, uint64_t crossings) const override {
      const uint64_t ignore = points[i].ignore, left = ignore > passed ? ignore - passed : 0;
      return left < crossings ? left + 1 : 0;
    }
    void Passed(size_t i, uint64_t crossings) override {
      stopPoint& p = points[i];
      p.hits += crossings;
      p.ignore -= std::min(p.ignore, crossings);
    }
    std::vector<stopPoint>& points;
  } crossings(points_);
  // A watch with a condition stops only where the condition holds after the change: going back
  // passes over the changes where it does not.
  ReverseStop why;
  std::vector<WatchChange> changes;
  std::vector<int> watchHits;
  for (;;) {
    why = interruptible([&] { return tt_->ReverseContinue(crossings); });
    if (why != ReverseStop::Watch) break;
    changes.assign(tt_->ReverseWatchChanges().begin(), tt_->ReverseWatchChanges().end());
    const uint64_t here = run_->LinesExecuted();
    tt_->GoTo(here + 1);  // where the change is seen
    watchHits.clear();
    for (const WatchChange& c : changes)
      for (const stopPoint& p : points_) {
        std::string failure;
        if (p.watch && p.enabled && p.where == c.variable && p.access != stopPoint::reads &&
            watchLets(p, failure))
          watchHits.push_back(p.number);
      }
    tt_->GoTo(here);
    if (!watchHits.empty()) break;
    if (!tt_->ReverseBreakpoints().empty()) {  // a breakpoint stands where the watch let it go
      why = ReverseStop::Breakpoint;
      break;
    }
  }
  switch (why) {
    case ReverseStop::Breakpoint: {
      const std::span<const size_t> stopped = tt_->ReverseBreakpoints();
      const stopPoint& first = points_[stopped.front()];
      const std::string text = first.breakpointName() + " at " + whereNow();
      // A temporary breakpoint goes when it stops the run, in either direction.
      std::vector<int> gone;
      for (size_t i : stopped)
        if (points_[i].temporary) gone.push_back(points_[i].number);
      std::erase_if(points_, [&](const stopPoint& p) {
        return std::find(gone.begin(), gone.end(), p.number) != gone.end();
      });
      if (!gone.empty()) syncStops();
      return showBackStop(text);
    }
    case ReverseStop::Watch: {
      std::string text;
      for (const WatchChange& c : changes) {
        for (stopPoint& p : points_) {
          if (!p.watch || p.where != c.variable) continue;
          if (std::find(watchHits.begin(), watchHits.end(), p.number) == watchHits.end()) continue;
          ++p.hits;
          text += watchLabel(p, text.empty()) + Decimal(static_cast<uint64_t>(p.number)) + " " +
                  VariableName(c.variable) + ": " + StateForm(c.before) + " -> " + StateForm(c.after);
        }
      }
      return showBackStop(text + " by the next line, back at " + whereNow());
    }
    case ReverseStop::Start: return showBackStop("No more history: back at the start, " + whereNow());
    case ReverseStop::Interrupted: return showBackStop("Interrupted; still at " + whereNow());
  }
}

}  // namespace zuv::debugger
