// Source variables of a compiled program, named as its source names them (NAME or
// NAME[INDEX]) and read off a run as numbers: zuvdb's print and the debug adapter's
// evaluate and variables view read them here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/source_map.h"
#include "control/execution.h"

namespace zuv::debugger {

// The function that the run's current line (or the line it failed at) belongs to; empty for
// none.
std::string ScopeNow(const SourceMap& map, const Execution& run);

// The word of `width` bits from zuv variable `first` on, least significant bit first.
uint64_t WordAt(const Execution& run, uint64_t first, int width);

struct SourceReading {
  enum Kind { NotASourceName, Refused, Read } kind = NotASourceName;
  std::string text;  // Refused: why; Read: the value, "42" or "{1, 2, ...}"
  std::string type;  // Read: "u8", "bit", "u8[16]"
  std::string name;  // Read: "total", "data[3]"
};

// The value of a source variable (at most `elements` elements of an array).
SourceReading ReadSourceVar(const Execution& run, const SourceMap::Var& v, uint64_t elements);

// Reads `expression` as a source variable visible at the run's current line, showing at most
// `elements` elements of an array. NotASourceName: read it as one of zuv's expressions.
SourceReading ReadSourceName(const SourceMap& map, const Execution& run, std::string_view expression,
                             uint64_t elements);

}  // namespace zuv::debugger
