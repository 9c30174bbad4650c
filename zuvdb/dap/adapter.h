// The debug adapter's one class, shared by its files: DAP requests turned into the run
// control's and the time travel's operations, and stops turned into events. One thread does
// everything: while the program runs, it goes in slices of lines, and requests that have come
// in (pause, for one) are answered between two slices.
//
// Positions are the source's text lines and columns as the client counts them (from 1 unless
// it says otherwise); a breakpoint on a text line stands before each zuv line that begins on
// it, or before the zuv line whose text goes over it. Values read as zuvdb prints them.
//
// The files, by job: adapter.cc (messages, the request table, initialize, launch),
// breakpoints.cc (line and data breakpoints), inspection.cc (frames, variables, evaluate,
// changes) and running.cc (going forward and back, stops, the end).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/source_map.h"
#include "bitio/memory.h"
#include "commands/transport.h"
#include "control/history.h"
#include "control/origin.h"
#include "control/timetravel.h"
#include "zuvdb/expression.h"
#include "zuvdb/session.h"

namespace zuv::debugger::dap {

using json = nlohmann::json;

inline constexpr uint64_t kSlice = uint64_t{1} << 20;  // lines between two looks for requests
inline constexpr int kThread = 1;
inline constexpr int kVariablesScope = 1, kRunScope = 2, kSourceScope = 3;
inline constexpr int64_t kFirstTree = 1000;        // variables references of answers' trees
inline constexpr size_t kMostShownWrites = 10000;  // the writes evaluate "history" shows

// When a breakpoint's hit count lets it stop: "N" or ">= N" from the Nth hit on, "> N",
// "== N" only at the Nth, "% N" at every Nth.
struct hitCondition {
  enum op { atLeast, above, exactly, every } kind = atLeast;
  uint64_t n = 0;

  static std::optional<hitCondition> parse(std::string_view text, std::string& why);
  // The least k from 1 on that lets the (hits + k)th hit stop; 0 if no later hit does.
  uint64_t firstLetting(uint64_t hits) const;
  bool lets(uint64_t hits) const;
};

struct breakpoint {
  int id;
  std::vector<uint64_t> lines;  // the zuv lines it stands before
  std::optional<Condition> condition;
  std::optional<hitCondition> hits;
  uint64_t hitCount = 0;
  // Where it was set: a file of the source map, or kInProgram; setting a file's breakpoints
  // replaces only that file's.
  int source = kInProgram;
  static constexpr int kInProgram = -1;
};

// A data breakpoint: a watch on a variable, which stops the run after a line that changes it
// (going backwards, before that line).
struct dataBreakpoint {
  int id;
  uint64_t variable;
  bool writes = true, reads = false;  // the accesses it stops after
};

// The program's output on its way to output events: the bytes since the last event, at most
// kKept of them, and how many more came; output never grows the adapter beyond that.
class outputSink final : public ByteSink {
 public:
  static constexpr size_t kKept = 8192;
  error WriteByte(uint8_t b) override {
    if (kept.size() < kKept) {
      kept.push_back(static_cast<char>(b));
    } else {
      ++more;
    }
    ++total;
    return nullptr;
  }
  std::string kept;
  uint64_t more = 0;   // bytes since the last event beyond kept
  uint64_t total = 0;  // all the bytes written
};

// Output events while the run goes on come at most this often.
inline constexpr std::chrono::milliseconds kOutputEvery{250};

class adapter {
 public:
  // in: the descriptor the transport reads, which a long question watches for requests.
  adapter(commands::Transport& t, int in) : t_(t), inFd_(in) {}

  // Serves until a disconnect or the end of the input: Serve's exit status.
  int serve();

 private:
  struct span {
    int64_t first, last, column;  // text lines of its first and last keyword; the first's column
    uint64_t number;
  };
  struct request {
    int64_t seq = 0;
    std::string command;
  };
  // What a request needs before it can be served.
  enum class needs : uint8_t {
    nothing,  // served at any time after initialize
    program,  // a launch came first
    stop,     // the run stands still, after configurationDone
  };
  // One entry of the table of requests (adapter.cc).
  struct handler {
    const char* command;
    void (adapter::*serve)(const json& args);
    needs need;
  };
  static std::span<const handler> handlers();

  // ---- Messages (adapter.cc) ----
  void handle(const std::string& body);
  void dispatch(const std::string& command, const json& args);
  void send(json message);
  void respond(json body = json::object());
  void fail(const std::string& message);
  void sendError(int64_t requestSeq, const std::string& command, const std::string& message);
  void event(const char* name, json body = json::object());
  void output(const std::string& text, const char* category);

  // ---- Positions (adapter.cc) ----
  int64_t clientLine(int64_t line) const { return line - (linesFrom1_ ? 0 : 1); }
  int64_t clientColumn(int64_t column) const { return column - (columnsFrom1_ ? 0 : 1); }
  json sourceOf() const;
  // Where each zuv line's text begins and ends, in text lines.
  void mapLines(const Program& prog, const std::string& text);
  // The zuv lines that a breakpoint on text line `line` stands before.
  std::vector<const span*> linesAt(int64_t line) const;

