// A zuvdb session: commands in gdb's spirit, one a line, that run a program under control and
// show its state. The same commands come from a terminal (with a prompt and line editing), from
// a script on standard input, or from command files (-x FILE, source FILE).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/source_map.h"
#include "ast.h"
#include "bitio/file.h"
#include "control/execution.h"
#include "control/history.h"
#include "control/timetravel.h"
#include "zuvdb/expression.h"
#include "zuvdb/listing.h"
#include "zuvdb/script.h"

namespace zuv::debugger {

struct SessionOptions {
  std::string programPath;  // the program's file name as given, for positions
  std::string inputPath;    // none: the program has no input (a READ fails with EOF)
  std::string outputPath;   // none: the output is shown at each stop
  int wakeFd = -1;          // readable once the interrupt key was pressed (a waiting READ stops)
  bool goOn = false;        // command files go on after a failed command (--batch)
};

class Session {
 public:
  // out: the session's text; err: its complaints, each starting "zuvdb: ".
  Session(Program prog, SessionOptions options, FILE* out, FILE* err);
  // A session in a debug adapter's console, on the adapter's run: the commands that look at the
  // run, step it, go back and ask about its past; those that start it, continue it or set its
  // stops are the adapter's, and are refused.
  Session(Program prog, SessionOptions options, FILE* out, FILE* err, TimeTravel& run, History& history);
  // Sets where the next commands' text and complaints go (a console's buffer).
  void SetOutput(FILE* out, FILE* err) {
    out_ = out;
    err_ = err;
  }
  ~Session();

  // The one line that says where the session stands as it begins; false (after a complaint)
  // when the program's files cannot be opened.
  bool Begin();

  // A command line has been taken (from a terminal when fromTerminal), and Command follows: a
  // key pressed before now is no reason to stop it. Called before the interrupt key is let
  // through to Interrupt, so that a key pressed in between is not lost.
  void StartCommand(bool fromTerminal);

  // What one command line did.
  enum class Outcome { done, failed, quit };
  // Runs one command line. From a terminal an empty line repeats the last step or continue;
  // from a script it does nothing. A line whose first character is '#' is a comment.
  Outcome Command(std::string_view text, bool fromTerminal);

  // What a script's commands came to: every one succeeded and the script was read to its end
  // (ok), and one of them was quit.
  struct ScriptEnd {
    bool ok = true;
    bool quit = false;
  };
  // Runs a script's commands, one a line. A command file (-x FILE, source FILE) stops at its
  // first failed command, saying so when that leaves commands unrun, unless the session goes
  // on after failures (goOn); commands from a pipe go on as a terminal's do. A line longer than
  // ScriptReader::kLineLimit, or a read that fails, ends the script with a complaint. `around`,
  // when given, is told true before each command and false after it.
  ScriptEnd RunScript(ScriptReader& script, bool commandFile, void (*around)(bool running) = nullptr);

  // The status that quit asked for (quit STATUS), if any.
  std::optional<int> QuitStatus() const { return quitStatus_; }

  // The names of the commands, for completion.
  static std::vector<std::string> CommandNames();

  // Asks a running command to stop before its next line: for the terminal's interrupt key,
  // so it only touches atomics.
  void Interrupt() {
    interrupted_.store(true, std::memory_order_relaxed);
    // Inside a slice the run stops before its next line; a READ waiting for input wakes through
    // the descriptor that main writes to; between slices the flag stops the command.
    if (inSlice_.load(std::memory_order_relaxed))
      if (Execution* run = current_.load(std::memory_order_relaxed)) run->Interrupt();
    // A terminal has echoed ^C where the cursor stands: the next text starts on a new line.
    if (terminal_.load(std::memory_order_relaxed)) echoPending_.store(true, std::memory_order_relaxed);
  }

  // One entry of the command table (command_table.cc).
  struct command {
    const char* name;
    const char* aliases;  // other names, separated by blanks
    const char* usage;    // the arguments
    const char* summary;  // one line for "help"
    const char* details;  // more for "help NAME", or null
    void (Session::*run)(std::string_view arg);
    bool repeats;          // an empty line on a terminal runs it again
    bool console = false;  // it serves in a debug adapter's console too
  };

 private:
  static std::span<const command> commands();
  // A stop shows at most this many of the last output or input bytes.
  static constexpr uint64_t kShownTail = 64;

