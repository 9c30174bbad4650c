// The zuvdb command: a debugger, a tracer and a line counter for zuv programs, all driving the
// language library's run control. Without --trace or --count it reads commands (from a
// terminal with line editing and a prompt, or as a script from a pipe or a file).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bitio/fd.h"
#include "commands/source_excerpt.h"
#include "commands/standard_streams.h"
#include "control/execution.h"
#include "lex.h"
#include "zuvdb/dap/serve.h"
#include "zuvdb/listing.h"
#include "zuvdb/script.h"
#include "zuvdb/session.h"
#include "zuvdb/trace.h"

// libedit's readline interface (BSD-licensed).
#include <editline/readline.h>

namespace {

using zuv::error;
using zuv::commands::WriteStderr;
namespace dbg = zuv::debugger;

// What the interrupt key reaches: a running command, or a READ waiting for input.
dbg::Session* interruptible = nullptr;
zuv::Execution* interruptibleRun = nullptr;
volatile sig_atomic_t interruptSeen = 0;
volatile sig_atomic_t commandRunning = 0;
int wakeWrite = -1;  // the interrupt key writes a byte here, to wake a READ waiting in poll

void onInterrupt(int) {
  interruptSeen = 1;
  if (commandRunning) {
    if (interruptible) {
      interruptible->Interrupt();
    } else if (interruptibleRun) {
      interruptibleRun->Interrupt();
    }
    if (wakeWrite >= 0) {
      const int saved = errno;
      const char b = 1;
      [[maybe_unused]] const ssize_t n = ::write(wakeWrite, &b, 1);
      errno = saved;
    }
  }
}

void catchInterrupts() {
  struct sigaction sa {};
  sa.sa_handler = onInterrupt;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  // The key works even when the caller had blocked it; one pressed before now counts now.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);
}

[[noreturn]] void fail(const error& err) {
  WriteStderr(err->Error() + "\n");
  std::exit(2);
}

int openOrFail(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) fail(zuv::NewPathError("open", path, errno));
  return fd;
}

// ---- The terminal: completion of command names, history kept in the user's home ----------

std::vector<std::string> commandNames;

char* nextCommandName(const char* text, int state) {
  static size_t next;
  if (state == 0) next = 0;
  const size_t length = std::strlen(text);
  while (next < commandNames.size()) {
    const std::string& name = commandNames[next++];
    if (name.compare(0, length, text) == 0) return strdup(name.c_str());
  }
  return nullptr;
}

char** completeCommand(const char* text, int start, int) {
  rl_attempted_completion_over = 1;  // never file names
  if (start != 0) return nullptr;    // only the first word names a command
  return rl_completion_matches(text, nextCommandName);
}

std::string historyPath() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return "";
  return std::string(home) + "/.zuvdb_history";
}

// Commands from a terminal: a prompt, line editing, completion and history. A command that
// fails there is only reported: the person typing saw it.
void terminalSession(dbg::Session& session) {
  commandNames = dbg::Session::CommandNames();
  rl_readline_name = "zuvdb";
  rl_attempted_completion_function = completeCommand;
  using_history();
  const std::string history = historyPath();
  if (!history.empty()) read_history(history.c_str());
  for (;;) {
    fflush(stdout);
    interruptSeen = 0;
    char* line = readline("(zuvdb) ");
    if (!line && interruptSeen) {
      fputc('\n', stdout);
      continue;
    }
    if (!line) {  // the end of input (^D): the shell's prompt goes on a line of its own
      fputc('\n', stdout);
      break;
    }
    if (*line) add_history(line);
    // The key stops this command from the moment its line was taken: one pressed since then,
    // before the handler passes it on, counts too.
    session.StartCommand(true);
    commandRunning = 1;
    if (interruptSeen) session.Interrupt();
    const dbg::Session::Outcome o = session.Command(line, true);
    commandRunning = 0;
    free(line);
    if (o == dbg::Session::Outcome::quit) break;
  }
  if (!history.empty()) {
    write_history(history.c_str());
    history_truncate_file(history.c_str(), 1000);
  }
}

// Commands from a script: the same commands, no prompt; the interrupt key stops the command
// being run. False when a command failed or the script could not be read.
bool scriptSession(dbg::Session& session, dbg::ScriptReader& script, bool commandFile, bool& quit) {
  const dbg::Session::ScriptEnd end = session.RunScript(script, commandFile, [](bool running) {
    if (running) interruptible->StartCommand(false);
    commandRunning = running ? 1 : 0;
  });
  quit = end.quit;
  return end.ok;
}

