// The playground's session, natively (and so under the sanitizers): loading again on one
// session, and the line budgets that JavaScript numbers make.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "web/debugging.h"
#include "web/session.h"

namespace zuv::web {
namespace {

// A result of 0 stands for no limit, so a small fraction must not be cut down to it: 2.9 becomes
// 2, but 0.25 becomes 1. From 2^64 up the count no longer fits and turns into 0 as well, while
// negative numbers and NaN are refused.
TEST(LineBudget, FromAJavaScriptNumber) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double in;
    bool ok;
    uint64_t lines;
  } cases[] = {
      {0, true, 0},
      {1, true, 1},
      {1e6, true, 1000000},
      {2.9, true, 2},
      {0.25, true, 1},
      {0x1p63, true, uint64_t{1} << 63},
      {0x1p64, true, 0},
      {1e300, true, 0},
      {inf, true, 0},
      {-1, false, 0},
      {-0.5, false, 0},
      {-inf, false, 0},
      {std::nan(""), false, 0},
  };
  for (const auto& c : cases) {
    uint64_t lines = 12345;
    EXPECT_EQ(LineBudget(c.in, lines), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(lines, c.lines) << c.in;
    }
  }
}

const std::string kCat =
    R"(LINE NUMBER ZERO CODE READ GOTO ONE IF THE JUMP REGISTER IS ZERO GOTO ONE ZERO IF THE JUMP REGISTER IS ONE
LINE NUMBER ONE CODE PRINT ZERO GOTO ZERO
LINE NUMBER ONE ZERO CODE PRINT ONE GOTO ZERO)";

// The two iterators come from separate calls, which works only while Output() refers to one
// lasting buffer and not to a fresh copy.
std::string outputOf(const Session& s) { return std::string(s.Output().begin(), s.Output().end()); }

// Both later loads follow a run that failed at the end of its input, so counts, message, failure
// kind and output all hold something to be cleared.
TEST(Session, LoadsAgainFromScratch) {
  Session s;
  const std::vector<uint8_t> two{'a', 'b'}, one{'x'};
  ASSERT_EQ(s.Load(kCat, two.data(), two.size()), running);
  EXPECT_EQ(s.Continue(0), failed);  // READ at the end of the input
  EXPECT_EQ(s.BytesRead(), 2u);
  EXPECT_EQ(outputOf(s), "ab");
  EXPECT_EQ(s.Message(), "zuv: on line 0: EOF");
  EXPECT_EQ(s.Kind(), runFailure);

  // Less input than the first run read: everything starts over.
  ASSERT_EQ(s.Load(kCat, one.data(), one.size()), running);
  EXPECT_EQ(s.BytesRead(), 0u);
  EXPECT_EQ(s.LinesExecuted(), 0u);
  EXPECT_EQ(s.Message(), "");
  EXPECT_EQ(s.Kind(), noFailure);
  EXPECT_EQ(outputOf(s), "");
  EXPECT_EQ(s.Continue(0), failed);
  EXPECT_EQ(outputOf(s), "x");
  EXPECT_EQ(s.BytesRead(), 1u);

  // A load that fails leaves nothing of the run before it.
  EXPECT_EQ(s.Load("LINE NUMBER ZERO CODE PRINT TWO", nullptr, 0), failed);
  EXPECT_EQ(s.Kind(), parseFailure);
  EXPECT_EQ(s.Line(), 1);
  // Columns count from 1: the T is at 29 and could still begin THE, so the next letter is the
  // first that cannot fit.
  EXPECT_EQ(s.Column(), 30);  // at the W of TWO
  EXPECT_EQ(s.LinesExecuted(), 0u);
  EXPECT_EQ(outputOf(s), "");
  EXPECT_EQ(s.Continue(0), failed);
}

