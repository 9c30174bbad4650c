// The token reader of a parse, and the interface the parser (syntax.y) pulls tokens through.
// Internal to the front end: users parse with the entry points of lex.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ast.h"
#include "text/charsource.h"
#include "errors/error.h"
#include "lex.h"
#include "analysis/scan.h"
#include "syntax.hh"

namespace zuv {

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

  // The byte offset of the first letter of the token that Lex returned last.
  int64_t TokenStart() const { return tokOff_; }
  // When set, every keyword read goes here too (for ParseAndScan).
  std::vector<KeywordSpan>* keywords = nullptr;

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
    if (keywords) [[unlikely]]
      keywords->push_back({static_cast<uint32_t>(tokOff_), static_cast<uint32_t>(off),
                           static_cast<Keyword>(code - kFirstToken)});
    return code;
  }
  // r itself when it is a buffered reader, whose buffered ASCII bytes Lex reads directly.
  BufferedCharReader* const ahead_;
};

// Parse over a token reader made by the caller.
ParseResult parseWith(lex& lexer);

}  // namespace zuv
