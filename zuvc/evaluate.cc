// The reference evaluator: words are 64-bit integers masked to their width, locals live in one
// record per call, and the input and output are bit strings, most significant bit first.
#include "zuvc/evaluate.h"

#include <algorithm>
#include <map>
#include <vector>

namespace nib {

// Runs a checked program by walking its tree directly. Evaluate builds an Evaluator, calls Start
// and then Run, which calls main; Exec carries out statements while Eval computes values, and both
// work on the current frame, the globals and the arrays. Exec returns a Flow that tells the
// enclosing loop or call what to do next. Run-time errors are thrown as Fault from any depth and
// caught in Run, which then packs the collected bits into bytes.
const char* StatusName(Outcome::Status s) {
  // Indexed by the status, so the order must match Outcome::Status.
  static const char* names[] = {"ended", "end of input", "index out of range", "too deep", "step limit"};
  return names[s];
}

std::string RuntimeMessage(Outcome::Status s, int stackDepth) {
  if (s == Outcome::IndexOutOfRange) return "error: index out of range\n";
  if (s == Outcome::TooDeep) return "error: recursion deeper than " + std::to_string(stackDepth) + " calls\n";
  return "";
}

namespace {

// Width 0, an untyped constant, keeps all 64 bits, and the test also avoids an undefined shift by
// 64. Mask(8) is 255.
uint64_t Mask(int w) { return w >= 64 || w == 0 ? ~0ull : (1ull << w) - 1; }

struct Fault {
  Outcome::Status status;
};

// Break and Continue travel up through blocks and ifs to the nearest While; Return travels on up
// to Call, which ends the function.
enum class Flow { Normal, Break, Continue, Return };

class Evaluator {
 public:
  // The program and the input are held by reference, so both must outlive the evaluator.
  Evaluator(const Program& p, const std::string& in, int depth, uint64_t maxSteps)
      : prog_(p), in_(in), depth_(depth), steps_(maxSteps) {
    for (auto& g : p.globals) {
      if (g->kind == SymKind::Global) globals_[g.get()] = g->constValue;
      if (g->kind == SymKind::Array) arrays_[g.get()].assign(g->length, 0);
    }
  }

  Outcome Run() {
    Outcome o;
    try {
      Call(*prog_.main, {});
      o.status = Outcome::Ended;
    } catch (Fault& f) {
      o.status = f.status;
      if (f.status != Outcome::EndOfInput && f.status != Outcome::StepLimit)
        for (char c : RuntimeMessage(f.status, depth_)) Put(static_cast<uint8_t>(c), 8);
    }
    // A run that ends sends its last partial byte filled with 0 bits; a failed one keeps it.
    size_t bits = bits_.size();
    // With 11 bits collected, a run that ended sends 16 bits and a failed one sends 8.
    if (o.status == Outcome::Ended)
      bits = (bits + 7) / 8 * 8;
    else
      bits = bits / 8 * 8;
    bits_.resize(bits, false);
    for (size_t i = 0; i < bits; i += 8) {
      uint8_t b = 0;
      for (int k = 0; k < 8; ++k) b = b << 1 | bits_[i + k];
      o.out += static_cast<char>(b);
    }
    return o;
  }

 private:
  struct Frame {
    std::vector<uint64_t> locals;
    uint64_t result = 0;
  };

  void Step() {
    // The test reads the old count, so maxSteps steps pass and the next one throws. A loop with an
    // empty block still pays for that block on each round.
    if (steps_-- == 0) throw Fault{Outcome::StepLimit};
  }

  void Put(uint64_t v, int bits) {
    for (int i = bits - 1; i >= 0; --i) bits_.push_back((v >> i) & 1);
  }
  // Reads need not start on a byte boundary: after one single-bit read, Get(8) takes seven bits of
  // the first byte and one of the second.
  uint64_t Get(int bits) {
    uint64_t v = 0;
    for (int i = 0; i < bits; ++i) {
      size_t byte = inBit_ / 8;
      if (byte >= in_.size()) throw Fault{Outcome::EndOfInput};
      v = v << 1 | ((static_cast<uint8_t>(in_[byte]) >> (7 - inBit_ % 8)) & 1);
      ++inBit_;
    }
    return v;
  }

  uint64_t Call(const Function& f, const std::vector<uint64_t>& args) {
    Frame frame;
    frame.locals.assign(f.locals.size(), 0);
    // Parameters take the first local slots, in order, and each argument is cut to its parameter's
    // width.
    for (size_t i = 0; i < args.size(); ++i) frame.locals[i] = args[i] & Mask(f.params[i]->width);
    Frame* outer = frame_;
    // The arguments were evaluated while the caller's frame was still current. A Fault skips the
    // restore below, but Run executes no more statements after one.
    frame_ = &frame;
    Exec(*f.body);
    frame_ = outer;
    return frame.result;
  }

