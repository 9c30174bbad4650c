// Nib's checker: resolves names, gives every expression its width, folds constants, checks
// conversions (errors for constants that do not fit, warnings for implicit truncation), and
// finds the functions that take part in recursion, which the code generator gives a stack.
#include <algorithm>
#include <map>
#include <set>

#include "zuvc/syntax.h"

namespace nib {

// The position of a name is its builtin number, and the arity table in BuiltinCall goes by the
// same order, so a new built-in needs its place in both. There is no range check: b must be from 0
// to 7.
const char* BuiltinName(int b) {
  static const char* names[] = {"put",       "putbit",    "print", "print_dec",
                                "print_hex", "print_bin", "get",   "getbit"};
  return names[b];
}

namespace {

std::string TypeName(int w) { return w == 1 ? "bit" : "u" + std::to_string(w); }
// A width of 64 or more is answered apart because shifting a 64-bit value by 64 is undefined in
// C++. Mask(8) is 255.
uint64_t Mask(int w) { return w >= 64 ? ~0ull : (1ull << w) - 1; }
// The fewest bits that hold v, at least 1, so that 0 still gets a width: 5 gives 3, since 5 >> 2
// is 1 and 5 >> 3 is 0. Testing w < 64 first keeps the shift defined.
int MinWidth(uint64_t v) {
  int w = 1;
  while (w < 64 && (v >> w) != 0) ++w;
  return w;
}
bool Fits(uint64_t v, int w) { return w >= 64 || v <= Mask(w); }

// Folds a binary operation over two constants of width w (0: untyped, exact in 64 bits).
// Returns false, with a message, where an untyped result would not be exact.
bool Fold(Op op, uint64_t a, uint64_t b, int w, uint64_t& out, std::string& why) {
  const uint64_t m = w == 0 ? ~0ull : Mask(w);
  switch (op) {
    case Op::Add:
      out = a + b;
      // Unsigned addition wraps, and a wrapped sum is smaller than either operand, so this one
      // comparison finds the overflow.
      if (w == 0 && out < a) return why = "constant overflows 64 bits", false;
      break;
    case Op::Sub:
      if (w == 0 && b > a) return why = "constant is negative: give the operands a type", false;
      out = a - b;
      break;
    case Op::Mul:
      out = a * b;
      if (w == 0 && a != 0 && out / a != b) return why = "constant overflows 64 bits", false;
      break;
    case Op::Div:
      if (b == 0 && w == 0) return why = "division by zero in a constant", false;
      // With a typed operand, division by zero is no error: the quotient is every bit set and,
      // below, the remainder is the dividend. For width 8, 7 / 0 folds to 255 and 7 % 0 to 7.
      out = b == 0 ? m : a / b;
      break;
    case Op::Mod:
      if (b == 0 && w == 0) return why = "division by zero in a constant", false;
      out = b == 0 ? a : a % b;
      break;
    case Op::And: out = a & b; break;
    case Op::Or: out = a | b; break;
    case Op::Xor: out = a ^ b; break;
    case Op::Shl:
      out = b >= 64 ? 0 : a << b;
      // Shifting back shows whether bits were lost: 3 << 63 leaves only the top bit, which comes
      // back as 1 and not 3. Zero may be shifted by any amount, as it has no bits to lose.
      if (w == 0 && (b >= 64 ? a != 0 : (out >> b) != a)) return why = "constant overflows 64 bits", false;
      break;
    case Op::Shr: out = b >= 64 ? 0 : a >> b; break;
    // Comparisons and the logical operators return at once, as their result is already 0 or 1 and
    // needs no mask.
    case Op::Eq: out = a == b; return true;
    case Op::Ne: out = a != b; return true;
    case Op::Lt: out = a < b; return true;
    case Op::Le: out = a <= b; return true;
    case Op::Gt: out = a > b; return true;
    case Op::Ge: out = a >= b; return true;
    case Op::LogAnd: out = a && b; return true;
    case Op::LogOr: out = a || b; return true;
    default: out = 0;
  }
  // This is where typed arithmetic wraps: for width 8, 200 + 100 is 300 here and becomes 44. For
  // an untyped result the mask keeps all 64 bits.
  out &= m;
  return true;
}

// Relies on Op listing the six comparisons side by side, with Eq first and Ge last.
bool IsCompare(Op op) { return op >= Op::Eq && op <= Op::Ge; }

// Walks the parsed items and writes what it finds into their own nodes: widths, constant values,
// symbols and called functions. Width 0 on a checked value means an untyped constant, which takes
// the width of whatever it meets. An expression that got an error goes into bad_, and later steps
// pass over it so that one mistake gives few messages. Each function's body moves from the items
// into the program.
class Checker {
 public:
  Checker(Sources& s, Items& items) : s_(s), items_(items), prog_(std::make_unique<Program>()) {}

