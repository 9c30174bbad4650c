// Random Nib programs and the differential check (see nib_programs.h).
#include "nib_programs.h"

#include <deque>
#include <sstream>
#include <vector>

#include "bitio/memory.h"
#include "control/execution.h"
#include "lex.h"
#include "zuvc/compiler.h"

namespace nibtest {

namespace {

// A name that generated code may read. `assignable` is false for loop counters and for the depth
// parameter `d`, so no random assignment can reset them and make a loop or a recursion endless.
struct Var {
  std::string name;
  int width;
  bool assignable;
};

// For a recursive function `params` starts with the 3-bit depth, before the random parameters, and
// Call relies on that position.
struct Fn {
  std::string name;
  std::vector<int> params;
  int result;  // 0: none
  bool recursive;
};

struct Array {
  std::string name;
  int width;
  int length;
};

// Writes one program in a single pass, in which each random draw decides the next piece of text.
// Declarations come before use: globals, arrays, functions, then main, so a body can name only
// what already exists. Loops and recursion are bounded by construction, though calls inside loops
// can still multiply the work. An instance serves one Program() call, since the output and the
// tables are never reset.
class Generator {
 public:
  explicit Generator(uint64_t seed) : rng_(seed) {}

  std::string Program() {
    int globals = Pick(1, 4);
    for (int i = 0; i < globals; ++i) {
      int w = Width();
      std::string name = "g" + std::to_string(i);
      out_ << "var " << name << ": " << Type(w);
      if (Chance(0.5)) out_ << " = " << Constant(w);
      out_ << ";\n";
      globals_.push_back({name, w, true});
    }
    int arrays = Pick(0, 2);
    for (int i = 0; i < arrays; ++i) {
      Array a{"a" + std::to_string(i), Width(), Pick(1, 12)};
      out_ << "var " << a.name << ": " << Type(a.width) << "[" << a.length << "];\n";
      arrays_.push_back(a);
    }
    if (Chance(0.3)) out_ << "const K = " << Pick(0, 300) << ";\n";
    int fns = Pick(0, 3);
    for (int i = 0; i < fns; ++i) Function("f" + std::to_string(i), Chance(0.3));
    // `deep` is not entered in `fns_`, so random calls never pick it. Only main calls it, with 100
    // to 300, which nests that many calls and one more for n = 0.
    if (Chance(0.05)) {
      out_ << "fn deep(n: u16) {\n  if n != 0 {\n    deep(n - 1);\n  }\n}\n";
      deep_ = true;
    }
    out_ << "fn main() {\n";
    // Function leaves its parameters in `scope_`, so without this main could name those of the
    // last function.
    scope_.clear();
    current_ = nullptr;
    Block(Pick(3, 8), 1, 0);
    if (deep_ && Chance(0.5)) out_ << "  deep(" << Pick(100, 300) << ");\n";
    out_ << "}\n";
    return out_.str();
  }

 private:
  // Drawn from the engine's numbers directly: the standard distributions differ between
  // libraries, and a seed must make the same program with every one of them.
  int Pick(int lo, int hi) { return lo + static_cast<int>(rng_() % static_cast<uint64_t>(hi - lo + 1)); }
  // The shift leaves 53 bits, which a double holds exactly, so the product lies in [0, 1):
  // Chance(0) would never hold and Chance(1) always would.
  bool Chance(double p) { return static_cast<double>(rng_() >> 11) * 0x1p-53 < p; }
  int Width() {
    // Repeated entries are weights: 8 comes up three times in 18, 16 and 32 twice each. The others
    // sit at or near the ends and the word boundaries, such as 31, 33 and 63.
    static const int common[] = {1, 2, 3, 4, 5, 7, 8, 8, 8, 12, 16, 16, 31, 32, 32, 33, 63, 64};
    return common[Pick(0, sizeof common / sizeof common[0] - 1)];
  }
  static std::string Type(int w) { return w == 1 ? "bit" : "u" + std::to_string(w); }
  std::string Constant(int w) {
    uint64_t v = rng_();
    if (Chance(0.5)) v &= 0xff;
    // The value must fit its type: for w = 5, 0x1f3 becomes 0x13 and is written u5(19) or
    // u5(0x13). Width 64 is left out because shifting a 64-bit value by 64 is undefined.
    if (w < 64) v &= (1ull << w) - 1;
    // Typed, so that folding never leaves a constant without a width.
    if (w == 1) return v & 1 ? "true" : "bit(0)";
    if (Chance(0.2)) return Type(w) + "(0x" + Hex(v) + ")";
    return Type(w) + "(" + std::to_string(v) + ")";
  }
  static std::string Hex(uint64_t v) {
    std::ostringstream s;
    s << std::hex << v;
    return s.str();
  }
  std::string Indent(int d) { return std::string(2 * d, ' '); }

