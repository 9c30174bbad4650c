// The source map: which source statement each zuv line was made for, and which zuv variables
// hold each source variable. One record a line, fields separated by tabs (docs/zuvc.md).
#include <charconv>
#include <cstdint>

#include "zuvc/compiler.h"

namespace nib {

std::string SourceMap(const Compilation& c, const std::string& programName) {
  std::string out = "zuvc-map\t1\nprogram\t" + programName + "\n";
  for (size_t f = 0; f < c.sources.Count(); ++f)
    if (static_cast<int>(f) != c.generatedFile)
      out += "source\t" + std::to_string(f) + "\t" + c.sources.File(f).path + "\n";
  const Lowered& l = *c.lowered;
  for (size_t s = 0; s < l.scopes.size(); ++s)
    out += "scope\t" + std::to_string(s) + "\t" + l.scopes[s] + "\n";
  const auto& lines = l.lines.All();
  const auto& kept = l.lines.Kept();
  // A statement's code is entered where the program starts or where a line of another
  // statement (or of none) leads: a stop at the statement belongs there.
  std::vector<char> entry(lines.size(), 0);
  auto same = [&](const ZLine& a, const ZLine& b) { return a.src == b.src && a.scope == b.scope; };
  if (!kept.empty()) entry[kept[0]] = 1;
  for (int i : kept)
    for (int t : {lines[i].t0, lines[i].t1})
      if (t >= 0 && !same(lines[i], lines[t])) entry[t] = 1;
  for (size_t n = 0; n < kept.size(); ++n) {
    const ZLine& z = lines[kept[n]];
    if (z.src.line == 0 || z.src.file == c.generatedFile) continue;
    // A record for each of millions of lines: appended in place, with no strings between.
    out += "line";
    for (int64_t field :
         {static_cast<int64_t>(n), static_cast<int64_t>(z.src.file), static_cast<int64_t>(z.src.line),
          static_cast<int64_t>(z.src.col), static_cast<int64_t>(z.scope)}) {
      char digits[24];
      out += '\t';
      out.append(digits, std::to_chars(digits, digits + sizeof digits, field).ptr);
    }
    out += entry[kept[n]] ? "\t1\n" : "\t0\n";
  }
  for (const VarPlace& v : l.vars) {
    if (v.pos.file == c.generatedFile || v.name.starts_with("__")) continue;
    out += "var\t" + std::to_string(v.first) + "\t" + std::to_string(v.width) + "\t" +
           std::to_string(v.length) + "\t" + (v.scope.empty() ? "-" : v.scope) + "\t" + v.name + "\t" +
           std::to_string(v.pos.file) + "\t" + std::to_string(v.pos.line) + "\t" + std::to_string(v.pos.col) +
           "\n";
  }
  return out;
}

}  // namespace nib
