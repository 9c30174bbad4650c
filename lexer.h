// The token reader of a parse, and the interface the parser (syntax.y) pulls tokens through.
// Internal to the front end: users parse with the entry points of lex.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast.h"
#include "errors/error.h"
#include "lex.h"
#include "syntax.hh"
#include "text/charsource.h"

namespace zuv {

using yySymType = yyValue;

// The token codes that Lex returns: one per keyword, consecutive in the order of Keyword, and
// 0 for the end of input.
inline constexpr int64_t kFirstToken = 57346;
constexpr int64_t TokenOf(Keyword k) { return kFirstToken + static_cast<int64_t>(k); }
constexpr Keyword KeywordOf(int64_t code) { return static_cast<Keyword>(code - kFirstToken); }
inline constexpr int64_t kLineToken = TokenOf(Keyword::LINE);  // where a line begins
// The keyword table: each keyword's text with its code.
inline constexpr auto tokens = [] {
  std::array<std::pair<std::string_view, int64_t>, kKeywordCount> table{};
  for (int i = 0; i < kKeywordCount; ++i) table[i] = {kKeywordTexts[i], TokenOf(static_cast<Keyword>(i))};
  return table;
}();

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

// Where a parse that fills no table hands each complete line (the editors' analyses, which
// read a text one numbered line at a time).
class lineSink {
 public:
  virtual void Line(pendingLine& line) = 0;

 protected:
  ~lineSink() = default;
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

  // What the grammar's actions hold while the parser reads: the line being read and its last
  // goto clause (one of each at a time), and what ended the parse.
  zuv::pendingLine pendingLine;
  gotoTargets pendingGoto{};
  error failure;             // the first failure of the parse
  bool outOfMemory = false;  // memory ran out while parsing
  bool failed() const { return failure != nullptr || outOfMemory; }

  // The byte offset of the first letter of the token that Lex returned last.
  int64_t TokenStart() const { return tokOff_; }
  // When set, every keyword read goes here too (for ParseAndScan).
  std::vector<KeywordSpan>* keywords = nullptr;
  // When set, a parse gives each complete line to the sink and fills no table.
  lineSink* sink = nullptr;

  // Reading one numbered line at a time: a LINE that follows the line's first keyword ends the
  // parse as the end of the text would, and the next call of Lex gives it, beginning the next
  // line. So a parse takes one line, and its failures are where a parse of the whole text would
  // report them, had it got there.
  void ReadByLines() { byLines_ = true; }
  // Whether a LINE ended the last parse: it is the first token of the next.
  bool HoldsLine() const { return held_; }
  // Whatever the next LINE read is, it ends the line being read (after a failure of its parse).
  void EndLineAtNextLine() { lineOpen_ = true; }
  // Whether the last failure was the token reader's own.
  bool FailedInLex() const { return failedInLex_; }
  // After a failure of Lex, reads on as if the text that failed had been a token: a letter that
  // ended an unfinished keyword begins the next token; any other character is passed over.
  void Recover();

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

  bool byLines_ = false, lineOpen_ = false, held_ = false, failedInLex_ = false;
  // Set when Lex must begin otherwise than afresh: a held LINE, or a token already begun.
  bool special_ = false;
  int resumeNode_ = 0;  // the trie node the next token begins in (a letter read already)
  // Where Recover lets the next token begin, when a letter ended an unfinished keyword.
  int recoverNode_ = 0;
  int64_t recoverLine_ = 0, recoverCol_ = 0, recoverOff_ = 0;

  // A token was read: code, whose text followed the offset before. Keeps the places of lines.
  int64_t found(int64_t code, int64_t before) {
    if (code != kLineToken && !keywords) [[likely]]
      return code;
    return noted(code, before);
  }
  // found's rare cases, out of the way of the common one: a LINE, and keywords recorded.
  int64_t noted(int64_t code, int64_t before);
  // Lex's beginning when special_ is set.
  int64_t beginSpecially(int& node);
  [[noreturn]] void failInLex(error err) {
    failedInLex_ = true;
    throw parseFailure{std::move(err)};
  }
  // r itself when it is a buffered reader, whose buffered ASCII bytes Lex reads directly.
  BufferedCharReader* const ahead_;
};

// Parse over a token reader made by the caller.
ParseResult parseWith(lex& lexer);

}  // namespace zuv
