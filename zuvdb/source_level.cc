// A compiled program at the level of its source: with the source map that zuvc writes beside a
// program (PROGRAM.zuv.map), stops say where in the source they are, `break FILE:LINE` stops at
// a source line, `step` and `reverse-step` go by source statement (`stepi` and `reverse-stepi`
// by zuv line), `print NAME` shows a source variable as a number and `list` shows the source.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "control/describe.h"
#include "text/quote.h"
#include "zuvdb/arguments.h"
#include "zuvdb/session.h"
#include "zuvdb/source_names.h"

namespace zuv::debugger {

namespace {

// Stops the run before a line where a statement's code is entered, after `count` of them.
class entryObserver final : public Observer {
 public:
  entryObserver(const SourceMap& map, uint64_t count) : map_(map), left_(count) {}
  bool AfterLine(const Execution&, const LineEffects& fx) override {
    if (!fx.next) return false;
    const SourceMap::Line* l = map_.At(*fx.next);
    return l && l->start && --left_ == 0;
  }
  bool WantsEffects() const override { return false; }

 private:
  const SourceMap& map_;
  uint64_t left_;
};

}  // namespace

void Session::loadSourceMap() {
  std::string why;
  map_ = ReadSourceMapFor(options_.programPath, why);
  if (!map_ && !why.empty()) mapProblem_ = why;
  if (!map_) return;
  // Sources are found from the map's folder.
  const size_t slash = options_.programPath.find_last_of('/');
  mapFolder_ = slash == std::string::npos ? "" : options_.programPath.substr(0, slash + 1);
}

std::string Session::sourcePlace(uint64_t n) const {
  if (!map_) return "";
  const SourceMap::Line* l = map_->At(n);
  if (!l) return "";
  std::string out = map_->sources[l->file] + ":" + std::to_string(l->line);
  if (l->scope >= 0 && static_cast<size_t>(l->scope) < map_->scopes.size())
    out += " in " + map_->scopes[l->scope];
  return out;
}

bool Session::sourceBreakpoint(std::string_view place, std::string_view condition, bool temporary) {
  const size_t colon = place.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string file(Trim(place.substr(0, colon)));
  std::string why;
  const auto line = ParseNumber(Trim(place.substr(colon + 1)), "a source line", why);
  if (!line) {
    complain(why);
    return true;
  }
  const int f = map_->File(file);
  if (f < 0) {
    complain("the program was not compiled from " + Quote(file));
    return true;
  }
  // A line without code of its own (a declaration, a store that the next statement makes)
  // stops at the next line that has some, as gdb moves a breakpoint.
  std::vector<uint64_t> entries;
  for (uint64_t l = *line; entries.empty() && l < *line + 20 && l <= 1u << 30; ++l)
    entries = map_->Entries(f, static_cast<int>(l));
  if (entries.empty()) {
    complain("no code at " + file + ":" + Decimal(*line) + " or in the lines after it");
    return true;
  }
  for (uint64_t n : entries) addBreakpoint(n, condition, temporary);
  return true;
}

void Session::sourceStep(std::string_view arg, bool back) {
  uint64_t count = 1;
  if (!arg.empty()) {
    std::string why;
    const auto n = ParseNumber(arg, "a count of statements", why);
    if (!n || *n == 0) return complain(n ? "step at least one statement" : why);
    count = *n;
  }
  if (!back) {
    entryObserver entries(*map_, count);
    advance(0, std::nullopt, std::nullopt, &entries);
    return;
  }
  if (!started()) return;
  // Back line by line to the entry of the statement before, count times.
  for (uint64_t k = 0; k < count; ++k) {
    bool moved = false;
    for (;;) {
      if (!tt_->StepBack(1)) {
        if (tt_->Interrupted()) return showBackStop("Interrupted at " + whereNow());
        if (!moved) return showBackStop("No more history: the run is at its start, " + whereNow());
        break;
      }
      moved = true;
      const auto at = run_->CurrentLine();
      const SourceMap::Line* l = at ? map_->At(*at) : nullptr;
      if (l && l->start) break;
    }
  }
  showBackStop("Stepped back to " + whereNow());
}

void Session::stepiCommand(std::string_view arg) { stepLines(arg); }

void Session::reverseStepiCommand(std::string_view arg) { reverseStepLines(arg); }

bool Session::printSource(std::string_view arg) {
  if (!run_) {
    const std::string_view name = Trim(arg.substr(0, arg.find('[')));
    if (std::none_of(map_->vars.begin(), map_->vars.end(),
                     [&](const SourceMap::Var& v) { return v.name == name; }))
      return false;
    complain("the program is not running (\"run\" or \"start\" starts it)");
    return true;
  }
  const SourceReading r = ReadSourceName(*map_, *run_, arg, 64);
  if (r.kind == SourceReading::NotASourceName) return false;
  if (r.kind == SourceReading::Refused) return complain(r.text), true;
  say(r.name + " = " + r.text + " (" + r.type + ")");
  return true;
}

bool Session::sourceList(std::string_view arg) {
  int file = -1, center = 0;
  if (arg.empty()) {
    const auto at = !run_ ? std::nullopt : run_->CurrentLine() ? run_->CurrentLine() : run_->FailedLine();
    const SourceMap::Line* l = at ? map_->At(*at) : nullptr;
    if (!l) return false;  // a line of no statement: the zuv listing
    file = l->file;
    center = l->line;
  } else {
    const size_t colon = arg.rfind(':');
    if (colon == std::string_view::npos) return false;
    std::string why;
    const auto line = ParseNumber(Trim(arg.substr(colon + 1)), "a source line", why);
    if (!line) return complain(why), true;
    file = map_->File(std::string(Trim(arg.substr(0, colon))));
    if (file < 0) return complain("the program was not compiled from " + Quote(arg.substr(0, colon))), true;
    center = static_cast<int>(*line);
  }
  const std::string& path = map_->sources[file];
  std::ifstream in(path.starts_with("/") || path.starts_with("<") ? path : mapFolder_ + path);
  if (!in) return complain("cannot read the source " + path), true;
  std::vector<std::string> text;
  for (std::string l; std::getline(in, l);) text.push_back(l);
  const auto at = run_ ? run_->CurrentLine() : std::nullopt;
  const SourceMap::Line* here = at ? map_->At(*at) : nullptr;
  const int first = std::max(1, center - 4), last = std::min<int>(static_cast<int>(text.size()), center + 5);
  for (int k = first; k <= last; ++k) {
    const bool current = here && here->file == file && here->line == k;
    const bool marked = std::any_of(points_.begin(), points_.end(), [&](const stopPoint& p) {
      const SourceMap::Line* l = map_->At(p.where);
      return !p.watch && p.enabled && l && l->file == file && l->line == k;
    });
    std::string number = std::to_string(k);
    say(std::string(current ? "=> " : "   ") + (marked ? "*" : " ") +
        std::string(5 - std::min<size_t>(5, number.size()), ' ') + number + "  " + text[k - 1]);
  }
  return true;
}

}  // namespace zuv::debugger
