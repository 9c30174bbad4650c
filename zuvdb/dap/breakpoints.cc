// The debug adapter's breakpoints: on text lines, with conditions and hit counts, and data
// breakpoints, which watch a variable.
#include <algorithm>
#include <charconv>

#include "control/describe.h"
#include "control/origin.h"
#include "zuvdb/arguments.h"
#include "zuvdb/dap/adapter.h"
#include "zuvdb/dap/arguments.h"

namespace zuv::debugger::dap {

// Keeps the client's breakpoints in two lists, breakpoints_ and dataBreakpoints_, and mirrors both
// into the run through syncRunStops. The run is given only line numbers and watched variables;
// conditions, hit counts and ids stay here. conditionHolds and readHits then work out from the
// run's current line which entries apply, and watchHits does so from a list of changes. A hit
// condition is parsed once into a kind and a number, which lets and firstLetting turn into
// arithmetic on the hit count.
std::optional<hitCondition> hitCondition::parse(std::string_view text, std::string& why) {
  hitCondition h;
  auto skip = [&] {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  };
  skip();
  // The two-character operators must be tried before ">": otherwise ">= 3" would lose only its ">"
  // and leave "= 3", which is no number. A bare N and ">= N" both leave the kind at its default,
  // so they mean the same.
  if (text.starts_with(">=")) {
    text.remove_prefix(2);
  } else if (text.starts_with("==")) {
    h.kind = exactly;
    text.remove_prefix(2);
  } else if (text.starts_with(">")) {
    h.kind = above;
    text.remove_prefix(1);
  } else if (text.starts_with("%")) {
    h.kind = every;
    text.remove_prefix(1);
  }
  skip();
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The number must use up the whole text, so "3x", "-1" and a value beyond 64 bits are refused.
  // Zero after % is refused because lets and firstLetting take the remainder by n.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || (h.kind == every && n == 0)) {
    why = "zuvdb: a hit count reads N, >= N, > N, == N or % N (N > 0 after %), not \"" + std::string(text) +
          "\"";
    return std::nullopt;
  }
  h.n = n;
  return h;
}

// Gives how many more hits it takes, after hits of them, until lets first agrees; 0 means that it
// will not again. With "== 3", one hit so far gives 2, and three hits give 0.
uint64_t hitCondition::firstLetting(uint64_t hits) const {
  switch (kind) {
    case atLeast: return n > hits ? n - hits : 1;
    // "> 3" after 1 hit gives 3 - 1 + 1 = 3, that is hit 4. A difference of UINT64_MAX means that
    // no 64-bit count can exceed n, and adding 1 to it would wrap.
    case above: return n < hits ? 1 : n - hits == UINT64_MAX ? 0 : n - hits + 1;
    case exactly: return n > hits ? n - hits : 0;
    // "% 5" after 7 hits gives 5 - 2 = 3, that is hit 10. After 10 hits it gives a full 5, not 0,
    // since the current hit is already past.
    case every: return n - hits % n;
  }
  return 1;
}

bool hitCondition::lets(uint64_t hits) const {
  switch (kind) {
    case atLeast: return hits >= n;
    case above: return hits > n;
    case exactly: return hits == n;
    case every: return hits % n == 0;
  }
  return true;
}

