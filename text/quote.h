// %q: a string in double quotes with backslash escapes, as zuv's messages print texts.
#pragma once

#include <string>
#include <string_view>

namespace zuv {

// Printable characters (letters, marks, numbers, punctuation, symbols, the ASCII space) stand
// as themselves; '"' and '\' get a backslash; \a \b \f \n \r \t \v stand for their control
// characters; other characters below U+0020 and bytes that are not valid UTF-8 print as \xhh,
// other unprintable characters as \uhhhh, or \Uhhhhhhhh above U+FFFF.
std::string Quote(std::string_view text);

// The same quoted text, handed piece by piece to append(out, piece): for a writer that must not
// allocate memory, such as a report that memory has run out.
void QuoteTo(std::string_view text, void (*append)(void* out, std::string_view piece), void* out);

// Appends the UTF-8 encoding of the code point `c`.
void AppendUTF8(std::string& out, char32_t c);

}  // namespace zuv
