// The debug adapter: DAP requests turned into the run control's and the time travel's
// operations, and stops turned into events. One thread does everything: while the program
// runs, it goes in slices of lines, and requests that have come in (pause, for one) are
// answered between two slices.
//
// Positions are the source's text lines and columns as the client counts them (from 1 unless
// it says otherwise); a breakpoint on a text line stands before each zuv line that begins on
// it, or before the zuv line whose text goes over it. Values read as zuvdb prints them.
#include "zuvdb/dap.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bitio/fd.h"
#include "bitio/memory.h"
#include "commands/json_integer.h"
#include "commands/source.h"
#include "commands/transport.h"
#include "control/describe.h"
#include "lex.h"
#include "analysis/names.h"
#include "text/quote.h"
#include "control/timetravel.h"
#include "zuvdb/arguments.h"
#include "zuvdb/expression.h"

namespace zuv::debugger::dap {
namespace {

using json = nlohmann::json;
using commands::Transport;

// 1,048,576 lines. A pause, and the program's output, wait until the slice under way is over, so a
// larger value makes the session slower to answer, while a smaller one looks for requests more
// often.
constexpr uint64_t kSlice = uint64_t{1} << 20;  // lines between two looks for requests
constexpr int kThread = 1;
// Both are above 0 because a reference of 0 tells the client that a value has nothing to unfold,
// which is what variable() sends with each entry.
constexpr int kVariablesScope = 1, kRunScope = 2;

// The name is also the dataId of a data breakpoint, which setDataBreakpoints reads back with
// ParseVariable, so it must stay a form that ParseVariable accepts.
std::string variableName(uint64_t v) { return std::string("v").append(Decimal(v)); }

// When a breakpoint's hit count lets it stop: "N" or ">= N" from the Nth hit on, "> N",
// "== N" only at the Nth, "% N" at every Nth.
struct hitCondition {
  enum op { atLeast, above, exactly, every } kind = atLeast;
  uint64_t n = 0;

  // Gives nothing and fills why when the text is no hit count. On success why is left alone, and
  // setBreakpoints relies on that: it takes an empty why to mean that the breakpoint is good.
  static std::optional<hitCondition> parse(std::string_view text, std::string& why) {
    hitCondition h;
    auto skip = [&] {
      while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    };
    skip();
    // The two-character operators that begin with ">" must be tried before ">" itself: otherwise
    // ">= 5" would leave "= 5", which is no number, and be refused.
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
    // from_chars takes no sign or blank and reports a number beyond 64 bits as an error, and the
    // test of end refuses trailing text such as "3x". "% 0" is refused because firstLetting and
    // lets divide by n.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        (h.kind == every && n == 0)) {
      why = "zuvdb: a hit count reads N, >= N, > N, == N or % N (N > 0 after %), not \"" + std::string(text) +
            "\"";
      return std::nullopt;
    }
    h.n = n;
    return h;
  }
  // The least k from 1 on that lets the (hits + k)th hit stop; 0 if no later hit does.
  uint64_t firstLetting(uint64_t hits) const {
    switch (kind) {
      // With n = 5 and 2 hits so far the answer is 3; once n is reached, the very next hit stops.
      case atLeast: return n > hits ? n - hits : 1;
      // With n = 5 and 2 hits so far the answer is 4, the sixth hit. The middle case is n =
      // UINT64_MAX with no hits yet: no count can be above that n, and adding 1 would overflow.
      case above: return n < hits ? 1 : n - hits == UINT64_MAX ? 0 : n - hits + 1;
      // The count only grows, so once it has reached n no later hit can be the nth, and the answer
      // is 0.
      case exactly: return n > hits ? n - hits : 0;
      // With n = 4 and 6 hits so far, 4 - 2 = 2 leads to the eighth hit; with 8 so far the answer
      // is 4, the twelfth.
      case every: return n - hits % n;
    }
    return 1;
  }
  // Here hits includes the hit being judged, so the caller must count first and ask afterwards. It
  // has to agree with firstLetting: the first k for which lets(hits + k) is true is what that
  // returns, or going back and going forward would stop at different hits.
  bool lets(uint64_t hits) const {
    switch (kind) {
      case atLeast: return hits >= n;
      case above: return hits > n;
      case exactly: return hits == n;
      case every: return hits % n == 0;
    }
    return true;
  }
};

// One breakpoint of the client, which may stand before several zuv lines when they share a text
// line; they share its condition and its count. An absent condition or hit count puts no limit on
// stopping.
struct breakpoint {
  int id;
  std::vector<uint64_t> lines;  // the zuv lines it stands before
  std::optional<Condition> condition;
  std::optional<hitCondition> hits;
  // Crossings at which the condition did not say no, in both directions. Each setBreakpoints
  // request builds the list anew, so the count begins again at 0 even for a breakpoint that was
  // sent unchanged.
  uint64_t hitCount = 0;
};

// A data breakpoint: a watch on a variable, which stops the run after a line that changes it
// (going backwards, before that line).
struct dataBreakpoint {
  int id;
  uint64_t variable;
};

// The state of one session. serve reads a message, handle checks it, and dispatch passes it to the
// member that answers it. resume only sets running_, after which serve calls slice until something
// stops the run. over_ says that the run is at its end or has failed, and is worked out anew after
// going back; finished_ that the closing events were sent; ended_ that serve should return. A
// non-null tt_ marks a launched program.
class adapter {
  struct span {
    int64_t first, last, column;  // text lines of its first and last keyword; the first's column
    uint64_t number;
  };
  // What a response must repeat of its request. One request is answered before the next is read,
  // so a single req_ is enough.
  struct request {
    int64_t seq = 0;
    std::string command;
  };

