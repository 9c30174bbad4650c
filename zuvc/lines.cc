// Passes over the generated lines, and their spelling. Nothing in the generated code reads the
// jump register on a later line than the one that set it, so a test whose two targets agree
// is only a jump, and a line that only jumps can be removed by sending its callers onward.
#include "zuvc/lines.h"

#include <cstring>
#include <initializer_list>

#include "lex.h"

namespace nib {

int Lines::NewLabel() {
  labelAt_.push_back(-1);
  return static_cast<int>(labelAt_.size()) - 1;
}

void Lines::Place(int label) { unplaced_.push_back(label); }

int Lines::Add(ZLine line) {
  int index = static_cast<int>(lines_.size());
  for (int l : unplaced_) labelAt_[l] = index;
  unplaced_.clear();
  lines_.push_back(std::move(line));
  return index;
}

void Lines::Close() {
  if (!unplaced_.empty()) {
    ZLine halt;
    halt.kind = ZLine::Nop;
    halt.t0 = halt.t1 = kHalt;
    Add(halt);
  }
  // Every "next line" becomes a label of that line.
  std::vector<int> labelOf(lines_.size() + 1, -1);
  for (size_t i = 0; i < lines_.size(); ++i)
    for (int* t : {&lines_[i].t0, &lines_[i].t1}) {
      if (*t != kNext) continue;
      if (i + 1 >= lines_.size()) {
        *t = kHalt;
        continue;
      }
      if (labelOf[i + 1] < 0) {
        labelOf[i + 1] = NewLabel();
        labelAt_[labelOf[i + 1]] = static_cast<int>(i + 1);
      }
      *t = labelOf[i + 1];
    }
}

void Lines::Expand(const std::function<std::vector<ZLine>(const ZLine&, Lines&)>& expand) {
  std::vector<ZLine> old = std::move(lines_);
  lines_.clear();
  std::vector<int> newIndex(old.size() + 1, 0);
  std::vector<int> oldLabelAt = labelAt_;
  for (size_t i = 0; i < old.size(); ++i) {
    newIndex[i] = static_cast<int>(lines_.size());
    if (old[i].kind != ZLine::Placeholder) {
      lines_.push_back(std::move(old[i]));
      continue;
    }
    std::vector<ZLine> made = expand(old[i], *this);
    // "Next" inside the group is the following line of the group; the last line's is the
    // placeholder's own target.
    const int start = static_cast<int>(lines_.size());
    for (size_t k = 0; k < made.size(); ++k) {
      ZLine& l = made[k];
      for (int* t : {&l.t0, &l.t1})
        if (*t <= Group(0)) {
          int label = NewLabel();
          labelAt_[label] = start + (Group(0) - *t);
          *t = label;
        } else if (*t == kNext) {
          if (k + 1 < made.size()) {
            int label = NewLabel();
            labelAt_[label] = static_cast<int>(lines_.size() + 1);
            *t = label;
          } else {
            *t = t == &l.t0 ? old[i].t0 : old[i].t1;
          }
        }
      if (l.src.line == 0) l.src = old[i].src;
      if (l.scope < 0) l.scope = old[i].scope;
      lines_.push_back(std::move(l));
    }
  }
  newIndex[old.size()] = static_cast<int>(lines_.size());
  for (size_t l = 0; l < oldLabelAt.size(); ++l)
    if (oldLabelAt[l] >= 0) labelAt_[l] = newIndex[oldLabelAt[l]];
}

namespace {

bool IsJumpOnly(const ZLine& l) { return l.kind == ZLine::Nop && l.t0 == l.t1; }

}  // namespace

void Lines::Optimise(int entryLabel, uint64_t junk) {
  (void)junk;
  const int n = static_cast<int>(lines_.size());
  // Targets as line indices from here on.
  for (ZLine& l : lines_)
    for (int* t : {&l.t0, &l.t1}) *t = *t < 0 ? *t : labelAt_[*t];
  int entry = labelAt_[entryLabel];
  for (ZLine& l : lines_) {
    if (l.kind == ZLine::SetJump && l.expr.size() == 1 && l.expr[0].kind <= ZNode::One) {
      int t = l.expr[0].kind == ZNode::One ? l.t1 : l.t0;
      l.kind = ZLine::Nop;
      l.t0 = l.t1 = t;
      l.expr.clear();
    }
    if (l.kind == ZLine::SetJump && l.t0 == l.t1) {
      l.kind = ZLine::Nop;
      l.expr.clear();
    }
  }
  auto thread = [&](int t) {
    for (int steps = 0; t >= 0 && IsJumpOnly(lines_[t]) && lines_[t].t0 != t && steps < n; ++steps)
      t = lines_[t].t0;
    return t;
  };
  auto threadAll = [&] {
    for (ZLine& l : lines_)
      for (int* t : {&l.t0, &l.t1}) *t = thread(*t);
    entry = thread(entry);
  };
  threadAll();
  // Merge equal lines (same statement, same targets) until nothing changes: equal tails of
  // code, such as the two halves of each printed bit, collapse into one.
  // A line's statement hashed once (the rounds only change targets), with a hash of our own:
  // std::hash differs between standard libraries, and so would the lines that a collision
  // keeps apart.
  std::vector<uint64_t> shapeHash(n);
  for (int i = 0; i < n; ++i) {
    const ZLine& l = lines_[i];
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](uint64_t v) {
      h = (h ^ v) * 0x9E3779B97F4A7C15ull;
      h ^= h >> 32;
    };
    mix(static_cast<uint64_t>(l.kind) << 8 | static_cast<uint64_t>(l.bit));
    mix(l.dst);
    for (const ZNode& z : l.expr) {
      mix(z.var ^ static_cast<uint64_t>(z.kind) << 56);
      mix(static_cast<uint64_t>(static_cast<uint32_t>(z.left)) << 32 | static_cast<uint32_t>(z.right));
    }
    shapeHash[i] = h;
  }
  auto sameShape = [this](int i, int j) {
    const ZLine &a = lines_[i], &b = lines_[j];
    return a.kind == b.kind && a.bit == b.bit && a.dst == b.dst && a.expr == b.expr;
  };
  std::vector<int> reachable;
  for (int round = 0; round < 8; ++round) {
    std::vector<char> seen(n, 0);
    reachable.clear();
    std::vector<int> work;
    if (entry >= 0) seen[entry] = 1, work.push_back(entry);
    while (!work.empty()) {
      int i = work.back();
      work.pop_back();
      reachable.push_back(i);
      for (int t : {lines_[i].t0, lines_[i].t1})
        if (t >= 0 && !seen[t]) seen[t] = 1, work.push_back(t);
    }
    // The first line of each key, in a table of open addressing: millions of lines make a
    // table of nodes miss the cache on every look-up.
    size_t slots = 16;
    while (slots < 2 * reachable.size()) slots *= 2;
    std::vector<uint64_t> keyAt(slots);
    std::vector<int> firstAt(slots, -1);
    auto firstOf = [&](uint64_t key, int i) {
      size_t s = (key ^ (key >> 29)) & (slots - 1);
      while (firstAt[s] >= 0 && keyAt[s] != key) s = (s + 1) & (slots - 1);
      if (firstAt[s] < 0) keyAt[s] = key, firstAt[s] = i;
      return firstAt[s];
    };
    std::vector<int> same(n);
    bool changed = false;
    for (int i = 0; i < n; ++i) same[i] = i;
    for (int i = 0; i < n; ++i) {
      if (!seen[i] || lines_[i].kind == ZLine::Nop) continue;
      // Equal hashes are compared in full; a collision only loses a merge.
      uint64_t key = shapeHash[i] ^
                     (static_cast<uint64_t>(static_cast<uint32_t>(lines_[i].t0)) * 0x9E3779B97F4A7C15ull) ^
                     (static_cast<uint64_t>(static_cast<uint32_t>(lines_[i].t1)) * 0xC2B2AE3D27D4EB4Full);
      const int j = firstOf(key, i);
      if (j == i || i == entry) continue;
      if (sameShape(i, j) && lines_[j].t0 == lines_[i].t0 && lines_[j].t1 == lines_[i].t1)
        same[i] = j, changed = true;
    }
    if (!changed) break;
    for (ZLine& l : lines_)
      for (int* t : {&l.t0, &l.t1})
        if (*t >= 0) *t = same[*t];
  }
  // Keep what can run, in the order made, the entry first.
  std::vector<char> keep(n, 0);
  for (int i : reachable) keep[i] = 1;
  order_.clear();
  if (entry < 0) {
    // A program that ends at once still needs a line.
    ZLine halt;
    halt.kind = ZLine::Nop;
    halt.t0 = halt.t1 = kHalt;
    lines_.push_back(halt);
    entry = n;
    keep.push_back(1);
  }
  order_.push_back(entry);
  for (int i = 0; i < static_cast<int>(lines_.size()); ++i)
    if (keep[i] && i != entry) order_.push_back(i);
  numberOf_.assign(lines_.size(), -1);
  for (size_t k = 0; k < order_.size(); ++k) numberOf_[order_[k]] = static_cast<int64_t>(k);
}

