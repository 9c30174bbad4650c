// The facts of the whole program, found again after every change: the parse failure as zuv
// reports it (the first line that fails, or a line number used twice before it), and for a
// program that parses, where its GOTOs lead, what no path reaches and how its variables are
// used.
#include <algorithm>
#include <random>

#include "analysis/document_parts.h"
#include "control/describe.h"
#include "engine/runerrors.h"
#include "lex.h"
#include "text/utf8.h"

namespace zuv::analysis {
namespace {

// zuv's line and column of an offset: line feeds alone end lines, and columns count characters.
std::pair<int64_t, int64_t> placeOf(std::string_view text, const std::vector<uint32_t>& feeds,
                                    uint32_t offset) {
  const auto before = std::lower_bound(feeds.begin(), feeds.end(), offset);
  const uint32_t start = before == feeds.begin() ? 0 : *std::prev(before) + 1;
  int64_t column = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (uint32_t i = start; i < offset; ++column) {
    if (p[i] < 0x80) {
      ++i;
    } else {
      i += static_cast<uint32_t>(utf8::Decode(p + i, offset - i).size);
    }
  }
  return {1 + (before - feeds.begin()), column};
}

// Where the LINE keyword of a line ends (its letters may have white space between them).
uint32_t lineKeywordEnd(std::string_view text, uint32_t begin) {
  int letters = 0;
  uint32_t i = begin;
  while (i < text.size() && letters < 4)
    if (text[i++] >= 'A' && text[i - 1] <= 'Z') ++letters;
  return i;
}

}  // namespace

void Document::findFacts() {
  diagnostics_.clear();
  unreachable_.clear();
  failure_ = nullptr;

  // The first failure a parse of the whole text meets: the text before the first line, a line
  // whose own parse fails, or, before that, a line whose number an earlier line has.
  error cause = prefixFailure_;
  uint32_t at = prefixFailedAt_;
  if (!cause) {
    uint32_t failed = u32(lines_.size());
    for (uint32_t i = 0; i < lines_.size(); ++i) {
      if (outcomes_[i].failure) {
        failed = i;
        break;
      }
    }
    uint32_t twice = u32(lines_.size());
    for (size_t k = 1; k < byNumber_.size(); ++k)
      if (byNumber_[k].first == byNumber_[k - 1].first &&
          (k < 2 || byNumber_[k - 2].first != byNumber_[k].first))
        twice = std::min(twice, byNumber_[k].second);
    // A line that fails only at the token after its statement was taken in first, and a number
    // it repeats is found then.
    if (twice < failed || (twice == failed && failed < lines_.size() && outcomes_[failed].complete)) {
      // Found when the line is complete: at the token after it.
      cause = NewDuplicateLineError(numerals_[lines_[twice].number].value);
      if (twice == failed)
        at = outcomes_[failed].failedAt;
      else
        at = twice + 1 < lines_.size() ? lineKeywordEnd(text_, lines_[twice + 1].span.begin)
                                       : u32(text_.size());
    } else if (failed < lines_.size()) {
      cause = outcomes_[failed].failure;
      at = outcomes_[failed].failedAt;
    }
  }
  if (cause) {
    const auto [line, column] = placeOf(text_, feeds_, at);
    failure_ = std::make_shared<const ParseError>(cause, line, column, at);
    diagnostics_.push_back({lastCharacter(text_, at), Severity::Error, failure_->Error(), std::nullopt, {}});
    return;
  }

  // Reachability from the start, the lowest line number (as a run starts).
  const uint64_t startNumber = byNumber_.empty() ? 0 : byNumber_.front().first;
  std::vector<uint32_t> targetLine(gotos_.size(), kNone);
  for (size_t g = 0; g < gotos_.size(); ++g) targetLine[g] = FindLine(numerals_[gotos_[g].target].value);
  std::vector<bool> reached(lines_.size(), false);
  std::vector<uint32_t> todo;
  if (!lines_.empty()) {
    const uint32_t start = byNumber_.front().second;
    reached[start] = true;
    todo.push_back(start);
  }
  while (!todo.empty()) {
    const ProgramLine& l = lines_[todo.back()];
    todo.pop_back();
    for (uint32_t g = l.firstGoto; g < l.endGoto; ++g) {
      const uint32_t to = targetLine[g];
      if (to != kNone && !reached[to]) {
        reached[to] = true;
        todo.push_back(to);
      }
    }
  }

  findKinds();
  std::vector<Diagnostic> kinds = std::move(diagnostics_);
  diagnostics_.clear();
  const std::string start = Decimal(startNumber);
  for (uint32_t i = 0; i < lines_.size(); ++i) {
    const ProgramLine& l = lines_[i];
    const auto number = [&] { return Decimal(numerals_[l.number].value); };
    if (!reached[i]) {
      unreachable_.push_back(i);
      diagnostics_.push_back({l.head,
                              Severity::Warning,
                              "line " + number() + " is never reached: no path from line " + start +
                                  ", where the program starts, leads to it",
                              std::nullopt,
                              {}});
    }
    int conditional[2] = {0, 0};
    bool plain = false;
    for (uint32_t g = l.firstGoto; g < l.endGoto; ++g) {
      const GotoClause& clause = gotos_[g];
      if (targetLine[g] == kNone)
        diagnostics_.push_back({clause.span,
                                Severity::Warning,
                                NewMissingTargetError(numerals_[clause.target].value)->Error(),
                                std::nullopt,
                                {}});
      if (clause.condition < 0)
        plain = true;
      else
        conditional[clause.condition]++;
    }
    if (!plain && conditional[0] + conditional[1] == 1) {
      const GotoClause& clause = gotos_[l.firstGoto];
      diagnostics_.push_back({clause.span,
                              Severity::Information,
                              "line " + number() + " ends the program when the jump register is " +
                                  (clause.condition ? "0" : "1"),
                              std::nullopt,
                              {}});
    }
  }
  diagnostics_.insert(diagnostics_.end(), std::make_move_iterator(kinds.begin()),
                      std::make_move_iterator(kinds.end()));
  std::stable_sort(diagnostics_.begin(), diagnostics_.end(),
                   [](const Diagnostic& a, const Diagnostic& b) { return a.span.begin < b.span.begin; });
}

size_t Document::mixed::operator()(uint64_t v) const {
  // The numbers come from the text: mixed with a key of this process, so that no text can make
  // them collide.
  static const uint64_t key = std::random_device{}() * 0x9E3779B97F4A7C15u | 1;
  uint64_t x = (v ^ key) + 0x9E3779B97F4A7C15u;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  return static_cast<size_t>(x ^ (x >> 31));
}

void Document::countKinds(const std::vector<Numeral>& numerals, size_t begin, size_t end, int by) {
  for (size_t i = begin; i < end; ++i) {
    const Numeral& n = numerals[i];
    if (!(n.use & (kAsBit | kAsAddress))) continue;
    kindCount& c = kinds_[n.value];
    if (n.use & kAsBit) c.bits += static_cast<uint32_t>(by);
    if (n.use & kAsAddress) c.addresses += static_cast<uint32_t>(by);
    if (c.bits == 0 && c.addresses == 0) kinds_.erase(n.value);
  }
}

// A variable gets its kind once and for all, so one used both as a bit (read by NAND or THE
// JUMP REGISTER EQUALS, its address taken, given a bit) and as an address (followed by THE
// VALUE AT or THE VALUE BEYOND, given an address) fails on one of those uses whenever both run.
void Document::findKinds() {
  auto lineNumber = [&](uint32_t numeral) {
    return Decimal(numerals_[lines_[numerals_[numeral].line].number].value);
  };
  for (const auto& [v, count] : kinds_) {
    if (count.bits == 0 || count.addresses == 0) continue;
    firstUses& first = firstUses_[v];
    if (first.bit == kNone || first.address == kNone) {
      // In text order from the start, up to the first use of each kind.
      first = {};
      for (uint32_t i = 0; i < numerals_.size() && (first.bit == kNone || first.address == kNone); ++i) {
        const Numeral& n = numerals_[i];
        if (n.role != NumeralRole::Variable || n.value != v) continue;
        if ((n.use & kAsBit) && first.bit == kNone) first.bit = i;
        if ((n.use & kAsAddress) && first.address == kNone) first.address = i;
      }
    }
    const uint32_t here = first.address, there = first.bit;
    diagnostics_.push_back({numerals_[here].span, Severity::Warning,
                            "variable " + Decimal(v) + " is used as an address variable on line " +
                                lineNumber(here) + " and as a bit variable on line " + lineNumber(there) +
                                "; once it is one kind, a use as the other fails",
                            numerals_[there].span,
                            "variable " + Decimal(v) + " is used as a bit variable here"});
  }
}

}  // namespace zuv::analysis
