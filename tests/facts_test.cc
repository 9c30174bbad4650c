// The facts of a program that every engine reads (engine/facts.h), on small programs whose
// facts can be told by hand.
#include "engine/facts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/program_forms.h"
#include "numerals.h"
#include "parsing.h"

namespace zuv {
namespace {

using testing::Numeral;
using testing::Variable;

// The text ends without a newline, so a caller can append jumps to the same source line and join
// lines with "\n" itself.
std::string line(uint64_t n, const std::string& code) {
  return "LINE NUMBER " + Numeral(n) + " CODE " + code;
}
std::string go(uint64_t n) { return " GOTO " + Numeral(n); }
// Two of these appended to one line, one for each value of the register, give it two different
// successors.
std::string goIf(uint64_t n, bool one) {
  return " GOTO " + Numeral(n) + (one ? " IF THE JUMP REGISTER IS ONE" : " IF THE JUMP REGISTER IS ZERO");
}

// Returns the facts by value, so they outlast the local Program they were worked out from.
programFacts factsOfText(const std::string& text) {
  const Program p = testing::MustParse(text);
  return programForms::flat(p)->facts;
}

TEST(Facts, WhatTheTextNamesAndUses) {
  const programFacts none = factsOfText(line(0, "PRINT ONE") + "\n" + line(1, "READ"));
  EXPECT_FALSE(none.namesVariables);
  EXPECT_EQ(none.nearStates, 0u) << "no window for a program that names no variable";
  EXPECT_TRUE(none.prints);
  EXPECT_TRUE(none.reads);

  // The target and both operands count as named. Variable 70000 sets largestNamed but is too far
  // off to widen the window: the largest near one is 9, so states 0 to 9 make 10.
  const programFacts gates =
      factsOfText(line(0, Variable(3) + " EQUALS " + Variable(70000) + " NAND " + Variable(9)));
  EXPECT_EQ(gates.smallestNamed, 3u);
  EXPECT_EQ(gates.largestNamed, 70000u);
  EXPECT_FALSE(gates.takesAddresses);
  EXPECT_FALSE(gates.followsPointers);
  EXPECT_EQ(gates.nearStates, 10u) << "as far as the near variables named";
  EXPECT_EQ(gates.nearAddresses, 0u);
  EXPECT_FALSE(gates.mayHoldAnAddress(3));

  // The largest variable named is 5, so states 0 to 5 make 6, and the margin comes on top because
  // a pointer can move past the variables the text names.
  const programFacts pointers =
      factsOfText(line(0, Variable(1) + " EQUALS THE ADDRESS OF " + Variable(5)) + go(1) + "\n" +
                  line(1, "THE JUMP REGISTER EQUALS THE VALUE AT " + Variable(1)));
  EXPECT_TRUE(pointers.takesAddresses);
  EXPECT_TRUE(pointers.followsPointers);
  EXPECT_EQ(pointers.nearStates, 6u + kNearPointerMargin) << "a margin where pointers go";
  EXPECT_EQ(pointers.nearAddresses, pointers.nearStates);
}

// Having its address taken does not make a variable a holder, as variable 4 shows, and a NAND
// gives a bit even where an operand may hold an address.
TEST(Facts, WhichVariablesMayHoldAnAddress) {
  struct holdCase {
    std::string name;
    std::string text;
    std::vector<uint64_t> may, mayNot;
    // Set when an address is stored through a pointer: the target is not known from the text, so
    // no list of single variables would do.
    bool any;
  };
  const std::string v1 = Variable(1), v2 = Variable(2), v3 = Variable(3), v4 = Variable(4);
  const std::vector<holdCase> cases = {
      {"THE ADDRESS OF, and copies of it",
       line(0, v1 + " EQUALS THE ADDRESS OF " + v4) + go(1) + "\n" + line(1, v2 + " EQUALS " + v1) + go(2) +
           "\n" + line(2, v3 + " EQUALS " + v4 + " NAND " + v2),
       {1, 2},
       {3, 4},
       false},
      {"THE VALUE BEYOND reaches any variable",
       line(0, v1 + " EQUALS THE ADDRESS OF " + v4) + go(1) + "\n" +
           line(1, v3 + " EQUALS THE VALUE BEYOND " + v1),
       {1, 3},
       {2, 4},
       false},
      {"THE VALUE AT reaches only bit variables",
       line(0, v1 + " EQUALS THE ADDRESS OF " + v4) + go(1) + "\n" +
           line(1, v3 + " EQUALS THE VALUE AT " + v1),
       {1},
       {3},
       false},
      {"an address stored through a pointer",
       line(0, v1 + " EQUALS THE ADDRESS OF " + v4) + go(1) + "\n" +
           line(1, "THE VALUE AT " + v1 + " EQUALS THE ADDRESS OF " + v2),
       {},
       {},
       true},
  };
  for (const holdCase& c : cases) {
    SCOPED_TRACE(c.name);
    const programFacts f = factsOfText(c.text);
    EXPECT_EQ(f.anyMayHoldAddress, c.any);
    for (uint64_t v : c.may) EXPECT_TRUE(f.mayHoldAnAddress(v)) << v;
    for (uint64_t v : c.mayNot) EXPECT_FALSE(f.mayHoldAnAddress(v)) << v;
  }
}

// A line counts when its jumps can lead back to it. Lines that only lead into a loop or out of it
// do not, and both branches of a conditional jump are followed.
TEST(Facts, WhichLinesLieOnACycle) {
  struct cycleCase {
    std::string name;
    std::string text;
    // The cases number their lines from 0 without gaps, so index and line number agree here.
    std::vector<bool> onCycle;  // by line index
  };
  const std::string p = "PRINT ONE";
  const std::vector<cycleCase> cases = {
      {"straight lines",
       line(0, p) + go(1) + "\n" + line(1, p) + go(2) + "\n" + line(2, p),
       {false, false, false}},
      {"a line that goes to itself", line(0, p) + go(1) + "\n" + line(1, p) + go(1), {false, true}},
      {"a loop after set-up, then an end",
       line(0, p) + go(1) + "\n" + line(1, "READ") + go(2) + "\n" + line(2, p) + goIf(1, true) +
           goIf(3, false) + "\n" + line(3, p),
       {false, true, true, false}},
      {"two loops one after the other",
       line(0, p) + goIf(0, true) + goIf(1, false) + "\n" + line(1, p) + go(2) + "\n" + line(2, "READ") +
           goIf(1, true) + goIf(3, false) + "\n" + line(3, p),
       {true, true, true, false}},
      {"a missing target is no line",
       line(0, p) + goIf(7, true) + goIf(1, false) + "\n" + line(1, p) + go(0),
       {true, true}},
  };
  for (const cycleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing whole vectors checks the length too: the missing target 7 must add no entry.
    EXPECT_EQ(factsOfText(c.text).onCycle, c.onCycle);
  }
}

}  // namespace
}  // namespace zuv
