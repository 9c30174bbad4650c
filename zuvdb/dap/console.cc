// zuvdb's commands in the debug console, behind the prefixes the common C++ adapters use
// ("-exec history v5", or "`history v5"): a session on the adapter's own run, whose text is
// the answer. Commands that move the run are followed by a stop, so that the editor shows where
// the run stands.
#include <cstdio>
#include <cstdlib>

#include "zuvdb/arguments.h"
#include "zuvdb/dap/adapter.h"
#include "zuvdb/session.h"

namespace zuv::debugger::dap {

std::optional<std::string_view> adapter::consoleCommand(std::string_view text) {
  for (std::string_view prefix : {"-exec ", "`"})
    if (text.starts_with(prefix)) return Trim(text.substr(prefix.size()));
  if (text == "-exec") return std::string_view();
  return std::nullopt;
}

void adapter::runConsoleCommand(std::string_view command) {
  if (!console_) {
    console_ = std::make_unique<Session>(tt_->Run().Program(), SessionOptions{path_, "", "", -1, false},
                                         stdout, stderr, *tt_, *history_);
  }
  const uint64_t before = tt_->Run().LinesExecuted();
  const bool overBefore = tt_->Run().Done();
  char* text = nullptr;
  size_t size = 0;
  FILE* captured = ::open_memstream(&text, &size);
  if (!captured) return fail("zuvdb: out of memory");
  console_->SetOutput(captured, captured);
  console_->StartCommand(false);
  Session::Outcome outcome = Session::Outcome::done;
  runInterruptibly([&] { outcome = console_->Command(command, false); });
  std::fclose(captured);
  std::string answer(text, size);
  std::free(text);
  while (!answer.empty() && answer.back() == '\n') answer.pop_back();
  if (outcome == Session::Outcome::failed) {
    // The complaint alone, in the adapter's words: "zuvdb: ..." as zuvdb prints it.
    return fail(answer.empty() ? "zuvdb: the command failed" : answer);
  }
  respond({{"result", answer}, {"variablesReference", 0}});
  // A command that moved the run (a step, going back, a jump in time, set var) ends in a stop.
  if (tt_->Run().LinesExecuted() != before || tt_->Run().Done() != overBefore || command.starts_with("set")) {
    over_ = tt_->Run().Done();
    if (over_) return endStop();
    stopped("step");
  }
}

}  // namespace zuv::debugger::dap
