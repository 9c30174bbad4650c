#include <array>
#include <cstring>
#include <utility>

#include "lexer.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace zuv {

const error ErrInvalidUnicode = NewError("zuv: invalid unicode");

namespace {

// The keywords as a trie over 'A' to 'Z', built at compile time. A node stands for a text
// that begins some keyword and equals none; since no keyword is a prefix of another, the
// letter that completes a keyword leads to no node, and the reader never backtracks.
struct keywordTrie {
  static constexpr int kMaxNodes = 128;
  // next[n][c - 'A']: the node for the text of n followed by c; ~i when that text is keyword
  // i of the table; 0 when it begins no keyword (the root, node 0, is nobody's child).
  int16_t next[kMaxNodes][26]{};
  int16_t parent[kMaxNodes]{};
  char letter[kMaxNodes]{};  // the last letter of the node's text

  constexpr keywordTrie() {
    int nodes = 1;
    for (int i = 0; i < kKeywordCount; ++i) {
      const std::string_view text = kKeywordTexts[i];
      int n = 0;
      for (size_t k = 0; k + 1 < text.size(); ++k) {
        int16_t& child = next[n][text[k] - 'A'];
        if (child == 0) {
          child = static_cast<int16_t>(nodes);
          parent[nodes] = static_cast<int16_t>(n);
          letter[nodes] = text[k];
          ++nodes;
        }
        n = child;
      }
      next[n][text.back() - 'A'] = static_cast<int16_t>(~i);
    }
  }

  // The text that node n stands for.
  std::string text(int n) const {
    std::string out;
    for (; n != 0; n = parent[n]) out.insert(out.begin(), letter[n]);
    return out;
  }
};

constexpr keywordTrie trie;

// The keywords compared eight bytes at a time, for a keyword whose letters stand together
// in the buffer. The result is the one the trie gives: if the bytes at p spell keyword K,
// every text read on the way to K's last letter begins K and equals no keyword, so the trie
// also returns K just past that letter.
struct wholeKeywords {
  static constexpr int kReach = 16;  // bytes that must be readable at p
  struct word {
    uint64_t lo, loMask, hi, hiMask;  // the letters (zero-padded) and the mask of their bytes
    int8_t length;
    int8_t other;  // the keyword with the same first two letters (READ, VALUE), or -1
  };
  std::array<word, kKeywordCount> words{};
  // The keyword for the low five bits of the first two bytes, or -1. The letters A to Z have
  // distinct low five bits; other bytes share their slots, and the comparison rejects them.
  std::array<int8_t, 32 * 32> first{};

  static constexpr int key(unsigned char b0, unsigned char b1) { return (b0 & 31) * 32 + (b1 & 31); }

  constexpr wholeKeywords() {
    for (auto& f : first) f = -1;
    for (int i = 0; i < kKeywordCount; ++i) {
      const std::string_view text = kKeywordTexts[i];
      std::array<char, 16> letters{}, mask{};
      for (size_t k = 0; k < text.size(); ++k) {
        letters[k] = text[k];
        mask[k] = static_cast<char>(0xFF);
      }
      auto half = [](const std::array<char, 16>& a, int from) {
        std::array<char, 8> h{};
        for (int k = 0; k < 8; ++k) h[k] = a[from + k];
        // The builtin, since the WebAssembly build's C++ library has no std::bit_cast.
        return __builtin_bit_cast(uint64_t, h);
      };
      word& w = words[i];
      w.lo = half(letters, 0);
      w.loMask = half(mask, 0);
      w.hi = half(letters, 8);
      w.hiMask = half(mask, 8);
      w.length = static_cast<int8_t>(text.size());
      w.other = -1;
      int8_t* slot = &first[key(text[0], text[1])];
      while (*slot >= 0) slot = &words[*slot].other;
      *slot = static_cast<int8_t>(i);
    }
  }

