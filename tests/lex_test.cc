// The token reader over the buffered character reader, and %q quoting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "lexer.h"
#include "text/charsource.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace zuv {
namespace {

// Hands out its text `chunk` bytes per Read call, then ends, or fails with `failure` if set.
class chunkStream final : public ByteStream {
 public:
  chunkStream(std::string_view text, size_t chunk, error failure = nullptr)
      : text_(text), chunk_(chunk), failure_(std::move(failure)) {}
  error Read(char* buf, size_t cap, size_t& got) override {
    got = std::min({cap, chunk_, text_.size()});
    std::memcpy(buf, text_.data(), got);
    text_.remove_prefix(got);
    if (got == 0 && failure_) return failure_;
    return nullptr;
  }

 private:
  std::string_view text_;
  size_t chunk_;
  error failure_;
};

std::string position(const lex& l) {
  return std::to_string(l.line) + ":" + std::to_string(l.col) + ":" + std::to_string(l.off);
}

std::string tokenName(int64_t code) {
  for (const auto& [text, token] : tokens)
    if (token == code) return std::string(text);
  return "code " + std::to_string(code);
}

// Every step of lexing a text: each keyword with the counters after it, then "EOF" or the
// failure's message, with the counters, e.g. "LINE@1:4:4 EOF@1:4:4".
std::string lexAll(CharSource& source) {
  lex l(source);
  std::string out;
  try {
    for (;;) {
      const int64_t code = l.Lex(nullptr);
      out += (code == 0 ? "EOF" : tokenName(code)) + "@" + position(l);
      if (code == 0) return out;
      out += ' ';
    }
  } catch (const parseFailure& failure) {
    return out + "fail " + failure.err->Error() + "@" + position(l);
  }
}

std::string lexAll(std::string_view text, size_t chunk = BufferedCharReader::kBufferSize) {
  chunkStream bytes(text, chunk);
  BufferedCharReader reader(bytes);
  return lexAll(reader);
}

// Any character source other than the buffered reader, which the token reader can only read
// through ReadChar.
class plainSource final : public CharSource {
 public:
  explicit plainSource(std::string_view text) : bytes_(text), reader_(bytes_) {}
  error ReadChar(int32_t& ch, int64_t& size) override { return reader_.ReadChar(ch, size); }

