#include "tiers/native/tier.h"

#include <sys/mman.h>
#include <unistd.h>
#include <xbyak/xbyak.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "engine/tree_walker.h"
#include "walk.h"

namespace zuv::native {
namespace {

// ---- Memory for code ---------------------------------------------------------------------

void* systemMap(size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}
bool systemSeal(void* p, size_t bytes) { return ::mprotect(p, bytes, PROT_READ | PROT_EXEC) == 0; }
void systemUnmap(void* p, size_t bytes) { ::munmap(p, bytes); }
const memoryCalls kSystemCalls{systemMap, systemSeal, systemUnmap};
std::atomic<const memoryCalls*> currentCalls{&kSystemCalls};

// Gives the assembler whole pages, read-write; the code is sealed once it is complete.
class pageAllocator final : public Xbyak::Allocator {
 public:
  explicit pageAllocator(const memoryCalls* calls) : calls_(calls) {}
  ~pageAllocator() override {
    for (const auto& [p, bytes] : blocks_) calls_->unmap(p, bytes);
  }
  uint8_t* alloc(size_t size) override {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t bytes = (size + page - 1) / page * page;
    void* p = calls_->map(bytes);
    if (p == nullptr) return nullptr;  // the assembler throws, and the tier is not used
    blocks_.emplace_back(p, bytes);
    return static_cast<uint8_t*>(p);
  }
  void free(uint8_t* p) override {
    auto it = std::find_if(blocks_.begin(), blocks_.end(), [p](const auto& b) { return b.first == p; });
    if (it == blocks_.end()) return;
    calls_->unmap(it->first, it->second);
    blocks_.erase(it);
  }
  bool useProtect() const override { return false; }
  // Makes the block that holds the code read-execute.
  bool seal(const uint8_t* code) {
    for (const auto& [p, bytes] : blocks_)
      if (p == code) return calls_->seal(p, bytes);
    return false;
  }

 private:
  const memoryCalls* calls_;
  std::vector<std::pair<void*, size_t>> blocks_;
};

// ---- What the code and its helpers share during a run ------------------------------------

struct runState {
  context* ctx;
  BitReader* in;
  BitWriter* out;
  error err;                  // the failing line's error
  std::exception_ptr thrown;  // or what a helper threw (the memory running out)
  uint32_t failLine = 0;      // the failing line's index
};

// What the code returns: the run ended, failed, or (first code) paused before line `resume`.
constexpr uint32_t kEnded = 0, kPaused = 2;

// Helpers return the jump register (0 or 1) or kFailed.
constexpr uint32_t kFailed = 2;

uint32_t failWith(runState* r, uint32_t line, error err) {
  r->err = std::move(err);
  r->failLine = line;
  return kFailed;
}

// A whole line's statement through the tree walker: the exact meaning, for the lines the fast
// code does not cover and for every line whose assumptions failed.
uint32_t runStatement(runState* r, const Stmt* s, uint32_t jump, uint32_t line) noexcept {
  try {
    r->ctx->jump = jump != 0;
    if (error err = runStatement(*s, *r->in, *r->out, *r->ctx)) return failWith(r, line, std::move(err));
    return r->ctx->jump ? 1 : 0;
  } catch (...) {
    r->thrown = std::current_exception();
    r->failLine = line;
    return kFailed;
  }
}

uint32_t print(runState* r, uint32_t bit, uint32_t line) noexcept {
  try {
    if (error err = r->out->WriteBit(bit != 0)) return failWith(r, line, std::move(err));
    return 0;
  } catch (...) {
    r->thrown = std::current_exception();
    return kFailed;
  }
}

uint32_t read(runState* r, uint32_t line) noexcept {
  try {
    bool bit = false;
    if (error err = r->in->ReadBit(bit)) return failWith(r, line, std::move(err));
    return bit ? 1 : 0;
  } catch (...) {
    r->thrown = std::current_exception();
    return kFailed;
  }
}

uint32_t missing(runState* r, uint64_t target, uint32_t line) noexcept {
  try {
    return failWith(r, line, NewMissingTargetError(target));
  } catch (...) {
    r->thrown = std::current_exception();
    return kFailed;
  }
}

// What the code reads through its frame register: a plain record, at fixed offsets. The helpers
// are called through it, with an instruction of a few bytes.
struct frame {
  cell* states;         // the near block of states
  uint64_t* addresses;  // the near block of addresses
  bool* jump;           // where the jump register goes when the run ends
  runState* run;
  uint64_t stretch;          // first code: the backward jumps still to take before it pauses
  uint64_t resume;           // where a paused run goes on: a line index
  const Stmt* const* stmts;  // the statements by line index, for the tree walker
  uint32_t (*walk)(runState*, const Stmt*, uint32_t, uint32_t) noexcept = runStatement;
  uint32_t (*print)(runState*, uint32_t, uint32_t) noexcept = native::print;
  uint32_t (*read)(runState*, uint32_t) noexcept = native::read;
  uint32_t (*missing)(runState*, uint64_t, uint32_t) noexcept = native::missing;
};

// ---- The code generator ------------------------------------------------------------------

using namespace Xbyak::util;
using Xbyak::Reg32;
using Xbyak::Reg64;
using Xbyak::Reg8;

// Variables below kNearStates that a program names are reached with one index into the near
// block (64 KiB of states); the first kNearAddresses of them keep their addresses there too
// (64 KiB). A line that names a variable beyond runs through the tree walker.
constexpr uint64_t kNearStates = kMaxNearStates;
// Lines of more operators and operands than this run through the tree walker, so that the code
// of a line stays within a fixed size.
constexpr int kMaxNodes = 48;
// Where the lines' code outgrows the processor's second-level cache, fetching it costs more
// than the run loop's dispatch: such a program runs in the loop, which reads its compact
// instructions as data. (A 32x32 multiplier of NAND gates, some 6,000 lines run over and over,
// takes about 250 KiB and still runs faster as native code.)
constexpr size_t kMaxHotBytes = size_t{512} << 10;
// The least code a line takes: a constant bit stored into variable 0, falling through.
constexpr size_t kMinHotBytesPerLine = 3;

// The registers. Pinned: the near states (rbx), the near addresses (rbp), the frame (r12) and
// the jump register (r13d). The rest hold a line's values; the fast code calls nothing, so every
// one of them is free for it.
const Reg64& kStates = rbx;
const Reg64& kAddresses = rbp;
const Reg64& kFrame = r12;
const Reg32& kJump = r13d;
constexpr int kPool[] = {0, 1, 2, 6, 7, 8, 9, 10, 11, 14, 15};
constexpr int kPoolSize = sizeof kPool / sizeof kPool[0];

// A line's value while its code is made: what kind of value (known from the form of the
// expression alone) and where it is. A bit in a register is in the form of a state byte, 2 or 3
// for 0 or 1 (kIsBit | bit), and that form carries the line's assumptions along: an operand
// that was no bit variable clears kIsBit in every NAND it goes through, so one test of the
// result stands for all of them.
struct operand {
  enum kind_t : uint8_t { bit, address, variable } kind;
  bool constant = false;
  uint64_t c = 0;         // a constant's bit, address or variable number
  int reg = -1;           // otherwise, the index in kPool of the register that holds it
  bool borrowed = false;  // the register belongs to the cache: read it, never change it
  bool known = false;     // a bit: from bit variables only, so no test is needed
  bool atTarget = false;  // a variable: the one an address names, so a bit variable

