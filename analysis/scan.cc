#include "analysis/scan.h"

#include "lexer.h"
#include "text/charsource.h"

namespace zuv {

Scan ScanKeywords(std::string_view text) {
  Scan out;
  if (text.size() >= UINT32_MAX) {
    out.err = NewError("zuv: text too large to scan");
    return out;
  }
  StringStream stream(text);
  BufferedCharReader chars(stream);
  lex lexer(chars);
  try {
    for (;;) {
      const int64_t code = lexer.Lex(nullptr);
      if (code == 0) break;
      out.keywords.push_back(
          {static_cast<uint32_t>(lexer.TokenStart()), static_cast<uint32_t>(lexer.off), KeywordOf(code)});
    }
  } catch (const parseFailure& failure) {
    out.err = std::make_shared<const ParseError>(failure.err, lexer.line, lexer.col, lexer.off);
  }
  return out;
}

ParsedScan ParseAndScan(std::string_view text) {
  ParsedScan out;
  ParseResult parsed;
  if (text.size() >= UINT32_MAX) {  // too large for the offsets of a scan
    parsed = ParseString(text);
  } else {
    StringStream stream(text);
    BufferedCharReader chars(stream);
    lex lexer(chars);
    // Every keyword takes two bytes at least, so the list never moves. The room it does not
    // use is never touched, and so never given memory by the system.
    out.scan.keywords.reserve(text.size() / 2 + 1);
    lexer.keywords = &out.scan.keywords;
    parsed = parseWith(lexer);
  }
  out.program = std::move(parsed.program);
  out.err = std::move(parsed.err);
  if (out.err || text.size() >= UINT32_MAX) out.scan = ScanKeywords(text);
  return out;
}

}  // namespace zuv
