// End-to-end tests of the zuvdb command: the built binary runs in a temporary directory with a
// script on standard input, as a user replays a session; the tests check the exact transcript
// on standard output, standard error and the exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "ast.h"
#include "execution.h"
#include "lex.h"
#include "scratch_dir.h"
#include "streams.h"

namespace {

namespace fs = std::filesystem;

// Sets the pointer in v1 to v0, stores 1 through it, copies it to the jump register, prints 1,
// reads a bit and, if it is 1, prints 0.
constexpr const char* kPointer =
    "LINE NUMBER ZERO CODE VARIABLE ONE EQUALS THE ADDRESS OF VARIABLE ZERO GOTO ONE\n"
    "LINE NUMBER ONE CODE THE VALUE AT VARIABLE ONE EQUALS ONE GOTO ONE ZERO\n"
    "LINE NUMBER ONE ZERO CODE THE JUMP REGISTER EQUALS THE VALUE AT VARIABLE ONE GOTO ONE ONE\n"
    "LINE NUMBER ONE ONE CODE PRINT ONE GOTO ONE ZERO ZERO\n"
    "LINE NUMBER ONE ZERO ZERO CODE READ GOTO ONE ZERO ONE IF THE JUMP REGISTER IS ONE\n"
    "LINE NUMBER ONE ZERO ONE CODE PRINT ZERO\n";

// Prints 1, then copies an unassigned variable: a run-time error on line 1.
constexpr const char* kUnassigned =
    "LINE NUMBER ZERO CODE PRINT ONE GOTO ONE\n"
    "LINE NUMBER ONE CODE VARIABLE ONE EQUALS VARIABLE ZERO\n";

// Goes on to a line that does not exist.
constexpr const char* kMissingTarget = "LINE NUMBER ZERO CODE PRINT ONE GOTO ONE ONE\n";

// Prints one bit: its byte goes out only with the completing 0 bits after the end.
constexpr const char* kOneBit = "LINE NUMBER ZERO CODE PRINT ONE\n";

struct Outcome {
  int status = -1;
  std::string out, err;
};

class Zuvdb : public zuv::testing::ScratchDir {
 protected:
  Zuvdb() : ScratchDir("zuvdb-e2e") {}

  // Runs zuvdb in the temporary directory with `stdinText` as standard input (a regular file)
  // and files as standard output and standard error.
  Outcome run(const std::vector<std::string>& args, const std::string& stdinText = "") const {
    file(".stdin", stdinText);
    std::vector<std::string> argvText{"zuvdb"};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string cwd = dir_.string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(cwd.c_str()) != 0) _exit(127);
      const int in = ::open(".stdin", O_RDONLY);
      const int out = ::open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0666);
      const int err = ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (in < 0 || out < 0 || err < 0) _exit(127);
      ::dup2(in, STDIN_FILENO);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(err, STDERR_FILENO);
      ::execv(ZUVDB_BINARY, argv.data());
      _exit(127);
    }
    Outcome o;
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
      ADD_FAILURE() << "zuvdb did not run";
      return o;
    }
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.out = read(".stdout");
    o.err = read(".stderr");
    return o;
  }
};

// ---- Sessions: a script and its transcript ----------------------------------------------------

struct SessionCase {
  const char* name;
  const char* program;  // the text of p.zuv
  std::vector<std::string> options;
  std::optional<std::string> input;  // the text of in.bin, passed with --input
  const char* script;
  const char* transcript;  // standard output; standard error stays empty, the status 0
};

// The sessions cover every kind of stop (breakpoint, step, watch, the normal end, each kind of
// run-time failure), the inspection commands, and mistakes that the session survives.

