// A fuzz target over renumbering and the numbers a user types for it: the input's first line
// is the new number as typed (decimal, hexadecimal, a numeral, or anything), the rest a source
// text. The number must be read or refused with a reason, and read back from the forms zuvls
// and zuvdb write; a renumbering of a numeral must be refused without edits, or give edits
// that lie apart inside the text, after which the text parses exactly when it parsed before
// and runs (under a line budget) to the same output and the same end, failure or not, unless
// it moved the first line.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/document.h"
#include "control/describe.h"
#include "control/execution.h"
#include "streams.h"

namespace {

using namespace zuv;

[[noreturn]] void wrong(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "renumbering: %s %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

uint64_t readBack(const std::string& text) {
  const auto n = analysis::ParseNumber(text).value;
  if (!n) wrong("refuses a number it wrote:", text);
  return *n;
}

struct ending {
  std::vector<uint8_t> output;
  bool failed;
  bool spent;
};

ending runOf(const Program& prog) {
  testing::memorySource in("renumbered");
  testing::memorySink out;
  Execution run(prog, in, out);
  const StopReasons why = run.Continue(2000);
  return {out.written, run.Err() != nullptr, why == StopReason::Budget};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t eol = input.find('\n');
  const std::string_view typed = input.substr(0, eol);
  const std::string text(eol == std::string_view::npos ? std::string_view() : input.substr(eol + 1));

  const analysis::UserNumber parsed = analysis::ParseNumber(typed);
  const std::optional<uint64_t>& number = parsed.value;
  if (!number && parsed.why.empty()) wrong("refuses a number without a reason");
  if (number && *number >= uint64_t{1} << 63) wrong("reads a number beyond 63 binary digits");
  if (number &&
      (readBack(Decimal(*number)) != *number || readBack(analysis::NumeralText(*number)) != *number))
    wrong("reads its own forms of a number otherwise:", Decimal(*number));
  // Refused numbers are renumbered to all the same, as a client could send any 64-bit value.
  uint64_t to = number.value_or(0);
  if (!number)
    for (char c : typed) to = to * 131 + static_cast<unsigned char>(c);

  const analysis::Document doc(text);
  const auto& numerals = doc.Numerals();
  std::vector<uint32_t> offsets = {static_cast<uint32_t>(typed.size() % (text.size() + 1))};
  for (size_t i = 0; i < numerals.size() && i < 4; ++i)
    offsets.push_back(numerals[(i * 7 + typed.size()) % numerals.size()].span.begin);
  for (uint32_t offset : offsets) {
    const analysis::RenumberResult result = doc.Renumber(offset, to);
    if (!result.refusal.empty()) {
      if (!result.edits.empty()) wrong("refuses with edits:", result.refusal);
      continue;
    }
    std::vector<analysis::Edit> edits = result.edits;
    std::sort(edits.begin(), edits.end(),
              [](const auto& a, const auto& b) { return a.span.begin > b.span.begin; });
    for (size_t i = 0; i < edits.size(); ++i) {
      if (edits[i].span.begin > edits[i].span.end || edits[i].span.end > text.size() ||
          (i > 0 && edits[i].span.end > edits[i - 1].span.begin))
        wrong("gives edits outside the text or over each other");
    }
    std::string renumbered = text;
    for (const auto& e : edits) renumbered.replace(e.span.begin, e.span.end - e.span.begin, e.text);
    const analysis::Document after(renumbered);
    if ((after.ParseFailure() == nullptr) != (doc.ParseFailure() == nullptr))
      wrong("changes whether the text parses:", renumbered);
    if (doc.ParseFailure() || doc.Table().Lines().empty()) continue;
    // A program starts at its lowest line: a renumbering that made another line the first is refused.
    const analysis::Numeral& at = numerals[doc.NumeralAt(offset)];
    const uint64_t start = doc.Table().Start();
    if (at.role != analysis::NumeralRole::Variable &&
        after.Table().Start() != (start == at.value ? to : start))
      wrong("makes another line the first:", renumbered);
    const ending before = runOf(doc.Table()), now = runOf(after.Table());
    if (before.output != now.output || before.failed != now.failed || before.spent != now.spent)
      wrong("changes what the program does:", renumbered);
  }
  return 0;
}
