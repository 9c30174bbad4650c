// The history of a variable or of the jump register in a run: every write of it, when, by
// which line, and what it was before and after. A zuv run is determined by its program and its
// input, so its whole past can be run again (timetravel.h): a history is found by running the
// past again, looking only where a summary of what each stretch wrote does not rule it out,
// and what it finds near the present is kept for the questions that follow (the previous and
// the next write, the origin of a value).
//
// Memory: a listing passes its writes on in batches and keeps none of them itself; the history
// keeps at most HistoryLimits::cachedWrites writes of the subject last listed and
// HistoryLimits::logBytes of logs of short stretches, beside the time travel's own summaries
// (1 KiB a snapshot).
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <zuv/execution.h>
#include <zuv/timetravel.h>

namespace zuv {

// One write of a subject.
struct Write {
  enum Kind : uint8_t {
    Assigned,  // an assignment to the variable, or THE JUMP REGISTER EQUALS
    Marked,    // the unassigned variable was read as a bit or had its address taken: now a bit 0
    Read,      // a READ set the jump register from the input
  };
  uint64_t time = 0;  // lines executed before the line ran: TimeTravel::GoTo(time) stands before it
  uint64_t line = 0;  // the line that wrote
  Kind kind = Assigned;
  VariableState before, after;  // the jump register as a bit variable
  // A Read: the bit of the input it took, from 0: bit input % 8 (from the most significant) of
  // byte input / 8.
  uint64_t input = 0;

  friend bool operator==(const Write&, const Write&) = default;
};

struct HistoryLimits {
  size_t cachedWrites = size_t{1} << 18;  // writes of the subject last listed, kept for Previous and Next
  size_t logBytes = size_t{16} << 20;     // logs of every write in short stretches, for Previous and origins
  uint64_t logLines = uint64_t{1} << 16;  // the lines of one such stretch
};

class HistoryScan;

// Questions about the writes in a run's known past (TimeTravel::HistoryStart() to Frontier()).
// Each leaves the run where it stood; each can be stopped by TimeTravel::Interrupt(), after
// which Interrupted() is true and the answer is what was found until then.
class History {
 public:
  explicit History(TimeTravel& tt, HistoryLimits limits = {});
  ~History();
  History(const History&) = delete;
  History& operator=(const History&) = delete;

  TimeTravel& Travel() { return tt_; }

  // The latest write of the subject before time `before`; none if there was none since the
  // history's start (or the search was interrupted).
  std::optional<Write> Previous(Subject subject, uint64_t before);
  // The earliest write at or after time `from`, up to the frontier.
  std::optional<Write> Next(Subject subject, uint64_t from);
  bool Interrupted() const { return interrupted_; }

  // As Previous, but without the state before (left unassigned), which may cost one more
  // run, and leaving the run wherever the search took it (TimeTravel::GoTo puts it back): for
  // questions that ask many, such as an origin.
  std::optional<Write> Latest(Subject subject, uint64_t before);

  struct log;  // every write in a stretch (history.cc)

 private:
  friend class HistoryScan;
  struct listed;

  // Forgets what no longer holds: everything after TimeTravel::Changed, and what lies before
  // the history's start.
  void check();
  // The log of every write in the stretch of logLines lines that holds time t (t < frontier),
  // made if need be; null if it would not fit in logBytes (or the run was interrupted).
  const log* logAt(uint64_t t);
  // Runs the pieces of [from, to) that may write the subject, latest first, for its latest
  // write before `to`.
  std::optional<Write> scanBack(Subject subject, TimeSpan span);
  // The latest write of the subject in the log before time `before`, with its state before
  // when an earlier one in the log has it.
  std::optional<Write> latestLogged(const log& l, Subject subject, uint64_t before, bool& known) const;
  std::optional<Write> earliestLogged(const log& l, Subject subject, uint64_t from, bool& known) const;
  // Runs the pieces of [from, to) that may write the subject, earliest first, for its earliest
  // write at or after `from`.
  std::optional<Write> scanOn(Subject subject, TimeSpan span);
  // The state of the subject at time t (the run goes there).
  VariableState stateAt(Subject subject, uint64_t t);
  // Gives a write found in a log its state before, if the log did not have it.
  void fillBefore(Subject subject, Write& w, bool known);
  void putBack(uint64_t now);
  void remember(Subject subject, TimeSpan covered, std::span<const Write> writes);

  TimeTravel& tt_;
  HistoryLimits limits_;
  uint64_t generation_ = 0;
  std::list<log> logs_;  // the latest used first
  size_t logBytes_ = 0;
  std::unique_ptr<listed> listed_;  // the writes of the subject last listed
  std::vector<StmtKind> kinds_;     // by row (the place of a line by increasing number): its statement
  bool interrupted_ = false;
};

// A listing of the writes of a subject in a span of the known past, oldest first, that goes
// on in pieces: each More runs a part of the past again and gives the writes it found, and
// the run stands where it stood between two pieces. At most `most` writes are listed (0: no
// limit): past them the listing stops, Full() says so, and ScannedTo() says where it stopped,
// so that another listing from there goes on.
class HistoryScan {
 public:
  HistoryScan(History& history, Subject subject, TimeSpan span, size_t most = 0);

  // Runs on for about `lines` more lines of the past (0: to the end) and gives the writes
  // found by this call, oldest first.
  std::span<const Write> More(uint64_t lines = 0);
  bool Done() const { return done_; }  // the whole span is listed, or Full()
  bool Full() const { return full_; }  // stopped at `most` writes
  bool Interrupted() const { return interrupted_; }
  // The writes of the span before this time are all listed.
  uint64_t ScannedTo() const { return scannedTo_; }
  size_t Count() const { return count_; }
  const TimeSpan& Span() const { return span_; }
  Subject Of() const { return subject_; }

 private:
  History& h_;
  Subject subject_;
  TimeSpan span_;
  size_t most_;
  std::vector<TimeSpan> pieces_;  // what is left to run, in order
  size_t next_ = 0;
  uint64_t scannedTo_;
  size_t count_ = 0;
  bool done_ = false, full_ = false, interrupted_ = false;
  std::vector<Write> batch_;
  uint64_t generation_;
};

}  // namespace zuv
