// The analyses behind the language server on small programs: diagnostics (parse failures at
// zuv's place, missing targets, reachability, half-ended lines, kind certainty), references,
// renumbering, the canonical layout and completion.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "allocations.h"
#include "analysis/document.h"
#include "control/describe.h"
#include "numerals.h"
#include "text/quote.h"

namespace zuv::analysis {
namespace {

using testing::Numeral;
using testing::Variable;

// LINE NUMBER n CODE stmt, then the goto clauses.
std::string Line(uint64_t n, std::string_view stmt, std::string_view gotos = "") {
  // Each part is joined by one space and the line ends with one newline, so Line(5, "READ",
  // Goto(2)) gives "LINE NUMBER ONE ZERO ONE CODE READ GOTO ONE ZERO" and a newline. The
  // renumbering tests compare whole texts built this way byte for byte, so a change in spacing
  // here changes what they expect.
  std::string out = "LINE NUMBER " + Numeral(n) + " CODE " + std::string(stmt);
  if (!gotos.empty()) out += " " + std::string(gotos);
  return out + "\n";
}
std::string Goto(uint64_t n) { return "GOTO " + Numeral(n); }
std::string GotoIf(uint64_t n, int bit) {
  return Goto(n) + " IF THE JUMP REGISTER IS " + (bit ? "ONE" : "ZERO");
}

// Every diagnostic as "SEVERITY@text it covers: message".
std::vector<std::string> Shown(const Document& doc) {
  // Keeps the order in which the document gives its diagnostics. The tests compare the whole list,
  // so an extra message, a missing one or a changed order all fail. Spans are half open, so the
  // text covered has end - begin bytes.
  std::vector<std::string> out;
  for (const Diagnostic& d : doc.Diagnostics()) {
    const char* sev = d.severity == Severity::Error ? "E" : d.severity == Severity::Warning ? "W" : "I";
    out.push_back(std::string(sev) + "@" + doc.Text().substr(d.span.begin, d.span.end - d.span.begin) + ": " +
                  d.message);
  }
  return out;
}

// ---- Parse failures: zuv's message at the last character read ------------------------------

TEST(AnalysisDiagnostics, ParseFailuresAsZuvReportsThem) {
  struct row {
    std::string text;
    std::string message;
    uint32_t begin, end;  // the last character read
  } rows[] = {
      {"", "zuv: on line 1 column 0 (offset 0): syntax error", 0, 0},
      {"LINE NUMBER CODE READ", "zuv: on line 1 column 16 (offset 16): syntax error", 15, 16},
      {"LINE NUMBER ONE CODE READ\nLINE NUMBER ONE CODE READ",
       "zuv: on line 2 column 25 (offset 51): zuv: duplicate line number 1", 50, 51},
      // A line complete before the token that fails it is taken in, and its number checked, first.
      {"LINE NUMBER ZERO CODE PRINT ONE\nLINE NUMBER ZERO CODE PRINT ONE ONE",
       "zuv: on line 2 column 35 (offset 67): zuv: duplicate line number 0", 66, 67},
      {"LINE NUMBER ZERO CODE PRINT ONE LINE NUMBER ZERO CODE PRINT ONE ONE",
       "zuv: on line 1 column 67 (offset 67): zuv: duplicate line number 0", 66, 67},
      {"LINE NUMBER ZERO CODE READ\nLINE NUMBER ZERO CODE READ CODE",
       "zuv: on line 2 column 31 (offset 58): zuv: duplicate line number 0", 57, 58},
      // Failures before the line is complete come first.
      {"LINE NUMBER ZERO CODE PRINT ONE\nLINE NUMBER ZERO CODE PRINT ONE NANX",
       "zuv: on line 2 column 36 (offset 68): zuv: unknown token \"NANX\"", 67, 68},
      {"LINE NUMBER ZERO CODE READ\nLINE NUMBER ZERO CODE READ GOTO ONE GOTO ZERO",
       "zuv: on line 2 column 45 (offset 72): zuv: duplicate goto on line 0", 71, 72},
      // A two-byte character is one column and two bytes: the span covers both.
      {"LINE NUMBER ON\xc3\x89", "zuv: on line 1 column 15 (offset 16): zuv: unknown token \"ON\xc3\x89\"",
       14, 16},
      {"LINE NUMBER ONE CODE RE", "zuv: on line 1 column 23 (offset 23): unexpected EOF", 22, 23},
  };
  for (const row& r : rows) {
    Document doc(r.text);
    ASSERT_EQ(doc.Diagnostics().size(), 1u) << r.text;
    const Diagnostic& d = doc.Diagnostics()[0];
    EXPECT_EQ(d.severity, Severity::Error);
    EXPECT_EQ(d.message, r.message);
    EXPECT_EQ(d.span, (Span{r.begin, r.end})) << r.text;
  }
}

// ---- Warnings and notes of a program that parses -------------------------------------------

TEST(AnalysisDiagnostics, TargetsReachabilityAndHalfEndedLines) {
  struct row {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
  } rows[] = {
      {"a straight program", Line(0, "PRINT ONE", Goto(1)) + Line(1, "PRINT ZERO"), {}},
      {"a missing target, at the GOTO",
       Line(0, "PRINT ONE", Goto(5)),
       {"W@GOTO ONE ZERO ONE: goto target 5 does not exist"}},
      {"a line nothing leads to",
       Line(0, "PRINT ONE") + Line(1, "PRINT ZERO"),
       {"W@LINE NUMBER ONE: line 1 is never reached: no path from line 0, where the program starts, leads to "
        "it"}},
      {"a loop that only reaches itself",
       Line(2, "READ", Goto(2)) + Line(3, "READ", Goto(4)) + Line(4, "READ", Goto(3)),
       {"W@LINE NUMBER ONE ONE: line 3 is never reached: no path from line 2, where the program starts, "
        "leads to it",
        "W@LINE NUMBER ONE ZERO ZERO: line 4 is never reached: no path from line 2, where the program "
        "starts, leads to it"}},
      {"reached through either value of the register, in any text order",
       Line(9, "PRINT ONE") + Line(0, "READ", GotoIf(9, 0) + " " + GotoIf(7, 1)) + Line(7, "PRINT ZERO"),
       {}},
      {"one conditional target: information",
       Line(0, "READ", GotoIf(1, 1)) + Line(1, "PRINT ONE"),
       {"I@GOTO ONE IF THE JUMP REGISTER IS ONE: line 0 ends the program when the jump register is 0"}},
      {"a missing conditional target is both",
       Line(0, "READ", GotoIf(3, 0)),
       {"W@GOTO ONE ONE IF THE JUMP REGISTER IS ZERO: goto target 3 does not exist",
        "I@GOTO ONE ONE IF THE JUMP REGISTER IS ZERO: line 0 ends the program when the jump register is 1"}},
  };
  for (const row& r : rows) {
    Document doc(r.text);
    EXPECT_EQ(Shown(doc), r.expected) << r.name;
  }
}

// A variable's kind is certain from the text where a use only succeeds for one kind.
TEST(AnalysisKinds, CertainUses) {
  // The values are bits that may be combined, and 0 means that the text decides nothing. Only a
  // variable that is itself the left side carries the assigned bit: in THE VALUE BEYOND VARIABLE
  // ONE EQUALS ONE, variable 1 is merely read as an address to find the cell that is stored to.
  const uint8_t bit = Document::kAsBit, address = Document::kAsAddress, assigned = Document::kAssigned;
  struct row {
    std::string stmt;
    std::vector<uint8_t> uses;  // of the statement's variable numerals, in text order
  } rows[] = {
      {Variable(1) + " EQUALS ONE", {assigned | bit}},
      {Variable(1) + " EQUALS " + Variable(2) + " NAND " + Variable(3), {assigned | bit, bit, bit}},
      {Variable(1) + " EQUALS THE ADDRESS OF " + Variable(2), {assigned | address, bit}},
      {Variable(1) + " EQUALS THE VALUE AT " + Variable(2), {assigned | bit, address}},
      // A copy, or THE VALUE BEYOND on the right, decides nothing about the variable assigned.
      {Variable(1) + " EQUALS " + Variable(2), {assigned, 0}},
      {Variable(1) + " EQUALS THE VALUE BEYOND " + Variable(2), {assigned, address}},
      {"THE VALUE BEYOND " + Variable(1) + " EQUALS ONE", {address}},
      {"THE JUMP REGISTER EQUALS " + Variable(4), {bit}},
      {"THE JUMP REGISTER EQUALS THE VALUE BEYOND THE VALUE AT " + Variable(4), {address}},
      {"THE ADDRESS OF " + Variable(1) + " EQUALS OPEN PARENTHESIS " + Variable(2) + " CLOSE PARENTHESIS",
       {bit, 0}},
      {Variable(1) + " EQUALS OPEN PARENTHESIS THE ADDRESS OF THE VALUE BEYOND " + Variable(2) +
           " CLOSE PARENTHESIS",
       {assigned | address, address}},
  };
  for (const row& r : rows) {
    Document doc(Line(0, r.stmt));
    ASSERT_EQ(doc.ParseFailure(), nullptr) << r.stmt;
    std::vector<uint8_t> got;
    // UseOf takes an index into all numerals of the document, not a count of variables. The line
    // number from Line comes first in that list, so the loop has to filter by role and pass on i
    // unchanged.
    for (uint32_t i = 0; i < doc.Numerals().size(); ++i)
      if (doc.Numerals()[i].role == NumeralRole::Variable) got.push_back(doc.UseOf(i));
    EXPECT_EQ(got, r.uses) << r.stmt;
  }
}

TEST(AnalysisKinds, BothKindsWarnAtTheAddressUse) {
  struct row {
    std::string text;
    std::vector<std::string> expected;
  } rows[] = {
      {Line(0, Variable(1) + " EQUALS THE ADDRESS OF " + Variable(2), Goto(1)) +
           Line(1, "THE JUMP REGISTER EQUALS " + Variable(1)),
       {"W@ONE: variable 1 is used as an address variable on line 0 and as a bit variable on line 1; once it "
        "is "
        "one kind, a use as the other fails"}},
      // Pointers used as pointers, bits as bits: nothing to say.
      {Line(0, Variable(1) + " EQUALS THE ADDRESS OF " + Variable(2), Goto(1)) +
           Line(1, "THE VALUE AT " + Variable(1) + " EQUALS " + Variable(2) + " NAND ONE"),
       {}},
      // A copy of a pointer is no use as a bit.
      {Line(0, Variable(1) + " EQUALS THE ADDRESS OF " + Variable(2), Goto(1)) +
           Line(1, Variable(3) + " EQUALS " + Variable(1)),
       {}},
  };
  for (const row& r : rows) {
    Document doc(r.text);
    EXPECT_EQ(Shown(doc), r.expected) << r.text;
    // Only the first row expects a diagnostic, so this loop checks that its warning also carries a
    // related place; for the other rows it has nothing to visit.
    for (const Diagnostic& d : doc.Diagnostics()) EXPECT_TRUE(d.related.has_value());
  }
}

// ---- Queries ------------------------------------------------------------------------------

// The offset of the n-th occurrence (from 0) of needle.
uint32_t At(const std::string& text, std::string_view needle, int n = 0) {
  // Callers add the length of the words before a numeral to land on its first letter: 12 for "LINE
  // NUMBER ", 5 for "GOTO ", 9 for "VARIABLE " and 7 for "NUMBER " or "EQUALS ".
  size_t p = text.find(needle);
  while (n-- > 0) p = text.find(needle, p + 1);
  EXPECT_NE(p, std::string::npos) << needle;
  return static_cast<uint32_t>(p);
}

TEST(AnalysisQueries, DefinitionReferencesHover) {
  // The numerals in text order are 0, 2, 5, 0 on the first line and 5, 2, 0 on the second. The
  // expected counts and hints below all follow from this list, so a change to the program changes
  // them too.
  const std::string text = Line(0, Variable(2) + " EQUALS ONE", GotoIf(5, 0) + " " + GotoIf(0, 1)) +
                           Line(5, "THE JUMP REGISTER EQUALS " + Variable(2) + " NAND ONE", Goto(0));
  Document doc(text);
  ASSERT_EQ(doc.ParseFailure(), nullptr);
  // On the target ONE ZERO ONE: line 5's number.
  const uint32_t target = At(text, "GOTO ONE ZERO ONE") + 5;
  // Two bytes into the target is the last letter of its first ONE: a position inside the numeral
  // must do as well as its start.
  const auto def = doc.Definition(target + 2);
  ASSERT_TRUE(def.has_value());
  // The span itself ends with the numeral. Five more bytes take in " CODE", which proves both
  // where it ends and that it is the line's own number rather than the same numeral in a GOTO.
  EXPECT_EQ(text.substr(def->begin, def->end - def->begin + 5), "ONE ZERO ONE CODE");
  EXPECT_EQ(def->begin, At(text, "LINE NUMBER ONE ZERO ONE") + 12);
  // Line 0: its number and the two targets naming it; variable 2: both places.
  EXPECT_EQ(doc.References(At(text, "LINE NUMBER ZERO") + 12).size(), 3u);
  const auto vars = doc.References(At(text, "VARIABLE ONE ZERO") + 9);
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_TRUE(vars[0].definition);
  EXPECT_FALSE(vars[1].definition);
  EXPECT_TRUE(doc.References(At(text, "EQUALS")).empty());

  // What a hover shows depends on the place: a target shows the line it leads to, a variable its
  // number and kind of use, and a keyword such as CODE the line it stands in.
  EXPECT_EQ(doc.Hover(target), "goto line 5: `jump = v2 NAND 1 -> 0`");
  EXPECT_EQ(doc.Hover(At(text, "VARIABLE ONE ZERO") + 9), "variable 2 (used here as a bit variable)");
  EXPECT_EQ(doc.Hover(At(text, "CODE")), "line 0: `v2 = 1 -> 5 if jump=0, 0 if jump=1`");

  std::vector<std::string> hints;
  for (const InlayHint& h : doc.InlayHints({0, static_cast<uint32_t>(text.size())})) hints.push_back(h.label);
  // Line numbers, targets and variable numbers get a hint. The bits do not: neither the ONE
  // assigned to variable 2, nor the values after IS, nor the operand of NAND adds an entry.
  EXPECT_EQ(hints, (std::vector<std::string>{"(0)", "(2)", "(5)", "(0)", "(5)", "(2)", "(0)"}));
}

// ---- Renumbering ----------------------------------------------------------------------------

std::string Apply(std::string text, std::vector<Edit> edits) {
  // The edits are applied from the back of the text to the front. Replacing ONE ZERO by ONE ONE
  // ZERO makes the text four bytes longer, which would shift the span of each later edit had it
  // not been applied already. The edits must not overlap.
  std::sort(edits.begin(), edits.end(),
            [](const Edit& a, const Edit& b) { return a.span.begin > b.span.begin; });
  for (const Edit& e : edits) text.replace(e.span.begin, e.span.end - e.span.begin, e.text);
  return text;
}

TEST(AnalysisRenumber, LinesAndVariables) {
  const std::string text = Line(0, Variable(1) + " EQUALS ONE", Goto(2)) +
                           Line(2, "THE JUMP REGISTER EQUALS " + Variable(1), GotoIf(0, 1)) +
                           Line(3, Variable(3) + " EQUALS ZERO", Goto(9));
  Document doc(text);
  struct row {
    const char* name;
    uint32_t offset;
    uint64_t to;
    std::string result;  // the text after the edits, or the refusal
  } rows[] = {
      {"a line and every target naming it", At(text, "LINE NUMBER ONE ZERO") + 12, 6,
       Line(0, Variable(1) + " EQUALS ONE", Goto(6)) +
           Line(6, "THE JUMP REGISTER EQUALS " + Variable(1), GotoIf(0, 1)) +
           Line(3, Variable(3) + " EQUALS ZERO", Goto(9))},
      {"from a target", At(text, "GOTO ZERO") + 5, 1,
       Line(1, Variable(1) + " EQUALS ONE", Goto(2)) +
           Line(2, "THE JUMP REGISTER EQUALS " + Variable(1), GotoIf(1, 1)) +
           Line(3, Variable(3) + " EQUALS ZERO", Goto(9))},
      {"a target that names no line", At(text, "GOTO ONE ZERO ZERO ONE") + 5, 1,
       Line(0, Variable(1) + " EQUALS ONE", Goto(2)) +
           Line(2, "THE JUMP REGISTER EQUALS " + Variable(1), GotoIf(0, 1)) +
           Line(3, Variable(3) + " EQUALS ZERO", Goto(1))},
      {"the first line past another", At(text, "GOTO ZERO") + 5, 4,
       "renumbering line 0 to 4 would make line 2 the first, where the program starts, in place of line 0"},
      {"a variable", At(text, "VARIABLE ONE") + 9, 7,
       Line(0, Variable(7) + " EQUALS ONE", Goto(2)) +
           Line(2, "THE JUMP REGISTER EQUALS " + Variable(7), GotoIf(0, 1)) +
           Line(3, Variable(3) + " EQUALS ZERO", Goto(9))},
      {"to itself: nothing", At(text, "VARIABLE ONE") + 9, 1, text},
      {"a line number taken", At(text, "LINE NUMBER ZERO") + 12, 3, "line 3 exists already"},
      {"a number a GOTO names", At(text, "LINE NUMBER ZERO") + 12, 9, "line 9 is named by a GOTO already"},
      {"a variable number taken", At(text, "VARIABLE ONE") + 9, 3, "variable 3 is used already"},
      {"a number too large", At(text, "VARIABLE ONE") + 9, uint64_t{1} << 63,
       "9223372036854775808 is too large: numbers have at most 63 binary digits"},
      {"a keyword", At(text, "EQUALS"), 3,
       "only a line number, a goto target or a variable number can be renumbered"},
      {"a bit", At(text, "EQUALS ONE") + 7, 3,
       "only a line number, a goto target or a variable number can be renumbered"},
  };
  for (const row& r : rows) {
    const RenumberResult got = doc.Renumber(r.offset, r.to);
    // A row needs no flag for the expected outcome. If a refusal is expected but edits come back,
    // the edited text is compared with the refusal's wording and fails; the other way round, the
    // refusal is compared with a program text.
    if (got.refusal.empty()) {
      EXPECT_EQ(Apply(text, got.edits), r.result) << r.name;
    } else {
      EXPECT_TRUE(got.edits.empty()) << r.name;
      EXPECT_EQ(got.refusal, r.result) << r.name;
    }
  }
  // A line moved before the first one would become where the program starts.
  const std::string later = Line(2, "PRINT ONE", Goto(5)) + Line(5, "PRINT ZERO");
  EXPECT_EQ(
      Document(later).Renumber(At(later, "NUMBER ONE ZERO ONE") + 7, 1).refusal,
      "renumbering line 5 to 1 would make line 1 the first, where the program starts, in place of line 2");
  EXPECT_EQ(Document(later).Renumber(At(later, "NUMBER ONE ZERO ONE") + 7, 3).refusal, "");
  // Where THE VALUE BEYOND steps through variables, their numbers matter.
  const std::string stepping = Line(0, Variable(1) + " EQUALS THE ADDRESS OF " + Variable(2), Goto(1)) +
                               Line(1, "THE VALUE BEYOND " + Variable(1) + " EQUALS ONE");
  EXPECT_NE(Document(stepping).Renumber(At(stepping, "VARIABLE ONE ZERO") + 9, 9).refusal, "");
  EXPECT_EQ(Document(stepping).Renumber(At(stepping, "NUMBER ONE") + 7, 9).refusal, "");
}

TEST(AnalysisNumbers, ParseAndWrite) {
  struct row {
    const char* text;
    std::optional<uint64_t> value;
  } rows[] = {
      {"5", 5},
      {" 0x1F ", 31},
      {"ONE ZERO ONE", 5},
      {"O NE\tZE RO", 2},
      {"ZERO", 0},
      {"9223372036854775807", (uint64_t{1} << 63) - 1},
      {"9223372036854775808", std::nullopt},
      {"0x8000000000000000", std::nullopt},
      {"five", std::nullopt},
      {"ONE TWO", std::nullopt},
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"12a", std::nullopt},
  };
  for (const row& r : rows) {
    const UserNumber n = ParseNumber(r.text);
    EXPECT_EQ(n.value, r.value) << r.text;
    EXPECT_EQ(n.why.empty(), r.value.has_value()) << r.text;
  }
  EXPECT_EQ(NumeralText(0), "ZERO");
  EXPECT_EQ(NumeralText(6), "ONE ONE ZERO");
}

// ---- Layout ---------------------------------------------------------------------------------

// Every line of a program: its number, short form and targets.
std::vector<std::string> TableOf(const Program& prog) {
  std::vector<std::string> out;
  for (const auto& [n, l] : prog.Lines())
    out.push_back(std::to_string(n) + ": " + ShortForm(*l.stmt) + " " + TargetsForm(l));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(AnalysisFormat, CanonicalLayoutKeepsTheTable) {
  // The second text splits keywords with blanks, tabs, line ends and a no-break space, and also
  // runs them together without any. Its literal is broken after \xa0 because a hexadecimal escape
  // takes in all hexadecimal digits that follow, and the D and E of CODE would become part of it.
  std::vector<std::string> texts = {
      "LINE NUMBER ZERO CODE PRINT ONE GOTO ONE LINE NUMBER ONE CODE READ",
      "LI NE\tNUM BER\nONE CO\xc2\xa0"
      "DE  VARIABLE ONE EQUALS OPEN PARENTHESIS ONE NAND ZERO CLOSE PARENTHESIS\r\n"
      "   LINENUMBERZEROCODETHEJUMPREGISTEREQUALSVARIABLEONE GOTO ONE IF THE JUMP REGISTER IS ONE\n\n",
  };
  for (const char* name : {"hello.zuv", "array.zuv", "cat.zuv", "counter.zuv"}) {
    // Binary mode keeps the bytes as they are in the file, so that no line end is translated
    // before the offsets are taken.
    std::ifstream in(std::string(ZUV_EXAMPLES) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    texts.push_back(s.str());
  }
  for (const std::string& text : texts) {
    Document before(text);
    ASSERT_EQ(before.ParseFailure(), nullptr) << text;
    // Format returns edits rather than a text, so they are applied and the result is parsed
    // afresh. Equal tables show that the statements and targets survived; an empty second Format
    // shows that the layout is a fixed point.
    const std::string formatted = Apply(text, before.Format());
    Document after(formatted);
    ASSERT_EQ(after.ParseFailure(), nullptr);
    EXPECT_EQ(TableOf(before.Table()), TableOf(after.Table()));
    EXPECT_TRUE(after.Format().empty()) << "the layout is canonical already";
    // One program line per text line, single spaces.
    EXPECT_EQ(std::count(formatted.begin(), formatted.end(), '\n'), static_cast<long>(before.Table().Size()));
    EXPECT_EQ(formatted.find("  "), std::string::npos);
  }
  // A text that does not parse has no table to lay out, and is left alone by returning no edits.
  EXPECT_TRUE(Document("LINE NUMBER CODE").Format().empty());
}

// ---- Completion -----------------------------------------------------------------------------

TEST(AnalysisComplete, WhatTheGrammarTakesAfterAPrefix) {
  auto offered = [](const std::string& text) {
    std::vector<std::string> out;
    for (const Completion& c : Document(text).Complete(static_cast<uint32_t>(text.size())))
      out.push_back(c.text);
    return out;
  };
  using v = std::vector<std::string>;
  EXPECT_EQ(offered("LINE NUMBER ONE CODE THE VALUE B"), (v{"BEYOND"}));
  EXPECT_EQ(offered("LINE NUMBER ONE CODE TH"),
            (v{"THE", "THE JUMP REGISTER EQUALS", "THE ADDRESS OF", "THE VALUE BEYOND", "THE VALUE AT"}));
  // THE is whole already: what follows it is a keyword of its own (VALUE, not VARIABLE), or the
  // rest of a phrase that begins with it.
  EXPECT_EQ(offered("LINE NUMBER ONE CODE THEV"), (v{"VALUE", "VALUE BEYOND", "VALUE AT"}));
  // White space may stand inside the keyword being typed.
  EXPECT_EQ(offered("LINE NUMBER ONE CODE RE A"), (v{"READ"}));
  EXPECT_EQ(offered("LINE NUMBER ONE CODE READ X"), v{});
  // After a whole line: a goto clause or the next line; at the start of a text line, the next
  // line first, and no digit (which would go on with the number before the line break).
  EXPECT_EQ(offered("LINE NUMBER ONE CODE READ "), (v{"GOTO", "LINE", "LINE NUMBER"}));
  EXPECT_EQ(offered("LINE NUMBER ONE CODE READ\n"), (v{"LINE NUMBER", "GOTO"}));
  EXPECT_EQ(offered("LINE NUMBER ONE CODE READ GOTO ONE\n"),
            (v{"LINE NUMBER", "GOTO", "IF", "IF THE JUMP REGISTER IS"}));
  EXPECT_EQ(offered("LINE NUMBER ONE CODE READ GOTO ONE "),
            (v{"ZERO", "ONE", "GOTO", "LINE", "IF", "LINE NUMBER", "IF THE JUMP REGISTER IS"}));
  EXPECT_EQ(offered(""), (v{"LINE NUMBER"}));
  EXPECT_EQ(offered("LINE NUMBER ONE CODE VARIABLE ONE EQUALS "),
            (v{"ZERO", "ONE", "THE", "VARIABLE", "OPEN", "THE ADDRESS OF", "THE VALUE BEYOND", "THE VALUE AT",
               "OPEN PARENTHESIS"}));
  EXPECT_EQ(offered("LINE NUMBER ONE CODE PRINT "), (v{"ZERO", "ONE"}));
  // Inside a text that goes on: only what stands before the cursor counts.
  const std::string whole = "LINE NUMBER ONE CODE RE AD GOTO ONE";
  std::vector<std::string> inside;
  for (const Completion& c : Document(whole).Complete(At(whole, " AD"))) inside.push_back(c.text);
  EXPECT_EQ(inside, (v{"READ"}));
  EXPECT_EQ(Document(whole).Complete(At(whole, "GOTO")).size(), 3u);
  const std::string text = "LINE NUMBER ONE CODE PR";
  const auto items = Document(text).Complete(static_cast<uint32_t>(text.size()));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].replaces, (Span{21, 23}));
}

// A nesting far deeper than any call stack: the analyses walk it with work lists.
TEST(AnalysisDeep, MillionNestedOperands) {
  // One million levels would exhaust the stack if any step, parsing and destroying the program
  // included, called itself once per level.
  const size_t depth = 1000000;
  std::string stmt;
  stmt.reserve(depth * 40);
  // The opening parts are written from the outermost level inward and closed again after the
  // variable, which stands once, in the middle. Each level is an operand in parentheses, so the
  // whole is a single right side.
  for (size_t i = 0; i < depth; ++i) stmt += "OPEN PARENTHESIS THE VALUE AT ";
  stmt += Variable(1);
  for (size_t i = 0; i < depth; ++i) stmt += " CLOSE PARENTHESIS";
  Document doc(Line(0, "THE JUMP REGISTER EQUALS " + stmt));
  ASSERT_EQ(doc.ParseFailure(), nullptr);
  EXPECT_TRUE(doc.Diagnostics().empty());
  // NumeralAt turns a text offset into the index that UseOf expects. The innermost THE VALUE AT
  // reads variable 1 as an address, and nothing assigns it, so the address bit must stand alone.
  const uint32_t v = doc.NumeralAt(static_cast<uint32_t>(doc.Text().find("VARIABLE ONE") + 9));
  EXPECT_EQ(doc.UseOf(v), Document::kAsAddress);
}

}  // namespace
}  // namespace zuv::analysis

