// A zuvdb session: where it stands, its text and complaints, and one command line taken apart
// and run through the command table (command_table.cc). The commands themselves live by job:
// running.cc, stop_points.cc, inspection.cc and reverse.cc.
#include "zuvdb/session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "control/describe.h"
#include "text/quote.h"
#include "zuvdb/arguments.h"

namespace zuv::debugger {

// Takes command lines from text to result, whether typed or read from a script. RunScript feeds
// Command line by line; Command splits off the name, looks it up in the table and calls the method
// found, and a sourced file goes back through RunScript, so the two call each other. The command
// methods return nothing: complain sets failed_, a quit inside a sourced file sets quitting_, and
// Command turns these into its Outcome.
Session::Session(Program prog, SessionOptions options, FILE* out, FILE* err)
    : prog_(std::move(prog)),
      options_(std::move(options)),
      listing_(prog_, options_.programPath),
      out_(out),
      err_(err) {
  for (const auto& row : listing_.Rows())
    if (row.l->stmt->kind == StmtKind::ReadStmt) readLines_.push_back(row.number);
  loadSourceMap();
}

Session::Session(Program prog, SessionOptions options, FILE* out, FILE* err, TimeTravel& run,
                 History& history)
    : Session(std::move(prog), std::move(options), out, err) {
  // Only pointers are kept and ownRun_ and ownHistory_ stay empty, so the caller's run and history
  // must outlive the session's use of them.
  tt_ = &run;
  history_ = &history;
  run_ = &run.Run();
  current_.store(run_);
  attached_ = true;
}

Session::~Session() = default;

void Session::say(const std::string& text) {
  // The exchange takes the flag as it reads it, so one echoed ^C costs one line feed, whichever of
  // say and complain comes first.
  if (echoPending_.exchange(false)) fputc('\n', out_);
  fwrite(text.data(), 1, text.size(), out_);
  if (text.empty() || text.back() != '\n') fputc('\n', out_);
}

void Session::complain(const std::string& text) {
  if (echoPending_.exchange(false)) fputc('\n', out_);
  // Text already said goes out first, so that the complaint follows it when both streams lead to
  // the same terminal.
  fflush(out_);
  const std::string line = "zuvdb: " + text + "\n";
  fwrite(line.data(), 1, line.size(), err_);
  fflush(err_);
  failed_ = true;
}

// A finished run passes too, since stepping back from its end is possible; running() is the
// stricter check.
bool Session::started() {
  if (run_) return true;
  complain("the program has not started");
  return false;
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
  if (const std::string place = sourcePlace(n); !place.empty()) {
    out += " (" + place + ")";
  } else if (row.l->where.length > 0) {
    out += " (" + options_.programPath + ":" + std::to_string(row.l->where.line) + ":" +
           std::to_string(row.l->where.column) + ")";
  }
  return out + ": " + row.shortForm;
}

void Session::StartCommand(bool fromTerminal) {
  terminal_.store(fromTerminal);
  interrupted_.store(false);
  // A key that came as the last slice ended for another reason was passed to the run too.
  if (Execution* run = current_.load()) run->ForgetInterrupt();
  // Reading goes on until nothing is left, so wakeFd must be non-blocking: otherwise the read
  // after the last byte would wait here.
  if (options_.wakeFd >= 0) {
    char drained[64];
    while (::read(options_.wakeFd, drained, sizeof drained) > 0) {
    }
  }
}

Session::Outcome Session::Command(std::string_view text, bool fromTerminal) {
  if (text.size() > ScriptReader::kLineLimit) {  // a terminal's line: a script's are bounded already
    complain("a line longer than " + std::to_string(ScriptReader::kLineLimit) + " bytes (" +
             Quote(text.substr(0, 16)) + "...)");
    return Outcome::failed;
  }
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
  // The slash stays with the argument: "x/64 v100" gives the name "x" and the argument "/64 v100".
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
  if (attached_ && !c->console) {
    complain(std::string(c->name) +
             " is not for the debug console: the editor starts and continues the run and sets its "
             "breakpoints");
    return Outcome::failed;
  }
  // Reached only by a command that was found and allowed, so a comment or an unknown name keeps
  // the earlier one repeatable, while a command that does not repeat clears it.
  repeatable_ = c->repeats ? std::string(text) : "";
  (this->*c->run)(arg);
  // quit, or a source whose file quit, ends the session.
  if ((c->run == &Session::quitCommand && !failed_) || std::exchange(quitting_, false)) return Outcome::quit;
  return failed_ ? Outcome::failed : Outcome::done;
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

// The pointer leads into the vector points_, so it must not be used after a point is added or
// deleted.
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

// ---- The session itself ---------------------------------------------------------------------

void Session::sourceCommand(std::string_view arg) {
  if (arg.empty()) {
    complain("source needs the FILE to read commands from");
    return;
  }
  const std::string path(arg);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    complain(NewPathError("open", path, errno)->Error());
    return;
  }
  // This ends a file that sources itself: sixteen levels may be open at once, and the seventeenth
  // is refused with its descriptor closed.
  if (sourceDepth_ >= 16) {
    ::close(fd);
    complain("source files nest too deeply (at most 16)");
    return;
  }
  ++sourceDepth_;
  ScriptReader script(fd, path);
  const ScriptEnd end = RunScript(script, true);
  ::close(fd);
  --sourceDepth_;
  // The Command that called this takes the flag and returns quit, so nested files unwind level by
  // level.
  if (end.quit) quitting_ = true;
  // Set last because each command of the file reset failed_: with goOn, a failure followed by a
  // success would otherwise count as success.
  failed_ = !end.ok;
}

Session::ScriptEnd Session::RunScript(ScriptReader& script, bool commandFile, void (*around)(bool)) {
  ScriptEnd end;
  std::string text;
  const auto place = [&] { return script.Name() + ":" + std::to_string(script.LineNumber()) + ": "; };
  for (;;) {
    switch (script.Next(text)) {
      case ScriptReader::Got::Line: break;
      case ScriptReader::Got::End: return end;
      case ScriptReader::Got::TooLong:
        complain(place() + "a line longer than " + std::to_string(ScriptReader::kLineLimit) + " bytes (" +
                 Quote(text.substr(0, 16)) + "...): no more commands are read from " + script.Name());
        end.ok = false;
        return end;
      case ScriptReader::Got::Failed:
        complain(NewPathError("read", script.Name(), script.Errno())->Error());
        end.ok = false;
        return end;
    }
    if (around) around(true);
    const Outcome o = Command(text, false);
    if (around) around(false);
    // Each command's text is out before the next one runs, and before a quit returns.
    fflush(out_);
    if (o == Outcome::quit) {
      end.quit = true;
      return end;
    }
    if (o != Outcome::failed) continue;
    end.ok = false;
    // Going on does not forget the failure: end.ok stays false through later successes.
    if (!commandFile || options_.goOn) continue;
    // As gdb's command files do: nothing after a failed command runs, which is said when
    // there is something after it.
    const std::string at = place();
    // Next moves the line number on, so the failed command's place was taken before it. The line
    // read here is dropped; a blank or comment line counts as something after the failure too.
    if (script.Next(text) == ScriptReader::Got::End) return end;
    complain(at + "the commands of " + script.Name() + " stop at this failure (--batch goes on after one)");
    return end;
  }
}

void Session::quitCommand(std::string_view arg) {
  if (arg.empty()) return;
  std::string why;
  const auto n = ParseNumber(arg, "an exit status", why);
  // "quit 256" complains, and Command then sees failed_ and keeps the session open; a plain "quit"
  // leaves quitStatus_ unset.
  if (!n || *n > 255) {
    complain(n ? "an exit status is at most 255" : why);
    return;
  }
  quitStatus_ = static_cast<int>(*n);
}

}  // namespace zuv::debugger
