// The native tier's code generator: the code of a program's lines, in increasing number, each
// a short stretch that tests what it assumes before its one store (lower.cc), with the entry,
// the exits, the branches and the cold stubs around them (layout.cc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ast.h"
#include "tiers/native/code_memory.h"
#include "tiers/native/emit.h"
#include "tiers/native/plan.h"
#include "walk.h"

namespace zuv::native {

// A bit variable whose state byte a register holds, for the straight run of lines after the
// line that read or wrote it. In the code made with kinds, a store to it from a line of logic
// gates stays in the register (dirty) until the run of lines ends, the register is needed, or
// a line that may read memory otherwise comes (a cold stub stores it before the tree walker
// runs).
struct cachedVariable {
  uint64_t var;
  int reg;
  bool dirty = false;
};
constexpr size_t kCacheSize = 6;

// Raised where a line's fast code can go no further; what was emitted ends in a jump to the
// line's cold stub, so that the tree walker runs it.
struct deadEnd {};
// Raised when the lines' code outgrows kMaxHotBytes: the program runs in the loop.
struct tooLarge {};

class generator : public emitter {
 public:
  // facts: null for the first code, which pauses after a stretch of the run; otherwise the
  // state bytes of the near variables when it paused, whose kinds hold for the rest of the run.
  generator(pageAllocator* memory, size_t firstSize, uint64_t nearStates, uint64_t nearAddresses,
            bool addresses, const uint8_t* facts)
      : emitter(firstSize, memory),
        nearStates_(nearStates),
        nearAddresses_(nearAddresses),
        addresses_(addresses),
        facts_(facts) {}

  // The code of the lines, in increasing number: the entry, the lines, then the cold stubs.
  void program(const std::vector<std::pair<uint64_t, const line*>>& lines, const std::vector<lineFlow>& flows,
               const std::vector<bool>& fast, uint32_t start);

  // The size of the lines' code, without the cold stubs after it.
  size_t HotBytes() const { return hotBytes_; }

  void setAddressHolders(std::vector<bool> holders, bool any) {
    mayHoldAddress_ = std::move(holders);
    anyMayHoldAddress_ = any;
  }

 private:
  uint32_t offsetOf(destination d) const override;

  struct stub {
    uint32_t line, back;              // its line, and where the code goes on after it
    uint32_t reloadBegin, reloadEnd;  // the cache the code after the line expects, in reloads_
    uint32_t start = 0;
    uint32_t flushBegin = 0, flushEnd = 0;  // what was dirty when the line began, in flushes_
    bool used = false;                      // whether the line's code can go there
  };
  struct pause {
    uint32_t line, start = 0;  // the line it goes on to
  };
  struct missingTarget {
    uint32_t line;
    uint64_t target;
    uint32_t start = 0;
  };

  destination cold() {
    stubs_[cold_].used = true;
    return {place::cold, cold_};
  }

  // ---- The cache of bit variables in registers (lower.cc)

  int cachedReg(uint64_t v) const {
    for (const cachedVariable& c : cache_)
      if (c.var == v) return c.reg;
    return -1;
  }
  uint32_t cacheMask() const {
    uint32_t m = 0;
    for (const cachedVariable& c : cache_) m |= 1u << c.reg;
    return m;
  }
  // Memory takes every dirty variable's state byte.
  void flushAll();
  // v's register holds what memory should (a store that is newer than the register's value
  // goes to memory, or the register takes a newer one): the register is dropped unstored.
  void forget(uint64_t v);
  // v now holds the state byte in register r, which the cache takes over; dirty: memory does
  // not have it yet.
  void remember(uint64_t v, int r, bool dirty);

  // ---- Entry, exit, calls, flow (layout.cc)

