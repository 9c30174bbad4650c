// What the files of the document analyses share inside analysis/.
#pragma once

#include <cstdint>
#include <string_view>

#include "analysis/document.h"

namespace zuv::analysis {

constexpr uint32_t u32(size_t n) { return static_cast<uint32_t>(n); }

inline bool isDigit(Keyword k) { return k == Keyword::ZERO || k == Keyword::ONE; }

// What the parse of one line's text gave.
struct Document::outcome {
  error failure;          // none when it parsed
  uint32_t failedAt = 0;  // the offset just past the last character read when it failed
  uint32_t tokens = 0;    // its semantic tokens
  uint32_t beyonds = 0;   // its THE VALUE BEYOND
  bool complete = false;  // taken in whole before it failed, as a whole parse would
};

// The span of the character that ends just before `end` (the last character a failing parse
// read), in UTF-8.
inline Span lastCharacter(std::string_view text, uint32_t end) {
  if (end == 0 || end > text.size()) return {end, end};
  uint32_t begin = end - 1;
  while (begin > 0 && end - begin < 4 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
  return {begin, end};
}

}  // namespace zuv::analysis
