// A fuzz target over the playground module's session, as its page drives it: the input is a
// byte of options (debugging, counting, WebAssembly-free runs), a program text up to a NUL, its
// input bytes up to the next NUL, and then operations of two bytes each: slices of any budget a
// JavaScript number can give, steps back, reverse continues, breakpoints from decimal text, the
// state and line-count answers, a fresh load, and the questions of a run for debugging: going
// to a moment, the previous and the next write of a subject, a listing of its writes in pieces,
// and an origin, each with its JSON answer. Whatever comes, nothing may crash or hang, and the
// session's answers must hold to what it said before.
//
// A budget of 0 (or one that LineBudget reads as 0: infinity, 2^64 and beyond) runs to the end,
// which a loop never reaches: such slices are only given to programs whose gotos go forward.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "ast.h"
#include "control/origin.h"
#include "lex.h"
#include "web/debugging.h"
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

// Moments as JavaScript may give them; fractions of the frontier are taken at the time.
constexpr double kMoments[] = {
    0, 1, 2, 3, 7, 100, -1, std::numeric_limits<double>::quiet_NaN(), 1e300, 18446744073709551616.0, 0.5};
constexpr const char* kSubjects[] = {"0", "1", "2", "3", "5", "jump", "18446744073709551615", "x", ""};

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
    const std::string_view subjectText = kSubjects[arg % std::size(kSubjects)];
    const std::optional<Subject> subject = web::SubjectOf(subjectText);
    const double moment =
        arg & 0x80 ? static_cast<double>(s.Frontier() * (arg & 7) / 7) : kMoments[arg % std::size(kMoments)];
    switch (kind % 12) {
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
      case 8: {
        const uint64_t frontier = s.Frontier();
        (void)s.GoToTime(moment);
        if (s.Writes() && moment >= s.HistoryStart() && moment <= static_cast<double>(frontier) &&
            s.LinesExecuted() != static_cast<uint64_t>(moment) && !(s.Run() && s.Run()->Done()))
          wrong("a moment of the known past not reached");
        break;
      }
      case 9: {
        History* h = s.Writes();
        if (!h || !subject) break;
        const uint64_t at =
            moment >= 0 && moment < 0x1p64 ? static_cast<uint64_t>(moment) : s.LinesExecuted();
        const uint64_t now = s.LinesExecuted();
        (void)web::WriteAnswer(s, arg & 1 ? h->Previous(*subject, at) : h->Next(*subject, at));
        if (s.LinesExecuted() != now) wrong("a question of the past moved the run");
        break;
      }
      case 10: {
        if (!subject) break;
        const uint64_t from = arg & 2 ? s.HistoryStart() : static_cast<uint64_t>(arg % 16);
        const TimeSpan span{from, arg & 4 ? s.Frontier() : from + arg % 32};
        const uint32_t number = s.StartListing(*subject, span, arg % 3);
        for (int piece = 0; piece < 64; ++piece) {
          HistoryScan* listing = s.Listing(number);
          if (!listing) {
            (void)web::ListingAnswer(s, {}, nullptr);
            break;
          }
          const auto found = listing->More(arg % 5);
          (void)web::ListingAnswer(s, found, listing);
          if (listing->Done()) break;
        }
        break;
      }
      case 11: {
        History* h = s.Writes();
        if (!h || !subject) break;
        OriginLimits limits;
        limits.depth = arg % 9;
        limits.most = 1 + arg % 50;
        const uint64_t at =
            moment >= 0 && moment < 0x1p64 ? static_cast<uint64_t>(moment) : s.LinesExecuted();
        (void)web::OriginAnswer(s, FindOrigin(*h, *subject, at, limits));
        break;
      }
    }
  }
  return 0;
}
