// Nib's parser: recursive descent over the tokens of each file, one token of lookahead.
// A tree taller than kMaxNesting is an error, so every walk over it stays shallow.
// After a syntax error the parser skips to the end of the statement and goes on, so that one
// run reports every error of a file.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "text/quote.h"
#include "zuvc/library.h"
#include "zuvc/syntax.h"

namespace nib {

// The numeric value of op indexes the table, so the texts must stand in the order of Op's
// enumerators. "-" appears twice because subtraction and negation are separate operators with the
// same spelling.
const char* OpText(Op op) {
  static const char* t[] = {"+",  "-", "*",  "/", "%",  "&",  "|",  "^", "<<", ">>", "==",
                            "!=", "<", "<=", ">", ">=", "&&", "||", "-", "~",  "!"};
  return t[static_cast<int>(op)];
}

namespace {

// Carries no data: Fail has already reported the message, and the throw only unwinds to the
// nearest handler, in Block or in File.
struct SyntaxError {};

// "bit" and u1..u64 name types; returns the width, 0 for no type name, -1 for a bad width.
int TypeWidth(const std::string& name) {
  if (name == "bit") return 1;
  if (name.size() < 2 || name[0] != 'u') return 0;
  int w = 0;
  for (size_t i = 1; i < name.size(); ++i) {
    // Another character after the 'u' makes it an ordinary identifier: u8x gives 0, not -1.
    if (name[i] < '0' || name[i] > '9') return 0;
    // Stops long digit strings before w can overflow: w is at most 100 when multiplied, so it
    // never exceeds 1009.
    if (w > 100) return -1;
    w = w * 10 + (name[i] - '0');
  }
  // A leading zero is refused, so u0 and u08 both give -1 and a width has a single spelling.
  if (name[1] == '0') return -1;
  return w >= 1 && w <= 64 ? w : -1;
}

// Parses the tokens of one file. Control runs from File through Item, Block and Statement to
// Expression, Unary and Primary, all moving the one cursor i_. Finished declarations are appended
// to items_ and import requests to imports_; both belong to the caller and must outlive the
// parser.
class Parser {
 public:
  Parser(Sources& s, int file, Items& items, std::vector<std::pair<std::string, Pos>>& imports)
      : s_(s), toks_(Lex(s, file)), items_(items), imports_(imports) {}

  // Item stores a declaration only after its last token has been accepted, so an error that
  // reaches this handler leaves no half-built entry in items_.
  void File() {
    while (Peek().kind != Tok::End) {
      try {
        Item();
      } catch (SyntaxError&) {
        SkipItem();
      }
    }
  }

 private:
  // Looking past the end yields the last token again, so callers need no bounds check. The token
  // list must not be empty, or size() - 1 would wrap around.
  const Token& Peek(int k = 0) const { return toks_[std::min(i_ + k, toks_.size() - 1)]; }
  Token Next() {
    Token t = Peek();
    // The cursor stays on the last token, which keeps i_ a valid index however often Next is
    // called.
    if (i_ < toks_.size() - 1) ++i_;
    return t;
  }
  bool Accept(Tok k) {
    if (Peek().kind != k) return false;
    Next();
    return true;
  }
  [[noreturn]] void Fail(const Token& at, const std::string& what) {
    s_.Error(at.pos, what);
    throw SyntaxError{};
  }
  [[noreturn]] void Expected(const std::string& what) {
    const Token& t = Peek();
    std::string found = t.kind == Tok::Ident ? "'" + t.text + "'" : TokName(t.kind);
    Fail(t, "expected " + what + ", found " + found);
  }
  Token Expect(Tok k) {
    if (Peek().kind != k) Expected(TokName(k));
    return Next();
  }
  // Opens one nesting level. The caller lowers depth_ again on its normal path; a throw skips
  // that, which is why Block restores a saved depth and Item starts from 0.
  void Enter(const Token& at) {
    if (++depth_ > kMaxNesting) Fail(at, "nesting deeper than " + std::to_string(kMaxNesting) + " levels");
  }

