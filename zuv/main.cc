// The zuv command: runs one zuv source file with standard input and standard output as the
// program's bit streams, reports every failure with the usage text and exit status 2, and
// records a CPU profile of itself in "cpu.pprof".
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>
#include <string_view>

#include "commands/source.h"
#include "errors/error.h"
#include "lex.h"
#include "quote.h"

#if ZUV_PROFILER
#include <gperftools/profiler.h>
#endif

namespace {

using zuv::error;

// Runs before any library's initialisers (the ELF pre-initialisation array of the executable),
// so it must not rely on sanitizer instrumentation and calls only plain system wrappers.
__attribute__((no_sanitize("address", "undefined"))) void beforeLibraries(int, char**, char** envp) {
  // A standard stream that the caller left closed must stay unusable: otherwise the first file
  // opened (a library's internal pipe, "cpu.pprof", the source) takes its number and the
  // program's bits would be read from or written into that file. /dev/null opened for the
  // other direction holds the number and refuses reads (0) or writes (1, 2) with EBADF, just
  // as the closed descriptor would.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
  // zuv takes no configuration. The profiler library reads these variables in its own
  // initialisers: CPUPROFILE would send the profile elsewhere (or abort the start when its file
  // cannot be opened), PERFTOOLS_VERBOSE would print on standard error. `environ` is not set
  // yet at this point; the C library takes it from this same array later.
  static constexpr const char* kDropped[] = {"CPUPROFILE", "PERFTOOLS_"};
  char** kept = envp;
  for (char** e = envp; e && *e; ++e) {
    bool drop = false;
    for (const char* prefix : kDropped) {
      const char* a = *e;
      const char* b = prefix;
      while (*b != '\0' && *a == *b) {
        ++a;
        ++b;
      }
      drop = drop || *b == '\0';
    }
    if (!drop) *kept++ = *e;
  }
  if (kept) *kept = nullptr;
}
__attribute__((section(".preinit_array"), used)) void (*const beforeLibrariesEntry)(int, char**,
                                                                                    char**) = beforeLibraries;

std::string_view invocationName;  // the first command-line element
const char* sourcePath = nullptr;
constexpr auto writeStderr = zuv::commands::WriteStderr;

// Ends the process at once: nothing registered to run at exit runs (in particular the
// profiler writes nothing more, and says nothing on standard error).
[[noreturn]] void usage() {
  writeStderr("Usage of " + zuv::Quote(invocationName) + ":\n");
  writeStderr(std::string(invocationName) + " filename.zuv\n");
  _exit(2);
}

[[noreturn]] void handle(const error& err) {
  writeStderr(err->Error() + "\n\n");
  usage();
}

// Waits until fd is ready, for a standard stream that was left in non-blocking mode.
void awaitReady(int fd, short events) {
  pollfd p{fd, events, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

// A standard stream, one byte per read or write call, with nothing buffered between calls.
class inefficient final : public zuv::bitio::ByteSource, public zuv::bitio::ByteSink {
 public:
  inefficient(int rw, const char* name) : rw(rw), name_(name) {}

  error ReadByte(uint8_t& byte) override {
    for (;;) {
      ssize_t n = ::read(rw, b, 1);
      if (n == 1) {
        byte = b[0];
        return nullptr;
      }
      if (n == 0) return zuv::ErrEndOfInput;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        awaitReady(rw, POLLIN);
      } else if (errno != EINTR) {  // an interrupted read moved no byte: repeat it
        return zuv::NewPathError("read", name_, errno);
      }
    }
  }

  error WriteByte(uint8_t byte) override {
    b[0] = byte;
    for (;;) {
      ssize_t n = ::write(rw, b, 1);
      if (n == 1) return nullptr;
      if (n < 0 && errno == EINTR) continue;  // interrupted before the byte moved
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        awaitReady(rw, POLLOUT);
        continue;
      }
      return shortWrite;  // no byte was written
    }
  }

  const int rw;
  uint8_t b[1] = {0};

 private:
  static const error shortWrite;
  const char* name_;
};

const error inefficient::shortWrite = zuv::NewError("short write");

zuv::Program parse() {
  zuv::Program prog;
  if (error err = zuv::commands::ReadSource(sourcePath, prog)) handle(err);
  return prog;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed output pipe must show as a failed write (or, for standard error, as a lost
  // message) and the process must still end with its own status, not be killed.
  ::signal(SIGPIPE, SIG_IGN);

  const int cpuprof = ::open("cpu.pprof", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (cpuprof < 0) {
    writeStderr("zuv: " + zuv::NewPathError("open", "cpu.pprof", errno)->Error() + "\n");
    _exit(2);
  }
#if ZUV_PROFILER
  ProfilerStart("cpu.pprof");
#endif

  invocationName = argc > 0 && argv[0] ? argv[0] : "";
  if (argc != 2) usage();
  sourcePath = argv[1];

  try {
    const zuv::Program prog = parse();
    inefficient r(STDIN_FILENO, "/dev/stdin");
    inefficient w(STDOUT_FILENO, "/dev/stdout");
    if (error err = prog.RunByte(r, w)) handle(err);
  } catch (const std::bad_alloc&) {
    // A source too large, or a run that touches too many variables, for the memory there is:
    // the table and the variables are freed by now, so the report can be made.
    handle(zuv::NewError("zuv: out of memory"));
  }

#if ZUV_PROFILER
  // The profiler reports its sample counts on standard error as it stops; a normal end
  // writes nothing there, so the report goes to /dev/null.
  const int savedStderr = ::dup(STDERR_FILENO);
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devNull >= 0) ::dup2(devNull, STDERR_FILENO);
  ProfilerStop();
  if (savedStderr >= 0) ::dup2(savedStderr, STDERR_FILENO);
#endif
  ::close(cpuprof);
  return 0;
}
