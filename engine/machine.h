// One run of a flat program (compile.h): its execution state and where it stands, kept between
// the slices of a controlled run. Every engine (the run loop, a tier) runs the same machine, so
// a run can go from one to another between any two lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/compile.h"
#include "engine/context.h"
#include "engine/values.h"

namespace zuv {

struct machine {
  explicit machine(std::shared_ptr<const flatProgram> program)
      : fp(std::move(program)), stack(fp->maxDepth + size_t{1}), pc(fp->entry) {
    ctx.makeNear(fp->facts.nearStates, fp->facts.nearAddresses);
  }

  std::shared_ptr<const flatProgram> fp;
  context ctx;
  std::vector<Val> stack;  // the run loop's values, empty between lines
  uint32_t pc;             // the code position where the next line begins
};

}  // namespace zuv
