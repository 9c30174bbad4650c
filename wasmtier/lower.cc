#include "wasmtier/lower.h"

#include <optional>

#include "varstate.h"
#include "wasmtier/binary.h"

namespace zuv::wasm {
namespace {

// The function's locals: its three parameters, then where it stands.
enum local : uint32_t { pcLocal = 0, jumpLocal = 1, budgetLocal = 2, atLocal = 3 };

// A line the tier runs: its value as a NAND expression in postfix order.
struct term {
  enum kind_t : uint8_t { variable, bit, nand } kind;
  uint64_t v;  // the variable, or the bit
};

// The most instructions of a line the tier runs; longer ones are left to the interpreter.
inline constexpr uint32_t kMaxTerms = 64;

class lowering {
 public:
  lowering(const flatProgram& fp, const layout& where) : fp_(fp), where_(where), n_(fp.lineCount) {}

  std::vector<uint8_t> module() {
    bytes body;
    body.u(1);  // one group of locals
    body.u(1);
    body.byte(kI32);
    // Where the run enters: a block per line, innermost first, each ending where its line's
    // code begins, and a br_table over them at the top of the loop that jumps go back to.
    body.byte(opBlock);  // the exit
    body.byte(kVoid);
    body.byte(opLoop);
    body.byte(kVoid);
    for (size_t k = 0; k < n_; ++k) {
      body.byte(opBlock);
      body.byte(kVoid);
    }
    body.get(pcLocal);
    body.byte(opBrTable);
    body.u(n_);
    for (size_t k = 0; k < n_; ++k) body.u(k);
    body.u(0);
    for (size_t k = 0; k < n_; ++k) {
      body.byte(opEnd);
      line(body, k);
    }
    body.byte(opEnd);  // the loop
    body.byte(opEnd);  // the exit
    store(body, 0, atLocal);
    store(body, 4, jumpLocal);
    store(body, 8, budgetLocal);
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
    return std::move(m.b);
  }

