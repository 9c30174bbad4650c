/*
 * Turns a session's run, its writes and origins, and a program's text into JSON for the page. Each
 * answer function builds a json value and hands it to answerWith, which keeps the text in one
 * shared string and returns its size; the caller then fetches the text through Answer(). The next
 * answer overwrites the last, so the text must be read or copied before another question is asked.
 * SubjectOf and DecimalList go the other way and parse text into subjects and numbers.
 */
#include "debugging.h"

#include <zuv/analysis/document.h>
#include <zuv/describe.h>

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

namespace zuv::web {
namespace {

using json = nlohmann::json;

std::string answer;

// The size is in bytes of UTF-8, not characters. With the replace handler, invalid UTF-8 in a
// string becomes U+FFFD, where the default handler would throw.
size_t answerWith(const json& j) {
  answer = j.dump(-1, ' ', false, json::error_handler_t::replace);
  return answer.size();
}

// Null keeps a missing number apart from the number 0, which is sent as "0".
json decimalOrNull(const std::optional<uint64_t>& n) { return n ? json(Decimal(*n)) : json(nullptr); }

// A variable's state as the page shows it: { kind, value } with the bit, the address in decimal,
// or '' when unassigned.
json valueOf(const VariableState& state) {
  // Indexed by state.kind, so the order must match the values of VariableState's kinds.
  static const char* const kinds[] = {"unassigned", "bit", "address"};
  const std::string value = state.kind == VariableState::Bit       ? (state.bit ? "1" : "0")
                            : state.kind == VariableState::Address ? Decimal(state.address)
                                                                   : "";
  return {{"kind", kinds[state.kind]}, {"value", value}};
}

// Null for a bit numeral, which AnalysisAnswer takes as the sign to leave it out of the hints.
const char* roleName(analysis::NumeralRole role) {
  switch (role) {
    case analysis::NumeralRole::LineNumber: return "line";
    case analysis::NumeralRole::Target: return "goto";
    case analysis::NumeralRole::Variable: return "variable";
    case analysis::NumeralRole::Bit: break;
  }
  return nullptr;
}

}  // namespace

const std::string& Answer() { return answer; }

// Collects each run of digits and steps over other characters one at a time. A minus sign is such
// a character, since the parse is unsigned: "12, -7" gives 12 and 7.
std::vector<uint64_t> DecimalList(std::string_view text) {
  std::vector<uint64_t> numbers;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    uint64_t n = 0;
    auto [next, ec] = std::from_chars(p, end, n);
    if (ec == std::errc()) numbers.push_back(n);
    // No digit at p leaves next where it was, so p must move on by hand or the loop would not end.
    // After an overflow next is already past all the digits, so the number is dropped whole and
    // its tail is not read as another one.
    if (next == p)
      ++p;
    else
      p = next;
  }
  return numbers;
}

// Without a run the answer has the same fields: a null line, zeros and no variables.
size_t StateAnswer(const Session& s) {
  const Execution* run = s.Run();
  json variables = json::array();
  if (run) {
    for (uint64_t v : s.NamedVariables()) {
      json value = valueOf(run->Variable(v));
      value["variable"] = Decimal(v);
      variables.push_back(std::move(value));
    }
  }
  return answerWith({{"line", decimalOrNull(run ? run->CurrentLine() : std::nullopt)},
                     {"jump", run && run->Jump() ? 1 : 0},
                     {"bytesRead", run ? run->BytesRead() : 0},
                     {"time", s.LinesExecuted()},
                     {"historyStart", s.HistoryStart()},
                     {"frontier", s.Frontier()},
                     {"variables", std::move(variables)}});
}

// The number must fill the whole text: "12a" stops at the a and is refused, as are an empty text,
// a sign and a number past 64 bits.
std::optional<Subject> SubjectOf(std::string_view text) {
  if (text == "jump") return Subject::JumpRegister();
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return Subject::Variable(v);
}

namespace {

json subjectName(Subject s) { return s.jump ? json("jump") : json(Decimal(s.variable)); }

const char* writeKind(Write::Kind k) {
  switch (k) {
    case Write::Assigned: return "assigned";
    case Write::Marked: return "marked";
    case Write::Read: return "read";
  }
  return "";
}

// A write without its state before, which an origin does not know.
json writeOf(const Session& s, const Write& w) {
  json out = {
      {"time", w.time}, {"line", Decimal(w.line)}, {"kind", writeKind(w.kind)}, {"after", valueOf(w.after)}};
  // The write holds only a line number, so its statement is looked up in the running program; it
  // stays empty when there is no run or no such line.
  const line* l = s.Run() ? s.Run()->Program().Find(w.line) : nullptr;
  out["statement"] = l ? ShortForm(*l->stmt) : "";
  // w.input counts bits from the start of the input: 19 becomes byte 2, bit 3.
  if (w.kind == Write::Read) out["input"] = {{"byte", w.input / 8}, {"bit", w.input % 8}};
  return out;
}

json fullWrite(const Session& s, const Write& w) {
  json out = writeOf(s, w);
  out["before"] = valueOf(w.before);
  return out;
}

}  // namespace

