// zuvdb's two whole-run modes: a trace of every executed line, and a count of how often each
// line ran. Both watch the whole run through run control's observer hook.
#pragma once

#include <string>

#include "errors/error.h"
#include "execution.h"
#include "zuvdb/listing.h"

namespace zuv::debugger {

// Runs the program to its end, writing to fd one line per executed zuv line:
//   N: SHORT FORM | WHAT CHANGED -> NEXT
// The trace is buffered; name is fd's path for write errors. The result is the first failure:
// the trace could not be written ("write NAME: reason"), or the run's own error.
error Trace(Execution& run, const Listing& listing, int fd, const std::string& name);

// Runs the program to its end and then writes into report how often each line ran, most
// frequent first (and by line number among equals), with each line's short form. The result
// is the run's error; the report covers the lines run up to it.
error Count(Execution& run, const Listing& listing, std::string& report);

}  // namespace zuv::debugger