  std::unique_ptr<Program> Run() {
    // The order matters. Every global name is declared first, so bodies may use names defined
    // further down; constants and array lengths are settled next, because bodies fold the former
    // and check constant indexes against the latter. Declare adds functions in the order of
    // items_.fns, which is why one index serves both lists in the loop over bodies.
    Declare();
    for (size_t i = 0; i < items_.consts.size(); ++i) ConstValue(i);
    for (auto& [sym, decl] : globalVars_) GlobalVar(sym, *decl);
    for (size_t i = 0; i < items_.fns.size(); ++i) Body(prog_->functions[i].get(), items_.fns[i]);
    auto m = globals_.find("main");
    if (m == globals_.end() || !m->second.fn) {
      s_.Error({0, 0, 0}, "the program has no function main");
    } else {
      prog_->main = m->second.fn;
      if (!prog_->main->params.empty() || prog_->main->resultWidth != 0)
        s_.Error(prog_->main->pos, "main takes no parameters and has no result");
    }
    // With errors the tree is still given, for tools that show names; it is not compiled.
    if (!s_.Errors()) Recursion();
    // The program is moved out, so a Checker serves for a single Run.
    return std::move(prog_);
  }

 private:
  // What a global name stands for: either sym or fn is set, not both. constIndex is the position
  // in constSyms_ and constState_ for a constant, and -1 otherwise.
  struct Entry {
    Symbol* sym = nullptr;
    Function* fn = nullptr;
    int constIndex = -1;
  };

  void Define(const std::string& name, Pos pos, Entry e) {
    for (int b = 0; b < BuiltinCount; ++b)
      if (name == BuiltinName(b)) return s_.Error(pos, "'" + name + "' is a built-in function");
    // emplace leaves an existing entry alone, so the first definition keeps the name. The later
    // one still has its symbol or function in the program and is still checked.
    auto [it, added] = globals_.emplace(name, e);
    if (!added) {
      s_.Error(pos, "'" + name + "' is already defined");
      Pos prev = it->second.fn ? it->second.fn->pos : it->second.sym->pos;
      s_.Report(Diagnostic::Note, prev, "'" + name + "' was defined here");
    }
  }

  void Declare() {
    for (auto& c : items_.consts) {
      auto sym = std::make_unique<Symbol>();
      sym->kind = SymKind::Const;
      sym->name = c.name;
      sym->pos = c.pos;
      sym->width = c.width;
      sym->typedConst = c.width != 0;
      // The index is read before the push below, and every constant pushes once, so it equals the
      // constant's position in items_.consts, which ConstValue relies on.
      Define(c.name, c.pos, {sym.get(), nullptr, static_cast<int>(constSyms_.size())});
      constSyms_.push_back(sym.get());
      constState_.push_back(0);
      prog_->globals.push_back(std::move(sym));
    }
    for (auto& v : items_.vars) {
      auto sym = std::make_unique<Symbol>();
      sym->kind = v.length ? SymKind::Array : SymKind::Global;
      sym->name = v.name;
      sym->pos = v.pos;
      sym->width = v.width;
      Define(v.name, v.pos, {sym.get(), nullptr, -1});
      // Keeps a pointer into items_.vars, so that vector must not grow or move while the checker
      // runs. The symbol's address stays good when its unique_ptr moves into the program.
      globalVars_.push_back({sym.get(), &v});
      prog_->globals.push_back(std::move(sym));
    }
    for (auto& f : items_.fns) {
      auto fn = std::make_unique<Function>();
      fn->name = f.name;
      fn->pos = f.pos;
      fn->resultWidth = f.result;
      for (size_t i = 0; i < f.params.size(); ++i) {
        Symbol* p = NewLocal(fn.get(), SymKind::Param, f.params[i].first, f.paramPos[i], f.params[i].second);
        for (size_t j = 0; j < i; ++j)
          if (f.params[j].first == f.params[i].first)
            s_.Error(f.paramPos[i], "parameter '" + p->name + "' is given twice");
        fn->params.push_back(p);
      }
      Define(f.name, f.pos, {nullptr, fn.get(), -1});
      prog_->functions.push_back(std::move(fn));
    }
  }