  // Takes at least one token unless the input has ended, so File cannot loop on the same error.
  // After an error in a function's header the braces are counted through its body, and the
  // semicolons in there do not end the skip.
  void SkipItem() {
    int braces = 0;
    while (Peek().kind != Tok::End) {
      Tok k = Next().kind;
      if (k == Tok::LBrace) ++braces;
      // The test is <= 0 because a '}' met before any '{' brings the count to -1, and that ends
      // the skip too.
      if (k == Tok::RBrace && --braces <= 0) return;
      if (k == Tok::Semi && braces == 0) return;
    }
  }
  // Inside a block: to the statement's ';', or to the '}' that closes the block (not consumed).
  void SkipStatement() {
    // Counts only braces opened during the skip. In "while (a { b; } c;" the missing ')' is
    // noticed at '{', so the skip runs over "{ b; }" and parsing resumes at c.
    int braces = 0;
    while (Peek().kind != Tok::End) {
      Tok k = Peek().kind;
      if (k == Tok::RBrace && braces == 0) return;
      Next();
      if (k == Tok::LBrace) ++braces;
      if (k == Tok::RBrace && --braces == 0) return;
      if (k == Tok::Semi && braces == 0) return;
    }
  }

  // Returns the width and consumes the token only once it is known to be a valid type, so an error
  // leaves the cursor on the offending name.
  int Type() {
    const Token& t = Peek();
    if (t.kind != Tok::Ident) Expected("a type");
    int w = TypeWidth(t.text);
    if (w == 0) Expected("a type (bit, u1 to u64)");
    if (w < 0) Fail(t, "a word has 1 to 64 bits: '" + t.text + "' is no type");
    Next();
    return w;
  }

  void Item() {
    Token t = Peek();
    // An error in the previous item may have left levels open; without the reset they would count
    // against this one.
    depth_ = 0;
    if (Accept(Tok::KwImport)) {
      Token path = Expect(Tok::String);
      Expect(Tok::Semi);
      imports_.push_back({path.text, path.pos});
    } else if (Accept(Tok::KwConst)) {
      Items::ConstDecl c;
      Token name = Expect(Tok::Ident);
      c.name = name.text;
      c.pos = name.pos;
      if (Accept(Tok::Colon)) c.width = Type();
      Expect(Tok::Assign);
      c.value = Expression();
      Expect(Tok::Semi);
      // The index is the list's size before the push, so it names the entry about to be added.
      // order thereby keeps the source order across the three separate lists: the second variable
      // is recorded as {'v', 1}.
      items_.order.push_back({'c', static_cast<int>(items_.consts.size())});
      items_.consts.push_back(std::move(c));
    } else if (Accept(Tok::KwVar)) {
      Items::VarDecl v;
      Token name = Expect(Tok::Ident);
      v.name = name.text;
      v.pos = name.pos;
      Expect(Tok::Colon);
      v.width = Type();
      if (Accept(Tok::LBracket)) {
        // The length is kept as an expression tree; nothing is evaluated while parsing.
        v.length = Expression();
        Expect(Tok::RBracket);
      }
      if (Accept(Tok::Assign)) v.init = Expression();
      Expect(Tok::Semi);
      items_.order.push_back({'v', static_cast<int>(items_.vars.size())});
      items_.vars.push_back(std::move(v));
    } else if (Accept(Tok::KwFn)) {
      Items::FnDecl f;
      Token name = Expect(Tok::Ident);
      f.name = name.text;
      f.pos = name.pos;
      Expect(Tok::LParen);
      if (Peek().kind != Tok::RParen) {
        do {
          Token p = Expect(Tok::Ident);
          Expect(Tok::Colon);
          f.params.push_back({p.text, Type()});
          // paramPos runs parallel to params: the same index gives a parameter and its position.
          f.paramPos.push_back(p.pos);
        } while (Accept(Tok::Comma));
      }
      Expect(Tok::RParen);
      if (Accept(Tok::Arrow)) f.result = Type();
      f.body = Block();
      items_.order.push_back({'f', static_cast<int>(items_.fns.size())});
      items_.fns.push_back(std::move(f));
    } else {
      Fail(t, std::string("expected 'fn', 'var', 'const' or 'import', found ") +
                  (t.kind == Tok::Ident ? "'" + t.text + "'" : TokName(t.kind)));
    }
  }

