// Run control: one run of a program that goes forward in slices of lines and can be inspected
// between them. Front ends that show a program running (a debugger, a tracer, a browser
// playground that must stay responsive) drive it; Program::RunByte is the same run in one go.
//
// A run in slices is exactly the run in one go: the same marks, errors, output bytes and input
// bytes consumed, whatever the slices' sizes, including the seven completing 0 bits written
// after a normal end.
#pragma once

#include <zuv/ast.h>
#include <zuv/errors/error.h>

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace zuv {

// A reason why Continue returned. The first five leave the run between two lines, with the
// next line not yet run; the last two end it.
enum class StopReason : uint8_t {
  Budget,      // the line budget is spent
  Breakpoint,  // the next line to run has a breakpoint
  Interrupt,   // Interrupt() was called
  Watch,       // the line just run changed a watched variable (WatchChanges())
  Observer,    // the observer asked to stop (Execution::SetObserver)
  Ended,       // the program ended normally and its last byte is completed
  Failed,      // a statement failed, or the completed last byte could not be written: Err()
};

// The reasons that hold at one stop: every one of them, so that a front end never checks a
// breakpoint or a budget again itself. Iterates in the order of StopReason.
class StopReasons {
 public:
  constexpr StopReasons() = default;
  constexpr StopReasons(StopReason r) : bits_(bit(r)) {}  // NOLINT: a set of one reason
  constexpr StopReasons(std::initializer_list<StopReason> rs) {
    for (StopReason r : rs) bits_ |= bit(r);
  }

  constexpr bool Has(StopReason r) const { return bits_ & bit(r); }
  constexpr bool Empty() const { return bits_ == 0; }
  // The run is over: Ended or Failed is among the reasons.
  constexpr bool Over() const { return Has(StopReason::Ended) || Has(StopReason::Failed); }
  constexpr void Add(StopReason r) { bits_ |= bit(r); }
  constexpr void Add(StopReasons rs) { bits_ |= rs.bits_; }

  class iterator {
   public:
    using value_type = StopReason;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    StopReason operator*() const { return static_cast<StopReason>(std::countr_zero(rest_)); }
    iterator& operator++() {
      rest_ &= static_cast<uint8_t>(rest_ - 1);
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const iterator&, const iterator&) = default;

   private:
    friend class StopReasons;
    explicit iterator(uint8_t rest) : rest_(rest) {}
    uint8_t rest_ = 0;
  };
  iterator begin() const { return iterator(bits_); }
  iterator end() const { return iterator(0); }

  friend constexpr bool operator==(StopReasons, StopReasons) = default;

 private:
  static constexpr uint8_t bit(StopReason r) { return static_cast<uint8_t>(1u << static_cast<unsigned>(r)); }
  uint8_t bits_ = 0;
};

// What one variable is at the moment.
struct VariableState {
  enum Kind : uint8_t { Unassigned, Bit, Address };
  Kind kind = Unassigned;
  bool bit = false;      // a bit variable's bit
  uint64_t address = 0;  // the address an address variable holds

  friend bool operator==(const VariableState&, const VariableState&) = default;
};

// What one line of a controlled run did, as an observer sees it after the line.
struct LineEffects {
  uint64_t line;                 // the line that just ran
  size_t index;                  // its place among the program's lines by increasing number, from 0
  std::optional<uint64_t> next;  // the line that runs next; none when the run is over
  // The variable it assigned to (an assignment that succeeded).
  std::optional<uint64_t> assigned;
  // Variables that became bit variables without being assigned: read as a bit, or their
  // address taken, while unassigned. In the order the line reached them.
  std::span<const uint64_t> marked;
  // The variables that THE VALUE AT and THE VALUE BEYOND reached, in the order of evaluation.
  std::span<const uint64_t> reached;
  // The line failed, by its statement or by a goto target that names no line: Err().
  bool failed;
};

class Execution;

// Sees every line of a controlled run (Execution::SetObserver). During AfterLine the run stands
// between the line and the next one, as between two slices: CurrentLine() is fx.next, and
// everything else can be inspected. After the last line, the run is over (Done(), Err()).
class Observer {
 public:
  virtual ~Observer() = default;
  // After each line; true stops the slice before the next line (StopReason::Observer).
  // `marked` and `reached` are filled in only when WantsEffects says so, so that a counter
  // or a line tracer costs little. An exception from it leaves the run exact and goes on
  // out of Continue.
  virtual bool AfterLine(const Execution& run, const LineEffects& fx) = 0;
  virtual bool WantsEffects() const { return true; }
  // Asked by SetObserver before it takes the observer: an error refuses to watch `run`, and
  // SetObserver returns it.
  virtual error Accept(const Execution& run) const;
};

// A byte partly through a stream: the output byte being built, or the input byte being read.
struct PartialByte {
  uint8_t byte = 0;   // output: the bits so far in the low `bits` bits, the first highest; input: all of it
  unsigned bits = 0;  // how many of its bits the program has printed, or read
};

// A change of a watched variable, found after the line that made it.
struct WatchChange {
  uint64_t variable;
  VariableState before, after;
  uint64_t line;  // the line that changed it
};

// The whole state of a run between two lines, or once it is over, kept so that the run can be
// put back into it (Execution::Restore); timetravel.h builds going backwards on these.
class ExecutionSnapshot {
 public:
  ~ExecutionSnapshot();
  uint64_t LinesExecuted() const;  // where in the run it was taken
  uint64_t BytesRead() const;      // the input bytes the run had read then
  // The bytes it holds that the snapshot it was taken against does not share with it.
  size_t NewBytes() const;
  // The bytes that go when it goes: what no other snapshot shares.
  size_t OwnBytes() const;
  // All the bytes it stands for, shared or not: what taking it compared and copied.
  size_t Bytes() const;

 private:
  friend class Execution;
  struct data;
  explicit ExecutionSnapshot(std::unique_ptr<data> d);
  std::unique_ptr<data> d_;
};

class Execution {
 public:
  // A run of prog from its lowest line over the byte source r and the byte sink w, as
  // prog.RunByte(r, w) would make it. Nothing runs until Continue. r and w must outlive the run.
  Execution(zuv::Program prog, ByteSource& r, ByteSink& w);
  ~Execution();
  Execution(const Execution&) = delete;
  Execution& operator=(const Execution&) = delete;

  // Runs lines until maxLines more have run (0: no limit), the next line has a breakpoint, an
  // interrupt was asked for, a watched variable changed, the observer asks to stop, or the run
  // is over; the result holds every reason that holds then. The line it starts at always runs,
  // even with a breakpoint, so that continuing from a breakpoint goes on. Once the run is over
  // it returns Ended or Failed again and runs nothing.
  //
  // An exception from the byte source or sink, or from memory running out, fails the run
  // (Err() says "zuv: out of memory", or the exception's text; FailedLine() is its line) and
  // goes on out of Continue.
  StopReasons Continue(uint64_t maxLines = 0);

  // Breakpoints by line number; a number that names no line is accepted and never reached.
  void SetBreakpoint(uint64_t line);
  void ClearBreakpoint(uint64_t line);
  void ClearBreakpoints();
  std::vector<uint64_t> Breakpoints() const;  // the lines that have one, in increasing order

  // Watched variables: a line that changes one stops the run after it (StopReason::Watch), and
  // WatchChanges() says what changed. Reading and writing the same value is no change.
  void Watch(uint64_t variable);
  void Unwatch(uint64_t variable);
  void ClearWatches();
  std::vector<uint64_t> Watches() const;  // in increasing order
  // The changes found at the last stop, by variable; empty when no watch stopped it.
  std::span<const WatchChange> WatchChanges() const;

  // Sees every line from the next Continue on (null: none). It must outlive its use. Fails,
  // keeping the observer it had, when the observer does not accept this run (Observer::Accept).
  error SetObserver(Observer* observer);

  // Whether slices may run through code generated for the program, where the build has such a
  // tier (the native one, the WebAssembly one) and it serves what the slice asks (on unless
  // turned off): the run is exactly the loop's, marks, errors, counts and stops included.
  // Lines that an observer sees other than by counting them, and steps of a few lines, keep to
  // the loop.
  void AllowTier(bool on);
  uint64_t LinesInTier() const;  // lines that the generated code ran

  // Asks the run to stop before its next line. Safe to call from another thread or a signal
  // handler. The request stays until a stop takes it (StopReason::Interrupt), so one that
  // comes between two slices stops the next.
  void Interrupt() { interrupt_.store(true, std::memory_order_relaxed); }
  // Drops a request that no stop has taken: one that came as a slice ended for another reason,
  // and which the caller counts as given before its next command.
  void ForgetInterrupt() { interrupt_.store(false, std::memory_order_relaxed); }

  // ---- Inspection between slices ----
  bool Done() const;  // Ended or Failed
  error Err() const;  // after Failed: the ProgramError, or the byte sink's error unchanged
  // The line that runs next; none once the run is over. After a statement failed, the line
  // that failed is FailedLine().
  std::optional<uint64_t> CurrentLine() const;
  std::optional<uint64_t> FailedLine() const;
  const zuv::Program& Program() const;
  bool Jump() const;               // the jump register
  uint64_t LinesExecuted() const;  // lines whose statement ran, a failing one included
  VariableState Variable(uint64_t v) const;
  uint64_t BytesRead() const;     // bytes taken from the byte source
  uint64_t BytesWritten() const;  // bytes the byte sink accepted
  // The output byte being built, with the bits printed so far (8 for a finished byte that the
  // sink refused and that waits to go out).
  PartialByte PendingOutputBits() const;
  // The input byte being read, with how many of its bits the program has read.
  PartialByte CurrentInputByte() const;
  // The variable that the last line executed assigned to, if it was an assignment that
  // succeeded: for tracers, which show what each line changed.
  std::optional<uint64_t> LastAssigned() const;

  // ---- Changes between slices, for debuggers (set var, set jump, jump LINE) ----
  // Each allows only a state that the language itself could reach from here, and fails with a
  // message (and changes nothing) otherwise; a run that is over cannot be changed.
  //
  // Gives variable v the state `to`: a bit variable takes a bit and an address variable an
  // address, as an assignment would keep them, and an unassigned one either. An address must
  // be one a program could take: not that of an address variable, and in a program without
  // THE ADDRESS OF there is none; an unassigned variable whose address it is becomes a bit
  // variable holding 0, as THE ADDRESS OF would make it. Unassigned is no state to give.
  error SetVariable(uint64_t v, VariableState to);
  error SetJump(bool bit);
  // Makes line n the next to run, as if a goto had led there.
  error JumpTo(uint64_t n);

  // ---- Going back ----
  // The run's state as it is now. Pages of variables that have not changed since `previous`
  // (an earlier snapshot of this run) are shared with it, so a run that touches few variables
  // between snapshots pays for few.
  std::shared_ptr<const ExecutionSnapshot> Snapshot(const ExecutionSnapshot* previous = nullptr) const;
  // Puts the run back into the state of a snapshot of it: variables, jump register, next line,
  // counts and the partly read and partly written bytes; a run that was over goes on again.
  // Breakpoints stay as they are now. The byte source and sink are the caller's: they must go on
  // from where they stood when the snapshot was taken (timetravel.h's replaying streams do).
  // A snapshot of a run of another program, or of this program before lines were added to it,
  // is refused with an error, and the run stays as it is (runs of empty tables are all alike).
  error Restore(const ExecutionSnapshot& snapshot);

 private:
  struct state;
  std::unique_ptr<state> s_;
  std::atomic<bool> interrupt_{false};
};

// Counts how often each line runs: an observer for profiles and heat maps. It counts the runs
// of the program it was made for, as the program was then: SetObserver refuses a run of
// another program, and a line it does not know fails the run's Continue with an exception.
class LineCounter final : public Observer {
 public:
  explicit LineCounter(const zuv::Program& prog);
  bool AfterLine(const Execution&, const LineEffects& fx) override {
    if (fx.index >= numbers_.size() || numbers_[fx.index] != fx.line) [[unlikely]]
      throwUnknownLine();
    ++counts_[fx.index];
    return false;
  }
  bool WantsEffects() const override { return false; }
  error Accept(const Execution& run) const override;

  // Every line of the program with its count, by increasing line number.
  std::vector<std::pair<uint64_t, uint64_t>> Counts() const;
  uint64_t Total() const;

 private:
  friend class Execution;  // whose engines count into counts_ themselves
  [[noreturn]] static void throwUnknownLine();

  zuv::Program prog_;              // keeps its table, whose identity Accept compares
  std::vector<uint64_t> numbers_;  // by index
  std::vector<uint64_t> counts_;
};

}  // namespace zuv
