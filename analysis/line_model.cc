#include "analysis/line_model.h"

#include <algorithm>

#include "walk.h"

namespace zuv::analysis::model {
namespace {

constexpr uint32_t u32(size_t n) { return static_cast<uint32_t>(n); }

bool isDigit(Keyword k) { return k == Keyword::ZERO || k == Keyword::ONE; }

// What a digit at this place of a piece belongs to: the keyword before decides it (NUMBER,
// VARIABLE, GOTO), and a run of digits after one of them is one numeral; any other digit
// stands alone, as in the grammar.
class roles {
 public:
  NumeralRole Now() const { return now_; }
  void After(const reading::token& t) {
    if (t.failed) {
      now_ = NumeralRole::Bit;
    } else if (!isDigit(t.keyword)) {
      now_ = t.keyword == Keyword::NUMBER     ? NumeralRole::LineNumber
             : t.keyword == Keyword::VARIABLE ? NumeralRole::Variable
             : t.keyword == Keyword::GOTO     ? NumeralRole::Target
                                              : NumeralRole::Bit;
    }
  }

 private:
  NumeralRole now_ = NumeralRole::Bit;
};

TokenKind kindOf(NumeralRole r) {
  switch (r) {
    case NumeralRole::LineNumber: return TokenKind::LineNumber;
    case NumeralRole::Target: return TokenKind::Target;
    case NumeralRole::Variable: return TokenKind::Variable;
    case NumeralRole::Bit: break;
  }
  return TokenKind::Bit;
}

bool isBreak(char c) { return c == '\n' || c == '\r'; }
// Where the first line break in [from, to) of text is, or to.
uint32_t breakIn(std::string_view text, uint32_t from, uint32_t to) {
  for (; from < to; ++from)
    if (isBreak(text[from])) return from;
  return to;
}

// What the unfinished keyword of text can still become: a digit, or a digit only where a
// numeral goes on, or any other keyword.
TokenKind becoming(std::string_view letters, NumeralRole role) {
  std::string typed;
  for (char c : letters)
    if (c >= 'A' && c <= 'Z') typed += c;
  bool digit = false, other = false;
  for (int k = 0; k < kKeywordCount; ++k) {
    const auto keyword = static_cast<Keyword>(k);
    if (KeywordText(keyword).substr(0, typed.size()) != typed) continue;
    (isDigit(keyword) ? digit : other) = true;
  }
  if (digit && (!other || role != NumeralRole::Bit)) return kindOf(role);
  return TokenKind::Keyword;
}

}  // namespace

void ModelOf(const reading::piece& p, uint32_t end, uint32_t line, uint32_t firstNumeral, pieceModel& out) {
  const auto& t = p.tokens;
  const size_t n = t.size();
  auto keywordAt = [&](size_t i, Keyword k) { return i < n && !t[i].failed && t[i].keyword == k; };
  auto digitAt = [&](size_t i) { return i < n && !t[i].failed && isDigit(t[i].keyword); };
  out.numerals.clear();
  out.gotos.clear();
  out.beyonds = 0;
  out.line = {};
  if (p.isLine) {
    out.line.span = {t[0].begin, std::min(t.back().end, end)};
    out.line.head = {t[0].begin, t[0].end};
    out.line.parsed = !p.failure;
  }
  roles role;
  for (size_t i = 0; i < n;) {
    if (!digitAt(i)) {
      if (keywordAt(i, Keyword::BEYOND)) ++out.beyonds;
      role.After(t[i++]);
      continue;
    }
    Numeral num;
    num.role = role.Now();
    num.line = line;
    size_t j = i;
    int digits = 0;
    do {
      num.value = num.value << 1 | (t[j].keyword == Keyword::ONE);
      ++digits;
      ++j;
    } while (num.role != NumeralRole::Bit && digitAt(j));
    num.overflow = digits > 63;
    num.span = {t[i].begin, t[j - 1].end};
    const uint32_t index = firstNumeral + u32(out.numerals.size());
    out.numerals.push_back(num);
    if (num.role == NumeralRole::LineNumber && p.isLine && out.line.number == kNone) {
      out.line.number = index;
      out.line.head.end = num.span.end;
    }
    if (num.role == NumeralRole::Target) {
      GotoClause g;
      g.span = {t[i - 1].begin, num.span.end};
      g.target = index;
      if (keywordAt(j, Keyword::IF) && keywordAt(j + 1, Keyword::THE) && keywordAt(j + 2, Keyword::JUMP) &&
          keywordAt(j + 3, Keyword::REGISTER) && keywordAt(j + 4, Keyword::IS) && digitAt(j + 5)) {
        const reading::token& b = t[j + 5];
        g.condition = b.keyword == Keyword::ONE;
        g.span.end = b.end;
        out.numerals.push_back(
            {{b.begin, b.end}, static_cast<uint64_t>(g.condition), line, NumeralRole::Bit});
        role.After(t[j + 4]);  // IS: what follows the condition's bit is a bit
        j += 6;
      }
      if (p.isLine) out.gotos.push_back(g);
    }
    role.After(t[j - 1]);
    i = j;
  }
}

void TokensOf(std::string_view text, const reading::piece& p, std::vector<SemanticToken>& out) {
  const size_t first = out.size();
  roles role;
  // Where the last token shown ended, and whether a line break cut it short there.
  uint32_t lastEnd = 0;
  bool lastCut = true;
  for (const reading::token& t : p.tokens) {
    SemanticToken s;
    if (t.failed) {
      if (t.letters == t.begin) {
        role.After(t);
        continue;
      }
      s = {{t.begin, t.letters}, becoming(text.substr(t.begin, t.letters - t.begin), role.Now())};
    } else {
      s = {{t.begin, t.end}, isDigit(t.keyword) ? kindOf(role.Now()) : TokenKind::Keyword};
    }
    role.After(t);
    // A keyword broken over text lines shows on its first.
    const uint32_t brk = breakIn(text, s.span.begin, s.span.end);
    const bool cut = brk != s.span.end;
    s.span.end = brk;
    const bool sameLine = out.size() > first && !lastCut &&
                          breakIn(text, std::min(lastEnd, s.span.begin), s.span.begin) == s.span.begin;
    lastEnd = s.span.end;
    lastCut = cut;
    if (sameLine && out.back().kind == s.kind) {
      out.back().span.end = s.span.end;
      continue;
    }
    out.push_back(s);
  }
}

void UsesOf(const Stmt& s, std::vector<Numeral>& numerals) {
  // What the place of a variable makes of it: by the operator it is the operand of, or, for a
  // whole side of a statement, by the statement.
  enum context : uint8_t { kOther, kBit, kAddress, kLeftOther, kLeftBit, kLeftAddress };
  std::vector<WalkFrame> stack;
  // The variable numerals in text order, which is the order of a left-to-right walk.
  size_t next = 0;
  auto walk = [&](const Expr& side, context whole) {
    WalkExpr(
        side,
        [&](const Expr& e, WalkStep step) {
          if (step != WalkStep::Enter || e.kind != ExprKind::VarExpr) return true;
          while (next < numerals.size() && numerals[next].role != NumeralRole::Variable) ++next;
          if (next == numerals.size()) return false;
          context ctx = whole;
          if (!stack.empty()) {  // the frame on top is the operator whose operand e is
            const ExprKind op = stack.back().e->kind;
            ctx = op == ExprKind::NextExpr || op == ExprKind::StarExpr ? kAddress : kBit;
          }
          uint8_t& use = numerals[next++].use;
          if (ctx >= kLeftOther) use |= Document::kAssigned;
          if (ctx == kBit || ctx == kLeftBit) use |= Document::kAsBit;
          if (ctx == kAddress || ctx == kLeftAddress) use |= Document::kAsAddress;
          return true;
        },
        stack);
    stack.clear();
  };
  if (s.kind == StmtKind::AssignStmt) {
    // A variable assigned to gets the kind of what it is given, when that is certain.
    const auto& a = static_cast<const AssignStmt&>(s);
    const ExprKind right = a.Right().kind;
    walk(a.Left(), right == ExprKind::AddrExpr ? kLeftAddress
                   : right == ExprKind::BitExpr || right == ExprKind::NandExpr || right == ExprKind::StarExpr
                       ? kLeftBit
                       : kLeftOther);
    walk(a.Right(), kOther);
  } else if (s.kind == StmtKind::JumpRegisterStmt) {
    walk(static_cast<const JumpRegisterStmt&>(s).Right(), kBit);
  }
}

}  // namespace zuv::analysis::model
