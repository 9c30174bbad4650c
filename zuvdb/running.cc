// The session's commands that run the program forward (run, continue, step, until, advance,
// jump), and the loop under them that goes to the next stop. Every stop is one line that says
// why the run stopped and where: the line about to run, its place in the source and its short
// form.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "control/describe.h"
#include "control/origin.h"
#include "zuvdb/arguments.h"
#include "zuvdb/bytes.h"
#include "zuvdb/session.h"

namespace zuv::debugger {

bool Session::openStreams() {
  current_.store(nullptr);
  run_ = nullptr;
  history_ = nullptr;
  tt_ = nullptr;
  ownHistory_.reset();  // over ownRun_
  ownRun_.reset();
  if (error err = input_.Open(options_.inputPath)) {
    complain(err->Error());
    return false;
  }
  if (error err = output_.Open(options_.outputPath)) {
    complain(err->Error());
    return false;
  }
  outputShown_ = 0;
  return true;
}

void Session::start() {
  ownRun_ = std::make_unique<TimeTravel>(prog_, input_, output_);
  ownHistory_ = std::make_unique<History>(*ownRun_);
  tt_ = ownRun_.get();
  history_ = ownHistory_.get();
  run_ = &tt_->Run();
  syncStops();
  current_.store(run_);
}

bool Session::Begin() {
  if (!openStreams()) return false;
  start();
  if (auto n = run_->CurrentLine()) {
    say("Start at " + where(*n));
  } else {
    say("The program has no lines");
  }
  return true;
}

void Session::syncStops() {
  if (attached_) return;  // the run's breakpoints and watches are the adapter's
  Execution& run = *run_;
  run.ClearBreakpoints();
  run.ClearWatches();
  for (const stopPoint& p : points_) {
    if (!p.enabled) continue;
    if (!p.watch) {
      run.SetBreakpoint(p.where);
      continue;
    }
    if (p.access != stopPoint::reads) run.Watch(p.where);
    // A read is seen before the line that makes it: the run stops before each line that may.
    if (p.access != stopPoint::writes)
      for (uint64_t n : LinesThatMayRead(prog_, p.where)) run.SetBreakpoint(n);
  }
  // A READ that may wait for input stops first, so that it waits where the interrupt key works.
  if (input_.MayWait() && options_.wakeFd >= 0)
    for (uint64_t n : readLines_) run.SetBreakpoint(n);
}

bool Session::waitForInput() {
  Execution& run = *run_;
  const auto next = run.CurrentLine();
  if (!next || !input_.MayWait() || !std::binary_search(readLines_.begin(), readLines_.end(), *next) ||
      tt_->ReplayingInput())
    return true;
  if (run.BytesRead() > 0 && run.CurrentInputByte().bits < 8)
    return true;  // the byte being read has bits left
  return input_.Prefetch(options_.wakeFd);
}

namespace {

// Stops a run before the first line numbered above a given one.
class pastLineObserver final : public Observer {
 public:
  explicit pastLineObserver(uint64_t line) : line_(line) {}
  bool AfterLine(const Execution&, const LineEffects& fx) override { return fx.next && *fx.next > line_; }
  bool WantsEffects() const override { return false; }

