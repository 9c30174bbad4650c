// The zuvls command: the zuv language server, speaking the Language Server Protocol on
// standard input and output for any editor that has a client (VS Code, Neovim, Emacs ...).
#include <signal.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "commands/standard_streams.h"
#include "commands/transport.h"
#include "text/quote.h"
#include "zuvls/memory.h"
#include "zuvls/server.h"

namespace {

constexpr const char* kUsage =
    "Usage: zuvls [--stdio]\n"
    "The zuv language server: the Language Server Protocol on standard input and output.\n"
    "\n"
    "  --stdio    talk over standard input and output (the only way; for clients that say so)\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

}  // namespace

int main(int argc, char** argv) {
  zuv::commands::HoldStandardDescriptors();
  // A client that goes away shows as a failed write, which ends the server with its status.
  ::signal(SIGPIPE, SIG_IGN);

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 2;
    }
    if (arg == "--version") {
      std::puts("zuvls " ZUV_VERSION);
      return std::fflush(stdout) == 0 ? 0 : 2;
    }
    if (arg == "--stdio") continue;
    zuv::commands::WriteStderr("zuvls: unknown argument " + zuv::Quote(arg) + "\n\n" + kUsage);
    return 2;
  }

  zuv::ls::KeepMemoryLow();
  zuv::commands::Transport transport(0, 1);
  zuv::ls::Server server(transport, zuv::ls::GiveBackMemory);
  return server.Run();
}
