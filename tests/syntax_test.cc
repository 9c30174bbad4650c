// The grammar, its checks and Parse: the records built from source texts, the exact failure
// and position of every bad text, the program table's AddLine, deep nesting and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "allocations.h"
#include "ast.h"
#include "lex.h"
#include "text/charsource.h"
#include "walk.h"

namespace zuv {
namespace {

// The stream and the reader live only for this call, so the returned program and error must not
// refer to them. The text needs to outlive the call, not the result.
ParseResult parse(std::string_view text) {
  StringStream bytes(text);
  BufferedCharReader reader(bytes);
  return Parse(reader);
}

// Reserving the full length first keeps the million-fold texts of the deep tests from being copied
// again and again as they grow. With n zero the result is empty.
std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// ---- Printing records (recursive: for the small trees of the tables only) -----------------

std::string show(const Expr& e) {
  // The casts rest on kind naming the record's real type. The switch has no default, so a compiler
  // that checks enum switches can point out a new kind that lacks a case here.
  switch (e.kind) {
    case ExprKind::NandExpr: {
      // Both operands appear inside the parentheses, which makes the grouping visible:
      // NAND(NAND(VAR 1, 0), VAR 0) and NAND(VAR 1, NAND(0, VAR 0)) come from different trees
      // though they hold the same leaves in the same order.
      const auto& n = static_cast<const NandExpr&>(e);
      return "NAND(" + show(n.Left()) + ", " + show(n.Right()) + ")";
    }
    case ExprKind::VarExpr: return "VAR " + std::to_string(static_cast<const VarExpr&>(e).Number());
    case ExprKind::AddrExpr: return "ADDR(" + show(static_cast<const AddrExpr&>(e).X()) + ")";
    case ExprKind::NextExpr: return "NEXT(" + show(static_cast<const NextExpr&>(e).X()) + ")";
    case ExprKind::StarExpr: return "STAR(" + show(static_cast<const StarExpr&>(e).X()) + ")";
    // A bit is a bare digit while a variable carries the word VAR, so the constant 1 and variable
    // 1 cannot be confused in an expected text.
    case ExprKind::BitExpr: return static_cast<const BitExpr&>(e).Bit() ? "1" : "0";
  }
  return "?";
}

// Works like the printer for expressions, and hands operands over to it. Targets belong to the
// line and not to the statement, so they are added by the overload for programs.
std::string show(const Stmt& s) {
  switch (s.kind) {
    case StmtKind::AssignStmt: {
      const auto& a = static_cast<const AssignStmt&>(s);
      return show(a.Left()) + " = " + show(a.Right());
    }
    case StmtKind::JumpRegisterStmt: return "JUMP = " + show(static_cast<const JumpRegisterStmt&>(s).Right());
    case StmtKind::PrintStmt: return static_cast<const PrintStmt&>(s).Bit() ? "PRINT 1" : "PRINT 0";
    case StmtKind::ReadStmt: return "READ";
  }
  return "?";
}

// "N: statement 0->A 1->B", lines in increasing order of number, joined by "; ".
std::string show(const Program& prog) {
  // The numbers are collected and sorted first so that the expected texts do not depend on the
  // order in which Lines() yields its entries.
  std::vector<uint64_t> numbers;
  for (const auto& entry : prog.Lines()) numbers.push_back(entry.first);
  std::sort(numbers.begin(), numbers.end());
  std::string out;
  for (uint64_t n : numbers) {
    // The number was just taken from Lines(), so Find is expected to give a line and its result is
    // dereferenced without a check.
    const line& l = *prog.Find(n);
    if (!out.empty()) out += "; ";
    out += std::to_string(n) + ": " + show(*l.stmt);
    // An absent target prints nothing, and a plain goto fills both targets. GOTO ONE therefore
    // reads "0->1 1->1", a goto on zero alone reads "0->1", and a line without a goto ends after
    // its statement.
    if (l.goto0) out += " 0->" + std::to_string(*l.goto0);
    if (l.goto1) out += " 1->" + std::to_string(*l.goto1);
  }
  return out;
}

// The table as text, or the failure's message; a failure must come with no table.
std::string outcome(std::string_view text) {
  // The checks run from success to the failure's form. A broken rule is returned as a text that
  // matches no expected value, so the caller's comparison fails and shows what went wrong.
  auto [prog, err] = parse(text);
  if (!err) return show(prog);
  if (prog.HasTable()) return "a table came with the failure " + err->Error();
  if (!dynamic_cast<const ParseError*>(err.get())) return "not a ParseError: " + err->Error();
  return err->Error();
}

// One row of a table-driven test. In the tables of Records and Failures, want is the whole text
// that outcome gives; in the deep failure test it is only the line and column part of the message.
struct parseCase {
  const char* name;
  // A std::string and not a C string, because some rows are put together at run time and one
  // contains a zero byte, which would end a C string early.
  std::string text;
  std::string want;
};

// 63 ONE digits are the largest number a source text can spell, 2^63 - 1 = 9223372036854775807.
// The space after each digit lets the next keyword follow directly.
const std::string kMax63 = repeat("ONE ", 63);

// Compares whole printed tables, so a row checks line numbers, statement shape and both targets
// together.
TEST(Parse, Records) {
  // Numbers in the texts are binary with the most significant digit first: ONE ZERO is 2 and ONE
  // ONE is 3. The expected texts show them in decimal.
  const parseCase cases[] = {
      {"print with a plain goto", "LINE NUMBER ONE CODE PRINT ONE GOTO ONE", "1: PRINT 1 0->1 1->1"},
      {"line zero naming itself", "LINE NUMBER ZERO CODE READ GOTO ZERO", "0: READ 0->0 1->0"},
      {"no targets", "LINE NUMBER ONE CODE PRINT ZERO", "1: PRINT 0"},
      {"two conditional gotos",
       "LINE NUMBER ONE CODE READ GOTO ZERO IF THE JUMP REGISTER IS ONE "
       "GOTO ONE IF THE JUMP REGISTER IS ZERO",
       "1: READ 0->1 1->0"},
      {"goto if zero", "LINE NUMBER ONE CODE READ GOTO ONE ONE IF THE JUMP REGISTER IS ZERO", "1: READ 0->3"},
      {"goto if one", "LINE NUMBER ONE CODE READ GOTO ONE ONE IF THE JUMP REGISTER IS ONE", "1: READ 1->3"},
      {"NAND groups to the left",
       "LINE NUMBER ONE CODE VARIABLE ZERO EQUALS VARIABLE ONE NAND ZERO NAND VARIABLE ZERO",
       "1: VAR 0 = NAND(NAND(VAR 1, 0), VAR 0)"},
      {"a prefix binds tighter than NAND",
       "LINE NUMBER ONE CODE VARIABLE ZERO EQUALS THE ADDRESS OF VARIABLE ONE NAND ONE",
       "1: VAR 0 = NAND(ADDR(VAR 1), 1)"},
      {"parentheses group to the right",
       "LINE NUMBER ONE CODE ONE NAND OPEN PARENTHESIS ZERO NAND ONE CLOSE PARENTHESIS EQUALS ZERO",
       "1: NAND(1, NAND(0, 1)) = 0"},
      {"bits on both sides", "LINE NUMBER ONE CODE ONE EQUALS ZERO", "1: 1 = 0"},
      {"digits extend the variable and the target",
       "LINE NUMBER ONE CODE VARIABLE ONE EQUALS VARIABLE ONE ONE GOTO ONE ZERO",
       "1: VAR 1 = VAR 3 0->2 1->2"},
      {"prefixes in their order",
       "LINE NUMBER ONE CODE THE ADDRESS OF THE ADDRESS OF THE VALUE BEYOND THE VALUE BEYOND "
       "THE VALUE AT THE VALUE AT VARIABLE ONE EQUALS ONE",
       "1: ADDR(ADDR(NEXT(NEXT(STAR(STAR(VAR 1)))))) = 1"},
      {"other orders through parentheses",
       "LINE NUMBER ONE CODE THE VALUE AT OPEN PARENTHESIS THE ADDRESS OF VARIABLE ONE CLOSE PARENTHESIS "
       "EQUALS ONE",
       "1: STAR(ADDR(VAR 1)) = 1"},
      {"jump register",
       "LINE NUMBER ONE CODE THE JUMP REGISTER EQUALS THE VALUE BEYOND VARIABLE ONE NAND ONE",
       "1: JUMP = NAND(NEXT(VAR 1), 1)"},
      {"lines in any order and any layout",
       "LINE NUMBER ONE ZERO CODE READ\n\n  LINE NUMBER ONE CODE PRINT ONE GOTO ONE ZERO "
       "LINE NUMBER ZERO CODE READ",
       "0: READ; 1: PRINT 1 0->2 1->2; 2: READ"},
      {"white space inside keywords", "LI NE NUM\nBER O\tNE CO\r\nDE RE AD\n", "1: READ"},
      {"63 digits", "LINE NUMBER " + kMax63 + "CODE VARIABLE " + kMax63 + "EQUALS ONE GOTO " + kMax63,
       "9223372036854775807: VAR 9223372036854775807 = 1 0->9223372036854775807 1->9223372036854775807"},
      {"leading zeros count as digits but not in the value",
       "LINE NUMBER " + repeat("ZERO ", 62) + "ONE CODE READ", "1: READ"},
  };
  // EXPECT lets the remaining rows run after one has failed, and the name tells which row it was.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.want) << c.name;
}

// Failures and where they are reported: the position is the token reader's at that moment.
TEST(Parse, Failures) {
  // The start shared by the expected messages; a row adds its line number, column, offset and
  // cause.
  const std::string at = "zuv: on line ";
  // Columns restart after a line feed while offsets run on: the second 25-character line ends at
  // column 25, offset 25 + 1 + 25 = 51. A duplicate shows up once the following token proves the
  // line complete, hence column 4 when that token is LINE. The digit limit strikes at the last
  // letter of the 64th digit: 12 + 64 * 5 - 1 = 331. Columns count characters and offsets count
  // bytes, so a byte-order mark gives column 1, offset 3.
  const parseCase cases[] = {
      {"empty text", "", at + "1 column 0 (offset 0): syntax error"},
      {"white space only", "\n\n ", at + "3 column 1 (offset 3): syntax error"},
      {"duplicate line at the end of the text", "LINE NUMBER ONE CODE READ\nLINE NUMBER ONE CODE READ",
       at + "2 column 25 (offset 51): zuv: duplicate line number 1"},
      {"duplicate line found at the next LINE",
       "LINE NUMBER ONE CODE READ\nLINE NUMBER ONE CODE READ\nLINE NUMBER ZERO CODE READ",
       at + "3 column 4 (offset 56): zuv: duplicate line number 1"},
      {"leading zeros make no new number", "LINE NUMBER ONE CODE READ\nLINE NUMBER ZERO ONE CODE READ",
       at + "2 column 30 (offset 56): zuv: duplicate line number 1"},
      {"64 digits of a line number", "LINE NUMBER " + repeat("ZERO ", 64) + "CODE READ",
       at + "1 column 331 (offset 331): zuv: integer overflow"},
      {"64 digits of a variable", "LINE NUMBER ONE CODE VARIABLE " + repeat("ONE ", 64) + "EQUALS ONE",
       at + "1 column 285 (offset 285): zuv: integer overflow"},
      {"64 digits of a target", "LINE NUMBER ONE CODE READ GOTO " + repeat("ZERO ", 64),
       at + "1 column 350 (offset 350): zuv: integer overflow"},
      {"two conditions alike",
       "LINE NUMBER ONE CODE READ GOTO ONE IF THE JUMP REGISTER IS ONE GOTO ZERO IF THE JUMP REGISTER IS "
       "ONE\n"
       "LINE NUMBER ZERO CODE READ",
       at + "1 column 100 (offset 100): zuv: duplicate goto on line 1"},
      {"plain after conditional",
       "LINE NUMBER ONE CODE READ GOTO ONE IF THE JUMP REGISTER IS ONE GOTO ZERO\nLINE NUMBER ZERO CODE READ",
       at + "2 column 4 (offset 77): zuv: duplicate goto on line 1"},
      {"conditional after plain",
       "LINE NUMBER ONE CODE READ GOTO ZERO GOTO ONE IF THE JUMP REGISTER IS ONE\nLINE NUMBER ZERO CODE READ",
       at + "1 column 72 (offset 72): zuv: duplicate goto on line 1"},
      {"two plain gotos at the end of the text", "LINE NUMBER ONE CODE READ GOTO ONE GOTO ZERO",
       at + "1 column 44 (offset 44): zuv: duplicate goto on line 1"},
      {"the message names the line number",
       "LINE NUMBER ONE CODE READ GOTO ONE\nLINE NUMBER ONE ZERO CODE READ GOTO ONE GOTO ZERO\n"
       "LINE NUMBER ONE ONE CODE READ",
       at + "3 column 4 (offset 89): zuv: duplicate goto on line 2"},
      {"value at an address", "LINE NUMBER ONE CODE THE VALUE AT THE ADDRESS OF VARIABLE ONE EQUALS ONE",
       at + "1 column 45 (offset 45): syntax error"},
      {"value beyond an address",
       "LINE NUMBER ONE CODE THE VALUE BEYOND THE ADDRESS OF VARIABLE ONE EQUALS ONE",
       at + "1 column 49 (offset 49): syntax error"},
      {"value at a value beyond",
       "LINE NUMBER ONE CODE THE VALUE AT THE VALUE BEYOND VARIABLE ONE EQUALS ONE",
       at + "1 column 50 (offset 50): syntax error"},
      {"print takes a bit only", "LINE NUMBER ONE CODE PRINT VARIABLE ONE",
       at + "1 column 35 (offset 35): syntax error"},
      {"print takes one bit", "LINE NUMBER ONE CODE PRINT ONE ZERO",
       at + "1 column 35 (offset 35): syntax error"},
      {"no line number", "LINE NUMBER CODE READ", at + "1 column 16 (offset 16): syntax error"},
      {"goto before the code", "LINE NUMBER ONE GOTO ONE CODE READ",
       at + "1 column 20 (offset 20): syntax error"},
      {"jump register as an operand", "LINE NUMBER ONE CODE VARIABLE ONE EQUALS THE JUMP REGISTER",
       at + "1 column 49 (offset 49): syntax error"},
      {"duplicate line wins over the syntax error after it",
       "LINE NUMBER ONE CODE READ\nLINE NUMBER ONE CODE READ PRINT ONE",
       at + "2 column 31 (offset 57): zuv: duplicate line number 1"},
      {"condition cut short", "LINE NUMBER ONE CODE READ GOTO ONE IF THE JUMP REGISTER IS",
       at + "1 column 58 (offset 58): syntax error"},
      {"a second IF", "LINE NUMBER ONE CODE READ GOTO ONE IF THE JUMP REGISTER IS ONE IF",
       at + "1 column 65 (offset 65): syntax error"},
      {"two EQUALS", "LINE NUMBER ONE CODE ONE EQUALS ZERO EQUALS ONE",
       at + "1 column 43 (offset 43): syntax error"},
      {"two EQUALS on a duplicate line",
       "LINE NUMBER ONE CODE READ\nLINE NUMBER ONE CODE ONE EQUALS ZERO EQUALS ONE",
       at + "2 column 43 (offset 69): zuv: duplicate line number 1"},
      {"goto without a target", "LINE NUMBER ONE CODE READ GOTO",
       at + "1 column 30 (offset 30): syntax error"},
      {"end of text after trailing white space", "LINE NUMBER ONE CODE  \n",
       at + "2 column 0 (offset 23): syntax error"},
      {"an incomplete line is no duplicate yet",
       "LINE NUMBER ONE CODE READ\nLINE NUMBER ONE CODE READ GOTO ONE IF THE",
       at + "2 column 41 (offset 67): syntax error"},
      {"the reader fails before the line is complete",
       "LINE NUMBER ONE CODE READ\nLINE NUMBER ONE CODE READ\nlINE",
       at + "3 column 1 (offset 53): zuv: unknown token \"l\""},
      {"end inside a keyword", "LINE NUMBER ONE CODE REA", at + "1 column 24 (offset 24): unexpected EOF"},
      {"invalid byte", "LINE NUMBER ONE CODE READ\xff", at + "1 column 26 (offset 26): zuv: invalid unicode"},
      {"byte-order mark", "\xEF\xBB\xBFLINE NUMBER ONE CODE READ",
       at + "1 column 1 (offset 3): zuv: unknown token \"\\ufeff\""},
      {"zero byte", std::string("LINE NUMBER ONE CODE READ\0", 26),
       at + "1 column 26 (offset 26): zuv: unknown token \"\\x00\""},
      {"lower case", "LINE NUMBER ONE CODE read", at + "1 column 22 (offset 22): zuv: unknown token \"r\""},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.want) << c.name;
}

// The cause inside a ParseError is the failure's own error value.
TEST(Parse, CauseKeepsItsIdentity) {
  // Kept in a variable so that the cause found in the result can be compared with this very value,
  // not merely with its message.
  const error readFailure = NewError("read prog.zuv: input/output error");
  // Delivers its text in the first Read and fails from the second on. The first buffer must have
  // room for all 28 bytes, because whatever does not fit is not offered again.
  class failingStream final : public ByteStream {
   public:
    explicit failingStream(error err) : err_(std::move(err)) {}
    error Read(char* buf, size_t cap, size_t& got) override {
      // Set before the early return, so that a failing read reports zero bytes.
      got = 0;
      if (done_) return err_;
      done_ = true;
      // The text stops inside the keyword LINE. A plain end of input here would give
      // ErrUnexpectedEndOfInput, so the row proves that the stream's own failure is passed on
      // instead.
      constexpr std::string_view text = "LINE NUMBER ONE CODE READ\nLI";
      // Bounds the copy by the caller's buffer.
      got = std::min(cap, text.size());
      text.copy(buf, got);
      return nullptr;
    }

   private:
    error err_;
    bool done_ = false;
  } stream(readFailure);
  BufferedCharReader reader(stream);

  // The parses run while this array is being built. The stream can serve one parse only, so its
  // row calls Parse directly on the reader. The last field is line:column:offset.
  const struct {
    ParseResult result;
    error cause;
    const char* where;
  } cases[] = {
      {parse("LINE NUMBER ONE CODE READ\xff"), ErrInvalidUnicode, "1:26:26"},
      {parse("LINE NUMBER ONE CODE RE"), ErrUnexpectedEndOfInput, "1:23:23"},
      {Parse(reader), readFailure, "2:2:28"},
  };
  for (const auto& c : cases) {
    // ASSERT, since the pointer is used right below. It points into c.result, which lives as long
    // as the array.
    const auto* pe = dynamic_cast<const ParseError*>(c.result.err.get());
    ASSERT_NE(pe, nullptr) << c.where;
    // Compares the error values themselves: another error with an equal message is not what is
    // asked for.
    EXPECT_EQ(pe->Err, c.cause) << pe->Error();
    EXPECT_EQ(std::to_string(pe->Line) + ":" + std::to_string(pe->Column) + ":" + std::to_string(pe->Offset),
              c.where);
    EXPECT_FALSE(c.result.program.HasTable());
  }
}

// ---- The program table -------------------------------------------------------------------

TEST(Program, AddLine) {
  // A default-constructed Program has no table at all, yet the queries must still answer: size
  // zero, nothing found, no lines. Program::New, used next, gives a handle to a table that is
  // empty.
  Program none;
  EXPECT_FALSE(none.HasTable());
  EXPECT_EQ(none.Size(), 0u);
  EXPECT_EQ(none.Find(0), nullptr);
  EXPECT_TRUE(none.Lines().empty());

  Program prog = Program::New();
  const Program copy = prog;  // a handle: lines added through one copy are seen through all
  // AddLine reports success with a null error.
  EXPECT_EQ(prog.AddLine(5, NewStmt<ReadStmt>(), std::nullopt, std::nullopt), nullptr);
  EXPECT_EQ(copy.Size(), 1u);

  // The second attempt differs from the first in its statement and both targets, so even a partial
  // overwrite would change the text compared below.
  error err = prog.AddLine(5, NewStmt<PrintStmt>(true), 1, 2);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Error(), "zuv: duplicate line number 5");
  EXPECT_EQ(show(copy), "5: READ");  // the first line stays as it was

