// A fuzz target over the playground module's session, as its page drives it: the input is a
// byte of options (debugging, counting, WebAssembly-free runs), a program text up to a NUL, its
// input bytes up to the next NUL, and then operations of two bytes each: slices of any budget a
// JavaScript number can give, steps back, reverse continues, breakpoints from decimal text, the
// state and line-count answers and a fresh load. Whatever comes, nothing may crash or hang, and
// the session's answers must hold to what it said before.
//
// A budget of 0 (or one that LineBudget reads as 0: infinity, 2^64 and beyond) runs to the end,
// which a loop never reaches: such slices are only given to programs whose gotos go forward.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "ast.h"
#include "web/debugging.h"
#include "lex.h"
#include "web/session.h"

namespace {

using namespace zuv;

[[noreturn]] void wrong(const char* what) {
  std::fprintf(stderr, "the playground session: %s\n", what);
  std::abort();
}

bool runsForward(std::string_view text) {
  auto [prog, err] = ParseString(text);
  if (err) return true;  // nothing runs
  for (const auto& [number, l] : prog.Lines())
    if ((l.goto0 && *l.goto0 <= number) || (l.goto1 && *l.goto1 <= number)) return false;
  return true;
}

constexpr double kBudgets[] = {1,   2,   7,     64, 1000, 0.5, -1, std::numeric_limits<double>::quiet_NaN(),
                               1.5, 3e3, 1e-300};
constexpr double kToTheEnd[] = {0, std::numeric_limits<double>::infinity(), 18446744073709551616.0, 1e300};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  if (rest.empty()) return 0;
  const uint8_t options = static_cast<uint8_t>(rest.front());
  rest.remove_prefix(1);
  const size_t endText = rest.find('\0');
  const std::string_view text = rest.substr(0, endText);
  rest.remove_prefix(endText == std::string_view::npos ? rest.size() : endText + 1);
  const size_t endInput = rest.find('\0');
  const std::string_view input = rest.substr(0, endInput);
  rest.remove_prefix(endInput == std::string_view::npos ? rest.size() : endInput + 1);

  const bool forward = runsForward(text);
  const auto* inputBytes = reinterpret_cast<const uint8_t*>(input.data());
  web::Session s;
  s.SetTier((options & 4) == 0);
  const auto load = [&] {
    const web::status st = s.Load(text, inputBytes, input.size(), options & 1, options & 2);
    if (st == web::failed && s.Message().empty()) wrong("a failed load says nothing");
  };
  load();
  (void)web::AnalysisAnswer(text);
  for (size_t op = 0; op < rest.size() && op / 2 < 64; op += 2) {
    const uint8_t kind = static_cast<uint8_t>(rest[op]);
    const uint8_t arg = op + 1 < rest.size() ? static_cast<uint8_t>(rest[op + 1]) : 0;
    switch (kind % 8) {
      case 0:
      case 1: {
        const uint64_t before = s.LinesExecuted();
        const double budget = kBudgets[arg % std::size(kBudgets)];
        const web::status was = s.State();
        const web::status st = s.Continue(budget);
        uint64_t lines = 0;
        if (!web::LineBudget(budget, lines) && (st != was || s.LinesExecuted() != before))
          wrong("a refused budget changed the run");
        if (lines > 0 && s.LinesExecuted() > before + lines) wrong("a slice ran past its budget");
        break;
      }
      case 2:
        if (forward) (void)s.Continue(kToTheEnd[arg % std::size(kToTheEnd)]);
        break;
      case 3: {
        const double lines = arg % 5 == 4   ? std::numeric_limits<double>::quiet_NaN()
                             : arg % 5 == 3 ? -2
                                            : arg;
        (void)s.StepBack(lines);
        break;
      }
      case 4: (void)s.ReverseContinue(); break;
      case 5: {
        // Decimal text from the bytes that follow, as the page's breakpoint field gives it.
        const std::string_view field = rest.substr(op + 1, arg % 24);
        s.SetBreakpoints(web::DecimalList(field));
        op += field.size() > 0 ? field.size() - 1 : 0;
        break;
      }
      case 6:
        (void)web::StateAnswer(s);
        (void)web::LineCountsAnswer(s);
        (void)s.PendingBits();
        s.ClearOutput();
        break;
      case 7: load(); break;
    }
  }
  return 0;
}