 public:
  explicit adapter(Transport& t) : t_(t) {}

  // While the program runs, a request that has come in is answered between two slices.
  int serve() {
    std::string body;
    while (!ended_) {
      // With the program running and nothing waiting, another slice is run instead of reading, so
      // the run goes on while the client is silent. Once a message is there, it is read before the
      // next slice.
      if (running_ && !t_.InputWaiting()) {
        slice();
        continue;
      }
      switch (t_.Read(body)) {
        case Transport::Got::Message: handle(body); break;
        case Transport::Got::BadHeader:
          // There is no request to name, so the error carries sequence number 0. Unlike a message
          // that is too large, this one does not end the session.
          sendError(0, "", "zuvdb: a message header without a valid Content-Length");
          break;
        case Transport::Got::TooLarge:
          // Its body may never come: nothing after it can be trusted to be a message.
          sendError(0, "", "zuvdb: a message of more than " + std::to_string(Transport::kLimit) + " bytes");
          return 1;
        case Transport::Got::End: return 0;
      }
    }
    return 0;
  }

 private:
  // ---- Messages ----
  void handle(const std::string& body) {
    // The false asks for a discarded value instead of an exception. That matters because the try
    // block below covers only dispatch.
    json msg = json::parse(body, nullptr, false);
    if (msg.is_discarded()) {
      sendError(0, "", "zuvdb: a message that is not JSON");
      return;
    }
    // The type is tested before get, which would throw for a string or an object. A message
    // without a usable number is answered under 0.
    const int64_t seq = msg.is_object() && msg.contains("seq") && msg["seq"].is_number_integer()
                            ? msg["seq"].get<int64_t>()
                            : 0;
    // The object test must come first, since value() throws on anything else. A missing "type"
    // reads as null, which differs from "request".
    if (!msg.is_object() || msg.value("type", json()) != "request" || !msg.contains("command") ||
        !msg["command"].is_string()) {
      sendError(
          seq, "",
          "zuvdb: a message that is not a request (an object with \"type\": \"request\" and a \"command\")");
      return;
    }
    const std::string command = msg["command"];
    // Arguments that are missing or no object become an empty object, so the handlers can use
    // value() and contains() without a test of their own.
    json args = msg.contains("arguments") && msg["arguments"].is_object() ? msg["arguments"] : json::object();
    // Set before the first fail or respond below, as both take the sequence number and the command
    // from here.
    req_ = {seq, command};
    if (!initialized_ && command != "initialize") {
      fail("zuvdb: the first request must be \"initialize\"");
      return;
    }
    // Handlers read required arguments with at() and get(), which throw when a key is missing or
    // has the wrong type. The exception becomes a failed response here and the session goes on.
    try {
      dispatch(command, args);
    } catch (const json::exception& e) {
      fail("zuvdb: bad arguments to \"" + command + "\": " + e.what());
    }
  }

  void dispatch(const std::string& command, const json& args) {
    static const char* const known[] = {"initialize",
                                        "launch",
                                        "disconnect",
                                        "terminate",
                                        "setBreakpoints",
                                        "dataBreakpointInfo",
                                        "setDataBreakpoints",
                                        "setExceptionBreakpoints",
                                        "configurationDone",
                                        "threads",
                                        "stackTrace",
                                        "scopes",
                                        "variables",
                                        "evaluate",
                                        "setVariable",
                                        "gotoTargets",
                                        "goto",
                                        "pause",
                                        "continue",
                                        "next",
                                        "stepIn",
                                        "stepOut",
                                        "stepBack",
                                        "reverseContinue"};
    // Names are checked first because the end of this function takes whatever is left for
    // reverseContinue. A new request needs an entry in the list above as well as a branch below,
    // placed by whether it may come before launch or while the program runs.
    if (std::find(std::begin(known), std::end(known), command) == std::end(known))
      return fail("zuvdb: unknown request \"" + command + "\"");
    if (command == "initialize") return initialize(args);
    if (command == "launch") return launch(args);
    if (command == "disconnect" || command == "terminate") return disconnect();
    if (command == "threads") return respond({{"threads", {{{"id", kThread}, {"name", "zuv"}}}}});
    // From here on the handlers use tt_ without a test. The ones down to pause are also answered
    // while the program runs, since the run rests between two slices.
    if (!tt_) return fail("zuvdb: no program yet: \"launch\" comes first");
    if (command == "setBreakpoints") return setBreakpoints(args);
    if (command == "dataBreakpointInfo") return dataBreakpointInfo(args);
    if (command == "setDataBreakpoints") return setDataBreakpoints(args);
    if (command == "setExceptionBreakpoints") return respond({{"breakpoints", json::array()}});
    if (command == "configurationDone") return configurationDone();
    if (command == "stackTrace") return stackTrace();
    if (command == "scopes") return scopes();
    if (command == "variables") return variables(args);
    if (command == "evaluate") return evaluate(args);
    if (command == "gotoTargets") return gotoTargets(args);
    if (command == "pause") return pause();
    // What is left moves the run, which must be stopped for it.
    if (running_) return fail("zuvdb: the program is running (\"pause\" stops it)");
    if (!configured_) return fail("zuvdb: the run starts after \"configurationDone\"");
    if (command == "setVariable") return setVariable(args);
    if (command == "goto") return goTo(args);
    if (command == "continue") {
      // The response goes out before the run is resumed, because resume at the end of the program
      // sends events at once, and these should follow the answer.
      respond({{"allThreadsContinued", true}});
      return resume();
    }
    // All three run one zuv line: the language has no calls to go into, over or out of.
    if (command == "next" || command == "stepIn" || command == "stepOut") {
      respond();
      return step();
    }
    respond();
    if (command == "stepBack") {
      tt_->StepBack(1);
      // Going back from the end leaves a run that can go on. With over_ still true, the next
      // continue or step would call finish and run nothing.
      over_ = tt_->Run().Done();
      return stopped("step");
    }
    reverseContinue();
  }

