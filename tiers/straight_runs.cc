/*
 * Groups compiled lines into straight runs, then turns one counter per run into counts per line,
 * correcting for runs entered or left midway.
 */
#include "tiers/straight_runs.h"

#include <algorithm>

namespace zuv {

straightRuns::straightRuns(const flatProgram& fp, const std::vector<bool>& compiled) {
  const size_t n = fp.lineCount;
  auto end = [&](size_t k) {
    return k + 1 < fp.lineStarts.size() ? fp.lineStarts[k + 1].first : static_cast<uint32_t>(fp.code.size());
  };
  // The line that begins at code position pc, or n for the halt and the stubs.
  auto lineOf = [&](uint32_t pc) {
    const auto lines = fp.lineStarts.begin(), last = lines + static_cast<ptrdiff_t>(n);
    const auto it = std::lower_bound(lines, last, pc, [](const auto& l, uint32_t p) { return l.first < p; });
    return it != last && it->first == pc ? static_cast<size_t>(it - lines) : n;
  };
  std::vector<uint32_t> comings(n, 0);  // the gotos that lead to each line
  // Lines that are not compiled count here too, since a goto from one of them also breaks a run.
  for (size_t k = 0; k < n; ++k) {
    const instr& st = fp.code[end(k) - 1];
    const size_t to0 = lineOf(st.goto0), to1 = lineOf(st.goto1);
    if (to0 < n) ++comings[to0];
    if (to1 < n && st.goto1 != st.goto0) ++comings[to1];
  }
  runOf_.assign(n, kNone);
  for (size_t k = 0; k < n; ++k) {
    if (k >= compiled.size() || !compiled[k]) continue;
    const bool continues =
        k > 0 && compiled[k - 1] && comings[k] == 1 && fp.code[end(k - 1) - 1].flow == Flow::next;
    if (continues) {
      // The last run is the one holding line k - 1, because that line is compiled and was placed
      // just before.
      runs_.back().last = static_cast<uint32_t>(k);
    } else {
      runs_.push_back({static_cast<uint32_t>(k), static_cast<uint32_t>(k)});
    }
    runOf_[k] = static_cast<uint32_t>(runs_.size() - 1);
  }
}

void runCounts::adjust(control& ctl, uint32_t k, uint64_t by) {
  const uint32_t r = runs_->runOf(k);
  if (r == straightRuns::kNone || runs_->at(r).first == k) return;
  for (uint32_t j = k; j <= runs_->at(r).last; ++j) ctl.counts[j] += by;
}

void runCounts::give(control& ctl) {
  for (size_t r = 0; r < counts_.size(); ++r) {
    if (counts_[r] == 0) continue;
    for (uint32_t j = runs_->at(r).first; j <= runs_->at(r).last; ++j) ctl.counts[j] += counts_[r];
    // Zeroed so that a later call does not add the same count twice.
    counts_[r] = 0;
  }
}

}  // namespace zuv
