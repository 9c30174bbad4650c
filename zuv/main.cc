// The zuv command: runs one zuv source file with standard input and standard output as the
// program's bit streams, reports every failure with the usage text and exit status 2, and
// records a CPU profile of itself in "cpu.pprof".
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "bitio/fd.h"
#include "commands/standard_streams.h"
#include "engine/runerrors.h"
#include "errors/error.h"
#include "lex.h"
#include "text/quote.h"
#include "zuv/process.h"

#if ZUV_PROFILER
#include <gperftools/profiler.h>
#endif

namespace {

using zuv::error;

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

// Writes the message (if any) with an empty line, then the usage text, and ends the process at
// once: nothing registered to run at exit runs (in particular the profiler writes nothing more,
// and says nothing on standard error). Allocates nothing, so that it serves as well when memory
// has run out.
[[noreturn]] void usage(std::optional<std::string_view> message = std::nullopt) {
  report r;
  if (message) {
    r.add(*message);
    r.add("\n\n");
  }
  const std::string_view invocationName = zuv::driver::InvocationName();
  r.add("Usage of ");
  zuv::QuoteTo(
      invocationName, [](void* to, std::string_view piece) { static_cast<report*>(to)->add(piece); }, &r);
  r.add(":\n");
  r.add(invocationName);
  r.add(" filename.zuv\n");
  r.flush();
  _exit(2);
}

[[noreturn]] void handle(const error& err) { usage(err->Error()); }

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

void zuv::driver::OutOfMemory() { usage(zuv::kOutOfMemoryText); }

int main(int argc, char** argv) {
  // A closed output pipe, or a file at the size limit, must show as a failed write (or, for
  // standard error, as a lost message) and the process must still end with its own status, not
  // be killed.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);

  // The profiler writes the file through a descriptor of its own; this one creates or empties
  // it, and is closed at a normal end.
  const int cpuprof = zuv::driver::OpenProfile();
  if (cpuprof < 0) {
    writeStderr("zuv: " + zuv::NewPathError("open", "cpu.pprof", errno)->Error() + "\n");
    _exit(2);
  }

  try {
#if ZUV_PROFILER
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
    usage(zuv::kOutOfMemoryText);
  }

#if ZUV_PROFILER
  // The profiler reports its sample counts on standard error as it stops, and its checks print
  // there; a normal end writes nothing there.
  zuv::driver::SilenceStandardError();
  ProfilerStop();
#endif
  ::close(cpuprof);
  return 0;
}
