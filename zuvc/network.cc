// The NAND network and its scheduling into lines (see network.h).
#include "zuvc/network.h"

#include <algorithm>
#include <cstdint>

namespace nib {

namespace {

// A node used by several expressions gets a scratch variable when writing it out again would
// cost more NANDs than one more line; and no expression grows beyond these bounds, so that zuv
// never evaluates a very deep tree.
constexpr int kLineCost = 2;
constexpr int kMaxDepth = 24;
constexpr int kMaxSize = 96;

}  // namespace

Net::Net(std::function<uint64_t(int)> scratch) : scratch_(std::move(scratch)) { Reset(); }

namespace {

// Clearing a hash table costs its buckets, which a large network leaves many of.
template <class Map>
void Empty(Map& m) {
  if (m.bucket_count() > 256)
    m = Map();
  else
    m.clear();
}

}  // namespace

void Net::Reset() {
  nodes_.clear();
  nodes_.push_back({Data::Zero});
  nodes_.push_back({Data::One});
  nands_of_.Clear();
  Empty(leaves_);
  Empty(cur_);
  Empty(dirty_);
  dirtyOrder_.clear();
}

bool Net::IsNot(Node n, Node* x) const {
  const Data& d = nodes_[n];
  if (d.kind != Data::Nand || d.a != kOne) return false;
  *x = d.b;
  return true;
}

Node Net::Nand(Node a, Node b) {
  if (a > b) std::swap(a, b);
  if (a == kZero) return kOne;
  Node x;
  if (a == b) b = a, a = kOne;
  if (a == kOne) {
    if (b == kOne) return kZero;
    if (IsNot(b, &x)) return x;  // NOT NOT x
  } else if ((IsNot(a, &x) && x == b) || (IsNot(b, &x) && x == a)) {
    return kOne;  // x NAND NOT x
  }
  return nands_of_.Find(a, b, nodes_);
}

Node Net::NandTable::Find(Node a, Node b, std::vector<Data>& nodes) {
  if (2 * (filled_.size() + 1) > slot_.size()) Grow(nodes);
  const uint64_t key = static_cast<uint64_t>(a) << 32 | static_cast<uint32_t>(b);
  const size_t mask = slot_.size() - 1;
  for (size_t s = Mix(key) & mask;; s = (s + 1) & mask) {
    const Node n = slot_[s];
    if (n < 0) {
      slot_[s] = static_cast<Node>(nodes.size());
      filled_.push_back(static_cast<uint32_t>(s));
      nodes.push_back({Data::Nand, 0, a, b});
      return slot_[s];
    }
    if (nodes[n].a == a && nodes[n].b == b) return n;
  }
}

void Net::NandTable::Grow(const std::vector<Data>& nodes) {
  std::vector<Node> old = std::move(slot_);
  slot_.assign(std::max<size_t>(64, 2 * old.size()), -1);
  filled_.clear();
  const size_t mask = slot_.size() - 1;
  for (Node n : old) {
    if (n < 0) continue;
    const uint64_t key = static_cast<uint64_t>(nodes[n].a) << 32 | static_cast<uint32_t>(nodes[n].b);
    size_t s = Mix(key) & mask;
    while (slot_[s] >= 0) s = (s + 1) & mask;
    slot_[s] = n;
    filled_.push_back(static_cast<uint32_t>(s));
  }
}

void Net::NandTable::Clear() {
  // A large table left by one long run is not swept again after every short one.
  if (slot_.size() > 4096 && filled_.size() * 16 < slot_.size()) {
    slot_.clear();
    filled_.clear();
    return;
  }
  for (uint32_t s : filled_) slot_[s] = -1;
  filled_.clear();
}

Node Net::Xor(Node a, Node b) {
  Node n = Nand(a, b);
  // One order of making the nodes, whatever order a compiler gives to arguments: node numbers
  // decide the operands' order in the output.
  Node right = Nand(b, n);
  Node left = Nand(a, n);
  return Nand(left, right);
}

Node Net::Mux(Node c, Node a, Node b) {
  if (a == b) return a;
  Node right = Nand(Not(c), b);
  Node left = Nand(c, a);
  return Nand(left, right);
}

Node Net::Read(Key k) {
  auto it = cur_.find(k);
  if (it != cur_.end()) return it->second;
  auto [leaf, added] = leaves_.emplace(k, static_cast<Node>(nodes_.size()));
  if (added) nodes_.push_back({Data::Leaf, k, 0, 0});
  cur_[k] = leaf->second;
  return leaf->second;
}

void Net::Write(Key k, Node n) {
  cur_[k] = n;
  if (dirty_.emplace(k, dirtyOrder_.size()).second) dirtyOrder_.push_back(k);
}

void Net::Drop(Key k) {
  cur_.erase(k);
  dirty_.erase(k);
}

bool Net::LeafKey(Node n, Key* k) const {
  if (nodes_[n].kind != Data::Leaf) return false;
  *k = nodes_[n].key;
  return true;
}

namespace {

void LeafNode(Key k, ZExpr& e) {
  if (IsIndirect(k))
    e.push_back({k & 1 ? ZNode::Beyond : ZNode::At, (k & ~(1ull << 63)) >> 1});
  else
    e.push_back({ZNode::Var, k});
}

}  // namespace

int Net::Build(Node n, ZExpr& e, bool after) const {
  const Data& d = nodes_[n];
  if (after) {
    auto s = storedIn_.find(n);
    if (s != storedIn_.end()) {
      LeafNode(s->second, e);
      return static_cast<int>(e.size()) - 1;
    }
  }
  if (temp_[n] >= 0) {
    e.push_back({ZNode::Var, static_cast<uint64_t>(temp_[n])});
  } else {
    switch (d.kind) {
      case Data::Zero: e.push_back({ZNode::Zero}); break;
      case Data::One: e.push_back({ZNode::One}); break;
      case Data::Leaf: {
        auto s = subst_.find(d.key);
        if (s != subst_.end())
          e.push_back({ZNode::Var, s->second});
        else
          LeafNode(d.key, e);
        break;
      }
      case Data::Nand: {
        int l = Build(d.a, e, after);
        int r = Build(d.b, e, after);
        e.push_back({ZNode::Nand, 0, l, r});
        break;
      }
    }
  }
  return static_cast<int>(e.size()) - 1;
}

void Net::Flush(Lines& out, Pos src, int scope, ZLine* extra, Node value) {
  // The stores that change something, in the order written.
  std::vector<std::pair<Key, Node>> outputs;
  for (Key k : dirtyOrder_) {
    auto d = dirty_.find(k);
    if (d == dirty_.end()) continue;
    Node n = cur_[k];
    Key lk;
    if (LeafKey(n, &lk) && lk == k) continue;
    outputs.push_back({k, n});
  }
  const size_t count = nodes_.size();
  uses_.assign(count, 0);
  size_.assign(count, 0);
  depth_.assign(count, 0);
  temp_.assign(count, -1);
  subst_.clear();
  storedIn_.clear();
  // Uses: every node reachable from a root, counted once per parent.
  std::vector<char> seen(count, 0);
  std::vector<Node> work;
  auto root = [&](Node r) {
    ++uses_[r];
    if (!seen[r]) seen[r] = 1, work.push_back(r);
  };
  for (auto& [k, n] : outputs) root(n);
  if (extra && value >= 0) root(value);
  while (!work.empty()) {
    Node n = work.back();
    work.pop_back();
    const Data& d = nodes_[n];
    if (d.kind != Data::Nand) continue;
    for (Node c : {d.a, d.b}) {
      ++uses_[c];
      if (!seen[c]) seen[c] = 1, work.push_back(c);
    }
  }
  // Children have smaller numbers than their parents, so one pass in order decides.
  int next = 0;
  std::vector<Node> temps;
  for (size_t n = 0; n < count; ++n) {
    const Data& d = nodes_[n];
    if (!seen[n] || d.kind != Data::Nand) continue;
    auto inl = [&](Node c, std::vector<int>& v) { return temp_[c] >= 0 ? 0 : v[c]; };
    size_[n] = 1 + inl(d.a, size_) + inl(d.b, size_);
    depth_[n] = 1 + std::max(inl(d.a, depth_), inl(d.b, depth_));
    bool shared = uses_[n] >= 2 && (uses_[n] - 1) * size_[n] > kLineCost;
    if (shared || depth_[n] >= kMaxDepth || size_[n] >= kMaxSize) {
      temp_[n] = static_cast<int64_t>(scratch_(next++));
      temps.push_back(static_cast<Node>(n));
    }
  }
  auto line = [&](ZLine::Kind kind, uint64_t dst) {
    ZLine l;
    l.kind = kind;
    l.dst = dst;
    l.src = src;
    l.scope = scope;
    return l;
  };
  auto addAssign = [&](Key k, Node n) {
    ZLine l = line(IsIndirect(k) ? ((k & 1) ? ZLine::AssignBeyond : ZLine::AssignAt) : ZLine::Assign,
                   IsIndirect(k) ? (k & ~(1ull << 63)) >> 1 : k);
    l.expr.reserve(temp_[n] >= 0 ? 1 : 2 * size_[n] + 1);  // a NAND and its right leaf each
    Build(n, l.expr, false);
    for (const ZNode& z : l.expr) nands_ += z.kind == ZNode::Nand;
    out.Add(std::move(l));
  };
  std::unordered_map<Key, size_t> writer;
  for (size_t i = 0; i < outputs.size(); ++i) writer[outputs[i].first] = i;
  // The extra line reads after the stores: an overwritten leaf there needs a copy made first.
  std::vector<Key> saves;
  // Marks of the walks below: node n was visited in the walk numbered mark_[n].
  mark_.assign(count, 0);
  uint32_t walk = 0;
  auto visit = [&](Node n) { return mark_[n] != walk && (mark_[n] = walk, true); };
  if (extra && value >= 0) {
    for (auto& [k, n] : outputs) storedIn_.emplace(n, k);
    std::vector<Node> stack{value};
    ++walk;
    while (!stack.empty()) {
      Node n = stack.back();
      stack.pop_back();
      if (!visit(n) || storedIn_.count(n) || temp_[n] >= 0) continue;
      const Data& d = nodes_[n];
      if (d.kind == Data::Leaf && writer.count(d.key)) saves.push_back(d.key);
      if (d.kind == Data::Nand) stack.push_back(d.a), stack.push_back(d.b);
    }
  }
  for (Key k : saves) {
    ZLine l = line(ZLine::Assign, scratch_(next));
    LeafNode(k, l.expr);
    out.Add(std::move(l));
    subst_[k] = scratch_(next++);
  }
  // Scratch variables in order: each reads leaves and earlier scratch variables only.
  for (Node n : temps) {
    ZLine l = line(ZLine::Assign, static_cast<uint64_t>(temp_[n]));
    int64_t mine = temp_[n];
    temp_[n] = -1;
    l.expr.reserve(2 * size_[n] + 1);
    Build(n, l.expr, false);
    temp_[n] = mine;
    for (const ZNode& z : l.expr) nands_ += z.kind == ZNode::Nand;
    out.Add(std::move(l));
  }
  // Stores: one that overwrites a variable waits until the stores that read it are done; a
  // cycle (a swap, a rotation) is broken by copying one variable first.
  std::vector<std::vector<size_t>> readers(outputs.size());  // output -> outputs that read its key
  std::vector<int> waiting(outputs.size(), 0);
  std::vector<size_t> readBy(outputs.size(), SIZE_MAX);  // output -> the last output found reading it
  std::vector<Node> stack;
  for (size_t i = 0; i < outputs.size(); ++i) {
    stack.assign(1, outputs[i].second);
    ++walk;
    while (!stack.empty()) {
      Node n = stack.back();
      stack.pop_back();
      if (!visit(n) || temp_[n] >= 0) continue;
      const Data& d = nodes_[n];
      if (d.kind == Data::Leaf) {
        auto w = writer.find(d.key);
        if (w != writer.end() && w->second != i && readBy[w->second] != i) {
          readBy[w->second] = i;
          readers[w->second].push_back(i);
          ++waiting[w->second];
        }
      }
      if (d.kind == Data::Nand) stack.push_back(d.a), stack.push_back(d.b);
    }
  }
  std::vector<char> done(outputs.size(), 0);
  size_t emitted = 0;
  std::vector<std::vector<size_t>> readsOf(outputs.size());
  for (size_t w = 0; w < outputs.size(); ++w)
    for (size_t r : readers[w]) readsOf[r].push_back(w);
  std::vector<size_t> ready;
  for (size_t i = outputs.size(); i-- > 0;)
    if (!waiting[i]) ready.push_back(i);
  auto emit = [&](size_t i) {
    done[i] = 1;
    ++emitted;
    addAssign(outputs[i].first, outputs[i].second);
    for (size_t w : readsOf[i])
      if (!done[w] && --waiting[w] == 0) ready.push_back(w);
  };
  while (emitted < outputs.size()) {
    if (ready.empty()) {
      size_t pick = 0;
      while (done[pick]) ++pick;
      Key k = outputs[pick].first;
      ZLine l = line(ZLine::Assign, scratch_(next));
      LeafNode(k, l.expr);
      out.Add(std::move(l));
      subst_[k] = scratch_(next++);
      waiting[pick] = 0;
      ready.push_back(pick);
    }
    size_t i = ready.back();
    ready.pop_back();
    if (!done[i]) emit(i);
  }
  if (extra) {
    if (value >= 0) {
      extra->expr.clear();
      Build(value, extra->expr, true);
      for (const ZNode& z : extra->expr) nands_ += z.kind == ZNode::Nand;
    }
    if (extra->src.line == 0) extra->src = src;
    if (extra->scope < 0) extra->scope = scope;
    out.Add(std::move(*extra));
  }
  Reset();
}

// ---- Words ----

Word ConstWord(uint64_t v, int width) {
  Word w(width);
  for (int i = 0; i < width; ++i) w[i] = (i < 64 && (v >> i) & 1) ? kOne : kZero;
  return w;
}

Word Resize(const Word& a, int width) {
  Word w(a.begin(), a.begin() + std::min<size_t>(a.size(), width));
  w.resize(width, kZero);
  return w;
}

Word AddWords(Net& n, const Word& a, const Word& b, Node c, Node* carryOut) {
  Word s(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    Node x = a[i], y = b[i];
    Node nd = n.Nand(x, y);
    const Node yn = n.Nand(y, nd);       // one order of making nodes (see Xor)
    Node t = n.Nand(n.Nand(x, nd), yn);  // x XOR y
    Node m = n.Nand(t, c);
    const Node cm = n.Nand(c, m);
    s[i] = n.Nand(n.Nand(t, m), cm);  // t XOR c
    c = n.Nand(nd, m);                // the carry: x AND y, or t AND c
  }
  if (carryOut) *carryOut = c;
  return s;
}

Word SubWords(Net& n, const Word& a, const Word& b) {
  Word nb(b.size());
  for (size_t i = 0; i < b.size(); ++i) nb[i] = n.Not(b[i]);
  return AddWords(n, a, nb, kOne);
}

Node EqualWords(Net& n, const Word& a, const Word& b) {
  std::vector<Node> same;
  for (size_t i = 0; i < a.size(); ++i) same.push_back(n.Not(n.Xor(a[i], b[i])));
  if (same.empty()) return kOne;
  // A balanced tree of ANDs keeps the expression shallow.
  while (same.size() > 1) {
    std::vector<Node> next;
    for (size_t i = 0; i + 1 < same.size(); i += 2) next.push_back(n.And(same[i], same[i + 1]));
    if (same.size() % 2) next.push_back(same.back());
    same = std::move(next);
  }
  return same[0];
}

Node LessWords(Net& n, const Word& a, const Word& b) {
  Node carry;
  Word nb(b.size());
  for (size_t i = 0; i < b.size(); ++i) nb[i] = n.Not(b[i]);
  AddWords(n, a, nb, kOne, &carry);
  return n.Not(carry);  // a - b borrows exactly when a < b
}

}  // namespace nib
