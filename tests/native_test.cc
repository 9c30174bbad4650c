// The native tier held to the tree walker: on random programs, the output, the error, the input
// read and every variable's state when the run ends (normally or at its error); and the run
// loop taking over, with the same results, where the system refuses memory for code.
#include <gtest/gtest.h>

#if ZUV_NATIVE

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bitio/reader.h"
#include "bitio/writer.h"
#include "engines.h"
#include "tiers/native/tier.h"
#include "numerals.h"
#include "parsing.h"
#include "program_maker.h"
#include "reference.h"
#include "streams.h"

namespace zuv {
namespace {

using testing::Variable;

std::string state(const context& ctx, uint64_t v) {
  if (ctx.isAddrVar(v)) return "address " + std::to_string(ctx.address(v));
  if (ctx.isBitVar(v)) return ctx.memoryBit(v) ? "bit 1" : "bit 0";
  return "unassigned";
}

struct ending {
  std::string err;
  std::vector<uint8_t> out;
  int inputCalls = 0;
  bool jump = false;
  std::vector<std::string> states;
};

// The variables the random programs name, and those beyond them.
const uint64_t kWatched[] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 20, 40, 41, 42, 43, (uint64_t{1} << 63) - 1,
    uint64_t{1} << 63, uint64_t{1} << 40, (uint64_t{1} << 40) + 1,
    // variables reached with one byte of displacement and with four, and
    // the last near ones
    124, 125, 126, 127, 128, 129, 130, 65529, 65530, 65531, 65532, 65533, 65534, 65535};

ending byTree(const Program& p, const std::vector<uint8_t>& input) {
  testing::memorySource in(input);
  testing::memorySink out;
  context ctx;
  ending e;
  e.err = testing::Message(testing::ReferenceRunByteIn(ctx, p, in, out));
  e.out = out.written;
  e.inputCalls = in.calls;
  e.jump = ctx.jump;
  for (uint64_t v : kWatched) e.states.push_back(state(ctx, v));
  return e;
}

ending byTier(const native::code& code, const std::vector<uint8_t>& input,
              uint64_t stretch = native::kFirstStretch) {
  testing::memorySource in(input);
  testing::memorySink out;
  context ctx;
  code.Prepare(ctx);
  ending e;
  bitio::reader r(in);
  bitio::writer w(out);
  error err = code.Run(ctx, r, w, stretch);
  for (int i = 0; !err && i < 7; ++i) err = w.WriteBit(false);  // as RunByte completes the last byte
  e.err = testing::Message(err);
  e.out = out.written;
  e.inputCalls = in.calls;
  e.jump = ctx.jump;
  for (uint64_t v : kWatched) e.states.push_back(state(ctx, v));
  return e;
}

TEST(Native, EveryEndAgreesWithTheTree) {
  int failed = 0;
  constexpr int kPrograms = 5000;
  for (uint32_t seed = 1; seed <= kPrograms; ++seed) {
    testing::programMaker maker(seed);
    const std::string source = maker.program();
    SCOPED_TRACE(source);
    const Program p = testing::MustParse(source);
    const std::vector<uint8_t> input = {static_cast<uint8_t>(seed * 29), static_cast<uint8_t>(seed >> 1)};
    const std::shared_ptr<const native::code> code = native::code::Compile(p);
    ASSERT_NE(code, nullptr);
    const ending want = byTree(p, input), got = byTier(*code, input);
    ASSERT_EQ(got.err, want.err);
    ASSERT_EQ(got.out, want.out);
    ASSERT_EQ(got.inputCalls, want.inputCalls);
    ASSERT_EQ(got.jump, want.jump);
    ASSERT_EQ(got.states, want.states);
    failed += !want.err.empty();
  }
  EXPECT_GT(failed, kPrograms / 10);
  EXPECT_LT(failed, kPrograms * 9 / 10);
}

// Straight runs of lines, where the tier keeps bit variables in registers from line to line:
// gates, copies, constants, tests of the jump register and stores through pointers, over a few
// variables of which some are never assigned (a read of one leaves its line to the tree walker,
// after which the registers are loaded again). The states at the end, or at the error, agree.
// The variables are seven from a base: the first ones, some on both sides of 128 (where the
// code reaches a variable with a longer displacement), and the last near ones; or twelve, more
// than the registers hold, in longer runs of logic gates alone, so that stores waiting in
// registers are made when one is needed.
struct straightVariables {
  uint64_t base;
  int count;
  int mostLines = 14;
  bool gatesOnly = false;
};
class StraightRuns : public ::testing::TestWithParam<straightVariables> {};

TEST_P(StraightRuns, AgreeWithTheTree) {
  std::mt19937 rng(17);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto v = [&] { return Variable(GetParam().base + static_cast<uint64_t>(pick(0, GetParam().count - 1))); };
  int failed = 0;
  constexpr int kPrograms = 3000;
  for (int n = 0; n < kPrograms; ++n) {
    std::string source;
    const int lines = pick(2, GetParam().mostLines);
    for (int i = 0; i < lines; ++i) {
      std::string stmt;
      int kind = pick(0, 9);
      if (GetParam().gatesOnly && (kind == 1 || kind == 4 || kind == 5)) kind = 9;
      switch (kind) {
        case 0: stmt = v() + " EQUALS " + (pick(0, 1) ? "ONE" : "ZERO"); break;
        case 1: stmt = v() + " EQUALS " + v(); break;
        case 2: stmt = "THE JUMP REGISTER EQUALS " + v() + " NAND " + v(); break;
        case 3:
          stmt = v() + " EQUALS OPEN PARENTHESIS " + v() + " NAND " + v() + " CLOSE PARENTHESIS NAND " + v();
          break;
        case 4:
          stmt =
              pick(0, 3) ? v() + " EQUALS THE ADDRESS OF " + v() : "THE VALUE AT " + v() + " EQUALS " + v();
          break;
        case 5: stmt = v() + " EQUALS THE VALUE AT " + v() + " NAND " + v(); break;
        default: stmt = v() + " EQUALS " + v() + " NAND " + (pick(0, 4) ? v() : "ONE"); break;
      }
      const std::string next = testing::Numeral(static_cast<uint64_t>(i + 1));
      source += "LINE NUMBER " + testing::Numeral(static_cast<uint64_t>(i)) + " CODE " + stmt;
      if (i + 1 < lines) {
        source += pick(0, 1) ? " GOTO " + next
                             : " GOTO " + next + " IF THE JUMP REGISTER IS ONE GOTO " + next +
                                   " IF THE JUMP REGISTER IS ZERO";
      }
      source += "\n";
    }
    SCOPED_TRACE(source);
    const Program p = testing::MustParse(source);
    const std::shared_ptr<const native::code> code = native::code::Compile(p);
    ASSERT_NE(code, nullptr);
    const ending want = byTree(p, {}), got = byTier(*code, {});
    ASSERT_EQ(got.err, want.err);
    ASSERT_EQ(got.jump, want.jump);
    ASSERT_EQ(got.states, want.states);
    failed += !want.err.empty();
  }
  if (GetParam().gatesOnly) return;  // logic gates never fail
  EXPECT_GT(failed, kPrograms / 10);
  EXPECT_LT(failed, kPrograms * 9 / 10);
}
INSTANTIATE_TEST_SUITE_P(Native, StraightRuns,
                         ::testing::Values(straightVariables{0, 7}, straightVariables{124, 7},
                                           straightVariables{65529, 7}, straightVariables{0, 12, 24, true}));

// After a first stretch of backward jumps, the run goes on in code made with the kinds that
// variables have then. A 3-bit counter of logic gates loops until its top bit is set; on the
// way, variables become bit variables (v11, v13) and an address variable (v12) in its second
// pass, and the end reads v12 through a copy and then as a bit, which fails. Run with every
// stretch from 1 on, each of them gets its kind before the code is made again in some runs and
// after it in others, and a pointer and a bit variable (v20, v10) have theirs before the loop.
TEST(Native, KindFactsHoldWhetherTheyComeBeforeOrAfterTheRecompile) {
  const auto v = [](uint64_t n) { return Variable(n); };
  std::vector<std::pair<uint64_t, std::string>> lines = {
      {1, v(10) + " EQUALS ONE"},
      {2, v(20) + " EQUALS THE ADDRESS OF " + v(10)},
      {3, v(40) + " EQUALS ONE"},
  };
  uint64_t n = 4;
  for (uint64_t b = 0; b < 3; ++b) {  // the counter's bits v0..v2, carry v40, scratch v41..v43
    lines.push_back({n++, v(41) + " EQUALS " + v(b) + " NAND " + v(40)});
    lines.push_back({n++, v(42) + " EQUALS " + v(b) + " NAND " + v(41)});
    lines.push_back({n++, v(43) + " EQUALS " + v(40) + " NAND " + v(41)});
    lines.push_back({n++, v(b) + " EQUALS " + v(42) + " NAND " + v(43)});
    lines.push_back({n++, v(40) + " EQUALS " + v(41) + " NAND " + v(41)});
  }
  lines.push_back({n++, v(11) + " EQUALS " + v(11) + " NAND THE VALUE AT " + v(20)});
  const uint64_t late = 100, test = n;
  lines.push_back({n++, "THE JUMP REGISTER EQUALS " + v(1)});  // to `late` when v1 is 1
  const uint64_t top = n;
  lines.push_back({n++, "THE JUMP REGISTER EQUALS " + v(2)});  // back to 3 until v2 is 1
  lines.push_back({n++, v(14) + " EQUALS " + v(12)});
  lines.push_back({n++, "THE JUMP REGISTER EQUALS THE VALUE AT " + v(14) + " NAND " + v(11)});
  lines.push_back({n++, v(15) + " EQUALS " + v(12) + " NAND " + v(10)});
  std::string source;
  for (const auto& [number, stmt] : lines) {
    std::string gotos = " GOTO " + testing::Numeral(number + 1);
    if (number == test)
      gotos = " GOTO " + testing::Numeral(late) + " IF THE JUMP REGISTER IS ONE GOTO " +
              testing::Numeral(top) + " IF THE JUMP REGISTER IS ZERO";
    if (number == top)
      gotos = " GOTO " + testing::Numeral(3) + " IF THE JUMP REGISTER IS ZERO GOTO " +
              testing::Numeral(top + 1) + " IF THE JUMP REGISTER IS ONE";
    if (number == n - 1) gotos = "";
    source += "LINE NUMBER " + testing::Numeral(number) + " CODE " + stmt + gotos + "\n";
  }
  source += "LINE NUMBER " + testing::Numeral(late) + " CODE " + v(12) + " EQUALS THE ADDRESS OF " + v(13) +
            " GOTO " + testing::Numeral(top) + "\n";
  SCOPED_TRACE(source);
  const Program p = testing::MustParse(source);
  const std::shared_ptr<const native::code> code = native::code::Compile(p);
  ASSERT_NE(code, nullptr);
  const ending want = byTree(p, {});
  EXPECT_EQ(want.err,
            "zuv: on line " + std::to_string(n - 1) + ": cannot take value of address-of-bit variable");
  for (uint64_t stretch = 0; stretch <= 12; ++stretch) {
    SCOPED_TRACE("stretch " + std::to_string(stretch));
    for (int again = 0; again < 2; ++again) {  // the second time with the code kept from the first
      const ending got = byTier(*code, {}, stretch);
      EXPECT_EQ(got.err, want.err);
      EXPECT_EQ(got.jump, want.jump);
      EXPECT_EQ(got.states, want.states);
    }
  }
}

// A line whose assumptions fail after they held many times (a variable that becomes an address
// variable late, a pointer that walks beyond the near block) runs exactly, every time.
TEST(Native, AssumptionsThatFailLateAreCaught) {
  const std::string v1 = Variable(1), v2 = Variable(2), v3 = Variable(3);
  const std::string programs[] = {
      // Counts v1 through eight passes of a gate, then makes v3 an address variable: the gate
      // that reads v3 then fails with its error.
      "LINE NUMBER ZERO CODE " + v1 + " EQUALS THE ADDRESS OF " + v2 +
          "\nLINE NUMBER ONE CODE THE VALUE BEYOND " + v1 + " EQUALS " + v2 + " NAND " + v3 +
          "\nLINE NUMBER ONE ZERO CODE " + v1 + " EQUALS THE ADDRESS OF THE VALUE BEYOND " + v1 +
          "\nLINE NUMBER ONE ONE CODE THE JUMP REGISTER EQUALS THE VALUE BEYOND " + v1 +
          " GOTO ONE IF THE JUMP REGISTER IS ZERO\n",
      // A pointer steps through variables far beyond every near block, printing each bit.
      "LINE NUMBER ZERO CODE " + v1 + " EQUALS THE ADDRESS OF " + Variable(70000) +
          "\nLINE NUMBER ONE CODE " + v1 + " EQUALS THE ADDRESS OF THE VALUE BEYOND " + v1 +
          "\nLINE NUMBER ONE ZERO CODE THE VALUE AT " + v1 + " EQUALS " + v2 + " NAND THE VALUE AT " + v1 +
          "\nLINE NUMBER ONE ONE CODE THE JUMP REGISTER EQUALS THE VALUE AT " + v1 +
          " GOTO ONE IF THE JUMP REGISTER IS ONE\n",
  };
  // Stores that test for an address variable only where one can be: an address that reaches a
  // named variable through copies, THE VALUE BEYOND or a pointer is caught all the same.
  auto lines = [](std::vector<std::string> stmts) {
    std::string s;
    for (size_t i = 0; i < stmts.size(); ++i)
      s += "LINE NUMBER " + testing::Numeral(i) + " CODE " + stmts[i] + " GOTO " + testing::Numeral(i + 1) +
           "\n";
    return s + "LINE NUMBER " + testing::Numeral(stmts.size()) + " CODE PRINT ONE\n";
  };
  const std::string v4 = Variable(4), v5 = Variable(5), v6 = Variable(6), v7 = Variable(7);
  const std::string gate = " EQUALS " + v4 + " NAND " + v5;
  const std::string stores[] = {
      lines({v4 + " EQUALS ONE", v5 + " EQUALS ONE", v1 + " EQUALS THE ADDRESS OF " + v2,
             v3 + " EQUALS " + v1, v6 + " EQUALS " + v3, v6 + gate}),
      lines({v4 + " EQUALS ONE", v5 + " EQUALS ONE", v1 + " EQUALS THE ADDRESS OF " + v2,
             v6 + " EQUALS THE ADDRESS OF " + v4, v6 + " EQUALS THE ADDRESS OF THE VALUE BEYOND " + v6,
             v7 + " EQUALS THE VALUE BEYOND " + v6, v7 + gate}),
      lines({v4 + " EQUALS ONE", v5 + " EQUALS ONE", v1 + " EQUALS THE ADDRESS OF " + v2,
             v3 + " EQUALS THE ADDRESS OF " + v5, "THE VALUE BEYOND " + v3 + " EQUALS " + v1, v6 + gate,
             v6 + " EQUALS " + v4 + " NAND " + v6}),
      lines({v4 + " EQUALS ONE", v5 + " EQUALS ONE", v3 + " EQUALS " + v4, v3 + gate, v6 + " EQUALS " + v3}),
  };
  std::vector<std::string> all(std::begin(programs), std::end(programs));
  all.insert(all.end(), std::begin(stores), std::end(stores));
  for (const std::string& source : all) {
    SCOPED_TRACE(source);
    const Program p = testing::MustParse(source);
    const std::shared_ptr<const native::code> code = native::code::Compile(p);
    ASSERT_NE(code, nullptr);
    const ending want = byTree(p, {}), got = byTier(*code, {});
    EXPECT_EQ(got.err, want.err);
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.states, want.states);
  }
}