void adapter::setBreakpoints(const json& args) {
  if (sourceBreakpoints(args)) return;
  std::vector<json> wanted;
  // "breakpoints" wins over "lines" when both are arrays. Bare line numbers are wrapped in objects
  // so that the loop below reads one shape.
  if (args.contains("breakpoints") && args["breakpoints"].is_array()) {
    for (const json& b : args["breakpoints"]) wanted.push_back(b);
  } else if (args.contains("lines") && args["lines"].is_array()) {
    for (const json& l : args["lines"]) wanted.push_back({{"line", l}});
  }
  // The request carries the whole new set, so the old entries go, and their hit counts with them.
  // Entries with another source stay.
  std::erase_if(breakpoints_, [](const breakpoint& b) { return b.source == breakpoint::kInProgram; });
  json out = json::array();
  for (const json& b : wanted) {
    const int64_t line = IntegerArgument(b, "line") + (linesFrom1_ ? 0 : 1);
    json reply = {{"id", ++breakpointIds_}, {"source", sourceOf()}};
    breakpoint bp{breakpointIds_, {}, std::nullopt, std::nullopt};
    std::string why;
    const std::string condition = StringArgument(b, "condition", "");
    const std::string hits = StringArgument(b, "hitCondition", "");
    const auto at = linesAt(line);
    // An empty why is the verdict "verified". The hit count is parsed only if the condition raised
    // no complaint, and a text line without zuv lines replaces either complaint.
    if (!condition.empty()) bp.condition = Condition::Parse(condition, why);
    if (why.empty() && !hits.empty()) bp.hits = hitCondition::parse(hits, why);
    if (at.empty()) why = "zuvdb: no zuv line on text line " + std::to_string(clientLine(line));
    if (!why.empty()) {
      reply["verified"] = false;
      reply["message"] = why;
      reply["line"] = b.at("line");
    } else {
      // One text line may hold several zuv lines; the breakpoint takes them all, while the reply
      // shows the position of the first. A refused breakpoint uses up an id but is not stored.
      for (const span* s : at) bp.lines.push_back(s->number);
      reply["verified"] = true;
      reply["line"] = clientLine(at.front()->first);
      reply["column"] = clientColumn(at.front()->column);
      breakpoints_.push_back(std::move(bp));
    }
    out.push_back(reply);
  }
  syncRunStops();
  respond({{"breakpoints", out}});
}

// Must run after a change to either list. Line breakpoints and read watches share the run's
// breakpoint lines, so one list's lines cannot be taken out alone; everything is cleared and set
// again.
void adapter::syncRunStops() {
  Execution& run = tt_->Run();
  run.ClearBreakpoints();
  for (const breakpoint& bp : breakpoints_)
    for (uint64_t n : bp.lines) run.SetBreakpoint(n);
  run.ClearWatches();
  for (const dataBreakpoint& d : dataBreakpoints_) {
    if (d.writes) run.Watch(d.variable);
    // These lines are only candidates: readHits decides, once the run stands on one, whether it
    // really reads the variable.
    if (d.reads)
      for (uint64_t n : LinesThatMayRead(run.Program(), d.variable)) run.SetBreakpoint(n);
  }
}

std::vector<int> adapter::readHits(const Execution& run, std::string& text) const {
  std::vector<int> ids;
  const auto at = run.CurrentLine();
  const line* l = at ? run.Program().Find(*at) : nullptr;
  if (!l) return ids;
  const std::vector<OperandRead> reads = ReadsOf(run, *l);
  for (const dataBreakpoint& d : dataBreakpoints_) {
    if (!d.reads) continue;
    // Only a bit read or a followed pointer counts as a read. The first match supplies the value,
    // so a line that uses the variable twice is told once for each data breakpoint.
    const auto read = std::find_if(reads.begin(), reads.end(), [&](const OperandRead& r) {
      return (r.use == OperandRead::Bit || r.use == OperandRead::Pointer) && r.number == d.variable;
    });
    if (read == reads.end()) continue;
    ids.push_back(d.id);
    // The bit read (an unassigned variable reads as 0), or the address followed.
    const std::string value =
        read->use == OperandRead::Bit ? (read->bit ? "1" : "0") : StateForm(run.Variable(d.variable));
    text += (text.empty() ? "" : ", ") + VariableName(d.variable) + ": " + value + " read by line " +
            Decimal(*at);
  }
  return ids;
}

// A data breakpoint watches a variable: one of the Variables scope by name, or, without a
// scope, whatever variable an expression names (*v0: the variable v0 points to now).
void adapter::dataBreakpointInfo(const json& args) {
  const std::string name = StringArgument(args, "name");
  const int64_t ref = IntegerArgument(args, "variablesReference", 0);
  // The rows of the Run scope are not variables. A null dataId tells the client that no data
  // breakpoint can be set, with the description as the reason.
  if (ref == kRunScope) {
    return respond({{"dataId", nullptr},
                    {"description", name == "jump" ? "the jump register cannot be watched, only variables"
                                                   : name + " cannot be watched, only variables"}});
  }
  std::string why;
  const auto e = Expression::Parse(name, why);
  if (!e) return respond({{"dataId", nullptr}, {"description", why}});
  const Evaluation r = e->Evaluate(tt_->Run());
  if (r.err) return respond({{"dataId", nullptr}, {"description", e->Text() + ": " + r.err->Error()}});
  if (e->IsJump() || r.value.kind != Value::Variable)
    return respond({{"dataId", nullptr}, {"description", e->Text() + " is no variable"}});
  // The id names the variable found now: if v0 points to v7, asking for *v0 gives v7, and the
  // watch stays on v7 when v0 changes later. setDataBreakpoints parses this name back.
  const std::string variable = VariableName(r.value.number);
  respond({{"dataId", variable},
           {"description", variable == e->Text() ? variable : variable + " (" + e->Text() + " now)"},
           {"accessTypes", {"write", "read", "readWrite"}},
           {"canPersist", true}});
}