// Going back puts the input position back too: BytesRead and the state's bytesRead are the
// run's own count, what a run forward alone has read after as many lines.
TEST(Session, GoingBackPutsTheInputPositionBack) {
  const std::vector<uint8_t> input{'z', 'u', 'v'};
  // The expected count comes from a fresh session that only runs forward, loaded without
  // debugging, so going back has no part in it.
  auto readAfter = [&](uint64_t lines) {
    Session forward;
    forward.Load(kCat, input.data(), input.size());
    if (lines > 0) forward.Continue(static_cast<double>(lines));  // 0 would run to the end
    return forward.BytesRead();
  };
  Session s;
  ASSERT_EQ(s.Load(kCat, input.data(), input.size(), /*debugging=*/true), running);
  // The first four moves end at 20, 5, 3 and 33 lines; the fifth asks to go back further than the
  // run has come. Reading all three bytes takes 48 lines, so no move meets the end of the input.
  const struct { double forward, back; } moves[] = {{20, 0}, {0, 15}, {1, 3}, {30, 0}, {0, 40}, {9, 1}};
  for (const auto& m : moves) {
    if (m.forward > 0) s.Continue(m.forward);
    if (m.back > 0) s.StepBack(m.back);
    const uint64_t lines = s.LinesExecuted();
    EXPECT_EQ(s.BytesRead(), readAfter(lines)) << "after " << lines << " lines";
    // StateAnswer leaves its JSON where Answer() reads it, so it has to come first.
    StateAnswer(s);
    EXPECT_EQ(nlohmann::json::parse(Answer())["bytesRead"].get<uint64_t>(), s.BytesRead());
  }
}