  // Writes one function and enters it in `fns_` before its body is drawn. Bodies call only earlier
  // functions, or themselves through the last case of Statement, so there is no mutual recursion.
  void Function(const std::string& name, bool recursive) {
    Fn f{name, {}, Chance(0.7) ? Width() : 0, recursive};
    int params = Pick(0, 3);
    scope_.clear();
    out_ << "fn " << name << "(";
    if (recursive) {
      out_ << "d: u3";
      scope_.push_back({"d", 3, false});
      f.params.push_back(3);
    }
    for (int i = 0; i < params; ++i) {
      int w = Width();
      if (recursive || i) out_ << ", ";
      out_ << "p" << i << ": " << Type(w);
      scope_.push_back({"p" + std::to_string(i), w, true});
      f.params.push_back(w);
    }
    out_ << ")";
    if (f.result) out_ << " -> " << Type(f.result);
    out_ << " {\n";
    // This stores a copy, so the parameters must be complete by now. `current_` has to point at
    // the stored element, because callers compare addresses to recognise the function being
    // written.
    fns_.push_back(f);
    current_ = &fns_.back();
    // The test for zero comes before any self-call, so `d - 1` is evaluated only with d at least 1
    // and never wraps.
    if (recursive) {
      out_ << "  if d == 0 {\n    return" << (f.result ? " " + Expr(f.result, 2) : std::string())
           << ";\n  }\n";
    }
    // Now and then only a return, which the compiler writes out in place of each call.
    if (recursive || !f.result || Chance(0.6)) Block(Pick(1, 5), 1, 0);
    // Block has dropped its locals by now, so this expression can name only parameters and
    // globals.
    if (f.result) out_ << "  return " << Expr(f.result, 3) << ";\n";
    out_ << "}\n";
    current_ = nullptr;
    // Later functions may call it, not itself only.
  }

  // Collects the variables that may be assigned, of width w, or of any width when w is 0. The
  // pointers lead into `scope_` and `globals_`, so they must be used before another declaration is
  // pushed.
  std::vector<Var*> Assignable(int w = 0) {
    std::vector<Var*> v;
    for (auto& x : scope_)
      if (x.assignable && (!w || x.width == w)) v.push_back(&x);
    for (auto& x : globals_)
      if (!w || x.width == w) v.push_back(&x);
    return v;
  }

  // Names declared inside are forgotten at the end, as the closing brace ends their scope in the
  // program too.
  void Block(int n, int depth, int loops) {
    size_t mark = scope_.size();
    for (int i = 0; i < n; ++i) Statement(depth, loops);
    scope_.resize(mark);
  }

