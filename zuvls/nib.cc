// Nib documents (.nib): the compiler's own diagnostics, hover with the zuv lines a source line
// became, definition of names, and completion of keywords, builtins and names.
#include "zuvls/nib.h"

#include <algorithm>
#include <map>

#include "zuvc/compiler.h"
#include "zuvls/params.h"

namespace zuv::ls {

using nlohmann::json;

namespace {

struct compiled {
  int64_t version = -1;
  std::unique_ptr<nib::Compilation> c;
};
std::map<std::string, compiled>& Cache() {
  static std::map<std::string, compiled> cache;
  return cache;
}

// The file a URI names, for finding its imports; empty for another scheme.
std::string PathOf(const std::string& uri) {
  if (!uri.starts_with("file://")) return "";
  std::string path;
  for (size_t i = 7; i < uri.size(); ++i) {
    if (uri[i] == '%' && i + 2 < uri.size()) {
      path += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += uri[i];
    }
  }
  return path;
}

const nib::Compilation& Compiled(OpenDocument& d) {
  compiled& entry = Cache()[d.uri];
  if (!entry.c || entry.version != d.version) {
    std::string path = PathOf(d.uri);
    nib::CompileOptions o;
    entry.c = nib::Compile(path.empty() ? d.uri : path, d.Text(), o);
    entry.version = d.version;
  }
  return *entry.c;
}

// The byte offset of a line and column (characters, from 1) of the text.
uint32_t OffsetOf(const std::string& text, int line, int col) {
  size_t i = 0;
  for (int l = 1; l < line && i < text.size(); ++i)
    if (text[i] == '\n') ++l;
  for (int c = 1; i < text.size() && text[i] != '\n' && c < col; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 || false) {
      ++c;
      while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) ++i;
    }
  return static_cast<uint32_t>(i);
}

// The line and column (from 1) of a byte offset.
std::pair<int, int> PlaceOf(const std::string& text, uint32_t offset) {
  int line = 1, col = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++col;
    }
  }
  return {line, col};
}

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The name around an offset, with its start.
std::string NameAt(const std::string& text, uint32_t offset, uint32_t* start) {
  uint32_t b = offset, e = offset;
  while (b > 0 && IsNameChar(text[b - 1])) --b;
  while (e < text.size() && IsNameChar(text[e])) ++e;
  if (start) *start = b;
  return text.substr(b, e - b);
}

// Where a name used at `line` of file 0 is declared: a local or parameter of the function
// around it declared before it, else a global or a function.
std::optional<nib::Pos> Declaration(const nib::Program& p, const std::string& name, int line) {
  const nib::Function* around = nullptr;
  for (auto& f : p.functions)
    if (f->pos.file == 0 && f->pos.line <= line && f->body && f->body->end.line >= line) around = f.get();
  if (around) {
    std::optional<nib::Pos> best;
    for (auto& s : around->locals)
      if (s->name == name && !s->hidden && s->pos.line <= line) best = s->pos;
    if (best) return best;
  }
  for (auto& g : p.globals)
    if (g->name == name) return g->pos;
  for (auto& f : p.functions)
    if (f->name == name) return f->pos;
  return std::nullopt;
}

}  // namespace

bool IsNibDocument(const std::string& uri) { return uri.size() > 4 && uri.ends_with(".nib"); }

void ForgetNibDocument(const std::string& uri) { Cache().erase(uri); }

json NibDiagnostics(OpenDocument& d) {
  const nib::Compilation& c = Compiled(d);
  json list = json::array();
  for (const nib::Diagnostic& diag : c.sources.Diagnostics()) {
    if (diag.pos.file != 0 || diag.severity == nib::Diagnostic::Note) continue;
    const int line = std::max(diag.pos.line, 1), col = std::max(diag.pos.col, 1);
    const uint32_t at = OffsetOf(d.Text(), line, col);
    uint32_t end = at;
    while (end < d.Text().size() && IsNameChar(d.Text()[end])) ++end;
    if (end == at && end < d.Text().size() && d.Text()[end] != '\n') ++end;
    list.push_back({{"range", {{"start", d.Position(at)}, {"end", d.Position(end)}}},
                    {"severity", diag.severity == nib::Diagnostic::Error ? 1 : 2},
                    {"source", "zuvc"},
                    {"message", diag.message}});
  }
  return list;
}

json NibRequest(const std::string& method, const json& params, OpenDocument& d) {
  const nib::Compilation& c = Compiled(d);
  if (method == "textDocument/hover") {
    const uint32_t at = d.OffsetOf(ObjectMember(params, "position"));
    const auto [line, col] = PlaceOf(d.Text(), at);
    if (!c.ok()) return nullptr;
    // The zuv lines made for this source line, numbered as in the program.
    const auto& lines = c.lowered->lines.All();
    const auto& kept = c.lowered->lines.Kept();
    std::vector<size_t> mine;
    for (size_t n = 0; n < kept.size(); ++n)
      if (lines[kept[n]].src.file == 0 && lines[kept[n]].src.line == line) mine.push_back(n);
    if (mine.empty()) return nullptr;
    std::string text =
        std::to_string(mine.size()) + " zuv line" + (mine.size() == 1 ? "" : "s") + ":\n```zuv\n";
    const std::string& program = c.zuv;
    for (size_t k = 0; k < mine.size() && k < 12; ++k) {
      // Line n of the program text is its n-th line.
      size_t start = 0;
      for (size_t n = 0; n < mine[k]; ++n) start = program.find('\n', start) + 1;
      text += program.substr(start, program.find('\n', start) - start) + "\n";
    }
    if (mine.size() > 12) text += "...\n";
    text += "```";
    return {{"contents", {{"kind", "markdown"}, {"value", text}}}};
  }
  if (method == "textDocument/definition") {
    if (!c.program) return nullptr;
    uint32_t start;
    const std::string name = NameAt(d.Text(), d.OffsetOf(ObjectMember(params, "position")), &start);
    if (name.empty()) return nullptr;
    const auto decl = Declaration(*c.program, name, PlaceOf(d.Text(), start).first);
    if (!decl || decl->file != 0) return nullptr;
    const uint32_t from = OffsetOf(d.Text(), decl->line, decl->col);
    return {{"uri", d.uri},
            {"range", {{"start", d.Position(from)}, {"end", d.Position(from + name.size())}}}};
  }
  if (method == "textDocument/completion") {
    json items = json::array();
    auto add = [&](const std::string& label, int kind) {
      items.push_back({{"label", label}, {"kind", kind}});
    };
    for (const char* k : {"fn", "var", "const", "if", "else", "while", "break", "continue", "return",
                          "import", "true", "false", "bit", "u8", "u16", "u32", "u64"})
      add(k, 14);                                                             // keyword
    for (int b = 0; b < nib::BuiltinCount; ++b) add(nib::BuiltinName(b), 3);  // function
    if (c.program) {
      for (auto& f : c.program->functions)
        if (!f->name.starts_with("__")) add(f->name, 3);
      for (auto& g : c.program->globals)
        if (!g->name.starts_with("__")) add(g->name, g->kind == nib::SymKind::Const ? 21 : 6);
    }
    return items;
  }
  // The other requests have nothing to say about Nib yet.
  if (method == "textDocument/documentSymbol" || method == "textDocument/references" ||
      method == "textDocument/documentHighlight" || method == "textDocument/inlayHint" ||
      method == "textDocument/formatting")
    return json::array();
  return nullptr;
}

}  // namespace zuv::ls