  uint64_t& Slot(const Symbol* s) {
    if (s->kind == SymKind::Global) return globals_[s];
    return frame_->locals[s->id];
  }

  // The index is evaluated once per call and the result is a reference, so a compound assignment
  // reads and writes the same cell without running the index twice.
  uint64_t& Element(const Expr& e) {
    uint64_t i = Eval(*e.kids[0]);
    auto& a = arrays_[e.sym];
    if (i >= a.size()) throw Fault{Outcome::IndexOutOfRange};
    return a[i];
  }

  void Store(const Expr& target, uint64_t v) {
    v &= Mask(target.sym->width);
    if (target.kind == ExprKind::Index)
      Element(target) = v;
    else
      Slot(target.sym) = v;
  }

  Flow Exec(const Stmt& s) {
    Step();
    switch (s.kind) {
      case StmtKind::Block:
        for (auto& b : s.body) {
          Flow f = Exec(*b);
          if (f != Flow::Normal) return f;
        }
        return Flow::Normal;
      // A declaration without a value stores 0 each time it is reached, so a variable in a loop
      // body doesn't keep its last value.
      case StmtKind::Var: Slot(s.sym) = s.value ? Eval(*s.value) & Mask(s.declWidth) : 0; return Flow::Normal;
      case StmtKind::Assign: {
        if (!s.compound) {
          // The value first, then the element's index, as the generated code does.
          uint64_t v = Eval(*s.value);
          Store(*s.target, v);
          return Flow::Normal;
        }
        const Expr& t = *s.target;
        if (t.kind == ExprKind::Index) {
          // The right side runs before the cell is read, so changes made by calls in it are seen.
          uint64_t rhs = Eval(*s.value);
          uint64_t& cell = Element(t);
          cell = Binary(s.op, cell, t.width, rhs, s.value->width) & Mask(t.width);
        } else {
          uint64_t rhs = Eval(*s.value);
          uint64_t& cell = Slot(t.sym);
          // Computed at the wider width, then cut to the target's: 200 + 100 with widths 8 and 16
          // is 300, stored as 44.
          cell = Binary(s.op, cell, t.width, rhs, s.value->width) & Mask(t.width);
        }
        return Flow::Normal;
      }
      case StmtKind::If:
        for (size_t i = 0; i < s.conds.size(); ++i)
          if (Eval(*s.conds[i])) return Exec(*s.body[i]);
        // One more body than conditions means that the last body is the else branch.
        if (s.body.size() > s.conds.size()) return Exec(*s.body.back());
        return Flow::Normal;
      case StmtKind::While:
        while (Eval(*s.value)) {
          Flow f = Exec(*s.body[0]);
          // Continue needs no test here: like Normal, it goes back to the condition.
          if (f == Flow::Break) break;
          if (f == Flow::Return) return f;
        }
        return Flow::Normal;
      case StmtKind::Break: return Flow::Break;
      case StmtKind::Continue: return Flow::Continue;
      case StmtKind::Return:
        if (s.value) frame_->result = Eval(*s.value);
        return Flow::Return;
      case StmtKind::ExprStmt: Eval(*s.value); return Flow::Normal;
    }
    return Flow::Normal;
  }

  // a op b with a of width wa and b of width wb (0: an untyped constant), computed at the
  // wider of the two.
  static uint64_t Binary(Op op, uint64_t a, int wa, uint64_t b, int wb) {
    int w = std::max(wa, wb);
    // The count's width must not widen a shift: at width 8, 200 << 1 is 144 whatever the width of
    // b.
    if (op == Op::Shl || op == Op::Shr) w = wa;
    uint64_t m = Mask(w);
    switch (op) {
      case Op::Add: return (a + b) & m;
      case Op::Sub: return (a - b) & m;
      case Op::Mul: return (a * b) & m;
      // Division by 0 gives all ones and the remainder is the dividend, as in the generated
      // routines.
      case Op::Div: return b == 0 ? m : a / b;
      case Op::Mod: return b == 0 ? a : a % b;
      case Op::And: return a & b;
      case Op::Or: return a | b;
      case Op::Xor: return a ^ b;
      // A C++ shift by 64 or more is undefined, so such counts give 0 explicitly.
      case Op::Shl: return b >= 64 ? 0 : (a << b) & m;
      case Op::Shr: return b >= 64 ? 0 : a >> b;
      case Op::Eq: return a == b;
      case Op::Ne: return a != b;
      case Op::Lt: return a < b;
      case Op::Le: return a <= b;
      case Op::Gt: return a > b;
      case Op::Ge: return a >= b;
      default: return 0;
    }
  }

