// The session's commands, in one table (name, short forms, usage, help, handler), and the
// loop that runs the program to its next stop. Every stop is one line that says why the run
// stopped and where: the line about to run, its place in the source and its short form.
#include "zuvdb/session.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "control/describe.h"
#include "control/evaluate.h"
#include "text/quote.h"
#include "zuvdb/arguments.h"
#include "zuvdb/bytes.h"

namespace zuv::debugger {

struct Session::command {
  const char* name;
  const char* aliases;  // other names, separated by blanks
  const char* usage;    // the arguments
  const char* summary;  // one line for "help"
  const char* details;  // more for "help NAME", or null
  void (Session::*run)(std::string_view arg);
  bool repeats;  // an empty line on a terminal runs it again
};

namespace {

using command = Session::command;

// A stop shows at most this many of the last output or input bytes.
constexpr uint64_t kShownTail = 64;

// "1 byte", "2 bytes".
std::string counted(uint64_t n, const char* what) {
  std::string out;
  AppendDecimal(out, n);
  return out + " " + what + (n == 1 ? "" : "s");
}

}  // namespace

// The commands, in the order "help" lists them. A new command is one entry here and one
// member function.
std::span<const Session::command> Session::commands() {
  static const command kCommands[] = {
      {"run", "r", "[< FILE]", "start the program over from its first line and continue",
       "The input file is opened again (with \"< FILE\", FILE, for this run and the next ones),\n"
       "so that a file is read from its start, and the output file is emptied.",
       &Session::runCommand, false},
      {"continue", "c cont", "[N]", "run until a breakpoint, a watch, the end or a failure",
       "With N, the breakpoint the run stands at is passed over N-1 more times.", &Session::continueCommand,
       true},
      {"step", "s next n", "[N]", "run one line, or N lines", nullptr, &Session::stepCommand, true},
      {"until", "u", "[LINE]", "run until LINE, or another stop",
       "Without LINE, until a line numbered above the current one is about to run: out of a loop\n"
       "that jumps back.",
       &Session::untilCommand, true},
      {"advance", "", "LINE", "run until LINE, or another stop", nullptr, &Session::advanceCommand, false},
      {"reverse-step", "rs", "[N]", "go back one line, or N lines", nullptr, &Session::reverseStepCommand,
       true},
      {"reverse-continue", "rc", "", "go back to the last breakpoint or watch hit before now (or the start)",
       "A breakpoint counts when it is enabled and its condition holds; a watch stops before the line\n"
       "that changed its variable. Each crossing met going back counts as a hit, as going forward, and\n"
       "passes over one of those that ignore asked for: after \"ignore 1 2\", reverse-continue goes\n"
       "back past the two latest crossings of breakpoint 1 and stops at the third.",
       &Session::reverseContinueCommand, true},
      {"last-write", "", "VARIABLE", "go back to just before the line that last wrote the variable",
       "The line that last assigned to it, or first made it a bit variable by reading it or taking\n"
       "its address; it runs next.",
       &Session::lastWriteCommand, false},
      {"jump", "", "LINE", "go on running from LINE",
       "The jump register and the variables stay as they are; the line runs next, as if a goto\n"
       "had led there.",
       &Session::jumpCommand, false},
      {"break", "b br", "[LINE] [if CONDITION]", "stop before LINE runs (the current line without LINE)",
       "CONDITION is an expression that reads as 1, or two compared with == or !=:\n"
       "  break 12 if v5 == 1      break 3 if *v0 != unassigned      break 7 if v1 NAND v2",
       &Session::breakCommand, false},
      {"tbreak", "", "[LINE] [if CONDITION]", "a breakpoint that is deleted when it stops the run", nullptr,
       &Session::tbreakCommand, false},
      {"watch", "", "VARIABLE", "stop after a line that changes the variable's state", nullptr,
       &Session::watchCommand, false},
      {"unwatch", "", "VARIABLE", "delete the watch on the variable", nullptr, &Session::unwatchCommand,
       false},
      {"delete", "d", "[N...]", "delete breakpoints and watches by number (all without N)", nullptr,
       &Session::deleteCommand, false},
      {"clear", "", "LINE", "delete the breakpoints at LINE", nullptr, &Session::clearCommand, false},
      {"disable", "", "[N...]", "disable breakpoints and watches by number (all without N)", nullptr,
       &Session::disableCommand, false},
      {"enable", "", "[N...]", "enable them again", nullptr, &Session::enableCommand, false},
      {"condition", "", "N [CONDITION]", "stop at breakpoint N only when CONDITION holds (always without)",
       nullptr, &Session::conditionCommand, false},
      {"ignore", "", "N COUNT", "pass over breakpoint N the next COUNT times",
       "In either direction: the crossings that reverse-continue meets count as those going forward.",
       &Session::ignoreCommand, false},
      {"info", "i", "[breakpoints|display]",
       "where the run stands, the breakpoints and watches, or the displays", nullptr, &Session::infoCommand,
       false},
      {"print", "p", "EXPRESSION", "the value of an expression, found without changing the run",
       "Expressions in the short form zuvdb prints (or the language's own words):\n"
       "  p v5      p *v0      p v0[1] (or >v0)      p &v3      p v1 NAND v2      p jump\n"
       "A variable shows its state: unassigned, its bit, or the address it holds and the bit there.",
       &Session::printCommand, false},
      {"display", "", "[EXPRESSION]", "print the expression at every stop (without one: show them all)",
       nullptr, &Session::displayCommand, false},
      {"undisplay", "", "[N...]", "stop displaying (all without N)", nullptr, &Session::undisplayCommand,
       false},
      {"x", "", "[/COUNT] VARIABLE", "COUNT variables from VARIABLE on (8 without COUNT): x/64 v100",
       "One row of 16 a line: each variable's bit (0 or 1), . for unassigned, & for an address\n"
       "variable, whose address the lines below the rows give.",
       &Session::examineCommand, false},
      {"set", "", "var VARIABLE = VALUE | jump = BIT", "change a variable or the jump register",
       "Only to what the language could hold: a bit variable takes a bit, an address variable an\n"
       "address (&v7), and an unassigned one either. The value may be any expression:\n"
       "  set var v7 = 1      set var *v0 = v3      set var v2 = &v9      set jump = 0",
       &Session::setCommand, false},
      {"list", "l", "[LINE]", "the current line (or LINE) and its neighbours, as source text", nullptr,
       &Session::listCommand, false},
      {"output", "", "", "how many bytes were written, the last of them, and the bits of the next byte",
       nullptr, &Session::outputCommand, false},
      {"input", "", "", "how many bytes were read, the last of them, and the bits used of the last one",
       nullptr, &Session::inputCommand, false},
      {"source", "", "FILE", "run the commands in FILE", nullptr, &Session::sourceCommand, false},
      {"help", "h", "[COMMAND]", "the commands, or more about one", nullptr, &Session::helpCommand, false},
      {"quit", "q exit", "[STATUS]", "end the session (with exit status STATUS)", nullptr,
       &Session::quitCommand, false},
  };
  return kCommands;
}

std::vector<std::string> Session::CommandNames() {
  std::vector<std::string> names;
  for (const command& c : commands()) names.emplace_back(c.name);
  return names;
}

Session::Session(Program prog, SessionOptions options, FILE* out, FILE* err)
    : prog_(std::move(prog)),
      options_(std::move(options)),
      listing_(prog_, options_.programPath),
      out_(out),
      err_(err) {
  for (const auto& row : listing_.Rows())
    if (row.l->stmt->kind == StmtKind::ReadStmt) readLines_.push_back(row.number);
}

Session::~Session() = default;

void Session::say(const std::string& text) {
  if (echoPending_.exchange(false)) fputc('\n', out_);
  fwrite(text.data(), 1, text.size(), out_);
  if (text.empty() || text.back() != '\n') fputc('\n', out_);
}

void Session::complain(const std::string& text) {
  if (echoPending_.exchange(false)) fputc('\n', out_);
  fflush(out_);
  const std::string line = "zuvdb: " + text + "\n";
  fwrite(line.data(), 1, line.size(), err_);
  fflush(err_);
  failed_ = true;
}

bool Session::running() {
  if (run_ && !run_->Done()) return true;
  complain("the program is not running (\"run\" starts it again)");
  return false;
}

std::string Session::where(uint64_t n) const {
  std::string out = "line " + Decimal(n);
  const size_t i = listing_.Find(n);
  if (i == listing_.Rows().size()) return out;
  const auto& row = listing_.Rows()[i];
  if (row.l->where.length > 0) {
    out += " (" + options_.programPath + ":" + std::to_string(row.l->where.line) + ":" +
           std::to_string(row.l->where.column) + ")";
  }
  return out + ": " + row.shortForm;
}

bool Session::openStreams() {
  current_.store(nullptr);
  run_ = nullptr;
  tt_.reset();
  if (error err = input_.Open(options_.inputPath)) {
    complain(err->Error());
    return false;
  }
  if (error err = output_.Open(options_.outputPath)) {
    complain(err->Error());
    return false;
  }
  outputShown_ = 0;
  return true;
}

void Session::start() {
  tt_ = std::make_unique<TimeTravel>(prog_, input_, output_);
  run_ = &tt_->Run();
  syncStops();
  current_.store(run_);
}

bool Session::Begin() {
  if (!openStreams()) return false;
  start();
  if (auto n = run_->CurrentLine()) {
    say("Start at " + where(*n));
  } else {
    say("The program has no lines");
  }
  return true;
}

void Session::syncStops() {
  Execution& run = *run_;
  run.ClearBreakpoints();
  run.ClearWatches();
  for (const stopPoint& p : points_) {
    if (!p.enabled) continue;
    if (p.watch) {
      run.Watch(p.where);
    } else {
      run.SetBreakpoint(p.where);
    }
  }
  // A READ that may wait for input stops first, so that it waits where the interrupt key works.
  if (input_.MayWait() && options_.wakeFd >= 0)
    for (uint64_t n : readLines_) run.SetBreakpoint(n);
}

bool Session::waitForInput() {
  Execution& run = *run_;
  const auto next = run.CurrentLine();
  if (!next || !input_.MayWait() || !std::binary_search(readLines_.begin(), readLines_.end(), *next) ||
      tt_->ReplayingInput())
    return true;
  unsigned used = 0;
  run.CurrentInputByte(used);
  if (run.BytesRead() > 0 && used < 8) return true;  // the byte being read has bits left
  return input_.Prefetch(options_.wakeFd);
}

namespace {

// Stops a run before the first line numbered above a given one.
class pastLineObserver final : public Observer {
 public:
  explicit pastLineObserver(uint64_t line) : line_(line) {}
  bool AfterLine(const Execution&, const LineEffects& fx) override { return fx.next && *fx.next > line_; }
  bool WantsEffects() const override { return false; }