  // Source texts stop at 63 digits, but the table takes any 64-bit number. Storing both 0 and the
  // maximum shows that neither value is reserved by the table for its own use.
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  EXPECT_EQ(prog.AddLine(kMax, NewStmt<PrintStmt>(false), std::nullopt, std::nullopt), nullptr);
  EXPECT_EQ(prog.AddLine(0, NewStmt<PrintStmt>(true), std::nullopt, std::nullopt), nullptr);
  err = prog.AddLine(kMax, NewStmt<ReadStmt>(), std::nullopt, std::nullopt);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Error(), "zuv: duplicate line number 18446744073709551615");
  EXPECT_EQ(prog.Size(), 3u);
  EXPECT_EQ(prog.Start(), 0u);

  // A line needs a statement: a null one is refused, and the table stays as it was.
  err = prog.AddLine(6, nullptr, 1, 2);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Error(), "zuv: line 6 has no statement");
  // The refused call also carried targets; neither they nor the number may leave an entry behind.
  EXPECT_EQ(prog.Find(6), nullptr);
  EXPECT_EQ(prog.Size(), 3u);
  // The same refusal on a handle without a table must not give it one as a side effect.
  Program empty;
  EXPECT_NE(empty.AddLine(0, nullptr, std::nullopt, std::nullopt), nullptr);
  EXPECT_FALSE(empty.HasTable());

  // Targets are stored as given, whatever they name.
  const struct {
    // The rows cover no target, one target on either side, two different ones, two equal ones, a
    // line that names itself, and numbers that the table does not hold.
    uint64_t n;
    std::optional<uint64_t> goto0, goto1;
  } lines[] = {
      {10, std::nullopt, std::nullopt},
      {11, std::nullopt, 7},
      {12, 3, std::nullopt},
      {13, 3, 9},
      {14, 4, 4},
      {15, 15, 15},
      {16, 999999, kMax},
  };
  // All rows are added before any is checked, so an addition that disturbed an earlier line would
  // be noticed.
  for (const auto& l : lines)
    ASSERT_EQ(prog.AddLine(l.n, NewStmt<ReadStmt>(), l.goto0, l.goto1), nullptr) << l.n;
  for (const auto& l : lines) {
    const line* got = prog.Find(l.n);
    ASSERT_NE(got, nullptr) << l.n;
    // Comparing the optionals as wholes tells an absent target from a target of 0.
    EXPECT_EQ(got->goto0, l.goto0) << l.n;
    EXPECT_EQ(got->goto1, l.goto1) << l.n;
  }
}

