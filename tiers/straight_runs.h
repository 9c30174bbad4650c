// Line counts for generated code (engine/tier.h's control::counts), one addition per straight
// run of lines instead of one per line: both tiers count this way.
//
// A straight run is lines that the code runs one after another, first to last by line index:
// each but the first is reached only from the line before it, which goes to nothing else. The
// code adds one to its run's counter as the first line of a run runs; runCounts gives each line
// of a run the run's count. A run entered past its first line (where a slice begins, or after
// the loop ran a line) and one left before its last (a stop, a line left to the loop) count
// whole for the lines they did not run too: enteredAt and leftBefore put those right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/compile.h"
#include "engine/tier.h"

namespace zuv {

class straightRuns {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct run {
    uint32_t first, last;
  };

  straightRuns() = default;
  // The runs of the lines of fp that `compiled` marks, by line index: a line continues the run
  // of the line before it when that one is compiled too, goes only to it, and nothing else
  // does.
  straightRuns(const flatProgram& fp, const std::vector<bool>& compiled);

  size_t size() const { return runs_.size(); }
  const run& at(size_t r) const { return runs_[r]; }
  uint32_t runOf(uint32_t k) const { return k < runOf_.size() ? runOf_[k] : kNone; }
  // Whether line k is compiled and the first of its run, where the code counts the run.
  bool startsRun(uint32_t k) const { return runOf(k) != kNone && runs_[runOf_[k]].first == k; }

 private:
  std::vector<run> runs_;
  std::vector<uint32_t> runOf_;  // by line index: its run, or kNone
};

// The counters of one run's code by straight run, and what they owe the lines.
class runCounts {
 public:
  explicit runCounts(const straightRuns& runs) : runs_(&runs), counts_(runs.size(), 0) {}
  // What the code adds to, by run.
  uint64_t* counters() { return counts_.data(); }
  // The code goes on at line k (which it has not run yet), or leaves before it.
  void enteredAt(control& ctl, uint32_t k) { adjust(ctl, k, 1); }
  void leftBefore(control& ctl, uint32_t k) { adjust(ctl, k, ~uint64_t{0}); }
  // Gives every line of each run the run's count (the counts are exact from then on).
  void give(control& ctl);

 private:
  // Adds `by` to the counts of the lines from k to the end of its run, if k lies past the
  // start of one.
  void adjust(control& ctl, uint32_t k, uint64_t by);

  const straightRuns* runs_;
  std::vector<uint64_t> counts_;
};

}  // namespace zuv
