// End-to-end tests of zuvdb's runs without a session: --trace (a line for each executed line),
// --count (held to a plain count of run control), and their line limits and interrupts.
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "ast.h"
#include "control/execution.h"
#include "lex.h"
#include "streams.h"
#include "zuvdb_e2e.h"

namespace {

using namespace zuv::testing::zuvdb_e2e;

TEST_F(Zuvdb, TraceShowsEachLineWhatItChangedAndWhereItGoes) {
  file("p.zuv", kPointer);
  file("in.bin", "\xc1");
  const std::string trace =
      "0: v1 = &v0 | v1=&v0 -> 1\n"
      "1: *v1 = 1 | v0=1 -> 2\n"
      "2: jump = *v1 | jump=1 -> 3\n"
      "3: PRINT 1 | out 1 -> 4\n"
      "4: READ | in 1, jump=1, byte c1 -> 5\n"
      "5: PRINT 0 | out 0 -> end\n";
  Outcome o = run({"--trace", "--input", "in.bin", "p.zuv"});
  EXPECT_EQ(o.err, trace);
  EXPECT_EQ(o.out, "\x80");
  EXPECT_EQ(o.status, 0);

  // Into a file, with standard input as the program's input.
  o = run({"--trace", "--trace-file", "trace.txt", "--output", "out.bin", "p.zuv"}, "\x80");
  EXPECT_EQ(read("trace.txt"),
            trace.substr(0, trace.find("byte")) + "byte 80 -> 5\n5: PRINT 0 | out 0 -> end\n");
  EXPECT_EQ(read("out.bin"), "\x80");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);

  // A failure ends the trace with the failing line, and is reported as zuv reports it.
  o = run({"--trace", "p.zuv"});
  EXPECT_EQ(o.err,
            "0: v1 = &v0 | v1=&v0 -> 1\n"
            "1: *v1 = 1 | v0=1 -> 2\n"
            "2: jump = *v1 | jump=1 -> 3\n"
            "3: PRINT 1 | out 1 -> 4\n"
            "4: READ | failed: EOF\n"
            "zuv: on line 4: EOF\n");
  EXPECT_EQ(o.status, 2);
}

// A line as long as its expression is deep (here a million NANDs nested to the right) is shown
// cut short, and showing it needs no deep stack.
TEST_F(Zuvdb, DeepLinesAreShownShort) {
  const int depth = 1000000;
  std::string text = "LINE NUMBER ZERO CODE THE JUMP REGISTER EQUALS ";
  for (int i = 0; i < depth; ++i) text += "ONE NAND OPEN PARENTHESIS ";
  text += "ONE";
  for (int i = 0; i < depth; ++i) text += " CLOSE PARENTHESIS";
  file("p.zuv", text + "\n");
  std::string nands;
  while (nands.size() < 200) nands += "1 NAND (";
  const std::string shortForm = ("jump = " + nands).substr(0, 160) + "...";

  Outcome o = run({"p.zuv"}, "list\nstep\n");
  EXPECT_EQ(o.out, "Start at line 0 (p.zuv:1:1): " + shortForm + "\n=>   0  " + text.substr(0, 240) +
                       "...\nEnded normally after 1 line\n");
  EXPECT_EQ(o.status, 0);
  o = run({"--trace", "p.zuv"});
  EXPECT_EQ(o.err, "0: " + shortForm + " | jump=1 -> end\n");
  EXPECT_EQ(o.status, 0);
}