// Node constructors refuse a null operand in every position, and free the operands they were
// given (the sanitizer build checks that nothing leaks).
TEST(Program, NullOperandsAreRefused) {
  // Makes a fresh operand per call, because a constructor takes ownership of what it is given and
  // one node cannot serve two cases.
  auto v = [] { return NewExpr<VarExpr>(1); };
  // The constructions are wrapped in functions so that they throw inside the try block below and
  // not while this table is built. In the two-operand cases the null stands once on each side,
  // with a real operand on the other that has to be freed.
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { NewExpr<NandExpr>(nullptr, v()); }, "zuv: NandExpr has a null operand"},
      {[&] { NewExpr<NandExpr>(v(), nullptr); }, "zuv: NandExpr has a null operand"},
      {[&] { NewExpr<AddrExpr>(nullptr); }, "zuv: AddrExpr has a null operand"},
      {[&] { NewExpr<NextExpr>(nullptr); }, "zuv: NextExpr has a null operand"},
      {[&] { NewExpr<StarExpr>(nullptr); }, "zuv: StarExpr has a null operand"},
      {[&] { NewStmt<AssignStmt>(nullptr, v()); }, "zuv: AssignStmt has a null operand"},
      {[&] { NewStmt<AssignStmt>(v(), nullptr); }, "zuv: AssignStmt has a null operand"},
      {[&] { NewStmt<JumpRegisterStmt>(nullptr); }, "zuv: JumpRegisterStmt has a null operand"},
  };
  for (const auto& [make, want] : cases) {
    try {
      make();
      // Reached only when the constructor accepted the null operand. An exception of another type
      // leaves the test body, and GoogleTest reports that as a failure too.
      ADD_FAILURE() << "no exception for " << want;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), want);
    }
  }
}

