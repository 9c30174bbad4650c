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
#include <optional>
#include <string>

#include "bitio/fd.h"
#include "bitio/memory.h"
#include "commands/source.h"
#include "execution.h"
#include "lex.h"
#include "zuvdb/listing.h"
#include "zuvdb/session.h"
#include "zuvdb/trace.h"

// libedit's readline interface (BSD-licensed).
#include <editline/readline.h>

namespace {

using zuv::error;
using zuv::commands::WriteStderr;
namespace dbg = zuv::debugger;

zuv::debugger::Session* interruptible = nullptr;
volatile sig_atomic_t interruptSeen = 0;

// The interrupt key stops a running command; at the prompt it drops the line being typed.
void onInterrupt(int) {
  interruptSeen = 1;
  if (interruptible) interruptible->Interrupt();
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

// Commands from a terminal: a prompt, line editing and history.
void terminalSession(dbg::Session& session) {
  struct sigaction sa {};
  sa.sa_handler = onInterrupt;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  interruptible = &session;
  sigaction(SIGINT, &sa, nullptr);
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
    const bool more = session.Command(line);
    free(line);
    if (!more) break;
  }
  interruptible = nullptr;
}

// Commands from a script: the same commands, no prompt.
void scriptSession(dbg::Session& session) {
  char* line = nullptr;
  size_t cap = 0;
  ssize_t n;
  while ((n = getline(&line, &cap, stdin)) >= 0) {
    if (!session.Command(std::string_view(line, static_cast<size_t>(n)))) break;
    fflush(stdout);
  }
  free(line);
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe shows as a failed write, not as the end of the process.
  ::signal(SIGPIPE, SIG_IGN);

  CLI::App app{
      "zuvdb: a debugger, tracer and line counter for zuv programs.\n"
      "Without --trace or --count, it reads debugger commands from standard input\n"
      "(\"help\" lists them).",
      "zuvdb"};
  std::string programPath, inputPath, outputPath, traceFile;
  bool trace = false, count = false;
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
  app.add_flag("--count", count, "run the program, then show how often each line ran (on standard error)")
      ->excludes(traceFlag);
  app.set_version_flag("--version", "zuvdb " ZUV_VERSION);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? 0 : 2;
  }

  std::string source;
  auto [prog, err] = zuv::ParseFile(programPath, &source);
  if (err) {
    WriteStderr(err->Error() + "\n" + zuv::commands::SourceExcerpt(err, source));
    return 2;
  }
  if (trace || count) {
    const dbg::Listing listing(prog, source);
    // The whole run, on the standard streams unless files are named.
    const int in = inputPath.empty() ? STDIN_FILENO : openOrFail(inputPath, O_RDONLY);
    const int out = outputPath.empty() ? STDOUT_FILENO : openOrFail(outputPath, O_WRONLY | O_CREAT | O_TRUNC);
    zuv::bitio::FdSource input(in, inputPath.empty() ? "/dev/stdin" : inputPath);
    zuv::bitio::FdSink output(out, outputPath.empty() ? "/dev/stdout" : outputPath);
    zuv::Execution run(prog, input, output);
    error err;
    if (trace) {
      const int traceFd =
          traceFile.empty() ? STDERR_FILENO : openOrFail(traceFile, O_WRONLY | O_CREAT | O_TRUNC);
      err = dbg::Trace(run, listing, traceFd, traceFile.empty() ? "/dev/stderr" : traceFile);
      if (traceFd != STDERR_FILENO && ::close(traceFd) != 0 && !err)
        err = zuv::NewPathError("close", traceFile, errno);
    } else {
      std::string report;
      err = dbg::Count(run, listing, report);
      WriteStderr(report);
    }
    if (out != STDOUT_FILENO && ::close(out) != 0 && !err)
      err = zuv::NewPathError("close", outputPath, errno);
    if (err) fail(err);
    return 0;
  }

  const int in = inputPath.empty() ? -1 : openOrFail(inputPath, O_RDONLY);
  const int out = outputPath.empty() ? -1 : openOrFail(outputPath, O_WRONLY | O_CREAT | O_TRUNC);
  // Without --input a READ meets the end of input; without --output the bytes are only kept.
  zuv::bitio::MemorySource noInput;
  zuv::bitio::FdSource inputFile(in, inputPath);
  zuv::bitio::RecordingSource input(in < 0 ? static_cast<zuv::bitio::ByteSource&>(noInput) : inputFile);
  zuv::bitio::FdSink outputFile(out, outputPath);
  zuv::bitio::RecordingSink output(out < 0 ? nullptr : &outputFile);
  dbg::SessionStreams streams{&input, &output, outputPath.empty(),
                              outputPath.empty() ? nullptr : outputPath.c_str(),
                              outputPath.empty() ? nullptr : &outputFile};
  dbg::Session session(prog, std::move(source), programPath, streams, stdout);
  session.Begin();
  if (::isatty(STDIN_FILENO)) {
    terminalSession(session);
  } else {
    scriptSession(session);
  }
  fflush(stdout);
  return 0;
}