// The status of a session's end: what quit asked for, 1 after a command that failed in a
// script, 2 when the session's own text could not be written.
int sessionStatus(const dbg::Session& session, bool ok) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    WriteStderr("zuvdb: short write\n");
    return 2;
  }
  if (session.QuitStatus()) return *session.QuitStatus();
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard stream stays unusable, so that no file of zuvdb's takes its number.
  zuv::commands::HoldStandardDescriptors();
  // A closed pipe shows as a failed write, not as the end of the process.
  ::signal(SIGPIPE, SIG_IGN);
  // zuvdb --dap: a debug adapter for editors on standard input and output; the program and
  // everything else come in its requests.
  if (argc == 2 && std::string_view(argv[1]) == "--dap")
    return zuv::debugger::dap::Serve(STDIN_FILENO, STDOUT_FILENO);

  CLI::App app{
      "zuvdb: a debugger, tracer and line counter for zuv programs.\n"
      "Without --trace or --count, it reads debugger commands from standard input\n"
      "(\"help\" lists them).",
      "zuvdb"};
  std::string programPath, inputPath, outputPath, traceFile;
  std::vector<std::string> commandFiles;
  bool trace = false, count = false, batch = false;
  uint64_t maxLines = 0;
  app.add_option("PROGRAM.zuv", programPath, "the zuv program")->required()->type_name("FILE");
  app.add_option(
         "--input", inputPath,
         "the program's input bytes (default: none in a session, standard input with --trace or --count)")
      ->type_name("FILE");
  app.add_option("--output", outputPath,
                 "where the program's output bytes go (default: shown in a session, standard output with "
                 "--trace or --count)")
      ->type_name("FILE");
  auto* traceFlag = app.add_flag("--trace", trace, "run the program, writing one line per executed line");
  app.add_option("--trace-file", traceFile, "where the trace goes (default: standard error)")
      ->type_name("FILE")
      ->needs(traceFlag);
  auto* countFlag =
      app.add_flag("--count", count, "run the program, then show how often each line ran (on standard error)")
          ->excludes(traceFlag);
  auto* maxLinesOption =
      app.add_option("--max-lines", maxLines, "with --trace or --count: stop after N lines")->type_name("N");
  auto* commandsOption =
      app.add_option("-x,--command", commandFiles, "run the commands in FILE first (may be given again)")
          ->type_name("FILE")
          ->excludes(traceFlag)
          ->excludes(countFlag);
  app.add_flag("--batch", batch,
               "run the -x files and end, reading no commands from standard input; a command file goes on "
               "after a failed command")
      ->excludes(traceFlag)
      ->excludes(countFlag);
  (void)commandsOption;
  // Only `zuvdb --dap` alone gets this far with it set (it is served above): with anything else
  // it is refused below.
  bool dap = false;
  app.add_flag("--dap", dap,
               "serve the Debug Adapter Protocol on standard input and output, for an editor; takes no other "
               "argument (the program comes in the launch request)");
  app.set_version_flag("--version", "zuvdb " ZUV_VERSION);
  try {
    app.parse(argc, argv);
    if (maxLinesOption->count() > 0) {
      if (!trace && !count) throw CLI::ValidationError("--max-lines", "needs --trace or --count");
      if (maxLines == 0) throw CLI::ValidationError("--max-lines", "takes a number of lines from 1 on");
    }
    if (dap)
      throw CLI::ValidationError("--dap", "takes no other argument: the program comes in the launch request");
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? 0 : 2;
  }

  auto [prog, parseErr] = zuv::ParseFile(programPath);
  if (error err = parseErr) {
    WriteStderr(err->Error() + "\n" + zuv::commands::SourceExcerptFromFile(err, programPath));
    return 2;
  }
  if (trace || count) {
    const dbg::Listing listing(prog, programPath);
    // The whole run, on the standard streams unless files are named.
    const int in = inputPath.empty() ? STDIN_FILENO : openOrFail(inputPath, O_RDONLY);
    const int out = outputPath.empty() ? STDOUT_FILENO : openOrFail(outputPath, O_WRONLY | O_CREAT | O_TRUNC);
    zuv::bitio::FdSource input(in, inputPath.empty() ? "/dev/stdin" : inputPath);
    zuv::bitio::FdSink output(out, outputPath.empty() ? "/dev/stdout" : outputPath);
    zuv::Execution run(prog, input, output);
    interruptibleRun = &run;
    commandRunning = 1;
    catchInterrupts();
    dbg::WholeRun result;
    if (trace) {
      const int traceFd =
          traceFile.empty() ? STDERR_FILENO : openOrFail(traceFile, O_WRONLY | O_CREAT | O_TRUNC);
      result = dbg::Trace(run, listing, maxLines, traceFd, traceFile.empty() ? "/dev/stderr" : traceFile);
      if (traceFd != STDERR_FILENO && ::close(traceFd) != 0 && !result.err)
        result.err = zuv::NewPathError("close", traceFile, errno);
    } else {
      std::string report;
      result = dbg::Count(run, listing, maxLines, report);
      // The report is what was asked for: losing it is a failure.
      if (!WriteStderr(report) && !result.err) result.err = zuv::NewPathError("write", "/dev/stderr", errno);
    }
    if (out != STDOUT_FILENO && ::close(out) != 0 && !result.err)
      result.err = zuv::NewPathError("close", outputPath, errno);
    if (result.err) fail(result.err);
    if (result.stopped) {
      WriteStderr("zuvdb: " + *result.stopped + "\n");
      return result.interrupted ? 130 : 1;
    }
    return 0;
  }

  // The interrupt key wakes a READ that waits for input through this pipe.
  int wake[2] = {-1, -1};
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) wakeWrite = wake[1];
  dbg::Session session(prog, {programPath, inputPath, outputPath, wake[0], batch}, stdout, stderr);
  interruptible = &session;
  catchInterrupts();
  if (!session.Begin()) return 2;
  bool ok = true, quit = false;
  for (const std::string& path : commandFiles) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::fflush(stdout);
      WriteStderr("zuvdb: " + zuv::NewPathError("open", path, errno)->Error() + "\n");
      ok = false;
      continue;
    }
    dbg::ScriptReader script(fd, path);
    ok = scriptSession(session, script, true, quit) && ok;
    ::close(fd);
    if (quit) return sessionStatus(session, ok);
  }
  if (batch) return sessionStatus(session, ok);
  if (::isatty(STDIN_FILENO)) {
    terminalSession(session);
  } else {
    dbg::ScriptReader script(STDIN_FILENO, "standard input");
    ok = scriptSession(session, script, false, quit) && ok;
  }
  return sessionStatus(session, ok);
}
