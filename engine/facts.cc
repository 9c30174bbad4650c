#include "engine/facts.h"

#include <algorithm>
#include <utility>

#include "walk.h"

namespace zuv {
namespace {

// What the expressions under root name and use.
void scan(const Expr& root, programFacts& facts, uint64_t& largestNear, std::vector<WalkFrame>& stack) {
  stack.clear();
  WalkExpr(
      root,
      [&](const Expr& e, WalkStep step) {
        if (step != WalkStep::Enter) return true;
        switch (e.kind) {
          case ExprKind::VarExpr: {
            const uint64_t v = static_cast<const VarExpr&>(e).Number();
            facts.smallestNamed = facts.namesVariables ? std::min(facts.smallestNamed, v) : v;
            facts.largestNamed = std::max(facts.largestNamed, v);
            facts.namesVariables = true;
            if (v < kMaxNearStates) largestNear = std::max(largestNear, v);
            break;
          }
          case ExprKind::AddrExpr: facts.takesAddresses = true; break;
          case ExprKind::NextExpr:
          case ExprKind::StarExpr: facts.followsPointers = true; break;
          case ExprKind::NandExpr:
          case ExprKind::BitExpr: break;
        }
        return true;
      },
      stack);
}

// A copy "n EQUALS w" into a variable that a pointer reaches rather than a named one.
constexpr uint64_t kThroughPointer = UINT64_MAX;

// Fills in mayHoldAddress and anyMayHoldAddress for the variables below limit.
void findAddressHolders(const Program& prog, programFacts& facts, uint64_t limit) {
  std::vector<bool>& holds = facts.mayHoldAddress;
  holds.assign(limit, false);
  // (w, n) for every "n EQUALS w", sorted by w: variable numbers come from the program's text,
  // and a hash of them could be flooded.
  std::vector<std::pair<uint64_t, uint64_t>> copies;
  std::vector<uint64_t> work;
  auto hold = [&](uint64_t v) {
    if (v < limit && !holds[v]) {
      holds[v] = true;
      work.push_back(v);
    }
  };
  for (const auto& [number, l] : prog.Lines()) {
    if (l.stmt->kind != StmtKind::AssignStmt) continue;
    const auto& a = static_cast<const AssignStmt&>(*l.stmt);
    const ExprKind right = a.Right().kind;
    const bool named = a.Left().kind == ExprKind::VarExpr;
    const uint64_t n = named ? static_cast<const VarExpr&>(a.Left()).Number() : 0;
    // An address, or a variable beyond the limit, which is taken to hold one.
    const bool address =
        right == ExprKind::AddrExpr || right == ExprKind::NextExpr ||
        (right == ExprKind::VarExpr && static_cast<const VarExpr&>(a.Right()).Number() >= limit);
    if (address) {
      if (named) {
        hold(n);
      } else {
        facts.anyMayHoldAddress = true;
      }
    } else if (right == ExprKind::VarExpr) {
      copies.emplace_back(static_cast<const VarExpr&>(a.Right()).Number(), named ? n : kThroughPointer);
    }
  }
  std::sort(copies.begin(), copies.end());
  while (!work.empty()) {
    const uint64_t w = work.back();
    work.pop_back();
    auto it = std::lower_bound(copies.begin(), copies.end(), std::pair<uint64_t, uint64_t>{w, 0});
    for (; it != copies.end() && it->first == w; ++it) {
      if (it->second == kThroughPointer) facts.anyMayHoldAddress = true;
      hold(it->second);
    }
  }
}

}  // namespace

programFacts factsOf(const Program& prog, uint64_t fusedStates, uint64_t fusedAddresses) {
  programFacts facts;
  uint64_t largestNear = 0;
  std::vector<WalkFrame> stack;
  facts.assignment.assign(prog.Size(), programFacts::assigns::nothing);
  facts.assigned.assign(prog.Size(), 0);
  facts.io.assign(prog.Size(), false);
  size_t k = 0;  // the line's index
  for (const auto& [number, l] : prog.Lines()) {
    facts.io[k] = l.stmt->kind == StmtKind::PrintStmt || l.stmt->kind == StmtKind::ReadStmt;
    switch (l.stmt->kind) {
      case StmtKind::AssignStmt: {
        const auto& a = static_cast<const AssignStmt&>(*l.stmt);
        scan(a.Left(), facts, largestNear, stack);
        scan(a.Right(), facts, largestNear, stack);
        if (a.Left().kind == ExprKind::VarExpr) {
          facts.assignment[k] = programFacts::assigns::named;
          facts.assigned[k] = static_cast<const VarExpr&>(a.Left()).Number();
        } else {
          facts.assignment[k] = programFacts::assigns::reached;
        }
        break;
      }
      case StmtKind::JumpRegisterStmt:
        scan(static_cast<const JumpRegisterStmt&>(*l.stmt).Right(), facts, largestNear, stack);
        break;
      case StmtKind::PrintStmt: facts.prints = true; break;
      case StmtKind::ReadStmt: facts.reads = true; break;
    }
    ++k;
  }
  // As far as the program names variables below the limit, and where it follows pointers a
  // margin beyond; none for a program that names none.
  uint64_t states = 0;
  if (facts.namesVariables) {
    const uint64_t named = largestNear + 1;
    states = facts.followsPointers && named < kMaxNearStates ? named + kNearPointerMargin : named;
    states = std::min(states, kMaxNearStates);
  }
  facts.nearStates = std::max(states, fusedStates);
  facts.nearAddresses =
      std::max(facts.takesAddresses ? std::min(kMaxNearAddresses, facts.nearStates) : 0, fusedAddresses);
  findAddressHolders(prog, facts, facts.nearStates);
  return facts;
}

}  // namespace zuv
