// Nib's sources, diagnostics and token reader. Columns count characters (UTF-8 code points),
// as zuv's own positions do.
#include <algorithm>
#include <cstring>
#include <limits>
#include <tuple>

#include "text/excerpt.h"
#include "zuvc/syntax.h"

namespace nib {

// Turns source text into tokens, and collects, orders and prints the diagnostics found on the way.
// Lex starts a Reader on a file already added to Sources; Run skips blanks and comments, then
// picks a reading method by the next character. These methods move through Advance, so that byte
// offset, line and column stay in step. An error does not stop the reading: it is reported to
// Sources and the token is still given, except that an unexpected character gives none. Sort
// relies on the order of reporting to keep notes with their diagnostic, and Format uses a
// position's file index to find the path and the line to quote.
std::string_view SourceFile::Line(int line) const {
  size_t start = 0;
  for (int l = 1; l < line; ++l) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) return {};
    start = nl + 1;
  }
  size_t end = text.find('\n', start);
  if (end == std::string::npos) end = text.size();
  std::string_view s(text.data() + start, end - start);
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return s;
}

// The index returned is what Pos::file carries, so files must keep their place in the list once
// added.
int Sources::Add(std::string path, std::string text) {
  files_.push_back({std::move(path), std::move(text)});
  return static_cast<int>(files_.size()) - 1;
}

void Sources::Report(Diagnostic::Severity s, Pos p, std::string message) {
  // Warnings and notes leave the count alone. A note has to be reported right after its
  // diagnostic, because Sort ties it to whatever stands before it.
  if (s == Diagnostic::Error) ++errors_;
  diags_.push_back({s, p, std::move(message)});
}

std::string Sources::Format(const Diagnostic& d) const {
  // Indexed by the severity's value, so the order here must match the enum's.
  static const char* names[] = {"error", "warning", "note"};
  const SourceFile& f = files_[d.pos.file];
  // A diagnostic of the whole file (line 0) names no line, as compilers write it.
  std::string out =
      f.path + (d.pos.line < 1 ? "" : ":" + std::to_string(d.pos.line) + ":" + std::to_string(d.pos.col)) +
      ": " + names[d.severity] + ": " + d.message + "\n";
  std::string_view line = f.Line(d.pos.line);
  if (d.pos.line < 1 || (line.empty() && d.pos.col <= 1)) return out;
  // The byte where the column's character starts (a UTF-8 sequence is one character).
  size_t at = 0;
  // In "é=1" column 2 is byte 2, since the inner loop steps over both bytes of é. A column past
  // the end stops at the line's size.
  for (int col = 1; at < line.size() && col < d.pos.col; ++col) do
      ++at;
    while (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80);
  return out + zuv::LineExcerpt(line, at, false, true);
}

// Diagnostics in order of their place, each note after the diagnostic it belongs to; files in
// the order they were read (the source first, then its imports).
void Sources::Sort() {
  std::vector<std::pair<size_t, size_t>> groups;  // [first, last) of each diagnostic and its notes
  // The first entry opens a group even if it is a note, so groups.back() is never asked of an
  // empty list.
  for (size_t i = 0; i < diags_.size(); ++i)
    if (i == 0 || diags_[i].severity != Diagnostic::Note)
      groups.push_back({i, i + 1});
    else
      groups.back().second = i + 1;
  // A group is placed by its first diagnostic; the positions of its notes play no part.
  auto key = [&](const std::pair<size_t, size_t>& g) {
    const Pos& p = diags_[g.first].pos;
    return std::tuple(p.file, p.line, p.col);
  };
  // Stable, so that diagnostics at the same place keep the order in which they were reported.
  std::stable_sort(groups.begin(), groups.end(),
                   [&](const auto& a, const auto& b) { return key(a) < key(b); });
  std::vector<Diagnostic> sorted;
  sorted.reserve(diags_.size());
  for (auto [first, last] : groups)
    for (size_t i = first; i < last; ++i) sorted.push_back(std::move(diags_[i]));
  diags_ = std::move(sorted);
}

