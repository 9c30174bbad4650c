// The interpreter: value operations, expressions, assignment, the jump register, and whole
// programs run over in-memory byte streams, checked against a tree-walking reference.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "ast.h"
#include "bitio/reader.h"
#include "bitio/writer.h"
#include "engine/compile.h"
#include "engines.h"
#include "control/execution.h"
#include "lex.h"
#include "numerals.h"
#include "parsing.h"
#include "plain_rules.h"
#include "program_maker.h"
#include "reference.h"
#include "engine/semantics.h"
#include "streams.h"
#include "engine/tree_walker.h"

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

// What variable v is: "unassigned", "bit 0", "bit 1" or "address N".
std::string state(const context& ctx, uint64_t v) {
  if (ctx.isAddrVar(v)) return "address " + std::to_string(ctx.address(v));
  if (ctx.isBitVar(v)) return ctx.memoryBit(v) ? "bit 1" : "bit 0";
  return "unassigned";
}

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

// ---- Values ------------------------------------------------------------------------------

TEST(Values, OperationsByKindAndState) {
  const uint64_t far = uint64_t{1} << 63;
  for (uint64_t v : {uint64_t{0}, uint64_t{7}, far, UINT64_MAX}) {
    SCOPED_TRACE(v);
    context ctx;
    const Val x = Val::Variable(v);
    EXPECT_FALSE(x.isAddr(ctx));
    EXPECT_FALSE(x.isValue(ctx));
    uint64_t p = 0;
    EXPECT_EQ(x.pointer(ctx, p), &ErrUnassignedVariable);
    EXPECT_EQ(state(ctx, v), "unassigned");  // following it marked nothing

    bool b = true;
    EXPECT_EQ(x.value(ctx, b), nullptr);
    EXPECT_FALSE(b);
    EXPECT_TRUE(x.isValue(ctx));
    EXPECT_FALSE(x.isAddr(ctx));
    EXPECT_EQ(x.pointer(ctx, p), &ErrAddressOfValue);

    context fresh;
    Val a;
    EXPECT_EQ(Val::Variable(v).addr(fresh, a), nullptr);
    EXPECT_EQ(a.kind, ValKind::addrVal);
    EXPECT_EQ(a.v, v);
    EXPECT_EQ(state(fresh, v), "bit 0");

    context address;
    address.mark(3);
    address.setAddress(v, 3);
    EXPECT_EQ(x.addr(address, a), &ErrAddressOfAddress);
    EXPECT_EQ(x.value(address, b), &ErrValueOfAddress);
    EXPECT_EQ(x.pointer(address, p), nullptr);
    EXPECT_EQ(p, 3u);
    EXPECT_TRUE(x.isAddr(address));
  }
}

TEST(Values, BitAndAddressValuesIgnoreTheState) {
  context ctx;
  Val out;
  uint64_t p = 0;
  bool b = false;
  EXPECT_EQ(Val::Bit(true).addr(ctx, out), &ErrAddressOfValue);
  EXPECT_EQ(Val::Bit(true).pointer(ctx, p), &ErrDereferenceValue);
  EXPECT_EQ(Val::Bit(true).value(ctx, b), nullptr);
  EXPECT_TRUE(b);
  EXPECT_EQ(Val::Address(9).addr(ctx, out), &ErrAddressOfAddress);
  EXPECT_EQ(Val::Address(9).value(ctx, b), &ErrValueOfAddress);
  EXPECT_EQ(Val::Address(9).pointer(ctx, p), nullptr);
  EXPECT_EQ(p, 9u);
  EXPECT_EQ(state(ctx, 9), "unassigned");
}

TEST(Values, ErrorTexts) {
  EXPECT_EQ(ErrNotLValue->Error(), "cannot assign to non-lvalue");
  EXPECT_EQ(ErrUnassignedVariable->Error(), "cannot read from unassigned variable");
  EXPECT_EQ(ErrAddressOfValue->Error(), "cannot take address of value");
  EXPECT_EQ(ErrAddressOfAddress->Error(), "cannot take address of address");
  EXPECT_EQ(ErrDereferenceValue->Error(), "cannot dereference value");
  EXPECT_EQ(ErrValueOfAddress->Error(), "cannot take value of address-of-bit variable");
}

