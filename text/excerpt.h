// A source line as a message quotes it under its first line, with a caret under a place.
#pragma once

#include <string>
#include <string_view>

namespace zuv {

// The line and a caret under its byte `at`: two lines, each ending in a line feed. A long line
// (a whole program may stand on one) is shown only around the caret, cut with "..."; with
// `cutBefore` the line is known to start further left than `line` does. The line is escaped as
// zuv quotes texts, so that a source cannot drive the terminal, and the caret counts the
// escaped text's characters. With `asWritten` only control characters and bytes that are not
// UTF-8 are escaped: tabs, quotes and backslashes stay as the source has them (a tab in the
// line has a tab under it, which lines up in any terminal).
std::string LineExcerpt(std::string_view line, size_t at, bool cutBefore = false, bool asWritten = false);

}  // namespace zuv
