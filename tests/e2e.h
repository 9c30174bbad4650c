// The fixture of the zuv command's end-to-end tests: the built binary started in a scratch
// directory with real files and pipes as its standard streams, and what it left.
#pragma once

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

#include "tests/numerals.h"
#include "tests/scratch_dir.h"

namespace zuv::testing::e2e {

namespace fs = std::filesystem;
using namespace std::string_literals;
using std::chrono::milliseconds;

// Only a hang guard: a hung child fails the test instead of hanging it. The slowest of these
// tests, in a sanitized build on two cores shared with six busy loops, took under 2 s; a smaller
// or busier machine must still pass.
inline constexpr milliseconds kDeadline{60000};

inline std::string usage(const std::string& name = "zuv") {
  return "Usage of \"" + name + "\":\n" + name + " filename.zuv\n";
}

// Reads a bit and prints it back when it is 1.
inline const std::string kEcho =
    "LINE NUMBER ZERO CODE READ GOTO ONE IF THE JUMP REGISTER IS ONE\nLINE NUMBER ONE CODE PRINT ONE\n";

inline std::string num(uint64_t n) { return zuv::testing::Numeral(n); }

// A program that prints the given bits ('0'/'1') on the lines first, first + 1, ...; the last of
// them goes on to line `then` when it is given, and otherwise ends the program.
inline std::string printing(const std::string& bits, uint64_t first = 0,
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
inline std::string reading(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    text += "LINE NUMBER " + num(i) + " CODE READ";
    if (i + 1 < n) text += " GOTO " + num(i + 1);
    text += "\n";
  }
  return text;
}

// A regular file holding `bytes`, with no name, positioned at its start.
inline int memoryFile(const std::string& bytes) {
  const int fd = ::memfd_create("zuv-stdin", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return -1;
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

inline off_t offsetOf(int fd) { return ::lseek(fd, 0, SEEK_CUR); }

// Reads from fd until `want` bytes have come, the stream ends, or the deadline passes.
inline std::string readFor(int fd, size_t want, milliseconds deadline) {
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
inline void awaitBlocked(pid_t pid, milliseconds deadline = kDeadline) {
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

inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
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
inline constexpr int kNoNamespace = 125;

inline bool writeFile(const char* path, std::string_view text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool done = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return done;
}

// In the child: a user and mount namespace of its own, in which /dev is an empty file system.
inline bool hideDevices(const std::string& uidMap, const std::string& gidMap) {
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

}  // namespace zuv::testing::e2e
