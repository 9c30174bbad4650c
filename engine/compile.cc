#include "engine/compile.h"

#include <algorithm>
#include <optional>

#include "engine/context.h"
#include "walk.h"

namespace zuv {

const error ErrProgramTooLarge = NewError("zuv: program too large");

namespace {

// Raised when the code would outgrow its limit; compile alone catches it.
struct codeFull {};

// Appends i to code, unless code holds limit instructions already.
void append(std::vector<instr>& code, size_t limit, instr i) {
  if (code.size() >= limit) throw codeFull{};
  code.push_back(i);
}

class emitter {
 public:
  emitter(flatProgram& fp, uint64_t& nearVariables, size_t limit)
      : code_(fp.code), maxDepth_(fp.maxDepth), nearVariables_(nearVariables), limit_(limit) {}

  // Emits one line's statement; returns the position of the instruction that branches.
  uint32_t statement(const Stmt* s) {
    depth_ = 0;
    switch (s->kind) {
      case StmtKind::AssignStmt: {
        const auto* a = static_cast<const AssignStmt*>(s);
        if (a->Left().kind == ExprKind::VarExpr) {
          assignToVariable(static_cast<const VarExpr&>(a->Left()).Number(), a->Right());
        } else {
          const size_t leftBegin = code_.size();
          expr(a->Left());
          const size_t rightBegin = code_.size();
          expr(a->Right());
          // THE VALUE AT or BEYOND VARIABLE p EQUALS a plain value: one instruction.
          instr& left = code_[leftBegin];
          const Op right = code_.back().op;
          if (rightBegin == leftBegin + 1 && code_.size() == rightBegin + 1 &&
              (left.op == Op::atVar || left.op == Op::beyondVar) && (right == Op::var || right == Op::bit)) {
            left.beyond = left.op == Op::beyondVar;
            left.op = right == Op::var ? Op::assignWalkVar : Op::assignWalkLit;
            left.m = code_.back().n;
            code_.pop_back();
            break;
          }
          // A plain right side has no effect of its own: its value goes straight in.
          if (!fold(Op::var, Op::assignVar) && !fold(Op::bit, Op::assignLit)) emit(instr::of(Op::assign));
        }
        break;
      }
      case StmtKind::JumpRegisterStmt:
        expr(static_cast<const JumpRegisterStmt*>(s)->Right());
        if (!fold(Op::var, Op::setJumpVar) && !fold(Op::atVar, Op::setJumpAt) &&
            !fold(Op::beyondVar, Op::setJumpBeyond))
          emit(instr::of(Op::setJump));
        break;
      case StmtKind::PrintStmt: emit(instr::of(Op::print, static_cast<const PrintStmt*>(s)->Bit())); break;
      case StmtKind::ReadStmt: emit(instr::of(Op::read)); break;
    }
    return static_cast<uint32_t>(code_.size() - 1);
  }

 private:
  // VARIABLE t EQUALS right.
  void assignToVariable(uint64_t t, const Expr& right) {
    expr(right);
    const size_t n = code_.size() - lineBegin_;
    const instr* last = &code_.back();
    auto near = [](const instr& i) { return i.n < context::kNear && i.m < context::kNear; };
    auto makeNear = [&](const instr& i) {
      nearVariable(t);
      nearVariable(i.n);
      nearVariable(i.m);
    };
    if (t < context::kNear) {
      // VARIABLE t EQUALS VARIABLE a NAND VARIABLE b, the shape of every logic gate, and
      // VARIABLE t EQUALS (a NAND b) NAND (c NAND d), of XOR and multiplexer gates, with all
      // their variables near.
      if (n == 1 && last->op == Op::nandVV && near(*last)) {
        makeNear(*last);
        code_.back().op = Op::nandVVTo;
        code_.back().t = t;
        return;
      }
      if (n == 3 && last->op == Op::nand && last[-1].op == Op::nandVV && last[-2].op == Op::nandVV &&
          near(last[-1]) && near(last[-2])) {
        makeNear(last[-1]);
        makeNear(last[-2]);
        const instr second = last[-1];
        code_.resize(code_.size() - 2);
        instr& gate = code_.back();
        gate.op = Op::nand4To;
        gate.n2 = static_cast<uint16_t>(second.n);
        gate.m2 = static_cast<uint16_t>(second.m);
        gate.t = t;
        return;
      }
    }
    if (fold(Op::walk, Op::walkTo) || fold(Op::addr, Op::assignAddrTo) || fold(Op::nand, Op::nandTo)) {
      code_.back().t = t;
      return;
    }
    emit(instr::to(makesBit() ? Op::assignBit : Op::assignTo, t));
  }

