/*
 * Trims the text, then picks one of three readings by how it starts: 0x, a decimal digit, or else
 * a numeral handed to ScanKeywords. Results and faults go through one record whose text field
 * views the caller's characters, so those must outlive it.
 */
#include "analysis/typed_number.h"

#include <cctype>
#include <string>

#include "analysis/scan.h"

namespace zuv {
namespace {

bool space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A non-digit gives 16, which fails the d >= base test in either base.
int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const int lower = std::tolower(static_cast<unsigned char>(c));
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : 16;
}

}  // namespace

TypedNumber ReadTypedNumber(std::string_view text, NumberRules rules) {
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  TypedNumber out{.text = text};
  auto fail = [&](NumberFault fault) {
    out.fault = fault;
    return out;
  };
  // Must come before the reads of text[0] below.
  if (text.empty()) return fail(NumberFault::kMissing);
  // Shifting a 64-bit value by 64 is undefined, hence the separate case.
  const uint64_t largest = rules.bits >= 64 ? UINT64_MAX : (uint64_t{1} << rules.bits) - 1;

  auto digits = [&](std::string_view ds, unsigned base) {
    uint64_t n = 0;
    for (char c : ds) {
      const auto d = static_cast<unsigned>(digitValue(c));
      if (d >= base) return fail(NumberFault::kMalformed);
      if (n > (largest - d) / base) return fail(NumberFault::kTooLarge);
      n = n * base + d;
    }
    out.value = n;
    return out;
  };
  // A bare 0x falls through to decimal, where the x makes it malformed.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    return digits(text.substr(2), 16);
  if (text[0] >= '0' && text[0] <= '9') return digits(text, 10);

  // A numeral, through the source's own token reader.
  std::string upper;
  if (rules.anyCase) {
    upper.assign(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  const Scan scan = ScanKeywords(rules.anyCase ? std::string_view(upper) : text);
  if (scan.err || scan.keywords.empty()) return fail(NumberFault::kMalformed);
  for (const KeywordSpan& k : scan.keywords)
    if (k.keyword != Keyword::ZERO && k.keyword != Keyword::ONE) return fail(NumberFault::kMalformed);
  // Leading zeros count: with bits = 3, ZERO ZERO ZERO ONE is too large.
  if (scan.keywords.size() > static_cast<size_t>(rules.bits)) return fail(NumberFault::kTooLarge);
  uint64_t n = 0;
  // ONE ZERO ONE takes n through 1, 2, 5.
  for (const KeywordSpan& k : scan.keywords) n = n << 1 | (k.keyword == Keyword::ONE);
  out.value = n;
  return out;
}

}  // namespace zuv
