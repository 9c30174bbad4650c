// End-to-end tests of the zuv command: the built binary runs in a temporary working directory
// with real files and pipes as its standard streams; the tests check the exit status and the
// exact bytes on standard output and standard error.
#include "tests/e2e.h"

namespace {

using namespace zuv::testing::e2e;

// ---- The ways a run ends --------------------------------------------------------------------

struct EndCase {
  const char* name;
  std::vector<std::string> args;
  std::optional<std::string> source;  // saved as "prog.zuv" when given
  std::string input;
  std::string out, err;
  int status;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class Ends : public E2E, public ::testing::WithParamInterface<EndCase> {};

TEST_P(Ends, StatusAndExactStreams) {
  const EndCase& c = GetParam();
  if (c.source) file("prog.zuv", *c.source);
  fs::create_directory(path("dir"));
  ::mkfifo(path("fifo").c_str(), 0600);  // opening it would block: zuv must not open it
  const int in = memoryFile(c.input);
  const Outcome o = run(c.args, {.stdinFd = in});
  ::close(in);
  EXPECT_EQ(o.status, c.status);
  EXPECT_EQ(o.out, c.out);
  EXPECT_EQ(o.err, c.err);
}

const std::string kReadLineFive = "LINE NUMBER ONE ZERO ONE CODE READ";

INSTANTIATE_TEST_SUITE_P(
    Driver, Ends,
    ::testing::Values(
        EndCase{"NoArgument", {}, std::nullopt, "", "", usage(), 2},
        EndCase{"TwoArguments", {"fifo", "fifo"}, std::nullopt, "", "", usage(), 2},
        EndCase{"MissingFile",
                {"nosuch.zuv"},
                std::nullopt,
                "",
                "",
                "open nosuch.zuv: no such file or directory\n\n" + usage(),
                2},
        EndCase{"DirectoryAsSource",
                {"dir"},
                std::nullopt,
                "",
                "",
                "zuv: on line 1 column 0 (offset 0): read dir: is a directory\n\n" + usage(),
                2},
        EndCase{"EmptySource",
                {"prog.zuv"},
                "",
                "",
                "",
                "zuv: on line 1 column 0 (offset 0): syntax error\n\n" + usage(),
                2},
        EndCase{"SyntaxError",
                {"prog.zuv"},
                "LINE NUMBER ONE CODE PRINT VARIABLE ONE",
                "",
                "",
                "zuv: on line 1 column 35 (offset 35): syntax error\n\n" + usage(),
                2},
        EndCase{"DuplicateLine",
                {"prog.zuv"},
                "LINE NUMBER ONE CODE READ\nLINE NUMBER ONE CODE READ",
                "",
                "",
                "zuv: on line 2 column 25 (offset 51): zuv: duplicate line number 1\n\n" + usage(),
                2},
        EndCase{"InvalidByte",
                {"prog.zuv"},
                "LINE\xff",
                "",
                "",
                "zuv: on line 1 column 5 (offset 5): zuv: invalid unicode\n\n" + usage(),
                2},
        // Past the first 4096-byte block of the source, and a character split between blocks.
        EndCase{"ErrorInSecondBlock",
                {"prog.zuv"},
                std::string(5000, ' ') + "X",
                "",
                "",
                "zuv: on line 1 column 5001 (offset 5001): zuv: unknown token \"X\"\n\n" + usage(),
                2},
        EndCase{"CharacterAcrossBlocks",
                {"prog.zuv"},
                std::string(4095, ' ') + "\xc3\x89",
                "",
                "",
                "zuv: on line 1 column 4096 (offset 4097): zuv: unknown token \"\xc3\x89\"\n\n" + usage(),
                2},
        EndCase{
            "ReadAtEndOfInput", {"prog.zuv"}, kReadLineFive, "", "", "zuv: on line 5: EOF\n\n" + usage(), 2},
        EndCase{"RunTimeError",
                {"prog.zuv"},
                "LINE NUMBER ONE ONE CODE THE JUMP REGISTER EQUALS THE VALUE AT ONE",
                "",
                "",
                "zuv: on line 3: cannot dereference value\n\n" + usage(),
                2},
        EndCase{"PrintsOneByte", {"prog.zuv"}, printing("01000001"), "", "A", "", 0},
        EndCase{"LastByteFilledWithZeros", {"prog.zuv"}, printing("010000011"), "", "A\x80", "", 0},
        EndCase{
            "PrintsNothing", {"prog.zuv"}, "LINE NUMBER ZERO CODE VARIABLE ZERO EQUALS ONE", "", "", "", 0},
        EndCase{"EchoesAOne", {"prog.zuv"}, kEcho, "\x80", "\x80", "", 0},
        EndCase{"EndsOnAZero", {"prog.zuv"}, kEcho, "\x7f", "", "", 0},
        EndCase{"ZeroBytesPassUnchanged",
                {"prog.zuv"},
                printing("000000000000000000000000"),
                "",
                "\0\0\0"s,
                "",
                0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The invocation name in the usage text ----------------------------------------------------

struct NameCase {
  const char* name;
  std::string argv0, err;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class InvocationName : public E2E, public ::testing::WithParamInterface<NameCase> {};

TEST_P(InvocationName, QuotedInTheFirstLineAsItIsInTheSecond) {
  const Outcome o = run({}, {.argv0 = GetParam().argv0});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
    Driver, InvocationName,
    ::testing::Values(NameCase{"Path", "/usr/local/bin/zuv", usage("/usr/local/bin/zuv")},
                      NameCase{"Backslashes", "C:\\zuv\\bin\\zuv",
                               "Usage of \"C:\\\\zuv\\\\bin\\\\zuv\":\nC:\\zuv\\bin\\zuv filename.zuv\n"},
                      NameCase{"NotUtf8", "zu\xffv", "Usage of \"zu\\xffv\":\nzu\xffv filename.zuv\n"},
                      NameCase{"Quotes", "say \"zuv\"",
                               "Usage of \"say \\\"zuv\\\"\":\nsay \"zuv\" filename.zuv\n"},
                      NameCase{"PrintableNonAscii", "zuv-\xc3\xa9", usage("zuv-\xc3\xa9")},
                      NameCase{"Empty", "", "Usage of \"\":\n filename.zuv\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Output that refuses a byte ---------------------------------------------------------------

struct RefusalCase {
  const char* name;
  std::string source;
  std::string err;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusingOutput : public E2E,
                       public ::testing::WithParamInterface<std::tuple<RefusalCase, const char*>> {};

// A descriptor for the child's standard output that refuses every write.
int refusingOutput(const std::string& kind) {
  if (kind == "DevFull") return ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (kind == "FileAtSizeLimit") return memoryFile("");
  if (kind == "ClosedPipe") {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return -1;
    ::close(p[0]);  // nobody will ever read
    return p[1];
  }
  return -2;  // closed
}

TEST_P(RefusingOutput, ReportsAShortWrite) {
  const auto& [c, kind] = GetParam();
  file("prog.zuv", c.source);
  const int out = refusingOutput(kind);
  // A file may grow no further: the write fails (EFBIG) instead of the process being killed.
  const rlim_t fileSize = std::string(kind) == "FileAtSizeLimit" ? 0 : RLIM_INFINITY;
  const Outcome o = run({"prog.zuv"}, {.stdoutFd = out, .fileSize = fileSize});
  if (out >= 0) ::close(out);
  EXPECT_EQ(o.status, 2) << "not killed by SIGPIPE either";
  EXPECT_EQ(o.err, c.err + "\n\n" + usage());
}

INSTANTIATE_TEST_SUITE_P(
    Driver, RefusingOutput,
    ::testing::Combine(::testing::Values(
                           // The PRINT on line 7 completes the byte, so the failure is that line's.
                           RefusalCase{"PrintCompletesAByte", printing("01000001"),
                                       "zuv: on line 7: short write"},
                           // One bit: the byte only goes out when the run is over, with no line to blame.
                           RefusalCase{"FinalFilledByte", printing("1"), "short write"}),
                       ::testing::Values("DevFull", "ClosedPipe", "Closed", "FileAtSizeLimit")),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + std::get<1>(info.param); });

TEST_F(E2E, ClosedInputFailsTheRead) {
  file("prog.zuv", kEcho);
  const Outcome o = run({"prog.zuv"}, {.stdinFd = -2});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "zuv: on line 0: read /dev/stdin: bad file descriptor\n\n" + usage());
}

// ---- Input is taken one byte at a time, only when a bit of it is needed -----------------------

struct ConsumptionCase {
  const char* name;
  std::string source;
  off_t consumed;
};

void PrintTo(const ConsumptionCase& c, std::ostream* os) { *os << c.name; }

class InputConsumption : public E2E, public ::testing::WithParamInterface<ConsumptionCase> {};

TEST_P(InputConsumption, TakesOnlyTheBytesOfTheBitsRead) {
  file("prog.zuv", GetParam().source);
  // The test and the child share one open file description, so its offset shows what was read.
  const int in = memoryFile("0123456789");
  const Outcome o = run({"prog.zuv"}, {.stdinFd = in});
  EXPECT_EQ(offsetOf(in), GetParam().consumed) << o;
  ::close(in);
}

INSTANTIATE_TEST_SUITE_P(Driver, InputConsumption,
                         ::testing::Values(ConsumptionCase{"OneBit", reading(1), 1},
                                           ConsumptionCase{"EightBits", reading(8), 1},
                                           ConsumptionCase{"NineBits", reading(9), 2},
                                           ConsumptionCase{"NoRead", printing("1"), 0},
                                           ConsumptionCase{"ParseError", "LINE NUMBER ONE CODE", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Output leaves byte by byte while the program runs ----------------------------------------

// The parameter: whether the pipes are in non-blocking mode, as whoever set them up may leave them.
class Interactive : public E2E, public ::testing::WithParamInterface<bool> {};

TEST_P(Interactive, ByteArrivesBeforeTheProgramReads) {
  // Prints "A" on lines 0-7, waits for a bit on line 8, and prints "B" on lines 9-16 when it is 1.
  file("prog.zuv",
       printing("01000001", 0, 8) +
           "LINE NUMBER ONE ZERO ZERO ZERO CODE READ GOTO ONE ZERO ZERO ONE IF THE JUMP REGISTER IS ONE\n" +
           printing("01000010", 9));
  Child c = start({"prog.zuv"}, {.pipeInput = true, .nonBlocking = GetParam()});
  EXPECT_EQ(readFor(c.out, 1, kDeadline), "A") << "the first byte is held back";
  awaitBlocked(c.pid);  // in the READ, before any input is there
  EXPECT_EQ(::write(c.in, "\xff", 1), 1);
  const Outcome o = finish(c);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "B");
  EXPECT_EQ(o.err, "");
}

INSTANTIATE_TEST_SUITE_P(Driver, Interactive, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "NonBlocking" : "Blocking"; });

TEST_F(E2E, FullNonBlockingPipeWaitsForTheReader) {
  // Prints 1 bits forever; the reader is slow at first, then stops reading after a while.
  file("prog.zuv", "LINE NUMBER ZERO CODE PRINT ONE GOTO ZERO");
  Child c = start({"prog.zuv"}, {.nonBlocking = true});
  awaitBlocked(c.pid);             // the pipe is full
  const size_t want = 256 * 1024;  // several pipe capacities
  const std::string got = readFor(c.out, want, kDeadline);
  EXPECT_EQ(got, std::string(want, '\xff'));
  ::close(c.out);
  c.out = -1;
  const Outcome o = finish(c);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "zuv: on line 0: short write\n\n" + usage());
}

// ---- Standard streams that cannot be waited on ---------------------------------------------

TEST_F(E2E, FullNonBlockingStderrWaitsForTheReader) {
  Child c = start({"nosuch.zuv"}, {.fullStderr = true});
  awaitBlocked(c.pid);  // the message is waiting for room; then the test reads
  const Outcome o = finish(c);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err,
            std::string(c.stderrFill, '.') + "open nosuch.zuv: no such file or directory\n\n" + usage());
}

struct WaitCase {
  const char* name;
  std::string source;
  bool output;  // waits to write on a full pipe; otherwise to read from an empty one
  std::string err;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class WaitFails : public E2E, public ::testing::WithParamInterface<WaitCase> {};

// With no descriptors left to it, the child's poll fails (EINVAL) instead of waiting: the
// stream is then treated as failed, not retried in a busy loop.
TEST_P(WaitFails, EndsTheRun) {
#if defined(ZUV_SANITIZED)
  GTEST_SKIP() << "the sanitizers need descriptors of their own (UBSan probes memory through a pipe)";
#endif
  const WaitCase& w = GetParam();
  file("prog.zuv", w.source);
  Child c = start({"prog.zuv"}, {.pipeInput = !w.output, .nonBlocking = true});
  awaitBlocked(c.pid);  // waiting in poll
  const rlimit none{0, 0};
  ASSERT_EQ(::prlimit(c.pid, RLIMIT_NOFILE, &none, nullptr), 0);
  if (w.output) {
    EXPECT_EQ(readFor(c.out, 4096, kDeadline).size(), 4096u);  // room for 4096 more bytes
  } else {
    EXPECT_EQ(::write(c.in, "\xff", 1), 1);  // eight bits for the READ, then none
  }
  awaitBlocked(c.pid);  // ended, not spinning
  const Outcome o = finish(c);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, w.err + "\n\n" + usage());
}

INSTANTIATE_TEST_SUITE_P(
    Driver, WaitFails,
    ::testing::Values(WaitCase{"Write", "LINE NUMBER ZERO CODE PRINT ONE GOTO ZERO", true,
                               "zuv: on line 0: short write"},
                      WaitCase{"Read", "LINE NUMBER ZERO CODE READ GOTO ZERO IF THE JUMP REGISTER IS ONE",
                               false, "zuv: on line 0: read /dev/stdin: resource temporarily unavailable"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Few descriptors, no devices -------------------------------------------------------------

struct ScarceCase {
  const char* name;
  Streams streams;
  std::string source;
  std::string out, err;
  int status;
};

void PrintTo(const ScarceCase& c, std::ostream* os) { *os << c.name; }

class Scarce : public E2E, public ::testing::WithParamInterface<ScarceCase> {};

TEST_P(Scarce, EndsAsUsual) {
  const ScarceCase& c = GetParam();
  file("prog.zuv", c.source);
  Child child = start({"prog.zuv"}, c.streams);
  const Outcome o = finish(child);
  if (o.status == kNoNamespace && o.err.empty()) GTEST_SKIP() << "no user and mount namespaces here";
  EXPECT_EQ(o.status, c.status);
  EXPECT_EQ(o.out, c.out);
  EXPECT_EQ(o.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Driver, Scarce,
    ::testing::Values(
        // The descriptors a run needs, and no more: the profiler's stop report stays silent.
        ScarceCase{"EightDescriptors",
                   {.openFiles = 8, .env = std::vector<std::string>{}},
                   printing("1"),
                   "\x80",
                   "",
                   0},
        ScarceCase{"WithoutDevNull", {.withoutDevNull = true}, printing("1"), "\x80", "", 0},
        // A closed standard input stays closed, without /dev/null to hold its place.
        ScarceCase{"ClosedInputWithoutDevNull",
                   {.stdinFd = -2, .withoutDevNull = true},
                   kEcho,
                   "",
                   "zuv: on line 0: read /dev/stdin: bad file descriptor\n\n" + usage(),
                   2}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The example programs ---------------------------------------------------------------------

struct ExampleCase {
  const char* name;
  std::string input, out, err;
  int status;
  off_t consumed;
};

void PrintTo(const ExampleCase& c, std::ostream* os) { *os << c.name; }

class Examples : public E2E, public ::testing::WithParamInterface<ExampleCase> {};

TEST_P(Examples, ProduceTheirKnownOutput) {
  const ExampleCase& c = GetParam();
  std::string program = c.name;
  program = program.substr(0, program.find('_'));
  const int in = memoryFile(c.input);
  const Outcome o = run({std::string(ZUV_EXAMPLES) + "/" + program + ".zuv"},
                        {.stdinFd = in, .deadline = milliseconds{120000}});
  EXPECT_EQ(o.status, c.status);
  EXPECT_EQ(o.out, c.out);
  EXPECT_EQ(o.err, c.err);
  EXPECT_EQ(offsetOf(in), c.consumed);
  ::close(in);
}

INSTANTIATE_TEST_SUITE_P(
    Driver, Examples,
    ::testing::Values(ExampleCase{"hello", "", "Hello, World!\n", "", 0, 0},
                      // cat stops at a zero byte and leaves the rest of the input unread.
                      ExampleCase{"cat_StopsAtZero", "zuv\r\n\x1a\xff\x80\0rest"s, "zuv\r\n\x1a\xff\x80", "",
                                  0, 9},
                      ExampleCase{"cat_EmptyLine", "\n\0"s, "\n", "", 0, 2},
                      // Without a zero byte, everything is copied and the next READ finds no input.
                      ExampleCase{"cat_EndOfInput", "abc", "abc", "zuv: on line 0: EOF\n\n" + usage(), 2, 3},
                      ExampleCase{"array", "", "zuv\n", "", 0, 0},
                      ExampleCase{"counter", "", "done\n", "", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Memory ------------------------------------------------------------------------------

// A run that touches ever more variables (a pointer walking upwards through high numbers)
// meets the end of its memory: that is reported like any failure, not a crash.
TEST_F(E2E, RunningOutOfMemoryIsReported) {
#if defined(ZUV_SANITIZED)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
  file("walk.zuv",
       "LINE NUMBER ONE CODE VARIABLE ONE EQUALS THE ADDRESS OF VARIABLE " + num(uint64_t{1} << 40) +
           " GOTO ONE ZERO\n"
           "LINE NUMBER ONE ZERO CODE VARIABLE ONE EQUALS THE ADDRESS OF THE VALUE BEYOND VARIABLE ONE"
           " GOTO ONE ZERO\n");
  const Outcome o = run({"walk.zuv"}, {.addressSpace = rlim_t{64} << 20});
  EXPECT_EQ(o.status, 2) << o;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "zuv: out of memory\n\n" + usage());
}

// Every limit on the address space at which the process gets past the dynamic loader (which
// refuses below some limit, with status 127) ends in the out-of-memory report or a normal run,
// never in a signal. The limits: page by page from the lowest one, where the libraries'
// initialisers meet it before main, then in steps of 512 KiB, where the profiler's start and the
// run meet it, up to where a run no longer runs short.
TEST_F(E2E, ShortMemoryAtStartIsReportedOrRuns) {
#if defined(ZUV_SANITIZED)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limits leave";
#endif
  file("prog.zuv", printing("1"));
  auto runWithin = [&](rlim_t bytes) {
    Child c = start({"prog.zuv"}, {.addressSpace = bytes});
    return finish(c);
  };
  constexpr rlim_t kPage = 4096, kMiB = rlim_t{1} << 20;
  rlim_t refused = kMiB, reached = 256 * kMiB;
  // Below the loader's limit the kernel itself cannot map a large build of the command and ends
  // the exec with SIGSEGV: start from the first whole MiB at which the loader refuses.
  while (refused < reached && runWithin(refused).status != 127) refused += kMiB;
  ASSERT_LT(refused, reached) << "the dynamic loader refused no limit";
  ASSERT_NE(runWithin(reached).status, 127);
  while (reached - refused > kPage) {
    const rlim_t middle = (refused + reached) / 2 / kPage * kPage;
    (runWithin(middle).status == 127 ? refused : reached) = middle;
  }

  std::vector<rlim_t> limits;
  for (rlim_t i = 0; i < 64; ++i) limits.push_back(reached + i * kPage);
  for (rlim_t l = reached; l < reached + 48 * kMiB; l += kMiB / 2) limits.push_back(l);
  bool reported = false, ran = false;
  for (rlim_t limit : limits) {
    const Outcome o = runWithin(limit);
    if (o.status == 0) {
      ran = true;
      EXPECT_EQ(o.out, "\x80") << limit;
      EXPECT_EQ(o.err, "") << limit;
    } else {
      reported = true;
      EXPECT_EQ(o.status, 2) << "at " << limit << " bytes: " << o;
      EXPECT_EQ(o.err, "zuv: out of memory\n\n" + usage()) << limit;
      EXPECT_EQ(o.out, "") << limit;
    }
  }
  EXPECT_TRUE(reported) << "no limit was short enough";
  EXPECT_TRUE(ran) << "no limit was large enough";
}

}  // namespace
