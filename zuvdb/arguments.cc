// Numbers and words in commands.
#include "zuvdb/arguments.h"

#include <algorithm>
#include <cctype>

#include "describe.h"
#include "quote.h"

namespace zuv::debugger {
namespace {

bool space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

int hexDigit(char c) {
  if (digit(c)) return c - '0';
  const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
}

}  // namespace

std::string_view Trim(std::string_view s) {
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

std::string_view NextWord(std::string_view& text) {
  text = Trim(text);
  size_t end = 0;
  while (end < text.size() && !space(text[end])) ++end;
  const std::string_view word = text.substr(0, end);
  text = Trim(text.substr(end));
  return word;
}

std::optional<uint64_t> ParseNumber(std::string_view text, const char* what, std::string& why) {
  text = Trim(text);
  if (text.empty()) {
    why = std::string(what) + " is missing";
    return std::nullopt;
  }
  auto bad = [&] {
    why = Quote(text) + " is not a number: write " + what +
          " in decimal (5), in hex (0x5) or with ZERO and ONE (ONE ZERO ONE)";
    return std::nullopt;
  };
  auto tooLarge = [&] {
    why = "the number " + Quote(text) + " is too large (at most 2^64 - 1)";
    return std::nullopt;
  };
  uint64_t n = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    for (char c : text.substr(2)) {
      const int d = hexDigit(c);
      if (d < 0) return bad();
      if (n >> 60) return tooLarge();
      n = n << 4 | static_cast<uint64_t>(d);
    }
    return n;
  }
  if (digit(text[0])) {
    for (char c : text) {
      if (!digit(c)) return bad();
      const auto d = static_cast<uint64_t>(c - '0');
      if (n > (UINT64_MAX - d) / 10) return tooLarge();
      n = n * 10 + d;
    }
    return n;
  }
  // A numeral: white space may stand anywhere, even inside a keyword, as in a zuv source.
  std::string letters;
  for (char c : text)
    if (!space(c)) letters += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string_view rest = letters;
  int digits = 0;
  while (!rest.empty()) {
    bool one;
    if (rest.substr(0, 4) == "ZERO") {
      one = false;
      rest.remove_prefix(4);
    } else if (rest.substr(0, 3) == "ONE") {
      one = true;
      rest.remove_prefix(3);
    } else {
      return bad();
    }
    if (++digits > 64) return tooLarge();
    n = n << 1 | (one ? 1 : 0);
  }
  return n;
}

std::optional<uint64_t> ParseVariable(std::string_view text, std::string& why) {
  text = Trim(text);
  if (text.size() >= 8 && EqualsIgnoringCase(text.substr(0, 8), "VARIABLE")) {
    text.remove_prefix(8);
  } else if (text.size() >= 2 && (text[0] == 'v' || text[0] == 'V') && digit(text[1])) {
    text.remove_prefix(1);
  }
  return ParseNumber(text, "a variable", why);
}

std::string VariableName(uint64_t v) {
  std::string out = "v";
  AppendDecimal(out, v);
  return out;
}

}  // namespace zuv::debugger
