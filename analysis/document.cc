#include "analysis/document.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "control/describe.h"
#include "engine/runerrors.h"
#include "lex.h"
#include "text/quote.h"
#include "analysis/typed_number.h"
#include "walk.h"

namespace zuv::analysis {
namespace {

constexpr uint32_t u32(size_t n) { return static_cast<uint32_t>(n); }

bool isDigit(Keyword k) { return k == Keyword::ZERO || k == Keyword::ONE; }

// Why a number given for a numeral cannot stand in the source.
std::string tooLarge(std::string_view number) {
  return std::string(number) + " is too large: numbers have at most 63 binary digits";
}

// The span of the character that ends just before `end` (the last character a failing parse
// read), in UTF-8.
Span lastCharacter(std::string_view text, uint32_t end) {
  if (end == 0 || end > text.size()) return {end, end};
  uint32_t begin = end - 1;
  while (begin > 0 && end - begin < 4 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
  return {begin, end};
}

// Phrases that completion offers beside the single keywords: what a statement or an operand
// spells with several.
constexpr std::string_view kPhrases[] = {
    "LINE NUMBER",      "THE JUMP REGISTER EQUALS", "IF THE JUMP REGISTER IS",
    "THE ADDRESS OF",   "THE VALUE BEYOND",         "THE VALUE AT",
    "OPEN PARENTHESIS", "CLOSE PARENTHESIS",
};

}  // namespace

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

std::optional<uint64_t> ParseNumber(std::string_view text, std::string& why) {
  const TypedNumber n = ReadTypedNumber(text, {.bits = 63});
  switch (n.fault) {
    case NumberFault::kNone: return n.value;
    case NumberFault::kMissing: why = "a number is missing"; break;
    case NumberFault::kMalformed:
      why = Quote(n.text) +
            " is no number: write it in decimal (5), in hexadecimal (0x5) or as a numeral (ONE ZERO ONE)";
      break;
    case NumberFault::kTooLarge:
      why = tooLarge(n.text);
      break;
  }
  return std::nullopt;
}

Document::Document(std::string text) : Document(std::make_shared<const std::string>(std::move(text))) {}

Document::Document(std::shared_ptr<const std::string> text) : text_(std::move(text)) {
  ParsedScan parsed = ParseAndScan(*text_);
  prog_ = std::move(parsed.program);
  parseErr_ = std::move(parsed.err);
  keywords_ = std::move(parsed.scan.keywords);
  buildModel();
  analyse();
}

// Groups the keywords into numerals, goto clauses and lines. Digits that follow NUMBER,
// VARIABLE or GOTO form one number, however many there are, as in the grammar; any other
// digit stands alone.
void Document::buildModel() {
  const size_t n = keywords_.size();
  auto at = [&](size_t i) { return i < n ? keywords_[i].keyword : Keyword::LINE; };
  auto closeLine = [&](size_t endKeyword) {
    if (lines_.empty()) return;
    ProgramLine& l = lines_.back();
    l.span.end = endKeyword > 0 ? keywords_[endKeyword - 1].end : l.span.begin;
    l.endNumeral = u32(numerals_.size());
    l.endGoto = u32(gotos_.size());
  };
  const uint32_t noLine = kNone;
  for (size_t i = 0; i < n;) {
    const KeywordSpan& k = keywords_[i];
    const uint32_t line = lines_.empty() ? noLine : u32(lines_.size() - 1);
    if (k.keyword == Keyword::LINE) {
      closeLine(i);
      ProgramLine l;
      l.span = {k.begin, k.end};
      l.head = {k.begin, k.end};
      l.firstNumeral = u32(numerals_.size());
      l.firstGoto = u32(gotos_.size());
      lines_.push_back(l);
      ++i;
      continue;
    }
    if (!isDigit(k.keyword)) {
      steps_ = steps_ || k.keyword == Keyword::BEYOND;
      ++i;
      continue;
    }
    const Keyword before = i > 0 ? keywords_[i - 1].keyword : Keyword::LINE;
    NumeralRole role = NumeralRole::Bit;
    if (before == Keyword::NUMBER) role = NumeralRole::LineNumber;
    if (before == Keyword::VARIABLE) role = NumeralRole::Variable;
    if (before == Keyword::GOTO) role = NumeralRole::Target;
    Numeral num;
    num.role = role;
    num.line = line;
    num.firstKeyword = u32(i);
    size_t j = i;
    int digits = 0;
    do {
      num.value = num.value << 1 | (keywords_[j].keyword == Keyword::ONE);
      ++digits;
      ++j;
    } while (role != NumeralRole::Bit && j < n && isDigit(keywords_[j].keyword));
    num.overflow = digits > 63;
    num.endKeyword = u32(j);
    num.span = {k.begin, keywords_[j - 1].end};
    const uint32_t index = u32(numerals_.size());
    numerals_.push_back(num);
    if (role == NumeralRole::LineNumber && line != noLine && lines_[line].number == kNone) {
      lines_[line].number = index;
      lines_[line].head.end = num.span.end;
    }
    if (role == NumeralRole::Target) {
      GotoClause g;
      g.span = {keywords_[i - 1].begin, num.span.end};
      g.target = index;
      if (at(j) == Keyword::IF && at(j + 1) == Keyword::THE && at(j + 2) == Keyword::JUMP &&
          at(j + 3) == Keyword::REGISTER && at(j + 4) == Keyword::IS && j + 5 < n && isDigit(at(j + 5))) {
        const KeywordSpan& b = keywords_[j + 5];
        g.condition = b.keyword == Keyword::ONE;
        g.span.end = b.end;
        numerals_.push_back({{b.begin, b.end},
                             static_cast<uint64_t>(g.condition),
                             NumeralRole::Bit,
                             false,
                             line,
                             u32(j + 5),
                             u32(j + 6)});
        j += 6;
      }
      if (line != noLine) gotos_.push_back(g);
    }
    i = j;
  }
  closeLine(n);
  // The lines by number, for the targets: searched, not hashed, and the first of two lines
  // with one number (a text that does not parse) is the one found.
  byNumber_.reserve(lines_.size());
  for (uint32_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].number != kNone && !numerals_[lines_[i].number].overflow)
      byNumber_.emplace_back(numerals_[lines_[i].number].value, i);
  const auto byValue = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (!std::is_sorted(byNumber_.begin(), byNumber_.end(), byValue))
    std::stable_sort(byNumber_.begin(), byNumber_.end(), byValue);
  // Each line's record in the table, found in one walk beside the table's own order.
  if (parseErr_) return;
  records_.assign(lines_.size(), nullptr);
  const Program::Table& table = prog_.Lines();
  auto record = table.begin();
  for (const auto& [number, index] : byNumber_) {
    while (record != table.end() && record->first < number) ++record;
    if (record != table.end() && record->first == number) records_[index] = &record->second;
  }
}

const line* Document::recordOf(uint32_t i) const { return i < records_.size() ? records_[i] : nullptr; }

uint32_t Document::FindLine(uint64_t n) const {
  auto it = std::lower_bound(byNumber_.begin(), byNumber_.end(), n,
                             [](const auto& entry, uint64_t v) { return entry.first < v; });
  return it != byNumber_.end() && it->first == n ? it->second : kNone;
}

uint32_t Document::NumeralAt(uint32_t offset) const {
  // The first numeral that ends at or after offset.
  auto it = std::lower_bound(numerals_.begin(), numerals_.end(), offset,
                             [](const Numeral& num, uint32_t o) { return num.span.end < o; });
  if (it == numerals_.end() || it->span.begin > offset) return kNone;
  return u32(it - numerals_.begin());
}

uint32_t Document::LineAt(uint32_t offset) const {
  auto it = std::upper_bound(lines_.begin(), lines_.end(), offset,
                             [](uint32_t o, const ProgramLine& l) { return o < l.span.begin; });
  if (it == lines_.begin()) return kNone;
  --it;
  return offset <= it->span.end ? u32(it - lines_.begin()) : kNone;
}

// The diagnostics. A text that does not parse gets exactly zuv's message, at the last
// character the parse read; the other analyses need a program and wait for a good parse.
void Document::analyse() {
  if (parseErr_) {
    uint32_t end = 0;
    if (const auto* pe = dynamic_cast<const ParseError*>(parseErr_.get())) end = u32(pe->Offset);
    diagnostics_.push_back(
        {lastCharacter(*text_, end), Severity::Error, parseErr_->Error(), std::nullopt, {}});
    return;
  }
  if (prog_.Empty()) return;

  // Lines that no path reaches: a walk over the targets from the lowest line, through a work
  // list (the paths may be as long as the program).
  std::vector<bool> reached(lines_.size(), false);
  std::vector<uint32_t> todo;
  if (uint32_t start = FindLine(prog_.Start()); start != kNone) {
    reached[start] = true;
    todo.push_back(start);
  }
  while (!todo.empty()) {
    const ProgramLine& l = lines_[todo.back()];
    todo.pop_back();
    for (uint32_t g = l.firstGoto; g < l.endGoto; ++g) {
      const uint32_t to = FindLine(numerals_[gotos_[g].target].value);
      if (to != kNone && !reached[to]) {
        reached[to] = true;
        todo.push_back(to);
      }
    }
  }

  findKinds();
  std::vector<Diagnostic> kinds = std::move(diagnostics_);
  diagnostics_.clear();
  const std::string start = Decimal(prog_.Start());
  for (uint32_t i = 0; i < lines_.size(); ++i) {
    const ProgramLine& l = lines_[i];
    const std::string number = Decimal(numerals_[l.number].value);
    if (!reached[i]) {
      unreachable_.push_back(i);
      diagnostics_.push_back({l.head,
                              Severity::Warning,
                              "line " + number + " is never reached: no path from line " + start +
                                  ", where the program starts, leads to it",
                              std::nullopt,
                              {}});
    }
    int conditional[2] = {0, 0};
    bool plain = false;
    for (uint32_t g = l.firstGoto; g < l.endGoto; ++g) {
      const GotoClause& clause = gotos_[g];
      const uint64_t target = numerals_[clause.target].value;
      if (FindLine(target) == kNone)
        diagnostics_.push_back({clause.span,
                                Severity::Warning,
                                NewMissingTargetError(target)->Error(),
                                std::nullopt,
                                {}});
      if (clause.condition < 0)
        plain = true;
      else
        conditional[clause.condition]++;
    }
    if (!plain && conditional[0] + conditional[1] == 1) {
      const GotoClause& clause = gotos_[l.firstGoto];
      diagnostics_.push_back(
          {clause.span,
           Severity::Information,
           "line " + number + " ends the program when the jump register is " + (clause.condition ? "0" : "1"),
           std::nullopt,
           {}});
    }
  }
  diagnostics_.insert(diagnostics_.end(), std::make_move_iterator(kinds.begin()),
                      std::make_move_iterator(kinds.end()));
  std::stable_sort(diagnostics_.begin(), diagnostics_.end(),
                   [](const Diagnostic& a, const Diagnostic& b) { return a.span.begin < b.span.begin; });
}

// How each variable is used, where the text alone decides it: as a bit (read by NAND or THE
// JUMP REGISTER EQUALS, its address taken, given a bit) or as an address (followed by THE
// VALUE AT or THE VALUE BEYOND, given an address). A variable gets its kind once and for all,
// so one used both ways fails on one of those uses whenever both run.
void Document::findKinds() {
  uses_.assign(numerals_.size(), 0);
  // What the place of a variable makes of it: by the operator it is the operand of, or, for a
  // whole side of a statement, by the statement.
  enum context : uint8_t { kOther, kBit, kAddress, kLeftOther, kLeftBit, kLeftAddress };
  std::vector<WalkFrame> stack;
  for (uint32_t i = 0; i < lines_.size(); ++i) {
    const ProgramLine& l = lines_[i];
    const line* record = recordOf(i);
    if (!record) continue;
    // The line's variable numerals in text order, which is the order of a left-to-right walk.
    uint32_t next = l.firstNumeral;
    auto walk = [&](const Expr& side, context whole) {
      WalkExpr(
          side,
          [&](const Expr& e, WalkStep step) {
            if (step != WalkStep::Enter || e.kind != ExprKind::VarExpr) return true;
            while (next < l.endNumeral && numerals_[next].role != NumeralRole::Variable) ++next;
            if (next == l.endNumeral) return false;
            context ctx = whole;
            if (!stack.empty()) {  // the frame on top is the operator whose operand e is
              const ExprKind op = stack.back().e->kind;
              ctx = op == ExprKind::NextExpr || op == ExprKind::StarExpr ? kAddress : kBit;
            }
            uint8_t& use = uses_[next++];
            if (ctx >= kLeftOther) use |= kAssigned;
            if (ctx == kBit || ctx == kLeftBit) use |= kAsBit;
            if (ctx == kAddress || ctx == kLeftAddress) use |= kAsAddress;
            return true;
          },
          stack);
      stack.clear();
    };
    const Stmt& s = *record->stmt;
    if (s.kind == StmtKind::AssignStmt) {
      // A variable assigned to gets the kind of what it is given, when that is certain.
      const auto& a = static_cast<const AssignStmt&>(s);
      const ExprKind right = a.Right().kind;
      walk(a.Left(),
           right == ExprKind::AddrExpr ? kLeftAddress
           : right == ExprKind::BitExpr || right == ExprKind::NandExpr || right == ExprKind::StarExpr
               ? kLeftBit
               : kLeftOther);
      walk(a.Right(), kOther);
    } else if (s.kind == StmtKind::JumpRegisterStmt) {
      walk(static_cast<const JumpRegisterStmt&>(s).Right(), kBit);
    }
  }

  // The first use of each kind of every variable.
  struct use {
    uint64_t variable;
    uint32_t numeral;
  };
  std::vector<use> asBit, asAddress;
  for (uint32_t i = 0; i < numerals_.size(); ++i) {
    if (uses_[i] & kAsBit) asBit.push_back({numerals_[i].value, i});
    if (uses_[i] & kAsAddress) asAddress.push_back({numerals_[i].value, i});
  }
  auto byVariable = [](const use& a, const use& b) { return a.variable < b.variable; };
  std::stable_sort(asBit.begin(), asBit.end(), byVariable);
  std::stable_sort(asAddress.begin(), asAddress.end(), byVariable);
  auto lineNumber = [&](uint32_t numeral) {
    return Decimal(numerals_[lines_[numerals_[numeral].line].number].value);
  };
  size_t b = 0;
  for (size_t a = 0; a < asAddress.size(); ++a) {
    if (a > 0 && asAddress[a].variable == asAddress[a - 1].variable) continue;
    const uint64_t v = asAddress[a].variable;
    while (b < asBit.size() && asBit[b].variable < v) ++b;
    if (b == asBit.size() || asBit[b].variable != v) continue;
    const uint32_t here = asAddress[a].numeral, there = asBit[b].numeral;
    diagnostics_.push_back({numerals_[here].span, Severity::Warning,
                            "variable " + Decimal(v) + " is used as an address variable on line " +
                                lineNumber(here) + " and as a bit variable on line " + lineNumber(there) +
                                "; once it is one kind, a use as the other fails",
                            numerals_[there].span,
                            "variable " + Decimal(v) + " is used as a bit variable here"});
  }
}

std::string Document::Describe(uint32_t i) const {
  if (parseErr_ || i >= lines_.size()) return {};
  const line* l = recordOf(i);
  if (!l) return {};
  return ShortForm(*l->stmt) + " " + TargetsForm(*l);
}

std::optional<Span> Document::Definition(uint32_t offset) const {
  const uint32_t n = NumeralAt(offset);
  if (n == kNone || numerals_[n].role != NumeralRole::Target || numerals_[n].overflow) return std::nullopt;
  const uint32_t to = FindLine(numerals_[n].value);
  if (to == kNone) return std::nullopt;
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
    out.push_back({num.span, variable ? (UseOf(i) & kAssigned) != 0 : num.role == NumeralRole::LineNumber});
  }
  return out;
}

