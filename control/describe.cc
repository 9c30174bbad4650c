// The short forms of statements and expressions, and the text form of a variable state.
#include "control/describe.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "walk.h"

namespace zuv {
namespace {

// What may stand as the operand of a prefix operator without parentheses.
bool bindsTight(const Expr& e) { return e.kind != ExprKind::NandExpr; }
// ... and as the operand of the postfix [1].
bool bindsTighter(const Expr& e) {
  return e.kind == ExprKind::VarExpr || e.kind == ExprKind::BitExpr || e.kind == ExprKind::NextExpr;
}

// Appends the short form of e, stopping at the length limit: each piece of text is written
// only while the form is within the limit, and the first one past it ends the form in "...".
void appendExpr(std::string& out, const Expr& root) {
  auto piece = [&](std::string_view text) {
    if (out.size() > kShortFormLimit) {
      out.resize(kShortFormLimit);
      out += "...";
      return false;
    }
    out += text;
    return true;
  };
  WalkExpr(root, [&](const Expr& e, WalkStep step) {
    switch (e.kind) {
      case ExprKind::VarExpr:
        if (step != WalkStep::Enter) return true;
        return piece(VariableName(static_cast<const VarExpr&>(e).Number()));
      case ExprKind::BitExpr:
        if (step != WalkStep::Enter) return true;
        return piece(static_cast<const BitExpr&>(e).Bit() ? "1" : "0");
      case ExprKind::NandExpr: {
        // NAND groups to the left: only a NAND on the right needs parentheses.
        const bool paren = static_cast<const NandExpr&>(e).Right().kind == ExprKind::NandExpr;
        if (step == WalkStep::Enter) return piece("");
        if (step == WalkStep::Between) return piece(paren ? " NAND (" : " NAND ");
        return !paren || piece(")");
      }
      case ExprKind::AddrExpr:
      case ExprKind::StarExpr: {
        const bool paren = !bindsTight(OperandOf(e));
        if (step == WalkStep::Enter)
          return piece(e.kind == ExprKind::AddrExpr ? "&" : "*") && (!paren || piece("("));
        return step != WalkStep::Leave || !paren || piece(")");
      }
      case ExprKind::NextExpr: {
        const bool paren = !bindsTighter(OperandOf(e));
        if (step == WalkStep::Enter) return piece("") && (!paren || piece("("));
        return step != WalkStep::Leave || piece(paren ? ")[1]" : "[1]");
      }
    }
    return true;
  });
}

}  // namespace

char* PutDecimal(char* p, uint64_t n) {
  // Two digits a step from a table, and no copy: a tracer writes one or more a line.
  return std::to_chars(p, p + 20, n).ptr;
}

std::string VariableName(uint64_t v) {
  char name[21];
  return std::string(name, PutVariableName(name, v));
}

char* PutVariableName(char* p, uint64_t v) {
  *p++ = 'v';
  return PutDecimal(p, v);
}

std::string Decimal(uint64_t n) {
  std::string out;
  AppendDecimal(out, n);
  return out;
}

void AppendDecimal(std::string& out, uint64_t n) {
  char digits[20];
  out.append(digits, PutDecimal(digits, n));
}

std::string ShortForm(const Stmt& s) {
  std::string out;
  switch (s.kind) {
    case StmtKind::AssignStmt: {
      const auto& a = static_cast<const AssignStmt&>(s);
      appendExpr(out, a.Left());
      if (out.size() <= kShortFormLimit) {
        out += " = ";
        appendExpr(out, a.Right());
      }
      break;
    }
    case StmtKind::JumpRegisterStmt:
      out = "jump = ";
      appendExpr(out, static_cast<const JumpRegisterStmt&>(s).Right());
      break;
    case StmtKind::PrintStmt: out = static_cast<const PrintStmt&>(s).Bit() ? "PRINT 1" : "PRINT 0"; break;
    case StmtKind::ReadStmt: out = "READ"; break;
  }
  return out;
}

std::string TargetsForm(const line& l) {
  std::string out = "-> ";
  if (!l.goto0 && !l.goto1) return out + "end";
  if (l.goto0 == l.goto1) {
    AppendDecimal(out, *l.goto0);
    return out;
  }
  if (l.goto0) {
    AppendDecimal(out, *l.goto0);
    out += " if jump=0";
  }
  if (l.goto1) {
    if (l.goto0) out += ", ";
    AppendDecimal(out, *l.goto1);
    out += " if jump=1";
  }
  return out;
}

std::string StateForm(const VariableState& v) {
  switch (v.kind) {
    case VariableState::Bit: return v.bit ? "1" : "0";
    case VariableState::Address: return "&" + VariableName(v.address);
    case VariableState::Unassigned: break;
  }
  return "unassigned";
}

}  // namespace zuv
