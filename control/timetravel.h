// Going backwards in a run. A zuv run is determined by its program and the input bytes it
// reads, so an earlier state is had again by putting the run back into a snapshot taken before
// it and running forward to it, with the input replayed from what was read and the output that
// already went out held back.
//
// Snapshots are taken as the run first goes forward, at a spacing that grows with the run: when
// there are more than a set number of them, or they hold more than a memory budget, every
// second one goes and the spacing doubles. So a run of any length holds at most the budget,
// a program with few variables a small part of it (pages of variables that did not change
// between two snapshots are shared), and going back costs at most one re-execution of one
// interval. Nothing kept grows with the output: only a short tail of it is kept, for showing.
// The input bytes read are kept, since the run may read them again, up to a budget of their
// own: past it the oldest part of the history goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zuv/ast.h>
#include <zuv/execution.h>

namespace zuv {

// What a history or an origin is of: one variable, or the jump register.
struct Subject {
  bool jump = false;
  uint64_t variable = 0;  // when not jump
  static constexpr Subject Variable(uint64_t v) { return {false, v}; }
  static constexpr Subject JumpRegister() { return {true, 0}; }
  friend bool operator==(const Subject&, const Subject&) = default;
};

// A stretch of a run's time, in lines executed: the states from `from` up to, not with, `to`;
// the lines that run in it are those that run from the state at `from` on.
struct TimeSpan {
  uint64_t from = 0, to = 0;
  friend bool operator==(const TimeSpan&, const TimeSpan&) = default;
};

struct TimeTravelLimits {
  size_t memoryBudget = size_t{256} << 20;  // bytes that the snapshots may hold in all
  size_t maxSnapshots = 1024;
  uint64_t firstSpacing = uint64_t{1} << 16;  // lines between the first snapshots
  // Input bytes kept for replaying. Past it, the oldest snapshots go, with the input before
  // them, so that the history starts later (HistoryStart); a run reading a large input keeps
  // half of this at least.
  size_t inputBudget = size_t{64} << 20;
};

// What the time travel holds and has done, for reports and tests.
struct TimeTravelFigures {
  size_t snapshots = 0;
  size_t snapshotBytes = 0;      // held by the snapshots now
  size_t peakSnapshotBytes = 0;  // the most they ever held
  uint64_t spacing = 0;          // lines between the snapshots taken from now on
  size_t inputBytesKept = 0;     // input read, kept for replaying
  uint64_t linesReplayed = 0;    // lines run again to reach earlier states, in all
};

// Why a reverse continue stopped.
enum class ReverseStop : uint8_t {
  Breakpoint,   // the next line has a breakpoint
  Watch,        // the next line changes a watched variable (ReverseWatchChanges says how)
  Start,        // back at the start of the run: nothing earlier stops it
  Interrupted,  // Interrupt() was called; the run stands where it stood before
};

// How a reverse continue treats the caller's own breakpoints (numbered by the caller from 0),
// when whether one stops the run depends on how many of its crossings were met before going
// back: a debugger's ignore counts and hit counts, which count the crossings met going back
// as those met going forward. A crossing is the run standing before a line that has one of
// Execution's breakpoints.
class ReverseCrossings {
 public:
  virtual ~ReverseCrossings() = default;
  // At a crossing: adds to `hit` the caller's breakpoints that it counts for (those on the
  // line whose condition holds). Asked in the run's own order, interval by interval, and for
  // the same crossing more than once: it must depend on the run's state alone.
  virtual void Hits(const Execution& run, std::vector<size_t>& hit) = 0;
  // After `passed` crossings of breakpoint i were met going back, which of the next
  // `crossings` of them, latest first and counting from 1, stops the run: 0 if none does.
  virtual uint64_t StopsAt(size_t i, uint64_t passed, uint64_t crossings) const = 0;
  // Once the reverse continue is over (not when it was interrupted), for each breakpoint that
  // it met: the crossings of it met going back, the one where the run stopped included.
  virtual void Passed(size_t i, uint64_t crossings) = 0;
};

class TimeTravel {
 public:
  // A run of prog over r and w, as Execution would make it; r and w must outlive it.
  TimeTravel(Program prog, ByteSource& r, ByteSink& w, TimeTravelLimits limits = {});
  ~TimeTravel();
  TimeTravel(const TimeTravel&) = delete;
  TimeTravel& operator=(const TimeTravel&) = delete;

