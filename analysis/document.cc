// A document's text, its changes, and the reading of its lines: a change reads again only the
// lines from the one it begins in to the first line after it that begins where it began before.
#include "analysis/document.h"

#include <algorithm>
#include <cstring>

#include "analysis/document_parts.h"
#include "analysis/line_model.h"
#include "analysis/reading.h"
#include "control/describe.h"
#include "lex.h"

namespace zuv::analysis {

Document::Document(std::string text) : text_(std::move(text)) {
  // As a change of an empty text, of which nothing is known.
  dirtyBegin_ = 0;
  dirtyEnd_ = u32(text_.size());
  shift_ = static_cast<int64_t>(text_.size());
  Settle();
}

// A text too large for the offsets of the analyses: the parse's own verdict, and nothing else.
void Document::tooLarge() {
  forget();
  dirtyBegin_ = 1;
  dirtyEnd_ = 0;
  const ParseResult parsed = ParseString(text_);
  failure_ = parsed.err ? parsed.err : NewError("zuv: text too large to analyse");
  diagnostics_.assign(1, {{0, 0}, Severity::Error, failure_->Error(), std::nullopt, {}});
}

Document::~Document() = default;

void Document::Replace(Span span, std::string_view with) {
  const auto size = u32(text_.size());
  span.end = std::min(span.end, size);
  span.begin = std::min(span.begin, span.end);
  text_.replace(span.begin, span.end - span.begin, with);
  changed(span, u32(with.size()));
}

void Document::Replace(const std::vector<Edit>& edits) {
  // In one pass: the text between the edits, from the first, with each edit's text.
  const auto descending = [&] {
    for (size_t k = 0; k < edits.size(); ++k) {
      const Span s = edits[k].span;
      if (s.begin > s.end || s.end > text_.size() || (k > 0 && s.end > edits[k - 1].span.begin)) return false;
    }
    return true;
  };
  if (!descending()) {
    for (const Edit& e : edits) Replace(e.span, e.text);
    return;
  }
  std::string out;
  size_t size = text_.size();
  for (const Edit& e : edits) size = size - (e.span.end - e.span.begin) + e.text.size();
  out.reserve(size);
  uint32_t at = 0;
  for (auto e = edits.rbegin(); e != edits.rend(); ++e) {
    out.append(text_, at, e->span.begin - at).append(e->text);
    at = e->span.end;
  }
  out.append(text_, at, std::string::npos);
  text_ = std::move(out);
  for (const Edit& e : edits) changed(e.span, u32(e.text.size()));
}

// The changed stretch after [span) became `length` bytes.
void Document::changed(Span span, uint32_t length) {
  const int64_t growth = static_cast<int64_t>(length) - (span.end - span.begin);
  if (dirtyBegin_ > dirtyEnd_) {
    dirtyBegin_ = span.begin;
    dirtyEnd_ = span.begin + length;
    shift_ = growth;
  } else {
    dirtyBegin_ = std::min(dirtyBegin_, span.begin);
    dirtyEnd_ = static_cast<uint32_t>(std::max(dirtyEnd_, span.end) + growth);
    shift_ += growth;
  }
  table_.reset();
}

// Reads the changed lines again and puts what it finds in the place of what they held.
class Document::settler {
 public:
  explicit settler(Document& d) : d_(d) {}

