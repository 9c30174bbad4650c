/*
 * Builds the plan that native code is made from, out of a parsed program and the facts of its flat
 * form. MakePlan lists the lines in increasing number, and a line's place in that list is the
 * index by which the plan knows it. It counts expression nodes to choose the lines to compile,
 * resolves gotos to indices, and splits the variables that the compiled lines name into near ones
 * and pins. gateLine and joins answer separate questions, about one statement and about the
 * resolved flow. The plan keeps pointers into the program, which must outlive it.
 */
#include "tiers/native/plan.h"

#include <algorithm>
#include <optional>

#include "engine/paged_store.h"
#include "engine/var_state.h"

namespace zuv::native {
namespace {

// The nodes of e, counted up to a cap, each chain in it as two; its chains appended to `chains`.
int countNodes(const Expr& root, int cap, std::vector<chain>& chains, std::vector<WalkFrame>& stack) {
  // The walk stops once the count passes cap, so a result above cap says only that the expression
  // is too large.
  int nodes = 0;
  uint32_t layers = 0;  // nodes of a chain's layers still to pass on the way to its inner node
  stack.clear();
  WalkExpr(
      root,
      [&](const Expr& e, WalkStep step) {
        if (step != WalkStep::Enter) return true;
        if (layers > 0) {
          --layers;
          return true;
        }
        if (++nodes > cap) return false;
        uint32_t steps = 0;
        const Expr* x = &e;
        // One step is a NextExpr directly over an AddrExpr, so x goes down two nodes at a time.
        while (x->kind == ExprKind::NextExpr && Operand(*x, 0).kind == ExprKind::AddrExpr) {
          ++steps;
          x = &Operand(Operand(*x, 0), 0);
        }
        if (steps >= kMinChain) {
          chains.push_back({&e, x, steps});
          // Five steps are ten nodes: the top one is already entered, so nine are passed over and
          // inner is then counted as usual. Without the skip, the lower layers would be recorded
          // again as chains of their own.
          layers = 2 * steps - 1;
          ++nodes;
        }
        return true;
      },
      stack);
  return nodes;
}

// The places of lines among the lines in increasing number, found by binary search: line
// numbers come from the program's text, and a hash of them could be flooded.
class lineIndex {
 public:
  // Keeps a reference, not a copy: the vector must outlive the index and stay sorted by number.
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

// Counts the nodes of a statement's expressions (up to the cap), and appends their chains.
int countNodes(const Stmt& s, std::vector<chain>& chains, std::vector<WalkFrame>& stack) {
  switch (s.kind) {
    case StmtKind::AssignStmt: {
      const auto& a = static_cast<const AssignStmt&>(s);
      // Each side has the cap to itself and the caller judges the sum: 30 nodes on the left and 20
      // on the right make 50, over the limit of 48.
      const int left = countNodes(a.Left(), kMaxNodes, chains, stack);
      return left + countNodes(a.Right(), kMaxNodes, chains, stack);
    }
    case StmtKind::JumpRegisterStmt:
      return countNodes(static_cast<const JumpRegisterStmt&>(s).Right(), kMaxNodes, chains, stack);
    // Statements without expressions count 0, so MakePlan marks them as compiled.
    default: return 0;
  }
}

// Appends the variables that s names from `from` on.
void namedBeyond(const Stmt& s, uint64_t from, std::vector<uint64_t>& named, std::vector<WalkFrame>& stack) {
  // Repeated names are appended each time; MakePlan sorts them and drops the duplicates.
  auto collect = [&](const Expr& root) {
    stack.clear();
    WalkExpr(
        root,
        [&](const Expr& e, WalkStep step) {
          if (step == WalkStep::Enter && e.kind == ExprKind::VarExpr) {
            const uint64_t v = static_cast<const VarExpr&>(e).Number();
            if (v >= from) named.push_back(v);
          }
          return true;
        },
        stack);
  };
  if (s.kind == StmtKind::AssignStmt) {
    collect(static_cast<const AssignStmt&>(s).Left());
    collect(static_cast<const AssignStmt&>(s).Right());
  } else if (s.kind == StmtKind::JumpRegisterStmt) {
    collect(static_cast<const JumpRegisterStmt&>(s).Right());
  }
}

// The pins among the named variables (in increasing order) from `from` on that `wanted` picks:
// at most kMaxPinnedPages pages of 2^pageBits entries below the dense limit, and kMaxFarPins
// above it.
template <class F>
std::vector<uint64_t> pins(const std::vector<uint64_t>& named, uint64_t from, int pageBits, F&& wanted) {
  constexpr uint64_t kDense = pagedStore<cell, 12>::kDense;
  std::vector<uint64_t> out;
  size_t pages = 0, far = 0;
  uint64_t lastPage = UINT64_MAX;
  for (const uint64_t v : named) {
    if (v < from || !wanted(v)) continue;
    if (v < kDense) {
      // The input is sorted, so variables of one page are neighbours and comparing with the last
      // page is enough to count pages. With 12 page bits, 4100 and 8191 share page 1, and 8192
      // opens page 2.
      if (v >> pageBits != lastPage) {
        // Goes on rather than stopping, since far variables may still follow and have a limit of
        // their own.
        if (pages == kMaxPinnedPages) continue;
        ++pages;
        lastPage = v >> pageBits;
      }
    } else if (far++ == kMaxFarPins) {
      // What follows in the sorted list is far too, so nothing more can be taken.
      break;
    }
    out.push_back(v);
  }
  return out;
}

}  // namespace

std::unique_ptr<programPlan> MakePlan(const Program& prog, const flatProgram& fp) {
  auto plan = std::make_unique<programPlan>();
  std::vector<std::pair<uint64_t, const line*>>& lines = plan->lines;
  lines.reserve(prog.Size());
  for (const auto& [number, l] : prog.Lines()) lines.emplace_back(number, &l);  // in increasing number
  std::vector<WalkFrame> stack;
  plan->fast.resize(lines.size());
  // The leading 0 gives line i the range from chainsOf[i] to chainsOf[i + 1], which is empty for a
  // line without chains.
  plan->chainsOf.push_back(0);
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t before = plan->chains.size();
    plan->fast[i] = countNodes(*lines[i].second->stmt, plan->chains, stack) <= kMaxNodes;
    // The count may have recorded chains before it passed the cap; they go, as the line won't be
    // compiled.
    if (!plan->fast[i]) plan->chains.resize(before);
    plan->chainsOf.push_back(static_cast<uint32_t>(plan->chains.size()));
  }
  for (uint32_t i = 0; i < lines.size(); ++i)
    if (lines[i].first == prog.Start()) plan->start = i;
  plan->flows = flows(lines);
  plan->nearStates = fp.facts.nearStates;
  plan->nearAddresses = fp.facts.nearAddresses;
  plan->addresses = fp.facts.takesAddresses;
  plan->holders = fp.facts.mayHoldAddress;
  plan->anyHolder = fp.facts.anyMayHoldAddress;
  std::vector<uint64_t> named;
  for (size_t i = 0; i < lines.size(); ++i)
    if (plan->fast[i]) namedBeyond(*lines[i].second->stmt, 0, named, stack);
  // Both the removal of duplicates and the page counting in pins need this order.
  std::sort(named.begin(), named.end());
  named.erase(std::unique(named.begin(), named.end()), named.end());
  for (const uint64_t v : named)
    if (v < plan->nearStates) plan->namedNear.push_back(v);
  plan->assignment = fp.facts.assignment;
  plan->assigned = fp.facts.assigned;
  plan->io = fp.facts.io;
  // The page bits, 12 here and 9 for addresses, must match those of the stores' pages, or pins
  // would count the wrong pages.
  plan->statePins = pins(named, plan->nearStates, 12, [](uint64_t) { return true; });
  plan->addressPins =
      pins(named, plan->nearAddresses, 9, [&](uint64_t v) { return fp.facts.mayHoldAnAddress(v); });
  return plan;
}

// A jump register statement may take a lone variable; an assignment may not, and its left side
// must be a plain variable.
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
  // The first node of another kind ends the walk and makes the answer false.
  return WalkExpr(
      *right,
      [](const Expr& e, WalkStep) {
        return e.kind == ExprKind::NandExpr || e.kind == ExprKind::VarExpr || e.kind == ExprKind::BitExpr;
      },
      stack);
}

std::vector<bool> joins(const std::vector<lineFlow>& flows, uint32_t entry) {
  std::vector<bool> join(flows.size());
  join[entry] = true;
  std::vector<bool> fallsInto(flows.size());
  for (uint32_t j = 0; j < flows.size(); ++j) {
    for (const uint32_t to : flows[j].to) {
      // kEnd and kMissing lie above the line indices, so this passes over them too.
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

}  // namespace zuv::native