  void emit(instr i) { append(code_, limit_, i); }
  // A fused gate names near variable v.
  void nearVariable(uint64_t v) { nearVariables_ = std::max(nearVariables_, v + 1); }
  void push(instr i) {
    emit(i);
    maxDepth_ = std::max(maxDepth_, ++depth_);
  }
  // Whether the last instruction leaves a bit value (no variable, no address) on the stack.
  bool makesBit() const {
    if (code_.size() <= lineBegin_) return false;
    switch (code_.back().op) {
      case Op::bit:
      case Op::nand:
      case Op::nandVar:
      case Op::nandBit:
      case Op::nandVV: return true;
      default: return false;
    }
  }
  // If the last instruction is `from` (a push of a plain operand), turns it into `to`, which
  // does the next operation on that operand directly.
  bool fold(Op from, Op to) {
    if (code_.size() <= lineBegin_ || code_.back().op != from) return false;
    code_.back().op = to;
    return true;
  }

  // VARIABLE a NAND VARIABLE b: when both operands are plain variables, one instruction.
  // THE VALUE AT VARIABLE p NAND VARIABLE b likewise.
  bool foldPair() {
    const size_t n = code_.size();
    if (n < lineBegin_ + 2 || code_[n - 1].op != Op::var) return false;
    const Op left = code_[n - 2].op;
    if (left != Op::var && left != Op::atVar) return false;
    code_[n - 2] = instr::of(left == Op::var ? Op::nandVV : Op::atNandVar, code_[n - 2].n, code_[n - 1].n);
    code_.pop_back();
    return true;
  }

  // THE VALUE BEYOND (THE ADDRESS OF x), the step of a pointer to the next variable: one
  // instruction, and when x itself comes from following a variable, part of one walk.
  bool foldStep() {
    const size_t n = code_.size();
    if (n < lineBegin_ + 1 || code_[n - 1].op != Op::addr) return false;
    if (n >= lineBegin_ + 2) {
      instr& x = code_[n - 2];
      if (x.op == Op::atVar || x.op == Op::beyondVar) {
        x.beyond = x.op == Op::beyondVar;
        x.op = Op::walk;
        x.m = 0;
      }
      if (x.op == Op::walk) {
        ++x.m;
        code_.pop_back();
        return true;
      }
    }
    code_.back().op = Op::addrBeyond;
    return true;
  }

  // Appends the postfix code of e: operands left to right, then the operator.
  void expr(const Expr& root) {
    lineBegin_ = code_.size();
    WalkExpr(root, [&](const Expr& e, WalkStep step) {
      if (step == WalkStep::Leave) leave(e);
      return true;
    });
  }

  // The code of e, once its operands have theirs.
  void leave(const Expr& e) {
    switch (e.kind) {
      case ExprKind::BitExpr: push(instr::of(Op::bit, static_cast<const BitExpr&>(e).Bit())); break;
      case ExprKind::VarExpr: push(instr::of(Op::var, static_cast<const VarExpr&>(e).Number())); break;
      case ExprKind::NandExpr:
        --depth_;
        if (foldPair()) break;
        if (!fold(Op::var, Op::nandVar) && !fold(Op::bit, Op::nandBit)) emit(instr::of(Op::nand));
        break;
      case ExprKind::AddrExpr:
        if (!fold(Op::var, Op::addrVar)) emit(instr::of(Op::addr));
        break;
      case ExprKind::NextExpr:
        if (!fold(Op::var, Op::beyondVar) && !foldStep()) emit(instr::of(Op::beyond));
        break;
      case ExprKind::StarExpr:
        if (!fold(Op::var, Op::atVar)) emit(instr::of(Op::at));
        break;
    }
  }