  // ---- Requests, by the table ----
  void initialize(const json& args);
  void launch(const json& args);
  void disconnect(const json& args);
  void terminate(const json& args);
  void threads(const json& args);
  void setBreakpoints(const json& args);  // breakpoints.cc
  void dataBreakpointInfo(const json& args);
  void setDataBreakpoints(const json& args);
  void setExceptionBreakpoints(const json& args);
  void configurationDone(const json& args);  // running.cc
  void stackTrace(const json& args);         // inspection.cc
  void scopes(const json& args);
  void variables(const json& args);
  void evaluate(const json& args);
  void setVariable(const json& args);
  void gotoTargets(const json& args);  // running.cc
  void goTo(const json& args);
  void pause(const json& args);
  void continueRequest(const json& args);
  void stepRequest(const json& args);  // next, stepIn, stepOut: one line
  void stepBack(const json& args);
  void reverseContinue(const json& args);
  void zuvHistory(const json& args);  // past.cc
  void zuvOrigin(const json& args);
  void zuvGotoTime(const json& args);

  // ---- The past (past.cc) ----
  // Runs a question that may take long so that a request coming in stops it (Interrupt).
  void runInterruptibly(const std::function<void()>& question);
  std::optional<Subject> subjectArgument(const json& args);  // "subject": v5, 5 or jump
  json writeOf(const Write& w) const;
  json originOf(const Origin& o) const;
  Origin originArguments(const json& args, Subject& s);
  // evaluate in the contexts "history" and "why": a line of text, and the rest as a tree.
  json historyEvaluation(const std::string& text);
  json whyEvaluation(const std::string& text);
  // Rows of a variables view made for an answer, valid until the run moves.
  struct row {
    std::string name, value;
    int64_t reference;
  };
  struct tree {
    std::vector<row> rows;
    std::vector<size_t> children;  // while an origin's tree is made: the steps of the rows
  };
  int64_t keep(tree t);
  // The variables of a tree's reference; false when it is none.
  bool treeVariables(int64_t ref, const json& args, json& out);
  std::string where(uint64_t line) const;  // "line N: SHORT"

  // ---- zuvdb's commands in the debug console (console.cc) ----
  // The command in a console text that starts with "-exec " or "`", if it does.
  static std::optional<std::string_view> consoleCommand(std::string_view text);
  void runConsoleCommand(std::string_view command);
  std::unique_ptr<Session> console_;  // made at the first such command

  // ---- Breakpoints (breakpoints.cc) ----
  // The data breakpoints that the changes hit, and what the changes were.
  std::vector<int> watchHits(std::span<const WatchChange> changes, std::string& text) const;
  // Whether a breakpoint before the current line lets the run stop: its condition holds and,
  // when counting, its hit count lets it. A condition that cannot be tested stops the run.
  // The breakpoints that stop it are left in hitIds_, and their places in breakpoints_ in
  // `places`.
  bool conditionHolds(const Execution& run, bool count, std::vector<size_t>* places = nullptr);
  // The run's breakpoints and watches from the line and data breakpoints: a data breakpoint on
  // reads stops the run before each line that may read its variable.
  void syncRunStops();
  // Before the current line: the data breakpoints on reads that the line's reads hit (their
  // ids), with what they read in `text`.
  std::vector<int> readHits(const Execution& run, std::string& text) const;
  // Runs the current line and stops after it if it reads a variable of a data breakpoint on
  // reads; false, with nothing run, if it does not.
  bool stopAfterRead();
  bool readsFirst_ = false;  // a continue's first line has not been looked at

  // ---- Running (running.cc) ----
  void resume();
  void step();
  void slice();
  // After the run went forward: `breakpointHit` when a breakpoint (hitIds_) lets it stop.
  void afterStop(StopReasons why, bool breakpointHit, const char* reason);
  void stopped(const char* reason, const std::vector<int>& ids = {}, const std::string& text = "");
  // The run is over, ended or failed: a stop like the others, from which it can go back.
  void endStop();
  // The session ends (terminate, disconnect): the program's exit, if it is over, and the end.
  void endSession();
  // Sends the output that came since the last event: now, or only if kOutputEvery has passed.
  void flushOutput(bool now);

  static json variable(std::string name, std::string value);

  // ---- A compiled program at its source's level, with its map (source_level.cc) ----
  void loadSourceMap();
  json mapSource(int file) const;
  bool sourceBreakpoints(const json& args);  // false: not a source of the map
  bool sourceFrame(json& frame, uint64_t n) const;
  void sourceVariables(json& out) const;
  bool sourceEvaluation(const std::string& expression);  // false: no source name
  bool sourceStep(bool back);                            // false: no map, step by zuv line
  std::optional<SourceMap> map_;
  std::string mapFolder_;

  commands::Transport& t_;
  int inFd_;
  int64_t seq_ = 0;
  request req_;
  bool initialized_ = false, configured_ = false, running_ = false, over_ = false, sessionEnded_ = false;
  bool ended_ = false;
  bool linesFrom1_ = true, columnsFrom1_ = true, stopOnEntry_ = false;
  bool invalidatedEvents_ = false;  // the client takes "invalidated"
  std::string path_;
  std::vector<span> spans_;
  std::vector<uint64_t> named_;
  std::string inputText_;
  int inputFd_ = -1;
  std::unique_ptr<ByteSource> source_;
  outputSink sink_;  // the program's output, sent as output events between slices
  std::chrono::steady_clock::time_point lastOutput_{};
  std::unique_ptr<TimeTravel> tt_;
  std::unique_ptr<History> history_;  // of tt_'s run
  std::vector<tree> trees_;           // from kFirstTree on
  std::vector<breakpoint> breakpoints_;
  std::vector<dataBreakpoint> dataBreakpoints_;
  int breakpointIds_ = 0;  // line and data breakpoints alike
  std::vector<int> hitIds_;
};

}  // namespace zuv::debugger::dap