const char* TokName(Tok t) {
  // Indexed by the token's value: a new Tok needs its name at the same place in this list.
  static const char* names[] = {
      "end of file",  "name",   "number",  "string",  "character",  "'fn'",     "'var'",    "'const'",
      "'if'",         "'else'", "'while'", "'break'", "'continue'", "'return'", "'import'", "'true'",
      "'false'",      "'('",    "')'",     "'{'",     "'}'",        "'['",      "']'",      "','",
      "';'",          "':'",    "'->'",    "'='",     "'+='",       "'-='",     "'*='",     "'&='",
      "'|='",         "'^='",   "'<<='",   "'>>='",   "'+'",        "'-'",      "'*'",      "'/'",
      "'%'",          "'&'",    "'|'",     "'^'",     "'~'",        "'!'",      "'<<'",     "'>>'",
      "'=='",         "'!='",   "'<'",     "'<='",    "'>'",        "'>='",     "'&&'",     "'||'",
      "bad character"};
  return names[static_cast<int>(t)];
}

namespace {

struct Keyword {
  const char* text;
  Tok tok;
};
constexpr Keyword kKeywords[] = {
    {"fn", Tok::KwFn},         {"var", Tok::KwVar},           {"const", Tok::KwConst},
    {"if", Tok::KwIf},         {"else", Tok::KwElse},         {"while", Tok::KwWhile},
    {"break", Tok::KwBreak},   {"continue", Tok::KwContinue}, {"return", Tok::KwReturn},
    {"import", Tok::KwImport}, {"true", Tok::KwTrue},         {"false", Tok::KwFalse},
};

// Longest first, so that "<<=" wins over "<<" and "<".
struct Punct {
  const char* text;
  Tok tok;
};
constexpr Punct kPunct[] = {
    {"<<=", Tok::ShlAssign},  {">>=", Tok::ShrAssign}, {"->", Tok::Arrow},     {"+=", Tok::PlusAssign},
    {"-=", Tok::MinusAssign}, {"*=", Tok::StarAssign}, {"&=", Tok::AndAssign}, {"|=", Tok::OrAssign},
    {"^=", Tok::XorAssign},   {"<<", Tok::Shl},        {">>", Tok::Shr},       {"==", Tok::Eq},
    {"!=", Tok::Ne},          {"<=", Tok::Le},         {">=", Tok::Ge},        {"&&", Tok::AndAnd},
    {"||", Tok::OrOr},        {"(", Tok::LParen},      {")", Tok::RParen},     {"{", Tok::LBrace},
    {"}", Tok::RBrace},       {"[", Tok::LBracket},    {"]", Tok::RBracket},   {",", Tok::Comma},
    {";", Tok::Semi},         {":", Tok::Colon},       {"=", Tok::Assign},     {"+", Tok::Plus},
    {"-", Tok::Minus},        {"*", Tok::Star},        {"/", Tok::Slash},      {"%", Tok::Percent},
    {"&", Tok::Amp},          {"|", Tok::Pipe},        {"^", Tok::Caret},      {"~", Tok::Tilde},
    {"!", Tok::Bang},         {"<", Tok::Lt},          {">", Tok::Gt},
};

// Holds a reference to the file's text, not a copy, so that text must stay where it is while the
// Reader lives. The tokens own their text and may outlive it.
class Reader {
 public:
  Reader(Sources& s, int file) : s_(s), file_(file), t_(s.File(file).text) {}

