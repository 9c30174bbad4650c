// The debug adapter's run: going forward in slices between requests, stepping, going back,
// going on at another line, and every stop and the end as events.
#include "commands/json_integer.h"
#include "control/describe.h"
#include "zuvdb/dap/adapter.h"

namespace zuv::debugger::dap {

void adapter::configurationDone(const json&) {
  respond();
  if (configured_) return;
  configured_ = true;
  if (stopOnEntry_) return stopped("entry");
  resume();
}

// Resuming at another line, as zuvdb's jump: the zuv lines written on a text line.
void adapter::gotoTargets(const json& args) {
  const int64_t line = commands::JsonInteger(args.at("line")) + (linesFrom1_ ? 0 : 1);
  json targets = json::array();
  for (const span* s : linesAt(line)) {
    std::string label = "line " + Decimal(s->number);
    if (const zuv::line* l = tt_->Run().Program().Find(s->number)) label += ": " + ShortForm(*l->stmt);
    targets.push_back({{"id", s - spans_.data() + 1},
                       {"label", label},
                       {"line", clientLine(s->first)},
                       {"column", clientColumn(s->column)}});
  }
  respond({{"targets", targets}});
}

void adapter::goTo(const json& args) {
  const int64_t id = commands::JsonInteger(args.at("targetId"));
  if (id < 1 || id > static_cast<int64_t>(spans_.size()))
    return fail("zuvdb: no goto target " + std::to_string(id));
  if (error err = tt_->Run().JumpTo(spans_[static_cast<size_t>(id - 1)].number))
    return fail("zuvdb: " + WithoutPrefix(err));
  tt_->Changed();  // going back stops here
  respond();
  stopped("goto");
}

void adapter::pause(const json&) {
  respond();
  if (!running_) return;
  running_ = false;
  stopped("pause");
}

void adapter::continueRequest(const json&) {
  respond({{"allThreadsContinued", true}});
  resume();
}

void adapter::stepRequest(const json&) {
  respond();
  if (!sourceStep(false)) step();
}

void adapter::stepBack(const json&) {
  respond();
  if (sourceStep(true)) return;
  tt_->StepBack(1);
  over_ = tt_->Run().Done();
  stopped("step");
}

// ---- Running ----
void adapter::resume() {
  if (over_) return finish();
  running_ = true;
}

void adapter::step() {
  if (over_) return finish();
  const StopReasons why = tt_->Continue(1);
  afterStop(why, false, "step");
}

void adapter::reverseContinue(const json&) {
  respond();
  // Hits met going back count as those going forward: a hit count goes on growing, and a
  // breakpoint stops where its count lets it.
  struct counts final : ReverseCrossings {
    explicit counts(adapter& a) : a(a) {}
    void Hits(const Execution& run, std::vector<size_t>& hit) override { a.conditionHolds(run, false, &hit); }
    uint64_t StopsAt(size_t i, uint64_t passed, uint64_t crossings) const override {
      const breakpoint& bp = a.breakpoints_[i];
      const uint64_t k = bp.hits ? bp.hits->firstLetting(bp.hitCount + passed) : 1;
      return k <= crossings ? k : 0;
    }
    void Passed(size_t i, uint64_t crossings) override { a.breakpoints_[i].hitCount += crossings; }
    adapter& a;
  } crossings(*this);
  const ReverseStop why = tt_->ReverseContinue(crossings);
  over_ = tt_->Run().Done();
  switch (why) {
    case ReverseStop::Breakpoint: {
      std::vector<int> ids;
      for (size_t i : tt_->ReverseBreakpoints()) ids.push_back(breakpoints_[i].id);
      return stopped("breakpoint", ids);
    }
    case ReverseStop::Watch: {
      std::string text;
      const std::vector<int> ids = watchHits(tt_->ReverseWatchChanges(), text);
      return stopped("data breakpoint", ids, text);
    }
    case ReverseStop::Start: return stopped("entry");
    case ReverseStop::Interrupted: return stopped("pause");
  }
}

void adapter::slice() {
  const StopReasons why = tt_->Continue(kSlice);
  // A breakpoint whose condition or hit count says no is passed by, as a slice's end is.
  const bool breakpointStops =
      why.Has(StopReason::Breakpoint) && !why.Over() && conditionHolds(tt_->Run(), true);
  StopReasons others;
  for (StopReason r : why)
    if (r != StopReason::Budget && r != StopReason::Breakpoint) others.Add(r);
  if (!breakpointStops && others.Empty()) {
    flushOutput();
    return;
  }
  running_ = false;
  afterStop(why, breakpointStops, "breakpoint");
}

void adapter::afterStop(StopReasons why, bool breakpointHit, const char* reason) {
  flushOutput();
  const Execution& run = tt_->Run();
  if (why.Has(StopReason::Ended)) return finish();
  if (why.Has(StopReason::Failed)) {
    over_ = true;
    const std::string message = run.Err() ? run.Err()->Error() : "zuv: failed";
    output(message + "\n", "stderr");
    event("stopped", {{"reason", "exception"},
                      {"description", "Failed"},
                      {"text", message},
                      {"threadId", kThread},
                      {"allThreadsStopped", true}});
    return;
  }
  if (why.Has(StopReason::Interrupt)) return stopped("pause");
  if (std::string(reason) == "step") return stopped("step");
  std::string text;
  std::vector<int> ids = breakpointHit ? hitIds_ : std::vector<int>{};
  if (why.Has(StopReason::Watch)) {
    const std::vector<int> watched = watchHits(run.WatchChanges(), text);
    ids.insert(ids.end(), watched.begin(), watched.end());
    if (!breakpointHit) return stopped("data breakpoint", ids, text);
  }
  if (breakpointHit) return stopped("breakpoint", ids, text);
  stopped(reason);
}

void adapter::stopped(const char* reason, const std::vector<int>& ids, const std::string& text) {
  flushOutput();
  json body = {{"reason", reason}, {"threadId", kThread}, {"allThreadsStopped", true}};
  if (!ids.empty()) body["hitBreakpointIds"] = ids;
  if (!text.empty()) body["text"] = text;
  event("stopped", body);
}

void adapter::finish() {
  if (finished_) return;
  finished_ = true;
  running_ = false;
  over_ = true;
  flushOutput();
  const error err = tt_->Run().Err();
  if (err && !tt_->Run().FailedLine()) output(err->Error() + "\n", "stderr");  // the last byte
  event("exited", {{"exitCode", err ? 2 : 0}});
  event("terminated");
}

void adapter::flushOutput() {
  output(std::string(sink_.Text()), "stdout");
  sink_.Clear();
}

}  // namespace zuv::debugger::dap
