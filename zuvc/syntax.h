// Nib's front end: source files, diagnostics, tokens and the syntax tree that the parser builds,
// the checker annotates, and both the evaluator and the code generator walk.
//
// The tree's depth is bounded by the parser (kMaxNesting), so every later walk may recurse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nib {

// A place in a source: file index, line and column from 1 (columns count characters).
struct Pos {
  int file = 0;
  int line = 0;
  int col = 0;
  friend bool operator==(const Pos&, const Pos&) = default;
};

struct SourceFile {
  std::string path;  // as given, or "<std/NAME>" for a built-in module
  std::string text;
  std::string_view Line(int line) const;  // without its line feed; empty past the end
};

struct Diagnostic {
  enum Severity { Error, Warning, Note } severity;
  Pos pos;
  std::string message;
};

// Every source of one compilation and what was said about them.
class Sources {
 public:
  int Add(std::string path, std::string text);
  const SourceFile& File(int i) const { return files_[i]; }
  size_t Count() const { return files_.size(); }

  void Report(Diagnostic::Severity s, Pos p, std::string message);
  void Error(Pos p, std::string message) { Report(Diagnostic::Error, p, std::move(message)); }
  void Warning(Pos p, std::string message) { Report(Diagnostic::Warning, p, std::move(message)); }
  int Errors() const { return errors_; }
  const std::vector<Diagnostic>& Diagnostics() const { return diags_; }
  // "file:line:col: error: message", the source line and a caret under the column; a
  // diagnostic of the whole file (line 0) is "file: error: message".
  std::string Format(const Diagnostic& d) const;
  void Sort();  // the diagnostics in order of their place

 private:
  std::vector<SourceFile> files_;
  std::vector<Diagnostic> diags_;
  int errors_ = 0;
};

// ---- Tokens ----

enum class Tok : uint8_t {
  End,
  Ident,
  Number,
  String,
  Char,
  // keywords
  KwFn,
  KwVar,
  KwConst,
  KwIf,
  KwElse,
  KwWhile,
  KwBreak,
  KwContinue,
  KwReturn,
  KwImport,
  KwTrue,
  KwFalse,
  // punctuation and operators
  LParen,
  RParen,
  LBrace,
  RBrace,
  LBracket,
  RBracket,
  Comma,
  Semi,
  Colon,
  Arrow,
  Assign,
  PlusAssign,
  MinusAssign,
  StarAssign,
  AndAssign,
  OrAssign,
  XorAssign,
  ShlAssign,
  ShrAssign,
  Plus,
  Minus,
  Star,
  Slash,
  Percent,
  Amp,
  Pipe,
  Caret,
  Tilde,
  Bang,
  Shl,
  Shr,
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  AndAnd,
  OrOr,
  Bad
};
const char* TokName(Tok t);

struct Token {
  Tok kind;
  Pos pos;
  std::string text;    // identifier, or a string literal's bytes after escapes
  uint64_t value = 0;  // number and character literals
};

// Reports bad characters, unterminated literals and numbers out of range to `sources`.
std::vector<Token> Lex(Sources& sources, int file);

// ---- The tree ----

// The tree's height: blocks, parentheses and operators each count a level (a chain a + b + c
// is as tall as it is long); deeper is an error, not a crash.
constexpr int kMaxNesting = 200;

struct Symbol;
struct Function;

enum class Op : uint8_t {
  Add,
  Sub,
  Mul,
  Div,
  Mod,
  And,
  Or,
  Xor,
  Shl,
  Shr,
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  LogAnd,
  LogOr,
  Neg,
  Not,
  LogNot
};
const char* OpText(Op op);

enum class ExprKind : uint8_t { Number, Name, Unary, Binary, Call, Index, Cast };

struct Expr {
  ExprKind kind;
  Pos pos;
  Op op = Op::Add;
  std::string name;    // Name, Call, Index: the name; Call of a builtin: its name
  uint64_t value = 0;  // Number; Cast: the target width
  std::string text;    // a string argument (print)
  bool hasText = false;
  std::vector<std::unique_ptr<Expr>> kids;

  // Filled by the checker.
  int width = 0;  // 0: an untyped constant; otherwise 1..64
  bool isConst = false;
  uint64_t constValue = 0;
  Symbol* sym = nullptr;   // Name, Index: the variable or array
  Function* fn = nullptr;  // Call of a user function
  int builtin = -1;        // Call of a builtin (Builtin)
  bool effects = false;    // contains a call, an input or an index that may fail
  int height = 1;          // levels of the tree from here down, this one counted (the parser's)
};
using ExprPtr = std::unique_ptr<Expr>;

