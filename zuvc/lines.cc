// Passes over the generated lines, and their spelling. Nothing in the generated code reads the
// jump register on a later line than the one that set it, so a test whose two targets agree
// is only a jump, and a line that only jumps can be removed by sending its callers onward.
#include "zuvc/lines.h"

#include <unordered_map>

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
  // A line's statement as bytes, made once: the rounds only change targets.
  std::vector<std::string> shape(n);
  for (int i = 0; i < n; ++i) {
    const ZLine& l = lines_[i];
    std::string& k = shape[i];
    k.push_back(static_cast<char>(l.kind));
    k.push_back(static_cast<char>(l.bit));
    k.append(reinterpret_cast<const char*>(&l.dst), sizeof l.dst);
    for (const ZNode& z : l.expr) {
      k.push_back(static_cast<char>(z.kind));
      k.append(reinterpret_cast<const char*>(&z.var), sizeof z.var);
      k.append(reinterpret_cast<const char*>(&z.left), sizeof z.left);
      k.append(reinterpret_cast<const char*>(&z.right), sizeof z.right);
    }
  }
  std::vector<uint64_t> shapeHash(n);
  // A hash of our own: std::hash differs between standard libraries, and so would the lines
  // that a collision keeps apart.
  for (int i = 0; i < n; ++i) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : shape[i]) h = (h ^ c) * 0x100000001b3ull;
    shapeHash[i] = h;
  }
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
    std::unordered_map<uint64_t, int> firstOf;
    firstOf.reserve(reachable.size());
    std::vector<int> same(n);
    bool changed = false;
    for (int i = 0; i < n; ++i) same[i] = i;
    for (int i = 0; i < n; ++i) {
      if (!seen[i] || lines_[i].kind == ZLine::Nop) continue;
      // Equal hashes are compared in full; a collision only loses a merge.
      uint64_t key = shapeHash[i] ^
                     (static_cast<uint64_t>(static_cast<uint32_t>(lines_[i].t0)) * 0x9E3779B97F4A7C15ull) ^
                     (static_cast<uint64_t>(static_cast<uint32_t>(lines_[i].t1)) * 0xC2B2AE3D27D4EB4Full);
      auto [it, added] = firstOf.emplace(key, i);
      if (added || i == entry) continue;
      int j = it->second;
      if (shape[j] == shape[i] && lines_[j].t0 == lines_[i].t0 && lines_[j].t1 == lines_[i].t1)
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

void AppendNumeral(std::string& out, uint64_t n) {
  int top = 63;
  while (top > 0 && !((n >> top) & 1)) --top;
  for (int b = top; b >= 0; --b) {
    if (b != top) out += ' ';
    out += (n >> b) & 1 ? "ONE" : "ZERO";
  }
}

std::string Numeral(uint64_t n) {
  std::string s;
  AppendNumeral(s, n);
  return s;
}

namespace {

void Spell(const ZExpr& e, int i, std::string& out) {
  const ZNode& n = e[i];
  switch (n.kind) {
    case ZNode::Zero: out += "ZERO"; return;
    case ZNode::One: out += "ONE"; return;
    case ZNode::Var:
      out += "VARIABLE ";
      AppendNumeral(out, n.var);
      return;
    case ZNode::At:
      out += "THE VALUE AT VARIABLE ";
      AppendNumeral(out, n.var);
      return;
    case ZNode::Beyond:
      out += "THE VALUE BEYOND VARIABLE ";
      AppendNumeral(out, n.var);
      return;
    case ZNode::AddrOf:
      out += "THE ADDRESS OF VARIABLE ";
      AppendNumeral(out, n.var);
      return;
    case ZNode::AddrOfBeyond:
      out += "THE ADDRESS OF THE VALUE BEYOND VARIABLE ";
      AppendNumeral(out, n.var);
      return;
    case ZNode::Nand:
      // NAND groups to the left, so only a right operand that is itself a NAND needs parentheses.
      Spell(e, n.left, out);
      out += " NAND ";
      if (e[n.right].kind == ZNode::Nand) {
        out += "OPEN PARENTHESIS ";
        Spell(e, n.right, out);
        out += " CLOSE PARENTHESIS";
      } else {
        Spell(e, n.right, out);
      }
      return;
  }
}

}  // namespace

void SpellExpr(const ZExpr& e, std::string& out) {
  if (!e.empty()) Spell(e, static_cast<int>(e.size()) - 1, out);
}

std::string Lines::Text(uint64_t junk) {
  std::string out;
  for (int i : order_) {
    const ZLine& l = lines_[i];
    out += "LINE NUMBER ";
    AppendNumeral(out, numberOf_[i]);
    out += " CODE ";
    switch (l.kind) {
      case ZLine::Assign:
        out += "VARIABLE ";
        AppendNumeral(out, l.dst);
        out += " EQUALS ";
        break;
      case ZLine::AssignAt:
        out += "THE VALUE AT VARIABLE ";
        AppendNumeral(out, l.dst);
        out += " EQUALS ";
        break;
      case ZLine::AssignBeyond:
        out += "THE VALUE BEYOND VARIABLE ";
        AppendNumeral(out, l.dst);
        out += " EQUALS ";
        break;
      case ZLine::SetJump: out += "THE JUMP REGISTER EQUALS "; break;
      case ZLine::Print: out += l.bit ? "PRINT ONE" : "PRINT ZERO"; break;
      case ZLine::Read: out += "READ"; break;
      case ZLine::Fail: out += "ONE EQUALS ZERO"; break;
      case ZLine::Nop:
      case ZLine::Placeholder:
        out += "VARIABLE ";
        AppendNumeral(out, junk);
        out += " EQUALS ZERO";
        break;
    }
    SpellExpr(l.expr, out);
    auto target = [&](int t) { return t < 0 ? -1 : numberOf_[t]; };
    int64_t a = target(l.t0), b = target(l.t1);
    if (a == b && a >= 0) {
      out += " GOTO ";
      AppendNumeral(out, a);
    } else {
      if (a >= 0) {
        out += " GOTO ";
        AppendNumeral(out, a);
        out += " IF THE JUMP REGISTER IS ZERO";
      }
      if (b >= 0) {
        out += " GOTO ";
        AppendNumeral(out, b);
        out += " IF THE JUMP REGISTER IS ONE";
      }
    }
    out += '\n';
  }
  return out;
}

}  // namespace nib