  // The id is the symbol's position in fn->locals. Parameters come first, as Declare makes them
  // before Body adds any local, and two variables of the same name in different blocks get ids of
  // their own.
  static Symbol* NewLocal(Function* fn, SymKind kind, const std::string& name, Pos pos, int width) {
    auto s = std::make_unique<Symbol>();
    s->kind = kind;
    s->name = name;
    s->pos = pos;
    s->width = width;
    s->owner = fn;
    s->id = static_cast<int>(fn->locals.size());
    fn->locals.push_back(std::move(s));
    return fn->locals.back().get();
  }

  // Constants are folded on first use, so that they may name each other in any order.
  void ConstValue(size_t i) {
    // States are 0 for not begun, 1 for being folded and 2 for done. With a defined as b + 1 and b
    // as a, folding a sets it to 1, reaches b, and comes back to a, still at 1: that is the cycle.
    // Setting it to 2 there keeps the message from coming again.
    if (constState_[i] == 2) return;
    Symbol* sym = constSyms_[i];
    // The depth limit bounds the native recursion, since a constant that names another goes
    // through Value and Node back into ConstValue.
    if (constState_[i] == 1 || constDepth_ > 64) {
      s_.Error(sym->pos, "the value of constant '" + sym->name + "' depends on itself");
      constState_[i] = 2;
      return;
    }
    constState_[i] = 1;
    ++constDepth_;
    Expr& e = *items_.consts[i].value;
    Value(e);
    --constDepth_;
    constState_[i] = 2;
    if (!e.isConst) {
      // An expression in bad_ has had its message already.
      if (!bad_.count(&e)) s_.Error(e.pos, "the value of a constant must be known when compiling");
      return;
    }
    if (sym->typedConst) {
      Convert(e, sym->width, "constant '" + sym->name + "'");
      // Convert only reports, so the value is cut here: u16(300) given to a u8 constant draws a
      // warning and is stored as 44.
      sym->constValue = e.constValue & Mask(sym->width);
    } else {
      // Without a declared width the constant takes that of its value. An untyped value leaves it
      // untyped, so it can still adapt wherever it is used.
      sym->width = e.width;
      sym->typedConst = e.width != 0;
      sym->constValue = e.constValue;
    }
  }

  void GlobalVar(Symbol* sym, Items::VarDecl& d) {
    if (d.length) {
      Value(*d.length);
      if (!d.length->isConst || d.length->constValue == 0 || d.length->constValue > 65536)
        s_.Error(d.length->pos, "an array's length is a constant from 1 to 65536");
      else
        sym->length = d.length->constValue;
      if (d.init) s_.Error(d.init->pos, "an array starts with every element 0 and has no initial value");
      return;
    }
    if (!d.init) return;
    Value(*d.init);
    if (!d.init->isConst) {
      if (!bad_.count(d.init.get())) s_.Error(d.init->pos, "a global's initial value must be a constant");
      return;
    }
    Convert(*d.init, sym->width, "'" + sym->name + "'");
    sym->constValue = d.init->constValue & Mask(sym->width);
    // Only nonzero values are listed in inits; a global whose initial value is 0 after the mask is
    // left out.
    if (sym->constValue) prog_->inits.push_back(sym);
  }

  // ---- Functions ----

  void Body(Function* fn, Items::FnDecl& d) {
    fn_ = fn;
    scopes_.assign(1, {});
    // Parameters sit in a scope of their own below the one a block opens, so a local in the body's
    // outermost block may hide a parameter without an error.
    for (Symbol* p : fn->params) scopes_[0][p->name] = p;
    fn->body = std::move(d.body);
    Statement(*fn->body);
    // Must follow Statement, which folds the loop conditions and sets the loop of each break that
    // FallsThrough looks at.
    if (fn->resultWidth && FallsThrough(*fn->body))
      s_.Warning(fn->body->end,
                 "control can reach the end of '" + fn->name + "' without a return; it returns 0 then");
    fn_ = nullptr;
  }

