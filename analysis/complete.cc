// Completion: the keywords and phrases that the grammar takes at the cursor, after the letters
// typed before it. Whether the grammar takes a keyword there is asked of the parser itself: the
// line's text before the cursor with the keyword after it is parsed, and the keyword is taken
// when the parse does not fail on it.
#include <algorithm>

#include "analysis/document_parts.h"
#include "analysis/reading.h"
#include "lex.h"

namespace zuv::analysis {
namespace {

// Phrases that completion offers beside the single keywords: what a statement or an operand
// spells with several. After the first keywords of one, the rest of it is offered too.
constexpr std::string_view kPhrases[] = {
    "LINE NUMBER",      "THE JUMP REGISTER EQUALS", "IF THE JUMP REGISTER IS",
    "THE ADDRESS OF",   "THE VALUE BEYOND",         "THE VALUE AT",
    "OPEN PARENTHESIS", "CLOSE PARENTHESIS",
};

// Beyond this many bytes of a line before the cursor, what the grammar takes is not asked.
constexpr uint32_t kAskedLimit = 1 << 16;

std::vector<std::string_view> wordsOf(std::string_view phrase) {
  std::vector<std::string_view> out;
  for (size_t at = 0; at < phrase.size();) {
    const size_t space = std::min(phrase.find(' ', at), phrase.size());
    out.push_back(phrase.substr(at, space - at));
    at = space + 1;
  }
  return out;
}

}  // namespace

std::vector<Completion> Document::Complete(uint32_t offset) const {
  std::vector<Completion> out;
  if (offset > text_.size()) return out;
  // The text of the line the cursor is in, up to the cursor (the text before the first line if
  // none is): its keywords are what a parse has read when it comes to the cursor.
  const auto after = std::lower_bound(lines_.begin(), lines_.end(), offset,
                                      [](const ProgramLine& l, uint32_t o) { return l.span.begin < o; });
  const uint32_t start = after == lines_.begin() ? 0 : std::prev(after)->span.begin;
  const std::string_view before = std::string_view(text_).substr(start, offset - start);
  const Scan scan = ScanKeywords(before);
  if (scan.err && static_cast<const ParseError&>(*scan.err).Err != ErrUnexpectedEndOfInput) return out;
  // The letters typed since the last whole keyword (white space may stand among them).
  uint32_t begin = scan.keywords.empty() ? 0 : scan.keywords.back().end;
  std::string typed;
  for (uint32_t i = begin; i < before.size(); ++i) {
    if (before[i] >= 'A' && before[i] <= 'Z') {
      if (typed.empty()) begin = i;
      typed += before[i];
    }
  }
  if (typed.empty()) begin = u32(before.size());
  const std::string_view read = before.substr(0, begin);

  // Whether the grammar takes these keywords after what was read: the parse of the text with
  // them must not fail before their end.
  const bool ask = read.size() <= kAskedLimit;
  std::string trial;
  const auto takes = [&](const std::vector<std::string_view>& words) {
    if (!ask) return true;
    trial.assign(read);
    for (std::string_view w : words) trial.append(" ").append(w);
    const auto end = u32(trial.size());
    trial += ' ';  // a failure at the end of the text then stands after them
    reading::reader r(trial, 0);
    reading::piece p;
    uint32_t next;
    return !r.Next(p, next) || !p.failure || p.failedAt > end;
  };
  const auto offer = [&](std::string_view text) {
    std::string letters;
    for (char c : text)
      if (c != ' ') letters += c;
    if (letters.compare(0, typed.size(), typed) != 0) return;
    if (std::any_of(out.begin(), out.end(), [&](const Completion& c) { return c.text == text; })) return;
    if (takes(wordsOf(text))) out.push_back({std::string(text), {start + begin, offset}});
  };
  // At the start of a text line, a new line first.
  const size_t lineStart = read.find_last_of("\r\n");
  const bool atLineStart =
      read.find_first_not_of(" \t", lineStart == std::string_view::npos ? 0 : lineStart + 1) ==
          std::string_view::npos &&
      (lineStart != std::string_view::npos || start == 0);
  if (atLineStart) offer("LINE NUMBER");
  // There, a digit would go on with a number of the line above: not what is meant.
  const bool newLine = atLineStart && !out.empty();
  for (int k = 0; k < kKeywordCount; ++k) {
    const auto keyword = static_cast<Keyword>(k);
    if (atLineStart && keyword == Keyword::LINE) continue;
    if (newLine && isDigit(keyword)) continue;
    offer(KeywordText(keyword));
  }
  // Phrases, and the rest of a phrase whose first keywords stand just before the cursor.
  for (std::string_view phrase : kPhrases) {
    const std::vector<std::string_view> words = wordsOf(phrase);
    for (size_t m = 0; m + 1 < words.size(); ++m) {
      if (m > scan.keywords.size()) break;
      bool stands = true;
      for (size_t w = 0; w < m && stands; ++w)
        stands = KeywordText(scan.keywords[scan.keywords.size() - m + w].keyword) == words[w];
      if (!stands) continue;
      std::string rest;
      for (size_t w = m; w < words.size(); ++w) rest.append(rest.empty() ? "" : " ").append(words[w]);
      if (words.size() - m >= 2) offer(rest);
    }
  }
  return out;
}

}  // namespace zuv::analysis