// Records are not changed once built: every operand is reached through an accessor that
// gives a const reference (a number or a bit by value), even from a non-const record, and a
// record cannot be assigned over, so no user can reset an operand and leave a hole in a tree.
template <class Record, auto Accessor, class Want>
constexpr bool readOnly() {
  // The first condition rejects a public data member in the accessor's place. The second calls the
  // accessor on a non-const record and wants the exact type, so a return type of Expr& does not
  // pass for const Expr&. The last two rule out assignment by copy and by move.
  return std::is_member_function_pointer_v<decltype(Accessor)> &&
         std::is_same_v<std::invoke_result_t<decltype(Accessor), Record&>, Want> &&
         !std::is_copy_assignable_v<Record> && !std::is_move_assignable_v<Record>;
}
// These are checked when the test is compiled, so a record that breaks the rule stops the build.
static_assert(readOnly<NandExpr, &NandExpr::Left, const Expr&>());
static_assert(readOnly<NandExpr, &NandExpr::Right, const Expr&>());
static_assert(readOnly<AddrExpr, &AddrExpr::X, const Expr&>());
static_assert(readOnly<NextExpr, &NextExpr::X, const Expr&>());
static_assert(readOnly<StarExpr, &StarExpr::X, const Expr&>());
static_assert(readOnly<VarExpr, &VarExpr::Number, uint64_t>());
static_assert(readOnly<BitExpr, &BitExpr::Bit, bool>());
static_assert(readOnly<AssignStmt, &AssignStmt::Left, const Expr&>());
static_assert(readOnly<AssignStmt, &AssignStmt::Right, const Expr&>());
static_assert(readOnly<JumpRegisterStmt, &JumpRegisterStmt::Right, const Expr&>());
static_assert(readOnly<PrintStmt, &PrintStmt::Bit, bool>());
// OperandOf is a second way to reach an operand, so it has to add const as well when it is given a
// non-const node.
static_assert(std::is_same_v<decltype(OperandOf(std::declval<Expr&>())), const Expr&>);

