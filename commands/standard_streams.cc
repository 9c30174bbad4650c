// The commands' standard streams (standard_streams.h).
#include "commands/standard_streams.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include "bitio/fd.h"

namespace zuv::commands {

__attribute__((no_sanitize("address", "undefined"))) void HoldStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    // Going upward matters: the lower numbers are taken by now, so the open below normally returns
    // fd itself. With 0 open and 1 closed it returns 1, which is left open as the placeholder.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = ::open("/", O_PATH);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

bool WriteStderr(std::string_view text) {
  while (!text.empty()) {
    // A partial write drops only the bytes taken, so the next round resumes after them; a result
    // of 0 ends the loop as a failure.
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
               bitio::AwaitReady(STDERR_FILENO, POLLOUT)) {
      continue;
    } else {
      return false;  // nowhere left to report to
    }
  }
  return true;
}

std::string EscapedExceptionReport() {
  const std::type_info* thrown = abi::__cxa_current_exception_type();
  // This return also protects the rethrow below: a bare throw with no exception being handled
  // calls std::terminate.
  if (thrown == nullptr) return "terminate called without an active exception\n";
  int status = -1;
  char* readable = abi::__cxa_demangle(thrown->name(), nullptr, nullptr, &status);
  std::string report = "terminate called after throwing an instance of '";
  report += status == 0 && readable ? readable : thrown->name();
  report += "'\n";
  // The demangler allocates its result with malloc, so it is freed here, after report has copied
  // it; null is harmless.
  std::free(readable);
  try {
    // Rethrowing lets the handlers sort the exception by type; one not derived from std::exception
    // adds no what() line.
    throw;
  } catch (const std::exception& e) {
    report += "  what():  " + std::string(e.what()) + "\n";
  } catch (...) {
  }
  return report;
}

}  // namespace zuv::commands