  void send(json message) {
    // Responses and events share one numbering, from 1 on. A write that fails sets ended_, which
    // serve looks at before its next message or slice.
    message["seq"] = ++seq_;
    // Program output need not be UTF-8: bytes that are not come out as U+FFFD.
    if (!t_.Write(message.dump(-1, ' ', false, json::error_handler_t::replace))) ended_ = true;
  }
  void respond(json body = json::object()) {
    send({{"type", "response"},
          {"request_seq", req_.seq},
          {"command", req_.command},
          {"success", true},
          {"body", body}});
  }
  void fail(const std::string& message) { sendError(req_.seq, req_.command, message); }
  // Takes the sequence number and command as arguments because serve and handle also report
  // messages for which no request was recorded in req_.
  void sendError(int64_t requestSeq, const std::string& command, const std::string& message) {
    send({{"type", "response"},
          {"request_seq", requestSeq},
          {"command", command},
          {"success", false},
          {"message", message},
          {"body", {{"error", {{"id", 1}, {"format", message}, {"showUser", true}}}}}});
  }
  void event(const char* name, json body = json::object()) {
    send({{"type", "event"}, {"event", name}, {"body", body}});
  }
  // Empty text makes no event, so flushOutput can be called at each stop and slice without a test.
  void output(const std::string& text, const char* category) {
    if (!text.empty()) event("output", {{"category", category}, {"output", text}});
  }

  // ---- Positions ----
  int64_t clientLine(int64_t line) const { return line - (linesFrom1_ ? 0 : 1); }
  // Inside the adapter lines and columns count from 1; these two convert on the way out, so column
  // 1 becomes 0 for a client that counts from 0. Lines in requests get the opposite correction
  // where they are read.
  int64_t clientColumn(int64_t column) const { return column - (columnsFrom1_ ? 0 : 1); }

  json sourceOf() const {
    const size_t slash = path_.rfind('/');
    return {{"name", slash == std::string::npos ? path_ : path_.substr(slash + 1)}, {"path", path_}};
  }

  // ---- Requests ----
  void initialize(const json& args) {
    // A second initialize could change how positions are counted in the middle of the session, so
    // it is refused.
    if (initialized_) return fail("zuvdb: \"initialize\" came twice");
    initialized_ = true;
    linesFrom1_ = args.value("linesStartAt1", true);
    invalidatedEvents_ = args.value("supportsInvalidatedEvent", false);
    columnsFrom1_ = args.value("columnsStartAt1", true);
    // What is announced here must have its branch in dispatch. supportsStepBack stands for both
    // stepBack and reverseContinue.
    respond({{"supportsConfigurationDoneRequest", true},
             {"supportsConditionalBreakpoints", true},
             {"supportsHitConditionalBreakpoints", true},
             {"supportsEvaluateForHovers", true},
             {"supportsStepBack", true},
             {"supportsSetVariable", true},
             {"supportsDataBreakpoints", true},
             {"supportsGotoTargetsRequest", true},
             {"supportsTerminateRequest", true}});
  }

