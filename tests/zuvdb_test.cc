// End-to-end tests of zuvdb's sessions: a script and the exact transcript it gives on standard
// output and standard error, with the exit status.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "zuvdb_e2e.h"

namespace {

using namespace zuv::testing::zuvdb_e2e;

// ---- Sessions: a script and its transcript ----------------------------------------------------

struct SessionCase {
  // Doubles as the last part of the test's name: the generator at the end of the file returns it,
  // so the session called Watches runs as Zuvdb/Sessions.Transcript/Watches. GoogleTest accepts
  // only letters, digits and underscores there and wants no two alike, so a name with a space, or
  // one copied along with a session, stops the test program at its start. PrintTo writes the same
  // text where a parameter's value is shown.
  const char* name;
  const char* program;  // the text of p.zuv
  // These go on the command line ahead of --input and the program's name. An empty list leaves the
  // program's output to the session, which shows the new bytes at a stop under "Output:".
  // LastByteRefused sends it to /dev/full instead, where a write fails for lack of space: the
  // single bit of kOneBit becomes a byte only when the run ends, so the failure comes after 1 line
  // and the output stays at 0 bytes.
  std::vector<std::string> options;
  // No value means no --input at all, which differs from an empty text: that would still make an
  // empty file and pass it. The sessions build the text with an explicit length because "\x00"
  // taken as a plain C string would end at its first byte and come out empty. Bits are read from
  // the most significant down, so with kPointer the byte 0x80 gives 1 and the run takes 6 lines,
  // while 0x00 or "A" (0x41) gives 0 and it takes 5.
  std::optional<std::string> input;  // the text of in.bin, passed with --input
  // One command a line, fed to zuvdb as its standard input; a blank line does nothing, as
  // StepsAndBlankLinesInAScript shows, so it does not repeat the command before it. The session
  // ends with the script or at a quit, wherever the program stands then. The test waits for zuvdb
  // without a time limit, so a script for kBitLoop, which prints for ever, has to bound each run
  // with a step count or a breakpoint that will stop it.
  const char* script;
  // Commands are not echoed and there is no prompt, so an error is matched to its command by its
  // place alone. Adjacent literals join without a newline: a long line split in two is still one
  // line of output. Numbers can be worked out by hand: in OutputShowsOnlyATail 800000 steps print
  // a bit each, which makes 100000 bytes, and the last 64 begin at 99936, written 018660 in hex;
  // the next byte is at 100000, written 0186a0.
  const char* transcript;  // standard output and standard error as they were written
  // A program that fails is not a failed command: UnassignedVariable and MissingTarget end in a
  // run-time failure and still expect 0. One failed command is enough for 1 even when later ones
  // succeed, as in CommentsAndBadArguments, whose last step works. A quit with a number overrides
  // that: QuitWithAStatus has two refused quits before "quit 3" and expects 3.
  int status;              // 1 after a command that failed
};

// The sessions cover every kind of stop (breakpoint, step, watch, the normal end, each kind of
// run-time failure), the inspection and change commands, and mistakes that the session
// survives, each reported on standard error after "zuvdb: ".

const SessionCase kSessions[] = {
    {"NumberedBreakpoints",
     kPointer,
     {},
     std::string("\x80", 1),
     "b 3\nbreak ONE ZERO ZERO\ninfo breakpoints\nc\nc\nd 1\nrun\nc\nd\ninfo b\nd\n",
     "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
     "Breakpoint 1 set at line 3 (p.zuv:4:1): PRINT 1\n"
     "Breakpoint 2 set at line 4 (p.zuv:5:1): READ\n"
     "Num  Type        Disp  Enb  What\n"
     "1    breakpoint  keep  y    line 3 (p.zuv:4:1): PRINT 1\n"
     "2    breakpoint  keep  y    line 4 (p.zuv:5:1): READ\n"
     "Breakpoint 1 at line 3 (p.zuv:4:1): PRINT 1\n"
     "Breakpoint 2 at line 4 (p.zuv:5:1): READ\n"
     "Deleted breakpoint 1\n"
     "Breakpoint 2 at line 4 (p.zuv:5:1): READ\n"
     "Output:\n"
     "  000000  80                                               |.|\n"
     "Ended normally after 6 lines\n"
     "Deleted 1 breakpoint\n"
     "No breakpoints or watches\n"
     "No breakpoints or watches to delete\n",
     0},
    {"StepsAndBlankLinesInAScript",
     kPointer,
     {},
     std::string("\x00", 1),
     "s\nstep 2\n\nn\nnext 0x2\n\nc\ns\n",
     "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
     "Stepped to line 1 (p.zuv:2:1): *v1 = 1\n"
     "Stepped to line 3 (p.zuv:4:1): PRINT 1\n"
     "Stepped to line 4 (p.zuv:5:1): READ\n"
     "Output:\n"
     "  000000  80                                               |.|\n"
     "Ended normally after 5 lines\n"
     "zuvdb: the program is not running (\"run\" starts it again)\n"
     "zuvdb: the program is not running (\"run\" starts it again)\n",
     1},
    {"Watches",
     kPointer,
     {},
     std::string("\x80", 1),
     "watch 0\nwatch VARIABLE ONE\ninfo b\nc\nc\nc\nunwatch 1\nrun\nc\n",
     "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
     "Watch 1 set on v0 (now unassigned)\n"
     "Watch 2 set on v1 (now unassigned)\n"
     "Num  Type        Disp  Enb  What\n"
     "1    watch       keep  y    v0 (now unassigned)\n"
     "2    watch       keep  y    v1 (now unassigned)\n"
     "Watch 1 v0: unassigned -> 0, watch 2 v1: unassigned -> &v0 by line 0, now at line 1 (p.zuv:2:1): *v1 = "
     "1\n"
     "Watch 1 v0: 0 -> 1 by line 1, now at line 2 (p.zuv:3:1): jump = *v1\n"
     "Output:\n"
     "  000000  80                                               |.|\n"
     "Ended normally after 6 lines\n"
     "Deleted the watch on v1\n"
     "Watch 1 v0: unassigned -> 0 by line 0, now at line 1 (p.zuv:2:1): *v1 = 1\n"
     "Watch 1 v0: 0 -> 1 by line 1, now at line 2 (p.zuv:3:1): jump = *v1\n",
     0},
    {"WatchStepAndBreakpoint",
     kPointer,
     {},
     std::string("\x80", 1),
     "watch 0\nb 3\ns 5\nc\nc\n",
     "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
     "Watch 1 set on v0 (now unassigned)\n"
     "Breakpoint 2 set at line 3 (p.zuv:4:1): PRINT 1\n"
     "Watch 1 v0: unassigned -> 0 by line 0, now at line 1 (p.zuv:2:1): *v1 = 1\n"
     "Watch 1 v0: 0 -> 1 by line 1, now at line 2 (p.zuv:3:1): jump = *v1\n"
     "Breakpoint 2 at line 3 (p.zuv:4:1): PRINT 1\n",
     0},
    {"BreakpointOnTheFirstLineAndAWatchBeforeABreakpoint",
     kPointer,
     {},
     std::string("\x80", 1),
     "b 0\nrun\nwatch 0\nb 1\nrun\nc\nc\n",
     "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
     "Breakpoint 1 set at line 0 (p.zuv:1:1): v1 = &v0\n"
     "Breakpoint 1 at line 0 (p.zuv:1:1): v1 = &v0\n"
     "Watch 2 set on v0 (now unassigned)\n"
     "Breakpoint 3 set at line 1 (p.zuv:2:1): *v1 = 1\n"
     "Breakpoint 1 at line 0 (p.zuv:1:1): v1 = &v0\n"
     "Watch 2 v0: unassigned -> 0 by line 0, now at line 1 (p.zuv:2:1): *v1 = 1\n"
     "Watch 2 v0: 0 -> 1 by line 1, now at line 2 (p.zuv:3:1): jump = *v1\n",
     0},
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
     "     5  LINE NUMBER ONE ZERO ONE CODE PRINT ZERO\n",
     0},
    {"UnassignedVariable",
     kUnassigned,
     {},
     std::nullopt,
     "c\n",
     "Start at line 0 (p.zuv:1:1): PRINT 1\n"
     "Failed after 2 lines: zuv: on line 1: cannot read from unassigned variable\n",
     0},
    {"MissingTarget",
     kMissingTarget,
     {},
     std::nullopt,
     "s\n",
     "Start at line 0 (p.zuv:1:1): PRINT 1\n"
     "Failed after 1 line: zuv: on line 0: goto target 3 does not exist\n",
     0},
    {"LastByteRefused",
     kOneBit,
     {"--output", "/dev/full"},
     std::nullopt,
     "c\noutput\n",
     "Start at line 0 (p.zuv:1:1): PRINT 1\n"
     "Failed after 1 line: short write\n"
     "Output: 0 bytes\n",
     0},
    {"Inspection",
     kPointer,
     {},
     std::string("A", 1),
     "s 3\np v0\np v1\np VARIABLE ONE ZERO ONE\np jump\ns 2\ninput\noutput\nlist\nl 5\n",
     "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
     "Stepped to line 3 (p.zuv:4:1): PRINT 1\n"
     "v0 = 1\n"
     "v1 = &v0 (v0 = 1)\n"
     "VARIABLE ONE ZERO ONE = v5 = unassigned\n"
     "jump = 1\n"
     "Output:\n"
     "  000000  80                                               |.|\n"
     "Ended normally after 5 lines\n"
     "Input: 1 byte read; byte 41 \"A\" is being read, 1 bit of it used: 0\n"
     "  000000  41                                               |A|\n"
     "Output: 1 byte\n"
     "  000000  80                                               |.|\n"
     "zuvdb: the program is not running: give the line to list\n"
     "     2  LINE NUMBER ONE ZERO CODE THE JUMP REGISTER EQUALS THE VALUE AT VARIABLE ONE GOTO ONE ONE\n"
     "     3  LINE NUMBER ONE ONE CODE PRINT ONE GOTO ONE ZERO ZERO\n"
     "     4  LINE NUMBER ONE ZERO ZERO CODE READ GOTO ONE ZERO ONE IF THE JUMP REGISTER IS ONE\n"
     "     5  LINE NUMBER ONE ZERO ONE CODE PRINT ZERO\n",
     1},
    {"Expressions",
     kPointer,
     {},
     std::string("A", 1),
     "s 2\np *v1\np v1[1]\np >v1\np &v3\np v0 NAND 1\np v0 NAND v0 NAND v0\np *(v1)[1]\np THE VALUE AT "
     "VARIABLE ONE NAND ONE\np &v1\np *v0\np v1 NAND 1\np 0\np 2\np (v0\np v0)\np v0 v1\np v0 NAND\np frob\n",
     "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
     "Stepped to line 2 (p.zuv:3:1): jump = *v1\n"
     "*v1 = v0 = 1\n"
     "v1[1] = v1 = &v0 (v0 = 1)\n"
     ">v1 = v1 = &v0 (v0 = 1)\n"
     "&v3 = &v3\n"
     "v0 NAND 1 = 0\n"
     "v0 NAND v0 NAND v0 = 1\n"
     "*(v1)[1] = v0 = 1\n"
     "THE VALUE AT VARIABLE ONE NAND ONE = 0\n"
     "zuvdb: &v1: cannot take address of address\n"
     "zuvdb: *v0: cannot take address of value\n"
     "zuvdb: v1 NAND 1: cannot take value of address-of-bit variable\n"
     "0 = 0\n"
     "zuvdb: a number alone is a bit, 0 or 1: write v2 for variable 2\n"
     "zuvdb: a \")\" is missing\n"
     "zuvdb: a \")\" has no \"(\"\n"
     "zuvdb: an operator is missing between two operands (NAND?)\n"
     "zuvdb: the expression ends too soon\n"
     "zuvdb: unknown word \"frob\" (variables are v5 or VARIABLE ONE ZERO ONE)\n",
     1},
    {"Examine",
     kPointer,
     {},
     std::string("A", 1),
     "s 2\nx v0\nx/20 v0\nx/1 v1\nx/0 v1\nx/5000 v0\n",
     "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
     "Stepped to line 2 (p.zuv:3:1): jump = *v1\n"
     "v0       1 & . . . . . .\n"
     "  v1 = &v0\n"
     "v0       1 & . . . . . . . . . . . . . .\n"
     "v16      . . . .\n"
     "  v1 = &v0\n"
     "v1       &\n"
     "  v1 = &v0\n"
     "zuvdb: x shows from 1 to 4096 variables\n"
     "zuvdb: x shows from 1 to 4096 variables\n",
     1},
    {"ConditionsAndIgnoreCounts",
     kPointer,
     {},
     std::string("\x80", 1),
     "b 3 if v0 == 0\nb 1 if v1 == &v0\nb 2 if v0\ninfo b\nc\nc\nc\nrun\ncondition 2 v1 != &v0\ncondition 1 "
     "*v1 == 1\nc\nrun\ncondition 3\nignore 3 1\ninfo b\nc\nc\nb 4 if\nb 4 if v0 ==\ncondition 9 v0\n",
     "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
     "Breakpoint 1 set at line 3 (p.zuv:4:1): PRINT 1\n"
     "Breakpoint 2 set at line 1 (p.zuv:2:1): *v1 = 1\n"
     "Breakpoint 3 set at line 2 (p.zuv:3:1): jump = *v1\n"
     "Num  Type        Disp  Enb  What\n"
     "1    breakpoint  keep  y    line 3 (p.zuv:4:1): PRINT 1\n"
     "        stop only if v0 == 0\n"
     "2    breakpoint  keep  y    line 1 (p.zuv:2:1): *v1 = 1\n"
     "        stop only if v1 == &v0\n"
     "3    breakpoint  keep  y    line 2 (p.zuv:3:1): jump = *v1\n"
     "        stop only if v0\n"
     "Breakpoint 2 at line 1 (p.zuv:2:1): *v1 = 1\n"
     "Breakpoint 3 at line 2 (p.zuv:3:1): jump = *v1\n"
     "Output:\n"
     "  000000  80                                               |.|\n"
     "Ended normally after 6 lines\n"
     "Breakpoint 2 at line 1 (p.zuv:2:1): *v1 = 1\n"
     "Breakpoint 3 at line 2 (p.zuv:3:1): jump = *v1\n"
     "Breakpoint 3 at line 2 (p.zuv:3:1): jump = *v1\n"
     "Breakpoint 3 now stops unconditionally\n"
     "Will pass over breakpoint 3 the next 1 time\n"
     "Num  Type        Disp  Enb  What\n"
     "1    breakpoint  keep  y    line 3 (p.zuv:4:1): PRINT 1\n"
     "        stop only if *v1 == 1\n"
     "2    breakpoint  keep  y    line 1 (p.zuv:2:1): *v1 = 1\n"
     "        stop only if v1 != &v0\n"
     "        breakpoint already hit 2 times\n"
     "3    breakpoint  keep  y    line 2 (p.zuv:3:1): jump = *v1\n"
     "        breakpoint already hit 3 times\n"
     "        will pass over the next 1 crossing\n"
     "Breakpoint 1 at line 3 (p.zuv:4:1): PRINT 1\n"
     "Output:\n"
     "  000000  80                                               |.|\n"
     "Ended normally after 6 lines\n"
     "zuvdb: a condition is missing after \"if\"\n"
     "zuvdb: the condition \"v0 ==\": an expression is missing\n"
     "zuvdb: no breakpoint or watch number 9 (\"info breakpoints\" lists them)\n",
     1},
    {"TemporaryAndDisabledBreakpoints",
     kPointer,
     {},
     std::string("\x80", 1),
     "tbreak 2\nb 3\nwatch v0\ndisable 2 3\ninfo b\nc\ninfo b\nc\nenable\nrun\nc\ndisable\nrun\nenable 7\n",
     "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
     "Temporary breakpoint 1 set at line 2 (p.zuv:3:1): jump = *v1\n"
     "Breakpoint 2 set at line 3 (p.zuv:4:1): PRINT 1\n"
     "Watch 3 set on v0 (now unassigned)\n"
     "Num  Type        Disp  Enb  What\n"
     "1    breakpoint  del   y    line 2 (p.zuv:3:1): jump = *v1\n"
     "2    breakpoint  keep  n    line 3 (p.zuv:4:1): PRINT 1\n"
     "3    watch       keep  n    v0 (now unassigned)\n"
     "Temporary breakpoint 1 at line 2 (p.zuv:3:1): jump = *v1\n"
     "Num  Type        Disp  Enb  What\n"
     "2    breakpoint  keep  n    line 3 (p.zuv:4:1): PRINT 1\n"
     "3    watch       keep  n    v0 (now 1)\n"
     "Output:\n"
     "  000000  80                                               |.|\n"
     "Ended normally after 6 lines\n"
     "Watch 3 v0: unassigned -> 0 by line 0, now at line 1 (p.zuv:2:1): *v1 = 1\n"
     "Watch 3 v0: 0 -> 1 by line 1, now at line 2 (p.zuv:3:1): jump = *v1\n"
     "Output:\n"
     "  000000  80                                               |.|\n"
     "Ended normally after 6 lines\n"
     "zuvdb: no breakpoint or watch number 7 (\"info breakpoints\" lists them)\n",
     1},
    {"UntilAdvanceAndContinueN",
     kPointer,
     {},
     std::string("\x80", 1),
     "until 3\nadvance 4\nuntil\nrun\nb 1\nrun\nc 2\nc 0\nrun\nadvance 5\nc 2\n",
     "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
     "Stopped at line 3 (p.zuv:4:1): PRINT 1\n"
     "Stopped at line 4 (p.zuv:5:1): READ\n"
     "Stopped at line 5 (p.zuv:6:1): PRINT 0\n"
     "Output:\n"
     "  000000  80                                               |.|\n"
     "Ended normally after 6 lines\n"
     "Breakpoint 1 set at line 1 (p.zuv:2:1): *v1 = 1\n"
     "Breakpoint 1 at line 1 (p.zuv:2:1): *v1 = 1\n"
     "Will pass over breakpoint 1 the next 1 time\n"
     "Output:\n"
     "  000000  80                                               |.|\n"
     "Ended normally after 6 lines\n"
     "zuvdb: continue N takes N of at least 1\n"
     "Output:\n"
     "  000000  80                                               |.|\n"
     "Ended normally after 6 lines\n"
     "zuvdb: the program is not running (\"run\" starts it again)\n"
     "zuvdb: not stopped at a breakpoint: continue N needs one to pass over\n",
     1},
    {"UntilLeavesALoop",
     kLoop,
     {},
     std::nullopt,
     "s\nuntil\nuntil\n",
     "Start at line 0 (p.zuv:1:1): v0 = v0 NAND 1\n"
     "Stepped to line 1 (p.zuv:2:1): jump = v0\n"
     "Stopped at line 2 (p.zuv:3:1): PRINT 1\n"
     "Output:\n"
     "  000000  80                                               |.|\n"
     "Ended normally after 5 lines\n",
     0},
    {"DisplaysAtEveryStop",
     kPointer,
     {},
     std::string("\x80", 1),
     "display v0\ndisplay *v1\ndisplay jump\ns\ninfo display\nundisplay 2\ns\nundisplay "
     "7\nundisplay\ns\ndisplay\n",
     "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
     "1: v0 = unassigned\n"
     "2: *v1: cannot read from unassigned variable\n"
     "3: jump = 0\n"
     "Stepped to line 1 (p.zuv:2:1): *v1 = 1\n"
     "1: v0 = 0\n"
     "2: *v1 = v0 = 0\n"
     "3: jump = 0\n"
     "1: v0 = 0\n"
     "2: *v1 = v0 = 0\n"
     "3: jump = 0\n"
     "Stepped to line 2 (p.zuv:3:1): jump = *v1\n"
     "1: v0 = 1\n"
     "3: jump = 0\n"
     "zuvdb: no display number 7\n"
     "Stepped to line 3 (p.zuv:4:1): PRINT 1\n"
     "No displays\n",
     1},
    {"SetVariablesTheJumpRegisterAndJump",
     kPointer,
     {},
     std::string("\x80", 1),
     "b 2\nrun\nset var v0 = 0\nset var *v1 = 1\nset var v1 = &v3\np v1\nset var v1 = 1\nset var v0 = "
     "&v0\nset var v9 = &v9\nset var v9 = v1\nset var v8 = v7\nset var v0 = v7\nset var &v0 = 1\nset jump = "
     "0\nset jump = &v0\nset var v1\nset v2 == 1\njump 3\njump\njump 9\n",
     "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
     "Breakpoint 1 set at line 2 (p.zuv:3:1): jump = *v1\n"
     "Breakpoint 1 at line 2 (p.zuv:3:1): jump = *v1\n"
     "v0 = 0\n"
     "v0 = 1\n"
     "v1 = &v3 (v3 = 0)\n"
     "v1 = &v3 (v3 = 0)\n"
     "zuvdb: v1 is an address variable: it holds an address, not a bit\n"
     "zuvdb: v0 is a bit variable: it holds a bit, not an address\n"
     "zuvdb: v9 cannot hold its own address\n"
     "v9 = &v3 (v3 = 0)\n"
     "zuvdb: v7: cannot read from unassigned variable\n"
     "v0 = 0\n"
     "zuvdb: &v0 is no variable\n"
     "jump = 0\n"
     "zuvdb: the jump register holds a bit, not &v0\n"
     "zuvdb: set needs \"var VARIABLE = VALUE\" or \"jump = BIT\"\n"
     "zuvdb: set needs \"var VARIABLE = VALUE\" or \"jump = BIT\"\n"
     "Continuing at line 3 (p.zuv:4:1): PRINT 1\n"
     "Output:\n"
     "  000000  80                                               |.|\n"
     "Ended normally after 5 lines\n"
     "zuvdb: jump needs the LINE to go on from (\"p jump\" shows the jump register)\n"
     "zuvdb: the program has no line 9\n",
     1},
    {"HelpAndUnknownCommands",
     kOneBit,
     {},
     std::nullopt,
     "help break\nhelp n\nh x\nhelp frob\nfrobnicate\nwat 0\ndi\n",
     "Start at line 0 (p.zuv:1:1): PRINT 1\n"
     "break [LINE] [if CONDITION]: stop before LINE runs (the current line without LINE)\n"
     "Also: b br\n"
     "CONDITION is an expression that reads as 1, or two compared with == or !=:\n"
     "  break 12 if v5 == 1      break 3 if *v0 != unassigned      break 7 if v1 NAND v2\n"
     "step [N]: run one line, or N lines\n"
     "Also: s next n\n"
     "x [/COUNT[b]] VARIABLE: COUNT variables from VARIABLE on (8 without COUNT): x/64 v100\n"
     "One row of 16 a line: each variable's bit (0 or 1), . for unassigned, & for an address\n"
     "variable, whose address the lines below the rows give. x/8b v100: 8 bytes, each of eight\n"
     "variables from v100 on (the first the most significant bit, unassigned as 0), in hex: .. for\n"
     "eight unassigned, && for one with an address variable.\n"
     "zuvdb: no command \"frob\" (\"help\" lists the commands)\n"
     "zuvdb: unknown command \"frobnicate\" (\"help\" lists the commands)\n"
     "Watch 1 set on v0 (now unassigned)\n"
     "zuvdb: ambiguous command \"di\": disable, display\n",
     1},
    {"CommentsAndBadArguments",
     kPointer,
     {},
     std::nullopt,
     "# a comment\n   # another\nb TWO\nb 99999999999999999999999\nb ONE ONE ONE\nb 0xg\np\ns 0\ns -1\ninfo "
     "frob\nd 7\nl 9\nunwatch 3\nwatch x\nc 3\noutput now\nrun in.bin\nr < missing.bin\ns\n",
     "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
     "zuvdb: \"TWO\" is not a number: write a line in decimal (5), in hex (0x5) or with ZERO and ONE (ONE "
     "ZERO ONE)\n"
     "zuvdb: the number \"99999999999999999999999\" is too large (at most 2^64 - 1)\n"
     "zuvdb: the program has no line 7\n"
     "zuvdb: \"0xg\" is not a number: write a line in decimal (5), in hex (0x5) or with ZERO and ONE (ONE "
     "ZERO ONE)\n"
     "zuvdb: an expression is missing\n"
     "zuvdb: step at least one line\n"
     "zuvdb: \"-1\" is not a number: write a count in decimal (5), in hex (0x5) or with ZERO and ONE (ONE "
     "ZERO ONE)\n"
     "zuvdb: unknown info \"frob\": \"info\", \"info breakpoints\", \"info display\" or \"info "
     "registers\"\n"
     "zuvdb: no breakpoint or watch number 7 (\"info breakpoints\" lists them)\n"
     "zuvdb: the program has no line 9\n"
     "zuvdb: no watch on v3\n"
     "zuvdb: \"x\" is not a number: write a variable in decimal (5), in hex (0x5) or with ZERO and ONE (ONE "
     "ZERO ONE)\n"
     "zuvdb: not stopped at a breakpoint: continue N needs one to pass over\n"
     "zuvdb: output takes no arguments\n"
     "zuvdb: run takes no arguments but \"< FILE\", the program's input\n"
     "zuvdb: open missing.bin: no such file or directory\n"
     "Stepped to line 1 (p.zuv:2:1): *v1 = 1\n",
     1},
    {"QuitEndsTheSession",
     kPointer,
     {},
     std::nullopt,
     "q\ns\n",
     "Start at line 0 (p.zuv:1:1): v1 = &v0\n",
     0},
    {"QuitWithAStatus",
     kPointer,
     {},
     std::nullopt,
     "q now\nq 300\nquit 3\ns\n",
     "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
     "zuvdb: \"now\" is not a number: write an exit status in decimal (5), in hex (0x5) or with ZERO and ONE "
     "(ONE ZERO ONE)\n"
     "zuvdb: an exit status is at most 255\n",
     3},
    {"RunFromAnotherInput",
     kPointer,
     {},
     std::string("\x00", 1),
     "c\nrun < in2.bin\ninput\nrun\n",
     "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
     "Output:\n"
     "  000000  80                                               |.|\n"
     "Ended normally after 5 lines\n"
     "Output:\n"
     "  000000  80                                               |.|\n"
     "Ended normally after 6 lines\n"
     "Input: 1 byte read; byte 80 is being read, 1 bit of it used: 1\n"
     "  000000  80                                               |.|\n"
     "Output:\n"
     "  000000  80                                               |.|\n"
     "Ended normally after 6 lines\n",
     0},
    {"OutputShowsOnlyATail",
     kBitLoop,
     {},
     std::nullopt,
     "s 800000\noutput\ns 8\n",
     "Start at line 0 (p.zuv:1:1): PRINT 1\n"
     "Output: 100000 new bytes, the last 64:\n"
     "  018660  aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa  |................|\n"
     "  018670  aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa  |................|\n"
     "  018680  aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa  |................|\n"
     "  018690  aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa  |................|\n"
     "Stepped to line 0 (p.zuv:1:1): PRINT 1\n"
     "Output: 100000 bytes; the last 64:\n"
     "  018660  aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa  |................|\n"
     "  018670  aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa  |................|\n"
     "  018680  aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa  |................|\n"
     "  018690  aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa aa  |................|\n"
     "Output:\n"
     "  0186a0  aa                                               |.|\n"
     "Stepped to line 0 (p.zuv:1:1): PRINT 1\n",
     0},
    // Going back: by breakpoints, watches, lines and last writes; the output, input and
    // messages as the run stands there; set starts the history again.
    {"GoingBack",
     kPointer,
     {},
     std::string("\x80", 1),
     "c\nb 3\nrc\nwatch 0\nrc\nrc\nrc\nc\nd\nc\nlast-write v0\np v0\nrs\nrs x\nrc 1\nlast-write v7\nc\nrs "
     "2\noutput\n"
     "input\nset jump = 1\nrs\n",
     "Start at line 0 (p.zuv:1:1): v1 = &v0\n"
     "Output:\n"
     "  000000  80                                               |.|\n"
     "Ended normally after 6 lines\n"
     "Breakpoint 1 set at line 3 (p.zuv:4:1): PRINT 1\n"
     "Breakpoint 1 at line 3 (p.zuv:4:1): PRINT 1\n"
     "Watch 2 set on v0 (now 1)\n"
     "Watch 2 v0: 0 -> 1 by the next line, back at line 1 (p.zuv:2:1): *v1 = 1\n"
     "Watch 2 v0: unassigned -> 0 by the next line, back at line 0 (p.zuv:1:1): v1 = &v0\n"
     "No more history: back at the start, line 0 (p.zuv:1:1): v1 = &v0\n"
     "Watch 2 v0: unassigned -> 0 by line 0, now at line 1 (p.zuv:2:1): *v1 = 1\n"
     "Deleted 1 breakpoint and 1 watch\n"
     "Ended normally after 6 lines\n"
     "v0 was last written by line 1 (p.zuv:2:1): *v1 = 1; stopped before it runs\n"
     "v0 = 0\n"
     "Stepped back to line 0 (p.zuv:1:1): v1 = &v0\n"
     "zuvdb: \"x\" is not a number: write a count of lines in decimal (5), in hex (0x5) or with ZERO and ONE "
     "(ONE ZERO ONE)\n"
     "zuvdb: reverse-continue takes no argument\n"
     "zuvdb: v7 has not been written since the start\n"
     "Ended normally after 6 lines\n"
     "Stepped back to line 4 (p.zuv:5:1): READ\n"
     "Output: 0 bytes, and 1 bit of the next: 1\n"
     "Input: 0 bytes read\n"
     "jump = 1\n"
     "No more history: the run is at its start, line 4 (p.zuv:5:1): READ\n",
     1},
    // Crossings met going back count as those met going forward: they are hits, they pass
    // over ignore counts (set by ignore or by continue N), and a temporary breakpoint that stops
    // the run goes.
    {"GoingBackCountsCrossings",
     kBitLoop,
     {},
     std::nullopt,
     "b 1\nc\nc\nc\nc\nignore 1 2\nrc\ninfo\ntbreak 0\nrc\ninfo b\nc\nc 3\nrc\ninfo\nwatch 0\nignore 3 "
     "1\ninfo b\n",
     "Start at line 0 (p.zuv:1:1): PRINT 1\n"
     "Breakpoint 1 set at line 1 (p.zuv:2:1): PRINT 0\n"
     "Breakpoint 1 at line 1 (p.zuv:2:1): PRINT 0\n"
     "Breakpoint 1 at line 1 (p.zuv:2:1): PRINT 0\n"
     "Breakpoint 1 at line 1 (p.zuv:2:1): PRINT 0\n"
     "Breakpoint 1 at line 1 (p.zuv:2:1): PRINT 0\n"
     "Will pass over breakpoint 1 the next 2 times\n"
     "Breakpoint 1 at line 1 (p.zuv:2:1): PRINT 0\n"
     "At line 1 (p.zuv:2:1): PRINT 0\n"
     "1 line run, jump = 0, 0 bytes read, 0 bytes written\n"
     "Temporary breakpoint 2 set at line 0 (p.zuv:1:1): PRINT 1\n"
     "Temporary breakpoint 2 at line 0 (p.zuv:1:1): PRINT 1\n"
     "Num  Type        Disp  Enb  What\n"
     "1    breakpoint  keep  y    line 1 (p.zuv:2:1): PRINT 0\n"
     "        breakpoint already hit 7 times\n"
     "Breakpoint 1 at line 1 (p.zuv:2:1): PRINT 0\n"
     "Will pass over breakpoint 1 the next 2 times\n"
     "Breakpoint 1 at line 1 (p.zuv:2:1): PRINT 0\n"
     "Breakpoint 1 at line 1 (p.zuv:2:1): PRINT 0\n"
     "At line 1 (p.zuv:2:1): PRINT 0\n"
     "5 lines run, jump = 0, 0 bytes read, 0 bytes written\n"
     "Watch 3 set on v0 (now unassigned)\n"
     "zuvdb: watch 3 stops at every change: ignore is for breakpoints\n"
     "Num  Type        Disp  Enb  What\n"
     "1    breakpoint  keep  y    line 1 (p.zuv:2:1): PRINT 0\n"
     "        breakpoint already hit 12 times\n"
     "3    watch       keep  y    v0 (now unassigned)\n",
     1},
    // The past of a run: every write of a subject, where a value came from, moments to go to,
    // the writes before and after a moment.
    {"HistoryWhyAndTime",
     kOrigins,
     {},
     std::string("\x80", 1),
     "c\nhistory v0\nhistory jump\nwhy jump\nwhy v0 0\nwhy v3\ngoto-time 3\np v0\nhistory v5 0 5\nhistory v5 "
     "2 9\nnext-write v5\nlast-write v0\nlast-write jump\nnext-write v9\ngoto-time 99\ngoto-time x\nhistory "
     "v1 3 x\nhistory x\nwhy v1 65\n",
     "Start at line 0 (p.zuv:1:1): v0 = &v1\n"
     "Ended normally after 8 lines\n"
     "Writes of v0 from time 0 to 8:\n"
     "  time 0: line 0 (p.zuv:1:1): v0 = &v1: unassigned -> &v1\n"
     "  time 3: line 3 (p.zuv:4:1): v0 = &v0[1]: &v1 -> &v2\n"
     "2 writes\n"
     "Writes of jump from time 0 to 8:\n"
     "  time 6: line 6 (p.zuv:7:1): READ: 0 -> 1, input byte 0 bit 0\n"
     "  time 7: line 7 (p.zuv:8:1): jump = v5: 1 -> 1\n"
     "2 writes\n"
     "jump = 1: line 7 (p.zuv:8:1): jump = v5 at time 7\n"
     "  <- v5: line 5 (p.zuv:6:1): v5 = v4 at time 5\n"
     "  <- v4: line 4 (p.zuv:5:1): v4 = v2 at time 4\n"
     "  <- v2: line 2 (p.zuv:3:1): v2 = *v0 NAND v3 at time 2\n"
     "  pointer v0 = &v1: line 0 (p.zuv:1:1): v0 = &v1 at time 0\n"
     "    literal &v1\n"
     "  operand v1 = 1: line 1 (p.zuv:2:1): *v0 = 1 at time 1\n"
     "    literal 1\n"
     "  operand v3 = unassigned: never written\n"
     "v0 = &v2: line 3 (p.zuv:4:1): v0 = &v0[1] at time 3\n"
     "  pointer v0: not followed (goto-time 3 and why v0 go on)\n"
     "  literal &v2\n"
     "v3 = 0: line 2 (p.zuv:3:1): v2 = *v0 NAND v3 at time 2 (read while unassigned)\n"
     "At time 3, line 3 (p.zuv:4:1): v0 = &v0[1]\n"
     "v0 = &v1 (v1 = 1)\n"
     "No writes of v5 from time 0 to 5\n"
     "Writes of v5 from time 2 to 8:\n"
     "  time 5: line 5 (p.zuv:6:1): v5 = v4: unassigned -> 1\n"
     "1 write\n"
     "v5 is next written by line 5 (p.zuv:6:1): v5 = v4; stopped before it runs\n"
     "v0 was last written by line 3 (p.zuv:4:1): v0 = &v0[1]; stopped before it runs\n"
     "zuvdb: jump has not been written since the start\n"
     "v9 is not written again: the run is at the end, after 8 lines\n"
     "The run ends at time 8, before time 99: at the end, after 8 lines\n"
     "zuvdb: \"x\" is not a number: write a time in decimal (5), in hex (0x5) or with ZERO and ONE (ONE ZERO "
     "ONE)\n"
     "zuvdb: \"x\" is not a number: write a time in decimal (5), in hex (0x5) or with ZERO and ONE (ONE ZERO "
     "ONE)\n"
     "zuvdb: \"x\" is not a number: write a variable in decimal (5), in hex (0x5) or with ZERO and ONE (ONE "
     "ZERO "
     "ONE) (or \"jump\")\n"
     "zuvdb: why follows a value at most 64 steps deep\n",
     1},
    // The copies of a value whose source was never written, or not since a change; a change
    // before the first line starts the history too; and the words of the past's mistakes.
    {"ThePastOfCopiesAndAfterAChange",
     "LINE NUMBER ZERO CODE VARIABLE ONE EQUALS ONE NAND ONE GOTO ONE\n"
     "LINE NUMBER ONE CODE VARIABLE ONE EQUALS VARIABLE ONE ZERO\n",
     {},
     std::nullopt,
     "c\nwhy v1\nstart\nset var v2 = 1\nlast-write v2\nc\nwhy v1\nwhy v2\nhistory v1 2 1\nhistory v1 1 "
     "1\nhistory v1 5\nhistory v99999999999999999999\nwhy x\nhistory\n",
     "Start at line 0 (p.zuv:1:1): v1 = 1 NAND 1\n"
     "Ended normally after 2 lines\n"
     "v1 = 0: line 1 (p.zuv:2:1): v1 = v2 at time 1\n"
     "  <- v2: never written\n"
     "Start at line 0 (p.zuv:1:1): v1 = 1 NAND 1\n"
     "v2 = 1\n"
     "zuvdb: v2 has not been written since the start of the history (the last set or jump)\n"
     "Ended normally after 2 lines\n"
     "v1 = 1: line 1 (p.zuv:2:1): v1 = v2 at time 1\n"
     "  <- v2: not written since the history's start at time 0\n"
     "v2 = 1: not written since the history's start at time 0\n"
     "zuvdb: FROM (time 2) comes after TO (time 1)\n"
     "No writes of v1 from time 1 to 1\n"
     "No writes of v1 from time 5 to 5\n"
     "zuvdb: the number \"99999999999999999999\" is too large (at most 2^64 - 1)\n"
     "zuvdb: \"x\" is not a number: write a variable in decimal (5), in hex (0x5) or with ZERO and ONE (ONE "
     "ZERO ONE) (or \"jump\")\n"
     "zuvdb: a variable (or \"jump\") is missing\n",
     1},
    {"GoingPastTheEndOfOneLine",
     kOneBit,
     {},
     std::nullopt,
     "goto-time 5\n",
     "Start at line 0 (p.zuv:1:1): PRINT 1\n"
     "Output:\n"
     "  000000  80                                               |.|\n"
     "The run ends at time 1, before time 5: at the end, after 1 line\n",
     0},
    // The habits of gdb: read and access watches, a watch with a condition (both ways), start,
    // print in hex and binary, info registers, bytes of variables, lists of lines, going back
    // by reverse-next, finish (which zuv has no use for), kill and restart.
    {"GdbHabits",
     kOrigins,
     {},
     std::string("\\x80", 1),
     "rwatch v1\nawatch v0 if v0 == &v2\ninfo b\nc\nc\nc\ndelete\nstart\nstep 3\np/x v0\np/t v3 NAND 0\np/q "
     "v0\ninfo registers\nx/2b v0\nx/0b v0\nlist 1,2\nlist 6,\nlist ,1\nlist 3,1\nrn\nreverse-next "
     "2\nfinish\nreverse-finish\nkill\ninfo\np v0\nrestart\nwatch v0 if v0 == &v2\nrc\nc\nrc\n",
     "Start at line 0 (p.zuv:1:1): v0 = &v1\n"
     "Read watch 1 set on v1 (now unassigned)\n"
     "Access watch 2 set on v0 (now unassigned)\n"
     "Num  Type        Disp  Enb  What\n"
     "1    read watch  keep  y    v1 (now unassigned)\n"
     "2    acc watch   keep  y    v0 (now unassigned)\n"
     "        stop only if v0 == &v2\n"
     "Read watch 1 v1: 1 read by line 2, now at line 3 (p.zuv:4:1): v0 = &v0[1]\n"
     "Access watch 2 v0: &v1 -> &v2 by line 3, now at line 4 (p.zuv:5:1): v4 = v2\n"
     "Ended normally after 8 lines\n"
     "Deleted 2 watches\n"
     "Start at line 0 (p.zuv:1:1): v0 = &v1\n"
     "Stepped to line 3 (p.zuv:4:1): v0 = &v0[1]\n"
     "v0x0 = &v0x1 (v0x1 = 0x1)\n"
     "v3 NAND 0 = 1\n"
     "zuvdb: print takes the formats /d (decimal), /x (hex) and /t (binary), not /q\n"
     "jump    0\n"
     "input   0 bits read; the next READ takes bit 0 of byte 0\n"
     "output  0 bytes written\n"
     "time    3 lines run\n"
     "v0       && ..\n"
     "  v0 = &v1\n"
     "zuvdb: x shows from 1 to 512 bytes\n"
     "     1  LINE NUMBER ONE CODE THE VALUE AT VARIABLE ZERO EQUALS ONE GOTO ONE ZERO\n"
     "     2  LINE NUMBER ONE ZERO CODE VARIABLE ONE ZERO EQUALS THE VALUE AT VARIABLE ZERO NAND VARIABLE "
     "ONE ONE GOTO ONE ONE\n"
     "     6  LINE NUMBER ONE ONE ZERO CODE READ GOTO ONE ONE ONE\n"
     "     7  LINE NUMBER ONE ONE ONE CODE THE JUMP REGISTER EQUALS VARIABLE ONE ZERO ONE\n"
     "     0  LINE NUMBER ZERO CODE VARIABLE ZERO EQUALS THE ADDRESS OF VARIABLE ONE GOTO ONE\n"
     "     1  LINE NUMBER ONE CODE THE VALUE AT VARIABLE ZERO EQUALS ONE GOTO ONE ZERO\n"
     "zuvdb: line 3 comes after line 1 in the source\n"
     "Stepped back to line 2 (p.zuv:3:1): v2 = *v0 NAND v3\n"
     "Stepped back to line 0 (p.zuv:1:1): v0 = &v1\n"
     "zuvdb: zuv has no calls to finish or go back out of: \"until\" leaves a loop, \"reverse-step\" and "
     "\"goto-time\" go back\n"
     "zuvdb: zuv has no calls to finish or go back out of: \"until\" leaves a loop, \"reverse-step\" and "
     "\"goto-time\" go back\n"
     "Killed the run at time 0 (\"run\" or \"start\" starts it again)\n"
     "The program is not running (\"run\" or \"start\" starts it)\n"
     "zuvdb: the program is not running (\"run\" or \"start\" starts it)\n"
     "Ended normally after 8 lines\n"
     "Watch 3 set on v0 (now &v2)\n"
     "Watch 3 v0: &v1 -> &v2 by the next line, back at line 3 (p.zuv:4:1): v0 = &v0[1]\n"
     "Watch 3 v0: &v1 -> &v2 by line 3, now at line 4 (p.zuv:5:1): v4 = v2\n"
     "Watch 3 v0: &v1 -> &v2 by the next line, back at line 3 (p.zuv:4:1): v0 = &v0[1]\n",
     1},
    // A read watch stops after each line that reads, the first line of a continue too, and says
    // what was read (an unassigned variable reads as 0).
    {"ReadWatchesSeeEveryRead",
     "LINE NUMBER ZERO CODE VARIABLE ONE EQUALS VARIABLE ZERO NAND ONE GOTO ONE\n"
     "LINE NUMBER ONE CODE VARIABLE ONE ZERO EQUALS VARIABLE ZERO NAND ONE\n",
     {},
     std::nullopt,
     "rwatch v0\nc\nc\n",
     "Start at line 0 (p.zuv:1:1): v1 = v0 NAND 1\n"
     "Read watch 1 set on v0 (now unassigned)\n"
     "Read watch 1 v0: 0 read by line 0, now at line 1 (p.zuv:2:1): v2 = v0 NAND 1\n"
     "Read watch 1 v0: 0 read by line 1\n"
     "Ended normally after 2 lines\n",
     0},
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of SessionCase and keep this name and signature. Without it the value would be printed as the
// raw bytes of the struct, pointers included, which say nothing to a reader and can differ from
// one run to the next. The name alone is enough to find the session in the table, and it keeps
// whole scripts and transcripts out of the test listing.
void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }

