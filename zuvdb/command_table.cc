// The session's commands in one table (name, short forms, usage, help, handler), how a typed
// name finds its entry, and "help", which reads the table.
#include <algorithm>

#include "text/quote.h"
#include "zuvdb/arguments.h"
#include "zuvdb/session.h"

namespace zuv::debugger {

using command = Session::command;

// The commands, in the order "help" lists them. A new command is one entry here and one
// member function.
std::span<const Session::command> Session::commands() {
  // An entry gives the name, short forms, usage, summary, details, handler and one or two flags;
  // one that writes a single flag leaves the second at its default. Short forms and usage must be
  // "" where there are none, because find and helpCommand read through them without a null test;
  // details may be null. Short forms are parted by blanks, and the first is the one "help" puts in
  // brackets. If two entries shared a word, find would take the earlier one.
  static const command kCommands[] = {
      {"run", "r restart", "[< FILE]", "start the program over from its first line and continue",
       "The input file is opened again (with \"< FILE\", FILE, for this run and the next ones),\n"
       "so that a file is read from its start, and the output file is emptied.",
       &Session::runCommand, false},
      {"start", "", "[< FILE]", "start the program over and stop before its first line", nullptr,
       &Session::startCommand, false},
      {"kill", "", "", "end the run (run or start begins a new one)", nullptr, &Session::killCommand, false},
      {"continue", "c cont", "[N]", "run until a breakpoint, a watch, the end or a failure",
       "With N, the breakpoint the run stands at is passed over N-1 more times.", &Session::continueCommand,
       true},
      {"step", "s next n", "[N]", "run one line, or N lines", nullptr, &Session::stepCommand, true, true},
      {"stepi", "si", "[N]", "run one zuv line, or N, also with a source map", nullptr,
       &Session::stepiCommand, true, true},
      {"until", "u", "[LINE]", "run until LINE, or another stop",
       "Without LINE, until a line numbered above the current one is about to run: out of a loop\n"
       "that jumps back.",
       &Session::untilCommand, true},
      {"advance", "", "LINE", "run until LINE, or another stop", nullptr, &Session::advanceCommand, false},
      {"reverse-step", "rs reverse-next rn", "[N]", "go back one line, or N lines", nullptr,
       &Session::reverseStepCommand, true, true},
      {"reverse-stepi", "rsi", "[N]", "go back one zuv line, or N, also with a source map", nullptr,
       &Session::reverseStepiCommand, true},
      {"reverse-continue", "rc", "", "go back to the last breakpoint or watch hit before now (or the start)",
       "A breakpoint counts when it is enabled and its condition holds; a watch stops before the line\n"
       "that changed its variable. Each crossing met going back counts as a hit, as going forward, and\n"
       "passes over one of those that ignore asked for: after \"ignore 1 2\", reverse-continue goes\n"
       "back past the two latest crossings of breakpoint 1 and stops at the third.",
       &Session::reverseContinueCommand, true},
      {"last-write", "", "VARIABLE", "go back to just before the line that last wrote the variable",
       "The line that last assigned to it, or first made it a bit variable by reading it or taking\n"
       "its address; it runs next. \"last-write jump\" goes back to the last READ or jump = ...",
       &Session::lastWriteCommand, false, true},
      {"next-write", "", "VARIABLE", "go forward to just before the line that next writes the variable",
       "Within the part of the run already seen, or else running on until a line writes it (Ctrl-C\n"
       "stops the search).",
       &Session::nextWriteCommand, false, true},
      {"history", "", "VARIABLE [FROM [TO]]", "every write of the variable (or jump), oldest first",
       "Each write with its time (the lines run before it), its line, and the state before and\n"
       "after it. FROM and TO are times: the writes from FROM on and before TO, in the part of the\n"
       "run seen so far (without them, all of it). goto-time TIME goes to just before a write.\n"
       "Ctrl-C stops the listing.",
       &Session::historyCommand, false, true},
      {"why", "", "VARIABLE [DEPTH]", "where the variable's value (or jump's) came from",
       "The line that wrote the value, what that line read, and where each of those came from,\n"
       "DEPTH steps deep (8 without DEPTH): down to literals, input bits and variables never written.\n"
       "A value copied through a chain of single assignments is one step, its copies after \"<-\".",
       &Session::whyCommand, false, true},
      {"goto-time", "", "TIME", "go to the moment after TIME lines have run, back or forward",
       "The time of a moment is the number of lines run before it, as info shows it; going forward\n"
       "past what has run, the program runs on, with no stop, to TIME or its end.",
       &Session::gotoTimeCommand, false, true},
      {"finish", "reverse-finish", "", "(zuv has no calls to finish)", nullptr, &Session::finishCommand,
       false, true},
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
      {"watch", "", "VARIABLE [if CONDITION]", "stop after a line that changes the variable's state",
       "With a condition, only when it holds after the change: watch v5 if v5 == 1.", &Session::watchCommand,
       false},
      {"rwatch", "", "VARIABLE [if CONDITION]", "stop after a line that reads the variable",
       "A read is the bit read for NAND, a copy, or THE JUMP REGISTER EQUALS, or the address followed\n"
       "through THE VALUE AT or THE VALUE BEYOND. Going forward only; a continue with one stops before\n"
       "each line that may read it, so it runs at stepping speed there.",
       &Session::rwatchCommand, false},
      {"awatch", "", "VARIABLE [if CONDITION]", "stop after a line that reads or changes the variable",
       nullptr, &Session::awatchCommand, false},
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
      {"info", "i", "[breakpoints|display|registers]",
       "where the run stands, the breakpoints and watches, the displays, or the registers",
       "info registers (info reg, i r): the jump register, where the input and the output stand, the\n"
       "time (the lines run).",
       &Session::infoCommand, false, true},
      {"print", "p", "[/x|/t|/d] EXPRESSION", "the value of an expression, found without changing the run",
       "Expressions in the short form zuvdb prints (or the language's own words):\n"
       "  p v5      p *v0      p v0[1] (or >v0)      p &v3      p v1 NAND v2      p jump\n"
       "A variable shows its state: unassigned, its bit, or the address it holds and the bit there.\n"
       "p/x shows variable numbers, addresses and bits in hex, p/t in binary digits.",
       &Session::printCommand, false, true},
      {"display", "", "[EXPRESSION]", "print the expression at every stop (without one: show them all)",
       nullptr, &Session::displayCommand, false, true},
      {"undisplay", "", "[N...]", "stop displaying (all without N)", nullptr, &Session::undisplayCommand,
       false, true},
      {"x", "", "[/COUNT[b]] VARIABLE", "COUNT variables from VARIABLE on (8 without COUNT): x/64 v100",
       "One row of 16 a line: each variable's bit (0 or 1), . for unassigned, & for an address\n"
       "variable, whose address the lines below the rows give. x/8b v100: 8 bytes, each of eight\n"
       "variables from v100 on (the first the most significant bit, unassigned as 0), in hex: .. for\n"
       "eight unassigned, && for one with an address variable.",
       &Session::examineCommand, false, true},
      {"set", "", "var VARIABLE = VALUE | jump = BIT", "change a variable or the jump register",
       "Only to what the language could hold: a bit variable takes a bit, an address variable an\n"
       "address (&v7), and an unassigned one either. The value may be any expression:\n"
       "  set var v7 = 1      set var *v0 = v3      set var v2 = &v9      set jump = 0",
       &Session::setCommand, false, true},
      {"list", "l", "[LINE | FIRST,LAST]", "the current line (or LINE) and its neighbours, as source text",
       "list 1,5: the lines from line 1 to line 5 in the order of the source; list 5, and list ,5:\n"
       "ten lines from line 5, or up to it.",
       &Session::listCommand, false, true},
      {"output", "", "", "how many bytes were written, the last of them, and the bits of the next byte",
       nullptr, &Session::outputCommand, false, true},
      {"input", "", "", "how many bytes were read, the last of them, and the bits used of the last one",
       nullptr, &Session::inputCommand, false, true},
      {"source", "", "FILE", "run the commands in FILE", nullptr, &Session::sourceCommand, false},
      {"help", "h", "[COMMAND]", "the commands, or more about one", nullptr, &Session::helpCommand, false,
       true},
      {"quit", "q exit", "[STATUS]", "end the session (with exit status STATUS)", nullptr,
       &Session::quitCommand, false},
  };
  // The array is static, so this span, and the pointers that find takes from it, stay valid until
  // the process ends.
  return kCommands;
}

// Full names only, in table order: the short forms are left out although find accepts them. The
// strings are copies, so a caller may sort or change them without touching the table.
std::vector<std::string> Session::CommandNames() {
  std::vector<std::string> names;
  for (const command& c : commands()) names.emplace_back(c.name);
  return names;
}

// Works in two passes. The first looks through the whole table for an exact name or short form
// before a beginning is tried, so "s" is step although start, set and source begin with it too.
// The result points into the static table, and is null when no command fits or when several do.
// The second argument may be null.
const command* Session::find(std::string_view name, std::string* ambiguous) const {
  for (const command& c : commands()) {
    if (name == c.name) return &c;
    // NextWord takes words off the front of the view it is given, so the loop works on a copy. For
    // continue, "c cont" yields "c", then "cont", and the loop ends when the view is empty.
    std::string_view aliases = c.aliases;
    while (!aliases.empty())
      if (NextWord(aliases) == name) return &c;
  }
  // A unique beginning of a name, as gdb takes "wat" for watch.
  const command* found = nullptr;
  // This list has two uses: it is what the caller gets to show, and a comma in it is the sign that
  // a second name fitted. A command name must therefore hold no comma.
  std::string names;
  for (const command& c : commands()) {
    // An empty word begins every name and would make the whole table ambiguous, so it matches
    // nothing. No length test is needed for a word longer than the entry's name: substr then gives
    // the whole shorter name, which differs.
    if (name.empty() || std::string_view(c.name).substr(0, name.size()) != name) continue;
    names += std::string(names.empty() ? "" : ", ") + c.name;
    // For "un", until sets found, then unwatch makes the list "until, unwatch" and resets it to
    // null; undisplay cannot set it again, as the comma stays. For "unt" only until fits, and
    // found keeps it.
    found = names.find(',') == std::string::npos ? &c : nullptr;
  }
  // On failure the caller can tell two cases apart: an empty string means that no name begins this
  // way, a list that several do. On success the caller's string is left as it was.
  if (!found && ambiguous) *ambiguous = names;
  return found;
}

void Session::helpCommand(std::string_view arg) {
  if (!arg.empty()) {
    // Going through find lets help take what the prompt takes: "help b" tells about break by its
    // short form, and "help tb" about tbreak by its beginning. The text below then uses the full
    // name from the entry.
    const command* c = find(arg);
    if (!c) {
      complain("no command " + Quote(arg) + " (\"help\" lists the commands)");
      return;
    }
    // The test reads the first character, which is zero for "", so a command without arguments
    // gets no stray blank: "kill: end the run ..." beside "start [< FILE]: start the program over
    // ...".
    std::string text = std::string(c->name) + (*c->usage ? " " : "") + c->usage + ": " + c->summary + "\n";
    if (*c->aliases) text += std::string("Also: ") + c->aliases + "\n";
    // Details are broken into lines by hand in the table and written there without a final
    // newline, which is added here. A new entry should keep to that, or help shows an empty line.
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
    // This takes the first short form off the view and leaves the others for the "also" part
    // below. For run, "r" goes into the brackets and "restart" stays; for start the word is empty
    // and the brackets are left out.
    const std::string_view shortForm = NextWord(aliases);
    if (!shortForm.empty()) head += " [" + std::string(shortForm) + "]";
    if (*c.usage) head += std::string(" ") + c.usage;
    // Lines up the summaries: "  run [r] [< FILE]" has 18 characters and is padded to 36. The head
    // of set has 39, so it gets two blanks and its summary begins further right. The new size is
    // above the old one in both cases, so resize only appends and cuts nothing off.
    head.resize(std::max<size_t>(head.size() + 2, 36), ' ');
    text += head + c.summary;
    // What is left here are the short forms after the first. For step, "s next n" has become "next
    // n" and gives "; also next, n"; a command with a single short form adds nothing.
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

}  // namespace zuv::debugger