  static operand Const(kind_t k, uint64_t c) { return {k, true, c, -1, false, true}; }
  static operand InReg(kind_t k, int r) { return {k, false, 0, r}; }
};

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

struct programFacts {
  uint64_t largestNamed = 0;  // of the near variables
  bool addresses = false;     // THE ADDRESS OF somewhere: there can be address variables
  bool pointers = false;      // THE VALUE AT or BEYOND somewhere
};

// The nodes of e, counted up to a cap, and what they say about the program.
int countNodes(const Expr& root, programFacts& facts, int cap, std::vector<WalkFrame>& stack) {
  int nodes = 0;
  stack.clear();
  WalkExpr(
      root,
      [&](const Expr& e, WalkStep step) {
        if (step != WalkStep::Enter) return true;
        switch (e.kind) {
          case ExprKind::VarExpr:  // a far one makes no near block larger: its lines are the tree walker's
            if (const uint64_t v = static_cast<const VarExpr&>(e).Number(); v < kNearStates)
              facts.largestNamed = std::max(facts.largestNamed, v);
            break;
          case ExprKind::AddrExpr: facts.addresses = true; break;
          case ExprKind::NextExpr:
          case ExprKind::StarExpr: facts.pointers = true; break;
          case ExprKind::NandExpr:
          case ExprKind::BitExpr: break;
        }
        return ++nodes <= cap;
      },
      stack);
  return nodes;
}

// The places of lines among the lines in increasing number, found by binary search: line
// numbers come from the program's text, and a hash of them could be flooded.
class lineIndex {
 public:
  explicit lineIndex(const std::vector<std::pair<uint64_t, const line*>>& lines) : lines_(lines) {}
  std::optional<uint32_t> find(uint64_t n) const {
    auto it =
        std::lower_bound(lines_.begin(), lines_.end(), n,
                         [](const std::pair<uint64_t, const line*>& l, uint64_t v) { return l.first < v; });
    if (it == lines_.end() || it->first != n) return std::nullopt;
    return static_cast<uint32_t>(it - lines_.begin());
  }

 private:
  const std::vector<std::pair<uint64_t, const line*>>& lines_;
};

// Where a line goes after its statement, by the jump register: line indices, found once for
// both codes of a program.
struct lineFlow {
  static constexpr uint32_t kEnd = UINT32_MAX;          // no target: the run ends
  static constexpr uint32_t kMissing = UINT32_MAX - 1;  // a target that names no line
  const line* source;
  uint32_t to[2];
};

std::vector<lineFlow> flows(const std::vector<std::pair<uint64_t, const line*>>& lines) {
  const lineIndex indexOf(lines);
  std::vector<lineFlow> f;
  f.reserve(lines.size());
  for (const auto& [number, l] : lines) {
    lineFlow lf{l, {lineFlow::kEnd, lineFlow::kEnd}};
    const std::optional<uint64_t>* targets[] = {&l->goto0, &l->goto1};
    for (int k = 0; k < 2; ++k) {
      if (!*targets[k]) continue;
      lf.to[k] = indexOf.find(**targets[k]).value_or(lineFlow::kMissing);
    }
    f.push_back(lf);
  }
  return f;
}

// Counts the nodes of a statement's expressions (up to the cap).
int countNodes(const Stmt& s, programFacts& facts, std::vector<WalkFrame>& stack) {
  switch (s.kind) {
    case StmtKind::AssignStmt: {
      const auto& a = static_cast<const AssignStmt&>(s);
      const int left = countNodes(a.Left(), facts, kMaxNodes, stack);
      return left + countNodes(a.Right(), facts, kMaxNodes, stack);
    }
    case StmtKind::JumpRegisterStmt:
      return countNodes(static_cast<const JumpRegisterStmt&>(s).Right(), facts, kMaxNodes, stack);
    default: return 0;
  }
}

// A line of logic gates: THE JUMP REGISTER or a named variable EQUALS a NAND of named variables
// and bits (or a bit). Its code reads memory only for the variables it names.
bool gateLine(const Stmt& s, std::vector<WalkFrame>& stack) {
  const Expr* right = nullptr;
  if (s.kind == StmtKind::JumpRegisterStmt) {
    right = &static_cast<const JumpRegisterStmt&>(s).Right();
  } else if (s.kind == StmtKind::AssignStmt) {
    const auto& a = static_cast<const AssignStmt&>(s);
    if (a.Left().kind != ExprKind::VarExpr || a.Right().kind == ExprKind::VarExpr) return false;  // a copy
    right = &a.Right();
  } else {
    return false;
  }
  stack.clear();
  return WalkExpr(
      *right,
      [](const Expr& e, WalkStep) {
        return e.kind == ExprKind::NandExpr || e.kind == ExprKind::VarExpr || e.kind == ExprKind::BitExpr;
      },
      stack);
}

class generator : public Xbyak::CodeGenerator {
 public:
  // facts: null for the first code, which pauses after a stretch of the run; otherwise the
  // state bytes of the near variables when it paused, whose kinds hold for the rest of the run.
  generator(pageAllocator* memory, size_t firstSize, uint64_t nearStates, uint64_t nearAddresses,
            bool addresses, const uint8_t* facts)
      : CodeGenerator(firstSize, Xbyak::AutoGrow, memory),
        nearStates_(nearStates),
        nearAddresses_(nearAddresses),
        addresses_(addresses),
        facts_(facts) {}

