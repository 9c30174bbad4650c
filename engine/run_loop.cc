// The run loop (run_loop.h): executes the flat form of a program (compile.h) on a machine, one
// dispatch per instruction, until a line has no target for the jump register. One loop serves
// plain runs, controlled, counted and observed ones; the controlled instantiations add their
// bookkeeping only at line boundaries and where a line assigns.
#include <string>

#include "ast.h"
#include "engine/compile.h"
#include "engine/run_loop.h"
#include "engine/semantics.h"

// Threaded dispatch (every instruction jumps straight to the next one's case, which the
// processor predicts far better than one shared jump) needs the labels-as-values extension of
// GCC and Clang; elsewhere, or when asked, a plain switch.
#if defined(__GNUC__) && !ZUV_PORTABLE_DISPATCH
#define ZUV_THREADED_DISPATCH 1
#else
#define ZUV_THREADED_DISPATCH 0
#endif

namespace zuv {
namespace {

error failure(const flatProgram& fp, uint32_t pc, error err) {
  return std::make_shared<const ProgramError>(std::move(err), fp.lineAt(pc));
}

// The variable that a walk reaches: the one at (beyond 0) or beyond (beyond 1) the address that
// VARIABLE n holds, then m steps of THE VALUE BEYOND (THE ADDRESS OF it), each marking the
// variable it leaves. An observed run notes every variable reached.
template <bool Observed>
[[gnu::always_inline]] inline fault walk(context& ctx, const instr& i, uint64_t& v) {
  if (fault f = ctx.pointerOfNamed(i.n, v)) return f;
  v += i.beyond;
  if constexpr (Observed) ctx.noteReached(v);
  for (uint64_t k = i.m; k != 0; --k) {
    if (fault f = ctx.takeAddress(v)) return f;
    ++v;
    if constexpr (Observed) ctx.noteReached(v);
  }
  return nullptr;
}

}  // namespace

template <loopMode M>
error runLoop(machine& m, BitReader& in, BitWriter& out, control* ctl) {
  constexpr bool Controlled = M != loopMode::plain;
  constexpr bool Observed = M == loopMode::observed;
  constexpr bool Counted = M == loopMode::counted;
  const flatProgram& fp = *m.fp;
  context& ctx = m.ctx;
  Val* sp = m.stack.data();  // the next free slot
  const instr* const code = fp.code.data();
  const instr* ip = code + m.pc;  // the instruction being executed
  // The jump register, and a controlled run's counts, live in locals while the loop runs (so
  // that no line waits on a store of the one before), and go back whenever the loop returns.
  bool jump = ctx.jump;
  uint64_t executed = 0, budget = 0, lastAssigned = 0;
  bool assigned = false;
  const instr* lastStmt = ip;  // the statement of the line run last
  const uint64_t* watchSieve = nullptr;
  const uint8_t* breakAt = nullptr;
  std::atomic<bool>* interrupt = nullptr;
  uint64_t* counts = nullptr;
  const uint32_t* indexAt = nullptr;
  if constexpr (Controlled) {
    breakAt = ctl->breakAt;
    interrupt = ctl->interrupt;
    watchSieve = ctl->watchSieve;
    if constexpr (Counted) {
      counts = ctl->counts;
      indexAt = ctl->indexAt;
      ++counts[indexAt[m.pc]];  // the first line always runs
    }
    executed = ctl->executed;
    budget = ctl->budget;
    assigned = ctl->assigned;
    lastAssigned = ctl->lastAssigned;
  }
#define LEAVE()                                             \
  ctx.jump = jump;                                          \
  if constexpr (Controlled) {                               \
    ctl->executed = executed;                               \
    ctl->budget = budget;                                   \
    ctl->assigned = assigned;                               \
    ctl->lastAssigned = lastAssigned;                       \
    ctl->lastStmt = static_cast<uint32_t>(lastStmt - code); \
  }

// The run ends with err on the current line, which counts as executed.
#define FAIL(err)                                              \
  {                                                            \
    if constexpr (Controlled) {                                \
      ++executed;                                              \
      lastStmt = ip;                                           \
    }                                                          \
    LEAVE();                                                   \
    return failure(fp, static_cast<uint32_t>(ip - code), err); \
  }
// A step that may fail: on a fault, the run ends with it.
#define STEP(expr)                   \
  if (fault f = (expr)) [[unlikely]] \
  FAIL(*f)
// A line assigned to variable v (the tracer shows what each line changed).
#define ASSIGNED(v)           \
  if constexpr (Controlled) { \
    assigned = true;          \
    lastAssigned = (v);       \
  }
// THE VALUE AT or THE VALUE BEYOND reached variable v.
#define REACHED(v) \
  if constexpr (Observed) ctx.noteReached(v)

#if ZUV_THREADED_DISPATCH
  static const void* const cases[] = {
#define ZUV_OP_LABEL(name) &&case_##name,
      ZUV_OPS(ZUV_OP_LABEL)
#undef ZUV_OP_LABEL
  };
#define CASE(name) case_##name:
#define NEXT() goto* cases[static_cast<uint8_t>(ip->op)]
#else
#define CASE(name) case Op::name:
#define NEXT() goto dispatch
#endif
#if defined(__GNUC__)
#define UNUSED_LABEL __attribute__((unused))
#else
#define UNUSED_LABEL
#endif
// A conditional branch must stay a branch, which the processor predicts, and not become a
// conditional move, which would make the next line's loads wait until the register is known.
#if defined(__GNUC__)
#define KEEP_BRANCH(x) asm volatile("" : "+r"(x))
#else
#define KEEP_BRANCH(x)
#endif
// The controlled loop looks at the watches only after a line that may have changed a watched
// variable: it assigned to one (the sieve is a first test), or it marked variables. (The
// observed loop looks at them in observeLine.)
#define WATCH_TOUCHED()                  \
  (!Observed && watchSieve != nullptr && \
   ((assigned && inSieve(watchSieve, lastAssigned)) || !ctx.marked->empty()))
// The end of a statement: the line goes on as its flow says; the usual successor, the next
// line, is the following instruction, which needs no load. A controlled run may stop there,
// before the next line; halt and missing still belong to the line just run, and the caller
// sees that line's end. An observed run tells its observer about every other line here, and
// a watched one looks at the watches when the line touched a watched variable.
#define BRANCH()                                                                                        \
  if constexpr (Controlled) lastStmt = ip;                                                              \
  if (ip->flow == Flow::next) [[likely]] {                                                              \
    ++ip;                                                                                               \
  } else if (ip->flow == Flow::jump) {                                                                  \
    ip = code + ip->goto0;                                                                              \
  } else if (jump) {                                                                                    \
    ip = code + ip->goto1;                                                                              \
    KEEP_BRANCH(ip);                                                                                    \
  } else {                                                                                              \
    ip = code + ip->goto0;                                                                              \
  }                                                                                                     \
  if constexpr (Controlled) {                                                                           \
    ++executed;                                                                                         \
    if (ip->op != Op::halt && ip->op != Op::missing) [[likely]] {                                       \
      bool asked = false;                                                                               \
      if constexpr (Observed) {                                                                         \
        m.pc = static_cast<uint32_t>(ip - code);                                                        \
        LEAVE();                                                                                        \
        asked = ctl->hooks->observeLine(m, static_cast<uint32_t>(lastStmt - code));                     \
      }                                                                                                 \
      if (--budget == 0 || breakAt[ip - code] || interrupt->load(std::memory_order_relaxed) || asked || \
          WATCH_TOUCHED()) [[unlikely]]                                                                 \
        goto stop;                                                                                      \
      assigned = false;                                                                                 \
      if constexpr (Counted) ++counts[indexAt[ip - code]];                                              \
    }                                                                                                   \
  }                                                                                                     \
  NEXT()
// The end of any other instruction.
#define ADVANCE() \
  ++ip;           \
  NEXT()

  try {
#if ZUV_THREADED_DISPATCH
    NEXT();
#else
  dispatch:
    switch (ip->op) {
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
      STEP(valueBeyond(ctx, sp[-1], sp[-1]));
      REACHED(sp[-1].v);
      ADVANCE();
    }
    CASE(beyondVar) {
      uint64_t p;
      STEP(ctx.pointerOfNamed(ip->n, p));
      REACHED(p + 1);
      *sp++ = Val::Variable(p + 1);
      ADVANCE();
    }
    CASE(at) {
      STEP(valueAt(ctx, sp[-1], sp[-1]));
      REACHED(sp[-1].v);
      ADVANCE();
    }
    CASE(atVar) {
      uint64_t p;
      STEP(ctx.pointerOfNamed(ip->n, p));
      REACHED(p);
      *sp++ = Val::Variable(p);
      ADVANCE();
    }
    CASE(addrBeyond) {
      Val a;
      STEP(sp[-1].addr(ctx, a));
      sp[-1] = Val::Variable(a.v + 1);
      REACHED(a.v + 1);
      ADVANCE();
    }
    CASE(walk) {
      uint64_t v;
      STEP(walk<Observed>(ctx, *ip, v));
      *sp++ = Val::Variable(v);
      ADVANCE();
    }
    CASE(atNandVar) {
      uint64_t p;
      bool a, b;
      STEP(ctx.pointerOfNamed(ip->n, p));
      REACHED(p);
      STEP(ctx.readBit(p, a));
      STEP(ctx.readBit(ip->m, b));
      *sp++ = Val::Bit(!(a && b));
      ADVANCE();
    }
    CASE(assign) {
      sp -= 2;
      STEP(assign(ctx, sp[0], sp[1]));
      ASSIGNED(sp[0].v);
      BRANCH();
    }
    CASE(assignVar) {
      --sp;
      if (sp[0].kind != ValKind::varVal) FAIL(ErrNotLValue);
      STEP(copyVariable(ctx, sp[0].v, ip->n));
      ASSIGNED(sp[0].v);
      BRANCH();
    }
    CASE(assignLit) {
      // Into a variable, a bit goes exactly as writeBit puts it.
      --sp;
      if (sp[0].kind != ValKind::varVal) FAIL(ErrNotLValue);
      STEP(ctx.writeBit(sp[0].v, ip->n != 0));
      ASSIGNED(sp[0].v);
      BRANCH();
    }
    CASE(assignWalkVar) {
      uint64_t p;
      STEP(ctx.pointerOfNamed(ip->n, p));
      p += ip->beyond;
      REACHED(p);
      STEP(copyVariable(ctx, p, ip->m));
      ASSIGNED(p);
      BRANCH();
    }
    CASE(assignWalkLit) {
      uint64_t p;
      STEP(ctx.pointerOfNamed(ip->n, p));
      p += ip->beyond;
      REACHED(p);
      STEP(ctx.writeBit(p, ip->m != 0));
      ASSIGNED(p);
      BRANCH();
    }
    CASE(walkTo) {
      uint64_t v;
      STEP(walk<Observed>(ctx, *ip, v));
      STEP(copyVariable(ctx, ip->t, v));
      ASSIGNED(ip->t);
      BRANCH();
    }
    CASE(nandTo) {
      sp -= 2;
      Val r;
      STEP(nand(ctx, sp[0], sp[1], r));
      STEP(ctx.writeBit(ip->t, r.v != 0));
      ASSIGNED(ip->t);
      BRANCH();
    }
    CASE(assignTo) {
      --sp;
      STEP(assignTo(ctx, ip->t, sp[0]));
      ASSIGNED(ip->t);
      BRANCH();
    }
    CASE(assignBit) {
      --sp;
      STEP(ctx.writeBit(ip->t, sp[0].v != 0));
      ASSIGNED(ip->t);
      BRANCH();
    }
    CASE(assignAddrTo) {
      // THE ADDRESS OF x runs first, marking x, and only then is the kind of VARIABLE t taken.
      --sp;
      Val a;
      STEP(sp[0].addr(ctx, a));
      // An address goes into an address variable or an unassigned one, never a bit variable.
      if (ctx.isBitVar(ip->t)) FAIL(ErrValueOfAddress);
      ctx.setAddress(ip->t, a.v);
      ASSIGNED(ip->t);
      BRANCH();
    }
// The fused logic gates, whose variables are all near; A says whether the program can have
// address variables.
#define NAND_VV_TO(A)                            \
  {                                              \
    bool a, b;                                   \
    STEP(ctx.readBitNear<A>(ip->n, a));          \
    STEP(ctx.readBitNear<A>(ip->m, b));          \
    STEP(ctx.writeBitNear<A>(ip->t, !(a && b))); \
    ASSIGNED(ip->t);                             \
    BRANCH();                                    \
  }
#define NAND_4_TO(A)                                             \
  {                                                              \
    bool a, b, c, d;                                             \
    STEP(ctx.readBitNear<A>(ip->n, a));                          \
    STEP(ctx.readBitNear<A>(ip->m, b));                          \
    STEP(ctx.readBitNear<A>(ip->n2, c));                         \
    STEP(ctx.readBitNear<A>(ip->m2, d));                         \
    STEP(ctx.writeBitNear<A>(ip->t, !(!(a && b) && !(c && d)))); \
    ASSIGNED(ip->t);                                             \
    BRANCH();                                                    \
  }
    CASE(nandVVTo)
    NAND_VV_TO(true)
    CASE(nand4To)
    NAND_4_TO(true)
    CASE(nandVVToBits)
    NAND_VV_TO(false)
    CASE(nand4ToBits)
    NAND_4_TO(false)
#undef NAND_VV_TO
#undef NAND_4_TO
    CASE(setJump) {
      --sp;
      bool b;
      STEP(sp[0].value(ctx, b));
      jump = b;
      BRANCH();
    }
    CASE(setJumpVar) {
      bool b;
      STEP(ctx.readBit(ip->n, b));
      jump = b;
      BRANCH();
    }
    CASE(setJumpAt) {
      uint64_t p;
      bool b;
      STEP(ctx.pointerOfNamed(ip->n, p));
      REACHED(p);
      STEP(ctx.readBit(p, b));
      jump = b;
      BRANCH();
    }
    CASE(setJumpBeyond) {
      uint64_t p;
      bool b;
      STEP(ctx.pointerOfNamed(ip->n, p));
      REACHED(p + 1);
      STEP(ctx.readBit(p + 1, b));
      jump = b;
      BRANCH();
    }
    CASE(print) {
      if (error err = out.WriteBit(ip->n != 0)) FAIL(std::move(err));
      BRANCH();
    }
    CASE(read) {
      bool bit;
      if (error err = in.ReadBit(bit)) FAIL(std::move(err));
      jump = bit;
      BRANCH();
    }
    CASE(halt) {
      LEAVE();
      return nullptr;
    }
    CASE(missing) {
      // The line whose target this is has been counted already.
      LEAVE();
      return failure(fp, static_cast<uint32_t>(ip - code), NewMissingTargetError(ip->n));
    }
#if !ZUV_THREADED_DISPATCH
  }
#endif
// A controlled run stops before the line at ip, with every reason that holds (the plain
// loop never comes here). A stop takes the interrupt request it reports.
stop:
  UNUSED_LABEL;
  if constexpr (Controlled) {
    if (WATCH_TOUCHED()) {
      LEAVE();
      ctl->hooks->checkWatches(m, static_cast<uint32_t>(lastStmt - code));
    }
    uint8_t why = ctl->stopped;  // what the calls at the boundary asked for
    if (budget == 0) why |= kStopBudget;
    if (breakAt[ip - code]) why |= kStopBreakpoint;
    if (interrupt->load(std::memory_order_relaxed) && interrupt->exchange(false)) why |= kStopInterrupt;
    if (why == 0) {  // a watched variable was written, but kept its state: the caller goes on
      m.pc = static_cast<uint32_t>(ip - code);
      assigned = false;
      LEAVE();
      ctl->again = true;
      return nullptr;
    }
    ctl->stopped = why;
    m.pc = static_cast<uint32_t>(ip - code);
    LEAVE();
  }
  return nullptr;
}
catch (...) {
  // A byte stream threw, or memory ran out, within the instruction at ip: the line counts
  // as executed, and the caller fails the run.
  if constexpr (Controlled) {
    ++executed;
    lastStmt = ip;
    LEAVE();
  }
  throw;
}
#undef FAIL
#undef LEAVE
#undef STEP
#undef ASSIGNED
#undef REACHED
#undef WATCH_TOUCHED
#undef CASE
#undef NEXT
#undef BRANCH
#undef KEEP_BRANCH
#undef UNUSED_LABEL
#undef ADVANCE
}

template error runLoop<loopMode::plain>(machine&, BitReader&, BitWriter&, control*);
template error runLoop<loopMode::controlled>(machine&, BitReader&, BitWriter&, control*);
template error runLoop<loopMode::counted>(machine&, BitReader&, BitWriter&, control*);
template error runLoop<loopMode::observed>(machine&, BitReader&, BitWriter&, control*);

}  // namespace zuv