 private:
  uint64_t line_;
};

}  // namespace

void Session::advance(uint64_t lines, std::optional<uint64_t> target, std::optional<uint64_t> pastLine) {
  if (!running()) return;
  Execution& run = *run_;
  std::optional<pastLineObserver> past;
  if (pastLine) run.SetObserver(&past.emplace(*pastLine));
  const uint64_t before = run.LinesExecuted();
  std::string stop;
  for (;;) {
    if (interrupted_.exchange(false) || !waitForInput()) {
      interrupted_.store(false);
      stop = "Interrupted at " + where(*run.CurrentLine());
      break;
    }
    const uint64_t ran = run.LinesExecuted() - before;
    inSlice_.store(true);
    const StopReasons why = tt_->Continue(lines == 0 ? 0 : lines - ran);
    inSlice_.store(false);
    if (why.Has(StopReason::Interrupt)) interrupted_.store(false);
    if (why.Has(StopReason::Ended)) {
      stop = "Ended normally after " + counted(run.LinesExecuted(), "line");
      break;
    }
    if (why.Has(StopReason::Failed)) {
      stop = "Failed after " + counted(run.LinesExecuted(), "line") + ": " + run.Err()->Error();
      break;
    }
    const uint64_t at = *run.CurrentLine();
    std::string reason;
    if (why.Has(StopReason::Watch)) {
      uint64_t line = 0;
      for (const WatchChange& c : run.WatchChanges()) {
        for (stopPoint& p : points_) {
          if (!p.watch || !p.enabled || p.where != c.variable) continue;
          ++p.hits;
          reason += (reason.empty() ? "Watch " : ", watch ") + Decimal(p.number) + " " +
                    VariableName(c.variable) + ": " + StateForm(c.before) + " -> " + StateForm(c.after);
        }
        line = c.line;
      }
      if (!reason.empty()) reason += " by line " + Decimal(line) + ", now at ";
    }
    if (why.Has(StopReason::Breakpoint)) {
      std::vector<int> hit;
      for (stopPoint& p : points_) {
        if (p.watch || !p.enabled || p.where != at) continue;
        if (p.condition) {
          std::string failure;
          const auto holds = p.condition->Holds(run, failure);
          if (!holds) {
            complain("the condition of breakpoint " + Decimal(p.number) + " (" + p.condition->Text() +
                     ") fails: " + failure);
          } else if (!*holds) {
            continue;
          }
        }
        ++p.hits;
        if (p.ignore > 0) {
          --p.ignore;
          continue;
        }
        hit.push_back(p.number);
      }
      if (!hit.empty() && reason.empty()) {
        const auto first = std::find_if(points_.begin(), points_.end(),
                                        [&](const stopPoint& p) { return p.number == hit[0]; });
        reason = std::string(first->temporary ? "Temporary breakpoint " : "Breakpoint ") + Decimal(hit[0]) +
                 " at ";
      }
      std::erase_if(points_, [&](const stopPoint& p) {
        return p.temporary && std::find(hit.begin(), hit.end(), p.number) != hit.end();
      });
      if (!hit.empty()) syncStops();
    }
    if (reason.empty() && ((target && at == *target) || why.Has(StopReason::Observer)))
      reason = "Stopped at ";
    if (reason.empty() && why.Has(StopReason::Interrupt)) reason = "Interrupted at ";
    if (reason.empty() &&
        (why.Has(StopReason::Budget) || (lines != 0 && run.LinesExecuted() - before >= lines)))
      reason = "Stepped to ";
    if (!reason.empty()) {
      stop = reason + where(at);
      break;
    }
    // Only a READ's own stop, a target not reached yet, or a condition that does not hold: on.
  }
  if (past) run.SetObserver(nullptr);
  showNewOutput();
  say(stop);
  showDisplays();
}

void Session::showNewOutput() {
  if (!options_.outputPath.empty()) return;
  const uint64_t fresh = output_.Written() - outputShown_;
  if (fresh == 0) return;
  // The run stands past everything written before (bytes written again when it goes forward
  // after going back are held back), so the tail as it stands ends with the new bytes.
  const std::string last = tt_->OutputTail(std::min<uint64_t>(fresh, kShownTail));
  if (last.size() < fresh) {
    say("Output: " + counted(fresh, "new byte") + ", the last " + Decimal(last.size()) + ":");
  } else {
    say("Output:");
  }
  say(HexDump(last, output_.Written() - last.size()));
  outputShown_ = output_.Written();
}

void Session::showDisplays() {
  if (!run_ || run_->Done()) return;
  for (const display& d : displays_) {
    std::string why;
    const auto shown = d.expr.Show(*run_, why);
    say(Decimal(static_cast<uint64_t>(d.number)) + ": " + (shown ? *shown : d.expr.Text() + ": " + why));
  }
}

const command* Session::find(std::string_view name, std::string* ambiguous) const {
  for (const command& c : commands()) {
    if (name == c.name) return &c;
    std::string_view aliases = c.aliases;
    while (!aliases.empty())
      if (NextWord(aliases) == name) return &c;
  }
  // A unique beginning of a name, as gdb takes "wat" for watch.
  const command* found = nullptr;
  std::string names;
  for (const command& c : commands()) {
    if (name.empty() || std::string_view(c.name).substr(0, name.size()) != name) continue;
    names += std::string(names.empty() ? "" : ", ") + c.name;
    found = names.find(',') == std::string::npos ? &c : nullptr;
  }
  if (!found && ambiguous) *ambiguous = names;
  return found;
}

void Session::StartCommand(bool fromTerminal) {
  terminal_.store(fromTerminal);
  interrupted_.store(false);
  // A key that came as the last slice ended for another reason was passed to the run too.
  if (Execution* run = current_.load()) run->ForgetInterrupt();
  if (options_.wakeFd >= 0) {
    char drained[64];
    while (::read(options_.wakeFd, drained, sizeof drained) > 0) {
    }
  }
}

Session::Outcome Session::Command(std::string_view text, bool fromTerminal) {
  text = Trim(text);
  if (!text.empty() && text[0] == '#') return Outcome::done;
  // The command repeated, in a copy of its own: repeatable_ is set again before it runs.
  std::string repeated;
  if (text.empty()) {
    if (!fromTerminal || repeatable_.empty()) return Outcome::done;
    repeated = repeatable_;
    text = repeated;
  }
  // "x/64 v100": the command's name ends at a slash too.
  size_t end = 0;
  while (end < text.size() && text[end] != '/' && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
  const std::string_view name = text.substr(0, end);
  const std::string_view arg = Trim(text.substr(end));
  failed_ = false;
  terminal_.store(fromTerminal);
  std::string candidates;
  const command* c = find(name, &candidates);
  if (!c) {
    if (candidates.empty()) {
      complain("unknown command " + Quote(name) + " (\"help\" lists the commands)");
    } else {
      complain("ambiguous command " + Quote(name) + ": " + candidates);
    }
    return Outcome::failed;
  }
  repeatable_ = c->repeats ? std::string(text) : "";
  (this->*c->run)(arg);
  if (c->run == &Session::quitCommand && !failed_) return Outcome::quit;
  return failed_ ? Outcome::failed : Outcome::done;
}

// ---- Running -------------------------------------------------------------------------------

void Session::runCommand(std::string_view arg) {
  if (!arg.empty()) {
    if (arg[0] != '<' || Trim(arg.substr(1)).empty()) {
      complain("run takes no arguments but \"< FILE\", the program's input");
      return;
    }
    const std::string path(Trim(arg.substr(1)));
    // The run goes on as it was when the file cannot be read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      complain(NewPathError("open", path, errno)->Error());
      return;
    }
    ::close(fd);
    options_.inputPath = path;
  }
  if (!openStreams()) return;
  start();
  // A breakpoint on the first line stops the run before it, as on any other line.
  const auto first = run_->CurrentLine();
  for (const stopPoint& p : points_) {
    if (first && !p.watch && p.enabled && p.where == *first && !p.condition && p.ignore == 0) {
      say("Breakpoint " + Decimal(p.number) + " at " + where(*first));
      showDisplays();
      return;
    }
  }
  advance(0);
}

void Session::continueCommand(std::string_view arg) {
  if (!arg.empty()) {
    std::string why;
    const auto n = ParseNumber(arg, "a count", why);
    if (!n || *n == 0) {
      complain(n ? "continue N takes N of at least 1" : why);
      return;
    }
    const auto at = run_ ? run_->CurrentLine() : std::nullopt;
    stopPoint* here = nullptr;
    for (stopPoint& p : points_)
      if (at && !p.watch && p.where == *at) here = &p;
    if (!here) {
      complain("not stopped at a breakpoint: continue N needs one to pass over");
      return;
    }
    here->ignore = *n - 1;
    say("Will pass over breakpoint " + Decimal(here->number) + " the next " + counted(*n - 1, "time"));
  }
  advance(0);
}

void Session::stepCommand(std::string_view arg) {
  uint64_t lines = 1;
  if (!arg.empty()) {
    std::string why;
    const auto n = ParseNumber(arg, "a count", why);
    if (!n) {
      complain(why);
      return;
    }
    if (*n == 0) {
      complain("step at least one line");
      return;
    }
    lines = *n;
  }
  advance(lines);
}

std::optional<uint64_t> Session::lineArgument(std::string_view arg) {
  std::string why;
  const auto n = ParseNumber(arg, "a line", why);
  if (!n) {
    complain(why);
    return std::nullopt;
  }
  if (listing_.Find(*n) == listing_.Rows().size()) {
    complain("the program has no line " + Decimal(*n));
    return std::nullopt;
  }
  return n;
}

void Session::untilCommand(std::string_view arg) {
  if (!arg.empty()) {
    advanceCommand(arg);
    return;
  }
  // As gdb's until leaves a loop: on to the first line numbered above this one (or another stop).
  if (!running()) return;
  advance(0, std::nullopt, run_->CurrentLine());
}

void Session::advanceCommand(std::string_view arg) {
  const auto n = lineArgument(arg);
  if (!n || !running()) return;
  run_->SetBreakpoint(*n);
  advance(0, *n);
  if (run_) syncStops();
}

void Session::jumpCommand(std::string_view arg) {
  if (arg.empty()) {
    complain("jump needs the LINE to go on from (\"p jump\" shows the jump register)");
    return;
  }
  const auto n = lineArgument(arg);
  if (!n || !running()) return;
  if (error err = run_->JumpTo(*n)) {
    complain(WithoutPrefix(err));
    return;
  }
  tt_->Changed();  // going back stops here
  say("Continuing at " + where(*n));
  // The line jumped to runs even when it has a breakpoint, as gdb's jump does.
  advance(0);
}

// ---- Breakpoints and watches ----------------------------------------------------------------

void Session::breakCommand(std::string_view arg) { setBreakpoint(arg, false); }
void Session::tbreakCommand(std::string_view arg) { setBreakpoint(arg, true); }

void Session::setBreakpoint(std::string_view arg, bool temporary) {
  std::string_view lineText = arg, conditionText;
  // "if" as a word of its own starts the condition.
  for (size_t i = 0; i + 2 <= arg.size(); ++i) {
    if (arg.substr(i, 2) == "if" && (i == 0 || std::isspace(static_cast<unsigned char>(arg[i - 1]))) &&
        (i + 2 == arg.size() || std::isspace(static_cast<unsigned char>(arg[i + 2])))) {
      lineText = Trim(arg.substr(0, i));
      conditionText = Trim(arg.substr(i + 2));
      if (conditionText.empty()) {
        complain("a condition is missing after \"if\"");
        return;
      }
      break;
    }
  }
  uint64_t n;
  if (lineText.empty()) {
    const auto current = run_ ? run_->CurrentLine() : std::nullopt;
    if (!current) {
      complain("the program is not running: give the line to break at");
      return;
    }
    n = *current;
  } else {
    const auto parsed = lineArgument(lineText);
    if (!parsed) return;
    n = *parsed;
  }
  stopPoint p;
  p.number = nextPoint_;
  p.where = n;
  p.temporary = temporary;
  if (!conditionText.empty()) {
    std::string why;
    p.condition = Condition::Parse(conditionText, why);
    if (!p.condition) {
      complain("the condition " + Quote(conditionText) + ": " + why);
      return;
    }
  }
  ++nextPoint_;
  points_.push_back(std::move(p));
  if (run_) run_->SetBreakpoint(n);
  say(std::string(temporary ? "Temporary breakpoint " : "Breakpoint ") + Decimal(points_.back().number) +
      " set at " + where(n));
}

void Session::watchCommand(std::string_view arg) {
  std::string why;
  const auto v = ParseVariable(arg, why);
  if (!v) {
    complain(why);
    return;
  }
  stopPoint p;
  p.number = nextPoint_++;
  p.watch = true;
  p.where = *v;
  points_.push_back(std::move(p));
  if (run_) run_->Watch(*v);
  say("Watch " + Decimal(points_.back().number) + " set on " + VariableName(*v) + " (now " +
      StateForm(run_ ? run_->Variable(*v) : VariableState{}) + ")");
}

void Session::unwatchCommand(std::string_view arg) {
  std::string why;
  const auto v = ParseVariable(arg, why);
  if (!v) {
    complain(why);
    return;
  }
  const size_t removed = std::erase_if(points_, [&](const stopPoint& p) { return p.watch && p.where == *v; });
  if (removed == 0) {
    complain("no watch on " + VariableName(*v));
    return;
  }
  if (run_) syncStops();
  say("Deleted the watch on " + VariableName(*v));
}

Session::stopPoint* Session::pointArgument(std::string_view arg) {
  std::string why;
  const auto n = ParseNumber(arg, "a breakpoint number", why);
  if (!n) {
    complain(why);
    return nullptr;
  }
  for (stopPoint& p : points_)
    if (static_cast<uint64_t>(p.number) == *n) return &p;
  complain("no breakpoint or watch number " + Decimal(*n) + " (\"info breakpoints\" lists them)");
  return nullptr;
}

void Session::deleteCommand(std::string_view arg) {
  if (arg.empty()) {
    if (points_.empty()) {
      say("No breakpoints or watches to delete");
      return;
    }
    const auto watches = static_cast<uint64_t>(
        std::count_if(points_.begin(), points_.end(), [](const stopPoint& p) { return p.watch; }));
    const uint64_t breaks = points_.size() - watches;
    points_.clear();
    if (run_) syncStops();
    std::string text = "Deleted ";
    if (breaks) text += counted(breaks, "breakpoint");
    if (breaks && watches) text += " and ";
    if (watches) text += counted(watches, "watch");
    if (watches > 1) text.insert(text.size() - 1, "e");  // "watches"
    say(text);
    return;
  }
  while (!arg.empty()) {
    const std::string_view word = NextWord(arg);
    stopPoint* p = pointArgument(word);
    if (!p) return;
    const int number = p->number;
    const std::string what = p->watch ? "watch " : "breakpoint ";
    std::erase_if(points_, [&](const stopPoint& q) { return q.number == number; });
    say("Deleted " + what + Decimal(static_cast<uint64_t>(number)));
  }
  if (run_) syncStops();
}

void Session::clearCommand(std::string_view arg) {
  const auto n = lineArgument(arg);
  if (!n) return;
  std::string numbers;
  std::erase_if(points_, [&](const stopPoint& p) {
    if (p.watch || p.where != *n) return false;
    numbers += (numbers.empty() ? "" : " ") + Decimal(static_cast<uint64_t>(p.number));
    return true;
  });
  if (numbers.empty()) {
    complain("no breakpoint at line " + Decimal(*n));
    return;
  }
  if (run_) syncStops();
  say("Deleted breakpoint " + numbers);
}

void Session::enableCommand(std::string_view arg) { enable(arg, true); }
void Session::disableCommand(std::string_view arg) { enable(arg, false); }

void Session::enable(std::string_view arg, bool on) {
  if (arg.empty()) {
    for (stopPoint& p : points_) p.enabled = on;
  }
  while (!arg.empty()) {
    stopPoint* p = pointArgument(NextWord(arg));
    if (!p) break;
    p->enabled = on;
  }
  if (run_) syncStops();
}

void Session::conditionCommand(std::string_view arg) {
  stopPoint* p = pointArgument(NextWord(arg));
  if (!p) return;
  if (p->watch) {
    complain("watch " + Decimal(static_cast<uint64_t>(p->number)) + " takes no condition");
    return;
  }
  if (arg.empty()) {
    p->condition.reset();
    say("Breakpoint " + Decimal(static_cast<uint64_t>(p->number)) + " now stops unconditionally");
    return;
  }
  std::string why;
  auto c = Condition::Parse(arg, why);
  if (!c) {
    complain("the condition " + Quote(arg) + ": " + why);
    return;
  }
  p->condition = std::move(c);
}

void Session::ignoreCommand(std::string_view arg) {
  stopPoint* p = pointArgument(NextWord(arg));
  if (!p) return;
  if (p->watch) {
    complain("watch " + Decimal(static_cast<uint64_t>(p->number)) +
             " stops at every change: ignore is for breakpoints");
    return;
  }
  std::string why;
  const auto n = ParseNumber(arg, "a count", why);
  if (!n) {
    complain(why);
    return;
  }
  p->ignore = *n;
  say("Will pass over breakpoint " + Decimal(static_cast<uint64_t>(p->number)) + " the next " +
      counted(*n, "time"));
}

// ---- Looking at the run -------------------------------------------------------------------

void Session::infoCommand(std::string_view arg) {
  if (arg.empty()) {
    if (!run_) return;
    Execution& run = *run_;
    if (auto n = run.CurrentLine()) {
      say("At " + where(*n));
    } else if (run.Err()) {
      say("Failed: " + run.Err()->Error());
    } else {
      say("Ended normally");
    }
    say(counted(run.LinesExecuted(), "line") + " run, jump = " + (run.Jump() ? "1" : "0") + ", " +
        counted(run.BytesRead(), "byte") + " read, " + counted(run.BytesWritten(), "byte") + " written");
    return;
  }
  static constexpr const char* kBreakpoints[] = {"breakpoints", "b",       "break",
                                                 "watch",       "watches", "watchpoints"};
  for (const char* w : kBreakpoints) {
    if (arg == w) {
      infoBreakpoints();
      return;
    }
  }
  if (arg == "display" || arg == "displays") {
    displayCommand("");
    return;
  }
  complain("unknown info " + Quote(arg) + ": \"info\", \"info breakpoints\" or \"info display\"");
}

void Session::infoBreakpoints() {
  if (points_.empty()) {
    say("No breakpoints or watches");
    return;
  }
  say("Num  Type        Disp  Enb  What");
  for (const stopPoint& p : points_) {
    std::string num = Decimal(static_cast<uint64_t>(p.number));
    num.resize(std::max<size_t>(num.size() + 1, 5), ' ');
    std::string text = num + (p.watch ? "watch       " : "breakpoint  ") +
                       (p.temporary ? "del   " : "keep  ") + (p.enabled ? "y    " : "n    ");
    if (p.watch) {
      text += VariableName(p.where) + " (now " + StateForm(run_ ? run_->Variable(p.where) : VariableState{}) +
              ")";
    } else {
      text += where(p.where);
    }
    say(text);
    if (p.condition) say("        stop only if " + p.condition->Text());
    if (p.hits)
      say(std::string("        ") + (p.watch ? "watch" : "breakpoint") + " already hit " +
          counted(p.hits, "time"));
    if (p.ignore) say("        will pass over the next " + counted(p.ignore, "crossing"));
  }
}

void Session::printCommand(std::string_view arg) {
  std::string why;
  const auto e = Expression::Parse(arg, why);
  if (!e) {
    complain(why);
    return;
  }
  if (!run_) return;
  const auto shown = e->Show(*run_, why);
  if (!shown) {
    complain(e->Text() + ": " + why);
    return;
  }
  say(*shown);
}

void Session::displayCommand(std::string_view arg) {
  if (arg.empty()) {
    if (displays_.empty()) {
      say("No displays");
      return;
    }
    showDisplays();
    return;
  }
  std::string why;
  auto e = Expression::Parse(arg, why);
  if (!e) {
    complain(why);
    return;
  }
  displays_.push_back({nextDisplay_++, std::move(*e)});
  if (run_ && !run_->Done()) {
    const display& d = displays_.back();
    const auto shown = d.expr.Show(*run_, why);
    say(Decimal(static_cast<uint64_t>(d.number)) + ": " + (shown ? *shown : d.expr.Text() + ": " + why));
  }
}

void Session::undisplayCommand(std::string_view arg) {
  if (arg.empty()) {
    displays_.clear();
    return;
  }
  while (!arg.empty()) {
    std::string why;
    const auto n = ParseNumber(NextWord(arg), "a display number", why);
    if (!n) {
      complain(why);
      return;
    }
    if (!std::erase_if(displays_, [&](const display& d) { return static_cast<uint64_t>(d.number) == *n; })) {
      complain("no display number " + Decimal(*n));
      return;
    }
  }
}

void Session::examineCommand(std::string_view arg) {
  uint64_t count = 8;
  if (!arg.empty() && arg[0] == '/') {
    std::string_view rest = arg.substr(1);
    const std::string_view countText = NextWord(rest);
    std::string why;
    const auto n = ParseNumber(countText, "a count", why);
    if (!n) {
      complain(why);
      return;
    }
    constexpr uint64_t kMost = 4096;
    if (*n == 0 || *n > kMost) {
      complain("x shows from 1 to " + Decimal(kMost) + " variables");
      return;
    }
    count = *n;
    arg = rest;
  }
  std::string why;
  const auto first = ParseVariable(arg, why);
  if (!first) {
    complain(why);
    return;
  }
  if (!run_) return;
  std::vector<std::string> addresses;
  for (uint64_t row = 0; row < count; row += 16) {
    std::string text = VariableName(*first + row);
    text.resize(std::max<size_t>(text.size(), 8), ' ');
    for (uint64_t i = row; i < count && i < row + 16; ++i) {
      const uint64_t v = *first + i;  // wraps around past 2^64 - 1, as THE VALUE BEYOND does
      const VariableState s = run_->Variable(v);
      text += ' ';
      switch (s.kind) {
        case VariableState::Unassigned: text += '.'; break;
        case VariableState::Bit: text += s.bit ? '1' : '0'; break;
        case VariableState::Address:
          text += '&';
          addresses.push_back("  " + VariableName(v) + " = " + StateForm(s));
          break;
      }
    }
    say(text);
  }
  for (const std::string& a : addresses) say(a);
}

void Session::setCommand(std::string_view arg) {
  std::string_view rest = arg;
  const std::string_view first = NextWord(rest);
  if (first == "var" || first == "variable") arg = rest;
  const size_t eq = arg.find('=');
  if (eq == std::string_view::npos || arg.substr(eq, 2) == "==") {
    complain("set needs \"var VARIABLE = VALUE\" or \"jump = BIT\"");
    return;
  }
  std::string why;
  const auto left = Expression::Parse(arg.substr(0, eq), why);
  const auto right = left ? Expression::Parse(arg.substr(eq + 1), why) : std::nullopt;
  if (!left || !right) {
    complain(why);
    return;
  }
  if (!running()) return;
  std::optional<uint64_t> variable;
  if (const auto failure = Assign(*run_, *left, *right, variable)) {
    complain(*failure);
    return;
  }
  tt_->Changed();  // going back stops here
  if (!variable) {
    say(std::string("jump = ") + (run_->Jump() ? "1" : "0"));
    return;
  }
  std::string shown;
  say(Expression::Parse(VariableName(*variable), why)->Show(*run_, shown).value_or(""));
}

void Session::listCommand(std::string_view arg) {
  const auto& rows = listing_.Rows();
  std::optional<uint64_t> center;
  const auto current = !run_ ? std::nullopt : run_->CurrentLine() ? run_->CurrentLine() : run_->FailedLine();
  if (!arg.empty()) {
    center = lineArgument(arg);
    if (!center) return;
  } else {
    center = current;
    if (!center) {
      complain("the program is not running: give the line to list");
      return;
    }
  }
  const auto& order = listing_.SourceOrder();
  const size_t row = listing_.Find(*center);
  const size_t at = static_cast<size_t>(std::find(order.begin(), order.end(), row) - order.begin());
  const size_t first = at >= 3 ? at - 3 : 0;
  const size_t last = std::min(order.size(), at + 4);
  size_t width = 1;
  for (size_t k = first; k < last; ++k) width = std::max(width, Decimal(rows[order[k]].number).size());
  for (size_t k = first; k < last; ++k) {
    const auto& r = rows[order[k]];
    std::string text = current == r.number ? "=> " : "   ";
    const bool marked = std::any_of(points_.begin(), points_.end(), [&](const stopPoint& p) {
      return !p.watch && p.enabled && p.where == r.number;
    });
    text += marked ? '*' : ' ';
    const std::string number = Decimal(r.number);
    text += std::string(width - number.size() + 1, ' ') + number + "  ";
    const std::string source = listing_.SourceText(order[k]);
    text += source.empty() ? r.shortForm : source;
    say(text);
  }
}

void Session::outputCommand(std::string_view arg) {
  if (!arg.empty()) {
    complain("output takes no arguments");
    return;
  }
  if (!run_) return;
  Execution& run = *run_;
  unsigned count = 0;
  const uint8_t bits = run.PendingOutputBits(count);
  std::string text = "Output: " + counted(run.BytesWritten(), "byte");
  // After the end, what the writer holds is the completing 0 bits, which are never sent.
  if (count > 0 && !run.Done())
    text += ", and " + counted(count, "bit") + " of the next: " + BitsForm(bits, count);
  // As the run stands, which may be back before what was written.
  const std::string last = tt_->OutputTail(kShownTail);
  if (last.size() < run.BytesWritten()) text += "; the last " + Decimal(last.size()) + ":";
  say(text);
  if (!last.empty()) say(HexDump(last, run.BytesWritten() - last.size()));
  outputShown_ = std::max(outputShown_, output_.Written());
}

void Session::inputCommand(std::string_view arg) {
  if (!arg.empty()) {
    complain("input takes no arguments");
    return;
  }
  if (!run_) return;
  Execution& run = *run_;
  unsigned used = 0;
  const uint8_t byte = run.CurrentInputByte(used);
  std::string text = "Input: " + counted(run.BytesRead(), "byte") + " read";
  if (used > 0 && used < 8) {
    text += "; byte " + ByteForm(byte) + " is being read, " + counted(used, "bit") +
            " of it used: " + BitsForm(static_cast<uint8_t>(byte >> (8 - used)), used);
  }
  const std::string last = tt_->InputTail(kShownTail);
  if (last.size() < run.BytesRead()) text += "; the last " + Decimal(last.size()) + ":";
  say(text);
  if (!last.empty()) say(HexDump(last, run.BytesRead() - last.size()));
}

// ---- The session itself ---------------------------------------------------------------------

void Session::sourceCommand(std::string_view arg) {
  if (arg.empty()) {
    complain("source needs the FILE to read commands from");
    return;
  }
  const std::string path(arg);
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    complain(NewPathError("open", path, errno)->Error());
    return;
  }
  if (sourceDepth_ >= 16) {
    complain("source files nest too deeply (at most 16)");
    return;
  }
  ++sourceDepth_;
  bool anyFailed = false;
  std::string text;
  while (std::getline(file, text)) {
    const Outcome o = Command(text, false);
    anyFailed = anyFailed || o == Outcome::failed;
    if (o == Outcome::quit) break;
  }
  --sourceDepth_;
  failed_ = anyFailed;
}

