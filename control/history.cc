// The history of a subject (history.h): observers that pick the writes out of a run of the past
// again, logs of short stretches, and the listing kept for the questions after it.
#include "control/history.h"

#include <algorithm>

#include "engine/runerrors.h"

namespace zuv {
namespace {

// How far the run has read its input, in bits: a READ that took one moves it on.
uint64_t inputBits(const Execution& run) {
  return run.BytesRead() == 0 ? 0 : (run.BytesRead() - 1) * 8 + run.CurrentInputByte().bits;
}

// After a line that failed: whether its statement failed, rather than its goto, whose target
// names no line, after the statement had run. Only the six run-time errors fail an assignment
// or THE JUMP REGISTER EQUALS.
bool statementFailed(const Execution& run) {
  const auto* failure = dynamic_cast<const ProgramError*>(run.Err().get());
  if (!failure) return true;
  for (const error* e : {&ErrNotLValue, &ErrUnassignedVariable, &ErrAddressOfValue, &ErrAddressOfAddress,
                         &ErrDereferenceValue, &ErrValueOfAddress})
    if (failure->Err == *e) return true;
  return false;
}

// Whether the line just run wrote the jump register, and how; `bits` follows the input (after
// a Read, the bit it took is bits - 1).
std::optional<Write::Kind> jumpWrite(const Execution& run, const LineEffects& fx, StmtKind kind,
                                     uint64_t& bits) {
  if (kind == StmtKind::ReadStmt) {
    const uint64_t now = inputBits(run);
    if (now == bits) return std::nullopt;  // a READ that failed took no bit
    bits = now;
    return Write::Read;
  }
  if (kind == StmtKind::JumpRegisterStmt && (!fx.failed || !statementFailed(run))) return Write::Assigned;
  return std::nullopt;
}

VariableState stateOf(const Execution& run, Subject s) {
  return s.jump ? VariableState{VariableState::Bit, run.Jump(), 0} : run.Variable(s.variable);
}

// The writes of one subject in a run of the past again, with its state before each; it stops
// the run after `most` of them (0: never), or at the first with stopAtFirst.
class subjectWrites final : public Observer {
 public:
  subjectWrites(Subject s, const std::vector<StmtKind>& kinds, const Execution& run, size_t most)
      : state(stateOf(run, s)), s_(s), kinds_(kinds), most_(most), bits_(inputBits(run)) {}

  bool AfterLine(const Execution& run, const LineEffects& fx) override {
    std::optional<Write::Kind> kind;
    if (s_.jump) {
      kind = jumpWrite(run, fx, kinds_[fx.index], bits_);
    } else if (fx.assigned && *fx.assigned == s_.variable) {
      kind = Write::Assigned;
    } else if (state.kind == VariableState::Unassigned &&
               std::find(fx.marked.begin(), fx.marked.end(), s_.variable) != fx.marked.end()) {
      kind = Write::Marked;
    }
    if (!kind) return false;
    const VariableState after = stateOf(run, s_);
    found.push_back(
        {run.LinesExecuted() - 1, fx.line, *kind, state, after, *kind == Write::Read ? bits_ - 1 : 0});
    state = after;
    return most_ != 0 && found.size() >= most_;
  }
  // Marks matter only to a variable, and only while it is unassigned.
  bool WantsEffects() const override { return !s_.jump && state.kind == VariableState::Unassigned; }

  std::vector<Write> found;
  VariableState state;

 private:
  Subject s_;
  const std::vector<StmtKind>& kinds_;
  size_t most_;
  uint64_t bits_;
};

}  // namespace

// Every write in a stretch of the past, in the order of the run.
struct History::log {
  struct entry {
    uint64_t time;
    uint64_t line;
    Subject subject;
    Write::Kind kind;
    VariableState after;
    uint64_t input;  // a Read's
  };
  TimeSpan span;
  std::vector<entry> entries;
  size_t bytes() const { return sizeof(log) + entries.capacity() * sizeof(entry); }
};

// The writes of the subject last listed: all of those in `covered`.
struct History::listed {
  Subject subject;
  TimeSpan covered;
  std::vector<Write> writes;
};

namespace {

using logEntry = History::log::entry;

// Every write, for a log; it stops the run once the log would outgrow `mostEntries`.
class allWrites final : public Observer {
 public:
  allWrites(const std::vector<StmtKind>& kinds, const Execution& run, size_t mostEntries)
      : kinds_(kinds), most_(mostEntries), bits_(inputBits(run)) {}

