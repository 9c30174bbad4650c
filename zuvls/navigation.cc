// Hover, definition, references, highlights, symbols and the call hierarchy, which is the
// GOTO graph: a line's incoming calls are the jumps to it, its outgoing calls its jumps.
#include <algorithm>
#include <string>
#include <vector>

#include "zuvls/handlers.h"
#include "zuvls/params.h"
#include "zuvls/protocol.h"

namespace zuv::ls {

using analysis::kNone;
using nlohmann::json;

json Hover(const DocumentRequest& r) {
  const uint32_t offset = r.At();
  const std::string text = r.model.Hover(offset);
  if (text.empty()) return nullptr;
  json out = {{"contents", {{"kind", "markdown"}, {"value", text}}}};
  if (uint32_t n = r.model.NumeralAt(offset); n != kNone)
    out["range"] = r.doc.Range(r.model.Numerals()[n].span);
  return out;
}

json Definition(const DocumentRequest& r) {
  const auto span = r.model.Definition(r.At());
  if (!span) return nullptr;
  return {{"uri", r.doc.uri}, {"range", r.doc.Range(*span)}};
}

namespace {

// The places naming what is at the position: for a highlight, or as locations.
json referencesOf(const DocumentRequest& r, bool highlight) {
  const analysis::Document& m = r.model;
  const uint32_t offset = r.At();
  const bool declarations =
      highlight || r.params.value("context", json::object()).value("includeDeclaration", true);
  const uint32_t n = m.NumeralAt(offset);
  const bool isLine = n != kNone && m.Numerals()[n].role != analysis::NumeralRole::Variable;
  json out = json::array();
  for (const analysis::Reference& ref : m.References(offset)) {
    if (isLine && ref.definition && !declarations) continue;
    if (highlight)
      out.push_back({{"range", r.doc.Range(ref.span)}, {"kind", ref.definition ? 3 : 2}});
    else
      out.push_back({{"uri", r.doc.uri}, {"range", r.doc.Range(ref.span)}});
  }
  return out;
}

}  // namespace

json References(const DocumentRequest& r) { return referencesOf(r, false); }
json DocumentHighlight(const DocumentRequest& r) { return referencesOf(r, true); }

json DocumentSymbol(const DocumentRequest& r) {
  // Written as text: a large document has a hundred thousand lines, each an object of objects.
  const analysis::Document& m = r.model;
  const std::vector<std::string> statements = m.Describe();
  std::string& out = *r.raw;
  out = "[";
  uint32_t hint = 0;
  const auto range = [&](analysis::Span s) {
    const Position b = r.doc.lines->At(s.begin, hint), e = r.doc.lines->At(s.end, hint);
    out += "{\"start\":{\"line\":" + std::to_string(b.line) +
           ",\"character\":" + std::to_string(b.character) + "},\"end\":{\"line\":" + std::to_string(e.line) +
           ",\"character\":" + std::to_string(e.character) + "}}";
  };
  bool first = true;
  for (uint32_t i = 0; i < m.Lines().size(); ++i) {
    const analysis::ProgramLine& l = m.Lines()[i];
    if (l.number == kNone) continue;
    const analysis::Numeral& num = m.Numerals()[l.number];
    std::string name = num.overflow ? "?" : std::to_string(num.value);
    if (!statements[i].empty()) name += ": " + statements[i];
    out += first ? "{\"name\":" : ",{\"name\":";
    first = false;
    out += Dump(name) + ",\"kind\":12,\"range\":";
    range(l.span);
    out += ",\"selectionRange\":";
    hint = 0;  // the number lies inside the line: look for its line again
    range(num.span);
    out += '}';
  }
  out += ']';
  return nullptr;
}

namespace {

// Whether a line can be an item of the hierarchy: it has a number that can name it (a line
// whose number failed to parse may still have goto clauses).
bool isItem(const analysis::Document& m, uint32_t line) {
  return line != kNone && m.Lines()[line].number != kNone && !m.Numerals()[m.Lines()[line].number].overflow;
}

// A line as an item of the hierarchy; `data` holds its index, for the calls asked of it.
json lineItem(const DocumentRequest& r, uint32_t line) {
  const analysis::Document& m = r.model;
  const analysis::ProgramLine& l = m.Lines()[line];
  const analysis::Numeral& num = m.Numerals()[l.number];
  std::string name = "line " + std::to_string(num.value);
  return {{"name", std::move(name)},
          {"kind", 12},
          {"detail", m.Describe(line)},
          {"uri", r.doc.uri},
          {"range", r.doc.Range(l.span)},
          {"selectionRange", r.doc.Range(num.span)},
          {"data", {{"line", line}, {"number", std::to_string(num.value)}}}};
}

// The line of an item the client sends back: by the number it holds, which must still be the
// number of a line.
uint32_t lineOf(const DocumentRequest& r) {
  const auto n =
      analysis::ParseNumber(StringMember(ObjectMember(ObjectMember(r.params, "item"), "data"), "number"))
          .value;
  const uint32_t line = n ? r.model.FindLine(*n) : kNone;
  if (line == kNone) throw RequestError{kRequestFailed, "the line is no longer in the document"};
  return line;
}

json calls(const DocumentRequest& r, const std::vector<analysis::Jump>& jumps, bool incoming) {
  json out = json::array();
  // One call per line, with the clauses of its jumps.
  for (size_t i = 0; i < jumps.size();) {
    const uint32_t other = incoming ? jumps[i].from : jumps[i].to;
    json ranges = json::array();
    for (; i < jumps.size() && (incoming ? jumps[i].from : jumps[i].to) == other; ++i)
      ranges.push_back(r.doc.Range(jumps[i].clause));
    if (isItem(r.model, other))
      out.push_back({{incoming ? "from" : "to", lineItem(r, other)}, {"fromRanges", std::move(ranges)}});
  }
  return out;
}

}  // namespace

json PrepareCallHierarchy(const DocumentRequest& r) {
  const analysis::Document& m = r.model;
  const uint32_t offset = r.At();
  uint32_t line = m.LineAt(offset);
  // On a target: the line it names.
  if (const uint32_t n = m.NumeralAt(offset);
      n != kNone && m.Numerals()[n].role == analysis::NumeralRole::Target && !m.Numerals()[n].overflow)
    if (const uint32_t to = m.FindLine(m.Numerals()[n].value); to != kNone) line = to;
  if (!isItem(m, line)) return nullptr;
  return json::array({lineItem(r, line)});
}

json IncomingCalls(const DocumentRequest& r) { return calls(r, r.model.JumpsTo(lineOf(r)), true); }

json OutgoingCalls(const DocumentRequest& r) {
  std::vector<analysis::Jump> jumps = r.model.JumpsFrom(lineOf(r));
  std::stable_sort(jumps.begin(), jumps.end(), [](const auto& a, const auto& b) { return a.to < b.to; });
  return calls(r, jumps, false);
}

}  // namespace zuv::ls
