/*
 * Builds the JSON texts that the playground's debugger reads: a session's state between slices,
 * its line counts, and an analysis of a program's text that needs no session. Each builder fills a
 * json value and ends in answerWith, which puts the text in one string shared by the whole module
 * and returns its size. A caller must therefore take the text through Answer before asking for the
 * next one. DecimalList goes the other way, from text to numbers.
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

size_t answerWith(const json& j) {
  // Bytes that are not valid UTF-8 become replacement characters; the default handler would throw
  // instead.
  answer = j.dump(-1, ' ', false, json::error_handler_t::replace);
  return answer.size();
}

json decimalOrNull(const std::optional<uint64_t>& n) { return n ? json(Decimal(*n)) : json(nullptr); }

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

std::vector<uint64_t> DecimalList(std::string_view text) {
  std::vector<uint64_t> numbers;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    uint64_t n = 0;
    // An overflowing number fails, yet next is past all its digits, so it is skipped whole. When
    // nothing matched, next is still p and one character is stepped over, or the loop would never
    // end: "10, 20" gives 10, skips the comma and the space, then gives 20.
    auto [next, ec] = std::from_chars(p, end, n);
    if (ec == std::errc()) numbers.push_back(n);
    if (next == p) ++p;
    else p = next;
  }
  return numbers;
}

size_t StateAnswer(const Session& s) {
  const Execution* run = s.Run();
  json variables = json::array();
  if (run) {
    // Indexed by state.kind, so the order must follow the enumerators' values in VariableState.
    static const char* const kinds[] = {"unassigned", "bit", "address"};
    for (uint64_t v : s.NamedVariables()) {
      const VariableState state = run->Variable(v);
      const std::string value = state.kind == VariableState::Bit       ? (state.bit ? "1" : "0")
                                : state.kind == VariableState::Address ? Decimal(state.address)
                                                                       : "";
      variables.push_back({{"variable", Decimal(v)}, {"kind", kinds[state.kind]}, {"value", value}});
    }
  }
  return answerWith({{"line", decimalOrNull(run ? run->CurrentLine() : std::nullopt)},
                     {"jump", run && run->Jump() ? 1 : 0},
                     {"bytesRead", run ? run->BytesRead() : 0},
                     {"variables", std::move(variables)}});
}

size_t LineCountsAnswer(const Session& s) {
  // Starts as an object so that a run without counts gives {} and not null.
  json counts = json::object();
  for (const auto& [line, count] : s.LineCounts()) counts[Decimal(line)] = count;
  return answerWith(counts);
}

size_t AnalysisAnswer(std::string_view text) {
  const analysis::Document doc{std::string(text)};
  const auto& numerals = doc.Numerals();
  json lines = json::array();
  // A text that does not parse gives no lines, but its numerals and variables are still listed
  // below.
  if (!doc.ParseFailure()) {
    for (uint32_t i = 0; i < doc.Lines().size(); ++i) {
      const analysis::ProgramLine& l = doc.Lines()[i];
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
    if (!kind || n.overflow) continue;
    hints.push_back({{"from", n.span.begin}, {"to", n.span.end}, {"value", Decimal(n.value)}, {"kind", kind}});
  }
  json variables = json::array();
  for (uint64_t v : NamedVariables(doc)) variables.push_back(Decimal(v));
  return answerWith({{"lines", std::move(lines)}, {"numerals", std::move(hints)}, {"variables", std::move(variables)}});
}

std::vector<uint64_t> NamedVariables(const analysis::Document& doc) {
  std::vector<uint64_t> named;
  for (const analysis::Numeral& n : doc.Numerals()) {
    if (n.role == analysis::NumeralRole::Variable && !n.overflow) named.push_back(n.value);
  }
  std::sort(named.begin(), named.end());
  // unique drops only equal neighbours, hence the sort first: 7, 3, 7 becomes 3, 7, 7, then 3, 7.
  named.erase(std::unique(named.begin(), named.end()), named.end());
  return named;
}

}  // namespace zuv::web