  // Writes one statement. Beyond depth 3 only the kinds without a nested block remain, which ends
  // the nesting. A kind that cannot be used here is mostly drawn again; this ends because
  // declarations and output are possible everywhere.
  void Statement(int depth, int loops) {
    std::string in = Indent(depth);
    int kind = Pick(0, depth > 3 ? 5 : 11);
    switch (kind) {
      case 0:
      case 1: {
        int w = Width();
        std::string name = "v" + std::to_string(counter_++);
        // The initialiser is drawn before the name enters `scope_`, so a variable cannot refer to
        // itself.
        out_ << in << "var " << name << ": " << Type(w) << " = " << Expr(w, 3) << ";\n";
        scope_.push_back({name, w, true});
        return;
      }
      case 2:
      case 3: {
        auto targets = Assignable();
        if (targets.empty()) return Statement(depth, loops);
        Var* t = targets[Pick(0, targets.size() - 1)];
        static const char* ops[] = {"=", "=", "=", "+=", "-=", "^=", "|=", "&=", "*="};
        std::string op = ops[Pick(0, 8)];
        out_ << in << t->name << " " << op << " " << Expr(t->width, 3) << ";\n";
        return;
      }
      case 4: {
        if (arrays_.empty()) return Statement(depth, loops);
        Array& a = arrays_[Pick(0, arrays_.size() - 1)];
        out_ << in << a.name << "[" << Index(a) << "] " << (Chance(0.7) ? "=" : "+=") << " "
             << Expr(a.width, 3) << ";\n";
        return;
      }
      case 5: Output(in); return;
      case 6:
      case 7: {
        out_ << in << "if " << Expr(1, 3) << " {\n";
        Block(Pick(1, 3), depth + 1, loops);
        for (int n = Chance(0.3) ? Pick(1, 3) : 0; n > 0; --n) {
          out_ << in << "} else if " << Expr(1, 3) << " {\n";
          Block(Pick(1, 3), depth + 1, loops);
        }
        if (Chance(0.5)) {
          out_ << in << "} else {\n";
          Block(Pick(1, 3), depth + 1, loops);
        }
        out_ << in << "}\n";
        return;
      }
      case 8:
      case 9: {
        // At most two loops nest within a function, so their bodies run at most 5 * 5 = 25 times
        // for each entry to the outer one.
        if (loops >= 2) return Statement(depth, loops);
        std::string c = "c" + std::to_string(counter_++);
        out_ << in << "var " << c << ": u8 = 0;\n";
        out_ << in << "while " << c << " < " << Pick(1, 5) << (Chance(0.3) ? " && " + Expr(1, 2) : "")
             << " {\n";
        // The increment comes first in the body so that a `continue` cannot skip it. With a bound
        // of 3 the body sees 1, 2 and 3, and then the loop ends.
        out_ << in << "  " << c << " += 1;\n";
        scope_.push_back({c, 8, false});
        // The mark is taken after the counter is pushed: the counter is declared outside the loop
        // and stays readable after it, while names from the body are dropped.
        size_t mark = scope_.size();
        int n = Pick(1, 4);
        for (int i = 0; i < n; ++i) {
          if (Chance(0.15))
            out_ << in << "  if " << Expr(1, 2) << " { " << (Chance(0.5) ? "break" : "continue") << "; }\n";
          Statement(depth + 1, loops + 1);
        }
        scope_.resize(mark);
        out_ << in << "}\n";
        return;
      }
      case 10: {
        // A call as a statement.
        std::vector<Fn*> callable;
        for (auto& f : fns_)
          if (&f != current_) callable.push_back(&f);
        if (callable.empty()) return Output(in);
        out_ << in << Call(*callable[Pick(0, callable.size() - 1)]) << ";\n";
        return;
      }
      default: {
        // The one place that writes a self-call. In main `current_` is null, and there, as in
        // functions that are not recursive, an output statement is written instead.
        if (current_ && current_->recursive) {
          out_ << in << "var r" << counter_ << ": " << Type(current_->result ? current_->result : 8)
               << " = 0;\n";
          if (current_->result)
            out_ << in << "r" << counter_ << " = " << Call(*current_) << ";\n";
          else
            out_ << in << Call(*current_) << ";\n";
          scope_.push_back({"r" + std::to_string(counter_++), current_->result ? current_->result : 8, true});
          return;
        }
        Output(in);
      }
    }
  }

  void Output(const std::string& in) {
    switch (Pick(0, 5)) {
      case 0: out_ << in << "put(" << Expr(8, 2) << ");\n"; return;
      case 1: out_ << in << "print_dec(" << Expr(Width(), 3) << ");\n"; return;
      case 2: out_ << in << "print_hex(" << Expr(Width(), 2) << ");\n"; return;
      // Widths 1 to 9 include 6 and 9, which Width() never gives.
      case 3: out_ << in << "print_bin(" << Expr(Pick(1, 9), 2) << ");\n"; return;
      case 4: out_ << in << "print(\"" << (Chance(0.5) ? "x=" : " \\n") << "\");\n"; return;
      default: out_ << in << "putbit(" << Expr(1, 2) << ");\n"; return;
    }
  }

  std::string Index(const Array& a) {
    std::string i = Expr(8, 2);
    // Now and then an index that may be out of range (never a constant one, which the
    // compiler refuses).
    if (Chance(0.85)) return "(" + i + ") % " + std::to_string(a.length);
    for (auto& x : scope_)
      if (x.width == 8) return "(" + i + ") ^ " + x.name;
    // No 8-bit name is in scope, so the index falls back to the remainder, which lies in 0 to
    // length - 1.
    return "(" + i + ") % " + std::to_string(a.length);
  }

  // A call from outside starts the depth at 0 to 4, which fits u3 and gives at most five nested
  // levels along one chain. Arguments start again at depth 2 whatever the depth of the surrounding
  // expression, so calls within calls are ended by chance, not by the depth limit.
  std::string Call(const Fn& f) {
    std::string s = f.name + "(";
    for (size_t i = 0; i < f.params.size(); ++i) {
      if (i) s += ", ";
      if (f.recursive && i == 0)
        s += &f == current_ ? "d - 1" : std::to_string(Pick(0, 4));
      else
        s += Expr(f.params[i], 2);
    }
    return s + ")";
  }

