// Strict UTF-8 decoding: shortest forms only, no surrogates, nothing above U+10FFFF.
// A byte that does not begin a valid, complete sequence decodes as U+FFFD of size 1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zuv::utf8 {

constexpr char32_t kReplacement = 0xFFFD;

struct decoded {
  char32_t ch;
  int size;  // 1 to 4
  // A byte that begins no valid sequence (a real U+FFFD is 3 bytes long).
  bool invalid() const { return ch == kReplacement && size == 1; }
};

// Decodes the character at p, which has n > 0 bytes available.
inline decoded Decode(const unsigned char* p, size_t n) {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1};
  constexpr decoded bad{kReplacement, 1};
  auto cont = [&](size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
  if (b0 < 0xC2) return bad;  // a continuation byte, or an overlong two-byte form
  if (b0 < 0xE0) {
    if (!cont(1)) return bad;
    return {static_cast<char32_t>((b0 & 0x1F) << 6 | (p[1] & 0x3F)), 2};
  }
  if (b0 < 0xF0) {
    if (!cont(1)) return bad;
    // E0 needs A0..BF (no overlong forms); ED needs 80..9F (no surrogates).
    if ((b0 == 0xE0 && p[1] < 0xA0) || (b0 == 0xED && p[1] > 0x9F)) return bad;
    if (!cont(2)) return bad;
    return {static_cast<char32_t>((b0 & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F)), 3};
  }
  if (b0 < 0xF5) {
    if (!cont(1)) return bad;
    // F0 needs 90..BF (no overlong forms); F4 needs 80..8F (nothing above U+10FFFF).
    if ((b0 == 0xF0 && p[1] < 0x90) || (b0 == 0xF4 && p[1] > 0x8F)) return bad;
    if (!cont(2) || !cont(3)) return bad;
    return {
        static_cast<char32_t>((b0 & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F)),
        4};
  }
  return bad;
}

}  // namespace zuv::utf8
