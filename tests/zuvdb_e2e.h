// The fixture of zuvdb's end-to-end tests: the built binary runs in a temporary directory with
// a script on standard input, as a user replays a session, and what it wrote and its exit
// status are kept for the tests; with the small programs the tests run.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "scratch_dir.h"

namespace zuv::testing::zuvdb_e2e {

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

// Flips v0 on line 0 and goes back to it from line 1 while v0 is 1, then prints 1.
constexpr const char* kLoop =
    "LINE NUMBER ZERO CODE VARIABLE ZERO EQUALS VARIABLE ZERO NAND ONE GOTO ONE\n"
    "LINE NUMBER ONE CODE THE JUMP REGISTER EQUALS VARIABLE ZERO GOTO ZERO IF THE JUMP REGISTER IS ONE "
    "GOTO ONE ZERO IF THE JUMP REGISTER IS ZERO\n"
    "LINE NUMBER ONE ZERO CODE PRINT ONE\n";

// Points v0 at v1 and sets it through v0, makes v2 a NAND of *v0 and the unassigned v3, steps
// v0 on, copies v2 into v4 and v5, reads a bit and copies v5 into the jump register.
constexpr const char* kOrigins =
    "LINE NUMBER ZERO CODE VARIABLE ZERO EQUALS THE ADDRESS OF VARIABLE ONE GOTO ONE\n"
    "LINE NUMBER ONE CODE THE VALUE AT VARIABLE ZERO EQUALS ONE GOTO ONE ZERO\n"
    "LINE NUMBER ONE ZERO CODE VARIABLE ONE ZERO EQUALS THE VALUE AT VARIABLE ZERO NAND VARIABLE ONE ONE "
    "GOTO ONE "
    "ONE\n"
    "LINE NUMBER ONE ONE CODE VARIABLE ZERO EQUALS THE ADDRESS OF THE VALUE BEYOND VARIABLE ZERO GOTO ONE "
    "ZERO "
    "ZERO\n"
    "LINE NUMBER ONE ZERO ZERO CODE VARIABLE ONE ZERO ZERO EQUALS VARIABLE ONE ZERO GOTO ONE ZERO ONE\n"
    "LINE NUMBER ONE ZERO ONE CODE VARIABLE ONE ZERO ONE EQUALS VARIABLE ONE ZERO ZERO GOTO ONE ONE ZERO\n"
    "LINE NUMBER ONE ONE ZERO CODE READ GOTO ONE ONE ONE\n"
    "LINE NUMBER ONE ONE ONE CODE THE JUMP REGISTER EQUALS VARIABLE ONE ZERO ONE\n";

// Prints 1, 0, 1, 0, ... for ever: a byte 0xaa every eight lines.
constexpr const char* kBitLoop =
    "LINE NUMBER ZERO CODE PRINT ONE GOTO ONE\n"
    "LINE NUMBER ONE CODE PRINT ZERO GOTO ZERO\n";

struct Outcome {
  int status = -1;
  std::string out, err;
};

// How the child's standard streams are set up.
struct Streams {
  bool merged = false;          // standard error goes where standard output goes
  int closed = -1;              // this one of 0, 1, 2 is closed
  bool blockInterrupt = false;  // SIGINT blocked (and so held until zuvdb takes it)
};

class Zuvdb : public zuv::testing::ScratchDir {
 protected:
  Zuvdb() : ScratchDir("zuvdb-e2e") {}

  // Starts zuvdb in the temporary directory with `stdinText` as standard input (a regular file)
  // and files as standard output and standard error; returns its process id.
  pid_t start(const std::vector<std::string>& args, const std::string& stdinText, Streams how) const {
    file(".stdin", stdinText);
    std::vector<std::string> argvText{"zuvdb"};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string cwd = dir_.string();
    // The child starts with SIGINT blocked when asked, before anything could send it one.
    sigset_t interrupt, before;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    if (how.blockInterrupt) sigprocmask(SIG_BLOCK, &interrupt, &before);
    const pid_t pid = ::fork();
    if (pid != 0 && how.blockInterrupt) sigprocmask(SIG_SETMASK, &before, nullptr);
    if (pid == 0) {
      if (::chdir(cwd.c_str()) != 0) _exit(127);
      const int in = ::open(".stdin", O_RDONLY);
      const int out = ::open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0666);
      const int err = ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (in < 0 || out < 0 || err < 0) _exit(127);
      ::dup2(in, STDIN_FILENO);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(how.merged ? out : err, STDERR_FILENO);
      ::close(in);
      ::close(out);
      ::close(err);
      if (how.closed >= 0) ::close(how.closed);
      ::execv(ZUVDB_BINARY, argv.data());
      _exit(127);
    }
    return pid;
  }

  Outcome finish(pid_t pid, long* maxResidentKiB = nullptr) const {
    Outcome o;
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) {
      ADD_FAILURE() << "zuvdb did not run";
      return o;
    }
    if (maxResidentKiB) *maxResidentKiB = usage.ru_maxrss;
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.out = read(".stdout");
    o.err = read(".stderr");
    return o;
  }

  Outcome run(const std::vector<std::string>& args, const std::string& stdinText = "",
              Streams how = {}) const {
    return finish(start(args, stdinText, how));
  }
};

}  // namespace zuv::testing::zuvdb_e2e
