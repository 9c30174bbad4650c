// The slices of a controlled run in native code: code made for the slices (counting lines or not,
// stopping before the lines with breakpoints, with the kinds the variables had when it was made
// or without), the run of one slice, and the tier that Execution asks for them.
#include <algorithm>
#include <exception>
#include <mutex>
#include <utility>

#include "engine/run_loop.h"
#include "tiers/native/machine_code.h"
#include "tiers/native/tier.h"

namespace zuv::native {

struct sliceCode {
  std::unique_ptr<machineCode> code;
  bool counted = false;
  std::vector<uint32_t> breaks;  // the lines it stops before, by index
  // Made with facts: the named near variables whose kinds it takes for granted, with their kinds.
  bool withFacts = false;
  std::vector<std::pair<uint64_t, uint8_t>> assumed;

  // Whether the code may run m: what it takes for granted holds there (a run taken back to an
  // earlier moment may have variables unassigned again).
  bool holds(const context& ctx) const {
    for (const auto& [v, kind] : assumed)
      if ((ctx.state(v) & (kIsBit | kIsAddr)) != kind) return false;
    return true;
  }
};

namespace {

// The most codes for slices that a program keeps: each breakpoint set, count or not, and kinds
// are one; past them, the oldest goes.
constexpr size_t kMaxSliceCodes = 8;

}  // namespace

std::shared_ptr<const sliceCode> code::sliceCodeFor(const machine& m, bool counted,
                                                    const std::vector<uint32_t>& breaks, bool facts,
                                                    bool make) const {
  const std::lock_guard<std::mutex> hold(secondLock_);
  for (const auto& s : slices_)
    if (s->counted == counted && s->breaks == breaks && s->withFacts == facts && s->holds(m.ctx)) return s;
  if (!make) return nullptr;
  auto made = std::make_shared<sliceCode>();
  made->counted = counted;
  made->breaks = breaks;
  made->withFacts = facts;
  std::vector<uint8_t> kinds;
  codeOptions options;
  options.controlled = true;
  options.counted = counted;
  std::vector<bool> breakLines(lineStarts_.size(), false);
  for (const uint32_t i : breaks) breakLines[i] = true;
  options.breakLines = &breakLines;
  options.region = Regional();
  if (facts) {
    kinds.assign(nearStates_, 0);
    const cell* states = m.ctx.nearStates();
    for (const uint64_t v : plan_->namedNear) {
      kinds[v] = static_cast<uint8_t>(states[v]) & (kIsBit | kIsAddr);
      if (kinds[v]) made->assumed.emplace_back(v, kinds[v]);
    }
    options.facts = kinds.data();
  }
  made->code = Generate(*plan_, options);
  if (!made->code) return nullptr;
  if (slices_.size() == kMaxSliceCodes) slices_.erase(slices_.begin());
  slices_.push_back(made);
  return made;
}

error code::Slice(machine& m, BitReader& in, BitWriter& out, control& ctl, sliceRun& run) const {
  const size_t lineCount = lineStarts_.size();
  if (ctl.breakpoints == 0) {
    run.breaks.clear();
  } else if (run.breakEpoch != ctl.breakEpoch) {
    run.breaks.clear();
    for (uint32_t i = 0; i < lineCount; ++i)
      if (ctl.breakAt[lineStarts_[i]]) run.breaks.push_back(i);
  }
  run.breakEpoch = ctl.breakpoints == 0 ? UINT64_MAX : ctl.breakEpoch;
  const bool counted = ctl.counts != nullptr;
  // Whether the line that ran last, now lastLine, assigned; at a stop or the end of the run.
  auto ranLast = [&](uint32_t lastLine, const frame& f) {
    ctl.lastStmt = lineStarts_[lastLine];
    switch (plan_->assignment[lastLine]) {
      case programPlan::assigns::nothing: ctl.assigned = false; break;
      case programPlan::assigns::named:
        ctl.assigned = true;
        ctl.lastAssigned = plan_->assigned[lastLine];
        break;
      case programPlan::assigns::reached:
        ctl.assigned = true;
        ctl.lastAssigned = f.lastAssigned;
        break;
    }
  };
  bool checked = true;  // the stops before the line at m.pc are tested already (it is the first)
  for (;;) {
    const uint32_t k = static_cast<uint32_t>(std::upper_bound(lineStarts_.begin(), lineStarts_.end(), m.pc) -
                                             lineStarts_.begin() - 1);
    if (!checked) {
      if (const uint8_t why = stopsBefore(ctl, m.pc)) {
        ctl.stopped = why;
        return nullptr;
      }
    }
    if (Regional() && !plan_->region[k]) {
      // The loop runs up to the next line of the region, which it stops before, unless the
      // slice stops first.
      if (run.stopsEpoch != run.breakEpoch || run.stops.empty()) {
        run.stops = regionStarts_;
        if (ctl.breakpoints)
          for (size_t pc = 0; pc < run.stops.size(); ++pc) run.stops[pc] |= ctl.breakAt[pc];
        run.stopsEpoch = run.breakEpoch;
      }
      const uint8_t* breakAt = ctl.breakAt;
      ctl.breakAt = run.stops.data();
      error err = counted ? runLoop<loopMode::counted>(m, in, out, &ctl)
                          : runLoop<loopMode::controlled>(m, in, out, &ctl);
      ctl.breakAt = breakAt;
      if (err || !ctl.stopped) return err;
      // The loop tested every stop before that line; a region's start alone is none.
      if (!breakAt[m.pc]) ctl.stopped &= static_cast<uint8_t>(~kStopBreakpoint);
      if (ctl.stopped) return nullptr;
      checked = true;
      continue;
    }
    if (!run.current || run.current->counted != counted || run.current->breaks != run.breaks ||
        !run.current->holds(m.ctx)) {
      // Code made with facts that hold, or else code made without, which makes it after a stretch.
      run.current = sliceCodeFor(m, counted, run.breaks, true, false);
      if (!run.current) run.current = sliceCodeFor(m, counted, run.breaks, false, true);
    }
    const sliceCode* sc = run.current.get();
    if (!sc || ctl.budget < sc->code->rests[k]) {
      // The loop takes the rest of a slice shorter than the run of lines here.
      return counted ? runLoop<loopMode::counted>(m, in, out, &ctl)
                     : runLoop<loopMode::controlled>(m, in, out, &ctl);
    }
    if (!sc->code->enterable(k, m.ctx)) {
      // Entered midway, the code would take variables for bit variables that are none yet:
      // the loop runs this line.
      const uint64_t budget = ctl.budget;
      ctl.budget = 1;
      error err = counted ? runLoop<loopMode::counted>(m, in, out, &ctl)
                          : runLoop<loopMode::controlled>(m, in, out, &ctl);
      ctl.budget = budget - (1 - ctl.budget);
      if (err || !ctl.stopped) return err;
      // A stop for the budget of that line alone is none; the loop tested the others there.
      ctl.stopped &= static_cast<uint8_t>(~kStopBudget);
      if (ctl.budget == 0) ctl.stopped |= kStopBudget;
      if (ctl.stopped) return nullptr;
      continue;
    }
    // The code takes the budget a run of lines at a time, from this one.
    const uint64_t before = ctl.budget;
    runState r;
    frameStore store(pins_.size());
    frame& f = *store.get();
    f.budget = before - sc->code->rests[k];
    f.interrupt = ctl.interrupt;
    f.stretch = sc->withFacts ? UINT64_MAX : kFirstStretch;
    f.lastLine = k;
    if (counted) {
      run.counters.resize(2 * lineCount);
      f.counts = run.counters.data();
      // The code counts a run as it begins; entered midway, it begins here.
      if (!sc->code->runStarts[k])
        for (uint32_t l = k; l < k + sc->code->rests[k]; ++l) ++ctl.counts[l];
    }
    const uint32_t result = enter(*sc->code, m, in, out, r, f, k);
    // The code took the budget of each run of lines as it began; the lines of the last one after
    // the line that ran last did not run.
    const uint32_t last = result == 1 ? r.failLine : f.lastLine;
    const uint64_t unrun = sc->code->rests[last] - 1;
    const uint64_t ran = before - f.budget - unrun;
    ctl.executed += ran;
    ctl.budget = before - ran;
    run.lines += ran;
    if (counted) run.countInto(ctl.counts, *sc->code, last);
    switch (result) {
      case kEnded: ranLast(f.lastLine, f); return nullptr;
      case kPaused:
      case kStopped:
        ranLast(f.lastLine, f);
        m.pc = lineStarts_[f.resume];
        // After its stretch, the code made without facts gives way to code made with them.
        if (result == kPaused) run.current = sliceCodeFor(m, counted, run.breaks, true, true);
        checked = false;
        continue;
      default:
        ctl.lastStmt = lineStarts_[r.failLine];
        ctl.assigned = false;
        if (r.thrown) std::rethrow_exception(r.thrown);
        return std::move(r.err);
    }
  }
}

void code::sliceRun::countInto(uint64_t* counts, const machineCode& mc, uint32_t last) {
  const size_t n = mc.runStarts.size();
  uint64_t running = 0;
  for (size_t i = 0; i < n; ++i) {
    if (mc.runStarts[i]) running = std::exchange(counters[i], 0);
    counts[i] += running;
    running -= std::exchange(counters[n + i], 0);
  }
  for (uint32_t l = last + 1; l < last + mc.rests[last]; ++l) --counts[l];
}

namespace {

class nativeTier final : public tier {
 public:
  explicit nativeTier(std::shared_ptr<const code> made) : code_(std::move(made)) {}
  error run(machine& m, BitReader& in, BitWriter& out, control* ctl) override {
    if (!ctl) return code_->Run(m, in, out);
    return code_->Slice(m, in, out, *ctl, slices_);
  }
  bool serves(const control* ctl) const override { return ctl == nullptr || ctl->watchSieve == nullptr; }
  uint64_t lines() const override { return slices_.lines; }

 private:
  std::shared_ptr<const code> code_;
  code::sliceRun slices_;
};

}  // namespace

bool code::Regional() const { return !plan_->region.empty(); }

std::unique_ptr<tier> MakeTier(std::shared_ptr<const code> made) {
  return std::make_unique<nativeTier>(std::move(made));
}

}  // namespace zuv::native