  StmtPtr NewStmt(StmtKind k, Pos p) {
    auto s = std::make_unique<Stmt>();
    s->kind = k;
    s->pos = p;
    return s;
  }

  StmtPtr Block() {
    Token open = Expect(Tok::LBrace);
    Enter(open);
    StmtPtr b = NewStmt(StmtKind::Block, open.pos);
    while (Peek().kind != Tok::RBrace) {
      // This throw leaves the block, since it lies outside the try below. An enclosing block
      // catches it, finds the end of file as well and fails in turn.
      if (Peek().kind == Tok::End)
        Fail(Peek(), "expected '}' to close the block opened at line " + std::to_string(open.pos.line) +
                         ", found end of file");
      // An error inside two open parentheses would leave depth_ two too high, and later statements
      // of the block would hit the nesting limit early.
      int saved = depth_;
      try {
        b->body.push_back(Statement());
      } catch (SyntaxError&) {
        depth_ = saved;
        SkipStatement();
      }
    }
    b->end = Next().pos;
    --depth_;
    return b;
  }

  StmtPtr Statement() {
    Token t = Peek();
    switch (t.kind) {
      case Tok::LBrace: return Block();
      case Tok::KwVar: {
        Next();
        StmtPtr s = NewStmt(StmtKind::Var, t.pos);
        Token name = Expect(Tok::Ident);
        s->name = name.text;
        // The statement's position moves from the keyword to the variable's name.
        s->pos = name.pos;
        Expect(Tok::Colon);
        s->declWidth = Type();
        if (Peek().kind == Tok::LBracket)
          Fail(Peek(), "arrays are declared at the top level, outside functions");
        if (Accept(Tok::Assign)) s->value = Expression();
        Expect(Tok::Semi);
        return s;
      }
      case Tok::KwIf: {
        Next();
        // conds[i] belongs to body[i], and a final else adds one body without a condition: "if a
        // {} else if b {} else {}" gives two conditions and three bodies.
        StmtPtr s = NewStmt(StmtKind::If, t.pos);
        for (Token at = t;;) {
          Enter(at);
          s->condPos.push_back(at.pos);
          s->conds.push_back(Expression());
          s->body.push_back(Block());
          // Closing the level before looking for else keeps a chain flat: the tenth "else if" is
          // no deeper than the first.
          --depth_;
          if (!Accept(Tok::KwElse)) break;
          if (Peek().kind != Tok::KwIf) {
            s->body.push_back(Block());
            break;
          }
          at = Next();
        }
        return s;
      }
      case Tok::KwWhile: {
        Next();
        // value holds the condition and body[0] the loop's block.
        StmtPtr s = NewStmt(StmtKind::While, t.pos);
        s->value = Expression();
        s->body.push_back(Block());
        return s;
      }
      case Tok::KwBreak:
      case Tok::KwContinue: {
        Next();
        Expect(Tok::Semi);
        return NewStmt(t.kind == Tok::KwBreak ? StmtKind::Break : StmtKind::Continue, t.pos);
      }
      case Tok::KwReturn: {
        Next();
        StmtPtr s = NewStmt(StmtKind::Return, t.pos);
        if (Peek().kind != Tok::Semi) s->value = Expression();
        Expect(Tok::Semi);
        return s;
      }
      default: break;
    }
    // Assignments and calls both begin with an expression, so the token after it decides which one
    // this is.
    ExprPtr e = Expression();
    Tok k = Peek().kind;
    // Plain '=' is missing here on purpose: it matches no entry, so the statement is not marked
    // compound.
    static const std::pair<Tok, Op> compound[] = {{Tok::PlusAssign, Op::Add}, {Tok::MinusAssign, Op::Sub},
                                                  {Tok::StarAssign, Op::Mul}, {Tok::AndAssign, Op::And},
                                                  {Tok::OrAssign, Op::Or},    {Tok::XorAssign, Op::Xor},
                                                  {Tok::ShlAssign, Op::Shl},  {Tok::ShrAssign, Op::Shr}};
    if (k == Tok::Assign || k == Tok::PlusAssign || k == Tok::MinusAssign || k == Tok::StarAssign ||
        k == Tok::AndAssign || k == Tok::OrAssign || k == Tok::XorAssign || k == Tok::ShlAssign ||
        k == Tok::ShrAssign) {
      Token op = Next();
      StmtPtr s = NewStmt(StmtKind::Assign, op.pos);
      // Parentheses make no node of their own, so "(a) = 1;" passes this test while "a + 1 = 2;"
      // fails.
      if (e->kind != ExprKind::Name && e->kind != ExprKind::Index)
        Fail(op, "the left side of an assignment must be a variable or an array element");
      s->pos = e->pos;
      for (auto& [tk, o] : compound)
        if (tk == k) {
          s->compound = true;
          s->op = o;
        }
      s->target = std::move(e);
      s->value = Expression();
      Expect(Tok::Semi);
      return s;
    }
    // If a ';' follows, the expression itself is at fault and the error points to its start;
    // otherwise it points to the token that does not fit, such as b in "a b;".
    if (e->kind != ExprKind::Call)
      Fail(Peek().kind == Tok::Semi ? t : Peek(), Peek().kind == Tok::Semi
                                                      ? "an expression statement must be a call"
                                                      : "expected ';' or an assignment");
    StmtPtr s = NewStmt(StmtKind::ExprStmt, e->pos);
    s->value = std::move(e);
    Expect(Tok::Semi);
    return s;
  }