TEST(Values, FarApartVariablesAreIndependentAndCheap) {
  context ctx;
  const uint64_t numbers[] = {0, uint64_t{1} << 32, (uint64_t{1} << 63) - 1, uint64_t{1} << 63, UINT64_MAX};
  for (uint64_t v : numbers) ctx.mark(v);
  ctx.setMemory(uint64_t{1} << 63, true);
  ctx.setAddress(12345678901234ull, 0);
  EXPECT_EQ(state(ctx, 0), "bit 0");
  EXPECT_EQ(state(ctx, uint64_t{1} << 63), "bit 1");
  EXPECT_EQ(state(ctx, (uint64_t{1} << 63) - 1), "bit 0");
  EXPECT_EQ(state(ctx, (uint64_t{1} << 63) + 1), "unassigned");
  EXPECT_EQ(state(ctx, 12345678901234ull), "address 0");
  EXPECT_EQ(state(ctx, 1), "unassigned");
  EXPECT_LT(ctx.footprint(), 8192u);
}

TEST(Values, BeyondTheLastAddressIsVariableZero) {
  context ctx;
  ctx.mark(UINT64_MAX);
  ctx.setAddress(5, UINT64_MAX);
  Val out;
  ASSERT_EQ(valueBeyond(ctx, Val::Variable(5), out), nullptr);
  EXPECT_EQ(out.kind, ValKind::varVal);
  EXPECT_EQ(out.v, 0u);
  ASSERT_EQ(valueBeyond(ctx, Val::Address(UINT64_MAX), out), nullptr);
  EXPECT_EQ(out.v, 0u);
}

// The address space the process has mapped, in bytes; read without allocating.
size_t mappedBytes() {
  char text[64] = {};
  const int fd = ::open("/proc/self/statm", O_RDONLY);
  if (fd < 0) return 0;
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  return n > 0 ? std::strtoull(text, nullptr, 10) * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

// A state reserves nothing up front, so that it can be made where a large reservation would be
// backed whole (the browser build's memory): under an address-space limit of 1 MiB above what
// the process has mapped, a state is made and takes the lowest and the highest variable of its
// pages, and one far beyond them.
TEST(Values, AStateReservesNothingUpFront) {
#if defined(ZUV_SANITIZED)
  GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &old), 0);
  const size_t before = mappedBytes();
  ASSERT_GT(before, 0u);
  rlimit tight = old;
  tight.rlim_cur = before + (size_t{1} << 20);
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);
  const uint64_t numbers[] = {0, (uint64_t{1} << 24) - 1, UINT64_MAX};
  bool refused = false;
  std::vector<std::string> states;
  try {
    context ctx;
    for (uint64_t v : numbers) {
      if (ctx.writeBit(v, true) == nullptr) states.push_back(state(ctx, v));
    }
  } catch (const std::bad_alloc&) {
    refused = true;
  }
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &old), 0);
  EXPECT_FALSE(refused);
  EXPECT_EQ(states, std::vector<std::string>(3, "bit 1"));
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

// ---- Fused instructions down every path ---------------------------------------------------

