#include "tiers/wasm/lower.h"

#include <optional>

#include "engine/var_state.h"
#include "tiers/wasm/binary.h"

namespace zuv::wasm {
namespace {

// The function's locals: its three parameters, what it leaves in the frame besides them, what
// the frame gives it (in the frame's order), then the variables that the walks of the line
// being run reach.
enum local : uint32_t {
  pcLocal = 0,
  jumpLocal = 1,
  budgetLocal = 2,
  atLocal = 3,
  lastLocal = 4,
  targetLocal = 5,
  statePagesLocal = 6,
  stateLimitLocal = 7,
  addressPagesLocal = 8,
  addressLimitLocal = 9,
  countsLocal = 10,
  breakAtLocal = 11,
  interruptLocal = 12,
  walkLocals = 13,
};

// The variable that a pointer reaches: THE VALUE AT (beyond 0) or BEYOND (beyond 1) near pointer n,
// then m steps of THE VALUE BEYOND (THE ADDRESS OF it).
// Or, when `named`, VARIABLE n itself (a variable that THE ADDRESS OF names).
struct walkShape {
  uint64_t n;
  uint32_t beyond;
  uint64_t m;
  bool named = false;
};

// A line the tier runs: its value as a NAND expression in postfix order.
struct term {
  enum kind_t : uint8_t { variable, bit, nand, walked } kind;
  uint64_t v;  // the variable, the bit, or the walk's index
};

// What the line's statement does with the value, or instead of one.
enum class effect : uint8_t {
  toVariable,     // near variable t EQUALS the value
  toJump,         // THE JUMP REGISTER EQUALS the value
  toWalked,       // the bit variable that walk 0 reaches EQUALS the value
  addressOfNear,  // near pointer t EQUALS near pointer n (both address variables)
  addressOfWalk,  // near pointer t EQUALS the address variable that walk 0 reaches
  addressToWalk,  // near pointer t EQUALS THE ADDRESS OF the bit variable that walk 0 reaches
};

// The most instructions of a line the tier runs, and the most walks in it; longer ones are
// left to the interpreter.
inline constexpr uint32_t kMaxTerms = 64;
inline constexpr uint32_t kMaxWalks = 8;
// Locals that hold the state bytes of near variables along a straight run of lines, so that a
// line reads what a line before it in the run read or stored without going to memory.
inline constexpr uint32_t kCacheLocals = 8;
inline constexpr uint32_t cacheLocals = walkLocals + kMaxWalks;
inline constexpr uint32_t kMaxSteps = 64;
// Variables named by THE ADDRESS OF that the tier reaches, through the state pages.
inline constexpr uint64_t kNamedLimit = uint64_t{1} << 24;

class lowering {
 public:
  lowering(const flatProgram& fp, const layout& where) : fp_(fp), where_(where), n_(fp.lineCount) {}

