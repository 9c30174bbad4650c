// Where a value came from ("why"): the write that gave a variable (or the jump register) its
// value, what the line that wrote it read (variables, followed through their addresses,
// literals), and, step by step, where those came from, down to literals and input bits. A
// value copied through a chain of single assignments (v5 = v4 after v4 = v3) is one step.
//
// An origin asks the history (history.h) for the latest write of each value before the moment
// it was read, and reads the line that made it against the state of that moment, which the
// same writes give: it needs no run of its own beyond those the history makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <zuv/evaluate.h>
#include <zuv/history.h>

namespace zuv {

// One step of an origin: a value a subject held at a moment, and how it came to hold it.
struct OriginStep {
  enum Kind : uint8_t {
    Written,        // a line computed it (or made the variable a bit by reading it): the steps
                    // under it are what that line read
    Input,          // a READ took it from the input: the last write's `input` says which bit
    Literal,        // written in a line: ZERO or ONE, or THE ADDRESS OF a variable (an address)
    Unassigned,     // never written since the run began: an unassigned variable (which reads
                    // as 0), or the jump register's first 0
    BeforeHistory,  // not written since the history's start (TimeTravel::HistoryStart), which
                    // a change of the run (set var, jump) or input too old to keep put there
    NotFollowed,    // deeper than asked for, or past the most steps: not followed
    Interrupted,    // the search was interrupted before it found this one
  };
  // How the line above used it.
  enum Role : uint8_t {
    Value,    // the value the line wrote (the root's too)
    Operand,  // an operand of a NAND
    Pointer,  // an address the line followed (THE VALUE AT, THE VALUE BEYOND) or took
  };
  struct link {
    Subject subject;
    Write write;
  };

  Kind kind = Written;
  Role role = Value;
  Subject subject;      // what held the value; none for a Literal
  VariableState value;  // the value
  uint64_t at = 0;      // the moment it held it: the state after `at` lines
  // The writes that brought the value, latest first: the subject's own, then, while each
  // copied the value of another variable, that one's (v5 = v4, then v4 = v3, ...). The last is
  // the one that computed it or read it from the input. Empty when the value was never written.
  std::vector<link> writes;
  // Unassigned and BeforeHistory: the subject that was never written, at the end of the copies.
  Subject source;
  size_t parent = 0;  // the step above (the root's own index, 0, for the root)
  size_t depth = 0;   // steps below the root
};

struct Origin {
  // The root (the value asked about) first, then breadth first: a step's parent comes before it,
  // and the steps under one parent follow each other in the order the line read them.
  std::vector<OriginStep> steps;
  bool complete = true;  // nothing was left NotFollowed or Interrupted
};

struct OriginLimits {
  size_t depth = 8;    // steps below the root that are followed
  size_t most = 256;   // steps in all
  size_t copies = 64;  // copies followed within one step
};

// What line `l` would read if it ran now, in the order it would read it: the pointers its left
// side follows, what its right side reads, and the variable an assignment or THE JUMP REGISTER
// EQUALS copies (a Bit read, or a Pointer read of an address copied). Empty for PRINT and READ,
// and for a line that would fail.
std::vector<OperandRead> ReadsOf(const Execution& run, const line& l);

// The lines that may read variable v: those that name it, and those that follow a pointer
// (which may reach any variable), in increasing order. A read watch stops before them.
std::vector<uint64_t> LinesThatMayRead(const Program& prog, uint64_t v);

// The origin of the value that `subject` holds after `at` lines, in the known past. The run
// stays where it stood; TimeTravel::Interrupt() stops the search.
Origin FindOrigin(History& history, Subject subject, uint64_t at, OriginLimits limits = {});

}  // namespace zuv
