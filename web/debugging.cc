#include "debugging.h"

#include <zuv/describe.h>
#include <zuv/lex.h>

#include <charconv>
#include <nlohmann/json.hpp>

namespace zuv::web {
namespace {

using json = nlohmann::json;

std::string answer;

size_t answerWith(const json& j) {
  answer = j.dump(-1, ' ', false, json::error_handler_t::replace);
  return answer.size();
}

std::string decimal(uint64_t n) { return std::to_string(n); }
json decimalOrNull(const std::optional<uint64_t>& n) { return n ? json(decimal(*n)) : json(nullptr); }

// The variables that the program names. (Stub until the analyses give them.)
std::vector<uint64_t> namedVariables(const Program&) { return {}; }

}  // namespace

const std::string& Answer() { return answer; }

std::vector<uint64_t> DecimalList(std::string_view text) {
  std::vector<uint64_t> numbers;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    uint64_t n = 0;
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
    static const char* const kinds[] = {"unassigned", "bit", "address"};
    for (uint64_t v : namedVariables(run->program())) {
      const VariableState state = run->Variable(v);
      const std::string value = state.kind == VariableState::Bit       ? (state.bit ? "1" : "0")
                                : state.kind == VariableState::Address ? decimal(state.address)
                                                                       : "";
      variables.push_back({{"variable", decimal(v)}, {"kind", kinds[state.kind]}, {"value", value}});
    }
  }
  return answerWith({{"line", decimalOrNull(run ? run->CurrentLine() : std::nullopt)},
                     {"jump", run && run->Jump() ? 1 : 0},
                     {"bytesRead", s.BytesRead()},
                     {"variables", std::move(variables)}});
}

size_t LineCountsAnswer(const Session&) { return answerWith(json::object()); }

size_t AnalysisAnswer(std::string_view text) {
  json lines = json::array();
  auto [prog, err] = ParseString(text);
  if (!err) {
    for (const auto& [n, l] : prog.Lines()) {
      lines.push_back({{"number", decimal(n)},
                       {"offset", l.where.offset},
                       {"length", l.where.length},
                       {"statement", ShortForm(*l.stmt)},
                       {"goto0", decimalOrNull(l.goto0)},
                       {"goto1", decimalOrNull(l.goto1)}});
    }
  }
  return answerWith({{"lines", std::move(lines)}, {"numerals", json::array()}, {"variables", json::array()}});
}

}  // namespace zuv::web
