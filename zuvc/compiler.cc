// The compiler's passes in order: parse (with imports), check, and, where the program
// multiplies, divides or prints decimals, parse and check again with the routines for those
// widths; then lower to zuv lines and spell them.
#include "zuvc/compiler.h"

#include <algorithm>
#include <set>

namespace nib {

// Takes a source through the front end, finds the non-constant products, quotients and decimal
// prints in the checked tree, and writes Nib source for the routines they need. If there are any,
// the front end runs again from the start over both texts, so the routines are parsed and checked
// like user code. Lowering comes last, and an error before it returns a Compilation whose lowered
// is still null.
int Compilation::Errors() const { return sources.Errors(); }

std::string Compilation::Report() const {
  std::string out;
  for (const Diagnostic& d : sources.Diagnostics())
    if (d.pos.file != generatedFile) out += sources.Format(d);
  return out;
}

namespace {

void Needs(const Expr& e, std::set<std::pair<char, int>>& out) {
  // Operands come first, so a nested product is found before its parent. A constant expression
  // itself needs no routine, as its value is already known.
  for (auto& k : e.kids) Needs(*k, out);
  if (e.isConst) return;
  if (e.kind == ExprKind::Binary && (e.op == Op::Mul || e.op == Op::Div || e.op == Op::Mod)) {
    // The wider operand decides: widths 8 and 16 ask for the 16-bit routine. Div and Mod share
    // kind 'd' because one division yields both results.
    int w = std::max(e.kids[0]->width, e.kids[1]->width);
    out.insert({e.op == Op::Mul ? 'm' : 'd', w});
  }
  if (e.kind == ExprKind::Call && e.builtin == BPrintDec) out.insert({'p', e.kids[0]->width});
}

void Needs(const Stmt& s, std::set<std::pair<char, int>>& out) {
  if (s.target) Needs(*s.target, out);
  if (s.value) Needs(*s.value, out);
  for (auto& c : s.conds) Needs(*c, out);
  // A compound product has no Binary node of its own, so the walk over expressions would miss it.
  if (s.kind == StmtKind::Assign && s.compound && s.op == Op::Mul)
    out.insert({'m', std::max(s.target->width, s.value->width)});
  for (auto& b : s.body) Needs(*b, out);
}

std::string W(int w) { return "u" + std::to_string(w); }

}  // namespace

// No routine here multiplies, divides or prints decimals itself, so collecting the needs once is
// enough. Keep it so when changing their text.
std::string Routines(const std::vector<std::pair<char, int>>& needs) {
  std::string s;
  for (auto [kind, w] : needs) {
    const std::string t = W(w), n = std::to_string(w);
    if (kind == 'm') {
      // Shift and add: 5 * 6 skips bit 0 of 6, then adds 10 and 20 to give 30.
      s += "fn __mul" + n + "(a: " + t + ", b: " + t + ") -> " + t + " {\n  var r: " + t +
           " = 0;\n  while b != 0 {\n    if b & 1 == 1 { r += a; }\n    a <<= 1;\n    b >>= 1;\n  }\n  "
           "return r;\n}\n";
    } else if (kind == 'd') {
      // Restoring division; the remainder is left in __remW. Dividing by 0 gives all ones and
      // leaves the dividend as the remainder.
      s += "var __rem" + n + ": " + t + ";\nfn __div" + n + "(n: " + t + ", d: " + t + ") -> " + t +
           " {\n  var q: " + t + " = 0;\n  var r: " + t + " = 0;\n  var i: u7 = " + n +
           ";\n  while i != 0 {\n    i -= 1;\n    var top: bit = bit(r >> " + std::to_string(w - 1) +
           ");\n    r = (r << 1) | " + t + "(n >> " + std::to_string(w - 1) +
           ");\n    n <<= 1;\n    q <<= 1;\n    if top == 1 || r >= d { r -= d; q |= 1; }\n  }\n  __rem" + n +
           " = r;\n  return q;\n}\n";
    } else {
      // Each digit is counted by repeated subtraction, and started holds back leading zeros. For
      // 207 the steps print 2, 0 and 7; the last digit stands outside the loop, so 0 still prints.
      s += "fn __print_dec" + n + "(x: " + t + ") {\n  var started: bit = 0;\n  var d: u8 = 0;\n";
      std::vector<uint64_t> powers;
      // Testing w >= 64 first avoids an undefined shift by 64. Width 8 keeps 10 and 100; width 3
      // keeps none.
      for (uint64_t p = 10; w >= 64 || p <= (1ull << w) - 1; p *= 10) {
        powers.push_back(p);
        // Stops before p *= 10 would wrap, which makes 10^19 the last power for 64 bits.
        if (p > ~0ull / 10) break;
      }
      std::reverse(powers.begin(), powers.end());
      for (uint64_t p : powers)
        s += "  d = 0;\n  while x >= " + std::to_string(p) + " { x -= " + std::to_string(p) +
             "; d += 1; }\n  if started == 1 || d != 0 { put(48 + d); started = 1; }\n";
      s += "  put(48 + u8(x));\n}\n";
    }
  }
  return s;
}

namespace {

std::unique_ptr<Compilation> CompileUnsorted(const std::string& path, const std::string& text,
                                             const CompileOptions& o) {
  auto c = std::make_unique<Compilation>();
  auto front = [&](const std::string& generated) {
    // A fresh Sources drops the first pass's diagnostics, so the second pass doesn't repeat them.
    c->sources = Sources();
    int f = c->sources.Add(path, text);
    Items items;
    ParseProgram(c->sources, f, o.includeDirs, items);
    if (!generated.empty()) {
      c->generatedFile = c->sources.Add("<generated>", generated);
      ParseProgram(c->sources, c->generatedFile, {}, items);
    }
    if (c->sources.Errors()) return std::unique_ptr<Program>();
    return Check(c->sources, items);
  };
  c->program = front("");
  if (!c->program || c->sources.Errors()) return c;
  std::set<std::pair<char, int>> needs;
  for (auto& f : c->program->functions) Needs(*f->body, needs);
  if (!needs.empty()) {
    c->program = front(Routines({needs.begin(), needs.end()}));
    if (!c->program || c->sources.Errors()) return c;
  }
  if (o.warningsAsErrors) {
    for (const Diagnostic& d : c->sources.Diagnostics())
      if (d.severity == Diagnostic::Warning && d.pos.file != c->generatedFile) {
        // Only the first such warning is reported as an error, and the return leaves lowered null,
        // so ok() is false.
        c->sources.Report(Diagnostic::Error, d.pos, "warnings are errors (--Werror)");
        return c;
      }
  }
  LowerOptions lo;
  lo.stackDepth = o.stackDepth;
  c->lowered = Lower(*c->program, lo);
  c->zuv = c->lowered->lines.Text(c->lowered->junk);
  return c;
}

}  // namespace

std::unique_ptr<Compilation> Compile(const std::string& path, const std::string& text,
                                     const CompileOptions& o) {
  // Each pass reports as it goes (the tokens before the syntax, the constants before the
  // functions); a reader wants them in the order of the file.
  auto c = CompileUnsorted(path, text, o);
  // Sorting here covers each early return of CompileUnsorted.
  c->sources.Sort();
  return c;
}

}  // namespace nib
