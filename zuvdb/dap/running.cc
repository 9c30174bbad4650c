// The debug adapter's run: going forward in slices between requests, stepping, going back,
// going on at another line, and every stop and the end as events.
#include <utility>

#include "control/describe.h"
#include "text/utf8.h"
#include "zuvdb/bytes.h"
#include "zuvdb/dap/adapter.h"
#include "zuvdb/dap/arguments.h"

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
  const int64_t line = IntegerArgument(args, "line") + (linesFrom1_ ? 0 : 1);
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
  const int64_t id = IntegerArgument(args, "targetId");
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
  if (over_) return endStop();  // the end stays a stop: going back is still there
  running_ = true;
  readsFirst_ = true;
}

void adapter::step() {
  if (over_) return endStop();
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
  ReverseStop why = ReverseStop::Start;
  runInterruptibly([&] { why = tt_->ReverseContinue(crossings); });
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

bool adapter::stopAfterRead() {
  std::string text;
  std::vector<int> ids = readHits(tt_->Run(), text);
  if (ids.empty()) return false;
  running_ = false;
  const StopReasons why = tt_->Continue(1);
  if (why.Over()) {
    endStop();
    return true;
  }
  // The line that read may have changed a watched variable too.
  if (why.Has(StopReason::Watch)) {
    const std::vector<int> changed = watchHits(tt_->Run().WatchChanges(), text);
    ids.insert(ids.end(), changed.begin(), changed.end());
  }
  stopped("data breakpoint", ids, text);
  return true;
}

void adapter::slice() {
  // The line a continue starts at runs first, before any breakpoint: its reads are seen here.
  if (std::exchange(readsFirst_, false) && stopAfterRead()) return;
  const StopReasons why = tt_->Continue(kSlice);
  // A breakpoint whose condition or hit count says no is passed by, as a slice's end is.
  const bool breakpointStops =
      why.Has(StopReason::Breakpoint) && !why.Over() && conditionHolds(tt_->Run(), true);
  StopReasons others;
  for (StopReason r : why)
    if (r != StopReason::Budget && r != StopReason::Breakpoint) others.Add(r);
  if (!breakpointStops && others.Empty()) {
    // A line that may read a variable of a data breakpoint on reads stops the run after it.
    if (why.Has(StopReason::Breakpoint) && stopAfterRead()) return;
    flushOutput(false);  // a few times a second while the run goes on
    return;
  }
  running_ = false;
  afterStop(why, breakpointStops, "breakpoint");
}

void adapter::afterStop(StopReasons why, bool breakpointHit, const char* reason) {
  const Execution& run = tt_->Run();
  if (why.Over()) return endStop();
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
  flushOutput(true);
  trees_.clear();  // the answers shown so far were of the moment before
  json body = {{"reason", reason},
               {"threadId", kThread},
               {"allThreadsStopped", true},
               {"time", tt_->Run().LinesExecuted()}};
  if (!ids.empty()) body["hitBreakpointIds"] = ids;
  if (!text.empty()) body["text"] = text;
  event("stopped", body);
}

void adapter::endStop() {
  running_ = false;
  over_ = true;
  trees_.clear();
  flushOutput(true);
  const Execution& run = tt_->Run();
  json body = {{"threadId", kThread}, {"allThreadsStopped", true}, {"time", run.LinesExecuted()}};
  if (const error err = run.Err()) {
    // A statement that failed, or the completed last byte that could not be written.
    const std::string message = err->Error();
    output(message + "\n", "stderr");
    body["reason"] = "exception";
    body["description"] = "Failed";
    body["text"] = message;
  } else {
    const std::string text = "the program ended normally after " + Counted(run.LinesExecuted(), "line");
    body["reason"] = "end";
    body["description"] = "Ended";
    body["text"] = text;
  }
  event("stopped", body);
}

void adapter::endSession() {
  if (sessionEnded_) return;
  sessionEnded_ = true;
  running_ = false;
  flushOutput(true);
  if (tt_ && tt_->Run().Done()) event("exited", {{"exitCode", tt_->Run().Err() ? 2 : 0}});
  event("terminated");
}

namespace {

// Whether bytes read as text: UTF-8 with no control characters but line ends and tabs. `held`
// is how many bytes at the end begin a character that bytes still to come may complete.
bool isText(std::string_view bytes, size_t& held) {
  held = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t i = 0; i < bytes.size();) {
    const utf8::decoded d = utf8::Decode(p + i, bytes.size() - i);
    if (d.invalid()) {
      // A character cut off by the end of what came so far: a lead byte and continuations.
      const size_t left = bytes.size() - i;
      const size_t need = p[i] >= 0xF5 ? 0 : p[i] >= 0xF0 ? 4 : p[i] >= 0xE0 ? 3 : p[i] >= 0xC2 ? 2 : 0;
      bool continued = need > left;
      for (size_t k = 1; continued && k < left; ++k) continued = (p[i + k] & 0xC0) == 0x80;
      if (!continued) return false;
      held = left;
      return true;
    }
    if ((d.ch < 0x20 && d.ch != '\n' && d.ch != '\r' && d.ch != '\t') || d.ch == 0x7f) return false;
    i += static_cast<size_t>(d.size);
  }
  return true;
}

}  // namespace

void adapter::flushOutput(bool now) {
  if (sink_.kept.empty() && sink_.more == 0) return;
  const auto at = std::chrono::steady_clock::now();
  if (!now && at - lastOutput_ < kOutputEvery) return;
  lastOutput_ = at;
  size_t held = 0;
  std::string shown;
  const uint64_t first = sink_.total - sink_.more - sink_.kept.size();  // the offset of kept's first byte
  // A character cut off is waited for, unless nothing more may come to complete it now.
  if (isText(sink_.kept, held) && (held == 0 || (!now && sink_.more == 0))) {
    shown = sink_.kept.substr(0, sink_.kept.size() - held);
  } else {
    held = 0;
    shown = HexDump(sink_.kept, first);  // bytes that are no text, as zuvdb shows them
  }
  if (sink_.more > 0) {
    if (!shown.empty() && shown.back() != '\n') shown += '\n';
    shown += "[zuvdb: " + Counted(sink_.more, "more byte") + " of output not shown]\n";
  }
  output(shown, "stdout");
  sink_.kept.erase(0, sink_.kept.size() - held);
  sink_.more = 0;
}

}  // namespace zuv::debugger::dap