 private:
  uint64_t line_;
};

}  // namespace

void Session::advance(uint64_t lines, std::optional<uint64_t> target, std::optional<uint64_t> pastLine,
                      Observer* stopWhen) {
  if (!running()) return;
  Execution& run = *run_;
  std::optional<pastLineObserver> past;
  if (pastLine) run.SetObserver(&past.emplace(*pastLine));
  if (stopWhen) run.SetObserver(stopWhen);
  const uint64_t before = run.LinesExecuted();
  std::string stop;
  // The line the run stands at runs first, before any breakpoint: its reads are seen here.
  std::optional<std::string> readFirst;
  if (readWatched() && run.CurrentLine()) readFirst = stopAfterRead(*run.CurrentLine());
  for (; !readFirst;) {
    if (interrupted_.exchange(false) || !waitForInput()) {
      interrupted_.store(false);
      stop = "Interrupted at " + where(*run.CurrentLine());
      break;
    }
    const uint64_t ran = run.LinesExecuted() - before;
    inSlice_.store(true);
    const StopReasons why = tt_->Continue(lines == 0 ? 0 : lines - ran);
    inSlice_.store(false);
    if (why.Has(StopReason::Interrupt)) interrupted_.store(false);
    if (why.Has(StopReason::Ended)) {
      stop = "Ended normally after " + Counted(run.LinesExecuted(), "line");
      break;
    }
    if (why.Has(StopReason::Failed)) {
      stop = "Failed after " + Counted(run.LinesExecuted(), "line") + ": " + run.Err()->Error();
      break;
    }
    const uint64_t at = *run.CurrentLine();
    std::string reason;
    if (why.Has(StopReason::Watch)) {
      uint64_t line = 0;
      for (const WatchChange& c : run.WatchChanges()) {
        for (stopPoint& p : points_) {
          if (!p.watch || !p.enabled || p.where != c.variable || p.access == stopPoint::reads) continue;
          std::string failure;
          if (!watchLets(p, failure)) continue;
          ++p.hits;
          reason += watchLabel(p, reason.empty()) + Decimal(p.number) + " " + VariableName(c.variable) +
                    ": " + StateForm(c.before) + " -> " + StateForm(c.after);
        }
        line = c.line;
      }
      if (!reason.empty()) reason += " by line " + Decimal(line) + ", now at ";
    }
    if (why.Has(StopReason::Breakpoint)) {
      std::vector<int> hit;
      for (stopPoint& p : points_) {
        if (p.watch || !p.enabled || p.where != at) continue;
        if (p.condition) {
          std::string failure;
          const auto holds = p.condition->Holds(run, failure);
          if (!holds) {
            complain("the condition of breakpoint " + Decimal(p.number) + " (" + p.condition->Text() +
                     ") fails: " + failure);
          } else if (!*holds) {
            continue;
          }
        }
        ++p.hits;
        if (p.ignore > 0) {
          --p.ignore;
          continue;
        }
        hit.push_back(p.number);
      }
      if (!hit.empty() && reason.empty()) {
        const auto first = std::find_if(points_.begin(), points_.end(),
                                        [&](const stopPoint& p) { return p.number == hit[0]; });
        reason = first->breakpointName() + " at ";
      }
      std::erase_if(points_, [&](const stopPoint& p) {
        return p.temporary && std::find(hit.begin(), hit.end(), p.number) != hit.end();
      });
      if (!hit.empty()) syncStops();
      // A read watch stops after the line that reads, which runs now.
      if (reason.empty() && readWatched()) {
        if (auto read = stopAfterRead(at)) {
          stop = std::move(*read);
          break;
        }
      }
    }
    if (reason.empty() && ((target && at == *target) || why.Has(StopReason::Observer)))
      reason = "Stopped at ";
    if (reason.empty() && why.Has(StopReason::Interrupt)) reason = "Interrupted at ";
    if (reason.empty() &&
        (why.Has(StopReason::Budget) || (lines != 0 && run.LinesExecuted() - before >= lines)))
      reason = "Stepped to ";
    if (!reason.empty()) {
      stop = reason + where(at);
      break;
    }
    // Only a READ's own stop, a target not reached yet, or a condition that does not hold: on.
  }
  if (readFirst) stop = std::move(*readFirst);
  if (past || stopWhen) run.SetObserver(nullptr);
  showNewOutput();
  say(stop);
  showDisplays();
}

std::optional<std::string> Session::stopAfterRead(uint64_t at) {
  const std::string read = readWatchHits(at);
  if (read.empty()) return std::nullopt;
  Execution& run = *run_;
  inSlice_.store(true);
  tt_->Continue(1);
  inSlice_.store(false);
  if (!run.Done()) return read + " by line " + Decimal(at) + ", now at " + where(*run.CurrentLine());
  showNewOutput();
  say(read + " by line " + Decimal(at));
  return run.Err() ? "Failed after " + Counted(run.LinesExecuted(), "line") + ": " + run.Err()->Error()
                   : "Ended normally after " + Counted(run.LinesExecuted(), "line");
}

void Session::showNewOutput() {
  if (!options_.outputPath.empty() || attached_) return;  // the adapter sends the output
  const uint64_t fresh = output_.Written() - outputShown_;
  if (fresh == 0) return;
  // The run stands past everything written before (bytes written again when it goes forward
  // after going back are held back), so the tail as it stands ends with the new bytes.
  const std::string last = tt_->OutputTail(std::min<uint64_t>(fresh, kShownTail));
  if (last.size() < fresh) {
    say("Output: " + Counted(fresh, "new byte") + ", the last " + Decimal(last.size()) + ":");
  } else {
    say("Output:");
  }
  say(HexDump(last, output_.Written() - last.size()));
  outputShown_ = output_.Written();
}

void Session::showDisplays() {
  if (!run_ || run_->Done()) return;
  for (const display& d : displays_) {
    std::string why;
    const auto shown = d.expr.Show(*run_, why);
    say(Decimal(static_cast<uint64_t>(d.number)) + ": " + (shown ? *shown : d.expr.Text() + ": " + why));
  }
}

// ---- Running -------------------------------------------------------------------------------

bool Session::startOver(std::string_view arg, const char* command) {
  if (!arg.empty()) {
    if (arg[0] != '<' || Trim(arg.substr(1)).empty()) {
      complain(std::string(command) + " takes no arguments but \"< FILE\", the program's input");
      return false;
    }
    const std::string path(Trim(arg.substr(1)));
    // The run goes on as it was when the file cannot be read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      complain(NewPathError("open", path, errno)->Error());
      return false;
    }
    ::close(fd);
    options_.inputPath = path;
  }
  if (!openStreams()) return false;
  start();
  return true;
}