// The walk shows each node at Enter, a NAND also at Between, and each node at Leave once its
// operands are done, left to right; it stops at the first visit that returns false.
TEST(WalkExpr, StepsInOrderAndStopsWhenAsked) {
  // THE ADDRESS OF VARIABLE 1 NAND THE VALUE AT (VARIABLE 2 NAND ONE)
  ExprPtr e =
      NewExpr<NandExpr>(NewExpr<AddrExpr>(NewExpr<VarExpr>(1)),
                        NewExpr<StarExpr>(NewExpr<NandExpr>(NewExpr<VarExpr>(2), NewExpr<BitExpr>(true))));
  // Labels a single node without its operands, unlike show, so that one entry in the log stands
  // for one visit.
  auto name = [](const Expr& x) -> std::string {
    switch (x.kind) {
      case ExprKind::NandExpr: return "nand";
      case ExprKind::VarExpr: return "v" + std::to_string(static_cast<const VarExpr&>(x).Number());
      case ExprKind::AddrExpr: return "addr";
      case ExprKind::NextExpr: return "next";
      case ExprKind::StarExpr: return "star";
      case ExprKind::BitExpr: return static_cast<const BitExpr&>(x).Bit() ? "1" : "0";
    }
    return "?";
  };
  std::vector<std::string> seen;
  // Logs a visit as +, | or - for Enter, Between and Leave. It returns true, so the walk goes on
  // to the end.
  auto record = [&](const Expr& x, WalkStep step) {
    seen.push_back((step == WalkStep::Enter ? "+" : step == WalkStep::Between ? "|" : "-") + name(x));
    return true;
  };
  EXPECT_TRUE(WalkExpr(*e, record));
  // Seven nodes give 14 visits for Enter and Leave, and the two NANDs add one Between each: 16
  // entries. The | of a NAND stands after the - of its left operand and before the + of its right
  // one.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"+nand", "+addr", "+v1", "-v1", "-addr", "|nand", "+star", "+nand",
                                      "+v2", "-v2", "|nand", "+1", "-1", "-nand", "-star", "-nand"}));
  // The log is captured by reference and used again, so the first walk's entries must go.
  seen.clear();
  // Stops on leaving the address node. That visit is still logged, as it is the one that returns
  // false, but the NAND around it gets neither its Between nor its Leave.
  EXPECT_FALSE(WalkExpr(*e, [&](const Expr& x, WalkStep step) {
    record(x, step);
    return !(step == WalkStep::Leave && x.kind == ExprKind::AddrExpr);
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"+nand", "+addr", "+v1", "-v1", "-addr"}));
}