// Memory for code that a test gives out and takes back, refusing what it is told to.
struct countingMemory {
  static inline int maps = 0, unmaps = 0;
  static inline bool refuseMap = false, refuseSeal = false;
  static void* map(size_t bytes) {
    if (refuseMap) return nullptr;
    ++maps;
    return native::SystemMemoryCalls().map(bytes);
  }
  static bool seal(void* p, size_t bytes) {
    return !refuseSeal && native::SystemMemoryCalls().seal(p, bytes);
  }
  static void unmap(void* p, size_t bytes) {
    ++unmaps;
    native::SystemMemoryCalls().unmap(p, bytes);
  }
};
const native::memoryCalls kCounting{countingMemory::map, countingMemory::seal, countingMemory::unmap};

TEST(Native, RefusedMemoryLeavesTheRunToTheLoop) {
  // A counter that prints its bits as it counts: many lines, loops, output.
  std::string source;
  for (uint64_t i = 0; i < 200; ++i) {
    source += "LINE NUMBER " + testing::Numeral(i) + " CODE " + Variable(i % 7) + " EQUALS " +
              Variable(i % 5) + " NAND " + Variable(i % 3 + 4) + "\n";
  }
  source += "LINE NUMBER " + testing::Numeral(200) + " CODE THE JUMP REGISTER EQUALS " + Variable(3) +
            " GOTO " + testing::Numeral(201) + " IF THE JUMP REGISTER IS ONE\n";
  source += "LINE NUMBER " + testing::Numeral(201) + " CODE PRINT ONE\n";
  const Program reference = testing::MustParse(source);
  testing::memorySource in0;
  testing::memorySink out0;
  const std::string want = testing::Message(testing::ReferenceRunByte(reference, in0, out0));

  for (bool refuseMap : {true, false}) {
    SCOPED_TRACE(refuseMap ? "the mapping refused" : "read-execute refused");
    countingMemory::maps = countingMemory::unmaps = 0;
    countingMemory::refuseMap = refuseMap;
    countingMemory::refuseSeal = !refuseMap;
    native::SetMemoryCallsForTesting(&kCounting);
    const Program p = testing::MustParse(source);
    EXPECT_EQ(native::code::Compile(p), nullptr);
    testing::memorySource in;
    testing::memorySink out;
    EXPECT_EQ(testing::Message(p.RunByte(in, out)), want);
    EXPECT_EQ(out.written, out0.written);
    native::SetMemoryCallsForTesting(nullptr);
    EXPECT_EQ(countingMemory::maps, countingMemory::unmaps) << "every mapping given back";
    if (!refuseMap) {
      EXPECT_GT(countingMemory::maps, 0);
    }
  }
}