  // The code of the lines, in increasing number: the entry, the lines, then the cold stubs.
  void program(const std::vector<std::pair<uint64_t, const line*>>& lines, const std::vector<lineFlow>& flows,
               const std::vector<bool>& fast, uint32_t start) {
    lineStarts_.resize(lines.size());
    stubs_.reserve(lines.size());
    prologue();
    const std::vector<bool> join = joins(flows, start);
    for (uint32_t i = 0; i < lines.size(); ++i) {
      if (getSize() > kMaxHotBytes) throw tooLarge{};  // so that compiling costs little too
      lineStarts_[i] = here();
      if (join[i]) cache_.clear();  // the line before stored what was dirty
      const Stmt& s = *lines[i].second->stmt;
      // Only a line of logic gates reads nothing from memory but the variables it names.
      if (!fast[i] || !gateLine(s, walkStack_)) flushAll();
      if (fast[i] && s.kind != StmtKind::ReadStmt && s.kind != StmtKind::PrintStmt) {
        cold_ = static_cast<uint32_t>(stubs_.size());
        stubs_.push_back(
            {i, 0, static_cast<uint32_t>(reloads_.size()), 0, 0, static_cast<uint32_t>(flushes_.size())});
        for (const cachedVariable& c : cache_)
          if (c.dirty) flushes_.push_back(c);
        stubs_.back().flushEnd = static_cast<uint32_t>(flushes_.size());
        free_ = ((1u << kPoolSize) - 1) & ~cacheMask();
        try {
          statement(s);
        } catch (const deadEnd&) {
          cache_.clear();  // the line's code ends in its cold stub
        }
        reloads_.insert(reloads_.end(), cache_.begin(), cache_.end());
        stubs_.back().reloadEnd = static_cast<uint32_t>(reloads_.size());
        stubs_.back().back = here();
      } else {
        slowStatement(s, i);
        cache_.clear();  // a call takes the registers
      }
      // Where the code may go on elsewhere than the next line, or comes to it from elsewhere,
      // memory takes what is dirty.
      const lineFlow& f = flows[i];
      if (i + 1 == lines.size() || join[i + 1] || f.to[0] != i + 1 || f.to[1] != i + 1) flushAll();
      branch(f, i);
    }
    hotBytes_ = getSize();
    for (uint32_t k = 0; k < pauses_.size(); ++k) {
      // A backward jump of the first code counts down the stretch; at its end the run pauses.
      pauses_[k].start = here();
      sub(qword[kFrame + offsetof(frame, stretch)], 1);
      jumpIf(kNotZero, {place::line, pauses_[k].line});
      mov(qword[kFrame + offsetof(frame, resume)], pauses_[k].line);
      mov(eax, kPaused);
      jump({place::leave});
    }
    for (stub& st : stubs_) {
      if (!st.used) continue;
      st.start = here();
      for (uint32_t k = st.flushBegin; k < st.flushEnd; ++k) storeState(flushes_[k].var, flushes_[k].reg);
      treeWalk(st.line);
      // The tree walker ran the line: the cache as the code after it expects, from memory.
      for (uint32_t k = st.reloadBegin; k < st.reloadEnd; ++k) loadState(reloads_[k].reg, reloads_[k].var);
      jump({place::to, st.back});
    }
    for (missingTarget& m : missing_) {
      m.start = here();
      mov(rdi, qword[kFrame + offsetof(frame, run)]);
      mov(rsi, m.target);
      mov(edx, m.line);
      call(qword[kFrame + offsetof(frame, missing)]);
      jump({place::failed});
    }
    // Where each line begins, for entering the code at any line: offsets from the table.
    entries_ = here();
    for (const uint32_t l : lineStarts_) {
      const uint32_t offset = l - entries_;
      put(reinterpret_cast<const uint8_t*>(&offset), sizeof offset);
    }
    resolve();
  }

  // The size of the lines' code, without the cold stubs after it.
  size_t HotBytes() const { return hotBytes_; }

 private:
  // ---- Places in the code, and jumps to them
  //
  // Every jump is written with a 32-bit displacement and filled in once the code is complete,
  // from the places' offsets: a program's jumps cost a few bytes of bookkeeping each, with no
  // label objects.
  enum class place : uint8_t { line, cold, pause, missing, ended, failed, leave, walk, entries, forward, to };
  struct destination {
    place kind;
    uint32_t index = 0;  // a line, stub, pause, missing target or forward label; for `to`, an offset
  };
  struct fixup {
    uint32_t at;  // the displacement, which counts from the end of its four bytes
    destination to;
  };
  enum condition : uint8_t { kBelow = 0x2, kAboveOrEqual = 0x3, kZero = 0x4, kNotZero = 0x5 };

  uint32_t here() const { return static_cast<uint32_t>(getSize()); }
  // Bytes of code, copied at once where the buffer has room (xbyak's db goes byte by byte).
  void put(const uint8_t* b, size_t n) {
    if (size_ + n > maxSize_) {
      db(b, n);  // the buffer grows
      return;
    }
    std::memcpy(top_ + size_, b, n);
    size_ += n;
  }
  // An instruction of `n` bytes that ends in a displacement to d.
  void displaced(uint8_t* b, size_t n, destination d) {
    fixups_.push_back({static_cast<uint32_t>(here() + n - 4), d});
    put(b, n);
  }
  void displacement(destination d) {
    uint8_t b[4] = {};
    displaced(b, 4, d);
  }
  void jump(destination d) {
    uint8_t b[5] = {0xE9};
    displaced(b, 5, d);
  }
  void jumpIf(condition c, destination d) {
    uint8_t b[6] = {0x0F, static_cast<uint8_t>(0x80 | c)};
    displaced(b, 6, d);
  }
  destination cold() {
    stubs_[cold_].used = true;
    return {place::cold, cold_};
  }
  // A place later in the current line's code.
  uint32_t forwardLabel() {
    forwards_.push_back(0);
    return static_cast<uint32_t>(forwards_.size() - 1);
  }
  void jumpIf(condition c, uint32_t forward) { jumpIf(c, {place::forward, forward}); }
  void jumpTo(uint32_t forward) { jump({place::forward, forward}); }
  void define(uint32_t forward) { forwards_[forward] = here(); }