// Joins the fixture that runs the binary with GoogleTest's access to a parameter. Zuvdb already
// brings in ::testing::Test through its base, so only WithParamInterface is added: TestWithParam
// would bring a second Test base and make the class ambiguous. GoogleTest builds a new object of
// this class for each session, so nothing kept in a member passes from one session to the next.
class Sessions : public Zuvdb, public ::testing::WithParamInterface<SessionCase> {};

// Runs once for each entry of kSessions. It writes the files the session needs, puts the command
// line together, lets run() start zuvdb and wait for it, and then compares what was written and
// the exit status. The files come first because run() starts the child at once, and the child
// opens them by their bare names after changing to the scratch directory. A new session therefore
// needs only a new entry in the table, unless it wants a further file.
TEST_P(Sessions, Transcript) {
  // A reference is enough: GoogleTest holds the parameter for as long as the test runs, and the
  // texts it points to are string literals, which live as long as the process. The entry is const,
  // so whatever this test has to extend, such as the list of options, is copied first.
  const SessionCase& c = GetParam();
  file("p.zuv", c.program);
  // Starts from a copy of the session's own options, so that they stand before the program's name
  // as the usage text has it: "zuvdb [OPTIONS] PROGRAM.zuv". For LastByteRefused, which has
  // options but no input, the finished list is --output, /dev/full, p.zuv. The word zuvdb itself
  // does not belong in it, since start() puts that in front as the program's own name.
  std::vector<std::string> args = c.options;
  if (c.input) {
    // Taking the value out of the optional is valid only inside this branch; on an empty one it is
    // undefined behaviour. The whole string is handed over with its length, which matters for an
    // input that is a single zero byte. The file's name has to agree with the argument added next,
    // or zuvdb would be told to open a file that is not there.
    file("in.bin", *c.input);
    // The option and its value are two separate arguments and have to stay next to each other in
    // this order. Inserting at the end puts them after the session's own options, so a pair such
    // as --output and its file is not split. The path is relative, which works because start()
    // changes the child's directory before it runs the binary.
    args.insert(args.end(), {"--input", "in.bin"});
  }
  // Comes after both groups of options, so the program's name is the last argument whichever of
  // them are present. For a session with an input and no options of its own, such as Watches, the
  // child is run as: zuvdb --input in.bin p.zuv.
  args.push_back("p.zuv");
  // A second input that is not on the command line: RunFromAnotherInput reaches it with "run <
  // in2.bin". It is written for each session, which does no harm to those that do not name it and
  // saves a field in the table. Its first bit is 1 where that session's in.bin has 0, so the
  // change shows in the line count, 5 before and 6 after; the plain run that follows takes 6
  // again, which shows that the new input is kept.
  file("in2.bin", "\x80");
  // With merged set, standard error is a duplicate of the descriptor for standard output, so both
  // share one file position and neither overwrites the other; a message such as "zuvdb: no watch
  // on v3" lands between the outputs around it. All the text is then in o.out and o.err stays
  // empty, which is why only the former is compared. The call returns after zuvdb has exited, so
  // the file is complete when it is read. If the binary cannot be executed the text is empty and
  // the status is 127.
  const Outcome o = run(args, c.script, {.merged = true});
  // Compares the contents of the two texts, byte for byte and with the final newline, so a changed
  // space in a table of breakpoints or in a hex dump fails the session. It is an EXPECT and not an
  // ASSERT so that the status is checked as well when the text differs: the two together tell a
  // reworded message from a session that broke off. For texts of several lines GoogleTest also
  // prints the lines that differ.
  EXPECT_EQ(o.out, c.transcript);
  // The status appears nowhere in the transcript, so it needs a check of its own. It also catches
  // a zuvdb that prints everything as expected and then dies: finish() turns a death by signal
  // into 128 plus the signal's number, so an abort (signal 6) gives 134, which no session in the
  // table expects. A value of -1 means that the child could not be started or waited for, and
  // finish() has then already reported a failure.
  EXPECT_EQ(o.status, c.status);
}

// The first argument is only a prefix for the test names and not the fixture, although both are
// spelled Zuvdb. The function at the end replaces GoogleTest's default suffix, the index in the
// table: with indexes, a session inserted in the middle would rename all those after it. One
// session can be run alone with a filter such as --gtest_filter=*Transcript/Watches. If this
// instantiation were dropped, the sessions would not run at all; current versions of GoogleTest
// report that as a failure.
INSTANTIATE_TEST_SUITE_P(Zuvdb, Sessions, ::testing::ValuesIn(kSessions),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
