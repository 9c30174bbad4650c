// What an editor draws over the text and how it moves through it: semantic tokens, folding,
// selection, the GOTO graph and the places a debugger shows values at.
#include <algorithm>

#include "analysis/document_parts.h"
#include "analysis/line_model.h"
#include "analysis/reading.h"
#include "control/describe.h"

namespace zuv::analysis {
namespace {

// Reads the tokens of the pieces of text from the one that holds `from` while visit returns
// true; visit gets each piece and where the next begins.
template <class Visit>
void readPieces(const std::string& text, const std::vector<ProgramLine>& lines, uint32_t from,
                Visit&& visit) {
  // Finds the first line that begins after `from`; the one before it holds `from`. With lines at
  // 10 and 40, 40 starts the reading at 40, 39 at 10, and 5 at 0, in the prefix. The reader must
  // start where a piece begins.
  const auto after = std::upper_bound(lines.begin(), lines.end(), from,
                                      [](uint32_t o, const ProgramLine& l) { return o < l.span.begin; });
  reading::reader r(text, after == lines.begin() ? 0 : std::prev(after)->span.begin, /*parse=*/false);
  reading::piece p;
  uint32_t next;
  while (r.Next(p, next))
    if (!visit(p, next)) return;
}

}  // namespace

std::vector<SemanticToken> Document::SemanticTokens(Span within) const {
  std::vector<SemanticToken> out, piece;
  readPieces(text_, lines_, within.begin, [&](const reading::piece& p, uint32_t) {
    // Pieces come in text order, so the first one that begins past the range ends the reading.
    if (!p.tokens.empty() && p.tokens.front().begin > within.end) return false;
    piece.clear();
    model::TokensOf(text_, p, piece);
    // A piece can reach beyond the range on both sides, so its tokens are tested one by one; a
    // token that only touches an end is kept.
    for (const SemanticToken& t : piece)
      if (t.span.end >= within.begin && t.span.begin <= within.end) out.push_back(t);
    return true;
  });
  return out;
}

// Adds up the counts kept for the prefix and each line, without reading the text again.
uint32_t Document::SemanticTokenCount() const {
  uint32_t n = prefixTokens_;
  for (const outcome& o : outcomes_) n += o.tokens;
  return n;
}

// Gives tokens from up to but not including to, by their index in the whole text. The kept counts
// let it skip whole pieces unread, so they must agree with what TokensOf yields for the same
// piece.
std::vector<SemanticToken> Document::SemanticTokensAt(uint32_t from, uint32_t to) const {
  // The piece that holds token `from`, counted from the prefix.
  uint32_t before = prefixTokens_, line = 0;
  // With 2 tokens in the prefix and lines of 5 and 4, token 8 lies in the second line: before goes
  // from 2 to 7 and stops, as 7 + 4 is past 8.
  if (from >= before) {
    while (line < outcomes_.size() && before + outcomes_[line].tokens <= from)
      before += outcomes_[line++].tokens;
  } else {
    before = 0;
  }
  const uint32_t start = from < prefixTokens_ || line >= lines_.size() ? 0 : lines_[line].span.begin;
  std::vector<SemanticToken> out;
  uint32_t index = from < prefixTokens_ ? 0 : before;
  reading::reader r(text_, start, /*parse=*/false);
  reading::piece p;
  uint32_t next;
  std::vector<SemanticToken> piece;
  while (index < to && r.Next(p, next)) {
    piece.clear();
    model::TokensOf(text_, p, piece);
    for (const SemanticToken& t : piece) {
      // Tokens of the first piece that precede `from` are counted but not kept.
      if (index >= from && index < to) out.push_back(t);
      ++index;
    }
  }
  return out;
}

// The marks count pieces, which are the lines and the prefix, hence the 1 added. If nothing
// changes afterwards, TokensSinceMark gives all tokens as before and 0 as after.
void Document::MarkTokens() {
  markedBefore_ = markedAfter_ = u32(lines_.size() + 1);
  markedTotal_ = SemanticTokenCount();
}

Document::TokenChanges Document::TokensSinceMark() const {
  // Piece 0 is the prefix and piece i is line i - 1.
  const auto tokensOf = [&](uint32_t piece) {
    return piece == 0 ? prefixTokens_ : outcomes_[piece - 1].tokens;
  };
  const uint32_t pieces = u32(lines_.size() + 1);
  uint32_t before = 0, after = 0;
  // There may be fewer pieces now than the mark counted, so both sums stop at the present number.
  for (uint32_t i = 0; i < std::min(markedBefore_, pieces); ++i) before += tokensOf(i);
  for (uint32_t i = 0; i < std::min(markedAfter_, pieces); ++i) after += tokensOf(pieces - 1 - i);
  const uint32_t total = SemanticTokenCount();
  // The two ends must not overlap in the old tokens or in the new. With 10 tokens at the mark, 7
  // now, 6 before and 4 after, after is cut to 1. Limiting before first keeps the subtractions
  // from going below zero.
  before = std::min({before, total, markedTotal_});
  after = std::min({after, total - before, markedTotal_ - before});
  return {before, after, markedTotal_};
}

std::vector<Span> Document::Folds() const {
  std::vector<Span> out;
  // A GOTO to the line that follows in the text goes on as a program without jumps would; a
  // run ends before a line that any other GOTO names.
  std::vector<bool> named(lines_.size(), false);
  for (uint32_t from = 0; from < lines_.size(); ++from)
    for (uint32_t g = lines_[from].firstGoto; g < lines_[from].endGoto; ++g)
      if (uint32_t to = FindLine(numerals_[gotos_[g].target].value); to != kNone && to != from + 1)
        named[to] = true;
  // run is the first line of the current run. The loop goes one step past the last line to close
  // the final run: of 5 lines with only line index 3 named, 0 to 2 and 3 to 4 fold. A run of one
  // line gives no fold.
  uint32_t run = 0;
  for (uint32_t i = 1; i <= lines_.size(); ++i) {
    if (i < lines_.size() && !named[i]) continue;
    if (i - run >= 2) out.push_back({lines_[run].span.begin, lines_[i - 1].span.end});
    run = i;
  }
  return out;
}

std::vector<Jump> Document::JumpsTo(uint32_t line) const {
  std::vector<Jump> out;
  if (line >= lines_.size() || lines_[line].number == kNone) return out;
  const uint64_t n = numerals_[lines_[line].number].value;
  // Where several lines bear the same number, only the one that FindLine picks is given the jumps.
  for (uint32_t i = 0; i < lines_.size(); ++i)
    for (uint32_t g = lines_[i].firstGoto; g < lines_[i].endGoto; ++g)
      if (numerals_[gotos_[g].target].value == n && !numerals_[gotos_[g].target].overflow &&
          FindLine(n) == line)
        out.push_back({i, line, gotos_[g].span});
  return out;
}

std::vector<Jump> Document::JumpsFrom(uint32_t line) const {
  std::vector<Jump> out;
  if (line >= lines_.size()) return out;
  for (uint32_t g = lines_[line].firstGoto; g < lines_[line].endGoto; ++g) {
    const Numeral& target = numerals_[gotos_[g].target];
    // A target that is too large or names no line leads nowhere and is left out.
    if (uint32_t to = target.overflow ? kNone : FindLine(target.value); to != kNone)
      out.push_back({line, to, gotos_[g].span});
  }
  return out;
}

std::vector<InlineValue> Document::InlineValues(Span range) const {
  std::vector<InlineValue> out;
  readPieces(text_, lines_, range.begin, [&](const reading::piece& p, uint32_t) {
    const auto& t = p.tokens;
    if (!t.empty() && t.front().begin > range.end) return false;
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i].failed || t[i].begin > range.end || t[i].end < range.begin) continue;
      const auto is = [&](size_t k, Keyword w) { return k < t.size() && !t[k].failed && t[k].keyword == w; };
      if (is(i, Keyword::THE) && is(i + 1, Keyword::JUMP) && is(i + 2, Keyword::REGISTER)) {
        out.push_back({{t[i].begin, t[i + 2].end}, "jump"});
        // Together with the loop's own step, this moves past REGISTER.
        i += 2;
      } else if (is(i, Keyword::VARIABLE) && (is(i + 1, Keyword::ZERO) || is(i + 1, Keyword::ONE))) {
        // The numeral is looked up at its first digit, and its end then closes the span, so the
        // value covers VARIABLE and all its digits. The digits themselves match neither form when
        // the loop reaches them.
        const uint32_t n = NumeralAt(t[i + 1].begin);
        if (n == kNone || numerals_[n].overflow) continue;
        out.push_back({{t[i].begin, numerals_[n].span.end}, VariableName(numerals_[n].value)});
      }
    }
    return true;
  });
  return out;
}

}  // namespace zuv::analysis