// ---- Deep nesting: nothing may recurse per level, in parsing, cleanup or destruction ------

constexpr size_t kDeep = 1'000'000;

// Follows the X of a chain of one prefix kind; the number of links and what ends the chain.
std::pair<size_t, const Expr*> followChain(const Expr* e, ExprKind kind) {
  // Moves a pointer down the chain in a loop, since recursion would need one stack frame per link.
  // The returned pointer refers into the tree and is valid only while that tree lives.
  size_t links = 0;
  while (e->kind == kind) {
    ++links;
    switch (kind) {
      case ExprKind::AddrExpr: e = &static_cast<const AddrExpr*>(e)->X(); break;
      case ExprKind::StarExpr: e = &static_cast<const StarExpr*>(e)->X(); break;
      // Without this return, a kind that has no case here would leave e in place and the loop
      // would not end.
      default: return {links, e};
    }
  }
  return {links, e};
}

// About 31 million characters of parentheses around one bit. The keywords are written without
// spaces, which the token reader accepts and which keeps the text shorter.
TEST(ParseDeep, NestedParentheses) {
  const std::string text = "LINE NUMBER ONE CODE " + repeat("OPENPARENTHESIS", kDeep) + "ONE" +
                           repeat("CLOSEPARENTHESIS", kDeep) + "EQUALS ZERO";
  auto [prog, err] = parse(text);
  // The streamed message is evaluated only if the assertion fails, so err is not dereferenced when
  // it is null.
  ASSERT_EQ(err, nullptr) << err->Error();
  EXPECT_EQ(show(prog), "1: 1 = 0");  // parentheses leave no records
}

// Prefixes, unlike parentheses, leave one record per level, so this also puts the destruction of a
// very deep tree to the test.
TEST(ParseDeep, PrefixChains) {
  const struct {
    const char* prefix;
    ExprKind kind;
  } cases[] = {{"THEADDRESSOF", ExprKind::AddrExpr}, {"THEVALUEAT", ExprKind::StarExpr}};
  for (const auto& c : cases) {
    const std::string text = "LINE NUMBER ONE CODE " + repeat(c.prefix, kDeep) + "VARIABLE ONE EQUALS ONE";
    auto [prog, err] = parse(text);
    ASSERT_EQ(err, nullptr) << err->Error();
    // The cast holds because the text has EQUALS, which builds an assignment.
    const auto& assign = static_cast<const AssignStmt&>(*prog.Find(1)->stmt);
    auto [links, end] = followChain(&assign.Left(), c.kind);
    EXPECT_EQ(links, kDeep) << c.prefix;
    // Only the node at the end of the chain is printed: show recurses, and calling it on the whole
    // chain would go a million levels deep.
    EXPECT_EQ(show(*end), "VAR 1") << c.prefix;
  }  // each table, with its chain of a million records, is destroyed here
}

// Trees whose NANDs have NANDs on the right, at the root and under other nodes: freeing one
// goes back up through a node below the root after a right operand. A node left unfreed shows
// as a leak in the sanitizer builds.
TEST(ParseDeep, TreesWithRightNandsAreFreed) {
  // The parenthesized groups put NANDs on the right: directly below the root, two levels down,
  // under an address, and inside the left operand of another NAND.
  for (const char* operand : {
           "ONE NAND OPEN PARENTHESIS ONE NAND ONE CLOSE PARENTHESIS",
           "ONE NAND OPEN PARENTHESIS ONE NAND OPEN PARENTHESIS ONE NAND ONE CLOSE PARENTHESIS CLOSE "
           "PARENTHESIS",
           "THE ADDRESS OF OPEN PARENTHESIS ONE NAND OPEN PARENTHESIS ONE NAND ONE CLOSE PARENTHESIS CLOSE "
           "PARENTHESIS",
           "VARIABLE ZERO NAND OPEN PARENTHESIS ONE NAND OPEN PARENTHESIS ONE NAND ONE CLOSE PARENTHESIS "
           "CLOSE "
           "PARENTHESIS NAND ONE",
       }) {
    auto [prog, err] = parse(std::string("LINE NUMBER ONE CODE VARIABLE ONE EQUALS ") + operand);
    // Only the parse is asserted. The trees are freed when prog goes out of scope at the end of
    // each round.
    ASSERT_EQ(err, nullptr) << operand;
  }
}