  uint32_t offsetOf(destination d) const {
    switch (d.kind) {
      case place::line: return lineStarts_[d.index];
      case place::cold: return stubs_[d.index].start;
      case place::pause: return pauses_[d.index].start;
      case place::missing: return missing_[d.index].start;
      case place::ended: return ended_;
      case place::failed: return failed_;
      case place::leave: return leave_;
      case place::walk: return walk_;
      case place::entries: return entries_;
      case place::forward: return forwards_[d.index];
      case place::to: return d.index;
    }
    return 0;
  }
  void resolve() {
    uint8_t* code = const_cast<uint8_t*>(getCode());
    for (const fixup& f : fixups_) {
      const int32_t d = static_cast<int32_t>(offsetOf(f.to) - (f.at + 4));
      std::memcpy(code + f.at, &d, sizeof d);
    }
  }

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

  // ---- The cache of bit variables in registers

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
  void flushAll() {
    for (cachedVariable& c : cache_) {
      if (c.dirty) storeState(c.var, c.reg);
      c.dirty = false;
    }
  }
  // v's register holds what memory should (a store that is newer than the register's value
  // goes to memory, or the register takes a newer one): the register is dropped unstored.
  void forget(uint64_t v) {
    for (size_t i = 0; i < cache_.size(); ++i) {
      if (cache_[i].var == v) {
        free_ |= 1u << cache_[i].reg;
        cache_.erase(cache_.begin() + static_cast<ptrdiff_t>(i));
        return;
      }
    }
  }
  // v now holds the state byte in register r, which the cache takes over; dirty: memory does
  // not have it yet.
  void remember(uint64_t v, int r, bool dirty) {
    forget(v);
    if (cache_.size() == kCacheSize) {
      if (cache_.front().dirty) storeState(cache_.front().var, cache_.front().reg);
      free_ |= 1u << cache_.front().reg;
      cache_.erase(cache_.begin());
    }
    cache_.push_back({v, r, dirty});
    free_ &= ~(1u << r);
  }
  // Every line a jump can reach begins with an empty cache.
  static std::vector<bool> joins(const std::vector<lineFlow>& flows, uint32_t entry) {
    std::vector<bool> join(flows.size());
    join[entry] = true;
    std::vector<bool> fallsInto(flows.size());
    for (uint32_t j = 0; j < flows.size(); ++j) {
      for (const uint32_t to : flows[j].to) {
        if (to >= flows.size()) continue;
        if (to == j + 1) {
          fallsInto[j + 1] = true;
        } else {
          join[to] = true;
        }
      }
    }
    for (uint32_t i = 0; i < flows.size(); ++i)
      if (!fallsInto[i]) join[i] = true;
    return join;
  }

  // ---- Entry, exit, calls, flow

  // The entry: (frame, line index, jump register), at the start of a line that begins with
  // nothing in registers (the first line, or the target of a backward jump).
  void prologue() {
    for (const Reg64& r : {rbx, rbp, r12, r13, r14, r15}) push(r);
    sub(rsp, 8);  // the stack stays 16-byte aligned at calls
    mov(kFrame, rdi);
    mov(kStates, qword[kFrame + offsetof(frame, states)]);
    mov(kAddresses, qword[kFrame + offsetof(frame, addresses)]);
    mov(kJump, edx);
    mov(esi, esi);
    db(0x48);  // lea rax, [rip + entries]
    db(0x8D);
    db(0x05);
    displacement({place::entries});
    movsxd(rsi, dword[rax + rsi * 4]);
    add(rax, rsi);
    jmp(rax);
    // The exits: 0 after a normal end, 1 after a failure, with the jump register stored.
    ended_ = here();
    mov(eax, kEnded);
    jump({place::leave});
    failed_ = here();
    mov(eax, 1);
    leave_ = here();
    mov(rcx, qword[kFrame + offsetof(frame, jump)]);
    mov(byte[rcx], kJump.cvt8());
    add(rsp, 8);
    for (const Reg64& r : {r15, r14, r13, r12, rbp, rbx}) pop(r);
    ret();
    // The tree walker runs line ecx's statement, called from the line's code: the jump
    // register comes back in r13d, or the run fails.
    walk_ = here();
    sub(rsp, 8);
    mov(rdi, qword[kFrame + offsetof(frame, run)]);
    mov(rax, qword[kFrame + offsetof(frame, stmts)]);
    mov(rsi, qword[rax + rcx * 8]);
    mov(edx, kJump);
    call(qword[kFrame + offsetof(frame, walk)]);
    add(rsp, 8);
    cmp(eax, kFailed);
    const uint32_t fails = forwardLabel();
    jumpIf(kZero, fails);
    mov(kJump, eax);
    ret();
    define(fails);
    add(rsp, 8);  // the call's return address
    jump({place::failed});
  }

  // The tree walker runs line i's statement.
  void treeWalk(uint32_t i) {
    uint8_t b[10] = {0xB9};  // mov ecx, i; call walk
    std::memcpy(b + 1, &i, sizeof i);
    b[5] = 0xE8;
    displaced(b, 10, {place::walk});
  }

  void slowStatement(const Stmt& s, uint32_t line) {
    switch (s.kind) {
      case StmtKind::PrintStmt:
        mov(rdi, qword[kFrame + offsetof(frame, run)]);
        mov(esi, static_cast<const PrintStmt&>(s).Bit() ? 1 : 0);
        mov(edx, line);
        call(qword[kFrame + offsetof(frame, print)]);
        test(eax, eax);
        jumpIf(kNotZero, {place::failed});
        break;
      case StmtKind::ReadStmt:
        mov(rdi, qword[kFrame + offsetof(frame, run)]);
        mov(esi, line);
        call(qword[kFrame + offsetof(frame, read)]);
        cmp(eax, kFailed);
        jumpIf(kZero, {place::failed});
        mov(kJump, eax);
        break;
      default: treeWalk(line); break;
    }
  }

  destination target(uint32_t to, uint32_t line, const std::optional<uint64_t>& named) {
    if (to == lineFlow::kEnd) return {place::ended};
    if (to == lineFlow::kMissing) {
      missing_.push_back({line, *named});
      return {place::missing, static_cast<uint32_t>(missing_.size() - 1)};
    }
    if (facts_ || to > line) return {place::line, to};
    pauses_.push_back({to});
    return {place::pause, static_cast<uint32_t>(pauses_.size() - 1)};
  }

