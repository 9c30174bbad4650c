// A fuzz target over zuvdb's command line parser: each line of the input is one command to a
// session over a small program, as a script gives them (or, for lines that begin with a tab,
// as a terminal does, where an empty line repeats the last step). Whatever comes, the session
// must neither crash nor hang. Its text goes to /dev/null.
//
// The program's gotos all go forward, so that every run ends, whatever jump and set var do.
// run < FILE and source FILE name files: the session runs in a folder that holds p.zuv, its
// input in, and the command file cmds (which sources itself), and lines that could name a
// path outside it are passed over.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz_folder.h"
#include "lex.h"
#include "zuvdb/session.h"

namespace {

constexpr std::string_view kProgram =
    "LINE NUMBER ZERO CODE VARIABLE ONE EQUALS THE ADDRESS OF VARIABLE ONE ZERO ZERO\n"
    "LINE NUMBER ONE CODE READ GOTO ONE ONE IF THE JUMP REGISTER IS ONE\n"
    "LINE NUMBER ONE ZERO CODE THE VALUE AT VARIABLE ONE EQUALS ONE GOTO ONE ZERO ZERO\n"
    "LINE NUMBER ONE ONE CODE THE VALUE BEYOND VARIABLE ONE EQUALS VARIABLE ZERO NAND ONE\n"
    "LINE NUMBER ONE ZERO ZERO CODE PRINT ONE GOTO ONE ONE ONE IF THE JUMP REGISTER IS ZERO\n"
    "LINE NUMBER ONE ZERO ONE CODE VARIABLE ZERO EQUALS THE ADDRESS OF VARIABLE ONE\n"
    "LINE NUMBER ONE ONE ZERO CODE THE JUMP REGISTER EQUALS THE VALUE AT VARIABLE ONE GOTO ONE ONE ONE\n"
    "LINE NUMBER ONE ONE ONE CODE PRINT ZERO GOTO ONE ZERO ZERO ZERO\n"
    "LINE NUMBER ONE ZERO ZERO ZERO CODE READ\n";

constexpr size_t kMostCommands = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const zuv::testing::FuzzFolder folder({
      {"p.zuv", kProgram},
      {"in", "zuv"},
      {"cmds", "break 1\nrun\nstep 3\nwatch v2\ncontinue\nreverse-step 2\nsource cmds\n"},
  });
  static std::FILE* const devNull = std::fopen("/dev/null", "w");
  if (!devNull) std::abort();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (zuv::testing::FuzzFolder::MayLeave(input)) return -1;  // not kept in the corpus
  folder.Inside([&] {
    auto [prog, err] = zuv::ParseString(kProgram);
    if (err) std::abort();
    zuv::debugger::Session session(prog, {"p.zuv", "in", "", -1}, devNull, devNull);
    if (!session.Begin()) return;
    for (size_t n = 0; n < kMostCommands && !input.empty(); ++n) {
      const size_t end = input.find('\n');
      std::string_view line = input.substr(0, end);
      input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
      const bool fromTerminal = !line.empty() && line.front() == '\t';
      if (session.Command(line, fromTerminal) == zuv::debugger::Session::Outcome::quit) break;
    }
  });
  return 0;
}
