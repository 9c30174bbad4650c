// Going backwards in a run (timetravel.h): snapshots on the way forward, and re-execution from
// the latest one before the state wanted.
#include "control/timetravel.h"

#include <algorithm>
#include <array>

#include "control/no_observer.h"

namespace zuv {

// The input bytes kept for replaying, from byte `first` of the input on. The history drops
// bytes at the front as it moves on; they stay in place until they are as many as the bytes
// kept, and then go in one move, so that dropping costs O(1) a byte however long the run.
class keptInput {
 public:
  uint8_t operator[](uint64_t i) const { return bytes_[head_ + static_cast<size_t>(i - first_)]; }
  void push_back(uint8_t b) { bytes_.push_back(b); }
  size_t size() const { return bytes_.size() - head_; }
  uint64_t first() const { return first_; }
  uint64_t end() const { return first_ + size(); }
  // The bytes before `upTo` are not needed again.
  void forget(uint64_t upTo) {
    upTo = std::min(upTo, end());
    if (upTo <= first_) return;
    head_ += static_cast<size_t>(upTo - first_);
    first_ = upTo;
    if (head_ >= bytes_.size() - head_) {
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }
  // Bytes [from, to) of the input, all of them kept.
  std::string text(uint64_t from, uint64_t to) const {
    const auto begin = bytes_.begin() + static_cast<std::ptrdiff_t>(head_ + (from - first_));
    return std::string(begin, begin + static_cast<std::ptrdiff_t>(to - from));
  }

 private:
  std::vector<uint8_t> bytes_;  // from bytes_[head_] on: input byte first_ on
  size_t head_ = 0;
  uint64_t first_ = 0;
};

// The input as the run sees it: bytes already read come again from what was kept, and only
// bytes past them are asked of the real source.
class TimeTravel::replaySource final : public ByteSource {
 public:
  explicit replaySource(ByteSource& real) : real_(real) {}
  error ReadByte(uint8_t& b) override {
    if (pos < kept.end()) {
      b = kept[pos++];
      return nullptr;
    }
    error err = real_.ReadByte(b);
    if (!err) {
      kept.push_back(b);
      ++pos;
    }
    return err;
  }
  keptInput kept;
  uint64_t pos = 0;  // the byte the run reads next

 private:
  ByteSource& real_;
};

// The output as the run sees it: bytes that the real sink has taken already are not sent
// again, so it sees each byte once however often the run passes it.
class TimeTravel::replaySink final : public ByteSink {
 public:
  explicit replaySink(ByteSink& real) : real_(real) {}
  error WriteByte(uint8_t b) override {
    if (pos < written) {
      ++pos;
      return nullptr;
    }
    error err = real_.WriteByte(b);
    if (!err) {
      ++written;
      ++pos;
      tail.push_back(static_cast<char>(b));
      if (tail.size() >= 2 * kOutputTail) tail.erase(0, tail.size() - kOutputTail);
    }
    return err;
  }
  uint64_t pos = 0;      // the bytes the run has written
  uint64_t written = 0;  // the bytes the real sink took
  std::string tail;      // the last of them

 private:
  ByteSink& real_;
};

namespace {

// Which variables the lines of a stretch wrote (assigned or marked), as a sieve of bits, and
// whether any wrote the jump register: a clear bit says no line wrote any variable of that bit.
constexpr unsigned kSummaryBits = 13;
uint32_t summarySlot(uint64_t v) {
  return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15u) >> (64 - kSummaryBits));
}

bool stoppedByUser(StopReasons why) {
  return why.Has(StopReason::Breakpoint) || why.Has(StopReason::Watch) || why.Has(StopReason::Observer);
}

}  // namespace

struct TimeTravel::writeSummary {
  uint64_t end = 0;  // the stretch summarised ends here
  bool jump = false;
  std::array<uint64_t, (size_t{1} << kSummaryBits) / 64> bits{};

  void add(uint64_t v) { bits[summarySlot(v) >> 6] |= uint64_t{1} << (summarySlot(v) & 63); }
  bool has(Subject s) const {
    return s.jump ? jump : (bits[summarySlot(s.variable) >> 6] >> (summarySlot(s.variable) & 63)) & 1;
  }
  void merge(const writeSummary& later) {
    end = later.end;
    jump = jump || later.jump;
    for (size_t i = 0; i < bits.size(); ++i) bits[i] |= later.bits[i];
  }
};

