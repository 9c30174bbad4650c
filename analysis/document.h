// What an editor shows of a zuv source text: its numerals and their values, its lines and goto
// clauses with their places, the parse failure exactly as zuv reports it, and warnings that zuv
// cannot give because they are no errors (a target no line has, lines no path reaches, a line
// that ends the program for one value of the jump register, a variable used as a bit and as an
// address). On top of that: definitions, references, renumbering, the canonical layout and
// keyword completion. Every place is a byte offset into the text; converting to an editor's
// lines and columns is the front end's business.
//
// A Document is built once per version of a text and only read afterwards. Its model comes
// from the keywords (ScanKeywords), so that it covers the text up to where the token reader
// fails even when the grammar refuses it earlier; the analyses that need the meaning of the
// program (reachability, kinds, statements) run only on a text that parses.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zuv/ast.h>
#include <zuv/errors/error.h>
#include <zuv/scan.h>

namespace zuv::analysis {

inline constexpr uint32_t kNone = UINT32_MAX;

// Byte offsets [begin, end) into the document's text.
struct Span {
  uint32_t begin = 0, end = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

// What a run of ZERO and ONE stands for.
enum class NumeralRole : uint8_t {
  LineNumber,  // after LINE NUMBER
  Target,      // after GOTO
  Variable,    // after VARIABLE
  Bit,         // a single ZERO or ONE anywhere else: an operand, PRINT's bit, a goto's condition
};

struct Numeral {
  Span span;  // first digit to last
  uint64_t value = 0;
  NumeralRole role = NumeralRole::Bit;
  bool overflow = false;                      // more than 63 digits: value means nothing
  uint32_t line = kNone;                      // the program line (index into Lines()) it belongs to
  uint32_t firstKeyword = 0, endKeyword = 0;  // its digits in Keywords()
};

// GOTO n, or GOTO n IF THE JUMP REGISTER IS b.
struct GotoClause {
  Span span;                // GOTO to the last keyword of the clause
  uint32_t target = kNone;  // index into Numerals()
  int8_t condition = -1;    // -1 for a plain clause, else the bit of its condition
};

// LINE NUMBER n CODE ... as written, in text order.
struct ProgramLine {
  Span span;                // LINE to the last keyword before the next LINE
  Span head;                // LINE NUMBER n
  uint32_t number = kNone;  // index into Numerals()
  uint32_t firstNumeral = 0, endNumeral = 0;
  uint32_t firstGoto = 0, endGoto = 0;
};

enum class Severity : uint8_t { Error = 1, Warning = 2, Information = 3 };

struct Diagnostic {
  Span span;
  Severity severity;
  std::string message;
  std::optional<Span> related;  // another place the message speaks of
  std::string relatedMessage;
};

// A text to put in place of a span.
struct Edit {
  Span span;
  std::string text;
  friend bool operator==(const Edit&, const Edit&) = default;
};

// A place that names a line or a variable.
struct Reference {
  Span span;
  bool definition;  // a line's own number, or a variable assigned to
};

struct InlayHint {
  uint32_t offset;  // just past the numeral
  std::string label;
};

// A keyword or a phrase of keywords that goes on from what was typed before the cursor.
struct Completion {
  std::string text;  // "THE VALUE BEYOND"
  Span replaces;     // the letters already typed
};

struct RenumberResult {
  std::vector<Edit> edits;  // empty with `refusal` set when it cannot be done
  std::string refusal;
};

class Document {
 public:
  explicit Document(std::string text);
  // Over a text shared with the caller, which must not change it while this reads it.
  explicit Document(std::shared_ptr<const std::string> text);
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  const std::string& Text() const { return *text_; }
  // The parse's table; a handle to no table when the parse failed.
  const Program& Table() const { return prog_; }
  // The parse failure as zuv reports it (a ParseError), or none.
  const error& ParseFailure() const { return parseErr_; }

  const std::vector<KeywordSpan>& Keywords() const { return keywords_; }
  const std::vector<Numeral>& Numerals() const { return numerals_; }
  const std::vector<ProgramLine>& Lines() const { return lines_; }
  const std::vector<GotoClause>& Gotos() const { return gotos_; }
  // The parse failure, or else the warnings and notes, in text order.
  const std::vector<Diagnostic>& Diagnostics() const { return diagnostics_; }
  // The lines that no path from the start reaches (indexes into Lines()), after a good parse.
  const std::vector<uint32_t>& Unreachable() const { return unreachable_; }

  // The numeral that offset is in or just past the end of, or kNone.
  uint32_t NumeralAt(uint32_t offset) const;
  // The program line whose span holds offset (or ends just before it), or kNone.
  uint32_t LineAt(uint32_t offset) const;
  // The first program line numbered n, or kNone.
  uint32_t FindLine(uint64_t n) const;
  // The statement of a program line in zuvdb's short form, with where it goes; empty when the
  // text did not parse.
  std::string Describe(uint32_t line) const;

  // On a goto target: the number of the line it names.
  std::optional<Span> Definition(uint32_t offset) const;
  // On a line number or a target: the line's number and every target naming it; on a
  // variable: every place naming it. Empty elsewhere.
  std::vector<Reference> References(uint32_t offset) const;
  // What to show at offset (Markdown), or empty.
  std::string Hover(uint32_t offset) const;
  // The decimal value after every line number, target and variable number that ends in range.
  std::vector<InlayHint> InlayHints(Span range) const;
  // Why the numeral at offset cannot be renumbered, or empty when it can be.
  std::string RenumberRefusal(uint32_t offset) const;
  // Renumbers the line or the variable whose numeral is at offset.
  RenumberResult Renumber(uint32_t offset, uint64_t to) const;
  // The canonical layout: one program line per text line, keywords separated by single
  // spaces, a line feed at the end. No edits when the text has it already; none either when
  // the text does not parse (there is no layout to keep).
  std::vector<Edit> Format() const;
  // Keywords and phrases that go on from the letters typed just before offset.
  std::vector<Completion> Complete(uint32_t offset) const;

  // How variable numeral i is used, as far as the text alone makes certain.
  enum Use : uint8_t { kAssigned = 1, kAsBit = 2, kAsAddress = 4 };
  uint8_t UseOf(uint32_t numeral) const { return numeral < uses_.size() ? uses_[numeral] : 0; }

 private:
  void buildModel();
  void analyse();
  void findKinds();
  // The table's record of line i, or null (a text that does not parse has no table).
  const line* recordOf(uint32_t i) const;

  std::shared_ptr<const std::string> text_;
  Program prog_;
  error parseErr_;
  std::vector<KeywordSpan> keywords_;
  std::vector<Numeral> numerals_;
  std::vector<ProgramLine> lines_;
  std::vector<GotoClause> gotos_;
  std::vector<Diagnostic> diagnostics_;
  std::vector<uint32_t> unreachable_;
  std::vector<std::pair<uint64_t, uint32_t>> byNumber_;  // (line number, index), sorted
  std::vector<uint8_t> uses_;                            // per numeral
  std::vector<const line*> records_;                     // per line, its record in the table
  bool steps_ = false;  // the program has THE VALUE BEYOND, which steps from one variable to the next
};

// A number as a user types it: decimal (5), hexadecimal (0x5) or a numeral (ONE ZERO ONE,
// white space anywhere, as in a source). Numbers of the source have at most 63 binary digits,
// so anything above 2^63 - 1 is refused; `why` says what is wrong.
std::optional<uint64_t> ParseNumber(std::string_view text, std::string& why);

// n as a numeral: "ONE ZERO ONE".
std::string NumeralText(uint64_t n);

}  // namespace zuv::analysis
