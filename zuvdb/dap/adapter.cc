// The debug adapter's messages: reading requests, the table that sends each to its handler,
// responses and events; and the requests that set a session up (initialize, launch).
#include "zuvdb/dap/adapter.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "analysis/names.h"
#include "bitio/fd.h"
#include "commands/source_excerpt.h"
#include "control/describe.h"
#include "lex.h"
#include "zuvdb/dap/arguments.h"
#include "zuvdb/dap/serve.h"

namespace zuv::debugger::dap {

using commands::Transport;

// The requests, each with what it needs before it can be served.
std::span<const adapter::handler> adapter::handlers() {
  // A row marked stop implies a loaded program too, since dispatch tests for one on every row that
  // is not marked nothing. The three forward steps share one handler, so "stepIn" and "stepOut"
  // are served just as "next" is.
  static const handler kHandlers[] = {
      {"initialize", &adapter::initialize, needs::nothing},
      {"launch", &adapter::launch, needs::nothing},
      {"disconnect", &adapter::disconnect, needs::nothing},
      {"terminate", &adapter::terminate, needs::nothing},
      {"threads", &adapter::threads, needs::nothing},
      {"setBreakpoints", &adapter::setBreakpoints, needs::program},
      {"dataBreakpointInfo", &adapter::dataBreakpointInfo, needs::program},
      {"setDataBreakpoints", &adapter::setDataBreakpoints, needs::program},
      {"setExceptionBreakpoints", &adapter::setExceptionBreakpoints, needs::program},
      {"configurationDone", &adapter::configurationDone, needs::program},
      {"stackTrace", &adapter::stackTrace, needs::program},
      {"scopes", &adapter::scopes, needs::program},
      {"variables", &adapter::variables, needs::program},
      {"evaluate", &adapter::evaluate, needs::program},
      {"gotoTargets", &adapter::gotoTargets, needs::program},
      {"pause", &adapter::pause, needs::program},
      {"setVariable", &adapter::setVariable, needs::stop},
      {"goto", &adapter::goTo, needs::stop},
      {"continue", &adapter::continueRequest, needs::stop},
      {"next", &adapter::stepRequest, needs::stop},
      {"stepIn", &adapter::stepRequest, needs::stop},
      {"stepOut", &adapter::stepRequest, needs::stop},
      {"stepBack", &adapter::stepBack, needs::stop},
      {"reverseContinue", &adapter::reverseContinue, needs::stop},
      // zuv's own: the past of the run, and time as a place.
      {"zuvHistory", &adapter::zuvHistory, needs::program},
      {"zuvOrigin", &adapter::zuvOrigin, needs::program},
      {"zuvGotoTime", &adapter::zuvGotoTime, needs::stop},
  };
  return kHandlers;
}

// Returns 0 when the input ends or ended_ is set, and 1 after an oversized message.
int adapter::serve() {
  std::string body;
  while (!ended_) {
    // Reading happens during a run only when input is already waiting, so that Read does not hold
    // the program up. With the program standing, the loop goes straight to Read.
    if (running_ && !t_.InputWaiting()) {
      slice();
      continue;
    }
    switch (t_.Read(body)) {
      case Transport::Got::Message: handle(body); break;
      case Transport::Got::BadHeader:
        // No request was read, so the answer carries sequence number 0 and an empty command. The
        // loop then goes on to the next message.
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

void adapter::handle(const std::string& body) {
  // With exceptions turned off, a parse error comes back as a discarded value; this call stands
  // outside the try below.
  json msg = json::parse(body, nullptr, false);
  if (msg.is_discarded()) {
    sendError(0, "", "zuvdb: a message that is not JSON");
    return;
  }
  // Taken before the message is known to be a request, so that a refusal can still name the number
  // it answers; 0 stands for a missing or non-integer one.
  const int64_t seq = msg.is_object() && msg.contains("seq") && msg["seq"].is_number_integer()
                          ? msg["seq"].get<int64_t>()
                          : 0;
  // The object test must come first: value() throws on anything else, and nothing here would catch
  // it. A missing "type" reads as null and so differs from "request".
  if (!msg.is_object() || msg.value("type", json()) != "request" || !msg.contains("command") ||
      !msg["command"].is_string()) {
    sendError(
        seq, "",
        "zuvdb: a message that is not a request (an object with \"type\": \"request\" and a \"command\")");
    return;
  }
  const std::string command = msg["command"];
  // Handlers can count on an object: absent arguments, or something like [1], become {}.
  json args = msg.contains("arguments") && msg["arguments"].is_object() ? msg["arguments"] : json::object();
  // Set before anything below can answer, because respond and fail take the sequence number and
  // command from req_.
  req_ = {seq, command};
  if (!initialized_ && command != "initialize") {
    fail("zuvdb: the first request must be \"initialize\"");
    return;
  }
  // A handler should read its arguments before it responds: a throw after that would send a second
  // response to the same request.
  try {
    dispatch(command, args);
  } catch (const badArgument& e) {
    fail("zuvdb: bad arguments to \"" + command + "\": " + e.what);
  } catch (const json::exception&) {  // its text is the library's, not the client's to read
    fail("zuvdb: bad arguments to \"" + command + "\"");
  }
}

// The checks go from the general to the particular, and the first that fails gives the answer.
// "next" before a launch hears that there is no program; after the launch but before
// "configurationDone", that the run has not started.
void adapter::dispatch(const std::string& command, const json& args) {
  const auto all = handlers();
  const auto h = std::find_if(all.begin(), all.end(), [&](const handler& h) { return command == h.command; });
  if (h == all.end()) return fail("zuvdb: unknown request \"" + command + "\"");
  if (h->need != needs::nothing && !tt_) return fail("zuvdb: no program yet: \"launch\" comes first");
  if (h->need == needs::stop) {
    if (running_) return fail("zuvdb: the program is running (\"pause\" stops it)");
    if (!configured_) return fail("zuvdb: the run starts after \"configurationDone\"");
  }
  (this->*h->serve)(args);
}

void adapter::send(json message) {
  // Responses and events share one count, whose first number is 1. A failed write only sets
  // ended_, so the current handler still finishes before serve leaves its loop.
  message["seq"] = ++seq_;
  // Program output need not be UTF-8: bytes that are not come out as U+FFFD.
  if (!t_.Write(message.dump(-1, ' ', false, json::error_handler_t::replace))) ended_ = true;
}

void adapter::respond(json body) {
  send({{"type", "response"},
        {"request_seq", req_.seq},
        {"command", req_.command},
        {"success", true},
        {"body", body}});
}

void adapter::fail(const std::string& message) { sendError(req_.seq, req_.command, message); }

// Takes the number and command as parameters, not from req_, because a malformed message is
// refused before req_ is set for it.
void adapter::sendError(int64_t requestSeq, const std::string& command, const std::string& message) {
  send({{"type", "response"},
        {"request_seq", requestSeq},
        {"command", command},
        {"success", false},
        {"message", message},
        {"body", {{"error", {{"id", 1}, {"format", message}, {"showUser", true}}}}}});
}

void adapter::event(const char* name, json body) {
  send({{"type", "event"}, {"event", name}, {"body", body}});
}

void adapter::output(const std::string& text, const char* category) {
  if (!text.empty()) event("output", {{"category", category}, {"output", text}});
}

std::string adapter::where(uint64_t n) const {
  const line* l = tt_->Run().Program().Find(n);
  return "line " + Decimal(n) + (l ? ": " + ShortForm(*l->stmt) : "");
}

json adapter::sourceOf() const {
  const size_t slash = path_.rfind('/');
  return {{"name", slash == std::string::npos ? path_ : path_.substr(slash + 1)}, {"path", path_}};
}

void adapter::mapLines(const Program& prog, const std::string& text) {
  for (const auto& [number, l] : prog.Lines()) {
    // A line without text has no place in the source, so no breakpoint can be set on it by
    // position.
    if (l.where.length == 0) continue;
    const size_t from = static_cast<size_t>(l.where.offset);
    // Both ends are clamped to the text, so an offset or length beyond its end gives a shorter or
    // empty range, not iterators past the end.
    const size_t to = std::min(text.size(), from + static_cast<size_t>(l.where.length));
    // The newlines inside the line's text are added to its first text line: one that begins on 4
    // and holds two newlines ends on 6.
    const int64_t last =
        l.where.line + std::count(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, to)),
                                  text.begin() + static_cast<std::ptrdiff_t>(to), '\n');
    spans_.push_back({l.where.line, last, l.where.column, number});
  }
  // Sorted so that linesAt finds zuv lines sharing a text line from left to right.
  std::sort(spans_.begin(), spans_.end(), [](const span& a, const span& b) {
    return a.first != b.first ? a.first < b.first : a.column < b.column;
  });
}

std::vector<const adapter::span*> adapter::linesAt(int64_t line) const {
  std::vector<const span*> found;
  for (const span& s : spans_)
    if (s.first == line) found.push_back(&s);
  if (found.empty())
    for (const span& s : spans_)
      if (s.first < line && line <= s.last) return {&s};
  return found;
}

void adapter::initialize(const json& args) {
  if (initialized_) return fail("zuvdb: \"initialize\" came twice");
  initialized_ = true;
  linesFrom1_ = BoolArgument(args, "linesStartAt1", true);
  invalidatedEvents_ = BoolArgument(args, "supportsInvalidatedEvent", false);
  columnsFrom1_ = BoolArgument(args, "columnsStartAt1", true);
  // Each flag invites the client to send matching requests, so keep them in step with the table:
  // supportsStepBack, for one, brings both "stepBack" and "reverseContinue".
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

// Until tt_ is made, a refused launch can be followed by another.
void adapter::launch(const json& args) {
  if (tt_) return fail("zuvdb: a program is running already");
  if (!args.contains("program") || !args["program"].is_string())
    return fail("zuvdb: \"launch\" needs \"program\", the path of the zuv source file");
  path_ = args["program"];
  std::string text;
  auto [prog, err] = ParseFile(path_, &text);
  if (err) {
    output(err->Error() + "\n" + commands::SourceExcerpt(err, text), "stderr");
    return fail(err->Error());
  }
  // "inputText" wins when both are given, and a value that is not a string counts as absent.
  if (args.contains("inputText") && args["inputText"].is_string()) {
    inputText_ = args["inputText"];
    // The view is of the member, not of args, which is gone once this request is served.
    source_ = std::make_unique<bitio::MemorySource>(std::string_view(inputText_));
  } else if (args.contains("input") && args["input"].is_string()) {
    const std::string input = args["input"];
    inputFd_ = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (inputFd_ < 0) return fail(NewPathError("open", input, errno)->Error());
    source_ = std::make_unique<bitio::FdSource>(inputFd_, input);
  } else {
    source_ = std::make_unique<bitio::MemorySource>();
  }
  // Read before mapLines, which appends to spans_: if a bad value throws here, a second launch
  // still starts with no spans.
  stopOnEntry_ = BoolArgument(args, "stopOnEntry", false);
  mapLines(prog, text);
  named_ = NamedVariables(prog);
  loadSourceMap();
  // From here on, requests that need a program are let through. The members are declared so that
  // history_ is destroyed before tt_, and tt_ before the sink and source it was given.
  tt_ = std::make_unique<TimeTravel>(prog, *source_, sink_);
  history_ = std::make_unique<History>(*tt_);
  respond();
  // Sent last because it invites the client to set breakpoints, which need tt_.
  event("initialized");
}

void adapter::disconnect(const json&) {
  endSession();
  respond();
  ended_ = true;
}

// Unlike disconnect, this leaves ended_ alone, so requests are still served until a disconnect or
// the end of the input.
void adapter::terminate(const json&) {
  respond();
  endSession();
}

void adapter::threads(const json&) { respond({{"threads", {{{"id", kThread}, {"name", "zuv"}}}}}); }

int Serve(int in, int out) {
  ::signal(SIGPIPE, SIG_IGN);  // a client that goes away ends the session, not the process
  // The adapter holds the transport by reference, so the transport is declared first and outlives
  // it.
  Transport t(in, out);
  adapter a(t, in);
  return a.serve();
}

}  // namespace zuv::debugger::dap
