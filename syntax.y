// The grammar of zuv, LALR(1), with the actions that build the syntax tree and fill the program
// table. The parser keeps yacc's default reductions: a construct is completed as soon as the
// token after it shows that it cannot go on, and only then is that token examined. The checks
// made in the actions (numbers of 64 digits, a target given twice, a line number used twice)
// therefore fail at exactly those moments, with the token reader's counters as they stand.
//
// The parser is Bison's C skeleton, whose stacks are plain arrays. A failure ends the parse
// without an exception passing through it: the token reader's own failure is kept and read as a
// token no rule takes (so that the parser stops at once, and any action that runs before it sees
// the failure and does nothing), the syntax error is kept by yyerror, and an action that fails
// keeps its failure and aborts. Parse (parse.cc) reports the failure kept; every value left on
// the stacks is freed by the %destructor declarations.

%require "3.8"
%define api.prefix {zuvyy}
%define api.pure full
%define api.value.type {zuv::yyValue}
%define api.token.prefix {TOK_}
%define parse.error simple
%define api.token.raw

%code requires {
#include <cstdint>
#include <optional>

#include "ast.h"

namespace zuv {
class lex;

// A line whose goto clauses may still follow.
struct pendingLine {
  StmtPtr stmt;
  std::optional<uint64_t> goto0, goto1;
  uint64_t number = 0;
};

// The targets set by one goto clause: `target` for goto0, goto1 or both.
struct gotoTargets {
  uint64_t target;
  bool goto0, goto1;
};

// The value of a construct waiting on the parser's stack: one machine word of plain data. The
// records it points to belong to the stack entry: an action that builds on them takes them
// over and leaves null behind (take), and the %destructor declarations free whatever a failure
// leaves on the stack. A line and a goto clause have no value: there is one of each at most
// being read at a time, and the token reader holds it (pendingLine, pendingGoto).
union yyValue {
  Stmt* stmt;
  Expr* expr;
  uint64_t number;  // a bit
  // A number being read: its digits behind a leading 1 that marks how many there are, so
  // that leading zeros count. ONE ZERO is 0b110; at 63 digits the marker is the top bit.
  uint64_t digits;
};
}  // namespace zuv

// The stacks may grow as far as memory allows (nesting has no limit), moved as plain bytes.
#define ZUVYYSTYPE_IS_TRIVIAL 1
#define YYMAXDEPTH (PTRDIFF_MAX / 32)
}

%param {zuv::lex& lexer}

%code {
#include <bit>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "lexer.h"

namespace zuv {
namespace {

// The token reader gives keyword codes; the parser wants its own token kinds, which Bison
// numbers in the order of the %token list below. That list must name the keywords of
// keywords.def in their order, and nothing else: checked here at compile time.
#define ZUV_KEYWORD(name) TOK_##name,
constexpr int kKeywordKinds[] = {
#include "keywords.def"
};

constexpr bool keywordsInTokenOrder() {
  // Every keyword is a token, and the tokens are the keywords and Bison's own three.
  if (std::size(kKeywordKinds) != kKeywordCount || YYSYMBOL_YYACCEPT != 3 + kKeywordCount) return false;
  for (int i = 0; i < kKeywordCount; ++i)
    if (kKeywordKinds[i] != TOK_ZERO + i) return false;
  return true;
}
static_assert(keywordsInTokenOrder(), "the %token list of syntax.y and keywords.def differ");

// The value of a number: its digits without the marker.
uint64_t value(uint64_t digits) { return digits & ~(uint64_t{1} << (63 - std::countl_zero(digits))); }

// Takes a record over from its stack entry.
ExprPtr take(Expr*& e) { return ExprPtr(std::exchange(e, nullptr)); }
StmtPtr take(Stmt*& s) { return StmtPtr(std::exchange(s, nullptr)); }

// A record built, or null when memory ran out (the parse then ends, as after a failure).
template <class Build>
auto made(lex& lexer, Build&& build) -> decltype(build().release()) {
  if (lexer.outOfMemory) return nullptr;  // nothing more is tried once memory ran out
  try {
    return build().release();
  } catch (const std::bad_alloc&) {
    lexer.outOfMemory = true;
    return nullptr;
  }
}

// program → line | program line: a complete line goes into the table in the token reader's
// prog, or to its sink; false when that fails (the failure is kept).
bool addLine(lex& lexer, bool first) {
  if (lexer.failed()) return false;
  pendingLine& l = lexer.pendingLine;
  try {
    if (lexer.sink) {
      lexer.sink->Line(l);
      return true;
    }
    if (first) lexer.prog = Program::New();
    if (error err = lexer.prog.AddLine(l.number, std::move(l.stmt), l.goto0, l.goto1,
                                       lexer.sourceOfLine(lexer.prog.Size()))) {
      lexer.failure = err;
      return false;
    }
  } catch (const std::bad_alloc&) {
    lexer.outOfMemory = true;
    return false;
  }
  return true;
}

// line → line goto: each target may be set once per line; false when one is set twice.
bool addTargets(lex& lexer) {
  if (lexer.failed()) return false;
  pendingLine& l = lexer.pendingLine;
  const gotoTargets& g = lexer.pendingGoto;
  for (auto [have, set] : {std::pair{&l.goto0, g.goto0}, std::pair{&l.goto1, g.goto1}}) {
    if (!set) continue;
    if (have->has_value()) {
      lexer.failure = NewError("zuv: duplicate goto on line " + std::to_string(l.number));
      return false;
    }
    *have = g.target;
  }
  return true;
}

}  // namespace
}  // namespace zuv

// The parser's actions are outside any namespace.
using namespace zuv;

// The next token's kind; the token reader's failure is kept and given as a token that no rule
// takes.
static int zuvyylex(zuv::yyValue* lval, zuv::lex& lexer) {
  try {
    const int64_t code = lexer.Lex(lval);
    if (code == 0) return TOK_YYEOF;
    return static_cast<int>(TOK_ZERO + (code - zuv::kFirstToken));
  } catch (const zuv::parseFailure& f) {
    lexer.failure = f.err;
  } catch (const std::bad_alloc&) {
    lexer.outOfMemory = true;
  }
  return TOK_ZUVYYUNDEF;
}

// The syntax error ("syntax error"), unless the token reader failed first.
static void zuvyyerror(zuv::lex& lexer, const char* message) {
  if (!lexer.failed()) lexer.failure = zuv::NewError(message);
}
}