void Session::runCommand(std::string_view arg) {
  if (!startOver(arg, "run")) return;
  // A breakpoint on the first line stops the run before it, as on any other line.
  const auto first = run_->CurrentLine();
  for (const stopPoint& p : points_) {
    if (first && !p.watch && p.enabled && p.where == *first && !p.condition && p.ignore == 0) {
      say("Breakpoint " + Decimal(p.number) + " at " + where(*first));
      showDisplays();
      return;
    }
  }
  advance(0);
}

void Session::startCommand(std::string_view arg) {
  if (!startOver(arg, "start")) return;
  if (const auto first = run_->CurrentLine()) {
    say("Start at " + where(*first));
  } else {
    say("The program has no lines");
  }
  showDisplays();
}

void Session::killCommand(std::string_view arg) {
  if (!arg.empty()) return complain("kill takes no arguments");
  if (!run_) return complain("the program is not running");
  const uint64_t at = run_->LinesExecuted();
  current_.store(nullptr);
  run_ = nullptr;
  history_ = nullptr;
  tt_ = nullptr;
  ownHistory_.reset();
  ownRun_.reset();
  say("Killed the run at time " + Decimal(at) + " (\"run\" or \"start\" starts it again)");
}

void Session::finishCommand(std::string_view) {
  complain(
      "zuv has no calls to finish or go back out of: \"until\" leaves a loop, \"reverse-step\" and "
      "\"goto-time\" go back");
}

void Session::continueCommand(std::string_view arg) {
  if (!arg.empty()) {
    std::string why;
    const auto n = ParseNumber(arg, "a count", why);
    if (!n || *n == 0) {
      complain(n ? "continue N takes N of at least 1" : why);
      return;
    }
    const auto at = run_ ? run_->CurrentLine() : std::nullopt;
    stopPoint* here = nullptr;
    for (stopPoint& p : points_)
      if (at && !p.watch && p.where == *at) here = &p;
    if (!here) {
      complain("not stopped at a breakpoint: continue N needs one to pass over");
      return;
    }
    here->ignore = *n - 1;
    say(here->passingOver(*n - 1));
  }
  advance(0);
}

void Session::stepCommand(std::string_view arg) {
  if (map_) return sourceStep(arg, false);  // a statement of the source
  stepLines(arg);
}

void Session::stepLines(std::string_view arg) {
  uint64_t lines = 1;
  if (!arg.empty()) {
    std::string why;
    const auto n = ParseNumber(arg, "a count", why);
    if (!n) {
      complain(why);
      return;
    }
    if (*n == 0) {
      complain("step at least one line");
      return;
    }
    lines = *n;
  }
  advance(lines);
}

void Session::untilCommand(std::string_view arg) {
  if (!arg.empty()) {
    advanceCommand(arg);
    return;
  }
  // As gdb's until leaves a loop: on to the first line numbered above this one (or another stop).
  if (!running()) return;
  advance(0, std::nullopt, run_->CurrentLine());
}

void Session::advanceCommand(std::string_view arg) {
  const auto n = lineArgument(arg);
  if (!n || !running()) return;
  run_->SetBreakpoint(*n);
  advance(0, *n);
  if (run_) syncStops();
}

void Session::jumpCommand(std::string_view arg) {
  if (arg.empty()) {
    complain("jump needs the LINE to go on from (\"p jump\" shows the jump register)");
    return;
  }
  const auto n = lineArgument(arg);
  if (!n || !running()) return;
  if (error err = run_->JumpTo(*n)) {
    complain(WithoutPrefix(err));
    return;
  }
  tt_->Changed();  // going back stops here
  say("Continuing at " + where(*n));
  // The line jumped to runs even when it has a breakpoint, as gdb's jump does.
  advance(0);
}

}  // namespace zuv::debugger
