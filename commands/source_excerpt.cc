// The excerpt of a failed parse's source line (source_excerpt.h).
#include "commands/source_excerpt.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "lex.h"
#include "text/excerpt.h"

namespace zuv::commands {

std::string SourceExcerpt(const error& err, std::string_view text) {
  const auto* located = dynamic_cast<const ParseError*>(err.get());
  // Column 0: the failure came at the line feed before the line, which shows nothing.
  if (!located || located->Line < 1 || located->Column < 1) return "";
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
  return LineExcerpt(line, at);
}

std::string SourceExcerptFromFile(const error& err, const std::string& path) {
  const auto* located = dynamic_cast<const ParseError*>(err.get());
  if (!located || located->Line < 1 || located->Column < 1 || located->Offset < 1) return "";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  // The bytes around the failure: enough before it for a line of usual length, and the rest
  // of the line after it.
  constexpr int64_t kBefore = 1 << 16, kAfter = 1 << 12;
  const int64_t first = std::max<int64_t>(0, located->Offset - kBefore);
  std::string window(static_cast<size_t>(located->Offset - first + kAfter), '\0');
  size_t got = 0;
  while (got < window.size()) {
    const ssize_t n = ::pread(fd, window.data() + got, window.size() - got,
                              static_cast<off_t>(first) + static_cast<off_t>(got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  window.resize(got);
  const auto past = static_cast<size_t>(located->Offset - first);  // just past the last character read
  if (past > window.size()) return "";
  if (first == 0 && located->Line == 1) return SourceExcerpt(err, window);
  const size_t feed = window.rfind('\n', past - 1);
  if (feed != std::string::npos) {
    // The whole line is in the window: the same excerpt as from the whole text.
    std::string_view line = std::string_view(window).substr(feed + 1);
    line = line.substr(0, std::min(line.find('\n'), line.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t at = 0;
    for (int64_t column = 1; at < line.size() && column < located->Column; ++column) {
      do ++at;
      while (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80);
    }
    return LineExcerpt(line, at);
  }
  // A line longer than the window: the caret under the character that ends at the offset.
  std::string_view line =
      std::string_view(window).substr(0, std::min(window.find('\n', past), window.size()));
  size_t at = past - 1;
  for (int back = 0; back < 3 && at > 0 && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80; ++back)
    --at;
  return LineExcerpt(line, at, true);
}

}  // namespace zuv::commands