  std::vector<Token> Run() {
    std::vector<Token> out;
    for (;;) {
      SkipSpace();
      // Taken after the blanks, so the position is that of the token's first character, or of the
      // end of the text.
      Token tok{Tok::End, Here(), {}, 0};
      if (i_ >= t_.size()) {
        out.push_back(tok);
        return out;
      }
      char c = t_[i_];
      if (IsIdentStart(c)) {
        size_t b = i_;
        while (i_ < t_.size() && (IsIdentStart(t_[i_]) || IsDigit(t_[i_]))) Advance();
        tok.text = t_.substr(b, i_ - b);
        tok.kind = Tok::Ident;
        // The whole name is read before it is compared, so "iffy" stays a name and does not become
        // "if".
        for (const Keyword& k : kKeywords)
          if (tok.text == k.text) tok.kind = k.tok;
      } else if (IsDigit(c)) {
        ReadNumber(tok);
      } else if (c == '"') {
        ReadString(tok);
      } else if (c == '\'') {
        ReadChar(tok);
      } else {
        tok.kind = Tok::Bad;
        for (const Punct& p : kPunct) {
          size_t n = std::strlen(p.text);
          // compare cuts the range at the end of the text, so a "<" as last byte cannot match
          // "<<".
          if (t_.compare(i_, n, p.text) == 0) {
            tok.kind = p.tok;
            for (size_t k = 0; k < n; ++k) Advance();
            break;
          }
        }
        if (tok.kind == Tok::Bad) {
          std::string shown = Printable(c) ? std::string("'") + c + "'" : "byte " + Hex(c);
          s_.Error(tok.pos, "unexpected character " + shown);
          // Steps over the lead byte, which counts as one column. Dropping the continuation bytes
          // below gives one error a character instead of one a byte, and the continue keeps
          // Tok::Bad out of the result.
          Advance();
          while (i_ < t_.size() && (t_[i_] & 0xC0) == 0x80) ++i_;  // the rest of a UTF-8 sequence
          continue;
        }
      }
      out.push_back(std::move(tok));
    }
  }

 private:
  static bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static bool Printable(char c) { return c > ' ' && c < 127; }
  static std::string Hex(char c) {
    static const char* d = "0123456789abcdef";
    // Unsigned before the shift: a negative char would index outside the digits.
    unsigned char u = c;
    return std::string("0x") + d[u >> 4] + d[u & 15];
  }

  Pos Here() const { return {file_, line_, col_}; }
  // Needs i_ to be inside the text. A tab counts as one column like any other character.
  void Advance() {
    if (t_[i_] == '\n') {
      ++line_;
      col_ = 1;
    } else if ((t_[i_] & 0xC0) != 0x80) {
      ++col_;
    }
    ++i_;
  }
  // Continuation bytes were counted with their lead byte; Advance skips them without a column.
  void SkipSpace() {
    while (i_ < t_.size()) {
      char c = t_[i_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        Advance();
      } else if (c == '/' && i_ + 1 < t_.size() && t_[i_ + 1] == '/') {
        while (i_ < t_.size() && t_[i_] != '\n') Advance();
      } else if (c == '/' && i_ + 1 < t_.size() && t_[i_ + 1] == '*') {
        Pos start = Here();
        Advance();
        Advance();
        while (i_ < t_.size() && !(t_[i_] == '*' && i_ + 1 < t_.size() && t_[i_ + 1] == '/')) Advance();
        if (i_ >= t_.size()) {
          s_.Error(start, "unterminated comment");
          return;
        }
        Advance();
        Advance();
      } else {
        return;
      }
    }
  }

  void ReadNumber(Token& tok) {
    tok.kind = Tok::Number;
    int base = 10;
    if (t_[i_] == '0' && i_ + 1 < t_.size() && (t_[i_ + 1] == 'x' || t_[i_ + 1] == 'X')) base = 16;
    if (t_[i_] == '0' && i_ + 1 < t_.size() && (t_[i_ + 1] == 'b' || t_[i_ + 1] == 'B')) base = 2;
    if (base != 10) {
      Advance();
      Advance();
    }
    bool overflow = false, any = false, bad = false;
    uint64_t v = 0;
    // Takes letters of any kind too, so "12ab" is one malformed number and not a number followed
    // by a name.
    while (i_ < t_.size() && (IsDigit(t_[i_]) || IsIdentStart(t_[i_]))) {
      char c = t_[i_];
      Advance();
      // Underscores only separate, so "1_000" is 1000; "0x_" has no digit and is malformed.
      if (c == '_') continue;
      int d = IsDigit(c)               ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : 99;
      if (d >= base) {
        bad = true;
        continue;
      }
      any = true;
      // Tested before multiplying, as the product itself would wrap. In decimal,
      // 1844674407370955161 may still take a 5, since (max - 5) / 10 is that very number, but a 6
      // lowers the limit by one and overflows.
      if (v > (std::numeric_limits<uint64_t>::max() - d) / base) overflow = true;
      v = v * base + d;
    }
    // At most one error a number; a malformed one is not also called too large.
    if (bad || !any)
      s_.Error(tok.pos, std::string("malformed ") +
                            (base == 16  ? "hexadecimal"
                             : base == 2 ? "binary"
                                         : "decimal") +
                            " number");
    else if (overflow)
      s_.Error(tok.pos, "number does not fit in 64 bits");
    tok.value = v;
  }

