// The rules of the language stated as plainly as code allows, for checking both engines (the
// tree walker and the flat run loop) against something that shares none of their code: its
// own map of variables, each value operation written out by kind, the assignment table cell by
// cell, and the run loop line by line with its own bit input and output. It is slow on
// purpose and walks expressions recursively, so it serves the small generated programs of the
// tests; it refuses an expression nested deeper than kMaxNesting.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ast.h"

namespace zuv::testing {

class plainRules {
 public:
  static constexpr int kMaxNesting = 100;

  struct outcome {
    std::vector<uint8_t> out;  // the bytes sent
    std::string err;           // the message of the failure; "" after a normal end

    friend bool operator==(const outcome&, const outcome&) = default;
  };

  // Runs p over the input bytes, from a fresh state.
  static outcome Run(const Program& p, const std::vector<uint8_t>& input) {
    plainRules r(input);
    outcome o;
    o.err = r.run(p);
    if (o.err.empty()) {
      while (r.bitsOut_.size() % 8 != 0) r.bitsOut_.push_back(false);  // complete the last byte
    }
    for (size_t i = 0; i + 8 <= r.bitsOut_.size(); i += 8) {
      uint8_t byte = 0;
      for (size_t k = 0; k < 8; ++k) byte = static_cast<uint8_t>(byte << 1 | r.bitsOut_[i + k]);
      o.out.push_back(byte);
    }
    return o;
  }

 private:
  explicit plainRules(const std::vector<uint8_t>& input) {
    for (uint8_t byte : input) {
      for (int k = 7; k >= 0; --k) bitsIn_.push_back((byte >> k) & 1);
    }
  }

  // ---- Variables: absent from the map means unassigned ----

  struct variable {
    bool isAddress;    // an address variable; otherwise a bit variable
    bool bit;          // a bit variable's bit
    uint64_t address;  // an address variable's address
  };
  std::map<uint64_t, variable> vars_;
  bool jump_ = false;

  bool unassigned(uint64_t v) const { return !vars_.count(v); }
  bool bitVariable(uint64_t v) const { return vars_.count(v) && !vars_.at(v).isAddress; }
  bool addressVariable(uint64_t v) const { return vars_.count(v) && vars_.at(v).isAddress; }
  void mark(uint64_t v) {
    if (unassigned(v)) vars_[v] = {false, false, 0};
  }

  // ---- Values and their five operations; an operation returns its error's text, or "" ----

  enum class kind { bit, address, variable };
  struct value {
    kind k;
    uint64_t n;  // the bit, the address, or the variable's number
  };

  std::string addr(value x, value& result) {
    switch (x.k) {
      case kind::bit: return "cannot take address of value";
      case kind::address: return "cannot take address of address";
      case kind::variable:
        if (addressVariable(x.n)) return "cannot take address of address";
        mark(x.n);
        result = {kind::address, x.n};
        return "";
    }
    return "";
  }
  bool isAddr(value x) const {
    return x.k == kind::address || (x.k == kind::variable && addressVariable(x.n));
  }
  bool isValue(value x) const { return x.k == kind::bit || (x.k == kind::variable && bitVariable(x.n)); }
  std::string pointer(value x, uint64_t& p) const {
    switch (x.k) {
      case kind::bit: return "cannot dereference value";
      case kind::address: p = x.n; return "";
      case kind::variable:
        if (bitVariable(x.n)) return "cannot take address of value";
        if (!addressVariable(x.n)) return "cannot read from unassigned variable";
        p = vars_.at(x.n).address;
        return "";
    }
    return "";
  }
  std::string valueOf(value x, bool& b) {
    switch (x.k) {
      case kind::bit: b = x.n != 0; return "";
      case kind::address: return "cannot take value of address-of-bit variable";
      case kind::variable:
        if (addressVariable(x.n)) return "cannot take value of address-of-bit variable";
        mark(x.n);
        b = vars_.at(x.n).bit;
        return "";
    }
    return "";
  }

  // ---- Expressions: operands run left to right, each completely, before any value is read ----

