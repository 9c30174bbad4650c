// The reference evaluator of Nib: a plain walk over the checked tree, written apart from the
// code generator, that says what a program prints for an input. The compiled programs are held
// to it.
#pragma once

#include <cstdint>
#include <string>

#include "zuvc/syntax.h"

namespace nib {

struct Outcome {
  enum Status { Ended, EndOfInput, IndexOutOfRange, TooDeep, StepLimit } status = Ended;
  std::string out;  // the bytes on standard output, as zuv would send them
  friend bool operator==(const Outcome&, const Outcome&) = default;
};
const char* StatusName(Outcome::Status s);

// What the compiled program prints before it stops on each run-time error.
std::string RuntimeMessage(Outcome::Status s, int stackDepth);

// Runs `prog` on `input`; gives up with StepLimit after `maxSteps` statements and expressions.
Outcome Evaluate(const Program& prog, const std::string& input, int stackDepth, uint64_t maxSteps);

}  // namespace nib
