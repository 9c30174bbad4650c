// zuvdb's two whole-run modes: a trace of every executed line, and a count of how often each
// line ran. Both watch the whole run through run control's observer hook.
#pragma once

#include <optional>
#include <string>

#include "control/execution.h"
#include "errors/error.h"
#include "zuvdb/listing.h"

namespace zuv::debugger {

// How a whole run ended, besides the run's own error.
struct WholeRun {
  error err;                           // the first failure: writing the trace, or the run's own error
  std::optional<std::string> stopped;  // why the run stopped before its end, for "zuvdb: ..."
  bool interrupted = false;            // the interrupt key stopped it
};

// Runs the program to its end (or maxLines lines, 0: no limit), writing to fd one line per executed zuv line:
//   N: SHORT FORM | WHAT CHANGED -> NEXT
// The trace is buffered; name is fd's path for write errors ("write NAME: reason").
WholeRun Trace(Execution& run, const Listing& listing, uint64_t maxLines, int fd, const std::string& name);

// Runs the program to its end (or maxLines lines, or an interrupt) and then writes into report
// how often each line ran, most frequent first (and by line number among equals), with each
// line's short form; the report covers the lines run up to the stop.
WholeRun Count(Execution& run, const Listing& listing, uint64_t maxLines, std::string& report);

}  // namespace zuv::debugger
