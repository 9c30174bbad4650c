// The tree walker: statements run and expressions evaluated straight from the syntax tree,
// against an execution state. Programs run their flat form (compile.h, run_loop.h); the walker is
// the plain reading of the language that tests and benchmarks hold the run loop to. Internal
// to the interpreter, as the execution state is.
#pragma once

#include "ast.h"
#include "engine/context.h"
#include "engine/values.h"

namespace zuv {

// Evaluates e: its value, or the first run-time error. Operands run left to right, each
// completely before any value is read.
error evaluate(const Expr& e, context& ctx, Val& result);

// Executes s once: the error of its first failing step, or none.
error runStatement(const Stmt& s, BitReader& in, BitWriter& out, context& ctx);

}  // namespace zuv