  // The run, for breakpoints and inspection. Go forward with Continue below, not with the run's
  // own, so that snapshots are taken on the way.
  Execution& Run() { return *run_; }
  const Execution& Run() const { return *run_; }

  // Execution::Continue, taking snapshots as the run goes where it has not been before.
  StopReasons Continue(uint64_t maxLines = 0);
  // Execution::SetObserver for the run's forward Continues; runs made again to reach an earlier
  // state do not show it their lines.
  error SetObserver(Observer* observer);

  // ---- Going back ----
  // Puts the run into its state after exactly `lines` lines (forward or back): false, with the
  // run at its end, if it ends sooner, or where it stood if interrupted.
  bool GoTo(uint64_t lines);
  // Back `lines` lines, or to the start: false if it was there already.
  bool StepBack(uint64_t lines = 1);
  // Back to the latest earlier state at which a forward run would have stopped: before a line
  // with a breakpoint, or before a line that changed a watched variable (Execution::Watch).
  // `accept`, when given, is asked at each breakpoint on the way, with the run in that state:
  // false passes it by (a debugger's breakpoint conditions).
  ReverseStop ReverseContinue(const std::function<bool(const Execution&)>& accept = {});
  // The same, where the caller's breakpoints decide how the crossings on the way count; a
  // watch stops it at its latest change, as above.
  ReverseStop ReverseContinue(ReverseCrossings& crossings);
  // After ReverseContinue stopped at a breakpoint (or at a watch where one stands too): the
  // caller's breakpoints that stop it there (for the first form, 0 if it stopped).
  std::span<const size_t> ReverseBreakpoints() const { return reverseBreakpoints_; }
  // After ReverseContinue stopped for a watch: what the next line changes.
  std::span<const WatchChange> ReverseWatchChanges() const { return reverseChanges_; }
  // Back to just before the line that last changed variable v's state by an assignment, or by
  // making it a bit variable when it was first read: that line runs next. Nothing, and the run
  // stays, if no line did since the start (or the search was interrupted).
  std::optional<uint64_t> LastWrite(uint64_t v);

  // After the caller changed the run's state itself (a debugger's set var or jump): the run
  // goes on from the changed state, which re-executing an earlier snapshot would not reach, so
  // the history starts again here and going back stops at this point. Output from here on goes
  // to the sink as the changed run writes it.
  void Changed();
  // The earliest state that going back reaches, as lines executed: 0 unless the run changed.
  uint64_t HistoryStart() const;
  // Whether the history starts with the run's first state: the run was never changed (a
  // change before the first line restarts it at time 0 too).
  bool HistoryFromTheStart() const { return HistoryStart() == 0 && generation_ == 0; }
  // Why the history starts where it does, for a message: `change` (the tool's words for a change
  // of the run) when the last change started it, the input limit when the input read past
  // inputBudget moved it, "" when it starts with the run.
  std::string WhyTheHistoryStarts(std::string_view change) const;

  // ---- Running the known past again, for questions about it (history.h, origin.h) ----
  // The most lines the run has ever executed: the known past is the states from HistoryStart()
  // to Frontier().
  uint64_t Frontier() const { return frontier_; }
  // Why moment `at` is not in the known past ("time 9 is not in the known past, from time 0 to
  // 8"), or "" when it is: a moment not yet run, or given up, has no writes to answer from.
  std::string OutsideTheKnownPast(uint64_t at) const;
  // Runs the lines of `span` (within the known past) again, showing `observer` each with its
  // effects, and leaves the run where that stopped: at span.to, or earlier if the observer
  // asked to stop or Interrupt() came (Interrupted() says which). Breakpoints and watches do
  // not stop it. GoTo puts the run back afterwards. The stretches between two snapshots that
  // it runs whole are summarised for MayWrite.
  void Rerun(TimeSpan span, Observer& observer);
  // The pieces of `span` (split where snapshots stand) in which a line may have written the
  // subject, in order: all of them but those that a Rerun found free of it.
  std::vector<TimeSpan> MayWrite(Subject subject, TimeSpan span) const;
  // Changes whenever the known past is given up (Changed): what was learnt of it before then
  // is no longer true.
  uint64_t PastGeneration() const { return generation_; }

