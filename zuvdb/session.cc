// The session's commands. Every stop is one line that says why the run stopped and where:
// the line about to run, its place in the source and its short form.
#include "zuvdb/session.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "describe.h"
#include "zuvdb/bytes.h"

namespace zuv::debugger {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// "1 byte", "2 bytes".
std::string counted(uint64_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

std::string variableName(uint64_t v) {
  std::string out = "v";
  AppendDecimal(out, v);
  return out;
}

// A variable as the commands take it: a number, optionally after "v" or "VARIABLE".
std::optional<uint64_t> parseVariable(std::string_view text, std::string& why) {
  text = trim(text);
  if (text.size() >= 8 && equalsIgnoringCase(text.substr(0, 8), "VARIABLE")) {
    text.remove_prefix(8);
  } else if (text.size() >= 2 && (text[0] == 'v' || text[0] == 'V') &&
             std::isdigit(static_cast<unsigned char>(text[1]))) {
    text.remove_prefix(1);
  }
  return ParseNumber(text, why);
}

constexpr const char* kHelp =
    "Commands (short forms in brackets; numbers in decimal or as ZERO and ONE):\n"
    "  run [r]              start the program over from its first line and continue\n"
    "  continue [c]         run until a breakpoint, a watch, the end or a failure\n"
    "  step [s] [N]         run one line, or N lines (an empty line repeats a step or continue)\n"
    "  break [b] [LINE]     stop before LINE runs (the current line without LINE)\n"
    "  delete [d] [LINE]    delete the breakpoint at LINE, or every breakpoint and watch\n"
    "  watch VARIABLE       stop when the variable's state changes\n"
    "  unwatch VARIABLE     stop watching it\n"
    "  info [i] [breakpoints]  where the run stands, or the breakpoints and watches\n"
    "  print [p] VARIABLE   the variable's state, for example p 5 or p v5\n"
    "  list [l] [LINE]      the current line (or LINE) and its neighbours in the source\n"
    "  jump                 the jump register\n"
    "  output               the bytes written so far, and the bits of the next byte\n"
    "  input                the bytes read so far, and the bits used of the last one\n"
    "  help [h]             this text\n"
    "  quit [q]             end the session\n";

}  // namespace

std::optional<uint64_t> ParseNumber(std::string_view text, std::string& why) {
  text = trim(text);
  if (text.empty()) {
    why = "A number is missing";
    return std::nullopt;
  }
  const std::string bad =
      "Invalid number " + quoted(text) + ": write it in decimal (5) or with ZERO and ONE (ONE ZERO ONE)";
  uint64_t n = 0;
  if (std::isdigit(static_cast<unsigned char>(text[0]))) {
    for (char c : text) {
      if (!std::isdigit(static_cast<unsigned char>(c))) {
        why = bad;
        return std::nullopt;
      }
      const uint64_t d = static_cast<uint64_t>(c - '0');
      if (n > (UINT64_MAX - d) / 10) {
        why = "Number too large: " + quoted(text);
        return std::nullopt;
      }
      n = n * 10 + d;
    }
    return n;
  }
  // A numeral: white space may stand anywhere, even inside a keyword, as in a zuv source.
  std::string letters;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c)))
      letters += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string_view rest = letters;
  int digits = 0;
  while (!rest.empty()) {
    bool one;
    if (rest.substr(0, 4) == "ZERO") {
      one = false;
      rest.remove_prefix(4);
    } else if (rest.substr(0, 3) == "ONE") {
      one = true;
      rest.remove_prefix(3);
    } else {
      why = bad;
      return std::nullopt;
    }
    if (++digits > 64) {
      why = "Number too large: " + quoted(text);
      return std::nullopt;
    }
    n = n << 1 | (one ? 1 : 0);
  }
  return n;
}

Session::Session(Program prog, std::string source, std::string path, SessionStreams streams, FILE* out)
    : prog_(std::move(prog)),
      source_(std::move(source)),
      path_(std::move(path)),
      listing_(prog_, source_),
      streams_(streams),
      out_(out) {
  run_ = std::make_unique<Execution>(prog_, *streams_.input, *streams_.output);
  current_.store(run_.get());
}