 private:
  StringStream bytes_;
  BufferedCharReader reader_;
};

struct lexCase {
  const char* name;
  std::string_view text;
  const char* want;
};

TEST(Lex, Tokens) {
  using namespace std::string_view_literals;
  const lexCase cases[] = {
      {"empty input", "", "EOF@1:0:0"},
      {"white space only", "   \n\t \r\n  ", "EOF@3:2:10"},
      {"space inside a keyword", "LI NE", "LINE@1:5:5 EOF@1:5:5"},
      {"line feed inside a keyword", "ZE\nRO", "ZERO@2:2:5 EOF@2:2:5"},
      {"no separators", "LINENUMBERONE", "LINE@1:4:4 NUMBER@1:10:10 ONE@1:13:13 EOF@1:13:13"},
      {"white space after a token is read by the next call", "ONE \n", "ONE@1:3:3 EOF@2:0:5"},
      {"lower case fails at once", "line", "fail zuv: unknown token \"l\"@1:1:1"},
      {"lower case inside a keyword", "LINe", "fail zuv: unknown token \"LINe\"@1:4:4"},
      {"end inside a keyword", "LINE NUMBER ONE ZERO CODE REA",
       "LINE@1:4:4 NUMBER@1:11:11 ONE@1:15:15 ZERO@1:20:20 CODE@1:25:25 fail unexpected EOF@1:29:29"},
      {"end inside a keyword after white space", "CODE REA \n", "CODE@1:4:4 fail unexpected EOF@2:0:10"},
      {"stray two-byte character", "LINE NUMBER ON\u00c9",
       "LINE@1:4:4 NUMBER@1:11:11 fail zuv: unknown token \"ON\u00c9\"@1:15:16"},
      {"stray four-byte character", "O\U0001F600", "fail zuv: unknown token \"O\U0001F600\"@1:2:5"},
      {"well-formed U+FFFD is an ordinary character", "\xEF\xBF\xBD",
       "fail zuv: unknown token \"\xEF\xBF\xBD\"@1:1:3"},
      {"invalid byte FF", "ONE\xFF", "ONE@1:3:3 fail zuv: invalid unicode@1:4:4"},
      {"lone continuation byte", "ONE\x80", "ONE@1:3:3 fail zuv: invalid unicode@1:4:4"},
      {"sequence cut short by the end", "ONE\xE2\x82", "ONE@1:3:3 fail zuv: invalid unicode@1:4:4"},
      {"sequence cut short by a letter", "ONE\xE2\x82ONE", "ONE@1:3:3 fail zuv: invalid unicode@1:4:4"},
      {"overlong form", "ONE\xC0\xAF", "ONE@1:3:3 fail zuv: invalid unicode@1:4:4"},
      {"encoded surrogate", "ONE\xED\xA0\x80", "ONE@1:3:3 fail zuv: invalid unicode@1:4:4"},
      {"above U+10FFFF", "ONE\xF4\x90\x80\x80", "ONE@1:3:3 fail zuv: invalid unicode@1:4:4"},
      {"invalid byte inside a keyword", "ON\xFF", "fail zuv: invalid unicode@1:3:3"},
      {"CR LF", "CODE READ\r\nLINE", "CODE@1:4:4 READ@1:9:9 LINE@2:4:15 EOF@2:4:15"},
      {"lone CR ends no line", "CODE READ\rLINE", "CODE@1:4:4 READ@1:9:9 LINE@1:14:14 EOF@1:14:14"},
      {"U+0085 and U+2028 end no line", "ONE\u0085\u2028ONE", "ONE@1:3:3 ONE@1:8:11 EOF@1:8:11"},
      {"byte-order mark", "\xEF\xBB\xBFLINE", "fail zuv: unknown token \"\\ufeff\"@1:1:3"},
      {"other white space", "ONE\u00a0ZERO\u3000ONE", "ONE@1:3:3 ZERO@1:8:9 ONE@1:12:15 EOF@1:12:15"},
      {"U+1680 and U+205F are white space", "O\u1680N\u205fE", "ONE@1:5:9 EOF@1:5:9"},
      {"U+200B is no white space", "O\u200bNE", "fail zuv: unknown token \"O\\u200b\"@1:2:4"},
      {"U+180E is no white space", "O\u180eNE", "fail zuv: unknown token \"O\\u180e\"@1:2:4"},
      {"zero byte", "ON\0"sv, "fail zuv: unknown token \"ON\\x00\"@1:3:3"},
      {"bell", "O\a", "fail zuv: unknown token \"O\\a\"@1:2:2"},
      {"a keyword needs no look at the next character", "PRINTX",
       "PRINT@1:5:5 fail zuv: unknown token \"X\"@1:6:6"},
      {"a prefix of several keywords", "O", "fail unexpected EOF@1:1:1"},
      {"a two-letter prefix of several keywords", "RE", "fail unexpected EOF@1:2:2"},
      {"a prefix of no keyword", "OX", "fail zuv: unknown token \"OX\"@1:2:2"},
      {"punctuation", "ONE.", "ONE@1:3:3 fail zuv: unknown token \".\"@1:4:4"},
      {"a digit", "VARIABLE 1", "VARIABLE@1:8:8 fail zuv: unknown token \"1\"@1:10:10"},
      {"the longest keyword spread over lines", "PAREN\nTHE\nSIS", "PARENTHESIS@3:3:13 EOF@3:3:13"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lexAll(c.text), c.want) << c.name;
    // The buffer must not change anything, even when the stream trickles in byte by byte.
    EXPECT_EQ(lexAll(c.text, 1), c.want) << c.name << ", one byte per read";
    plainSource plain(c.text);
    EXPECT_EQ(lexAll(plain), c.want) << c.name << ", through ReadChar alone";
  }
}

TEST(Lex, EveryKeyword) {
  for (const auto& [text, code] : tokens) {
    std::string spaced;  // the keyword with white space between and around its letters
    for (char c : text) spaced += std::string(" ") + c;
    StringStream bytes(spaced);
    BufferedCharReader reader(bytes);
    lex l(reader);
    EXPECT_EQ(l.Lex(nullptr), code) << text;
    EXPECT_EQ(l.col, static_cast<int64_t>(2 * text.size())) << text;
    EXPECT_EQ(l.Lex(nullptr), 0) << text;
  }
}

// A keyword that stands in the buffer in one piece is matched in one step; that must give
// what reading letter by letter gives, which a stream of one byte per read forces (its
// buffer never holds enough bytes ahead for the one-step match).
TEST(Lex, WholeKeywordsReadLikeLetters) {
  const std::string tail = std::string(20, ' ') + "ONE";
  for (const auto& [keyword, code] : tokens) {
    const std::string k(keyword);
    const std::string variants[] = {
        k,
        k.substr(0, 1) + " " + k.substr(1),                         // white space inside
        k.substr(0, k.size() - 1) + "\n" + k.substr(k.size() - 1),  // a line feed inside
        k.substr(0, k.size() - 1),                                  // cut short
        k.substr(0, k.size() - 1) + "x",                            // lower case last letter
        k.substr(0, k.size() - 1) + "\u00c9",                       // a letter outside ASCII
        k.substr(0, k.size() - 1) + "\xff",                         // an invalid byte
        k + k,                                                      // twice without a break
        "A" + k,
        "ONE" + k,
    };
    for (const auto& v : variants) {
      const std::string text = "ONE " + v + tail;  // ONE fills the buffer
      EXPECT_EQ(lexAll(text), lexAll(text, 1)) << text;
    }
  }
}

TEST(Lex, ReadFailureIsPassedUp) {
  const error failure = NewError("read prog.zuv: input/output error");
  chunkStream bytes("LINE NU", 3, failure);
  BufferedCharReader reader(bytes);
  lex l(reader);
  EXPECT_EQ(l.Lex(nullptr), tokens[3].second);
  try {
    l.Lex(nullptr);
    FAIL() << "no failure";
  } catch (const parseFailure& f) {
    EXPECT_EQ(f.err, failure);  // the very same error, not a copy or a rewording
    EXPECT_EQ(position(l), "1:7:7");
  }
}

// Characters of two to four bytes, placed so that they straddle the end of the first buffer
// load for one of the paddings, read the same as anywhere else.
TEST(Lex, CharactersAcrossTheBufferBoundary) {
  for (size_t pad = 4080; pad <= 4100; ++pad) {
    // U+3000 and U+00A0 are white space of three and two bytes; U+1F600 ends it with a failure.
    const std::string text = "ONE" + std::string(pad, ' ') + "\u3000ONE\u00a0O\U0001F600";
    const int64_t col = 3 + static_cast<int64_t>(pad) + 4;
    const int64_t off = 3 + static_cast<int64_t>(pad) + 6;
    const std::string want = "ONE@1:3:3 ONE@1:" + std::to_string(col) + ":" + std::to_string(off) +
                             " fail zuv: unknown token \"O\U0001F600\"@1:" + std::to_string(col + 3) + ":" +
                             std::to_string(off + 7);
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{4095}, size_t{1} << 20})
      EXPECT_EQ(lexAll(text, chunk), want) << "padding " << pad << ", chunk " << chunk;
  }
}

