// A number as a person types it to a tool (a debugger command, an editor's rename): decimal
// (5), hexadecimal after 0x (0x5), or a numeral of ZERO and ONE read as a source reads it (ONE
// ZERO ONE, white space anywhere, even inside a keyword). Each front end words its own messages
// from the fault; this is the one reader behind them.
#pragma once

#include <cstdint>
#include <string_view>

namespace zuv {

struct NumberRules {
  int bits = 63;         // the largest number is 2^bits - 1 (1 to 64); a numeral has at most bits digits
  bool anyCase = false;  // numerals in lower case too (one zero one)
};

enum class NumberFault : uint8_t {
  kNone,
  kMissing,    // nothing but white space
  kMalformed,  // neither decimal, hexadecimal nor a numeral
  kTooLarge,   // above 2^bits - 1, or a numeral of more than bits digits
};

struct TypedNumber {
  uint64_t value = 0;  // when fault is kNone
  NumberFault fault = NumberFault::kNone;
  std::string_view text;  // the text without the white space around it, for messages
};

TypedNumber ReadTypedNumber(std::string_view text, NumberRules rules = {});

}  // namespace zuv