  bool AfterLine(const Execution& run, const LineEffects& fx) override {
    const uint64_t time = run.LinesExecuted() - 1;
    if (fx.assigned)
      entries.push_back(
          {time, fx.line, Subject::Variable(*fx.assigned), Write::Assigned, run.Variable(*fx.assigned), 0});
    for (uint64_t v : fx.marked)  // a variable marked and then assigned by one line: one write
      if (!fx.assigned || *fx.assigned != v)
        entries.push_back({time, fx.line, Subject::Variable(v), Write::Marked, run.Variable(v), 0});
    if (const auto kind = jumpWrite(run, fx, kinds_[fx.index], bits_))
      entries.push_back({time, fx.line, Subject::JumpRegister(), *kind, stateOf(run, Subject::JumpRegister()),
                         *kind == Write::Read ? bits_ - 1 : 0});
    if (entries.size() <= most_) return false;
    overflowed = true;
    return true;
  }

  std::vector<logEntry> entries;
  bool overflowed = false;

 private:
  const std::vector<StmtKind>& kinds_;
  size_t most_;
  uint64_t bits_;
};

bool byTime(const logEntry& e, uint64_t t) { return e.time < t; }

}  // namespace

History::History(TimeTravel& tt, HistoryLimits limits)
    : tt_(tt), limits_(limits), generation_(tt.PastGeneration()) {
  limits_.logLines = std::max<uint64_t>(limits_.logLines, 1);
  std::vector<std::pair<uint64_t, StmtKind>> lines;
  for (const auto& [n, l] : tt.Run().Program().Lines()) lines.emplace_back(n, l.stmt->kind);
  std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [n, kind] : lines) kinds_.push_back(kind);
}

History::~History() = default;

void History::check() {
  interrupted_ = false;
  if (tt_.PastGeneration() == generation_) return;
  generation_ = tt_.PastGeneration();
  logs_.clear();
  logBytes_ = 0;
  listed_.reset();
}

void History::putBack(uint64_t now) {
  interrupted_ = interrupted_ || tt_.Interrupted();
  tt_.GoTo(now);
}

VariableState History::stateAt(Subject subject, uint64_t t) {
  tt_.GoTo(t);
  return stateOf(tt_.Run(), subject);
}

const History::log* History::logAt(uint64_t t) {
  const uint64_t cell = t / limits_.logLines * limits_.logLines;
  const uint64_t cellEnd = cell + std::min(limits_.logLines, UINT64_MAX - cell);
  const TimeSpan span{std::max(cell, tt_.HistoryStart()), std::min(cellEnd, tt_.Frontier())};
  if (t < span.from || t >= span.to) return nullptr;
  for (auto it = logs_.begin(); it != logs_.end(); ++it) {
    if (it->span.from == span.from && it->span.to > t) {
      logs_.splice(logs_.begin(), logs_, it);
      return &logs_.front();
    }
  }
  if (!tt_.GoTo(span.from)) {
    interrupted_ = interrupted_ || tt_.Interrupted();
    return nullptr;
  }
  allWrites recorder(kinds_, tt_.Run(), limits_.logBytes / 2 / sizeof(logEntry));
  tt_.Rerun(span, recorder);
  if (tt_.Interrupted()) {
    interrupted_ = true;
    return nullptr;
  }
  if (recorder.overflowed) return nullptr;
  log made{span, std::move(recorder.entries)};
  made.entries.shrink_to_fit();
  logBytes_ += made.bytes();
  logs_.push_front(std::move(made));
  while (logBytes_ > limits_.logBytes && logs_.size() > 1) {
    logBytes_ -= logs_.back().bytes();
    logs_.pop_back();
  }
  return &logs_.front();
}

