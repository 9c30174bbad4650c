// The excerpt of a source line under a message (excerpt.h).
#include "text/excerpt.h"

#include <algorithm>

#include "text/quote.h"

namespace zuv {

std::string LineExcerpt(std::string_view line, size_t at, bool cutBefore, bool asWritten) {
  at = std::min(at, line.size());
  auto continuation = [&](size_t i) { return (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80; };
  constexpr size_t kContext = 100;
  // With `at` 250 in a line of 1000 bytes this gives 150 to 350. Both ends then move outward past
  // continuation bytes, so that neither cut splits a character.
  size_t from = at > kContext ? at - kContext : 0, to = std::min(line.size(), at + kContext);
  while (from > 0 && continuation(from)) --from;
  while (to < line.size() && continuation(to)) ++to;
  auto escaped = [&](std::string_view text) {
    std::string out;
    while (!text.empty()) {
      const size_t raw = asWritten ? std::min(text.find_first_of("\t\"\\"), text.size()) : text.size();
      std::string q = Quote(text.substr(0, raw));
      out.append(q, 1, q.size() - 2);  // without the quotes around it
      if (raw == text.size()) break;
      out += text[raw];
      text.remove_prefix(raw + 1);
    }
    return out;
  };
  const bool cut = from > 0 || cutBefore;
  std::string shown = cut ? "..." : "";
  shown += escaped(line.substr(from, to - from));
  if (to < line.size()) shown += "...";
  std::string caret(cut ? 3 : 0, ' ');
  // The caret's indent is measured on the escaped text: a byte 0x01 before it shows as \x01 and
  // takes four spaces.
  for (char c : escaped(line.substr(from, at - from)))
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) caret += c == '\t' ? '\t' : ' ';
  return shown + "\n" + caret + "^\n";
}

}  // namespace zuv
