// The short forms of statements and expressions, and the text form of a variable state.
#include "describe.h"

#include <cstring>
#include <vector>

namespace zuv {
namespace {

// What may stand as the operand of a prefix operator without parentheses.
bool bindsTight(const Expr& e) { return e.kind != ExprKind::NandExpr; }
// ... and as the operand of the postfix [1].
bool bindsTighter(const Expr& e) {
  return e.kind == ExprKind::VarExpr || e.kind == ExprKind::BitExpr || e.kind == ExprKind::NextExpr;
}

// Appends the short form of e. An explicit stack of pieces still to write, so that a deeply
// nested expression needs no deep call stack; writing stops at the length limit.
void appendExpr(std::string& out, const Expr& root) {
  struct piece {
    const Expr* e;     // an expression to write, or
    const char* text;  // a text to write
  };
  std::vector<piece> todo{{&root, nullptr}};
  while (!todo.empty()) {
    if (out.size() > kShortFormLimit) {
      out.resize(kShortFormLimit);
      out += "...";
      return;
    }
    const piece p = todo.back();
    todo.pop_back();
    if (p.text) {
      out += p.text;
      continue;
    }
    const Expr& e = *p.e;
    switch (e.kind) {
      case ExprKind::VarExpr:
        out += 'v';
        AppendDecimal(out, static_cast<const VarExpr&>(e).Number());
        break;
      case ExprKind::BitExpr: out += static_cast<const BitExpr&>(e).Bit() ? '1' : '0'; break;
      case ExprKind::NandExpr: {
        // NAND groups to the left: only a NAND on the right needs parentheses.
        const auto& n = static_cast<const NandExpr&>(e);
        const bool paren = n.Right().kind == ExprKind::NandExpr;
        if (paren) todo.push_back({nullptr, ")"});
        todo.push_back({&n.Right(), nullptr});
        todo.push_back({nullptr, paren ? " NAND (" : " NAND "});
        todo.push_back({&n.Left(), nullptr});
        break;
      }
      case ExprKind::AddrExpr:
      case ExprKind::StarExpr: {
        const Expr& x = operandOf(e);
        out += e.kind == ExprKind::AddrExpr ? '&' : '*';
        if (bindsTight(x)) {
          todo.push_back({&x, nullptr});
        } else {
          todo.push_back({nullptr, ")"});
          todo.push_back({&x, nullptr});
          todo.push_back({nullptr, "("});
        }
        break;
      }
      case ExprKind::NextExpr: {
        const Expr& x = operandOf(e);
        if (bindsTighter(x)) {
          todo.push_back({nullptr, "[1]"});
          todo.push_back({&x, nullptr});
        } else {
          todo.push_back({nullptr, ")[1]"});
          todo.push_back({&x, nullptr});
          todo.push_back({nullptr, "("});
        }
        break;
      }
    }
  }
}

}  // namespace

char* PutDecimal(char* p, uint64_t n) {
  char digits[20];
  int i = 20;
  do {
    digits[--i] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  std::memcpy(p, digits + i, static_cast<size_t>(20 - i));
  return p + (20 - i);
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
    case VariableState::Address: {
      std::string out = "&v";
      AppendDecimal(out, v.address);
      return out;
    }
    case VariableState::Unassigned: break;
  }
  return "unassigned";
}

}  // namespace zuv