  // An expression of width w (1: a bit). The parts are drawn one statement at a time, left to
  // right: the order of operands of + is the compiler's choice, and the seed's program must not be.
  std::string Expr(int w, int depth) {
    if (depth <= 0 || Chance(0.25)) return Leaf(w);
    int k = Pick(0, 13);
    std::string a, b;
    switch (k) {
      case 0:
      case 1:
      case 2: {
        static const char* ops[] = {"+", "-", "&", "|", "^", "*", "/", "%"};
        // Four times in five one of the first five operators is taken; otherwise any of the eight,
        // so `*`, `/` and `%` each come up once in 40.
        std::string op = ops[Pick(0, Chance(0.8) ? 4 : 7)];
        a = Expr(w, depth - 1);
        b = Expr(w, depth - 1);
        return "(" + a + " " + op + " " + b + ")";
      }
      case 3: {
        static const char* ops[] = {"<<", ">>"};
        a = Expr(w, depth - 1);
        std::string op = ops[Pick(0, 1)];
        // The count runs past the width on purpose of coverage: for u8 it is 0 to 9, so shifts by
        // exactly the width and by more occur.
        return "(" + a + " " + op + " " + std::to_string(Pick(0, w + 1)) + ")";
      }
      case 4:
      case 5: {
        if (w != 1) return Type(w) + "(" + Expr(Width(), depth - 1) + ")";
        static const char* ops[] = {"==", "!=", "<", "<=", ">", ">="};
        // Both sides of a comparison get the same width v, drawn once; only the result is a bit.
        int v = Width();
        a = Expr(v, depth - 1);
        std::string op = ops[Pick(0, 5)];
        b = Expr(v, depth - 1);
        return "(" + a + " " + op + " " + b + ")";
      }
      case 6:
        if (w == 1) {
          a = Expr(1, depth - 1);
          std::string op = Chance(0.5) ? " && " : " || ";
          b = Expr(1, depth - 1);
          return "(" + a + op + b + ")";
        }
        return "~" + Expr(w, depth - 1);
      case 7:
        if (w == 1) return "!" + Expr(1, depth - 1);
        return "-" + Expr(w, depth - 1);
      case 8: {
        std::vector<Fn*> callable;
        for (auto& f : fns_)
          if (f.result == w && &f != current_) callable.push_back(&f);
        if (!callable.empty() && Chance(0.7)) return Call(*callable[Pick(0, callable.size() - 1)]);
        return Leaf(w);
      }
      case 9:
        for (auto& a : arrays_)
          if (a.width == w) return a.name + "[" + Index(a) + "]";
        return Leaf(w);
      case 10:
        if (Chance(0.3)) return w == 8 ? "get()" : (w == 1 ? "getbit()" : Type(w) + "(get())");
        return Leaf(w);
      default: return Leaf(w);
    }
  }

  // Ends the recursion of Expr: a variable of the right width if there is one, else at times a
  // local converted to it, else a constant, which is always possible.
  std::string Leaf(int w) {
    std::vector<Var*> vars;
    for (auto& x : scope_)
      if (x.width == w) vars.push_back(&x);
    for (auto& x : globals_)
      if (x.width == w) vars.push_back(&x);
    if (!vars.empty() && Chance(0.7)) return vars[Pick(0, vars.size() - 1)]->name;
    if (!scope_.empty() && Chance(0.3)) {
      Var& v = scope_[Pick(0, scope_.size() - 1)];
      return Type(w) + "(" + v.name + ")";
    }
    return Constant(w);
  }