// Each trace line begins with the executed line's number and a colon, and no other line does.
TEST_F(Zuvdb, EveryTraceLineStartsWithItsLineNumber) {
  const Outcome o = run({"--trace", "--trace-file", "trace.txt", ZUV_EXAMPLES "/hello.zuv"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Hello, World!\n");
  std::istringstream trace(read("trace.txt"));
  std::string text;
  int lines = 0;
  // hello.zuv prints from line 0 on, one line per bit, each going on to the next.
  for (uint64_t n = 0; std::getline(trace, text); ++n, ++lines) {
    const std::string number = std::to_string(n);
    ASSERT_EQ(text.substr(0, number.size() + 2), number + ": ") << text;
    const std::string bit = text.substr(number.size() + 8, 1);
    EXPECT_EQ(text.substr(number.size() + 2, 15), "PRINT " + bit + " | out " + bit) << text;
    EXPECT_EQ(text.find(", byte ") != std::string::npos, n % 8 == 7) << text;  // each eighth bit sends a byte
    const std::string next = n == 111 ? "end" : std::to_string(n + 1);
    EXPECT_EQ(text.substr(text.rfind(" -> ")), " -> " + next) << text;
  }
  EXPECT_EQ(lines, 112);  // 14 bytes, one line per bit
}

// How often each line of a program runs, counted the plain way: one line at a time, asking
// run control which line comes next and counting it in a map.
std::map<uint64_t, uint64_t> plainCount(const zuv::Program& p) {
  std::unordered_map<uint64_t, uint64_t> counts;
  for (const auto& [n, l] : p.Lines()) counts[n] = 0;
  zuv::testing::memorySource noInput;
  zuv::testing::memorySink discard;
  zuv::Execution run(p, noInput, discard);
  while (auto n = run.CurrentLine()) {
    ++counts[*n];
    run.Continue(1);
  }
  return {counts.begin(), counts.end()};
}

TEST_F(Zuvdb, CountMatchesAPlainCount) {
  const std::string path = ZUV_EXAMPLES "/counter.zuv";
  const Outcome o = run({"--count", path});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "done\n");

  auto [prog, err] = zuv::ParseFile(path);
  ASSERT_EQ(err, nullptr);
  const std::map<uint64_t, uint64_t> expected = plainCount(prog);

  // "COUNT  LINE  STATEMENT" rows after a heading, most frequent first, then the total.
  std::istringstream report(o.err);
  std::string row;
  ASSERT_TRUE(std::getline(report, row));
  EXPECT_EQ(row.substr(row.find("count")), "count  line  statement");
  std::map<uint64_t, uint64_t> counted;
  uint64_t previous = UINT64_MAX, total = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_TRUE(std::getline(report, row));
    std::istringstream fields(row);
    uint64_t count, number;
    ASSERT_TRUE(fields >> count >> number) << row;
    EXPECT_LE(count, previous) << row;
    previous = count;
    counted[number] = count;
    total += count;
  }
  EXPECT_EQ(counted, expected);
  ASSERT_TRUE(std::getline(report, row));
  EXPECT_EQ(row.substr(row.find_first_not_of(' ')), std::to_string(total) + "  lines run in all");
  EXPECT_FALSE(std::getline(report, row));
}

// --max-lines stops a trace or a count, which says so after what it has; the interrupt key
// (here sent before zuvdb could take it, so that it comes at once) stops them too.
TEST_F(Zuvdb, LineLimitsAndInterrupts) {
  file("p.zuv", kBitLoop);
  Outcome o = run({"--trace", "--max-lines", "3", "p.zuv"});
  EXPECT_EQ(o.err,
            "0: PRINT 1 | out 1 -> 1\n"
            "1: PRINT 0 | out 0 -> 0\n"
            "0: PRINT 1 | out 1 -> 1\n"
            "zuvdb: stopped by --max-lines after 3 lines, before line 1\n");
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.status, 1);
  o = run({"--count", "--max-lines", "0x11", "p.zuv"});
  EXPECT_EQ(o.err,
            "count  line  statement\n"
            "    9     0  PRINT 1\n"
            "    8     1  PRINT 0\n"
            "   17  lines run in all\n"
            "zuvdb: stopped by --max-lines after 17 lines, before line 1\n");
  EXPECT_EQ(o.out, "\xaa\xaa");
  EXPECT_EQ(o.status, 1);

  // A program that would never end.
  for (const char* mode : {"--count", "--trace"}) {
    const pid_t pid = start({mode, "--output", "out.bin", "p.zuv"}, "", {.blockInterrupt = true});
    ::kill(pid, SIGINT);
    o = finish(pid);
    EXPECT_EQ(o.status, 130) << mode;
    const std::string last = o.err.substr(o.err.rfind('\n', o.err.size() - 2) + 1);
    EXPECT_EQ(last.substr(0, 25), "zuvdb: interrupted after ") << o.err;
    if (std::string(mode) == "--count") {
      EXPECT_EQ(o.err.substr(0, 22), "count  line  statement") << o.err;
    }
  }
}

}  // namespace
