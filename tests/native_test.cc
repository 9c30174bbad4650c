// The native tier held to the tree walker: on random programs, the output, the error, the input
// read and every variable's state when the run ends (normally or at its error); and the run
// loop taking over, with the same results, where the system refuses memory for code.
#include <gtest/gtest.h>

#if ZUV_NATIVE

#include <cstdint>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "allocations.h"
#include "bench/kinds.h"
#include "bitio/memory.h"
#include "bitio/reader.h"
#include "bitio/writer.h"
#include "control/execution.h"
#include "engines.h"
#include "numerals.h"
#include "parsing.h"
#include "program_maker.h"
#include "reference.h"
#include "streams.h"
#include "tiers/native/tier.h"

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

const std::vector<uint64_t> kWatchedList(std::begin(kWatched), std::end(kWatched));

ending byTree(const Program& p, const std::vector<uint8_t>& input,
              const std::vector<uint64_t>& watched = kWatchedList) {
  testing::memorySource in(input);
  testing::memorySink out;
  context ctx;
  ending e;
  e.err = testing::Message(testing::ReferenceRunByteIn(ctx, p, in, out));
  e.out = out.written;
  e.inputCalls = in.calls;
  e.jump = ctx.jump;
  for (uint64_t v : watched) e.states.push_back(state(ctx, v));
  return e;
}

