// Where in its source a parse failed, as the commands show it under the message: the source
// line and a caret under the column. (The commands read a program with zuv::ParseFile.)
#pragma once

#include <string>
#include <string_view>

#include "errors/error.h"

namespace zuv::commands {

// A parse failure's source line and a caret under its column, two lines each ending in a line
// feed, for the ParseError err over the source text; empty for any other error, or when the
// text does not reach the line.
// Control characters in the line are escaped as zuv quotes texts.
std::string SourceExcerpt(const error& err, std::string_view text);

// The same excerpt, read from the source file at path around the place of the failure: the
// commands keep no copy of a source.
std::string SourceExcerptFromFile(const error& err, const std::string& path);

}  // namespace zuv::commands
