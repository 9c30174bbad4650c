// What the editor draws over the text and how it moves through it: inlay hints, semantic
// tokens, folding, selection ranges and the places of a debugger's inline values.
#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "zuvls/handlers.h"
#include "zuvls/params.h"

namespace zuv::ls {

using analysis::Span;
using nlohmann::json;

uint32_t DocumentRequest::At() const { return doc.OffsetOf(ObjectMember(params, "position")); }

analysis::Span DocumentRequest::RangeParam() const {
  const json& range = ObjectMember(params, "range");
  const uint32_t begin = doc.OffsetOf(ObjectMember(range, "start"));
  return {begin, std::max(begin, doc.OffsetOf(ObjectMember(range, "end")))};
}

json InlayHint(const DocumentRequest& r) {
  json out = json::array();
  for (const analysis::InlayHint& h : r.model.InlayHints(r.RangeParam()))
    out.push_back({{"position", r.doc.Position(h.offset)}, {"label", h.label}, {"paddingLeft", true}});
  return out;
}

namespace {

// Semantic token types, in the order of the legend sent at initialize (server.cc), and the
// one modifier, declaration.
enum tokenType : uint32_t { kKeyword, kNumber, kVariable, kLabel };

// Appends n in decimal.
void append(std::string& out, uint64_t n) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// Tokens in the protocol's relative encoding, five numbers a token, each relative to the one
// before (the first to `from`), as a JSON array appended to out.
void encode(std::string& out, const OpenDocument& d, const std::vector<analysis::SemanticToken>& tokens,
            Position from = {}) {
  out += '[';
  uint32_t line = from.line;  // where the lines of the text are looked for from
  bool first = true;
  for (const analysis::SemanticToken& t : tokens) {
    const Position start = d.lines->At(t.span.begin, line);
    const Position end = d.lines->At(t.span.end, line);
    uint32_t type = kKeyword, modifiers = 0;
    switch (t.kind) {
      case analysis::TokenKind::Keyword: break;
      case analysis::TokenKind::Bit: type = kNumber; break;
      case analysis::TokenKind::Variable: type = kVariable; break;
      case analysis::TokenKind::LineNumber: type = kLabel, modifiers = 1; break;
      case analysis::TokenKind::Target: type = kLabel; break;
    }
    const uint32_t lines = start.line - from.line;
    const uint32_t character = lines == 0 ? start.character - from.character : start.character;
    for (uint32_t v : {lines, character, end.character - start.character, type, modifiers}) {
      if (!first) out += ',';
      first = false;
      append(out, v);
    }
    from = start;
  }
  out += ']';
}

// The whole document's tokens; for a delta from the result the client has, only the ones that
// changed since, with the first one after them (whose place is counted from the last changed).
// Written as text: a large document has millions of numbers.
json tokens(const DocumentRequest& r, bool delta) {
  OpenDocument& d = r.doc;
  const analysis::Document& m = r.model;
  std::string& out = *r.raw;
  const std::string id = d.NextId();
  out = "{\"resultId\":\"" + id + "\",";
  if (delta && !d.tokensId.empty() && r.params.value("previousResultId", "") == d.tokensId) {
    analysis::Document::TokenChanges c = m.TokensSinceMark();
    const uint32_t total = m.SemanticTokenCount();
    if (c.after > 0) --c.after;
    out += "\"edits\":[";
    if (c.before + c.after != c.total || c.total != total) {
      // The token before the change, for the place of the first after it.
      std::vector<analysis::SemanticToken> changed =
          m.SemanticTokensAt(c.before > 0 ? c.before - 1 : 0, total - c.after);
      Position from;
      if (c.before > 0) {
        from = d.lines->At(changed.front().span.begin);
        changed.erase(changed.begin());
      }
      out += "{\"start\":";
      append(out, 5 * uint64_t{c.before});
      out += ",\"deleteCount\":";
      append(out, 5 * uint64_t{c.total - c.before - c.after});
      out += ",\"data\":";
      encode(out, d, changed, from);
      out += '}';
    }
    out += "]}";
  } else {
    out += "\"data\":";
    encode(out, d, m.SemanticTokens({0, static_cast<uint32_t>(d.Text().size())}));
    out += '}';
  }
  d.model->MarkTokens();
  d.tokensId = id;
  return nullptr;
}

}  // namespace

json SemanticTokensFull(const DocumentRequest& r) { return tokens(r, false); }
json SemanticTokensDelta(const DocumentRequest& r) { return tokens(r, true); }
json SemanticTokensRange(const DocumentRequest& r) {
  *r.raw = "{\"data\":";
  encode(*r.raw, r.doc, r.model.SemanticTokens(r.RangeParam()));
  *r.raw += '}';
  return nullptr;
}

json FoldingRange(const DocumentRequest& r) {
  json out = json::array();
  for (const Span& s : r.model.Folds()) {
    const Position begin = r.doc.lines->At(s.begin), end = r.doc.lines->At(s.end);
    if (end.line > begin.line)
      out.push_back({{"startLine", begin.line}, {"endLine", end.line}, {"kind", "region"}});
  }
  return out;
}

json SelectionRange(const DocumentRequest& r) {
  json out = json::array();
  for (const json& p : ArrayMember(r.params, "positions")) {
    json range;  // from the outermost in
    std::vector<Span> spans = r.model.Selection(r.doc.OffsetOf(p));
    // Nesting without end is no use to step through (and JSON that deep is a burden): the
    // innermost and the outermost steps.
    constexpr size_t kSteps = 64;
    if (spans.size() > 2 * kSteps) spans.erase(spans.begin() + kSteps, spans.end() - kSteps);
    for (auto s = spans.rbegin(); s != spans.rend(); ++s) {
      json inner = {{"range", r.doc.Range(*s)}};
      if (!range.is_null()) inner["parent"] = std::move(range);
      range = std::move(inner);
    }
    out.push_back(std::move(range));
  }
  return out;
}

json InlineValue(const DocumentRequest& r) {
  json out = json::array();
  for (const analysis::InlineValue& v : r.model.InlineValues(r.RangeParam()))
    out.push_back({{"range", r.doc.Range(v.span)}, {"variableName", v.name}, {"caseSensitiveLookup", true}});
  return out;
}

}  // namespace zuv::ls
