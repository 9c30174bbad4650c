// The plain meaning of a program, for checking the flat form that Program::Run executes: walks
// each line's tree and looks every line up in the table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ast.h"
#include "bitio/reader.h"
#include "bitio/writer.h"
#include "engine/context.h"
#include "engine/tree_walker.h"

namespace zuv::testing {

// A whole run against the state ctx, or, with a budget, at most that many lines; a run cut
// short by the budget returns no error and writes no completing bits (budgetSpent tells).
inline error ReferenceRunByteIn(context& ctx, const Program& p, ByteSource& r, ByteSink& w,
                                uint64_t maxLines = 0, bool* budgetSpent = nullptr) {
  bitio::reader in(r);
  bitio::writer out(w);
  if (budgetSpent) *budgetSpent = false;
  if (!p.Empty()) {
    uint64_t pc = p.Start();
    for (uint64_t executed = 0;; ++executed) {
      if (maxLines != 0 && executed == maxLines) {
        if (budgetSpent) *budgetSpent = true;
        return nullptr;
      }
      const line* l = p.Find(pc);
      if (error err = runStatement(*l->stmt, in, out, ctx))
        return std::make_shared<const ProgramError>(err, pc);
      const auto& target = ctx.jump ? l->goto1 : l->goto0;
      if (!target) break;
      if (!p.Find(*target))
        return std::make_shared<const ProgramError>(
            NewError("goto target " + std::to_string(*target) + " does not exist"), pc);
      pc = *target;
    }
  }
  for (int i = 0; i < 7; ++i)
    if (error err = out.WriteBit(false)) return err;
  return nullptr;
}

// The same from a fresh state.
inline error ReferenceRunByte(const Program& p, ByteSource& r, ByteSink& w, uint64_t maxLines = 0,
                              bool* budgetSpent = nullptr) {
  context ctx;
  return ReferenceRunByteIn(ctx, p, r, w, maxLines, budgetSpent);
}

}  // namespace zuv::testing