  // Whether control may run past the end of s. It leans towards true: in a block only the last
  // statement counts, and a loop is taken as endless only when its condition folded to 1 and no
  // break leaves it.
  static bool FallsThrough(const Stmt& s) {
    switch (s.kind) {
      case StmtKind::Return: return false;
      case StmtKind::Block: return s.body.empty() || FallsThrough(*s.body.back());
      case StmtKind::If:
        // An else adds a body without a condition: if, else if and else make two conditions and
        // three bodies.
        if (s.body.size() == s.conds.size()) return true;  // no else
        for (auto& b : s.body)
          if (FallsThrough(*b)) return true;
        return false;
      case StmtKind::While:
        return !(s.value->isConst && s.value->constValue == 1) || HasBreak(*s.body[0], &s);
      default: return true;
    }
  }
  static bool HasBreak(const Stmt& s, const Stmt* loop) {
    // The search also enters nested loops, whose breaks carry their own loop and so do not count
    // for the outer one.
    if (s.kind == StmtKind::Break) return s.loop == loop;
    for (auto& b : s.body)
      if (HasBreak(*b, loop)) return true;
    return false;
  }

  void Statement(Stmt& s) {
    switch (s.kind) {
      case StmtKind::Block:
        scopes_.emplace_back();
        for (auto& b : s.body) Statement(*b);
        scopes_.pop_back();
        break;
      case StmtKind::Var: {
        // The value is checked before the name enters the scope, so an initial value that uses the
        // same name means an outer variable.
        if (s.value) {
          Value(*s.value);
          Convert(*s.value, s.declWidth, "'" + s.name + "'");
        }
        auto& scope = scopes_.back();
        if (scope.count(s.name)) s_.Error(s.pos, "'" + s.name + "' is already declared in this block");
        s.sym = NewLocal(fn_, SymKind::Local, s.name, s.pos, s.declWidth);
        scope[s.name] = s.sym;
        break;
      }
      case StmtKind::Assign: {
        Expr& t = *s.target;
        // The flag applies to the target itself and not to an index inside it, so a constant is
        // refused as the target but may be used to pick the element.
        Value(t, true);
        Value(*s.value);
        // A refused target has no width to convert to.
        if (bad_.count(&t)) break;
        // In a compound shift the amount is not converted to the target's width; Binary only
        // checks that it is constant and whether it shifts everything out. Other compound
        // operators treat the value like a plain assignment.
        if (s.compound && (s.op == Op::Shl || s.op == Op::Shr)) {
          Binary(s.op, t, *s.value, s.value->pos, t.width);
        } else {
          Convert(*s.value, t.width, "'" + t.name + "'");
        }
        break;
      }
      case StmtKind::If:
        for (size_t i = 0; i < s.body.size(); ++i) {
          if (i < s.conds.size()) Condition(*s.conds[i]);
          Statement(*s.body[i]);
        }
        break;
      case StmtKind::While:
        // The condition is checked before the loop goes on loops_, whose last element is the
        // innermost loop, the one a break or continue belongs to.
        Condition(*s.value);
        loops_.push_back(&s);
        Statement(*s.body[0]);
        loops_.pop_back();
        break;
      case StmtKind::Break:
      case StmtKind::Continue:
        if (loops_.empty())
          s_.Error(s.pos, std::string("'") + (s.kind == StmtKind::Break ? "break" : "continue") +
                              "' outside a loop");
        else
          s.loop = loops_.back();
        break;
      case StmtKind::Return:
        if (s.value) {
          Value(*s.value);
          if (!fn_->resultWidth)
            s_.Error(s.value->pos, "'" + fn_->name + "' has no result, so its return takes no value");
          else
            Convert(*s.value, fn_->resultWidth, "the result of '" + fn_->name + "'");
        } else if (fn_->resultWidth) {
          s_.Error(s.pos,
                   "'" + fn_->name + "' returns a " + TypeName(fn_->resultWidth) + ": give return a value");
        }
        break;
      case StmtKind::ExprStmt: Value(*s.value, false, true); break;
    }
  }

