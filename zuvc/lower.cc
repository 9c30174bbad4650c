// Lowering of statements and expressions (see lower.h and lowering.h).
#include <bit>
#include <set>

#include "zuvc/lowering.h"

namespace nib {

// Lowers statements and expressions to zuv lines, bit by bit: a word is a vector of network nodes,
// lowest bit first. Function walks a body through Statement; expressions build nodes in net_,
// where writes to variables also wait. Jumps, branches, reads and calls pass through Boundary,
// which flushes net_ into lines_ and gives the words listed in live_ new nodes. A word needed
// after such a step must therefore be registered before it, by LiveWord or by hand. Calls, returns
// and frame saves become placeholders that point into holders_.
uint64_t WordMask(int w) { return w >= 64 ? ~0ull : (1ull << w) - 1; }

// lines_ is taken from out_, so out_ must be made first. The network asks for scratch variables by
// index; they are made on first demand and shared by later uses of that index. The callback
// captures this, so the object must stay where it is.
Lowering::Lowering(const Program& p, const LowerOptions& o)
    : prog_(p), opt_(o), out_(std::make_unique<Lowered>()), lines_(out_->lines), net_([this](int i) {
        while (static_cast<int>(scratch_.size()) <= i) scratch_.push_back(NewBits(1));
        return scratch_[i];
      }) {}

// ---- Variables ----

uint64_t Lowering::NewBits(int n, bool cell) {
  uint64_t b = next_;
  next_ += n;
  // kind_ runs parallel to the variable numbers: 'c' marks array cells, 'a' addresses and 'b'
  // other bits. WriteVar looks at it to tell an array from a plain variable.
  kind_.resize(next_, cell ? 'c' : 'b');
  return b;
}

uint64_t Lowering::NewAddress() {
  uint64_t a = next_++;
  kind_.push_back('a');
  return a;
}

// Variables get their numbers at first use, in one consecutive run, so bit i of a plain variable
// is base + i.
uint64_t Lowering::Base(const Symbol* s) {
  auto it = base_.find(s);
  if (it != base_.end()) return it->second;
  uint64_t b =
      s->kind == SymKind::Array ? NewBits(static_cast<int>(s->length * s->width), true) : NewBits(s->width);
  base_[s] = b;
  // Globals get no owner, so Stable refuses them and Boundary copies their values.
  if (s->owner) {
    int scope = RoutineOf(s->owner).scope;
    for (int i = 0; i < s->width; ++i) owner_[b + i] = scope;
  }
  VarPlace v{s->name, s->owner ? s->owner->name : "", b, s->width, s->kind == SymKind::Array ? s->length : 0,
             s->pos};
  out_->vars.push_back(v);
  return b;
}

// hiddenUsed_ works as a stack mark over the function's pool: Statement puts it back when it ends,
// so the next statement takes the same variables again and the pool grows only to the greatest
// number in use at once.
uint64_t Lowering::HiddenBit() {
  auto& pool = hidden_[cur_->fn];
  if (hiddenUsed_ == pool.size()) {
    uint64_t b = NewBits(1);
    owner_[b] = cur_->scope;
    pool.push_back(b);
  }
  return pool[hiddenUsed_++];
}

// A variable reached through a pointer, or one that another function may write, could change
// behind a live word, so neither counts.
bool Lowering::Stable(Key k) const {
  if (IsIndirect(k)) return false;
  auto it = owner_.find(k);
  return it != owner_.end() && it->second == cur_->scope;
}

Word Lowering::ReadVar(uint64_t base, int width) {
  Word w(width);
  for (int i = 0; i < width; ++i) w[i] = net_.Read(Direct(base + i));
  return w;
}

void Lowering::WriteVar(uint64_t base, Word w) {
  // A direct store into an array while the network holds elements read through pointers
  // could overtake those reads: end the network first.
  if (indirectRead_ && kind_[base] == 'c') {
    // w is this method's own copy, which the caller's registration does not cover; without this
    // its nodes would be stale after the boundary.
    LiveWord keep(*this, w);
    Boundary(nullptr);
  }
  for (size_t i = 0; i < w.size(); ++i) net_.Write(Direct(base + i), w[i]);
}

void Lowering::DropVar(uint64_t base, int width) {
  for (int i = 0; i < width; ++i) net_.Drop(Direct(base + i));
}

// ---- Control ----

ZLine Lowering::Make(ZLine::Kind k) const {
  ZLine l;
  l.kind = k;
  l.src = pos_;
  l.scope = cur_ ? cur_->scope : -1;
  return l;
}

// Ends the network. The words still needed afterwards are kept in variables: a leaf of the
// function's own variables stays as it is (nothing the boundary runs can change it: a call in
// a cycle restores them), anything else gets a hidden variable.
void Lowering::Boundary(ZLine* extra, Node value) {
  std::vector<std::pair<Node*, Key>> keep;
  for (Word* w : live_)
    for (Node& n : *w) {
      if (n == kZero || n == kOne) continue;
      Key k;
      bool leaf = net_.LeafKey(n, &k);
      // A variable with a store still pending will not do: after x = x + 1, a live word holding
      // the old x would read the new one once the store is made. Such a value goes to a hidden
      // variable.
      if (leaf && Stable(k) && !net_.Dirty(k)) {
        keep.push_back({&n, k});
        continue;
      }
      uint64_t h = HiddenBit();
      net_.Write(Direct(h), n);
      keep.push_back({&n, Direct(h)});
    }
  net_.Flush(lines_, pos_, cur_ ? cur_->scope : -1, extra, value);
  indirectRead_ = false;
  // Has to follow the flush, so that the nodes belong to the new network. The pointers lead into
  // the live words, which must not be resized in between.
  for (auto& [p, k] : keep) *p = net_.Read(k);
}

// Equal targets make the jump independent of the jump register.
void Lowering::Jump(int label) {
  ZLine l = Make(ZLine::Nop);
  l.t0 = l.t1 = label;
  Boundary(&l);
}

// The jump to the very next line ends the network, so that whichever way the label is reached,
// values are found in variables. Where the code before has already jumped away, lines_.Place alone
// is enough.
void Lowering::Place(int label) {
  Jump(label);
  lines_.Place(label);
}

// The target for zero comes first, unlike in Cond. A known condition becomes a plain jump, and the
// lines of the other side may then turn out unreachable.
void Lowering::Branch(Node cond, int ifZero, int ifOne) {
  if (cond == kZero || cond == kOne) return Jump(cond == kOne ? ifOne : ifZero);
  ZLine l = Make(ZLine::SetJump);
  l.t0 = ifZero;
  l.t1 = ifOne;
  Boundary(&l, cond);
}

// Goes through Boundary, so pending stores are made before the call, return, push or pop that the
// placeholder stands for.
int Lowering::AddHolder(Holder::Kind k, Routine* r, int site, ZLine line, std::vector<uint64_t> save) {
  holders_.push_back({k, r, site, std::move(save)});
  line.kind = ZLine::Placeholder;
  line.holder = static_cast<int>(holders_.size()) - 1;
  Boundary(&line);
  return line.holder;
}

// ---- Statements ----

void Lowering::Function(Routine& r) {
  cur_ = &r;
  pos_ = r.fn->pos;
  lines_.Place(r.entry);
  // inScope_ lists the variables a recursive call has to save; the parameters hold values from the
  // start.
  inScope_.assign(r.fn->params.begin(), r.fn->params.end());
  Statement(*r.fn->body);
  pos_ = r.fn->body->end;
  // Running off the end of a function with a result gives 0.
  if (r.fn->resultWidth) WriteVar(r.result, ConstWord(0, r.fn->resultWidth));
  for (auto& s : r.fn->locals) DropVar(Base(s.get()), s->width);
  Jump(r.ret);
  // The one exit of the function: each return statement jumps here too.
  lines_.Place(r.ret);
  if (r.fn == prog_.main) {
    ZLine halt = Make(ZLine::Nop);
    halt.t0 = halt.t1 = kHalt;
    AddLine(halt);
  } else {
    ZLine ret = Make(ZLine::Nop);
    AddHolder(Holder::Return, &r, 0, ret);
  }
  cur_ = nullptr;
}

void Lowering::Statement(const Stmt& s) {
  pos_ = s.pos;
  size_t hiddenMark = hiddenUsed_;
  switch (s.kind) {
    case StmtKind::Block: {
      size_t scope = inScope_.size();
      for (auto& b : s.body) Statement(*b);
      inScope_.resize(scope);
      // Variables of the block are dead after it: their last values need no store.
      for (auto& b : s.body)
        if (b->kind == StmtKind::Var) DropVar(Base(b->sym), b->sym->width);
      break;
    }
    case StmtKind::Var: {
      Word v = s.value ? ValueInto(*s.value, s.sym, s.declWidth) : ConstWord(0, s.declWidth);
      WriteVar(Base(s.sym), v);
      // Added after the initial value is lowered, so a recursive call inside that value does not
      // save a variable that has none yet.
      inScope_.push_back(s.sym);
      break;
    }
    case StmtKind::Assign: {
      const Expr& t = *s.target;
      const int w = t.sym->width;
      // A compound shift needs no word, as Arith takes the amount from the constant. Other values
      // keep the greater width: with an 8-bit x, x /= 256 must give 0, whereas a divisor cut to 8
      // bits would be 0.
      Word v = s.compound && (s.op == Op::Shl || s.op == Op::Shr) ? Word{}
               : !s.compound && t.kind == ExprKind::Name          ? ValueInto(*s.value, t.sym, w)
                                                         : Value(*s.value, std::max(w, s.value->width));
      LiveWord keepV(*this, v);
      // v is kept up to date across the boundaries below; a copy of it would not be.
      if (t.kind == ExprKind::Name) {
        if (s.compound) {
          // Read after the right side has run, so a call there that changes the variable is seen.
          Word cur = Resize(ReadVar(Base(t.sym), w), std::max<int>(w, v.size()));
          v = Arith(s.op, cur, v, s.value.get());
        }
        WriteVar(Base(t.sym), Resize(v, w));
      } else {
        // The value comes before the index, and the index is evaluated once for both the load and
        // the store.
        Element el = Index(t);
        LiveWord keepI(*this, el.index);
        if (s.compound) {
          Word cur = Resize(Load(el), std::max<int>(w, v.size()));
          v = Arith(s.op, cur, v, s.value.get());
        }
        Store(el, Resize(v, w));
      }
      break;
    }
    case StmtKind::If: {
      const int end = lines_.NewLabel();
      // One body more than there are conditions means that the last is the else part.
      const bool otherwise = s.body.size() > s.conds.size();
      for (size_t i = 0; i < s.conds.size(); ++i) {
        const bool more = i + 1 < s.conds.size() || otherwise;
        int then = lines_.NewLabel(), other = more ? lines_.NewLabel() : end;
        pos_ = s.condPos[i];
        // The condition's hidden variables are dead once it has branched.
        const size_t mark = hiddenUsed_;
        Cond(*s.conds[i], then, other);
        hiddenUsed_ = mark;
        Place(then);
        Statement(*s.body[i]);
        if (more) {
          Jump(end);
          lines_.Place(other);
        }
      }
      if (otherwise) Statement(*s.body.back());
      Place(end);
      break;
    }
    case StmtKind::While: {
      int top = lines_.NewLabel(), body = lines_.NewLabel(), exit = lines_.NewLabel();
      // The test is reached from above and from the end of the body, so the network has to be
      // empty here.
      Place(top);
      Cond(*s.value, body, exit);
      lines_.Place(body);
      // Must be set before the body is lowered, because break and continue look their loop up
      // here.
      loopLabels_[&s] = {top, exit};
      Statement(*s.body[0]);
      pos_ = s.pos;
      Jump(top);
      lines_.Place(exit);
      break;
    }
    case StmtKind::Break:
    case StmtKind::Continue: {
      auto [top, exit] = loopLabels_.at(s.loop);
      Jump(s.kind == StmtKind::Break ? exit : top);
      lines_.Place(lines_.NewLabel());  // what follows cannot run
      break;
    }
    case StmtKind::Return: {
      // The result is computed before the locals are dropped, while their pending values can still
      // be read.
      if (s.value) WriteVar(cur_->result, Value(*s.value, cur_->fn->resultWidth));
      for (auto& l : cur_->fn->locals) DropVar(Base(l.get()), l->width);
      for (uint64_t h : hidden_[cur_->fn]) net_.Drop(Direct(h));
      Jump(cur_->ret);
      lines_.Place(lines_.NewLabel());
      break;
    }
    case StmtKind::ExprStmt: Natural(*s.value); break;
  }
  // Hidden variables only carry values within a statement, and the next statement reuses
  // them; stores still pending may read them, so those are made now.
  if (hiddenUsed_ > hiddenMark) {
    auto& pool = hidden_[cur_->fn];
    for (size_t i = hiddenMark; i < hiddenUsed_; ++i) net_.Drop(Direct(pool[i]));
    Boundary(nullptr);
  }
  hiddenUsed_ = hiddenMark;
  // With this option each of these statements makes its stores at once, so the variables are up to
  // date between statements.
  if (opt_.statementStores &&
      (s.kind == StmtKind::Var || s.kind == StmtKind::Assign || s.kind == StmtKind::ExprStmt))
    Boundary(nullptr);
}

void Lowering::Cond(const Expr& e, int ifTrue, int ifFalse) {
  if (e.isConst) return Jump(e.constValue ? ifTrue : ifFalse);
  // Swapping the targets spares computing the inverted bit.
  if (e.kind == ExprKind::Unary && e.op == Op::LogNot) return Cond(*e.kids[0], ifFalse, ifTrue);
  // Jumps are needed only if the right side has effects: in a && f() a false a goes straight to
  // ifFalse and f does not run. Otherwise both sides are computed as bits and branched on once.
  if (e.kind == ExprKind::Binary && (e.op == Op::LogAnd || e.op == Op::LogOr) && e.kids[1]->effects) {
    int mid = lines_.NewLabel();
    if (e.op == Op::LogAnd)
      Cond(*e.kids[0], mid, ifFalse);
    else
      Cond(*e.kids[0], ifTrue, mid);
    lines_.Place(mid);
    return Cond(*e.kids[1], ifTrue, ifFalse);
  }
  Node c = Value(e, 1)[0];
  Branch(c, ifFalse, ifTrue);
}

// ---- Expressions ----

Word Lowering::Value(const Expr& e, int width) { return Resize(Natural(e), width); }

Word Lowering::Natural(const Expr& e) {
  // A constant without a width of its own is taken at 64 bits, for the user to resize.
  if (e.isConst) return ConstWord(e.constValue, e.width ? e.width : 64);
  switch (e.kind) {
    case ExprKind::Number: return ConstWord(e.value, 64);
    case ExprKind::Name: {
      // A parameter of a function being written out in place stands for the argument's word; its
      // variable was not written.
      auto in = inlined_.find(e.sym);
      if (in != inlined_.end()) return in->second;
      return ReadVar(Base(e.sym), e.width);
    }
    case ExprKind::Index: {
      Element el = Index(e);
      return Load(el);
    }
    case ExprKind::Cast: return Value(*e.kids[0], e.width);
    case ExprKind::Unary: {
      Word x = Value(*e.kids[0], e.width);
      if (e.op == Op::Neg) return SubWords(net_, ConstWord(0, e.width), x);
      for (Node& n : x) n = net_.Not(n);
      return x;
    }
    case ExprKind::Binary: {
      const Expr& a = *e.kids[0];
      const Expr& b = *e.kids[1];
      if ((e.op == Op::LogAnd || e.op == Op::LogOr) && b.effects) {
        // The right side runs only when it decides the value.
        uint64_t h = HiddenBit();
        int yes = lines_.NewLabel(), no = lines_.NewLabel(), join = lines_.NewLabel();
        // Cond splits this operator into jumps itself and does not come back here for it. The
        // result travels in the hidden variable, as nodes cannot pass from the two sides to the
        // join.
        Cond(e, yes, no);
        lines_.Place(yes);
        net_.Write(Direct(h), kOne);
        Jump(join);
        lines_.Place(no);
        net_.Write(Direct(h), kZero);
        Place(join);
        return {net_.Read(Direct(h))};
      }
      int w = std::max(a.width, b.width);
      if (w == 0) w = 64;
      return BinaryValue(e.op, a, b, w);
    }
    case ExprKind::Call: return CallValue(e);
  }
  return {};
}

Word Lowering::BinaryValue(Op op, const Expr& a, const Expr& b, int w) {
  if (op == Op::Shl || op == Op::Shr) {
    Word x = Value(a, a.width ? a.width : 64);
    // The amount is a constant and the result as wide as the left side. For 8 bits and k = 3, a
    // right shift sets r[0] to x[3] and leaves r[5] to r[7] zero. Comparing k with size - i avoids
    // an overflow of i + k for a huge k.
    uint64_t k = b.constValue;
    Word r(x.size(), kZero);
    for (size_t i = 0; i < x.size(); ++i) {
      if (op == Op::Shl && i >= k) r[i] = x[i - k];
      if (op == Op::Shr && k < x.size() - i) r[i] = x[i + k];
    }
    return r;
  }
  Word x = Value(a, w);
  // The right side may contain a call or a read, which ends the network x was built in.
  LiveWord keep(*this, x);
  Word y = Value(b, w);
  switch (op) {
    case Op::LogAnd: return {net_.And(x[0], y[0])};
    case Op::LogOr: return {net_.Or(x[0], y[0])};
    case Op::Eq: return {EqualWords(net_, x, y)};
    case Op::Ne: return {net_.Not(EqualWords(net_, x, y))};
    case Op::Lt: return {LessWords(net_, x, y)};
    case Op::Gt: return {LessWords(net_, y, x)};
    case Op::Le: return {net_.Not(LessWords(net_, y, x))};
    case Op::Ge: return {net_.Not(LessWords(net_, x, y))};
    default: return Arith(op, x, y, &b);
  }
}

// a op b at the width of a (b as wide); multiplication and division go through the generated
// routines unless a constant operand makes a few shifts and additions enough.
Word Lowering::Arith(Op op, Word a, Word b, const Expr* bExpr) {
  const int w = static_cast<int>(a.size());
  b = Resize(b, w);
  Word r(w);
  // Looks at the nodes and not at the source, so a value the network has reduced to known bits
  // counts as constant too.
  auto constOf = [&](const Word& x, uint64_t* v) {
    *v = 0;
    for (int i = 0; i < w; ++i) {
      if (x[i] != kZero && x[i] != kOne) return false;
      if (x[i] == kOne && i < 64) *v |= 1ull << i;
    }
    return true;
  };
  uint64_t cb = 0, ca = 0;
  bool bConst = constOf(b, &cb), aConst = constOf(a, &ca);
  switch (op) {
    case Op::Add: return AddWords(net_, a, b);
    case Op::Sub: return SubWords(net_, a, b);
    case Op::And:
      for (int i = 0; i < w; ++i) r[i] = net_.And(a[i], b[i]);
      return r;
    case Op::Or:
      for (int i = 0; i < w; ++i) r[i] = net_.Or(a[i], b[i]);
      return r;
    case Op::Xor:
      for (int i = 0; i < w; ++i) r[i] = net_.Xor(a[i], b[i]);
      return r;
    case Op::Shl:
    case Op::Shr: {
      uint64_t k = bExpr ? bExpr->constValue : 0;
      Word s(w, kZero);
      for (int i = 0; i < w; ++i) {
        if (op == Op::Shl && static_cast<uint64_t>(i) >= k) s[i] = a[i - k];
        if (op == Op::Shr && k < static_cast<uint64_t>(w - i)) s[i] = a[i + k];
      }
      return s;
    }
    case Op::Mul:
      if (aConst && !bConst) std::swap(a, b), std::swap(ca, cb), bConst = true;
      // One shifted copy is added for each set bit: 10 is binary 1010, so a * 10 becomes (a << 1)
      // + (a << 3). A factor of 0 adds nothing and gives 0.
      if (bConst && std::popcount(cb) <= 3) {
        Word sum = ConstWord(0, w);
        for (int i = 0; i < w && i < 64; ++i)
          if ((cb >> i) & 1) {
            Word shifted(w, kZero);
            for (int j = i; j < w; ++j) shifted[j] = a[j - i];
            sum = AddWords(net_, sum, shifted);
          }
        return sum;
      }
      break;
    case Op::Div:
    case Op::Mod:
      // For 8, k is 3: division takes the bits from 3 up, the remainder keeps bits 0 to 2. A zero
      // divisor is left to the routine.
      if (bConst && cb != 0 && std::has_single_bit(cb)) {
        int k = std::countr_zero(cb);
        Word s(w, kZero);
        for (int i = 0; i < w; ++i) {
          if (op == Op::Div && i + k < w) s[i] = a[i + k];
          if (op == Op::Mod && i < k) s[i] = a[i];
        }
        return s;
      }
      // By another constant, for narrow words: restoring division written out as a network,
      // which the constant divisor makes small; faster than the routine's loop and its call.
      if (bConst && cb != 0 && w <= 16) {
        // The remainder has a spare bit, as it is doubled before the divisor is taken off. For 13
        // / 5 at 4 bits it runs 1, 3, 6 (fits, leaving 1), 3, so q is binary 0010 = 2 and the
        // remainder is 3.
        Word r = ConstWord(0, w + 1), q(w, kZero);
        const Word d = ConstWord(cb, w + 1);
        for (int i = w - 1; i >= 0; --i) {
          for (int j = w; j > 0; --j) r[j] = r[j - 1];
          r[0] = a[i];
          const Node fits = net_.Not(LessWords(net_, r, d));
          const Word less = SubWords(net_, r, d);
          for (int j = 0; j <= w; ++j) r[j] = net_.Mux(fits, less[j], r[j]);
          q[i] = fits;
        }
        return op == Op::Div ? q : Resize(r, w);
      }
      break;
    default: break;
  }
  // The routine for this width, from the program's generated part.
  std::string name = std::string(op == Op::Mul ? "__mul" : "__div") + std::to_string(w);
  const nib::Function* f = nullptr;
  for (auto& fn : prog_.functions)
    if (fn->name == name) f = fn.get();
  Word q = CallFunction(f, {a, b});
  if (op != Op::Mod) return q;
  for (auto& g : prog_.globals)
    if (g->name == "__rem" + std::to_string(w)) return ReadVar(Base(g.get()), w);
  return q;
}

Word Lowering::CallValue(const Expr& e) {
  if (e.builtin >= 0) return Builtin(e);
  std::vector<Word> args;
  // live_ points at the elements while later arguments are lowered, so the vector must not grow
  // and move them.
  args.reserve(e.kids.size());
  size_t mark = live_.size();
  for (size_t i = 0; i < e.kids.size(); ++i) {
    args.push_back(Value(*e.kids[i], e.fn->params[i]->width));
    live_.push_back(&args.back());
  }
  live_.resize(mark);
  return CallFunction(e.fn, std::move(args));
}

Word Lowering::CallFunction(const nib::Function* f, std::vector<Word> args) {
  // A function that only returns an expression without effects is written out in place: its
  // parameters are the arguments' words, and the network simplifies it with what is around.
  const Stmt& body = *f->body;
  if (!f->recursive && body.body.size() == 1 && body.body[0]->kind == StmtKind::Return &&
      body.body[0]->value && !body.body[0]->value->effects) {
    size_t mark = live_.size();
    for (size_t i = 0; i < args.size(); ++i) {
      // The copy in inlined_ is the one registered, since that is what Natural reads; a
      // multiplication in the expression may still call a routine and end the network.
      Word& bound = inlined_[f->params[i]] = args[i];
      live_.push_back(&bound);
    }
    Word r = Value(*body.body[0]->value, f->resultWidth);
    live_.resize(mark);
    for (const Symbol* p : f->params) inlined_.erase(p);
    return r;
  }
  Routine& r = RoutineOf(f);
  // Variables have fixed places, so only a call that can come back to the current function could
  // overwrite them and needs a frame.
  const bool cycle = cur_->fn->recursive && cur_->fn->scc == f->scc;
  int site = lines_.NewLabel();
  r.sites.push_back(site);
  size_t mark = live_.size();
  std::vector<uint64_t> save;
  if (cycle) {
    for (Word& a : args) live_.push_back(&a);
    // The frame keeps what is needed after the call: the visible variables and the values
    // still waiting in hidden ones. The arguments wait in hidden variables too, unsaved.
    Boundary(nullptr);  // every live word, the arguments too, is in variables now
    live_.resize(mark);
    // A set, because a live word may be a visible variable already listed; push and pop get the
    // same list.
    std::set<uint64_t> keep;
    for (const Symbol* v : inScope_)
      for (int i = 0; i < v->width; ++i) keep.insert(Base(v) + i);
    for (Word* w : live_)
      for (Node n : *w) {
        Key k;
        if (net_.LeafKey(n, &k) && Stable(k)) keep.insert(k);
      }
    save.assign(keep.begin(), keep.end());
    // The frame must hold the largest save of this function's recursive calls.
    cur_->frameBits = std::max(cur_->frameBits, save.size());
    for (Word& a : args) live_.push_back(&a);
    ZLine push = Make(ZLine::Nop);
    AddHolder(Holder::Push, cur_, 0, push, save);
    live_.resize(mark);
  }
  // Written after the push: when a function calls itself these are its own parameters, whose old
  // values the frame must already hold.
  for (size_t i = 0; i < args.size(); ++i) WriteVar(Base(f->params[i]), args[i]);
  ZLine call = Make(ZLine::Nop);
  call.t0 = call.t1 = r.entry;
  AddHolder(Holder::CallJump, &r, static_cast<int>(r.sites.size()) - 1, call);
  lines_.Place(site);
  if (cycle) {
    ZLine pop = Make(ZLine::Nop);
    AddHolder(Holder::Pop, cur_, 0, pop, save);
  }
  // Read last, because the pop ends the network and an unregistered result would not survive it.
  return f->resultWidth ? ReadVar(r.result, f->resultWidth) : Word{};
}

// ---- Input and output ----

void Lowering::PrintConst(uint64_t v, int bits) {
  // PRINT reads no variable, so pending stores may wait past it.
  for (int i = bits - 1; i >= 0; --i) {
    ZLine l = Make(ZLine::Print);
    l.bit = (v >> i) & 1;
    AddLine(l);
  }
}

void Lowering::PrintBit(Node b) {
  if (b == kZero || b == kOne) return PrintConst(b == kOne, 1);
  // PRINT takes a fixed bit, so an unknown one chooses between two lines that meet again at join.
  int zero = lines_.NewLabel(), one = lines_.NewLabel(), join = lines_.NewLabel();
  Branch(b, zero, one);
  for (int bit : {0, 1}) {
    lines_.Place(bit ? one : zero);
    ZLine l = Make(ZLine::Print);
    l.bit = bit;
    l.t0 = l.t1 = join;
    AddLine(l);
  }
  lines_.Place(join);
}

void Lowering::PrintWord(Word w) {
  // Printing an unknown bit branches and ends the network, so the bits still to come have to be
  // kept.
  LiveWord keep(*this, w);
  for (size_t i = w.size(); i-- > 0;) PrintBit(w[i]);
}

Word Lowering::ValueInto(const Expr& value, const Symbol* sym, int width) {
  // Reading straight into the variable spares hidden copies, but only fits if the widths agree;
  // otherwise the value is read apart and resized.
  const bool read = value.kind == ExprKind::Call && (value.builtin == BGet || value.builtin == BGetBit);
  if (read && value.width == width) return ReadBits(width, Base(sym));
  return Value(value, width);
}

Word Lowering::ReadBits(int n, std::optional<uint64_t> into) {
  std::vector<uint64_t> bits;
  for (int i = 0; i < n; ++i) bits.push_back(into ? *into + i : HiddenBit());
  // Most significant first, as zuv reads.
  for (int i = n - 1; i >= 0; --i) {
    int zero = lines_.NewLabel(), one = lines_.NewLabel(), join = lines_.NewLabel();
    ZLine read = Make(ZLine::Read);
    read.t0 = zero;
    read.t1 = one;
    // Pending stores are made before the read, so none of them can later overwrite the bits that
    // the lines below assign without the network.
    Boundary(&read);
    for (int bit : {0, 1}) {
      lines_.Place(bit ? one : zero);
      ZLine l = Make(ZLine::Assign);
      l.dst = bits[i];
      l.expr.push_back({bit ? ZNode::One : ZNode::Zero});
      l.t0 = l.t1 = join;
      AddLine(l);
    }
    lines_.Place(join);
  }
  Word w(n);
  // Done after the last read, since each boundary would make nodes taken earlier stale.
  for (int i = 0; i < n; ++i) w[i] = net_.Read(Direct(bits[i]));
  return w;
}

Word Lowering::Builtin(const Expr& e) {
  auto findFn = [&](const std::string& name) -> const nib::Function* {
    for (auto& fn : prog_.functions)
      if (fn->name == name) return fn.get();
    return nullptr;
  };
  switch (e.builtin) {
    case BPut: PrintWord(Value(*e.kids[0], 8)); return {};
    case BPutBit: PrintWord(Value(*e.kids[0], 1)); return {};
    case BPrint:
      for (char c : e.kids[0]->text) PrintConst(static_cast<uint8_t>(c), 8);
      return {};
    case BPrintDec: {
      const Expr& x = *e.kids[0];
      CallFunction(findFn("__print_dec" + std::to_string(x.width)), {Value(x, x.width)});
      return {};
    }
    case BPrintHex: {
      const Expr& x = *e.kids[0];
      Word v = Value(x, x.width);
      LiveWord keep(*this, v);
      // Rounds up, so a 10-bit value prints three digits, the top one made of bits 8 and 9;
      // leading zeros are printed.
      for (int d = (x.width + 3) / 4 - 1; d >= 0; --d) {
        Word nib(4, kZero);
        for (int i = 0; i < 4 && 4 * d + i < x.width; ++i) nib[i] = v[4 * d + i];
        Word digit = Resize(nib, 8);
        Node letter = net_.Not(LessWords(net_, digit, ConstWord(10, 8)));
        Word asDigit = AddWords(net_, digit, ConstWord('0', 8));
        // 'a' - 10 is 87, so the digit 11 gives 98, which is 'b'.
        Word asLetter = AddWords(net_, digit, ConstWord('a' - 10, 8));
        Word c(8);
        for (int i = 0; i < 8; ++i) c[i] = net_.Mux(letter, asLetter[i], asDigit[i]);
        PrintWord(c);
      }
      return {};
    }
    case BPrintBin: {
      const Expr& x = *e.kids[0];
      Word v = Value(x, x.width);
      LiveWord keep(*this, v);
      for (int i = x.width - 1; i >= 0; --i) {
        // '0' and '1' are 48 and 49 and share their upper seven bits, so only the last bit has to
        // depend on the value.
        PrintConst('0' >> 1, 7);
        PrintBit(v[i]);
      }
      return {};
    }
    case BGet: return ReadBits(8);
    case BGetBit: return ReadBits(1);
  }
  return {};
}

}  // namespace nib