Session::~Session() = default;

void Session::say(const std::string& text) {
  fwrite(text.data(), 1, text.size(), out_);
  if (text.empty() || text.back() != '\n') fputc('\n', out_);
}

std::string Session::where(uint64_t n) const {
  std::string out = "line ";
  AppendDecimal(out, n);
  const size_t i = listing_.Find(n);
  if (i == listing_.Rows().size()) return out;
  const auto& row = listing_.Rows()[i];
  if (row.l->where.length > 0) {
    out += " (" + path_ + ":" + std::to_string(row.l->where.line) + ":" +
           std::to_string(row.l->where.column) + ")";
  }
  return out + ": " + row.shortForm;
}

void Session::Begin() {
  if (auto n = run_->CurrentLine()) {
    say("Start at " + where(*n));
  } else {
    say("The program has no lines");
  }
}

void Session::start() {
  current_.store(nullptr);
  run_.reset();
  streams_.input->Rewind();
  streams_.output->ClearKept();
  outputShown_ = 0;
  if (streams_.outputPath) {
    const int fd = ::open(streams_.outputPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      say(NewPathError("open", streams_.outputPath, errno)->Error() +
          "; the output goes on after what the last run wrote");
    } else {
      ::close(streams_.outputFile->Fd());
      *streams_.outputFile = bitio::FdSink(fd, streams_.outputPath);
    }
  }
  run_ = std::make_unique<Execution>(prog_, *streams_.input, *streams_.output);
  for (uint64_t b : breakpoints_) run_->SetBreakpoint(b);
  for (watch& w : watches_) {
    run_->Watch(w.variable);
    w.last = run_->Variable(w.variable);
  }
  current_.store(run_.get());
}

void Session::showNewOutput() {
  if (!streams_.showOutput) return;
  const std::string_view kept = streams_.output->Kept();
  if (kept.size() <= outputShown_) return;
  say("Output:");
  say(HexDump(kept.substr(outputShown_), outputShown_));
  outputShown_ = kept.size();
}

void Session::advance(uint64_t lines) {
  Execution& run = *run_;
  if (run.Done()) {
    say("The program is not running (\"run\" starts it again)");
    return;
  }
  const StopReasons stop = run.Continue(lines);
  std::string changed;  // a watch's change, when one stopped the run, in the order of the watches
  for (watch& w : watches_) {
    const VariableState now = run.Variable(w.variable);
    if (now == w.last) continue;
    changed += (changed.empty() ? "Watch " : ", ") + variableName(w.variable) + ": " + StateForm(w.last) +
               " -> " + StateForm(now);
    w.last = now;
  }
  if (!changed.empty() && !run.WatchChanges().empty())
    changed += " by line " + std::to_string(run.WatchChanges().front().line);
  showNewOutput();
  if (stop.Has(StopReason::Ended)) {
    say("Ended normally after " + counted(run.LinesExecuted(), "line"));
  } else if (stop.Has(StopReason::Failed)) {
    say("Failed after " + counted(run.LinesExecuted(), "line") + ": " + run.Err()->Error());
  } else if (!changed.empty()) {
    // A watch that changed says so first: it is why the run stopped on this line.
    say(changed + ", now at " + where(*run.CurrentLine()));
  } else {
    say((stop.Has(StopReason::Breakpoint) ? "Breakpoint at "
         : stop.Has(StopReason::Budget)   ? "Stepped to "
                                          : "Interrupted at ") +
        where(*run.CurrentLine()));
  }
}

