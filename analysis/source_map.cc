// The source map's reader (see source_map.h).
#include "analysis/source_map.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace zuv {

namespace {

// Splits at every tab and keeps empty fields, so "a", tab, tab, "b" gives three. There is at least
// one field even for an empty line, which is why the caller may read f[0] unchecked. The fields
// are views into line.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> f;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    f.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return f;
    start = tab + 1;
  }
}

// The whole field must be the number: an empty field, "12x", a leading space or a value out of
// range for T all fail.
template <class T>
bool Number(std::string_view s, T& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

// The first line must be the header; each later line is one record, chosen by its first field. On
// failure out keeps what was read before it.
bool ParseSourceMap(std::string_view text, SourceMap& out, std::string& err) {
  out = SourceMap();
  int number = 0;
  bool first = true;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    ++number;
    // Returns false so that a caller can set err and leave in one statement.
    auto bad = [&](const char* what) {
      err = "line " + std::to_string(number) + " of the source map: " + what;
      return false;
    };
    std::vector<std::string_view> f = Fields(line);
    if (first) {
      if (f.size() < 2 || f[0] != "zuvc-map" || f[1] != "1") return bad("not a zuvc source map of version 1");
      first = false;
      continue;
    }
    const std::string_view kind = f[0];
    if (kind == "program" && f.size() >= 2) {
      out.program = f[1];
    } else if (kind == "source" || kind == "scope") {
      size_t index;
      // The bound keeps one record with a huge index from making the list below grow without
      // limit.
      if (f.size() < 3 || !Number(f[1], index) || index > 1'000'000) return bad("a bad index");
      auto& list = kind == "source" ? out.sources : out.scopes;
      // Records may come in any order: the list grows to fit the index, and places not yet named
      // hold empty strings.
      if (list.size() <= index) list.resize(index + 1);
      list[index] = f[2];
    } else if (kind == "line") {
      SourceMap::Line l;
      // The flag is read as an int, since from_chars has no form for bool; any value but 0 counts
      // as true.
      int start = 0;
      if (f.size() < 7 || !Number(f[1], l.zuv) || !Number(f[2], l.file) || !Number(f[3], l.line) ||
          !Number(f[4], l.column) || !Number(f[5], l.scope) || !Number(f[6], start))
        return bad("a line record needs six numbers");
      l.start = start != 0;
      out.lines.push_back(l);
    } else if (kind == "var") {
      SourceMap::Var v;
      if (f.size() < 9 || !Number(f[1], v.first) || !Number(f[2], v.width) || !Number(f[3], v.length) ||
          !Number(f[6], v.file) || !Number(f[7], v.line) || !Number(f[8], v.column) || v.width < 1 ||
          v.width > 64)
        return bad("a bad var record");
      // A lone "-" stands for no function, which the map keeps as an empty scope: a global.
      v.scope = f[4] == "-" ? std::string() : std::string(f[4]);
      v.name = f[5];
      out.vars.push_back(std::move(v));
    }
    // Records of later versions are skipped.
  }
  if (first) {
    err = "the source map is empty";
    return false;
  }
  // At searches by halves and needs this order.
  std::sort(out.lines.begin(), out.lines.end(), [](const auto& a, const auto& b) { return a.zuv < b.zuv; });
  // Checked only after the last record, because a source may be listed after the lines that refer
  // to it.
  for (const auto& l : out.lines)
    if (l.file < 0 || static_cast<size_t>(l.file) >= out.sources.size()) {
      err = "a line of the source map names no source";
      return false;
    }
  return true;
}

std::optional<SourceMap> ReadSourceMapFor(const std::string& programPath, std::string& err) {
  std::ifstream in(programPath + ".map", std::ios::binary);
  // A missing file leaves err untouched, so a caller that wants to tell it from a bad map must
  // pass an empty err.
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  SourceMap m;
  // The text is a temporary that lives until the call returns; that is enough, as the map holds
  // strings of its own.
  if (!ParseSourceMap(ss.str(), m, err)) {
    err = programPath + ".map: " + err;
    return std::nullopt;
  }
  return m;
}

const SourceMap::Line* SourceMap::At(uint64_t n) const {
  // Finds the first line not below n, which counts only if it is n itself. The pointer is into
  // lines and lasts only while that list is unchanged.
  auto it =
      std::lower_bound(lines.begin(), lines.end(), n, [](const Line& l, uint64_t v) { return l.zuv < v; });
  return it != lines.end() && it->zuv == n ? &*it : nullptr;
}

std::vector<uint64_t> SourceMap::Entries(int file, int line) const {
  std::vector<uint64_t> out;
  for (const Line& l : lines)
    if (l.start && l.file == file && l.line == line) out.push_back(l.zuv);
  return out;
}

int SourceMap::File(std::string_view name) const {
  // Whole paths are tried over all sources first, so with "lib/a" and "a" the name "a" gives the
  // second. Only then do last components count, the first match winning.
  for (size_t i = 0; i < sources.size(); ++i)
    if (sources[i] == name) return static_cast<int>(i);
  for (size_t i = 0; i < sources.size(); ++i) {
    std::string_view s = sources[i];
    size_t slash = s.find_last_of('/');
    if ((slash == std::string_view::npos ? s : s.substr(slash + 1)) == name) return static_cast<int>(i);
  }
  return -1;
}

const SourceMap::Var* SourceMap::Find(std::string_view name, std::string_view scope) const {
  // A local ends the search at once, while a global is only remembered, since a local of the same
  // name may still follow. With an empty scope only globals can match.
  const Var* global = nullptr;
  for (const Var& v : vars) {
    if (v.name != name) continue;
    if (v.scope == scope && !scope.empty()) return &v;
    if (v.scope.empty()) global = &v;
  }
  return global;
}

// Bits 1, 0, 1 give 5. No bits give 0, and those past the 64th are ignored.
uint64_t WordValue(const std::vector<bool>& bits) {
  uint64_t v = 0;
  for (size_t i = 0; i < bits.size() && i < 64; ++i)
    if (bits[i]) v |= 1ull << i;
  return v;
}

}  // namespace zuv