  void Run() {
    Document& d = d_;
    const uint32_t from = d.dirtyBegin_, to = d.dirtyEnd_;
    const int64_t shift = d.shift_;
    d.dirtyBegin_ = 1;
    d.dirtyEnd_ = 0;
    moveFeeds(from, to, shift);
    // The last line whose head (LINE NUMBER n) ends before the change: its LINE and all before
    // it read as they did. Without one, reading starts at the beginning.
    const auto after = std::upper_bound(d.lines_.begin(), d.lines_.end(), from,
                                        [](uint32_t o, const ProgramLine& l) { return o < l.head.end; });
    const bool fromStart = after == d.lines_.begin();
    const auto first = static_cast<uint32_t>(fromStart ? 0 : after - d.lines_.begin() - 1);
    const uint32_t start = fromStart ? 0 : d.lines_[first].span.begin;
    const uint32_t firstNumeral = fromStart ? 0 : d.lines_[first].firstNumeral;
    const uint32_t firstGoto = fromStart ? 0 : d.lines_[first].firstGoto;
    numeralBase_ = firstNumeral;

    // Read until a line begins, past the change, where a line began before.
    reading::reader r(d.text_, start);
    reading::piece p;
    uint32_t next = 0;
    uint32_t resync = u32(d.lines_.size());
    model::pieceModel m;
    while (r.Next(p, next)) {
      const uint32_t line = p.isLine ? first + u32(lines_.size()) : kNone;
      model::ModelOf(p, next, line, firstNumeral + u32(numerals_.size()), m);
      tokens_.clear();
      model::TokensOf(d.text_, p, tokens_);
      if (p.isLine && p.stmt) model::UsesOf(*p.stmt, m.numerals);
      if (p.isLine) {
        ProgramLine l = m.line;
        l.firstNumeral = firstNumeral + u32(numerals_.size());
        l.endNumeral = l.firstNumeral + u32(m.numerals.size());
        l.firstGoto = firstGoto + u32(gotos_.size());
        l.endGoto = l.firstGoto + u32(m.gotos.size());
        lines_.push_back(l);
        outcomes_.push_back({p.failure, p.failedAt, u32(tokens_.size()), m.beyonds, p.complete});
      } else {
        prefix_ = {p.failure, p.failedAt, u32(tokens_.size()), u32(m.numerals.size())};
      }
      numerals_.insert(numerals_.end(), m.numerals.begin(), m.numerals.end());
      gotos_.insert(gotos_.end(), m.gotos.begin(), m.gotos.end());
      if (next >= to) {
        const int64_t old = int64_t{next} - shift;
        const auto it = std::lower_bound(d.lines_.begin() + first, d.lines_.end(), old,
                                         [](const ProgramLine& l, int64_t o) { return l.span.begin < o; });
        if (it != d.lines_.end() && it->span.begin == old) {
          resync = static_cast<uint32_t>(it - d.lines_.begin());
          break;
        }
      }
    }
    // The line read first again, when its text stands before the change and its keywords are
    // where they were, shows the same tokens.
    const bool firstSame = !fromStart && !lines_.empty() && lines_[0].span == d.lines_[first].span &&
                           d.lines_[first].span.end <= from &&
                           outcomes_[0].tokens == d.outcomes_[first].tokens;
    if (fromStart) {
      d.prefixFailure_ = prefix_.failure;
      d.prefixFailedAt_ = prefix_.failedAt;
      d.prefixTokens_ = prefix_.tokens;
      d.prefixNumerals_ = prefix_.numerals;
    }
    splice(first, resync, fromStart, firstSame, shift);
  }

 private:
  // The line feeds of the changed stretch found again, those after it moved.
  void moveFeeds(uint32_t from, uint32_t to, int64_t shift) {
    std::vector<uint32_t>& f = d_.feeds_;
    const int64_t oldTo = int64_t{to} - shift;
    const auto keepEnd = std::lower_bound(f.begin(), f.end(), from);
    const auto afterBegin =
        std::lower_bound(keepEnd, f.end(), oldTo, [](uint32_t a, int64_t b) { return int64_t{a} < b; });
    std::vector<uint32_t> found;
    const char* const text = d_.text_.data();
    for (const char* p = text + from; (p = static_cast<const char*>(std::memchr(p, '\n', to - (p - text))));)
      found.push_back(static_cast<uint32_t>(p++ - text));
    for (auto it = afterBegin; it != f.end(); ++it) *it = static_cast<uint32_t>(*it + shift);
    const auto at = f.erase(keepEnd, afterBegin);
    f.insert(at, found.begin(), found.end());
  }