// A program whose code would outgrow the caches gets none, and runs in the loop.
TEST(Native, AProgramBeyondTheCodeLimitRunsInTheLoop) {
  std::string source;
  constexpr uint64_t kLines = 40000;
  for (uint64_t i = 0; i < kLines; ++i) {
    source += "LINE NUMBER " + testing::Numeral(i) + " CODE " + Variable(i % 4000) + " EQUALS " +
              Variable((i * 7) % 4000) + " NAND OPEN PARENTHESIS " + Variable((i * 13) % 4000) + " NAND " +
              Variable((i * 3) % 4000) + " CLOSE PARENTHESIS GOTO " + testing::Numeral(i + 1) + "\n";
  }
  source += "LINE NUMBER " + testing::Numeral(kLines) + " CODE THE JUMP REGISTER EQUALS " + Variable(5) +
            " GOTO " + testing::Numeral(kLines + 1) + " IF THE JUMP REGISTER IS ONE\nLINE NUMBER " +
            testing::Numeral(kLines + 1) + " CODE PRINT ONE\n";
  const Program p = testing::MustParse(source);
  EXPECT_EQ(native::code::Compile(p), nullptr);
  testing::memorySource in0, in1;
  testing::memorySink out0, out1;
  EXPECT_EQ(testing::Message(p.RunByte(in1, out1)),
            testing::Message(testing::ReferenceRunByte(p, in0, out0)));
  EXPECT_EQ(out1.written, out0.written);
}

