// What an editor shows of a zuv source text: its numerals and their values, its lines and goto
// clauses with their places, the parse failure exactly as zuv reports it, and warnings that zuv
// cannot give because they are no errors (a target no line has, lines no path reaches, a line
// that ends the program for one value of the jump register, a variable used as a bit and as an
// address). On top of that: definitions, references, renumbering, the canonical layout,
// completion, folding, selection, code actions, the GOTO graph and semantic tokens. Every place
// is a byte offset into the text; converting to an editor's lines and columns is the front end's
// business.
//
// The text is read one numbered line at a time (a line is everything from its LINE keyword to
// the next LINE, across text lines), each with the token reader and grammar that zuv parses
// with. A parse failure ends the analysis of its own line only: every other line keeps its
// numerals, references and statement, and the failure is reported as zuv reports the first one.
// A change reads again only the lines it touches and brings the facts of the program up to date
// from there; the result is the analysis a new Document of the changed text would make. The
// analyses that need the meaning of the whole program (reachability, kinds) run on a text that
// parses.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
  uint32_t line = kNone;  // the program line (index into Lines()) it belongs to
  NumeralRole role = NumeralRole::Bit;
  bool overflow = false;  // more than 63 digits: value means nothing
  uint8_t use = 0;        // of a variable on a line that parses: Document::Use bits
  friend bool operator==(const Numeral&, const Numeral&) = default;
};

// GOTO n, or GOTO n IF THE JUMP REGISTER IS b.
struct GotoClause {
  Span span;                // GOTO to the last keyword of the clause
  uint32_t target = kNone;  // index into Numerals()
  int8_t condition = -1;    // -1 for a plain clause, else the bit of its condition
  friend bool operator==(const GotoClause&, const GotoClause&) = default;
};

// LINE NUMBER n CODE ... as written, in text order.
struct ProgramLine {
  Span span;                // LINE to the last keyword before the next LINE
  Span head;                // LINE NUMBER n
  uint32_t number = kNone;  // index into Numerals()
  uint32_t firstNumeral = 0, endNumeral = 0;
  uint32_t firstGoto = 0, endGoto = 0;
  bool parsed = false;  // its text parses as a line: its statement and targets are known
  friend bool operator==(const ProgramLine&, const ProgramLine&) = default;
};

enum class Severity : uint8_t { Error = 1, Warning = 2, Information = 3 };

struct Diagnostic {
  Span span;
  Severity severity;
  std::string message;
  std::optional<Span> related;  // another place the message speaks of
  std::string relatedMessage;
  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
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

// A keyword or a phrase of keywords that the grammar takes at the cursor and that goes on from
// what was typed before it.
struct Completion {
  std::string text;  // "THE VALUE BEYOND"
  Span replaces;     // the letters already typed
};

struct RenumberResult {
  std::vector<Edit> edits;  // empty with `refusal` set when it cannot be done
  std::string refusal;
};

// What an editor colours: keywords, bits, variable numbers and line numbers (declarations) or
// GOTO targets. Neighbours of one kind on one text line are one token; a keyword broken over
// text lines is shown on its first; the letters of an unfinished keyword are shown as what
// they can still become.
enum class TokenKind : uint8_t { Keyword, Bit, Variable, LineNumber, Target };
struct SemanticToken {
  Span span;
  TokenKind kind;
};

// A change the editor can make for the user, with what it is for.
struct CodeAction {
  std::string title;
  std::string kind;             // "quickfix", "refactor.rewrite", "source" ...
  std::vector<Edit> edits;      // in the text as it is, none overlapping
  uint32_t diagnostic = kNone;  // index into Diagnostics() of what it mends, if any
};

// A jump of the GOTO graph: from a line's goto clause to the line it names.
struct Jump {
  uint32_t from, to;  // indexes into Lines()
  Span clause;        // the goto clause
};

// A place whose current value a debugger can show: VARIABLE n (named "v5" as zuvdb names it)
// or THE JUMP REGISTER ("jump").
struct InlineValue {
  Span span;
  std::string name;
};

class Document {
 public:
  explicit Document(std::string text);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // ---- Changes. Replace the bytes of a span; every change is read when Settle is called,
  // which must come before anything below is asked.
  void Replace(Span span, std::string_view with);
  // Several changes in turn, each in the text the ones before it left; made in one pass over
  // the text when each lies before the one before it, as an editor sends a change of many
  // places.
  void Replace(const std::vector<Edit>& edits);
  void Settle();

  const std::string& Text() const { return text_; }
  // The parse failure as zuv reports it (a ParseError), or none.
  const error& ParseFailure() const { return failure_; }
  // The table a parse of the text gives (made when first asked for); a handle to no table when
  // the parse fails.
  const Program& Table() const;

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
  // The targets of a line that parses, as its goto clauses set them.
  std::pair<std::optional<uint64_t>, std::optional<uint64_t>> Targets(uint32_t line) const;
  // The statement of a program line that parses, in zuvdb's short form, with where it goes;
  // empty for one that does not. And the same of every line, in one reading of the text.
  std::string Describe(uint32_t line) const;
  std::vector<std::string> Describe() const;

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
  // What the grammar takes at offset and goes on from the letters typed just before it.
  std::vector<Completion> Complete(uint32_t offset) const;