  std::vector<instr>& code_;
  uint32_t& maxDepth_;
  uint64_t& nearVariables_;
  const size_t limit_;
  uint32_t depth_ = 0;    // never above the instructions emitted, so within 32 bits
  size_t lineBegin_ = 0;  // folding never reaches back into another expression's code
};

// A program that never takes an address has no address values, so no variable of it ever
// becomes an address variable: its logic gates need not test for one.
void withoutAddresses(std::vector<instr>& code) {
  for (instr& i : code) {
    if (i.op == Op::nandVVTo) i.op = Op::nandVVToBits;
    if (i.op == Op::nand4To) i.op = Op::nand4ToBits;
  }
}

// How many variables from 0 the pointers that instructions follow by name reach, below
// kNearPointers.
uint64_t nearPointers(const std::vector<instr>& code) {
  uint64_t near = 0;
  for (const instr& i : code) {
    switch (i.op) {
      case Op::atVar:
      case Op::beyondVar:
      case Op::walk:
      case Op::walkTo:
      case Op::atNandVar:
      case Op::setJumpAt:
      case Op::setJumpBeyond:
      case Op::assignWalkVar:
      case Op::assignWalkLit:
        if (i.n < context::kNearPointers) near = std::max(near, i.n + 1);
        break;
      default: break;
    }
  }
  return near;
}

// Which lines lie on a cycle of gotos: the lines of strongly connected components of more than
// one line, and lines that go to themselves (Tarjan's algorithm, with a stack of its own).
std::vector<bool> linesOnCycles(const flatProgram& fp) {
  const size_t n = fp.lineCount;
  // The lines that line k goes to: none for the halt or a stub.
  auto successors = [&](size_t k, uint32_t(&to)[2]) {
    const uint32_t end =
        k + 1 < fp.lineStarts.size() ? fp.lineStarts[k + 1].first : static_cast<uint32_t>(fp.code.size());
    const instr& st = fp.code[end - 1];
    int count = 0;
    for (uint32_t pc : {st.goto0, st.goto1}) {
      const Op op = fp.code[pc].op;
      if (op == Op::halt || op == Op::missing) continue;
      auto it = std::lower_bound(fp.lineStarts.begin(), fp.lineStarts.begin() + static_cast<ptrdiff_t>(n), pc,
                                 [](const auto& l, uint32_t p) { return l.first < p; });
      to[count++] = static_cast<uint32_t>(it - fp.lineStarts.begin());
    }
    return count;
  };
  constexpr uint32_t kUnseen = UINT32_MAX;
  std::vector<uint32_t> index(n, kUnseen), low(n);
  std::vector<bool> onStack(n), cycle(n);
  std::vector<uint32_t> stack;
  struct frame {
    uint32_t k;
    int next;  // the successor to look at next
  };
  std::vector<frame> walk;
  uint32_t counter = 0;
  for (uint32_t root = 0; root < n; ++root) {
    if (index[root] != kUnseen) continue;
    walk.push_back({root, 0});
    index[root] = low[root] = counter++;
    stack.push_back(root);
    onStack[root] = true;
    while (!walk.empty()) {
      frame& f = walk.back();
      uint32_t to[2];
      const int count = successors(f.k, to);
      if (f.next < count) {
        const uint32_t w = to[f.next++];
        if (w == f.k) cycle[w] = true;
        if (index[w] == kUnseen) {
          index[w] = low[w] = counter++;
          stack.push_back(w);
          onStack[w] = true;
          walk.push_back({w, 0});
        } else if (onStack[w]) {
          low[f.k] = std::min(low[f.k], index[w]);
        }
        continue;
      }
      const uint32_t k = f.k;
      walk.pop_back();
      if (!walk.empty()) low[walk.back().k] = std::min(low[walk.back().k], low[k]);
      if (low[k] != index[k]) continue;
      // k is the root of a component: the lines above it on the stack.
      const size_t first =
          static_cast<size_t>(std::find(stack.rbegin(), stack.rend(), k).base() - stack.begin()) - 1;
      const bool several = stack.size() - first > 1;
      for (size_t i = first; i < stack.size(); ++i) {
        onStack[stack[i]] = false;
        if (several) cycle[stack[i]] = true;
      }
      stack.resize(first);
    }
  }
  return cycle;
}

// The lines' code in increasing line number, then the stubs of targets that name no line, then
// the resolved branches.
void fillIn(flatProgram& fp, const Program& prog, size_t limit) {
  append(fp.code, limit, instr::of(Op::halt));
  uint64_t fusedNear = 0;  // the variables from 0 that the fused logic gates reach
  emitter emit(fp, fusedNear, limit);
  std::vector<uint32_t> branches;
  branches.reserve(prog.Size());
  fp.lineStarts.reserve(prog.Size());
  for (const auto& [number, l] : prog.Lines()) {  // in increasing number
    fp.lineStarts.emplace_back(static_cast<uint32_t>(fp.code.size()), number);
    branches.push_back(emit.statement(l.stmt.get()));
  }
  fp.lineCount = prog.Size();
  // Resolve the targets. One that names no line leads to a stub of its own, placed after the
  // code of all lines and recorded in lineStarts under the line whose target it is, so that
  // the failure is reported on that line.
  auto resolve = [&](const std::optional<uint64_t>& target) -> uint32_t {
    if (!target) return 0;
    if (std::optional<uint32_t> start = fp.startOf(*target)) return *start;
    append(fp.code, limit, instr::of(Op::missing, *target));
    return static_cast<uint32_t>(fp.code.size() - 1);
  };
  size_t i = 0;
  for (const auto& [number, l] : prog.Lines()) {
    const uint32_t at = branches[i++];
    const auto stubs = static_cast<uint32_t>(fp.code.size());
    const uint32_t goto0 = resolve(l.goto0);
    const uint32_t goto1 = resolve(l.goto1);
    instr& branch = fp.code[at];  // after the stubs were appended, which may move the code
    branch.goto0 = goto0;
    branch.goto1 = goto1;
    if (branch.goto0 != branch.goto1) {
      branch.flow = Flow::branch;
    } else {
      branch.flow = branch.goto0 == at + 1 ? Flow::next : Flow::jump;
    }
    if (fp.code.size() > stubs) fp.lineStarts.emplace_back(stubs, number);
  }
  fp.entry = prog.Empty() ? 0 : fp.lineStarts.front().first;
  const uint64_t pointers = nearPointers(fp.code);
  fp.facts = factsOf(prog, std::max(fusedNear, pointers), pointers);
  if (!fp.facts.takesAddresses) withoutAddresses(fp.code);
  fp.facts.onCycle = linesOnCycles(fp);
}

}  // namespace

std::optional<uint32_t> flatProgram::startOf(uint64_t n) const {
  const auto lines = lineStarts.begin(), end = lines + static_cast<ptrdiff_t>(lineCount);
  auto it = std::lower_bound(lines, end, n, [](const auto& start, uint64_t k) { return start.second < k; });
  if (it == end || it->second != n) return std::nullopt;
  return it->first;
}

uint64_t flatProgram::lineAt(uint32_t pc) const {
  auto it = std::upper_bound(lineStarts.begin(), lineStarts.end(), std::pair{pc, UINT64_MAX});
  return std::prev(it)->second;
}

flatProgram compile(const Program& prog, size_t maxInstructions) {
  flatProgram fp;
  try {
    fillIn(fp, prog, maxInstructions);
  } catch (const codeFull&) {
    fp = flatProgram{};
    fp.err = ErrProgramTooLarge;
  }
  return fp;
}

}  // namespace zuv