// Freeing a tree frees every node of it, whatever its shape: random trees of every kind of
// node, NANDs on either side included, leave as many frees as allocations.
TEST(ExprDeleter, FreesEveryNodeOfRandomTrees) {
  if (!testing::Counted()) GTEST_SKIP() << "the sanitizers' allocator is not counted (they find leaks)";
  // A fixed seed makes the same trees on every run, so a failure can be repeated.
  std::mt19937_64 rng(14);
  // A std::function captured by reference, so that the lambda can call itself. Its recursion is
  // bounded by depth, at most 11 here.
  std::function<ExprPtr(int)> make = [&](int depth) -> ExprPtr {
    // At depth zero only the two leaf kinds can be drawn, which ends the recursion. Above that,
    // leaves remain possible, so the branches of a tree differ in length.
    switch (depth <= 0 ? rng() % 2 : rng() % 6) {
      case 0: return NewExpr<VarExpr>(rng() % 8);
      case 1: return NewExpr<BitExpr>(rng() % 2 == 1);
      case 2: {
        // The left operand is built in a statement of its own. As two arguments of one call, the
        // operands could draw from rng in either order, and the trees would depend on the
        // compiler.
        ExprPtr left = make(depth - 1);
        return NewExpr<NandExpr>(std::move(left), make(depth - 1));
      }
      case 3: return NewExpr<AddrExpr>(make(depth - 1));
      case 4: return NewExpr<NextExpr>(make(depth - 1));
      default: return NewExpr<StarExpr>(make(depth - 1));
    }
  };
  // Read after make has been set up, so that storage taken by the function object stays out of the
  // difference.
  const uint64_t allocations = testing::Allocations(), frees = testing::Frees();
  // The returned tree is a temporary, destroyed at the end of each statement, so all of its frees
  // fall before the comparison.
  for (int i = 0; i < 2000; ++i) make(static_cast<int>(rng() % 12));
  EXPECT_EQ(testing::Allocations() - allocations, testing::Frees() - frees);
}

// Memory that runs out at any size of allocation, in a parse that succeeds or in one that fails
// after a failure of any kind: the parse ends in std::bad_alloc or as it would have, and frees
// everything it had made.
TEST(ParseOutOfMemory, EndsInBadAllocAndFreesWhatItMade) {
  if (!testing::Counted()) GTEST_SKIP() << "the sanitizers' allocator is not counted (they find leaks)";
  const std::string good =
      "LINE NUMBER ZERO CODE VARIABLE ONE EQUALS OPEN PARENTHESIS THE VALUE AT VARIABLE ZERO "
      "NAND ONE CLOSE PARENTHESIS GOTO ONE IF THE JUMP REGISTER IS ONE\n"
      "LINE NUMBER ONE CODE PRINT ONE GOTO ZERO\n";
  const std::string texts[] = {good, good + "LINE NUMBER ONE CODE READ", good + "LINE NUMBER TWO",
                               good + "LINE NUMBER ONE ONE CODE THE VALUE AT", good + "GOTO ONE"};
  for (const std::string& text : texts) {
    // The reference result comes from a parse with no limit on allocations. An empty string stands
    // for success.
    const std::string want = [&] {
      const ParseResult r = ParseString(text);
      return r.err ? r.err->Error() : "";
    }();
    // The steps lie close together among small sizes and end at 1024, so that different
    // allocations of the parse are the first to be refused.
    for (uint64_t from : {1, 8, 16, 24, 32, 48, 64, 96, 128, 256, 1024}) {
      std::string got;
      got.reserve(512);  // before the counts: what the parse says is kept without allocating
      const uint64_t allocations = testing::Allocations(), frees = testing::Frees();
      testing::FailAllocationsFrom(from);
      // The result is local to this block, so it is destroyed, and its memory counted as freed,
      // before the totals are compared.
      try {
        const ParseResult r = ParseString(text);
        // Copied, not moved in: a move would free the buffer reserved before the counts.
        if (r.err) {
          // Building the message may itself run out of memory. That ends in the handler below and
          // counts as the same outcome.
          const std::string error = r.err->Error();
          got.assign(error.data(), error.size());
        }
      } catch (const std::bad_alloc&) {
        got = "bad_alloc";
      }
      // Lifts the limit before the checks, whose messages need memory of their own.
      testing::FailAllocationsFrom(0);
      // The allocation that failed is counted, and freed never.
      const uint64_t failed = got == "bad_alloc";
      // When memory ran out there is no parse result to compare, and only the balance below
      // applies.
      if (!failed) {
        EXPECT_EQ(got, want) << text << " from " << from;
      }
      // If ten allocations are counted and the tenth is refused, nine frees plus one failure make
      // the balance. Without a bad_alloc, failed is 0 and both differences must be equal.
      EXPECT_EQ(testing::Allocations() - allocations, testing::Frees() - frees + failed)
          << text << " from " << from;
    }
  }
}

