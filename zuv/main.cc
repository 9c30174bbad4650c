// The zuv command: runs one zuv source file with standard input and standard output as the
// program's bit streams, reports every failure with the usage text and exit status 2, and
// records a CPU profile of itself in "cpu.pprof".
#include <cxxabi.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <typeinfo>

#include "bitio/fd.h"
#include "commands/source.h"
#include "errors/error.h"
#include "lex.h"
#include "quote.h"

#if ZUV_PROFILER
#include <gperftools/profiler.h>
#endif

namespace {

using zuv::error;

std::string_view invocationName;  // the first command-line element
const char* sourcePath = nullptr;

constexpr auto awaitReady = zuv::bitio::AwaitReady;
constexpr auto writeStderr = zuv::commands::WriteStderr;

// A report for standard error, gathered in a fixed buffer: making one allocates no memory.
class report {
 public:
  void add(std::string_view text) {
    while (!text.empty()) {
      if (used_ == sizeof buf_) flush();
      const size_t n = std::min(text.size(), sizeof buf_ - used_);
      std::memcpy(buf_ + used_, text.data(), n);
      used_ += n;
      text.remove_prefix(n);
    }
  }
  void flush() {
    writeStderr({buf_, used_});
    used_ = 0;
  }

 private:
  char buf_[4096];
  size_t used_ = 0;
};

// Writes message and the usage text and ends the process at once: nothing registered to run at
// exit runs (in particular the profiler writes nothing more, and says nothing on standard
// error). Allocates nothing, so that it serves as well when memory has run out.
[[noreturn]] void usage(std::string_view message = {}) {
  report r;
  r.add(message);
  r.add("Usage of ");
  zuv::QuoteTo(
      invocationName, [](void* to, std::string_view piece) { static_cast<report*>(to)->add(piece); }, &r);
  r.add(":\n");
  r.add(invocationName);
  r.add(" filename.zuv\n");
  r.flush();
  _exit(2);
}

[[noreturn]] void handle(const error& err) { usage(err->Error() + "\n\n"); }

constexpr std::string_view kOutOfMemory = "zuv: out of memory\n\n";

// The C++ runtime ends the process through here when an exception escapes, and when there is not
// even the memory to throw one: that is how running out of memory in a library's initialiser,
// before main, shows. It is reported like any failure; anything else is a fault, left to the
// runtime's own report.
[[noreturn]] void terminating() {
  const std::type_info* thrown = abi::__cxa_current_exception_type();
  if (thrown == nullptr || *thrown == typeid(std::bad_alloc)) usage(kOutOfMemory);
  __gnu_cxx::__verbose_terminate_handler();
  _exit(2);  // not reached: the runtime's report aborts
}

// Runs before any library's initialisers (the ELF pre-initialisation array of the executable),
// so it must not rely on sanitizer instrumentation and calls only plain system wrappers (and
// std::set_terminate, which only stores the handler).
__attribute__((no_sanitize("address", "undefined"))) void beforeLibraries(int argc, char** argv,
                                                                          char** envp) {
  invocationName = argc > 0 && argv[0] ? argv[0] : "";
  std::set_terminate(terminating);

  // A standard stream that the caller left closed must stay unusable (before the profiler's
  // initialisers open anything).
  zuv::commands::HoldStandardDescriptors();
  // zuv takes no configuration. The profiler library reads these variables in its own
  // initialisers and as it starts: CPUPROFILE... would send the profile elsewhere or change its
  // signal, timer and rate (or abort the start when its file cannot be opened), PERFTOOLS_...
  // would print on standard error, TCMALLOC_STACKTRACE_METHOD... would choose how stacks are
  // taken and print about it. `environ` is not set yet at this point; the C library takes it
  // from this same array later.
  static constexpr const char* kDropped[] = {"CPUPROFILE", "PERFTOOLS_", "TCMALLOC_STACKTRACE_METHOD"};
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

#if ZUV_PROFILER
// The profiler writes "cpu.pprof" through a descriptor of its own and aborts the process when a
// write fails (a full disk, a file size limit), as it stops or in the middle of a run when its
// buffer fills. The program's run does not depend on its profile: a profile that cannot be
// written is only incomplete. The write() below takes the place of the C library's for every
// caller outside it, the profiler included; a failed write into the profile counts as done, and
// so does every later one, so that the file keeps what was written before the failure.
dev_t profileDevice = 0;
ino_t profileInode = 0;
bool profileKnown = false;
volatile sig_atomic_t lostProfileFd = -1;

bool isProfile(int fd) {
  struct stat st;
  return profileKnown && fd > STDERR_FILENO && ::fstat(fd, &st) == 0 && st.st_dev == profileDevice &&
         st.st_ino == profileInode;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  if (fd > STDERR_FILENO && fd == lostProfileFd) return static_cast<ssize_t>(size);
  const ssize_t n = ::syscall(SYS_write, fd, data, size);
  if (n >= 0 || errno == EINTR) return n;
  const int failure = errno;
  if (isProfile(fd)) {
    lostProfileFd = fd;
    return static_cast<ssize_t>(size);
  }
  errno = failure;
  return n;
}

namespace {
#endif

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
      const int failure = errno;
      if (failure == EINTR) continue;  // an interrupted read moved no byte: repeat it
      if ((failure == EAGAIN || failure == EWOULDBLOCK) && awaitReady(rw, POLLIN)) continue;
      return zuv::NewPathError("read", name_, failure);
    }
  }