  // The standard fixes this engine's sequence. Adding, removing or reordering a single draw
  // changes the programs that seeds stand for, and the recorded digest with them.
  std::mt19937_64 rng_;
  std::ostringstream out_;
  std::vector<Var> globals_;
  std::vector<Var> scope_;
  std::vector<Array> arrays_;
  std::deque<Fn> fns_;
  Fn* current_ = nullptr;
  // Shared by the `v`, `c` and `r` names and never reset, so a name is not used twice even across
  // functions.
  int counter_ = 0;
  bool deep_ = false;
};

// The common terms in which the evaluator's result and zuv's are compared. EndName indexes its
// table by these values, so both must keep the same order.
enum class End { Ended, EndOfInput, Error, Timeout };

const char* EndName(End e) {
  static const char* names[] = {"ended", "end of input", "run-time error", "timeout"};
  return names[static_cast<int>(e)];
}

}  // namespace

std::string RandomProgram(uint64_t seed) { return Generator(seed).Program(); }

// Runs the program twice, in the evaluator and as compiled zuv code, and compares the output and
// the way each ended. The evaluator goes first, since its step limit weeds out long programs
// before zuv is started.
Verdict Differ(const std::string& source, const std::string& input) {
  Verdict v;
  nib::CompileOptions options;
  auto c = nib::Compile("random.nib", source, options);
  // Generated programs are meant to be valid, so a refusal by the compiler counts as a difference.
  if (!c->ok()) {
    v.same = false;
    v.detail = "does not compile:\n" + c->Report();
    return v;
  }
  nib::Outcome want = nib::Evaluate(*c->program, input, options.stackDepth, 2'000'000);
  if (want.status == nib::Outcome::StepLimit) {
    v.skipped = true;
    return v;
  }
  End wantEnd = want.status == nib::Outcome::Ended        ? End::Ended
                : want.status == nib::Outcome::EndOfInput ? End::EndOfInput
                                                          : End::Error;
  auto parsed = zuv::ParseString(c->zuv);
  if (parsed.err) {
    v.same = false;
    v.detail = "zuv refuses the program: " + parsed.err->Error();
    return v;
  }
  zuv::bitio::MemorySource in(input);
  zuv::bitio::MemorySink out;
  zuv::Execution run(parsed.program, in, out);
  zuv::StopReasons r = run.Continue(400'000'000);
  End got = End::Timeout;
  std::string why;
  if (r.Has(zuv::StopReason::Ended)) {
    got = End::Ended;
  } else if (r.Has(zuv::StopReason::Failed)) {
    why = run.Err()->Error();
    // End of input is told from other failures only by the end of the message, so this depends on
    // zuv's wording.
    got = why.ends_with(": EOF") ? End::EndOfInput : End::Error;
  }
  std::string gotOut(out.Text());
  // A program that the evaluator ends within its budget may still need more lines of zuv than
  // the run allows (decimal printing of 64-bit words costs thousands): too slow to compare,
  // provided that what it printed so far is what the evaluator printed.
  if (got == End::Timeout && want.out.starts_with(gotOut)) {
    v.skipped = true;
    v.detail = "zuv's budget of lines ran out";
    return v;
  }
  // `wantEnd` is never Timeout, so a run that timed out after printing something else is reported
  // here: "129" against "12345" differs, while "123" was skipped above. Error messages are not
  // compared, only the kind of end.
  if (got != wantEnd || gotOut != want.out) {
    v.same = false;
    v.detail = std::string("evaluator: ") + nib::StatusName(want.status) + ", output \"" + want.out +
               "\"\nzuv: " + EndName(got) + (why.empty() ? "" : " (" + why + ")") + ", output \"" + gotOut +
               "\"\n";
  }
  return v;
}

// Shrinks a failing program greedily, keeping each removal after which it still fails. Passes
// repeat until one removes nothing, which must happen since every kept removal makes the text
// shorter.
std::string Reduce(const std::string& source, const std::string& input) {
  std::vector<std::string> lines;
  std::istringstream in(source);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  auto join = [](const std::vector<std::string>& ls) {
    std::string s;
    for (auto& l : ls) s += l + "\n";
    return s;
  };
  auto fails = [&](const std::vector<std::string>& ls) {
    std::string s = join(ls);
    nib::CompileOptions o;
    // Differ also reports programs that do not compile. Without this check, dropping a needed
    // declaration would count as a failure and the reduction would drift away from the real
    // difference.
    if (!nib::Compile("reduced.nib", s, o)->ok()) return false;
    Verdict v = Differ(s, input);
    return !v.same && !v.skipped;
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      // A line, or a line that opens a block together with the whole block.
      size_t end = i + 1;
      if (!lines[i].empty() && lines[i].back() == '{') {
        int depth = 0;
        for (size_t k = i; k < lines.size(); ++k) {
          for (char ch : lines[k]) depth += ch == '{' ? 1 : ch == '}' ? -1 : 0;
          // Depth is tested after a whole line, so `} else {` inside an `if` goes from 1 to 0 and
          // back to 1 and the whole chain is taken. Starting at `} else {` itself, the sum is 0 at
          // once and only that line is taken.
          if (depth <= 0) {
            end = k + 1;
            break;
          }
        }
      }
      // The larger cut is tried first. Removing the opening line alone can also work, as with `}
      // else {`, where it joins two branches.
      for (size_t e : {end, i + 1}) {
        std::vector<std::string> t(lines.begin(), lines.begin() + i);
        t.insert(t.end(), lines.begin() + e, lines.end());
        if (fails(t)) {
          lines = t;
          changed = true;
          break;
        }
      }
    }
  }
  return join(lines);
}

}  // namespace nibtest
