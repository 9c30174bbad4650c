// The parse entry points: over a character source, a string and a file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

#include "lexer.h"

namespace zuv {

std::string ParseError::Error() const {
  return "zuv: on line " + std::to_string(Line) + " column " + std::to_string(Column) + " (offset " +
         std::to_string(Offset) + "): " + Err->Error();
}

ParseResult Parse(CharSource& r) {
  lex lexer(r);
  return parseWith(lexer);
}

ParseResult parseWith(lex& lexer) {
  // The parser's stacks outgrowing memory end it as memory running out elsewhere does.
  if (zuvyyparse(lexer) == 2) lexer.outOfMemory = true;
  if (lexer.outOfMemory) throw std::bad_alloc();
  if (lexer.failure)
    return {Program(), std::make_shared<const ParseError>(lexer.failure, lexer.line, lexer.col, lexer.off)};
  return {std::move(lexer.prog), nullptr};
}

ParseResult ParseString(std::string_view text) {
  StringStream bytes(text);
  BufferedCharReader chars(bytes);
  return Parse(chars);
}

namespace {

// A stream that keeps a copy of every byte it delivers.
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
// `from`, kLineTail bytes past `from`, or the stream ends: a file may have no line end at all
// (/dev/zero), and a front end shows no more of a line than that.
constexpr size_t kLineTail = 4096;
void readToLineEnd(recordingStream& in, const std::string& text, size_t from) {
  char buf[BufferedCharReader::kBufferSize];
  const size_t most = from + kLineTail;
  while (text.find('\n', from) == std::string::npos && text.size() < most) {
    from = std::max(from, text.size());  // what is there holds no line feed
    size_t got = 0;
    if (in.Read(buf, std::min(sizeof buf, most - text.size()), got) || got == 0) return;
  }
}

}  // namespace

ParseResult ParseFile(const std::string& path, std::string* text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {Program(), NewPathError("open", path, errno)};
  ParseResult result;
  {
    FileStream file(fd, path);
    std::string discarded;
    recordingStream recorded(file, text ? *text : discarded);
    ByteStream& in = text ? static_cast<ByteStream&>(recorded) : file;
    BufferedCharReader reader(in);
    result = Parse(reader);
    if (result.err) {
      if (text) {
        const auto* located = dynamic_cast<const ParseError*>(result.err.get());
        readToLineEnd(recorded, *text, located ? static_cast<size_t>(located->Offset) : 0);
      }
      ::close(fd);  // the parse failure is what counts
      return result;
    }
  }
  // A close interrupted by a signal has still released the descriptor (Linux): no failure.
  if (::close(fd) != 0 && errno != EINTR) return {Program(), NewPathError("close", path, errno)};
  return result;
}

}  // namespace zuv