  // A breakpoint or a watch, numbered as gdb numbers them: one sequence for both.
  struct stopPoint {
    int number = 0;
    bool watch = false;  // a watch on `where` (a variable); otherwise a breakpoint at line `where`
    // A watch's accesses: changes (watch), reads (rwatch), or either (awatch).
    enum accessKind : uint8_t { writes, reads, both } access = writes;
    uint64_t where = 0;
    bool enabled = true;
    bool temporary = false;  // deleted when it stops the run (tbreak)
    std::optional<Condition> condition;
    uint64_t ignore = 0;  // crossings still to pass over
    uint64_t hits = 0;
    // A breakpoint as the stops and messages name it: "Breakpoint 2", "Temporary breakpoint 3".
    std::string breakpointName() const {
      return (temporary ? "Temporary breakpoint " : "Breakpoint ") + std::to_string(number);
    }
    // "Will pass over breakpoint 2 the next 3 times", once ignore is set to `times`.
    std::string passingOver(uint64_t times) const;
  };
  struct display {
    int number;
    Expression expr;
  };

  bool openStreams();  // for a new run; false after a complaint
  void start();        // a new run from the first line, with the breakpoints and watches set
  void syncStops();    // the run's breakpoints and watches from points_
  // Runs until a stop: `lines` lines (0: no limit), line `target` when given, or, with
  // `pastLine`, a line numbered above it (until without a line).
  void advance(uint64_t lines, std::optional<uint64_t> target = std::nullopt,
               std::optional<uint64_t> pastLine = std::nullopt, Observer* stopWhen = nullptr);
  bool waitForInput();  // before a READ that needs a new byte: false when interrupted
  void showStop(const std::string& text);
  void showNewOutput();
  void showDisplays();

  void say(const std::string& text);
  void complain(const std::string& text);  // "zuvdb: TEXT" on err_; the command failed
  bool started();                          // complains when there is no run
  bool running();                          // complains when the run is over
  std::string where(uint64_t n) const;     // "line N (FILE:L:C): SHORT"
  std::optional<uint64_t> lineArgument(std::string_view arg);
  stopPoint* pointArgument(std::string_view arg);  // a breakpoint number
  // The command of that name, short form or unique beginning; with several beginning so,
  // none, and their names in `ambiguous`.
  const command* find(std::string_view name, std::string* ambiguous = nullptr) const;

  // The commands, by job: running.cc, stop_points.cc, inspection.cc, session.cc (source,
  // help, quit) and reverse.cc; command_table.cc has the table.
  void runCommand(std::string_view arg);
  void startCommand(std::string_view arg);
  void killCommand(std::string_view arg);
  void finishCommand(std::string_view arg);  // and reverse-finish: zuv has no calls
  // A new run from the first line (with "< FILE", from another input); false after a complaint.
  bool startOver(std::string_view arg, const char* command);
  void continueCommand(std::string_view arg);
  void stepCommand(std::string_view arg);
  void stepLines(std::string_view arg);
  void untilCommand(std::string_view arg);
  void advanceCommand(std::string_view arg);
  void jumpCommand(std::string_view arg);
  void breakCommand(std::string_view arg);
  void tbreakCommand(std::string_view arg);
  void setBreakpoint(std::string_view arg, bool temporary);
  // Splits "WHAT if CONDITION"; false (after a complaint) when "if" has no condition.
  bool splitCondition(std::string_view arg, std::string_view& before, std::string_view& condition);
  void addBreakpoint(uint64_t n, std::string_view condition, bool temporary);
  void clearCommand(std::string_view arg);
  void deleteCommand(std::string_view arg);
  void enableCommand(std::string_view arg);
  void disableCommand(std::string_view arg);
  void enable(std::string_view arg, bool on);
  void conditionCommand(std::string_view arg);
  void ignoreCommand(std::string_view arg);
  void watchCommand(std::string_view arg);
  void rwatchCommand(std::string_view arg);
  void awatchCommand(std::string_view arg);
  void setWatch(std::string_view arg, stopPoint::accessKind access);
  // After a watched change: whether a watch on the variable that it stops lets it (its
  // condition holds in the state after the line).
  bool watchLets(const stopPoint& p, std::string& failure);
  // Before line `at`: the read and access watches that the line's reads stop, with the words
  // of the stop; empty when none.
  std::string readWatchHits(uint64_t at);
  // Runs line `at` when a read watch stops after it: the words of that stop, or none.
  std::optional<std::string> stopAfterRead(uint64_t at);
  bool readWatched() const;  // some enabled watch looks at reads
  static std::string watchLabel(const stopPoint& p, bool first);  // "Watch ", ", read watch "
  void unwatchCommand(std::string_view arg);
  void infoCommand(std::string_view arg);
  void infoBreakpoints();
  void printCommand(std::string_view arg);
  void displayCommand(std::string_view arg);
  void undisplayCommand(std::string_view arg);
  void examineCommand(std::string_view arg);
  void examineBytes(uint64_t first, uint64_t count);  // x/COUNTb
  void setCommand(std::string_view arg);
  void listCommand(std::string_view arg);
  void outputCommand(std::string_view arg);
  void inputCommand(std::string_view arg);
  void sourceCommand(std::string_view arg);
  void helpCommand(std::string_view arg);
  void quitCommand(std::string_view arg);

