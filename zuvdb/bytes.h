// How zuvdb shows bytes, bits, counts and writes: hex dumps of the input and output, one byte, a few
// bits, "2 bytes".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "control/history.h"

namespace zuv::debugger {

// Bytes as rows of up to 16: offset (from `base`), hex, and the text with '.' for what is not
// printable ASCII.
std::string HexDump(std::string_view bytes, uint64_t base = 0);

// One byte as hex and, when printable, as text: 48 "H".
std::string ByteForm(uint8_t b);

// The low `count` bits of bits, first bit highest, as 0s and 1s.
std::string BitsForm(uint8_t bits, unsigned count);

// How a write changed its subject: "unassigned -> 1", with the input bit a READ took.
std::string ChangeForm(const Write& w);

// A count and what it counts, in the plural where it is not 1: "1 byte", "2 bytes".
std::string Counted(uint64_t n, const char* what);

}  // namespace zuv::debugger
