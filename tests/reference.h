// The plain meaning of a program, for checking the flat form that Program::Run executes: walks
// each line's tree and looks every line up in the table.
#pragma once

#include <memory>
#include <string>

#include "ast.h"
#include "bitio/reader.h"
#include "bitio/writer.h"
#include "context.h"

namespace zuv::testing {

inline error ReferenceRunByte(const Program& p, ByteSource& r, ByteSink& w) {
  bitio::reader in(r);
  bitio::writer out(w);
  if (!p.Empty()) {
    context ctx;
    uint64_t pc = p.Start();
    for (;;) {
      const line* l = p.Find(pc);
      if (error err = l->stmt->run(in, out, ctx)) return std::make_shared<const ProgramError>(err, pc);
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

}  // namespace zuv::testing