  generated module() {
    generated out;
    // The lines the tier runs, each a block of the function; the others are left to the
    // interpreter from wherever they are reached, and have no code. A line on no cycle runs
    // once at most: it is the interpreter's too, so that the function holds only what runs
    // over and over (a long stretch of set-up lines would make all of it slower).
    out.entries.assign(n_, kNoEntry);
    uint32_t blocks = 0;
    for (size_t k = 0; k < n_; ++k) {
      const auto [start, end] = span(k);
      if (!fp_.facts.onCycle[k] || !gather(start, end)) continue;
      out.entries[k] = blocks++;
    }
    if (blocks == 0 || blocks > kMaxLines) return {};
    std::vector<bool> compiled(n_);
    for (size_t k = 0; k < n_; ++k) compiled[k] = out.entries[k] != kNoEntry;
    out.runs = straightRuns(fp_, compiled);
    out.enterable.assign(n_, false);
    entries_ = &out.entries;
    runs_ = &out.runs;
    blocks_ = blocks;
    bytes body;
    body.u(1);  // one group of locals
    body.u(cacheLocals + kCacheLocals - atLocal);
    body.byte(kI32);
    for (uint32_t w = frameStatePages; w <= frameInterrupt; ++w) {
      body.i32(0);
      body.memoryAt(opI32Load, 2, where_.frame + 4 * w);
      body.set(statePagesLocal + (w - frameStatePages));
    }
    // Where the run enters: a block per line, innermost first, each ending where its line's
    // code begins, and a br_table over them at the top of the loop that jumps go back to.
    body.byte(opBlock);  // the exit
    body.byte(kVoid);
    body.byte(opLoop);
    body.byte(kVoid);
    for (uint32_t k = 0; k < blocks; ++k) {
      body.byte(opBlock);
      body.byte(kVoid);
    }
    body.get(pcLocal);
    body.byte(opBrTable);
    body.u(blocks);
    for (uint32_t k = 0; k < blocks; ++k) body.u(k);
    body.u(0);
    for (size_t k = 0; k < n_; ++k) {
      if (out.entries[k] == kNoEntry) continue;
      body.byte(opEnd);
      line(body, k, out.enterable);
    }
    body.byte(opEnd);  // the loop
    body.byte(opEnd);  // the exit
    store(body, 4 * frameAt, atLocal);
    store(body, 4 * frameJump, jumpLocal);
    store(body, 4 * frameBudget, budgetLocal);
    store(body, 4 * frameLast, lastLocal);
    store(body, 4 * frameTarget, targetLocal);
    body.byte(opEnd);

    bytes m;
    m.b = {0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00};
    bytes types;
    types.u(1);
    types.byte(0x60);
    types.u(3);
    for (int i = 0; i < 3; ++i) types.byte(kI32);
    types.u(0);
    section(m, 1, types);
    bytes imports;
    imports.u(1);
    imports.u(1);
    imports.byte('e');
    imports.u(1);
    imports.byte('m');
    imports.byte(0x02);  // a memory
    imports.byte(0x00);  // with a minimum only
    imports.u(0);
    section(m, 2, imports);
    bytes functions;
    functions.u(1);
    functions.u(0);
    section(m, 3, functions);
    bytes exports;
    exports.u(1);
    exports.u(1);
    exports.byte('r');
    exports.byte(0x00);  // a function
    exports.u(0);
    section(m, 7, exports);
    bytes code;
    code.u(1);
    code.u(body.size());
    code.append(body);
    section(m, 10, code);
    out.bytes = std::move(m.b);
    return out;
  }

 private:
  // The code of line k, which sits inside the blocks of lines k + 1 .. n - 1, then the loop,
  // then the exit block.
  // Where line k's code begins and ends.
  std::pair<uint32_t, uint32_t> span(size_t k) const {
    const uint32_t start = fp_.lineStarts[k].first;
    const uint32_t end =
        k + 1 < fp_.lineStarts.size() ? fp_.lineStarts[k + 1].first : static_cast<uint32_t>(fp_.code.size());
    return {start, end};
  }

