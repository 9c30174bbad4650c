// Reading a program's source file for the commands, and the messages they write about it.
#include "commands/source.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "charsource.h"
#include "lex.h"

namespace zuv::commands {
namespace {

// A file stream that keeps a copy of every byte it delivers.
class recordingStream final : public ByteStream {
 public:
  recordingStream(ByteStream& in, std::string& copy) : in_(in), copy_(copy) {}
  error Read(char* buf, size_t cap, size_t& got) override {
    error err = in_.Read(buf, cap, got);
    if (!err) copy_.append(buf, got);
    return err;
  }

 private:
  ByteStream& in_;
  std::string& copy_;
};

// Reads on through the recording stream until the text holds a line feed at or after offset
// `from`, or the file ends.
void readToLineEnd(recordingStream& in, const std::string& text, size_t from) {
  char buf[BufferedCharReader::kBufferSize];
  while (text.find('\n', from) == std::string::npos) {
    from = std::max(from, text.size());  // what is there holds no line feed
    size_t got = 0;
    if (in.Read(buf, sizeof buf, got) || got == 0) return;
  }
}

}  // namespace

error ReadSource(const char* path, Program& prog, std::string* text) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return NewPathError("open", path, errno);
  error err;
  {
    FileStream file(fd, path);
    std::string discarded;
    recordingStream recorded(file, text ? *text : discarded);
    ByteStream& in = text ? static_cast<ByteStream&>(recorded) : file;
    BufferedCharReader reader(in);
    auto [parsed, parseErr] = Parse(reader);
    if (parseErr) {
      if (text) {
        const auto* located = dynamic_cast<const ParseError*>(parseErr.get());
        readToLineEnd(recorded, *text, located ? static_cast<size_t>(located->Offset) : 0);
      }
      ::close(fd);
      return parseErr;
    }
    prog = std::move(parsed);
  }
  if (::close(fd) != 0 && errno != EINTR) err = NewPathError("close", path, errno);
  return err;
}

bool AwaitReady(int fd, short events) {
  pollfd p{fd, events, 0};
  for (;;) {
    if (::poll(&p, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

void WriteStderr(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && AwaitReady(STDERR_FILENO, POLLOUT)) {
      continue;
    } else {
      return;  // nowhere left to report to
    }
  }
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