  // One character of a string or character literal, escapes decoded; false at its end.
  bool Escape(std::string& out) {
    Pos p = Here();
    char c = t_[i_];
    Advance();
    // Plain text passes one byte a call, so a UTF-8 character takes several calls and arrives
    // unchanged.
    if (c != '\\') {
      out += c;
      return true;
    }
    // A backslash was the last byte. The callers ignore the result and find the end of the text by
    // their own test.
    if (i_ >= t_.size()) return false;
    char e = t_[i_];
    Advance();
    switch (e) {
      case 'n': out += '\n'; return true;
      case 't': out += '\t'; return true;
      case 'r': out += '\r'; return true;
      case '0': out += '\0'; return true;
      case '\\': out += '\\'; return true;
      case '"': out += '"'; return true;
      case '\'': out += '\''; return true;
      case 'x': {
        int v = 0, n = 0;
        // strchr also finds the terminating zero of its string, so a zero byte in the text needs
        // the last test. "\x4a" gives 4 * 16 + 10 = 74.
        while (n < 2 && i_ < t_.size() && std::strchr("0123456789abcdefABCDEF", t_[i_]) && t_[i_]) {
          char h = t_[i_];
          v = v * 16 + (IsDigit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
          Advance();
          ++n;
        }
        // The byte is added even with too few digits, so a character literal does not get a second
        // error about its length.
        if (n != 2) s_.Error(p, "\\x needs two hexadecimal digits");
        out += static_cast<char>(v);
        return true;
      }
      default:
        s_.Error(p, std::string("unknown escape \\") + (Printable(e) ? std::string(1, e) : Hex(e)));
        return true;
    }
  }

  void ReadString(Token& tok) {
    tok.kind = Tok::String;
    Advance();
    while (i_ < t_.size() && t_[i_] != '"' && t_[i_] != '\n') Escape(tok.text);
    // A newline is left unread, so the next token starts on the following line; the token keeps
    // what was decoded so far.
    if (i_ >= t_.size() || t_[i_] != '"') {
      s_.Error(tok.pos, "unterminated string");
      return;
    }
    Advance();
  }

  void ReadChar(Token& tok) {
    tok.kind = Tok::Char;
    Advance();
    std::string s;
    while (i_ < t_.size() && t_[i_] != '\'' && t_[i_] != '\n') Escape(s);
    if (i_ >= t_.size() || t_[i_] != '\'') {
      s_.Error(tok.pos, "unterminated character literal");
      return;
    }
    Advance();
    // Counts decoded bytes: '\n' is one, but 'é' is two in UTF-8 and is refused, as is an empty
    // literal. The cast keeps '\xff' at 255 instead of a negative number.
    if (s.size() != 1)
      s_.Error(tok.pos, "a character literal holds one byte");
    else
      tok.value = static_cast<unsigned char>(s[0]);
  }

  Sources& s_;
  int file_;
  const std::string& t_;
  // A byte offset, while line_ and col_ count from 1 and name the same place.
  size_t i_ = 0;
  int line_ = 1, col_ = 1;
};

}  // namespace

std::vector<Token> Lex(Sources& sources, int file) { return Reader(sources, file).Run(); }

}  // namespace nib
