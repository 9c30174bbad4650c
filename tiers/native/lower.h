// The native tier's code generator: the code of a program's lines, in increasing number, each
// a short stretch that tests what it assumes before its one store (lower.cc), with the entry,
// the exits, the branches, the cold stubs and the code out of line around them (layout.cc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
// a line that may read memory otherwise comes (a cold stub stores it before the line runs the
// loop's way).
struct cachedVariable {
  uint64_t var;
  int reg;
  bool dirty = false;
};
constexpr size_t kCacheSize = 6;

// Raised where a line's fast code can go no further; what was emitted ends in a jump to the
// line's cold stub, where the line runs the loop's way.
struct deadEnd {};
// Raised when the lines' code outgrows kMaxHotBytes: code for fewer lines, or the loop, runs them.
struct tooLarge {};

// What a code is made for besides the program.
struct codeOptions {
  // Null for code made without facts, which pauses after a stretch of the run; otherwise the
  // state bytes of the near variables then, whose kinds hold for the rest of the run.
  const uint8_t* facts = nullptr;
  // For the slices of a controlled run (engine/tier.h): it takes the budget a straight run of
  // lines at a time and stops where a slice must stop, before a line with a breakpoint (by line
  // index), and counts the lines it runs.
  bool controlled = false;
  bool counted = false;
  const std::vector<bool>* breakLines = nullptr;
  // Code for the plan's region alone (programPlan::region): a slice stops before any other line.
  bool region = false;
};

// The most lines of a run in controlled code (layout.cc).
inline constexpr uint32_t kMaxRun = 128;

class generator : public emitter {
 public:
  generator(pageAllocator* memory, size_t firstSize, const programPlan& plan, const codeOptions& options)
      : emitter(firstSize, memory),
        plan_(plan),
        nearStates_(plan.nearStates),
        nearAddresses_(plan.nearAddresses),
        addresses_(plan.addresses),
        facts_(options.facts),
        options_(options) {}

  // The code of the lines, in increasing number: the entry, the lines, then the cold stubs and
  // what else lies out of line.
  void program();

  // The size of the lines' code, without what lies after it.
  size_t HotBytes() const { return hotBytes_; }
  // By line index: where a straight run of lines begins (the code can be entered there), and
  // how many lines a straight run has from each line to its end.
  const std::vector<bool>& RunStarts() const { return join_; }
  const std::vector<uint32_t>& RunRests() const { return rest_; }
  // Controlled code: the variables whose state bytes a line entered midway expects in
  // registers, which must then be bit variables; by line index, those of line i from
  // EntryCached()[i] to [i + 1] in EntryVariables().
  std::vector<uint32_t> EntryCached() const;
  std::vector<uint64_t> EntryVariables() const;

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

  destination cold() { return coldOf(cold_); }
  destination coldOf(uint32_t stub) {
    stubs_[stub].used = true;
    return {place::cold, stub};
  }
  // Code that `emit` writes out of line, after the stubs, given its index k: the lines' code
  // jumps to {place::later, k}, and the code out of line back to {place::back, k}, which
  // backTo(k) puts where the code is then.
  // The code out of line belongs to the current line: cold() is that line's stub there too.
  uint32_t later(std::function<void(uint32_t k)> emit);
  void backTo(uint32_t k) { laterBacks_[k] = here(); }
  struct laterCode {
    std::function<void(uint32_t)> emit;
    uint32_t stub;  // the line's cold stub
    int depth;      // words pushed on the stack where it begins
  };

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
  // not have it yet. Only near variables are cached.
  void remember(uint64_t v, int r, bool dirty);

  // ---- Entry, exit, calls, flow (layout.cc)

  // The entry: (frame, line index, jump register), at the start of a line that begins with
  // nothing in registers (the first line, or the target of a backward jump).
  void prologue();
  // Line i runs the loop's way.
  void loopLine(uint32_t i);
  void slowStatement(const Stmt& s, uint32_t line);
  destination target(uint32_t to, uint32_t line, const std::optional<uint64_t>& named);
  // Controlled code: where line i goes on to `to`, through what the slice must check there.
  destination edge(uint32_t i, uint32_t to, const std::optional<uint64_t>& named);
  bool plainEdge(uint32_t i, uint32_t to) const;  // straight on, with nothing to check
  destination stopBefore(uint32_t i, uint32_t to, uint32_t undoBudget);
  void count(uint32_t k);
  // After the statement: to the line its targets name, falling through to the next line.
  void branch(const lineFlow& f, uint32_t i);
  void outOfLine();

  // ---- Registers (lower.cc)

  int take();
  void release(const operand& o) {
    if (!o.constant && !o.borrowed) free_ |= 1u << o.reg;
    if (!o.constant) pending_ &= ~(1u << o.reg);
  }
  // o in a register of its own, which may be changed.
  operand own(operand o);
  [[noreturn]] void dead();

  // ---- Where variables are (lower.cc)

