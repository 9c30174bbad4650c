// Parses a zuv program that prints "ok" and a line feed, one PRINT per bit, and runs it with
// standard output as its byte sink.
#include <zuv/charsource.h>
#include <zuv/lex.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

class noInput final : public zuv::ByteSource {
 public:
  zuv::error ReadByte(uint8_t&) override { return zuv::ErrEndOfInput; }
};

class standardOutput final : public zuv::ByteSink {
 public:
  zuv::error WriteByte(uint8_t b) override {
    return std::fputc(b, stdout) == EOF ? zuv::NewError("short write") : nullptr;
  }
};

std::string numeral(unsigned n) {
  std::string digits;
  do {
    digits.insert(0, n & 1 ? " ONE" : " ZERO");
    n >>= 1;
  } while (n);
  return digits;
}

}  // namespace

int main() {
  std::string source;
  unsigned line = 0;
  for (unsigned char c : std::string("ok\n")) {
    for (int bit = 7; bit >= 0; --bit, ++line) {
      source += "LINE NUMBER" + numeral(line) + " CODE PRINT " + ((c >> bit) & 1 ? "ONE" : "ZERO");
      if (line + 1 < 24) source += " GOTO" + numeral(line + 1);
      source += "\n";
    }
  }
  zuv::StringStream text(source);
  zuv::BufferedCharReader chars(text);
  auto [prog, err] = zuv::Parse(chars);
  noInput in;
  standardOutput out;
  if (!err) err = prog.RunByte(in, out);
  if (err) {
    std::fprintf(stderr, "%s\n", err->Error().c_str());
    return 2;
  }
  return 0;
}
