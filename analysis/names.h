// The variables that a program names (VARIABLE n anywhere in it), for front ends that list a
// program's variables: a debugger's variables view, for one.
#pragma once

#include <cstdint>
#include <vector>

#include <zuv/ast.h>

namespace zuv {

// In increasing order, each once. Needs no deep stack, however deeply expressions nest.
std::vector<uint64_t> NamedVariables(const Program& prog);

}  // namespace zuv