  void Condition(Expr& e) {
    Value(e);
    if (bad_.count(&e)) return;
    // The untyped constants 0 and 1 pass as bits, and the line below then gives them width 1. A
    // wider typed value is refused even when it is known to be 0 or 1.
    if (e.width > 1 || (e.width == 0 && e.constValue > 1))
      return Bad(e, "a condition must be a bit, not a " +
                        (e.width ? TypeName(e.width) : std::string("number")) + ": compare it, as in x != 0");
    e.width = 1;
  }

  // Implicit conversion to width w, as in an assignment or an argument.
  void Convert(Expr& e, int w, const std::string& what) {
    if (bad_.count(&e)) return;
    // Only checks: e keeps its width and value, and whoever stores it must cut it down. An untyped
    // constant that does not fit is an error, while a wider typed value is a warning even if its
    // constant value would fit.
    if (e.width == 0) {
      if (!Fits(e.constValue, w))
        s_.Error(e.pos, "constant " + std::to_string(e.constValue) + " does not fit in " + TypeName(w) +
                            " of " + what);
    } else if (e.width > w) {
      s_.Warning(e.pos, "implicit truncation from " + TypeName(e.width) + " to " + TypeName(w) + " in " +
                            what + "; write " + TypeName(w) + "(...) if it is meant");
    }
  }

  void Bad(Expr& e, const std::string& message) {
    s_.Error(e.pos, message);
    bad_.insert(&e);
  }
  // Passes the mark from a child to its parent, so an error deep in an expression silences the
  // checks of everything around it.
  bool AnyBad(Expr& e) {
    for (auto& k : e.kids)
      if (bad_.count(k.get())) {
        bad_.insert(&e);
        return true;
      }
    return false;
  }

  // Goes from the innermost scope outwards, then to the globals. For a function it returns null
  // but fills in *global, which lets Node tell a function used as a value from an unknown name. A
  // local leaves *global untouched.
  Symbol* Lookup(const std::string& name, Entry* global) {
    for (auto s = scopes_.rbegin(); s != scopes_.rend(); ++s) {
      auto it = s->find(name);
      if (it != s->end()) return it->second;
    }
    auto g = globals_.find(name);
    if (g == globals_.end()) return nullptr;
    *global = g->second;
    return g->second.sym;
  }

  // Gives e and everything in it a width and, where it is known when compiling, a value:
  // children before their parent, with a stack of its own rather than recursion (a constant's
  // value is checked from inside another's, so the walks would add up).
  void Value(Expr& root, bool assigned = false, bool statement = false) {
    // Node may fold another constant, which enters Value again on the same walk_. Stopping at base
    // makes the inner walk finish its own entries and leave the outer ones alone.
    const size_t base = walk_.size();
    walk_.push_back({&root, 0});
    while (walk_.size() > base) {
      // These are references into walk_, which push_back and pop_back may invalidate: next is
      // advanced before the push, and e is copied to done before the pop.
      auto& [e, next] = walk_.back();
      if (next < e->kids.size()) {
        Expr* k = e->kids[next++].get();
        // A string child is not visited, because Node refuses strings; BuiltinCall can so accept
        // one for print.
        if (!k->hasText) walk_.push_back({k, 0});
        continue;
      }
      Expr* done = e;
      walk_.pop_back();
      for (auto& k : done->kids)
        if (k->effects) done->effects = true;
      Node(*done, done == &root && assigned, done == &root && statement);
    }
  }

