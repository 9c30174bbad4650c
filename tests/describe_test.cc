// The short forms that front ends show for statements, targets and variable states.
#include "control/describe.h"

#include <gtest/gtest.h>

#include <string>

#include "parsing.h"

namespace zuv {
namespace {

using testing::MustParse;

// The short form of the statement of line 0 of text.
std::string shortForm(const std::string& text) {
  const Program prog = MustParse("LINE NUMBER ZERO CODE " + text);
  return ShortForm(*prog.Find(0)->stmt);
}

TEST(ShortForm, EveryKindOfStatementAndExpression) {
  const struct {
    const char* text;
    const char* form;
  } cases[] = {
      {"VARIABLE ONE ZERO ONE ZERO ZERO EQUALS VARIABLE ONE ZERO ONE ZERO ONE NAND ONE", "v20 = v21 NAND 1"},
      {"THE JUMP REGISTER EQUALS ZERO", "jump = 0"},
      {"PRINT ONE", "PRINT 1"},
      {"PRINT ZERO", "PRINT 0"},
      {"READ", "READ"},
      {"VARIABLE ONE EQUALS THE ADDRESS OF VARIABLE ZERO", "v1 = &v0"},
      {"THE VALUE AT VARIABLE ONE EQUALS ONE", "*v1 = 1"},
      {"THE VALUE BEYOND VARIABLE ONE EQUALS ONE", "v1[1] = 1"},
      // Parentheses only where the short form needs them: NAND groups to the left, [1] binds
      // tighter than the prefix operators.
      {"VARIABLE ZERO EQUALS ONE NAND OPEN PARENTHESIS ZERO NAND ONE CLOSE PARENTHESIS",
       "v0 = 1 NAND (0 NAND 1)"},
      {"VARIABLE ZERO EQUALS ONE NAND ZERO NAND ONE", "v0 = 1 NAND 0 NAND 1"},
      {"VARIABLE ZERO EQUALS THE ADDRESS OF THE VALUE BEYOND VARIABLE ZERO", "v0 = &v0[1]"},
      {"VARIABLE ZERO EQUALS THE VALUE BEYOND THE VALUE AT VARIABLE ZERO", "v0 = (*v0)[1]"},
      {"VARIABLE ZERO EQUALS THE VALUE AT OPEN PARENTHESIS ONE NAND ZERO CLOSE PARENTHESIS",
       "v0 = *(1 NAND 0)"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortForm(c.text), c.form) << c.text;
}

// An expression nests without limit; its short form stops at the limit and says so.
TEST(ShortForm, StopsAtItsLimit) {
  std::string text = "VARIABLE ZERO EQUALS ";
  for (int i = 0; i < 100000; ++i) text += "THE VALUE AT ";
  const std::string form = shortForm(text + "VARIABLE ZERO");
  EXPECT_EQ(form, "v0 = " + std::string(kShortFormLimit - 5, '*') + "...");
}

TEST(TargetsForm, EachShapeOfGotos) {
  const Program prog = MustParse(
      "LINE NUMBER ZERO CODE READ\n"
      "LINE NUMBER ONE CODE READ GOTO ONE ONE\n"
      "LINE NUMBER ONE ZERO CODE READ GOTO ONE IF THE JUMP REGISTER IS ONE\n"
      "LINE NUMBER ONE ONE CODE READ GOTO ONE IF THE JUMP REGISTER IS ZERO GOTO ZERO IF THE JUMP REGISTER IS "
      "ONE\n");
  EXPECT_EQ(TargetsForm(*prog.Find(0)), "-> end");
  EXPECT_EQ(TargetsForm(*prog.Find(1)), "-> 3");
  EXPECT_EQ(TargetsForm(*prog.Find(2)), "-> 1 if jump=1");
  EXPECT_EQ(TargetsForm(*prog.Find(3)), "-> 1 if jump=0, 0 if jump=1");
}

TEST(StateForm, EachState) {
  EXPECT_EQ(StateForm({VariableState::Unassigned, false, 0}), "unassigned");
  EXPECT_EQ(StateForm({VariableState::Bit, true, 0}), "1");
  EXPECT_EQ(StateForm({VariableState::Bit, false, 0}), "0");
  EXPECT_EQ(StateForm({VariableState::Address, false, UINT64_MAX}), "&v18446744073709551615");
}

}  // namespace
}  // namespace zuv
