// What the zuv and zuvdb commands share: reading a program from its source file, and writing
// messages to standard error.
#pragma once

#include <string>
#include <string_view>

#include "ast.h"
#include "errors/error.h"

namespace zuv::commands {

// Opens the file at path, parses it into prog and closes it. The error is the first failure:
// "open PATH: reason", the ParseError, or "close PATH: reason". When text is given it receives
// the bytes read from the file: the whole source after a good parse; after a parse failure at
// least everything up to the end of the line that failed, so that the line can be shown.
error ReadSource(const char* path, Program& prog, std::string* text = nullptr);

// Waits until fd is ready for events (POLLIN, POLLOUT), for a standard stream that was left in
// non-blocking mode; false when waiting itself fails.
bool AwaitReady(int fd, short events);

// Writes all of text to standard error, repeating interrupted and partial writes and waiting
// while a non-blocking standard error is full; gives up silently when standard error accepts
// nothing.
void WriteStderr(std::string_view text);

// A parse failure's source line and a caret under its column, two lines each ending in a line
// feed, for the ParseError err over the source text; empty for any other error, or when the
// text does not reach the line.
std::string SourceExcerpt(const error& err, std::string_view text);

}  // namespace zuv::commands
