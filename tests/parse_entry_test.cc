// The one-call parse entry points (a string, a file) and the run-time error values that a
// library user compares failures with.
#include <gtest/gtest.h>

#include <string>

#include "ast.h"
#include "bitio/memory.h"
#include "engine/runerrors.h"
#include "lex.h"
#include "scratch_dir.h"

namespace zuv {
namespace {

std::string where(const error& err) {
  const auto* p = dynamic_cast<const ParseError*>(err.get());
  if (!p) return "not a ParseError";
  return std::to_string(p->Line) + ":" + std::to_string(p->Column) + ":" + std::to_string(p->Offset);
}

TEST(ParseString, GivesTheTableOrTheLocatedFailure) {
  ParseResult good = ParseString("LINE NUMBER ONE CODE PRINT ONE GOTO ONE");
  EXPECT_EQ(good.err, nullptr);
  EXPECT_EQ(good.program.Size(), 1u);
  ASSERT_NE(good.program.Find(1), nullptr);

  ParseResult bad = ParseString("LINE NUMBER ONE CODE READ\nLINE NUMBER ONE CODE READ");
  EXPECT_FALSE(bad.program.HasTable());
  ASSERT_NE(bad.err, nullptr);
  EXPECT_EQ(bad.err->Error(), "zuv: on line 2 column 25 (offset 51): zuv: duplicate line number 1");

  // The text is the file's bytes: a zero byte and invalid UTF-8 are characters like any other.
  EXPECT_EQ(dynamic_cast<const ParseError*>(ParseString(std::string_view("LINE\xff", 5)).err.get())->Err,
            ErrInvalidUnicode);
  EXPECT_EQ(where(ParseString(std::string_view("ON\0", 3)).err), "1:3:3");
  EXPECT_EQ(where(ParseString("").err), "1:0:0");
}

class ParseFile : public testing::ScratchDir {
 protected:
  ParseFile() : ScratchDir("zuv-parse-file") {}
};

TEST_F(ParseFile, ReadsTheWholeFileThroughItsBuffer) {
  // Longer than the 4096-byte buffer, with a line split across its edge.
  std::string text;
  while (text.size() < 10000) text += "LINE NUMBER ONE CODE PRINT ONE GOTO ONE      \n";
  text = "LINE NUMBER ZERO CODE READ\n" + std::string(4090, ' ') + text.substr(0, 46);
  file("long.zuv", text);
  std::string seen;
  auto [prog, err] = zuv::ParseFile(path("long.zuv").string(), &seen);
  ASSERT_EQ(err, nullptr) << err->Error();
  EXPECT_EQ(prog.Size(), 2u);
  EXPECT_EQ(seen, text);
}

TEST_F(ParseFile, ReportsOpenReadAndParseFailures) {
  const std::string missing = path("missing.zuv").string();
  EXPECT_EQ(zuv::ParseFile(missing).err->Error(), "open " + missing + ": no such file or directory");

  // A directory opens, and its read fails: a ParseError at the start, whose cause names the path.
  const std::string folder = dir_.string();
  const error readFailure = zuv::ParseFile(folder).err;
  ASSERT_NE(readFailure, nullptr);
  EXPECT_EQ(readFailure->Error(), "zuv: on line 1 column 0 (offset 0): read " + folder + ": is a directory");

  // After a parse failure the text holds at least the failing line, to its end.
  std::string line2 = "LINE NUMBER ONE CODE PRINT TWO";
  std::string text = "LINE NUMBER ZERO CODE READ\n" + line2 + "\n" + std::string(20000, ' ');
  file("bad.zuv", text);
  std::string seen;
  const error err = zuv::ParseFile(path("bad.zuv").string(), &seen).err;
  EXPECT_EQ(where(err), "2:29:56");
  ASSERT_GE(seen.size(), 27 + line2.size() + 1);
  EXPECT_EQ(seen.substr(0, 27 + line2.size() + 1), text.substr(0, 27 + line2.size() + 1));

  // A line that does not end (as /dev/zero's) is read only a little past the failure.
  file("endless.zuv", std::string(size_t{1} << 20, '\0'));
  seen.clear();
  EXPECT_EQ(where(zuv::ParseFile(path("endless.zuv").string(), &seen).err), "1:1:1");
  EXPECT_GE(seen.size(), 1u);
  EXPECT_LE(seen.size(), 8192u);
}

// Runs text to its end over no input: the run's error.
error runOf(const std::string& text) {
  ParseResult parsed = ParseString(text);
  EXPECT_EQ(parsed.err, nullptr);
  bitio::MemorySource in;
  bitio::MemorySink out;
  return parsed.program.RunByte(in, out);
}

TEST(RunErrors, AreTheValuesThatFailedRunsCarry) {
  const struct {
    const char* statement;
    const error& want;
    const char* message;
  } cases[] = {
      {"ZERO EQUALS ONE", ErrNotLValue, "cannot assign to non-lvalue"},
      {"VARIABLE ONE EQUALS VARIABLE ZERO", ErrUnassignedVariable, "cannot read from unassigned variable"},
      {"VARIABLE ONE EQUALS THE ADDRESS OF ONE", ErrAddressOfValue, "cannot take address of value"},
      {"VARIABLE ONE EQUALS THE ADDRESS OF THE ADDRESS OF VARIABLE ZERO", ErrAddressOfAddress,
       "cannot take address of address"},
      {"VARIABLE ONE EQUALS THE VALUE AT ONE", ErrDereferenceValue, "cannot dereference value"},
      {"VARIABLE ZERO EQUALS THE ADDRESS OF VARIABLE ONE GOTO ONE\n"
       "LINE NUMBER ONE CODE THE JUMP REGISTER EQUALS VARIABLE ZERO",
       ErrValueOfAddress, "cannot take value of address-of-bit variable"},
  };
  for (const auto& c : cases) {
    const error err = runOf(std::string("LINE NUMBER ZERO CODE ") + c.statement);
    const auto* failure = dynamic_cast<const ProgramError*>(err.get());
    ASSERT_NE(failure, nullptr) << c.statement;
    EXPECT_EQ(failure->Err, c.want) << c.statement;  // the very value, not only its text
    EXPECT_EQ(c.want->Error(), c.message);
  }
  EXPECT_EQ(ErrProgramTooLarge->Error(), "zuv: program too large");
}

}  // namespace
}  // namespace zuv