  void line(bytes& b, size_t k, std::vector<bool>& enterable) {
    const auto [start, end] = span(k);
    const instr& st = fp_.code[end - 1];
    const uint32_t loop = blocks_ - 1 - (*entries_)[k], exit = loop + 1;
    gather(start, end);
    // A line past the first of its straight run is reached only from the line before it, so
    // what that line left in the locals holds, unless the code is entered here.
    if (runs_->startsRun(static_cast<uint32_t>(k)) || leaves_) {
      cached_.clear();
      enterable[k] = true;
    }
    leaves_ = false;
    // The walks: each pointer an address variable, the variable it reaches within the pages,
    // every cell stepped over a bit variable.
    for (size_t j = 0; j < walks_.size(); ++j)
      walk(b, walks_[j], walkLocals + static_cast<uint32_t>(j), start, exit);
    // The guard: every variable read is a bit variable (bit 1 of its state), and a variable
    // assigned is no address variable (bit 2).
    // A variable known to be a bit variable or an address variable stays one: no test.
    bool any = false;
    for (const term& t : terms_) {
      if (t.kind != term::variable && t.kind != term::walked) continue;
      if (t.kind == term::variable && known(t.v, kIsBit)) continue;
      push(b, t);
      if (any) b.byte(opI32And);
      any = true;
    }
    if (any) {
      b.i32(kIsBit);
      b.byte(opI32And);
      b.i32(kIsBit);
      b.byte(opI32Xor);
    }
    // Pushes nonzero unless near variable v's state is exactly s (an address variable): or'd
    // into the test, unless that is known.
    auto notAddress = [&](uint64_t v) {
      if (known(v, kIsAddr)) return;
      isNot(b, v, kIsAddr);
      if (any) b.byte(opI32Or);
      any = true;
    };
    switch (effect_) {
      case effect::toVariable:
        if (known(target_, kIsBit)) break;
        load(b, target_);
        b.i32(kIsAddr);
        b.byte(opI32And);
        if (any) b.byte(opI32Or);
        any = true;
        break;
      case effect::toJump: break;
      case effect::toWalked:  // already a bit variable: its page is one of its own
        walkedState(b, walkLocals);
        b.i32(kIsBit);
        b.byte(opI32And);
        b.byte(opI32Eqz);
        if (any) b.byte(opI32Or);
        any = true;
        break;
      case effect::addressOfNear:
      case effect::addressOfWalk:
      case effect::addressToWalk:
        notAddress(target_);
        if (effect_ == effect::addressOfNear) {
          notAddress(source_);
          break;
        }
        if (effect_ == effect::addressOfWalk) {
          walkedState(b, walkLocals);
          b.i32(kIsAddr);
          b.byte(opI32Ne);
          b.get(walkLocals);
          b.get(addressLimitLocal);
          b.byte(opI32GeU);
          b.byte(opI32Or);
        } else {  // THE ADDRESS OF a bit variable
          walkedState(b, walkLocals);
          b.i32(kIsBit);
          b.byte(opI32And);
          b.byte(opI32Eqz);
        }
        if (any) b.byte(opI32Or);
        any = true;
        break;
    }
    if (any) ifFailed(b, start, exit);
    // The line runs here: it can no longer leave before it is done.
    if (where_.counts && runs_->startsRun(static_cast<uint32_t>(k))) {
      const auto at = static_cast<uint32_t>(8 * runs_->runOf(static_cast<uint32_t>(k)));
      b.get(countsLocal);
      b.get(countsLocal);
      b.memoryAt(opI64Load, 3, at);
      b.byte(opI64Const);
      b.s(1);
      b.byte(opI64Add);
      b.memoryAt(opI64Store, 3, at);
    }
    if (effect_ == effect::toWalked) {
      b.get(walkLocals);
      b.set(targetLocal);
    }
    switch (effect_) {
      case effect::toVariable:
      case effect::toJump:
      case effect::toWalked:
        // The value, in bit 0 (the other bits are left over from the state bytes).
        if (effect_ == effect::toVariable) b.i32(0);
        if (effect_ == effect::toWalked) walkedCell(b, walkLocals);
        for (const term& t : terms_) {
          switch (t.kind) {
            case term::variable:
            case term::walked: push(b, t); break;
            case term::bit: b.i32(static_cast<int32_t>(t.v)); break;
            case term::nand:
              b.byte(opI32And);
              b.i32(1);
              b.byte(opI32Xor);
              break;
          }
        }
        b.i32(kBitValue);
        b.byte(opI32And);
        if (effect_ == effect::toJump) {
          b.set(jumpLocal);
          break;
        }
        b.i32(kIsBit);
        b.byte(opI32Or);
        if (effect_ == effect::toVariable) {
          storeState(b, target_);
        } else {
          b.memoryAt(opI32Store8, 0, 0);
          cached_.clear();  // the variable reached may be any of them
        }
        break;
      case effect::addressOfNear:
        b.i32(0);
        b.i32(0);
        b.memoryAt(opI64Load, 3, nearAddress(source_));
        b.memoryAt(opI64Store, 3, nearAddress(target_));
        break;
      case effect::addressOfWalk:
        b.i32(0);
        // The address held by the variable reached: its page, then its entry.
        b.get(addressPagesLocal);
        b.get(walkLocals);
        b.i32(9);
        b.byte(opI32ShrU);
        b.i32(2);
        b.byte(opI32Shl);
        b.byte(opI32Add);
        b.memoryAt(opI32Load, 2, 0);
        b.get(walkLocals);
        b.i32(511);
        b.byte(opI32And);
        b.i32(3);
        b.byte(opI32Shl);
        b.byte(opI32Add);
        b.memoryAt(opI64Load, 3, 0);
        b.memoryAt(opI64Store, 3, nearAddress(target_));
        break;
      case effect::addressToWalk:
        b.i32(0);
        b.get(walkLocals);
        b.byte(opI64ExtendI32U);
        b.memoryAt(opI64Store, 3, nearAddress(target_));
        break;
    }
    // How the line goes on.
    const uint32_t goto0 = st.goto0, goto1 = st.goto1;
    if (st.flow != Flow::branch) {
      go(b, k, goto0, loop);
    } else if (isNext(k, goto0)) {
      b.get(jumpLocal);
      b.byte(opIf);
      b.byte(kVoid);
      go(b, k, goto1, loop + 1);
      b.byte(opEnd);
      go(b, k, goto0, loop);
    } else if (isNext(k, goto1)) {
      b.get(jumpLocal);
      b.byte(opI32Eqz);
      b.byte(opIf);
      b.byte(kVoid);
      go(b, k, goto0, loop + 1);
      b.byte(opEnd);
      go(b, k, goto1, loop);
    } else {
      b.get(jumpLocal);
      b.byte(opIf);
      b.byte(kVoid);
      go(b, k, goto1, loop + 1);
      b.byte(opElse);
      go(b, k, goto0, loop + 1);
      b.byte(opEnd);
    }
  }