// Each fused instruction, run after setup lines that put its variables in the states that lead
// down one of its paths: every error it can raise, with the marks made before it, and success.
// The flat loop must leave the error, the jump register and every variable involved exactly as
// the tree does.
TEST(Fused, EveryPathAgreesWithTheTree) {
  auto address = [](uint64_t v, uint64_t of) { return var(v) + " EQUALS THE ADDRESS OF " + var(of); };
  auto bit = [](uint64_t v, bool b) { return var(v) + (b ? " EQUALS ONE" : " EQUALS ZERO"); };
  const std::string jumpOne = "THE JUMP REGISTER EQUALS ONE";
  const std::string gate = var(3) + " EQUALS " + var(1) + " NAND " + var(2);
  const std::string gate4 = var(5) + " EQUALS OPEN PARENTHESIS " + var(1) + " NAND " + var(2) +
                            " CLOSE PARENTHESIS NAND OPEN PARENTHESIS " + var(3) + " NAND " + var(4) +
                            " CLOSE PARENTHESIS";
  const std::string step = var(1) + " EQUALS THE VALUE BEYOND OPEN PARENTHESIS THE ADDRESS OF ";
  const std::string close = " CLOSE PARENTHESIS";
  const std::string nandOfNands = var(5) + " EQUALS OPEN PARENTHESIS " + var(1) +
                                  " NAND ONE CLOSE PARENTHESIS NAND OPEN PARENTHESIS " + var(2) +
                                  " NAND ONE CLOSE PARENTHESIS";
  const std::string atNand = "THE JUMP REGISTER EQUALS THE VALUE AT " + var(2) + " NAND " + var(3);
  const std::string step2 =
      var(1) +
      " EQUALS THE ADDRESS OF THE VALUE BEYOND OPEN PARENTHESIS THE ADDRESS OF THE VALUE "
      "BEYOND OPEN PARENTHESIS THE ADDRESS OF THE VALUE BEYOND " +
      var(2) + close + close;
  struct path {
    Op op;  // the instruction the statement must become
    std::vector<std::string> setup;
    std::string stmt, wantError;
  };
  const path paths[] = {
      // A logic gate, in a program with address variables.
      {Op::nandVVTo, {address(1, 9)}, gate, "cannot take value of address-of-bit variable"},
      {Op::nandVVTo, {address(2, 9)}, gate, "cannot take value of address-of-bit variable"},
      {Op::nandVVTo, {address(3, 9)}, gate, "cannot dereference value"},
      {Op::nandVVTo, {address(7, 9)}, gate, ""},
      {Op::nandVVTo, {address(7, 9), bit(1, 1), bit(2, 1), bit(3, 1)}, gate, ""},
      {Op::nandVVTo, {address(7, 9)}, var(1) + " EQUALS " + var(1) + " NAND " + var(1), ""},
      // ... and in one without.
      {Op::nandVVToBits, {}, gate, ""},
      {Op::nandVVToBits, {bit(1, 1), bit(2, 1)}, gate, ""},
      {Op::nandVVToBits, {bit(1, 1)}, var(1) + " EQUALS " + var(1) + " NAND " + var(2), ""},
      // (a NAND b) NAND (c NAND d)
      {Op::nand4To, {address(1, 9)}, gate4, "cannot take value of address-of-bit variable"},
      {Op::nand4To, {address(2, 9)}, gate4, "cannot take value of address-of-bit variable"},
      {Op::nand4To, {address(3, 9)}, gate4, "cannot take value of address-of-bit variable"},
      {Op::nand4To, {address(4, 9)}, gate4, "cannot take value of address-of-bit variable"},
      {Op::nand4To, {address(5, 9)}, gate4, "cannot dereference value"},
      {Op::nand4To, {address(7, 9), bit(1, 1), bit(2, 1), bit(3, 0)}, gate4, ""},
      {Op::nand4ToBits, {}, gate4, ""},
      {Op::nand4ToBits, {bit(1, 1), bit(2, 1), bit(3, 1), bit(4, 1)}, gate4, ""},
      // THE VALUE BEYOND (THE ADDRESS OF x), x computed
      {Op::addrBeyond,
       {},
       step + "OPEN PARENTHESIS ONE NAND ONE CLOSE PARENTHESIS" + close,
       "cannot take address of value"},
      {Op::addrBeyond, {}, step + "THE ADDRESS OF " + var(2) + close, "cannot take address of address"},
      {Op::addrBeyond,
       {address(2, 4), address(5, 6), address(7, 9)},
       step + "THE VALUE BEYOND THE VALUE BEYOND " + var(2) + close,
       "cannot take address of address"},
      {Op::addrBeyond,
       {address(2, 4), address(5, 6)},
       step + "THE VALUE BEYOND THE VALUE BEYOND " + var(2) + close,
       "cannot read from unassigned variable"},
      {Op::addrBeyond,
       {address(2, 4), address(5, 6), bit(8, 1)},
       step + "THE VALUE BEYOND THE VALUE BEYOND " + var(2) + close,
       ""},
      // A pointer walking over cells, into a variable or onward.
      {Op::walkTo, {bit(2, 1)}, step + "THE VALUE BEYOND " + var(2) + close, "cannot take address of value"},
      {Op::walkTo, {}, step + "THE VALUE BEYOND " + var(2) + close, "cannot read from unassigned variable"},
      {Op::walkTo,
       {address(2, 4), address(5, 9)},
       step + "THE VALUE BEYOND " + var(2) + close,
       "cannot take address of address"},
      {Op::walkTo,
       {address(2, 4)},
       step + "THE VALUE BEYOND " + var(2) + close,
       "cannot read from unassigned variable"},
      {Op::walkTo, {address(2, 4), bit(6, 1)}, step + "THE VALUE BEYOND " + var(2) + close, ""},
      {Op::walkTo,
       {address(2, 4), address(1, 9), bit(6, 1)},
       step + "THE VALUE BEYOND " + var(2) + close,
       "cannot take address of value"},
      {Op::walkTo,
       {address(2, 4), address(1, 9), address(6, 8)},
       step + "THE VALUE BEYOND " + var(2) + close,
       ""},
      {Op::walkTo,
       {address(2, 4)},
       step + "THE VALUE AT " + var(2) + close,
       "cannot read from unassigned variable"},
      {Op::walkTo, {address(2, 4), bit(5, 0)}, step + "THE VALUE AT " + var(2) + close, ""},
      {Op::walk, {address(2, 4), address(6, 9)}, step2, "cannot take address of address"},
      {Op::walk, {address(2, 4)}, step2, ""},
      {Op::walk,
       {address(2, 4), address(5, 9)},
       "THE JUMP REGISTER EQUALS THE VALUE BEYOND OPEN PARENTHESIS THE ADDRESS OF THE VALUE BEYOND " +
           var(2) + close,
       "cannot take address of address"},
      {Op::walk,
       {jumpOne, address(2, 4)},
       "THE JUMP REGISTER EQUALS THE VALUE BEYOND OPEN PARENTHESIS THE ADDRESS OF THE VALUE BEYOND " +
           var(2) + close,
       ""},
      // left EQUALS VARIABLE w, left computed
      {Op::assignVar, {}, "ONE EQUALS " + var(1), "cannot assign to non-lvalue"},
      {Op::assignVar,
       {address(2, 4), address(5, 6), address(7, 9)},
       "THE VALUE BEYOND THE VALUE BEYOND " + var(2) + " EQUALS " + var(3),
       "cannot read from unassigned variable"},
      {Op::assignVar,
       {address(2, 4), address(5, 6), bit(3, 1)},
       "THE VALUE BEYOND THE VALUE BEYOND " + var(2) + " EQUALS " + var(3),
       ""},
      // left EQUALS a bit, left computed
      {Op::assignLit, {}, "THE ADDRESS OF " + var(1) + " EQUALS ONE", "cannot assign to non-lvalue"},
      {Op::assignLit,
       {address(2, 4), address(5, 6), address(7, 9)},
       "THE VALUE BEYOND THE VALUE BEYOND " + var(2) + " EQUALS ONE",
       "cannot dereference value"},
      {Op::assignLit,
       {address(2, 4), address(5, 6)},
       "THE VALUE BEYOND THE VALUE BEYOND " + var(2) + " EQUALS ONE",
       ""},
      // THE VALUE AT or BEYOND VARIABLE p EQUALS VARIABLE w, or a bit
      {Op::assignWalkVar,
       {bit(2, 1)},
       "THE VALUE AT " + var(2) + " EQUALS " + var(3),
       "cannot take address of value"},
      {Op::assignWalkVar,
       {},
       "THE VALUE AT " + var(2) + " EQUALS " + var(3),
       "cannot read from unassigned variable"},
      {Op::assignWalkVar,
       {address(2, 4), address(5, 9)},
       "THE VALUE BEYOND " + var(2) + " EQUALS " + var(3),
       "cannot read from unassigned variable"},
      {Op::assignWalkVar, {address(2, 4), bit(3, 1)}, "THE VALUE AT " + var(2) + " EQUALS " + var(3), ""},
      {Op::assignWalkVar, {address(2, 4)}, "THE VALUE AT " + var(2) + " EQUALS " + var(3), ""},  // marks 3
      {Op::assignWalkVar,
       {address(2, 4), address(3, 6)},
       "THE VALUE AT " + var(2) + " EQUALS " + var(3),
       "cannot take value of address-of-bit variable"},
      {Op::assignWalkVar,
       {address(2, 4), address(3, 6)},
       "THE VALUE BEYOND " + var(2) + " EQUALS " + var(3),
       ""},
      {Op::assignWalkVar,
       {address(2, 4)},
       "THE VALUE BEYOND " + var(2) + " EQUALS " + var(3),
       "cannot read from unassigned variable"},
      {Op::assignWalkLit,
       {bit(2, 0)},
       "THE VALUE AT " + var(2) + " EQUALS ONE",
       "cannot take address of value"},
      {Op::assignWalkLit,
       {},
       "THE VALUE BEYOND " + var(2) + " EQUALS ONE",
       "cannot read from unassigned variable"},
      {Op::assignWalkLit,
       {address(2, 4), address(5, 9)},
       "THE VALUE BEYOND " + var(2) + " EQUALS ONE",
       "cannot dereference value"},
      {Op::assignWalkLit, {address(2, 4)}, "THE VALUE BEYOND " + var(2) + " EQUALS ONE", ""},
      {Op::assignWalkLit, {address(2, 4)}, "THE VALUE AT " + var(2) + " EQUALS ONE", ""},
      // VARIABLE t EQUALS x NAND y, both computed
      {Op::nandTo, {address(1, 9)}, nandOfNands, "cannot take value of address-of-bit variable"},
      {Op::nandTo, {address(2, 9)}, nandOfNands, "cannot take value of address-of-bit variable"},
      {Op::nandTo, {address(5, 9)}, nandOfNands, "cannot dereference value"},
      {Op::nandTo, {bit(1, 0)}, nandOfNands, ""},
      // THE VALUE AT VARIABLE p NAND VARIABLE b
      {Op::atNandVar, {jumpOne, bit(2, 1)}, atNand, "cannot take address of value"},
      {Op::atNandVar, {jumpOne}, atNand, "cannot read from unassigned variable"},
      {Op::atNandVar,
       {jumpOne, address(2, 4), address(3, 9)},
       atNand,
       "cannot take value of address-of-bit variable"},
      {Op::atNandVar, {address(2, 4)}, atNand, ""},
      {Op::atNandVar, {address(2, 4), bit(3, 1)}, atNand, ""},
      // VARIABLE t EQUALS THE ADDRESS OF x, x computed
      {Op::assignAddrTo,
       {},
       var(1) + " EQUALS THE ADDRESS OF OPEN PARENTHESIS ONE NAND ONE CLOSE PARENTHESIS",
       "cannot take address of value"},
      {Op::assignAddrTo,
       {address(2, 4), address(5, 9)},
       var(1) + " EQUALS THE ADDRESS OF THE VALUE BEYOND " + var(2),
       "cannot take address of address"},
      {Op::assignAddrTo,
       {address(2, 4), bit(1, 0)},
       var(1) + " EQUALS THE ADDRESS OF THE VALUE BEYOND " + var(2),
       "cannot take value of address-of-bit variable"},
      {Op::assignAddrTo,
       {address(2, 0)},
       var(1) + " EQUALS THE ADDRESS OF THE VALUE BEYOND " + var(2),
       "cannot take value of address-of-bit variable"},  // marks 1, then finds it a bit variable
      {Op::assignAddrTo, {address(2, 4)}, var(1) + " EQUALS THE ADDRESS OF THE VALUE BEYOND " + var(2), ""},
      // THE JUMP REGISTER EQUALS THE VALUE AT or BEYOND VARIABLE n
      {Op::setJumpAt,
       {jumpOne, bit(2, 0)},
       "THE JUMP REGISTER EQUALS THE VALUE AT " + var(2),
       "cannot take address of value"},
      {Op::setJumpAt,
       {jumpOne},
       "THE JUMP REGISTER EQUALS THE VALUE AT " + var(2),
       "cannot read from unassigned variable"},
      {Op::setJumpAt, {jumpOne, address(2, 4)}, "THE JUMP REGISTER EQUALS THE VALUE AT " + var(2), ""},
      {Op::setJumpBeyond,
       {jumpOne, address(2, 4), address(5, 9)},
       "THE JUMP REGISTER EQUALS THE VALUE BEYOND " + var(2),
       "cannot take value of address-of-bit variable"},
      {Op::setJumpBeyond,
       {jumpOne, bit(2, 1)},
       "THE JUMP REGISTER EQUALS THE VALUE BEYOND " + var(2),
       "cannot take address of value"},
      {Op::setJumpBeyond,
       {jumpOne, address(2, 4)},
       "THE JUMP REGISTER EQUALS THE VALUE BEYOND " + var(2),
       ""},
      {Op::setJumpBeyond,
       {address(2, 4), bit(5, 1)},
       "THE JUMP REGISTER EQUALS THE VALUE BEYOND " + var(2),
       ""},
  };
  const uint64_t watched[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (const path& c : paths) {
    SCOPED_TRACE(c.stmt);
    std::string source;
    uint64_t n = 0;
    for (const std::string& s : c.setup) {
      source += "LINE NUMBER " + num(n) + " CODE " + s + " GOTO " + num(n + 1) + "\n";
      ++n;
    }
    source += "LINE NUMBER " + num(n) + " CODE " + c.stmt + "\n";
    const Program p = parse(source);
    const flatProgram fp = compile(p);
    EXPECT_TRUE(std::any_of(fp.code.begin(), fp.code.end(), [&](const instr& i) { return i.op == c.op; }));

    context tree;
    bytes in1, in2;
    sink out1, out2;
    const std::string want = message(testing::ReferenceRunByteIn(tree, p, in1, out1));
    Execution flat(p, in2, out2);
    flat.Continue();
    const std::string got = message(flat.Err());
    EXPECT_EQ(want, c.wantError.empty() ? "" : "zuv: on line " + std::to_string(n) + ": " + c.wantError);
    EXPECT_EQ(got, want);
    EXPECT_EQ(flat.Jump(), tree.jump);
    for (uint64_t v : watched) {
      const VariableState s = flat.Variable(v);
      const std::string flatState = s.kind == VariableState::Address ? "address " + std::to_string(s.address)
                                    : s.kind == VariableState::Bit   ? (s.bit ? "bit 1" : "bit 0")
                                                                     : "unassigned";
      EXPECT_EQ(flatState, state(tree, v)) << "variable " << v;
    }
#if ZUV_NATIVE
    // The native tier, down the same path, leaves the same state.
    if (std::shared_ptr<const native::code> code = native::code::Compile(p)) {
      context ctx;
      code->Prepare(ctx);
      bytes in3;
      sink out3;
      bitio::reader r(in3);
      bitio::writer w(out3);
      EXPECT_EQ(message(code->Run(ctx, r, w)), c.wantError.empty() ? "" : want) << "the native tier";
      EXPECT_EQ(ctx.jump, tree.jump) << "the native tier";
      for (uint64_t v : watched) EXPECT_EQ(state(ctx, v), state(tree, v)) << "variable " << v << ", native";
    } else {
      ADD_FAILURE() << "no native code";
    }
#endif
  }
}

// A program that takes no address has no address variables, and its logic gates test for none;
// any form of THE ADDRESS OF anywhere in the program, whatever instruction it becomes, keeps the
// tests.
TEST(Fused, GatesTestForAddressVariablesWhereverAnAddressIsTaken) {
  const std::string gate = "LINE NUMBER ZERO CODE " + var(3) + " EQUALS " + var(1) + " NAND " + var(2) + "\n";
  auto gateOp = [](const std::string& source) {
    for (const instr& i : compile(parse(source)).code)
      if (i.op == Op::nandVVTo || i.op == Op::nandVVToBits) return i.op;
    return Op::halt;
  };
  EXPECT_EQ(gateOp(gate), Op::nandVVToBits);
  EXPECT_EQ(gateOp(gate + "LINE NUMBER ONE CODE THE JUMP REGISTER EQUALS THE VALUE AT " + var(1)),
            Op::nandVVToBits);
  const std::string takesAnAddress[] = {
      var(1) + " EQUALS THE ADDRESS OF " + var(2),                                        // addrVar
      var(1) + " EQUALS THE ADDRESS OF OPEN PARENTHESIS ONE NAND ONE CLOSE PARENTHESIS",  // assignAddrTo
      "THE JUMP REGISTER EQUALS THE ADDRESS OF THE VALUE AT THE VALUE AT " + var(2),      // addr
      var(1) + " EQUALS THE VALUE BEYOND OPEN PARENTHESIS THE ADDRESS OF THE VALUE BEYOND " + var(2) +
          " CLOSE PARENTHESIS",  // walkTo
      "THE JUMP REGISTER EQUALS THE VALUE BEYOND OPEN PARENTHESIS THE ADDRESS OF THE VALUE BEYOND " + var(2) +
          " CLOSE PARENTHESIS",  // walk
      var(1) +
          " EQUALS THE VALUE BEYOND OPEN PARENTHESIS THE ADDRESS OF OPEN PARENTHESIS ONE NAND ONE "
          "CLOSE PARENTHESIS CLOSE PARENTHESIS",  // addrBeyond
  };
  for (const std::string& stmt : takesAnAddress) {
    EXPECT_EQ(gateOp(gate + "LINE NUMBER ONE CODE " + stmt), Op::nandVVTo) << stmt;
  }
}

// ---- The flat run loop against the tree --------------------------------------------------

TEST(Differential, FlatLoopAgreesWithTheTree) {
  int ran = 0, failed = 0;
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    testing::programMaker maker(seed);
    const std::string source = maker.program();
    SCOPED_TRACE(source);
    std::vector<uint8_t> input = {static_cast<uint8_t>(seed * 37), static_cast<uint8_t>(seed >> 3)};
    std::string want;
    for (testing::engine e : testing::Engines()) {
      SCOPED_TRACE(testing::Name(e));
      const testing::useEngine through(e);
      Program p = parse(source);
      bytes in1(input), in2(input);
      sink out1, out2;
      want = message(testing::ReferenceRunByte(p, in1, out1));
      const std::string got = message(p.RunByte(in2, out2));
      ASSERT_EQ(got, want);
      ASSERT_EQ(out2.written, out1.written);
      ASSERT_EQ(in2.calls, in1.calls) << "the input bytes read";
    }
    ++ran;
    failed += !want.empty();
  }
  // Both outcomes must be common, or the comparison proves little.
  EXPECT_GT(failed, ran / 10);
  EXPECT_LT(failed, ran * 9 / 10);
}