namespace {

using zuv::Keyword;

// zuv's keywords in the phrases the lines are made of, spelt once from the one list of them.
struct Phrases {
  std::string lineNumber, code, variable, valueAt, valueBeyond, addressOf, addressOfBeyond, equals,
      jumpEquals, printOne, printZero, read, fail, nand, open, close, go, ifZero, ifOne, zero, one;
};

std::string Phrase(std::initializer_list<Keyword> words, bool spaceBefore, bool spaceAfter) {
  std::string s;
  for (Keyword k : words) {
    if (!s.empty() || spaceBefore) s += ' ';
    s += zuv::KeywordText(k);
  }
  if (spaceAfter) s += ' ';
  return s;
}

const Phrases& Words() {
  using K = Keyword;
  static const Phrases p{
      Phrase({K::LINE, K::NUMBER}, false, true),
      Phrase({K::CODE}, true, true),
      Phrase({K::VARIABLE}, false, true),
      Phrase({K::THE, K::VALUE, K::AT, K::VARIABLE}, false, true),
      Phrase({K::THE, K::VALUE, K::BEYOND, K::VARIABLE}, false, true),
      Phrase({K::THE, K::ADDRESS, K::OF, K::VARIABLE}, false, true),
      Phrase({K::THE, K::ADDRESS, K::OF, K::THE, K::VALUE, K::BEYOND, K::VARIABLE}, false, true),
      Phrase({K::EQUALS}, true, true),
      Phrase({K::THE, K::JUMP, K::REGISTER, K::EQUALS}, false, true),
      Phrase({K::PRINT, K::ONE}, false, false),
      Phrase({K::PRINT, K::ZERO}, false, false),
      Phrase({K::READ}, false, false),
      Phrase({K::ONE, K::EQUALS, K::ZERO}, false, false),
      Phrase({K::NAND}, true, true),
      Phrase({K::OPEN, K::PARENTHESIS}, false, true),
      Phrase({K::CLOSE, K::PARENTHESIS}, true, false),
      Phrase({K::GOTO}, true, true),
      Phrase({K::IF, K::THE, K::JUMP, K::REGISTER, K::IS, K::ZERO}, true, false),
      Phrase({K::IF, K::THE, K::JUMP, K::REGISTER, K::IS, K::ONE}, true, false),
      Phrase({K::ZERO}, false, false),
      Phrase({K::ONE}, false, false),
  };
  return p;
}

// Lines are spelt twice over the same code: once counting, to make the text in one piece of
// the right size (a program can be gigabytes), then writing into it.
struct Counter {
  const Phrases& w;
  size_t size = 0;
  void Put(const std::string& s) { size += s.size(); }
  void Put(char) { ++size; }
  void Number(uint64_t n) {
    const int bits = n ? 64 - __builtin_clzll(n) : 1;
    size += bits * 5 - __builtin_popcountll(n) - 1;  // "ONE " and "ZERO ", less the last blank
  }
};

// Writes with 8 bytes to spare at the end.
struct Writer {
  const Phrases& w;
  char* at;
  void Put(const std::string& s) {
    std::memcpy(at, s.data(), s.size());
    at += s.size();
  }
  void Put(char c) { *at++ = c; }
  void Number(uint64_t n) {
    // A fixed copy of eight bytes a bit, of which the blanks after the word are overwritten.
    for (int b = n ? 63 - __builtin_clzll(n) : 0; b >= 0; --b) {
      const bool one = (n >> b) & 1;
      std::memcpy(at, one ? "ONE     " : "ZERO    ", 8);
      at += one ? 4 : 5;
    }
    --at;
  }
};

struct StringOut {
  const Phrases& w;
  std::string& s;
  void Put(const std::string& t) { s += t; }
  void Put(char c) { s += c; }
  void Number(uint64_t n) {
    Counter c{w};
    c.Number(n);
    const size_t from = s.size();
    s.resize(from + c.size + 8);
    Writer{w, s.data() + from}.Number(n);
    s.resize(from + c.size);
  }
};

// An expression tree, without recursion: NAND groups to the left, so only a right operand
// that is itself a NAND needs parentheses.
template <class Out>
void Spell(const ZExpr& e, Out& out, std::vector<int>& todo) {
  if (e.empty()) return;
  const Phrases& w = out.w;
  enum : int { kNand = -1, kOpen = -2, kClose = -3 };
  todo.assign(1, static_cast<int>(e.size()) - 1);
  while (!todo.empty()) {
    const int i = todo.back();
    todo.pop_back();
    if (i < 0) {
      out.Put(i == kNand ? w.nand : i == kOpen ? w.open : w.close);
      continue;
    }
    const ZNode& n = e[i];
    switch (n.kind) {
      case ZNode::Zero: out.Put(w.zero); break;
      case ZNode::One: out.Put(w.one); break;
      case ZNode::Var: out.Put(w.variable), out.Number(n.var); break;
      case ZNode::At: out.Put(w.valueAt), out.Number(n.var); break;
      case ZNode::Beyond: out.Put(w.valueBeyond), out.Number(n.var); break;
      case ZNode::AddrOf: out.Put(w.addressOf), out.Number(n.var); break;
      case ZNode::AddrOfBeyond: out.Put(w.addressOfBeyond), out.Number(n.var); break;
      case ZNode::Nand: {
        const bool nested = e[n.right].kind == ZNode::Nand;
        if (nested) todo.push_back(kClose);
        todo.push_back(n.right);
        if (nested) todo.push_back(kOpen);
        todo.push_back(kNand);
        todo.push_back(n.left);
        break;
      }
    }
  }
}

template <class Out>
void SpellLine(const ZLine& l, int64_t number, int64_t a, int64_t b, uint64_t junk, Out& out,
               std::vector<int>& todo) {
  const Phrases& w = out.w;
  out.Put(w.lineNumber);
  out.Number(number);
  out.Put(w.code);
  switch (l.kind) {
    case ZLine::Assign: out.Put(w.variable), out.Number(l.dst), out.Put(w.equals); break;
    case ZLine::AssignAt: out.Put(w.valueAt), out.Number(l.dst), out.Put(w.equals); break;
    case ZLine::AssignBeyond: out.Put(w.valueBeyond), out.Number(l.dst), out.Put(w.equals); break;
    case ZLine::SetJump: out.Put(w.jumpEquals); break;
    case ZLine::Print: out.Put(l.bit ? w.printOne : w.printZero); break;
    case ZLine::Read: out.Put(w.read); break;
    case ZLine::Fail: out.Put(w.fail); break;
    case ZLine::Nop:
    case ZLine::Placeholder: out.Put(w.variable), out.Number(junk), out.Put(w.equals), out.Put(w.zero); break;
  }
  Spell(l.expr, out, todo);
  if (a == b && a >= 0) {
    out.Put(w.go), out.Number(a);
  } else {
    if (a >= 0) out.Put(w.go), out.Number(a), out.Put(w.ifZero);
    if (b >= 0) out.Put(w.go), out.Number(b), out.Put(w.ifOne);
  }
  out.Put('\n');
}

}  // namespace

std::string Numeral(uint64_t n) {
  std::string s;
  StringOut{Words(), s}.Number(n);
  return s;
}

void SpellExpr(const ZExpr& e, std::string& out) {
  StringOut o{Words(), out};
  std::vector<int> todo;
  Spell(e, o, todo);
}

std::string Lines::Text(uint64_t junk) {
  auto target = [&](int t) { return t < 0 ? -1 : numberOf_[t]; };
  std::vector<int> todo;
  Counter count{Words()};
  for (int i : order_) {
    const ZLine& l = lines_[i];
    SpellLine(l, numberOf_[i], target(l.t0), target(l.t1), junk, count, todo);
  }
  std::string out(count.size + 8, '\0');
  Writer write{Words(), out.data()};
  for (int i : order_) {
    const ZLine& l = lines_[i];
    SpellLine(l, numberOf_[i], target(l.t0), target(l.t1), junk, write, todo);
  }
  out.resize(count.size);
  return out;
}

}  // namespace nib
