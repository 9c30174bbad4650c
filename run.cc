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
namespace {

error failure(const flatProgram& fp, uint32_t pc, error err) {
  return std::make_shared<const ProgramError>(std::move(err), fp.lineAt(pc));
}

}  // namespace

error Program::Run(BitReader& in, BitWriter& out) const {
  if (Empty()) return nullptr;
  const flatProgram fp = compile(*this);
  if (fp.err) return fp.err;
  context ctx;
  std::vector<Val> stack(fp.maxDepth + 1);
  Val* sp = stack.data();  // the next free slot
  const instr* const code = fp.code.data();
  const instr* ip = code + fp.entry;  // the instruction being executed

// A step that may fail: on a fault, the run ends with it on the current line.
#define STEP(expr)                                                                  \
  do {                                                                              \
    if (fault f = (expr)) return failure(fp, static_cast<uint32_t>(ip - code), *f); \
  } while (0)

// Dispatch: with GCC and Clang every instruction jumps straight to the next one's case
// ("threaded" dispatch, which the processor predicts far better than one shared jump);
// elsewhere a plain switch in a loop.
#if defined(__GNUC__)
  static const void* const cases[] = {
#define ZUV_OP_LABEL(name) &&case_##name,
      ZUV_OPS(ZUV_OP_LABEL)
#undef ZUV_OP_LABEL
  };
#define CASE(name) case_##name:
#define NEXT() goto* cases[static_cast<uint8_t>(ip->op)]
#else
#define CASE(name) case Op::name:
#define NEXT() continue
#endif
// The end of a statement: the jump register picks the line's successor.
#define BRANCH()                                    \
  do {                                              \
    ip = code + (ctx.jump ? ip->goto1 : ip->goto0); \
    NEXT();                                         \
  } while (0)
// The end of any other instruction.
#define ADVANCE() \
  do {            \
    ++ip;         \
    NEXT();       \
  } while (0)

#if defined(__GNUC__)
  NEXT();
#else
  for (;;) switch (ip->op) {
#endif
  CASE(bit) {
    *sp++ = Val::Bit(ip->n != 0);
    ADVANCE();
  }
  CASE(var) {
    *sp++ = Val::Variable(ip->n);
    ADVANCE();
  }
  CASE(nand) {
    --sp;
    STEP(nand(ctx, sp[-1], sp[0], sp[-1]));
    ADVANCE();
  }
  CASE(nandVar) {
    STEP(nand(ctx, sp[-1], Val::Variable(ip->n), sp[-1]));
    ADVANCE();
  }
  CASE(nandBit) {
    STEP(nand(ctx, sp[-1], Val::Bit(ip->n != 0), sp[-1]));
    ADVANCE();
  }
  CASE(nandVV) {
    bool a, b;
    STEP(ctx.readBit(ip->n, a));
    STEP(ctx.readBit(ip->m, b));
    *sp++ = Val::Bit(!(a && b));
    ADVANCE();
  }
  CASE(addr) {
    STEP(sp[-1].addr(ctx, sp[-1]));
    ADVANCE();
  }
  CASE(addrVar) {
    STEP(ctx.takeAddress(ip->n));
    *sp++ = Val::Address(ip->n);
    ADVANCE();
  }
  CASE(beyond) {
    STEP(follow(ctx, sp[-1], 1, sp[-1]));
    ADVANCE();
  }
  CASE(beyondVar) {
    uint64_t p;
    STEP(ctx.pointerOf(ip->n, p));
    *sp++ = Val::Variable(p + 1);
    ADVANCE();
  }
  CASE(at) {
    STEP(follow(ctx, sp[-1], 0, sp[-1]));
    ADVANCE();
  }
  CASE(atVar) {
    uint64_t p;
    STEP(ctx.pointerOf(ip->n, p));
    *sp++ = Val::Variable(p);
    ADVANCE();
  }
  CASE(assign) {
    sp -= 2;
    STEP(assign(ctx, sp[0], sp[1]));
    BRANCH();
  }
  CASE(assignTo) {
    --sp;
    STEP(assignTo(ctx, ip->n, sp[0]));
    BRANCH();
  }
  CASE(assignBit) {
    --sp;
    STEP(ctx.writeBit(ip->n, sp[0].v != 0));
    BRANCH();
  }
  CASE(nandVVTo) {
    bool a, b;
    STEP(ctx.readBit(ip->n, a));
    STEP(ctx.readBit(ip->m, b));
    ++ip;  // the assignBit, on the same line, which says where the bit goes and where next
    STEP(ctx.writeBit(ip->n, !(a && b)));
    BRANCH();
  }
  CASE(setJump) {
    --sp;
    STEP(setJump(ctx, sp[0]));
    BRANCH();
  }
  CASE(setJumpVar) {
    bool b;
    STEP(ctx.readBit(ip->n, b));
    ctx.jump = b;
    BRANCH();
  }
  CASE(print) {
    if (error err = out.WriteBit(ip->n != 0))
      return failure(fp, static_cast<uint32_t>(ip - code), std::move(err));
    BRANCH();
  }
  CASE(read) {
    bool bit;
    if (error err = in.ReadBit(bit)) return failure(fp, static_cast<uint32_t>(ip - code), std::move(err));
    ctx.jump = bit;
    BRANCH();
  }
  CASE(halt) { return nullptr; }
  CASE(missing) {
    return failure(fp, static_cast<uint32_t>(ip - code),
                   NewError("goto target " + std::to_string(ip->n) + " does not exist"));
  }
#if !defined(__GNUC__)
}
#endif
#undef STEP
#undef CASE
#undef NEXT
#undef BRANCH
#undef ADVANCE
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