enum class StmtKind : uint8_t { Block, Var, Assign, If, While, Break, Continue, Return, ExprStmt };

struct Stmt {
  StmtKind kind;
  Pos pos;
  Pos end;          // Block: the closing brace
  Op op = Op::Add;  // Assign: the operator of a compound assignment
  bool compound = false;
  std::string name;   // Var
  int declWidth = 0;  // Var
  ExprPtr target;     // Assign: a Name or Index
  ExprPtr value;      // Var init, Assign value, While condition, Return, ExprStmt
  // If: a condition for each branch (`if`, then each `else if`), where its `if` stands, and in
  // body a block for each, then the else block if there is one. A chain of else-ifs is one
  // statement: a dispatch over many cases nests nothing.
  std::vector<ExprPtr> conds;
  std::vector<Pos> condPos;
  std::vector<std::unique_ptr<Stmt>> body;  // Block; If: as above; While: [body]
  Symbol* sym = nullptr;                    // Var: the declared local
  Stmt* loop = nullptr;                     // Break, Continue: the loop
};
using StmtPtr = std::unique_ptr<Stmt>;

enum class SymKind : uint8_t { Global, Local, Param, Const, Array };

struct Symbol {
  SymKind kind;
  std::string name;
  Pos pos;
  int width = 1;
  uint64_t length = 0;      // arrays
  uint64_t constValue = 0;  // constants and global initial values
  bool typedConst = false;
  Function* owner = nullptr;  // locals and params
  int id = 0;                 // dense per kind: globals and arrays in the program, locals in the function
  bool hidden = false;        // a temporary the code generator made
};

struct Function {
  std::string name;
  Pos pos;
  std::vector<Symbol*> params;
  int resultWidth = 0;  // 0: no result
  StmtPtr body;
  std::vector<std::unique_ptr<Symbol>> locals;  // params first, then every local, in order
  int scc = -1;                                 // functions that call each other share an scc
  bool recursive = false;                       // in a cycle of calls (itself included)
  bool used = false;
};

struct Program {
  std::vector<std::unique_ptr<Symbol>> globals;  // variables, constants and arrays
  std::vector<std::unique_ptr<Function>> functions;
  Function* main = nullptr;
  std::vector<Symbol*> inits;  // globals with a nonzero initial value, in order
};

// Builtins: the I/O that the language offers.
enum Builtin : int { BPut, BPutBit, BPrint, BPrintDec, BPrintHex, BPrintBin, BGet, BGetBit, BuiltinCount };
const char* BuiltinName(int b);

// Parses the file and every file it imports. Returns the items in order; reports errors.
struct Items {
  struct FnDecl {
    std::string name;
    Pos pos;
    std::vector<std::pair<std::string, int>> params;
    std::vector<Pos> paramPos;
    int result = 0;
    StmtPtr body;
  };
  std::vector<FnDecl> fns;
  struct ConstDecl {
    std::string name;
    Pos pos;
    int width = 0;
    ExprPtr value;
  };
  std::vector<ConstDecl> consts;
  struct VarDecl {
    std::string name;
    Pos pos;
    int width = 0;
    ExprPtr length;  // arrays
    ExprPtr init;
  };
  std::vector<VarDecl> vars;
  // declaration order over the three kinds: 'c' const, 'v' var, 'f' function, with indices
  std::vector<std::pair<char, int>> order;
};

// Resolves imports: a path relative to the importing file, then each of `includeDirs`, then
// the built-in modules ("std/text.nib" ...).
// A source (the file compiled, or a module it imports) larger than this is refused rather
// than read: a device that never ends, such as /dev/zero, or a huge file would take all memory.
constexpr size_t kMostSourceBytes = size_t{64} << 20;
inline constexpr const char* kTooLargeSource = "larger than 64 MiB, the most a source may be";

void ParseProgram(Sources& sources, int file, const std::vector<std::string>& includeDirs, Items& items);

// Names, types and widths; folds constants. After errors (sources.Errors()) the program is
// only good for looking up names.
std::unique_ptr<Program> Check(Sources& sources, Items& items);

}  // namespace nib