%token ZERO ONE GOTO LINE NUMBER CODE IF THE JUMP REGISTER IS VARIABLE VALUE AT BEYOND
%token ADDRESS OF NAND EQUALS OPEN CLOSE PARENTHESIS PRINT READ

// program, line and goto have no value of their own: the token reader holds the table, the
// line being read and its last goto clause.
%type <stmt> stmt
%type <expr> expr addr_expr beyond_expr at_expr primary variable
%type <number> bit
%type <digits> number

%destructor { if ($$) zuv::StmtDeleter{}($$); } <stmt>
%destructor { if ($$) zuv::ExprDeleter{}($$); } <expr>

%start program

%%

program:
  line          { if (!addLine(lexer, true)) YYABORT; }
| program line  { if (!addLine(lexer, false)) YYABORT; }
;

bit:
  ZERO  { $$ = 0; }
| ONE   { $$ = 1; }
;

number:
  bit         { $$ = 2 | $1; }
| number bit  {
    if (lexer.failed()) YYABORT;
    if ($1 >> 63) {  // this is the 64th digit
      lexer.failure = zuv::NewError("zuv: integer overflow");
      YYABORT;
    }
    $$ = $1 << 1 | $2;
  }
;

goto:
  GOTO number                              { lexer.pendingGoto = {value($2), true, true}; }
| GOTO number IF THE JUMP REGISTER IS bit  { lexer.pendingGoto = {value($2), $8 == 0, $8 == 1}; }
;

variable:
  VARIABLE number  { if (!($$ = made(lexer, [&] { return NewExpr<VarExpr>(value($2)); }))) YYABORT; }
;

expr:
  expr NAND addr_expr  { if (!($$ = made(lexer, [&] { return NewExpr<NandExpr>(take($1), take($3)); }))) YYABORT; }
| addr_expr
;

addr_expr:
  THE ADDRESS OF addr_expr  { if (!($$ = made(lexer, [&] { return NewExpr<AddrExpr>(take($4)); }))) YYABORT; }
| beyond_expr
;

beyond_expr:
  THE VALUE BEYOND beyond_expr  { if (!($$ = made(lexer, [&] { return NewExpr<NextExpr>(take($4)); }))) YYABORT; }
| at_expr
;

at_expr:
  THE VALUE AT at_expr  { if (!($$ = made(lexer, [&] { return NewExpr<StarExpr>(take($4)); }))) YYABORT; }
| primary
;

primary:
  OPEN PARENTHESIS expr CLOSE PARENTHESIS  { $$ = $3; }
| variable
| bit                                      { if (!($$ = made(lexer, [&] { return NewExpr<BitExpr>($1 == 1); }))) YYABORT; }
;

stmt:
  expr EQUALS expr               { if (!($$ = made(lexer, [&] { return NewStmt<AssignStmt>(take($1), take($3)); }))) YYABORT; }
| THE JUMP REGISTER EQUALS expr  { if (!($$ = made(lexer, [&] { return NewStmt<JumpRegisterStmt>(take($5)); }))) YYABORT; }
| PRINT bit                      { if (!($$ = made(lexer, [&] { return NewStmt<PrintStmt>($2 == 1); }))) YYABORT; }
| READ                           { if (!($$ = made(lexer, [&] { return NewStmt<ReadStmt>(); }))) YYABORT; }
;

line:
  LINE NUMBER number CODE stmt  { lexer.pendingLine = {take($5), std::nullopt, std::nullopt, value($3)}; }
| line goto                     { if (!addTargets(lexer)) YYABORT; }
;