  // After the statement: to the line its targets name, falling through to the next line.
  void branch(const lineFlow& f, uint32_t i) {
    const line& l = *f.source;
    const bool zeroNext = f.to[0] == i + 1, oneNext = f.to[1] == i + 1;
    if (l.goto0 == l.goto1) {
      if (!zeroNext) jump(target(f.to[0], i, l.goto0));
      return;
    }
    test(kJump, kJump);
    if (oneNext) {
      jumpIf(kZero, target(f.to[0], i, l.goto0));
    } else if (zeroNext) {
      jumpIf(kNotZero, target(f.to[1], i, l.goto1));
    } else {
      jumpIf(kNotZero, target(f.to[1], i, l.goto1));
      jump(target(f.to[0], i, l.goto0));
    }
  }

  // ---- Registers

  static Reg64 r64(int i) { return Reg64(kPool[i]); }
  static Reg32 r32(int i) { return Reg32(kPool[i]); }
  static Reg8 r8(int i) { return Reg32(kPool[i]).cvt8(); }
  int take() {
    if (free_ == 0) dead();
    const int i = __builtin_ctz(free_);
    free_ &= ~(1u << i);
    return i;
  }
  void release(const operand& o) {
    if (!o.constant && !o.borrowed) free_ |= 1u << o.reg;
  }
  // o in a register of its own, which may be changed.
  operand own(operand o) {
    if (!o.borrowed) return o;
    const int r = take();
    mov(r32(r), r32(o.reg));
    o.reg = r;
    o.borrowed = false;
    return o;
  }
  [[noreturn]] void dead() {
    jump(cold());
    throw deadEnd{};
  }
  // Goes to the cold stub unless the variable in register v is below limit.
  void below(const operand& v, uint64_t limit) {
    if (v.constant) {
      if (v.c >= limit) dead();
      return;
    }
    wideImmediate(7, v.reg, static_cast<uint32_t>(limit));  // cmp
    jumpIf(kAboveOrEqual, cold());
  }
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

  // ---- The forms that lines use most, encoded here: xbyak's general encoder would be most of
  // the cost of compiling them. `reg` is a pool index; a variable is a constant, near and
  // named by the program, or in a register, checked to be near.

  // The operand [base + v * scale + 0] (base rbx for states, rbp for addresses) with `r` (a
  // machine register or an operation's digit) in the reg field: REX bits, then ModRM, SIB and
  // displacement appended to b.
  static uint8_t memoryOperand(uint8_t* b, size_t& n, int r, const operand& v, int base, int scale) {
    uint8_t rex = static_cast<uint8_t>((r >> 3) << 2);  // REX.R
    const uint8_t reg = static_cast<uint8_t>((r & 7) << 3);
    if (v.constant) {
      const uint64_t d = v.c << scale;
      if (d == 0 && base != 5) {  // rbp as a base always takes a displacement
        b[n++] = reg | static_cast<uint8_t>(base);
      } else if (d < 128) {
        b[n++] = 0x40 | reg | static_cast<uint8_t>(base);
        b[n++] = static_cast<uint8_t>(d);
      } else {
        b[n++] = 0x80 | reg | static_cast<uint8_t>(base);
        const uint32_t d32 = static_cast<uint32_t>(d);
        std::memcpy(b + n, &d32, sizeof d32);
        n += sizeof d32;
      }
      return rex;
    }
    const int index = kPool[v.reg];
    rex |= static_cast<uint8_t>((index >> 3) << 1);  // REX.X
    const uint8_t sib = static_cast<uint8_t>(scale << 6 | (index & 7) << 3 | base);
    if (base == 5) {
      b[n++] = 0x40 | reg | 4;
      b[n++] = sib;
      b[n++] = 0;
    } else {
      b[n++] = reg | 4;
      b[n++] = sib;
    }
    return rex;
  }
  // The operation `op` between a register (its low byte if byteReg; a 64-bit one if wide) and
  // memory at v, then an immediate byte if imm >= 0. Pool index -1 stands for the operation's
  // own digit 0.
  void memoryForm(std::initializer_list<uint8_t> op, int reg, const operand& v, bool byteReg, int imm,
                  int base, int scale, bool wide) {
    const int r = reg < 0 ? 0 : kPool[reg];
    uint8_t m[8];
    size_t mn = 0;
    uint8_t rex = memoryOperand(m, mn, r, v, base, scale);
    if (wide) rex |= 8;  // REX.W
    uint8_t b[20];
    size_t n = 0;
    if (rex != 0 || (byteReg && r >= 4)) b[n++] = 0x40 | rex;  // with it, sil and dil, not dh and bh
    for (const uint8_t o : op) b[n++] = o;
    std::memcpy(b + n, m, mn);
    n += mn;
    if (imm >= 0) b[n++] = static_cast<uint8_t>(imm);
    put(b, n);
  }
  void stateForm(std::initializer_list<uint8_t> op, int reg, const operand& v, bool byteReg, int imm = -1) {
    memoryForm(op, reg, v, byteReg, imm, 3, 0, false);
  }
  static operand named(uint64_t v) { return operand::Const(operand::variable, v); }
  void loadState(int reg, const operand& v) { stateForm({0x0F, 0xB6}, reg, v, false); }  // movzx r32, byte
  void loadState(int reg, uint64_t v) { loadState(reg, named(v)); }
  void andState(int reg, uint64_t v) { stateForm({0x22}, reg, named(v), true); }   // and r8, byte
  void storeState(const operand& v, int reg) { stateForm({0x88}, reg, v, true); }  // mov byte, r8
  void storeState(uint64_t v, int reg) { storeState(named(v), reg); }
  void storeState(const operand& v, uint8_t imm) { stateForm({0xC6}, -1, v, false, imm); }
  void storeState(uint64_t v, uint8_t imm) { storeState(named(v), imm); }
  void testState(const operand& v, uint8_t imm) { stateForm({0xF6}, -1, v, false, imm); }
  void testState(uint64_t v, uint8_t imm) { testState(named(v), imm); }
  // mov r64, qword [kAddresses + v * 8]
  void loadAddress(int reg, const operand& v) { memoryForm({0x8B}, reg, v, false, -1, 5, 3, true); }
  // An operation of a 64-bit register with an immediate: add (digit 0) with a byte, cmp (digit
  // 7) with four bytes.
  void wideImmediate(int ext, int reg, uint32_t imm) {
    const int r = kPool[reg];
    uint8_t b[8] = {static_cast<uint8_t>(0x48 | (r >> 3)), static_cast<uint8_t>(ext == 0 ? 0x83 : 0x81),
                    static_cast<uint8_t>(0xC0 | ext << 3 | (r & 7))};
    size_t n = 3;
    if (ext == 0) {
      b[n++] = static_cast<uint8_t>(imm);
    } else {
      std::memcpy(b + n, &imm, sizeof imm);
      n += sizeof imm;
    }
    put(b, n);
  }
  // An operation of group `op` (digit `ext`) on a register with an immediate byte.
  void immediateForm(uint8_t op, int ext, int reg, uint8_t imm, bool byteReg) {
    const int r = kPool[reg];
    uint8_t b[4];
    size_t n = 0;
    if (r >= 8) {
      b[n++] = 0x41;  // REX.B
    } else if (byteReg && r >= 4) {
      b[n++] = 0x40;
    }
    b[n++] = op;
    b[n++] = static_cast<uint8_t>(0xC0 | ext << 3 | (r & 7));
    b[n++] = imm;
    put(b, n);
  }
  void flip(int reg) { immediateForm(0x83, 6, reg, 1, false); }                   // xor r32, 1
  void keepKind(int reg) { immediateForm(0x83, 4, reg, kIsBit, false); }          // and r32, kIsBit
  void testBit(int reg, uint8_t imm) { immediateForm(0xF6, 0, reg, imm, true); }  // test r8, imm

