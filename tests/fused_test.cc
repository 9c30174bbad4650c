// The flat run loop held to the tree walker: each fused instruction down every path its
// operands' states lead it, random programs through both, and both engines against the plain
// rules of the language.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ast.h"
#include "bitio/reader.h"
#include "bitio/writer.h"
#include "control/execution.h"
#include "engine/compile.h"
#include "engine/semantics.h"
#include "engine/tree_walker.h"
#include "lex.h"
#include "tests/engines.h"
#include "tests/numerals.h"
#include "tests/parsing.h"
#include "tests/plain_rules.h"
#include "tests/program_maker.h"
#include "tests/reference.h"
#include "tests/streams.h"
#include "tests/variable_states.h"

namespace zuv {
namespace {

std::string num(uint64_t n) { return testing::Numeral(n); }
std::string var(uint64_t n) { return testing::Variable(n); }
Program parse(std::string_view text) { return testing::MustParse(text); }
using bytes = testing::memorySource;
using sink = testing::memorySink;
std::string message(const error& err) { return testing::Message(err); }

using testing::state;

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
      machine run(programForms::flat(p));
      const context& ctx = run.ctx;
      bytes in3;
      sink out3;
      bitio::reader r(in3);
      bitio::writer w(out3);
      EXPECT_EQ(message(code->Run(run, r, w)), c.wantError.empty() ? "" : want) << "the native tier";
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