  void launch(const json& args) {
    // tt_ is set only near the end of launch, so after a failed attempt, say a source file that
    // does not parse, the client may send launch again.
    if (tt_) return fail("zuvdb: a program is running already");
    if (!args.contains("program") || !args["program"].is_string())
      return fail("zuvdb: \"launch\" needs \"program\", the path of the zuv source file");
    path_ = args["program"];
    std::string text;
    auto [prog, err] = ParseFile(path_, &text);
    if (err) {
      // The client gets the error twice: here with an excerpt of the source, as output, and below
      // as the message of the failed response.
      output(err->Error() + "\n" + commands::SourceExcerpt(err, text), "stderr");
      return fail(err->Error());
    }
    if (args.contains("inputText") && args["inputText"].is_string()) {
      // inputText goes before input when both are given. The text is kept in a member because the
      // source is handed only a view of it.
      inputText_ = args["inputText"];
      source_ = std::make_unique<bitio::MemorySource>(std::string_view(inputText_));
    } else if (args.contains("input") && args["input"].is_string()) {
      const std::string input = args["input"];
      inputFd_ = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
      if (inputFd_ < 0) return fail(NewPathError("open", input, errno)->Error());
      source_ = std::make_unique<bitio::FdSource>(inputFd_, input);
    } else {
      source_ = std::make_unique<bitio::MemorySource>();
    }
    stopOnEntry_ = args.value("stopOnEntry", false);
    mapLines(prog, text);
    named_ = NamedVariables(prog);
    // Everything that can fail comes before this line, and the line map and the variable names are
    // ready by then, so a non-null tt_ means that all of them can be used.
    tt_ = std::make_unique<TimeTravel>(prog, *source_, sink_);
    // The response precedes "initialized", which invites the client to send its breakpoints and
    // configurationDone; those need tt_.
    respond();
    event("initialized");
  }

