/*
 * Keeps one program's run and moves it forward in slices, back, or to a given moment. Load builds
 * either a plain Execution or a TimeTravel with its History, and run_ points at the execution in
 * use, so most methods need not tell the two apart. Moves update state_ and the failure fields,
 * which callers read afterwards. When memory runs out, the run is dropped and the session stays
 * failed until the next Load.
 */
#include "session.h"

#include <zuv/analysis/document.h>
#include <zuv/lex.h>
#include <zuv/runerrors.h>

#include <cmath>
#include <new>
#include <span>

#include "debugging.h"

namespace zuv::web {

// 2.7 gives 2, 0.4 gives 1 and 0 stays 0. On false, lines is left unset and must not be read.
bool LineBudget(double maxLines, uint64_t& lines) {
  if (std::isnan(maxLines) || maxLines < 0) return false;
  // Must come before the cast, which is undefined for a double that does not fit in 64 bits.
  if (maxLines >= 0x1p64) {  // infinity included: more lines than a run can count
    lines = 0;
    return true;
  }
  lines = static_cast<uint64_t>(maxLines);  // in range: rounds toward zero
  // Without this, 0.4 would truncate to 0 and mean no limit at all.
  if (lines == 0 && maxLines > 0) lines = 1;
  return true;
}

// The order matters: each object goes before what it points to. counter_ comes after travel_,
// which holds a bare pointer to it as its observer.
void Session::dropRun() {
  run_ = nullptr;
  listing_.reset();  // over history_, over travel_
  history_.reset();
  travel_.reset();  // they read in_ and write out_, which start over after them
  plain_.reset();
  counter_.reset();
}

status Session::Load(std::string_view text, const uint8_t* input, size_t inputSize, bool debugging,
                     bool counting) {
  // The old run goes first, because it reads in_, a view over the input_ that is reassigned below.
  dropRun();
  message_.clear();
  kind_ = noFailure;
  line_ = column_ = offset_ = 0;
  out_.Clear();
  named_.clear();
  try {
    input_.assign(input, input + inputSize);
    in_ = bitio::MemorySource(std::span<const uint8_t>(input_));
    auto [prog, err] = ParseString(text);
    if (err) {
      fail(err);
      return state_;
    }
    named_ = web::NamedVariables(analysis::Document(std::string(text)));
    if (debugging) {
      // The counter needs prog before the next line moves it away. Counting has no effect unless
      // debugging is on.
      if (counting) counter_ = std::make_unique<LineCounter>(prog);
      travel_ = std::make_unique<TimeTravel>(std::move(prog), in_, out_);
      if (counter_) travel_->SetObserver(counter_.get());
      history_ = std::make_unique<History>(*travel_);
      run_ = &travel_->Run();
    } else {
      plain_ = std::make_unique<Execution>(std::move(prog), in_, out_);
      run_ = plain_.get();
    }
    // Breakpoints and the tier setting belong to the session and carry over to each new run.
    for (uint64_t line : breakpoints_) run_->SetBreakpoint(line);
    run_->AllowTier(tier_);
    state_ = running;
  } catch (const std::bad_alloc&) {
    outOfMemory();
  }
  return state_;
}

status Session::Continue(double maxLines) {
  uint64_t lines;
  if (state_ != running || !LineBudget(maxLines, lines)) return state_;
  atBreakpoint_ = false;
  try {
    const StopReasons why = travel_ ? travel_->Continue(lines) : run_->Continue(lines);
    // Several reasons can hold at once; an end or a failure wins over a breakpoint.
    if (why.Has(StopReason::Ended))
      state_ = done;
    else if (why.Has(StopReason::Failed))
      fail(run_->Err());
    else
      atBreakpoint_ = why.Has(StopReason::Breakpoint);  // else a budget spent: the next slice goes on
  } catch (const std::bad_alloc&) {
    outOfMemory();
  }
  return state_;
}

// With no run the lines are only remembered, and Load sets them later.
void Session::SetBreakpoints(const std::vector<uint64_t>& lines) {
  breakpoints_ = lines;
  if (!run_) return;
  run_->ClearBreakpoints();
  for (uint64_t line : breakpoints_) run_->SetBreakpoint(line);
}

// A run that ended or failed can go back too: the states before its last line are still there.
status Session::GoToTime(double t) {
  // Written as a negated range because comparisons with NaN are false, so NaN is refused too.
  if (!travel_ || !(t >= 0 && t < 0x1p64)) return state_;  // NaN and what no run reaches
  const auto lines = static_cast<uint64_t>(t);
  atBreakpoint_ = false;
  try {
    travel_->GoTo(lines);
    // Going forward can reach the end or a failure again, so the state is taken from the run.
    // Otherwise an earlier end or failure is cleared.
    if (run_->Done()) {
      if (run_->Err()) {
        fail(run_->Err());
      } else {
        state_ = done;
      }
    } else {
      backInTime();
    }
  } catch (const std::bad_alloc&) {
    outOfMemory();
  }
  return state_;
}

uint32_t Session::StartListing(Subject subject, TimeSpan span, size_t most) {
  // The old listing ends even when no new one can start. The number 0 means none was started.
  listing_.reset();
  if (!history_) return 0;
  listing_ = std::make_unique<HistoryScan>(*history_, subject, span, most);
  return ++listingNumber_;
}

bool Session::CanStepBack() const { return travel_ && run_->LinesExecuted() > travel_->HistoryStart(); }

// Leaves atBreakpoint_ alone, since ReverseContinue sets it just before calling this.
void Session::backInTime() {
  state_ = running;
  message_.clear();
  kind_ = noFailure;
  line_ = column_ = offset_ = 0;
}

status Session::StepBack(double maxLines) {
  uint64_t lines;
  // LineBudget gives 0 for 0 and for anything from 2^64 up; neither steps back.
  if (!CanStepBack() || !LineBudget(maxLines, lines) || lines == 0) return state_;
  atBreakpoint_ = false;
  try {
    travel_->StepBack(lines);
    backInTime();
  } catch (const std::bad_alloc&) {
    outOfMemory();
  }
  return state_;
}

bool Session::ReverseContinue() {
  if (!CanStepBack()) return false;
  atBreakpoint_ = false;
  try {
    atBreakpoint_ = travel_->ReverseContinue() == ReverseStop::Breakpoint;
    backInTime();
  } catch (const std::bad_alloc&) {
    outOfMemory();
  }
  return atBreakpoint_;
}

std::vector<std::pair<uint64_t, uint64_t>> Session::LineCounts() const {
  std::vector<std::pair<uint64_t, uint64_t>> ran;
  if (!counter_) return ran;
  for (const auto& [line, count] : counter_->Counts()) {
    if (count) ran.emplace_back(line, count);
  }
  return ran;
}

int Session::PendingBits() const {
  if (!run_ || state_ != running) return 0;
  const PartialByte pending = run_->PendingOutputBits();
  // Three bits 101 held as 0xA0 give 3 * 256 + 160 = 928.
  return static_cast<int>(pending.bits << 8 | pending.byte);
}

void Session::fail(const error& err) {
  state_ = failed;
  message_ = err->Error();
  // An error of neither type below, such as running out of memory, keeps this kind and has only a
  // message.
  kind_ = noFailure;
  if (auto* p = dynamic_cast<const ParseError*>(err.get())) {
    kind_ = parseFailure;
    line_ = p->Line;
    column_ = p->Column;
    offset_ = p->Offset;
  } else if (auto* r = dynamic_cast<const ProgramError*>(err.get())) {
    kind_ = runFailure;
    // Needs run_ still in place to map the program's line number to its place in the source;
    // without it the line is 0.
    const zuv::line* failing = run_ ? run_->Program().Find(r->Line) : nullptr;
    line_ = failing ? failing->where.line : 0;  // the source line where that line begins
    column_ = 0;
    offset_ = 0;
  }
}

void Session::outOfMemory() {
  // Frees the run's memory before fail copies the message, which itself may allocate.
  dropRun();
  fail(ErrOutOfMemory);
}

}  // namespace zuv::web
