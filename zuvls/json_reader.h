// Reading a message's JSON fast when it carries a document. nlohmann's reader takes every
// character of a string through its lexer one at a time, which for the text of a large
// document (tens of megabytes in one didOpen) costs more than analysing it. Strings that long
// are read here instead, a machine word at a time, and the rest of the message, small, by
// nlohmann's reader as always. The result is exactly what nlohmann::json::parse gives.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

namespace zuv::ls {

// The strings from this size on (in bytes as written, quotes excluded) are read here.
inline constexpr size_t kLongString = 4096;

// The value of a JSON text, or a discarded value when it is not one, as
// nlohmann::json::parse(text, nullptr, false) gives them. String values of at least
// `longString` bytes are read here; a string here that is no valid JSON string makes the whole
// text go to nlohmann's reader, which then says the text is malformed.
nlohmann::json ReadJson(std::string_view text, size_t longString = kLongString);

}  // namespace zuv::ls