size_t WriteAnswer(const Session& s, const std::optional<Write>& w) {
  return answerWith(w ? fullWrite(s, *w) : json(nullptr));
}

// A null listing means that the writes given are all there is: done, not full, with zero counts.
size_t ListingAnswer(const Session& s, std::span<const Write> writes, const HistoryScan* listing) {
  json list = json::array();
  for (const Write& w : writes) list.push_back(fullWrite(s, w));
  return answerWith({{"writes", std::move(list)},
                     {"done", !listing || listing->Done()},
                     {"full", listing && listing->Full()},
                     {"scannedTo", listing ? listing->ScannedTo() : 0},
                     {"count", listing ? listing->Count() : 0}});
}

size_t OriginAnswer(const Session& s, const Origin& o) {
  // Both tables are indexed by the step's enum values, so a new kind or role needs its name at the
  // same position here.
  static const char* const kinds[] = {"written",       "input",       "literal",    "unassigned",
                                      "beforeHistory", "notFollowed", "interrupted"};
  static const char* const roles[] = {"value", "operand", "pointer"};
  json steps = json::array();
  for (const OriginStep& step : o.steps) {
    json writes = json::array();
    for (const OriginStep::link& l : step.writes) {
      json w = writeOf(s, l.write);
      w["subject"] = subjectName(l.subject);
      writes.push_back(std::move(w));
    }
    // A literal belongs to no variable and not to the jump register, so its subject is null.
    json out = {{"kind", kinds[step.kind]},
                {"role", roles[step.role]},
                {"subject", step.kind == OriginStep::Literal ? json(nullptr) : subjectName(step.subject)},
                {"value", valueOf(step.value)},
                {"at", step.at},
                {"writes", std::move(writes)},
                {"parent", step.parent},
                {"depth", step.depth}};
    // Only these two kinds carry a source; for the others the field is absent rather than null.
    if (step.kind == OriginStep::Unassigned || step.kind == OriginStep::BeforeHistory)
      out["source"] = subjectName(step.source);
    steps.push_back(std::move(out));
  }
  return answerWith({{"complete", o.complete}, {"steps", std::move(steps)}});
}

size_t RefusalAnswer(std::string_view why) { return answerWith({{"refused", why}}); }

// The keys are sorted as text, so "10" comes before "9". A run without a counter gives an empty
// object.
size_t LineCountsAnswer(const Session& s) {
  json counts = json::object();
  for (const auto& [line, count] : s.LineCounts()) counts[Decimal(line)] = count;
  return answerWith(counts);
}

// After a parse failure the list of lines is empty, but numerals and variables are still reported
// from what the document holds.
size_t AnalysisAnswer(std::string_view text) {
  const analysis::Document doc{std::string(text)};
  const auto& numerals = doc.Numerals();
  json lines = json::array();
  if (!doc.ParseFailure()) {
    for (uint32_t i = 0; i < doc.Lines().size(); ++i) {
      const analysis::ProgramLine& l = doc.Lines()[i];
      // l.number is an index into numerals, not the line number itself; the value found there is
      // the key into the table. A line that the table lacks gets null for both gotos.
      const line* table = doc.Table().Find(numerals[l.number].value);
      lines.push_back({{"number", Decimal(numerals[l.number].value)},
                       {"offset", l.span.begin},
                       {"length", l.span.end - l.span.begin},
                       {"statement", doc.Describe(i)},
                       {"goto0", decimalOrNull(table ? table->goto0 : std::nullopt)},
                       {"goto1", decimalOrNull(table ? table->goto1 : std::nullopt)}});
    }
  }
  json hints = json::array();
  for (const analysis::Numeral& n : numerals) {
    const char* kind = roleName(n.role);
    // An overflowed numeral is skipped, as in NamedVariables, so no value is shown for it.
    if (!kind || n.overflow) continue;
    hints.push_back(
        {{"from", n.span.begin}, {"to", n.span.end}, {"value", Decimal(n.value)}, {"kind", kind}});
  }
  json variables = json::array();
  for (uint64_t v : NamedVariables(doc)) variables.push_back(Decimal(v));
  return answerWith(
      {{"lines", std::move(lines)}, {"numerals", std::move(hints)}, {"variables", std::move(variables)}});
}

std::vector<uint64_t> NamedVariables(const analysis::Document& doc) {
  std::vector<uint64_t> named;
  for (const analysis::Numeral& n : doc.Numerals()) {
    if (n.role == analysis::NumeralRole::Variable && !n.overflow) named.push_back(n.value);
  }
  // unique drops only neighbours that are equal, so the sort must come first: 7, 3, 7 becomes 3,
  // 7, 7 and then 3, 7.
  std::sort(named.begin(), named.end());
  named.erase(std::unique(named.begin(), named.end()), named.end());
  return named;
}

}  // namespace zuv::web
