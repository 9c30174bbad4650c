// The session's breakpoints and watches: one numbered list of stop points, as gdb keeps them,
// which the run's own breakpoints and watches follow (syncStops).
#include <algorithm>

#include "control/describe.h"
#include "control/origin.h"
#include "text/quote.h"
#include "zuvdb/arguments.h"
#include "zuvdb/bytes.h"
#include "zuvdb/session.h"

namespace zuv::debugger {

// ---- Breakpoints and watches ----------------------------------------------------------------

void Session::breakCommand(std::string_view arg) { setBreakpoint(arg, false); }
void Session::tbreakCommand(std::string_view arg) { setBreakpoint(arg, true); }

// Cuts a command's argument at the first "if" that stands as a word: "12 if C" gives before "12"
// and condition "C". Without one, before is the whole argument and condition is empty, which
// callers take as unconditional. False means the complaint has been made and the caller should
// just return.
bool Session::splitCondition(std::string_view arg, std::string_view& before, std::string_view& condition) {
  before = arg;
  condition = {};
  // "if" as a word of its own starts the condition.
  for (size_t i = 0; i + 2 <= arg.size(); ++i) {
    // Both neighbours must be spaces or the ends of the text, so letters inside a longer word do
    // not match. The cast matters because isspace is undefined for negative char values.
    if (arg.substr(i, 2) == "if" && (i == 0 || std::isspace(static_cast<unsigned char>(arg[i - 1]))) &&
        (i + 2 == arg.size() || std::isspace(static_cast<unsigned char>(arg[i + 2])))) {
      before = Trim(arg.substr(0, i));
      condition = Trim(arg.substr(i + 2));
      if (condition.empty()) {
        complain("a condition is missing after \"if\"");
        return false;
      }
      break;
    }
  }
  return true;
}

// Text with a colon is offered to sourceBreakpoint first when a source map is loaded; if that
// declines, it is parsed as a line like any other. With no line text, which includes an argument
// that starts with "if", the breakpoint goes to the run's current line, so a run standing at a
// line is required.
void Session::setBreakpoint(std::string_view arg, bool temporary) {
  std::string_view lineText, conditionText;
  if (!splitCondition(arg, lineText, conditionText)) return;
  if (map_ && lineText.find(':') != std::string_view::npos &&
      sourceBreakpoint(lineText, conditionText, temporary))
    return;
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
  addBreakpoint(n, conditionText, temporary);
}

std::string Session::stopPoint::passingOver(uint64_t times) const {
  return "Will pass over breakpoint " + std::to_string(number) + " the next " + Counted(times, "time");
}

// The number is used up only after the condition has parsed, so a rejected command leaves neither
// a stop point nor a gap in the numbering. Since p is moved into the list, the message reads the
// stored entry instead.
void Session::addBreakpoint(uint64_t n, std::string_view conditionText, bool temporary) {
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
  say(points_.back().breakpointName() + " set at " + where(n));
}

void Session::watchCommand(std::string_view arg) { setWatch(arg, stopPoint::writes); }
void Session::rwatchCommand(std::string_view arg) { setWatch(arg, stopPoint::reads); }
void Session::awatchCommand(std::string_view arg) { setWatch(arg, stopPoint::both); }

// Everything that can fail comes before the list is touched: the variable and the condition are
// both parsed before a number is taken. A watch shares the numbering of the breakpoints, and its
// place holds a variable number where a breakpoint's holds a line.
void Session::setWatch(std::string_view arg, stopPoint::accessKind access) {
  std::string_view variableText = arg, conditionText;
  if (!splitCondition(arg, variableText, conditionText)) return;
  std::string why;
  const auto v = ParseVariable(variableText, why);
  if (!v) {
    complain(why);
    return;
  }
  stopPoint p;
  p.watch = true;
  p.access = access;
  p.where = *v;
  if (!conditionText.empty()) {
    p.condition = Condition::Parse(conditionText, why);
    if (!p.condition) {
      complain("the condition " + Quote(conditionText) + ": " + why);
      return;
    }
  }
  p.number = nextPoint_++;
  points_.push_back(std::move(p));
  if (run_) syncStops();
  // Indexed by the access kind, so the order of the strings must follow the values of the enum;
  // watchLabel and infoBreakpoints have tables with the same dependency.
  static const char* const kinds[] = {"Watch ", "Read watch ", "Access watch "};
  say(kinds[access] + Decimal(points_.back().number) + " set on " + VariableName(*v) + " (now " +
      StateForm(run_ ? run_->Variable(*v) : VariableState{}) + ")");
}

// Tells whether a watch that was touched may stop the run. A watch with a condition needs a live
// run, because the test dereferences run_. A true result can also mean that the test failed, in
// which case failure holds the reason.
bool Session::watchLets(const stopPoint& p, std::string& failure) {
  if (!p.condition) return true;
  const auto holds = p.condition->Holds(*run_, failure);
  if (!holds) {
    // A condition that cannot be tested stops the run, and says why.
    complain("the condition of watch " + Decimal(static_cast<uint64_t>(p.number)) + " (" +
             p.condition->Text() + ") fails: " + failure);
    return true;
  }
  return *holds;
}

// Gives the opening label for the first hit in a message and a comma with a lower-case label for
// later ones, so that several hits join into one sentence.
std::string Session::watchLabel(const stopPoint& p, bool first) {
  static const char* const kFirst[] = {"Watch ", "Read watch ", "Access watch "};
  static const char* const kMore[] = {", watch ", ", read watch ", ", access watch "};
  return (first ? kFirst : kMore)[p.access];
}

// Uses the same filter as the loop in readWatchHits: enabled watches whose access is not writes
// alone. The two must change together, or this answer no longer matches what that method reports.
bool Session::readWatched() const {
  return std::any_of(points_.begin(), points_.end(), [](const stopPoint& p) {
    return p.watch && p.enabled && p.access != stopPoint::writes;
  });
}

// Reports the watches whose variable the line at this number reads, and counts a hit for each. The
// result is empty when there is no such line or no watch fires. Watches 2 (read) and 3 (access) on
// one variable V holding 1 give "Read watch 2 V: 1 read, access watch 3 V: 1 read".
std::string Session::readWatchHits(uint64_t at) {
  const line* l = prog_.Find(at);
  if (!l) return "";
  const std::vector<OperandRead> reads = ReadsOf(*run_, *l);
  std::string text;
  for (stopPoint& p : points_) {
    if (!p.watch || !p.enabled || p.access == stopPoint::writes) continue;
    // Taking just the first matching read means a line that reads the variable twice still counts
    // as one hit.
    const auto read = std::find_if(reads.begin(), reads.end(), [&](const OperandRead& r) {
      return (r.use == OperandRead::Bit || r.use == OperandRead::Pointer) && r.number == p.where;
    });
    if (read == reads.end()) continue;
    std::string failure;
    // The condition is tested only after a matching read was found, so a condition that cannot be
    // tested complains only on lines that touch its variable. A watch held back here gains no hit.
    if (!watchLets(p, failure)) continue;
    ++p.hits;
    text += watchLabel(p, text.empty()) + Decimal(static_cast<uint64_t>(p.number)) + " " +
            VariableName(p.where) + ": " +
            (read->use == OperandRead::Bit ? (read->bit ? "1" : "0") : StateForm(run_->Variable(p.where))) +
            " read";
  }
  return text;
}

void Session::unwatchCommand(std::string_view arg) {
  std::string why;
  const auto v = ParseVariable(arg, why);
  if (!v) {
    complain(why);
    return;
  }
  // Matches by variable alone, so write, read and access watches on it all go at once.
  const size_t removed = std::erase_if(points_, [&](const stopPoint& p) { return p.watch && p.where == *v; });
  if (removed == 0) {
    complain("no watch on " + VariableName(*v));
    return;
  }
  if (run_) syncStops();
  say("Deleted the watch on " + VariableName(*v));
}

void Session::deleteCommand(std::string_view arg) {
  if (arg.empty()) {
    if (points_.empty()) {
      say("No breakpoints or watches to delete");
      return;
    }
    // Counted before the list is cleared, since the message needs both totals afterwards.
    const auto watches = static_cast<uint64_t>(
        std::count_if(points_.begin(), points_.end(), [](const stopPoint& p) { return p.watch; }));
    const uint64_t breaks = points_.size() - watches;
    points_.clear();
    if (run_) syncStops();
    std::string text = "Deleted ";
    if (breaks) text += Counted(breaks, "breakpoint");
    if (breaks && watches) text += " and ";
    if (watches) text += Counted(watches, "watch");
    // The plain plural would end in "watchs"; inserting before the last letter works because the
    // watches are named last.
    if (watches > 1) text.insert(text.size() - 1, "e");  // "watches"
    say(text);
    return;
  }
  while (!arg.empty()) {
    const std::string_view word = NextWord(arg);
    stopPoint* p = pointArgument(word);
    if (!p) return;
    // Number and kind are copied out first: p points into points_, and erasing there leaves it
    // unusable for the message.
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
  // The predicate also collects the numbers for the message. Watches are skipped before the
  // comparison because their place is a variable number, which could equal the line.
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

// No argument means every stop point. Otherwise the words are taken in turn, and one that names no
// stop point ends the loop; those before it keep their new state and still reach the run through
// syncStops.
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
  // Parsed into a separate value, so that a mistyped condition leaves the old one in force.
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
  // Replaces the earlier count and does not add to it; a count of 0 therefore ends the passing
  // over.
  p->ignore = *n;
  say(p->passingOver(*n));
}

void Session::infoBreakpoints() {
  if (points_.empty()) {
    say("No breakpoints or watches");
    return;
  }
  say("Num  Type        Disp  Enb  What");
  for (const stopPoint& p : points_) {
    std::string num = Decimal(static_cast<uint64_t>(p.number));
    // Pads to the five columns of the "Num" heading, yet keeps at least one space: 12 becomes five
    // characters wide, 12345 becomes six.
    num.resize(std::max<size_t>(num.size() + 1, 5), ' ');
    static const char* const kinds[] = {"watch       ", "read watch  ", "acc watch   "};
    std::string text = num + (p.watch ? kinds[p.access] : "breakpoint  ") +
                       (p.temporary ? "del   " : "keep  ") + (p.enabled ? "y    " : "n    ");
    if (p.watch) {
      // Before a run exists there is no variable to ask, so a default state is shown, as in the
      // message of setWatch.
      text += VariableName(p.where) + " (now " + StateForm(run_ ? run_->Variable(p.where) : VariableState{}) +
              ")";
    } else {
      text += where(p.where);
    }
    say(text);
    if (p.condition) say("        stop only if " + p.condition->Text());
    if (p.hits)
      say(std::string("        ") + (p.watch ? "watch" : "breakpoint") + " already hit " +
          Counted(p.hits, "time"));
    if (p.ignore) say("        will pass over the next " + Counted(p.ignore, "crossing"));
  }
}

}  // namespace zuv::debugger