  // Puts the lines read in the place of the old lines [first, resync), and moves those after.
  void splice(uint32_t first, uint32_t resync, bool fromStart, bool firstSame, int64_t shift) {
    Document& d = d_;
    const uint32_t oldLines = u32(d.lines_.size());
    const uint32_t n0 = fromStart ? 0 : d.lines_[first].firstNumeral;
    const uint32_t n1 = resync < oldLines ? d.lines_[resync].firstNumeral : u32(d.numerals_.size());
    const uint32_t g0 = fromStart ? 0 : d.lines_[first].firstGoto;
    const uint32_t g1 = resync < oldLines ? d.lines_[resync].firstGoto : u32(d.gotos_.size());
    const auto dl = static_cast<uint32_t>(lines_.size() - (resync - first));
    const auto dn = static_cast<uint32_t>(numerals_.size() - (n1 - n0));
    const auto dg = static_cast<uint32_t>(gotos_.size() - (g1 - g0));
    const auto by = static_cast<uint32_t>(shift);  // offsets move modulo 2^32

    // Tokens as the client took them: which pieces (the prefix first) are still as they were.
    const uint32_t oldPieces = oldLines + 1;
    d.markedBefore_ = std::min(d.markedBefore_, fromStart ? 0 : first + 1 + firstSame);
    d.markedAfter_ = std::min(d.markedAfter_, oldPieces - (resync + 1));

    beyonds(first, resync);
    renumber(first, resync);
    d.countKinds(d.numerals_, n0, n1, -1);
    d.countKinds(numerals_, 0, numerals_.size(), +1);
    // The first uses found before the change are still the first ones.
    for (auto it = d.firstUses_.begin(); it != d.firstUses_.end();)
      it = it->second.bit >= n0 || it->second.address >= n0 ? d.firstUses_.erase(it) : std::next(it);

    // (replace may swap the vectors: their sizes are taken first.)
    const size_t lines = lines_.size(), numerals = numerals_.size(), gotos = gotos_.size();
    replace(d.lines_, first, resync, lines_);
    replace(d.outcomes_, first, resync, outcomes_);
    replace(d.numerals_, n0, n1, numerals_);
    replace(d.gotos_, g0, g1, gotos_);
    for (size_t i = first + lines; i < d.lines_.size(); ++i) {
      ProgramLine& l = d.lines_[i];
      l.span.begin += by, l.span.end += by, l.head.begin += by, l.head.end += by;
      if (l.number != kNone) l.number += dn;
      l.firstNumeral += dn, l.endNumeral += dn, l.firstGoto += dg, l.endGoto += dg;
      if (d.outcomes_[i].failure) d.outcomes_[i].failedAt += by;
    }
    for (size_t i = n0 + numerals; i < d.numerals_.size(); ++i) {
      Numeral& n = d.numerals_[i];
      n.span.begin += by, n.span.end += by;
      if (n.line != kNone) n.line += dl;
    }
    for (size_t i = g0 + gotos; i < d.gotos_.size(); ++i) {
      GotoClause& g = d.gotos_[i];
      g.span.begin += by, g.span.end += by, g.target += dn;
    }
  }

  // THE VALUE BEYOND counted again for the lines replaced.
  void beyonds(uint32_t first, uint32_t resync) {
    Document& d = d_;
    for (uint32_t i = first; i < resync; ++i) d.beyonds_ -= d.outcomes_[i].beyonds;
    for (const outcome& o : outcomes_) d.beyonds_ += o.beyonds;
    d.steps_ = d.beyonds_ > 0;
  }

  // The lines by number after the lines [first, resync) gave way to the lines read: the
  // entries of the others move with them, and the new ones go in their places.
  void renumber(uint32_t first, uint32_t resync) {
    Document& d = d_;
    std::vector<std::pair<uint64_t, uint32_t>> added;
    for (uint32_t k = 0; k < lines_.size(); ++k) {
      const ProgramLine& l = lines_[k];
      if (l.number == kNone) continue;
      const Numeral& n = numerals_[l.number - numeralBase_];
      if (!n.overflow) added.emplace_back(n.value, first + k);
    }
    const auto delta = static_cast<uint32_t>(lines_.size() - (resync - first));
    // The same numbers in the same places: nothing moves.
    if (delta == 0) {
      size_t k = 0;
      bool same = true;
      for (uint32_t i = first; i < resync && same; ++i) {
        const ProgramLine& l = d.lines_[i];
        if (l.number == kNone || d.numerals_[l.number].overflow) continue;
        same = k < added.size() && added[k].first == d.numerals_[l.number].value && added[k].second == i;
        ++k;
      }
      if (same && k == added.size()) return;
    }
    std::vector<std::pair<uint64_t, uint32_t>> kept;
    kept.reserve(d.byNumber_.size() + added.size());
    for (const auto& [value, index] : d.byNumber_) {
      if (index >= first && index < resync) continue;
      kept.emplace_back(value, index >= resync ? index + delta : index);
    }
    std::sort(added.begin(), added.end());
    d.byNumber_.clear();
    std::merge(kept.begin(), kept.end(), added.begin(), added.end(), std::back_inserter(d.byNumber_));
  }