  // Stops a Continue or a search going back; safe from another thread or a signal handler.
  void Interrupt() { run_->Interrupt(); }
  // Whether the last GoTo, StepBack, ReverseContinue or LastWrite was stopped by Interrupt:
  // then the run stands where the interrupt left it (a search goes back to where it began).
  bool Interrupted() const { return interrupted_; }

  // Whether the next input byte the run reads comes from what was read already (it is going
  // forward again after going back): such a READ never waits for the real source.
  bool ReplayingInput() const;

  // The last bytes of the output so far (up to maxBytes, and up to the tail that is kept), and
  // of the input read so far (up to maxBytes), where the run stands.
  std::string OutputTail(size_t maxBytes) const;
  std::string InputTail(size_t maxBytes) const;
  static constexpr size_t kOutputTail = 4096;

  TimeTravelFigures Figures() const;

  struct writeSummary;  // what a stretch of the run wrote (timetravel.cc)

 private:
  class replaySource;
  class replaySink;
  using snapshot = std::shared_ptr<const ExecutionSnapshot>;

  // Runs at most `lines` lines forward (0: no limit), taking snapshots past the last one.
  // `stops`: stop for breakpoints and watches as Continue does.
  StopReasons forward(uint64_t lines, bool stops);
  void takeSnapshot();
  void thin();
  // The run's state after `lines` lines, from the latest snapshot at or before it (or from
  // where the run stands, if that is nearer): false if the run ends sooner or is interrupted.
  bool reach(uint64_t lines);
  // Searches back from the present, interval by interval, for the latest state that `scan`
  // finds: scan(end, found) runs the run forward to `end` lines and sets found to the latest
  // state it passed that counts (as lines executed); it returns false if interrupted.
  template <class Scan>
  std::optional<uint64_t> searchBack(Scan&& scan, bool& interrupted);
  void restoreSnapshot(const snapshot& s);
  // Runs on to `end` lines without stopping for breakpoints or watches; false if interrupted
  // or stopped by the observer.
  bool runTo(uint64_t end);
  void restartHistory();             // the history starts where the run stands
  void keepInputWithinBudget();      // at the frontier, after input may have been read
  void noteProgress(uint64_t from);  // lines from `from` to now ran; counts those run again

  TimeTravelLimits limits_;
  std::unique_ptr<replaySource> source_;
  std::unique_ptr<replaySink> sink_;
  std::unique_ptr<Execution> run_;
  Observer* observer_ = nullptr;
  std::vector<snapshot> snapshots_;  // by LinesExecuted, the first at the start
  // What the lines after each snapshot wrote, up to the next one (or the frontier), once a
  // Rerun has run them whole: by snapshot, null while unknown.
  std::vector<std::unique_ptr<writeSummary>> summaries_;
  std::vector<bool> jumpRows_;  // by row: the line is a READ or THE JUMP REGISTER EQUALS
  uint64_t generation_ = 0;
  bool cutByInput_ = false;  // the input limit moved the history's start after the last change
  size_t snapshotBytes_ = 0, peakSnapshotBytes_ = 0;
  uint64_t spacing_;
  uint64_t frontier_ = 0;  // the most lines the run has ever executed
  uint64_t linesReplayed_ = 0;
  std::vector<WatchChange> reverseChanges_;
  std::vector<size_t> reverseBreakpoints_;
  bool interrupted_ = false;
};

}  // namespace zuv
