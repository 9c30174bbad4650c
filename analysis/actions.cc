// Code actions: a line for a GOTO target that names none, the lines renumbered 0, 1, 2 ... in
// the order of their numbers, an unreachable line taken away, a decimal number written as a
// numeral.
#include <algorithm>
#include <map>

#include "analysis/document_parts.h"
#include "control/describe.h"

namespace zuv::analysis {
namespace {

bool meets(Span a, Span b) { return a.begin <= b.end && b.begin <= a.end; }

bool isBreak(char c) { return c == '\n' || c == '\r'; }

}  // namespace

std::vector<CodeAction> Document::CodeActions(Span range) const {
  std::vector<CodeAction> out;
  const std::string_view text = text_;
  // The index of the diagnostic with this span and start of message, if any.
  const auto diagnosticAt = [&](Span span, std::string_view begins) {
    for (uint32_t i = 0; i < diagnostics_.size(); ++i)
      if (diagnostics_[i].span == span && diagnostics_[i].message.rfind(begins, 0) == 0) return i;
    return kNone;
  };

  if (!failure_) {
    // A line for each target in range that names none, after the line with the next lower
    // number (or before the first line), as a statement that changes nothing but the register.
    std::vector<uint64_t> offered;
    for (const GotoClause& g : gotos_) {
      const uint64_t n = numerals_[g.target].value;
      if (!meets(g.span, range) || FindLine(n) != kNone || std::count(offered.begin(), offered.end(), n))
        continue;
      offered.push_back(n);
      const auto below = std::lower_bound(byNumber_.begin(), byNumber_.end(), n,
                                          [](const auto& e, uint64_t v) { return e.first < v; });
      const std::string added = "LINE NUMBER " + NumeralText(n) + " CODE THE JUMP REGISTER EQUALS ZERO";
      Edit e;
      if (below == byNumber_.begin()) {
        const uint32_t at = lines_[byNumber_.front().second].span.begin;
        e = {{at, at}, added + "\n"};
      } else {
        const uint32_t end = lines_[std::prev(below)->second].span.end;
        const auto eol = std::find_if(text.begin() + end, text.end(), isBreak);
        const auto at = u32(eol - text.begin());
        e = {{at, at}, "\n" + added};
      }
      out.push_back(
          {"Add line " + Decimal(n), "quickfix", {std::move(e)}, diagnosticAt(g.span, "goto target")});
    }

    // Lines no path reaches, one or all of them; each run of them goes with the white space
    // after it, or before it at the end of the text.
    const auto removal = [&](uint32_t first, uint32_t last) -> Span {
      if (last + 1 < lines_.size()) return {lines_[first].span.begin, lines_[last + 1].span.begin};
      return {first > 0 ? lines_[first - 1].span.end : lines_[first].span.begin, lines_[last].span.end};
    };
    for (uint32_t i : unreachable_) {
      if (!meets(lines_[i].span, range)) continue;
      out.push_back({"Remove line " + Decimal(numerals_[lines_[i].number].value),
                     "quickfix",
                     {{removal(i, i), ""}},
                     diagnosticAt(lines_[i].head, "line ")});
    }
    if (unreachable_.size() > 1) {
      CodeAction all{
          "Remove the " + Decimal(unreachable_.size()) + " lines that are never reached", "quickfix", {}};
      for (size_t k = 0; k < unreachable_.size();) {
        size_t j = k;
        while (j + 1 < unreachable_.size() && unreachable_[j + 1] == unreachable_[j] + 1) ++j;
        all.edits.push_back({removal(unreachable_[k], unreachable_[j]), ""});
        k = j + 1;
      }
      out.push_back(std::move(all));
    }

    // The lines numbered 0, 1, 2 ... in the order of their numbers, so that the same line comes
    // first; targets that name no line get the numbers after, in their order.
    std::map<uint64_t, uint64_t> to;
    uint64_t next = 0;
    for (const auto& entry : byNumber_) to[entry.first] = next++;
    std::vector<uint64_t> missing;
    for (const GotoClause& g : gotos_)
      if (!to.count(numerals_[g.target].value)) missing.push_back(numerals_[g.target].value);
    std::sort(missing.begin(), missing.end());
    for (uint64_t m : missing)
      if (!to.count(m)) to[m] = next++;
    CodeAction renumber{"Renumber the lines 0, 1, 2 ...", "refactor.rewrite", {}};
    for (const Numeral& num : numerals_) {
      if (num.role != NumeralRole::LineNumber && num.role != NumeralRole::Target) continue;
      std::string written = NumeralText(to[num.value]);
      if (text.substr(num.span.begin, num.span.end - num.span.begin) != written)
        renumber.edits.push_back({num.span, std::move(written)});
    }
    if (!renumber.edits.empty()) out.push_back(std::move(renumber));
  }

  // A decimal number (typed as a person writes it) in range, written as a numeral.
  const uint32_t from = range.begin > 64 ? range.begin - 64 : 0;
  const uint32_t until = std::min(u32(text.size()), range.end + 64);
  for (uint32_t i = from; i < until; ++i) {
    if (text[i] < '0' || text[i] > '9' || (i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9')) continue;
    uint32_t j = i;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    if (!meets({i, j}, range)) continue;
    const std::optional<uint64_t> n = ParseNumber(text.substr(i, j - i)).value;
    if (!n) continue;
    const auto letter = [](char c) { return c >= 'A' && c <= 'Z'; };
    const std::string numeral = NumeralText(*n);
    std::string written =
        (i > 0 && letter(text[i - 1]) ? " " : "") + numeral + (j < text.size() && letter(text[j]) ? " " : "");
    const uint32_t mends = failure_ && meets(diagnostics_[0].span, {i, j}) ? 0 : kNone;
    out.push_back({"Write " + std::string(text.substr(i, j - i)) + " as " + numeral,
                   "quickfix",
                   {{{i, j}, written}},
                   mends});
  }
  return out;
}

}  // namespace zuv::analysis