  std::string eval(const Expr* e, value& result, int nesting) {
    if (nesting > kMaxNesting) return "nested too deeply for the plain rules";
    switch (e->kind) {
      case ExprKind::BitExpr: result = {kind::bit, static_cast<const BitExpr*>(e)->Bit()}; return "";
      case ExprKind::VarExpr: result = {kind::variable, static_cast<const VarExpr*>(e)->Number()}; return "";
      case ExprKind::NandExpr: {
        const auto* n = static_cast<const NandExpr*>(e);
        value x, y;
        if (std::string err = eval(&n->Left(), x, nesting + 1); !err.empty()) return err;
        if (std::string err = eval(&n->Right(), y, nesting + 1); !err.empty()) return err;
        bool a = false, b = false;
        if (std::string err = valueOf(x, a); !err.empty()) return err;
        if (std::string err = valueOf(y, b); !err.empty()) return err;
        result = {kind::bit, !(a && b)};
        return "";
      }
      case ExprKind::AddrExpr: {
        value x;
        if (std::string err = eval(&static_cast<const AddrExpr*>(e)->X(), x, nesting + 1); !err.empty())
          return err;
        return addr(x, result);
      }
      case ExprKind::NextExpr:
      case ExprKind::StarExpr: {
        const bool beyond = e->kind == ExprKind::NextExpr;
        const Expr* operand =
            beyond ? &static_cast<const NextExpr*>(e)->X() : &static_cast<const StarExpr*>(e)->X();
        value x;
        if (std::string err = eval(operand, x, nesting + 1); !err.empty()) return err;
        uint64_t p = 0;
        if (std::string err = pointer(x, p); !err.empty()) return err;
        result = {kind::variable, beyond ? p + 1 : p};  // wraps past 2^64 - 1 to variable 0
        return "";
      }
    }
    return "";
  }

  // ---- Assignment: the table, with the states taken after both sides ran ----

  std::string assign(value left, value right) {
    if (left.k != kind::variable) return "cannot assign to non-lvalue";
    const uint64_t vv = left.n;
    enum { bitValue, addressValue, bitVar, addressVar, unassignedVar } r;
    if (right.k == kind::bit) {
      r = bitValue;
    } else if (right.k == kind::address) {
      r = addressValue;
    } else {
      r = bitVariable(right.n) ? bitVar : addressVariable(right.n) ? addressVar : unassignedVar;
    }
    const uint64_t w = right.n;
    if (addressVariable(vv)) {
      switch (r) {
        case bitValue: return "cannot dereference value";
        case addressValue: vars_[vv].address = right.n; return "";
        case bitVar: return "cannot take address of value";
        case addressVar: vars_[vv].address = vars_[w].address; return "";
        case unassignedVar: return "cannot read from unassigned variable";
      }
    }
    if (bitVariable(vv)) {
      switch (r) {
        case bitValue: vars_[vv].bit = right.n != 0; return "";
        case addressValue: return "cannot take value of address-of-bit variable";
        case bitVar: vars_[vv].bit = vars_[w].bit; return "";
        case addressVar: return "cannot take value of address-of-bit variable";
        case unassignedVar:
          mark(w);
          vars_[vv].bit = false;
          return "";
      }
    }
    switch (r) {  // vv is unassigned
      case bitValue: vars_[vv] = {false, right.n != 0, 0}; return "";
      case addressValue: vars_[vv] = {true, false, right.n}; return "";
      case bitVar: vars_[vv] = {false, vars_[w].bit, 0}; return "";
      case addressVar: vars_[vv] = {true, false, vars_[w].address}; return "";
      case unassignedVar: return "cannot read from unassigned variable";
    }
    return "";
  }

  // ---- Statements and the run loop ----

  std::vector<bool> bitsIn_, bitsOut_;
  size_t nextIn_ = 0;

  std::string statement(const Stmt* s) {
    switch (s->kind) {
      case StmtKind::AssignStmt: {
        const auto* a = static_cast<const AssignStmt*>(s);
        value left, right;
        if (std::string err = eval(&a->Left(), left, 0); !err.empty()) return err;
        if (std::string err = eval(&a->Right(), right, 0); !err.empty()) return err;
        return assign(left, right);
      }
      case StmtKind::JumpRegisterStmt: {
        value right;
        if (std::string err = eval(&static_cast<const JumpRegisterStmt*>(s)->Right(), right, 0); !err.empty())
          return err;
        bool b = false;
        if (std::string err = valueOf(right, b); !err.empty()) return err;
        jump_ = b;
        return "";
      }
      case StmtKind::PrintStmt: bitsOut_.push_back(static_cast<const PrintStmt*>(s)->Bit()); return "";
      case StmtKind::ReadStmt:
        if (nextIn_ == bitsIn_.size()) return "EOF";
        jump_ = bitsIn_[nextIn_++];
        return "";
    }
    return "";
  }

  // The run from the lowest line until a line has no target for the jump register; the
  // message of the failure that ends it, or "".
  std::string run(const Program& p) {
    if (p.Lines().empty()) return "";
    uint64_t pc = UINT64_MAX;
    for (const auto& entry : p.Lines()) pc = std::min(pc, entry.first);
    for (;;) {
      const line& l = p.Lines().at(pc);
      if (std::string err = statement(l.stmt.get()); !err.empty())
        return "zuv: on line " + std::to_string(pc) + ": " + err;
      const auto& target = jump_ ? l.goto1 : l.goto0;
      if (!target) return "";
      if (!p.Lines().count(*target))
        return "zuv: on line " + std::to_string(pc) + ": goto target " + std::to_string(*target) +
               " does not exist";
      pc = *target;
    }
  }
};

}  // namespace zuv::testing
