// Looking into a run from outside: Evaluate gives what the run itself would give for an
// expression (held to the interpreter by running the same expression as the next line) and
// changes nothing; SetVariable, SetJump and JumpTo allow only what the language could reach.
#include "control/evaluate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitio/memory.h"
#include "control/execution.h"
#include "engine/runerrors.h"
#include "lex.h"

namespace zuv {
namespace {

// Lines 0 to 4 leave v0 = 1, v1 = &v0, v2 = 0, v3 = 1 and v5 = &v2, everything else
// unassigned; line 5, the probe, follows.
constexpr const char* kSetUp =
    "LINE NUMBER ZERO CODE VARIABLE ONE EQUALS THE ADDRESS OF VARIABLE ZERO GOTO ONE\n"
    "LINE NUMBER ONE CODE THE VALUE AT VARIABLE ONE EQUALS ONE GOTO ONE ZERO\n"
    "LINE NUMBER ONE ZERO CODE VARIABLE ONE ZERO EQUALS ONE NAND ONE GOTO ONE ONE\n"
    "LINE NUMBER ONE ONE CODE VARIABLE ONE ZERO ONE EQUALS THE ADDRESS OF VARIABLE ONE ZERO GOTO ONE ZERO "
    "ZERO\n"
    "LINE NUMBER ONE ZERO ZERO CODE THE VALUE BEYOND VARIABLE ONE ZERO ONE EQUALS ONE GOTO ONE ZERO ONE\n";

std::vector<VariableState> states(const Execution& run) {
  std::vector<VariableState> out;
  for (uint64_t v = 0; v < 8; ++v) out.push_back(run.Variable(v));
  return out;
}

// The bit that THE JUMP REGISTER EQUALS takes from a value, or its error.
error valueOf(const Execution& run, const Evaluation& r, bool& bit) {
  if (r.err) return r.err;
  switch (r.value.kind) {
    case Value::Bit: bit = r.value.bit; return nullptr;
    case Value::Address: return ErrValueOfAddress;
    case Value::Variable: break;
  }
  const VariableState s = run.Variable(r.value.number);
  if (s.kind == VariableState::Address) return ErrValueOfAddress;
  bit = s.kind == VariableState::Bit && s.bit;
  return nullptr;
}

TEST(Evaluate, GivesWhatTheRunGivesAndChangesNothing) {
  const char* expressions[] = {
      "ONE",
      "VARIABLE ZERO",
      "VARIABLE ONE",
      "VARIABLE ONE ZERO ZERO",
      "VARIABLE ZERO NAND VARIABLE ONE ONE",
      "VARIABLE ONE ONE ONE NAND VARIABLE ONE ONE ONE",
      "THE VALUE AT VARIABLE ONE",
      "THE VALUE BEYOND VARIABLE ONE",
      "THE VALUE AT VARIABLE ZERO",
      "THE VALUE AT ONE",
      "THE VALUE AT VARIABLE ONE ZERO ZERO",
      "THE ADDRESS OF VARIABLE ZERO",
      "THE ADDRESS OF VARIABLE ONE",
      "THE ADDRESS OF ONE",
      "THE ADDRESS OF THE ADDRESS OF VARIABLE ZERO",
      "THE VALUE AT OPEN PARENTHESIS THE ADDRESS OF VARIABLE ONE ONE CLOSE PARENTHESIS",
      "THE VALUE BEYOND VARIABLE ONE ZERO ONE",
      "THE VALUE BEYOND THE VALUE AT VARIABLE ONE ZERO ONE",
      // The first operand marks v4, so that the second finds a bit variable, not an unassigned one.
      "OPEN PARENTHESIS THE ADDRESS OF VARIABLE ONE ZERO ZERO CLOSE PARENTHESIS NAND THE VALUE AT VARIABLE "
      "ONE "
      "ZERO ZERO",
      "VARIABLE ONE ZERO ZERO NAND THE VALUE AT VARIABLE ONE ZERO ZERO",
      "THE VALUE AT VARIABLE ONE NAND THE VALUE BEYOND THE VALUE AT VARIABLE ONE",
  };
  for (const char* text : expressions) {
    SCOPED_TRACE(text);
    auto [prog, err] = ParseString(std::string(kSetUp) +
                                   "LINE NUMBER ONE ZERO ONE CODE THE JUMP REGISTER EQUALS " + text + "\n");
    ASSERT_EQ(err, nullptr);
    bitio::MemorySource in;
    bitio::MemorySink out;
    Execution run(prog, in, out);
    ASSERT_FALSE(run.Continue(5).Over());
    ASSERT_EQ(run.CurrentLine(), 5u);
    const auto before = states(run);
    const Expr& e = static_cast<const JumpRegisterStmt&>(*prog.Find(5)->stmt).Right();
    const Evaluation r = Evaluate(run, e);
    EXPECT_EQ(states(run), before) << "nothing is marked";

    bool bit = false;
    const error expected = valueOf(run, r, bit);
    run.Continue(1);
    if (expected) {
      ASSERT_TRUE(run.Err());
      EXPECT_EQ(static_cast<const ProgramError&>(*run.Err()).Err, expected) << run.Err()->Error();
    } else {
      EXPECT_EQ(run.Err(), nullptr);
      EXPECT_EQ(run.Jump(), bit);
    }
  }
}

TEST(Evaluate, ValueKinds) {
  auto [prog, err] = ParseString(kSetUp);
  ASSERT_EQ(err, nullptr);
  bitio::MemorySource in;
  bitio::MemorySink out;
  Execution run(prog, in, out);
  run.Continue(5);
  const ExprPtr star = NewExpr<StarExpr>(NewExpr<VarExpr>(5));
  EXPECT_EQ(Evaluate(run, *star).value, (Value{Value::Variable, false, 2}));
  const ExprPtr addr = NewExpr<AddrExpr>(NewExpr<VarExpr>(7));
  EXPECT_EQ(Evaluate(run, *addr).value, (Value{Value::Address, false, 7}));
  EXPECT_EQ(run.Variable(7).kind, VariableState::Unassigned);
  const ExprPtr nand = NewExpr<NandExpr>(NewExpr<VarExpr>(0), NewExpr<BitExpr>(true));
  EXPECT_EQ(Evaluate(run, *nand).value, (Value{Value::Bit, false, 0}));
}

// Lines 0 to 4 of kSetUp have run: v0 = 1, v1 = &v0, v2 = 0, v3 = 1, v5 = &v2.
TEST(Execution, ChangesOnlyToWhatTheLanguageCouldHold) {
  const VariableState bit0{VariableState::Bit, false, 0}, bit1{VariableState::Bit, true, 0};
  auto address = [](uint64_t a) { return VariableState{VariableState::Address, false, a}; };
  const struct {
    uint64_t v;
    VariableState to;
    bool allowed;
    uint64_t marked = 0;  // with an address: the variable it names, a bit variable afterwards
  } cases[] = {
      {0, bit0, true},
      {3, bit0, true},
      {4, bit1, true},
      {1, address(3), true, 3},
      {4, address(6), true, 6},
      {0, address(3), false},
      {1, bit1, false},
      {4, address(1), false},
      {4, address(4), false},
      {4, VariableState{}, false},
      {1, VariableState{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    auto [prog, err] = ParseString(kSetUp);
    ASSERT_EQ(err, nullptr);
    bitio::MemorySource in;
    bitio::MemorySink out;
    Execution run(prog, in, out);
    run.Continue(4);
    const auto before = states(run);
    const error changed = run.SetVariable(c.v, c.to);
    EXPECT_EQ(changed == nullptr, c.allowed) << (changed ? changed->Error() : "");
    if (!c.allowed) {
      EXPECT_EQ(states(run), before);
      continue;
    }
    EXPECT_EQ(run.Variable(c.v), c.to);
    if (c.to.kind == VariableState::Address) {
      EXPECT_EQ(run.Variable(c.marked).kind, VariableState::Bit);
    }
  }
}

// A watch takes a change made from outside as its new starting point: only lines change what
// it reports.
TEST(Execution, ChangesFromOutsideAreNoWatchedChange) {
  auto [prog, err] = ParseString(kSetUp);
  ASSERT_EQ(err, nullptr);
  bitio::MemorySource in;
  bitio::MemorySink out;
  Execution run(prog, in, out);
  run.Watch(0);
  run.Watch(6);
  ASSERT_TRUE(run.Continue(1).Has(StopReason::Watch));  // line 0 marks v0
  ASSERT_EQ(run.SetVariable(0, {VariableState::Bit, true, 0}), nullptr);
  ASSERT_EQ(run.SetVariable(4, {VariableState::Address, false, 6}), nullptr);  // marks v6
  // Line 1 sets v0 to the 1 that it holds already; nothing else watched changes to the end.
  EXPECT_FALSE(run.Continue().Has(StopReason::Watch));
  EXPECT_TRUE(run.WatchChanges().empty());
}

TEST(Execution, JumpRegisterAndNextLine) {
  auto [prog, err] = ParseString(
      "LINE NUMBER ZERO CODE PRINT ONE GOTO ONE\n"
      "LINE NUMBER ONE CODE PRINT ZERO GOTO ONE ZERO IF THE JUMP REGISTER IS ONE\n"
      "LINE NUMBER ONE ZERO CODE PRINT ONE\n");
  ASSERT_EQ(err, nullptr);
  bitio::MemorySource in;
  bitio::MemorySink out;
  Execution run(prog, in, out);
  EXPECT_NE(run.JumpTo(7), nullptr);  // no such line
  EXPECT_EQ(run.JumpTo(1), nullptr);
  EXPECT_EQ(run.CurrentLine(), 1u);
  EXPECT_EQ(run.SetJump(true), nullptr);
  EXPECT_TRUE(run.Jump());
  EXPECT_TRUE(run.Continue().Has(StopReason::Ended));
  EXPECT_EQ(run.LinesExecuted(), 2u);  // lines 1 and 2
  EXPECT_EQ(out.Text(), "\x40");
  // Nothing changes a run that is over.
  EXPECT_NE(run.SetJump(false), nullptr);
  EXPECT_NE(run.JumpTo(0), nullptr);
  EXPECT_NE(run.SetVariable(0, {VariableState::Bit, true, 0}), nullptr);

  // A program that takes no address has no variable that holds one.
  Execution again(prog, in, out);
  EXPECT_NE(again.SetVariable(0, {VariableState::Address, false, 1}), nullptr);
  EXPECT_EQ(again.SetVariable(0, {VariableState::Bit, true, 0}), nullptr);
}

}  // namespace
}  // namespace zuv