  // Where each zuv line's text begins and ends, in text lines.
  void mapLines(const Program& prog, const std::string& text) {
    for (const auto& [number, l] : prog.Lines()) {
      // A line without text of its own in the source gets no span, so neither a breakpoint nor a
      // goto target can lead to it. stackTrace shows such a line by its number and statement only.
      if (l.where.length == 0) continue;
      const size_t from = static_cast<size_t>(l.where.offset);
      const size_t to = std::min(text.size(), from + static_cast<size_t>(l.where.length));
      const int64_t last =
          l.where.line + std::count(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, to)),
                                    text.begin() + static_cast<std::ptrdiff_t>(to), '\n');
      spans_.push_back({l.where.line, last, l.where.column, number});
    }
    // In this order the leftmost zuv line of a text line comes first, and setBreakpoints reports
    // its position. The places also become goto target ids, so spans_ must not change after
    // launch.
    std::sort(spans_.begin(), spans_.end(), [](const span& a, const span& b) {
      return a.first != b.first ? a.first < b.first : a.column < b.column;
    });
  }

  // The zuv lines that a breakpoint on text line `line` stands before.
  std::vector<const span*> linesAt(int64_t line) const {
    std::vector<const span*> found;
    for (const span& s : spans_)
      if (s.first == line) found.push_back(&s);
    if (found.empty())
      for (const span& s : spans_)
        if (s.first < line && line <= s.last) return {&s};
    return found;
  }

  void setBreakpoints(const json& args) {
    // The client sends either "breakpoints" with conditions or plain "lines"; both are brought to
    // the same shape, so the loop below handles one form.
    std::vector<json> wanted;
    if (args.contains("breakpoints") && args["breakpoints"].is_array()) {
      for (const json& b : args["breakpoints"]) wanted.push_back(b);
    } else if (args.contains("lines") && args["lines"].is_array()) {
      for (const json& l : args["lines"]) wanted.push_back({{"line", l}});
    }
    // A request brings the full set of breakpoints and not a change to it, so the old ones go
    // first. An empty request deletes them all.
    breakpoints_.clear();
    json out = json::array();
    for (const json& b : wanted) {
      const int64_t line = commands::JsonInteger(b.at("line")) + (linesFrom1_ ? 0 : 1);
      // A refused breakpoint uses up an id too, and ids are not given out twice in a session.
      json reply = {{"id", ++breakpointIds_}, {"source", sourceOf()}};
      breakpoint bp{breakpointIds_, {}, std::nullopt, std::nullopt};
      std::string why;
      const std::string condition = b.value("condition", "");
      const std::string hits = b.value("hitCondition", "");
      const auto at = linesAt(line);
      if (!condition.empty()) bp.condition = Condition::Parse(condition, why);
      if (why.empty() && !hits.empty()) bp.hits = hitCondition::parse(hits, why);
      // Checked last, so that a missing zuv line replaces any complaint about the condition or the
      // hit count.
      if (at.empty()) why = "zuvdb: no zuv line on text line " + std::to_string(clientLine(line));
      if (!why.empty()) {
        reply["verified"] = false;
        reply["message"] = why;
        // Sent back as it came, in the client's own counting, unlike the line of a good
        // breakpoint, which is converted and may have moved up to where the zuv line begins.
        reply["line"] = b.at("line");
      } else {
        for (const span* s : at) bp.lines.push_back(s->number);
        reply["verified"] = true;
        reply["line"] = clientLine(at.front()->first);
        reply["column"] = clientColumn(at.front()->column);
        breakpoints_.push_back(std::move(bp));
      }
      out.push_back(reply);
    }
    // The run is told only line numbers. Conditions and hit counts stay in breakpoints_ and are
    // tested by conditionHolds once the run has stopped before such a line.
    Execution& run = tt_->Run();
    run.ClearBreakpoints();
    for (const breakpoint& bp : breakpoints_)
      for (uint64_t n : bp.lines) run.SetBreakpoint(n);
    respond({{"breakpoints", out}});
  }

  // A data breakpoint watches a variable: one of the Variables scope by name, or, without a
  // scope, whatever variable an expression names (*v0: the variable v0 points to now).
  void dataBreakpointInfo(const json& args) {
    const std::string name = args.at("name").get<std::string>();
    const int64_t ref = commands::JsonInteger(args, "variablesReference", 0);
    if (ref == kRunScope) {
      // A null dataId in a successful response says that the thing cannot be watched, with the
      // reason in the description. The refusals below do the same, so the client can show them
      // without a failed request.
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
    // The expression is resolved once, now. If *v0 leads to v7, the id is "v7" and the description
    // "v7 (*v0 now)"; the watch stays on v7 when v0 later holds another address.
    const std::string variable = variableName(r.value.number);
    respond({{"dataId", variable},
             {"description", variable == e->Text() ? variable : variable + " (" + e->Text() + " now)"},
             {"accessTypes", {"write"}},
             {"canPersist", true}});
  }

  void setDataBreakpoints(const json& args) {
    // As with line breakpoints, the request replaces the whole set. One that is refused still gets
    // a reply in its place, so replies and requests match by position.
    dataBreakpoints_.clear();
    json out = json::array();
    if (args.contains("breakpoints") && args["breakpoints"].is_array()) {
      for (const json& b : args["breakpoints"]) {
        json reply = {{"id", ++breakpointIds_}};
        std::string why;
        const auto v = ParseVariable(b.at("dataId").get<std::string>(), why);
        const std::string access = b.value("accessType", "write");
        if (!v) {
          why = "zuvdb: " + why;
        } else if (access != "write") {
          why = "zuvdb: only writes can be watched: a line that changes the variable stops the run";
        } else if (!b.value("condition", "").empty() || !b.value("hitCondition", "").empty()) {
          why = "zuvdb: a data breakpoint takes no condition or hit count";
        }
        reply["verified"] = why.empty();
        if (why.empty()) {
          dataBreakpoints_.push_back({breakpointIds_, *v});
          reply["description"] = variableName(*v);
        } else {
          reply["message"] = why;
        }
        out.push_back(reply);
      }
    }
    Execution& run = tt_->Run();
    run.ClearWatches();
    for (const dataBreakpoint& d : dataBreakpoints_) run.Watch(d.variable);
    respond({{"breakpoints", out}});
  }

  // The data breakpoints that the changes hit, and what the changes were.
  std::vector<int> watchHits(std::span<const WatchChange> changes, std::string& text) const {
    std::vector<int> ids;
    for (const WatchChange& c : changes) {
      for (const dataBreakpoint& d : dataBreakpoints_)
        if (d.variable == c.variable) ids.push_back(d.id);
      text += (text.empty() ? "" : ", ") + variableName(c.variable) + ": " + StateForm(c.before) + " -> " +
              StateForm(c.after) + " by line " + Decimal(c.line);
    }
    return ids;
  }

  void configurationDone() {
    respond();
    // Only the first configurationDone starts the run; a repeated one is answered and otherwise
    // ignored, so it cannot resume a stopped program.
    if (configured_) return;
    configured_ = true;
    if (stopOnEntry_) return stopped("entry");
    resume();
  }

  void stackTrace() {
    const Execution& run = tt_->Run();
    // At the end of a run there is no current line, so the line that failed is shown instead.
    // After an ordinary end there is none either, and the stack is empty.
    std::optional<uint64_t> n = run.Done() ? run.FailedLine() : run.CurrentLine();
    json frames = json::array();
    if (n) {
      json frame = {{"id", 1}, {"name", "line " + Decimal(*n)}, {"line", 0}, {"column", 0}};
      if (const line* l = run.Program().Find(*n)) {
        frame["name"] = "line " + Decimal(*n) + ": " + ShortForm(*l->stmt);
        if (l->where.length > 0) {
          frame["source"] = sourceOf();
          frame["line"] = clientLine(l->where.line);
          frame["column"] = clientColumn(l->where.column);
        }
      }
      frames.push_back(frame);
    }
    respond({{"stackFrames", frames}, {"totalFrames", frames.size()}});
  }

  void scopes() {
    respond({{"scopes",
              {{{"name", "Variables"},
                {"variablesReference", kVariablesScope},
                {"namedVariables", named_.size()},
                {"expensive", false}},
               {{"name", "Run"}, {"variablesReference", kRunScope}, {"expensive", false}}}}});
  }

  static json variable(std::string name, std::string value) {
    return {{"name", std::move(name)}, {"value", std::move(value)}, {"variablesReference", 0}};
  }

  void variables(const json& args) {
    const Execution& run = tt_->Run();
    json out = json::array();
    const int64_t ref = commands::JsonInteger(args.at("variablesReference"));
    if (ref == kVariablesScope) {
      // The clamp keeps start within the list, so the subtraction below cannot wrap. With 10
      // names, start 8 and count 5, count becomes 2; a count of 0 or none means all from start on.
      const size_t start = static_cast<size_t>(std::clamp<int64_t>(commands::JsonInteger(args, "start", 0), 0,
                                                                   static_cast<int64_t>(named_.size())));
      size_t count = static_cast<size_t>(std::max<int64_t>(commands::JsonInteger(args, "count", 0), 0));
      if (count == 0 || count > named_.size() - start) count = named_.size() - start;
      for (size_t i = start; i < start + count; ++i)
        out.push_back(variable(variableName(named_[i]), StateForm(run.Variable(named_[i]))));
    } else if (ref == kRunScope) {
      out.push_back(variable("jump", run.Jump() ? "1" : "0"));
      const std::string tail = tt_->OutputTail(64);
      std::string shown = Decimal(run.BytesWritten()) + (run.BytesWritten() == 1 ? " byte" : " bytes");
      // The tail holds at most 64 bytes. When the program wrote more, the value says "ending"
      // before it; otherwise the tail is the whole output and follows a colon.
      if (!tail.empty()) shown += (tail.size() < run.BytesWritten() ? ", ending " : ": ") + Quote(tail);
      out.push_back(variable("output", shown));
      unsigned count;
      const uint8_t bits = run.PendingOutputBits(count);
      std::string pending = std::to_string(count) + (count == 1 ? " bit" : " bits");
      if (count > 0) pending += ": ";
      // Goes from the highest of the count bits down, so the first bit written stands first: count
      // 3 with bits 110 shifts by 2, 1 and 0 and shows "110".
      for (unsigned i = count; i > 0; --i) pending += (bits >> (i - 1)) & 1 ? '1' : '0';
      out.push_back(variable("partial byte", pending));
      unsigned used;
      // Called for the number it leaves in used; the byte itself is not shown.
      run.CurrentInputByte(used);
      out.push_back(variable("input", Decimal(run.BytesRead()) + (run.BytesRead() == 1 ? " byte" : " bytes") +
                                          " read, " + std::to_string(used) + " bits of the last used"));
      out.push_back(variable("lines executed", Decimal(run.LinesExecuted())));
    } else {
      return fail("zuvdb: no variables under reference " + std::to_string(ref));
    }
    respond({{"variables", out}});
  }

  void evaluate(const json& args) {
    const std::string text = args.at("expression").get<std::string>();
    std::string why;
    const auto e = Expression::Parse(text, why);
    if (!e) return fail(why);
    const auto value = e->Reading(tt_->Run(), why);
    if (!value) return fail(why);
    respond({{"result", *value}, {"variablesReference", 0}});
  }

  // The same changes as zuvdb's set var and set jump: only to what the language could hold.
  void setVariable(const json& args) {
    const int64_t ref = commands::JsonInteger(args.at("variablesReference"));
    const std::string name = args.at("name").get<std::string>();
    const std::string value = args.at("value").get<std::string>();
    if (ref != kVariablesScope && ref != kRunScope)
      return fail("zuvdb: no variables under reference " + std::to_string(ref));
    if (ref == kRunScope && name != "jump")
      return fail("zuvdb: " + name + " cannot be changed: only the jump register and the variables can");
    std::string why;
    const auto target = Expression::Parse(name, why);
    const auto source = target ? Expression::Parse(value, why) : std::nullopt;
    // One test covers both sides: a target that does not parse leaves source empty as well, with
    // why telling about the target.
    if (!source) return fail("zuvdb: " + why);
    Execution& run = tt_->Run();
    std::optional<uint64_t> variable;
    if (const auto failure = Assign(run, *target, *source, variable)) return fail("zuvdb: " + *failure);
    tt_->Changed();  // going back stops here
    // Assign fills variable when it changed a variable; left empty, the change was to the jump
    // register. The answer shows the state after the change, not the text the client sent.
    respond({{"value", variable ? StateForm(run.Variable(*variable)) : std::string(run.Jump() ? "1" : "0")},
             {"variablesReference", 0}});
    // Giving an unassigned variable's address makes it a bit variable: others may have changed.
    if (invalidatedEvents_) event("invalidated", {{"areas", {"variables"}}, {"threadId", kThread}});
  }

  // Resuming at another line, as zuvdb's jump: the zuv lines written on a text line.
  void gotoTargets(const json& args) {
    const int64_t line = commands::JsonInteger(args.at("line")) + (linesFrom1_ ? 0 : 1);
    json targets = json::array();
    for (const span* s : linesAt(line)) {
      std::string label = "line " + Decimal(s->number);
      // The type needs its namespace here because the local number named line hides it.
      if (const zuv::line* l = tt_->Run().Program().Find(s->number)) label += ": " + ShortForm(*l->stmt);
      // The id is the place in spans_ plus 1, so the first target has id 1; goTo subtracts the 1
      // again.
      targets.push_back({{"id", s - spans_.data() + 1},
                         {"label", label},
                         {"line", clientLine(s->first)},
                         {"column", clientColumn(s->column)}});
    }
    respond({{"targets", targets}});
  }

  void goTo(const json& args) {
    const int64_t id = commands::JsonInteger(args.at("targetId"));
    // Tested as a signed number before the cast below, so 0 and negative ids are refused instead
    // of turning into huge indexes.
    if (id < 1 || id > static_cast<int64_t>(spans_.size()))
      return fail("zuvdb: no goto target " + std::to_string(id));
    if (error err = tt_->Run().JumpTo(spans_[static_cast<size_t>(id - 1)].number))
      return fail("zuvdb: " + WithoutPrefix(err));
    tt_->Changed();  // going back stops here
    respond();
    stopped("goto");
  }

  void pause() {
    respond();
    // A pause that arrives when the run has already stopped is answered, but no second "stopped"
    // event follows. While running, clearing running_ is enough, as no slice is under way when a
    // request is handled.
    if (!running_) return;
    running_ = false;
    stopped("pause");
  }

  void disconnect() {
    respond();
    ended_ = true;
  }

  // ---- Running ----
  void resume() {
    // A program at its end has nothing left to run, so the closing events are sent instead.
    // Otherwise only the flag is set, and serve does the running.
    if (over_) return finish();
    running_ = true;
  }

  void step() {
    if (over_) return finish();
    // One line runs right here, not in slices. conditionHolds is not called, so arriving at a
    // breakpoint by a step neither tests its condition nor counts as a hit.
    const StopReasons why = tt_->Continue(1);
    afterStop(why, false, "step");
  }

  void reverseContinue() {
    // Hits met going back count as those going forward: a hit count goes on growing, and a
    // breakpoint stops where its count lets it.
    struct counts final : ReverseCrossings {
      explicit counts(adapter& a) : a(a) {}
      void Hits(const Execution& run, std::vector<size_t>& hit) override {
        // Counting is off: a crossing found here only has its condition tested. Hit counts are
        // weighed in StopsAt and added in Passed, so counting here as well would count crossings
        // twice. The indexes are places in breakpoints_.
        a.conditionHolds(run, false, &hit);
      }
      uint64_t StopsAt(size_t i, uint64_t passed, uint64_t crossings) const override {
        const breakpoint& bp = a.breakpoints_[i];
        // For "% 3" with hitCount 4 and none passed, k is 2: with 5 crossings the answer is 2,
        // with 1 it is 0, meaning no stop among them. Without a hit count the first crossing
        // stops.
        const uint64_t k = bp.hits ? bp.hits->firstLetting(bp.hitCount + passed) : 1;
        return k <= crossings ? k : 0;
      }
      void Passed(size_t i, uint64_t crossings) override { a.breakpoints_[i].hitCount += crossings; }
      adapter& a;
    } crossings(*this);
    const ReverseStop why = tt_->ReverseContinue(crossings);
    over_ = tt_->Run().Done();
    switch (why) {
      case ReverseStop::Breakpoint: {
        std::vector<int> ids;
        // The ids come from the places that the search reports, not from hitIds_, which
        // conditionHolds clears and refills each time it is asked.
        for (size_t i : tt_->ReverseBreakpoints()) ids.push_back(breakpoints_[i].id);
        return stopped("breakpoint", ids);
      }
      case ReverseStop::Watch: {
        std::string text;
        const std::vector<int> ids = watchHits(tt_->ReverseWatchChanges(), text);
        return stopped("data breakpoint", ids, text);
      }
      case ReverseStop::Start: return stopped("entry");
      case ReverseStop::Interrupted: return stopped("pause");
    }
  }

  void slice() {
    const StopReasons why = tt_->Continue(kSlice);
    // A breakpoint whose condition or hit count says no is passed by, as a slice's end is.
    const bool breakpointStops =
        why.Has(StopReason::Breakpoint) && !why.Over() && conditionHolds(tt_->Run(), true);
    // Collects the reasons that stop the run whatever the breakpoint says, such as a watch, an
    // interrupt, the end or a failure. A refused breakpoint on a line where a watch also hit still
    // leads to a stop, reported for the watch.
    StopReasons others;
    for (StopReason r : why)
      if (r != StopReason::Budget && r != StopReason::Breakpoint) others.Add(r);
    // running_ stays true here, so serve goes on with the next slice. The output is sent anyway,
    // so that it appears while the program runs.
    if (!breakpointStops && others.Empty()) {
      flushOutput();
      return;
    }
    running_ = false;
    afterStop(why, breakpointStops, "breakpoint");
  }

  // Whether a breakpoint before the current line lets the run stop: its condition holds and,
  // when counting, its hit count lets it. A condition that cannot be tested stops the run.
  // The breakpoints that stop it are left in hitIds_, and their places in breakpoints_ in
  // `places`.
  bool conditionHolds(const Execution& run, bool count, std::vector<size_t>* places = nullptr) {
    const auto line = run.CurrentLine();
    // Cleared before the early return, so no ids from an earlier stop remain when the run has no
    // current line.
    hitIds_.clear();
    if (!line) return false;
    for (breakpoint& bp : breakpoints_) {
      if (std::find(bp.lines.begin(), bp.lines.end(), *line) == bp.lines.end()) continue;
      if (bp.condition) {
        std::string why;
        const auto holds = bp.condition->Holds(run, why);
        // An empty result means the condition could not be tested. The code falls through and
        // treats the crossing as a hit, subject to the hit count; the reason is shown only when
        // going forward.
        if (!holds) {
          if (count)
            output("zuvdb: breakpoint condition \"" + bp.condition->Text() + "\": " + why + "\n", "console");
        } else if (!*holds) {
          continue;
        }
      }
      if (count) {
        // Reached only when the condition did not say no, so "== 3" with a condition means the
        // third time it holds. Counting comes before lets, which expects the present hit to be
        // included. Each call counts again, so it must be made once for each stop.
        ++bp.hitCount;
        if (bp.hits && !bp.hits->lets(bp.hitCount)) continue;
      }
      hitIds_.push_back(bp.id);
      if (places) places->push_back(static_cast<size_t>(&bp - breakpoints_.data()));
    }
    return !hitIds_.empty();
  }

  // After the run went forward: `breakpointHit` when a breakpoint (hitIds_) lets it stop.
  void afterStop(StopReasons why, bool breakpointHit, const char* reason) {
    // Output comes before the event, so the client shows what the program wrote before it shows
    // the stop. The tests below run from the strongest reason to the weakest, since several can
    // hold at once.
    flushOutput();
    const Execution& run = tt_->Run();
    if (why.Has(StopReason::Ended)) return finish();
    if (why.Has(StopReason::Failed)) {
      // A failure does not close the session: the client can look at the variables or step back.
      // If it continues instead, over_ leads to finish and exit code 2.
      over_ = true;
      const std::string message = run.Err() ? run.Err()->Error() : "zuv: failed";
      output(message + "\n", "stderr");
      event("stopped", {{"reason", "exception"},
                        {"description", "Failed"},
                        {"text", message},
                        {"threadId", kThread},
                        {"allThreadsStopped", true}});
      return;
    }
    if (why.Has(StopReason::Interrupt)) return stopped("pause");
    // A step that changes a watched variable is reported as a step, without ids. The string is
    // built because comparing two char pointers would compare addresses.
    if (std::string(reason) == "step") return stopped("step");
    std::string text;
    std::vector<int> ids = breakpointHit ? hitIds_ : std::vector<int>{};
    if (why.Has(StopReason::Watch)) {
      const std::vector<int> watched = watchHits(run.WatchChanges(), text);
      ids.insert(ids.end(), watched.begin(), watched.end());
      // When a breakpoint and a watch hit together, the event is a "breakpoint" one, with the ids
      // of both and the text of the change.
      if (!breakpointHit) return stopped("data breakpoint", ids, text);
    }
    if (breakpointHit) return stopped("breakpoint", ids, text);
    stopped(reason);
  }

  void stopped(const char* reason, const std::vector<int>& ids = {}, const std::string& text = "") {
    // Needed for the stops that do not come through afterStop, such as pause and goto; after
    // afterStop there is nothing left to send.
    flushOutput();
    json body = {{"reason", reason}, {"threadId", kThread}, {"allThreadsStopped", true}};
    if (!ids.empty()) body["hitBreakpointIds"] = ids;
    if (!text.empty()) body["text"] = text;
    event("stopped", body);
  }

  void finish() {
    // resume and step at the end of the program lead here again and again, but "exited" and
    // "terminated" are sent once.
    if (finished_) return;
    finished_ = true;
    running_ = false;
    over_ = true;
    flushOutput();
    const error err = tt_->Run().Err();
    // A failure at a line was already shown by afterStop, so only one without a line is printed
    // here.
    if (err && !tt_->Run().FailedLine()) output(err->Error() + "\n", "stderr");  // the last byte
    event("exited", {{"exitCode", err ? 2 : 0}});
    event("terminated");
  }

  void flushOutput() {
    // The text is copied into the event before the sink is cleared; in the other order it would be
    // lost.
    output(std::string(sink_.text()), "stdout");
    sink_.Clear();
  }

  Transport& t_;
  int64_t seq_ = 0;
  request req_;
  bool initialized_ = false, configured_ = false, running_ = false, over_ = false, finished_ = false;
  bool ended_ = false;
  bool linesFrom1_ = true, columnsFrom1_ = true, stopOnEntry_ = false;
  bool invalidatedEvents_ = false;  // the client takes "invalidated"
  std::string path_;
  std::vector<span> spans_;
  std::vector<uint64_t> named_;
  std::string inputText_;
  int inputFd_ = -1;
  std::unique_ptr<ByteSource> source_;
  bitio::MemorySink sink_;  // the program's output, sent as output events between slices
  // Declared after source_ and sink_, which it is built on: members are destroyed in reverse
  // order, so it goes first.
  std::unique_ptr<TimeTravel> tt_;
  std::vector<breakpoint> breakpoints_;
  std::vector<dataBreakpoint> dataBreakpoints_;
  int breakpointIds_ = 0;  // line and data breakpoints alike
  // Valid only until the next call of conditionHolds; afterStop uses them for the breakpoint that
  // has just stopped the run.
  std::vector<int> hitIds_;
};

}  // namespace

int Serve(int in, int out) {
  ::signal(SIGPIPE, SIG_IGN);  // a client that goes away ends the session, not the process
  // Declared before the adapter, which keeps a reference to it. The result is 0 when the client
  // disconnects or its input ends, and 1 after a message that is too large.
  Transport t(in, out);
  adapter a(t);
  return a.serve();
}

}  // namespace zuv::debugger::dap