  template <class T>
  static void replace(std::vector<T>& v, size_t begin, size_t end, std::vector<T>& with) {
    if (begin == 0 && end == v.size()) return v.swap(with);  // all of it, as when a text is opened
    const size_t common = std::min(end - begin, with.size());
    std::move(with.begin(), with.begin() + static_cast<std::ptrdiff_t>(common),
              v.begin() + static_cast<std::ptrdiff_t>(begin));
    if (with.size() > common) {
      v.insert(v.begin() + static_cast<std::ptrdiff_t>(begin + common),
               std::make_move_iterator(with.begin() + static_cast<std::ptrdiff_t>(common)),
               std::make_move_iterator(with.end()));
    } else {
      v.erase(v.begin() + static_cast<std::ptrdiff_t>(begin + common),
              v.begin() + static_cast<std::ptrdiff_t>(end));
    }
  }

  Document& d_;
  std::vector<ProgramLine> lines_;
  std::vector<outcome> outcomes_;
  std::vector<Numeral> numerals_;
  std::vector<GotoClause> gotos_;
  std::vector<SemanticToken> tokens_;
  uint32_t numeralBase_ = 0;
  struct {
    error failure;
    uint32_t failedAt = 0, tokens = 0, numerals = 0;
  } prefix_;  // the text before the first line, when read again (else it has none)
};

void Document::Settle() {
  if (dirtyBegin_ > dirtyEnd_) return;
  if (text_.size() >= UINT32_MAX) return tooLarge();
  try {
    settler(*this).Run();
    findFacts();
  } catch (...) {
    // Memory ran out half way: what is known goes, and the next Settle reads the whole text.
    forget();
    throw;
  }
}

void Document::forget() {
  numerals_.clear();
  lines_.clear();
  gotos_.clear();
  outcomes_.clear();
  feeds_.clear();
  byNumber_.clear();
  unreachable_.clear();
  diagnostics_.clear();
  kinds_.clear();
  firstUses_.clear();
  prefixFailure_ = failure_ = nullptr;
  prefixNumerals_ = prefixTokens_ = prefixFailedAt_ = beyonds_ = 0;
  steps_ = false;
  markedBefore_ = markedAfter_ = 0;
  dirtyBegin_ = 0;
  dirtyEnd_ = u32(text_.size());
  shift_ = static_cast<int64_t>(text_.size());
}

const Program& Document::Table() const {
  if (!table_) table_ = std::make_shared<const Program>(failure_ ? Program() : ParseString(text_).program);
  return *table_;
}

uint32_t Document::FindLine(uint64_t n) const {
  if (byNumber_.empty() || n < byNumber_.front().first || n > byNumber_.back().first) return kNone;
  // Programs mostly number their lines evenly: where n would stand then is tried first.
  const uint64_t low = byNumber_.front().first, span = byNumber_.back().first - low;
  const size_t guess =
      span == 0
          ? 0
          : static_cast<size_t>(static_cast<unsigned __int128>(n - low) * (byNumber_.size() - 1) / span);
  if (byNumber_[guess].first == n && (guess == 0 || byNumber_[guess - 1].first < n))
    return byNumber_[guess].second;
  auto it = std::lower_bound(byNumber_.begin(), byNumber_.end(), n,
                             [](const auto& entry, uint64_t v) { return entry.first < v; });
  return it != byNumber_.end() && it->first == n ? it->second : kNone;
}

uint32_t Document::NumeralAt(uint32_t offset) const {
  auto it = std::lower_bound(numerals_.begin(), numerals_.end(), offset,
                             [](const Numeral& num, uint32_t o) { return num.span.end < o; });
  if (it == numerals_.end() || it->span.begin > offset) return kNone;
  return static_cast<uint32_t>(it - numerals_.begin());
}

uint32_t Document::LineAt(uint32_t offset) const {
  auto it = std::upper_bound(lines_.begin(), lines_.end(), offset,
                             [](uint32_t o, const ProgramLine& l) { return o < l.span.begin; });
  if (it == lines_.begin()) return kNone;
  --it;
  return offset <= it->span.end ? static_cast<uint32_t>(it - lines_.begin()) : kNone;
}

uint32_t Document::pieceStart(uint32_t line) const {
  return line < lines_.size() ? lines_[line].span.begin : 0;
}

std::pair<std::optional<uint64_t>, std::optional<uint64_t>> Document::Targets(uint32_t line) const {
  std::pair<std::optional<uint64_t>, std::optional<uint64_t>> out;
  if (line >= lines_.size() || !lines_[line].parsed) return out;
  for (uint32_t g = lines_[line].firstGoto; g < lines_[line].endGoto; ++g) {
    const uint64_t to = numerals_[gotos_[g].target].value;
    if (gotos_[g].condition != 1) out.first = to;
    if (gotos_[g].condition != 0) out.second = to;
  }
  return out;
}

std::string Document::Describe(uint32_t i) const {
  if (i >= lines_.size() || !lines_[i].parsed) return {};
  reading::piece p;
  if (!reading::ParseLineAt(text_, lines_[i].span.begin, p)) return {};
  const line l{std::move(p.stmt), p.goto0, p.goto1, {}};
  return ShortForm(*l.stmt) + " " + TargetsForm(l);
}

std::vector<std::string> Document::Describe() const {
  std::vector<std::string> out(lines_.size());
  if (lines_.empty()) return out;
  // From the first line on, every piece is a line.
  reading::reader r(text_, lines_[0].span.begin);
  reading::piece p;
  uint32_t next;
  for (uint32_t i = 0; i < lines_.size() && r.Next(p, next); ++i) {
    if (!lines_[i].parsed || !p.stmt) continue;
    const line l{std::move(p.stmt), p.goto0, p.goto1, {}};
    out[i] = ShortForm(*l.stmt) + " " + TargetsForm(l);
  }
  return out;
}

std::string DifferentPart(const Document& a, const Document& b) {
  const auto sameError = [](const error& x, const error& y) {
    return (x == nullptr) == (y == nullptr) && (!x || x->Error() == y->Error());
  };
  if (a.text_ != b.text_) return "text";
  if (a.numerals_ != b.numerals_) return "numerals";
  if (a.lines_ != b.lines_) return "lines";
  if (a.gotos_ != b.gotos_) return "goto clauses";
  if (a.outcomes_.size() != b.outcomes_.size()) return "outcomes";
  for (size_t i = 0; i < a.outcomes_.size(); ++i) {
    const Document::outcome &x = a.outcomes_[i], &y = b.outcomes_[i];
    if (!sameError(x.failure, y.failure) || x.failedAt != y.failedAt || x.complete != y.complete)
      return "the failure of line " + std::to_string(i) + ": " + (x.failure ? x.failure->Error() : "none") +
             " at " + std::to_string(x.failedAt) + " and " + (y.failure ? y.failure->Error() : "none") +
             " at " + std::to_string(y.failedAt);
    if (x.tokens != y.tokens) return "the semantic tokens of line " + std::to_string(i);
    if (x.beyonds != y.beyonds) return "the THE VALUE BEYOND of line " + std::to_string(i);
  }
  if (a.prefixNumerals_ != b.prefixNumerals_ || a.prefixTokens_ != b.prefixTokens_ ||
      !sameError(a.prefixFailure_, b.prefixFailure_) || a.prefixFailedAt_ != b.prefixFailedAt_)
    return "the text before the first line";
  if (a.feeds_ != b.feeds_) return "line feeds";
  if (!sameError(a.failure_, b.failure_)) return "parse failure";
  if (a.diagnostics_ != b.diagnostics_) return "diagnostics";
  if (a.unreachable_ != b.unreachable_) return "unreachable lines";
  if (a.byNumber_ != b.byNumber_) return "lines by number";
  if (a.steps_ != b.steps_ || a.beyonds_ != b.beyonds_) return "THE VALUE BEYOND";
  if (a.kinds_.size() != b.kinds_.size()) return "the kinds of variables";
  for (const auto& [v, c] : a.kinds_) {
    const auto it = b.kinds_.find(v);
    if (it == b.kinds_.end() || it->second.bits != c.bits || it->second.addresses != c.addresses)
      return "the kinds of variable " + std::to_string(v);
  }
  return {};
}

}  // namespace zuv::analysis