  // ---- Values

  // The bit that x denotes, in a register as a state byte or as a constant; not tested yet.
  operand valueOf(const operand& x) {
    switch (x.kind) {
      case operand::bit: return x;
      case operand::address: dead();  // the tree walker reports the error
      case operand::variable: break;
    }
    if (x.constant) {
      if (const int c = cachedReg(x.c); c >= 0) {
        operand b = operand::InReg(operand::bit, c);
        b.borrowed = b.known = true;
        return b;
      }
    }
    below(x, nearStates_);
    const int r = x.constant ? take() : x.reg;
    loadState(r, x);
    operand b = operand::InReg(operand::bit, r);
    b.known = x.atTarget || factOf(x) == kIsBit;  // what an address names is a bit variable
    return b;
  }

  // x NAND y on bits in the form of state bytes. No order is kept among the reads: nothing in
  // the fast code has an effect before the line's last step.
  operand nand(operand x, operand y) {
    auto inMemory = [&](const operand& v) {
      return v.kind == operand::variable && v.constant && cachedReg(v.c) < 0;
    };
    if (inMemory(x) && !inMemory(y)) std::swap(x, y);
    if (inMemory(y) && x.kind != operand::address) {
      // A named variable goes straight from memory into the AND.
      operand a = valueOf(x);
      if (a.constant) {
        operand b = own(valueOf(y));
        if (a.c == 0) keepKind(b.reg);  // 0 NAND y is 1, but y must be a bit variable
        flip(b.reg);
        return b;
      }
      a = own(a);
      below(y, nearStates_);
      andState(a.reg, y.c);
      flip(a.reg);
      a.known = a.known && factOf(y) == kIsBit;
      return a;
    }
    operand a = valueOf(x), b = valueOf(y);
    if (a.constant && b.constant) return operand::Const(operand::bit, !(a.c && b.c));
    if (a.constant) std::swap(a, b);
    if (b.constant) {
      a = own(a);
      if (b.c == 0) keepKind(a.reg);
      flip(a.reg);
      return a;
    }
    if (a.borrowed && !b.borrowed) std::swap(a, b);
    a = own(a);
    and_(r32(a.reg), r32(b.reg));
    release(b);
    flip(a.reg);
    a.known = a.known && b.known;
    return a;
  }

  // Goes to the cold stub unless the bit b came from bit variables only.
  void check(const operand& b) {
    if (b.constant || b.known) return;
    testBit(b.reg, kIsBit);
    jumpIf(kZero, cold());
  }

  // The variable whose address x holds (THE VALUE AT, beyond 0), or the one after it (THE
  // VALUE BEYOND, beyond 1).
  operand pointed(const operand& x, uint64_t beyond) {
    operand p;
    switch (x.kind) {
      case operand::bit: dead();
      case operand::address: p = x; break;
      case operand::variable: {
        if (nearAddresses_ == 0 || (x.constant && cachedReg(x.c) >= 0)) dead();  // a bit variable
        below(x, nearStates_);
        if (factOf(x) != kIsAddr) {
          testState(x, kIsAddr);
          jumpIf(kZero, cold());
        }
        below(x, nearAddresses_);
        const int r = x.constant ? take() : x.reg;
        loadAddress(r, x);
        p = operand::InReg(operand::variable, r);
        break;
      }
    }
    p.kind = operand::variable;
    p.atTarget = beyond == 0;
    if (beyond == 0) return p;
    if (p.constant) return operand::Const(operand::variable, p.c + beyond);
    wideImmediate(0, p.reg, static_cast<uint32_t>(beyond));  // add
    return p;
  }

  // THE ADDRESS OF x: x must be a bit variable already.
  operand addressOfVariable(const operand& x) {
    if (x.kind != operand::variable) dead();
    below(x, nearStates_);
    if (!x.atTarget && !(x.constant && cachedReg(x.c) >= 0) && factOf(x) != kIsBit) {
      testState(x, kIsBit);
      jumpIf(kZero, cold());
    }
    operand a = x;
    a.kind = operand::address;
    a.atTarget = false;
    return a;
  }

  // In post-order, as the tree walker goes.
  operand expr(const Expr& root) {
    std::vector<operand>& values = values_;
    values.clear();
    walkStack_.clear();
    WalkExpr(
        root,
        [&](const Expr& e, WalkStep step) {
          if (step != WalkStep::Leave) return true;
          if (e.kind == ExprKind::BitExpr) {
            values.push_back(operand::Const(operand::bit, static_cast<const BitExpr&>(e).Bit()));
            return true;
          }
          if (e.kind == ExprKind::VarExpr) {
            values.push_back(operand::Const(operand::variable, static_cast<const VarExpr&>(e).Number()));
            return true;
          }
          const operand x = values.back();
          values.pop_back();
          switch (e.kind) {
            case ExprKind::NandExpr: {
              const operand left = values.back();
              values.pop_back();
              values.push_back(nand(left, x));
              break;
            }
            case ExprKind::AddrExpr: values.push_back(addressOfVariable(x)); break;
            case ExprKind::NextExpr: values.push_back(pointed(x, 1)); break;
            case ExprKind::StarExpr: values.push_back(pointed(x, 0)); break;
            default: break;
          }
          return true;
        },
        walkStack_);
    return values.back();
  }

