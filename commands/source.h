// What the zuv and zuvdb commands share: writing messages to standard error, and showing where
// in its source a parse failed. (They read a program with zuv::ParseFile.)
#pragma once

#include <string>
#include <string_view>

#include "errors/error.h"

namespace zuv::commands {

// Writes all of text to standard error, repeating interrupted and partial writes and waiting
// while a non-blocking standard error is full; gives up silently when standard error accepts
// nothing.
void WriteStderr(std::string_view text);

// A parse failure's source line and a caret under its column, two lines each ending in a line
// feed, for the ParseError err over the source text; empty for any other error, or when the
// text does not reach the line.
std::string SourceExcerpt(const error& err, std::string_view text);

}  // namespace zuv::commands
