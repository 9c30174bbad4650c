// Run control: one run of a program that goes forward in slices of lines and can be inspected
// between them. Front ends that show a program running (a debugger, a tracer, a browser
// playground that must stay responsive) drive it; Program::RunByte is the same run in one go.
//
// A run in slices is exactly the run in one go: the same marks, errors, output bytes and input
// bytes consumed, whatever the slices' sizes, including the seven completing 0 bits written
// after a normal end.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "ast.h"
#include "errors/error.h"

namespace zuv {

// Why Continue returned.
enum class StopReason : uint8_t {
  Budget,      // the line budget is spent; the next line has not run yet
  Breakpoint,  // the next line to run has a breakpoint; it has not run yet
  Interrupt,   // Interrupt() was called; the next line has not run yet
  Ended,       // the program ended normally and its last byte is completed
  Failed,      // a statement failed, or the completed last byte could not be written: Err()
};

// What one variable is at the moment.
struct VariableState {
  enum Kind : uint8_t { Unassigned, Bit, Address };
  Kind kind = Unassigned;
  bool bit = false;      // a bit variable's bit
  uint64_t address = 0;  // the address an address variable holds

  friend bool operator==(const VariableState&, const VariableState&) = default;
};

class Execution {
 public:
  // A run of prog from its lowest line over the byte source r and the byte sink w, as
  // prog.RunByte(r, w) would make it. Nothing runs until Continue. r and w must outlive the run.
  Execution(Program prog, ByteSource& r, ByteSink& w);
  ~Execution();
  Execution(const Execution&) = delete;
  Execution& operator=(const Execution&) = delete;

  // Runs lines until maxLines more have run (0: no limit), the next line has a breakpoint, an
  // interrupt was asked for, or the run is over. The line it starts at always runs, even with a
  // breakpoint, so that continuing from a breakpoint goes on. Once the run is over it returns
  // Ended or Failed again and runs nothing.
  StopReason Continue(uint64_t maxLines = 0);

  // Breakpoints by line number; a number that names no line is accepted and never reached.
  void SetBreakpoint(uint64_t line);
  void ClearBreakpoint(uint64_t line);
  void ClearBreakpoints();

  // Asks the run to stop before its next line. Safe to call from another thread or a signal
  // handler; a Continue that starts later clears it.
  void Interrupt() { interrupt_.store(true, std::memory_order_relaxed); }

  // ---- Inspection between slices ----
  bool Done() const;  // Ended or Failed
  error Err() const;  // after Failed: the ProgramError, or the byte sink's error unchanged
  // The line that runs next; none once the run is over. After a statement failed, the line
  // that failed is FailedLine().
  std::optional<uint64_t> CurrentLine() const;
  std::optional<uint64_t> FailedLine() const;
  const Program& program() const;
  bool Jump() const;               // the jump register
  uint64_t LinesExecuted() const;  // lines whose statement ran, a failing one included
  VariableState Variable(uint64_t v) const;
  uint64_t BytesRead() const;     // bytes taken from the byte source
  uint64_t BytesWritten() const;  // bytes the byte sink accepted
  // The output byte being built: its bits so far in the low `count` bits, first bit highest.
  uint8_t PendingOutputBits(unsigned& count) const;
  // The input byte being read: the whole byte, and how many of its bits the program has read.
  uint8_t CurrentInputByte(unsigned& bitsRead) const;
  // The variable that the last line executed assigned to, if it was an assignment that
  // succeeded: for tracers, which show what each line changed.
  std::optional<uint64_t> LastAssigned() const;

 private:
  struct state;
  std::unique_ptr<state> s_;
  std::atomic<bool> interrupt_{false};
};

}  // namespace zuv
