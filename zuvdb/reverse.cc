// The session's commands that go backwards in the run, on the library's time travel
// (timetravel.h): reverse-step, reverse-continue and last-write. Each stop says where the run
// now stands, as the forward stops do; the state is the one the run had there, so print,
// display and x show it, and going forward again runs on from it.
#include <algorithm>

#include "describe.h"
#include "zuvdb/arguments.h"
#include "zuvdb/session.h"

namespace zuv::debugger {

// Whether a breakpoint at the line that runs next would stop a forward run here: one that is
// enabled and whose condition holds. Ignore counts and hits belong to going forward.
const Session::stopPoint* Session::breakpointHere(const Execution& run) const {
  const auto line = run.CurrentLine();
  if (!line) return nullptr;
  for (const stopPoint& p : points_) {
    if (p.watch || !p.enabled || p.where != *line) continue;
    if (p.condition) {
      std::string failure;
      const auto holds = p.condition->Holds(run, failure);
      if (holds && !*holds) continue;  // one that cannot be tested stops, as going forward
    }
    return &p;
  }
  return nullptr;
}

void Session::showBackStop(const std::string& text) {
  say(text);
  showDisplays();
}

std::string Session::whereNow() const {
  const Execution& run = *run_;
  if (const auto line = run.CurrentLine()) return where(*line);
  return "the end, after " + Decimal(run.LinesExecuted()) + " lines";
}

void Session::reverseStepCommand(std::string_view arg) {
  if (!run_) return complain("the program has not started");
  uint64_t lines = 1;
  if (arg.find_first_not_of(" \t") != std::string_view::npos) {
    std::string why;
    const auto n = ParseNumber(arg, "a count of lines", why);
    if (!n) return complain(why);
    lines = *n;
  }
  if (!tt_->StepBack(lines)) {
    if (tt_->Interrupted()) return showBackStop("Interrupted at " + whereNow());
    return showBackStop("No more history: the run is at its start, " + whereNow());
  }
  showBackStop("Stepped back to " + whereNow());
}

void Session::reverseContinueCommand(std::string_view arg) {
  if (!run_) return complain("the program has not started");
  if (arg.find_first_not_of(" \t") != std::string_view::npos)
    return complain("reverse-continue takes no argument");
  const ReverseStop why =
      tt_->ReverseContinue([this](const Execution& run) { return breakpointHere(run) != nullptr; });
  switch (why) {
    case ReverseStop::Breakpoint: {
      const stopPoint* p = breakpointHere(*run_);
      return showBackStop("Breakpoint " +
                          (p ? Decimal(static_cast<uint64_t>(p->number)) + " " : std::string()) + "at " +
                          whereNow());
    }
    case ReverseStop::Watch: {
      std::string text;
      for (const WatchChange& c : tt_->ReverseWatchChanges()) {
        for (const stopPoint& p : points_) {
          if (!p.watch || !p.enabled || p.where != c.variable) continue;
          text += (text.empty() ? "Watch " : ", watch ") + Decimal(static_cast<uint64_t>(p.number)) + " " +
                  VariableName(c.variable) + ": " + StateForm(c.before) + " -> " + StateForm(c.after);
        }
      }
      return showBackStop(text + " by the next line, back at " + whereNow());
    }
    case ReverseStop::Start: return showBackStop("No more history: back at the start, " + whereNow());
    case ReverseStop::Interrupted: return showBackStop("Interrupted; still at " + whereNow());
  }
}

void Session::lastWriteCommand(std::string_view arg) {
  if (!run_) return complain("the program has not started");
  std::string why;
  const auto v = ParseVariable(arg, why);
  if (!v) return complain(why);
  const auto line = tt_->LastWrite(*v);
  if (!line && tt_->Interrupted()) return showBackStop("Interrupted; still at " + whereNow());
  if (!line) {
    return complain(VariableName(*v) + " has not been written since the start" +
                    (tt_->HistoryStart() > 0 ? " of the history (the last set or jump)" : std::string()));
  }
  showBackStop(VariableName(*v) + " was last written by " + where(*line) + "; stopped before it runs");
}

}  // namespace zuv::debugger