  // One expression, its children done.
  void Node(Expr& e, bool assigned, bool statement) {
    switch (e.kind) {
      case ExprKind::Number:
        if (e.hasText) return Bad(e, "a string is only allowed as the argument of print");
        e.isConst = true;
        e.constValue = e.value;
        return;
      case ExprKind::Name:
      case ExprKind::Index: {
        Entry g;
        Symbol* sym = Lookup(e.name, &g);
        if (!sym) {
          if (g.fn) return Bad(e, "'" + e.name + "' is a function: call it with ()");
          return Bad(e, "unknown name '" + e.name + "'");
        }
        e.sym = sym;
        if (sym->kind == SymKind::Const) {
          if (assigned) return Bad(e, "cannot assign to constant '" + e.name + "'");
          if (e.kind == ExprKind::Index) return Bad(e, "'" + e.name + "' is a constant, not an array");
          // The constant named may not be folded yet when this runs inside another constant's
          // value; its result must be there before the next lines copy it.
          if (g.constIndex >= 0) ConstValue(g.constIndex);
          e.isConst = true;
          e.constValue = sym->constValue;
          e.width = sym->typedConst ? sym->width : 0;
          return;
        }
        if (sym->kind == SymKind::Array && e.kind == ExprKind::Name)
          return Bad(e, "array '" + e.name + "' needs an index");
        if (sym->kind != SymKind::Array && e.kind == ExprKind::Index)
          return Bad(e, "'" + e.name + "' is not an array");
        e.width = sym->width;
        if (e.kind == ExprKind::Index) {
          if (AnyBad(e)) return;
          Expr& i = *e.kids[0];
          // A constant index is checked against the length now, and a bad one marks the index
          // rather than the element, which keeps its width. Any other index marks the element as
          // having effects, and Value hands that on to the expressions around it.
          if (i.isConst) {
            if (sym->length && i.constValue >= sym->length)
              return Bad(i, "index " + std::to_string(i.constValue) + " is out of range for '" + e.name +
                                "' of " + std::to_string(sym->length) + " elements");
          } else {
            e.effects = true;
          }
        }
        return;
      }
      case ExprKind::Cast: {
        if (AnyBad(e)) return;
        Expr& x = *e.kids[0];
        e.width = static_cast<int>(e.value);
        if (x.isConst) {
          // An untyped constant must fit, but a typed one is cut without a message, as the cast
          // asks for it: u8(300) is an error and u8(u16(300)) is 44.
          if (x.width == 0 && !Fits(x.constValue, e.width))
            return Bad(x,
                       "constant " + std::to_string(x.constValue) + " does not fit in " + TypeName(e.width));
          e.isConst = true;
          e.constValue = x.constValue & Mask(e.width);
        }
        return;
      }
      case ExprKind::Unary: {
        if (AnyBad(e)) return;
        Expr& x = *e.kids[0];
        if (e.op == Op::LogNot) {
          if (x.width > 1 || (x.width == 0 && x.constValue > 1))
            return Bad(e, "'!' takes a bit, not a " + TypeName(x.width) + ": use ~ for every bit of a word");
          e.width = 1;
          if (x.isConst) e.isConst = true, e.constValue = !x.constValue;
          return;
        }
        if (x.width == 0) {
          if (x.constValue == 0) return void(e.isConst = true);
          return Bad(e, std::string("'") + OpText(e.op) + "' needs a typed operand, as in " + OpText(e.op) +
                            "u8(" + std::to_string(x.constValue) + ")");
        }
        e.width = x.width;
        if (x.isConst) {
          e.isConst = true;
          // Computed in 64 bits, then cut to the operand's width: -u8(1) is 255 and ~u8(1) is 254.
          e.constValue = (e.op == Op::Neg ? 0 - x.constValue : ~x.constValue) & Mask(e.width);
        }
        return;
      }
      case ExprKind::Binary:
        if (AnyBad(e)) return;
        return Binary(e.op, *e.kids[0], *e.kids[1], e.pos, 0, &e);
      case ExprKind::Call: return Call(e, statement);
    }
  }