 private:
  // The code of line k, which sits inside the blocks of lines k + 1 .. n - 1, then the loop,
  // then the exit block.
  void line(bytes& b, size_t k) {
    const uint32_t start = fp_.lineStarts[k].first;
    const uint32_t end =
        k + 1 < fp_.lineStarts.size() ? fp_.lineStarts[k + 1].first : static_cast<uint32_t>(fp_.code.size());
    const instr& st = fp_.code[end - 1];
    const uint32_t loop = static_cast<uint32_t>(n_ - 1 - k), exit = loop + 1;
    if (!gather(start, end)) {
      leave(b, start, exit);
      return;
    }
    // No budget left: the run stops before this line.
    b.get(budgetLocal);
    b.byte(opI32Eqz);
    ifFailed(b, start, exit);
    // The guard: every variable read is a bit variable (bit 1 of its state), and a variable
    // assigned is no address variable (bit 2).
    for (size_t i = 0; i < reads_.size(); ++i) {
      load(b, reads_[i]);
      if (i) b.byte(opI32And);
    }
    if (!reads_.empty()) {
      b.i32(kIsBit);
      b.byte(opI32And);
      b.i32(kIsBit);
      b.byte(opI32Xor);
    }
    if (target_) {
      load(b, *target_);
      b.i32(kIsAddr);
      b.byte(opI32And);
      if (!reads_.empty()) b.byte(opI32Or);
    }
    if (target_ || !reads_.empty()) ifFailed(b, start, exit);
    // The value, in bit 0 (the other bits are left over from the state bytes).
    if (target_) b.i32(0);
    for (const term& t : terms_) {
      switch (t.kind) {
        case term::variable: load(b, t.v); break;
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
    if (target_) {
      b.i32(kIsBit);
      b.byte(opI32Or);
      storeState(b, *target_);
    } else {
      b.set(jumpLocal);
    }
    b.get(budgetLocal);
    b.i32(1);
    b.byte(opI32Sub);
    b.set(budgetLocal);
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
    } else if (isNext(k, goto1)) {
      b.get(jumpLocal);
      b.byte(opI32Eqz);
      b.byte(opIf);
      b.byte(kVoid);
      go(b, k, goto0, loop + 1);
      b.byte(opEnd);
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

  // Reads the line's instructions as a NAND expression over near variables and bits, in
  // postfix order, with the variable it assigns or none for the jump register. False for a
  // line of any other kind, which the tier leaves to the interpreter.
  bool gather(uint32_t start, uint32_t end) {
    terms_.clear();
    reads_.clear();
    target_.reset();
    if (end - start > kMaxTerms) return false;
    const uint64_t near = where_.nearVariables;
    bool ok = true;
    auto var = [&](uint64_t v) {
      ok = ok && v < near;
      terms_.push_back({term::variable, v});
      reads_.push_back(v);
    };
    auto bit = [&](uint64_t b) { terms_.push_back({term::bit, b != 0}); };
    auto nand = [&] { terms_.push_back({term::nand, 0}); };
    auto to = [&](uint64_t t) {
      ok = ok && t < near;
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
        case Op::nandVVTo:
        case Op::nandVVToBits: var(i.n), var(i.m), nand(), to(i.t); break;
        case Op::nand4To:
        case Op::nand4ToBits:
          var(i.n), var(i.m), nand(), var(i.n2), var(i.m2), nand(), nand(), to(i.t);
          break;
        case Op::nandTo: nand(), to(i.t); break;
        case Op::assignBit: to(i.t); break;
        // VARIABLE t EQUALS VARIABLE n: a copy of a bit, when n is a bit variable.
        case Op::assignTo: ok = end - start == 2 && fp_.code[start].op == Op::var, to(i.t); break;
        case Op::setJump: break;
        case Op::setJumpVar: var(i.n); break;
        default: ok = false; break;
      }
    }
    // What stays on the stack is the one value the statement takes.
    return ok;
  }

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
  bool isNext(size_t k, uint32_t pc) const { return k + 1 < n_ && lineOf(pc) == k + 1; }

  // Goes on at code position pc after line k, from `loop` levels inside the loop: into the
  // following line by falling through, to another line through the loop's br_table, or out
  // to the interpreter at the halt or a stub.
  void go(bytes& b, size_t k, uint32_t pc, uint32_t loop) {
    const size_t j = lineOf(pc);
    if (j == k + 1) return;
    if (j < n_) {
      b.i32(static_cast<int32_t>(j));
      b.set(pcLocal);
      b.br(loop);
      return;
    }
    leave(b, pc, loop + 1);
  }
  void leave(bytes& b, uint32_t pc, uint32_t exit) {
    b.i32(static_cast<int32_t>(pc));
    b.set(atLocal);
    b.br(exit);
  }
  // Pops a condition: when it holds, leaves at the start of the line (position start).
  void ifFailed(bytes& b, uint32_t start, uint32_t exit) {
    b.byte(opIf);
    b.byte(kVoid);
    leave(b, start, exit + 1);
    b.byte(opEnd);
  }
  void load(bytes& b, uint64_t v) { b.memory(opI32Load8U, 0, where_.states + static_cast<uint32_t>(v)); }
  void storeState(bytes& b, uint64_t v) {
    b.memoryAt(opI32Store8, 0, where_.states + static_cast<uint32_t>(v));
  }
  void store(bytes& b, uint32_t offset, uint32_t from) {
    b.i32(0);
    b.get(from);
    b.memoryAt(opI32Store, 2, where_.frame + offset);
  }

  const flatProgram& fp_;
  const layout& where_;
  const size_t n_;
  std::vector<term> terms_;  // the line being lowered
  std::vector<uint64_t> reads_;
  std::optional<uint64_t> target_;
};

}  // namespace

std::vector<uint8_t> lower(const flatProgram& fp, const layout& where) {
  if (fp.lineCount == 0 || fp.lineCount > kMaxLines || where.nearVariables == 0) return {};
  return lowering(fp, where).module();
}

}  // namespace zuv::wasm