  error WriteByte(uint8_t byte) override {
    b[0] = byte;
    for (;;) {
      ssize_t n = ::write(rw, b, 1);
      if (n == 1) return nullptr;
      if (n < 0 && errno == EINTR) continue;  // interrupted before the byte moved
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && awaitReady(rw, POLLOUT)) continue;
      return zuv::bitio::ErrShortWrite;  // no byte was written
    }
  }

  const int rw;
  uint8_t b[1] = {0};

 private:
  const char* name_;
};

zuv::Program parse() {
  auto [prog, err] = zuv::ParseFile(sourcePath);
  if (err) handle(err);
  return prog;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed output pipe, or a file at the size limit, must show as a failed write (or, for
  // standard error, as a lost message) and the process must still end with its own status, not
  // be killed.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);

  // The profiler writes the file through a descriptor of its own. This one is held read-only:
  // it refuses writes, and so it silences the profiler at the end without a new descriptor.
  // (Non-blocking, so that a FIFO in its place does not wait here for a writer.)
  const int cpuprof = ::open("cpu.pprof", O_RDONLY | O_NONBLOCK | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (cpuprof < 0) {
    writeStderr("zuv: " + zuv::NewPathError("open", "cpu.pprof", errno)->Error() + "\n");
    _exit(2);
  }

  try {
#if ZUV_PROFILER
    struct stat profile;
    if (::fstat(cpuprof, &profile) == 0) {
      profileDevice = profile.st_dev;
      profileInode = profile.st_ino;
      profileKnown = true;
    }
    ProfilerStart("cpu.pprof");  // allocates its tables, several megabytes
#endif

    if (argc != 2) usage();
    sourcePath = argv[1];

    const zuv::Program prog = parse();
    inefficient r(STDIN_FILENO, "/dev/stdin");
    inefficient w(STDOUT_FILENO, "/dev/stdout");
    if (error err = prog.RunByte(r, w)) handle(err);
  } catch (const std::bad_alloc&) {
    // The profiler's tables, a source too large, or a run that touches too many variables, for
    // the memory there is: what was being built is freed by now.
    usage(kOutOfMemory);
  }

#if ZUV_PROFILER
  // The profiler reports its sample counts on standard error as it stops, and its checks print
  // there; a normal end writes nothing there. From here on standard error is a copy of the
  // read-only profile descriptor, which refuses every write.
  ::dup2(cpuprof, STDERR_FILENO);
  ProfilerStop();
#endif
  ::close(cpuprof);
  return 0;
}
