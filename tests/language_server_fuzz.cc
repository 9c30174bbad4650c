// A fuzz target over the language server's message handling: any bytes as what a client sends
// (fuzz_messages.h says how they are framed), served in this process by the server itself as
// zuvls serves its standard input. Whatever comes, the server must neither crash nor hang, and
// every message it writes back must be framed and hold a JSON object.
#include <unistd.h>

#include <cstdint>
#include <string_view>

#include "fuzz_messages.h"
#include "zuvls/server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const int in = zuv::testing::MemoryFd(zuv::testing::SessionBytes(input));
  const int out = zuv::testing::MemoryFd();
  {
    zuv::commands::Transport transport(in, out);
    zuv::ls::Server server(transport);
    (void)server.Run();
  }
  zuv::testing::CheckReplies(out, "the language server", input);
  ::close(in);
  ::close(out);
  return 0;
}