  uint64_t Eval(const Expr& e) {
    // Comes before the switch, so the operands of a constant expression are not evaluated.
    if (e.isConst) return e.constValue;
    switch (e.kind) {
      case ExprKind::Number: return e.value;
      case ExprKind::Name: return Slot(e.sym);
      case ExprKind::Index: return Element(e);
      case ExprKind::Cast: return Eval(*e.kids[0]) & Mask(e.width);
      case ExprKind::Unary: {
        uint64_t x = Eval(*e.kids[0]);
        if (e.op == Op::LogNot) return !x;
        if (e.op == Op::Neg) return (0 - x) & Mask(e.width);
        // The flipped upper bits have to be masked away: ~1 at width 8 is 254.
        return ~x & Mask(e.width);
      }
      case ExprKind::Binary: {
        const Expr& a = *e.kids[0];
        const Expr& b = *e.kids[1];
        // The right side is skipped when the left decides, along with any input it would read or
        // output it would send.
        if (e.op == Op::LogAnd) return Eval(a) && Eval(b);
        if (e.op == Op::LogOr) return Eval(a) || Eval(b);
        // Separate statements fix left before right; as arguments of one C++ call their order
        // would be unspecified.
        uint64_t x = Eval(a);
        uint64_t y = Eval(b);
        return Binary(e.op, x, a.width, y, b.width);
      }
      case ExprKind::Call: return CallExpr(e);
    }
    return 0;
  }

  uint64_t CallExpr(const Expr& e) {
    Step();
    if (e.builtin >= 0) {
      switch (e.builtin) {
        case BPut: Put(Eval(*e.kids[0]), 8); return 0;
        case BPutBit: Put(Eval(*e.kids[0]), 1); return 0;
        case BPrint:
          for (char c : e.kids[0]->text) Put(static_cast<uint8_t>(c), 8);
          return 0;
        case BPrintDec: {
          std::string s = std::to_string(Eval(*e.kids[0]));
          for (char c : s) Put(static_cast<uint8_t>(c), 8);
          return 0;
        }
        case BPrintHex: {
          uint64_t v = Eval(*e.kids[0]);
          // Rounds the digit count up and keeps leading zeros: width 10 prints three digits, so 5
          // comes out as 005.
          for (int d = (e.kids[0]->width + 3) / 4 - 1; d >= 0; --d)
            Put("0123456789abcdef"[(v >> (4 * d)) & 15], 8);
          return 0;
        }
        case BPrintBin: {
          uint64_t v = Eval(*e.kids[0]);
          for (int d = e.kids[0]->width - 1; d >= 0; --d) Put('0' + ((v >> d) & 1), 8);
          return 0;
        }
        case BGet: return Get(8);
        case BGetBit: return Get(1);
      }
      return 0;
    }
    std::vector<uint64_t> args;
    for (auto& k : e.kids) args.push_back(Eval(*k));
    // A call between two functions of one cycle takes a frame of the stack.
    const Function* caller = current_;
    // Entering a cycle from outside takes no frame. With a depth of 128, a function called from
    // outside its cycle can nest 128 more calls inside it, and the next one faults.
    bool frame = caller && caller->recursive && caller->scc == e.fn->scc;
    if (frame && ++inUse_ > depth_) throw Fault{Outcome::TooDeep};
    // Calls made inside the callee must see it as their caller, so it is set before Call and put
    // back after.
    current_ = e.fn;
    uint64_t r = Call(*e.fn, args);
    current_ = caller;
    if (frame) --inUse_;
    return r & Mask(e.fn->resultWidth);
  }

 public:
  // Must run before Run: with a null current_, calls made directly by main would not count as
  // recursive even if main is part of a cycle.
  void Start() { current_ = prog_.main; }

 private:
  const Program& prog_;
  const std::string& in_;
  int depth_;
  uint64_t steps_;
  std::map<const Symbol*, uint64_t> globals_;
  std::map<const Symbol*, std::vector<uint64_t>> arrays_;
  Frame* frame_ = nullptr;
  const Function* current_ = nullptr;
  // One count shared by all the cycles, so frames held in one reduce what is left for another.
  int inUse_ = 0;
  std::vector<bool> bits_;
  // Counts bits, not bytes, so that single-bit and byte reads can be mixed.
  size_t inBit_ = 0;
};

}  // namespace

Outcome Evaluate(const Program& prog, const std::string& input, int stackDepth, uint64_t maxSteps) {
  // A new evaluator for each run gives fresh globals, arrays and step budget.
  Evaluator e(prog, input, stackDepth, maxSteps);
  e.Start();
  return e.Run();
}

}  // namespace nib
