#include "translate_c.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "engine/program_forms.h"
#include "walk.h"

namespace zuv::bench {
namespace {

// The run-time support: the state arrays, the bit streams and the value operations, each
// with the language's checks in the language's order. Error codes 1-6 are the six run-time
// errors, 7 the end of input, 8 a target that names no line.
const char* const kPrelude = R"(#include <stdint.h>
#include <stddef.h>
#include <string.h>
#include <sys/mman.h>
enum { IS_BIT = 2, IS_ADDR = 4 };
enum { E_NOTLV = 1, E_UNASSIGNED, E_ADDROFVALUE, E_ADDROFADDR, E_DEREF, E_VALOFADDR, E_EOF, E_MISSING,
       E_RANGE = 99 };
static uint8_t st[NVARS] __attribute__((aligned(4096)));
static uint64_t ad[NVARS] __attribute__((aligned(4096)));
static const uint8_t* in_;
static size_t inLen_, inPos_;
static unsigned inBits_, inByte_;
static uint8_t* out_;
static size_t outCap_, outLen_;
static unsigned outBits_, outByte_;
#define RANGE(v) if ((v) >= NVARS) return E_RANGE
static inline int rd(uint64_t v, int* b) {
  RANGE(v);
  if (st[v] & IS_BIT) { *b = st[v] & 1; return 0; }
  if (st[v] & IS_ADDR) return E_VALOFADDR;
  st[v] = IS_BIT; *b = 0; return 0;
}
static inline int ta(uint64_t v) {
  RANGE(v);
  if (st[v] & IS_BIT) return 0;
  if (st[v] & IS_ADDR) return E_ADDROFADDR;
  st[v] = IS_BIT; return 0;
}
static inline int pt(uint64_t v, uint64_t* p) {
  RANGE(v);
  if (st[v] & IS_ADDR) { *p = ad[v]; return 0; }
  return st[v] & IS_BIT ? E_ADDROFVALUE : E_UNASSIGNED;
}
static inline int wb(uint64_t v, int b) {
  RANGE(v);
  if (st[v] & IS_ADDR) return E_DEREF;
  st[v] = IS_BIT | b; return 0;
}
static inline int wa(uint64_t v, uint64_t a) {
  RANGE(v);
  if (st[v] & IS_BIT) return E_VALOFADDR;
  ad[v] = a; st[v] = IS_ADDR; return 0;
}
static inline int cp(uint64_t v, uint64_t w) {
  RANGE(v); RANGE(w);
  if (st[v] & IS_BIT) {
    if (st[w] & IS_ADDR) return E_VALOFADDR;
    st[w] |= IS_BIT; st[v] = IS_BIT | (st[w] & 1); return 0;
  }
  if (st[w] & IS_ADDR) { ad[v] = ad[w]; st[v] = IS_ADDR; return 0; }
  if (st[v] & IS_ADDR) return st[w] & IS_BIT ? E_ADDROFVALUE : E_UNASSIGNED;
  if (!(st[w] & IS_BIT)) return E_UNASSIGNED;
  st[v] = IS_BIT | (st[w] & 1); return 0;
}
static inline void pr(unsigned b) {
  outByte_ = outByte_ << 1 | b;
  if (++outBits_ == 8) { if (outLen_ < outCap_) out_[outLen_++] = (uint8_t)outByte_; outBits_ = 0; outByte_ = 0; }
}
static inline int rb(int* b) {
  if (inBits_ == 0) { if (inPos_ == inLen_) return E_EOF; inByte_ = in_[inPos_++]; inBits_ = 8; }
  *b = inByte_ >> --inBits_ & 1; return 0;
}
#define FAIL(code) do { *line = LINE; return (code); } while (0)
#define TRY(x) do { int e_ = (x); if (e_) FAIL(e_); } while (0)
)";

// The suffix keeps arithmetic on the constant in unsigned 64 bits, as in 5ULL + 1.
std::string number(uint64_t n) { return std::to_string(n) + "ULL"; }

// The C of one line's statement, with the line's failures as FAIL. Variable v is element
// v - base of the arrays: following an address only ever adds to it, so numbering every
// variable from the lowest the program names changes nothing else.
class lineWriter {
 public:
  lineWriter(std::string& out, uint64_t base) : out_(out), base_(base) {}