  // Reads the line's instructions as a NAND expression over near variables, variables that
  // near pointers reach, and bits, in postfix order, with what the statement does with it
  // (or an assignment of an address between pointers). False for a line of any other kind,
  // which the tier leaves to the interpreter.
  bool gather(uint32_t start, uint32_t end) {
    terms_.clear();
    walks_.clear();
    effect_ = effect::toJump;
    if (end - start > kMaxTerms) return false;
    const uint64_t near = where_.nearVariables, pointers = where_.nearPointers;
    bool ok = true;
    auto var = [&](uint64_t v) {
      ok = ok && v < near;
      terms_.push_back({term::variable, v});
    };
    auto bit = [&](uint64_t b) { terms_.push_back({term::bit, b != 0}); };
    auto nand = [&] { terms_.push_back({term::nand, 0}); };
    auto walked = [&](uint64_t n, uint32_t beyond, uint64_t m) {
      ok = ok && n < pointers && m <= kMaxSteps && walks_.size() < kMaxWalks;
      walks_.push_back({n, beyond, m});
      return walks_.size() - 1;
    };
    auto pointed = [&](uint64_t n, uint32_t beyond, uint64_t m) {
      terms_.push_back({term::walked, walked(n, beyond, m)});
    };
    auto to = [&](uint64_t t) {
      ok = ok && t < near;
      effect_ = effect::toVariable;
      target_ = t;
    };
    auto toPointer = [&](effect e, uint64_t t) {
      ok = ok && t < pointers;
      effect_ = e;
      target_ = t;
    };
    for (uint32_t pc = start; pc < end && ok; ++pc) {
      const instr& i = fp_.code[pc];
      switch (i.op) {
        case Op::bit: bit(i.n); break;
        case Op::var: var(i.n); break;
        case Op::nand: nand(); break;
        case Op::nandVar: var(i.n), nand(); break;
        case Op::nandBit: bit(i.n), nand(); break;
        case Op::nandVV: var(i.n), var(i.m), nand(); break;
        case Op::addrVar: ok = end - start == 2 && fp_.code[start + 1].op == Op::assignTo; break;
        case Op::atVar: pointed(i.n, 0, 0); break;
        case Op::beyondVar: pointed(i.n, 1, 0); break;
        case Op::walk: pointed(i.n, i.beyond, i.m); break;
        case Op::atNandVar: pointed(i.n, 0, 0), var(i.m), nand(); break;
        case Op::nandVVTo:
        case Op::nandVVToBits: var(i.n), var(i.m), nand(), to(i.t); break;
        case Op::nand4To:
        case Op::nand4ToBits:
          var(i.n), var(i.m), nand(), var(i.n2), var(i.m2), nand(), nand(), to(i.t);
          break;
        case Op::nandTo: nand(), to(i.t); break;
        case Op::assignBit: to(i.t); break;
        case Op::assignTo:
          // VARIABLE t EQUALS THE ADDRESS OF VARIABLE c, into a pointer.
          if (end - start == 2 && fp_.code[start].op == Op::addrVar) {
            ok = fp_.code[start].n < kNamedLimit;
            walks_.push_back({fp_.code[start].n, 0, 0, true});
            toPointer(effect::addressToWalk, i.t);
            break;
          }
          // VARIABLE t EQUALS VARIABLE n: between pointers, a copy of an address; else of a bit.
          ok = end - start == 2 && fp_.code[start].op == Op::var;
          if (ok && fp_.code[start].n < pointers && i.t < pointers) {
            terms_.clear();
            source_ = fp_.code[start].n;
            toPointer(effect::addressOfNear, i.t);
          } else {
            to(i.t);
          }
          break;
        case Op::assignWalkVar:
        case Op::assignWalkLit:
          // THE VALUE AT or BEYOND p EQUALS a variable or a bit: walk 0 is the target.
          ok = end - start == 1;
          walked(i.n, i.beyond, 0);
          effect_ = effect::toWalked;
          if (i.op == Op::assignWalkVar)
            var(i.m);
          else
            bit(i.m);
          break;
        case Op::walkTo:
          if (i.t < pointers) {
            ok = end - start == 1;
            walked(i.n, i.beyond, i.m);
            toPointer(effect::addressOfWalk, i.t);
          } else {
            pointed(i.n, i.beyond, i.m), to(i.t);
          }
          break;
        case Op::assignAddrTo:
          // t EQUALS THE ADDRESS OF the variable a walk reaches.
          ok = end - start == 2 && fp_.code[start].op == Op::walk && !terms_.empty();
          terms_.clear();
          toPointer(effect::addressToWalk, i.t);
          break;
        case Op::setJump: break;
        case Op::setJumpVar: var(i.n); break;
        case Op::setJumpAt: pointed(i.n, 0, 0); break;
        case Op::setJumpBeyond: pointed(i.n, 1, 0); break;
        default: ok = false; break;
      }
    }
    return ok;
  }