void adapter::setDataBreakpoints(const json& args) {
  dataBreakpoints_.clear();
  json out = json::array();
  if (args.contains("breakpoints") && args["breakpoints"].is_array()) {
    for (const json& b : args["breakpoints"]) {
      // Ids come from the counter that line breakpoints use too, so an id stands for one
      // breakpoint of either sort.
      json reply = {{"id", ++breakpointIds_}};
      std::string why;
      const auto v = ParseVariable(StringArgument(b, "dataId"), why);
      const std::string access = StringArgument(b, "accessType", "write");
      if (!v) {
        why = "zuvdb: " + why;
      } else if (access != "write" && access != "read" && access != "readWrite") {
        why = "zuvdb: a data breakpoint watches writes, reads or both (\"write\", \"read\", \"readWrite\")";
      } else if (!StringArgument(b, "condition", "").empty() ||
                 !StringArgument(b, "hitCondition", "").empty()) {
        why = "zuvdb: a data breakpoint takes no condition or hit count";
      }
      reply["verified"] = why.empty();
      if (why.empty()) {
        // "write" sets only the writes flag, "read" only the reads flag, and "readWrite" both.
        dataBreakpoints_.push_back({breakpointIds_, *v, access != "read", access != "write"});
        reply["description"] = VariableName(*v);
      } else {
        reply["message"] = why;
      }
      out.push_back(reply);
    }
  }
  syncRunStops();
  respond({{"breakpoints", out}});
}

void adapter::setExceptionBreakpoints(const json&) { respond({{"breakpoints", json::array()}}); }

// Each change adds to the text, even one that no data breakpoint asked for. A variable that
// changes twice puts its ids in the list twice.
std::vector<int> adapter::watchHits(std::span<const WatchChange> changes, std::string& text) const {
  std::vector<int> ids;
  for (const WatchChange& c : changes) {
    for (const dataBreakpoint& d : dataBreakpoints_)
      if (d.writes && d.variable == c.variable) ids.push_back(d.id);
    text += (text.empty() ? "" : ", ") + VariableName(c.variable) + ": " + StateForm(c.before) + " -> " +
            StateForm(c.after) + " by line " + Decimal(c.line);
  }
  return ids;
}

// Leaves the ids of the breakpoints that apply in hitIds_, emptied first even if the run has no
// current line. With count false, hit counts are neither raised nor tested and a failing condition
// is not reported, so the answer is only that a stop is possible here. The places are indexes into
// breakpoints_, good until that list changes.
bool adapter::conditionHolds(const Execution& run, bool count, std::vector<size_t>* places) {
  const auto line = run.CurrentLine();
  hitIds_.clear();
  if (!line) return false;
  for (breakpoint& bp : breakpoints_) {
    if (std::find(bp.lines.begin(), bp.lines.end(), *line) == bp.lines.end()) continue;
    if (bp.condition) {
      std::string why;
      const auto holds = bp.condition->Holds(run, why);
      // A condition that cannot be evaluated counts as holding, so the run stops rather than
      // passing the line silently.
      if (!holds) {
        if (count)
          output("zuvdb: breakpoint condition \"" + bp.condition->Text() + "\": " + why + "\n", "console");
      } else if (!*holds) {
        continue;
      }
    }
    if (count) {
      // Only visits on which the condition did not come out false are counted: if it holds on
      // visits 2, 4 and 6, a hit count of "== 2" stops on visit 4.
      ++bp.hitCount;
      if (bp.hits && !bp.hits->lets(bp.hitCount)) continue;
    }
    hitIds_.push_back(bp.id);
    if (places) places->push_back(static_cast<size_t>(&bp - breakpoints_.data()));
  }
  return !hitIds_.empty();
}

}  // namespace zuv::debugger::dap