// ---- Both engines against the plain rules -------------------------------------------------

// The tree walker and the run loop share every semantic step, so agreeing with each other
// shows only that compiling and fusing keep the meaning; here both are held to the rules as
// tests/plain_rules.h states them, on random programs. Some rules need a rare sequence of
// statements to show (a copy of an unassigned variable into a bit variable marks the copied
// one, which only a later use tells apart): hence many programs.
TEST(Meaning, BothEnginesFollowThePlainRules) {
  int ran = 0, failed = 0;
  for (uint32_t seed = 1; seed <= 20000; ++seed) {
    testing::programMaker maker(seed);
    const std::string source = maker.program();
    SCOPED_TRACE(source);
    const Program p = parse(source);
    const std::vector<uint8_t> input = {static_cast<uint8_t>(seed * 53), static_cast<uint8_t>(seed >> 2)};
    const testing::plainRules::outcome want = testing::plainRules::Run(p, input);
    bytes in1(input);
    sink out1;
    const std::string treeErr = message(testing::ReferenceRunByte(p, in1, out1));
    ASSERT_EQ(treeErr, want.err) << "the tree";
    ASSERT_EQ(out1.written, want.out) << "the tree";
    for (testing::engine e : testing::Engines()) {
      const testing::useEngine through(e);
      const Program fresh = parse(source);
      bytes in2(input);
      sink out2;
      const std::string loopErr = message(fresh.RunByte(in2, out2));
      ASSERT_EQ(loopErr, want.err) << testing::Name(e);
      ASSERT_EQ(out2.written, want.out) << testing::Name(e);
    }
    ++ran;
    failed += !want.err.empty();
  }
  // Both outcomes must be common, or the comparison proves little.
  EXPECT_GT(failed, ran / 10);
  EXPECT_LT(failed, ran * 9 / 10);
}

}  // namespace
}  // namespace zuv
