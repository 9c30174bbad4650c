// Parsing: a source text into a program table. Source text is upper-case English keywords and
// white space; white space separates nothing and may even stand inside a keyword. A parse is
// all or nothing: the first failure ends it and is reported as a ParseError, located at the
// line, column (in characters) and byte offset of the last character read when it happened.
#pragma once

#include <zuv/ast.h>
#include <zuv/charsource.h>
#include <zuv/errors/error.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

namespace zuv {

// The keywords, in the order of their token codes (keywords.def holds the list).
enum class Keyword : uint8_t {
#define ZUV_KEYWORD(name) name,
#include <zuv/keywords.def>
};
inline constexpr std::string_view kKeywordTexts[] = {
#define ZUV_KEYWORD(name) #name,
#include <zuv/keywords.def>
};
inline constexpr int kKeywordCount = static_cast<int>(std::size(kKeywordTexts));

// "ZERO", "ONE", ...
constexpr std::string_view KeywordText(Keyword k) { return kKeywordTexts[static_cast<size_t>(k)]; }

// One keyword of a source text: from its first letter to just past its last one (byte
// offsets; white space may stand in between). The token reader can record each it reads.
struct KeywordSpan {
  uint32_t begin, end;
  Keyword keyword;
};

// "zuv: invalid unicode": a byte of the source that begins no valid UTF-8 sequence.
extern const error ErrInvalidUnicode;

// A parse failure located in the source: "zuv: on line L column C (offset O): <cause>".
class ParseError final : public ErrorValue {
 public:
  ParseError(error err, int64_t line, int64_t column, int64_t offset)
      : Err(std::move(err)), Line(line), Column(column), Offset(offset) {}
  std::string Error() const override;

  error Err;
  int64_t Line, Column, Offset;
};

// What a parse gives: the program table and no error, or a handle to no table and the error.
struct ParseResult {
  Program program;
  error err;  // a ParseError, or (ParseFile) the failure to open or close the file
};

// Parses a whole source text from r. The source is neither closed nor rewound.
ParseResult Parse(CharSource& r);

// Parses text, taken as the bytes of a source file.
ParseResult ParseString(std::string_view text);

// Opens the file at path, parses it through a 4096-byte buffer, as the zuv command reads a
// program, and closes it. A failure to open or close it reads "open PATH: REASON" or
// "close PATH: REASON"; one to read it is a ParseError whose cause is "read PATH: REASON".
// When text is given, it receives the bytes read: the whole file after a good parse; after a
// ParseError, everything up to the end of the source line that failed, or 4096 bytes past
// the failure where the line goes on longer, so that a front end can show that line.
ParseResult ParseFile(const std::string& path, std::string* text = nullptr);

}  // namespace zuv
