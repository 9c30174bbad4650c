// The keywords of a source text with their places, for tools that show a program rather than
// run it (editors, the playground). The text is read exactly as a parse reads it, white space
// inside keywords included; the scan goes on past anything the grammar would refuse and stops
// only where the token reader itself fails.
#pragma once

#include <zuv/ast.h>
#include <zuv/errors/error.h>
#include <zuv/lex.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace zuv {

struct Scan {
  std::vector<KeywordSpan> keywords;  // in text order
  // Where the token reader failed, as a ParseError at its counters (as a parse of the same
  // text would report it, had it got that far); none when the whole text was read.
  error err;
};

// Parses text as Parse does and scans its keywords in the same pass (a text that fails to
// parse is scanned again, beyond the failure).
struct ParsedScan {
  Program program;  // no table when err is set
  error err;        // the ParseError, as Parse gives it
  Scan scan;
};
ParsedScan ParseAndScan(std::string_view text);

// Reads every keyword of text. Texts of 4 GiB or more are not scanned (err says so).
Scan ScanKeywords(std::string_view text);

}  // namespace zuv