  // ---- Statements: every test first, then the one store

  void statement(const Stmt& s) {
    if (s.kind == StmtKind::JumpRegisterStmt) {
      const operand b = valueOf(expr(static_cast<const JumpRegisterStmt&>(s).Right()));
      if (b.constant) {
        mov(kJump, static_cast<uint32_t>(b.c));
        return;
      }
      check(b);
      mov(kJump, r32(b.reg));
      and_(kJump, 1);
      return;
    }
    const auto& a = static_cast<const AssignStmt&>(s);
    const operand left = expr(a.Left());
    const operand right = expr(a.Right());
    if (left.kind != operand::variable) dead();
    switch (right.kind) {
      case operand::bit: {
        check(right);
        if (left.constant) {
          below(left, nearStates_);
          if (mayBeAddress(left)) {
            testState(left.c, kIsAddr);
            jumpIf(kNotZero, cold());
          }
          if (right.constant || right.borrowed) {
            if (right.constant) {
              storeState(left.c, static_cast<uint8_t>(kIsBit | right.c));
            } else {
              storeState(left.c, right.reg);
            }
            forget(left.c);
          } else if (facts_ && !stubs_[cold_].used) {
            remember(left.c, right.reg, true);  // the store waits in the register
          } else {
            // A line that tests what it reads stores at once, and so does all of the first
            // code, which runs only a stretch: where lines need their cold stubs, the stubs
            // then have little to store.
            storeState(left.c, right.reg);
            remember(left.c, right.reg, false);
          }
          return;
        }
        below(left, nearStates_);
        if (mayBeAddress(left)) {
          testState(left, kIsAddr);
          jumpIf(kNotZero, cold());
        }
        if (right.constant) {
          storeState(left, static_cast<uint8_t>(kIsBit | right.c));
        } else {
          storeState(left, right.reg);
        }
        stored(left, right.constant || right.borrowed ? -1 : right.reg);
        return;
      }
      case operand::address: {
        const Xbyak::Address slot = addressOf(left);
        const Xbyak::Address target = stateOf(left);
        test(target, kIsBit);
        jumpIf(kNotZero, cold());
        if (right.constant) {
          mov(slot, static_cast<uint32_t>(right.c));
        } else {
          mov(slot, r64(right.reg));
        }
        mov(target, static_cast<uint8_t>(kIsAddr));
        stored(left, -1);
        return;
      }
      case operand::variable:
        copy(left, right);
        stored(left, -1);
        return;
    }
  }

  // After the line's store to v: the cache keeps it in register r (-1: it holds it no more).
  // A store through a pointer may have gone to any variable.
  void stored(const operand& v, int r) {
    if (!v.constant) {
      cache_.clear();
    } else if (r >= 0) {
      remember(v.c, r, false);
    } else {
      forget(v.c);
    }
  }

  // VARIABLE vv EQUALS w, where w is a variable: a bit variable's bit into vv (not an address
  // variable), or an address variable's address into vv (not a bit variable).
  void copy(const operand& vv, const operand& w) {
    const Xbyak::Address target = stateOf(vv);
    const Xbyak::Address source = stateOf(w);
    const int s = take();
    movzx(r32(s), source);
    const uint32_t notBit = forwardLabel(), done = forwardLabel();
    test(r8(s), kIsBit);
    jumpIf(kZero, notBit);
    if (mayBeAddress(vv)) {
      test(target, kIsAddr);
      jumpIf(kNotZero, cold());
    }
    mov(target, r8(s));
    jumpTo(done);
    define(notBit);
    const bool near = nearAddresses_ != 0 && (!vv.constant || vv.c < nearAddresses_) &&
                      (!w.constant || w.c < nearAddresses_);
    if (near) {
      test(r8(s), kIsAddr);
      jumpIf(kZero, cold());
      if (!vv.constant) {
        cmp(r64(vv.reg), static_cast<uint32_t>(nearAddresses_));
        jumpIf(kAboveOrEqual, cold());
      }
      if (!w.constant) {
        cmp(r64(w.reg), static_cast<uint32_t>(nearAddresses_));
        jumpIf(kAboveOrEqual, cold());
      }
      test(target, kIsBit);
      jumpIf(kNotZero, cold());
      mov(r64(s), w.constant ? qword[kAddresses + w.c * 8] : qword[kAddresses + r64(w.reg) * 8]);
      mov(vv.constant ? qword[kAddresses + vv.c * 8] : qword[kAddresses + r64(vv.reg) * 8], r64(s));
      mov(target, static_cast<uint8_t>(kIsAddr));
    } else {
      jump(cold());
    }
    define(done);
  }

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

 public:
  void setAddressHolders(std::vector<bool> holders, bool any) {
    mayHoldAddress_ = std::move(holders);
    anyMayHoldAddress_ = any;
  }

