// Selection ranges: from a keyword or numeral out through the operands and expressions of the
// statement that hold it, the statement, its line and the whole text. The spans of the
// constructs come from the line's keywords read left to right with a stack (no call nests as
// deeply as the operands do), the way the grammar groups them: prefix operators bind their
// operand, NAND groups to the left, parentheses group what they enclose.
#include <algorithm>

#include "analysis/document_parts.h"
#include "analysis/reading.h"

namespace zuv::analysis {
namespace {

using reading::token;

// The constructs of a statement's side (an expression), each as a span.
class grouping {
 public:
  explicit grouping(std::vector<Span>& out) : out_(out) {}

  // Feeds the keywords of one expression, [first, end) of tokens.
  void Read(const std::vector<token>& t, size_t first, size_t end) {
    const auto is = [&](size_t k, Keyword w) { return k < end && !t[k].failed && t[k].keyword == w; };
    for (size_t i = first; i < end; ++i) {
      if (t[i].failed) return;
      const Keyword k = t[i].keyword;
      if (is(i, Keyword::THE) && (is(i + 1, Keyword::ADDRESS) || is(i + 1, Keyword::VALUE))) {
        stack_.push_back({{t[i].begin, 0}, kPrefix});
        i += 2;
      } else if (is(i, Keyword::OPEN) && is(i + 1, Keyword::PARENTHESIS)) {
        stack_.push_back({{t[i].begin, 0}, kOpen});
        ++i;
      } else if (is(i, Keyword::CLOSE) && is(i + 1, Keyword::PARENTHESIS)) {
        // The expression inside ends; with the parentheses it is an operand.
        if (!closeChain()) return;
        if (stack_.empty() || stack_.back().what != kOpen) return;
        const Span inner = stack_.back().span;  // closeChain left the group's start there
        stack_.pop_back();
        operand({inner.begin, t[i + 1].end});
        ++i;
      } else if (k == Keyword::NAND) {
        if (stack_.empty() || stack_.back().what != kDone) return;
        stack_.back().what = kLeft;
      } else if (k == Keyword::VARIABLE) {
        size_t j = i + 1;
        while (is(j, Keyword::ZERO) || is(j, Keyword::ONE)) ++j;
        operand({t[i].begin, t[j - 1].end});
        i = j - 1;
      } else if (isDigit(k)) {
        operand({t[i].begin, t[i].end});
      } else {
        return;
      }
    }
    closeChain();
  }

 private:
  enum kind : uint8_t { kPrefix, kOpen, kLeft, kDone };
  struct entry {
    Span span;
    kind what;
  };

  // A complete operand: the prefix operators before it take it in, then a NAND before them.
  void operand(Span s) {
    out_.push_back(s);
    while (!stack_.empty() && stack_.back().what == kPrefix) {
      s.begin = stack_.back().span.begin;
      stack_.pop_back();
      out_.push_back(s);
    }
    if (!stack_.empty() && stack_.back().what == kLeft) {
      s.begin = stack_.back().span.begin;
      stack_.pop_back();
      out_.push_back(s);
    }
    stack_.push_back({s, kDone});
  }
  // At the end of an expression: its NAND chain is whole. Leaves the start of an open
  // parenthesis on top, if one encloses it.
  bool closeChain() {
    if (stack_.empty() || stack_.back().what != kDone) return false;
    const Span s = stack_.back().span;
    stack_.pop_back();
    if (!stack_.empty() && stack_.back().what == kOpen) out_.push_back(s);
    return true;
  }

  std::vector<Span>& out_;
  std::vector<entry> stack_;
};

}  // namespace

std::vector<Span> Document::Selection(uint32_t offset) const {
  std::vector<Span> spans;
  const uint32_t line = LineAt(offset);
  if (line != kNone) {
    reading::piece p;
    reading::reader r(text_, lines_[line].span.begin, /*parse=*/false);
    uint32_t next;
    if (r.Next(p, next)) {
      const auto& t = p.tokens;
      const auto is = [&](size_t k, Keyword w) { return k < t.size() && !t[k].failed && t[k].keyword == w; };
      for (const token& k : t) spans.push_back({k.begin, k.end});
      spans.push_back(lines_[line].head);
      for (uint32_t g = lines_[line].firstGoto; g < lines_[line].endGoto; ++g)
        spans.push_back(gotos_[g].span);
      // The statement: after CODE, up to the first GOTO; its sides around EQUALS.
      size_t code = 0;
      while (code < t.size() && !is(code, Keyword::CODE)) ++code;
      size_t end = code + 1, equals = t.size();
      while (end < t.size() && !is(end, Keyword::GOTO)) {
        if (is(end, Keyword::EQUALS) && equals == t.size()) equals = end;
        ++end;
      }
      if (code + 1 < end) {
        spans.push_back({t[code + 1].begin, t[end - 1].end});
        grouping g(spans);
        const bool jump = is(code + 1, Keyword::THE) && is(code + 2, Keyword::JUMP);
        if (equals < end) {
          spans.push_back({t[code + 1].begin, t[equals - 1].end});
          if (equals + 1 < end) spans.push_back({t[equals + 1].begin, t[end - 1].end});
          if (!jump) g.Read(t, code + 1, equals);
          grouping(spans).Read(t, equals + 1, end);
        }
      }
      spans.push_back(lines_[line].span);
    }
  }
  if (const uint32_t n = NumeralAt(offset); n != kNone) spans.push_back(numerals_[n].span);
  spans.push_back({0, u32(text_.size())});
  // The spans that hold offset, innermost first; each holds the one before it.
  std::vector<Span> out;
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return a.end - a.begin != b.end - b.begin ? a.end - a.begin < b.end - b.begin : a.begin > b.begin;
  });
  for (const Span& s : spans) {
    if (s.begin > offset || s.end < offset) continue;
    if (!out.empty() && (s == out.back() || s.begin > out.back().begin || s.end < out.back().end)) continue;
    out.push_back(s);
  }
  return out;
}

}  // namespace zuv::analysis
