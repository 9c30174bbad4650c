// What the commands do with their standard streams: hold descriptors 0-2 before anything opens
// a file, write messages to standard error, and report an exception that escapes.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace zuv::commands