// Both failures strike while much is still held: one finished deep tree in the first case, 10,000
// unfinished NANDs in the second.
TEST(ParseDeep, FailuresDropPartialValues) {
  const std::string head = "LINE NUMBER ONE CODE ";
  // A chain of a million records is complete when CLOSE shows up where EQUALS belongs.
  const std::string chain = head + repeat("THEADDRESSOF", kDeep) + "VARIABLEONE";
  // Many pending NAND operands wait on the parser's stack when the text ends.
  const std::string operands = head + repeat("OPENPARENTHESISONENAND", 10'000) + "ONE";
  // The chain fails after the five letters of CLOSE, hence size + 5. The operands fail at the end
  // of the text, so the column is its length.
  const parseCase cases[] = {
      {"chain", chain + "CLOSE", "1 column " + std::to_string(chain.size() + 5)},
      {"operands", operands, "1 column " + std::to_string(operands.size())},
  };
  for (const auto& c : cases) {
    auto [prog, err] = parse(c.text);
    ASSERT_NE(err, nullptr) << c.name;
    EXPECT_FALSE(prog.HasTable());
    // The message is cut at " (" and at "): " so that line and column are compared apart from the
    // cause, with the offset between them left out.
    EXPECT_EQ(err->Error().substr(0, err->Error().find(" (")), "zuv: on line " + c.want) << c.name;
    EXPECT_EQ(err->Error().substr(err->Error().find("): ")), "): syntax error") << c.name;
  }
}

// ---- Bad and large input ---------------------------------------------------------------

// Mutated versions of a valid program: every outcome is a table or a ParseError with no table,
// located inside the text, on the line that the line feeds before its offset give.
TEST(Parse, MutatedInputNeverBreaks) {
  const std::string valid =
      "LINE NUMBER ZERO CODE READ GOTO ONE IF THE JUMP REGISTER IS ONE GOTO ONE ZERO IF THE JUMP REGISTER IS "
      "ZERO\n"
      "LINE NUMBER ONE CODE VARIABLE ONE EQUALS THE ADDRESS OF THE VALUE BEYOND THE VALUE AT VARIABLE ZERO "
      "NAND ONE GOTO ONE ONE\n"
      "LINE NUMBER ONE ZERO CODE THE VALUE AT OPEN PARENTHESIS VARIABLE ONE NAND ZERO CLOSE PARENTHESIS "
      "EQUALS ZERO\n"
      "LINE NUMBER ONE ONE CODE THE JUMP REGISTER EQUALS VARIABLE ONE ONE ONE\n"
      "\tLINE NUMBER ONE ZERO ZERO CODE PRINT ONE GOTO ZERO\r\n";
  // Makes sure that the starting text parses. Otherwise the mutations would all begin from a
  // broken program and hardly exercise the successful path.
  ASSERT_EQ(outcome(valid).find("zuv:"), std::string::npos) << outcome(valid);
  // The first entry is given its length because the zero byte would end a C string at once. Then
  // come a byte that UTF-8 does not use, a lone continuation byte, two sequences cut short, a
  // byte-order mark, and ordinary characters and keywords that can form new valid programs. The
  // last is a white space character outside ASCII.
  const std::string_view noise[] = {std::string_view("\0", 1),
                                    "\xff",
                                    "\x80",
                                    "\xc3",
                                    "\xe2\x82",
                                    "\xef\xbb\xbf",
                                    "a",
                                    " ",
                                    "\n",
                                    "E",
                                    "O",
                                    "ONE",
                                    "ZERO ",
                                    "GOTO",
                                    "LINE NUMBER ",
                                    "\u3000"};
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string text = valid;
    for (int edits = 1 + static_cast<int>(rng() % 3); edits > 0; --edits) {
      // The end of the text is a legal position for all four edits; erase and replace just find
      // nothing to remove there. Adding one also avoids a remainder by zero once the text has been
      // cut to nothing.
      const size_t pos = rng() % (text.size() + 1);
      switch (rng() % 4) {
        case 0: text.insert(pos, noise[rng() % std::size(noise)]); break;
        case 1: text.erase(pos, 1 + rng() % 6); break;
        case 2: text.resize(pos); break;
        case 3: text.replace(pos, 1, noise[rng() % std::size(noise)]); break;
      }
    }
    auto [prog, err] = parse(text);
    if (!err) {
      // A text without any line is a syntax error, so a successful parse must have at least one.
      EXPECT_GT(prog.Size(), 0u) << text;
      continue;
    }
    EXPECT_FALSE(prog.HasTable()) << text;
    const auto* pe = dynamic_cast<const ParseError*>(err.get());
    ASSERT_NE(pe, nullptr) << err->Error();
    // Both bounds are asserted, not merely expected, because the offset is added to an iterator
    // below and must stay within the text.
    ASSERT_GE(pe->Offset, 0) << text;
    ASSERT_LE(pe->Offset, static_cast<int64_t>(text.size())) << text;
    const auto feeds = std::count(text.begin(), text.begin() + pe->Offset, '\n');
    EXPECT_EQ(pe->Line, 1 + feeds) << pe->Error();
    // The column counts characters since the last line feed and the offset counts bytes since the
    // start, so the column cannot be the larger one.
    EXPECT_LE(pe->Column, pe->Offset) << pe->Error();
  }
}

TEST(Parse, LargeProgram) {
  // Lines numbered 0 to n-1 (with a leading zero), each jumping to the next one.
  auto appendNumber = [](std::string& out, uint64_t n) {
    // The leading digit also covers zero, for which the loop below adds nothing and the number
    // would have no digit.
    out += "ZERO ";
    // Goes from the top bit down and skips bits until the first one that is set: 5 becomes ZERO
    // ONE ZERO ONE.
    for (int i = 63; i >= 0; --i)
      if (n >> i) out += (n >> i & 1) ? "ONE " : "ZERO ";
  };
  constexpr uint64_t kLines = 40'000;
  std::string text;
  for (uint64_t n = 0; n < kLines; ++n) {
    text += "LINE NUMBER ";
    appendNumber(text, n);
    text += "CODE VARIABLE ";
    appendNumber(text, n % 7);
    text +=
        "EQUALS THE VALUE AT VARIABLE ONE NAND OPEN PARENTHESIS VARIABLE ZERO NAND ONE CLOSE PARENTHESIS "
        "GOTO ";
    // The last line jumps to 40000, which is not in the program. Parse accepts this, as a target
    // does not have to name an existing line.
    appendNumber(text, n + 1);
    text += "IF THE JUMP REGISTER IS ONE\n";
  }
  // Guards the size of the test itself: should the text be shortened, it must still exceed 10 MiB.
  ASSERT_GT(text.size(), size_t{10} << 20);
  auto [prog, err] = parse(text);
  ASSERT_EQ(err, nullptr) << err->Error();
  EXPECT_EQ(prog.Size(), kLines);
  EXPECT_EQ(prog.Start(), 0u);
  const line* last = prog.Find(kLines - 1);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(show(*last->stmt),
            "VAR " + std::to_string((kLines - 1) % 7) + " = NAND(STAR(VAR 1), NAND(VAR 0, 1))");
  EXPECT_EQ(last->goto1, kLines);
  // The goto has a condition on ONE, so the target for zero stays absent.
  EXPECT_EQ(last->goto0, std::nullopt);
}

}  // namespace
}  // namespace zuv