  // The keyword spelled at p, which has kReach readable bytes, or -1.
  int match(const unsigned char* p) const {
    uint64_t lo, hi;
    std::memcpy(&lo, p, 8);
    std::memcpy(&hi, p + 8, 8);
    for (int i = first[key(p[0], p[1])]; i >= 0; i = words[i].other) {
      const word& w = words[i];
      if ((lo & w.loMask) == w.lo && (hi & w.hiMask) == w.hi) return i;
    }
    return -1;
  }
};

constexpr wholeKeywords whole;

// The Unicode White_Space characters.
bool isSpace(int32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

int64_t lex::noted(int64_t code, int64_t before) {
  if (code == kLineToken) {
    if (byLines_) {
      if (keywords)
        keywords->push_back({static_cast<uint32_t>(tokOff_), static_cast<uint32_t>(off), Keyword::LINE});
      if (lineOpen_) {
        held_ = special_ = true;
        return 0;
      }
      lineOpen_ = true;
      return code;
    }
    lineMarks_.push_back({tokLine_, tokCol_, tokOff_, before});
  }
  if (keywords)
    keywords->push_back({static_cast<uint32_t>(tokOff_), static_cast<uint32_t>(off), KeywordOf(code)});
  return code;
}

int64_t lex::beginSpecially(int& node) {
  special_ = false;
  if (held_) {
    held_ = false;
    lineOpen_ = true;
    return kLineToken;
  }
  node = std::exchange(resumeNode_, 0);
  return 0;
}

void lex::Recover() {
  failedInLex_ = false;
  if (recoverNode_ == 0) return;
  resumeNode_ = std::exchange(recoverNode_, 0);
  special_ = true;
  tokLine_ = recoverLine_;
  tokCol_ = recoverCol_;
  tokOff_ = recoverOff_;
}

int64_t lex::Lex(yySymType*) {
  const int64_t before = off;  // just past the previous token
  // The accumulated text is always a proper prefix of a keyword: the trie node stands for it.
  int node = 0;
  if (special_) [[unlikely]]
    if (const int64_t code = beginSpecially(node)) return code;
  for (;;) {
    if (ahead_) {
      // Nearly every character of a source is an ASCII letter that goes on with a keyword or
      // ASCII white space: take those straight from the buffer. Anything else (another
      // character, a letter that begins no keyword, an empty buffer) is left to the general
      // path below, which handles exactly one character.
      const unsigned char* const begin = ahead_->AheadBegin();
      const unsigned char* const end = ahead_->AheadEnd();
      const unsigned char* p = begin;
      const unsigned char* lineStart = begin;  // the column of *lineStart is `column` + 1
      int64_t column = col;
      int keyword = -1;
      while (p != end) {
        const unsigned b = *p;
        if (b - 'A' < 26u) {
          if (node == 0) {
            tokOff_ = off + (p - begin);
            // Where the token began, in lines and columns: needed of a LINE alone (for the
            // places of lines), and of a token that white space may break over lines.
            const int64_t tokCol = column + (p - lineStart) + 1;
            if (end - p >= wholeKeywords::kReach) {
              keyword = whole.match(p);
              if (keyword >= 0) {
                if (keyword == static_cast<int>(Keyword::LINE)) [[unlikely]] {
                  tokLine_ = line;
                  tokCol_ = tokCol;
                }
                p += whole.words[keyword].length;
                break;
              }
            }
            tokLine_ = line;
            tokCol_ = tokCol;
          }
          const int next = trie.next[node][b - 'A'];
          if (next == 0) break;
          ++p;
          if (next < 0) {
            keyword = ~next;
            break;
          }
          node = next;
        } else if (b == ' ' || b - '\t' < 5u) {  // \t \n \v \f \r
          ++p;
          if (b == '\n') {
            ++line;
            column = 0;
            lineStart = p;
          }
        } else {
          break;
        }
      }
      ahead_->Skip(static_cast<size_t>(p - begin));
      off += p - begin;
      col = column + (p - lineStart);
      if (keyword >= 0) return found(TokenOf(static_cast<Keyword>(keyword)), before);
    }

    int32_t c;
    int64_t size;
    if (error err = r.ReadChar(c, size)) {
      if (err == ErrEndOfInput) {
        if (node == 0) {
          textEnd_ = before;
          return 0;
        }
        failInLex(ErrUnexpectedEndOfInput);
      }
      failInLex(err);
    }
    off += size;
    ++col;
    if (c == utf8::kReplacement && size == 1) {
      if (node == 0) tokOff_ = off - 1;  // where the failed text begins, for the analyses
      failInLex(ErrInvalidUnicode);
    }
    if (c == '\n') {
      ++line;
      col = 0;
      continue;
    }
    if (isSpace(c)) continue;
    if (node == 0) {
      tokLine_ = line;
      tokCol_ = col;
      tokOff_ = off - size;
    }
    const int next = (c >= 'A' && c <= 'Z') ? trie.next[node][c - 'A'] : 0;
    if (next == 0) {
      std::string accumulated = trie.text(node);
      AppendUTF8(accumulated, static_cast<char32_t>(c));
      // A letter after an unfinished keyword may begin the next one (PRI, then LINE).
      recoverNode_ = node != 0 && c >= 'A' && c <= 'Z' ? trie.next[0][c - 'A'] : 0;
      recoverLine_ = line;
      recoverCol_ = col;
      recoverOff_ = off - 1;
      failInLex(NewError("zuv: unknown token " + Quote(accumulated)));
    }
    if (next < 0) return found(TokenOf(static_cast<Keyword>(~next)), before);
    node = next;
  }
}

void lex::Error(const std::string& message) { throw parseFailure{NewError(message)}; }

}  // namespace zuv
