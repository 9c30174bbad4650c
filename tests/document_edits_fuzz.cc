// A fuzz target over the editors' analysis of a changing text: any text, then edits as an
// editor sends them (one at a time, or as one change of many places, each before the one
// before it), read by Settle after each burst. After every burst the document must be what a
// new analysis of its text gives: its parse failure, numerals, lines, gotos, diagnostics,
// unreachable lines and semantic tokens, and its answers to hover and definition.
//
// An edit is six bytes and a text: where it begins (two bytes, taken modulo the text's size),
// how many bytes it replaces, how long its text is, whether it ends the burst, and whether
// the burst goes as one change.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/document.h"

namespace {

using namespace zuv;
using namespace zuv::analysis;

[[noreturn]] void differ(const char* what, const std::string& text) {
  std::fprintf(stderr, "an edited document and a new one differ on %s; the text:\n%s\n", what, text.c_str());
  std::abort();
}

void Compare(const Document& edited, const Document& fresh) {
  const std::string& text = fresh.Text();
  if (edited.Text() != text) differ("the text", text);
  const error &a = edited.ParseFailure(), &b = fresh.ParseFailure();
  if ((a == nullptr) != (b == nullptr) || (a && a->Error() != b->Error())) differ("the parse failure", text);
  if (edited.Numerals() != fresh.Numerals()) differ("the numerals", text);
  if (edited.Lines() != fresh.Lines()) differ("the lines", text);
  if (edited.Gotos() != fresh.Gotos()) differ("the gotos", text);
  if (edited.Diagnostics() != fresh.Diagnostics()) differ("the diagnostics", text);
  if (edited.Unreachable() != fresh.Unreachable()) differ("the unreachable lines", text);
  const Span all{0, static_cast<uint32_t>(text.size())};
  const auto ta = edited.SemanticTokens(all), tb = fresh.SemanticTokens(all);
  if (ta.size() != tb.size()) differ("the count of semantic tokens", text);
  for (size_t i = 0; i < ta.size(); ++i)
    if (ta[i].span != tb[i].span || ta[i].kind != tb[i].kind) differ("a semantic token", text);
  for (uint32_t offset : {0u, all.end / 3, all.end / 2, all.end}) {
    if (edited.Hover(offset) != fresh.Hover(offset)) differ("a hover", text);
    if (edited.Definition(offset) != fresh.Definition(offset)) differ("a definition", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const size_t end = rest.find('\0');
  Document doc{std::string(rest.substr(0, end))};
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  doc.Settle();
  std::vector<Edit> burst;
  bool together = false;
  uint32_t limit = static_cast<uint32_t>(doc.Text().size());  // a change of many places goes back
  for (int edits = 0; rest.size() >= 6 && edits < 64; ++edits) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(rest[i]); };
    const uint32_t where = byte(0) << 8 | byte(1);
    const uint32_t length = byte(2) % 48;
    const size_t textLength = std::min<size_t>(byte(3) % 64, rest.size() - 6);
    const bool last = byte(4) & 1;
    if (burst.empty()) together = byte(5) & 1;
    const std::string with(rest.substr(6, textLength));
    rest.remove_prefix(6 + textLength);
    const uint32_t size = together ? limit : static_cast<uint32_t>(doc.Text().size());
    const uint32_t begin = where % (size + 1);
    const Span span{begin, std::min(size, begin + length)};
    if (together) {
      burst.push_back({span, with});
      limit = begin == 0 ? 0 : begin - 1;
    } else {
      doc.Replace(span, with);
    }
    if (!last && !(together && begin == 0)) continue;
    if (together) doc.Replace(burst);
    burst.clear();
    doc.Settle();
    limit = static_cast<uint32_t>(doc.Text().size());
    Compare(doc, Document(doc.Text()));
  }
  if (!burst.empty()) doc.Replace(burst);
  doc.Settle();
  Compare(doc, Document(doc.Text()));
  return 0;
}
