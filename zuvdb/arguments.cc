// Numbers and words in commands.
#include "zuvdb/arguments.h"

#include <algorithm>
#include <cctype>

#include "analysis/typed_number.h"
#include "control/describe.h"
#include "text/quote.h"

namespace zuv::debugger {
namespace {

// Reads command arguments by narrowing string views, so a returned word points into the caller's
// text and is valid only as long as that text is. Numbers and variables share one path: a variable
// first loses its prefix, then the number reader's fault becomes a sentence in `why`. A failed
// parse gives an empty optional, while success leaves `why` as it was.
bool space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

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

// Trimming first means the word is empty only when the text holds nothing but white space. From "
// v5  0x10 " it returns "v5" and leaves "0x10".
std::string_view NextWord(std::string_view& text) {
  text = Trim(text);
  size_t end = 0;
  while (end < text.size() && !space(text[end])) ++end;
  const std::string_view word = text.substr(0, end);
  text = Trim(text.substr(end));
  return word;
}

namespace {

TypedNumber number(std::string_view text, const char* what, std::string& why) {
  const TypedNumber n = ReadTypedNumber(text, {.bits = 64, .anyCase = true});
  switch (n.fault) {
    case NumberFault::kNone: break;
    case NumberFault::kMissing: why = std::string(what) + " is missing"; break;
    case NumberFault::kMalformed:
      why = Quote(n.text) + " is not a number: write " + what +
            " in decimal (5), in hex (0x5) or with ZERO and ONE (ONE ZERO ONE)";
      break;
    case NumberFault::kTooLarge:
      why = "the number " + Quote(n.text) + " is too large (at most 2^64 - 1)";
      break;
  }
  return n;
}

TypedNumber variable(std::string_view text, std::string& why) {
  text = Trim(text);
  // No space is needed after the keyword, so "variable5" leaves "5".
  if (text.size() >= 8 && EqualsIgnoringCase(text.substr(0, 8), "VARIABLE")) {
    // A lone v is dropped only before a digit; any other word starting with v reaches the number
    // reader whole.
    text.remove_prefix(8);
  } else if (text.size() >= 2 && (text[0] == 'v' || text[0] == 'V') && digit(text[1])) {
    text.remove_prefix(1);
  }
  return number(text, "a variable", why);
}

std::optional<uint64_t> valueOf(const TypedNumber& n) {
  return n.fault == NumberFault::kNone ? std::optional<uint64_t>(n.value) : std::nullopt;
}

}  // namespace

std::optional<uint64_t> ParseNumber(std::string_view text, const char* what, std::string& why) {
  return valueOf(number(text, what, why));
}

std::optional<uint64_t> ParseVariable(std::string_view text, std::string& why) {
  return valueOf(variable(text, why));
}

std::optional<Subject> ParseSubject(std::string_view text, std::string& why) {
  // Unlike VARIABLE, this match is case-sensitive: "JUMP" goes on to be read as a variable.
  if (Trim(text) == "jump") return Subject::JumpRegister();
  const TypedNumber n = variable(text, why);
  switch (n.fault) {
    case NumberFault::kNone: return Subject::Variable(n.value);
    case NumberFault::kMissing: why = "a variable (or \"jump\") is missing"; break;
    // number() has already written its sentence, so this only extends it, whereas the missing case
    // replaces it.
    case NumberFault::kMalformed: why += " (or \"jump\")"; break;
    case NumberFault::kTooLarge: break;
  }
  return std::nullopt;
}

std::string SubjectName(Subject s) { return s.jump ? "jump" : VariableName(s.variable); }

}  // namespace zuv::debugger