bool Session::Command(std::string_view text) {
  text = trim(text);
  if (text.empty()) {
    if (repeatable_.empty()) return true;
    text = repeatable_;
  }
  const size_t space = std::min(text.find_first_of(" \t"), text.size());
  const std::string_view name = text.substr(0, space);
  const std::string_view arg = trim(text.substr(space));
  std::string why;

  if (name == "run" || name == "r") {
    start();
    // A breakpoint on the first line stops the run before it, as on any other line.
    const auto first = run_->CurrentLine();
    if (first && breakpoints_.count(*first)) {
      say("Breakpoint at " + where(*first));
    } else {
      advance(0);
    }
  } else if (name == "continue" || name == "c") {
    repeatable_ = std::string(text);
    advance(0);
  } else if (name == "step" || name == "s" || name == "next" || name == "n") {
    uint64_t lines = 1;
    if (!arg.empty()) {
      auto n = ParseNumber(arg, why);
      if (!n) {
        say(why);
        return true;
      }
      if (*n == 0) {
        say("Step at least one line");
        return true;
      }
      lines = *n;
    }
    repeatable_ = std::string(text);
    advance(lines);
  } else if (name == "break" || name == "b") {
    breakCommand(arg);
  } else if (name == "delete" || name == "d") {
    deleteCommand(arg);
  } else if (name == "info" || name == "i") {
    infoCommand(arg);
  } else if (name == "print" || name == "p") {
    printCommand(arg);
  } else if (name == "watch") {
    watchCommand(arg, true);
  } else if (name == "unwatch") {
    watchCommand(arg, false);
  } else if (name == "list" || name == "l") {
    listCommand(arg);
  } else if (name == "jump") {
    say(std::string("jump = ") + (run_->Jump() ? "1" : "0"));
  } else if (name == "output") {
    outputCommand();
  } else if (name == "input") {
    inputCommand();
  } else if (name == "help" || name == "h") {
    say(kHelp);
  } else if (name == "quit" || name == "q") {
    return false;
  } else {
    say("Unknown command " + quoted(name) + " (\"help\" lists the commands)");
  }
  return true;
}

void Session::breakCommand(std::string_view arg) {
  uint64_t n;
  if (arg.empty()) {
    auto current = run_->CurrentLine();
    if (!current) {
      say("The program is not running: give the line to break at");
      return;
    }
    n = *current;
  } else {
    std::string why;
    auto parsed = ParseNumber(arg, why);
    if (!parsed) {
      say(why);
      return;
    }
    n = *parsed;
  }
  if (listing_.Find(n) == listing_.Rows().size()) {
    say("The program has no line " + std::to_string(n));
    return;
  }
  breakpoints_.insert(n);
  run_->SetBreakpoint(n);
  say("Breakpoint set at " + where(n));
}

void Session::deleteCommand(std::string_view arg) {
  if (arg.empty()) {
    breakpoints_.clear();
    watches_.clear();
    run_->ClearBreakpoints();
    run_->ClearWatches();
    say("Deleted every breakpoint and watch");
    return;
  }
  std::string why;
  auto n = ParseNumber(arg, why);
  if (!n) {
    say(why);
    return;
  }
  if (!breakpoints_.erase(*n)) {
    say("No breakpoint at line " + std::to_string(*n));
    return;
  }
  run_->ClearBreakpoint(*n);
  say("Deleted the breakpoint at line " + std::to_string(*n));
}