  // Operand code is emitted left then right, before the store, so operand failures come before
  // those of the assignment. The pops run the other way, since the right value is on top.
  void statement(const Stmt* s) {
    switch (s->kind) {
      case StmtKind::AssignStmt: {
        const auto* a = static_cast<const AssignStmt*>(s);
        expr(&a->Left());
        expr(&a->Right());
        const value right = pop(), left = pop();
        if (left.is != kind::variable) {
          out_ += "FAIL(E_NOTLV);";
          break;
        }
        // A bit or an address is recognised from the expression's form, so its store is chosen
        // here. What a variable holds is known only at run time, which leaves that choice to cp.
        switch (right.is) {
          case kind::bit: out_ += "TRY(wb(" + left.c + ", " + right.c + "));"; break;
          case kind::address: out_ += "TRY(wa(" + left.c + ", " + right.c + "));"; break;
          case kind::variable: out_ += "TRY(cp(" + left.c + ", " + right.c + "));"; break;
        }
        break;
      }
      case StmtKind::JumpRegisterStmt:
        expr(&static_cast<const JumpRegisterStmt*>(s)->Right());
        // bitOf appends its check to out_ while the argument is being built, so the check lands
        // before "jump = ".
        out_ += "jump = " + bitOf(pop()) + ";";
        break;
      case StmtKind::PrintStmt:
        out_ += std::string("pr(") + (static_cast<const PrintStmt*>(s)->Bit() ? "1" : "0") + ");";
        break;
      case StmtKind::ReadStmt: out_ += "TRY(rb(&jump));"; break;
    }
  }

 private:
  // What an expression yields, known from its form alone: a bit (a literal, a NAND), an address
  // (THE ADDRESS OF) or a variable (VARIABLE n, THE VALUE AT, THE VALUE BEYOND).
  enum class kind { bit, address, variable };
  // The text has no side effects, so it can be used more than once; checks and loads have already
  // been emitted when a value is made.
  struct value {
    kind is;
    std::string c;  // a constant or a local
  };

  value pop() {
    value v = values_.back();
    values_.pop_back();
    return v;
  }
  std::string local(const char* type, const std::string& init) {
    std::string name = "t";
    name += std::to_string(locals_++);
    out_.append(type).append(" ").append(name).append(" = ").append(init).append(";");
    return name;
  }
  // The value operation: the bit that v denotes.
  std::string bitOf(const value& v) {
    // After an emitted FAIL the rest of the block is unreachable but must still be valid C, hence
    // the "0".
    switch (v.is) {
      case kind::bit: return v.c;
      case kind::address: out_ += "FAIL(E_VALOFADDR);"; return "0";
      case kind::variable: break;
    }
    const std::string b = local("int", "0");
    out_ += "TRY(rd(" + v.c + ", &" + b + "));";
    return b;
  }
  // The address that v holds, for following it.
  std::string pointerOf(const value& v) {
    // An address known from its form needs no load: THE VALUE AT THE ADDRESS OF VARIABLE 5 becomes
    // ta(5ULL) and then simply variable 5ULL.
    switch (v.is) {
      case kind::bit: out_ += "FAIL(E_DEREF);"; return "0";
      case kind::address: return v.c;
      case kind::variable: break;
    }
    const std::string p = local("uint64_t", "0");
    out_ += "TRY(pt(" + v.c + ", &" + p + "));";
    return p;
  }

  // In post-order, as the tree walker goes.
  void expr(const Expr* root) {
    WalkExpr(*root, [&](const Expr& node, WalkStep step) {
      if (step != WalkStep::Leave) return true;
      const Expr* e = &node;
      switch (e->kind) {
        case ExprKind::BitExpr:
          values_.push_back({kind::bit, static_cast<const BitExpr*>(e)->Bit() ? "1" : "0"});
          return true;
        case ExprKind::VarExpr:
          values_.push_back({kind::variable, number(static_cast<const VarExpr*>(e)->Number() - base_)});
          return true;
        default: break;
      }
      const value x = pop();
      switch (e->kind) {
        case ExprKind::NandExpr: {
          const value left = pop();
          const std::string a = bitOf(left), b = bitOf(x);
          values_.push_back({kind::bit, local("int", "!(" + a + " & " + b + ")")});
          break;
        }
        case ExprKind::AddrExpr:
          if (x.is == kind::bit) out_ += "FAIL(E_ADDROFVALUE);";
          if (x.is == kind::address) out_ += "FAIL(E_ADDROFADDR);";
          if (x.is == kind::variable) out_ += "TRY(ta(" + x.c + "));";
          values_.push_back({kind::address, x.c});
          break;
        case ExprKind::NextExpr:
          values_.push_back({kind::variable, local("uint64_t", pointerOf(x) + " + 1")});
          break;
        case ExprKind::StarExpr: values_.push_back({kind::variable, pointerOf(x)}); break;
        default: break;
      }
      return true;
    });
  }

  std::string& out_;
  const uint64_t base_;
  // Operands not yet consumed, the latest on top.
  std::vector<value> values_;
  // Starts at 0 for each program line; the braces around a line's block keep equal names apart.
  int locals_ = 0;
};

}  // namespace