// The program loops forever, so a refused budget mistaken for 0 would never return. Refusal shows
// as running with no line executed, not as failed.
TEST(Session, ABudgetThatIsNoCountRunsNothing) {
  Session s;
  ASSERT_EQ(s.Load("LINE NUMBER ZERO CODE PRINT ONE GOTO ZERO", nullptr, 0), running);
  for (double budget : {-1.0, std::nan(""), -std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(s.Continue(budget), running);
    EXPECT_EQ(s.LinesExecuted(), 0u);
  }
  EXPECT_EQ(s.Continue(0.5), running);
  EXPECT_EQ(s.LinesExecuted(), 1u);
  EXPECT_EQ(s.Continue(1e6), running);
  // The count adds up over calls: 1 line from the budget of 0.5 and 1000000 from this one.
  EXPECT_EQ(s.LinesExecuted(), 1000001u);
}

// ---- What the page's debugger reads ----

TEST(Debugging, DecimalListKeepsTheNumbersThatFit) {
  EXPECT_EQ(DecimalList(""), (std::vector<uint64_t>{}));
  EXPECT_EQ(DecimalList("5 0 65"), (std::vector<uint64_t>{5, 0, 65}));
  EXPECT_EQ(DecimalList("  7,x8 "), (std::vector<uint64_t>{7, 8}));
  // 2^64 is dropped whole: it neither wraps to 0 nor costs the 3 behind it.
  EXPECT_EQ(DecimalList("18446744073709551615 18446744073709551616 3"),
            (std::vector<uint64_t>{UINT64_MAX, 3}));
}

// Takes the size returned by the call that made the answer; as an argument, that call is finished
// before Answer() is read here. The parsed result is a copy, so it outlives the next answer.
nlohmann::json answer(size_t size) {
  EXPECT_EQ(size, Answer().size());
  return nlohmann::json::parse(Answer());
}

TEST(Debugging, TheAnalysisNamesLinesNumeralsAndVariables) {
  const std::string text =
      "LINE NUMBER ONE ZERO ONE CODE VARIABLE ONE ONE EQUALS ONE GOTO ONE ONE\n"
      "LINE NUMBER ONE ONE CODE VARIABLE ZERO EQUALS THE ADDRESS OF VARIABLE ONE ONE";
  const nlohmann::json a = answer(AnalysisAnswer(text));
  ASSERT_EQ(a["lines"].size(), 2u);
  EXPECT_EQ(a["lines"][0]["number"], "5");
  EXPECT_EQ(a["lines"][0]["offset"], 0);
  EXPECT_EQ(a["lines"][0]["goto0"], "3");
  EXPECT_EQ(a["lines"][1]["goto0"], nullptr);
  EXPECT_EQ(a["lines"][1]["statement"], "v0 = &v3 -> end");
  // v3 occurs on both lines but is listed once, and the order is by number, not by first
  // appearance.
  EXPECT_EQ(a["variables"], (nlohmann::json{"0", "3"}));
  std::vector<std::string> kinds;
  for (const auto& n : a["numerals"])
    kinds.push_back(n["kind"].get<std::string>() + n["value"].get<std::string>());
  // In text order. The ONE after EQUALS is a bit constant, so nothing stands for it between
  // variable3 and goto3.
  EXPECT_EQ(kinds,
            (std::vector<std::string>{"line5", "variable3", "goto3", "line3", "variable0", "variable3"}));
  // A text that does not parse still has its numerals, and no lines to stop at.
  const nlohmann::json bad = answer(AnalysisAnswer("LINE NUMBER ONE CODE PRINT TWO"));
  EXPECT_TRUE(bad["lines"].empty());
  EXPECT_EQ(bad["numerals"].size(), 1u);
}

TEST(Debugging, TheStateOfAPausedRun) {
  const std::string text =
      "LINE NUMBER ZERO CODE VARIABLE ONE EQUALS ONE\n"
      "GOTO ONE LINE NUMBER ONE CODE VARIABLE ONE ZERO EQUALS THE ADDRESS OF VARIABLE ONE GOTO ONE ONE\n"
      "LINE NUMBER ONE ONE CODE THE JUMP REGISTER EQUALS THE VALUE AT VARIABLE ONE ZERO";
  Session s;
  // Set before the load, which has to keep them.
  s.SetBreakpoints({3});
  ASSERT_EQ(s.Load(text, nullptr, 0), running);
  ASSERT_EQ(s.Continue(0), running);
  EXPECT_TRUE(s.AtBreakpoint());
  const nlohmann::json st = answer(StateAnswer(s));
  EXPECT_EQ(st["line"], "3");
  EXPECT_EQ(st["jump"], 0);
  EXPECT_EQ(st["variables"], nlohmann::json::parse(R"([
      {"variable": "1", "kind": "bit", "value": "1"},
      {"variable": "2", "kind": "address", "value": "1"}])"));
  ASSERT_EQ(s.Continue(0), done);
  EXPECT_FALSE(s.AtBreakpoint());
  EXPECT_EQ(answer(StateAnswer(s))["line"], nullptr);
  EXPECT_EQ(answer(StateAnswer(s))["jump"], 1);
}

// Moments, writes, listings and origins as the page reads them, on a run that copies a NAND of
// a bit reached through a pointer into v5 and then into the jump register, after a READ.
TEST(Debugging, TimeHistoryAndOrigins) {
  const std::string text =
      "LINE NUMBER ZERO CODE VARIABLE ZERO EQUALS THE ADDRESS OF VARIABLE ONE GOTO ONE\n"
      "LINE NUMBER ONE CODE THE VALUE AT VARIABLE ZERO EQUALS ONE GOTO ONE ZERO\n"
      "LINE NUMBER ONE ZERO CODE VARIABLE ONE ZERO EQUALS THE VALUE AT VARIABLE ZERO NAND VARIABLE ONE ONE "
      "GOTO ONE ONE\n"
      "LINE NUMBER ONE ONE CODE VARIABLE ZERO EQUALS THE ADDRESS OF THE VALUE BEYOND VARIABLE ZERO "
      "GOTO ONE ZERO ZERO\n"
      "LINE NUMBER ONE ZERO ZERO CODE VARIABLE ONE ZERO ZERO EQUALS VARIABLE ONE ZERO GOTO ONE ZERO ONE\n"
      "LINE NUMBER ONE ZERO ONE CODE VARIABLE ONE ZERO ONE EQUALS VARIABLE ONE ZERO ZERO GOTO ONE ONE ZERO\n"
      "LINE NUMBER ONE ONE ZERO CODE READ GOTO ONE ONE ONE\n"
      "LINE NUMBER ONE ONE ONE CODE THE JUMP REGISTER EQUALS VARIABLE ONE ZERO ONE\n";
  const std::vector<uint8_t> input{0x80};
  Session s;
  ASSERT_EQ(s.Load(text, input.data(), input.size(), /*debugging=*/true), running);
  ASSERT_EQ(s.Continue(0), done);
  nlohmann::json st = answer(StateAnswer(s));
  EXPECT_EQ(st["time"], 8);
  EXPECT_EQ(st["historyStart"], 0);
  EXPECT_EQ(st["frontier"], 8);

  ASSERT_TRUE(s.Writes());
  EXPECT_EQ(answer(WriteAnswer(s, s.Writes()->Previous(*SubjectOf("5"), 8))), nlohmann::json::parse(R"({
      "time": 5, "line": "5", "kind": "assigned", "statement": "v5 = v4",
      "before": {"kind": "unassigned", "value": ""}, "after": {"kind": "bit", "value": "1"}})"));
  EXPECT_EQ(answer(WriteAnswer(s, s.Writes()->Next(*SubjectOf("jump"), 0)))["input"],
            nlohmann::json::parse(R"({"byte": 0, "bit": 0})"));
  EXPECT_EQ(answer(WriteAnswer(s, s.Writes()->Next(*SubjectOf("9"), 0))), nullptr);
  EXPECT_FALSE(SubjectOf("v5"));
  EXPECT_FALSE(SubjectOf(""));

  // A listing in pieces; a new one ends it.
  const uint32_t first = s.StartListing(*SubjectOf("0"), {0, 8}, 0);
  const nlohmann::json piece = answer(ListingAnswer(s, s.Listing(first)->More(2), s.Listing(first)));
  EXPECT_EQ(piece["writes"].size(), 1u);
  EXPECT_EQ(piece["done"], false);
  EXPECT_EQ(piece["scannedTo"], 2);
  const nlohmann::json rest = answer(ListingAnswer(s, s.Listing(first)->More(0), s.Listing(first)));
  EXPECT_EQ(rest["writes"][0]["after"]["value"], "2");
  EXPECT_EQ(rest["done"], true);
  EXPECT_EQ(rest["count"], 2);
  const uint32_t second = s.StartListing(*SubjectOf("5"), {0, 8}, 0);
  EXPECT_EQ(s.Listing(first), nullptr);
  EXPECT_NE(s.Listing(second), nullptr);

  // The jump register's value came from v5, copied from v4, copied from v2, a NAND.
  const nlohmann::json o = answer(OriginAnswer(s, FindOrigin(*s.Writes(), *SubjectOf("jump"), 8)));
  EXPECT_EQ(o["complete"], true);
  std::vector<std::string> chain;
  for (const auto& w : o["steps"][0]["writes"])
    chain.push_back(w["subject"].get<std::string>() + "@" + w["line"].get<std::string>());
  EXPECT_EQ(chain, (std::vector<std::string>{"jump@7", "5@5", "4@4", "2@2"}));
  std::vector<std::string> under;
  for (const auto& step : o["steps"])
    if (step["depth"] == 1)
      under.push_back(step["role"].get<std::string>() + " " + step["subject"].get<std::string>());
  EXPECT_EQ(under, (std::vector<std::string>{"pointer 0", "operand 1", "operand 3"}));

  // Back to a moment and forward to the end again.
  EXPECT_EQ(s.GoToTime(6), running);
  st = answer(StateAnswer(s));
  EXPECT_EQ(st["time"], 6);
  EXPECT_EQ(st["line"], "6");
  // A time that is no count leaves the run where it was, at 6, while one past the end stops at the
  // end.
  EXPECT_EQ(s.GoToTime(-1), running);
  EXPECT_EQ(s.GoToTime(std::nan("")), running);
  EXPECT_EQ(s.LinesExecuted(), 6u);
  EXPECT_EQ(s.GoToTime(100), done);
  EXPECT_EQ(s.LinesExecuted(), 8u);
}

}  // namespace
}  // namespace zuv::web
