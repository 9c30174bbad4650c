// The token reader and the parse entry. Source text is upper-case English keywords and white
// space; white space separates nothing and may even stand inside a keyword. The reader counts
// lines, columns (characters) and bytes; every failure of a parse is reported at the counters
// as they stand at the moment it is raised.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast.h"
#include "charsource.h"
#include "errors/error.h"
#include "syntax.hh"

namespace zuv {

// The keyword table: the 24 keywords with their token codes, consecutive in this order.
inline constexpr int64_t kFirstToken = 57346;
inline constexpr std::array<std::pair<std::string_view, int64_t>, 24> tokens{{
    {"ZERO", 57346},    {"ONE", 57347},         {"GOTO", 57348},  {"LINE", 57349},   {"NUMBER", 57350},
    {"CODE", 57351},    {"IF", 57352},          {"THE", 57353},   {"JUMP", 57354},   {"REGISTER", 57355},
    {"IS", 57356},      {"VARIABLE", 57357},    {"VALUE", 57358}, {"AT", 57359},     {"BEYOND", 57360},
    {"ADDRESS", 57361}, {"OF", 57362},          {"NAND", 57363},  {"EQUALS", 57364}, {"OPEN", 57365},
    {"CLOSE", 57366},   {"PARENTHESIS", 57367}, {"PRINT", 57368}, {"READ", 57369},
}};
inline constexpr int64_t kLineToken = 57349;  // where a line begins
static_assert(tokens[3].first == "LINE" && tokens[3].second == kLineToken);

// "zuv: invalid unicode": a byte of the source that begins no valid UTF-8 sequence.
extern const error ErrInvalidUnicode;

using yySymType = yyParser::semantic_type;

// What the parser needs of its token reader.
class yyLexer {
 public:
  virtual ~yyLexer() = default;
  // The code of the next token, or 0 at the end of input. Raises a parseFailure on a bad text.
  virtual int64_t Lex(yySymType* lval) = 0;
  // Raises a parseFailure whose error has exactly this message.
  [[noreturn]] virtual void Error(const std::string& message) = 0;
};

// A failure raised inside a parse, caught by Parse alone.
struct parseFailure {
  error err;
};

// The token reader of one parse.
class lex final : public yyLexer {
 public:
  explicit lex(CharSource& r) : r(r), ahead_(dynamic_cast<BufferedCharReader*>(&r)) {}
  int64_t Lex(yySymType* lval) override;
  [[noreturn]] void Error(const std::string& message) override;

  CharSource& r;
  int64_t line = 1;  // 1 + line feeds consumed
  int64_t col = 0;   // characters consumed since the last line feed
  int64_t off = 0;   // bytes consumed
  Program prog;      // the table, left here by the grammar's actions

  // The place of the k-th line of the text (from 0), once the token after it has been read:
  // from the first letter of its LINE to the end of the token before the next line's LINE.
  SourceSpan sourceOfLine(size_t k) const {
    if (k >= lineMarks_.size()) return {};
    const lineMark& m = lineMarks_[k];
    const int64_t end = k + 1 < lineMarks_.size() ? lineMarks_[k + 1].before : textEnd_;
    return {m.line, m.col, m.off, end - m.off};
  }

 private:
  struct lineMark {
    int64_t line, col, off;  // the first letter of a LINE keyword
    int64_t before;          // the offset just past the token before it
  };
  std::vector<lineMark> lineMarks_;  // every LINE read so far
  int64_t textEnd_ = 0;              // at the end of the text: the offset past its last token
  // Where the token being read began (its first letter).
  int64_t tokLine_ = 0, tokCol_ = 0, tokOff_ = 0;

  // A token was read: code, whose text followed the offset before. Keeps the places of lines.
  int64_t found(int64_t code, int64_t before) {
    if (code == kLineToken) [[unlikely]]
      lineMarks_.push_back({tokLine_, tokCol_, tokOff_, before});
    return code;
  }
  // r itself when it is a buffered reader, whose buffered ASCII bytes Lex reads directly.
  BufferedCharReader* const ahead_;
};

// A parse failure located in the source: "zuv: on line L column C (offset O): <cause>".
class ParseError final : public ErrorValue {
 public:
  ParseError(error err, int64_t line, int64_t column, int64_t offset)
      : Err(std::move(err)), Line(line), Column(column), Offset(offset) {}
  std::string Error() const override;

  error Err;
  int64_t Line, Column, Offset;
};

// Parses a whole source text: the program table and no error, or a handle to no table and a
// ParseError for the first failure. The source is neither closed nor rewound.
std::pair<Program, error> Parse(CharSource& r);

}  // namespace zuv