std::string TranslateToC(const Program& prog) {
  // Room for the named variables and as many again, where pointers may walk. Large arrays are
  // given back to the system before each run, which then zeroes only the pages a run touches.
  const programFacts& facts = programForms::flat(prog)->facts;
  const uint64_t base = facts.smallestNamed, largest = facts.largestNamed;
  const uint64_t vars = std::max<uint64_t>(4096, 2 * (largest - base + 1));
  std::string c = "#define NVARS " + number(vars) + "\n";
  c += kPrelude;
  std::vector<uint64_t> numbers;
  for (const auto& [n, l] : prog.Lines()) numbers.push_back(n);
  std::sort(numbers.begin(), numbers.end());
  c += std::string("int ") + kTranslatedEntry +
       "(const uint8_t* in, size_t inLen, uint8_t* out, size_t outCap, size_t* outLen, uint64_t* line) {\n"
       "int jump = 0;\n"
       "if (sizeof ad > (1 << 20)) { madvise(st, sizeof st, MADV_DONTNEED); madvise(ad, sizeof ad, "
       "MADV_DONTNEED); }\n"
       "else { memset(st, 0, sizeof st); memset(ad, 0, sizeof ad); }\n"
       "in_ = in; inLen_ = inLen; inPos_ = 0; inBits_ = 0; out_ = out; outCap_ = outCap; outLen_ = 0;\n"
       "outBits_ = 0; outByte_ = 0;\n";
  auto label = [](uint64_t n) { return std::string("L").append(std::to_string(n)); };
  if (!numbers.empty()) c.append("goto ").append(label(numbers.front())).append(";\n");
  auto go = [&](const std::optional<uint64_t>& target) -> std::string {
    if (!target) return "goto done;";
    if (!prog.Find(*target)) return "FAIL(E_MISSING);";
    return "goto " + label(*target) + ";";
  };
  for (uint64_t n : numbers) {
    const line& l = *prog.Find(n);
    c.append(label(n)).append(": {\n#define LINE ").append(number(n)).append("\n");
    lineWriter(c, base).statement(l.stmt.get());
    if (l.goto0 == l.goto1) {
      c += go(l.goto0);
    } else {
      c += "if (jump) " + go(l.goto1) + " else " + go(l.goto0);
    }
    c += "\n#undef LINE\n}\n";
  }
  c += "done:\n"
       "if (outBits_ && outLen_ < outCap_) out_[outLen_++] = (uint8_t)(outByte_ << (8 - outBits_));\n"
       "*outLen = outLen_;\nreturn 0;\n}\n";
  return c;
}

namespace {

// FNV-1a over the text, the name of a kept translation.
uint64_t textHash(const std::string& text) {
  uint64_t h = 0xcbf29ce484222325u;
  for (const char ch : text) h = (h ^ static_cast<uint8_t>(ch)) * 0x100000001b3u;
  return h;
}

// Whether the folder is there, made if need be, and this user's alone.
bool ownFolder(const std::string& path) {
  struct stat st;
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
         (st.st_mode & 077) == 0;
}

}  // namespace

translatedRun CompileTranslation(const std::string& text, std::string& why) {
  // compare.sh starts the benchmark once a round, and a large program's C takes the compiler
  // minutes: each object is kept under its text's hash (and the compiler's), in a folder of
  // this user's, and compiled again only where it is missing.
  const std::string command0 = std::string(ZUV_BENCH_COMPILER) + " -x c -O2 -w -shared -fPIC";
  const char* tmp = std::getenv("TMPDIR");
  const std::string keep =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/zuv-translated-" + std::to_string(getuid());
  char name[32];
  std::snprintf(name, sizeof name, "/%016llx.so",
                static_cast<unsigned long long>(textHash(command0 + '\n' + text)));
  const std::string kept = keep + name;
  if (void* handle = ownFolder(keep) ? dlopen(kept.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr)
    return reinterpret_cast<translatedRun>(dlsym(handle, kTranslatedEntry));
  char dir[] = "/tmp/zuv-translated-XXXXXX";
  if (!mkdtemp(dir)) {
    why = "mkdtemp failed";
    return nullptr;
  }
  const std::string source = std::string(dir) + "/program.c", object = std::string(dir) + "/program.so";
  std::ofstream(source) << text;
  const std::string command = command0 + " -o " + object + " " + source;
  const int status = std::system(command.c_str());
  std::remove(source.c_str());
  void* handle = status == 0 ? dlopen(object.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
  // Renamed into place whole, so that a benchmark running beside this one never loads half of it.
  if (!handle || !ownFolder(keep) || std::rename(object.c_str(), kept.c_str()) != 0)
    std::remove(object.c_str());
  rmdir(dir);
  if (!handle) {
    why = status != 0 ? "the C compiler failed: " + command : std::string("dlopen: ") + dlerror();
    return nullptr;
  }
  return reinterpret_cast<translatedRun>(dlsym(handle, kTranslatedEntry));  // kept loaded
}

}  // namespace zuv::bench