namespace {

// Shows a Rerun's observer each line, and notes what the lines wrote in a summary while one is
// being made.
class rerunObserver final : public Observer {
 public:
  rerunObserver(Observer& inner, const std::vector<bool>& jumpRows) : inner_(inner), jumpRows_(jumpRows) {}
  bool AfterLine(const Execution& run, const LineEffects& fx) override {
    if (summary) {
      if (fx.assigned) summary->add(*fx.assigned);
      for (uint64_t v : fx.marked) summary->add(v);
      if (jumpRows_[fx.index]) summary->jump = true;  // a READ or THE JUMP REGISTER EQUALS, failed or not
    }
    return inner_.AfterLine(run, fx);
  }
  // A summary needs the marks.
  bool WantsEffects() const override { return summary || inner_.WantsEffects(); }
  TimeTravel::writeSummary* summary = nullptr;

 private:
  Observer& inner_;
  const std::vector<bool>& jumpRows_;
};

}  // namespace

TimeTravel::TimeTravel(Program prog, ByteSource& r, ByteSink& w, TimeTravelLimits limits)
    : limits_(limits),
      source_(std::make_unique<replaySource>(r)),
      sink_(std::make_unique<replaySink>(w)),
      run_(std::make_unique<Execution>(std::move(prog), *source_, *sink_)),
      spacing_(std::max<uint64_t>(limits.firstSpacing, 1)) {
  snapshots_.push_back(run_->Snapshot());
  summaries_.emplace_back();
  snapshotBytes_ = peakSnapshotBytes_ = snapshots_.back()->NewBytes();
}

TimeTravel::~TimeTravel() = default;

error TimeTravel::SetObserver(Observer* observer) {
  if (error err = run_->SetObserver(observer)) return err;
  observer_ = observer;
  return nullptr;
}

StopReasons TimeTravel::Continue(uint64_t maxLines) { return forward(maxLines, true); }

void TimeTravel::noteProgress(uint64_t from) {
  const uint64_t to = run_->LinesExecuted();
  if (from < frontier_) linesReplayed_ += std::min(to, frontier_) - from;
  frontier_ = std::max(frontier_, to);
}

StopReasons TimeTravel::forward(uint64_t lines, bool stops) {
  Execution& run = *run_;
  uint64_t left = lines;  // 0: no limit
  for (;;) {
    const uint64_t at = run.LinesExecuted();
    const uint64_t due = snapshots_.back()->LinesExecuted() + spacing_;
    if (at >= due && !run.Done()) {
      takeSnapshot();
      continue;
    }
    uint64_t slice = due - at;
    if (left != 0) slice = std::min(slice, left);
    StopReasons why = run.Continue(slice);
    noteProgress(at);
    if (run.LinesExecuted() == frontier_) keepInputWithinBudget();
    if (left != 0) left -= run.LinesExecuted() - at;
    if (why.Over()) return why;
    if (run.LinesExecuted() >= due) takeSnapshot();
    const bool spent = lines != 0 && left == 0;
    if (why.Has(StopReason::Interrupt) || (stops && stoppedByUser(why)) || spent) {
      // Budget is the caller's only when the caller's budget is spent, not a slice's.
      StopReasons result;
      for (StopReason r : why)
        if (r != StopReason::Budget && (stops || r == StopReason::Interrupt)) result.Add(r);
      if (spent) result.Add(StopReason::Budget);
      return result;
    }
  }
}

void TimeTravel::takeSnapshot() {
  // The stretch before the new snapshot is summarised only if a summary reached it.
  if (summaries_.back() && summaries_.back()->end < run_->LinesExecuted()) summaries_.back().reset();
  snapshots_.push_back(run_->Snapshot(snapshots_.back().get()));
  summaries_.emplace_back();
  const ExecutionSnapshot& s = *snapshots_.back();
  snapshotBytes_ += s.NewBytes();
  // Comparing and copying the pages costs in proportion to them: keep that small beside the
  // lines run between two snapshots.
  spacing_ = std::max<uint64_t>(spacing_, s.Bytes() / 2);
  thin();
  peakSnapshotBytes_ = std::max(peakSnapshotBytes_, snapshotBytes_);
}

void TimeTravel::thin() {
  while ((snapshots_.size() > limits_.maxSnapshots || snapshotBytes_ > limits_.memoryBudget) &&
         snapshots_.size() > 1) {
    // Every second one goes, the start stays. One at a time, so that each one's own bytes are
    // exactly what goes with it.
    size_t kept = 0;
    for (size_t i = 0; i < snapshots_.size(); ++i) {
      if (i % 2 == 0) {
        snapshots_[kept] = std::move(snapshots_[i]);
        summaries_[kept++] = std::move(summaries_[i]);
      } else {
        snapshotBytes_ -= snapshots_[i]->OwnBytes();
        snapshots_[i].reset();
        // The stretch of the one that goes joins the one before it.
        std::unique_ptr<writeSummary>& joined = summaries_[kept - 1];
        if (joined && summaries_[i]) {
          joined->merge(*summaries_[i]);
        } else {
          joined.reset();
        }
        summaries_[i].reset();
      }
    }
    snapshots_.resize(kept);
    summaries_.resize(kept);
    spacing_ *= 2;
  }
}