ending byTier(const Program& p, const native::code& code, const std::vector<uint8_t>& input,
              uint64_t stretch = native::kFirstStretch, const std::vector<uint64_t>& watched = kWatchedList) {
  testing::memorySource in(input);
  testing::memorySink out;
  machine run(programForms::flat(p));
  const context& ctx = run.ctx;
  ending e;
  bitio::reader r(in);
  bitio::writer w(out);
  error err = code.Run(run, r, w, stretch);
  for (int i = 0; !err && i < 7; ++i) err = w.WriteBit(false);  // as RunByte completes the last byte
  e.err = testing::Message(err);
  e.out = out.written;
  e.inputCalls = in.calls;
  e.jump = ctx.jump;
  for (uint64_t v : watched) e.states.push_back(state(ctx, v));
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
    const ending want = byTree(p, input), got = byTier(p, *code, input);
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

// The same with the programs' variables numbered where the code reaches them in other ways: past
// the near blocks in pages of the stores (named ones through pins, the ones pointers reach
// through the page table, a page not yet made through the store), on both sides of the stores'
// dense limit and far beyond it, in the far maps, whose entries move as they grow.
struct layout {
  const char* name;
  uint64_t numbers[8];
};
class Layouts : public ::testing::TestWithParam<layout> {};

TEST_P(Layouts, EveryEndAgreesWithTheTree) {
  std::vector<uint64_t> watched = kWatchedList;
  for (const uint64_t v : GetParam().numbers)
    for (uint64_t d = 0; d < 3; ++d) watched.push_back(v + d);
  int failed = 0;
  constexpr int kPrograms = 3000;
  for (uint32_t seed = 1; seed <= kPrograms; ++seed) {
    testing::programMaker maker(seed, false, GetParam().numbers);
    const std::string source = maker.program();
    SCOPED_TRACE(source);
    const Program p = testing::MustParse(source);
    const std::vector<uint8_t> input = {static_cast<uint8_t>(seed * 29), static_cast<uint8_t>(seed >> 1)};
    const std::shared_ptr<const native::code> code = native::code::Compile(p);
    ASSERT_NE(code, nullptr);
    const ending want = byTree(p, input, watched),
                 got = byTier(p, *code, input, native::kFirstStretch, watched);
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
constexpr uint64_t kDense = uint64_t{1} << 24;
INSTANTIATE_TEST_SUITE_P(
    Native, Layouts,
    ::testing::Values(
        layout{"Pages", {70000, 70001, 70002, 4095 + (1 << 20), 4096 + (1 << 20), 511 + (1 << 20), 8190, 1}},
        layout{"DenseLimit", {kDense - 3, kDense - 2, kDense - 1, kDense, kDense + 1, 3, 1, 0}},
        layout{"FarMaps",
               {uint64_t{1} << 40, (uint64_t{1} << 40) + 1, (uint64_t{1} << 40) + 2, (uint64_t{1} << 33) + 7,
                uint64_t{1} << 50, 5, (uint64_t{1} << 63) - 1, (uint64_t{1} << 63) - 2}}),
    [](const ::testing::TestParamInfo<layout>& info) { return std::string(info.param.name); });

// The benchmarks' kinds of program, small: gates named far out, pointers that reach past the
// near blocks (their cells and their addresses, in pages, across a page's end and past the
// stores' dense limit), chains of THE VALUE BEYOND, kinds that variables get late, input and
// output. The output, the end and every variable of the program and a little beyond agree.
TEST(Native, TheBenchKindsAgreeWithTheTree) {
  constexpr uint64_t kDense = uint64_t{1} << 24;
  const struct {
    const char* name;
    bench::generated g;
    uint64_t from, to;  // the variables compared, besides kWatched
  } kinds[] = {
      {"far gates", bench::GateCounter(6, 70000), 70000, 70110},
      {"gates at the dense limit", bench::GateCounter(6, kDense - 50), kDense - 50, kDense + 60},
      {"gates near 2^63", bench::GateCounter(5, (uint64_t{1} << 63) - 200), (uint64_t{1} << 63) - 200,
       (uint64_t{1} << 63) - 90},
      {"a list past the near addresses", bench::ListWalk(3000, 1), 0, 9200},
      {"a ring past the near addresses", bench::PointerRing(3000, 1), 990, 10010},
      {"a sieve above 2^20", bench::PointerSieve(300, uint64_t{1} << 20), uint64_t{1} << 20,
       (uint64_t{1} << 20) + 910},
      {"a sieve across the dense limit", bench::PointerSieve(300, kDense - 400), kDense - 400, kDense + 510},
      {"a sieve far beyond", bench::PointerSieve(100, uint64_t{1} << 40), uint64_t{1} << 40,
       (uint64_t{1} << 40) + 310},
      {"chains", bench::BeyondChain(40, 32, 1), 0, 1400},
      {"late kinds", bench::LateKinds(7, 64), 0, 1300},
      {"a filter", bench::StreamFilter(100), 0, 30},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    const Program p = testing::MustParse(k.g.text);
    const std::shared_ptr<const native::code> code = native::code::Compile(p);
    ASSERT_NE(code, nullptr);
    std::vector<uint64_t> watched = kWatchedList;
    for (uint64_t v = k.from; v <= k.to; ++v) watched.push_back(v);
    const ending want = byTree(p, k.g.input, watched),
                 got = byTier(p, *code, k.g.input, native::kFirstStretch, watched);
    EXPECT_EQ(want.err, "");
    EXPECT_EQ(want.out, k.g.wantOut);
    EXPECT_EQ(got.err, want.err);
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.inputCalls, want.inputCalls);
    EXPECT_EQ(got.states, want.states);
  }
}

// A variable that a pointer reaches beyond its address may be fresh every time, and the code
// marks it in its place among the line's steps: after every earlier step succeeded, and never
// when an earlier one fails. Each program leaves P (variable 1) holding the address of variable
// 9, a bit variable, with 10 and beyond unassigned, A (variable 2) an address variable and B
// (variable 3) a bit variable; then one line, whose end and states agree with the tree's.
TEST(Native, MarksComeInTheirPlace) {
  const std::string P = Variable(1), A = Variable(2), B = Variable(3), X = Variable(4);
  const std::string setUp = "LINE NUMBER ZERO CODE " + Variable(9) + " EQUALS ONE GOTO ONE\n" +
                            "LINE NUMBER ONE CODE " + P + " EQUALS THE ADDRESS OF " + Variable(9) +
                            " GOTO ONE ZERO\nLINE NUMBER ONE ZERO CODE " + A + " EQUALS THE ADDRESS OF " +
                            Variable(9) + " GOTO ONE ONE\nLINE NUMBER ONE ONE CODE " + B +
                            " EQUALS ONE GOTO ONE ZERO ZERO\nLINE NUMBER ONE ZERO ZERO CODE ";
  const std::string beyond = "THE VALUE BEYOND " + P, fresh = "THE ADDRESS OF " + beyond;
  const std::string lines[] = {
      // A fails before the mark of what P reaches would come.
      "THE JUMP REGISTER EQUALS " + A + " NAND " + beyond,
      // The mark comes first, then A fails.
      "THE JUMP REGISTER EQUALS " + beyond + " NAND " + A,
      "THE JUMP REGISTER EQUALS " + B + " NAND " + beyond,
      X + " EQUALS " + B + " NAND OPEN PARENTHESIS " + A + " NAND " + beyond + " CLOSE PARENTHESIS",
      X + " EQUALS OPEN PARENTHESIS " + beyond + " NAND " + B + " CLOSE PARENTHESIS NAND " + A,
      // THE ADDRESS OF marks a fresh variable, and fails on an address variable.
      X + " EQUALS " + fresh,
      X + " EQUALS THE ADDRESS OF THE VALUE BEYOND OPEN PARENTHESIS " + fresh + " CLOSE PARENTHESIS",
      "THE JUMP REGISTER EQUALS " + A + " NAND THE VALUE AT OPEN PARENTHESIS " + fresh + " CLOSE PARENTHESIS",
      X + " EQUALS THE ADDRESS OF THE VALUE BEYOND OPEN PARENTHESIS THE ADDRESS OF THE VALUE AT " + A +
          " CLOSE PARENTHESIS",
      "THE VALUE BEYOND " + P + " EQUALS " + A + " NAND " + beyond,
      "THE VALUE BEYOND " + P + " EQUALS " + fresh,
      A + " EQUALS THE ADDRESS OF THE VALUE BEYOND " + A,
      "THE JUMP REGISTER EQUALS " + beyond + " NAND THE VALUE BEYOND " + A,
  };
  for (const std::string& l : lines) {
    const std::string source = setUp + l + "\n";
    SCOPED_TRACE(source);
    const Program p = testing::MustParse(source);
    const std::shared_ptr<const native::code> code = native::code::Compile(p);
    ASSERT_NE(code, nullptr);
    const ending want = byTree(p, {}), got = byTier(p, *code, {});
    EXPECT_EQ(got.err, want.err);
    EXPECT_EQ(got.jump, want.jump);
    EXPECT_EQ(got.states, want.states);
  }
}

// A pointer walking forward into variables that no line named marks each as it goes: through the
// near block, across the end of a page of the stores, past their dense limit, on into the far
// maps and past 2^63, each fresh variable marked in the code itself and the states at the end
// the tree's.
TEST(Native, WalksIntoFreshVariables) {
  constexpr uint64_t kDense = uint64_t{1} << 24;
  const uint64_t starts[] = {
      100, 65530, (uint64_t{1} << 20) - 4, kDense - 6, uint64_t{1} << 40, (uint64_t{1} << 63) - 5};
  const std::string P = Variable(1), X = Variable(2);
  for (const uint64_t start : starts) {
    SCOPED_TRACE(start);
    // P starts at a named variable; then, twenty times, THE ADDRESS OF marks the variable beyond
    // P and P steps there, and a NAND reads, and so marks, the variable beyond that.
    const std::string steps[] = {P + " EQUALS THE ADDRESS OF THE VALUE BEYOND " + P,
                                 X + " EQUALS " + X + " NAND THE VALUE BEYOND " + P};
    std::string source = "LINE NUMBER ZERO CODE " + P + " EQUALS THE ADDRESS OF " + Variable(start);
    for (uint64_t n = 1; n <= 41; ++n)  // the last one reads
      source +=
          " GOTO " + testing::Numeral(n) + "\nLINE NUMBER " + testing::Numeral(n) + " CODE " + steps[n % 2];
    source += "\n";
    const Program p = testing::MustParse(source);
    const std::shared_ptr<const native::code> code = native::code::Compile(p);
    ASSERT_NE(code, nullptr);
    std::vector<uint64_t> watched = kWatchedList;
    for (uint64_t v = start; v < start + 44; ++v) watched.push_back(v);
    const ending want = byTree(p, {}, watched), got = byTier(p, *code, {}, native::kFirstStretch, watched);
    EXPECT_EQ(got.err, want.err);
    EXPECT_EQ(got.states, want.states);
  }
}

// The kinds under run control, the tier's run and the loop's side by side: slices of many sizes,
// breakpoints set and cleared between them (on lines in the middle of long runs of lines, and
// on lines of loops), line counts, an interrupt asked for between slices, a debugger's jumps
// and changes of variables. After every slice
// both stop for the same reasons at the same line, with the same lines run, counts, output and
// variables, the last assignment and the jump register; and the tier ran most of the lines.
TEST(NativeControl, TheKindsStopWhereTheLoopStops) {
  const struct {
    const char* name;
    bench::generated g;
    uint64_t from, to;  // the variables compared
    bool regional = false;
  } kinds[] = {
      {"gates", bench::RandomGates(300, 3), 0, 140},
      {"a counter", bench::GateCounter(7), 0, 110},
      {"far gates", bench::GateCounter(5, (uint64_t{1} << 40) - 3), (uint64_t{1} << 40) - 3,
       (uint64_t{1} << 40) + 110},
      {"a ring", bench::PointerRing(40, 2), 0, 1130},
      {"a sieve", bench::PointerSieve(60), 0, 1190},
      {"late kinds", bench::LateKinds(6, 16), 0, 1060},
      {"a filter", bench::StreamFilter(30), 0, 30},
      // Past the code-size limit: the counter's lines get code, the 20,000 before it do not.
      {"past the code limit", bench::ColdBulk(20000, 11), 10000, 10110, true},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    const Program p = testing::MustParse(k.g.text);
    const std::shared_ptr<const native::code> code = native::code::Compile(p);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->Regional(), k.regional);
    std::vector<uint64_t> lines;
    for (const auto& [number, l] : p.Lines()) lines.push_back(number);
    uint64_t inTier = 0, all = 0;
    for (uint32_t seed = 1; seed <= 15; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      auto pick = [&](uint64_t lo, uint64_t hi) {
        return std::uniform_int_distribution<uint64_t>(lo, hi)(rng);
      };
      bitio::MemorySource in1{std::span<const uint8_t>(k.g.input)}, in2{std::span<const uint8_t>(k.g.input)};
      bitio::MemorySink out1, out2;
      Execution tier(p, in1, out1), loop(p, in2, out2);
      tier.AllowTier(true);
      loop.AllowTier(false);
      std::optional<LineCounter> count1, count2;
      if (seed % 3 == 0) {
        tier.SetObserver(&count1.emplace(p));
        loop.SetObserver(&count2.emplace(p));
      }
      for (int slice = 0; slice < 400 && !tier.Done(); ++slice) {
        if (seed % 2 == 0 && pick(0, 3) == 0) {
          const uint64_t at = lines[pick(0, lines.size() - 1)];
          tier.SetBreakpoint(at);
          loop.SetBreakpoint(at);
          if (pick(0, 2) == 0) {
            tier.ClearBreakpoints();
            loop.ClearBreakpoints();
          }
        }
        if (seed % 4 == 1 && pick(0, 9) == 0) {
          tier.Interrupt();
          loop.Interrupt();
        }
        // A debugger's changes: the run goes on at another line (entered midway, with what the
        // code there takes for granted not yet so), the jump register and a variable change.
        if (seed % 5 == 2 && pick(0, 7) == 0) {
          const uint64_t at = lines[pick(0, lines.size() - 1)];
          ASSERT_EQ(tier.JumpTo(at) == nullptr, loop.JumpTo(at) == nullptr);
          const bool bit = pick(0, 1);
          ASSERT_EQ(tier.SetJump(bit) == nullptr, loop.SetJump(bit) == nullptr);
          const uint64_t v = pick(k.from, k.to);
          const VariableState to{VariableState::Bit, pick(0, 1) == 1, 0};
          ASSERT_EQ(tier.SetVariable(v, to) == nullptr, loop.SetVariable(v, to) == nullptr);
        }
        const uint64_t sizes[] = {1, pick(2, 9), pick(10, 300), pick(300, 20000), 0};
        const uint64_t n = sizes[pick(0, slice < 390 ? 3 : 4)];
        const StopReasons a = tier.Continue(n), b = loop.Continue(n);
        const uint64_t now = loop.LinesExecuted();
        ASSERT_EQ(a, b) << now;
        ASSERT_EQ(tier.LinesExecuted(), now);
        ASSERT_EQ(tier.CurrentLine(), loop.CurrentLine()) << now;
        ASSERT_EQ(tier.Jump(), loop.Jump()) << now;
        ASSERT_EQ(tier.LastAssigned(), loop.LastAssigned()) << now;
        ASSERT_EQ(out1.Bytes(), out2.Bytes()) << now;
        ASSERT_EQ(in1.Position(), in2.Position()) << now;
        if (count1) {
          ASSERT_EQ(count1->Counts(), count2->Counts()) << now;
        }
        for (uint64_t v = k.from; v <= k.to; ++v)
          ASSERT_EQ(tier.Variable(v), loop.Variable(v)) << v << " at " << now;
      }
      inTier += tier.LinesInTier();
      all += tier.LinesExecuted();
    }
    EXPECT_GT(inTier, all / 2);
  }
}

// A long chain of THE VALUE BEYOND (THE ADDRESS OF ...), which the code takes in a loop: from a
// pointer near the start of the near block, near its end, across a page's end and past the dense
// limit, over cells that are fresh (marked as the chain passes) or bit variables, or with an
// address variable among them, where the chain fails as the loop's way says.
TEST(Native, ChainsRunInALoop) {
  constexpr uint64_t kDense = uint64_t{1} << 24;
  const std::string P = Variable(1), Q = Variable(2);
  std::string chain = "THE VALUE BEYOND " + P;
  for (int i = 1; i < 10; ++i)
    chain = "THE VALUE BEYOND OPEN PARENTHESIS THE ADDRESS OF " + chain + " CLOSE PARENTHESIS";
  for (const uint64_t start : {uint64_t{100}, uint64_t{65530}, (uint64_t{1} << 20) - 5, kDense - 4}) {
    for (int blocked = -1; blocked < 10; blocked += 3) {  // the cell that holds an address, if any
      SCOPED_TRACE(std::to_string(start) + " " + std::to_string(blocked));
      std::string source =
          "LINE NUMBER ZERO CODE " + P + " EQUALS THE ADDRESS OF " + Variable(start) + " GOTO ONE\n";
      source += "LINE NUMBER ONE CODE " + Variable(start + 3) + " EQUALS ONE GOTO ONE ZERO\n";
      source += "LINE NUMBER ONE ZERO CODE " +
                (blocked < 0 ? Variable(start + 3) + " EQUALS ONE"
                             : Variable(start + 1 + static_cast<uint64_t>(blocked)) +
                                   " EQUALS THE ADDRESS OF " + Variable(start)) +
                " GOTO ONE ONE\n";
      source += "LINE NUMBER ONE ONE CODE " + Q + " EQUALS THE ADDRESS OF " + chain + "\n";
      const Program p = testing::MustParse(source);
      const std::shared_ptr<const native::code> code = native::code::Compile(p);
      ASSERT_NE(code, nullptr);
      std::vector<uint64_t> watched = kWatchedList;
      for (uint64_t v = start; v < start + 14; ++v) watched.push_back(v);
      const ending want = byTree(p, {}, watched), got = byTier(p, *code, {}, native::kFirstStretch, watched);
      EXPECT_EQ(got.err, want.err);
      EXPECT_EQ(got.states, want.states);
    }
  }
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
    const ending want = byTree(p, {}), got = byTier(p, *code, {});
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
      const ending got = byTier(p, *code, {}, stretch);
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
    const ending want = byTree(p, {}), got = byTier(p, *code, {});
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

// A page of variables that cannot be had, for a variable reached through a pointer beyond the
// near block, fails that line in the code as in the loop: the state up to it written back.
TEST(NativeControl, AFarPageThatCannotBeHadFailsTheLine) {
  if (!testing::Counted()) GTEST_SKIP() << "the sanitizers bring their own allocator";
  // Line 0 takes the address of the last variable of a page; line 100 writes the one after it,
  // on a page of its own.
  std::string source = "LINE NUMBER ZERO CODE " + Variable(1) + " EQUALS THE ADDRESS OF " +
                       Variable((uint64_t{1} << 20) - 1) + " GOTO ONE\n";
  for (uint64_t i = 1; i < 100; ++i)
    source += "LINE NUMBER " + testing::Numeral(i) + " CODE " + Variable(3) + " EQUALS " + Variable(3) +
              " NAND ONE GOTO " + testing::Numeral(i + 1) + "\n";
  source += "LINE NUMBER " + testing::Numeral(100) + " CODE THE VALUE BEYOND " + Variable(1) +
            " EQUALS ONE GOTO " + testing::Numeral(101) + "\nLINE NUMBER " + testing::Numeral(101) +
            " CODE PRINT ONE\n";
  const Program p = testing::MustParse(source);
  testing::memorySource in;
  testing::memorySink out;
  Execution run(p, in, out);
  // The code for the slices is made before the allocations fail; the breakpoint stays, so
  // that it serves the next slice too.
  run.SetBreakpoint(100);
  EXPECT_EQ(run.Continue(), StopReason::Breakpoint);
  testing::FailAllocationsFrom(1024);  // a page of states is 4 KiB
  EXPECT_THROW(run.Continue(), std::bad_alloc);
  testing::FailAllocationsFrom(0);
  EXPECT_EQ(run.LinesInTier(), 101u);
  EXPECT_EQ(run.FailedLine(), 100u);
  EXPECT_EQ(run.LinesExecuted(), 101u);
  EXPECT_EQ(testing::Message(run.Err()), "zuv: out of memory");
  EXPECT_TRUE(out.written.empty());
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

// A program whose lines would make too much code gets code for the lines on cycles of gotos
// alone, and the loop runs the others, which run once at most: two loops of logic gates
// between long stretches of lines that run once, entered and left through the loop's lines.
TEST(Native, BeyondTheCodeLimitTheLoopsGetCode) {
  std::string source;
  uint64_t n = 0;
  auto once = [&](int lines) {  // lines of wide NAND trees, each run once
    for (int i = 0; i < lines; ++i, ++n) {
      std::string tree = Variable(200 + static_cast<uint64_t>(i % 97));
      for (int k = 1; k < 20; ++k) tree += " NAND " + Variable(200 + static_cast<uint64_t>((i * 7 + k) % 97));
      source += "LINE NUMBER " + testing::Numeral(n) + " CODE " +
                Variable(300 + static_cast<uint64_t>(i % 50)) + " EQUALS " + tree + " GOTO " +
                testing::Numeral(n + 1) + "\n";
    }
  };
  // A counter of `bits` bits from variable `base` on, counting until it overflows.
  auto line = [&](const std::string& body, uint64_t next) {
    source +=
        "LINE NUMBER " + testing::Numeral(n) + " CODE " + body + " GOTO " + testing::Numeral(next) + "\n";
    ++n;
  };
  auto loop = [&](uint64_t base, int bits) {
    const uint64_t top = n;
    const std::string carry = Variable(base + 40), t = Variable(base + 41);
    line(carry + " EQUALS ONE", n + 1);
    for (int b = 0; b < bits; ++b) {
      const std::string v = Variable(base + static_cast<uint64_t>(b));
      line(t + " EQUALS " + v + " NAND " + carry, n + 1);
      line(v + " EQUALS OPEN PARENTHESIS " + v + " NAND " + t + " CLOSE PARENTHESIS NAND OPEN PARENTHESIS " +
               carry + " NAND " + t + " CLOSE PARENTHESIS",
           n + 1);
      line(carry + " EQUALS " + t + " NAND " + t, n + 1);
    }
    line("THE JUMP REGISTER EQUALS " + carry, top);
    source.pop_back();
    source += " IF THE JUMP REGISTER IS ZERO GOTO " + testing::Numeral(n) + " IF THE JUMP REGISTER IS ONE\n";
  };
  once(2500);
  loop(0, 7);
  once(2500);
  loop(100, 6);
  source += "LINE NUMBER " + testing::Numeral(n) + " CODE PRINT ONE\n";
  const Program p = testing::MustParse(source);
  const std::shared_ptr<const native::code> code = native::code::Compile(p);
  ASSERT_NE(code, nullptr);
  EXPECT_TRUE(code->Regional());
  std::vector<uint64_t> watched = kWatchedList;
  for (uint64_t v = 0; v < 400; ++v) watched.push_back(v);
  const ending want = byTree(p, {}, watched), got = byTier(p, *code, {}, native::kFirstStretch, watched);
  EXPECT_EQ(got.err, want.err);
  EXPECT_EQ(got.out, want.out);
  EXPECT_EQ(got.states, want.states);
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
    const machine run(programForms::flat(p));
    EXPECT_LE(run.ctx.footprint(), c.most);
    const ending want = byTree(p, {}), got = byTier(p, *code, {});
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