  // Computes into local d the variable that walk w reaches, leaving at the line's start when
  // its pointer is no address variable, a cell stepped over is no bit variable, or the
  // variable lies beyond the state pages.
  void walk(bytes& b, const walkShape& w, uint32_t d, uint32_t start, uint32_t exit) {
    if (w.named) {
      b.i32(static_cast<int32_t>(w.n));
      b.get(stateLimitLocal);
      b.byte(opI32GeU);
      ifFailed(b, start, exit);
      b.i32(static_cast<int32_t>(w.n));
      b.set(d);
      return;
    }
    if (!known(w.n, kIsAddr)) {
      isNot(b, w.n, kIsAddr);
      ifFailed(b, start, exit);
    }
    b.i32(0);
    b.memoryAt(opI64Load, 3, nearAddress(w.n));
    b.get(stateLimitLocal);
    b.byte(opI64ExtendI32U);
    b.byte(opI64Const);
    b.s(static_cast<int64_t>(w.beyond + w.m));
    b.byte(0x7D);  // i64.sub: the pages reach at least one page, far more than beyond + m
    b.byte(opI64GeU);
    ifFailed(b, start, exit);
    b.i32(0);
    b.memoryAt(opI64Load, 3, nearAddress(w.n));
    b.byte(opI32WrapI64);
    if (w.beyond) {
      b.i32(static_cast<int32_t>(w.beyond));
      b.byte(opI32Add);
    }
    b.set(d);
    for (uint64_t k = 0; k < w.m; ++k) {
      walkedState(b, d);
      b.i32(kIsBit);
      b.byte(opI32And);
      b.byte(opI32Eqz);
      ifFailed(b, start, exit);
      b.get(d);
      b.i32(1);
      b.byte(opI32Add);
      b.set(d);
    }
  }
  // Pushes the address of the state byte of the variable in local d: its page, then its entry.
  void walkedCell(bytes& b, uint32_t d) {
    b.get(statePagesLocal);
    b.get(d);
    b.i32(12);
    b.byte(opI32ShrU);
    b.i32(2);
    b.byte(opI32Shl);
    b.byte(opI32Add);
    b.memoryAt(opI32Load, 2, 0);
    b.get(d);
    b.i32(4095);
    b.byte(opI32And);
    b.byte(opI32Add);
  }
  void walkedState(bytes& b, uint32_t d) {
    walkedCell(b, d);
    b.memoryAt(opI32Load8U, 0, 0);
  }
  // Pushes the state of the variable a term reads.
  void push(bytes& b, const term& t) {
    if (t.kind == term::variable)
      load(b, t.v);
    else
      walkedState(b, walkLocals + static_cast<uint32_t>(t.v));
  }
  // Pushes nonzero unless near variable v's state is exactly s.
  void isNot(bytes& b, uint64_t v, uint8_t s) {
    load(b, v);
    b.i32(s);
    b.byte(opI32Ne);
  }
  // Whether near variable v is known to have the kind bit `kind` for the rest of the run.
  bool known(uint64_t v, uint8_t kind) const {
    return where_.kinds && v < where_.nearVariables && (where_.kinds[v] & kind);
  }
  uint32_t nearAddress(uint64_t p) const { return where_.addresses + static_cast<uint32_t>(8 * p); }