// The near blocks grow with the near variables a program names, not with the far ones.
TEST(Native, NearBlocksFollowTheNamedVariables) {
  const std::string far = Variable((uint64_t{1} << 63) - 1);
  const struct {
    std::string source;
    size_t most;  // bytes of state at the start of the run
  } cases[] = {
      {"LINE NUMBER ZERO CODE " + Variable(3) + " EQUALS " + far + " NAND " + Variable(2) + "\n", 8192},
      {"LINE NUMBER ZERO CODE " + Variable(5) + " EQUALS THE ADDRESS OF " + far + "\nLINE NUMBER ONE CODE " +
           Variable(4) + " EQUALS THE VALUE AT " + Variable(5) + " NAND ONE\n",
       64 * 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const Program p = testing::MustParse(c.source);
    const std::shared_ptr<const native::code> code = native::code::Compile(p);
    ASSERT_NE(code, nullptr);
    context ctx;
    code->Prepare(ctx);
    EXPECT_LE(ctx.footprint(), c.most);
    const ending want = byTree(p, {}), got = byTier(*code, {});
    EXPECT_EQ(got.err, want.err);
    EXPECT_EQ(got.states, want.states);
  }
}

// Code stays within a fixed size per line, however large a line's expression.
TEST(Native, CodePerLineIsBounded) {
  std::string deep = Variable(1);
  for (int i = 0; i < 5000; ++i)
    deep = "THE VALUE AT OPEN PARENTHESIS " + deep + " NAND " + Variable(2) + " CLOSE PARENTHESIS";
  std::string wide = Variable(1);
  for (int i = 0; i < 5000; ++i) wide += " NAND " + Variable(static_cast<uint64_t>(i % 9));
  const std::string source = "LINE NUMBER ZERO CODE THE JUMP REGISTER EQUALS " + deep +
                             "\nLINE NUMBER ONE CODE " + Variable(3) + " EQUALS " + wide +
                             "\nLINE NUMBER ONE ZERO CODE PRINT ONE\n";
  const Program p = testing::MustParse(source);
  const std::shared_ptr<const native::code> code = native::code::Compile(p);
  ASSERT_NE(code, nullptr);
  EXPECT_LT(code->Bytes(), 3 * native::kMaxBytesPerLine + 4096);
}

}  // namespace
}  // namespace zuv

#endif  // ZUV_NATIVE