void Session::helpCommand(std::string_view arg) {
  if (!arg.empty()) {
    const command* c = find(arg);
    if (!c) {
      complain("no command " + Quote(arg) + " (\"help\" lists the commands)");
      return;
    }
    std::string text = std::string(c->name) + (*c->usage ? " " : "") + c->usage + ": " + c->summary + "\n";
    if (*c->aliases) text += std::string("Also: ") + c->aliases + "\n";
    if (c->details) text += std::string(c->details) + "\n";
    say(text);
    return;
  }
  std::string text =
      "Commands (numbers in decimal, in hex after 0x, or as ZERO and ONE; \"help COMMAND\" tells more):\n";
  for (const command& c : commands()) {
    // The name, its usual short form in brackets, and the arguments.
    std::string head = std::string("  ") + c.name;
    std::string_view aliases = c.aliases;
    const std::string_view shortForm = NextWord(aliases);
    if (!shortForm.empty()) head += " [" + std::string(shortForm) + "]";
    if (*c.usage) head += std::string(" ") + c.usage;
    head.resize(std::max<size_t>(head.size() + 2, 36), ' ');
    text += head + c.summary;
    if (!aliases.empty()) {
      std::string more;
      while (!aliases.empty()) more += (more.empty() ? "" : ", ") + std::string(NextWord(aliases));
      text += "; also " + more;
    }
    text += "\n";
  }
  text +=
      "On a terminal an empty line repeats the last step or continue; a line that starts with #\n"
      "is a comment.\n";
  say(text);
}

void Session::quitCommand(std::string_view arg) {
  if (arg.empty()) return;
  std::string why;
  const auto n = ParseNumber(arg, "an exit status", why);
  if (!n || *n > 255) {
    complain(n ? "an exit status is at most 255" : why);
    return;
  }
  quitStatus_ = static_cast<int>(*n);
}

}  // namespace zuv::debugger
