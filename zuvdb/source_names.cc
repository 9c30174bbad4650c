/*
 * Turns a variable name from the source text into a printable value by finding it in the source
 * map and packing single-bit variables of the run into numbers. ReadSourceName splits off an
 * optional index and looks the name up in the scope ScopeNow gives. It then reads one element
 * itself or passes a name without an index to ReadSourceVar; both build their numbers with WordAt.
 * Nothing is stored between calls.
 */
#include "zuvdb/source_names.h"

#include <algorithm>
#include <optional>

#include "control/describe.h"
#include "zuvdb/arguments.h"

namespace zuv::debugger {

namespace {

SourceReading Refusal(std::string why) { return {SourceReading::Refused, std::move(why), "", ""}; }

}  // namespace

std::string ScopeNow(const SourceMap& map, const Execution& run) {
  const auto at = run.CurrentLine() ? run.CurrentLine() : run.FailedLine();
  const SourceMap::Line* l = at ? map.At(*at) : nullptr;
  // A negative scope, or one past the end of the table, gives the empty name, just as having no
  // line does.
  return l && l->scope >= 0 && static_cast<size_t>(l->scope) < map.scopes.size() ? map.scopes[l->scope] : "";
}

uint64_t WordAt(const Execution& run, uint64_t first, int width) {
  std::vector<bool> bits;
  for (int i = 0; i < width; ++i) bits.push_back(run.Variable(first + i).bit);
  return WordValue(bits);
}

SourceReading ReadSourceName(const SourceMap& map, const Execution& run, std::string_view expression,
                             uint64_t elements) {
  std::string name(Trim(expression));
  std::optional<uint64_t> index;
  const size_t open = name.find('[');
  if (open != std::string::npos && name.back() == ']') {
    std::string why;
    index =
        ParseNumber(Trim(std::string_view(name).substr(open + 1, name.size() - open - 2)), "an index", why);
    // An index that does not parse is no refusal: the caller gets NotASourceName and may read the
    // text another way.
    if (!index) return {};
    name = std::string(Trim(std::string_view(name).substr(0, open)));
  }
  const std::string scope = ScopeNow(map, run);
  const SourceMap::Var* v = map.Find(name, scope);
  if (!v) {
    // A local of another function: say so rather than read it as one of zuv's words.
    for (const SourceMap::Var& other : map.vars)
      if (other.name == name && !other.scope.empty())
        return Refusal(name + " is a local of " + other.scope +
                       (scope.empty() ? "" : ", not visible in " + scope));
    return {};
  }
  if (!index) return ReadSourceVar(run, *v, elements);
  const std::string type = v->width == 1 ? "bit" : "u" + std::to_string(v->width);
  if (v->length == 0) return Refusal(name + " is no array");
  if (*index >= v->length) return Refusal(name + " has " + Decimal(v->length) + " elements");
  // The bounds check above must come first. With first 40, width 8 and index 3 the word starts at
  // 40 + 3 * 8 = 64 and takes variables 64 to 71.
  return {SourceReading::Read, Decimal(WordAt(run, v->first + *index * v->width, v->width)), type,
          name + "[" + Decimal(*index) + "]"};
}

SourceReading ReadSourceVar(const Execution& run, const SourceMap::Var& v, uint64_t elements) {
  const std::string type = v.width == 1 ? "bit" : "u" + std::to_string(v.width);
  if (v.length == 0) return {SourceReading::Read, Decimal(WordAt(run, v.first, v.width)), type, v.name};
  std::string text = "{";
  // Five elements with a limit of two print as "{1, 2, ...}"; the dots appear only when something
  // was cut.
  const uint64_t shown = std::min<uint64_t>(v.length, elements);
  for (uint64_t k = 0; k < shown; ++k)
    text += (k ? ", " : "") + Decimal(WordAt(run, v.first + k * v.width, v.width));
  return {SourceReading::Read, text + (shown < v.length ? ", ...}" : "}"),
          type + "[" + Decimal(v.length) + "]", v.name};
}

}  // namespace zuv::debugger
