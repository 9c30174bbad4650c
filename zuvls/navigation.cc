// Hover, definition, references, highlights and symbols.
#include <string>

#include "zuvls/handlers.h"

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
  const analysis::Document& m = r.model;
  json out = json::array();
  for (uint32_t i = 0; i < m.Lines().size(); ++i) {
    const analysis::ProgramLine& l = m.Lines()[i];
    if (l.number == kNone) continue;
    const analysis::Numeral& num = m.Numerals()[l.number];
    std::string name = num.overflow ? "?" : std::to_string(num.value);
    if (std::string s = m.Describe(i); !s.empty()) name += ": " + s;
    out.push_back({{"name", name},
                   {"kind", 12},
                   {"range", r.doc.Range(l.span)},
                   {"selectionRange", r.doc.Range(num.span)}});
  }
  return out;
}

}  // namespace zuv::ls
