#include "lex.h"

#include <cstring>

#include "quote.h"
#include "utf8.h"

namespace zuv {

const error ErrInvalidUnicode = NewError("zuv: invalid unicode");

namespace {

// The keywords as a trie over 'A' to 'Z'. Since no keyword is a prefix of another, a node
// either ends exactly one keyword or leads on to others, and the reader never backtracks.
struct keywordTrie {
  static constexpr int kMaxNodes = 128;
  int16_t next[kMaxNodes][26];  // child node, or 0 for none (the root is nobody's child)
  int64_t code[kMaxNodes];      // the token ending at this node, or 0
  int nodes = 1;

  keywordTrie() : next{}, code{} {
    for (const auto& [text, token] : tokens) {
      int n = 0;
      for (char c : text) {
        int16_t& child = next[n][c - 'A'];
        if (child == 0) child = static_cast<int16_t>(nodes++);
        n = child;
      }
      code[n] = token;
    }
  }
};

const keywordTrie trie;

// The Unicode White_Space characters.
bool isSpace(int32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

int64_t lex::Lex(yySymType*) {
  // The accumulated text is always a proper prefix of a keyword, so the trie node stands for
  // it; `text` keeps its letters only for the message of an unknown token.
  char text[16];
  int length = 0;
  int node = 0;
  for (;;) {
    int32_t c;
    int64_t size;
    if (error err = r.ReadChar(c, size)) {
      if (err == ErrEndOfInput) {
        if (length == 0) return 0;
        throw parseFailure{ErrUnexpectedEndOfInput};
      }
      throw parseFailure{err};
    }
    off += size;
    ++col;
    if (c == utf8::kReplacement && size == 1) throw parseFailure{ErrInvalidUnicode};
    if (c == '\n') {
      ++line;
      col = 0;
      continue;
    }
    if (isSpace(c)) continue;
    const int child = (c >= 'A' && c <= 'Z') ? trie.next[node][c - 'A'] : 0;
    if (child == 0) {
      std::string accumulated(text, static_cast<size_t>(length));
      AppendUTF8(accumulated, static_cast<char32_t>(c));
      throw parseFailure{NewError("zuv: unknown token " + Quote(accumulated))};
    }
    if (trie.code[child] != 0) return trie.code[child];
    node = child;
    text[length++] = static_cast<char>(c);
  }
}

void lex::Error(const std::string& message) { throw parseFailure{NewError(message)}; }

std::string ParseError::Error() const {
  return "zuv: on line " + std::to_string(Line) + " column " + std::to_string(Column) + " (offset " +
         std::to_string(Offset) + "): " + Err->Error();
}

std::pair<Program, error> Parse(CharSource& r) {
  lex lexer(r);
  yyParser parser(lexer);
  try {
    parser.parse();
  } catch (const parseFailure& failure) {
    return {Program(), std::make_shared<const ParseError>(failure.err, lexer.line, lexer.col, lexer.off)};
  }
  return {std::move(lexer.prog), nullptr};
}

}  // namespace zuv
