/*
 * Writes text in double quotes with escapes, and encodes single code points as UTF-8. QuoteTo
 * makes one pass over the text, decoding a character at a time and handing each piece to a
 * callback; Quote is the same pass with a callback that appends to a string. A piece may lie in a
 * buffer on QuoteTo's stack that the next escape overwrites, so a callback must use or copy it
 * before it returns.
 */
#include "text/quote.h"

#include <utf8proc.h>

#include "text/utf8.h"

namespace zuv {
namespace {

bool isPrint(char32_t c) {
  if (c == U' ') return true;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO: return true;
    default: return false;
  }
}

// A backslash, prefix and `digits` lower-case hex digits of value: at most \Uhhhhhhhh.
std::string_view hexEscape(char (&buf)[10], char prefix, uint32_t value, int digits) {
  static constexpr char hex[] = "0123456789abcdef";
  buf[0] = '\\';
  buf[1] = prefix;
  // The highest digit comes first: 0x1B with two digits is shifted by 4 for '1', then by 0 for
  // 'b'.
  for (int i = 0; i < digits; ++i) buf[2 + i] = hex[(value >> (4 * (digits - 1 - i))) & 0xF];
  return {buf, static_cast<size_t>(2 + digits)};
}

}  // namespace

void AppendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+20AC, for example, becomes E2 82 AC.
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Quote(std::string_view text) {
  std::string out;
  QuoteTo(
      text, [](void* to, std::string_view piece) { static_cast<std::string*>(to)->append(piece); }, &out);
  return out;
}

void QuoteTo(std::string_view text, void (*append)(void* out, std::string_view piece), void* out) {
  char buf[10];
  append(out, "\"");
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0, n = text.size();
  while (i < n) {
    utf8::decoded d = utf8::Decode(p + i, n - i);
    if (d.invalid()) {
      append(out, hexEscape(buf, 'x', p[i], 2));
      // Only one byte is skipped, so decoding starts again at the very next one: E2 82 followed by
      // 'A' gives \xe2\x82A.
      ++i;
      continue;
    }
    char32_t c = d.ch;
    switch (c) {
      case U'"': append(out, "\\\""); break;
      case U'\\': append(out, "\\\\"); break;
      case U'\a': append(out, "\\a"); break;
      case U'\b': append(out, "\\b"); break;
      case U'\f': append(out, "\\f"); break;
      case U'\n': append(out, "\\n"); break;
      case U'\r': append(out, "\\r"); break;
      case U'\t': append(out, "\\t"); break;
      case U'\v': append(out, "\\v"); break;
      default:
        if (isPrint(c)) {
          // The source's own bytes are passed on, with nothing encoded again.
          append(out, text.substr(i, d.size));
        } else if (c < 0x20) {
          append(out, hexEscape(buf, 'x', c, 2));
        } else if (c < 0x10000) {
          append(out, hexEscape(buf, 'u', c, 4));
        } else {
          append(out, hexEscape(buf, 'U', c, 8));
        }
    }
    i += d.size;
  }
  append(out, "\"");
}

}  // namespace zuv