  int statePin(uint64_t v) const;  // the pin of named variable v's state byte, or -1
  int addressPin(uint64_t v) const;
  using memOp = std::function<void(const Xbyak::Address&)>;
  // One instruction, written by op, on variable v's state byte (slot false) or its address slot
  // (slot true): in the near block, through its pin, or, for a variable in a register (or a named
  // one without a pin), in the near block where it lies there, and otherwise out of line through
  // the stores' page table, or the store itself where no page holds it yet. write: op writes
  // there. keep: the machine registers op uses besides the memory, which the code out of line
  // leaves alone.
  void access(const operand& v, bool slot, bool write, uint32_t keep, const memOp& op);
  void farAccess(int r, bool slot, bool write, uint32_t keep, const memOp& op, uint32_t back);
  // The code a far access calls where no page holds its variable yet, shared by those with the
  // same registers: variable r's place (its state byte, or its address slot), made by the store,
  // into a, from the line's index in b, which it may change; every other register stays as it
  // was. Where memory for the place runs out, the line fails from there.
  struct farPlaceCode {
    uint8_t r, a, b;
    bool slot;
    uint32_t start = 0;
    bool same(const farPlaceCode& o) const { return r == o.r && a == o.a && b == o.b && slot == o.slot; }
  };
  void farPlace(const farPlaceCode& c);
  std::vector<farPlaceCode> farPlaces_;
  // The bytes of a far access's page lookup, for its registers and its shape (slot, write),
  // with where its jumps to the call of the store are.
  struct farLookup {
    uint8_t r, a, b, shape;
    uint8_t n = 0, jumps = 0;
    uint8_t at[2] = {};
    uint8_t bytes[64] = {};
  };
  std::vector<farLookup> farLookups_;
  // A register the code may use for a moment: a free one, or in the code out of line, where no
  // register is known to be free, one saved on the stack (kept: registers it must not be).
  int borrow(uint32_t keep);
  void giveBack(int t);
  // The operations on a variable, each in its shortest form where the variable is near.
  void loadStateOf(int reg, const operand& v);
  void testStateOf(const operand& v, uint8_t bits);
  void storeStateOf(const operand& v, int reg);
  void storeStateOf(const operand& v, uint8_t imm);
  void andStateOf(int reg, const operand& v);
  void loadAddressOf(int reg, const operand& v);
  void storeAddressOf(const operand& v, int reg);
  void storeAddressOf(const operand& v, uint32_t imm);

  // ---- Values (lower.cc)

  // The bit that x denotes, in a register as a state byte or as a constant; not tested yet.
  operand valueOf(const operand& x);
  // x NAND y on bits in the form of state bytes.
  operand nand(operand x, operand y);
  // Goes to the cold stub unless the bit b came from bit variables only.
  void check(const operand& b);
  // Out of line, before a mark: the bits whose tests are still to come are tested first, since
  // the mark would come after them; where one fails, the line runs the loop's way from its start.
  void testPending(uint32_t pending, uint32_t stub);
  // The variable whose address x holds (THE VALUE AT, beyond 0), or the one after it (THE
  // VALUE BEYOND, beyond 1).
  operand pointed(const operand& x, uint64_t beyond);
  // THE ADDRESS OF x: x a bit variable, or unassigned and marked here.
  operand addressOfVariable(const operand& x);
  // A chain's steps from x on, in a loop: each variable is marked if need be, and the next one
  // taken.
  operand chainOf(const operand& x, uint32_t steps);
  // In post-order, as the tree walker goes; a chain's layers at once, at its top.
  operand expr(const Expr& root);
  // The current line's chains, and the nodes of their layers below the top, in increasing order.
  void chainsOfLine(uint32_t i);
  const chain* chains_ = nullptr;
  uint32_t chainCount_ = 0;
  std::vector<const Expr*> chainLayers_;

  // ---- Statements: every test first, then the one store (lower.cc)

  void statement(const Stmt& s);
  // After the line's store to v: the cache keeps it in register r (-1: it holds it no more).
  // A store through a pointer may have gone to any variable.
  void stored(const operand& v, int r);
  // VARIABLE vv EQUALS w, where w is a variable: a bit variable's bit into vv (not an address
  // variable), or an address variable's address into vv (not a bit variable).
  void copy(const operand& vv, const operand& w);

  const programPlan& plan_;
  const uint64_t nearStates_, nearAddresses_;
  const bool addresses_;
  const uint8_t* facts_;
  const codeOptions options_;
  std::vector<bool> join_;
  std::vector<uint32_t> rest_;
  // What the facts say of a variable that the program names: its kind bits, or 0.
  uint8_t factOf(const operand& v) const {
    return facts_ && v.constant && v.c < nearStates_ ? facts_[v.c] & (kIsBit | kIsAddr) : 0;
  }
  bool mayBeAddress(const operand& v) const;
  bool nearState(const operand& v) const { return v.constant && v.c < nearStates_; }
  bool nearSlot(const operand& v) const { return v.constant && v.c < nearAddresses_; }
  std::vector<uint32_t> lineStarts_;  // by line index
  std::vector<stub> stubs_;
  std::vector<pause> pauses_;
  std::vector<missingTarget> missing_;
  struct entryPad {
    uint32_t line, from, to;  // its line, and the registers it loads, in entryLoads_
    uint32_t start;
  };
  std::vector<entryPad> entryPads_;  // controlled code: where a slice enters a line midway
  std::vector<cachedVariable> entryLoads_;
  std::vector<cachedVariable> reloads_;  // the stubs' reloads of the cache
  std::vector<cachedVariable> flushes_;  // the stubs' stores of dirty variables
  std::vector<laterCode> later_;
  bool emittingLater_ = false;
  int pushed_ = 0;  // words the code out of line has pushed so far, for the stack's alignment
  std::vector<uint32_t> laterStarts_, laterBacks_;
  uint32_t ended_ = 0, failed_ = 0, leave_ = 0, lineStub_ = 0, entries_ = 0;
  std::vector<operand> values_;  // expr's stack
  std::vector<WalkFrame> walkStack_;
  std::vector<cachedVariable> cache_;
  uint32_t cold_ = 0;     // the current line's cold stub, by index
  uint32_t free_ = 0;     // the pool registers not in use, by index
  uint32_t pending_ = 0;  // the pool registers that hold bits not tested yet
  size_t hotBytes_ = 0;
};

}  // namespace zuv::native
