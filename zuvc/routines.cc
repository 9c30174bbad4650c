// Calls, returns, frames, array routines and the program's start (see lower.h).
#include <bit>
#include <set>

#include "zuvc/lowering.h"

namespace nib {

namespace {

ZLine Plain(ZLine::Kind k, uint64_t dst = 0) {
  ZLine l;
  l.kind = k;
  l.dst = dst;
  return l;
}
ZLine Copy(uint64_t dst, ZNode::Kind k, uint64_t var) {
  ZLine l = Plain(ZLine::Assign, dst);
  l.expr.push_back({k, var});
  return l;
}

}  // namespace

Routine& Lowering::RoutineOf(const nib::Function* f) {
  auto it = fnRoutine_.find(f);
  if (it != fnRoutine_.end()) return *it->second;
  routines_.emplace_back();
  Routine& r = routines_.back();
  r.fn = f;
  r.entry = lines_.NewLabel();
  r.ret = lines_.NewLabel();
  r.scope = static_cast<int>(out_->scopes.size());
  out_->scopes.push_back(f->name);
  if (f->resultWidth) r.result = NewBits(f->resultWidth);
  if (f->recursive) r.sp = NewAddress(), r.nx = NewAddress();
  fnRoutine_[f] = &r;
  todo_.push_back(&r);
  return r;
}

Routine& Lowering::ArrayRoutine(const Symbol* a) {
  auto it = arrayRoutine_.find(a);
  if (it != arrayRoutine_.end()) return *it->second;
  routines_.emplace_back();
  Routine& r = routines_.back();
  r.array = a;
  r.entry = lines_.NewLabel();
  r.ret = lines_.NewLabel();
  r.scope = static_cast<int>(out_->scopes.size());
  out_->scopes.push_back("index " + a->name);
  r.indexBits = std::max(1, static_cast<int>(std::bit_width(a->length - 1)));
  r.index = NewBits(r.indexBits);
  while (pointers_.size() < static_cast<size_t>(std::max(1, a->width - 1))) pointers_.push_back(NewAddress());
  arrayRoutine_[a] = &r;
  return r;
}

// ---- Array elements ----

Lowering::Element Lowering::Index(const Expr& e) {
  Element el{e.sym, false, 0, {}};
  const Expr& i = *e.kids[0];
  if (i.isConst) {
    el.fixed = true;
    el.k = i.constValue;
  } else {
    el.index = Natural(i);
  }
  return el;
}

void Lowering::Reach(Element& el) {
  Routine& r = ArrayRoutine(el.array);
  LiveWord keep(*this, el.index);
  Node high = kZero;
  for (size_t i = r.indexBits; i < el.index.size(); ++i) high = net_.Or(high, el.index[i]);
  if (high != kZero) {
    if (indexError_ < 0) indexError_ = lines_.NewLabel();
    int ok = lines_.NewLabel();
    Branch(high, ok, indexError_);
    lines_.Place(ok);
  }
  WriteVar(r.index, Resize(el.index, r.indexBits));
  int site = lines_.NewLabel();
  r.sites.push_back(site);
  ZLine call = Make(ZLine::Nop);
  call.t0 = call.t1 = r.entry;
  AddHolder(Holder::CallJump, &r, static_cast<int>(r.sites.size()) - 1, call);
  lines_.Place(site);
  indirectRead_ = true;
}

namespace {

// The cell of bit j of the element the pointers name: THE VALUE AT Pj, and for the last bit
// THE VALUE BEYOND the one before.
Key ElementBit(const std::vector<uint64_t>& p, int width, int j) {
  if (width == 1) return Indirect(p[0], false);
  if (j < width - 1) return Indirect(p[j], false);
  return Indirect(p[width - 2], true);
}

}  // namespace

Word Lowering::Load(Element& el) {
  const int w = el.array->width;
  if (el.fixed) return ReadVar(Base(el.array) + el.k * w, w);
  Reach(el);
  Word out(w);
  for (int j = 0; j < w; ++j) out[j] = net_.Read(ElementBit(pointers_, w, j));
  return out;
}

void Lowering::Store(Element& el, Word value) {
  const int w = el.array->width;
  if (el.fixed) return WriteVar(Base(el.array) + el.k * w, value);
  LiveWord keep(*this, value);
  Reach(el);
  for (int j = 0; j < w; ++j) net_.Write(ElementBit(pointers_, w, j), value[j]);
  // Stored through pointers: nothing after may read the array from this network.
  Boundary(nullptr);
}

// The routine: a tree of tests of the index bits, most significant first, whose leaves point
// P0 at the element's first bit; the tail steps P1, P2, ... one variable further each.
void Lowering::EmitArrayRoutine(Routine& r) {
  const Symbol* a = r.array;
  const uint64_t base = Base(a);
  const uint64_t len = a->length;
  int tail = lines_.NewLabel();
  struct Test {
    int label;
    uint64_t lo;
    int bit;
  };
  std::vector<Test> work{{r.entry, 0, r.indexBits - 1}};
  while (!work.empty()) {
    Test n = work.back();
    work.pop_back();
    lines_.Place(n.label);
    if (n.bit < 0) {
      ZLine l = Plain(ZLine::Assign, pointers_[0]);
      l.expr.push_back({ZNode::AddrOf, base + n.lo * a->width});
      l.t0 = l.t1 = tail;
      l.scope = r.scope;
      AddLine(l);
      continue;
    }
    ZLine l = Plain(ZLine::SetJump);
    l.expr.push_back({ZNode::Var, r.index + n.bit});
    l.scope = r.scope;
    uint64_t half = 1ull << n.bit;
    l.t0 = lines_.NewLabel();
    work.push_back({l.t0, n.lo, n.bit - 1});
    if (n.lo + half < len) {
      l.t1 = lines_.NewLabel();
      work.push_back({l.t1, n.lo + half, n.bit - 1});
    } else {
      if (indexError_ < 0) indexError_ = lines_.NewLabel();
      l.t1 = indexError_;
    }
    AddLine(l);
  }
  lines_.Place(tail);
  for (int j = 1; j + 1 < a->width; ++j) {
    ZLine l = Plain(ZLine::Assign, pointers_[j]);
    l.expr.push_back({ZNode::AddrOfBeyond, pointers_[j - 1]});
    l.scope = r.scope;
    AddLine(l);
  }
  ZLine ret = Plain(ZLine::Nop);
  ret.scope = r.scope;
  holders_.push_back({Holder::Return, &r, 0, {}});
  ret.kind = ZLine::Placeholder;
  ret.holder = static_cast<int>(holders_.size()) - 1;
  AddLine(ret);
}

// ---- Placeholders ----

std::vector<uint64_t> Lowering::FrameBits(const Holder& h) const {
  std::vector<uint64_t> bits = h.save;
  for (int i = 0; i < h.routine->retBits; ++i) bits.push_back(h.routine->retBase + i);
  return bits;
}

std::vector<ZLine> Lowering::ExpandHolder(const ZLine& l) {
  const Holder& h = holders_[l.holder];
  Routine& r = *h.routine;
  std::vector<ZLine> out;
  switch (h.kind) {
    case Holder::CallJump:
      for (int i = 0; i < r.retBits; ++i) {
        ZLine a = Plain(ZLine::Assign, r.retBase + i);
        a.expr.push_back({(h.site >> i) & 1 ? ZNode::One : ZNode::Zero});
        out.push_back(a);
      }
      if (out.empty()) out.push_back(Plain(ZLine::Nop));
      return out;
    case Holder::Return: {
      const int sites = static_cast<int>(r.sites.size());
      // A tree of tests of the return number's bits; a half with no call site is not tested.
      struct Pending {
        int line;  // -1: the root
        bool one;
        int lo, bit;
      };
      std::vector<Pending> work{{-1, false, 0, r.retBits - 1}};
      int root = kHalt;
      while (!work.empty()) {
        Pending p = work.back();
        work.pop_back();
        int target;
        while (p.bit >= 0 && p.lo + (1 << p.bit) >= sites) --p.bit;
        if (sites == 0) {
          target = kHalt;
        } else if (p.bit < 0) {
          target = r.sites[p.lo];
        } else {
          target = Group(static_cast<int>(out.size()));
          ZLine t = Plain(ZLine::SetJump);
          t.expr.push_back({ZNode::Var, r.retBase + p.bit});
          int me = static_cast<int>(out.size());
          out.push_back(t);
          work.push_back({me, false, p.lo, p.bit - 1});
          work.push_back({me, true, p.lo + (1 << p.bit), p.bit - 1});
        }
        if (p.line < 0)
          root = target;
        else
          (p.one ? out[p.line].t1 : out[p.line].t0) = target;
      }
      if (out.empty()) {
        ZLine j = Plain(ZLine::Nop);
        j.t0 = j.t1 = root;
        out.push_back(j);
      }
      return out;
    }
    case Holder::Push:
    case Holder::Pop: {
      std::vector<uint64_t> bits = FrameBits(h);
      const bool push = h.kind == Holder::Push;
      if (push) {
        // The frame NX names is the sentinel when its first bit is 1: the stack is full.
        if (depthError_ < 0) depthError_ = lines_.NewLabel();
        ZLine full = Plain(ZLine::SetJump);
        full.expr.push_back({ZNode::At, r.nx});
        full.t1 = depthError_;
        out.push_back(full);
      }
      out.push_back(Copy(walker_, ZNode::Var, push ? r.nx : r.sp));
      for (uint64_t b : bits) {
        if (push) {
          ZLine s = Plain(ZLine::AssignBeyond, walker_);
          s.expr.push_back({ZNode::Var, b});
          out.push_back(s);
        } else {
          out.push_back(Copy(b, ZNode::Beyond, walker_));
        }
        out.push_back(Copy(walker_, ZNode::AddrOfBeyond, walker_));
      }
      // Frames are as long as the longest that the function saves.
      for (size_t k = bits.size(); k < r.frameBits + r.retBits; ++k)
        out.push_back(Copy(walker_, ZNode::AddrOfBeyond, walker_));
      // The walker stands before the link: for a frame in use it names the frame below,
      // for a free one the next free frame.
      uint64_t from = push ? r.nx : r.sp, to = push ? r.sp : r.nx;
      out.push_back(Copy(spare_, ZNode::Var, from));
      out.push_back(Copy(from, ZNode::Beyond, walker_));
      ZLine link = Plain(ZLine::AssignBeyond, walker_);
      link.expr.push_back({ZNode::Var, to});
      out.push_back(link);
      out.push_back(Copy(to, ZNode::Var, spare_));
      return out;
    }
  }
  return out;
}

void Lowering::EmitFailure(int label, const std::string& message) {
  lines_.Place(label);
  for (char c : message) PrintConst(static_cast<uint8_t>(c), 8);
  ZLine fail = Make(ZLine::Fail);
  fail.t0 = fail.t1 = kHalt;
  AddLine(fail);
}

// ---- The whole program ----

void Lowering::EmitStart() {
  cur_ = nullptr;
  pos_ = prog_.main->pos;
  lines_.Place(entry_);
  // Variables that a line copies whole may be read before anything was written to them; zuv
  // refuses a copy between two variables that have no kind yet, so they are read once here,
  // which makes them bit variables holding 0.
  std::set<uint64_t> marks;
  for (ZLine& l : lines_.Mutable()) {
    if (l.expr.size() != 1) continue;
    const ZNode& n = l.expr[0];
    bool srcCell =
        n.kind == ZNode::At || n.kind == ZNode::Beyond || (n.kind == ZNode::Var && kind_[n.var] == 'c');
    bool dstCell = l.kind == ZLine::AssignAt || l.kind == ZLine::AssignBeyond ||
                   (l.kind == ZLine::Assign && kind_[l.dst] == 'c');
    if (l.kind != ZLine::Assign && l.kind != ZLine::AssignAt && l.kind != ZLine::AssignBeyond) continue;
    if (n.kind != ZNode::Var && n.kind != ZNode::At && n.kind != ZNode::Beyond) continue;
    if (n.kind == ZNode::Var && kind_[n.var] == 'a') continue;
    if (l.kind == ZLine::Assign && kind_[l.dst] == 'a') continue;
    if (srcCell && dstCell) {
      // A cell copied to a cell: read it through a double negation, which gives it a kind.
      ZNode leaf = n;
      l.expr = {leaf, {ZNode::One}, {ZNode::Nand, 0, 0, 1}, {ZNode::One}, {ZNode::Nand, 0, 2, 3}};
    } else if (!srcCell) {
      marks.insert(n.var);
    } else if (l.kind == ZLine::Assign) {
      marks.insert(l.dst);
    }
  }
  std::vector<uint64_t> list(marks.begin(), marks.end());
  for (size_t i = 0; i < list.size(); i += 32) {
    ZLine m = Make(ZLine::Assign);
    m.dst = out_->junk;
    // A chain leaning left, ((v0 NAND v1) NAND v2) ..., as zuv writes it without parentheses.
    ZExpr chain;
    int acc = -1;
    for (size_t k = i; k < list.size() && k < i + 32; ++k) {
      chain.push_back({ZNode::Var, list[k]});
      int leaf = static_cast<int>(chain.size()) - 1;
      if (acc < 0) {
        acc = leaf;
      } else {
        chain.push_back({ZNode::Nand, 0, acc, leaf});
        acc = static_cast<int>(chain.size()) - 1;
      }
    }
    if (chain.size() == 1) {
      chain.push_back({ZNode::One});
      chain.push_back({ZNode::Nand, 0, 0, 1});
    }
    m.expr = chain;
    AddLine(m);
  }
  for (const Symbol* g : prog_.inits) {
    auto b = base_.find(g);
    if (b == base_.end()) continue;
    for (int i = 0; i < g->width; ++i)
      if ((g->constValue >> i) & 1) {
        ZLine l = Make(ZLine::Assign);
        l.dst = b->second + i;
        l.expr.push_back({ZNode::One});
        AddLine(l);
      }
  }
  // Each recursive function's stack: frames of a marker bit, the saved bits and a link; the
  // free frames are linked in order, and the last one, marked 1, is never used.
  for (Routine& r : routines_) {
    if (!r.fn || !r.fn->recursive) continue;
    const uint64_t size = r.frameBits + r.retBits + 2;
    const int depth = opt_.stackDepth;
    const uint64_t base = NewBits(static_cast<int>((depth + 1) * size), true);
    AddLine(Copy(r.nx, ZNode::AddrOf, base));
    AddLine(Copy(r.sp, ZNode::AddrOf, base));
    for (int k = 0; k < depth; ++k)
      AddLine(Copy(base + k * size + size - 1, ZNode::AddrOf, base + (k + 1) * size));
    ZLine sentinel = Make(ZLine::Assign);
    sentinel.dst = base + depth * size;
    sentinel.expr.push_back({ZNode::One});
    AddLine(sentinel);
  }
  ZLine go = Make(ZLine::Nop);
  go.t0 = go.t1 = RoutineOf(prog_.main).entry;
  AddLine(go);
}

std::unique_ptr<Lowered> Lowering::Run() {
  entry_ = lines_.NewLabel();
  out_->junk = NewBits(1);
  walker_ = NewAddress();
  spare_ = NewAddress();
  RoutineOf(prog_.main);
  while (!todo_.empty()) {
    Routine* r = todo_.back();
    todo_.pop_back();
    Function(*r);
  }
  for (Routine& r : routines_)
    if (r.array) EmitArrayRoutine(r);
  if (indexError_ >= 0) EmitFailure(indexError_, "error: index out of range\n");
  lines_.Close();
  for (Routine& r : routines_) {
    const size_t n = r.sites.size();
    r.retBits = n <= 1 ? 0 : static_cast<int>(std::bit_width(n - 1));
    r.retBase = NewBits(r.retBits);
  }
  lines_.Expand([this](const ZLine& l, Lines&) { return ExpandHolder(l); });
  if (depthError_ >= 0)
    EmitFailure(depthError_, "error: recursion deeper than " + std::to_string(opt_.stackDepth) + " calls\n");
  EmitStart();
  lines_.Close();
  lines_.Optimise(entry_, out_->junk);
  out_->nands = net_.Nands();
  return std::move(out_);
}

std::unique_ptr<Lowered> Lower(const Program& prog, const LowerOptions& options) {
  return Lowering(prog, options).Run();
}

}  // namespace nib