std::optional<Write> History::latestLogged(const log& l, Subject subject, uint64_t before,
                                           bool& known) const {
  const auto end = std::lower_bound(l.entries.begin(), l.entries.end(), before, byTime);
  for (auto it = end; it != l.entries.begin();) {
    if ((--it)->subject != subject) continue;
    Write w{it->time, it->line, it->kind, {}, it->after, it->input};
    known = w.kind == Write::Marked;
    for (auto earlier = it; !known && earlier != l.entries.begin();) {
      if ((--earlier)->subject != subject) continue;
      w.before = earlier->after;
      known = true;
    }
    return w;
  }
  return std::nullopt;
}

std::optional<Write> History::earliestLogged(const log& l, Subject subject, uint64_t from,
                                             bool& known) const {
  for (auto it = std::lower_bound(l.entries.begin(), l.entries.end(), from, byTime); it != l.entries.end();
       ++it)
    if (it->subject == subject) return latestLogged(l, subject, it->time + 1, known);
  return std::nullopt;
}

void History::fillBefore(Subject subject, Write& w, bool known) {
  if (known) return;
  // No earlier write of it in its log: what it was where the log begins.
  for (const log& l : logs_)
    if (l.span.from <= w.time && w.time < l.span.to) {
      w.before = stateAt(subject, l.span.from);
      return;
    }
}

std::optional<Write> History::scanBack(Subject subject, TimeSpan span) {
  const std::vector<TimeSpan> pieces = tt_.MayWrite(subject, span);
  for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
    if (!tt_.GoTo(piece->from)) break;
    subjectWrites seen(subject, kinds_, tt_.Run(), 0);
    tt_.Rerun(*piece, seen);
    if (tt_.Interrupted()) {
      interrupted_ = true;
      return std::nullopt;
    }
    if (!seen.found.empty()) return seen.found.back();
  }
  return std::nullopt;
}