void Session::infoCommand(std::string_view arg) {
  if (arg.empty()) {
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
  if (arg == "breakpoints" || arg == "b" || arg == "break" || arg == "watch" || arg == "watches" ||
      arg == "watchpoints") {
    if (breakpoints_.empty() && watches_.empty()) {
      say("No breakpoints or watches");
      return;
    }
    say("Breakpoints and watches:");
    for (uint64_t b : breakpoints_) say("  " + where(b));
    for (const watch& w : watches_) say("  " + variableName(w.variable) + " (now " + StateForm(w.last) + ")");
    return;
  }
  say("Unknown info " + quoted(arg) + ": \"info\" or \"info breakpoints\"");
}

void Session::printCommand(std::string_view arg) {
  std::string why;
  auto v = parseVariable(arg, why);
  if (!v) {
    say(why);
    return;
  }
  const VariableState s = run_->Variable(*v);
  std::string text = variableName(*v) + " = " + StateForm(s);
  if (s.kind == VariableState::Address) {
    text += " (" + variableName(s.address) + " = " + StateForm(run_->Variable(s.address)) + ")";
  }
  say(text);
}

void Session::watchCommand(std::string_view arg, bool add) {
  std::string why;
  auto v = parseVariable(arg, why);
  if (!v) {
    say(why);
    return;
  }
  auto it = std::find_if(watches_.begin(), watches_.end(), [&](const watch& w) { return w.variable == *v; });
  if (!add) {
    if (it == watches_.end()) {
      say("No watch on " + variableName(*v));
      return;
    }
    watches_.erase(it);
    run_->Unwatch(*v);
    say("Stopped watching " + variableName(*v));
    return;
  }
  const VariableState now = run_->Variable(*v);
  if (it == watches_.end()) watches_.push_back({*v, now});
  run_->Watch(*v);
  say("Watching " + variableName(*v) + " (now " + StateForm(now) + ")");
}

void Session::listCommand(std::string_view arg) {
  const auto& rows = listing_.Rows();
  std::optional<uint64_t> center;
  if (!arg.empty()) {
    std::string why;
    center = ParseNumber(arg, why);
    if (!center) {
      say(why);
      return;
    }
    if (listing_.Find(*center) == rows.size()) {
      say("The program has no line " + std::to_string(*center));
      return;
    }
  } else {
    center = run_->CurrentLine();
    if (!center) center = run_->FailedLine();
    if (!center) {
      say("The program is not running: give the line to list");
      return;
    }
  }
  const auto& order = listing_.SourceOrder();
  const size_t row = listing_.Find(*center);
  const size_t at = static_cast<size_t>(std::find(order.begin(), order.end(), row) - order.begin());
  const size_t first = at >= 3 ? at - 3 : 0;
  const size_t last = std::min(order.size(), at + 4);
  // The line the run stands at, or the one that failed.
  const auto current = run_->CurrentLine() ? run_->CurrentLine() : run_->FailedLine();
  size_t width = 1;
  for (size_t k = first; k < last; ++k) width = std::max(width, std::to_string(rows[order[k]].number).size());
  for (size_t k = first; k < last; ++k) {
    const auto& r = rows[order[k]];
    std::string text = current == r.number ? "=> " : "   ";
    text += breakpoints_.count(r.number) ? '*' : ' ';
    const std::string number = std::to_string(r.number);
    text += std::string(width - number.size() + 1, ' ') + number + "  ";
    const std::string source = listing_.SourceText(order[k]);
    text += source.empty() ? r.shortForm : source;
    say(text);
  }
}

void Session::outputCommand() {
  Execution& run = *run_;
  unsigned count = 0;
  const uint8_t bits = run.PendingOutputBits(count);
  std::string text = "Output: " + counted(run.BytesWritten(), "byte");
  // After the end, what the writer holds is the completing 0 bits, which are never sent.
  if (count > 0 && !run.Done())
    text += ", and " + counted(count, "bit") + " of the next: " + BitsForm(bits, count);
  say(text);
  const std::string_view kept = streams_.output->Kept();
  if (!kept.empty()) say(HexDump(kept));
  outputShown_ = kept.size();
}

void Session::inputCommand() {
  Execution& run = *run_;
  unsigned used = 0;
  const uint8_t byte = run.CurrentInputByte(used);
  std::string text = "Input: " + counted(run.BytesRead(), "byte") + " read";
  if (used > 0 && used < 8) {
    text += "; byte " + ByteForm(byte) + " is being read, " + counted(used, "bit") +
            " of it used: " + BitsForm(static_cast<uint8_t>(byte >> (8 - used)), used);
  }
  say(text);
  const std::string_view kept = streams_.input->Kept();
  if (run.BytesRead() > 0) say(HexDump(kept.substr(0, run.BytesRead())));
}

}  // namespace zuv::debugger
