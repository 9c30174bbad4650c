// What a place of the text is and where it leads: definitions, references, hover, inlay hints,
// renumbering and the canonical layout.
#include <algorithm>
#include <optional>

#include "analysis/document_parts.h"
#include "analysis/typed_number.h"
#include "control/describe.h"
#include "text/quote.h"

namespace zuv::analysis {
namespace {

// Why a number given for a numeral cannot stand in the source.
std::string tooLargeFor(std::string_view number) {
  return std::string(number) + " is too large: numbers have at most 63 binary digits";
}

}  // namespace

// Leading zeros are skipped only down to bit 0, so 0 still gives one digit, ZERO. The digits then
// go out from the highest to the lowest: for 5, top stops at 2 and the text is ONE ZERO ONE.
std::string NumeralText(uint64_t n) {
  std::string out;
  int top = 63;
  while (top > 0 && !(n >> top & 1)) --top;
  for (int i = top; i >= 0; --i) {
    if (i != top) out += ' ';
    out += (n >> i & 1) ? "ONE" : "ZERO";
  }
  return out;
}

// Reads with a limit of 63 bits and turns each kind of fault into a message for the user, so a
// result carries either a value or a message.
UserNumber ParseNumber(std::string_view text) {
  const TypedNumber n = ReadTypedNumber(text, {.bits = 63});
  switch (n.fault) {
    case NumberFault::kNone: return {n.value, {}};
    case NumberFault::kMissing: return {std::nullopt, "a number is missing"};
    case NumberFault::kMalformed:
      return {
          std::nullopt,
          Quote(n.text) +
              " is no number: write it in decimal (5), in hexadecimal (0x5) or as a numeral (ONE ZERO ONE)"};
    case NumberFault::kTooLarge: return {std::nullopt, tooLargeFor(n.text)};
  }
  return {};
}

std::optional<Span> Document::Definition(uint32_t offset) const {
  const uint32_t n = NumeralAt(offset);
  // Of the numerals, only a goto target leads to another place. One marked as overflowing is
  // turned away before its value is looked up.
  if (n == kNone || numerals_[n].role != NumeralRole::Target || numerals_[n].overflow) return std::nullopt;
  const uint32_t to = FindLine(numerals_[n].value);
  if (to == kNone) return std::nullopt;
  // The answer is the place of the line's number, not the span of the whole line.
  return numerals_[lines_[to].number].span;
}

std::vector<Reference> Document::References(uint32_t offset) const {
  std::vector<Reference> out;
  const uint32_t n = NumeralAt(offset);
  if (n == kNone || numerals_[n].overflow) return out;
  const Numeral& at = numerals_[n];
  const bool variable = at.role == NumeralRole::Variable;
  if (!variable && at.role != NumeralRole::LineNumber && at.role != NumeralRole::Target) return out;
  for (uint32_t i = 0; i < numerals_.size(); ++i) {
    const Numeral& num = numerals_[i];
    if (num.overflow || num.value != at.value) continue;
    if (variable ? num.role != NumeralRole::Variable
                 : num.role != NumeralRole::LineNumber && num.role != NumeralRole::Target)
      continue;
    // The flag marks the places that give the thing its meaning: an assignment for a variable, the
    // line's own number for a line.
    out.push_back({num.span, variable ? (UseOf(i) & kAssigned) != 0 : num.role == NumeralRole::LineNumber});
  }
  return out;
}

std::string Document::Hover(uint32_t offset) const {
  const uint32_t n = NumeralAt(offset);
  if (n == kNone) {
    // Off any numeral, the line around the offset is described instead; the text is empty where
    // there is no line or the line has no number.
    const uint32_t l = LineAt(offset);
    if (l == kNone || lines_[l].number == kNone) return {};
    std::string out = "line " + Decimal(numerals_[lines_[l].number].value);
    if (std::string d = Describe(l); !d.empty()) out += ": `" + d + "`";
    return out;
  }
  const Numeral& num = numerals_[n];
  if (num.overflow) return "more than 63 binary digits: too large for a number";
  const std::string value = Decimal(num.value);
  switch (num.role) {
    case NumeralRole::Bit: return "the bit " + value;
    case NumeralRole::Variable: {
      std::string out = "variable " + value;
      if (UseOf(n) & kAsBit) out += " (used here as a bit variable)";
      if (UseOf(n) & kAsAddress) out += " (used here as an address variable)";
      return out;
    }
    case NumeralRole::LineNumber:
    case NumeralRole::Target: {
      // A line number and a goto target share this path, so a target shows the statement it leads
      // to, or says that its line does not exist.
      const uint32_t to = FindLine(num.value);
      std::string out = num.role == NumeralRole::Target ? "goto line " + value : "line " + value;
      if (to == kNone) return out + ", which does not exist";
      if (std::string d = Describe(to); !d.empty()) out += ": `" + d + "`";
      return out;
    }
  }
  return {};
}

std::vector<InlayHint> Document::InlayHints(Span range) const {
  std::vector<InlayHint> out;
  // Hints stand at the end of their numeral, so the ends alone decide what is in range: a numeral
  // that begins before the range but ends in it gets its hint. The search relies on numerals_
  // being in text order, as does the loop, which stops at the first end past the range.
  auto it = std::lower_bound(numerals_.begin(), numerals_.end(), range.begin,
                             [](const Numeral& num, uint32_t o) { return num.span.end < o; });
  for (; it != numerals_.end() && it->span.end <= range.end; ++it) {
    if (it->role == NumeralRole::Bit) continue;
    out.push_back({it->span.end,
                   it->overflow ? "(too large)" : std::string("(").append(Decimal(it->value)).append(")")});
  }
  return out;
}

// An empty text means that the numeral at offset can be renumbered; Renumber asks here first.
std::string Document::RenumberRefusal(uint32_t offset) const {
  const uint32_t n = NumeralAt(offset);
  if (n == kNone || numerals_[n].role == NumeralRole::Bit)
    return "only a line number, a goto target or a variable number can be renumbered";
  if (numerals_[n].overflow) return "this number has more than 63 binary digits";
  return {};
}

// Works out the edits without touching the document. A refusal comes with no edits, and each path
// that refuses after gathering some clears them.
RenumberResult Document::Renumber(uint32_t offset, uint64_t to) const {
  RenumberResult out;
  if (out.refusal = RenumberRefusal(offset); !out.refusal.empty()) return out;
  // RenumberRefusal has ruled out kNone, so the index can be used unchecked.
  const Numeral& at = numerals_[NumeralAt(offset)];
  // The largest number of 63 binary digits is 2^63 - 1, so 2^63 itself is the first one refused.
  if (to >= uint64_t{1} << 63) {
    out.refusal = tooLargeFor(Decimal(to));
    return out;
  }
  const bool variable = at.role == NumeralRole::Variable;
  const std::string what = variable ? "variable " : "line ";
  // The same number again is neither an edit nor a refusal.
  if (to == at.value) return out;
  if (variable && steps_) {
    out.refusal =
        "the program steps from one variable to the next with THE VALUE BEYOND, so renumbering variable " +
        Decimal(at.value) + " could change what it reaches";
    return out;
  }
  const std::string text = NumeralText(to);
  for (const Numeral& num : numerals_) {
    const bool same = variable ? num.role == NumeralRole::Variable
                               : num.role == NumeralRole::LineNumber || num.role == NumeralRole::Target;
    if (!same || num.overflow) continue;
    // Taking a number already in use would merge two variables or two lines, and the edit could
    // not be told apart afterwards. Edits gathered before the clash was met are dropped.
    if (num.value == to) {
      // A GOTO naming a line that does not exist would name the renumbered one instead.
      out.edits.clear();
      out.refusal = what + Decimal(to) +
                    (variable                              ? " is used already"
                     : num.role == NumeralRole::LineNumber ? " exists already"
                                                           : " is named by a GOTO already");
      return out;
    }
    if (num.value == at.value) out.edits.push_back({num.span, text});
  }
  if (!variable) {
    // A program starts at its lowest line number: moving its first line past another one, or
    // another line before it, would make a different line run first.
    bool isLine = false;
    std::optional<uint64_t> lowestOther;
    for (const Numeral& num : numerals_) {
      if (num.role != NumeralRole::LineNumber || num.overflow) continue;
      if (num.value == at.value) {
        isLine = true;
      } else if (!lowestOther || num.value < *lowestOther) {
        lowestOther = num.value;
      }
    }
    if (isLine && lowestOther && (at.value < *lowestOther) != (to < *lowestOther)) {
      const bool wasFirst = at.value < *lowestOther;
      out.edits.clear();
      out.refusal = "renumbering line " + Decimal(at.value) + " to " + Decimal(to) + " would make line " +
                    Decimal(wasFirst ? *lowestOther : to) +
                    " the first, where the program starts, in place of line " +
                    Decimal(wasFirst ? at.value : *lowestOther);
    }
  }
  return out;
}

std::vector<Edit> Document::Format() const {
  // The layout is rebuilt from keywords alone, so a text with a failure is left as it is rather
  // than lose what was not read as keywords.
  if (failure_) return {};
  const Scan scan = ScanKeywords(text_);
  std::string out;
  out.reserve(text_.size());
  for (size_t i = 0; i < scan.keywords.size(); ++i) {
    // Each LINE after the first keyword starts a new row; all other keywords follow after one
    // space.
    if (i > 0) out += scan.keywords[i].keyword == Keyword::LINE ? '\n' : ' ';
    out += KeywordText(scan.keywords[i].keyword);
  }
  out += '\n';
  // A text already in this layout gets no edit; otherwise one edit replaces the whole text.
  if (out == text_) return {};
  return {{{0, u32(text_.size())}, std::move(out)}};
}

}  // namespace zuv::analysis
