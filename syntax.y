// The grammar of zuv, LALR(1), with the actions that build the syntax tree and fill the program
// table. The parser keeps yacc's default reductions: a construct is completed as soon as the
// token after it shows that it cannot go on, and only then is that token examined. The checks
// made in the actions (numbers of 64 digits, a target given twice, a line number used twice)
// therefore fail at exactly those moments, with the token reader's counters as they stand.
// Every failure is raised as a parseFailure and caught by Parse alone.

%require "3.8"
%language "c++"
%skeleton "lalr1.cc"
%define api.namespace {zuv}
%define api.parser.class {yyParser}
%define api.value.type {zuv::yyValue}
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

// The value of a construct waiting on the parser's stack. It is one machine word of plain
// data, so that the stack moves an entry by copying exactly the word an action just wrote
// (copying two words right after writing one defeats the processor's store forwarding, and
// the parser does that copy at every step). The records it points to belong to the stack
// entry: an action that builds on them takes them over and leaves null behind (take), and
// the %destructor declarations free whatever a failure leaves on the stack.
union yyValue {
  pendingLine* line;
  gotoTargets* targets;  // goto clauses are few: one small allocation each
  Stmt* stmt;
  Expr* expr;
  uint64_t number;  // a bit
  // A number being read: its digits behind a leading 1 that marks how many there are, so
  // that leading zeros count. ONE ZERO is 0b110; at 63 digits the marker is the top bit.
  uint64_t digits;
};
}  // namespace zuv
}

%param {lex& lexer}

%code {
#include <bit>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "lexer.h"

namespace zuv {
namespace {

// The token reader gives keyword codes; the parser wants its own token kinds, which Bison
// numbers in the order of the %token list below. That list must name the keywords of
// keywords.def in their order, and nothing else: checked here at compile time.
#define ZUV_KEYWORD(name) yyParser::token::name,
constexpr yyParser::token::token_kind_type kKeywordKinds[] = {
#include "keywords.def"
};

constexpr bool keywordsInTokenOrder() {
  // Every keyword is a token, and the tokens are the keywords and Bison's own three.
  if (std::size(kKeywordKinds) != kKeywordCount || yyParser::YYNTOKENS != 3 + kKeywordCount) return false;
  for (int i = 0; i < kKeywordCount; ++i)
    if (kKeywordKinds[i] != yyParser::token::ZERO + i) return false;
  return true;
}
static_assert(keywordsInTokenOrder(), "the %token list of syntax.y and keywords.def differ");

int yylex(yyParser::semantic_type* lval, lex& lexer) {
  const int64_t code = static_cast<yyLexer&>(lexer).Lex(lval);
  if (code == 0) return yyParser::token::YYEOF;
  return static_cast<int>(yyParser::token::ZERO + (code - kFirstToken));
}

[[noreturn]] void fail(std::string message) { throw parseFailure{NewError(std::move(message))}; }

// The value of a number: its digits without the marker.
uint64_t value(uint64_t digits) { return digits & ~(uint64_t{1} << (63 - std::countl_zero(digits))); }

// Takes a record over from its stack entry.
ExprPtr take(Expr*& e) { return ExprPtr(std::exchange(e, nullptr)); }
StmtPtr take(Stmt*& s) { return StmtPtr(std::exchange(s, nullptr)); }

// program → line: the table begins, unless the lines go to a sink.
void startTable(lex& lexer) {
  if (!lexer.sink) lexer.prog = Program::New();
}

// program → line | program line: a complete line goes into the table in the token
// reader's prog, or to its sink.
void addLine(lex& lexer, pendingLine*& pending) {
  const std::unique_ptr<pendingLine> l(std::exchange(pending, nullptr));
  if (lexer.sink) return lexer.sink->Line(*l);
  if (error err = lexer.prog.AddLine(l->number, std::move(l->stmt), l->goto0, l->goto1,
                                     lexer.sourceOfLine(lexer.prog.Size())))
    throw parseFailure{err};
}

// line → line goto: each target may be set once per line.
void addTargets(pendingLine& l, std::unique_ptr<gotoTargets> g) {
  for (auto [have, set] : {std::pair{&l.goto0, g->goto0}, std::pair{&l.goto1, g->goto1}}) {
    if (!set) continue;
    if (have->has_value()) fail("zuv: duplicate goto on line " + std::to_string(l.number));
    *have = g->target;
  }
}

}  // namespace
}  // namespace zuv
}

%token ZERO ONE GOTO LINE NUMBER CODE IF THE JUMP REGISTER IS VARIABLE VALUE AT BEYOND
%token ADDRESS OF NAND EQUALS OPEN CLOSE PARENTHESIS PRINT READ

// program has no value of its own: the table lives in the token reader's prog.
%type <line> line
%type <targets> goto
%type <stmt> stmt
%type <expr> expr addr_expr beyond_expr at_expr primary variable
%type <number> bit
%type <digits> number

%destructor { delete $$; } <line> <targets>
%destructor { if ($$) StmtDeleter{}($$); } <stmt>
%destructor { if ($$) ExprDeleter{}($$); } <expr>

%start program

%%

program:
  line          { startTable(lexer); addLine(lexer, $1); }
| program line  { addLine(lexer, $2); }
;

bit:
  ZERO  { $$ = 0; }
| ONE   { $$ = 1; }
;

number:
  bit         { $$ = 2 | $1; }
| number bit  {
    if ($1 >> 63) fail("zuv: integer overflow");  // this is the 64th digit
    $$ = $1 << 1 | $2;
  }
;

goto:
  GOTO number                              { $$ = new gotoTargets{value($2), true, true}; }
| GOTO number IF THE JUMP REGISTER IS bit  { $$ = new gotoTargets{value($2), $8 == 0, $8 == 1}; }
;

variable:
  VARIABLE number  { $$ = NewExpr<VarExpr>(value($2)).release(); }
;

expr:
  expr NAND addr_expr  { $$ = NewExpr<NandExpr>(take($1), take($3)).release(); }
| addr_expr
;

addr_expr:
  THE ADDRESS OF addr_expr  { $$ = NewExpr<AddrExpr>(take($4)).release(); }
| beyond_expr
;

beyond_expr:
  THE VALUE BEYOND beyond_expr  { $$ = NewExpr<NextExpr>(take($4)).release(); }
| at_expr
;

at_expr:
  THE VALUE AT at_expr  { $$ = NewExpr<StarExpr>(take($4)).release(); }
| primary
;

primary:
  OPEN PARENTHESIS expr CLOSE PARENTHESIS  { $$ = $3; }
| variable
| bit                                      { $$ = NewExpr<BitExpr>($1 == 1).release(); }
;

stmt:
  expr EQUALS expr                 { $$ = NewStmt<AssignStmt>(take($1), take($3)).release(); }
| THE JUMP REGISTER EQUALS expr    { $$ = NewStmt<JumpRegisterStmt>(take($5)).release(); }
| PRINT bit                        { $$ = NewStmt<PrintStmt>($2 == 1).release(); }
| READ                             { $$ = NewStmt<ReadStmt>().release(); }
;

line:
  LINE NUMBER number CODE stmt  { $$ = new pendingLine{take($5), std::nullopt, std::nullopt, value($3)}; }
| line goto                     { $$ = $1; addTargets(*$$, std::unique_ptr<gotoTargets>(std::exchange($2, nullptr))); }
;

%%

void zuv::yyParser::error(const std::string& message) { lexer.Error(message); }