struct decodeCase {
  std::string_view bytes;
  char32_t ch;
  int size;
};

// The edges of well-formed UTF-8: each first byte and the ranges its second byte may take.
TEST(Decode, Strict) {
  constexpr char32_t bad = utf8::kReplacement;
  const decodeCase cases[] = {
      {"\x7f", 0x7F, 1},
      {"\x80", bad, 1},
      {"\xc1\xbf", bad, 1},  // overlong two-byte form
      {"\xc2\x80", 0x80, 2},
      {"\xc2\x41", bad, 1},
      {"\xdf\xbf", 0x7FF, 2},
      {"\xe0\x9f\xbf", bad, 1},  // overlong three-byte form
      {"\xe0\xa0\x80", 0x800, 3},
      {"\xed\x9f\xbf", 0xD7FF, 3},
      {"\xed\xa0\x80", bad, 1},  // surrogate
      {"\xee\x80\x80", 0xE000, 3},
      {"\xef\xbf\xbd", 0xFFFD, 3},
      {"\xe2\x82", bad, 1},          // cut short
      {"\xf0\x8f\xbf\xbf", bad, 1},  // overlong four-byte form
      {"\xf0\x90\x80\x80", 0x10000, 4},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"\xf4\x90\x80\x80", bad, 1},  // above U+10FFFF
      {"\xf0\x90\x80", bad, 1},
      {"\xf5\x80\x80\x80", bad, 1},
      {"\xff", bad, 1},
  };
  for (const auto& c : cases) {
    const auto d = utf8::Decode(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(d.ch, c.ch) << Quote(c.bytes);
    EXPECT_EQ(d.size, c.size) << Quote(c.bytes);
  }
}

struct quoteCase {
  std::string_view text;
  const char* want;
};

TEST(Quote, Escapes) {
  using namespace std::string_view_literals;
  const quoteCase cases[] = {
      {"", R"("")"},
      {"LINE", R"("LINE")"},
      {"a \"b\" \\", R"("a \"b\" \\")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"\0\x1f"sv, R"("\x00\x1f")"},
      {"\x7f", R"("\u007f")"},
      {"\u0085", R"("\u0085")"},
      {"\u00a0", R"("\u00a0")"},  // white space other than the ASCII space is not printable
      {"\u200b\ufeff", R"("\u200b\ufeff")"},
      {"\ue000", R"("\ue000")"},  // private use
      {"\u00c9t\u00e9 \u0416 \u4e2d", "\"\u00c9t\u00e9 \u0416 \u4e2d\""},
      {"\u0301", "\"\u0301\""},  // a combining mark
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
      {"\U0001F600", "\"\U0001F600\""},
      {"\U000E0001", R"("\U000e0001")"},  // a format character above U+FFFF
      {"\U0010FFFF", R"("\U0010ffff")"},
      {"O\xff", R"("O\xff")"},
      {"\xE2\x82", R"("\xe2\x82")"},
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.text), c.want) << c.want;
}

}  // namespace
}  // namespace zuv