 private:
  bool mayBeAddress(const operand& v) const {
    if (!addresses_ || v.atTarget) return false;
    if (v.constant && (cachedReg(v.c) >= 0 || factOf(v) == kIsBit)) return false;
    if (!v.constant || anyMayHoldAddress_) return true;
    return v.c >= mayHoldAddress_.size() || mayHoldAddress_[v.c];
  }
  std::vector<uint32_t> lineStarts_;  // by line index
  std::vector<stub> stubs_;
  std::vector<pause> pauses_;
  std::vector<missingTarget> missing_;
  std::vector<cachedVariable> reloads_;  // the stubs' reloads of the cache
  std::vector<cachedVariable> flushes_;  // the stubs' stores of dirty variables
  std::vector<uint32_t> forwards_;       // offsets of forward labels
  std::vector<fixup> fixups_;
  uint32_t ended_ = 0, failed_ = 0, leave_ = 0, walk_ = 0, entries_ = 0;
  std::vector<operand> values_;  // expr's stack
  std::vector<WalkFrame> walkStack_;
  std::vector<cachedVariable> cache_;
  uint32_t cold_ = 0;  // the current line's cold stub, by index
  uint32_t free_ = 0;  // the pool registers not in use, by index
  size_t hotBytes_ = 0;
};

}  // namespace

struct machineCode {
  explicit machineCode(const memoryCalls* calls) : memory(calls) {}
  pageAllocator memory;
  std::unique_ptr<generator> gen;
  uint32_t (*entry)(frame*, uint32_t line, uint32_t jump) = nullptr;
};

// What the code of a program is made from, kept for making it again with facts.
struct programPlan {
  std::vector<std::pair<uint64_t, const line*>> lines;  // in increasing number
  std::vector<lineFlow> flows;                          // by line index
  std::vector<const Stmt*> stmts;                       // by line index
  std::vector<bool> fast;                               // lines the tier compiles
  std::vector<bool> holders;                            // addressHolders
  bool anyHolder = false, addresses = false;
  uint32_t start = 0;  // the first line's index
};

namespace {

// The machine code of the plan, with facts (see generator) or without; null when memory for it
// is refused or it would be too large.
std::unique_ptr<machineCode> generate(const programPlan& plan, uint64_t nearStates, uint64_t nearAddresses,
                                      const uint8_t* facts) {
  auto m = std::make_unique<machineCode>(currentCalls.load());
  try {
    // Room for the usual size of code, so that the buffer seldom grows.
    const size_t firstSize = std::min<size_t>(4096 + plan.lines.size() * 96, size_t{4} << 20);
    m->gen =
        std::make_unique<generator>(&m->memory, firstSize, nearStates, nearAddresses, plan.addresses, facts);
    m->gen->setAddressHolders(plan.holders, plan.anyHolder);
    m->gen->program(plan.lines, plan.flows, plan.fast, plan.start);
    m->gen->ready(Xbyak::CodeArray::PROTECT_RE);  // resolves the jumps; protects nothing itself
  } catch (const Xbyak::Error&) {
    return nullptr;  // the memory was refused
  } catch (const tooLarge&) {
    return nullptr;
  }
  if (!m->memory.seal(m->gen->getCode())) return nullptr;

  m->entry = m->gen->getCode<uint32_t (*)(frame*, uint32_t, uint32_t)>();
  return m;
}

}  // namespace

code::~code() = default;

size_t code::Bytes() const { return machine_->gen->getSize(); }

std::shared_ptr<const code> code::Compile(const Program& prog, const flatProgram& fp) {
  // Too many lines to fit, whatever they are: the loop runs them, at no cost of trying.
  if (prog.Size() > kMaxHotBytes / kMinHotBytesPerLine) return nullptr;
  auto plan = std::make_unique<programPlan>();
  std::vector<std::pair<uint64_t, const line*>>& lines = plan->lines;
  lines.reserve(prog.Size());
  for (const auto& [number, l] : prog.Lines()) lines.emplace_back(number, &l);  // in increasing number
  programFacts facts;
  std::vector<WalkFrame> stack;
  plan->fast.resize(lines.size());
  for (size_t i = 0; i < lines.size(); ++i)
    plan->fast[i] = countNodes(*lines[i].second->stmt, facts, stack) <= kMaxNodes;
  for (uint32_t i = 0; i < lines.size(); ++i)
    if (lines[i].first == prog.Start()) plan->start = i;
  plan->flows = flows(lines);
  plan->stmts.reserve(lines.size());
  for (const auto& [number, l] : lines) plan->stmts.push_back(l->stmt.get());

  std::shared_ptr<code> c(new code);
  // The windows every engine of a run shares.
  c->nearStates_ = fp.facts.nearStates;
  c->nearAddresses_ = fp.facts.nearAddresses;
  c->lines_.reserve(lines.size());
  for (const auto& [number, l] : lines) c->lines_.push_back(number);
  plan->addresses = fp.facts.takesAddresses;
  plan->holders = fp.facts.mayHoldAddress;
  plan->anyHolder = fp.facts.anyMayHoldAddress;
  c->machine_ = generate(*plan, c->nearStates_, c->nearAddresses_, nullptr);
  if (!c->machine_) return nullptr;
  c->plan_ = std::move(plan);
  return c;
}

std::shared_ptr<const machineCode> code::withFacts(const context& ctx) const {
  std::vector<uint8_t> facts(nearStates_);
  const cell* states = ctx.nearStates();
  for (uint64_t v = 0; v < nearStates_; ++v) facts[v] = static_cast<uint8_t>(states[v]) & (kIsBit | kIsAddr);
  const std::lock_guard<std::mutex> hold(secondLock_);
  if (second_ && secondFacts_ == facts) return second_;
  std::shared_ptr<const machineCode> m = generate(*plan_, nearStates_, nearAddresses_, facts.data());
  if (!m) return nullptr;
  second_ = m;
  secondFacts_ = std::move(facts);
  return m;
}

error code::Run(context& ctx, BitReader& in, BitWriter& out, uint64_t stretch) const {
  runState r{&ctx, &in, &out, nullptr, nullptr, 0};
  frame f{ctx.nearStates(),   ctx.nearAddresses(), &ctx.jump, &r, stretch == 0 ? UINT64_MAX : stretch, 0,
          plan_->stmts.data()};
  uint32_t result = machine_->entry(&f, plan_->start, 0);
  std::shared_ptr<const machineCode> second;
  if (result == kPaused) {
    // After a first stretch, the kinds the variables have now hold for the rest of the run.
    second = nearStates_ ? withFacts(ctx) : nullptr;
    const uint32_t resume = static_cast<uint32_t>(f.resume);
    if (second) {
      result = second->entry(&f, resume, ctx.jump);
    } else {
      f.stretch = UINT64_MAX;
      result = machine_->entry(&f, resume, ctx.jump);
    }
  }
  if (result == kEnded) return nullptr;
  if (r.thrown) std::rethrow_exception(r.thrown);
  return std::make_shared<const ProgramError>(std::move(r.err), lines_[r.failLine]);
}

void SetMemoryCallsForTesting(const memoryCalls* calls) { currentCalls = calls ? calls : &kSystemCalls; }
const memoryCalls& SystemMemoryCalls() { return kSystemCalls; }

}  // namespace zuv::native