  // The tokens that meet the span, in text order.
  std::vector<SemanticToken> SemanticTokens(Span within) const;
  // The tokens of the whole text, and those of them from index `from` to before `to`.
  uint32_t SemanticTokenCount() const;
  std::vector<SemanticToken> SemanticTokensAt(uint32_t from, uint32_t to) const;
  // Since MarkTokens was last called (a client took the tokens then), the tokens that are as
  // they were: the first `before` of SemanticTokens of the whole text, and the last `after`.
  struct TokenChanges {
    uint32_t before, after;
    uint32_t total;  // the tokens at the mark
  };
  void MarkTokens();
  TokenChanges TokensSinceMark() const;

  // Runs of lines between GOTO targets, for folding: each from a line that a GOTO names (or the
  // first) to the line before the next one; a GOTO to the next line in the text, which goes on
  // as a program without jumps would, names none. Only runs of two lines or more.
  std::vector<Span> Folds() const;
  // The spans that hold offset, from the innermost (a keyword or numeral) out through the
  // operands and expressions of the statement to the statement, the line and the whole text.
  std::vector<Span> Selection(uint32_t offset) const;
  // What can be done about the diagnostics and the places that meet range.
  std::vector<CodeAction> CodeActions(Span range) const;
  // The jumps into a line and out of it.
  std::vector<Jump> JumpsTo(uint32_t line) const;
  std::vector<Jump> JumpsFrom(uint32_t line) const;
  // The variables and the jump register that a debugger can show the values of, in range.
  std::vector<InlineValue> InlineValues(Span range) const;

  // How variable numeral i is used, as far as the text alone makes certain.
  enum Use : uint8_t { kAssigned = 1, kAsBit = 2, kAsAddress = 4 };
  uint8_t UseOf(uint32_t numeral) const { return numeral < numerals_.size() ? numerals_[numeral].use : 0; }

  // For tests: the first part in which two analyses differ, or empty when they are the same.
  friend std::string DifferentPart(const Document& a, const Document& b);

 private:
  struct outcome;
  class settler;
  friend class settler;

  void findFacts();
  void findKinds();
  void tooLarge();
  void forget();
  void changed(Span span, uint32_t length);
  uint32_t pieceStart(uint32_t line) const;

  std::string text_;
  // The changed stretch since the last Settle: the text before `dirtyBegin_` and from
  // `dirtyEnd_` on is as it was, the latter moved by `shift_` bytes; none when dirtyBegin_ >
  // dirtyEnd_.
  uint32_t dirtyBegin_ = 1, dirtyEnd_ = 0;
  int64_t shift_ = 0;

  std::vector<Numeral> numerals_;
  std::vector<ProgramLine> lines_;
  std::vector<GotoClause> gotos_;
  std::vector<outcome> outcomes_;  // per line
  // The text before the first LINE, which no line holds: its numerals come first.
  uint32_t prefixNumerals_ = 0, prefixTokens_ = 0;
  error prefixFailure_;
  uint32_t prefixFailedAt_ = 0;
  std::vector<uint32_t> feeds_;  // the offset of every line feed, for zuv's line and column

  error failure_;
  std::vector<Diagnostic> diagnostics_;
  std::vector<uint32_t> unreachable_;
  std::vector<std::pair<uint64_t, uint32_t>> byNumber_;  // (line number, index), sorted
  bool steps_ = false;  // the program has THE VALUE BEYOND, which steps from one variable to the next
  uint32_t beyonds_ = 0;
  // Per variable, over the lines that parse: its numerals used as a bit and as an address; and
  // for one used both ways, its first numeral of each use, once looked for.
  struct mixed {
    size_t operator()(uint64_t v) const;
  };
  struct kindCount {
    uint32_t bits = 0, addresses = 0;
  };
  struct firstUses {
    uint32_t bit = kNone, address = kNone;
  };
  std::unordered_map<uint64_t, kindCount, mixed> kinds_;
  std::unordered_map<uint64_t, firstUses, mixed> firstUses_;
  void countKinds(const std::vector<Numeral>& numerals, size_t begin, size_t end, int by);
  // The lines (with the prefix as the first) as the client took their tokens: how many at the
  // start and at the end are as they were, and the token count then.
  uint32_t markedBefore_ = 0, markedAfter_ = 0, markedTotal_ = 0;
  mutable std::shared_ptr<const Program> table_;
};

// A number as a user types it: decimal (5), hexadecimal (0x5) or a numeral (ONE ZERO ONE,
// white space anywhere, as in a source). Numbers of the source have at most 63 binary digits,
// so anything above 2^63 - 1 is refused.
struct UserNumber {
  std::optional<uint64_t> value;
  std::string why;  // what is wrong, when there is no value
};
UserNumber ParseNumber(std::string_view text);

// n as a numeral: "ONE ZERO ONE".
std::string NumeralText(uint64_t n);

}  // namespace zuv::analysis
