// End-to-end tests of the zuv command: the built binary runs in a temporary working directory
// with real files and pipes as its standard streams; the tests check the exit status and the
// exact bytes on standard output and standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "numerals.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using std::chrono::milliseconds;

// Only a hang guard: a hung child fails the test instead of hanging it. The slowest of these
// tests, in a sanitized build on two cores shared with six busy loops, took under 2 s; a smaller
// or busier machine must still pass.
constexpr milliseconds kDeadline{60000};

std::string usage(const std::string& name = "zuv") {
  return "Usage of \"" + name + "\":\n" + name + " filename.zuv\n";
}

std::string num(uint64_t n) { return zuv::testing::Numeral(n); }

// A program that prints the given bits ('0'/'1') on the lines first, first + 1, ...; the last of
// them goes on to line `then` when it is given, and otherwise ends the program.
std::string printing(const std::string& bits, uint64_t first = 0,
                     std::optional<uint64_t> then = std::nullopt) {
  std::string text;
  for (size_t i = 0; i < bits.size(); ++i) {
    const uint64_t n = first + i;
    text += "LINE NUMBER " + num(n) + " CODE PRINT " + (bits[i] == '1' ? "ONE" : "ZERO");
    if (i + 1 < bits.size()) {
      text += " GOTO " + num(n + 1);
    } else if (then) {
      text += " GOTO " + num(*then);
    }
    text += "\n";
  }
  return text;
}

// A program that reads n bits on lines 0 .. n-1, whatever they are, and then ends.
std::string reading(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    text += "LINE NUMBER " + num(i) + " CODE READ";
    if (i + 1 < n) text += " GOTO " + num(i + 1);
    text += "\n";
  }
  return text;
}

// A regular file holding `bytes`, with no name, positioned at its start.
int memoryFile(const std::string& bytes) {
  const int fd = ::memfd_create("zuv-stdin", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return -1;
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

off_t offsetOf(int fd) { return ::lseek(fd, 0, SEEK_CUR); }

// Reads from fd until `want` bytes have come, the stream ends, or the deadline passes.
std::string readFor(int fd, size_t want, milliseconds deadline) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (got.size() < want) {
    const auto left = std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, want - got.size()));
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// Waits until process pid sleeps (blocked in a system call) or has ended.
void awaitBlocked(pid_t pid, milliseconds deadline = kDeadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream in(stat);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t paren = text.rfind(')');  // the state follows the command name in parentheses
    if (paren == std::string::npos || paren + 2 >= text.size()) return;
    const char state = text[paren + 2];
    if (state == 'S' || state == 'Z') return;
    ::usleep(1000);
  }
  ADD_FAILURE() << "zuv did not block";
}

struct Outcome {
  int status = -1;  // the exit status, or 128 + the signal that ended the process
  std::string out, err;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "status " << o.status << ", stdout \"" << o.out << "\", stderr \"" << o.err << "\"";
}

// How the child's standard streams are set up. For stdinFd and stdoutFd, -1 means the default
// (an empty regular file as input, a pipe read by the test as output), -2 a closed stream, and
// any other value a descriptor that the child receives as it is.
struct Streams {
  int stdinFd = -1;
  int stdoutFd = -1;
  bool pipeInput = false;    // input through a pipe that the test writes to (Child::in)
  bool nonBlocking = false;  // the child's ends of the default pipes in non-blocking mode
  std::string argv0 = "zuv";
  milliseconds deadline = kDeadline;
  rlim_t addressSpace = 0;          // a limit on the child's address space in bytes, 0 for none
  rlim_t fileSize = RLIM_INFINITY;  // the largest file the child may write, in bytes
  rlim_t openFiles = 0;             // a limit on the child's descriptors, 0 for none
  // The child's whole environment; the test's own when not given.
  std::optional<std::vector<std::string>> env = std::nullopt;
  bool fullStderr = false;      // standard error a non-blocking pipe, full when zuv starts
  bool withoutDevNull = false;  // /dev empty, in a mount namespace of the child's own
  // File permissions hold for the child even when the test runs as root (which may otherwise
  // read and write any file): it starts without the capabilities that override them.
  bool filePermissionsHold = false;
};

// A zuv process that has been started; the test talks to it through its pipes.
struct Child {
  pid_t pid = -1;
  int out = -1, err = -1, in = -1;  // the test's ends of the pipes, -1 where there is none
  size_t stderrFill = 0;            // the bytes that filled standard error before the start
};

// The status of a child that could not hide /dev (no user or mount namespaces here).
constexpr int kNoNamespace = 125;

bool writeFile(const char* path, std::string_view text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool done = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return done;
}

