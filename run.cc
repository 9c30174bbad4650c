// The run loop: executes the flat form of a program (compile.h) against one execution state,
// one dispatch per instruction, until a line has no target for the jump register.
#include <string>
#include <vector>

#include "ast.h"
#include "bitio/reader.h"
#include "bitio/writer.h"
#include "compile.h"
#include "context.h"

namespace zuv {

error Program::Run(BitReader& in, BitWriter& out) const {
  if (Empty()) return nullptr;
  const flatProgram fp = compile(*this);
  context ctx;
  std::vector<Val> stack(fp.maxDepth + 1);
  Val* sp = stack.data();  // the next free slot
  const instr* const code = fp.code.data();
  uint32_t pc = fp.entry;
  auto failed = [&](error err) -> error { return std::make_shared<const ProgramError>(std::move(err), fp.lineAt(pc)); };

  for (;;) {
    const instr& i = code[pc];
    switch (i.op) {
      case Op::bit:
        *sp++ = Val::Bit(i.n != 0);
        ++pc;
        break;
      case Op::var:
        *sp++ = Val::Variable(i.n);
        ++pc;
        break;
      case Op::nand:
        sp -= 2;
        if (fault f = nand(ctx, sp[0], sp[1], sp[0])) return failed(*f);
        ++sp;
        ++pc;
        break;
      case Op::addr:
        if (fault f = sp[-1].addr(ctx, sp[-1])) return failed(*f);
        ++pc;
        break;
      case Op::beyond:
        if (fault f = follow(ctx, sp[-1], 1, sp[-1])) return failed(*f);
        ++pc;
        break;
      case Op::at:
        if (fault f = follow(ctx, sp[-1], 0, sp[-1])) return failed(*f);
        ++pc;
        break;
      case Op::assign:
        sp -= 2;
        if (fault f = assign(ctx, sp[0], sp[1])) return failed(*f);
        ++pc;
        break;
      case Op::setJump:
        --sp;
        if (fault f = setJump(ctx, sp[0])) return failed(*f);
        ++pc;
        break;
      case Op::print:
        if (error err = out.WriteBit(i.n != 0)) return failed(std::move(err));
        ++pc;
        break;
      case Op::read: {
        bool bit;
        if (error err = in.ReadBit(bit)) return failed(std::move(err));
        ctx.jump = bit;
        ++pc;
        break;
      }
      case Op::branch:
        pc = ctx.jump ? static_cast<uint32_t>(i.n) : i.a;
        break;
      case Op::halt:
        return nullptr;
      case Op::missing:
        return failed(NewError("goto target " + std::to_string(i.n) + " does not exist"));
    }
  }
}

error Program::RunByte(ByteSource& r, ByteSink& w) const {
  bitio::reader in(r);
  bitio::writer out(w);
  if (error err = Run(in, out)) return err;
  // Seven 0 bits complete a partly filled last byte, and start no byte that would be sent.
  for (int i = 0; i < 7; ++i) {
    if (error err = out.WriteBit(false)) return err;
  }
  return nullptr;
}

}  // namespace zuv