  // The index of the line that begins at code position pc, or n_ if none does.
  size_t lineOf(uint32_t pc) const {
    size_t lo = 0, hi = n_;
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (fp_.lineStarts[mid].first < pc)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo < n_ && fp_.lineStarts[lo].first == pc ? lo : n_;
  }
  // The block of the line that begins at pc, or kNoEntry.
  uint32_t blockOf(uint32_t pc) const {
    const size_t j = lineOf(pc);
    return j < n_ ? (*entries_)[j] : kNoEntry;
  }
  bool isNext(size_t k, uint32_t pc) const { return blockOf(pc) == (*entries_)[k] + 1; }

  // Goes on at code position pc after line k, from `loop` levels inside the loop. To the halt
  // or a stub it leaves. To a line, one more line has run: it stops before that line when the
  // budget is spent, the line has a breakpoint, or the jump goes back and the interrupt is
  // asked for; else it goes on into the following line by falling through, to another line
  // through the loop's br_table, or out to the interpreter at a line it has no code for.
  void go(bytes& b, size_t k, uint32_t pc, uint32_t loop) {
    const Op to = fp_.code[pc].op;
    if (to == Op::halt || to == Op::missing) {
      leaveAfter(b, pc, k, loop + 1);
      return;
    }
    b.get(budgetLocal);
    b.i32(1);
    b.byte(opI32Sub);
    b.tee(budgetLocal);
    b.byte(opI32Eqz);
    if (where_.breakpoints) {
      b.get(breakAtLocal);
      b.memoryAt(opI32Load8U, 0, pc);
      b.byte(opI32Or);
    }
    if (pc <= fp_.lineStarts[k].first) {
      b.get(interruptLocal);
      b.memoryAt(opI32Load8U, 0, 0);
      b.byte(opI32Or);
    }
    b.byte(opIf);
    b.byte(kVoid);
    leaveAfter(b, pc, k, loop + 2);
    b.byte(opEnd);
    const uint32_t j = blockOf(pc);
    if (j == (*entries_)[k] + 1) return;
    if (j != kNoEntry) {
      b.i32(static_cast<int32_t>(j));
      b.set(pcLocal);
      b.br(loop);
      return;
    }
    leaveAfter(b, pc, k, loop + 1);
  }
  // Leaves, `exit` levels inside the exit block, at code position pc: before the line there,
  // which has not run, or after line k.
  void leave(bytes& b, uint32_t pc, uint32_t exit) {
    b.i32(static_cast<int32_t>(pc));
    b.set(atLocal);
    b.br(exit);
  }
  void leaveAfter(bytes& b, uint32_t pc, size_t k, uint32_t exit) {
    b.i32(static_cast<int32_t>(k + 1));
    b.set(lastLocal);
    leave(b, pc, exit);
  }
  // Pops a condition: when it holds, leaves at the start of the line (position start).
  void ifFailed(bytes& b, uint32_t start, uint32_t exit) {
    leaves_ = true;
    b.byte(opIf);
    b.byte(kVoid);
    leave(b, start, exit + 1);
    b.byte(opEnd);
  }
  // Pushes near variable v's state byte: from its local where the run has it in one.
  void load(bytes& b, uint64_t v) {
    for (const auto& [w, local] : cached_)
      if (w == v) {
        b.get(local);
        return;
      }
    b.memory(opI32Load8U, 0, where_.states + static_cast<uint32_t>(v));
    b.tee(cacheFor(v));
  }
  // Pops v's new state byte (over the address 0 pushed before it) into memory, keeping it in
  // v's local too.
  void storeState(bytes& b, uint64_t v) {
    b.tee(cacheFor(v));
    b.memoryAt(opI32Store8, 0, where_.states + static_cast<uint32_t>(v));
  }
  // The local for v's state byte: v's own, or one given to v in turn.
  uint32_t cacheFor(uint64_t v) {
    for (const auto& [w, local] : cached_)
      if (w == v) return local;
    if (cached_.size() < kCacheLocals) {
      cached_.push_back({v, cacheLocals + static_cast<uint32_t>(cached_.size())});
      return cached_.back().second;
    }
    auto& taken = cached_[nextTaken_++ % kCacheLocals];
    taken.first = v;
    return taken.second;
  }
  void store(bytes& b, uint32_t offset, uint32_t from) {
    b.i32(0);
    b.get(from);
    b.memoryAt(opI32Store, 2, where_.frame + offset);
  }

  const flatProgram& fp_;
  const layout& where_;
  const size_t n_;
  const std::vector<uint32_t>* entries_ = nullptr;
  const straightRuns* runs_ = nullptr;
  uint32_t blocks_ = 0;
  // The line being lowered.
  std::vector<term> terms_;
  std::vector<walkShape> walks_;
  effect effect_ = effect::toJump;
  uint64_t target_ = 0, source_ = 0;
  // Along the straight run being lowered: the near variables whose state bytes are in locals.
  std::vector<std::pair<uint64_t, uint32_t>> cached_;
  uint32_t nextTaken_ = 0;
  bool leaves_ = false;  // the line being lowered can leave before it runs
};

}  // namespace

generated lower(const flatProgram& fp, const layout& where) {
  if (fp.lineCount == 0 || where.nearVariables == 0) return {};
  return lowering(fp, where).module();
}

}  // namespace zuv::wasm
