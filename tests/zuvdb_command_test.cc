// End-to-end tests of the zuvdb command beside its sessions: the session's output file, a
// program that fails to parse or cannot be read, the options, command files and closed
// standard streams.
#include <fstream>
#include <string>
#include <vector>

#include "zuvdb_e2e.h"

namespace {

using namespace zuv::testing::zuvdb_e2e;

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

// Going back and forward again writes each byte of the output file once.
TEST_F(Zuvdb, GoingBackWritesNoByteTwice) {
  file("p.zuv", kPointer);
  file("in.bin", "\x80");
  const Outcome o =
      run({"--input", "in.bin", "--output", "out.bin", "p.zuv"}, "c\nrs 3\nc\nrs 6\nc\nrs\nc\n");
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(read("out.bin"), "\x80");
}

// Output goes to its file as it is made, and a stop shows none of it: the session keeps no
// more than a short tail, however much a program prints.
TEST_F(Zuvdb, SessionOutputIsNotKept) {
  file("p.zuv", kBitLoop);
  const Outcome o = run({"--output", "out.bin", "p.zuv"}, "s 800000\noutput\n");
  EXPECT_EQ(o.out,
            "Start at line 0 (p.zuv:1:1): PRINT 1\n"
            "Stepped to line 0 (p.zuv:1:1): PRINT 1\n"
            "Output: 100000 bytes; the last 64:\n"
            "  018660  aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa  |................|\n"
            "  018670  aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa  |................|\n"
            "  018680  aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa  |................|\n"
            "  018690  aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa  |................|\n");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(read("out.bin"), std::string(100000, '\xaa'));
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

// A session holds no copy of its source: a large one costs no more memory than a small one.
TEST_F(Zuvdb, ASessionKeepsNoCopyOfItsSource) {
  {
    // Written a piece at a time: the child that runs zuvdb starts as a copy of this process.
    std::ofstream source(path("p.zuv"), std::ios::binary);
    source << "LINE NUMBER ZERO CODE PRINT ONE";
    const std::string blanks(1 << 20, ' ');
    for (int i = 0; i < 64; ++i) source << blanks;
    source << "\nLINE NUMBER ONE CODE PRINT ZERO\n";
  }
  long maxResident = 0;
  const Outcome o = finish(start({"p.zuv"}, "list 1\n", {}), &maxResident);
  EXPECT_EQ(o.out,
            "Start at line 0 (p.zuv:1:1): PRINT 1\n"
            "=>   0  LINE NUMBER ZERO CODE PRINT ONE\n"
            "     1  LINE NUMBER ONE CODE PRINT ZERO\n");
  EXPECT_LT(maxResident, 48 << 10) << "KiB at most, for a source of 64 MiB";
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
  for (const std::vector<std::string>& wrong :
       std::vector<std::vector<std::string>>{{},
                                             {"--frob", "p.zuv"},
                                             {"--trace-file", "t", "p.zuv"},
                                             {"--trace", "--count", "p.zuv"},
                                             {"--max-lines", "5", "p.zuv"},
                                             {"--trace", "--max-lines", "0", "p.zuv"},
                                             {"--count", "-x", "cmds", "p.zuv"},
                                             {"--trace", "--batch", "p.zuv"}}) {
    o = run(wrong);
    EXPECT_NE(o.err, "");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.status, 2);
  }
}

// Command files: -x FILE (again and again) before standard input, --batch without it, and
// source FILE from a session; a command that fails makes the status 1.
TEST_F(Zuvdb, CommandFiles) {
  file("p.zuv", kPointer);
  file("one.cmd", "# set up\nb 3\n\ndisplay v0\n");
  file("two.cmd", "c\nfrob\n");
  const char* transcript =
      "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
      "Breakpoint 1 set at line 3 (p.zuv:4:1): PRINT 1\n"
      "1: v0 = unassigned\n"
      "Breakpoint 1 at line 3 (p.zuv:4:1): PRINT 1\n"
      "1: v0 = 1\n"
      "zuvdb: unknown command \"frob\" (\"help\" lists the commands)\n";
  // The step on standard input is not read.
  Outcome o = run({"-x", "one.cmd", "--command", "two.cmd", "--batch", "p.zuv"}, "s\n", {.merged = true});
  EXPECT_EQ(o.out, transcript);
  EXPECT_EQ(o.status, 1);
  o = run({"-x", "one.cmd", "p.zuv"}, "source two.cmd\nquit\n", {.merged = true});
  EXPECT_EQ(o.out, transcript);
  EXPECT_EQ(o.status, 1);

  o = run({"-x", "missing.cmd", "--batch", "p.zuv"}, "", {.merged = true});
  EXPECT_EQ(o.out,
            "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
            "zuvdb: open missing.cmd: no such file or directory\n");
  EXPECT_EQ(o.status, 1);
  o = run({"p.zuv"}, "source missing.cmd\nsource\n", {.merged = true});
  EXPECT_EQ(o.out,
            "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
            "zuvdb: open missing.cmd: no such file or directory\n"
            "zuvdb: source needs the FILE to read commands from\n");
  EXPECT_EQ(o.status, 1);
}

// A command file stops at its first failed command and says so when that leaves commands
// unrun; --batch goes on after a failure; commands from a pipe always go on. A quit in a
// sourced file ends the session.
TEST_F(Zuvdb, CommandFilesStopAtTheirFirstFailure) {
  file("p.zuv", kPointer);
  file("mid.cmd", "b 3\nfrob\ninfo b\n");
  file("last.cmd", "b 3\nfrob\n");
  file("quits.cmd", "p v0\nquit 4\np v1\n");
  const std::string begin = "Start at line 0 (p.zuv:1:1): v1 = &v0\n";
  const std::string set = "Breakpoint 1 set at line 3 (p.zuv:4:1): PRINT 1\n";
  const std::string frob = "zuvdb: unknown command \"frob\" (\"help\" lists the commands)\n";
  const std::string listed =
      "Num  Type        Disp  Enb  What\n"
      "1    breakpoint  keep  y    line 3 (p.zuv:4:1): PRINT 1\n";
  const std::string stop =
      "zuvdb: mid.cmd:2: the commands of mid.cmd stop at this failure (--batch goes on after one)\n";
  struct {
    std::vector<std::string> args;
    std::string script, transcript;
    int status;
  } const cases[] = {
      {{"-x", "mid.cmd", "p.zuv"}, "info b\n", begin + set + frob + stop + listed, 1},
      {{"-x", "mid.cmd", "--batch", "p.zuv"}, "", begin + set + frob + listed, 1},
      {{"-x", "last.cmd", "p.zuv"}, "", begin + set + frob, 1},
      {{"p.zuv"}, "source mid.cmd\ninfo b\n", begin + set + frob + stop + listed, 1},
      {{"p.zuv"},
       "frob\ninfo\n",
       begin + frob +
           "At line 0 (p.zuv:1:1): v1 = &v0\n0 lines run, jump = 0, 0 bytes read, 0 bytes written\n",
       1},
      {{"p.zuv"}, "source quits.cmd\np v1\n", begin + "v0 = unassigned\n", 4},
  };
  for (const auto& c : cases) {
    const Outcome o = run(c.args, c.script, {.merged = true});
    EXPECT_EQ(o.out, c.transcript) << c.args[0] << " " << c.args[1] << " / " << c.script;
    EXPECT_EQ(o.status, c.status) << c.args[0] << " " << c.args[1] << " / " << c.script;
  }
}

// A script's line is at most 64 KiB: a longer one, even one that never ends, is refused with a
// short quote and ends its script, and a script that cannot be read fails.
TEST_F(Zuvdb, ScriptLinesAreBoundedAndUnreadableScriptsFail) {
  file("p.zuv", kPointer);
  file("long.cmd", "info\n" + std::string(70000, 'x') + "\ninfo\n");
  const std::string begin = "Start at line 0 (p.zuv:1:1): v1 = &v0\n";
  const std::string info =
      "At line 0 (p.zuv:1:1): v1 = &v0\n0 lines run, jump = 0, 0 bytes read, 0 bytes written\n";
  struct {
    std::vector<std::string> args;
    std::string script, transcript;
  } const cases[] = {
      {{"-x", "/dev/zero", "--batch", "p.zuv"},
       "",
       begin + "zuvdb: /dev/zero:1: a line longer than 65536 bytes (\"" +
           [] {
             std::string q;
             for (int i = 0; i < 16; ++i) q += "\\x00";
             return q;
           }() +
           "\"...): no more commands are read from /dev/zero\n"},
      {{"-x", "long.cmd", "--batch", "p.zuv"},
       "",
       begin + info +
           "zuvdb: long.cmd:2: a line longer than 65536 bytes (\"xxxxxxxxxxxxxxxx\"...): no more commands "
           "are read from long.cmd\n"},
      {{"p.zuv"},
       "info\n" + std::string(70000, 'x') + "\ninfo\n",
       begin + info +
           "zuvdb: standard input:2: a line longer than 65536 bytes (\"xxxxxxxxxxxxxxxx\"...): no more "
           "commands are read from standard input\n"},
      {{"p.zuv"},
       "source long.cmd\ninfo\n",
       begin + info +
           "zuvdb: long.cmd:2: a line longer than 65536 bytes (\"xxxxxxxxxxxxxxxx\"...): no more commands "
           "are read from long.cmd\n" +
           info},
      {{"-x", ".", "--batch", "p.zuv"}, "", begin + "zuvdb: read .: is a directory\n"},
  };
  for (const auto& c : cases) {
    long maxResident = 0;
    const Outcome o = finish(start(c.args, c.script, {.merged = true}), &maxResident);
    EXPECT_EQ(o.out, c.transcript) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(o.status, 1) << c.args[0] << " " << c.args[1];
    EXPECT_LT(maxResident, 64 << 10) << "KiB at most";
  }
}

// A closed standard stream is never taken by one of zuvdb's files: the trace, the count and a
// session's text do not land in the program's output file, and their loss is a failure. A
// closed standard output is the program's "short write", as in zuv.
TEST_F(Zuvdb, ClosedStandardStreamsStayClosed) {
  file("p.zuv", kPointer);
  file("in.bin", "\x80");
  const std::vector<std::string> session{"--input", "in.bin", "--output", "out.bin", "p.zuv"};
  const struct {
    std::vector<std::string> args;
    int closed;
    int status;
    std::string err;  // empty when standard error is the closed one
  } cases[] = {
      {{"--trace", "--input", "in.bin", "--output", "out.bin", "p.zuv"}, STDERR_FILENO, 2, ""},
      {{"--count", "--input", "in.bin", "--output", "out.bin", "p.zuv"}, STDERR_FILENO, 2, ""},
      {session, STDOUT_FILENO, 2, "zuvdb: short write\n"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(path("out.bin"));
    const Outcome o = run(c.args, "c\n", {.closed = c.closed});
    EXPECT_EQ(o.status, c.status) << c.args[0] << " " << c.closed;
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(read("out.bin"), "\x80");
  }
  // The program's output on a closed standard output fails as zuv's would.
  const Outcome o = run({"--count", "--input", "in.bin", "p.zuv"}, "", {.closed = STDOUT_FILENO});
  EXPECT_EQ(o.err.substr(o.err.rfind('\n', o.err.size() - 2) + 1), "short write\n");
}

}  // namespace