  // ---- Expressions, loosest first: || && comparisons (+ - | ^) (* / % << >> &) unary ----

  static int Precedence(Tok k) {
    switch (k) {
      case Tok::OrOr: return 1;
      case Tok::AndAnd: return 2;
      case Tok::Eq:
      case Tok::Ne:
      case Tok::Lt:
      case Tok::Le:
      case Tok::Gt:
      case Tok::Ge: return 3;
      case Tok::Plus:
      case Tok::Minus:
      case Tok::Pipe:
      case Tok::Caret: return 4;
      case Tok::Star:
      case Tok::Slash:
      case Tok::Percent:
      case Tok::Shl:
      case Tok::Shr:
      case Tok::Amp: return 5;
      default: return 0;
    }
  }
  // Call it only for tokens with a nonzero Precedence; of those, '&' is the one left to the
  // default.
  static Op BinaryOp(Tok k) {
    switch (k) {
      case Tok::OrOr: return Op::LogOr;
      case Tok::AndAnd: return Op::LogAnd;
      case Tok::Eq: return Op::Eq;
      case Tok::Ne: return Op::Ne;
      case Tok::Lt: return Op::Lt;
      case Tok::Le: return Op::Le;
      case Tok::Gt: return Op::Gt;
      case Tok::Ge: return Op::Ge;
      case Tok::Plus: return Op::Add;
      case Tok::Minus: return Op::Sub;
      case Tok::Pipe: return Op::Or;
      case Tok::Caret: return Op::Xor;
      case Tok::Star: return Op::Mul;
      case Tok::Slash: return Op::Div;
      case Tok::Percent: return Op::Mod;
      case Tok::Shl: return Op::Shl;
      case Tok::Shr: return Op::Shr;
      default: return Op::And;
    }
  }

  ExprPtr NewExpr(ExprKind k, Pos p) {
    auto e = std::make_unique<Expr>();
    e->kind = k;
    e->pos = p;
    return e;
  }

