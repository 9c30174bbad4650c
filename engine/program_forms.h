// What is made from a program's table to run it, kept with the table (ast.h holds it behind one
// opaque pointer) until a line is added: the flat form (compile.h) that every run executes, and
// the code a tier made for the program, which later runs of it use again.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "ast.h"
#include "engine/compile.h"

namespace zuv {

// The code a tier made for a whole program (tiers/), shared by every run of it.
class tierCode {
 public:
  virtual ~tierCode() = default;
};

struct Program::forms {
  std::mutex lock;               // runs of one table may start on several threads
  std::atomic<bool> any{false};  // something is made, which a line added makes outdated
  std::shared_ptr<const flatProgram> flat;
  std::shared_ptr<const tierCode> code;
  bool codeTried = false;
};

// The engine's way to a program's forms.
class programForms {
 public:
  // The flat form of p, made on first use; null for a handle to no table.
  static std::shared_ptr<const flatProgram> flat(const Program& p);
  // A tier's code for p, made by `make` on first use (which may give none: memory for code
  // refused, a program the tier does not take) and kept like the flat form. None when fp is
  // not p's flat form (a line was added since fp was made): code made from the table now would
  // not be the program that fp's run runs.
  static std::shared_ptr<const tierCode> code(const Program& p, const flatProgram& fp,
                                              const std::function<std::shared_ptr<const tierCode>()>& make);
};

}  // namespace zuv