// In the child: a user and mount namespace of its own, in which /dev is an empty file system.
bool hideDevices(const std::string& uidMap, const std::string& gidMap) {
  return ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && writeFile("/proc/self/setgroups", "deny") &&
         writeFile("/proc/self/uid_map", uidMap) && writeFile("/proc/self/gid_map", gidMap) &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("none", "/dev", "tmpfs", 0, nullptr) == 0;
}

class E2E : public zuv::testing::ScratchDir {
 protected:
  E2E() : ScratchDir("zuv-e2e") {}
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);  // a child that ended early must fail a test, not end it
    ScratchDir::SetUp();
  }

  // Starts zuv with the arguments after the invocation name, in the temporary directory.
  Child start(const std::vector<std::string>& args, const Streams& s = {}) const {
    Child c;
    int outPipe[2] = {-1, -1}, errPipe[2], inPipe[2] = {-1, -1};
    if (s.stdoutFd == -1 && ::pipe2(outPipe, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
    if (::pipe2(errPipe, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
    int inFd = s.stdinFd;
    int emptyInput = -1;
    if (inFd == -1) {
      if (s.pipeInput) {
        if (::pipe2(inPipe, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
        inFd = inPipe[0];
      } else {
        emptyInput = inFd = memoryFile("");
      }
    }
    const int outFd = s.stdoutFd == -1 ? outPipe[1] : s.stdoutFd;
    if (s.nonBlocking) {
      for (int fd : {inPipe[0], outPipe[1]}) {
        if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      }
    }

    if (s.fullStderr) {
      ::fcntl(errPipe[1], F_SETFL, ::fcntl(errPipe[1], F_GETFL) | O_NONBLOCK);
      const std::string filler(4096, '.');
      for (ssize_t n; (n = ::write(errPipe[1], filler.data(), filler.size())) > 0;) {
        c.stderrFill += static_cast<size_t>(n);
      }
    }

    // Everything the child needs is prepared before fork.
    std::vector<std::string> argvText{s.argv0};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText = s.env.value_or(std::vector<std::string>{});
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string cwd = dir_.string();
    const std::string uidMap = "0 " + std::to_string(::getuid()) + " 1";
    const std::string gidMap = "0 " + std::to_string(::getgid()) + " 1";

    c.pid = ::fork();
    if (c.pid == 0) {
      // The child starts as a user's shell would start it: SIGPIPE at its default action.
      ::signal(SIGPIPE, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      if (::chdir(cwd.c_str()) != 0) _exit(127);
      if (s.withoutDevNull && !hideDevices(uidMap, gidMap)) _exit(kNoNamespace);
      // Out of the bounding set, a capability is not granted to root at exec either.
      if (s.filePermissionsHold && ::geteuid() == 0 &&
          (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
           ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0))
        _exit(kNoNamespace);
      if (s.addressSpace != 0) {
        const rlimit limit{s.addressSpace, s.addressSpace};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
      }
      if (s.fileSize != RLIM_INFINITY) {
        const rlimit limit{s.fileSize, s.fileSize};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
      }
      auto place = [](int from, int to) {
        if (from == -2) {
          ::close(to);
        } else if (from == to) {
          ::fcntl(to, F_SETFD, 0);
        } else {
          ::dup2(from, to);
        }
      };
      place(inFd, STDIN_FILENO);
      place(outFd, STDOUT_FILENO);
      ::dup2(errPipe[1], STDERR_FILENO);
      ::close_range(3, ~0U, 0);  // whatever the test inherited stays out of the child
      if (s.openFiles != 0) {
        const rlimit limit{s.openFiles, s.openFiles};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(127);
      }
      if (s.env) {
        ::execve(ZUV_BINARY, argv.data(), envp.data());
      } else {
        ::execv(ZUV_BINARY, argv.data());
      }
      _exit(127);
    }
    if (c.pid < 0) ADD_FAILURE() << "fork";
    for (int fd : {outPipe[1], errPipe[1], inPipe[0], emptyInput}) {
      if (fd >= 0) ::close(fd);
    }
    c.out = outPipe[0];
    c.err = errPipe[0];
    c.in = inPipe[1];
    return c;
  }

  // Collects everything the child writes until it has ended, and its status.
  static Outcome finish(Child& c, milliseconds deadline = kDeadline) {
    Outcome o;
    if (c.in >= 0) ::close(c.in);
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::vector<std::pair<int, std::string*>> open;
    if (c.out >= 0) open.push_back({c.out, &o.out});
    if (c.err >= 0) open.push_back({c.err, &o.err});
    while (!open.empty()) {
      const auto left = std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ADD_FAILURE() << "zuv did not end in time";
        ::kill(c.pid, SIGKILL);
        break;
      }
      std::vector<pollfd> fds;
      for (auto& [fd, text] : open) fds.push_back({fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) <= 0) continue;
      for (size_t i = fds.size(); i-- > 0;) {
        if (fds[i].revents == 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          open[i].second->append(buf, static_cast<size_t>(n));
        } else {
          open.erase(open.begin() + static_cast<ptrdiff_t>(i));
        }
      }
    }
    for (int fd : {c.out, c.err}) {
      if (fd >= 0) ::close(fd);
    }
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return o;
  }

  Outcome run(const std::vector<std::string>& args, const Streams& s = {}) const {
    Child c = start(args, s);
    Outcome o = finish(c, s.deadline);
    // Every start leaves a profile file behind, whatever happens afterwards.
    EXPECT_TRUE(fs::is_regular_file(path("cpu.pprof"))) << o;
    return o;
  }

  // Runs zuv on `source`, saved as "prog.zuv", with `input` as a regular file on standard input.
  Outcome runSource(const std::string& source, const std::string& input = "") const {
    file("prog.zuv", source);
    const int in = memoryFile(input);
    Outcome o = run({"prog.zuv"}, {.stdinFd = in});
    ::close(in);
    return o;
  }
};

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
// Reads a bit and prints it back when it is 1.
const std::string kEcho =
    "LINE NUMBER ZERO CODE READ GOTO ONE IF THE JUMP REGISTER IS ONE\nLINE NUMBER ONE CODE PRINT ONE\n";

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

TEST_F(E2E, NormalEndCompletesTheProfile) {
  file("cpu.pprof", "left over from an earlier run");
  const Outcome o = runSource(printing("1"));
  ASSERT_EQ(o.status, 0) << o;
#if ZUV_PROFILER
  // Stopping the profiler writes the profile before the file is closed.
  EXPECT_GT(fs::file_size(path("cpu.pprof")), 0u);
#endif
}

TEST_F(E2E, UsageErrorEmptiesAnOldProfile) {
  file("cpu.pprof", "left over from an earlier run");
  const Outcome o = run({});
  EXPECT_EQ(o.status, 2) << o;
  EXPECT_EQ(fs::file_size(path("cpu.pprof")), 0u);
}

// ---- The profile file cannot be created ------------------------------------------------------

class ProfileNotCreatable : public E2E, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(ProfileNotCreatable, StopsBeforeAnythingElse) {
  fs::create_directory(path("cpu.pprof"));  // fails for root as well
  file("prog.zuv", kEcho);
  ::mkfifo(path("fifo").c_str(), 0600);  // opening it would block
  const int in = memoryFile("\x80\x80");
  Child c = start(GetParam(), {.stdinFd = in});
  const Outcome o = finish(c);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "zuv: open cpu.pprof: is a directory\n");  // no usage text either
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(offsetOf(in), 0);
  ::close(in);
}

INSTANTIATE_TEST_SUITE_P(Driver, ProfileNotCreatable,
                         ::testing::Values(std::vector<std::string>{"prog.zuv"},
                                           std::vector<std::string>{"fifo"}, std::vector<std::string>{},
                                           std::vector<std::string>{"nosuch.zuv"}),
                         [](const auto& info) {
                           std::string name = info.param.empty() ? "NoArgument" : info.param[0];
                           for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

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

// ---- A profile that cannot be written ----------------------------------------------------------

struct ProfileLimitCase {
  const char* name;
  rlim_t fileSize;  // bytes; every profile is larger
};

void PrintTo(const ProfileLimitCase& c, std::ostream* os) { *os << c.name; }

class ProfileCutShort : public E2E, public ::testing::WithParamInterface<ProfileLimitCase> {};

// The profile stops growing at the file size limit, before it is complete or part-way through
// a write: the run that ended normally still ends with status 0 and nothing on standard error.
TEST_P(ProfileCutShort, LeavesTheRunsEndAlone) {
  file("prog.zuv", printing("1"));
  const Outcome o = run({"prog.zuv"}, {.fileSize = GetParam().fileSize});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "\x80");
  EXPECT_EQ(o.err, "");
#if ZUV_PROFILER
  EXPECT_EQ(fs::file_size(path("cpu.pprof")), GetParam().fileSize) << "what was written before stays";
#endif
}

INSTANTIATE_TEST_SUITE_P(Driver, ProfileCutShort,
                         ::testing::Values(ProfileLimitCase{"Nothing", 0}, ProfileLimitCase{"OneByte", 1},
                                           ProfileLimitCase{"InTheHeader", 20},
                                           ProfileLimitCase{"InTheMaps", 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

// Something else than a file in the place of the profile: the run ends as it would otherwise.
TEST_F(E2E, ProfileInPlaceOfAFile) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
  } places[] = {
      {"a full device", [](const fs::path& p) { fs::create_symlink("/dev/full", p); }},
      // A FIFO that nobody reads holds nothing up.
      {"a FIFO nobody reads", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
  };
  file("prog.zuv", printing("1"));
  for (const auto& place : places) {
    fs::remove(path("cpu.pprof"));
    place.make(path("cpu.pprof"));
    Child c = start({"prog.zuv"});
    const Outcome o = finish(c);
    EXPECT_EQ(o.status, 0) << place.name;
    EXPECT_EQ(o.out, "\x80") << place.name;
    EXPECT_EQ(o.err, "") << place.name;
  }
}

// A profile file that the user may write but not read is emptied and written like any other.
TEST_F(E2E, ProfileInAWriteOnlyFile) {
  file("cpu.pprof", "left over from an earlier run");
  fs::permissions(path("cpu.pprof"), fs::perms::owner_write);
  file("prog.zuv", printing("1"));
  const Outcome o = run({"prog.zuv"}, {.filePermissionsHold = true});
  if (o.status == kNoNamespace) GTEST_SKIP() << "the capabilities of root cannot be dropped here";
  EXPECT_EQ(o.status, 0) << o;
  EXPECT_EQ(o.out, "\x80");
  EXPECT_EQ(o.err, "");
#if ZUV_PROFILER
  EXPECT_GT(fs::file_size(path("cpu.pprof")), 0u);
  EXPECT_EQ(read("cpu.pprof").find("left over"), std::string::npos);
#else
  EXPECT_EQ(fs::file_size(path("cpu.pprof")), 0u);
#endif
  // A file it may read but not write is still refused.
  fs::permissions(path("cpu.pprof"), fs::perms::owner_read);
  const Outcome refused = run({"prog.zuv"}, {.filePermissionsHold = true});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "zuv: open cpu.pprof: permission denied\n");
}

// Whoever reads a FIFO in the place of the profile file receives the profile.
TEST_F(E2E, ProfileThroughAFifo) {
  ASSERT_EQ(::mkfifo(path("cpu.pprof").c_str(), 0600), 0);
  const int reader = ::open(path("cpu.pprof").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  file("prog.zuv", printing("1"));
  Child c = start({"prog.zuv"});
  const Outcome o = finish(c);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "\x80");
  EXPECT_EQ(o.err, "");
#if ZUV_PROFILER
  EXPECT_FALSE(readFor(reader, 1, kDeadline).empty());
#endif
  ::close(reader);
}

// ---- The profiler takes no configuration -----------------------------------------------------

struct EnvCase {
  const char* name;
  std::vector<std::string> env;
};

void PrintTo(const EnvCase& c, std::ostream* os) { *os << c.name; }

class ProfilerEnvironment : public E2E, public ::testing::WithParamInterface<EnvCase> {};

// The variables that the profiler library reads change nothing: no text on standard error, the
// profile where it always is.
TEST_P(ProfilerEnvironment, IsIgnored) {
  file("prog.zuv", printing("1"));
  const Outcome normal = run({"prog.zuv"}, {.env = GetParam().env});
  EXPECT_EQ(normal.status, 0);
  EXPECT_EQ(normal.out, "\x80");
  EXPECT_EQ(normal.err, "");
#if ZUV_PROFILER
  EXPECT_GT(fs::file_size(path("cpu.pprof")), 0u);
#endif
  EXPECT_FALSE(fs::exists(path("elsewhere.prof")));
  const Outcome wrong = run({}, {.env = GetParam().env});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.err, usage());
}

INSTANTIATE_TEST_SUITE_P(
    Driver, ProfilerEnvironment,
    ::testing::Values(
        EnvCase{"StacktraceMethodVerbose", {"TCMALLOC_STACKTRACE_METHOD_VERBOSE=1"}},
        EnvCase{"UnknownStacktraceMethod", {"TCMALLOC_STACKTRACE_METHOD=bogus"}},
        EnvCase{"ChosenStacktraceMethod",
                {"TCMALLOC_STACKTRACE_METHOD=generic_fp", "TCMALLOC_STACKTRACE_METHOD_VERBOSE=1"}},
        EnvCase{"Verbose", {"PERFTOOLS_VERBOSE=10"}},
        EnvCase{"ProfileElsewhere",
                {"CPUPROFILE=elsewhere.prof", "CPUPROFILE_FREQUENCY=1000", "CPUPROFILE_REALTIME=1",
                 "CPUPROFILESIGNAL=12"}},
        EnvCase{"UnopenableProfile", {"CPUPROFILE=/nonexistent/x.prof"}},
        EnvCase{"PerThreadTimers",
                {"CPUPROFILE_PER_THREAD_TIMERS=1", "CPUPROFILE_TIMER_SIGNAL=40", "PERFTOOLS_VERBOSE=1"}}),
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