  // The entry: (frame, line index, jump register), at the start of a line that begins with
  // nothing in registers (the first line, or the target of a backward jump).
  void prologue();
  // The tree walker runs line i's statement.
  void treeWalk(uint32_t i);
  void slowStatement(const Stmt& s, uint32_t line);
  destination target(uint32_t to, uint32_t line, const std::optional<uint64_t>& named);
  // After the statement: to the line its targets name, falling through to the next line.
  void branch(const lineFlow& f, uint32_t i);

  // ---- Registers (lower.cc)

  int take();
  void release(const operand& o) {
    if (!o.constant && !o.borrowed) free_ |= 1u << o.reg;
  }
  // o in a register of its own, which may be changed.
  operand own(operand o);
  [[noreturn]] void dead();
  // Goes to the cold stub unless the variable in register v is below limit.
  void below(const operand& v, uint64_t limit);
  // The state byte of variable v (checked to be near).
  Xbyak::Address stateOf(const operand& v) {
    below(v, nearStates_);
    return v.constant ? byte[kStates + v.c] : byte[kStates + r64(v.reg)];
  }
  // The address slot of variable v (checked to be near).
  Xbyak::Address addressOf(const operand& v) {
    below(v, nearAddresses_);
    return v.constant ? qword[kAddresses + v.c * 8] : qword[kAddresses + r64(v.reg) * 8];
  }

  // ---- Values (lower.cc)

  // The bit that x denotes, in a register as a state byte or as a constant; not tested yet.
  operand valueOf(const operand& x);
  // x NAND y on bits in the form of state bytes. No order is kept among the reads: nothing in
  // the fast code has an effect before the line's last step.
  operand nand(operand x, operand y);
  // Goes to the cold stub unless the bit b came from bit variables only.
  void check(const operand& b);
  // The variable whose address x holds (THE VALUE AT, beyond 0), or the one after it (THE
  // VALUE BEYOND, beyond 1).
  operand pointed(const operand& x, uint64_t beyond);
  // THE ADDRESS OF x: x must be a bit variable already.
  operand addressOfVariable(const operand& x);
  // In post-order, as the tree walker goes.
  operand expr(const Expr& root);

  // ---- Statements: every test first, then the one store (lower.cc)

  void statement(const Stmt& s);
  // After the line's store to v: the cache keeps it in register r (-1: it holds it no more).
  // A store through a pointer may have gone to any variable.
  void stored(const operand& v, int r);
  // VARIABLE vv EQUALS w, where w is a variable: a bit variable's bit into vv (not an address
  // variable), or an address variable's address into vv (not a bit variable).
  void copy(const operand& vv, const operand& w);

  const uint64_t nearStates_, nearAddresses_;
  const bool addresses_;
  const uint8_t* facts_;
  // What the facts say of a variable that the program names: its kind bits, or 0.
  uint8_t factOf(const operand& v) const {
    return facts_ && v.constant && v.c < nearStates_ ? facts_[v.c] & (kIsBit | kIsAddr) : 0;
  }
  // The named variables that an assignment may make address variables; all of them where
  // an address may go to a variable that a pointer reaches.
  std::vector<bool> mayHoldAddress_;
  bool anyMayHoldAddress_ = false;
  bool mayBeAddress(const operand& v) const;
  std::vector<uint32_t> lineStarts_;  // by line index
  std::vector<stub> stubs_;
  std::vector<pause> pauses_;
  std::vector<missingTarget> missing_;
  std::vector<cachedVariable> reloads_;  // the stubs' reloads of the cache
  std::vector<cachedVariable> flushes_;  // the stubs' stores of dirty variables
  uint32_t ended_ = 0, failed_ = 0, leave_ = 0, walk_ = 0, entries_ = 0;
  std::vector<operand> values_;  // expr's stack
  std::vector<WalkFrame> walkStack_;
  std::vector<cachedVariable> cache_;
  uint32_t cold_ = 0;  // the current line's cold stub, by index
  uint32_t free_ = 0;  // the pool registers not in use, by index
  size_t hotBytes_ = 0;
};

}  // namespace zuv::native
