// The run loop: the engine that runs every line of a flat program (compile.h) on a machine
// (machine.h), one dispatch per instruction, and the one that serves whatever a tier does not
// (tier.h). Four instantiations: the plain one (Program::Run) does nothing at line boundaries
// but branch; the controlled one (Execution) also counts the lines run and stops for a budget,
// a breakpoint, an interrupt or a watch, between two lines, where the value stack is empty;
// the counted one also counts how often each line runs (control::counts); the observed one
// tells an observer about every line and what it did.
#pragma once

#include <cstdint>

#include "ast.h"
#include "engine/machine.h"
#include "engine/tier.h"

namespace zuv {

enum class loopMode : uint8_t { plain, controlled, counted, observed };

// Runs m from m.pc as a tier runs a slice (tier.h): until the program ends (no error, and
// ctl->stopped 0), a statement fails (its ProgramError), or, when controlled, the slice stops
// before a line (ctl->stopped; m.pc is that line's code). ctl is null in the plain mode.
template <loopMode M>
error runLoop(machine& m, BitReader& in, BitWriter& out, control* ctl);

extern template error runLoop<loopMode::plain>(machine&, BitReader&, BitWriter&, control*);
extern template error runLoop<loopMode::controlled>(machine&, BitReader&, BitWriter&, control*);
extern template error runLoop<loopMode::counted>(machine&, BitReader&, BitWriter&, control*);
extern template error runLoop<loopMode::observed>(machine&, BitReader&, BitWriter&, control*);

// The seven 0 bits that complete a partly filled last byte after a normal end (and start no
// byte that would be sent).
error completeLastByte(BitWriter& out);

}  // namespace zuv