  // Going back (reverse.cc).
  void reverseStepCommand(std::string_view arg);
  void reverseStepLines(std::string_view arg);
  void reverseContinueCommand(std::string_view arg);
  void lastWriteCommand(std::string_view arg);

  // Questions about the past, and time as a place (past.cc).
  void historyCommand(std::string_view arg);
  void whyCommand(std::string_view arg);
  void gotoTimeCommand(std::string_view arg);
  void nextWriteCommand(std::string_view arg);
  std::optional<Subject> subjectArgument(std::string_view arg);  // a variable, or "jump"
  std::string writeForm(const Write& w) const;  // "line N (FILE:L:C): SHORT at time T"
  // Runs a question about the past, or a way back, with the interrupt key let through to the
  // run, which it stops before its next line.
  template <class Question>
  auto interruptible(Question&& q) {
    if (interrupted_.exchange(false)) tt_->Interrupt();  // one pressed already counts
    inSlice_.store(true);
    auto answer = q();
    inSlice_.store(false);
    interrupted_.store(false);
    return answer;
  }
  void showBackStop(const std::string& text);
  std::string whereNow() const;

  // A compiled program at its source's level, with the map beside it (source_level.cc).
  void loadSourceMap();
  std::string sourcePlace(uint64_t n) const;  // "calc.nib:12 in sum", or empty
  bool sourceBreakpoint(std::string_view place, std::string_view condition, bool temporary);
  void sourceStep(std::string_view arg, bool back);
  void stepiCommand(std::string_view arg);
  void reverseStepiCommand(std::string_view arg);
  bool printSource(std::string_view arg);  // false: no source variable of that name
  bool sourceList(std::string_view arg);   // false: the zuv listing it is
  std::optional<SourceMap> map_;
  std::string mapFolder_;   // where the map's relative source paths start
  std::string mapProblem_;  // why a map beside the program could not be read

  Program prog_;
  SessionOptions options_;
  Listing listing_;
  FILE* out_;
  FILE* err_;
  bitio::FileSource input_;
  bitio::FileSink output_;
  // The run, which can also go back, and its history: the session's own, or, in a debug
  // adapter's console, the adapter's.
  TimeTravel* tt_ = nullptr;
  History* history_ = nullptr;
  std::unique_ptr<TimeTravel> ownRun_;
  std::unique_ptr<History> ownHistory_;
  bool attached_ = false;  // in an adapter's console: the run and its stops are the adapter's
  Execution* run_ = nullptr;                  // tt_'s
  std::atomic<Execution*> current_{nullptr};  // run_, for Interrupt
  std::atomic<bool> inSlice_{false};          // run_ is inside Continue
  std::atomic<bool> interrupted_{false};      // the interrupt key, not yet taken by a stop
  std::vector<stopPoint> points_;
  int nextPoint_ = 1;
  std::vector<display> displays_;
  int nextDisplay_ = 1;
  std::vector<uint64_t> readLines_;    // lines whose statement is READ, for waitForInput
  uint64_t outputShown_ = 0;           // output bytes shown so far
  std::string repeatable_;             // the last step or continue, which an empty line repeats
  bool failed_ = false;                // the command being run has complained
  std::atomic<bool> terminal_{false};  // the command being run came from a terminal
  std::atomic<bool> echoPending_{false};
  int sourceDepth_ = 0;
  bool quitting_ = false;  // a source file quit
  std::optional<int> quitStatus_;
};

}  // namespace zuv::debugger
