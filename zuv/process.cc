// The zuv command's process-level arrangements (process.h).
#include "zuv/process.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>

#include "commands/standard_streams.h"

namespace zuv::driver {
namespace {

std::string_view invocationName;

// A descriptor that only names the root directory, which refuses reads and writes with EBADF
// (as commands::HoldStandardDescriptors uses); -1 when even that cannot be opened.
int refusingDescriptor() { return ::open("/", O_PATH | O_CLOEXEC); }

// The C++ runtime ends the process through here when an exception escapes, and when there is
// not even the memory to throw one: that is how running out of memory in a library's
// initialiser, before main, shows. It is reported like any failure. Any other exception is a
// fault: reported in the words of libstdc++'s handler (whichever runtime this is built with,
// since libc++ has no such handler) and ended with a signal, as the runtime would.
[[noreturn]] void terminating() {
  const std::type_info* thrown = abi::__cxa_current_exception_type();
  if (thrown == nullptr || *thrown == typeid(std::bad_alloc)) OutOfMemory();
  commands::WriteStderr(commands::EscapedExceptionReport());
  std::abort();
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
  commands::HoldStandardDescriptors();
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
// so does every later one, so that the file keeps what was written before the failure. The
// profile is told by its file (device and inode), whatever descriptor writes it.
dev_t profileDevice = 0;
ino_t profileInode = 0;
bool profileKnown = false;
volatile sig_atomic_t lostProfileFd = -1;

bool isProfile(int fd) {
  struct stat st;
  return profileKnown && fd > STDERR_FILENO && ::fstat(fd, &st) == 0 && st.st_dev == profileDevice &&
         st.st_ino == profileInode;
}
#endif

}  // namespace

std::string_view InvocationName() { return invocationName; }

int OpenProfile() {
  // For writing (a file the user may write but not read is fine), created or emptied as the
  // profiler's own open would, but non-blocking: a FIFO in its place must not hold the command
  // up. A FIFO that nobody reads refuses a non-blocking writer (ENXIO); opened for reading
  // too, it has a reader, this descriptor, so the profiler's own open does not wait either.
  int fd = ::open("cpu.pprof", O_WRONLY | O_NONBLOCK | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0 && errno == ENXIO) fd = ::open("cpu.pprof", O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
#if ZUV_PROFILER
  struct stat st;
  if (::fstat(fd, &st) == 0) {
    profileDevice = st.st_dev;
    profileInode = st.st_ino;
    profileKnown = true;
  }
#endif
  return fd;
}

void SilenceStandardError() {
  // At the end, where the source file's descriptor is free again: a run that had the
  // descriptors it needed has this one too. Without it, standard error is closed; nothing
  // opens a file after this.
  const int quiet = refusingDescriptor();
  if (quiet >= 0 && ::dup2(quiet, STDERR_FILENO) == STDERR_FILENO) {
    ::close(quiet);
  } else {
    ::close(STDERR_FILENO);
  }
}

}  // namespace zuv::driver

#if ZUV_PROFILER
extern "C" ssize_t write(int fd, const void* data, size_t size) {
  using namespace zuv::driver;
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
#endif
