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
%define api.value.type variant
%define parse.error simple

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

// The targets set by one goto clause.
struct gotoTargets {
  std::optional<uint64_t> goto0, goto1;
};

// A number being read, digit by digit, leading zeros counted.
struct numberBits {
  uint64_t number = 0;
  uint8_t bits = 0;
};
}  // namespace zuv
}

%param {lex& lexer}

%code {
#include <string>

#include "lex.h"

namespace zuv {
namespace {

// The token reader gives keyword codes; the parser wants its own token kinds, which Bison
// numbers in the same order as the keyword table.
int yylex(yyParser::semantic_type* lval, lex& lexer) {
  const int64_t code = static_cast<yyLexer&>(lexer).Lex(lval);
  if (code == 0) return yyParser::token::YYEOF;
  return static_cast<int>(yyParser::token::ZERO + (code - kFirstToken));
}

[[noreturn]] void fail(std::string message) { throw parseFailure{NewError(std::move(message))}; }

// Productions 1 and 2: a complete line goes into the table.
void addLine(Program& prog, pendingLine& l, lex& lexer) {
  if (error err = prog.AddLine(l.number, std::move(l.stmt), l.goto0, l.goto1)) throw parseFailure{err};
  lexer.prog = prog;
}

// Production 26: each target may be set once per line.
void addTargets(pendingLine& l, const gotoTargets& g) {
  for (auto [have, set] : {std::pair{&l.goto0, &g.goto0}, std::pair{&l.goto1, &g.goto1}}) {
    if (!set->has_value()) continue;
    if (have->has_value()) fail("zuv: duplicate goto on line " + std::to_string(l.number));
    *have = *set;
  }
}

}  // namespace
}  // namespace zuv
}

%token ZERO ONE GOTO LINE NUMBER CODE IF THE JUMP REGISTER IS VARIABLE VALUE AT BEYOND
%token ADDRESS OF NAND EQUALS OPEN CLOSE PARENTHESIS PRINT READ

%type <Program> program
%type <pendingLine> line
%type <gotoTargets> goto
%type <StmtPtr> stmt
%type <ExprPtr> expr addr_expr beyond_expr at_expr primary variable
%type <uint64_t> bit
%type <numberBits> number

%start program

%%

program:
  line          { $$ = Program::New(); addLine($$, $1, lexer); }
| program line  { $$ = std::move($1); addLine($$, $2, lexer); }
;

bit:
  ZERO  { $$ = 0; }
| ONE   { $$ = 1; }
;

number:
  bit         { $$ = numberBits{$1, 1}; }
| number bit  {
    $$ = numberBits{$1.number << 1 | $2, static_cast<uint8_t>($1.bits + 1)};
    if ($$.bits == 64) fail("zuv: integer overflow");
  }
;

goto:
  GOTO number                                  { $$ = gotoTargets{$2.number, $2.number}; }
| GOTO number IF THE JUMP REGISTER IS bit  {
    if ($8 == 1) $$ = gotoTargets{std::nullopt, $2.number};
    else $$ = gotoTargets{$2.number, std::nullopt};
  }
;

variable:
  VARIABLE number  { $$ = NewExpr<VarExpr>($2.number); }
;

expr:
  expr NAND addr_expr  { $$ = NewExpr<NandExpr>(std::move($1), std::move($3)); }
| addr_expr            { $$ = std::move($1); }
;

addr_expr:
  THE ADDRESS OF addr_expr  { $$ = NewExpr<AddrExpr>(std::move($4)); }
| beyond_expr               { $$ = std::move($1); }
;

beyond_expr:
  THE VALUE BEYOND beyond_expr  { $$ = NewExpr<NextExpr>(std::move($4)); }
| at_expr                       { $$ = std::move($1); }
;

at_expr:
  THE VALUE AT at_expr  { $$ = NewExpr<StarExpr>(std::move($4)); }
| primary               { $$ = std::move($1); }
;

primary:
  OPEN PARENTHESIS expr CLOSE PARENTHESIS  { $$ = std::move($3); }
| variable                                 { $$ = std::move($1); }
| bit                                      { $$ = NewExpr<BitExpr>($1 == 1); }
;

stmt:
  expr EQUALS expr                 { $$ = NewStmt<AssignStmt>(std::move($1), std::move($3)); }
| THE JUMP REGISTER EQUALS expr    { $$ = NewStmt<JumpRegisterStmt>(std::move($5)); }
| PRINT bit                        { $$ = NewStmt<PrintStmt>($2 == 1); }
| READ                             { $$ = NewStmt<ReadStmt>(); }
;

line:
  LINE NUMBER number CODE stmt  { $$ = pendingLine{std::move($5), std::nullopt, std::nullopt, $3.number}; }
| line goto                     { $$ = std::move($1); addTargets($$, $2); }
;

%%

void zuv::yyParser::error(const std::string& message) { lexer.Error(message); }