const SessionCase kSessions[] = {
    {"BreakpointsContinueAndDelete",
     kPointer,
     {},
     std::string("\x80", 1),
     "b 3\nbreak ONE ZERO ZERO\ninfo breakpoints\nc\nc\nd 11\nd 3\nrun\nc\nd\ninfo b\n",
     "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
     "Breakpoint set at line 3 (p.zuv:4:1): PRINT 1\n"
     "Breakpoint set at line 4 (p.zuv:5:1): READ\n"
     "Breakpoints and watches:\n"
     "  line 3 (p.zuv:4:1): PRINT 1\n"
     "  line 4 (p.zuv:5:1): READ\n"
     "Breakpoint at line 3 (p.zuv:4:1): PRINT 1\n"
     "Breakpoint at line 4 (p.zuv:5:1): READ\n"
     "No breakpoint at line 11\n"
     "Deleted the breakpoint at line 3\n"
     "Breakpoint at line 4 (p.zuv:5:1): READ\n"
     "Output:\n"
     "  000000  80                                               |.|\n"
     "Ended normally after 6 lines\n"
     "Deleted every breakpoint and watch\n"
     "No breakpoints or watches\n"},
    {"StepsAndEmptyLinesRepeatThem",
     kPointer,
     {},
     std::string("\x00", 1),
     "s\nstep 2\n\nc\n\ns\n",
     "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
     "Stepped to line 1 (p.zuv:2:1): *v1 = 1\n"
     "Stepped to line 3 (p.zuv:4:1): PRINT 1\n"
     "Output:\n"
     "  000000  80                                               |.|\n"
     "Ended normally after 5 lines\n"
     "The program is not running (\"run\" starts it again)\n"
     "The program is not running (\"run\" starts it again)\n"
     "The program is not running (\"run\" starts it again)\n"},
    {"Watches",
     kPointer,
     {},
     std::string("\x80", 1),
     "watch 0\nwatch VARIABLE ONE\ninfo b\nc\nc\nc\nunwatch 1\nrun\nc\n",
     "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
     "Watching v0 (now unassigned)\n"
     "Watching v1 (now unassigned)\n"
     "Breakpoints and watches:\n"
     "  v0 (now unassigned)\n"
     "  v1 (now unassigned)\n"
     "Watch v0: unassigned -> 0, v1: unassigned -> &v0 by line 0, now at line 1 (p.zuv:2:1): *v1 = 1\n"
     "Watch v0: 0 -> 1 by line 1, now at line 2 (p.zuv:3:1): jump = *v1\n"
     "Output:\n"
     "  000000  80                                               |.|\n"
     "Ended normally after 6 lines\n"
     "Stopped watching v1\n"
     "Watch v0: unassigned -> 0 by line 0, now at line 1 (p.zuv:2:1): *v1 = 1\n"
     "Watch v0: 0 -> 1 by line 1, now at line 2 (p.zuv:3:1): jump = *v1\n"},
    {"WatchStepAndBreakpoint",
     kPointer,
     {},
     std::string("\x80", 1),
     "watch 0\nb 3\ns 5\nc\nc\n",
     "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
     "Watching v0 (now unassigned)\n"
     "Breakpoint set at line 3 (p.zuv:4:1): PRINT 1\n"
     "Watch v0: unassigned -> 0 by line 0, now at line 1 (p.zuv:2:1): *v1 = 1\n"
     "Watch v0: 0 -> 1 by line 1, now at line 2 (p.zuv:3:1): jump = *v1\n"
     "Breakpoint at line 3 (p.zuv:4:1): PRINT 1\n"},
    {"BreakpointOnTheFirstLineAndAWatchBeforeABreakpoint",
     kPointer,
     {},
     std::string("\x80", 1),
     "b 0\nrun\nwatch 0\nb 1\nrun\nc\nc\n",
     "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
     "Breakpoint set at line 0 (p.zuv:1:1): v1 = &v0\n"
     "Breakpoint at line 0 (p.zuv:1:1): v1 = &v0\n"
     "Watching v0 (now unassigned)\n"
     "Breakpoint set at line 1 (p.zuv:2:1): *v1 = 1\n"
     "Breakpoint at line 0 (p.zuv:1:1): v1 = &v0\n"
     "Watch v0: unassigned -> 0 by line 0, now at line 1 (p.zuv:2:1): *v1 = 1\n"
     "Watch v0: 0 -> 1 by line 1, now at line 2 (p.zuv:3:1): jump = *v1\n"},
    {"ReadAtTheEndOfInput",
     kPointer,
     {},
     std::nullopt,
     "c\ninfo\nlist\n",
     "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
     "Failed after 5 lines: zuv: on line 4: EOF\n"
     "Failed: zuv: on line 4: EOF\n"
     "5 lines run, jump = 1, 0 bytes read, 0 bytes written\n"
     "     1  LINE NUMBER ONE CODE THE VALUE AT VARIABLE ONE EQUALS ONE GOTO ONE ZERO\n"
     "     2  LINE NUMBER ONE ZERO CODE THE JUMP REGISTER EQUALS THE VALUE AT VARIABLE ONE GOTO ONE ONE\n"
     "     3  LINE NUMBER ONE ONE CODE PRINT ONE GOTO ONE ZERO ZERO\n"
     "=>   4  LINE NUMBER ONE ZERO ZERO CODE READ GOTO ONE ZERO ONE IF THE JUMP REGISTER IS ONE\n"
     "     5  LINE NUMBER ONE ZERO ONE CODE PRINT ZERO\n"},
    {"UnassignedVariable",
     kUnassigned,
     {},
     std::nullopt,
     "c\n",
     "Start at line 0 (p.zuv:1:1): PRINT 1\n"
     "Failed after 2 lines: zuv: on line 1: cannot read from unassigned variable\n"},
    {"MissingTarget",
     kMissingTarget,
     {},
     std::nullopt,
     "s\n",
     "Start at line 0 (p.zuv:1:1): PRINT 1\n"
     "Failed after 1 line: zuv: on line 0: goto target 3 does not exist\n"},
    {"LastByteRefused",
     kOneBit,
     {"--output", "/dev/full"},
     std::nullopt,
     "c\noutput\n",
     "Start at line 0 (p.zuv:1:1): PRINT 1\n"
     "Failed after 1 line: short write\n"
     "Output: 0 bytes\n"},
    {"Inspection",
     kPointer,
     {},
     std::string("A", 1),
     "s 3\np 0\np v1\np VARIABLE ONE ZERO ONE\njump\ns 2\ninput\noutput\nlist\nl 5\n",
     "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
     "Stepped to line 3 (p.zuv:4:1): PRINT 1\n"
     "v0 = 1\n"
     "v1 = &v0 (v0 = 1)\n"
     "v5 = unassigned\n"
     "jump = 1\n"
     "Output:\n"
     "  000000  80                                               |.|\n"
     "Ended normally after 5 lines\n"
     "Input: 1 byte read; byte 41 \"A\" is being read, 1 bit of it used: 0\n"
     "  000000  41                                               |A|\n"
     "Output: 1 byte\n"
     "  000000  80                                               |.|\n"
     "The program is not running: give the line to list\n"
     "     2  LINE NUMBER ONE ZERO CODE THE JUMP REGISTER EQUALS THE VALUE AT VARIABLE ONE GOTO ONE ONE\n"
     "     3  LINE NUMBER ONE ONE CODE PRINT ONE GOTO ONE ZERO ZERO\n"
     "     4  LINE NUMBER ONE ZERO ZERO CODE READ GOTO ONE ZERO ONE IF THE JUMP REGISTER IS ONE\n"
     "     5  LINE NUMBER ONE ZERO ONE CODE PRINT ZERO\n"},
    {"BadCommandsAndNumbers",
     kPointer,
     {},
     std::nullopt,
     "frobnicate\nb TWO\nb 99999999999999999999999\nb ONE ONE ONE\np\ns 0\ns -1\ninfo frob\nd 7\nl "
     "9\nunwatch 3\nwatch x\ns\n",
     "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
     "Unknown command \"frobnicate\" (\"help\" lists the commands)\n"
     "Invalid number \"TWO\": write it in decimal (5) or with ZERO and ONE (ONE ZERO ONE)\n"
     "Number too large: \"99999999999999999999999\"\n"
     "The program has no line 7\n"
     "A number is missing\n"
     "Step at least one line\n"
     "Invalid number \"-1\": write it in decimal (5) or with ZERO and ONE (ONE ZERO ONE)\n"
     "Unknown info \"frob\": \"info\" or \"info breakpoints\"\n"
     "No breakpoint at line 7\n"
     "The program has no line 9\n"
     "No watch on v3\n"
     "Invalid number \"x\": write it in decimal (5) or with ZERO and ONE (ONE ZERO ONE)\n"
     "Stepped to line 1 (p.zuv:2:1): *v1 = 1\n"},
    {"QuitEndsTheSession", kPointer, {}, std::nullopt, "q\ns\n", "Start at line 0 (p.zuv:1:1): v1 = &v0\n"},
};