namespace zuv::analysis {
namespace {

// ---- Changes: the analysis after changes is the analysis of the changed text ---------------

// What differs between two analyses, in words (empty when nothing does).
std::string Difference(const Document& a, const Document& b) {
  if (a.Text() != b.Text()) return "the texts";
  const auto line = [](const ProgramLine& l) {
    return std::to_string(l.span.begin) + "-" + std::to_string(l.span.end) + " head " +
           std::to_string(l.head.begin) + "-" + std::to_string(l.head.end) + " number " +
           std::to_string(l.number) + " numerals " + std::to_string(l.firstNumeral) + "-" +
           std::to_string(l.endNumeral) + " gotos " + std::to_string(l.firstGoto) + "-" +
           std::to_string(l.endGoto) + (l.parsed ? " parsed" : "");
  };
  if (a.Lines().size() != b.Lines().size())
    return "the number of lines: " + std::to_string(a.Lines().size()) + " and " +
           std::to_string(b.Lines().size());
  for (size_t i = 0; i < a.Lines().size(); ++i)
    if (!(a.Lines()[i] == b.Lines()[i]))
      return "line " + std::to_string(i) + ": " + line(a.Lines()[i]) + " and " + line(b.Lines()[i]);
  const auto numeral = [](const analysis::Numeral& n) {
    return std::to_string(n.span.begin) + "-" + std::to_string(n.span.end) + " = " + std::to_string(n.value) +
           " line " + std::to_string(n.line) + " role " + std::to_string(int(n.role)) + " use " +
           std::to_string(n.use);
  };
  if (a.Numerals().size() != b.Numerals().size())
    return "the number of numerals: " + std::to_string(a.Numerals().size()) + " and " +
           std::to_string(b.Numerals().size());
  for (size_t i = 0; i < a.Numerals().size(); ++i)
    if (!(a.Numerals()[i] == b.Numerals()[i]))
      return "numeral " + std::to_string(i) + ": " + numeral(a.Numerals()[i]) + " and " +
             numeral(b.Numerals()[i]);
  if (a.Gotos() != b.Gotos()) return "the goto clauses";
  if (a.Diagnostics() != b.Diagnostics()) {
    std::string out = "the diagnostics:";
    for (const Document* d : {&a, &b}) {
      out += "\n  ";
      for (const Diagnostic& x : d->Diagnostics())
        out += x.message + " @" + std::to_string(x.span.begin) + "; ";
    }
    return out;
  }
  if (a.Unreachable() != b.Unreachable()) return "the unreachable lines";
  if (a.SemanticTokenCount() != b.SemanticTokenCount()) return "the count of semantic tokens";
  return DifferentPart(a, b);
}

// Random edits of a few kinds of text, each typed into a document as an editor sends it: the
// document is held to a new analysis of its text after every change.
TEST(AnalysisChanges, EqualANewAnalysisAfterEveryChange) {
  std::mt19937 rng(std::getenv("ZUV_TEST_SEED") ? std::atoi(std::getenv("ZUV_TEST_SEED")) : 2025);
  const auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  // Pieces that edits put in: whole lines, keywords, halves of keywords, white space, bad text.
  const std::vector<std::string> pieces = {
      Line(1, "READ", Goto(0)),
      Line(0, Variable(2) + " EQUALS THE ADDRESS OF " + Variable(3), GotoIf(4, 1)),
      Line(4, "THE VALUE AT " + Variable(2) + " EQUALS ONE"),
      "LINE NUMBER ",
      "ONE",
      "ZERO",
      "GOTO",
      "CODE",
      "PRINT ONE ",
      "VARIABLE ",
      "THE VALUE BEYOND ",
      "NAND ",
      " ",
      "\n",
      "\r\n",
      "\u3000",
      "LI",
      "NE",
      "RE",
      "NANX",
      "x",
      "\xff",
      "5",
      "IF THE JUMP REGISTER IS ZERO ",
      "OPEN PARENTHESIS ",
      "CLOSE PARENTHESIS ",
  };
  std::vector<std::string> starts = {"", Line(0, "PRINT ONE", Goto(1)) + Line(1, "READ", GotoIf(0, 1))};
  for (const char* name : {"hello.zuv", "array.zuv", "counter.zuv"}) {
    std::ifstream in(std::string(ZUV_EXAMPLES) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    starts.push_back(s.str());
  }
  int changes = 0;
  for (const std::string& start : starts) {
    Document doc(start);
    for (int step = 0; step < 150; ++step) {
      // One change or a burst of them, then the analysis reads them.
      const int burst = pick(4) == 0 ? 2 + static_cast<int>(pick(4)) : 1;
      // Sometimes as one change of many places, each before the one before it.
      const bool together = burst > 1 && pick(2) == 0;
      std::vector<Edit> edits;
      auto limit = static_cast<uint32_t>(doc.Text().size());
      for (int k = 0; k < burst; ++k) {
        const auto size = together ? limit : static_cast<uint32_t>(doc.Text().size());
        const uint32_t begin = size ? static_cast<uint32_t>(pick(size + 1)) : 0;
        const uint32_t end =
            std::min<uint32_t>(size, begin + (pick(3) == 0 ? static_cast<uint32_t>(pick(40)) : 0));
        const std::string with = pick(5) == 0 ? "" : pieces[pick(pieces.size())];
        ++changes;
        if (!together) {
          doc.Replace({begin, end}, with);
          continue;
        }
        edits.push_back({{begin, end}, with});
        if (begin == 0) break;
        limit = begin - 1;
      }
      if (together) doc.Replace(edits);
      doc.Settle();
      const Document fresh(doc.Text());
      const std::string difference = Difference(doc, fresh);
      ASSERT_EQ(difference, "") << "after " << changes << " changes, from the start " << start.substr(0, 40)
                                << "\ntext: " << Quote(doc.Text());
    }
  }
}

}  // namespace
}  // namespace zuv::analysis

namespace zuv::analysis {
namespace {

// Memory running out while a change is read leaves a document that reads its whole text again
// at the next Settle, and then holds the analysis of that text.
TEST(AnalysisChanges, MemoryRunningOutHalfWayIsReadAgain) {
  if (!testing::Counted()) GTEST_SKIP() << "the sanitizers' allocator is not counted";
  std::string text;
  for (uint64_t n = 0; n < 200; ++n)
    text += Line(n, Variable(n % 5) + " EQUALS THE ADDRESS OF " + Variable(n % 3), Goto(n + 1));
  Document doc(text);
  int failed = 0;
  for (uint64_t from : {16, 64, 256, 1024, 4096, 65536}) {
    const auto at = static_cast<uint32_t>(doc.Text().find("CODE", doc.Text().size() / 3));
    doc.Replace({at, at + 4}, from % 3 ? "CODEX" : "CODE THE VALUE AT");
    testing::FailAllocationsFrom(from);
    try {
      doc.Settle();
    } catch (const std::bad_alloc&) {
      ++failed;
    }
    testing::FailAllocationsFrom(0);
    doc.Settle();
    EXPECT_EQ(Difference(doc, Document(doc.Text())), "") << "from " << from;
  }
  EXPECT_GT(failed, 0);
}

}  // namespace
}  // namespace zuv::analysis
