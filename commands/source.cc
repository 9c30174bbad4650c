// The messages the commands write on standard error.
#include "commands/source.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include "bitio/fd.h"
#include "lex.h"

namespace zuv::commands {

__attribute__((no_sanitize("address", "undefined"))) void HoldStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = ::open("/", O_PATH);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

void WriteStderr(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
               bitio::AwaitReady(STDERR_FILENO, POLLOUT)) {
      continue;
    } else {
      return;  // nowhere left to report to
    }
  }
}

std::string EscapedExceptionReport() {
  const std::type_info* thrown = abi::__cxa_current_exception_type();
  if (thrown == nullptr) return "terminate called without an active exception\n";
  int status = -1;
  char* readable = abi::__cxa_demangle(thrown->name(), nullptr, nullptr, &status);
  std::string report = "terminate called after throwing an instance of '";
  report += status == 0 && readable ? readable : thrown->name();
  report += "'\n";
  std::free(readable);
  try {
    throw;
  } catch (const std::exception& e) {
    report += "  what():  " + std::string(e.what()) + "\n";
  } catch (...) {
  }
  return report;
}

std::string SourceExcerpt(const error& err, std::string_view text) {
  const auto* located = dynamic_cast<const ParseError*>(err.get());
  if (!located || located->Line < 1) return "";
  // The line's first byte: just past its predecessor's line feed.
  size_t begin = 0;
  for (int64_t l = 1; l < located->Line; ++l) {
    begin = text.find('\n', begin);
    if (begin == std::string_view::npos) return "";
    ++begin;
  }
  size_t end = text.find('\n', begin);
  if (end == std::string_view::npos) end = text.size();
  std::string_view line = text.substr(begin, end - begin);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

  // The byte where the column'th character begins (a UTF-8 sequence is one character).
  auto continuation = [&](size_t i) { return (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80; };
  size_t at = 0;
  for (int64_t column = 1; at < line.size() && column < located->Column; ++column) {
    do ++at;
    while (at < line.size() && continuation(at));
  }
  // A long line (a whole program may stand on one) is shown only around the caret.
  constexpr size_t kContext = 100;
  size_t from = at > kContext ? at - kContext : 0, to = std::min(line.size(), at + kContext);
  while (from > 0 && continuation(from)) --from;
  while (to < line.size() && continuation(to)) ++to;
  std::string shown = from > 0 ? "..." : "";
  std::string caret = from > 0 ? "   " : "";
  shown.append(line.substr(from, to - from));
  if (to < line.size()) shown += "...";
  // Tabs before the caret are copied so that it lines up whatever the tab width.
  for (size_t i = from; i < at; ++i)
    if (!continuation(i)) caret += line[i] == '\t' ? '\t' : ' ';
  return shown + "\n" + caret + "^\n";
}

}  // namespace zuv::commands
