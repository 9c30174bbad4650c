// A zuvdb session: commands in gdb's spirit, one a line, that run a program under control and
// show its state. The same commands come from a terminal (with a prompt and line editing) or
// from a script on standard input.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ast.h"
#include "bitio/fd.h"
#include "bitio/memory.h"
#include "execution.h"
#include "zuvdb/listing.h"

namespace zuv::debugger {

// Where the program's streams go in a session.
struct SessionStreams {
  bitio::RecordingSource* input;        // kept bytes are replayed when the run starts over
  bitio::RecordingSink* output;         // keeps a copy of what it writes
  bool showOutput;                      // no --output: new output bytes are shown at each stop
  const char* outputPath = nullptr;     // reopened (emptied) when the run starts over
  bitio::FdSink* outputFile = nullptr;  // the file at outputPath, which output writes to
};

class Session {
 public:
  // path: the program's file name as given, for positions.
  Session(Program prog, std::string source, std::string path, SessionStreams streams, FILE* out);
  ~Session();

  // The one line that says where the session stands as it begins.
  void Begin();
  // Runs one command line. False once the session is to end (quit).
  bool Command(std::string_view text);

  // Asks a running command to stop before its next line: for the terminal's interrupt key,
  // so it only touches atomics.
  void Interrupt() {
    if (Execution* run = current_.load(std::memory_order_relaxed)) run->Interrupt();
  }

 private:
  struct watch {
    uint64_t variable;
    VariableState last;
  };

  void start();                  // a new run from the first line, with the breakpoints set again
  void advance(uint64_t lines);  // lines 0: until a stop
  void say(const std::string& text);
  std::string where(uint64_t n) const;  // "line N (FILE:L:C): SHORT"
  void showNewOutput();

  void breakCommand(std::string_view arg);
  void deleteCommand(std::string_view arg);
  void infoCommand(std::string_view arg);
  void printCommand(std::string_view arg);
  void watchCommand(std::string_view arg, bool add);
  void listCommand(std::string_view arg);
  void outputCommand();
  void inputCommand();

  Program prog_;
  std::string source_;
  std::string path_;
  Listing listing_;
  SessionStreams streams_;
  FILE* out_;
  std::unique_ptr<Execution> run_;
  std::atomic<Execution*> current_{nullptr};  // run_, for Interrupt
  std::set<uint64_t> breakpoints_;
  std::vector<watch> watches_;
  size_t outputShown_ = 0;  // output bytes shown so far
  std::string repeatable_;  // the last step or continue, which an empty line repeats
};

// Reads a number as the commands take it: decimal digits, or a zuv numeral of the keywords
// ZERO and ONE (white space anywhere, any case). Empty with a message in `why` on failure.
std::optional<uint64_t> ParseNumber(std::string_view text, std::string& why);

}  // namespace zuv::debugger