  // The width of a op b; with `into` the result is written into e (else only checked).
  void Binary(Op op, Expr& a, Expr& b, Pos pos, int, Expr* into = nullptr) {
    // Takes the result when the caller wants only the checks, as for a compound shift, so neither
    // operand is overwritten.
    Expr scratch;
    Expr& e = into ? *into : scratch;
    e.pos = pos;
    if (op == Op::LogAnd || op == Op::LogOr) {
      for (Expr* x : {&a, &b})
        if (x->width > 1 || (x->width == 0 && x->constValue > 1))
          return Bad(e, std::string("'") + OpText(op) + "' takes bits, not a " + TypeName(x->width) +
                            ": use " + (op == Op::LogAnd ? "&" : "|") + " for every bit of a word");
      e.width = 1;
      if (a.isConst && b.isConst)
        e.isConst = true,
        e.constValue = op == Op::LogAnd ? a.constValue && b.constValue : a.constValue || b.constValue;
      return;
    }
    if (op == Op::Shl || op == Op::Shr) {
      if (!b.isConst) return Bad(b, "a shift's amount must be a constant");
      // The result has the left operand's width whatever the amount's is. For an untyped left
      // operand there is no warning; Fold reports lost bits instead.
      e.width = a.width;
      if (a.width && b.constValue >= static_cast<uint64_t>(a.width))
        s_.Warning(b.pos,
                   "shifting a " + TypeName(a.width) + " by " + std::to_string(b.constValue) + " leaves 0");
    } else {
      // The wider operand decides, and an untyped constant adapts to it: a u8 plus a u16 is a u16,
      // while a u8 plus 300 is an error because 300 does not fit.
      int w = std::max(a.width, b.width);
      for (Expr* x : {&a, &b})
        if (x->width == 0 && w != 0 && !Fits(x->constValue, w))
          return Bad(*x, "constant " + std::to_string(x->constValue) + " does not fit in " + TypeName(w));
      e.width = IsCompare(op) ? 1 : w;
      if (IsCompare(op) && w == 0) e.width = 1;
    }
    if (a.isConst && b.isConst) {
      int w = IsCompare(op) ? 64 : e.width;
      if (IsCompare(op) && a.width == 0 && b.width == 0) w = 0;
      std::string why;
      uint64_t v;
      // For other operators Fold gets the result's width: u8(200) + 100 wraps to 44, while 200 +
      // 100 stays untyped at 300.
      if (!Fold(op, a.constValue, b.constValue, IsCompare(op) ? 0 : w, v, why)) return Bad(e, why);
      e.isConst = true;
      e.constValue = v;
    }
  }

  void Call(Expr& e, bool statement) {
    for (int b = 0; b < BuiltinCount; ++b)
      if (e.name == BuiltinName(b)) e.builtin = b;
    if (e.builtin >= 0) return BuiltinCall(e, statement);
    // Functions are looked up among the globals alone, so a local of the same name does not hide
    // one. The scopes are searched only to word the message.
    auto g = globals_.find(e.name);
    if (g == globals_.end() || !g->second.fn) {
      bool local = false;
      for (auto& s : scopes_) local = local || s.count(e.name);
      return Bad(e, (g == globals_.end() && !local ? "unknown function '" : "'") + e.name +
                        (g == globals_.end() && !local ? "'" : "' is not a function"));
    }
    Function* fn = e.fn = g->second.fn;
    e.effects = true;
    // One entry per call site, under the calling function; Recursion follows these, and repeated
    // entries do no harm. A call in a global's or constant's value is filed under null, but is
    // never constant and so ends in an error.
    calls_[fn_].push_back(fn);
    if (e.kids.size() != fn->params.size())
      return Bad(e, "'" + fn->name + "' takes " + std::to_string(fn->params.size()) + " argument" +
                        (fn->params.size() == 1 ? "" : "s") + ", not " + std::to_string(e.kids.size()));
    if (AnyBad(e)) return;
    for (size_t i = 0; i < e.kids.size(); ++i)
      Convert(*e.kids[i], fn->params[i]->width,
              "argument '" + fn->params[i]->name + "' of '" + fn->name + "'");
    e.width = fn->resultWidth;
    // A call without a result has width 0, which elsewhere would pass for an untyped constant, so
    // it may only stand as a statement.
    if (!statement && fn->resultWidth == 0) return Bad(e, "'" + fn->name + "' has no result");
  }