  // Precedence climbing with the operands of one level in a loop: a chain a + b + c + ...
  // nests to the left without recursing; only parentheses and unary operators recurse.
  ExprPtr Expression(int minPrec = 1) {
    ExprPtr left = Unary();
    for (;;) {
      int p = Precedence(Peek().kind);
      if (p < minPrec || p == 0) return left;
      Token op = Next();
      // Asking for p + 1 makes operators of one level group to the left. In a - b * c - d the
      // right side of the first '-' is read at level 5, takes b * c and stops at the second '-',
      // giving (a - b * c) - d.
      ExprPtr right = p < 5 ? Expression(p + 1) : Unary();
      // The right operand was read at level 4, so in a < b < c it stops before the second '<',
      // which is then seen here.
      if (p == 3 && Precedence(Peek().kind) == 3)
        Fail(Peek(), "comparisons do not chain: use && between them, or parentheses");
      ExprPtr b = NewExpr(ExprKind::Binary, op.pos);
      b->op = BinaryOp(op.kind);
      b->height = 1 + std::max(left->height, right->height);
      // A long chain grows the tree without raising depth_, so its height has to be added to the
      // levels already open.
      if (depth_ + b->height > kMaxNesting)
        Fail(op, "an expression deeper than " + std::to_string(kMaxNesting) +
                     " levels (each operator counts one): split it into several statements");
      b->kids.push_back(std::move(left));
      b->kids.push_back(std::move(right));
      left = std::move(b);
    }
  }

  // The operand is read by Unary itself, so a sign binds tighter than any binary operator: -a * b
  // is (-a) * b.
  ExprPtr Unary() {
    Token t = Peek();
    if (t.kind == Tok::Minus || t.kind == Tok::Tilde || t.kind == Tok::Bang) {
      Next();
      Enter(t);
      ExprPtr e = NewExpr(ExprKind::Unary, t.pos);
      e->op = t.kind == Tok::Minus ? Op::Neg : t.kind == Tok::Tilde ? Op::Not : Op::LogNot;
      e->kids.push_back(Unary());
      e->height = 1 + e->kids[0]->height;
      --depth_;
      return e;
    }
    return Primary();
  }

  ExprPtr Primary() {
    Token t = Next();
    switch (t.kind) {
      case Tok::Number:
      case Tok::Char: {
        ExprPtr e = NewExpr(ExprKind::Number, t.pos);
        e->value = t.value;
        return e;
      }
      case Tok::KwTrue:
      case Tok::KwFalse: {
        // true and false become a cast of 1 or 0 to width 1, the same tree as bit(1) or bit(0). In
        // a Cast node value is the target width, and the height of 2 counts the number beneath it.
        ExprPtr e = NewExpr(ExprKind::Cast, t.pos);
        e->value = 1;
        ExprPtr n = NewExpr(ExprKind::Number, t.pos);
        n->value = t.kind == Tok::KwTrue;
        e->kids.push_back(std::move(n));
        e->height = 2;
        return e;
      }
      case Tok::LParen: {
        Enter(t);
        ExprPtr e = Expression();
        Expect(Tok::RParen);
        --depth_;
        return e;
      }
      case Tok::Ident: {
        int w = TypeWidth(t.text);
        // Without the '(' a type name is treated as a plain name. With it the cast wins over a
        // call, so a function named u8 could not be called.
        if (w != 0 && Peek().kind == Tok::LParen) {
          if (w < 0) Fail(t, "a word has 1 to 64 bits: '" + t.text + "' is no type");
          Token open = Next();
          Enter(open);
          ExprPtr e = NewExpr(ExprKind::Cast, t.pos);
          e->value = w;
          e->kids.push_back(Expression());
          e->height = 1 + e->kids[0]->height;
          Expect(Tok::RParen);
          --depth_;
          return e;
        }
        if (Peek().kind == Tok::LParen) {
          Token open = Next();
          Enter(open);
          ExprPtr e = NewExpr(ExprKind::Call, t.pos);
          e->name = t.text;
          if (Peek().kind != Tok::RParen) {
            do {
              // A string is accepted only as a whole call argument. It travels as a Number node
              // with hasText set, which tells it apart from a real number.
              if (Peek().kind == Tok::String) {
                Token str = Next();
                ExprPtr a = NewExpr(ExprKind::Number, str.pos);
                a->text = str.text;
                a->hasText = true;
                e->kids.push_back(std::move(a));
              } else {
                e->kids.push_back(Expression());
              }
              e->height = std::max(e->height, 1 + e->kids.back()->height);
            } while (Accept(Tok::Comma));
          }
          Expect(Tok::RParen);
          --depth_;
          return e;
        }
        // The index applies to a bare name, so name is the array and kids[0] the element's number.
        if (Peek().kind == Tok::LBracket) {
          Token open = Next();
          Enter(open);
          ExprPtr e = NewExpr(ExprKind::Index, t.pos);
          e->name = t.text;
          e->kids.push_back(Expression());
          e->height = 1 + e->kids[0]->height;
          Expect(Tok::RBracket);
          --depth_;
          return e;
        }
        ExprPtr e = NewExpr(ExprKind::Name, t.pos);
        e->name = t.text;
        return e;
      }
      default: --i_; Expected("an expression");
    }
  }

