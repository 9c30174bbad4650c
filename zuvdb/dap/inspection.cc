// The debug adapter's views of a stopped run: its one frame, the scopes and their variables,
// evaluate; and setVariable, which changes the run as zuvdb's set var does.
#include <algorithm>

#include "control/describe.h"
#include "text/quote.h"
#include "zuvdb/dap/adapter.h"
#include "zuvdb/dap/arguments.h"

namespace zuv::debugger::dap {

// Answers the client's questions about the run as it stands, and changes one of its variables or
// the jump register. The scopes hand out fixed reference numbers, and variables and setVariable
// choose by that number what they work on. A number that variables does not know as a scope goes
// to treeVariables, which serves the trees built by evaluate. evaluate itself sorts a text into
// console command, question about the past, source expression or plain expression, in that order.
void adapter::stackTrace(const json&) {
  const Execution& run = tt_->Run();
  // A run that is over is shown at the line it failed on; if there is none, the list of frames is
  // empty.
  std::optional<uint64_t> n = run.Done() ? run.FailedLine() : run.CurrentLine();
  json frames = json::array();
  if (n) {
    json frame = {{"id", 1}, {"name", "line " + Decimal(*n)}, {"line", 0}, {"column", 0}};
    if (const line* l = run.Program().Find(*n)) {
      frame["name"] = "line " + Decimal(*n) + ": " + ShortForm(*l->stmt);
      // sourceFrame has the first say on the position. Otherwise a line with a place in the text
      // gets that place, and a line without one keeps line and column 0 and no source.
      if (sourceFrame(frame, *n)) {
      } else if (l->where.length > 0) {
        frame["source"] = sourceOf();
        frame["line"] = clientLine(l->where.line);
        frame["column"] = clientColumn(l->where.column);
      }
    }
    frames.push_back(frame);
  }
  respond({{"stackFrames", frames}, {"totalFrames", frames.size()}});
}

void adapter::scopes(const json&) {
  if (map_)
    return respond({{"scopes",
                     {{{"name", "Source"}, {"variablesReference", kSourceScope}, {"expensive", false}},
                      {{"name", "Variables"},
                       {"variablesReference", kVariablesScope},
                       {"namedVariables", named_.size()},
                       {"expensive", false}},
                      {{"name", "Run"}, {"variablesReference", kRunScope}, {"expensive", false}}}}});
  respond({{"scopes",
            {{{"name", "Variables"},
              {"variablesReference", kVariablesScope},
              {"namedVariables", named_.size()},
              {"expensive", false}},
             {{"name", "Run"}, {"variablesReference", kRunScope}, {"expensive", false}}}}});
}

// Reference 0 tells the client that the row has nothing to open.
json adapter::variable(std::string name, std::string value) {
  return {{"name", std::move(name)}, {"value", std::move(value)}, {"variablesReference", 0}};
}

void adapter::variables(const json& args) {
  const Execution& run = tt_->Run();
  json out = json::array();
  const int64_t ref = IntegerArgument(args, "variablesReference");
  if (ref == kVariablesScope) {
    // Holding start within the list keeps the subtraction below from wrapping. A count of 0 or
    // none means the rest: of 10 variables, start 8 with count 5 gives the last 2, and start 20
    // gives none.
    const size_t start = static_cast<size_t>(
        std::clamp<int64_t>(IntegerArgument(args, "start", 0), 0, static_cast<int64_t>(named_.size())));
    size_t count = static_cast<size_t>(std::max<int64_t>(IntegerArgument(args, "count", 0), 0));
    if (count == 0 || count > named_.size() - start) count = named_.size() - start;
    for (size_t i = start; i < start + count; ++i)
      out.push_back(variable(VariableName(named_[i]), StateForm(run.Variable(named_[i]))));
  } else if (ref == kSourceScope && map_) {
    sourceVariables(out);
  } else if (ref == kRunScope) {
    out.push_back(variable("jump", run.Jump() ? "1" : "0"));
    const std::string tail = tt_->OutputTail(64);
    std::string shown = Decimal(run.BytesWritten()) + (run.BytesWritten() == 1 ? " byte" : " bytes");
    // A tail shorter than the output is announced as its ending; one of the same length is the
    // whole output.
    if (!tail.empty()) shown += (tail.size() < run.BytesWritten() ? ", ending " : ": ") + Quote(tail);
    out.push_back(variable("output", shown));
    const auto [bits, count] = run.PendingOutputBits();
    std::string pending = std::to_string(count) + (count == 1 ? " bit" : " bits");
    if (count > 0) pending += ": ";
    // The highest of the count bits comes first and leading zeros are kept: 3 bits with the value
    // 1 read "001".
    for (unsigned i = count; i > 0; --i) pending += (bits >> (i - 1)) & 1 ? '1' : '0';
    out.push_back(variable("partial byte", pending));
    const unsigned used = run.CurrentInputByte().bits;
    out.push_back(variable("input", Decimal(run.BytesRead()) + (run.BytesRead() == 1 ? " byte" : " bytes") +
                                        " read, " + std::to_string(used) + " bits of the last used"));
    out.push_back(variable("lines executed", Decimal(run.LinesExecuted())));
  } else if (!treeVariables(ref, args, out)) {
    return fail("zuvdb: no variables under reference " + std::to_string(ref));
  }
  respond({{"variables", out}});
}

void adapter::evaluate(const json& args) {
  const std::string text = StringArgument(args, "expression");
  const std::string context = StringArgument(args, "context", "");
  // The prefix is looked at before the context, so "-exec" is a command even in the context
  // "history". Commands are refused while the program runs, since they work on the same run.
  if (const auto command = consoleCommand(text)) {
    if (running_) return fail("zuvdb: the program is running (\"pause\" stops it)");
    return runConsoleCommand(*command);
  }
  if (context == "history") return respond(historyEvaluation(text));
  if (context == "why") return respond(whyEvaluation(text));
  // A true result ends the request here; otherwise the text is read as a zuv expression.
  if (sourceEvaluation(text)) return;
  std::string why;
  const auto e = Expression::Parse(text, why);
  if (!e) return fail(why);
  const auto value = e->Reading(tt_->Run(), why);
  if (!value) return fail(why);
  respond({{"result", *value}, {"variablesReference", 0}});
}

// The same changes as zuvdb's set var and set jump: only to what the language could hold.
void adapter::setVariable(const json& args) {
  const int64_t ref = IntegerArgument(args, "variablesReference");
  const std::string name = StringArgument(args, "name");
  const std::string value = StringArgument(args, "value");
  // Only these two scopes can be changed; rows of the Source scope and of the trees are refused.
  if (ref != kVariablesScope && ref != kRunScope)
    return fail("zuvdb: no variables under reference " + std::to_string(ref));
  if (ref == kRunScope && name != "jump")
    return fail("zuvdb: " + name + " cannot be changed: only the jump register and the variables can");
  std::string why;
  const auto target = Expression::Parse(name, why);
  // The value is itself an expression. It is parsed only if the name was, so why keeps the first
  // complaint and one test covers both.
  const auto source = target ? Expression::Parse(value, why) : std::nullopt;
  if (!source) return fail("zuvdb: " + why);
  Execution& run = tt_->Run();
  // Stays empty when the jump register was the target, which is how the reply knows what to show.
  std::optional<uint64_t> variable;
  if (const auto failure = Assign(run, *target, *source, variable)) return fail("zuvdb: " + *failure);
  tt_->Changed();  // going back stops here
  // The new value is read back from the run rather than echoed from the request.
  respond({{"value", variable ? StateForm(run.Variable(*variable)) : std::string(run.Jump() ? "1" : "0")},
           {"variablesReference", 0}});
  // Giving an unassigned variable's address makes it a bit variable: others may have changed.
  if (invalidatedEvents_) event("invalidated", {{"areas", {"variables"}}, {"threadId", kThread}});
}

}  // namespace zuv::debugger::dap
