#include "analysis/reading.h"

#include <new>
#include <utility>

#include "lexer.h"
#include "text/charsource.h"

namespace zuv::analysis::reading {

// The token reader over the text from `from` on, set to read one line a parse, and the parser
// over it. The token reader's offsets count from `from`.
struct reader::state final : lineSink {
  state(std::string_view text, uint32_t from)
      : text(text), base(from), stream(text.substr(from)), chars(stream), lexer(chars) {
    lexer.ReadByLines();
    lexer.sink = this;
    lexer.keywords = &keywords;
  }

  void Line(pendingLine& l) override {
    if (!out) return;
    out->complete = true;
    out->number = l.number;
    out->stmt = std::move(l.stmt);
    out->goto0 = l.goto0;
    out->goto1 = l.goto1;
  }

  // Moves the keywords read so far into the piece, in their places; a LINE held for the next
  // piece stays.
  void take() {
    const size_t end = keywords.size() - (lexer.HoldsLine() ? 1 : 0);
    for (size_t i = 0; i < end; ++i)
      out->tokens.push_back({base + keywords[i].begin, base + keywords[i].end, base + keywords[i].end, false,
                             keywords[i].keyword});
    keywords.erase(keywords.begin(), keywords.begin() + static_cast<std::ptrdiff_t>(end));
  }

  // Records the token reader's failure as a token, and reads on past it.
  void failedToken(const error& err) {
    take();
    const auto begin = static_cast<uint32_t>(base + lexer.TokenStart());
    const auto end = static_cast<uint32_t>(base + lexer.off);
    // The letters of the unfinished keyword end before the character that failed (its last
    // byte), unless it was the end of the text that did.
    ended = err == ErrUnexpectedEndOfInput;
    const uint32_t last = ended ? end : end - 1;
    uint32_t letters = begin;
    for (uint32_t i = begin; i < last; ++i)
      if (text[i] >= 'A' && text[i] <= 'Z') letters = i + 1;
    out->tokens.push_back({begin, end, letters, true, Keyword::ZERO});
    lexer.Recover();
  }

  std::string_view text;
  uint32_t base;
  StringStream stream;
  BufferedCharReader chars;
  lex lexer;
  std::vector<KeywordSpan> keywords;
  piece* out = nullptr;
  bool ended = false;
  bool parse = true;
};

reader::reader(std::string_view text, uint32_t from, bool parse) : s_(std::make_unique<state>(text, from)) {
  s_->parse = parse;
}
reader::~reader() = default;

bool reader::Next(piece& out, uint32_t& next) {
  state& s = *s_;
  if (s.ended) return false;
  out = piece{};
  s.out = &out;
  s.lexer.failure = nullptr;
  bool tokens = !s.parse;
  if (s.parse) {
    if (zuvyyparse(s.lexer) == 2 || s.lexer.outOfMemory) throw std::bad_alloc();
    tokens = s.lexer.failure != nullptr;
    if (tokens) {
      out.failure = s.lexer.failure;
      out.failedAt = static_cast<uint32_t>(s.base + s.lexer.off);
      out.stmt.reset();
    }
  } else if (!s.lexer.HoldsLine()) {
    // The first token: a LINE that begins the piece, or the text before the first line.
    s.lexer.failure = nullptr;
    try {
      if (s.lexer.Lex(nullptr) == 0 && !s.lexer.HoldsLine()) s.ended = true;
    } catch (const parseFailure& f) {
      s.lexer.failure = f.err;
    }
  } else {
    s.lexer.Lex(nullptr);  // the LINE held, which begins the piece
  }
  if (tokens && !s.ended) {
    // The rest of the piece, to its end: the next LINE, or the end of the text.
    s.lexer.EndLineAtNextLine();
    bool inLex = s.lexer.FailedInLex();
    error err = s.lexer.failure;
    for (;;) {
      if (inLex) {
        s.failedToken(err);
        if (s.ended) break;
      }
      if (s.lexer.HoldsLine()) break;
      inLex = false;
      try {
        if (s.lexer.Lex(nullptr) == 0 && !s.lexer.HoldsLine()) {
          s.ended = true;
          break;
        }
      } catch (const parseFailure& again) {
        inLex = true;
        err = again.err;
      }
    }
  }
  s.take();
  out.isLine = !out.tokens.empty() && !out.tokens[0].failed && out.tokens[0].keyword == Keyword::LINE;
  if (s.lexer.HoldsLine()) {
    next = s.base + s.keywords[0].begin;
  } else {
    s.ended = true;
    next = static_cast<uint32_t>(s.text.size());
  }
  s.out = nullptr;
  return true;
}

bool ParseLineAt(std::string_view text, uint32_t from, piece& out) {
  reader r(text, from);
  uint32_t next;
  return r.Next(out, next) && !out.failure && out.isLine;
}

}  // namespace zuv::analysis::reading