  Sources& s_;
  std::vector<Token> toks_;
  size_t i_ = 0;
  // Levels open at the cursor: blocks, if branches, parentheses, calls, indexes and unary
  // operators.
  int depth_ = 0;
  Items& items_;
  std::vector<std::pair<std::string, Pos>>& imports_;
};

// Binary mode keeps the bytes unchanged. ok tells whether the file could be opened, so an empty
// file gives "" with ok true.
std::string ReadFile(const std::filesystem::path& p, bool& ok) {
  std::ifstream in(p, std::ios::binary);
  ok = static_cast<bool>(in);
  std::stringstream ss;
  if (ok) ss << in.rdbuf();
  return ss.str();
}

}  // namespace

// Parses the given file and whatever it imports, directly or not, into one shared items. A module
// is marked in seen before it is queued, so repeated and circular imports end. The work list is a
// stack: the last import of a file is parsed first.
void ParseProgram(Sources& sources, int file, const std::vector<std::string>& includeDirs, Items& items) {
  std::set<std::string> seen;  // the files and built-in modules parsed, once each
  {
    // Registers the starting file under its canonical path, so a module that imports it back does
    // not parse it twice.
    std::error_code ec;
    auto canon = std::filesystem::weakly_canonical(sources.File(file).path, ec);
    seen.insert(ec ? sources.File(file).path : canon.string());
  }
  std::vector<int> work{file};
  while (!work.empty()) {
    int f = work.back();
    work.pop_back();
    std::vector<std::pair<std::string, Pos>> imports;
    Parser(sources, f, items, imports).File();
    for (auto& [path, pos] : imports) {
      std::string text, key;
      bool found = false;
      std::filesystem::path base = std::filesystem::path(sources.File(f).path).parent_path();
      // Built-in modules have names in angle brackets and no directory, so their own imports are
      // looked up only among the built-in ones.
      if (!sources.File(f).path.starts_with("<")) {
        // The importing file's directory comes before the include directories. An absolute import
        // path replaces the directory in front of it, as operator/ defines.
        std::vector<std::filesystem::path> tries{base / path};
        for (const std::string& d : includeDirs) tries.push_back(std::filesystem::path(d) / path);
        for (const auto& candidate : tries) {
          std::error_code ec;
          if (!std::filesystem::is_regular_file(candidate, ec)) continue;
          // The size is checked before reading. A module that is too large ends the search with an
          // error; later directories are not tried.
          if (const auto size = std::filesystem::file_size(candidate, ec); !ec && size > kMostSourceBytes) {
            sources.Error(pos, "module " + zuv::Quote(path) + " is " + kTooLargeSource);
            found = true;
            goto next;
          }
          text = ReadFile(candidate, found);
          if (found) {
            // The canonical path makes different spellings of one file, such as "a" and "./a",
            // meet in the same key.
            auto canon = std::filesystem::weakly_canonical(candidate, ec);
            key = ec ? candidate.string() : canon.string();
            if (!seen.insert(key).second) goto next;
            work.push_back(sources.Add(candidate.string(), std::move(text)));
            break;
          }
        }
      }
      // Reached without a match on disk, so a file takes precedence over a built-in module of the
      // same name.
      if (!found) {
        if (const std::string_view* lib = LibraryModule(path)) {
          if (seen.insert("<" + path + ">").second)
            work.push_back(sources.Add("<" + path + ">", std::string(*lib)));
        } else {
          sources.Error(pos, "cannot find module " + zuv::Quote(path));
        }
      }
    next:;
    }
  }
}

}  // namespace nib