void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }

class Sessions : public Zuvdb, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(Sessions, Transcript) {
  const SessionCase& c = GetParam();
  file("p.zuv", c.program);
  std::vector<std::string> args = c.options;
  if (c.input) {
    file("in.bin", *c.input);
    args.insert(args.end(), {"--input", "in.bin"});
  }
  args.push_back("p.zuv");
  const Outcome o = run(args, c.script);
  EXPECT_EQ(o.out, c.transcript);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Zuvdb, Sessions, ::testing::ValuesIn(kSessions),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Beside the session ----------------------------------------------------------------------

TEST_F(Zuvdb, SessionOutputGoesToTheFileNamedAndStartsOverWithTheRun) {
  file("p.zuv", kPointer);
  file("in.bin", "\x80");
  const Outcome o = run({"--input", "in.bin", "--output", "out.bin", "p.zuv"}, "c\nrun\noutput\n");
  EXPECT_EQ(o.out,
            "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
            "Ended normally after 6 lines\n"
            "Ended normally after 6 lines\n"
            "Output: 1 byte\n"
            "  000000  80                                               |.|\n");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(read("out.bin"), "\x80");
}

TEST_F(Zuvdb, AProgramThatFailsToParseShowsTheMessageAndTheLineWithACaret) {
  file("p.zuv", "LINE NUMBER ZERO CODE PRINT ONE GOTO ONE\n\tLINE NUMBER ONE CODE PRINT TWO\nLINE\n");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"p.zuv"}, {"--trace", "p.zuv"}}) {
    const Outcome o = run(args, "c\n");
    EXPECT_EQ(o.err,
              "zuv: on line 2 column 30 (offset 71): zuv: unknown token \"TW\"\n"
              "\\tLINE NUMBER ONE CODE PRINT TWO\n"
              "                              ^\n");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.status, 2);
  }
}

