// What the editor draws over the text: inlay hints and semantic tokens.
#include <algorithm>
#include <string>
#include <vector>

#include "zuvls/handlers.h"

namespace zuv::ls {

using analysis::Span;
using nlohmann::json;

analysis::Span DocumentRequest::RangeParam() const {
  const json& range = params.at("range");
  const uint32_t begin = doc.OffsetOf(range.at("start"));
  return {begin, std::max(begin, doc.OffsetOf(range.at("end")))};
}

json InlayHint(const DocumentRequest& r) {
  json out = json::array();
  for (const analysis::InlayHint& h : r.model.InlayHints(r.RangeParam()))
    out.push_back({{"position", r.doc.Position(h.offset)}, {"label", h.label}, {"paddingLeft", true}});
  return out;
}

namespace {

// Semantic token types, in the order of the legend sent at initialize (server.cc).
enum tokenType { kKeyword, kNumber, kVariable, kLabel };

// Each keyword as a token, digits as their numeral's kind; neighbours of one kind on one line
// are one token. A keyword broken over lines shows on its first. In the protocol's relative
// encoding: five numbers a token.
std::vector<uint32_t> semanticTokens(const OpenDocument& d, const analysis::Document& m, Span within) {
  struct token {
    Position start;
    uint32_t length, type, modifiers;
  };
  std::vector<token> tokens;
  const auto& keywords = m.Keywords();
  const auto& numerals = m.Numerals();
  size_t num = 0;
  const auto first = std::lower_bound(keywords.begin(), keywords.end(), within.begin,
                                      [](const KeywordSpan& kw, uint32_t o) { return kw.end < o; });
  for (auto k = static_cast<uint32_t>(first - keywords.begin()); k < keywords.size(); ++k) {
    const KeywordSpan& kw = keywords[k];
    if (kw.begin > within.end) break;
    while (num < numerals.size() && numerals[num].endKeyword <= k) ++num;
    uint32_t type = kKeyword, modifiers = 0;
    if (num < numerals.size() && numerals[num].firstKeyword <= k) {
      switch (numerals[num].role) {
        case analysis::NumeralRole::Bit: type = kNumber; break;
        case analysis::NumeralRole::Variable: type = kVariable; break;
        case analysis::NumeralRole::LineNumber: type = kLabel, modifiers = 1; break;
        case analysis::NumeralRole::Target: type = kLabel; break;
      }
    }
    const Position start = d.lines->At(kw.begin);
    Position end = d.lines->At(kw.end);
    if (end.line != start.line) end = d.lines->At(d.lines->LineEnd(start.line));
    if (!tokens.empty()) {
      token& last = tokens.back();
      if (last.start.line == start.line && last.type == type && last.modifiers == modifiers) {
        last.length = end.character - last.start.character;
        continue;
      }
    }
    tokens.push_back({start, end.character - start.character, type, modifiers});
  }
  std::vector<uint32_t> data;
  data.reserve(tokens.size() * 5);
  Position prev;
  for (const token& t : tokens) {
    const uint32_t line = t.start.line - prev.line;
    const uint32_t character = line == 0 ? t.start.character - prev.character : t.start.character;
    for (uint32_t v : {line, character, t.length, t.type, t.modifiers}) data.push_back(v);
    prev = t.start;
  }
  return data;
}

// The whole document's tokens; for a delta, only the run of numbers that changed since the
// result the client has (an edit moves little of the relative encoding).
json fullTokens(const DocumentRequest& r, const std::string& previous) {
  OpenDocument& d = r.doc;
  std::vector<uint32_t> data = semanticTokens(d, r.model, {0, static_cast<uint32_t>(d.text->size())});
  json out = {{"resultId", std::to_string(++d.tokenResults)}};
  if (!previous.empty() && previous == d.tokensId) {
    const std::vector<uint32_t>& old = d.tokens;
    size_t head = 0;
    while (head < old.size() && head < data.size() && old[head] == data[head]) ++head;
    size_t tail = 0;
    while (tail < old.size() - head && tail < data.size() - head &&
           old[old.size() - 1 - tail] == data[data.size() - 1 - tail])
      ++tail;
    json edits = json::array();
    if (head + tail != old.size() || head + tail != data.size())
      edits.push_back({{"start", head},
                       {"deleteCount", old.size() - head - tail},
                       {"data", std::vector<uint32_t>(data.begin() + static_cast<std::ptrdiff_t>(head),
                                                      data.end() - static_cast<std::ptrdiff_t>(tail))}});
    out["edits"] = std::move(edits);
  } else {
    out["data"] = data;
  }
  d.tokensId = out["resultId"];
  d.tokens = std::move(data);
  return out;
}

}  // namespace

json SemanticTokensFull(const DocumentRequest& r) { return fullTokens(r, ""); }

json SemanticTokensDelta(const DocumentRequest& r) {
  return fullTokens(r, r.params.value("previousResultId", ""));
}

json SemanticTokensRange(const DocumentRequest& r) {
  return {{"data", semanticTokens(r.doc, r.model, r.RangeParam())}};
}

}  // namespace zuv::ls
