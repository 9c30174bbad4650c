// Reading the arguments of zuvdb's commands: words, numbers and variables as people write
// them (decimal, 0x hex, or zuv numerals of ZERO and ONE).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "control/timetravel.h"

namespace zuv::debugger {

std::string_view Trim(std::string_view s);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// Splits off the first word of text (up to white space) and returns it; text keeps the rest,
// trimmed.
std::string_view NextWord(std::string_view& text);

// A number: decimal digits (5), hex after 0x (0x5), or a zuv numeral of the keywords ZERO and
// ONE (ONE ZERO ONE: white space anywhere, any case). Empty, with the reason in `why`, on
// failure; `what` names the number in that reason ("a line", "a count").
std::optional<uint64_t> ParseNumber(std::string_view text, const char* what, std::string& why);

// A variable: a number, or v5, or VARIABLE and a numeral.
std::optional<uint64_t> ParseVariable(std::string_view text, std::string& why);

// What a question about the past asks of: a variable, or "jump" (the jump register).
std::optional<Subject> ParseSubject(std::string_view text, std::string& why);

// The name of a subject: v5, or jump.
std::string SubjectName(Subject s);

}  // namespace zuv::debugger
