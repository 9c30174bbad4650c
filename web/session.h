// What the playground's module keeps for one program: its run over bytes in memory, going
// forward in slices, and what a failure says and where it is. zuv_module.cc hands it to
// JavaScript through C functions; it is plain C++ over the library's public headers, so the
// native tests run it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <zuv/bitio/memory.h>
#include <zuv/errors/error.h>
#include <zuv/execution.h>
#include <zuv/history.h>
#include <zuv/timetravel.h>

namespace zuv::web {

// What Load and Continue return (the module passes the numbers to JavaScript).
enum status : int { running = 0, done = 1, failed = 2 };

// Where a failure is: nowhere, at a position of the source, or on a numbered line.
enum failureKind : int { noFailure = 0, parseFailure = 1, runFailure = 2 };

// The line budget of one slice from a JavaScript number: 0 (no limit) for 0, infinity and
// anything at or beyond 2^64; a fraction is rounded down, but a positive one allows one line.
// False for what no budget means (NaN, a negative number), which a slice refuses.
bool LineBudget(double maxLines, uint64_t& lines);

class Session {
 public:
  // Parses the program text and prepares its run over a copy of the input bytes, in place of
  // whatever the session held before (run, output, failure). `running` when the run is ready
  // for Continue, or `failed` with the parse failure. A run for debugging can go back, and with
  // `counting` counts how often each line runs.
  status Load(std::string_view text, const uint8_t* input, size_t inputSize, bool debugging = false,
              bool counting = false);
  // Runs up to maxLines more lines (0: to the end). A budget that LineBudget refuses runs
  // nothing and changes nothing.
  status Continue(double maxLines);
  // Whether later runs may go through WebAssembly generated for the program (on unless turned
  // off); steps of a few lines keep to the interpreter anyway.
  void SetTier(bool on) { tier_ = on; }
  uint64_t LinesInTier() const { return run_ ? run_->LinesInTier() : 0; }

  status State() const { return state_; }
  uint64_t LinesExecuted() const { return run_ ? run_->LinesExecuted() : 0; }
  // The input bytes the run has read where it stands, which going back puts back too.
  uint64_t BytesRead() const { return run_ ? run_->BytesRead() : 0; }
  // The output written since the last ClearOutput.
  const std::vector<uint8_t>& Output() const { return out_.Bytes(); }
  void ClearOutput() { out_.Clear(); }
  // The output byte being built: its bit count times 256 plus its bits (first bit highest).
  int PendingBits() const;

  // ---- Debugging ----
  // The run, between slices; null when the program did not load.
  const Execution* Run() const { return run_; }
  // Breakpoints by line number, in place of the ones set before.
  void SetBreakpoints(const std::vector<uint64_t>& lines);
  // The variables the program names (VARIABLE n), in increasing order: the state panel's rows.
  const std::vector<uint64_t>& NamedVariables() const { return named_; }
  // Whether the last Continue stopped before a line with a breakpoint.
  bool AtBreakpoint() const { return atBreakpoint_; }
  // Going back, also from the end of a run or its failure: whether a line has run that can be
  // taken back; StepBack takes back up to `lines` lines; ReverseContinue goes back to the last
  // breakpoint passed, or to the start, and says whether it stopped at a breakpoint. Either
  // leaves the run running again.
  bool CanStepBack() const;
  status StepBack(double lines);
  bool ReverseContinue();
  // ---- Time, history and origins (a run for debugging) ----
  // The moments that going back and forth reaches: from the history's start to the furthest the
  // run has been (lines executed).
  uint64_t HistoryStart() const { return travel_ ? travel_->HistoryStart() : 0; }
  uint64_t Frontier() const { return travel_ ? travel_->Frontier() : LinesExecuted(); }
  // Puts the run at moment t (rounded down), back or forward: forward past the frontier it runs
  // on, with no stop, to t or the end, in one call. A t that is no moment (NaN, negative, 2^64
  // or more) changes nothing.
  status GoToTime(double t);
  // The history of the run, null without one.
  History* Writes() { return history_.get(); }
  // One listing of a subject's writes at a time: a new one (or a new load) ends the one before.
  // StartListing gives its number, from 1; Listing(n) the listing while it is that one.
  uint32_t StartListing(Subject subject, TimeSpan span, size_t most);
  HistoryScan* Listing(uint32_t number) { return number == listingNumber_ ? listing_.get() : nullptr; }

  // How often each line ran, by increasing line number: lines that ran, in a run for debugging.
  std::vector<std::pair<uint64_t, uint64_t>> LineCounts() const;

  // The failure's message, as zuv prints it before the usage text, and where it is: a parse
  // failure's line, column and offset; a run failure's source line where its zuv line begins.
  const std::string& Message() const { return message_; }
  failureKind Kind() const { return kind_; }
  int64_t Line() const { return line_; }
  int64_t Column() const { return column_; }
  int64_t Offset() const { return offset_; }

 private:
  void dropRun();
  void backInTime();  // after going back: running, with no failure
  void fail(const error& err);
  void outOfMemory();  // the variables or the output outgrew the memory there is

  std::vector<uint8_t> input_;  // the caller's bytes
  bitio::MemorySource in_;      // over input_
  bitio::MemorySink out_;
  // The run, after in_ and out_, which it uses: a plain one, or one that can go back.
  std::unique_ptr<Execution> plain_;
  std::unique_ptr<TimeTravel> travel_;
  std::unique_ptr<History> history_;       // over travel_
  std::unique_ptr<HistoryScan> listing_;  // over history_
  uint32_t listingNumber_ = 0;
  std::unique_ptr<LineCounter> counter_;
  Execution* run_ = nullptr;  // plain_'s or travel_'s
  status state_ = done;
  bool atBreakpoint_ = false;
  std::vector<uint64_t> breakpoints_;
  std::vector<uint64_t> named_;
  bool tier_ = true;
  std::string message_;
  failureKind kind_ = noFailure;
  int64_t line_ = 0, column_ = 0, offset_ = 0;
};

}  // namespace zuv::web
