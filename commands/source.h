// What the commands share: holding the standard descriptors, writing messages to standard error, and showing
// where in its source a parse failed. (They read a program with zuv::ParseFile.)
#pragma once

#include <string>
#include <string_view>

#include "errors/error.h"

namespace zuv::commands {

// Keeps a standard stream that the caller left closed unusable: otherwise the first file
// opened (a library's internal pipe, a profile, a source) would take its number, and what is
// read from or written to that stream would go to that file. A descriptor that only names the
// root directory holds the number and refuses reads and writes with EBADF, as the closed one
// would; unlike /dev/null it is there in every file system. Calls only plain system wrappers
// and is not instrumented, so that it may run before any library's initialisers.
void HoldStandardDescriptors();

// Writes all of text to standard error, repeating interrupted and partial writes and waiting
// while a non-blocking standard error is full; gives up when standard error accepts nothing,
// and then returns false.
bool WriteStderr(std::string_view text);

// What the C++ runtime's report says of the exception that is escaping (called while one is
// being handled, as in a terminate handler): "terminate called after throwing an instance of
// 'TYPE'", a line feed and, for a std::exception, "  what():  " and its what() on a line of its
// own; the words of libstdc++'s handler, on either runtime.
std::string EscapedExceptionReport();

// A parse failure's source line and a caret under its column, two lines each ending in a line
// feed, for the ParseError err over the source text; empty for any other error, or when the
// text does not reach the line.
// Control characters in the line are escaped as zuv quotes texts.
std::string SourceExcerpt(const error& err, std::string_view text);

// The same excerpt, read from the source file at path around the place of the failure: the
// commands keep no copy of a source.
std::string SourceExcerptFromFile(const error& err, const std::string& path);

}  // namespace zuv::commands