// The line is shown escaped as zuv quotes texts: a source cannot drive the terminal. A failure
// at a line's very beginning (column 0: at the end of the text) has no line to show.
TEST_F(Zuvdb, TheExcerptIsEscapedAndEmptyAtColumnZero) {
  const struct {
    const char* source;
    const char* err;
  } cases[] = {
      {"LINE NUMBER ZERO CODE PRINT ONE\n\x1b]0;title\x07\x1b[2J PRINT ONE\n",
       "zuv: on line 2 column 1 (offset 33): zuv: unknown token \"\\x1b\"\n"
       "\\x1b]0;title\\a\\x1b[2J PRINT ONE\n"
       "^\n"},
      {"LINE NUMBER ZERO CODE PRINT \xff\n",
       "zuv: on line 1 column 29 (offset 29): zuv: invalid unicode\n"
       "LINE NUMBER ZERO CODE PRINT \\xff\n"
       "                            ^\n"},
      {"LINE NUMBER ZERO CODE PRINT ONE\nLINE NUMBER ONE CODE PRINT\n",
       "zuv: on line 3 column 0 (offset 59): syntax error\n"},
  };
  for (const auto& c : cases) {
    file("p.zuv", c.source);
    const Outcome o = run({"p.zuv"});
    EXPECT_EQ(o.err, c.err) << c.source;
    EXPECT_EQ(o.status, 2);
  }
}

// A long line is shown around the caret; this one goes on past the first 4096-byte read.
TEST_F(Zuvdb, ALongLineIsShownAroundTheCaret) {
  file("p.zuv", "LINE NUMBER ZERO CODE PRINT ONE\n" + std::string(4000, ' ') + "PRINT TWO" +
                    std::string(200, ' ') + "\nLINE NUMBER ONE CODE PRINT ONE\n");
  const Outcome o = run({"p.zuv"});
  EXPECT_EQ(o.err, "zuv: on line 2 column 4005 (offset 4037): syntax error\n..." + std::string(96, ' ') +
                       "PRINT TWO" + std::string(95, ' ') + "...\n" + std::string(103, ' ') + "^\n");
  EXPECT_EQ(o.status, 2);
}

TEST_F(Zuvdb, ASourceThatCannotBeOpenedIsReported) {
  const Outcome o = run({"missing.zuv"});
  EXPECT_EQ(o.err, "open missing.zuv: no such file or directory\n");
  EXPECT_EQ(o.status, 2);
}

TEST_F(Zuvdb, Options) {
  file("p.zuv", kOneBit);
  Outcome o = run({"--version"});
  EXPECT_EQ(o.out, "zuvdb 0.1.0\n");
  EXPECT_EQ(o.status, 0);
  o = run({"--help"});
  EXPECT_NE(o.out.find("Usage: zuvdb [OPTIONS] PROGRAM.zuv"), std::string::npos) << o.out;
  EXPECT_EQ(o.status, 0);
  for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
           {}, {"--frob", "p.zuv"}, {"--trace-file", "t", "p.zuv"}, {"--trace", "--count", "p.zuv"}}) {
    o = run(wrong);
    EXPECT_NE(o.err, "");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.status, 2);
  }
}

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

}  // namespace
