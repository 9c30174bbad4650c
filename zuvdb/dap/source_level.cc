// The debug adapter at the level of a compiled program's source: with the source map beside
// the program (PROGRAM.zuv.map), breakpoints set in a .nib file stop where that line's code is
// entered, the frame shows the source line, next and step back go by source statement, and a
// "Source" scope shows the function's variables and the globals as numbers.
#include "commands/json_integer.h"
#include "control/describe.h"
#include "zuvdb/dap/adapter.h"
#include "zuvdb/source_names.h"

namespace zuv::debugger::dap {

namespace {

// A line where a statement's code is entered.
bool Entry(const SourceMap& map, std::optional<uint64_t> n) {
  const SourceMap::Line* l = n ? map.At(*n) : nullptr;
  return l && l->start;
}

}  // namespace

void adapter::loadSourceMap() {
  std::string why;
  map_ = ReadSourceMapFor(path_, why);
  if (!map_ && !why.empty()) output("zuvdb: " + why + "\n", "stderr");
  const size_t slash = path_.rfind('/');
  mapFolder_ = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
}

json adapter::mapSource(int file) const {
  const std::string& p = map_->sources[file];
  const std::string path = p.starts_with("/") || p.starts_with("<") ? p : mapFolder_ + p;
  const size_t slash = path.rfind('/');
  return {{"name", slash == std::string::npos ? path : path.substr(slash + 1)}, {"path", path}};
}

bool adapter::sourceBreakpoints(const json& args) {
  if (!map_ || !args.contains("source") || !args["source"].contains("path")) return false;
  const std::string path = args["source"]["path"];
  if (!path.ends_with(".nib")) return false;
  const size_t slash = path.rfind('/');
  const int file = map_->File(slash == std::string::npos ? path : path.substr(slash + 1));
  if (file >= 0) std::erase_if(breakpoints_, [&](const breakpoint& b) { return b.source == file; });
  json out = json::array();
  if (args.contains("breakpoints") && args["breakpoints"].is_array())
    for (const json& b : args["breakpoints"]) {
      const int64_t asked = commands::JsonInteger(b.at("line")) + (linesFrom1_ ? 0 : 1);
      json reply = {{"id", ++breakpointIds_}, {"source", args["source"]}};
      if (asked < 1) {
        reply["verified"] = false;
        reply["message"] = "zuvdb: no line " + std::to_string(clientLine(asked)) + " in " + path +
                           ": lines count from " + (linesFrom1_ ? "1" : "0");
        reply["line"] = b.at("line");
        out.push_back(reply);
        continue;
      }
      // A line without code of its own stops at the next line that has some.
      std::vector<uint64_t> at;
      int64_t line = asked;
      for (; file >= 0 && at.empty() && line < asked + 20 && line < (1 << 30); ++line)
        at = map_->Entries(file, static_cast<int>(line));
      if (at.empty()) {
        reply["verified"] = false;
        reply["message"] =
            file < 0 ? "zuvdb: the program was not compiled from " + path
                     : "zuvdb: no code at line " + std::to_string(clientLine(asked)) + " or after it";
        reply["line"] = b.at("line");
      } else {
        breakpoint bp{breakpointIds_, at, std::nullopt, std::nullopt};
        bp.source = file;
        reply["verified"] = true;
        reply["line"] = clientLine(line - 1);
        breakpoints_.push_back(std::move(bp));
      }
      out.push_back(reply);
    }
  syncRunStops();
  respond({{"breakpoints", out}});
  return true;
}

bool adapter::sourceFrame(json& frame, uint64_t n) const {
  const SourceMap::Line* l = map_ ? map_->At(n) : nullptr;
  if (!l) return false;
  const std::string scope =
      l->scope >= 0 && static_cast<size_t>(l->scope) < map_->scopes.size() ? map_->scopes[l->scope] : "";
  frame["name"] = (scope.empty() ? "start" : scope) + " (zuv line " + Decimal(n) + ")";
  frame["source"] = mapSource(l->file);
  frame["line"] = clientLine(l->line);
  frame["column"] = clientColumn(l->column);
  return true;
}

void adapter::sourceVariables(json& out) const {
  const Execution& run = tt_->Run();
  const std::string scope = ScopeNow(*map_, run);
  for (const SourceMap::Var& v : map_->vars) {
    if (!v.scope.empty() && v.scope != scope) continue;
    const SourceReading r = ReadSourceVar(run, v, 16);
    json item = variable(v.name, r.text);
    item["type"] = r.type;
    out.push_back(std::move(item));
  }
}

// Watch and hover name the source's variables as its code does; zuv's own names still work.
bool adapter::sourceEvaluation(const std::string& expression) {
  if (!map_) return false;
  const SourceReading r = ReadSourceName(*map_, tt_->Run(), expression, 64);
  if (r.kind == SourceReading::NotASourceName) return false;
  if (r.kind == SourceReading::Refused) return fail("zuvdb: " + r.text), true;
  respond({{"result", r.text}, {"type", r.type}, {"variablesReference", 0}});
  return true;
}

bool adapter::sourceStep(bool back) {
  if (!map_) return false;
  if (back) {
    // Back to the entry of the statement before: at least one line, then to an entry.
    while (tt_->StepBack(1) && !Entry(*map_, tt_->Run().CurrentLine())) {
    }
    over_ = tt_->Run().Done();
    stopped("step");
    return true;
  }
  if (over_) {
    endStop();  // the end stays a stop
    return true;
  }
  // Line by line to the next entry of a statement, or another stop; bounded, so that a
  // statement that never ends still answers.
  StopReasons why;
  for (int k = 0; k < 1'000'000; ++k) {
    why = tt_->Continue(1);
    if (why.Over() || why.Has(StopReason::Breakpoint) || Entry(*map_, tt_->Run().CurrentLine())) break;
  }
  afterStop(why, false, "step");
  return true;
}

}  // namespace zuv::debugger::dap
