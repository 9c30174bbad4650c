// How zuvdb writes what it shows: statements in a short form, variable states, bytes and bits.
//
// The short form reads like C over the language's values: v5 is variable 5, &x THE ADDRESS
// OF x, *x THE VALUE AT x, x[1] THE VALUE BEYOND x, jump the jump register; NAND stays a word.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ast.h"
#include "execution.h"

namespace zuv::debugger {

// Short forms longer than this end in "..." instead: an expression may nest without limit.
inline constexpr size_t kShortFormLimit = 160;

// The statement in its short form, for example "v5 = v0 NAND *v1" or "PRINT 1".
std::string ShortForm(const Stmt& s);

// Where the line goes next, for example "-> 3", "-> 3 if jump=1", "-> end".
std::string TargetsForm(const line& l);

// A variable's state: "unassigned", "1", or "&v7" for an address variable holding 7.
std::string StateForm(const VariableState& v);

// Writes n in decimal at p, which has room for 20 characters; returns the end.
char* PutDecimal(char* p, uint64_t n);
// Appends n in decimal.
void AppendDecimal(std::string& out, uint64_t n);

// Bytes as rows of up to 16: offset (from `base`), hex, and the text with '.' for what is not
// printable ASCII.
std::string HexDump(std::string_view bytes, uint64_t base = 0);

// One byte as hex and, when printable, as text: 48 "H".
std::string ByteForm(uint8_t b);

// The low `count` bits of bits, first bit highest, as 0s and 1s.
std::string BitsForm(uint8_t bits, unsigned count);

}  // namespace zuv::debugger
