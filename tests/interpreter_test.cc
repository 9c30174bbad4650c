// The interpreter: expressions, assignment, the jump register, and whole programs run over
// in-memory byte streams, checked against a tree-walking reference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "allocations.h"
#include "ast.h"
#include "bitio/reader.h"
#include "bitio/writer.h"
#include "control/execution.h"
#include "engine/compile.h"
#include "engine/semantics.h"
#include "engine/tree_walker.h"
#include "engines.h"
#include "lex.h"
#include "numerals.h"
#include "parsing.h"
#include "plain_rules.h"
#include "program_maker.h"
#include "reference.h"
#include "streams.h"
#include "tests/variable_states.h"

namespace zuv {
namespace {

// ---- Helpers -----------------------------------------------------------------------------

using testing::Numeral;
std::string num(uint64_t n) { return Numeral(n); }
std::string var(uint64_t n) { return testing::Variable(n); }

Program parse(std::string_view text) { return testing::MustParse(text); }

using bytes = testing::memorySource;
using sink = testing::memorySink;

std::string message(const error& err) { return testing::Message(err); }

// Runs one statement through the tree against ctx; its error message, or "".
std::string exec(context& ctx, const std::string& stmt, std::vector<uint8_t> input = {}) {
  Program p = parse("LINE NUMBER ZERO CODE " + stmt);
  bytes in(std::move(input));
  sink out;
  bitio::reader r(in);
  bitio::writer w(out);
  return message(runStatement(*p.Find(0)->stmt, r, w, ctx));
}

using testing::state;

// ---- The same statements through Program::Run ---------------------------------------------
//
// The tables below run each statement through the tree (Stmt::run, against a state the test
// can look into) and through the run loop that users run, whose state ends with the run. The
// loop's side is seen the way a program sees it: a statement that fails ends the run with its
// error, and the state after statements that succeed is read by probe lines appended to them.

// One line of a program made by throughRun: a statement, or, from printJump, THE JUMP
// REGISTER EQUALS an expression followed by a PRINT of the register's bit.
struct lineText {
  lineText(std::string stmt) : text(std::move(stmt)) {}  // NOLINT: statements read as lines
  std::string text;
  bool printsJump = false;
};
lineText printJump(const std::string& expr) {
  lineText l(expr);
  l.printsJump = true;
  return l;
}

struct loopResult {
  std::vector<uint8_t> out;
  std::string cause;  // the failing statement's error; "" after a normal end
  size_t failedAt;    // the index in the lines of the statement that failed
};

// Runs the lines in order through Program::RunByte. Line i is numbered 3i; 3i + 1 and 3i + 2
// print a 1 or a 0 for printJump.
loopResult throughRun(const std::vector<lineText>& lines) {
  std::string source;
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool last = i + 1 == lines.size();
    const std::string next = last ? "" : " GOTO " + num(3 * i + 3);
    if (!lines[i].printsJump) {
      source += "LINE NUMBER " + num(3 * i) + " CODE " + lines[i].text + next + "\n";
      continue;
    }
    source += "LINE NUMBER " + num(3 * i) + " CODE THE JUMP REGISTER EQUALS " + lines[i].text + " GOTO " +
              num(3 * i + 1) + " IF THE JUMP REGISTER IS ONE GOTO " + num(3 * i + 2) +
              " IF THE JUMP REGISTER IS ZERO\n";
    source += "LINE NUMBER " + num(3 * i + 1) + " CODE PRINT ONE" + next + "\n";
    source += "LINE NUMBER " + num(3 * i + 2) + " CODE PRINT ZERO" + next + "\n";
  }
  std::vector<loopResult> results;
  for (testing::engine e : testing::Engines()) {
    const testing::useEngine through(e);
    auto [prog, parseErr] = ParseString(source);
    if (parseErr) return {{}, "does not parse: " + parseErr->Error(), 0};
    bytes in;
    sink out;
    const error err = prog.RunByte(in, out);
    const auto* failure = dynamic_cast<const ProgramError*>(err.get());
    if (!err) {
      results.push_back({out.written, "", lines.size()});
    } else if (!failure) {
      results.push_back({out.written, "no line failed: " + err->Error(), lines.size()});
    } else {
      results.push_back({out.written, failure->Err->Error(), static_cast<size_t>(failure->Line / 3)});
    }
    const loopResult& r = results.back();
    EXPECT_TRUE(r.out == results[0].out && r.cause == results[0].cause && r.failedAt == results[0].failedAt)
        << testing::Name(e) << " differs from " << testing::Name(testing::Engines()[0]) << " on\n"
        << source;
  }
  return results[0];
}

// The error of the last of the statements when they run in order through Program::Run, or ""
// when all succeed; a failure of an earlier one is reported as such.
std::string lastErrorThroughRun(const std::vector<lineText>& lines) {
  const loopResult r = throughRun(lines);
  if (!r.cause.empty() && r.failedAt + 1 != lines.size())
    return "line " + std::to_string(r.failedAt) + " failed first: " + r.cause;
  return r.cause;
}

// What variable v is after the statements have run through Program::Run, in the words of
// state(): THE VALUE AT v fails on an unassigned variable and on a bit variable, with
// different errors, and succeeds on an address variable; a bit variable's bit is printed; the
// address an address variable holds is the variable n (of the first 16) that a bit written
// through THE VALUE AT v reaches.
std::string stateThroughRun(std::vector<lineText> lines, uint64_t v) {
  for (lineText& l : lines) {  // the probes' prints are the only output
    if (l.printsJump) l = lineText("THE JUMP REGISTER EQUALS " + l.text);
  }
  const size_t before = lines.size();
  lines.push_back("THE JUMP REGISTER EQUALS THE VALUE AT " + var(v));
  const loopResult kind = throughRun(lines);
  if (kind.failedAt < before) return "statement " + std::to_string(kind.failedAt) + " failed: " + kind.cause;
  if (kind.cause == "cannot read from unassigned variable") return "unassigned";
  if (kind.cause == "cannot take address of value") {
    lines.back() = printJump(var(v));
    return throughRun(lines).out == std::vector<uint8_t>{0x80} ? "bit 1" : "bit 0";
  }
  if (!kind.cause.empty()) return "cannot tell: " + kind.cause;
  lines.pop_back();
  for (uint64_t n = 0; n < 16; ++n) {
    std::vector<lineText> probe = lines;
    for (const char* bit : {"ONE", "ZERO"}) {
      probe.push_back("THE VALUE AT " + var(v) + " EQUALS " + bit);
      probe.push_back(printJump(var(n)));
    }
    const loopResult r = throughRun(probe);
    if (r.cause.empty() && r.out == std::vector<uint8_t>{0x80}) return "address " + std::to_string(n);
  }
  return "an address beyond 15";
}

// ---- Statements --------------------------------------------------------------------------

// Every combination of the assigned variable's state (variable 1) and the right side's kind
// (w is variable 2; variable 3 and variable 6 are the addresses involved).
TEST(Assignment, EveryCell) {
  const std::string toAddress = var(1) + " EQUALS THE ADDRESS OF " + var(3);
  const std::string toBit = var(1) + " EQUALS ZERO";
  const std::string wBit = var(2) + " EQUALS ONE";
  const std::string wAddress = var(2) + " EQUALS THE ADDRESS OF " + var(6);
  struct cell {
    std::string vvSetup, wSetup, right, wantError, wantVV, wantW;
  };
  const std::string addrOf5 = "THE ADDRESS OF " + var(5);
  const cell cells[] = {
      {toAddress, "", "ONE", "cannot dereference value", "address 3", "unassigned"},
      {toAddress, "", addrOf5, "", "address 5", "unassigned"},
      {toAddress, wBit, var(2), "cannot take address of value", "address 3", "bit 1"},
      {toAddress, wAddress, var(2), "", "address 6", "address 6"},
      {toAddress, "", var(2), "cannot read from unassigned variable", "address 3", "unassigned"},
      {toBit, "", "ONE", "", "bit 1", "unassigned"},
      {toBit, "", addrOf5, "cannot take value of address-of-bit variable", "bit 0", "unassigned"},
      {toBit, wBit, var(2), "", "bit 1", "bit 1"},
      {toBit, wAddress, var(2), "cannot take value of address-of-bit variable", "bit 0", "address 6"},
      {toBit, "", var(2), "", "bit 0", "bit 0"},
      {"", "", "ONE", "", "bit 1", "unassigned"},
      {"", "", addrOf5, "", "address 5", "unassigned"},
      {"", wBit, var(2), "", "bit 1", "bit 1"},
      {"", wAddress, var(2), "", "address 6", "address 6"},
      {"", "", var(2), "cannot read from unassigned variable", "unassigned", "unassigned"},
  };
  for (const cell& c : cells) {
    SCOPED_TRACE(c.vvSetup + " / " + c.wSetup + " / " + c.right);
    context ctx;
    for (const std::string* setup : {&c.vvSetup, &c.wSetup}) {
      if (!setup->empty()) {
        ASSERT_EQ(exec(ctx, *setup), "");
      }
    }
    EXPECT_EQ(exec(ctx, var(1) + " EQUALS " + c.right), c.wantError);
    EXPECT_EQ(state(ctx, 1), c.wantVV);
    EXPECT_EQ(state(ctx, 2), c.wantW);

    // Through the run loop: the same error, or after a success the same states.
    std::vector<lineText> lines;
    for (const std::string* setup : {&c.vvSetup, &c.wSetup}) {
      if (!setup->empty()) lines.push_back(*setup);
    }
    lines.push_back(var(1) + " EQUALS " + c.right);
    EXPECT_EQ(lastErrorThroughRun(lines), c.wantError);
    if (c.wantError.empty()) {
      EXPECT_EQ(stateThroughRun(lines, 1), c.wantVV);
      EXPECT_EQ(stateThroughRun(lines, 2), c.wantW);
    }
  }
}

// Statements run in order on one state; each with the error it must give ("" for none).
struct step {
  std::string stmt, wantError;
};

void runSteps(context& ctx, const std::vector<step>& steps) {
  for (const step& s : steps) EXPECT_EQ(exec(ctx, s.stmt), s.wantError) << s.stmt;
}

TEST(Assignment, AnAddressAndTheValueAtIt) {
  context ctx;
  runSteps(ctx, {{var(1) + " EQUALS THE ADDRESS OF " + var(0), ""}});
  EXPECT_EQ(state(ctx, 0), "bit 0");
  EXPECT_EQ(state(ctx, 1), "address 0");
  EXPECT_FALSE(ctx.jump);
  runSteps(ctx, {{"THE VALUE AT " + var(1) + " EQUALS ONE", ""}});
  EXPECT_EQ(state(ctx, 0), "bit 1");
  runSteps(ctx, {{"THE JUMP REGISTER EQUALS THE VALUE AT " + var(1), ""}});
  EXPECT_TRUE(ctx.jump);
  runSteps(ctx, {{var(2) + " EQUALS " + var(1), ""}});
  EXPECT_EQ(state(ctx, 2), "address 0");
  EXPECT_EQ(state(ctx, 1), "address 0");

  const std::vector<lineText> lines = {var(1) + " EQUALS THE ADDRESS OF " + var(0),
                                       "THE VALUE AT " + var(1) + " EQUALS ONE",
                                       printJump("THE VALUE AT " + var(1)), var(2) + " EQUALS " + var(1)};
  EXPECT_EQ(throughRun(lines).out, std::vector<uint8_t>{0x80});
  EXPECT_EQ(stateThroughRun(lines, 0), "bit 1");
  EXPECT_EQ(stateThroughRun(lines, 1), "address 0");
  EXPECT_EQ(stateThroughRun(lines, 2), "address 0");
}

TEST(Assignment, TheVariableBeyond) {
  context ctx;
  runSteps(ctx, {{var(5) + " EQUALS THE ADDRESS OF " + var(2), ""},
                 {"THE VALUE BEYOND " + var(5) + " EQUALS ONE", ""}});
  EXPECT_EQ(state(ctx, 2), "bit 0");
  EXPECT_EQ(state(ctx, 3), "bit 1");
  EXPECT_EQ(state(ctx, 5), "address 2");
  runSteps(ctx,
           {{"THE JUMP REGISTER EQUALS THE VALUE AT " + var(5) + " NAND THE VALUE BEYOND " + var(5), ""}});
  EXPECT_TRUE(ctx.jump);

  const std::vector<lineText> lines = {
      var(5) + " EQUALS THE ADDRESS OF " + var(2), "THE VALUE BEYOND " + var(5) + " EQUALS ONE",
      printJump("THE VALUE AT " + var(5) + " NAND THE VALUE BEYOND " + var(5))};
  EXPECT_EQ(throughRun(lines).out, std::vector<uint8_t>{0x80});
  EXPECT_EQ(stateThroughRun(lines, 2), "bit 0");
  EXPECT_EQ(stateThroughRun(lines, 3), "bit 1");
  EXPECT_EQ(stateThroughRun(lines, 5), "address 2");
}

// Statements that fail, or succeed where a failure might be expected, each from a fresh state
// after its setup.
TEST(Statements, Failures) {
  struct failure {
    std::vector<std::string> setup;
    std::string stmt, wantError;
  };
  const failure cases[] = {
      {{}, "ONE EQUALS " + var(0), "cannot assign to non-lvalue"},
      {{}, var(1) + " EQUALS " + var(0), "cannot read from unassigned variable"},
      {{}, var(1) + " EQUALS " + var(0) + " NAND ONE", ""},
      {{}, "THE JUMP REGISTER EQUALS " + var(0), ""},
      {{}, "THE JUMP REGISTER EQUALS THE VALUE AT ONE", "cannot dereference value"},
      {{}, "THE JUMP REGISTER EQUALS THE VALUE AT " + var(0), "cannot read from unassigned variable"},
      {{var(0) + " EQUALS ONE"},
       "THE JUMP REGISTER EQUALS THE VALUE AT " + var(0),
       "cannot take address of value"},
      {{}, var(1) + " EQUALS THE ADDRESS OF THE ADDRESS OF " + var(0), "cannot take address of address"},
      {{}, var(1) + " EQUALS THE ADDRESS OF " + var(1), "cannot take value of address-of-bit variable"},
      // Both operands of NAND run before either value is read: the right operand's failure wins.
      {{var(1) + " EQUALS ONE"},
       "THE JUMP REGISTER EQUALS THE ADDRESS OF " + var(0) + " NAND THE VALUE AT " + var(1),
       "cannot take address of value"},
      {{},
       "THE JUMP REGISTER EQUALS THE ADDRESS OF " + var(0) + " NAND ONE",
       "cannot take value of address-of-bit variable"},
      {{var(1) + " EQUALS ONE"},
       "THE JUMP REGISTER EQUALS THE VALUE BEYOND " + var(1),
       "cannot take address of value"},
      {{}, "THE JUMP REGISTER EQUALS THE VALUE BEYOND ONE", "cannot dereference value"},
      {{}, "THE JUMP REGISTER EQUALS THE VALUE BEYOND " + var(1), "cannot read from unassigned variable"},
      // Both sides run before the left side is tested.
      {{}, "THE ADDRESS OF " + var(0) + " EQUALS " + var(1), "cannot assign to non-lvalue"},
      {{}, "THE ADDRESS OF " + var(0) + " EQUALS THE VALUE AT ONE", "cannot dereference value"},
      {{}, "ZERO NAND ONE EQUALS ONE", "cannot assign to non-lvalue"},
      {{var(4) + " EQUALS ONE"}, var(4) + " EQUALS " + var(4), ""},
      {{var(4) + " EQUALS THE ADDRESS OF " + var(0)}, var(4) + " EQUALS " + var(4), ""},
      {{}, var(4) + " EQUALS " + var(4), "cannot read from unassigned variable"},
  };
  for (const failure& c : cases) {
    context ctx;
    for (const std::string& s : c.setup) ASSERT_EQ(exec(ctx, s), "") << s;
    EXPECT_EQ(exec(ctx, c.stmt), c.wantError) << c.stmt;
    std::vector<lineText> lines(c.setup.begin(), c.setup.end());
    lines.push_back(c.stmt);
    EXPECT_EQ(lastErrorThroughRun(lines), c.wantError) << c.stmt << " through the run loop";
  }
}

TEST(Statements, WhatRunningMarks) {
  context ctx;
  EXPECT_EQ(exec(ctx, "THE JUMP REGISTER EQUALS ZERO NAND " + var(7)), "");
  EXPECT_EQ(state(ctx, 7), "bit 0");  // read although the result is 1 whatever its bit
  EXPECT_TRUE(ctx.jump);
  EXPECT_EQ(exec(ctx, "THE ADDRESS OF " + var(0) + " EQUALS " + var(1)), "cannot assign to non-lvalue");
  EXPECT_EQ(state(ctx, 0), "bit 0");
  EXPECT_EQ(state(ctx, 1), "unassigned");  // naming a variable does not read it
  EXPECT_EQ(exec(ctx, var(2) + " EQUALS THE ADDRESS OF " + var(2)),
            "cannot take value of address-of-bit variable");
  EXPECT_EQ(state(ctx, 2), "bit 0");
}

// The marks that statements which succeed leave, as the later lines of a run see them.
TEST(Statements, WhatRunningMarksThroughTheRunLoop) {
  const std::string pointTo2 = var(5) + " EQUALS THE ADDRESS OF " + var(2);
  const struct {
    std::vector<lineText> lines;
    uint64_t v;
    std::string want;
  } cases[] = {
      {{"THE JUMP REGISTER EQUALS ZERO NAND " + var(7)}, 7, "bit 0"},  // read although the result is 1
      {{"THE JUMP REGISTER EQUALS " + var(7)}, 7, "bit 0"},
      {{pointTo2}, 2, "bit 0"},  // taking the address marks
      {{pointTo2, "THE JUMP REGISTER EQUALS THE VALUE BEYOND " + var(5)}, 3, "bit 0"},
      {{pointTo2, var(1) + " EQUALS THE ADDRESS OF THE VALUE BEYOND " + var(5)}, 3, "bit 0"},
      {{pointTo2, var(1) + " EQUALS THE ADDRESS OF THE VALUE BEYOND " + var(5)}, 1, "address 3"},
      {{pointTo2, "THE JUMP REGISTER EQUALS THE VALUE AT " + var(5)},
       5,
       "address 2"},                                                         // following marks nothing
      {{var(1) + " EQUALS ONE", var(1) + " EQUALS " + var(4)}, 4, "bit 0"},  // copied into a bit variable
      {{var(1) + " EQUALS ONE", var(1) + " EQUALS " + var(4)}, 1, "bit 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.back().text);
    EXPECT_EQ(lastErrorThroughRun(c.lines), "");
    EXPECT_EQ(stateThroughRun(c.lines, c.v), c.want) << "variable " << c.v;
  }
}

TEST(Statements, NandTable) {
  const std::pair<std::string, bool> cases[] = {
      {"ZERO NAND ZERO", true}, {"ZERO NAND ONE", true}, {"ONE NAND ZERO", true}, {"ONE NAND ONE", false}};
  for (const auto& [expr, want] : cases) {
    context ctx;
    ctx.jump = !want;
    EXPECT_EQ(exec(ctx, "THE JUMP REGISTER EQUALS " + expr), "");
    EXPECT_EQ(ctx.jump, want) << expr;
    EXPECT_EQ(throughRun({printJump(expr)}).out, std::vector<uint8_t>{want ? uint8_t{0x80} : uint8_t{0}})
        << expr;
  }
}

TEST(Statements, FailuresLeaveTheJumpRegister) {
  context ctx;
  ctx.jump = true;
  EXPECT_EQ(exec(ctx, "THE JUMP REGISTER EQUALS THE ADDRESS OF " + var(0)),
            "cannot take value of address-of-bit variable");
  EXPECT_TRUE(ctx.jump);
  EXPECT_EQ(exec(ctx, "READ"), "EOF");
  EXPECT_TRUE(ctx.jump);
  EXPECT_EQ(exec(ctx, "READ", {0x7F}), "");
  EXPECT_FALSE(ctx.jump);
}

// ---- Whole runs --------------------------------------------------------------------------

struct runResult {
  std::vector<uint8_t> out;
  std::string err;
};

runResult runBytes(const Program& p, std::vector<uint8_t> input = {}, int refuseFrom = -1) {
  bytes in(std::move(input));
  sink out(refuseFrom < 0 ? testing::refuseNone() : testing::refuseFrom(refuseFrom));
  error err = p.RunByte(in, out);
  return {out.written, message(err)};
}

TEST(Run, Programs) {
  struct runCase {
    const char* name;
    std::string source;
    std::vector<uint8_t> input;
    std::vector<uint8_t> wantOut;
    std::string wantErr;
  };
  auto prints = [](const std::string& bits) {
    std::string s;
    for (size_t i = 0; i < bits.size(); ++i) {
      s += "LINE NUMBER " + num(i) + " CODE PRINT " + (bits[i] == '1' ? "ONE" : "ZERO");
      if (i + 1 < bits.size()) s += " GOTO " + num(i + 1);
      s += "\n";
    }
    return s;
  };
  const std::string readThenPrint =
      "LINE NUMBER ZERO CODE READ GOTO ONE IF THE JUMP REGISTER IS ONE\nLINE NUMBER ONE CODE PRINT ONE";
  const runCase cases[] = {
      {"one bit is completed to a byte", "LINE NUMBER ZERO CODE PRINT ONE", {}, {0x80}, ""},
      {"eight bits send one byte", prints("01000001"), {}, {0x41}, ""},
      {"nine bits send two", prints("010000011"), {}, {0x41, 0x80}, ""},
      {"nothing printed, nothing sent", "LINE NUMBER ONE CODE THE JUMP REGISTER EQUALS ONE", {}, {}, ""},
      {"starts at the lowest line",
       "LINE NUMBER ONE ONE ONE CODE PRINT ZERO\nLINE NUMBER ONE ONE CODE PRINT ONE GOTO ONE ONE ONE",
       {},
       {0x80},
       ""},
      {"read a 1", readThenPrint, {0x80}, {0x80}, ""},
      {"read a 0", readThenPrint, {0x00}, {}, ""},
      {"read at the end of input", readThenPrint, {}, {}, "zuv: on line 0: EOF"},
      {"the register is kept between lines",
       "LINE NUMBER ZERO CODE THE JUMP REGISTER EQUALS ONE GOTO ONE\n"
       "LINE NUMBER ONE CODE PRINT ONE GOTO ONE ZERO IF THE JUMP REGISTER IS ONE\n"
       "LINE NUMBER ONE ZERO CODE PRINT ZERO",
       {},
       {0x80},
       ""},
      {"only the 1 target, register 0",
       "LINE NUMBER ZERO CODE PRINT ONE GOTO ZERO IF THE JUMP REGISTER IS ONE",
       {},
       {0x80},
       ""},
      {"a target naming no line",
       "LINE NUMBER ONE CODE PRINT ONE GOTO ONE ONE",
       {},
       {},
       "zuv: on line 1: goto target 3 does not exist"},
      {"a missing 0 target beside a good 1 target",
       "LINE NUMBER ONE CODE READ GOTO ONE IF THE JUMP REGISTER IS ONE GOTO ONE ONE ONE IF THE JUMP REGISTER "
       "IS ZERO",
       {0xC0},
       {},
       "zuv: on line 1: goto target 7 does not exist"},
      {"a run-time error names its line",
       "LINE NUMBER ZERO CODE PRINT ONE GOTO ONE ZERO ONE\nLINE NUMBER ONE ZERO ONE CODE ONE EQUALS ZERO",
       {},
       {},
       "zuv: on line 5: cannot assign to non-lvalue"},
      {"line numbers above 2^32",
       "LINE NUMBER " + num(uint64_t{1} << 40) + " CODE READ",
       {},
       {},
       "zuv: on line 1099511627776: EOF"},
      {"the largest line number",
       "LINE NUMBER " + num((uint64_t{1} << 63) - 1) + " CODE READ",
       {},
       {},
       "zuv: on line 9223372036854775807: EOF"},
  };
  for (const runCase& c : cases) {
    SCOPED_TRACE(c.name);
    runResult r = runBytes(parse(c.source), c.input);
    EXPECT_EQ(r.out, c.wantOut);
    EXPECT_EQ(r.err, c.wantErr);
  }
}

// The NAND of every pair of bits, each computed by a logic gate (VARIABLE t EQUALS VARIABLE a
// NAND VARIABLE b) from bit variables, and printed through the jump register.
TEST(Run, LogicGatesPrintTheNandTable) {
  std::string s;
  uint64_t n = 0;
  auto line = [&](const std::string& stmt, const std::string& gotos) {
    s += "LINE NUMBER " + num(n) + " CODE " + stmt + " " + gotos + "\n";
    ++n;
  };
  auto next = [&](uint64_t k = 1) { return "GOTO " + num(n + k); };
  line(var(10) + " EQUALS ZERO", next());
  line(var(11) + " EQUALS ONE", next());
  for (uint64_t a : {10, 11}) {
    for (uint64_t b : {10, 11}) {
      line(var(20) + " EQUALS " + var(a) + " NAND " + var(b), next());
      line("THE JUMP REGISTER EQUALS " + var(20),
           next(1) + " IF THE JUMP REGISTER IS ONE " + next(2) + " IF THE JUMP REGISTER IS ZERO");
      line("PRINT ONE", next(2));
      line("PRINT ZERO", next());
    }
  }
  line("PRINT ZERO", "");
  EXPECT_EQ(runBytes(parse(s)).out, std::vector<uint8_t>{0xE0});  // 1 1 1 0, then the last 0
}

// Line numbers that are multiples of a large power of two, added in an order of their own:
// the table lists them in increasing number, and a run follows targets among them, to a
// missing one at the end (a failure reported on the line whose target it is).
TEST(Run, LinesNumberedByMultiplesOfAPowerOfTwo) {
  constexpr uint64_t kLines = 5000, kStep = uint64_t{1} << 40;
  std::string s;
  for (uint64_t k = 0; k < kLines; ++k) {
    const uint64_t i = (k * 7919) % kLines;  // every line once, out of order
    s += "LINE NUMBER " + num(i * kStep) + " CODE PRINT " + (i % 2 ? "ONE" : "ZERO") + " GOTO " +
         num((i + 1) * kStep) + "\n";
  }
  const Program p = parse(s);
  uint64_t expected = 0;
  for (const auto& [n, l] : p.Lines()) {
    ASSERT_EQ(n, expected);
    expected += kStep;
  }
  const runResult r = runBytes(p);
  EXPECT_EQ(r.out, std::vector<uint8_t>(kLines / 8, 0x55));
  EXPECT_EQ(r.err, "zuv: on line " + std::to_string((kLines - 1) * kStep) + ": goto target " +
                       std::to_string(kLines * kStep) + " does not exist");
}

TEST(Run, EmptyTable) {
  EXPECT_EQ(Program().Start(), 0u);
  EXPECT_EQ(Program::New().Start(), 0u);
  runResult r = runBytes(Program());
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(r.err, "");
}

TEST(Run, APrintLoopSendsAByteEveryEightPasses) {
  // Prints forever; the sink refuses its fourth byte, which ends the run on the PRINT's line.
  Program p = parse("LINE NUMBER ONE CODE PRINT ONE GOTO ONE");
  bytes in;
  sink out(testing::refuseFrom(3));
  error err = p.RunByte(in, out);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Error(), "zuv: on line 1: refused");
  auto* failure = dynamic_cast<const ProgramError*>(err.get());
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->Err, out.refused);
  EXPECT_EQ(failure->Line, 1u);
  EXPECT_EQ(out.written, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
}

TEST(Run, TheFinalByteFailsBare) {
  Program p = parse("LINE NUMBER ONE CODE PRINT ONE");
  bytes in;
  sink out(testing::refuseFrom(0));
  error err = p.RunByte(in, out);
  EXPECT_EQ(err, out.refused);  // not wrapped: no line was running
}

TEST(Run, ATableRunsAgainFromAFreshState) {
  Program p = parse("LINE NUMBER ZERO CODE THE JUMP REGISTER EQUALS " + var(9) +
                    " GOTO ONE\n"
                    "LINE NUMBER ONE CODE " +
                    var(9) +
                    " EQUALS ONE GOTO ONE ZERO IF THE JUMP REGISTER IS ZERO\n"
                    "LINE NUMBER ONE ZERO CODE PRINT ONE");
  EXPECT_EQ(runBytes(p).out, std::vector<uint8_t>{0x80});
  EXPECT_EQ(runBytes(p).out, std::vector<uint8_t>{0x80});
}

// ---- Depth -------------------------------------------------------------------------------

constexpr int kDeep = 1000000;

// ONE NAND (ONE NAND (... ONE)): the value alternates with the depth, 1 for an even depth.
std::string deepNand(int depth) {
  std::string s;
  s.reserve(static_cast<size_t>(depth) * 38 + 3);
  for (int i = 0; i < depth; ++i) s += "ONENANDOPENPARENTHESIS";
  s += "ONE";
  for (int i = 0; i < depth; ++i) s += "CLOSEPARENTHESIS";
  return s;
}

TEST(Depth, DeeplyNestedExpressionsRunWithoutRecursion) {
  Program p = parse("LINE NUMBER ZERO CODE THE JUMP REGISTER EQUALS " + deepNand(kDeep) +
                    " GOTO ONE IF THE JUMP REGISTER IS ONE LINE NUMBER ONE CODE PRINT ONE");
  EXPECT_EQ(runBytes(p).out, std::vector<uint8_t>{0x80});
  context ctx;
  bytes in;
  sink out;
  bitio::reader r(in);
  bitio::writer w(out);
  EXPECT_EQ(runStatement(*p.Find(0)->stmt, r, w, ctx), nullptr);
  EXPECT_TRUE(ctx.jump);
}

// The tree walker keeps a line's values and the walk's frames on the call stack: running lines
// of every shape, once their variables exist, allocates nothing, up to a nesting of 32 at least.
TEST(Depth, TheTreeWalkerAllocatesNothingForALine) {
  if (!testing::Counted()) GTEST_SKIP() << "the sanitizers' allocator is not counted";
  std::string deep = var(2);
  for (int i = 0; i < 30; ++i)
    deep = "OPEN PARENTHESIS " + deep + " NAND " + var(i % 3 + 2) + " CLOSE PARENTHESIS";
  const Program p = parse(
      "LINE NUMBER ZERO CODE " + var(1) + " EQUALS THE ADDRESS OF " + var(2) + "\nLINE NUMBER ONE CODE " +
      var(3) + " EQUALS " + deep + "\nLINE NUMBER ONE ZERO CODE THE VALUE BEYOND " + var(1) +
      " EQUALS THE VALUE AT " + var(1) + " NAND " + var(4) +
      "\nLINE NUMBER ONE ONE CODE THE JUMP REGISTER EQUALS THE VALUE BEYOND OPEN PARENTHESIS "
      "THE ADDRESS OF THE VALUE AT " +
      var(1) + " CLOSE PARENTHESIS\n");
  context ctx;
  bytes in;
  sink out;
  bitio::reader r(in);
  bitio::writer w(out);
  for (const auto& [n, l] : p.Lines())
    ASSERT_EQ(runStatement(*l.stmt, r, w, ctx), nullptr);  // the stores grow
  const uint64_t before = testing::Allocations();
  for (int round = 0; round < 100; ++round)
    for (const auto& [n, l] : p.Lines()) ASSERT_EQ(runStatement(*l.stmt, r, w, ctx), nullptr);
  EXPECT_EQ(testing::Allocations(), before);
}

TEST(Depth, LongPrefixChains) {
  struct chain {
    const char* prefix;
    const char* wantErr;
  };
  const chain chains[] = {
      {"THEVALUEAT", "zuv: on line 1: cannot take address of value"},
      {"THEADDRESSOF", "zuv: on line 1: cannot take address of address"},
      // Variable 1 holds address 0, so every step beyond it is variable 1 again.
      {"THEVALUEBEYOND", "zuv: on line 1: cannot take value of address-of-bit variable"},
  };
  for (const chain& c : chains) {
    std::string text = "LINE NUMBER ZERO CODE " + var(1) + " EQUALS THE ADDRESS OF " + var(0) +
                       " GOTO ONE LINE NUMBER ONE CODE THE JUMP REGISTER EQUALS ";
    text.reserve(text.size() + kDeep * std::string_view(c.prefix).size() + 20);
    for (int i = 0; i < kDeep; ++i) text += c.prefix;
    text += var(1);
    EXPECT_EQ(runBytes(parse(text)).err, c.wantErr);
  }
}

// ---- The size of the flat form -----------------------------------------------------------

// A flat form that would hold more instructions than its limit is refused, never built with
// wrapped code positions or a wrapped stack depth. The real limit is 2^32 - 1 instructions;
// here it is lowered to just below what each program needs.
TEST(Compile, AProgramBeyondTheLimitIsTooLarge) {
  const std::string cases[] = {
      "LINE NUMBER ZERO CODE PRINT ONE",
      "LINE NUMBER ZERO CODE PRINT ONE GOTO ONE\nLINE NUMBER ONE CODE " + var(1) + " EQUALS " + var(2) +
          " NAND ONE",
      "LINE NUMBER ZERO CODE PRINT ONE GOTO ONE ONE",  // the stub of a target that names no line
      "LINE NUMBER ZERO CODE THE JUMP REGISTER EQUALS " + deepNand(1000),  // a deep value stack
  };
  for (const std::string& source : cases) {
    SCOPED_TRACE(source.substr(0, 80));
    const Program p = parse(source);
    const flatProgram whole = compile(p);
    ASSERT_EQ(whole.err, nullptr);
    const size_t needed = whole.code.size();
    EXPECT_LT(whole.maxDepth, needed);
    EXPECT_EQ(compile(p, needed).err, nullptr);
    const flatProgram cut = compile(p, needed - 1);
    EXPECT_EQ(cut.err, ErrProgramTooLarge);
    EXPECT_TRUE(cut.code.empty());
  }
  EXPECT_EQ(ErrProgramTooLarge->Error(), "zuv: program too large");
}

}  // namespace
}  // namespace zuv