std::optional<Write> History::scanOn(Subject subject, TimeSpan span) {
  for (const TimeSpan& piece : tt_.MayWrite(subject, span)) {
    if (!tt_.GoTo(piece.from)) break;
    subjectWrites seen(subject, kinds_, tt_.Run(), 1);
    tt_.Rerun(piece, seen);
    if (!seen.found.empty()) return seen.found.front();
    if (tt_.Interrupted()) {
      interrupted_ = true;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<Write> History::Previous(Subject subject, uint64_t before) {
  check();
  const uint64_t now = tt_.Run().LinesExecuted();
  before = std::min(before, tt_.Frontier());
  if (before <= tt_.HistoryStart()) return std::nullopt;
  uint64_t searched = before;  // every write from here to `before` is known not to be one
  if (listed_ && listed_->subject == subject && listed_->covered.from <= before &&
      before <= listed_->covered.to) {
    const auto& ws = listed_->writes;
    const auto it =
        std::lower_bound(ws.begin(), ws.end(), before, [](const Write& w, uint64_t t) { return w.time < t; });
    if (it != ws.begin()) return *std::prev(it);
    searched = listed_->covered.from;
  }
  std::optional<Write> found;
  if (searched == before) {
    if (const log* l = logAt(before - 1)) {
      bool known = false;
      found = latestLogged(*l, subject, before, known);
      if (found) fillBefore(subject, *found, known);
      searched = l->span.from;
    }
  }
  if (!found && !interrupted_) found = scanBack(subject, {tt_.HistoryStart(), searched});
  putBack(now);
  return found;
}

std::optional<Write> History::Latest(Subject subject, uint64_t before) {
  check();
  before = std::min(before, tt_.Frontier());
  if (before <= tt_.HistoryStart()) return std::nullopt;
  std::optional<Write> found;
  uint64_t searched = before;
  if (const log* l = logAt(before - 1)) {
    bool known = false;
    found = latestLogged(*l, subject, before, known);
    searched = l->span.from;
  }
  if (!found && !interrupted_) found = scanBack(subject, {tt_.HistoryStart(), searched});
  return found;
}

std::optional<Write> History::Next(Subject subject, uint64_t from) {
  check();
  const uint64_t now = tt_.Run().LinesExecuted();
  from = std::max(from, tt_.HistoryStart());
  if (from >= tt_.Frontier()) return std::nullopt;
  uint64_t searched = from;  // every write from `from` to here is known not to be one
  if (listed_ && listed_->subject == subject && listed_->covered.from <= from && from < listed_->covered.to) {
    const auto& ws = listed_->writes;
    const auto it =
        std::lower_bound(ws.begin(), ws.end(), from, [](const Write& w, uint64_t t) { return w.time < t; });
    if (it != ws.end()) return *it;
    searched = listed_->covered.to;
  }
  std::optional<Write> found;
  if (searched == from) {
    if (const log* l = logAt(from)) {
      bool known = false;
      found = earliestLogged(*l, subject, from, known);
      if (found) fillBefore(subject, *found, known);
      searched = l->span.to;
    }
  }
  if (!found && !interrupted_) found = scanOn(subject, {searched, tt_.Frontier()});
  putBack(now);
  return found;
}

void History::remember(Subject subject, TimeSpan covered, std::span<const Write> writes) {
  if (!listed_ || listed_->subject != subject || listed_->covered.to != covered.from) {
    listed_ = std::make_unique<listed>(listed{subject, {covered.from, covered.from}, {}});
  }
  std::vector<Write>& kept = listed_->writes;
  kept.insert(kept.end(), writes.begin(), writes.end());
  listed_->covered.to = covered.to;
  if (kept.size() > limits_.cachedWrites) {
    // Past the budget only the latest writes stay, which are all those of a shorter stretch.
    const size_t drop = kept.size() - limits_.cachedWrites;
    listed_->covered.from = kept[drop - 1].time + 1;
    kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(drop));
  }
}

HistoryScan::HistoryScan(History& history, Subject subject, TimeSpan span, size_t most)
    : h_(history), subject_(subject), most_(most) {
  h_.check();
  TimeTravel& tt = h_.tt_;
  span_ = {std::max(span.from, tt.HistoryStart()), std::min(span.to, tt.Frontier())};
  if (span_.to < span_.from) span_.to = span_.from;
  scannedTo_ = span_.from;
  generation_ = tt.PastGeneration();
  pieces_ = tt.MayWrite(subject, span_);
  done_ = pieces_.empty();
  if (done_) scannedTo_ = span_.to;
}

std::span<const Write> HistoryScan::More(uint64_t lines) {
  batch_.clear();
  TimeTravel& tt = h_.tt_;
  if (done_) return batch_;
  if (tt.PastGeneration() != generation_) {  // the past is no longer the one being listed
    done_ = true;
    return batch_;
  }
  h_.check();
  interrupted_ = false;
  const uint64_t now = tt.Run().LinesExecuted();
  uint64_t budget = lines;
  const TimeSpan covered{scannedTo_, scannedTo_};
  while (next_ < pieces_.size()) {
    const TimeSpan& piece = pieces_[next_];
    const uint64_t from = std::max(piece.from, scannedTo_);
    if (from >= piece.to) {
      ++next_;
      continue;
    }
    const uint64_t to = budget == 0 ? piece.to : std::min(piece.to, from + std::min(budget, piece.to - from));
    if (!tt.GoTo(from)) {
      interrupted_ = tt.Interrupted();
      break;
    }
    subjectWrites seen(subject_, h_.kinds_, tt.Run(), most_ == 0 ? 0 : most_ - count_);
    tt.Rerun({from, to}, seen);
    batch_.insert(batch_.end(), seen.found.begin(), seen.found.end());
    count_ += seen.found.size();
    const uint64_t reached = tt.Run().LinesExecuted();
    if (most_ != 0 && count_ >= most_) {
      full_ = done_ = true;
      scannedTo_ = batch_.back().time + 1;
      break;
    }
    if (tt.Interrupted()) {
      interrupted_ = true;
      scannedTo_ = std::max(from, reached);
      break;
    }
    scannedTo_ = to;
    if (to == piece.to) ++next_;
    if (budget != 0) {
      budget -= to - from;
      if (budget == 0) break;
    }
  }
  if (next_ == pieces_.size() && !full_ && !interrupted_) {
    done_ = true;
    scannedTo_ = span_.to;
  }
  h_.putBack(now);
  h_.remember(subject_, {covered.from, scannedTo_}, batch_);
  return batch_;
}

}  // namespace zuv