void TimeTravel::restoreSnapshot(const snapshot& s) {
  run_->Restore(*s);  // its own snapshots, which always fit
  source_->pos = run_->BytesRead();
  sink_->pos = run_->BytesWritten();
}

uint64_t TimeTravel::HistoryStart() const { return snapshots_.front()->LinesExecuted(); }

std::string TimeTravel::OutsideTheKnownPast(uint64_t at) const {
  if (at >= HistoryStart() && at <= frontier_) return {};
  return "time " + std::to_string(at) + " is not in the known past, from time " +
         std::to_string(HistoryStart()) + " to " + std::to_string(frontier_);
}

std::string TimeTravel::WhyTheHistoryStarts(std::string_view change) const {
  if (cutByInput_) {
    const size_t b = limits_.inputBudget;
    return "the input kept is at most " +
           (b % (size_t{1} << 20) == 0 ? std::to_string(b >> 20) + " MiB" : std::to_string(b) + " bytes");
  }
  return generation_ > 0 ? std::string(change) : std::string();
}

void TimeTravel::restartHistory() {
  snapshots_.clear();
  summaries_.clear();
  snapshots_.push_back(run_->Snapshot());
  summaries_.emplace_back();
  snapshotBytes_ = snapshots_.back()->NewBytes();
  source_->kept.forget(run_->BytesRead());
}

void TimeTravel::keepInputWithinBudget() {
  if (source_->kept.size() <= limits_.inputBudget) return;
  // The snapshots that need no input older than half the budget stay, the oldest of them the
  // history's start; if there is none, the history starts here.
  const uint64_t end = source_->kept.end();
  const uint64_t keepFrom = end - limits_.inputBudget / 2;
  size_t first = 0;
  while (first < snapshots_.size() && snapshots_[first]->BytesRead() < keepFrom) ++first;
  if (first > 0) cutByInput_ = true;
  if (first == snapshots_.size()) return restartHistory();
  for (size_t i = 0; i < first; ++i) {  // one at a time, so that each one's own bytes go with it
    snapshotBytes_ -= snapshots_[i]->OwnBytes();
    snapshots_[i].reset();
  }
  snapshots_.erase(snapshots_.begin(), snapshots_.begin() + static_cast<std::ptrdiff_t>(first));
  summaries_.erase(summaries_.begin(), summaries_.begin() + static_cast<std::ptrdiff_t>(first));
  source_->kept.forget(snapshots_.front()->BytesRead());
}

void TimeTravel::Changed() {
  restartHistory();
  cutByInput_ = false;
  ++generation_;
  frontier_ = run_->LinesExecuted();
  // The output that the old history wrote beyond here is not the changed run's.
  const uint64_t behind = sink_->written - sink_->pos;
  sink_->tail.resize(sink_->tail.size() - std::min<uint64_t>(behind, sink_->tail.size()));
  sink_->written = sink_->pos;
}

bool TimeTravel::reach(uint64_t lines) {
  Execution& run = *run_;
  const uint64_t at = run.LinesExecuted();
  if (lines == at) return true;
  if (lines < HistoryStart()) return false;
  // The latest snapshot at or before `lines`; going on from where the run stands is as good
  // when it lies between them.
  auto it = std::upper_bound(snapshots_.begin(), snapshots_.end(), lines,
                             [](uint64_t n, const snapshot& s) { return n < s->LinesExecuted(); });
  const snapshot& from = *std::prev(it);
  if (lines < at || from->LinesExecuted() > at) restoreSnapshot(from);
  noObserver quiet(run, observer_);
  while (run.LinesExecuted() < lines) {
    const StopReasons why = forward(lines - run.LinesExecuted(), false);
    if (why.Over() || why.Has(StopReason::Interrupt)) interrupted_ = why.Has(StopReason::Interrupt);
    return run.LinesExecuted() == lines && !interrupted_;
  }
  return true;
}

bool TimeTravel::GoTo(uint64_t lines) {
  interrupted_ = false;
  return reach(lines);
}

bool TimeTravel::StepBack(uint64_t lines) {
  interrupted_ = false;
  const uint64_t at = run_->LinesExecuted(), start = HistoryStart();
  if (at <= start) return false;
  return reach(at - std::min(lines, at - start));
}