  void BuiltinCall(Expr& e, bool statement) {
    static const int arity[] = {1, 1, 1, 1, 1, 1, 0, 0};
    const std::string name = e.name;
    if (static_cast<int>(e.kids.size()) != arity[e.builtin])
      return Bad(e, "'" + name + "' takes " + (arity[e.builtin] ? "one argument" : "no arguments"));
    if (e.builtin == BPrint) {
      if (!e.kids[0]->hasText)
        return Bad(*e.kids[0], "print takes a string; print_dec, print_hex and print_bin take numbers");
    } else {
      for (auto& k : e.kids)
        if (k->hasText) return Bad(*k, "'" + name + "' takes a number, not a string; print prints strings");
      if (AnyBad(e)) return;
    }
    switch (e.builtin) {
      case BPut: Convert(*e.kids[0], 8, "the byte of put"); break;
      case BPutBit: Convert(*e.kids[0], 1, "the bit of putbit"); break;
      case BPrintDec:
      case BPrintHex:
      case BPrintBin:
        // An untyped number has no width of its own, so it gets the smallest that holds it: 255
        // becomes 8 bits wide.
        if (e.kids[0]->width == 0) e.kids[0]->width = MinWidth(e.kids[0]->constValue);
        break;
      case BGet:
        e.width = 8;
        e.effects = true;
        break;
      case BGetBit:
        e.width = 1;
        e.effects = true;
        break;
      default: break;
    }
    if (!statement && e.width == 0) return Bad(e, "'" + name + "' has no result");
  }

  // Tarjan's strongly connected components over the calls, with an explicit stack; a function
  // is recursive when its component has several functions or it calls itself.
  void Recursion() {
    auto& fns = prog_->functions;
    std::map<Function*, int> index, low;
    std::vector<Function*> stack;
    std::map<Function*, bool> on;
    int counter = 0, scc = 0;
    for (auto& root : fns) {
      if (index.count(root.get())) continue;
      std::vector<std::pair<Function*, size_t>> work{{root.get(), 0}};
      index[root.get()] = low[root.get()] = counter++;
      stack.push_back(root.get());
      on[root.get()] = true;
      while (!work.empty()) {
        // Both names refer into work, so the loop must go round again right after a push_back, and
        // f is copied to done before the pop.
        auto& [f, next] = work.back();
        auto& out = calls_[f];
        if (next < out.size()) {
          Function* g = out[next++];
          if (!index.count(g)) {
            index[g] = low[g] = counter++;
            stack.push_back(g);
            on[g] = true;
            work.push_back({g, 0});
          } else if (on[g]) {
            // A called function that has left the stack belongs to a finished component and must
            // not lower f's value.
            low[f] = std::min(low[f], index[g]);
          }
          continue;
        }
        // f reached nothing older than itself, so it and everything above it on the stack form one
        // component. Components are numbered as they finish, callees before callers: if main calls
        // a, and a and b call each other, a and b share 0 and are recursive, and main gets 1.
        if (low[f] == index[f]) {
          std::vector<Function*> members;
          Function* g;
          do {
            g = stack.back();
            stack.pop_back();
            on[g] = false;
            g->scc = scc;
            members.push_back(g);
          } while (g != f);
          bool self = std::count(out.begin(), out.end(), f) > 0;
          for (Function* m : members) m->recursive = members.size() > 1 || self;
          ++scc;
        }
        Function* done = f;
        work.pop_back();
        if (!work.empty()) low[work.back().first] = std::min(low[work.back().first], low[done]);
      }
    }
    // What main reaches is compiled; the rest is dead code.
    std::vector<Function*> todo{prog_->main};
    prog_->main->used = true;
    while (!todo.empty()) {
      Function* f = todo.back();
      todo.pop_back();
      for (Function* g : calls_[f])
        if (!g->used) g->used = true, todo.push_back(g);
    }
  }

  Sources& s_;
  Items& items_;
  std::unique_ptr<Program> prog_;
  std::map<std::string, Entry> globals_;
  std::vector<Symbol*> constSyms_;
  std::vector<int> constState_;
  int constDepth_ = 0;
  std::vector<std::pair<Symbol*, Items::VarDecl*>> globalVars_;
  Function* fn_ = nullptr;
  // The innermost scope is last. It is still empty while constants and globals are folded, so
  // their values see global names only.
  std::vector<std::map<std::string, Symbol*>> scopes_;
  std::vector<Stmt*> loops_;
  std::map<Function*, std::vector<Function*>> calls_;
  std::set<Expr*> bad_;
  std::vector<std::pair<Expr*, size_t>> walk_;  // Value's stack: an expression, its next child
};

}  // namespace

// Uses up the items: function bodies are moved out of them. A program comes back even after
// errors, so the caller must ask the sources whether there were some before compiling it.
std::unique_ptr<Program> Check(Sources& sources, Items& items) { return Checker(sources, items).Run(); }

}  // namespace nib