std::string Document::Hover(uint32_t offset) const {
  const uint32_t n = NumeralAt(offset);
  if (n == kNone) {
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
  auto it = std::lower_bound(numerals_.begin(), numerals_.end(), range.begin,
                             [](const Numeral& num, uint32_t o) { return num.span.end < o; });
  for (; it != numerals_.end() && it->span.end <= range.end; ++it) {
    if (it->role == NumeralRole::Bit) continue;
    out.push_back({it->span.end,
                   it->overflow ? "(too large)" : std::string("(").append(Decimal(it->value)).append(")")});
  }
  return out;
}

std::string Document::RenumberRefusal(uint32_t offset) const {
  const uint32_t n = NumeralAt(offset);
  if (n == kNone || numerals_[n].role == NumeralRole::Bit)
    return "only a line number, a goto target or a variable number can be renumbered";
  if (numerals_[n].overflow) return "this number has more than 63 binary digits";
  return {};
}

RenumberResult Document::Renumber(uint32_t offset, uint64_t to) const {
  RenumberResult out;
  if (out.refusal = RenumberRefusal(offset); !out.refusal.empty()) return out;
  const Numeral& at = numerals_[NumeralAt(offset)];
  if (to >= uint64_t{1} << 63) {
    out.refusal = tooLarge(Decimal(to));
    return out;
  }
  const bool variable = at.role == NumeralRole::Variable;
  const std::string what = variable ? "variable " : "line ";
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
  if (parseErr_) return {};
  std::string out;
  out.reserve(text_->size());
  for (size_t i = 0; i < keywords_.size(); ++i) {
    if (i > 0) out += keywords_[i].keyword == Keyword::LINE ? '\n' : ' ';
    out += KeywordText(keywords_[i].keyword);
  }
  out += '\n';
  if (out == *text_) return {};
  return {{{0, u32(text_->size())}, std::move(out)}};
}

std::vector<Completion> Document::Complete(uint32_t offset) const {
  std::vector<Completion> out;
  if (offset > text_->size()) return out;
  // The text's keywords that end by offset are the ones a scan of the text before offset finds
  // too, and the token reader holds nothing between two keywords: scanning on from the last
  // of them reads the rest exactly as a scan from the start would.
  const auto known = std::upper_bound(keywords_.begin(), keywords_.end(), offset,
                                      [](uint32_t o, const KeywordSpan& k) { return o < k.end; });
  const uint32_t from = known == keywords_.begin() ? 0 : std::prev(known)->end;
  const std::string_view before = std::string_view(*text_).substr(0, offset);
  const Scan scan = ScanKeywords(before.substr(from));
  if (scan.err && static_cast<const ParseError&>(*scan.err).Err != ErrUnexpectedEndOfInput) return out;
  // The letters typed since the last whole keyword (white space may stand among them).
  uint32_t begin = from + (scan.keywords.empty() ? 0 : scan.keywords.back().end);
  std::string typed;
  for (uint32_t i = begin; i < offset; ++i) {
    const char c = before[i];
    if (c >= 'A' && c <= 'Z') {
      if (typed.empty()) begin = i;
      typed += c;
    }
  }
  if (typed.empty()) begin = offset;
  auto offer = [&](std::string_view text) {
    std::string letters;
    for (char c : text)
      if (c != ' ') letters += c;
    if (letters.compare(0, typed.size(), typed) == 0) out.push_back({std::string(text), {begin, offset}});
  };
  for (int k = 0; k < kKeywordCount; ++k) offer(KeywordText(static_cast<Keyword>(k)));
  for (std::string_view phrase : kPhrases) offer(phrase);
  return out;
}

}  // namespace zuv::analysis