bool TimeTravel::runTo(uint64_t end) {
  Execution& run = *run_;
  while (run.LinesExecuted() < end) {
    const uint64_t at = run.LinesExecuted();
    const StopReasons why = run.Continue(end - at);
    noteProgress(at);
    if (why.Has(StopReason::Interrupt)) {
      interrupted_ = true;
      return false;
    }
    if (why.Has(StopReason::Observer)) return false;
    if (why.Over()) return true;
  }
  return true;
}

void TimeTravel::Rerun(TimeSpan span, Observer& observer) {
  interrupted_ = false;
  span.from = std::max(span.from, HistoryStart());
  span.to = std::min(span.to, frontier_);
  if (span.from >= span.to) return;
  if (jumpRows_.empty()) {  // by row: the lines that may write the jump register
    std::vector<std::pair<uint64_t, bool>> lines;
    for (const auto& [n, l] : run_->Program().Lines())
      lines.emplace_back(n, l.stmt->kind == StmtKind::ReadStmt || l.stmt->kind == StmtKind::JumpRegisterStmt);
    std::sort(lines.begin(), lines.end());
    for (const auto& [n, writes] : lines) jumpRows_.push_back(writes);
  }
  if (!reach(span.from)) return;
  Execution& run = *run_;
  noObserver quiet(run, observer_);
  rerunObserver seen(observer, jumpRows_);
  // The stretch after snapshot k, then the next ones, each summarised when run whole.
  size_t k = static_cast<size_t>(
      std::upper_bound(snapshots_.begin(), snapshots_.end(), span.from,
                       [](uint64_t n, const snapshot& s) { return n < s->LinesExecuted(); }) -
      snapshots_.begin() - 1);
  for (; k < snapshots_.size() && run.LinesExecuted() < span.to; ++k) {
    const uint64_t begin = snapshots_[k]->LinesExecuted();
    const uint64_t end = k + 1 < snapshots_.size() ? snapshots_[k + 1]->LinesExecuted() : frontier_;
    writeSummary summary;
    const bool whole = run.LinesExecuted() == begin && span.to >= end;
    seen.summary = whole ? &summary : nullptr;
    run.SetObserver(&seen);  // again: whether it wants effects may have changed
    const bool ran = runTo(std::min(span.to, end));
    if (ran && whole && run.LinesExecuted() >= end) {
      summary.end = end;
      summaries_[k] = std::make_unique<writeSummary>(summary);
    }
    if (!ran || run.Done()) break;
  }
  run.SetObserver(nullptr);
}

std::vector<TimeSpan> TimeTravel::MayWrite(Subject subject, TimeSpan span) const {
  std::vector<TimeSpan> pieces;
  span.from = std::max(span.from, HistoryStart());
  span.to = std::min(span.to, frontier_);
  for (size_t k = 0; k < snapshots_.size(); ++k) {
    const uint64_t begin = snapshots_[k]->LinesExecuted();
    const uint64_t end = k + 1 < snapshots_.size() ? snapshots_[k + 1]->LinesExecuted() : frontier_;
    const TimeSpan piece{std::max(begin, span.from), std::min(end, span.to)};
    if (piece.from >= piece.to) continue;
    const writeSummary* summary = summaries_[k].get();
    if (summary && summary->end >= end && !summary->has(subject)) continue;
    pieces.push_back(piece);
  }
  return pieces;
}

std::string TimeTravel::InputTail(size_t maxBytes) const {
  const uint64_t end = source_->pos;
  const uint64_t from = end - std::min<uint64_t>(maxBytes, end - source_->kept.first());
  return source_->kept.text(from, end);
}

bool TimeTravel::ReplayingInput() const { return source_->pos < source_->kept.end(); }

std::string TimeTravel::OutputTail(size_t maxBytes) const {
  // The tail ends where the real sink stands; the run may stand before that.
  const uint64_t pos = sink_->pos, written = sink_->written;
  const std::string& tail = sink_->tail;
  const uint64_t behind = written - pos;
  if (behind >= tail.size()) return {};
  const size_t end = tail.size() - static_cast<size_t>(behind);
  const size_t n = std::min(maxBytes, end);
  return tail.substr(end - n, n);
}

TimeTravelFigures TimeTravel::Figures() const {
  TimeTravelFigures f;
  f.snapshots = snapshots_.size();
  f.snapshotBytes = snapshotBytes_;
  f.peakSnapshotBytes = peakSnapshotBytes_;
  f.spacing = spacing_;
  f.inputBytesKept = source_->kept.size();
  f.linesReplayed = linesReplayed_;
  return f;
}

}  // namespace zuv
