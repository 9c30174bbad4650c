// Numbers as people type them to the tools: the bounds of each set of rules, letter case, and
// white space where a source allows it.
#include "analysis/typed_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zuv {
namespace {

constexpr NumberRules kSource{.bits = 63};                    // the editor's rename
constexpr NumberRules kAnyWord{.bits = 64, .anyCase = true};  // the debugger's commands

TEST(ReadTypedNumber, BoundsCaseAndWhiteSpace) {
  const std::string ones64 = [] {
    std::string s;
    for (int i = 0; i < 64; ++i) s += "ONE";
    return s;
  }();
  const struct {
    std::string text;
    NumberRules rules;
    NumberFault fault;
    uint64_t value;
  } rows[] = {
      {"18446744073709551615", kAnyWord, NumberFault::kNone, UINT64_MAX},
      {"18446744073709551616", kAnyWord, NumberFault::kTooLarge, 0},
      {"0xFFFFFFFFFFFFFFFF", kAnyWord, NumberFault::kNone, UINT64_MAX},
      {"0x10000000000000000", kAnyWord, NumberFault::kTooLarge, 0},
      {ones64, kAnyWord, NumberFault::kNone, UINT64_MAX},
      {"ZERO" + ones64, kAnyWord, NumberFault::kTooLarge, 0},  // leading zeros count as digits
      {"9223372036854775807", kSource, NumberFault::kNone, (uint64_t{1} << 63) - 1},
      {"9223372036854775808", kSource, NumberFault::kTooLarge, 0},
      {ones64, kSource, NumberFault::kTooLarge, 0},
      {"one Zero", kAnyWord, NumberFault::kNone, 2},
      {"one Zero", kSource, NumberFault::kMalformed, 0},
      {"0Xa", kSource, NumberFault::kNone, 10},
      {"O N\u00A0E", kSource, NumberFault::kNone, 1},  // white space of a source, inside a keyword
      {" \t ", kSource, NumberFault::kMissing, 0},
      {"0x", kAnyWord, NumberFault::kMalformed, 0},
      {"0xg", kAnyWord, NumberFault::kMalformed, 0},
      {"-1", kAnyWord, NumberFault::kMalformed, 0},
      {"ONE GOTO", kAnyWord, NumberFault::kMalformed, 0},  // keywords, but not digits
  };
  for (const auto& r : rows) {
    const TypedNumber n = ReadTypedNumber(r.text, r.rules);
    EXPECT_EQ(n.fault, r.fault) << r.text;
    if (r.fault == NumberFault::kNone) {
      EXPECT_EQ(n.value, r.value) << r.text;
    }
  }
  EXPECT_EQ(ReadTypedNumber("  0x5\n").text, "0x5");  // what messages quote
}

}  // namespace
}  // namespace zuv
